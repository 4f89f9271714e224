// The welcome view and the workbench's commands tool: what they show, what
// their buttons do, and when a snippet is sent, asked about or refused.

#include "Buttons.h"
#include "../sessions/FakeRuntime.h"
#include "CommandSnippetStore.h"
#include "CommandSnippetView.h"
#include "CommandToolPlaceholder.h"
#include "EmptyStateView.h"
#include "Profiles.h"
#include "SnippetListView.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "WelcomeView.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::buttonWithText;
using TestSupport::profileNamed;

} // namespace

// Sets fields and clicks buttons on real widgets, then checks what they display, what the snippet
// store holds and what reached a fake runtime's log. QtTest calls init() before each test function
// and each row of its _data table, so no snippet, file or sent text carries over. Tests of the
// commands tool take a live session from connectedSession() and pass its raw pointer on, so the
// session is declared first and destroyed last. No event loop runs between an action and its
// check: the views have to update within the call itself.
class WorkbenchToolTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void welcomeShowsServerOrTagline_data();
    void welcomeShowsServerOrTagline();
    void welcomeButtonRunsAction();

    void saveButtonNeedsTextBeyondBlanks_data();
    void saveButtonNeedsTextBeyondBlanks();
    void savingKeepsTextsAndGroup();
    void sectionsSortByCodePoints();
    void sendingFollowsConnectionAndDanger_data();
    void sendingFollowsConnectionAndDanger();
    void confirmationCancelSendsNothing();
    void quickCommandsSendWhileConnectedOnly();
    void placeholderFollowsList();
    void panelAndToolShareOneStore();
    void failedWriteShowsInTheList();

private:
    std::unique_ptr<TerminalSession> connectedSession();

    // Owns the folder on disk: replacing or destroying this pointer removes the folder together
    // with the snippets file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<CommandSnippetStore> m_snippets;
    // Shared with the fake makers given to each session, so text typed into a session can be read
    // here without asking the session.
    std::shared_ptr<FakeRuntimeLog> m_log;
    // Usable only once init() has made the log. It returns a reference to the live list, so each
    // call sees the latest sends.
    QStringList &sent() { return m_log->sent; }
};

void WorkbenchToolTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(u"snippets.json"_s);
    m_snippets = std::make_unique<CommandSnippetStore>(m_path);
    m_log = std::make_shared<FakeRuntimeLog>();
}

// Brings a session up to connected with no real server. The generation is read after connect(), so
// the ready mark carries the number the session holds at that point rather than an earlier one.
std::unique_ptr<TerminalSession> WorkbenchToolTests::connectedSession()
{
    auto session = std::make_unique<TerminalSession>(profileNamed(u"web"_s, u"127.0.0.1"_s), std::nullopt, std::nullopt, TerminalCommandMaker{},
                                                     fakeMakers(m_log));
    session->connect();
    session->markReady(session->generation());
    return session;
}

void WorkbenchToolTests::welcomeShowsServerOrTagline_data()
{
    QTest::addColumn<bool>("hasServer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("button");
    QTest::newRow("no server") << false << QString() << u"轻量、稳定的 SSH 工作台"_s << u"添加服务器"_s;
    QTest::newRow("server") << true << u"web"_s << u"web"_s << u"连接"_s;
    // A server with an empty name still gives an empty title and the connect button: the view
    // chooses by whether a server is present, not by whether its name has text.
    QTest::newRow("server without a name") << true << QString() << QString() << u"连接"_s;
}

void WorkbenchToolTests::welcomeShowsServerOrTagline()
{
    QFETCH(bool, hasServer);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, button);
    std::optional<ServerProfile> server;
    if (hasServer) {
        server = profileNamed(u"web"_s, u"127.0.0.1"_s);
        server->name = name;
    }
    WelcomeView view(server, {});
    QCOMPARE(view.title(), title);
    // subtitle() is reached only when hasServer is true; otherwise the optional is empty and must
    // not be dereferenced.
    QCOMPARE(view.detail(), hasServer ? server->subtitle() : u"添加服务器后即可开始。连接配置保存在本机。"_s);
    QCOMPARE(view.button()->text(), button);
}

// Starts without a server and sets one later, which shows that setServer() refreshes title and
// button while the action given to the constructor stays wired.
void WorkbenchToolTests::welcomeButtonRunsAction()
{
    int runs = 0;
    WelcomeView view(std::nullopt, [&] { ++runs; });
    ServerProfile other = profileNamed(u"web"_s, u"127.0.0.1"_s);
    other.name = u"db"_s;
    view.setServer(other);
    QCOMPARE(view.title(), u"db"_s);
    QCOMPARE(view.button()->text(), u"连接"_s);
    view.button()->click();
    QCOMPARE(runs, 1);
}

void WorkbenchToolTests::saveButtonNeedsTextBeyondBlanks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("both empty") << QString() << QString() << false;
    QTest::newRow("blank name") << u" \n "_s << u"ls"_s << false;
    QTest::newRow("blank command") << u"list"_s << u"  \n"_s << false;
    // Padding around real text does not count as blank, so this row enables the button; a field of
    // spaces and newlines alone does not.
    QTest::newRow("padded name") << u"  list  "_s << u"ls"_s << true;
}

void WorkbenchToolTests::saveButtonNeedsTextBeyondBlanks()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(bool, enabled);
    auto session = connectedSession();
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    tool.nameField()->setText(name);
    tool.commandField()->setPlainText(command);
    QCOMPARE(tool.saveButton()->isEnabled(), enabled);
}

void WorkbenchToolTests::savingKeepsTextsAndGroup()
{
    auto session = connectedSession();
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    QCOMPARE(tool.groupField()->text(), u"常用"_s);
    tool.nameField()->setText(u"  list  "_s);
    // The group starts with a default, so emptying it checks that a cleared group is stored as
    // empty and not replaced by that default.
    tool.groupField()->setText(QString());
    tool.commandField()->setPlainText(u"ls -la"_s);
    tool.saveButton()->click();
    QCOMPARE(tool.store()->snippets().size(), 1);
    const CommandSnippet saved = tool.store()->snippets()[0];
    // Blanks matter only for enabling the button: the name is stored with its padding, untrimmed.
    QCOMPARE(saved.name, u"  list  "_s);
    QCOMPARE(saved.group, QString());
    QCOMPARE(tool.nameField()->text(), QString());
    QCOMPARE(tool.commandField()->toPlainText(), QString());
    // Name and command are cleared for the next snippet but the group stays as the user left it.
    // Had the save reset it, the default would be back here.
    QCOMPARE(tool.groupField()->text(), QString());
    // The file has it: a fresh store of another file path would not, this one does.
    QVERIFY(QFile::exists(m_path));
}

void WorkbenchToolTests::sectionsSortByCodePoints()
{
    QList<CommandSnippet> snippets;
    for (const QString &group : {u"常用"_s, u"ops"_s, u"Ops"_s, QString(), u"ops"_s,
                                 // "é" composed and decomposed are one group
                                 u"caf\u00e9"_s, u"cafe\u0301"_s}) {
        CommandSnippet s;
        s.name = group;
        s.command = u"true"_s;
        s.group = group;
        snippets << s;
    }
    const QList<SnippetListView::Section> sections = SnippetListView::sections(snippets);
    QStringList groups;
    for (const auto &s : sections)
        groups << s.group;
    // Seven snippets fall into five groups. The empty one comes first, then by first character: O
    // (U+004F), c (U+0063), o (U+006F), 常 (U+5E38). Case keeps "Ops" and "ops" apart, and the
    // merged accented group carries the composed spelling. The extra parentheses keep the
    // preprocessor from splitting the macro argument at the commas inside the braces.
    QCOMPARE(groups, (QStringList{QString(), u"Ops"_s, u"caf\u00e9"_s, u"ops"_s, u"常用"_s}));
    QCOMPARE(sections[2].snippets.size(), 2);
    QCOMPARE(sections[3].snippets.size(), 2);
}

void WorkbenchToolTests::sendingFollowsConnectionAndDanger_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("asks");
    QTest::newRow("plain") << u"uptime"_s << false;
    // Case is ignored when a command is matched, so the capitals still ask.
    QTest::newRow("reboot in capitals") << u"sudo REBOOT now"_s << true;
    QTest::newRow("rm -fr is not a pattern") << u"rm -fr /tmp/x"_s << false;
    QTest::newRow("rm -rf") << u"rm -rf /tmp/x"_s << true;
    QTest::newRow("fork bomb") << u":(){ :|:& };:"_s << true;
}

void WorkbenchToolTests::sendingFollowsConnectionAndDanger()
{
    QFETCH(QString, command);
    QFETCH(bool, asks);
    auto session = connectedSession();
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    CommandSnippet snippet;
    snippet.name = u"n"_s;
    snippet.command = command;
    snippet.group = u"常用"_s;
    tool.store()->save(snippet);

    // Finding the button by id straight after save() shows that the list picked up the store's
    // change at once.
    QPushButton *send = tool.list()->sendButton(snippet.id);
    QVERIFY(send && send->isEnabled());
    // For a dangerous command this click has to return while the box is still open. A box run with
    // its own blocking loop would hold the test here.
    send->click();
    if (!asks) {
        // The newline is added on sending and is not part of the stored command; it is what makes
        // a shell run the line.
        QCOMPARE(sent(), QStringList{command + u'\n'});
        QVERIFY(!tool.confirmation());
        return;
    }
    QVERIFY(sent().isEmpty());
    QVERIFY(tool.confirmation());
    QCOMPARE(tool.confirmation()->informativeText(), command);
    QVERIFY(buttonWithText(tool.confirmation(), u"确认发送"_s));
    buttonWithText(tool.confirmation(), u"确认发送"_s)->click();
    QCOMPARE(sent(), QStringList{command + u'\n'});
    QCOMPARE(tool.dangerousSnippet(), std::nullopt);
}

void WorkbenchToolTests::confirmationCancelSendsNothing()
{
    auto session = connectedSession();
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    CommandSnippet snippet;
    snippet.command = u"shutdown -h now"_s;
    // Calls run() directly with a snippet that was never saved, so the question depends on the
    // command alone and not on the store or list.
    tool.run(snippet);
    QVERIFY(tool.confirmation());
    buttonWithText(tool.confirmation(), u"取消"_s)->click();
    QVERIFY(sent().isEmpty());
    QCOMPARE(tool.dangerousSnippet(), std::nullopt);

    // Confirmed after the tab left connected: nothing is typed, the dialog closes.
    tool.run(snippet);
    // The session drops while the box is open, so the connection has to be checked again when the
    // answer arrives, not just when the question is asked.
    session->disconnect();
    buttonWithText(tool.confirmation(), u"确认发送"_s)->click();
    QVERIFY(sent().isEmpty());
    QCOMPARE(tool.dangerousSnippet(), std::nullopt);
}

void WorkbenchToolTests::quickCommandsSendWhileConnectedOnly()
{
    auto session = connectedSession();
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    CommandSnippet snippet;
    snippet.command = u"id"_s;
    tool.store()->save(snippet);
    QVERIFY(tool.quickCommands()->isEnabled());
    buttonWithText(tool.quickCommands(), u"发送 df -h"_s)->click();
    // Only the command is typed; the "发送" in front of it belongs to the button's label.
    QCOMPARE(sent(), QStringList{u"df -h\n"_s});

    session->disconnect();
    QVERIFY(!tool.quickCommands()->isEnabled());
    // The button is looked up again by id instead of being kept from before, so the check holds
    // even if the list rebuilds its rows.
    QVERIFY(!tool.list()->sendButton(snippet.id)->isEnabled());
    // Saving and deleting still work.
    tool.list()->deleteButton(snippet.id)->click();
    QVERIFY(tool.store()->snippets().isEmpty());
}

void WorkbenchToolTests::placeholderFollowsList()
{
    auto session = connectedSession();
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    // isVisible() is false for any child of a window that is not shown. Without this the first
    // check would fail and the later "not visible" one would prove nothing.
    tool.show();
    QVERIFY(tool.placeholder()->isVisible());
    QCOMPARE(tool.placeholder()->title(), u"暂无命令片段"_s);
    CommandSnippet snippet;
    snippet.command = u"id"_s;
    tool.store()->save(snippet);
    QVERIFY(!tool.placeholder()->isVisible());
    tool.store()->remove(snippet);
    QVERIFY(tool.placeholder()->isVisible());
}

// The terminal pane's panel and the commands tool take the application's
// one store: what one saves the other lists at once, and no write through
// one drops what the other saved.
void WorkbenchToolTests::panelAndToolShareOneStore()
{
    auto session = connectedSession();
    TerminalPane pane(session.get(), m_snippets.get(), {}, {});
    CommandToolPlaceholder tool(session.get(), m_snippets.get());
    QCOMPARE(pane.snippetStore(), tool.store());
    pane.snippetsButton()->click();
    CommandSnippetView *panel = pane.snippetPanel();
    panel->nameField()->setText(u"list"_s);
    panel->commandField()->setPlainText(u"ls -la"_s);
    panel->saveButton()->click();
    QCOMPARE(tool.list()->shownSections().size(), 1);
    tool.nameField()->setText(u"disk"_s);
    tool.commandField()->setPlainText(u"df -h"_s);
    tool.saveButton()->click();
    // Both snippets were saved without touching the group field, and they land in one section, so
    // panel and tool start from the same group.
    QCOMPARE(panel->list()->shownSections().constFirst().snippets.size(), 2);
    const auto onDisk = CommandSnippetCodec::decodeList([this] {
        // Reads the file afresh instead of asking the store, so the comparison below sets memory
        // against what was really written.
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    QVERIFY(onDisk);
    QCOMPARE(*onDisk, m_snippets->snippets());
    // Equality alone would also hold if both sides had lost a snippet. With separate lists, the
    // tool's save would have left just "disk" in the file.
    QCOMPARE(onDisk->size(), 2);
}

void WorkbenchToolTests::failedWriteShowsInTheList()
{
    // The file's folder cannot be made: its parent is a plain file.
    QFile blocker(m_dir->filePath(u"blocker"_s));
    // Opening for writing creates the file. A plain file in the folder's place blocks the write
    // for every user, whereas removed permissions would not stop root.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto session = connectedSession();
    CommandSnippetStore blocked(m_dir->filePath(u"blocker/TovikSSH/snippets.json"_s));
    CommandToolPlaceholder tool(session.get(), &blocked);
    tool.show();
    QVERIFY(!tool.list()->errorLine()->isVisible());
    tool.nameField()->setText(u"list"_s);
    tool.commandField()->setPlainText(u"ls"_s);
    tool.saveButton()->click();
    QVERIFY(tool.store()->errorMessage().has_value());
    QVERIFY(tool.list()->errorLine()->isVisible());
    // Only the fixed start is compared; the rest of the message is left open.
    QVERIFY(tool.list()->errorLine()->text().startsWith(u"保存命令片段失败："_s));
    // Kept in memory all the same.
    QCOMPARE(tool.store()->snippets().size(), 1);
}

// Provides main() with the QApplication that widgets need before they are built. The .moc include
// that follows is required because a Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(WorkbenchToolTests)
#include "WorkbenchToolTests.moc"
