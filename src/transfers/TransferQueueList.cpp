/*
 * Keeps one row of widgets per queue item, keyed by the item's id, and brings them in line with
 * the queue on each changed signal. refresh() drops the rows of vanished items, makes rows for new
 * ones, fills them all, lays them out again if the order differs and then fits the height. fill()
 * compares before it sets, so unchanged labels are left alone. The hash owns the Row records,
 * while the widgets they point to belong to the Qt parent chain under m_rows.
 */
#include "TransferQueueList.h"

#include "ElidingLabel.h"
#include "Icons.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "TextColor.h"
#include "TextStyle.h"
#include "TransferQueueBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int iconSize = 14;
constexpr int rowSpacing = 4;

struct StateLook {
    QString symbol;
    QColor color;
};

// The widget is needed for the running state alone, whose colour is the highlight colour of that
// widget's palette.
StateLook lookOf(TransferQueueItemState state, const QWidget *widget)
{
    switch (state) {
    case TransferQueueItemState::waiting: return {u"clock"_s, TextStyle::secondaryColor()};
    case TransferQueueItemState::running: return {u"arrow.left.arrow.right"_s, widget->palette().color(QPalette::Highlight)};
    case TransferQueueItemState::succeeded: return {u"checkmark.circle.fill"_s, NamedColors::green()};
    case TransferQueueItemState::failed: return {u"exclamationmark.triangle.fill"_s, NamedColors::red()};
    case TransferQueueItemState::cancelled: return {u"xmark.circle.fill"_s, NamedColors::orange()};
    case TransferQueueItemState::skipped: return {u"arrow.uturn.forward"_s, TextStyle::secondaryColor()};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

// The labels are children of widget and go with it. symbol and message hold what fill() applied
// last; both start empty, so the first fill sets the icon, and a first item without a message
// leaves the still empty reason alone.
struct TransferQueueList::Row {
    QWidget *widget = nullptr;
    QLabel *icon = nullptr;
    PlainTextLabel *title = nullptr;
    ElidingLabel *reason = nullptr;
    QLabel *state = nullptr;
    QLabel *percentage = nullptr;
    QString symbol;
    QString message;
};

TransferQueueList::TransferQueueList(TransferQueue *queue, QWidget *parent)
    : QScrollArea(parent), m_queue(queue)
{
    setObjectName(u"recentList"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The labels in the rows inherit this font from the list.
    setFont(TextStyle::captionFont(font()));
    m_rows = new QWidget;
    m_rows->setObjectName(u"queueRows"_s);
    m_layout = new QVBoxLayout(m_rows);
    // A little room between the state texts and the scroll bar.
    m_layout->setContentsMargins(0, 0, 6, 0);
    m_layout->setSpacing(rowSpacing);
    // The stretch takes up spare height and keeps the rows at the top. refresh() inserts rows at
    // indexes before it, so it stays last.
    m_layout->addStretch(1);
    // The scroll area takes ownership of m_rows, which was made without a parent. The layout has
    // to be in place before this call.
    setWidget(m_rows);
    // The rows lie on the bar's own background.
    viewport()->setAutoFillBackground(false);
    // setWidget() switches this on for the widget it takes, so it can only be switched off after
    // that call.
    m_rows->setAutoFillBackground(false);
    if (m_queue)
        connect(m_queue, &TransferQueue::changed, this, &TransferQueueList::refresh);
    refresh();
}

// Frees only the Row records; their widgets are destroyed with the scroll area's children.
TransferQueueList::~TransferQueueList() { qDeleteAll(m_rowsByID); }

// Two passes keep the queue order within each group: a waiting, b failed, c running, d failed
// comes out as b, d, a, c.
QList<TransferQueueItem> TransferQueueList::shownOrder(const QList<TransferQueueItem> &items)
{
    QList<TransferQueueItem> shown;
    shown.reserve(items.size());
    for (const TransferQueueItem &item : items) {
        if (item.state == TransferQueueItemState::failed)
            shown << item;
    }
    for (const TransferQueueItem &item : items) {
        if (item.state != TransferQueueItemState::failed)
            shown << item;
    }
    return shown;
}

QString TransferQueueList::reasonLine(const QString &message)
{
    const QStringList lines = message.split(u'\n', Qt::SkipEmptyParts);
    // SkipEmptyParts still leaves lines of blanks, so each is trimmed before the test: "x", " lost
    // " and a blank line give "lost".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (const QString line = it->trimmed(); !line.isEmpty())
            return line;
    }
    return {};
}

// The new row is not in the layout yet; refresh() inserts it when it finds that the order has
// changed.
TransferQueueList::Row *TransferQueueList::makeRow()
{
    auto *row = new Row;
    row->widget = new QWidget(m_rows);
    row->widget->setObjectName(u"recentRow"_s);
    auto *layout = new QHBoxLayout(row->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    row->icon = new QLabel(row->widget);
    row->icon->setObjectName(u"stateIcon"_s);
    // Slightly wider than the 14 pixel icon and the same in every row, so the titles line up.
    row->icon->setFixedWidth(16);
    row->icon->setAlignment(Qt::AlignCenter);
    row->title = new PlainTextLabel(row->widget);
    row->title->setObjectName(u"itemTitle"_s);
    row->reason = new ElidingLabel(QString(), Qt::ElideRight, row->widget);
    row->reason->setObjectName(u"itemMessage"_s);
    row->state = new QLabel(row->widget);
    row->state->setObjectName(u"itemState"_s);
    row->percentage = new QLabel(row->widget);
    row->percentage->setObjectName(u"itemPercentage"_s);
    TextStyle::setSecondary(row->percentage);
    layout->addWidget(row->icon);
    layout->addWidget(row->title);
    layout->addWidget(row->reason, 1);
    layout->addWidget(row->state);
    layout->addWidget(row->percentage);
    return row;
}

// Brings one row up to date in place. For a running item whose other details stay the same, only
// the percentage text is set again.
void TransferQueueList::fill(Row &row, const TransferQueueItem &item)
{
    const StateLook look = lookOf(item.state, this);
    if (row.symbol != look.symbol) {
        row.symbol = look.symbol;
        row.icon->setProperty("symbol", look.symbol);
        row.icon->setPixmap(Icons::symbol(look.symbol).pixmap(iconSize, iconSize));
    }
    if (row.title->text() != item.request.title())
        row.title->setText(item.request.title());
    const QString stateText = text(item.state);
    // The colours follow from the state, so they are set only when its text changes. A new row's
    // label is empty, so its first fill passes this test.
    if (row.state->text() != stateText) {
        row.state->setText(stateText);
        TextColor::set(row.state, look.color);
        TextColor::set(row.reason, look.color);
    }
    // Why a row failed, or what a copy left out: the last line, where
    // scp's (or ssh's) own reason stands, in the row; all of it in the
    // row's tooltip. "已取消" is the state already.
    const QString message = item.message && *item.message != stateText ? *item.message : QString();
    if (row.message != message) {
        row.message = message;
        const QString line = reasonLine(message);
        row.reason->setFullText(line);
        row.reason->setVisible(!line.isEmpty());
        row.widget->setToolTip(message.isEmpty() ? QString() : OutsideText::forToolTip(message));
        row.reason->setToolTip(row.widget->toolTip());
    }
    const bool running = item.state == TransferQueueItemState::running;
    row.percentage->setVisible(running);
    if (running)
        row.percentage->setText(TransferQueueBar::percentageText(item.progress));
}

void TransferQueueList::refresh()
{
    // Without a queue the list is empty, so every row is removed and the widget hides.
    const QList<TransferQueueItem> items = m_queue ? shownOrder(m_queue->items()) : QList<TransferQueueItem>();
    QList<QUuid> order;
    order.reserve(items.size());
    QSet<QUuid> present;
    for (const TransferQueueItem &item : items) {
        order << item.id;
        present.insert(item.id);
    }
    for (auto it = m_rowsByID.begin(); it != m_rowsByID.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // The widget goes first, as its pointer is kept in the Row; deleting it also takes it out
        // of the layout. erase() returns the next position, so only the branch that keeps a row
        // advances the iterator.
        delete it.value()->widget;
        delete it.value();
        it = m_rowsByID.erase(it);
    }
    for (const TransferQueueItem &item : items) {
        // operator[] adds a null pointer for an id not seen before, and the reference lets
        // makeRow()'s result land directly in the hash.
        Row *&row = m_rowsByID[item.id];
        if (!row)
            row = makeRow();
        fill(*row, item);
    }
    if (order != m_order) {
        // Laid out again only when rows came, went or moved.
        for (qsizetype i = 0; i < order.size(); ++i) {
            // After step i the places 0 to i are final. If c fails in a, b, c, the new order is c,
            // a, b: c moves to 0, then a and b are put back behind it.
            QWidget *widget = m_rowsByID.value(order[i])->widget;
            m_layout->removeWidget(widget);
            m_layout->insertWidget(int(i), widget);
        }
        m_order = order;
    }
    // Has to come after m_order is updated, since the height is worked out from it.
    fitHeight();
    setVisible(!items.isEmpty());
}

void TransferQueueList::setVisibleRows(int rows)
{
    m_visibleRows = std::max(1, rows);
    fitHeight();
}

void TransferQueueList::fitHeight()
{
    // As high as its rows, up to a few; the rest scroll, and half a row
    // more says that there is more.
    const qsizetype count = m_order.size();
    // The first row stands for all of them in height. With rows of 20 and four visible, seven
    // items give 4 * 20 + 3 * 4 + (10 + 4) = 106, two give 44 and none give 0.
    const int rowHeight = count > 0 ? m_rowsByID.value(m_order.first())->widget->sizeHint().height()
                                    : fontMetrics().height();
    const int shown = int(std::min<qsizetype>(count, m_visibleRows));
    const int extra = count > m_visibleRows ? rowHeight / 2 + rowSpacing : 0;
    setFixedHeight(shown * rowHeight + std::max(0, shown - 1) * rowSpacing + extra);
}
