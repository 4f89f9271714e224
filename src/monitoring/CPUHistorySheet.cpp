#include "CPUHistorySheet.h"

#include "CPUHistoryView.h"
#include "CoalescedRefresh.h"
#include "ElidingLabel.h"
#include "ServerMonitor.h"
#include "TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CPUHistorySheet::CPUHistorySheet(ServerMonitor *monitor, const QString &serverName, QWidget *parent)
    : QDialog(parent), m_monitor(monitor)
{
    setObjectName(u"cpuHistorySheet"_s);
    setWindowTitle(u"每核 CPU 使用率"_s);
    setWindowModality(Qt::WindowModal);
    setFixedSize(860, 660);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new QLabel(u"每核 CPU 使用率"_s);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    titles->addWidget(title);
    auto *name = new ElidingLabel(serverName, Qt::ElideRight);
    name->setObjectName(u"sheetServerName"_s);
    name->setColor(TextStyle::secondaryColor());
    titles->addWidget(name);
    header->addLayout(titles, 1);
    m_close = new QPushButton(u"关闭"_s);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(header);

    m_chart = new CPUHistoryView(true);
    layout->addWidget(m_chart);
    layout->addStretch(1);

    // Escape closes the sheet, as QDialog does with reject().
    auto *refresher = new CoalescedRefresh(this, [this] { refresh(); });
    for (auto signal : {&ServerMonitor::metricsChanged, &ServerMonitor::historyChanged})
        connect(monitor, signal, refresher, &CoalescedRefresh::request);
    connect(monitor, &ServerMonitor::isLoadingChanged, refresher, &CoalescedRefresh::request);
    connect(monitor, &ServerMonitor::errorMessageChanged, refresher, &CoalescedRefresh::request);
    refresh();
}

void CPUHistorySheet::refresh()
{
    m_chart->setFailed(m_monitor->hasGivenUp());
    m_chart->setData(m_monitor->history().samples(), m_monitor->metrics().coreUsages);
}
