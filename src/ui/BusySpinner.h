#pragma once
// A small indeterminate progress spinner (an arc that turns), for rows and
// tabs that wait on a connection. It turns only while visible.

#include <QTimer>
#include <QWidget>

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    // diameter: 12 for the mini size, 16 for the small one.
    explicit BusySpinner(int diameter = 16, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};
