#pragma once
// One entry of a transfer queue: a request with the state, progress and
// message of its last run. Items keep their id; equal requests still make
// distinct items.

#include "TransferRequest.h"

#include <QString>
#include <QUuid>
#include <array>
#include <optional>

enum class TransferQueueItemState { waiting, running, succeeded, failed, cancelled, skipped };

// The text the queue bar shows for the state.
QString text(TransferQueueItemState value);
size_t qHash(TransferQueueItemState value, size_t seed = 0);

template <>
struct EnumCases<TransferQueueItemState> {
    static constexpr std::array values{TransferQueueItemState::waiting, TransferQueueItemState::running,
                                       TransferQueueItemState::succeeded, TransferQueueItemState::failed,
                                       TransferQueueItemState::cancelled, TransferQueueItemState::skipped};
};

struct TransferQueueItem {
    QUuid id = QUuid::createUuid();
    TransferRequest request;
    TransferQueueItemState state = TransferQueueItemState::waiting;
    double progress = 0; // 0 to 1
    // The failure sentence of the last run, or "已取消"; after a success,
    // what a folder copy could not copy, when it left anything out.
    std::optional<QString> message;

    bool operator==(const TransferQueueItem &) const = default;
};
