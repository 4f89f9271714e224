#pragma once
// The recent CPU history of one server: a thick red line for the whole
// machine and a thin line per core over at most the last five minutes,
// with the newest total, a picker (CorePicker) and chips that narrow the
// chart to one core, and a footnote. Passive: it draws the samples and the newest
// per-core list it is given and keeps nothing but the chosen core.
// Until there is a per-core list it shows only "等待每核数据" (or, once
// the monitor has failed, "没有每核数据"), without a core count.
//
// A total the legend writes "—" (not finite, below 0, beyond any share)
// never becomes a point; the others are drawn within 0 ... 100.
//
// A server may report thousands of cores, and each line of the chart costs
// in proportion to the lines already there: at most drawnCoreLimit cores
// (the first of the newest list) get a line and a chip, a note says how
// many do not and where to find them, and the picker offers every core. Lines follow only the
// newest list's ids; the chart gives a line to another id rather than make
// a new one, hides the ones it does not need, and makes a long list's lines
// and chips a few at a time, with pauses in which the window paints.

#include "ServerMetricsHistory.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QWidget>
#include <optional>
#include <utility>

class CorePicker;
class EmptyStateView;
class QChart;
class QChartView;
class QDateTimeAxis;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineSeries;
class QScrollArea;
class QTimer;
class QValueAxis;

class CPUHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit CPUHistoryView(bool expanded, QWidget *parent = nullptr);

    void setData(const QList<ServerMetricsSample> &samples, const QList<CPUCoreUsage> &cores);
    // The monitor gave up before a per-core list came: the placeholder says
    // so instead of waiting.
    void setFailed(bool failed);
    bool isFailed() const { return m_failed; }

    bool isExpanded() const { return m_expanded; }
    const std::optional<std::int64_t> &selectedCore() const { return m_selectedCore; }
    void setSelectedCore(const std::optional<std::int64_t> &core);
    QList<CPUCoreUsage> visibleCores() const;

    // What is drawn, for tests and the accessibility tree.
    QChart *chart() const { return m_chart; }
    QChartView *chartView() const { return m_chartView; }
    QLineSeries *totalSeries() const { return m_total; }
    QLineSeries *coreSeries(std::int64_t id) const { return m_coreSeries.value(id); }
    QList<QLineSeries *> allCoreSeries() const { return m_coreSeries.values(); }
    QLabel *undrawnNote() const { return m_undrawnNote; }
    QDateTimeAxis *timeAxis() const { return m_timeAxis; }
    QValueAxis *usageAxis() const { return m_usageAxis; }
    CorePicker *corePicker() const { return m_picker; }
    QScrollArea *chipArea() const { return m_chipArea; }
    QList<QWidget *> chips() const { return m_chips; }
    EmptyStateView *placeholder() const { return m_placeholder; }
    // Lines or chips of a long list still to come.
    bool isFilling() const;

    // The horizontal range: at most five minutes back from the newest
    // sample, never before the oldest, at least ten seconds wide.
    static std::pair<QDateTime, QDateTime> timeDomain(const QList<ServerMetricsSample> &samples,
                                                      const QDateTime &now);
    // What a mark says when the pointer rests on it, with the marks'
    // value labels: "核心：CPU 3 · 时间：12:00:03 · 占用率：42.0%".
    static QString markText(const QString &series, const QDateTime &time, double usage);
    static constexpr char16_t timeLabel[] = u"时间";
    static constexpr char16_t usageLabel[] = u"占用率";
    static constexpr char16_t seriesLabel[] = u"核心";

    // A core keeps its colour by its id, whatever others come or go.
    static QColor coreColor(std::int64_t id);
    // The chip grid's height in points for n chips; in the expanded form at
    // most that, giving way where the sheet has no more room.
    static int gridHeight(qsizetype chips, bool expanded);

    static constexpr qsizetype drawnCoreLimit = 128;
    static constexpr int compactChartHeight = 180;
    static constexpr int expandedChartHeight = 300;
    static constexpr double coreLineWidth = 1.2;
    static constexpr double chosenCoreLineWidth = 2.0;
    static constexpr double totalLineWidth = 3.5;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QHBoxLayout *buildCoreHeader();
    QHBoxLayout *buildLegend();
    QWidget *buildChart();
    QWidget *buildChips();
    void refresh();
    void refreshChart();
    void addLines(qsizetype count);
    void clearChart();
    QList<CPUCoreUsage> drawnCores() const;
    void refreshChips();
    void layoutChips();
    void showMark(QLineSeries *series, const QPointF &point, bool entered);

    bool m_expanded;
    QList<ServerMetricsSample> m_samples;
    QList<CPUCoreUsage> m_cores;
    std::optional<QList<std::int64_t>> m_coreIDs;
    std::optional<std::int64_t> m_selectedCore;
    bool m_failed = false;

    QLabel *m_coreCount;
    CorePicker *m_picker;
    EmptyStateView *m_placeholder;
    QWidget *m_content;
    QLabel *m_totalValue;
    QChart *m_chart;
    QChartView *m_chartView;
    QDateTimeAxis *m_timeAxis;
    QValueAxis *m_usageAxis;
    QLineSeries *m_total;
    QMap<std::int64_t, QLineSeries *> m_coreSeries; // the drawn ids' lines
    QList<QLineSeries *> m_seriesPool;              // every core line in the chart
    QLabel *m_undrawnNote;
    QTimer *m_continue; // the rest of a long list, after a pause
    QScrollArea *m_chipArea;
    QWidget *m_chipGrid;
    QGridLayout *m_chipLayout;
    QList<QWidget *> m_chips;
    int m_chipColumns = 0;
    qsizetype m_laidOutChips = 0; // the first chips, placed in the grid
};
