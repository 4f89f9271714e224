#include "MetricRow.h"

#include "MonitorFormat.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "TextStyle.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

MetricRow::MetricRow(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->addWidget(new PlainTextLabel(title));
    row->addStretch(1);
    m_value = new PlainTextLabel;
    m_value->setObjectName(u"metricValue"_s);
    m_value->setFont(MonitorFormat::monospacedDigits(font()));
    TextStyle::setSecondary(m_value);
    row->addWidget(m_value);
    layout->addLayout(row);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setAccessibleName(title + u" 占用"_s);
    layout->addWidget(m_bar);
    setFigure(std::nullopt);
}

QColor MetricRow::tintFor(double progress)
{
    if (progress > 85)
        return NamedColors::red();
    if (progress > 65)
        return NamedColors::orange();
    return NamedColors::green();
}

void MetricRow::setFigure(const std::optional<double> &percent)
{
    const QString value = MonitorFormat::percent(percent);
    m_value->setText(value);
    m_bar->setAccessibleDescription(value);
    const double figure = percent.value_or(0);
    const double clamped = std::clamp(figure, 0.0, 100.0);
    // QProgressBar repaints at once on a visible change, and a repaint
    // paints every dirty widget of the window: with updates held it only
    // schedules, and the pane paints once per refresh instead of midway.
    const int tenths = int(std::lround(clamped * 10));
    if (tenths != m_bar->value()) {
        m_bar->setUpdatesEnabled(false);
        m_bar->setValue(tenths);
        m_bar->setUpdatesEnabled(true);
    }
    const QColor tint = tintFor(figure);
    if (tint == m_tint)
        return;
    m_tint = tint;
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Highlight, m_tint);
    m_bar->setPalette(pal);
}

QString MetricRow::value() const { return m_value->text(); }

int MetricRow::barValue() const { return m_bar->value(); }
