// Another instance of the program, as far as a download goes: one batch of
// the application's own task on the data folder of its environment (which
// the test shares). Prints the outcome's message and exits 0 when the
// download succeeded, else 1.
//
//   transfers-download-instance PORT USER KEY SOURCE DESTINATION [die-while-placing]
//
// die-while-placing: once the copy has arrived, a file may grow by 1 MB at
// most; the write into a file that goes past that ends the process by
// SIGXFSZ, as a kill in the middle of writing would.

#include "FileTransferTask.h"
#include "ScpCommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 2;
    ServerProfile profile;
    profile.name = u"instance"_s;
    profile.host = u"127.0.0.1"_s;
    profile.port = args[1].toInt();
    profile.username = args[2];
    profile.identityFile = args[3];
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::download;
    batch.remotePaths = {ScpCommand::escapedRemoteSource(args[4])};
    batch.localDestination = args[5];
    batch.recursive = true;

    FileTransferTask task;
    if (args.size() > 6 && args[6] == u"die-while-placing"_s) {
        QObject::connect(&task, &FileTransferTask::isPlacingChanged, &task, [](bool placing) {
            if (!placing)
                return;
            const rlimit noCore{0, 0};
            const rlimit oneMegabyte{1024 * 1024, 1024 * 1024};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &oneMegabyte);
        });
    }
    task.startBatch(profile, std::nullopt, batch, [](const FileTransferTask::Outcome &outcome) {
        std::printf("%s\n", qPrintable(outcome.message.value_or(QString())));
        std::fflush(stdout);
        QCoreApplication::exit(outcome.succeeded ? 0 : 1);
    });
    return app.exec();
}
