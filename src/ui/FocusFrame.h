#pragma once
// The one focus mark of the views: a rounded ring in the highlight colour.
// As a widget it lies over its target and shows while the target has the
// keyboard, for controls whose style draws no mark of their own (a flat
// button); paint() draws the same ring for a view that marks a part of
// itself (a row of a list, a tab of the strip).
//
//     new FocusFrame(toggleButton);
//     FocusFrame::paint(painter, QRectF(rect()), palette());

#include <QPointer>
#include <QWidget>

class QPainter;

class FocusFrame : public QWidget {
    Q_OBJECT
public:
    // The frame is the target's child and goes with it.
    explicit FocusFrame(QWidget *target);

    static void paint(QPainter &painter, const QRectF &rect, const QPalette &palette);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_target;
};
