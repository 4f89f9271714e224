#pragma once
// A title, its value on the right and a bar under them: the CPU and
// memory rows of the monitoring pane. The bar shows the figure clamped to
// 0 ... 100 and takes its colour from the figure before clamping: red above
// 85, orange above 65, green otherwise. No figure (none yet, or one that
// cannot be shown) reads "—" over an empty green bar.

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

class MetricRow : public QWidget {
    Q_OBJECT
public:
    explicit MetricRow(const QString &title, QWidget *parent = nullptr);

    void setFigure(const std::optional<double> &percent);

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
