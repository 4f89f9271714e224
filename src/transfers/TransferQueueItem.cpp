/*
 * Gives each item state its display word and hashes a state through that word.
 */
#include "TransferQueueItem.h"

using namespace Qt::StringLiterals;

QString text(TransferQueueItemState value)
{
    switch (value) {
    case TransferQueueItemState::waiting: return u"等待中"_s;
    case TransferQueueItemState::running: return u"传输中"_s;
    case TransferQueueItemState::succeeded: return u"已完成"_s;
    case TransferQueueItemState::failed: return u"失败"_s;
    case TransferQueueItemState::cancelled: return u"已取消"_s;
    case TransferQueueItemState::skipped: return u"已跳过"_s;
    }
    // The switch has no default: a new state needs its own case above.
    Q_UNREACHABLE();
    return {};
}

size_t qHash(TransferQueueItemState value, size_t seed) { return qHash(text(value), seed); }
