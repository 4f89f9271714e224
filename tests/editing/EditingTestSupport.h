#pragma once
// What the editing tests share: a temporary folder of the test's own (so a
// leftover "Quellmark-Edit-" folder of this program is found and no other
// test's is), and waiting for a transport call's result.

#include "RemoteEditTransport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace EditingTestSupport {

// Points QDir::tempPath() at a fresh folder that the test account can pass
// through (the loopback server reads and writes below it), removed with
// what is in it when the test ends.
inline QString useOwnTemporaryFolder()
{
    static QTemporaryDir folder(QStringLiteral("/tmp/qm-editing.XXXXXX"));
    if (!folder.isValid())
        return {};
    const QByteArray path = QFile::encodeName(folder.path());
    ::chmod(path.constData(), 0755);
    qputenv("TMPDIR", path);
    return folder.path();
}

inline QStringList editFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("Quellmark-Edit-*")}, QDir::AllEntries | QDir::Hidden);
}

template <typename T>
struct Outcome {
    bool done = false;
    RemoteEditResult<T> result;
};

template <typename T>
std::function<void(const RemoteEditResult<T> &)> recordInto(Outcome<T> &outcome)
{
    return [&outcome](const RemoteEditResult<T> &result) {
        outcome.result = result;
        outcome.done = true;
    };
}

} // namespace EditingTestSupport
