#pragma once
// A title, its value on the right and a bar under them: the CPU and
// memory rows of the monitoring pane. The bar shows the figure clamped to
// 0 ... 100 and takes its colour from the figure before clamping: red above
// 85, orange above 65, green otherwise. A figure that is not finite shows
// an empty green bar.

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

class MetricRow : public QWidget {
    Q_OBJECT
public:
    explicit MetricRow(const QString &title, QWidget *parent = nullptr);

    void setFigure(const QString &value, double progress);

    QString value() const;
    // The bar in tenths of a percent, 0 ... 1000.
    int barValue() const;
    QColor tint() const { return m_tint; }
    QProgressBar *bar() const { return m_bar; }

    static QColor tintFor(double progress);

private:
    QString m_title;
    QLabel *m_value;
    QProgressBar *m_bar;
    QColor m_tint;
};
