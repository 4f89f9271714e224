#include "CPUHistoryView.h"

#include "CorePicker.h"
#include "EmptyStateView.h"
#include "MonitorFormat.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QAbstractButton>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QCursor>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 windowSeconds = 300;
constexpr qint64 minimumSpanSeconds = 10;
constexpr int compactChipWidth = 90;
constexpr int expandedChipWidth = 110;
constexpr int chipRowSpacing = 8;
constexpr int chipColumnSpacing = 8;
// Two rows of chips, the least the sheet's grid keeps.
constexpr int expandedGridMinimum = 68;
// What one portion makes of a long list, and the pause between two: the
// window paints and answers in between, so no turn carries the whole list.
constexpr qsizetype linesPerPortion = 8;
constexpr qsizetype chipsPerPortion = 8;
constexpr auto portionPause = std::chrono::milliseconds(4);

QString coreTitle(std::int64_t id) { return u"CPU "_s + QString::number(id); }

// The locale's time of day with seconds.
QString timeFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (!format.contains(u's')) {
        const qsizetype minutes = format.lastIndexOf(u"mm"_s);
        if (minutes >= 0)
            format.insert(minutes + 2, u":ss"_s);
        else
            format = u"HH:mm:ss"_s;
    }
    return format;
}

// One chip: the core's colour, its name and its usage; a click filters the
// chart to it (or back to all).
class CoreChip : public QAbstractButton {
public:
    CoreChip(const CPUCoreUsage &core, QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(TextStyle::captionFont(font()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCore(core);
    }
    void setCore(const CPUCoreUsage &core)
    {
        const bool first = text().isEmpty();
        if (first || core.id != m_core.id)
            setText(coreTitle(core.id));
        else if (core.usage != m_core.usage)
            update();
        m_core = core;
        // The usage of a core is always finite and within 0 ... 100.
        setAccessibleName(coreTitle(core.id) + u"，使用率 "_s + QString::number(std::int64_t(std::trunc(core.usage)))
                          + u"%，点击筛选曲线"_s);
    }
    std::int64_t coreID() const { return m_core.id; }
    QString usageText() const { return QString::asprintf("%.0f%%", m_core.usage); }

    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        // An id of 19 digits asks for no more room than a real one.
        const int title = std::min(m.horizontalAdvance(text()), m.horizontalAdvance(u"CPU 0000"_s));
        const int width = 6 + 6 + 4 + title + 4 + MonitorFormat::monospacedDigits(font()).pointSize() * 3 + 6;
        return {width, m.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(shape, NamedColors::withOpacity(TextStyle::secondaryColor(), isDown() ? 0.16 : 0.08));
        const QRect inner = rect().adjusted(6, 6, -6, -6);
        p.setPen(Qt::NoPen);
        p.setBrush(CPUHistoryView::coreColor(m_core.id));
        p.drawEllipse(QRectF(inner.left(), inner.center().y() - 2.5, 6, 6));
        p.setPen(palette().color(QPalette::WindowText));
        const QFont digits = MonitorFormat::monospacedDigits(font());
        const QString usage = usageText();
        p.setFont(digits);
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, usage);
        // The name gives way to the usage, never the other way round.
        const QRect name = inner.adjusted(10, 0, -(QFontMetrics(digits).horizontalAdvance(usage) + 4), 0);
        p.setFont(font());
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                   MonitorFormat::coreTitle(m_core.id, fontMetrics(), name.width()));
    }

private:
    CPUCoreUsage m_core;
};

// The chips' scroll area asks for the grid's whole height (its maximum):
// where the sheet has less room it gets less, down to its minimum.
class ChipArea : public QScrollArea {
public:
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), maximumHeight()}; }
};

// The legend's red capsule.
QPixmap capsule(qreal dpr)
{
    QPixmap pixmap(QSize(24, 4) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(NamedColors::red());
    p.drawRoundedRect(QRectF(0, 0, 24, 4), 2, 2);
    return pixmap;
}

// The legend is hidden, yet it still lays out a marker for every line and
// sets each renamed line's label as rich text: with a hundred lines whose
// ids change, milliseconds on every sample. A hidden marker is skipped.
void hideLegendMarker(QChart *chart, QLineSeries *series)
{
    for (QLegendMarker *marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

} // namespace

CPUHistoryView::CPUHistoryView(bool expanded, QWidget *parent) : QWidget(parent), m_expanded(expanded)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(buildCoreHeader());

    m_placeholder = new EmptyStateView(u"waveform.path"_s, u"等待每核数据"_s, u"首次采样完成后显示各核心使用率。"_s);
    m_placeholder->setObjectName(u"coresPlaceholder"_s);
    m_placeholder->setFixedHeight(160);
    layout->addWidget(m_placeholder);

    m_content = new QWidget;
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    content->addLayout(buildLegend());
    content->addWidget(buildChart());
    m_undrawnNote = new QLabel;
    m_undrawnNote->setObjectName(u"undrawnCores"_s);
    m_undrawnNote->setTextFormat(Qt::PlainText);
    m_undrawnNote->setWordWrap(true);
    TextStyle::makeCaption(m_undrawnNote);
    m_undrawnNote->hide();
    content->addWidget(m_undrawnNote);
    content->addWidget(buildChips());
    auto *footnote = new QLabel(u"每 3 秒采样 · 最近 5 分钟 · 点击核心可单独查看"_s);
    TextStyle::makeCaption(footnote);
    footnote->setWordWrap(true);
    content->addWidget(footnote);
    layout->addWidget(m_content);

    m_continue = new QTimer(this);
    m_continue->setSingleShot(true);
    m_continue->setInterval(portionPause);
    connect(m_continue, &QTimer::timeout, this, [this] { refresh(); });
    // Content polished now, not when the first sample shows it.
    m_content->ensurePolished();
    refresh();
}

// The core count and the picker of one core or all.
QHBoxLayout *CPUHistoryView::buildCoreHeader()
{
    auto *header = new QHBoxLayout;
    m_coreCount = new QLabel;
    m_coreCount->setObjectName(u"coreCount"_s);
    m_coreCount->setTextFormat(Qt::PlainText);
    TextStyle::makeCaption(m_coreCount);
    header->addWidget(m_coreCount);
    header->addStretch(1);
    m_picker = new CorePicker;
    m_picker->setObjectName(u"corePicker"_s);
    // The list is as it was when it opened: a core gone since then is no
    // choice.
    connect(m_picker, &CorePicker::chosen, this, [this](const std::optional<std::int64_t> &core) {
        const bool present = core && m_coreIDs && std::binary_search(m_coreIDs->cbegin(), m_coreIDs->cend(), *core);
        setSelectedCore(present ? core : std::nullopt);
    });
    header->addWidget(m_picker);
    return header;
}

// The total's mark, name and figure, in its red.
QHBoxLayout *CPUHistoryView::buildLegend()
{
    auto *legend = new QHBoxLayout;
    legend->setSpacing(8);
    auto *mark = new QLabel;
    mark->setPixmap(capsule(devicePixelRatioF()));
    legend->addWidget(mark);
    auto *totalTitle = new QLabel(u"CPU 总体"_s);
    totalTitle->setFont(TextStyle::captionFont(font()));
    TextColor::set(totalTitle, NamedColors::red());
    legend->addWidget(totalTitle);
    legend->addStretch(1);
    m_totalValue = new QLabel;
    m_totalValue->setObjectName(u"totalValue"_s);
    m_totalValue->setTextFormat(Qt::PlainText);
    QFont valueFont = MonitorFormat::monospacedDigits(TextStyle::captionFont(font()));
    valueFont.setWeight(QFont::DemiBold);
    m_totalValue->setFont(valueFont);
    TextColor::set(m_totalValue, NamedColors::red());
    legend->addWidget(m_totalValue);
    return legend;
}

// The chart with its two axes and the total's line; the cores' lines
// come with the data.
QWidget *CPUHistoryView::buildChart()
{
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins(0, 0, 0, 0));
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(timeFormat());
    m_timeAxis->setTickCount(m_expanded ? 6 : 3);
    m_timeAxis->setLabelsFont(TextStyle::captionFont(font()));
    m_usageAxis = new QValueAxis;
    m_usageAxis->setRange(0, 100);
    m_usageAxis->setTickCount(5);
    m_usageAxis->setLabelFormat(u"%d%%"_s);
    m_usageAxis->setLabelsFont(TextStyle::captionFont(font()));
    // The marks' value labels name the axes; the axes draw no title.
    m_timeAxis->setTitleText(QString::fromUtf16(timeLabel));
    m_timeAxis->setTitleVisible(false);
    m_usageAxis->setTitleText(QString::fromUtf16(usageLabel));
    m_usageAxis->setTitleVisible(false);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_usageAxis, Qt::AlignLeft);
    // A first portion of core lines is made with the chart: a server's first
    // sample then only fills them.
    addLines(linesPerPortion);
    m_total = new QLineSeries;
    m_total->setName(u"CPU 总体"_s);
    QPen totalPen(NamedColors::red(), totalLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    m_total->setPen(totalPen);
    m_chart->addSeries(m_total);
    hideLegendMarker(m_chart, m_total);
    m_total->attachAxis(m_timeAxis);
    m_total->attachAxis(m_usageAxis);
    connect(m_total, &QLineSeries::hovered, this,
            [this](const QPointF &point, bool entered) { showMark(m_total, point, entered); });
    m_chartView = new QChartView(m_chart);
    m_chartView->setObjectName(u"cpuChart"_s);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFixedHeight(m_expanded ? expandedChartHeight : compactChartHeight);
    m_chartView->setAccessibleName(u"CPU 总体及每核使用率，红色粗线为总体，最近五分钟，纵轴零到百分之百"_s);
    m_chartView->setStyleSheet(u"background: transparent"_s);
    return m_chartView;
}

// The grid of one chip per core, scrolling when there are many.
QWidget *CPUHistoryView::buildChips()
{
    m_chipArea = new ChipArea;
    m_chipArea->setObjectName(u"coreChips"_s);
    m_chipArea->setFixedHeight(gridHeight(0, m_expanded));
    m_chipArea->setWidgetResizable(true);
    m_chipArea->setFrameShape(QFrame::NoFrame);
    m_chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipGrid = new QWidget;
    m_chipLayout = new QGridLayout(m_chipGrid);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setHorizontalSpacing(chipColumnSpacing);
    m_chipLayout->setVerticalSpacing(chipRowSpacing);
    m_chipLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_chipArea->setWidget(m_chipGrid);
    return m_chipArea;
}

void CPUHistoryView::setData(const QList<ServerMetricsSample> &samples, const QList<CPUCoreUsage> &cores)
{
    m_samples = samples;
    m_cores = cores;
    QList<std::int64_t> ids;
    for (const CPUCoreUsage &core : cores)
        ids.append(core.id);
    // A chosen core that left the newest list gives way to all cores.
    if (m_coreIDs && *m_coreIDs != ids && m_selectedCore && !ids.contains(*m_selectedCore))
        m_selectedCore.reset();
    const bool idsChanged = !m_coreIDs || *m_coreIDs != ids;
    m_coreIDs = ids;
    if (idsChanged)
        m_picker->setCores(ids);
    refresh();
}

void CPUHistoryView::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    refresh();
}

void CPUHistoryView::setSelectedCore(const std::optional<std::int64_t> &core)
{
    if (m_selectedCore == core)
        return;
    m_selectedCore = core;
    refresh();
}

bool CPUHistoryView::isFilling() const { return m_continue->isActive(); }

QList<CPUCoreUsage> CPUHistoryView::visibleCores() const
{
    QList<CPUCoreUsage> visible;
    for (const CPUCoreUsage &core : m_cores) {
        if (!m_selectedCore || core.id == *m_selectedCore)
            visible.append(core);
    }
    return visible;
}

std::pair<QDateTime, QDateTime> CPUHistoryView::timeDomain(const QList<ServerMetricsSample> &samples,
                                                           const QDateTime &now)
{
    const QDateTime end = samples.isEmpty() ? now : samples.last().timestamp;
    const QDateTime start = samples.isEmpty() ? end : samples.first().timestamp;
    const QDateTime lower = std::max(end.addSecs(-windowSeconds), start);
    const QDateTime upper = std::max(lower.addSecs(minimumSpanSeconds), end);
    return {lower, upper};
}

QString CPUHistoryView::markText(const QString &series, const QDateTime &time, double usage)
{
    return QString::fromUtf16(seriesLabel) + u"："_s + series + u" · "_s + QString::fromUtf16(timeLabel) + u"："_s
           + QLocale().toString(time.toLocalTime().time(), timeFormat()) + u" · "_s + QString::fromUtf16(usageLabel) + u"："_s
           + MonitorFormat::percent(usage);
}

void CPUHistoryView::showMark(QLineSeries *series, const QPointF &point, bool entered)
{
    if (!entered) {
        QToolTip::hideText();
        return;
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(point.x()));
    QToolTip::showText(QCursor::pos(), markText(series->name(), time, point.y()), m_chartView);
}

QColor CPUHistoryView::coreColor(std::int64_t id)
{
    const double hue = std::fmod(double(id) * 0.61803398875 + 0.57, 1.0);
    return QColor::fromHsvF(float(hue < 0 ? hue + 1 : hue), 0.75f, 0.82f, 1.0f);
}

int CPUHistoryView::gridHeight(qsizetype chips, bool expanded)
{
    if (expanded)
        return 160;
    return int(std::min<qsizetype>((chips + 1) / 2 * 30, 112));
}

void CPUHistoryView::refresh()
{
    const bool waiting = m_cores.isEmpty();
    // No list yet is no count of 0 cores.
    m_coreCount->setText(waiting ? QString() : QString::number(m_cores.size()) + u" 个逻辑核心"_s);
    m_picker->setChoice(m_selectedCore);
    m_placeholder->setVisible(waiting);
    m_content->setVisible(!waiting);
    if (waiting) {
        clearChart();
        m_placeholder->setTitle(m_failed ? u"没有每核数据"_s : u"等待每核数据"_s);
        m_placeholder->setDetail(m_failed ? u"监控已停止，未收到采样。"_s : u"首次采样完成后显示各核心使用率。"_s);
        return;
    }
    const double newest = m_samples.isEmpty() ? 0 : m_samples.last().metrics.cpuUsage;
    m_totalValue->setText(MonitorFormat::percent(newest));
    refreshChart();
    refreshChips();
}

QList<CPUCoreUsage> CPUHistoryView::drawnCores() const
{
    QList<CPUCoreUsage> drawn = visibleCores();
    drawn.resize(std::min(drawn.size(), drawnCoreLimit));
    return drawn;
}

void CPUHistoryView::refreshChart()
{
    const QList<CPUCoreUsage> drawn = drawnCores();
    // Each sample's list is in ascending id order, as the drawn ids are:
    // a search from where the last id was found finds the next.
    QList<QList<QPointF>> corePoints(drawn.size());
    QList<QPointF> totalPoints;
    for (const ServerMetricsSample &sample : m_samples) {
        const double x = double(sample.timestamp.toMSecsSinceEpoch());
        const QList<CPUCoreUsage> &usages = sample.metrics.coreUsages;
        auto from = usages.cbegin();
        for (qsizetype i = 0; i < drawn.size() && from != usages.cend(); ++i) {
            from = std::lower_bound(from, usages.cend(), drawn[i].id,
                                    [](const CPUCoreUsage &core, std::int64_t id) { return core.id < id; });
            if (from != usages.cend() && from->id == drawn[i].id)
                corePoints[i].append({x, from->usage});
        }
        // A figure the legend writes "—" is no point either; 130 is drawn at
        // the top.
        if (const auto total = MonitorFormat::shownPercent(sample.metrics.cpuUsage))
            totalPoints.append({x, std::min(*total, 100.0)});
    }

    // Lines are handed from id to id and never removed (a line costs in
    // proportion to the lines there, added or removed alike): the ones not
    // needed now are hidden and empty. A portion is made now, the rest after
    // a pause.
    const bool added = m_seriesPool.size() < drawn.size();
    if (added)
        addLines(std::min(linesPerPortion, drawn.size() - m_seriesPool.size()));
    if (m_seriesPool.size() < drawn.size())
        m_continue->start();
    m_coreSeries.clear();
    const double width = m_selectedCore ? chosenCoreLineWidth : coreLineWidth;
    for (qsizetype i = 0; i < m_seriesPool.size(); ++i) {
        QLineSeries *series = m_seriesPool[i];
        if (i >= drawn.size()) {
            series->setVisible(false);
            if (series->count() > 0)
                series->clear();
            continue;
        }
        const std::int64_t id = drawn[i].id;
        if (const QString name = coreTitle(id); series->name() != name)
            series->setName(name);
        QPen pen(coreColor(id), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        if (series->pen() != pen)
            series->setPen(pen);
        series->replace(corePoints[i]);
        series->setVisible(true);
        m_coreSeries.insert(id, series);
    }
    // The total is drawn above every core: the last series added.
    if (added) {
        m_chart->removeSeries(m_total);
        m_chart->addSeries(m_total);
        hideLegendMarker(m_chart, m_total);
        m_total->attachAxis(m_timeAxis);
        m_total->attachAxis(m_usageAxis);
    }
    m_total->replace(totalPoints);
    const auto [lower, upper] = timeDomain(m_samples, QDateTime::currentDateTimeUtc());
    m_timeAxis->setRange(lower, upper);
    const qsizetype undrawn = visibleCores().size() - drawn.size();
    m_undrawnNote->setVisible(undrawn > 0);
    if (undrawn > 0)
        m_undrawnNote->setText(u"曲线只画前 %1 个核心，另外 %2 个可在“全部核心”中搜索选择。"_s.arg(drawn.size()).arg(undrawn));
}

// Hidden, empty lines, before the total.
void CPUHistoryView::addLines(qsizetype count)
{
    for (qsizetype made = 0; made < count; ++made) {
        auto *series = new QLineSeries;
        series->setVisible(false);
        connect(series, &QLineSeries::hovered, this,
                [this, series](const QPointF &point, bool entered) { showMark(series, point, entered); });
        m_chart->addSeries(series);
        hideLegendMarker(m_chart, series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_usageAxis);
        m_seriesPool.append(series);
    }
}

// Without cores nothing is drawn, and the lines are kept hidden for the
// next list.
void CPUHistoryView::clearChart()
{
    m_coreSeries.clear();
    for (QLineSeries *series : std::as_const(m_seriesPool)) {
        series->setVisible(false);
        if (series->count() > 0)
            series->clear();
    }
    if (m_total->count() > 0)
        m_total->clear();
}

void CPUHistoryView::refreshChips()
{
    // The chips there are take the newest figures; chips are made or go
    // only when the number shown changes, not once per sample.
    // A portion is made at a time, like the lines.
    QList<CPUCoreUsage> visible = drawnCores();
    if (visible.size() > m_chips.size() + chipsPerPortion) {
        visible.resize(m_chips.size() + chipsPerPortion);
        m_continue->start();
    }
    const bool countChanged = visible.size() != m_chips.size();
    while (m_chips.size() > visible.size())
        delete m_chips.takeLast();
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (i < m_chips.size()) {
            static_cast<CoreChip *>(m_chips[i])->setCore(visible[i]);
            continue;
        }
        auto *chip = new CoreChip(visible[i], m_chipGrid);
        chip->setObjectName(u"coreChip"_s);
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            const std::int64_t id = chip->coreID();
            if (m_selectedCore == id)
                setSelectedCore(std::nullopt);
            else
                setSelectedCore(id);
        });
        m_chips.append(chip);
    }
    if (!countChanged)
        return;
    m_laidOutChips = std::min(m_laidOutChips, m_chips.size());
    layoutChips();
    // The sheet's size is fixed: there the grid gives way (and scrolls)
    // rather than the chart and the notes run into each other.
    const int height = gridHeight(visible.size(), m_expanded);
    if (m_expanded)
        m_chipArea->setMinimumHeight(std::min(height, expandedGridMinimum));
    else
        m_chipArea->setMinimumHeight(height);
    m_chipArea->setMaximumHeight(height);
}

// As many columns as the adaptive minimum width allows.
void CPUHistoryView::layoutChips()
{
    const int minimum = m_expanded ? expandedChipWidth : compactChipWidth;
    const int available = std::max(minimum, m_chipArea->viewport()->width());
    const int columns = std::max(1, (available + chipColumnSpacing) / (minimum + chipColumnSpacing));
    if (columns != m_chipColumns) {
        m_chipColumns = columns;
        for (qsizetype i = 0; i < m_laidOutChips; ++i)
            m_chipLayout->removeWidget(m_chips[i]);
        m_laidOutChips = 0;
        for (int c = 0; c < std::max(columns, m_chipLayout->columnCount()); ++c)
            m_chipLayout->setColumnStretch(c, c < columns ? 1 : 0);
    }
    // Only the chips not in the grid yet are placed: the ones there keep
    // their cells while a long list comes a portion at a time.
    for (qsizetype i = m_laidOutChips; i < m_chips.size(); ++i) {
        m_chipLayout->addWidget(m_chips[i], int(i / columns), int(i % columns));
        m_chips[i]->show();
    }
    m_laidOutChips = m_chips.size();
}

void CPUHistoryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChips();
}
