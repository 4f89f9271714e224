// The file manager end to end against the real loopback sshd, from a fresh
// data folder, through the real window and widgets: a connected tab's
// files tool lists the remote home; a local file goes up, is renamed,
// comes back under another name, is edited through the review and found
// on the server byte for byte as drafted, is deleted; the folder is bookmarked and
// opened in a new terminal tab whose shell starts there. A second case
// drops two same-named files on the remote pane under "自动重命名".

#include "ContentView.h"
#include "DialogPresenter.h"
#include "DualPaneFileManagerView.h"
#include "FilePane.h"
#include "Files.h"
#include "FileSortSettings.h"
#include "FileTransferToolbar.h"
#include "FixtureHostKey.h"
#include "HostKeyVerificationView.h"
#include "LocalFileBrowser.h"
#include "PaneClicks.h"
#include "QuellmarkApp.h"
#include "RemoteDirectoryBookmarkStore.h"
#include "RemoteFileBrowser.h"
#include "RemoteFileOperator.h"
#include "RemoteFolder.h"
#include "ServerStore.h"
#include "SessionTerminalRuntime.h"
#include "StaleMount.h"
#include "TerminalSession.h"
#include "TestSupport.h"
#include "TextEntryDialog.h"
#include "TovikProcessTerminalView.h"
#include "TransferQueue.h"
#include "TransferQueueItem.h"
#include "TransferQueueBar.h"
#include "ElidingLabel.h"
#include "WorkbenchView.h"
#include "WorkspaceColumn.h"
#include "WorkspaceToolTab.h"
#include "BookmarkNamePrompt.h"
#include "RemoteEditSaveReview.h"
#include "RemoteEditSaveReviewSheet.h"
#include "RemoteTextEditorView.h"
#include "ScintillaHeaders.h"
#include "SearchableTextEditor.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using TestSupport::writeFile;
using TestSupport::readFile;

namespace {

constexpr int timeout = 30000;

QString accountHome(const QString &user)
{
    const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
    return account ? QFile::decodeName(account->pw_dir) : QString();
}

int rowOf(FilePane *pane, const QString &path) { return pane->model()->rowOf(path); }

QAction *actionNamed(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

QString screenText(TerminalSession *session)
{
    auto *runtime = qobject_cast<SessionTerminalRuntime *>(session->terminalRuntime());
    if (!runtime || !runtime->view())
        return {};
    runtime->view()->selectAll();
    const QString text = runtime->view()->selectedText();
    runtime->view()->clearSelection();
    return text;
}

// A file manager of its own, outside the window, with its settings in a
// folder of the test's.
struct StandaloneView {
    explicit StandaloneView(const ServerProfile &server)
        : settings(dir.filePath(u"s.ini"_s), QSettings::IniFormat), bookmarks(&settings), sorting(&settings),
          view(server, options())
    {
    }
    // Shown, the remote pane listing one folder and the local pane another.
    bool showFolders(const ServerProfile &server, const QString &remoteFolder, const QString &localFolder)
    {
        view.show();
        RemoteFileBrowser *remote = view.remoteBrowser();
        if (!QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout))
            return false;
        remote->load(server, std::nullopt, remoteFolder);
        if (!QTest::qWaitFor([&] { return remote->currentPath() == remoteFolder && !remote->isLoading(); }, timeout))
            return false;
        view.localBrowser()->setCurrentPath(localFolder);
        view.localBrowser()->reload();
        return true;
    }
    DualPaneFileManagerView::Options options()
    {
        DualPaneFileManagerView::Options o;
        o.bookmarks = &bookmarks;
        o.sorting = &sorting;
        return o;
    }
    QTemporaryDir dir;
    QSettings settings;
    RemoteDirectoryBookmarkStore bookmarks;
    FileSortSettings sorting;
    DualPaneFileManagerView view;
};

} // namespace

class EndToEndTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void filesToolFromUploadToTerminal();
    void dropOfSameNamedFilesUnderRename();
    void transfersKeepLinksAndReloadOnlyTheirSide();
    void oneTimePasswordRetriesOnReturnAndLinksOpen();
    void errorLineNamesEveryRefusalAndGoesAfterALaterSuccess();
    void staleMountPointIsNamedInBothPanes();

private:
    ServerProfile profile() const;
    TestSupport::Sshd m_sshd;
    QString m_workName;
};

void EndToEndTests::initTestCase()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "no loopback sshd (run through scripts/test)");
    m_sshd = *sshd;
    m_workName = u"qm-files-e2e-"_s + QString::number(::getpid());
}

ServerProfile EndToEndTests::profile() const
{
    ServerProfile p = TestSupport::profileFor(m_sshd, true);
    p.name = u"文件测试"_s;
    p.autoReconnect = false;
    return p;
}

void EndToEndTests::filesToolFromUploadToTerminal()
{
    const QString home = accountHome(m_sshd.user);
    QVERIFY(!home.isEmpty());
    // The test's own folder in the account's home, made over ssh below.
    const QString work = home + u'/' + m_workName;
    const auto removeWork = qScopeGuard([&] { QDir(work).removeRecursively(); });
    const QString localHome = QDir::homePath();
    QVERIFY(writeFile(localHome + u"/upload me.txt"_s, "line one\nline two\n"));
    QVERIFY(writeFile(localHome + u"/renamed's.txt"_s, "already here"));

    QuellmarkApp app;
    app.show();
    const ServerProfile server = profile();
    QVERIFY(app.store()->save(server));
    app.window()->flow()->connectServer(server, false);
    QVERIFY(QTest::qWaitFor([&] { return app.window()->dialogs()->currentName() == u"hostKey"_s; }, timeout));
    auto *sheet = qobject_cast<HostKeyVerificationView *>(app.window()->dialogs()->currentDialog());
    QVERIFY(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>(u"trust"_s), Qt::LeftButton);
    QCOMPARE(app.store()->sessions().size(), 1);
    auto *session = qobject_cast<TerminalSession *>(app.store()->sessions().first());
    QVERIFY(QTest::qWaitFor([&] { return session->state().isConnected(); }, timeout));

    // The files tool of the tab.
    WorkspaceColumn *column = app.window()->workspace();
    column->toolState()->setSelectedTool(WorkspaceToolTab::files);
    column->toolState()->setExpanded(true);
    auto *workbench = qobject_cast<WorkbenchView *>(column->content());
    QVERIFY(workbench);
    auto *files = qobject_cast<DualPaneFileManagerView *>(workbench->toolContent());
    QVERIFY(files);
    RemoteFileBrowser *remote = files->remoteBrowser();
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading() && !remote->currentPath().isEmpty(); }, timeout));
    QCOMPARE(remote->currentPath(), home);

    // A folder of our own, made with the remote "新建文件夹", then opened.
    QTest::mouseClick(files->actionButton(DualPaneFileManagerView::Side::remote, u"newFolder"_s), Qt::LeftButton);
    auto *prompt = qobject_cast<TextEntryDialog *>(files->openDialog());
    QVERIFY(prompt);
    prompt->field()->setText(m_workName);
    QTest::mouseClick(prompt->acceptButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rowOf(files->remotePane(), work) >= 0; }, timeout));
    doubleClickPath(files->remotePane(), work);
    QVERIFY(QTest::qWaitFor([&] { return remote->currentPath() == work && !remote->isLoading(); }, timeout));

    // Upload.
    QCOMPARE(files->localBrowser()->currentPath(), localHome);
    clickPath(files->localPane(), localHome + u"/upload me.txt"_s);
    QTest::mouseClick(files->toolbar()->findChild<QPushButton *>(u"upload"_s), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rowOf(files->remotePane(), work + u"/upload me.txt"_s) >= 0; }, timeout));
    QCOMPARE(readFile(work + u"/upload me.txt"_s), QByteArray("line one\nline two\n"));

    // Not text: the editor cannot take it (listed after the next reload).
    QVERIFY(writeFile(work + u"/binary.bin"_s, QByteArray("\xff\xfe\0\x01", 4)));

    // Rename on the server.
    clickPath(files->remotePane(), work + u"/upload me.txt"_s);
    QTest::mouseClick(files->actionButton(DualPaneFileManagerView::Side::remote, u"rename"_s), Qt::LeftButton);
    prompt = qobject_cast<TextEntryDialog *>(files->openDialog());
    QVERIFY(prompt);
    QCOMPARE(prompt->field()->text(), u"upload me.txt"_s);
    prompt->field()->setText(u"renamed's.txt"_s);
    QTest::mouseClick(prompt->acceptButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rowOf(files->remotePane(), work + u"/renamed's.txt"_s) >= 0; }, timeout));
    QVERIFY(!QFile::exists(work + u"/upload me.txt"_s));

    // Saved with its own name: the move runs on the server, which says it
    // had nothing to do, and the file stays as it was.
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    clickPath(files->remotePane(), work + u"/renamed's.txt"_s);
    QTest::mouseClick(files->actionButton(DualPaneFileManagerView::Side::remote, u"rename"_s), Qt::LeftButton);
    prompt = qobject_cast<TextEntryDialog *>(files->openDialog());
    QVERIFY(prompt);
    QTest::mouseClick(prompt->acceptButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !files->fileOperator()->isRunning(); }, timeout));
    QCOMPARE(files->fileOperator()->errorMessage(), std::optional(u"远程文件操作失败（退出码 1）"_s));
    QCOMPARE(readFile(work + u"/renamed's.txt"_s), QByteArray("line one\nline two\n"));

    // Download under another name: the local name is taken.
    for (QAbstractButton *segment : files->toolbar()->findChildren<QAbstractButton *>()) {
        if (segment->text() == u"自动重命名"_s)
            QTest::mouseClick(segment, Qt::LeftButton);
    }
    clickPath(files->remotePane(), work + u"/renamed's.txt"_s);
    QTest::mouseClick(files->toolbar()->findChild<QPushButton *>(u"download"_s), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(localHome + u"/renamed's 1.txt"_s); }, timeout));
    QVERIFY(QTest::qWaitFor([&] { return !files->transferQueue()->isRunning(); }, timeout));
    QCOMPARE(readFile(localHome + u"/renamed's 1.txt"_s), QByteArray("line one\nline two\n"));
    QCOMPARE(readFile(localHome + u"/renamed's.txt"_s), QByteArray("already here"));

    // A file the editor refuses puts its reason on the error line...
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    QVERIFY(QTest::qWaitFor([&] { return rowOf(files->remotePane(), work + u"/binary.bin"_s) >= 0; }, timeout));
    clickPath(files->remotePane(), work + u"/binary.bin"_s);
    QPushButton *edit = files->actionButton(DualPaneFileManagerView::Side::remote, u"edit"_s);
    QVERIFY(QTest::qWaitFor([&] { return edit->isEnabled(); }, timeout));
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] {
        return files->fileOperator()->errorMessage().value_or(QString()).startsWith(u"无法打开远程文本："_s);
    }, timeout));
    QVERIFY(!files->editor());

    // ...until a file opens: open it in the editor, change a line, confirm
    // the review.
    clickPath(files->remotePane(), work + u"/renamed's.txt"_s);
    QVERIFY(QTest::qWaitFor([&] { return edit->isEnabled(); }, timeout));
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return files->editor() != nullptr; }, timeout));
    QCOMPARE(files->fileOperator()->errorMessage(), std::nullopt);
    QPointer<RemoteTextEditorView> editor = files->editor();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QCOMPARE(editor->state().fileName, u"renamed's.txt"_s);
    auto *area = editor->textEditor()->textArea();
    editor->textEditor()->setSelectedRange({8, 0});
    area->setFocus();
    QTest::keyClicks(area, u" changed"_s);
    const QByteArray draft = editor->state().text.toUtf8();
    QCOMPARE(draft, QByteArray("line one changed\nline two\n"));
    QAbstractButton *check = nullptr;
    for (QAbstractButton *b : editor->findChildren<QAbstractButton *>()) {
        if (b->text() == u"检查并保存…"_s)
            check = b;
    }
    QVERIFY(check);
    QTest::mouseClick(check, Qt::LeftButton);
    RemoteEditSaveReviewSheet *review = editor->reviewSheet();
    QVERIFY(review);
    QVERIFY(QTest::qWaitFor([&] { return review->review()->latest().has_value(); }, timeout));
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *b : review->findChildren<QAbstractButton *>()) {
        if (b->text() == u"确认保存"_s)
            confirm = b;
    }
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return readFile(work + u"/renamed's.txt"_s) == draft; }, timeout));
    QVERIFY(QTest::qWaitFor([&] { return editor.isNull() || !editor->isVisible(); }, timeout));

    // Delete on the server.
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    clickPath(files->remotePane(), work + u"/renamed's.txt"_s);
    QTest::mouseClick(files->actionButton(DualPaneFileManagerView::Side::remote, u"delete"_s), Qt::LeftButton);
    auto *box = qobject_cast<QMessageBox *>(files->openDialog());
    QVERIFY(box);
    QTest::mouseClick(box->findChild<QPushButton *>(u"confirmDelete"_s), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(work + u"/renamed's.txt"_s); }, timeout));
    QVERIFY(QTest::qWaitFor([&] { return rowOf(files->remotePane(), work + u"/renamed's.txt"_s) < 0; }, timeout));

    // Bookmark the folder from the remote directory menu.
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    QMenu *menu = files->remoteDirectoryMenu();
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QAction *bookmark = actionNamed(menu, u"bookmarkDirectory"_s);
    QVERIFY(bookmark && bookmark->isEnabled());
    QCOMPARE(bookmark->text(), u"收藏当前目录…"_s);
    bookmark->trigger();
    auto *namePrompt = qobject_cast<BookmarkNamePrompt *>(files->openDialog());
    QVERIFY(namePrompt);
    QCOMPARE(namePrompt->field()->text(), m_workName);
    QTest::mouseClick(namePrompt->saveButton(), Qt::LeftButton);
    const auto saved = RemoteDirectoryBookmarkStore::shared().bookmark(work, server.id);
    QVERIFY(saved);
    QCOMPARE(saved->name, m_workName);

    // And open it in a new terminal tab: the shell starts there.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QCOMPARE(actionNamed(menu, u"bookmarkDirectory"_s)->text(), u"重命名目录书签…"_s);
    QAction *terminal = actionNamed(menu, u"openDirectoryInTerminal"_s);
    QVERIFY(terminal && terminal->isEnabled());
    terminal->trigger();
    QVERIFY(QTest::qWaitFor([&] { return app.store()->sessions().size() == 2; }, timeout));
    auto *second = qobject_cast<TerminalSession *>(app.store()->sessions().last());
    QVERIFY(QTest::qWaitFor([&] { return second->state().isConnected(); }, timeout));
    // Typed once the shell shows its prompt.
    QVERIFY2(QTest::qWaitFor([&] { return screenText(second).trimmed().endsWith(u'$'); }, timeout),
             qPrintable(screenText(second)));
    second->send(u"pwd"_s);
    QVERIFY2(QTest::qWaitFor([&] { return screenText(second).contains(u"\n"_s + work); }, timeout),
             qPrintable(screenText(second)));

    app.disconnectAll();
}

void EndToEndTests::dropOfSameNamedFilesUnderRename()
{
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    const QString home = accountHome(m_sshd.user);
    QTemporaryDir local;
    QVERIFY(QDir(local.path()).mkpath(u"a"_s) && QDir(local.path()).mkpath(u"b"_s));
    QVERIFY(writeFile(local.filePath(u"a/same.txt"_s), "from a"));
    QVERIFY(writeFile(local.filePath(u"b/same.txt"_s), "from b"));

    StandaloneView standalone(profile());
    DualPaneFileManagerView &view = standalone.view;
    view.show();
    // Before the first listing has named its directory a drop is ignored.
    const auto drop = [&] {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(local.filePath(u"a/same.txt"_s)),
                      QUrl::fromLocalFile(local.filePath(u"b/same.txt"_s))});
        FilePane *pane = view.remotePane();
        const QPoint at = pane->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &enter);
        QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &dropEvent);
    };
    drop();
    QVERIFY(view.transferQueue()->items().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !view.remoteBrowser()->isLoading(); }, timeout));
    QCOMPARE(view.remoteBrowser()->currentPath(), home);
    // A folder of the account's own for the copies.
    const QString target = home + u"/qm-files-drop-"_s + QString::number(::getpid());
    QVERIFY(QDir().mkpath(target));
    const auto removeTarget = qScopeGuard([&] { QDir(target).removeRecursively(); });
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    QVERIFY(account && ::chown(QFile::encodeName(target).constData(), account->pw_uid, account->pw_gid) == 0);
    view.remoteBrowser()->load(profile(), std::nullopt, target);
    QVERIFY(QTest::qWaitFor([&] { return view.remoteBrowser()->currentPath() == target && !view.remoteBrowser()->isLoading(); }, timeout));

    for (QAbstractButton *segment : view.toolbar()->findChildren<QAbstractButton *>()) {
        if (segment->text() == u"自动重命名"_s)
            QTest::mouseClick(segment, Qt::LeftButton);
    }
    drop();
    const auto items = view.transferQueue()->items();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].request.remoteDestination, target);
    QCOMPARE(items[1].request.remoteDestination, target + u"/same 1.txt"_s);
    QVERIFY(QTest::qWaitFor([&] { return !view.transferQueue()->isRunning(); }, timeout));
    QCOMPARE(readFile(target + u"/same.txt"_s), QByteArray("from a"));
    QCOMPARE(readFile(target + u"/same 1.txt"_s), QByteArray("from b"));
}

// Through the view's real buttons: a download over a local link keeps the
// link until the copy has arrived (a failed one leaves it), "跳过" leaves a
// skipped row, and when the queue runs dry only the side that was written
// is listed again, the remote one without dropping its rows or selection.
void EndToEndTests::transfersKeepLinksAndReloadOnlyTheirSide()
{
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    const QString home = accountHome(m_sshd.user);
    const QString work = home + u"/qm-files-reload-"_s + QString::number(::getpid());
    QVERIFY(QDir().mkpath(work));
    const auto removeWork = qScopeGuard([&] { QDir(work).removeRecursively(); });
    QVERIFY(writeFile(work + u"/r.txt"_s, "remote r\n") && writeFile(work + u"/s.txt"_s, "remote s\n")
            && writeFile(work + u"/gone.txt"_s, "soon gone\n"));
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    for (const QString &path : {work, work + u"/r.txt"_s, work + u"/s.txt"_s, work + u"/gone.txt"_s})
        QVERIFY(account && ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0);
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(u"outside.txt"_s), "the link's file\n"));
    QVERIFY(QFile::link(u"outside.txt"_s, local.filePath(u"r.txt"_s)));
    QVERIFY(QFile::link(u"outside.txt"_s, local.filePath(u"gone.txt"_s)));
    QVERIFY(writeFile(local.filePath(u"s.txt"_s), "local s\n"));
    QVERIFY(writeFile(local.filePath(u"u.txt"_s), "up\n"));

    StandaloneView standalone(profile());
    DualPaneFileManagerView &view = standalone.view;
    RemoteFileBrowser *remote = view.remoteBrowser();
    TransferQueue *queue = view.transferQueue();
    QVERIFY(standalone.showFolders(profile(), work, local.path()));
    QVERIFY(rowOf(view.localPane(), local.filePath(u"u.txt"_s)) >= 0);
    int remoteLoads = 0;
    connect(remote, &RemoteFileBrowser::isLoadingChanged, &view, [&] { remoteLoads += remote->isLoading() ? 1 : 0; });
    QList<qsizetype> remoteRows;
    connect(remote, &RemoteFileBrowser::entriesChanged, &view, [&] { remoteRows << remote->entries().size(); });
    QPushButton *download = view.toolbar()->findChild<QPushButton *>(u"download"_s);
    QPushButton *upload = view.toolbar()->findChild<QPushButton *>(u"upload"_s);

    // A download that fails: the link it would replace is still there.
    clickPath(view.remotePane(), work + u"/gone.txt"_s);
    QVERIFY(QFile::remove(work + u"/gone.txt"_s));
    QTest::mouseClick(download, Qt::LeftButton);
    QVERIFY(QFileInfo(local.filePath(u"gone.txt"_s)).isSymLink());
    QVERIFY(QTest::qWaitFor([&] { return !queue->isRunning(); }, timeout));
    QCOMPARE(queue->items().last().state, TransferQueueItemState::failed);
    QVERIFY(QFileInfo(local.filePath(u"gone.txt"_s)).isSymLink());

    // One that arrives is written through the link, which stays.
    clickPath(view.remotePane(), work + u"/r.txt"_s);
    QTest::mouseClick(download, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !queue->isRunning(); }, timeout));
    QCOMPARE(queue->items().last().state, TransferQueueItemState::succeeded);
    QVERIFY(QFileInfo(local.filePath(u"r.txt"_s)).isSymLink());
    QCOMPARE(readFile(local.filePath(u"outside.txt"_s)), QByteArray("remote r\n"));
    // Downloads wrote here only: the remote pane was not listed again.
    QCOMPARE(remoteLoads, 0);

    // "跳过" shows a skipped row.
    for (QAbstractButton *segment : view.toolbar()->findChildren<QAbstractButton *>()) {
        if (segment->text() == u"跳过"_s)
            QTest::mouseClick(segment, Qt::LeftButton);
    }
    clickPath(view.remotePane(), work + u"/s.txt"_s);
    QTest::mouseClick(download, Qt::LeftButton);
    QCOMPARE(queue->items().last().state, TransferQueueItemState::skipped);
    QCOMPARE(readFile(local.filePath(u"s.txt"_s)), QByteArray("local s\n"));

    // An upload lists the remote folder again once, keeping its rows and
    // the selection on show until the new listing is complete.
    const qsizetype rowsBefore = remote->entries().size();
    clickPath(view.localPane(), local.filePath(u"u.txt"_s));
    QTest::mouseClick(upload, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rowOf(view.remotePane(), work + u"/u.txt"_s) >= 0; }, timeout));
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    QCOMPARE(remoteLoads, 1);
    // One change, from the old rows straight to the new listing: r, s and u
    // (gone.txt went meanwhile).
    QCOMPARE(rowsBefore, 3);
    QCOMPARE(remoteRows, QList<qsizetype>{3});
    QCOMPARE(view.remotePane()->selectedEntries().size(), 1);
    QCOMPARE(view.remotePane()->selectedEntries().first().path, work + u"/s.txt"_s);
    QCOMPARE(readFile(work + u"/u.txt"_s), QByteArray("up\n"));
}

void EndToEndTests::oneTimePasswordRetriesOnReturnAndLinksOpen()
{
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    const QString home = accountHome(m_sshd.user);
    const QString work = home + u"/qm-files-links-"_s + QString::number(::getpid());
    QVERIFY(QDir().mkpath(work + u"/releases/v2"_s));
    const auto removeWork = qScopeGuard([&] { QDir(work).removeRecursively(); });
    QVERIFY(writeFile(work + u"/releases/v2/app.conf"_s, "x\n"));
    QVERIFY(QFile::link(u"releases/v2"_s, work + u"/current"_s));
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    QVERIFY(account);
    for (const QString &path : {work, work + u"/releases"_s, work + u"/releases/v2"_s,
                                work + u"/releases/v2/app.conf"_s, work + u"/current"_s})
        QVERIFY(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0);

    // A password profile with nothing remembered: the field is offered, and
    // the first listing says to type the password there.
    ServerProfile server = TestSupport::profileFor(m_sshd, false);
    server.autoReconnect = false;
    StandaloneView standalone(server);
    DualPaneFileManagerView &view = standalone.view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    RemoteFileBrowser *remote = view.remoteBrowser();
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading() && remote->errorMessage(); }, timeout));
    const QString asked = remote->errorMessage().value_or(QString());
    QVERIFY2(asked.contains(u"“本次 SSH 密码”"_s) && !asked.contains(u"服务器设置"_s), qPrintable(asked));

    // Return in the field lists again with what was typed.
    QLineEdit *field = view.passwordField();
    QVERIFY(field);
    field->setFocus();
    QTest::keyClicks(field, m_sshd.password);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return remote->isLoading(); }, timeout));
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    QVERIFY2(!remote->errorMessage(), qPrintable(remote->errorMessage().value_or(QString())));
    QCOMPARE(remote->currentPath(), home);
    QVERIFY(view.isVisible()); // Return belonged to the field, not to a button

    // A link to a folder lists as a folder and opens under its own name.
    remote->load(server, m_sshd.password, work);
    QVERIFY(QTest::qWaitFor([&] { return remote->currentPath() == work && !remote->isLoading(); }, timeout));
    const auto link = std::ranges::find(remote->entries(), work + u"/current"_s, &FileEntry::path);
    QVERIFY(link != remote->entries().end() && link->isDirectory);
    doubleClickPath(view.remotePane(), work + u"/current"_s);
    QVERIFY(QTest::qWaitFor([&] { return remote->currentPath() == work + u"/current"_s && !remote->isLoading(); },
                            timeout));
    QVERIFY2(!remote->errorMessage(), qPrintable(remote->errorMessage().value_or(QString())));
    QVERIFY(rowOf(view.remotePane(), work + u"/current/app.conf"_s) >= 0);
}


// Uploading a selection in which four of six names cannot be used: the
// error line counts them and names the first three, and stays beside
// "最近传输完成" while the batch's own copies arrive. Another error (a
// folder that cannot be opened) goes once a transfer queued after it has
// succeeded.
void EndToEndTests::errorLineNamesEveryRefusalAndGoesAfterALaterSuccess()
{
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    const QString home = accountHome(m_sshd.user);
    const QString work = home + u"/qm-files-refusals-"_s + QString::number(::getpid());
    QVERIFY(QDir().mkpath(work));
    const auto removeWork = qScopeGuard([&] { QDir(work).removeRecursively(); });
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    QVERIFY(account && ::chown(QFile::encodeName(work).constData(), account->pw_uid, account->pw_gid) == 0);
    QTemporaryDir local;
    for (const QString &name : {u"ok1.txt"_s, u"ok2.txt"_s, u"bad\n1"_s, u"bad\n2"_s, u"bad\n3"_s, u"bad\n4"_s})
        QVERIFY(writeFile(local.filePath(name), name.toUtf8()));
    QVERIFY(QDir(local.path()).mkdir(u"dir\nx"_s));

    StandaloneView standalone(profile());
    DualPaneFileManagerView &view = standalone.view;
    view.resize(1000, 700);
    TransferQueue *queue = view.transferQueue();
    QVERIFY(standalone.showFolders(profile(), work, local.path()));
    FilePane *pane = view.localPane();
    QCOMPARE(pane->model()->rowCount(), 7);
    auto *errorLine = view.queueBar()->findChild<QWidget *>(u"errorLine"_s);
    auto *errorText = qobject_cast<ElidingLabel *>(view.queueBar()->findChild<QLabel *>(u"errorText"_s));
    auto *status = view.queueBar()->findChild<QLabel *>(u"statusText"_s);
    QVERIFY(errorLine && errorText && status);
    QPushButton *upload = view.toolbar()->findChild<QPushButton *>(u"upload"_s);

    // Every file row, the folder left out.
    for (int row = 0; row < pane->model()->rowCount(); ++row) {
        const FileEntry entry = pane->model()->entryAt(row);
        if (!entry.isDirectory)
            clickPath(pane, entry.path, Qt::ControlModifier);
    }
    QCOMPARE(pane->selectedEntries().size(), 6);
    QTest::mouseClick(upload, Qt::LeftButton);
    const QString refusal = u"已跳过 4 个项目：“bad\\x0A1”、“bad\\x0A2”、“bad\\x0A3” 等，它们的名称含有控制字符或无效编码。"_s;
    QCOMPARE(errorText->fullText(), refusal);
    QVERIFY(errorLine->isVisibleTo(&view));
    QVERIFY(QTest::qWaitFor([&] { return !queue->isRunning(); }, timeout));
    QCOMPARE(queue->finishedCount(), 2);
    QCOMPARE(readFile(work + u"/ok2.txt"_s), QByteArray("ok2.txt"));
    QCOMPARE(status->text(), u"最近传输完成"_s);
    QCOMPARE(errorText->fullText(), refusal);
    QVERIFY(errorLine->isVisibleTo(&view));

    // A folder that cannot be opened says so on the line...
    doubleClickPath(pane, pane->model()->entryAt(0).path);
    QVERIFY(errorText->fullText().startsWith(u"“dir\\x0Ax”"_s));
    QVERIFY(errorLine->isVisibleTo(&view));
    // ...until a transfer started after it has arrived.
    clickPath(pane, local.filePath(u"ok1.txt"_s));
    QTest::mouseClick(upload, Qt::LeftButton);
    QVERIFY(errorLine->isVisibleTo(&view));
    QVERIFY(QTest::qWaitFor([&] { return queue->finishedCount() == 3; }, timeout));
    QCOMPARE(view.fileOperator()->errorMessage(), std::nullopt);
    QVERIFY(!errorLine->isVisibleTo(&view));
}

void EndToEndTests::staleMountPointIsNamedInBothPanes()
{
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    // One folder of the account's: the remote pane reads it over ssh, the
    // local pane as it is.
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.write(u"kept.txt"_s, "x"));
    StaleMount gone(folder.filePath(u"gone"_s));
    QM_REQUIRE_PEER(gone.isMounted(), qPrintable(gone.whyNot()));

    StandaloneView standalone(profile());
    DualPaneFileManagerView &view = standalone.view;
    QVERIFY(standalone.showFolders(profile(), folder.path(), folder.path()));
    const auto notice = [](FilePane *pane) {
        auto *label = pane->findChild<QLabel *>(u"noticeLabel"_s);
        return label && label->isVisible() ? label->text() : QString();
    };
    for (FilePane *pane : {view.localPane(), view.remotePane()}) {
        QVERIFY(rowOf(pane, folder.filePath(u"kept.txt"_s)) >= 0);
        QCOMPARE(rowOf(pane, folder.filePath(u"gone"_s)), -1);
    }
    QVERIFY(!view.localBrowser()->errorMessage());
    QVERIFY(!view.remoteBrowser()->errorMessage());
    // Each side gives its system's reason: the server's account is not the
    // mount's owner, so FUSE refuses it before it finds the daemon gone.
    QCOMPARE(notice(view.localPane()), u"有 1 项无法查看，未列出：“gone”。原因：挂载已断开。"_s);
    QCOMPARE(notice(view.remotePane()), u"有 1 项无法查看，未列出：“gone”。原因：Permission denied。"_s);

    // The mount point itself cannot be read: that still fails, notice gone.
    RemoteFileBrowser *remote = view.remoteBrowser();
    remote->load(profile(), std::nullopt, folder.filePath(u"gone"_s));
    QVERIFY(QTest::qWaitFor([&] { return !remote->isLoading(); }, timeout));
    QVERIFY(remote->errorMessage());
    QVERIFY(remote->entries().isEmpty());
    QCOMPARE(notice(view.remotePane()), QString());
    view.localBrowser()->setCurrentPath(folder.filePath(u"gone"_s));
    view.localBrowser()->reload();
    QCOMPARE(*view.localBrowser()->errorMessage(),
             u"无法读取文件夹“"_s + folder.filePath(u"gone"_s) + u"”：挂载已断开。"_s);
    QCOMPARE(notice(view.localPane()), QString());
}

QTEST_MAIN(EndToEndTests)
#include "EndToEndTests.moc"
