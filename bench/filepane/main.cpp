// A remote pane filled with 100,000 entries like a real directory listing
// (folders, names with numbers, Chinese names, dates, sizes), sorted by each
// field in both directions, and its first paint offscreen. Each figure is
// the median of five runs.
//
// Then the listing row: the file manager, offscreen, lists a remote folder
// of 100,000 entries over a loopback sshd of its own while a tick every
// millisecond watches the event loop; the longest turn (target < 16 ms) and
// the turns over 16 ms, the median of three listings, with a row selected
// and the keyboard on it while the rows come. Everything lives in
// one temporary folder, removed at the end.

#include "BenchSshd.h"
#include "DualPaneFileManagerView.h"
#include "FileEntry.h"
#include "FileEntryModel.h"
#include "FilePane.h"
#include "ListingFolder.h"
#include "RemoteFileBrowser.h"
#include "StallWatch.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int entryCount = 100000;
constexpr int runs = 5;

QList<FileEntry> listing()
{
    QList<FileEntry> entries;
    entries.reserve(entryCount);
    static const char16_t *const stems[] = {u"report", u"数据", u"IMG_", u"backup-", u"日志 ", u"Makefile"};
    static const char16_t *const extensions[] = {u".txt", u".log", u".tar.gz", u"", u".jpg", u".cpp"};
    for (int i = 0; i < entryCount; ++i) {
        const int k = int((i * 7919LL) % entryCount);
        FileEntry e;
        e.isDirectory = k % 10 == 0;
        e.name = QString::fromUtf16(stems[k % 6]) + QString::number(k)
            + (e.isDirectory ? QString() : QString::fromUtf16(extensions[(k / 6) % 6]));
        e.path = u"/srv/data/"_s + e.name;
        e.size = e.isDirectory ? 4096 : (k * 37LL) % 5000000;
        e.modificationDate = k % 97 == 0 ? QString()
                                         : u"2024-%1-%2 %3:%4:%5"_s.arg(1 + k % 12, 2, 10, QChar(u'0'))
                                               .arg(1 + k % 28, 2, 10, QChar(u'0'))
                                               .arg(k % 24, 2, 10, QChar(u'0'))
                                               .arg(k % 60, 2, 10, QChar(u'0'))
                                               .arg((k / 60) % 60, 2, 10, QChar(u'0'));
        e.permissions = e.isDirectory ? u"drwxr-xr-x"_s : u"-rw-r--r--"_s;
        e.ownerGroup = u"deploy/deploy"_s;
        entries.push_back(e);
    }
    return entries;
}

double median(QList<double> values)
{
    std::ranges::sort(values);
    return values.at(values.size() / 2);
}

struct ListingRound {
    double longest = -1; // ms; negative when the listing failed
    long long overFrame = 0;
    double longestBusy = 0;
    double seconds = 0;
    bool rowsHeld = false;
};

// The file manager enters the folder as a click on it would; watched from
// the load until every row is in the pane. Once the first rows are in, one
// is selected and the keyboard is on it, as a user would while the rest
// comes: both must still be on that entry at the end.
ListingRound listIn(const ServerProfile &profile, const QString &folder)
{
    ListingRound round;
    DualPaneFileManagerView view(profile, {});
    view.resize(1000, 700);
    view.show();
    RemoteFileBrowser *browser = view.remoteBrowser();
    FileEntryModel *rows = view.remotePane()->model();
    const auto waitFor = [](const auto &condition) {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 180000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    };
    // The first listing (of the home folder) out of the way.
    if (!waitFor([&] { return !browser->isLoading(); }))
        return round;
    view.grab();
    StallWatch watch(&view);
    watch.start();
    browser->load(profile, std::nullopt, folder);
    FilePane *pane = view.remotePane();
    QString held;
    const bool listed = waitFor([&] {
        if (held.isEmpty() && browser->currentPath() == folder && rows->rowCount() > 0) {
            held = rows->entryAt(rows->rowCount() / 2).path;
            pane->setSelectedPaths({held});
            pane->list()->selectionModel()->setCurrentIndex(rows->index(rows->rowOf(held), 0),
                                                            QItemSelectionModel::NoUpdate);
        }
        return !browser->isLoading() && browser->currentPath() == folder && rows->rowCount() == entryCount;
    });
    round.seconds = watch.clock.nsecsElapsed() / 1e9;
    watch.stop();
    if (!listed || browser->errorMessage())
        return round;
    round.longest = watch.longest();
    round.overFrame = watch.over(16);
    round.longestBusy = watch.longestBusy();
    const QList<FileEntry> selected = pane->selectedEntries();
    const QModelIndex current = pane->list()->currentIndex();
    round.rowsHeld = selected.size() == 1 && selected.first().path == held && current.isValid()
        && rows->entryAt(current.row()).path == held;
    return round;
}

int measureListing(BenchSshd &server)
{
    if (!server.start())
        return 1;
    const ServerProfile profile = server.profile();
    const QString folder = makeListingFolder(server, entryCount);
    if (folder.isEmpty())
        return 1;
    constexpr int rounds = 3;
    QList<double> longest, busy, seconds;
    QList<double> over;
    for (int round = 0; round < rounds; ++round) {
        const ListingRound r = listIn(profile, folder);
        if (r.longest < 0) {
            std::fprintf(stderr, "the file manager did not list the folder\n");
            return 1;
        }
        longest << r.longest;
        busy << r.longestBusy;
        seconds << r.seconds;
        over << double(r.overFrame);
        std::printf("  round %d  longest turn %6.1f ms, %lld turns over 16 ms, listed in %.2f s%s\n", round + 1,
                    r.longest, r.overFrame, r.seconds,
                    r.rowsHeld ? "" : ", the selected and current row did not stay on their entry");
    }
    std::printf("listing: the file manager enters a folder of %d entries over loopback sshd, median of %d rounds\n",
                entryCount, rounds);
    std::printf("  longest turn of the event loop  %7.1f ms (target under 16 ms), turns over 16 ms: %.0f\n",
                median(longest), median(over));
    std::printf("  of it the GUI thread's own CPU  %7.1f ms, whole listing %.2f s\n", median(busy), median(seconds));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSshd server;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<FileEntry> entries = listing();

    QList<double> fill, paint;
    for (int run = 0; run < runs; ++run) {
        FilePane pane({u"远程"_s, true, true, false});
        pane.resize(480, 600);
        QElapsedTimer clock;
        clock.start();
        pane.setEntries(entries);
        fill << clock.nsecsElapsed() / 1e6;
        pane.show();
        clock.restart();
        const QPixmap first = pane.grab();
        paint << clock.nsecsElapsed() / 1e6;
        if (first.isNull())
            return 1;
    }
    std::printf("filepane: %d entries, median of %d runs\n", entryCount, runs);
    std::printf("  fill (default order, name ascending)  %7.1f ms\n", median(fill));
    std::printf("  first paint offscreen                  %7.1f ms\n", median(paint));

    FilePane pane({u"远程"_s, true, true, false});
    pane.resize(480, 600);
    pane.setEntries(entries);
    pane.show();
    pane.setSelectedPaths({entries[123].path, entries[4567].path});
    double worst = 0;
    for (FileSortField field : allCases<FileSortField>()) {
        for (bool ascending : {true, false}) {
            QList<double> times;
            for (int run = 0; run < runs; ++run) {
                // Alternate folders-first so each run really sorts again.
                const FileSortOptions options{field, ascending, run % 2 == 0};
                QElapsedTimer clock;
                clock.start();
                pane.setSortOptions(options);
                times << clock.nsecsElapsed() / 1e6;
            }
            if (pane.selectedEntries().size() != 2)
                return 1;
            const double m = median(times);
            worst = std::max(worst, m);
            std::printf("  sort by %-8s %s  %7.1f ms\n", qPrintable(text(field)), ascending ? "ascending " : "descending", m);
        }
    }
    std::printf("  slowest sort %.1f ms (target under 200 ms)\n", worst);
    return measureListing(server);
}
