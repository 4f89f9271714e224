// The application and its window, offscreen, with a store in a temporary
// folder and fake checkers: the File menu, the editor sheet from Ctrl+Shift+N,
// the overlay blocking the window during a check, the dialogs in their
// order, and quitting that disconnects every tab.

#include "ContentView.h"
#include "DialogPresenter.h"
#include "QuellmarkApp.h"
#include "ServerEditor.h"
#include "ServerStore.h"
#include "ShownText.h"
#include "DualPaneFileManagerView.h"
#include "PlainMessageBox.h"
#include "SessionTabButton.h"
#include "SessionTabStrip.h"
#include "SilentDownload.h"
#include "SilentServer.h"
#include "TabClickTarget.h"
#include "TerminalPane.h"
#include "TransferQueue.h"
#include "WorkbenchView.h"
#include "WorkspaceColumn.h"
#include "TerminalSession.h"
#include "TerminalView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Port 1 on loopback: nothing listens, so a tab that does start fails at once.
ServerProfile closedPortProfile(const QString &name, ConnectionProtocol protocol = ConnectionProtocol::ssh)
{
    ServerProfile p;
    p.name = name;
    p.host = u"127.0.0.1"_s;
    p.port = 1;
    p.username = u"nobody"_s;
    p.connectionProtocol = protocol;
    p.autoReconnect = false;
    return p;
}

struct Checks {
    QList<ConnectionCheckers::Done> probes;
    QList<ConnectionCheckers::HostKeyDone> scans;
    ConnectionCheckers make()
    {
        ConnectionCheckers c;
        c.privateKeyProblem = [](const QString &) { return std::optional<QString>(); };
        c.probePort = [this](const QString &, std::int64_t, QObject *, ConnectionCheckers::Done done) {
            probes.append(std::move(done));
        };
        c.checkHostKey = [this](const ServerProfile &, QObject *, ConnectionCheckers::HostKeyDone done) {
            scans.append(std::move(done));
        };
        c.trust = [](const HostKeyRecord &) -> std::expected<void, QString> { return {}; };
        return c;
    }
};

// Not qWaitForWindowActive: it counts a sheet as active with its window,
// before the sheet itself is.
bool becomesActive(QWidget *window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Keys as the platform delivers them: to whatever has the window's focus.
void typeInto(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Who has the keyboard, for a failure's message.
QByteArray keyboardHolder()
{
    const QWidget *holder = QApplication::focusWidget();
    if (!holder)
        return "nothing has the keyboard";
    return QByteArray(holder->metaObject()->className()) + ' ' + (holder->accessibleName() + holder->objectName()).toUtf8();
}

struct App {
    QTemporaryDir dir;
    Checks checks;
    std::unique_ptr<QuellmarkApp> app;

    App()
    {
        app = std::make_unique<QuellmarkApp>(dir.filePath(u"servers.json"_s), checks.make());
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));
    }
    ContentView *window() const { return app->window(); }
    ServerStore *store() const { return app->store(); }
    TerminalSession *firstSession() const { return qobject_cast<TerminalSession *>(store()->sessions().first()); }
    // A new tab of p, once its terminal has the keyboard; nothing if it never does.
    TerminalPane *openTerminalTab(const ServerProfile &p)
    {
        store()->save(p);
        store()->connectNewSession(p, std::nullopt);
        auto *pane = window()->findChild<TerminalPane *>();
        const bool focused =
            pane && QTest::qWaitFor([pane] { return pane->terminal() && pane->terminal()->hasFocus(); });
        return focused ? pane : nullptr;
    }
    // A new tab of p whose connection has failed already (nothing listens
    // on port 1); nothing if it never got the keyboard.
    TerminalPane *failedTerminalTab(const ServerProfile &p)
    {
        TerminalPane *pane = openTerminalTab(p);
        const bool failed = pane && QTest::qWaitFor([this] { return !firstSession()->state().isConnecting(); });
        return failed ? pane : nullptr;
    }
    QString dialog() const { return window()->dialogs()->currentName(); }
    template <typename T = QDialog>
    T *current() const { return qobject_cast<T *>(window()->dialogs()->currentDialog()); }
    void clickButton(const QString &text)
    {
        for (auto *button : window()->dialogs()->currentDialog()->findChildren<QAbstractButton *>()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(u"no button "_s + text));
    }
};

} // namespace

class WindowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowAndMenu();
    void ctrlNOpensTheEditorForANewServer();
    void checkBlocksTheWindowAndCtrlN();
    void shortcutsWhateverHasFocus();
    void qtDialogsSpeakChinese();
    void escapeCancelsTheCheck();
    void inspectorFollowsSelection();
    void sideColumnsOpenAtTheirIdealWidths_data();
    void sideColumnsOpenAtTheirIdealWidths();
    void columnsKeepTheWidthsTheUserChose();
    void issueAlertEditsTheStoredCopy();
    void storeMessageAlertAndOrder();
    void alertsShowOutsideTextLiterally();
    void hostKeySheetThroughTheWindow();
    void reconnectUsesTheCatalogueCopy();
    void newTerminalTakesTheKeyboard_data();
    void newTerminalTakesTheKeyboard();
    void typingAfterAReconnectAwayReachesTheTerminal_data();
    void typingAfterAReconnectAwayReachesTheTerminal();
    void changedKeyReconnectGivesTheTerminalTheKeyboard_data();
    void changedKeyReconnectGivesTheTerminalTheKeyboard();
    void ctrlTabLeavesTheTerminal();
    void transferActionByProtocol();
    void quittingDisconnectsEveryTab();
    void closingWithTransfersAsksFirst();
    void everyFileControlWithinReach_data();
    void everyFileControlWithinReach();
};

void WindowTests::windowAndMenu()
{
    App a;
    QCOMPARE(a.window()->objectName(), u"workspace"_s);
    QCOMPARE(a.window()->windowTitle(), u"Quellmark"_s);
    // The minimum is the content's; the menu bar comes on top.
    QCOMPARE(a.window()->centralWidget()->minimumSize(), QSize(980, 640));
    a.window()->resize(100, 100);
    QTRY_VERIFY(a.window()->centralWidget()->height() >= 640);
    QVERIFY(a.window()->centralWidget()->width() >= 980);
    QVERIFY(a.window()->menuBar()->isVisible());
    QVERIFY(a.window()->height() >= 640 + a.window()->menuBar()->height());
    const QList<QAction *> menus = a.window()->menuBar()->actions();
    QCOMPARE(menus.first()->text(), u"文件"_s);
    QList<QAction *> items = menus.first()->menu()->actions();
    QCOMPARE(items.first(), a.app->newServerAction());
    QCOMPARE(items.first()->text(), u"新建服务器"_s);
    QCOMPARE(items.first()->shortcut(), QKeySequence(u"Ctrl+Shift+N"_s));
    QCOMPARE(items.last()->text(), u"退出"_s);
    QCOMPARE(items.last()->shortcut(), QKeySequence(u"Ctrl+Shift+Q"_s));
    auto *columns = a.window()->findChild<QSplitter *>(u"columns"_s);
    QCOMPARE(columns->count(), 3);
    QCOMPARE(columns->widget(0)->minimumWidth(), 220);
    QCOMPARE(columns->widget(1)->minimumWidth(), 500);
    QCOMPARE(columns->widget(2)->minimumWidth(), 240);
    // No server, no tab: the inspector asks for a server.
    QVERIFY(a.window()->findChild<QWidget *>(u"inspectorEmpty"_s));
}

void WindowTests::ctrlNOpensTheEditorForANewServer()
{
    App a;
    a.store()->save(closedPortProfile(u"old"_s));
    a.store()->setEditingServer(a.store()->servers().first());
    QTest::keyClick(a.window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(a.dialog(), u"serverEditor"_s);
    QVERIFY(a.store()->isPresentingEditor());
    auto *editor = a.current<ServerEditor>();
    QCOMPARE(editor->profile().name, QString()); // a new server, whatever was selected
    auto *name = editor->findChild<QLineEdit *>(u"name"_s);
    QTRY_COMPARE(QApplication::focusWidget(), name);
    QTest::keyClicks(name, u"fresh"_s);
    QTest::keyClicks(editor->findChild<QLineEdit *>(u"host"_s), u"127.0.0.2"_s);
    QTest::mouseClick(editor->findChild<QPushButton *>(u"save"_s), Qt::LeftButton);
    QVERIFY(!a.store()->isPresentingEditor());
    QCOMPARE(a.dialog(), QString());
    QCOMPARE(a.store()->servers().size(), 2);
    QCOMPARE(a.store()->servers().last().name, u"fresh"_s);
    QVERIFY(QFile::exists(a.dir.filePath(u"servers.json"_s)));

    // Escape closes the sheet and clears the flag.
    QTRY_VERIFY(a.window()->isActiveWindow());
    QTest::keyClick(a.window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(a.dialog(), u"serverEditor"_s);
    QTest::keyClick(a.current(), Qt::Key_Escape);
    QVERIFY(!a.store()->isPresentingEditor());
    QCOMPARE(a.store()->servers().size(), 2);
}

void WindowTests::checkBlocksTheWindowAndCtrlN()
{
    App a;
    a.store()->save(closedPortProfile(u"web"_s));
    auto *connectButton = a.window()->findChild<QAbstractButton *>(u"inspectorConnect"_s);
    QVERIFY(connectButton);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QVERIFY(a.window()->checkingConnection());
    QVERIFY(!a.app->newServerAction()->isEnabled());
    QTest::keyClick(a.window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!a.store()->isPresentingEditor());
    // A second click reaches nothing: still one probe.
    QTest::mouseClick(a.window()->findChild<QAbstractButton *>(u"inspectorConnect"_s), Qt::LeftButton);
    QCOMPARE(a.checks.probes.size(), 1);

    a.checks.probes.takeFirst()(u"连接被拒绝。"_s);
    QVERIFY(!a.window()->checkingConnection());
    QVERIFY(a.app->newServerAction()->isEnabled());
    QCOMPARE(a.dialog(), u"connectionIssue"_s);
    QVERIFY(a.current<QMessageBox>()->informativeText().endsWith(u"端口连接：连接被拒绝。"_s));
    a.clickButton(u"重试"_s);
    QVERIFY(a.window()->checkingConnection());
    QCOMPARE(a.dialog(), QString());
    a.checks.probes.takeFirst()(u"连接被拒绝。"_s);
    QCOMPARE(a.dialog(), u"connectionIssue"_s);
    a.clickButton(u"关闭"_s);
    QCOMPARE(a.dialog(), QString());
    QVERIFY(!a.window()->flow()->connectionIssue());
    QTest::keyClick(a.window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(a.store()->isPresentingEditor());
}

// The application's shortcuts work from a terminal and from a text field;
// every plain Ctrl+letter goes to the terminal's shell instead.
void WindowTests::shortcutsWhateverHasFocus()
{
    App a;
    QObject::disconnect(a.app->quitAction(), nullptr, qApp, nullptr);
    QSignalSpy quit(a.app->quitAction(), &QAction::triggered);
    auto *terminal = new TerminalView(a.window()->centralWidget());
    terminal->resize(400, 200);
    terminal->show();
    QByteArray sent;
    connect(terminal, &TerminalView::sendRequested, terminal, [&sent](const QByteArray &b) { sent += b; });
    terminal->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), terminal);
    for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
    QByteArray controls;
    for (char c = 1; c <= 26; ++c)
        controls += c;
    QCOMPARE(sent, controls);
    QVERIFY(!a.store()->isPresentingEditor());
    QCOMPARE(quit.count(), 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(quit.count(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(a.store()->isPresentingEditor());
    QCOMPARE(a.dialog(), u"serverEditor"_s);
    QTest::keyClick(a.current(), Qt::Key_Escape);
    QVERIFY(!a.store()->isPresentingEditor());

    // From the sidebar's search field too.
    auto *search = a.window()->findChild<QLineEdit *>();
    QVERIFY(search);
    search->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(a.store()->isPresentingEditor());
    delete terminal;
}

// Qt's own dialogs beside the program's Chinese: the config-file chooser's
// labels and the standard buttons.
void WindowTests::qtDialogsSpeakChinese()
{
    QVERIFY(QuellmarkApp::installQtTranslations());
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), u"取消"_s);
    QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), u"打开"_s);
    QFileDialog panel(nullptr, u"选择 SSH Config"_s, QDir::homePath());
    panel.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QLabel *label : panel.findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(!labels.contains(u"Look in:"_s), qPrintable(labels.join(u", "_s)));
    QVERIFY2(labels.contains(u"查看："_s) || labels.contains(u"查找范围："_s), qPrintable(labels.join(u", "_s)));
}

void WindowTests::escapeCancelsTheCheck()
{
    App a;
    a.store()->save(closedPortProfile(u"web"_s));
    a.window()->flow()->connectServer(a.store()->servers().first(), false);
    QVERIFY(a.window()->checkingConnection());
    QTest::keyClick(a.window(), Qt::Key_Escape);
    QVERIFY(!a.window()->checkingConnection());
    a.checks.probes.takeFirst()(std::nullopt); // the late answer is dropped
    QVERIFY(a.checks.scans.isEmpty());
    QCOMPARE(a.dialog(), QString());
    QVERIFY(a.store()->sessions().isEmpty());
}

void WindowTests::inspectorFollowsSelection()
{
    App a;
    a.store()->save(closedPortProfile(u"one"_s));
    auto *inspector = a.window()->findChild<QWidget *>(u"inspector"_s);
    QVERIFY(inspector);
    QVERIFY(a.window()->inspectedProfile().has_value());
    QCOMPARE(a.window()->inspectedProfile()->name, u"one"_s);
    // A Telnet server opens its tab at once, without a check; the tab's copy is shown.
    const ServerProfile telnet = closedPortProfile(u"telnet"_s, ConnectionProtocol::telnet);
    a.store()->save(telnet);
    a.window()->flow()->connectServer(telnet, false);
    QVERIFY(!a.window()->checkingConnection());
    QCOMPARE(a.store()->sessions().size(), 1);
    ServerProfile edited = telnet;
    edited.name = u"renamed"_s;
    a.store()->save(edited);
    a.store()->selectSession(a.store()->sessions().first()->id());
    QCOMPARE(a.window()->inspectedProfile()->name, u"telnet"_s);
    // Its edit action opens the catalogue's copy.
    QTest::mouseClick(a.window()->findChild<QAbstractButton *>(u"inspectorEdit"_s), Qt::LeftButton);
    QCOMPARE(a.current<ServerEditor>()->profile().name, u"renamed"_s);
    a.app->disconnectAll();
}

void WindowTests::sideColumnsOpenAtTheirIdealWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("ideal");
    QTest::newRow("maximised on 1440") << 1440 << true;
    QTest::newRow("just room for both") << 1060 << true;
    QTest::newRow("small screen") << 1000 << false;
    QTest::newRow("the minimum") << 980 << false;
}

// Whenever the window has room, the side columns open at 260 and 280, the
// workspace taking the rest; with less, they give way evenly, never below
// their minimums, and the workspace keeps its 500.
void WindowTests::sideColumnsOpenAtTheirIdealWidths()
{
    QFETCH(int, width);
    QFETCH(bool, ideal);
    App a;
    a.store()->save(closedPortProfile(u"one"_s)); // the inspector takes the column's place
    a.window()->resize(width, 900);
    auto *columns = a.window()->findChild<QSplitter *>(u"columns"_s);
    QTRY_COMPARE(columns->width(), width);
    const QList<int> sizes = columns->sizes();
    QCOMPARE(sizes[0] + sizes[1] + sizes[2] + 2 * columns->handleWidth(), width);
    QVERIFY2(sizes[1] >= 500, qPrintable(QString::number(sizes[1])));
    if (ideal) {
        QCOMPARE(sizes[0], 260);
        QCOMPARE(sizes[2], 280);
    } else {
        QVERIFY2(sizes[0] >= 220 && sizes[0] < 260 && sizes[2] >= 240 && sizes[2] < 280,
                 qPrintable(QString::number(sizes[0]) + u' ' + QString::number(sizes[2])));
        QVERIFY(std::abs((260 - sizes[0]) - (280 - sizes[2])) <= 1);
    }
    // The inspector coming and going changes nothing.
    a.store()->setSelectedServerID(std::nullopt);
    QVERIFY(a.window()->findChild<QWidget *>(u"inspectorEmpty"_s));
    QCOMPARE(columns->sizes(), sizes);
}

void WindowTests::columnsKeepTheWidthsTheUserChose()
{
    App a;
    a.store()->save(closedPortProfile(u"one"_s));
    a.window()->resize(1440, 900);
    auto *columns = a.window()->findChild<QSplitter *>(u"columns"_s);
    QTRY_COMPARE(columns->width(), 1440);
    QCOMPARE(columns->sizes()[2], 280);
    // The divider before the inspector, dragged 100 px to the left.
    QSplitterHandle *handle = columns->handle(2);
    const QPoint middle(handle->width() / 2, handle->height() / 2);
    // One move: a handle that follows the mouse takes the positions along.
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle - QPoint(100, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(100, 0));
    QTRY_COMPARE(columns->sizes()[2], 380);
    const int sidebar = columns->sizes()[0];
    a.window()->resize(1300, 900);
    QTRY_COMPARE(columns->width(), 1300);
    QCOMPARE(columns->sizes()[2], 380);
    QCOMPARE(columns->sizes()[0], sidebar);
    a.store()->setSelectedServerID(std::nullopt);
    QVERIFY(a.window()->findChild<QWidget *>(u"inspectorEmpty"_s));
    QCOMPARE(columns->sizes()[2], 380);
}

void WindowTests::issueAlertEditsTheStoredCopy()
{
    App a;
    ServerProfile p = closedPortProfile(u"web"_s);
    a.store()->save(p);
    ServerProfile newer = p;
    newer.name = u"web-2"_s;
    a.window()->flow()->connectServer(p, false);
    a.store()->save(newer);
    a.checks.probes.takeFirst()(u"超时。"_s);
    QCOMPARE(a.dialog(), u"connectionIssue"_s);
    a.clickButton(u"编辑配置"_s);
    QCOMPARE(a.dialog(), u"serverEditor"_s);
    QCOMPARE(a.current<ServerEditor>()->profile().name, u"web-2"_s);
    QVERIFY(!a.window()->flow()->connectionIssue());
}

void WindowTests::storeMessageAlertAndOrder()
{
    App a;
    ServerProfile p = closedPortProfile(u"web"_s);
    // Both wait behind the editor; once it closes, the store's message
    // comes first, then the new-tab confirmation.
    a.app->newServer();
    QCOMPARE(a.dialog(), u"serverEditor"_s);
    a.window()->flow()->requestNewTab(p);
    a.store()->setLastError(u"出错了"_s);
    QCOMPARE(a.dialog(), u"serverEditor"_s);
    QTest::keyClick(a.current(), Qt::Key_Escape);
    QCOMPARE(a.dialog(), u"storeMessage"_s);
    QCOMPARE(a.current<QMessageBox>()->informativeText(), u"出错了"_s);
    a.store()->setLastError(u"又一条"_s);
    QCOMPARE(a.current<QMessageBox>()->informativeText(), u"又一条"_s);
    a.clickButton(u"好"_s);
    QCOMPARE(a.store()->lastError(), std::nullopt);
    QCOMPARE(a.dialog(), u"newTab"_s);
    QCOMPARE(a.current<QMessageBox>()->informativeText(), u"将在当前窗口的标签栏里新增连接：nobody@127.0.0.1:1。"_s);
    a.clickButton(u"连接并打开标签"_s);
    QVERIFY(!a.window()->flow()->serverPendingNewTab());
    QVERIFY(a.window()->checkingConnection());
    a.window()->flow()->cancelCheck();
    // Escape on the confirmation cancels it.
    a.window()->flow()->requestNewTab(p);
    QTest::keyClick(a.current(), Qt::Key_Escape);
    QVERIFY(!a.window()->flow()->serverPendingNewTab());
    QVERIFY(!a.window()->checkingConnection());
}

// A server's message or a user name with markup in it reaches the alert as
// characters, not as rich text (which would load "<img>" from disk).
void WindowTests::alertsShowOutsideTextLiterally()
{
    App a;
    const QString message = u"读取失败：<img src=\"/etc/x.png\"><b>坏</b>"_s;
    a.store()->setLastError(message);
    QCOMPARE(a.dialog(), u"storeMessage"_s);
    QVERIFY2(ShownText::under(a.current()).contains(message), qPrintable(ShownText::under(a.current())));
    for (const QLabel *label : a.current()->findChildren<QLabel *>())
        QVERIFY(!label->openExternalLinks() || !ShownText::isRich(label));
    a.clickButton(u"好"_s);

    ServerProfile p = closedPortProfile(u"<b>web</b>"_s);
    p.username = u"<i>ops</i>"_s;
    a.window()->flow()->requestNewTab(p);
    QCOMPARE(a.dialog(), u"newTab"_s);
    QVERIFY2(ShownText::under(a.current()).contains(u"<i>ops</i>@127.0.0.1"_s),
             qPrintable(ShownText::under(a.current())));
}

void WindowTests::hostKeySheetThroughTheWindow()
{
    App a;
    const ServerProfile p = closedPortProfile(u"web"_s);
    a.store()->save(p);
    a.window()->flow()->connectServer(p, false);
    a.checks.probes.takeFirst()(std::nullopt);
    HostKeyRecord record;
    record.host = p.host;
    record.port = p.port;
    record.algorithm = u"ssh-ed25519"_s;
    record.fingerprint = u"SHA256:abc"_s;
    a.checks.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{record}});
    // Return with no button focused is the default's, 取消: it trusts nothing.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        if (key != Qt::Key_Return) {
            a.window()->flow()->connectServer(p, false);
            a.checks.probes.takeFirst()(std::nullopt);
            a.checks.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{record}});
        }
        QCOMPARE(a.dialog(), u"hostKey"_s);
        QTest::keyClick(a.current(), key);
        QCOMPARE(a.dialog(), QString());
        QVERIFY(!a.window()->flow()->hostKeyPrompt());
        QVERIFY(a.store()->sessions().isEmpty());
    }

    a.window()->flow()->connectServer(p, false);
    a.checks.probes.takeFirst()(std::nullopt);
    a.checks.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{record}});
    a.clickButton(u"信任并连接"_s);
    QCOMPARE(a.dialog(), QString());
    QCOMPARE(a.store()->sessions().size(), 1);
    a.app->disconnectAll();
}

void WindowTests::reconnectUsesTheCatalogueCopy()
{
    App a;
    // Telnet: at once, with the edited profile, while another check runs.
    const ServerProfile telnet = closedPortProfile(u"telnet"_s, ConnectionProtocol::telnet);
    a.store()->save(telnet);
    a.store()->connectNewSession(telnet, std::nullopt);
    SessionTab *tab = a.store()->sessions().first();
    ServerProfile edited = telnet;
    edited.port = 2;
    a.store()->save(edited);
    const ServerProfile other = closedPortProfile(u"busy"_s);
    a.window()->flow()->connectServer(other, false);
    QVERIFY(a.window()->checkingConnection());
    a.window()->reconnect(tab);
    QCOMPARE(a.store()->sessions().size(), 1);
    QCOMPARE(a.store()->sessions().first()->profile().port, 2);
    a.window()->flow()->cancelCheck();
    a.checks.probes.clear();

    // SSH: the check runs first, on the edited port; a deleted server uses the tab's copy.
    const ServerProfile ssh = closedPortProfile(u"ssh"_s);
    a.store()->save(ssh);
    a.store()->connectNewSession(ssh, std::nullopt);
    SessionTab *sshTab = a.store()->sessions().last();
    a.store()->remove(ssh);
    a.window()->reconnect(sshTab);
    QVERIFY(a.window()->checkingConnection());
    QCOMPARE(a.window()->flow()->hostCheck()->server, ssh);
    a.checks.probes.takeFirst()(std::nullopt);
    a.checks.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QVERIFY(!a.window()->checkingConnection());
    QCOMPARE(a.store()->sessions().last()->profile(), ssh);
    a.app->disconnectAll();
}

void WindowTests::newTerminalTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("byHand");
    QTest::newRow("automatic reconnect") << false;
    QTest::newRow("重连 pressed with Space") << true;
}

// However the old terminal went, the new one of the shown tab has the
// keyboard, so what the user types next reaches its shell.
void WindowTests::newTerminalTakesTheKeyboard()
{
    QFETCH(bool, byHand);
    App a;
    QVERIFY(QTest::qWaitForWindowActive(a.window()));
    TerminalPane *pane = a.failedTerminalTab(closedPortProfile(u"telnet"_s, ConnectionProtocol::telnet));
    QVERIFY(pane);
    TerminalSession *session = a.firstSession();
    const QString before = pane->terminalIdentity();
    if (byHand) {
        pane->reconnectButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pane->reconnectButton()->hasFocus());
        QTest::keyClick(pane->reconnectButton(), Qt::Key_Space);
    } else {
        session->connect(); // what the countdown does when it ends
    }
    QTRY_VERIFY(pane->terminalIdentity() != before);
    QTRY_VERIFY2(pane->terminal()->hasFocus(), keyboardHolder().constData());
    a.app->disconnectAll();
}

void WindowTests::typingAfterAReconnectAwayReachesTheTerminal_data()
{
    QTest::addColumn<bool>("editorOpen");
    QTest::newRow("another window in front") << false;
    QTest::newRow("the server editor open") << true;
}

// A tab that reconnects while the user is away (another window in front, or
// a sheet over the window) has the keyboard in its new terminal when the
// user comes back: a password typed then reaches the shell, never the
// sidebar's search field, where it would show in clear.
void WindowTests::typingAfterAReconnectAwayReachesTheTerminal()
{
    QFETCH(bool, editorOpen);
    App a;
    QVERIFY(QTest::qWaitForWindowActive(a.window()));
    // A Telnet tab to a listener of ours: what the terminal sends arrives here.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    ServerProfile p = closedPortProfile(u"telnet"_s, ConnectionProtocol::telnet);
    p.port = listener.serverPort();
    TerminalPane *pane = a.openTerminalTab(p);
    QVERIFY(pane);
    TerminalSession *session = a.firstSession();
    QTRY_VERIFY(listener.hasPendingConnections());
    delete listener.nextPendingConnection();
    auto *search = a.window()->findChild<QLineEdit *>(u"serverSearch"_s);
    QVERIFY(search);

    QLineEdit elsewhere;
    if (editorOpen) {
        a.window()->edit(p);
        QCOMPARE(a.dialog(), u"serverEditor"_s);
        QVERIFY(becomesActive(a.current()));
    } else {
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(becomesActive(&elsewhere));
    }
    const QString before = pane->terminalIdentity();
    session->connect(); // what the countdown of an automatic reconnect does
    QTRY_VERIFY(pane->terminalIdentity() != before);
    QTRY_VERIFY(listener.hasPendingConnections());
    QTcpSocket *peer = listener.nextPendingConnection();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
    QCoreApplication::processEvents();

    if (editorOpen) {
        QTest::keyClick(a.current()->windowHandle(), Qt::Key_Escape);
        QCOMPARE(a.dialog(), QString());
    } else {
        elsewhere.hide();
        a.window()->activateWindow();
    }
    QVERIFY(becomesActive(a.window()));
    typeInto(a.window()->windowHandle(), u"Qm-Pass-1"_s);
    QTRY_COMPARE(received, QByteArray("Qm-Pass-1"));
    QVERIFY2(search->text().isEmpty(), qPrintable(search->text()));
    QCOMPARE(QApplication::focusWidget(), pane->terminal());
    a.app->disconnectAll();
}

void WindowTests::changedKeyReconnectGivesTheTerminalTheKeyboard_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("重连 and the sheet by keyboard") << true;
    QTest::newRow("重连 and the sheet by mouse") << false;
}

// 重连 through "服务器指纹已变化" ends, as a plain 重连 does, with the keyboard
// in the new terminal: not on the header's next button (终端外观), where
// the next space would open a menu.
void WindowTests::changedKeyReconnectGivesTheTerminalTheKeyboard()
{
    QFETCH(bool, byKeyboard);
    App a;
    QVERIFY(QTest::qWaitForWindowActive(a.window()));
    const ServerProfile p = closedPortProfile(u"ssh"_s);
    TerminalPane *pane = a.failedTerminalTab(p);
    QVERIFY(pane);
    const QString before = pane->terminalIdentity();

    if (byKeyboard) {
        pane->reconnectButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pane->reconnectButton()->hasFocus());
        QTest::keyClick(a.window()->windowHandle(), Qt::Key_Space);
    } else {
        QTest::mouseClick(pane->reconnectButton(), Qt::LeftButton);
    }
    QVERIFY(a.window()->checkingConnection());
    a.checks.probes.takeFirst()(std::nullopt);
    HostKeyRecord old;
    old.host = p.host;
    old.port = p.port;
    old.algorithm = u"ssh-ed25519"_s;
    old.fingerprint = u"SHA256:old"_s;
    HostKeyRecord current = old;
    current.fingerprint = u"SHA256:new"_s;
    a.checks.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Changed{old, current}});
    QCOMPARE(a.dialog(), u"hostKey"_s);
    auto *trust = a.current()->findChild<QPushButton *>(u"trust"_s);
    QCOMPARE(trust->text(), u"已核对，更新并连接"_s);
    if (byKeyboard) {
        QVERIFY(becomesActive(a.current()));
        QTest::keyClick(a.current()->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), trust);
        QTest::keyClick(a.current()->windowHandle(), Qt::Key_Space);
    } else {
        QTest::mouseClick(trust, Qt::LeftButton);
    }
    QCOMPARE(a.dialog(), QString());
    QTRY_VERIFY(pane->terminalIdentity() != before);
    QVERIFY(becomesActive(a.window()));
    QTRY_VERIFY2(pane->terminal()->hasFocus(), keyboardHolder().constData());
    a.app->disconnectAll();
}

// Tab belongs to the shell; Ctrl+Tab and Ctrl+Shift+Tab are the way out to
// the window's next and previous control, and they send the shell nothing.
void WindowTests::ctrlTabLeavesTheTerminal()
{
    App a;
    QVERIFY(QTest::qWaitForWindowActive(a.window()));
    // A Telnet tab to a listener of ours: what the terminal sends arrives here.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    ServerProfile p = closedPortProfile(u"telnet"_s, ConnectionProtocol::telnet);
    p.port = listener.serverPort();
    a.store()->save(p);
    a.store()->connectNewSession(p, std::nullopt);
    QTRY_VERIFY(listener.hasPendingConnections());
    QTcpSocket *peer = listener.nextPendingConnection();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
    auto *pane = a.window()->findChild<TerminalPane *>();
    QVERIFY(pane);
    QTRY_VERIFY(pane->terminal() && pane->terminal()->hasFocus());
    TerminalView *terminal = pane->terminal();
    QTest::keyClick(terminal, Qt::Key_Tab);
    QTRY_COMPARE(received, QByteArray("\t"));
    QVERIFY(terminal->hasFocus());

    const auto outside = [terminal](const QWidget *w) {
        return w && w != terminal && !terminal->isAncestorOf(w) && w->window() == terminal->window();
    };
    QTest::keyClick(terminal, Qt::Key_Tab, Qt::ControlModifier);
    QWidget *next = QApplication::focusWidget();
    QVERIFY2(outside(next), next ? next->metaObject()->className() : "nothing");
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), terminal);

    QTest::keyClick(terminal, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *previous = QApplication::focusWidget();
    QVERIFY2(outside(previous), previous ? previous->metaObject()->className() : "nothing");
    QVERIFY(previous != next);
    // Its neighbours: the header's last button before it, the tool bar after it.
    QCOMPARE(previous, pane->snippetsButton());
    QCOMPARE(next, a.window()->findChild<QWidget *>(u"toolToggle"_s));
    QTest::keyClick(previous, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), terminal);

    // Only the letter after them reaches the server.
    QTest::keyClick(terminal, Qt::Key_X);
    QTRY_COMPARE(received, QByteArray("\tx"));
    a.app->disconnectAll();
}

void WindowTests::transferActionByProtocol()
{
    App a;
    const ServerProfile ssh = closedPortProfile(u"ssh"_s);
    a.window()->transfer(ssh);
    QVERIFY(a.window()->checkingConnection());
    QVERIFY(!a.window()->transferServer());
    a.checks.probes.takeFirst()(std::nullopt);
    a.checks.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QCOMPARE(a.window()->transferServer(), std::optional<ServerProfile>(ssh));
    QCOMPARE(a.dialog(), u"fileManager"_s);
    QTest::keyClick(a.current(), Qt::Key_Escape);
    QVERIFY(!a.window()->transferServer());

    // RDP with no tab of it selected, and Telnet: nothing happens.
    a.window()->transfer(closedPortProfile(u"rdp"_s, ConnectionProtocol::rdp));
    a.window()->transfer(closedPortProfile(u"telnet"_s, ConnectionProtocol::telnet));
    QVERIFY(!a.window()->checkingConnection());
    QCOMPARE(a.window()->transferSessionID(), std::nullopt);
    QCOMPARE(a.dialog(), QString());
}

void WindowTests::quittingDisconnectsEveryTab()
{
    App a;
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s}) {
        const ServerProfile p = closedPortProfile(name, ConnectionProtocol::telnet);
        a.store()->save(p);
        a.store()->connectNewSession(p, std::nullopt);
    }
    QCOMPARE(a.store()->sessions().size(), 3);
    for (SessionTab *tab : a.store()->sessions())
        QVERIFY(!tab->isDisconnected());
    const QList<SessionTab *> before = a.store()->sessions();
    a.app->disconnectAll();
    QCOMPARE(a.store()->sessions(), before); // the list stays as it was
    for (SessionTab *tab : before) {
        auto *session = qobject_cast<TerminalSession *>(tab);
        QVERIFY(session);
        QVERIFY(session->state().isDisconnected());
        QCOMPARE(session->reconnectCountdown(), std::nullopt);
    }
}

// A tab's ×, Ctrl+Shift+Q and the window's close button, while a tab's
// file manager transfers: one question naming what runs and waits; "取消"
// keeps everything, "停止并…" goes on. A tab with nothing running closes at once.
void WindowTests::closingWithTransfersAsksFirst()
{
    App a;
    QVERIFY(QTest::qWaitForWindowActive(a.window()));
    SilentServer silent;
    ServerProfile web = closedPortProfile(u"web"_s);
    web.port = silent.serverPort();
    a.store()->save(web);
    a.store()->connectNewSession(web, std::nullopt);
    a.store()->connectNewSession(web, std::nullopt);
    a.store()->connectNewSession(web, std::nullopt);
    SessionTab *busy = a.store()->sessions().first();
    SessionTab *idle = a.store()->sessions().last();
    a.store()->selectSession(busy->id());
    auto *workbench = qobject_cast<WorkbenchView *>(a.window()->workspace()->content());
    QVERIFY(workbench);
    QTest::mouseClick(workbench->toggleButton(), Qt::LeftButton);
    auto *files = qobject_cast<DualPaneFileManagerView *>(workbench->toolContent());
    QVERIFY(files);
    TransferQueue *queue = files->transferQueue();
    queue->enqueue({silentDownload(silent.serverPort(), u"a.iso"_s), silentDownload(silent.serverPort(), u"b.iso"_s)});
    QVERIFY(queue->isRunning());
    const QString activity = u"正在下载“a.iso”，另有 1 项等待。"_s;
    // The busy tab is hidden behind another one: its file manager waits, and counts.
    a.store()->selectSession(a.store()->sessions().at(1)->id());

    SessionTabStrip *strip = a.window()->workspace()->tabStrip();
    const auto closeButton = [&](SessionTab *tab) { return strip->button(tab->id())->closeTarget(); };
    const auto answer = [&](QDialog *question, const QString &name) {
        QVERIFY(question && question->isVisible());
        auto *button = question->findChild<QPushButton *>(name);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };

    // ×: "取消" keeps the tab and its transfers.
    QTest::mouseClick(closeButton(busy), Qt::LeftButton);
    QTRY_VERIFY(a.window()->workspace()->closeQuestion());
    auto *box = qobject_cast<PlainMessageBox *>(a.window()->workspace()->closeQuestion());
    QVERIFY(box);
    QCOMPARE(box->text(), u"停止传输并关闭标签？"_s);
    QVERIFY2(box->detail().startsWith(u"web："_s + activity), qPrintable(box->detail()));
    answer(box, u"keepTransferring"_s);
    QTRY_VERIFY(!a.window()->workspace()->closeQuestion());
    QCOMPARE(a.store()->sessions().size(), 3);
    QVERIFY(queue->isRunning());
    QCOMPARE(queue->waitingCount(), 1);

    // The window's close button and Ctrl+Shift+Q: the same question, for the window.
    QVERIFY(!a.window()->close());
    QTRY_VERIFY(a.window()->quitQuestion());
    box = qobject_cast<PlainMessageBox *>(a.window()->quitQuestion());
    QCOMPARE(box->text(), u"停止传输并退出？"_s);
    QVERIFY2(box->detail().startsWith(u"web："_s + activity + u'\n'), qPrintable(box->detail()));
    answer(box, u"keepTransferring"_s);
    QTRY_VERIFY(!a.window()->quitQuestion());
    QVERIFY(a.window()->isVisible());
    a.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(a.window()));
    QTest::keyClick(a.window(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(a.window()->quitQuestion());
    answer(a.window()->quitQuestion(), u"keepTransferring"_s);
    QTRY_VERIFY(!a.window()->quitQuestion());
    QVERIFY(a.window()->isVisible());
    QVERIFY(queue->isRunning());

    // A tab with nothing running closes at once.
    QTest::mouseClick(closeButton(idle), Qt::LeftButton);
    QCOMPARE(a.store()->sessions().size(), 2);
    QVERIFY(!a.window()->workspace()->closeQuestion());

    // "停止并关闭标签" closes the tab and ends its transfers.
    QPointer<DualPaneFileManagerView> alive(files);
    QTest::mouseClick(closeButton(busy), Qt::LeftButton);
    QTRY_VERIFY(a.window()->workspace()->closeQuestion());
    answer(a.window()->workspace()->closeQuestion(), u"stopAndClose"_s);
    QTRY_COMPARE(a.store()->sessions().size(), 1);
    QTRY_VERIFY(!alive);

    // With nothing running anywhere the window closes without a word.
    QVERIFY(a.window()->close());
    QVERIFY(!a.window()->quitQuestion());
    a.app->disconnectAll();
}

void WindowTests::everyFileControlWithinReach_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("room");
    QTest::addColumn<bool>("headings");
    QTest::newRow("1440 screen") << 1440 << true << true;
    QTest::newRow("the ideal widths") << 1260 << true << false;
    QTest::newRow("1024 screen") << 1024 << false << false;
    QTest::newRow("the minimum") << 980 << false << false;
}

// An SSH tab's file tool, at the column's ideal 720 and down to its least
// 500: every button, field and list can be brought into sight whole and
// takes the click at its centre, the remote pane's as much as the local one's.
void WindowTests::everyFileControlWithinReach()
{
    QFETCH(int, width);
    QFETCH(bool, room);
    QFETCH(bool, headings);
    App a;
    SilentServer silent;
    ServerProfile web = closedPortProfile(u"web"_s);
    web.port = silent.serverPort();
    a.store()->save(web);
    a.store()->connectNewSession(web, std::nullopt);
    a.window()->resize(width, 740);
    auto *columns = a.window()->findChild<QSplitter *>(u"columns"_s);
    QTRY_COMPARE(columns->width(), width);
    auto *workbench = qobject_cast<WorkbenchView *>(a.window()->workspace()->content());
    QVERIFY(workbench);
    QTest::mouseClick(workbench->toggleButton(), Qt::LeftButton);
    auto *files = qobject_cast<DualPaneFileManagerView *>(workbench->toolContent());
    QVERIFY(files);
    QTRY_VERIFY(files->isVisible() && files->width() > 0);
    QApplication::processEvents();

    QList<QWidget *> controls;
    for (QWidget *w : files->findChildren<QWidget *>()) {
        if (w->isVisibleTo(files) && w->isEnabledTo(files)
            && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                || qobject_cast<QAbstractItemView *>(w)))
            controls.append(w);
    }
    QVERIFY(controls.size() > 10);
    QVERIFY(files->findChild<QWidget *>(u"remoteEdit"_s)->isVisibleTo(files));
    QList<QScrollArea *> around;
    for (QWidget *w = files->parentWidget(); w && w != workbench; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            around.append(area);
    }
    for (QWidget *control : std::as_const(controls)) {
        // As the scroll bars would: the whole control, not only a field's cursor.
        for (QScrollArea *area : std::as_const(around)) {
            const QRect inArea(control->mapTo(area->widget(), QPoint()), control->size());
            area->ensureVisible(inArea.center().x(), inArea.center().y(), inArea.width() / 2 + 1,
                                inArea.height() / 2 + 1);
        }
        const QString name = control->objectName() + u' ' + QString::fromLatin1(control->metaObject()->className());
        QVERIFY2(control->visibleRegion().boundingRect() == control->rect(), qPrintable(name + u" is cut off"_s));
        const QPoint centre = control->mapTo(a.window(), control->rect().center());
        QWidget *hit = a.window()->childAt(centre);
        QVERIFY2(hit && (hit == control || control->isAncestorOf(hit)), qPrintable(name + u" is covered"_s));
    }
    // Where the column has room, the tool fills it and nothing scrolls; it
    // never scrolls up and down.
    for (QScrollArea *area : std::as_const(around)) {
        QCOMPARE(area->horizontalScrollBar()->isVisibleTo(area), !room);
        QVERIFY(!area->verticalScrollBar()->isVisibleTo(area));
        if (room)
            QCOMPARE(files->width(), area->viewport()->width());
    }
    // The action bars' headings are the first to give way.
    QStringList shown;
    for (QLabel *label : files->findChildren<QLabel *>()) {
        if (label->isVisible())
            shown << label->text();
    }
    QCOMPARE(shown.contains(u"本地操作"_s), headings);
    QCOMPARE(shown.contains(u"远程操作"_s), headings);
}

QTEST_MAIN(WindowTests)
#include "WindowTests.moc"
