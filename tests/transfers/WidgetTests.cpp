// The transfer toolbar and the queue bar, driven offscreen. Queue states
// come from real batches: a profile the validator refuses fails at once,
// and a server that never answers keeps a batch running.

#include "ElidingLabel.h"
#include "FileTransferToolbar.h"
#include "ShownText.h"
#include "SilentServer.h"
#include "TransferQueueBar.h"
#include "TransferQueueList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

TransferRequest request(const QString &host, quint16 port, const QString &remote)
{
    TransferRequest r;
    r.server.host = host;
    r.server.port = port;
    r.server.username = u"qmtest"_s;
    r.direction = TransferDirection::download;
    r.remotePaths = {remote};
    // A folder that exists: a download stages its copy there.
    r.localDestination = QDir::tempPath();
    return r;
}

TransferRequest refused(const QString &remote) { return request(u"-bad"_s, 22, remote); }

template <typename T>
T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

QStringList rowTexts(QWidget *bar)
{
    QStringList rows;
    for (QWidget *row : bar->findChildren<QWidget *>(u"recentRow"_s)) {
        rows << child<QLabel>(row, u"itemTitle"_s)->text() + u'|' + child<QLabel>(row, u"itemState"_s)->text()
                    + u'|' + child<QLabel>(row, u"stateIcon"_s)->property("symbol").toString();
    }
    return rows;
}

bool shown(QWidget *w) { return w && w->isVisibleTo(w->window()); }

qsizetype shownCount(const QList<QLabel *> &labels)
{
    return std::ranges::count_if(labels, [](QLabel *label) { return shown(label); });
}

// The rows in the order shown (top to bottom), not the order made.
QStringList shownTitles(QWidget *root)
{
    QList<QWidget *> rows = root->findChildren<QWidget *>(u"recentRow"_s);
    std::ranges::sort(rows, {}, [](QWidget *row) { return row->y(); });
    QStringList titles;
    for (QWidget *row : rows)
        titles << child<QLabel>(row, u"itemTitle"_s)->text();
    return titles;
}

} // namespace

class WidgetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toolbarSegments();
    void toolbarButtonsFollowFlags();
    void toolbarArrangements();
    void barIdle();
    void barFailureBeatsError();
    void barErrorWhenNothingElse();
    void barRunningWithWaiting();
    void barCompactRunning();
    void barShowsFileNamesLiterally();
    void barDrainingAfterCancel();
    void barOnlyCancelled();
    void barShowsSkippedRows();
    void barListsEveryItemFailedFirst();
    void compactBarNamesLatestReasonAndOpensTheList();
    void reasonLine_data();
    void reasonLine();
    void percentage_data();
    void percentage();
};

void WidgetTests::toolbarSegments()
{
    FileTransferToolbar toolbar;
    auto *picker = child<QWidget>(&toolbar, u"conflictPicker"_s);
    QCOMPARE(picker->accessibleName(), u"同名文件处理方式"_s);
    QCOMPARE(picker->toolTip(), u"上传或下载遇到同名文件时，选择覆盖、跳过或自动重命名"_s);
    QCOMPARE(picker->width(), 220);
    QCOMPARE(child<QLabel>(&toolbar, u"conflictCaption"_s)->text(), u"同名文件"_s);
    const auto segments = picker->findChildren<QAbstractButton *>();
    QStringList labels;
    for (QAbstractButton *s : segments)
        labels << s->text();
    QCOMPARE(labels, (QStringList{u"覆盖"_s, u"跳过"_s, u"自动重命名"_s}));
    QCOMPARE(toolbar.conflictPolicy(), TransferConflictPolicy::overwrite);
    QVERIFY(segments[0]->isChecked());

    QSignalSpy changed(&toolbar, &FileTransferToolbar::conflictPolicyChanged);
    toolbar.show();
    QTest::mouseClick(segments[1], Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<TransferConflictPolicy>(), TransferConflictPolicy::skip);
    QCOMPARE(toolbar.conflictPolicy(), TransferConflictPolicy::skip);
    QTest::mouseClick(segments[1], Qt::LeftButton); // the same choice again
    QCOMPARE(changed.count(), 1);

    // The owner sets the policy: shown, and not echoed back.
    toolbar.setConflictPolicy(TransferConflictPolicy::rename);
    QVERIFY(segments[2]->isChecked());
    QVERIFY(!segments[1]->isChecked());
    QCOMPARE(changed.count(), 1);
}

void WidgetTests::toolbarButtonsFollowFlags()
{
    FileTransferToolbar toolbar;
    toolbar.show();
    auto *up = child<QPushButton>(&toolbar, u"upload"_s);
    auto *down = child<QPushButton>(&toolbar, u"download"_s);
    QCOMPARE(up->text(), u"上传到右侧"_s);
    QCOMPARE(down->text(), u"下载到左侧"_s);
    QVERIFY(!up->icon().isNull());
    QVERIFY(!down->icon().isNull());
    QSignalSpy uploads(&toolbar, &FileTransferToolbar::upload);
    QSignalSpy downloads(&toolbar, &FileTransferToolbar::download);

    QVERIFY(!up->isEnabled());
    QVERIFY(!down->isEnabled());
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(uploads.count() + downloads.count(), 0);
    // The picker still takes a choice while both are off.
    QTest::mouseClick(child<QWidget>(&toolbar, u"conflictPicker"_s)->findChildren<QAbstractButton *>()[2],
                      Qt::LeftButton);
    QCOMPARE(toolbar.conflictPolicy(), TransferConflictPolicy::rename);

    toolbar.setCanUpload(true);
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(downloads.count(), 0);
    toolbar.setCanDownload(true);
    toolbar.setCanUpload(false);
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(downloads.count(), 1);
}

void WidgetTests::toolbarArrangements()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *toolbar = new FileTransferToolbar;
    layout->addWidget(toolbar);
    layout->addStretch(1);
    auto *options = child<QWidget>(toolbar, u"conflictOptions"_s);
    auto *buttons = child<QWidget>(toolbar, u"transferButtons"_s);
    const int wideWidth = toolbar->sizeHint().width();
    const QMargins margins = layout->contentsMargins();
    const int frame = margins.left() + margins.right();

    window.resize(wideWidth + frame + 100, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(toolbar->isWide());
    QCOMPARE(buttons->geometry().right(), toolbar->width() - 1);
    QCOMPARE(buttons->geometry().center().y(), options->geometry().center().y());
    QVERIFY(buttons->x() - options->geometry().right() > 12 + 2 * 16);
    const int wideHeight = toolbar->height();

    window.resize(wideWidth + frame - 1, 200);
    QTRY_VERIFY(!toolbar->isWide());
    QVERIFY(buttons->y() >= options->geometry().bottom() + 10);
    QCOMPARE(buttons->geometry().right(), toolbar->width() - 1);
    QCOMPARE(options->x(), 0);
    QTRY_VERIFY(toolbar->height() > wideHeight);
    // Both parts keep their ideal width.
    QCOMPARE(options->width(), options->sizeHint().width());
    QCOMPARE(buttons->width(), buttons->sizeHint().width());

    window.resize(wideWidth + frame, 200);
    QTRY_VERIFY(toolbar->isWide());
    QTRY_COMPARE(toolbar->height(), wideHeight);
}

void WidgetTests::barIdle()
{
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"传输队列空闲"_s);
    QCOMPARE(child<QLabel>(&bar, u"statusIcon"_s)->property("symbol").toString(), u"tray"_s);
    QVERIFY(!child<QLabel>(&bar, u"statusIcon"_s)->pixmap().isNull());
    QVERIFY(!shown(child<QWidget>(&bar, u"progressStatus"_s)));
    QVERIFY(!shown(child<QWidget>(&bar, u"waitingBadge"_s)));
    for (const QString &name : {u"cancelCurrent"_s, u"cancelWaiting"_s, u"retryFailed"_s, u"clearFinished"_s})
        QVERIFY2(!shown(child<QWidget>(&bar, name)), qPrintable(name));
    QVERIFY(!shown(child<QWidget>(&bar, u"recentList"_s)));
}

void WidgetTests::barFailureBeatsError()
{
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    bar.setFileOperatorError(u"删除失败：权限不足"_s);
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"删除失败：权限不足"_s);
    queue.enqueue({refused(u"/srv/a"_s), refused(u"/srv/b"_s)});
    QTRY_VERIFY(!queue.isRunning());
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"2 个传输失败"_s);
    QCOMPARE(child<QLabel>(&bar, u"statusIcon"_s)->property("symbol").toString(),
             u"exclamationmark.triangle.fill"_s);
    auto *retry = child<QPushButton>(&bar, u"retryFailed"_s);
    QVERIFY(shown(retry));
    QCOMPARE(retry->text(), u"重试失败"_s);
    QVERIFY(!shown(child<QWidget>(&bar, u"cancelCurrent"_s)));
    QCOMPARE(rowTexts(&bar),
             (QStringList{u"a|失败|exclamationmark.triangle.fill"_s, u"b|失败|exclamationmark.triangle.fill"_s}));
    // The error line stays on show beside the failures.
    QVERIFY(shown(child<QWidget>(&bar, u"errorLine"_s)));
    QCOMPARE(child<QLabel>(&bar, u"errorText"_s)->toolTip().isEmpty(), false);
    QCOMPARE(qobject_cast<ElidingLabel *>(child<QLabel>(&bar, u"errorText"_s))->fullText(), u"删除失败：权限不足"_s);
    // Each failed row says why, in the row and in its tooltip.
    const QString why = *queue.items().first().message;
    QVERIFY(!why.isEmpty());
    for (QWidget *row : bar.findChildren<QWidget *>(u"recentRow"_s)) {
        QCOMPARE(qobject_cast<ElidingLabel *>(child<QLabel>(row, u"itemMessage"_s))->fullText(), why);
        QCOMPARE(ShownText::toolTipOf(row), why);
    }
    QCOMPARE(ShownText::toolTipOf(child<QWidget>(&bar, u"labelStatus"_s)), u"b：\n"_s + why);
    // Retrying runs them again through the queue (and they fail again).
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(!queue.isRunning());
    QCOMPARE(queue.failedCount(), 2);
    // Failed rows can be cleared; the error then shows in the status, once.
    auto *clear = child<QPushButton>(&bar, u"clearFinished"_s);
    QVERIFY(shown(clear));
    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(queue.items().isEmpty());
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"删除失败：权限不足"_s);
    QVERIFY(!shown(child<QWidget>(&bar, u"errorLine"_s)));
}

void WidgetTests::barShowsSkippedRows()
{
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    queue.addSkipped({refused(u"/srv/same.txt"_s)});
    QCOMPARE(rowTexts(&bar), QStringList{u"same.txt|已跳过|arrow.uturn.forward"_s});
    QVERIFY(!queue.isRunning());
    QVERIFY(!shown(child<QWidget>(&bar, u"retryFailed"_s)));
    QTest::mouseClick(child<QPushButton>(&bar, u"clearFinished"_s), Qt::LeftButton);
    QVERIFY(queue.items().isEmpty());
}

void WidgetTests::barErrorWhenNothingElse()
{
    TransferQueue queue;
    TransferQueueBar bar(&queue, true);
    bar.show();
    // A file-manager error is shown unchanged, even one that looks like markup.
    bar.setFileOperatorError(u"<b>x</b> %1"_s);
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"<b>x</b> %1"_s);
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->textFormat(), Qt::PlainText);
    bar.setFileOperatorError(std::nullopt);
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"传输队列空闲"_s);
}

void WidgetTests::barRunningWithWaiting()
{
    SilentServer server;
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    const auto silent = request(u"127.0.0.1"_s, server.serverPort(), u"/srv/big.iso"_s);
    queue.enqueue({silent, silent, silent, silent});
    QVERIFY(shown(child<QWidget>(&bar, u"progressStatus"_s)));
    QVERIFY(!shown(child<QWidget>(&bar, u"labelStatus"_s)));
    QCOMPARE(child<QLabel>(&bar, u"titleLine"_s)->text(), u"下载 big.iso"_s);
    QVERIFY(shown(child<QLabel>(&bar, u"subtitleLine"_s)));
    QCOMPARE(child<QLabel>(&bar, u"subtitleLine"_s)->text(), u"下载到 "_s + QDir::tempPath());
    QCOMPARE(child<QLabel>(&bar, u"percentage"_s)->text(), u"0%"_s);
    QCOMPARE(child<QProgressBar>(&bar, u"progressBar"_s)->width(), 110);
    auto *badge = child<QLabel>(&bar, u"waitingBadge"_s);
    QVERIFY(shown(badge));
    QCOMPARE(badge->text(), u"等待 3"_s);
    auto *cancelWaiting = child<QPushButton>(&bar, u"cancelWaiting"_s);
    QVERIFY(shown(child<QWidget>(&bar, u"cancelCurrent"_s)));
    QVERIFY(shown(cancelWaiting));
    QVERIFY(cancelWaiting->isEnabled());
    QCOMPARE(rowTexts(&bar).first(), u"big.iso|传输中|arrow.left.arrow.right"_s);
    QCOMPARE(shownCount(bar.findChildren<QLabel *>(u"itemPercentage"_s)), 1);

    QTest::mouseClick(cancelWaiting, Qt::LeftButton);
    QCOMPARE(queue.waitingCount(), 0);
    QVERIFY(!shown(badge));
    QVERIFY(shown(cancelWaiting));
    QVERIFY(!cancelWaiting->isEnabled());
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

// A remote file named like markup ("<img src=…>" would load a local image)
// shows as its name in the title, the subtitle and the recent rows.
void WidgetTests::barShowsFileNamesLiterally()
{
    SilentServer server;
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    // No "/" inside: a remote name cannot hold one.
    const QString name = u"<img src=\"debian-logo.png\"><b>a<i>.txt"_s;
    auto silent = request(u"127.0.0.1"_s, server.serverPort(), u"/srv/"_s + name);
    QTemporaryDir local;
    QVERIFY(QDir().mkpath(local.filePath(u"<i>in</i>"_s)));
    silent.localDestination = local.filePath(u"<i>in</i>"_s);
    queue.enqueue({silent});
    QCOMPARE(ShownText::of(child<QLabel>(&bar, u"titleLine"_s)), u"下载 "_s + name);
    QCOMPARE(ShownText::of(child<QLabel>(&bar, u"subtitleLine"_s)), u"下载到 "_s + local.filePath(u"<i>in</i>"_s));
    QCOMPARE(ShownText::of(child<QLabel>(bar.findChild<QWidget *>(u"recentRow"_s), u"itemTitle"_s)), name);
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

void WidgetTests::barCompactRunning()
{
    SilentServer server;
    TransferQueue queue;
    TransferQueueBar bar(&queue, true);
    bar.show();
    queue.enqueue({request(u"127.0.0.1"_s, server.serverPort(), u"/srv/big.iso"_s)});
    QCOMPARE(child<QLabel>(&bar, u"titleLine"_s)->text(), u"下载 big.iso"_s);
    QVERIFY(!shown(child<QLabel>(&bar, u"subtitleLine"_s)));
    QVERIFY(!shown(child<QWidget>(&bar, u"recentList"_s)));
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

void WidgetTests::barDrainingAfterCancel()
{
    SilentServer server;
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    queue.enqueue({request(u"127.0.0.1"_s, server.serverPort(), u"/srv/big.iso"_s)});
    QTest::mouseClick(child<QPushButton>(&bar, u"cancelCurrent"_s), Qt::LeftButton);
    // No current item, but the terminated scp has not ended yet.
    QVERIFY(queue.isRunning());
    QVERIFY(!shown(child<QWidget>(&bar, u"progressStatus"_s)));
    QVERIFY(shown(child<QWidget>(&bar, u"cancelCurrent"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(!shown(child<QWidget>(&bar, u"cancelCurrent"_s)), 10000);
    QVERIFY(!shown(child<QWidget>(&bar, u"cancelWaiting"_s)));
}

void WidgetTests::barOnlyCancelled()
{
    SilentServer server;
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    queue.enqueue({request(u"127.0.0.1"_s, server.serverPort(), u"/srv/big.iso"_s)});
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    QVERIFY(!shown(child<QWidget>(&bar, u"retryFailed"_s)));
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"传输队列空闲"_s);
    QCOMPARE(rowTexts(&bar), QStringList{u"big.iso|已取消|xmark.circle.fill"_s});
    // "已取消" is the state already: the row repeats nothing.
    QCOMPARE(shownCount(bar.findChildren<QLabel *>(u"itemMessage"_s)), 0);
    // A cancelled row can be cleared.
    QTest::mouseClick(child<QPushButton>(&bar, u"clearFinished"_s), Qt::LeftButton);
    QVERIFY(queue.items().isEmpty());
}

// A long batch with failures among its items: every row is there, the
// failed ones on top in queue order, and the list scrolls to the last.
void WidgetTests::barListsEveryItemFailedFirst()
{
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.resize(700, 400);
    bar.show();
    queue.addSkipped({refused(u"/srv/s1"_s)});
    queue.enqueue({refused(u"/srv/f1"_s)});
    QTRY_VERIFY(!queue.isRunning());
    QList<TransferRequest> skipped;
    for (int i = 2; i <= 40; ++i)
        skipped << refused(u"/srv/s%1"_s.arg(i));
    queue.addSkipped(skipped);
    queue.enqueue({refused(u"/srv/f2"_s)});
    QTRY_VERIFY(!queue.isRunning());
    QTRY_COMPARE(shownTitles(&bar).size(), 42);
    const QStringList titles = shownTitles(&bar);
    QCOMPARE(titles.mid(0, 4), (QStringList{u"f1"_s, u"f2"_s, u"s1"_s, u"s2"_s}));
    QCOMPARE(titles.last(), u"s40"_s);
    auto *list = child<QScrollArea>(&bar, u"recentList"_s);
    QVERIFY(shown(list));
    // A few rows in sight, the rest a scroll away.
    QTRY_VERIFY2(list->height() < list->widget()->height(),
                 qPrintable(u"%1 %2"_s.arg(list->height()).arg(list->widget()->height())));
    QVERIFY(list->verticalScrollBar()->maximum() > 0);
    QList<QWidget *> rows = bar.findChildren<QWidget *>(u"recentRow"_s);
    QWidget *last = *std::ranges::max_element(rows, {}, [](QWidget *row) { return row->y(); });
    list->ensureWidgetVisible(last);
    QVERIFY(list->verticalScrollBar()->value() > 0);
    // Cleared rows go from the list.
    QTest::mouseClick(child<QPushButton>(&bar, u"clearFinished"_s), Qt::LeftButton);
    QVERIFY(bar.findChildren<QWidget *>(u"recentRow"_s).isEmpty());
    QVERIFY(!shown(list));
}

// The embedded bar has no rows of its own: the latest failure's reason
// stands beside the count, and "全部 N 项" opens every row.
void WidgetTests::compactBarNamesLatestReasonAndOpensTheList()
{
    TransferQueue queue;
    TransferQueueBar bar(&queue, true);
    bar.resize(700, 60);
    bar.show();
    QVERIFY(!shown(child<QWidget>(&bar, u"showQueue"_s)));
    queue.addSkipped({refused(u"/srv/s1"_s)});
    queue.enqueue({refused(u"/srv/f1"_s), refused(u"/srv/f2"_s)});
    QTRY_VERIFY(!queue.isRunning());
    QCOMPARE(child<QLabel>(&bar, u"statusText"_s)->text(), u"2 个传输失败"_s);
    auto *reason = qobject_cast<ElidingLabel *>(child<QLabel>(&bar, u"statusReason"_s));
    QVERIFY(shown(reason));
    const QString why = TransferQueueList::reasonLine(*queue.items().last().message);
    QVERIFY(!why.isEmpty());
    QCOMPARE(reason->fullText(), u"f2："_s + why);
    QVERIFY(!shown(child<QWidget>(&bar, u"recentList"_s)));

    auto *all = child<QPushButton>(&bar, u"showQueue"_s);
    QVERIFY(shown(all));
    QCOMPARE(all->text(), u"全部 3 项"_s);
    QTest::mouseClick(all, Qt::LeftButton);
    QWidget *popup = bar.itemPopup();
    QVERIFY(popup && popup->isVisible());
    QTRY_COMPARE(shownTitles(popup), (QStringList{u"f1"_s, u"f2"_s, u"s1"_s}));
    for (QWidget *row : popup->findChildren<QWidget *>(u"recentRow"_s)) {
        if (child<QLabel>(row, u"itemTitle"_s)->text().startsWith(u'f'))
            QCOMPARE(qobject_cast<ElidingLabel *>(child<QLabel>(row, u"itemMessage"_s))->fullText(), why);
    }
    // Clearing every row closes it.
    QTest::mouseClick(child<QPushButton>(&bar, u"clearFinished"_s), Qt::LeftButton);
    QTRY_VERIFY(!bar.itemPopup());
    QVERIFY(!shown(reason));
}

void WidgetTests::reasonLine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    QTest::newRow("one line") << u"传输失败，退出码 1"_s << u"传输失败，退出码 1"_s;
    QTest::newRow("scp's reason last") << u"传输失败，退出码 1\nscp: open \"/x\": No such file or directory"_s
                                       << u"scp: open \"/x\": No such file or directory"_s;
    QTest::newRow("blank lines after") << u"传输失败\nConnection closed by 127.0.0.1\n \n"_s
                                       << u"Connection closed by 127.0.0.1"_s;
    QTest::newRow("nothing") << QString() << QString();
}

void WidgetTests::reasonLine()
{
    QFETCH(QString, message);
    QTEST(TransferQueueList::reasonLine(message), "line");
}

void WidgetTests::percentage_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << u"0%"_s;
    QTest::newRow("cut, not rounded") << 0.999 << u"99%"_s;
    QTest::newRow("37") << 0.37 << u"37%"_s;
    // Progress arrives as n / 100: every one of them reads back as n.
    for (int n = 0; n <= 100; ++n)
        QTest::addRow("%d / 100", n) << n / 100.0 << QString::number(n) + u'%';
    QTest::newRow("whole") << 1.0 << u"100%"_s;
}

void WidgetTests::percentage()
{
    QFETCH(double, progress);
    QTEST(TransferQueueBar::percentageText(progress), "text");
}

QTEST_MAIN(WidgetTests)
#include "WidgetTests.moc"
