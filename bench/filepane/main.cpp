// A remote pane filled with 100,000 entries like a real directory listing
// (folders, names with numbers, Chinese names, dates, sizes), sorted by each
// field in both directions, and its first paint offscreen. Each figure is
// the median of five runs.

#include "FileEntry.h"
#include "FilePane.h"

#include <QApplication>
#include <QElapsedTimer>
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

} // namespace

int main(int argc, char **argv)
{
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
    return 0;
}
