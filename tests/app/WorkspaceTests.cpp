// The workspace column and the workbench: welcome or tabs, which view a tab
// gets, the tool area shared by every tab, the tools per protocol, and the
// actions a tab's view runs.

#include "FakeKeychain.h"
#include "../sessions/FakeRuntime.h"
#include "CommandSnippetStore.h"
#include "CommandToolPlaceholder.h"
#include "DualPaneFileManagerView.h"
#include "FileManagerSheet.h"
#include "FilePane.h"
#include "PlainMessageBox.h"
#include "ShownText.h"
#include "SilentDownload.h"
#include "SilentServer.h"
#include "TransferQueue.h"
#include "SegmentedControl.h"
#include "RDPDesktopView.h"
#include "SegmentedControl.h"
#include "ServerStore.h"
#include "SessionTabStrip.h"
#include "LocalFileBrowser.h"
#include "SessionTerminalRuntime.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "TerminalView.h"
#include "WelcomeView.h"
#include "WorkbenchView.h"
#include "WorkspaceColumn.h"
#include "WorkspaceToolTab.h"

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

ServerProfile profile(const QString &name, ConnectionProtocol protocol = ConnectionProtocol::ssh)
{
    ServerProfile p;
    p.name = name;
    p.host = u"127.0.0.1"_s;
    p.connectionProtocol = protocol;
    p.port = protocol == ConnectionProtocol::telnet ? 23 : protocol == ConnectionProtocol::rdp ? 3389 : 22;
    return p;
}

// "web" at a server that never answers, so transfers to it keep waiting.
ServerProfile silentWeb(const SilentServer &silent)
{
    ServerProfile web = profile(u"web"_s);
    web.port = silent.serverPort();
    return web;
}

// The window a file-manager sheet opens over.
void showSheetParent(QWidget &window)
{
    window.resize(1100, 800);
    window.show();
}

QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    if (!root)
        return texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class WorkspaceTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void welcomeWithoutServerOpensEditor();
    void welcomeConnectsSelectedServer();
    void lastTabClosedBringsWelcomeBack();
    void viewPerProtocol();
    void toolAreaIsSharedAcrossTabs();
    void toolsPerProtocol();
    void toggleNamesItsAction();
    void subtitleIsTheTabsCopy();
    void subtitleGivesWayUnderANarrowTerminal();
    void actionsActOnTheirTab();
    void passwordReachesTheWorkbench();
    void switchingTabsKeepsTheTerminal();
    void rdpFileTransferBinding();
    void rdpViewStartsAfreshPerTab();
    void busyFileManagerOutlivesTabsAndTools();
    void fileManagerKeepsFoldersAcrossTabs();
    void fileManagerSheetAsksBeforeEndingTransfers();
    void terminalHandOffFromTheSheetAsksFirst();
    void fileManagerSheetFitsASmallScreen();

private:
    TerminalSession *tab(int index) const { return qobject_cast<TerminalSession *>(m_store->sessions().at(index)); }
    WorkbenchView *workbench() const { return qobject_cast<WorkbenchView *>(m_column->content()); }

    std::unique_ptr<QTemporaryDir> m_dir;
    FakeKeychain m_keychain;
    std::shared_ptr<FakeRuntimeLog> m_log;
    std::unique_ptr<ServerStore> m_store;
    std::unique_ptr<CommandSnippetStore> m_snippets;
    std::unique_ptr<WorkspaceColumn> m_column;
    QList<ServerProfile> m_connects;
    QList<ServerProfile> m_edits;
    QList<SessionTab *> m_reconnects;
    std::optional<QUuid> m_transferSessionID;
};

void WorkspaceTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_keychain.reset();
    m_log = std::make_shared<FakeRuntimeLog>();
    m_store = std::make_unique<ServerStore>(m_dir->filePath(u"servers.json"_s), &m_keychain);
    m_store->setSessionMaker(TerminalSession::tabMaker(fakeMakers(m_log)));
    m_snippets = std::make_unique<CommandSnippetStore>(m_dir->filePath(u"snippets.json"_s));
    m_connects.clear();
    m_edits.clear();
    m_reconnects.clear();
    WorkspaceActions actions;
    actions.connectServer = [this](const ServerProfile &p) { m_connects << p; };
    actions.edit = [this](const ServerProfile &p) { m_edits << p; };
    actions.reconnect = [this](SessionTab *t) { m_reconnects << t; };
    m_transferSessionID.reset();
    actions.transferSessionID = [this] { return m_transferSessionID; };
    actions.setTransferSessionID = [this](const std::optional<QUuid> &id) { m_transferSessionID = id; };
    m_column = std::make_unique<WorkspaceColumn>(m_store.get(), m_snippets.get(), actions);
    m_column->resize(800, 700);
}

void WorkspaceTests::cleanup()
{
    m_column.reset();
    m_snippets.reset();
    m_store.reset();
    m_dir.reset();
}

void WorkspaceTests::welcomeWithoutServerOpensEditor()
{
    QVERIFY(m_column->showsWelcome());
    QCOMPARE(m_column->welcome()->button()->text(), u"添加服务器"_s);
    m_store->setEditingServer(profile(u"old"_s));
    m_column->welcome()->button()->click();
    QVERIFY(m_store->isPresentingEditor());
    QCOMPARE(m_store->editingServer(), std::nullopt);
    QVERIFY(m_connects.isEmpty());
}

void WorkspaceTests::welcomeConnectsSelectedServer()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    QCOMPARE(m_column->welcome()->title(), u"web"_s);
    m_column->welcome()->button()->click();
    QCOMPARE(m_connects.size(), 1);
    QCOMPARE(m_connects[0].id, web.id);
    QVERIFY(!m_store->isPresentingEditor());
}

void WorkspaceTests::lastTabClosedBringsWelcomeBack()
{
    const ServerProfile web = profile(u"web"_s);
    const ServerProfile db = profile(u"db"_s);
    QVERIFY(m_store->save(web));
    QVERIFY(m_store->save(db));
    m_store->connectNewSession(web);
    QVERIFY(!m_column->showsWelcome());
    QVERIFY(workbench());
    m_store->setSelectedServerID(db.id);
    m_store->close(tab(0));
    QVERIFY(m_column->showsWelcome());
    QCOMPARE(m_column->welcome()->title(), u"db"_s);
    QCOMPARE(m_column->content(), nullptr);
}

void WorkspaceTests::viewPerProtocol()
{
    for (ConnectionProtocol protocol : {ConnectionProtocol::ssh, ConnectionProtocol::telnet, ConnectionProtocol::rdp}) {
        const ServerProfile p = profile(text(protocol), protocol);
        QVERIFY(m_store->save(p));
        m_store->connectNewSession(p);
    }
    m_store->selectSession(tab(2)->id());
    QVERIFY(!workbench());
    QVERIFY(qobject_cast<RDPDesktopView *>(m_column->content()));
    QCOMPARE(m_column->contentSessionID(), std::optional<QUuid>(tab(2)->id()));
    for (int i : {0, 1}) {
        m_store->selectSession(tab(i)->id());
        QVERIFY(workbench());
        QCOMPARE(workbench()->session(), tab(i));
    }
    // Tabs but none selected: the strip and nothing below it.
    m_store->close(tab(1));
    m_store->selectSession(QUuid::createUuid());
    QVERIFY(!m_column->showsWelcome());
}

void WorkspaceTests::toolAreaIsSharedAcrossTabs()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_store->connectNewSession(web);
    m_column->show();
    QCOMPARE(m_column->toolState()->selectedTool(), WorkspaceToolTab::files);
    QVERIFY(!m_column->toolState()->isExpanded());
    QCOMPARE(workbench()->toolContent(), nullptr);

    workbench()->toggleButton()->click();
    workbench()->toolPicker()->button(1)->click();
    QVERIFY(qobject_cast<CommandToolPlaceholder *>(workbench()->toolContent()));
    QPointer<WorkbenchView> first = workbench();

    m_store->selectSession(tab(0)->id());
    QVERIFY(!first); // the old tab's view went with its state
    QVERIFY(m_column->toolState()->isExpanded());
    QVERIFY(qobject_cast<CommandToolPlaceholder *>(workbench()->toolContent()));
    QVERIFY(workbench()->toolPicker()->button(1)->isChecked());

    // Collapsing discards the tool; choosing while collapsed only selects.
    workbench()->toggleButton()->click();
    QCOMPARE(workbench()->toolContent(), nullptr);
    workbench()->toolPicker()->button(0)->click();
    QCOMPARE(workbench()->toolContent(), nullptr);
    QCOMPARE(m_column->toolState()->selectedTool(), WorkspaceToolTab::files);
}

void WorkspaceTests::toolsPerProtocol()
{
    const ServerProfile telnet = profile(u"switch"_s, ConnectionProtocol::telnet);
    QVERIFY(m_store->save(telnet));
    m_store->connectNewSession(telnet);
    m_column->toolState()->setExpanded(true);
    QVERIFY(workbench()->toolContent());
    QVERIFY(workbench()->toolArea()->isAncestorOf(workbench()->toolContent()));
    QCOMPARE(workbench()->toolArea()->maximumHeight(), WorkbenchView::toolHeight);
    const QStringList texts = labelTexts(workbench()->toolContent());
    QVERIFY(texts.contains(u"Telnet 不支持文件管理"_s));
    QVERIFY(texts.contains(u"文件浏览、上传下载和远程编辑需要 SSH/SCP。"_s));
    m_column->toolState()->setSelectedTool(WorkspaceToolTab::commands);
    QVERIFY(qobject_cast<CommandToolPlaceholder *>(workbench()->toolContent()));

    const ServerProfile ssh = profile(u"web"_s);
    QVERIFY(m_store->save(ssh));
    m_store->connectNewSession(ssh);
    m_column->toolState()->setSelectedTool(WorkspaceToolTab::files);
    QVERIFY(!labelTexts(workbench()->toolContent()).contains(u"Telnet 不支持文件管理"_s));
}

void WorkspaceTests::toggleNamesItsAction()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_column->show();
    QPushButton *toggle = workbench()->toggleButton();
    QCOMPARE(toggle->text(), u"展开工具区"_s);
    QCOMPARE(toggle->toolTip(), u"展开文件和命令工具区"_s);
    QApplication::processEvents();
    const int collapsed = workbench()->pane()->height();
    toggle->click();
    QCOMPARE(toggle->text(), u"收起工具区"_s);
    QCOMPARE(toggle->toolTip(), u"收起文件和命令工具区"_s);
    QTRY_VERIFY(workbench()->pane()->height() <= collapsed - WorkbenchView::toolHeight);
    toggle->click();
    QTRY_COMPARE(workbench()->pane()->height(), collapsed);
}

void WorkspaceTests::subtitleIsTheTabsCopy()
{
    ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    ServerProfile edited = web;
    edited.port = 2200;
    QVERIFY(m_store->save(edited));
    m_store->selectSession(tab(0)->id());
    QCOMPARE(workbench()->subtitle()->text(), web.subtitle());
}

// The address under the terminal ends in "…" where the bar is too narrow
// for it (with the whole as its tooltip), and is whole again where it fits.
void WorkspaceTests::subtitleGivesWayUnderANarrowTerminal()
{
    ServerProfile web = profile(u"web"_s);
    web.host = u"monitoring-gateway-eu-west.internal.example.net"_s;
    web.username = u"qmmon5"_s;
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_column->show();
    QLabel *subtitle = workbench()->subtitle();
    for (const int width : {460, 1400}) {
        m_column->resize(width, 600);
        QTRY_COMPARE(m_column->width(), width);
        QTRY_VERIFY(subtitle->fontMetrics().horizontalAdvance(subtitle->text()) <= subtitle->contentsRect().width());
        const QRect shown(subtitle->mapTo(workbench(), QPoint()), subtitle->size());
        QVERIFY(workbench()->rect().contains(shown));
        if (width < 1000) {
            QVERIFY2(subtitle->text().endsWith(u'…'), qPrintable(subtitle->text()));
            QVERIFY(web.subtitle().startsWith(subtitle->text().chopped(1)));
        } else {
            QCOMPARE(subtitle->text(), web.subtitle());
        }
        QCOMPARE(ShownText::toolTipOf(subtitle), web.subtitle());
    }
}

void WorkspaceTests::actionsActOnTheirTab()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_store->connectNewSession(web);
    m_store->selectSession(tab(0)->id());
    tab(0)->fail(tab(0)->generation(), u"x"_s);
    workbench()->pane()->reconnectButton()->click();
    QCOMPARE(m_reconnects, QList<SessionTab *>{tab(0)});
    workbench()->pane()->editConfigurationButton()->click();
    QCOMPARE(m_edits.size(), 1);
    QCOMPARE(m_edits[0].id, web.id);
}

void WorkspaceTests::passwordReachesTheWorkbench()
{
    ServerProfile remembered = profile(u"pw"_s);
    remembered.rememberPassword = true;
    QVERIFY(m_store->save(remembered, u"s3cret"_s));
    ServerProfile keyed = profile(u"key"_s);
    keyed.identityFile = u"/home/u/.ssh/id_ed25519"_s;
    QVERIFY(m_store->save(keyed));
    m_store->connectNewSession(remembered);
    QCOMPARE(workbench()->password(), std::optional<QString>(u"s3cret"_s));
    m_store->connectNewSession(keyed);
    QCOMPARE(workbench()->password(), std::nullopt);
}

void WorkspaceTests::switchingTabsKeepsTheTerminal()
{
    // Real runtimes whose child is cat (Telnet, so no login marker is made).
    m_store->setSessionMaker([](const ServerProfile &p, const std::optional<QString> &password,
                                const std::optional<QString> &directory) -> SessionTab * {
        TerminalCommandMaker cat = [](const ServerProfile &, const std::optional<SSHLoginMarker> &,
                                      const std::optional<QString> &) -> std::expected<TerminalCommandLine, QString> {
            return TerminalCommandLine{u"/bin/cat"_s, {}};
        };
        return new TerminalSession(p, password, directory, cat);
    });
    const ServerProfile telnet = profile(u"switch"_s, ConnectionProtocol::telnet);
    QVERIFY(m_store->save(telnet));
    m_store->connectNewSession(telnet);
    m_store->connectNewSession(telnet);
    m_column->show();
    QTRY_VERIFY(tab(0)->runtime() && tab(0)->runtime()->view());
    QPointer<TerminalView> firstView = tab(0)->runtime()->view();
    m_store->selectSession(tab(0)->id());
    QCOMPARE(workbench()->pane()->terminal(), firstView.data());
    firstView->feed("kept on screen\r\n");
    m_store->selectSession(tab(1)->id());
    QVERIFY(firstView);
    QVERIFY(tab(0)->runtime()->view() == firstView);
    m_store->selectSession(tab(0)->id());
    QCOMPARE(workbench()->pane()->terminal(), firstView.data());
    m_store->close(tab(1));
    m_store->close(tab(0));
}

void WorkspaceTests::rdpFileTransferBinding()
{
    const ServerProfile win = profile(u"win"_s, ConnectionProtocol::rdp);
    QVERIFY(m_store->save(win));
    m_store->connectNewSession(win);
    m_store->connectNewSession(win);
    const QList<ViewDialog> dialogs = m_column->dialogs();
    const auto sheet = std::find_if(dialogs.begin(), dialogs.end(),
                                    [](const ViewDialog &d) { return d.name == u"rdpFileTransfer"_s; });
    QVERIFY(sheet != dialogs.end());
    QCOMPARE(sheet->key(), std::nullopt);

    // The view's button writes true: the id moves to the selected tab.
    m_transferSessionID = tab(0)->id();
    auto *view = qobject_cast<RDPDesktopView *>(m_column->content());
    QVERIFY(view);
    view->findChild<QToolButton *>(u"rdpFileTransfer"_s)->click();
    QCOMPARE(m_transferSessionID, std::optional<QUuid>(tab(1)->id()));
    QCOMPARE(sheet->key(), uuidText(tab(1)->id()));

    // The sheet of a tab that is not selected does not show; closing it
    // clears only its own id.
    m_transferSessionID = tab(0)->id();
    QCOMPARE(sheet->key(), std::nullopt);
    sheet->clear();
    QCOMPARE(m_transferSessionID, std::optional<QUuid>(tab(0)->id()));
    m_transferSessionID = tab(1)->id();
    sheet->clear();
    QCOMPARE(m_transferSessionID, std::nullopt);
}

void WorkspaceTests::rdpViewStartsAfreshPerTab()
{
    const ServerProfile win = profile(u"win"_s, ConnectionProtocol::rdp);
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(win));
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(win);
    m_store->connectNewSession(web);
    m_store->selectSession(tab(0)->id());
    QPointer<RDPDesktopView> first = qobject_cast<RDPDesktopView *>(m_column->content());
    QVERIFY(first);
    first->findChild<QLineEdit *>(u"rdpPassword"_s)->setText(u"typed"_s);
    m_store->selectSession(tab(1)->id());
    QVERIFY(!first);
    m_store->selectSession(tab(0)->id());
    auto *again = qobject_cast<RDPDesktopView *>(m_column->content());
    QVERIFY(again);
    QVERIFY(again->findChild<QLineEdit *>(u"rdpPassword"_s)->text().isEmpty());

    // Its actions act on its own tab and the tab's profile.
    again->findChild<QPushButton *>(u"rdpEditConfiguration"_s)->click();
    QCOMPARE(m_edits.size(), 1);
    QCOMPARE(m_edits[0].id, win.id);
}


// Hiding a tab's file manager (another tab, the area collapsed, "命令")
// keeps it, queue and all, while its transfers run or wait; it comes back
// as it was, and goes only with its tab.
void WorkspaceTests::busyFileManagerOutlivesTabsAndTools()
{
    SilentServer silent;
    ServerProfile web = profile(u"web"_s);
    web.port = silent.serverPort();
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_store->connectNewSession(web);
    m_store->selectSession(tab(0)->id());
    m_column->show();
    workbench()->toggleButton()->click();
    QPointer<DualPaneFileManagerView> files = qobject_cast<DualPaneFileManagerView *>(workbench()->toolContent());
    QVERIFY(files);
    TransferQueue *queue = files->transferQueue();
    queue->enqueue({silentDownload(silent.serverPort(), u"a.iso"_s), silentDownload(silent.serverPort(), u"b.iso"_s)});
    QVERIFY(queue->isRunning());
    const QList<TransferQueueItem> items = queue->items();

    const auto cameBack = [&] {
        QCOMPARE(workbench()->toolContent(), files.data());
        QTRY_VERIFY(files->isVisibleTo(m_column.get()));
        QVERIFY(queue->isRunning());
        QCOMPARE(queue->items().size(), 2);
        QCOMPARE(queue->items().first().id, items.first().id);
        QCOMPARE(queue->waitingCount(), 1);
    };
    // Another tab, and back.
    m_store->selectSession(tab(1)->id());
    QVERIFY(files);
    QVERIFY(!files->isVisibleTo(m_column.get()));
    QCOMPARE(m_column->keptFileManager(tab(0)->id()), files.data());
    QVERIFY(workbench()->toolContent() != files.data()); // the other tab has its own
    m_store->selectSession(tab(0)->id());
    cameBack();
    if (QTest::currentTestFailed())
        return;
    // The area collapsed, and open again.
    workbench()->toggleButton()->click();
    QCOMPARE(workbench()->toolContent(), nullptr);
    QVERIFY(files && queue->isRunning());
    workbench()->toggleButton()->click();
    cameBack();
    if (QTest::currentTestFailed())
        return;
    // "命令", and "文件" again.
    workbench()->toolPicker()->button(1)->click();
    QVERIFY(qobject_cast<CommandToolPlaceholder *>(workbench()->toolContent()));
    QVERIFY(files && queue->isRunning());
    workbench()->toolPicker()->button(0)->click();
    cameBack();
    if (QTest::currentTestFailed())
        return;

    // Closing the tab ends it, as before: the view and its transfers go.
    m_store->selectSession(tab(1)->id());
    QVERIFY(files);
    m_store->close(tab(0));
    QVERIFY(!files);
    QCOMPARE(m_column->keptFileManager(tab(0)->id()), nullptr);

    // An idle file manager is not kept.
    workbench()->toolPicker()->button(0)->click();
    QPointer<DualPaneFileManagerView> idle = qobject_cast<DualPaneFileManagerView *>(workbench()->toolContent());
    QVERIFY(idle);
    workbench()->toggleButton()->click();
    QVERIFY(!idle);
}

// With nothing running, a tab's file manager still keeps each pane's
// folder and selection while another tab shows: a later "上传到右侧" sends
// what the user chose, not the first row of the home folder.
void WorkspaceTests::fileManagerKeepsFoldersAcrossTabs()
{
    SilentServer silent;
    QVERIFY(m_store->save(silentWeb(silent)));
    m_store->connectNewSession(silentWeb(silent));
    m_store->connectNewSession(silentWeb(silent));
    m_store->selectSession(tab(0)->id());
    m_column->show();
    workbench()->toggleButton()->click();
    auto *files = qobject_cast<DualPaneFileManagerView *>(workbench()->toolContent());
    QVERIFY(files);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(u"photos"_s));
    const QString chosen = folder.filePath(u"photos"_s);
    files->localBrowser()->setCurrentPath(folder.path());
    files->localPane()->setSelectedPaths({chosen});
    QVERIFY(!files->transferActivity());

    m_store->selectSession(tab(1)->id());
    auto *other = qobject_cast<DualPaneFileManagerView *>(workbench()->toolContent());
    QVERIFY(other && other != files);
    QCOMPARE(other->localBrowser()->currentPath(), QDir::homePath()); // each tab has its own
    m_store->selectSession(tab(0)->id());
    auto *back = qobject_cast<DualPaneFileManagerView *>(workbench()->toolContent());
    QVERIFY(back);
    QCOMPARE(back->localBrowser()->currentPath(), folder.path());
    QCOMPARE(back->localPane()->selectedPaths(), QSet<QString>{chosen});
    QTRY_VERIFY(back->isVisibleTo(m_column.get()));
}

// Escape (with the focus in a list) or "关闭" while transfers run asks
// first; "取消" keeps everything; only "停止并关闭" ends them.
void WorkspaceTests::fileManagerSheetAsksBeforeEndingTransfers()
{
    SilentServer silent;
    QWidget window;
    showSheetParent(window);
    auto *sheet = new FileManagerSheet(silentWeb(silent), u"pw"_s, nullptr, &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FileManagerSheet> alive(sheet);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    TransferQueue *queue = sheet->view()->transferQueue();
    queue->enqueue({silentDownload(silent.serverPort(), u"a.iso"_s), silentDownload(silent.serverPort(), u"b.iso"_s),
                    silentDownload(silent.serverPort(), u"c.iso"_s)});
    QTreeView *list = sheet->view()->localPane()->list();
    list->setFocus();

    const auto question = [&]() -> QMessageBox * { return qobject_cast<QMessageBox *>(sheet->closeQuestion()); };
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(question() && question()->isVisible());
    QVERIFY(question()->text().contains(u"正在下载“a.iso”，另有 2 项等待。"_s)
            || qobject_cast<PlainMessageBox *>(question())->detail().contains(u"正在下载“a.iso”，另有 2 项等待。"_s));
    // Return keeps them too: "取消" is the default, the stop button is not.
    auto *stop = question()->findChild<QPushButton *>(u"stopAndClose"_s);
    auto *keep = question()->findChild<QPushButton *>(u"keepTransferring"_s);
    QVERIFY(stop && keep);
    QVERIFY(!stop->autoDefault() && !stop->isDefault());
    QVERIFY(keep->isDefault());
    QTest::mouseClick(keep, Qt::LeftButton);
    QTRY_VERIFY(!question());
    QVERIFY(alive && sheet->isVisible());
    QCOMPARE(finished.count(), 0);
    QVERIFY(queue->isRunning());
    QCOMPARE(queue->waitingCount(), 2);

    // "关闭" asks the same; stopping closes the sheet and ends the transfers.
    QTest::mouseClick(sheet->view()->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(question() && question()->isVisible());
    QTest::mouseClick(question()->findChild<QPushButton *>(u"stopAndClose"_s), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(!alive);

    // With nothing running, Escape closes at once.
    auto *idle = new FileManagerSheet(silentWeb(silent), u"pw"_s, nullptr, &window);
    QSignalSpy idleFinished(idle, &QDialog::finished);
    idle->open();
    QVERIFY(QTest::qWaitForWindowExposed(idle));
    idle->view()->localPane()->list()->setFocus();
    QTest::keyClick(idle->view()->localPane()->list(), Qt::Key_Escape);
    QCOMPARE(idleFinished.count(), 1);
    QVERIFY(!idle->closeQuestion());
    delete idle;
}

void WorkspaceTests::terminalHandOffFromTheSheetAsksFirst()
{
    SilentServer silent;
    QWidget window;
    showSheetParent(window);
    QStringList opened;
    auto *sheet = new FileManagerSheet(silentWeb(silent), u"pw"_s, [&opened](const QString &path) { opened << path; }, &window);
    std::unique_ptr<FileManagerSheet> owner(sheet);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    TransferQueue *queue = sheet->view()->transferQueue();
    queue->enqueue({silentDownload(silent.serverPort(), u"a.iso"_s), silentDownload(silent.serverPort(), u"b.iso"_s)});
    const auto handOff = [&] {
        QMenu menu;
        sheet->view()->fillDirectoryActions(&menu, u"/srv/app"_s, false);
        QAction *terminal = menu.findChild<QAction *>(u"openDirectoryInTerminal"_s);
        QVERIFY(terminal && terminal->isEnabled());
        terminal->trigger();
    };
    const auto question = [&]() -> PlainMessageBox * { return qobject_cast<PlainMessageBox *>(sheet->closeQuestion()); };

    handOff();
    QTRY_VERIFY(question() && question()->isVisible());
    QVERIFY(question()->detail().contains(u"正在下载“a.iso”，另有 1 项等待。"_s));
    auto *keep = question()->findChild<QPushButton *>(u"keepTransferring"_s);
    QVERIFY(keep && keep->isDefault());
    QTest::mouseClick(keep, Qt::LeftButton);
    QTRY_VERIFY(!question());
    QVERIFY(opened.isEmpty());
    QVERIFY(queue->isRunning());
    QCOMPARE(queue->waitingCount(), 1);

    // Stopping hands the folder over; the sheet's owner then closes it.
    handOff();
    QTRY_VERIFY(question() && question()->isVisible());
    auto *stop = question()->findChild<QPushButton *>(u"stopAndClose"_s);
    QVERIFY(stop && !stop->isDefault());
    QCOMPARE(stop->text(), u"停止并在终端中打开"_s);
    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(opened, QStringList{u"/srv/app"_s});

    // Nothing running: handed over at once.
    owner.reset();
    opened.clear();
    sheet = new FileManagerSheet(silentWeb(silent), u"pw"_s, [&opened](const QString &path) { opened << path; }, &window);
    owner.reset(sheet);
    sheet->open();
    handOff();
    QVERIFY(!sheet->closeQuestion());
    QCOMPARE(opened, QStringList{u"/srv/app"_s});
}

// On a small screen the sheet fits it, and the copy buttons at its bottom
// stay on it.
void WorkspaceTests::fileManagerSheetFitsASmallScreen()
{
    QCOMPARE(FileManagerSheet::fittedSize({1920, 1080}), FileManagerSheet::size);
    const QSize small = FileManagerSheet::fittedSize({1024, 600});
    QVERIFY(small.width() <= 1024 && small.height() < 600);
    QCOMPARE(FileManagerSheet::fittedSize({320, 240}), FileManagerSheet::minimumSize);

    QWidget window;
    window.resize(1000, 580);
    window.show();
    FileManagerSheet sheet(profile(u"web"_s), std::nullopt, nullptr, &window);
    sheet.setFixedSize(small);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    for (const QString &name : {u"upload"_s, u"download"_s}) {
        auto *button = sheet.findChild<QPushButton *>(name);
        QVERIFY(button && button->isVisible());
        const QRect shown(button->mapTo(&sheet, QPoint(0, 0)), button->size());
        QVERIFY2(sheet.rect().contains(shown), qPrintable(name));
    }
}

QTEST_MAIN(WorkspaceTests)
#include "WorkspaceTests.moc"
