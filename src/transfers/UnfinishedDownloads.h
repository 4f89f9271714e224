#pragma once
// Downloads whose placing their program did not live to end (killed,
// crashed, logged out while it wrote into a file or merged a folder): a
// start of the program finds them, says which file is damaged and where its
// whole copy is (TransferStaging::unfinishedSentence), and finishes them
// when the user says so. No transfer removes them as leftovers meanwhile.
//
// A found one is held by this process (its record's lock) until it is
// finished or kept, so another instance neither finds it too nor takes it
// for a leftover.
//
//     for (const auto &unfinished : UnfinishedDownloads::claim())
//         ask(TransferStaging::unfinishedSentence(unfinished));
//     UnfinishedDownloads::finish(unfinished, this, [](auto result) { ... });

#include "TransferStaging.h"

#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>

namespace UnfinishedDownloads {

QList<TransferStaging::UnfinishedPlacing> claim();
// Places it again off the GUI thread (a damaged file is written whole),
// then forgets it; `done` runs on `context`'s thread with the placing's
// result, unless `context` is gone by then.
void finish(const TransferStaging::UnfinishedPlacing &unfinished, QObject *context,
            std::function<void(const std::expected<void, QString> &)> done);
// Leaves it for another start.
void keep(const TransferStaging::UnfinishedPlacing &unfinished);

} // namespace UnfinishedDownloads
