#pragma once
// scp batches as the tests ask for them: sources and a target, one way.

#include "ScpCommand.h"

#include <QString>
#include <QStringList>

inline ScpCommand::Batch uploadBatch(const QStringList &sources, const QString &target, bool recursive = false)
{
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = sources;
    batch.remoteDestination = target;
    batch.recursive = recursive;
    return batch;
}

inline ScpCommand::Batch downloadBatch(const QStringList &sources, const QString &target, bool recursive = false)
{
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::download;
    batch.remotePaths = sources;
    batch.localDestination = target;
    batch.recursive = recursive;
    return batch;
}
