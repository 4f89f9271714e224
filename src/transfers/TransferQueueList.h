#pragma once
// Every item of a transfer queue as one row, in a list that scrolls once it
// holds more than a few rows: failed items first (in queue order, so the
// rows to act on are in sight without scrolling), then the others in queue
// order. A row shows the state's icon, the title, the reason (the last line
// of the item's message: scp's own words, a note of what a folder copy left
// out), the state and, while it runs, the percentage; the whole message is
// the row's tooltip. Rows are kept per item and updated in place, so a
// progress tick costs a few label updates, not a rebuilt list.

#include "TransferQueue.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class ElidingLabel;
class QLabel;
class QVBoxLayout;

class TransferQueueList : public QScrollArea
{
    Q_OBJECT
public:
    explicit TransferQueueList(TransferQueue *queue, QWidget *parent = nullptr);
    ~TransferQueueList() override;

    // Rows shown before the list scrolls.
    static constexpr int defaultVisibleRows = 4;
    void setVisibleRows(int rows);

    // The items in the order the list shows them.
    static QList<TransferQueueItem> shownOrder(const QList<TransferQueueItem> &items);
    // The line a row shows of a message: its last non-empty line.
    static QString reasonLine(const QString &message);

private:
    struct Row;
    void refresh();
    Row *makeRow();
    void fill(Row &row, const TransferQueueItem &item);
    void fitHeight();

    QPointer<TransferQueue> m_queue;
    QWidget *m_rows;
    QVBoxLayout *m_layout;
    QHash<QUuid, Row *> m_rowsByID;
    QList<QUuid> m_order;
    int m_visibleRows = defaultVisibleRows;
};
