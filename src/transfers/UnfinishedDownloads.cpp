#include "UnfinishedDownloads.h"

#include "TransferLeftovers.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace UnfinishedDownloads {

QList<TransferStaging::UnfinishedPlacing> claim()
{
    QList<TransferStaging::UnfinishedPlacing> found;
    for (const QString &staging : TransferLeftovers::claimLocalOnes()) {
        if (const auto unfinished = TransferStaging::unfinishedLocalPlacing(staging))
            found << *unfinished;
        else
            // A plain leftover: the next batch removes it.
            TransferLeftovers::releaseLocal(staging);
    }
    return found;
}

void finish(const TransferStaging::UnfinishedPlacing &unfinished, QObject *context,
            std::function<void(const std::expected<void, QString> &)> done)
{
    QtConcurrent::run([unfinished] { return TransferStaging::finishLocalPlacing(unfinished); })
        .then(context, [staging = unfinished.staging, done = std::move(done)](
                           const std::expected<void, QString> &placed) {
            TransferLeftovers::forgetLocal(staging);
            done(placed);
        });
}

void keep(const TransferStaging::UnfinishedPlacing &unfinished)
{
    TransferLeftovers::releaseLocal(unfinished.staging);
}

} // namespace UnfinishedDownloads
