// The start of the program after a run that was killed while it wrote a
// download into a file with a second name: a box says which file is
// damaged and where its whole copy is; "完成放置" writes the file whole and
// says so, "以后再说" leaves everything for the next start.

#include "Files.h"
#include "PlainMessageBox.h"
#include "QuellmarkApp.h"
#include "TransferLeftovers.h"
#include "TransferStaging.h"
#include "UnfinishedDownloads.h"
#include "WindowDialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

PlainMessageBox *shownBox(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<PlainMessageBox *>(widget);
        if (box && box->objectName() == name && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

class UnfinishedDownloadsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startSaysAndFinishes_data();
    void startSaysAndFinishes();
};

void UnfinishedDownloadsTests::startSaysAndFinishes_data()
{
    QTest::addColumn<bool>("finish");
    QTest::newRow("完成放置") << true;
    QTest::newRow("以后再说") << false;
}

void UnfinishedDownloadsTests::startSaysAndFinishes()
{
    QFETCH(bool, finish);
    QTemporaryDir dir;
    const QString staging = dir.filePath(TransferStaging::newFolderName());
    QVERIFY(QDir().mkpath(staging));
    const QString copy = staging + u"/app.conf"_s;
    const QString file = dir.filePath(u"app.conf"_s);
    const QByteArray whole(1024 * 1024, 'n');
    QVERIFY(writeFile(copy, whole) && writeFile(file, "old text\n"));
    // A second name makes the placing write into the file.
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath(u"other"_s)).constData()) == 0);
    // The run that placed it, killed a quarter of the way through the write.
    const pid_t run = ::fork();
    if (run == 0) {
        const rlimit noCore{0, 0};
        const rlimit quarter{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &quarter);
        (void)TransferStaging::placeLocalEntries(staging, dir.path());
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(run, &status, 0), run);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    // Its record, which no process holds any more.
    TransferLeftovers::rememberLocal(staging);
    TransferLeftovers::releaseLocal(staging);

    {
        QuellmarkApp app;
        QVERIFY(TestSupport::showActive(app));
        PlainMessageBox *box = nullptr;
        QTRY_VERIFY((box = shownBox(u"unfinishedDownload"_s)));
        QVERIFY2(box->detail().contains(u"写入 "_s + file + u" 时失败（程序被中断），该文件已损坏；完整的副本保留在 "_s + copy),
                 qPrintable(box->detail()));
        QTest::mouseClick(box->findChild<QPushButton *>(finish ? u"finishPlacing"_s : u"placeLater"_s), Qt::LeftButton);
        if (finish) {
            PlainMessageBox *outcome = nullptr;
            QTRY_VERIFY((outcome = shownBox(u"unfinishedDownloadOutcome"_s)));
            QCOMPARE(outcome->detail(), u"已放到 "_s + dir.path() + u"。"_s);
            QCOMPARE(readFile(file), whole);
            QCOMPARE(readFile(dir.filePath(u"other"_s)), whole);
            QVERIFY(!QFileInfo::exists(staging));
            outcome->accept();
        } else {
            QTRY_VERIFY(!shownBox(u"unfinishedDownload"_s));
            QCOMPARE(readFile(copy), whole);
        }
    }
    // Asked again at the next start only when it was left.
    const auto again = UnfinishedDownloads::claim();
    QCOMPARE(again.size(), finish ? 0 : 1);
    for (const auto &unfinished : again)
        UnfinishedDownloads::keep(unfinished);
}

QTEST_MAIN(UnfinishedDownloadsTests)
#include "UnfinishedDownloadsTests.moc"
