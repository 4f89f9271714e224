// A remote directory of 100,000 entries listed through RemoteFileBrowser
// (ssh through the background runner, NUL records parsed as they arrive,
// the list kept in the default order) against bare ssh running the same
// remote command with the same options into wc -c, over a loopback sshd of
// its own. Three rounds each, alternating; medians and the ratio are
// printed. Then the file manager itself, offscreen, enters the folder and
// closes, three times: this process's resident memory before it opens,
// while it shows the folder and after it has gone. Everything lives in one
// temporary folder, removed at the end.

#include "BenchSshd.h"
#include "DualPaneFileManagerView.h"
#include "FileEntryModel.h"
#include "FilePane.h"
#include "ListingFolder.h"
#include "RemoteFileBrowser.h"
#include "SSHArguments.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int entryCount = 100000;
constexpr int rounds = 3;

double median(QList<double> values)
{
    std::ranges::sort(values);
    return values.at(values.size() / 2);
}

// Seconds to the finished, sorted list; negative when it failed.
double throughBrowser(const ServerProfile &profile, const QString &folder)
{
    RemoteFileBrowser browser;
    QEventLoop loop;
    QObject::connect(&browser, &RemoteFileBrowser::isLoadingChanged, &loop, [&] {
        if (!browser.isLoading())
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    browser.load(profile, std::nullopt, folder);
    if (browser.isLoading())
        loop.exec();
    // The list in its order, which the browser makes when first asked.
    const qsizetype listed = browser.entries().size();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (browser.errorMessage() || listed != entryCount) {
        std::fprintf(stderr, "browser: %s (%lld entries)\n", qPrintable(browser.errorMessage().value_or(u"?"_s)),
                     static_cast<long long>(listed));
        return -1;
    }
    return seconds;
}

// Seconds for ssh ... | wc -c with the same options and command.
double bareSsh(const QStringList &arguments)
{
    QProcess ssh;
    QProcess wc;
    ssh.setStandardOutputProcess(&wc);
    ssh.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    wc.start(u"/usr/bin/wc"_s, {u"-c"_s});
    ssh.start(u"/usr/bin/ssh"_s, arguments);
    const bool ok = ssh.waitForFinished(120000) && ssh.exitCode() == 0 && wc.waitForFinished(120000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    return ok && wc.readAllStandardOutput().trimmed().toLongLong() > 0 ? seconds : -1;
}

qint64 residentKiB()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(u"VmRSS:"_s))
            return line.section(u' ', 1, -1, QString::SectionSkipEmpty).section(u' ', 0, 0).toLongLong();
    }
    return -1;
}

// Opens the file manager on the folder, waits for the whole listing and
// closes it as the window does; the resident memory while it showed the
// folder, or -1 when the listing failed.
qint64 fileManagerRound(const ServerProfile &profile, const QString &folder)
{
    auto *view = new DualPaneFileManagerView(profile, {});
    view->resize(1000, 700);
    view->show();
    RemoteFileBrowser *browser = view->remoteBrowser();
    QEventLoop loop;
    QObject::connect(browser, &RemoteFileBrowser::isLoadingChanged, &loop, [&] {
        if (!browser->isLoading() && browser->currentPath() == folder)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    browser->load(profile, std::nullopt, folder);
    loop.exec();
    QCoreApplication::processEvents();
    view->grab();
    const qint64 shown = view->remotePane()->model()->rowCount() == entryCount ? residentKiB() : -1;
    view->shutdown();
    delete view;
    // What the window's event loop does next: deferred deletions, then idle.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return shown;
}

int measure(BenchSshd &server)
{
    if (!server.start())
        return 1;
    const ServerProfile profile = server.profile();
    const QString folder = makeListingFolder(server, entryCount);
    const auto sshArguments = SSHArguments::make(profile, true);
    if (folder.isEmpty())
        return 1;
    if (!sshArguments) {
        std::fprintf(stderr, "no ssh arguments: %s\n", qPrintable(sshArguments.error()));
        return 1;
    }
    const QStringList bareArguments = *sshArguments + QStringList{RemoteFileBrowser::listingCommand(folder)};
    QList<double> browser, bare;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            browser << throughBrowser(profile, folder);
            bare << bareSsh(bareArguments);
        } else {
            bare << bareSsh(bareArguments);
            browser << throughBrowser(profile, folder);
        }
        if (browser.last() < 0 || bare.last() < 0) {
            std::fprintf(stderr, "a listing failed\n");
            return 1;
        }
    }
    std::printf("listing: %d entries over loopback sshd, median of %d rounds\n", entryCount, rounds);
    std::printf("  parsed, sorted list   %.3f s\n", median(browser));
    std::printf("  bare ssh ... | wc -c  %.3f s\n", median(bare));
    std::printf("  ratio: %.3f\n", median(browser) / median(bare));

    std::printf("file manager: a folder of %d entries entered and left, %d rounds, resident memory\n", entryCount,
                rounds);
    for (int round = 0; round < rounds; ++round) {
        const qint64 before = residentKiB();
        const qint64 shown = fileManagerRound(profile, folder);
        if (shown < 0) {
            std::fprintf(stderr, "the file manager did not list the folder\n");
            return 1;
        }
        const qint64 after = residentKiB();
        std::printf("  round %d  before %6lld KiB, showing %6lld KiB, after closing %6lld KiB: %+lld KiB kept\n",
                    round + 1, static_cast<long long>(before), static_cast<long long>(shown),
                    static_cast<long long>(after), static_cast<long long>(after - before));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSshd server;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return measure(server);
}
