#pragma once
// The one thin line of the views: sunken, across under a bar (horizontal)
// or between groups of controls in a row (vertical).
//
//     column->addWidget(new Divider);
//     toolRow->addWidget(new Divider(Qt::Vertical));

#include <QFrame>

class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);
};
