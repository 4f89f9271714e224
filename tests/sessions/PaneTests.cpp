// The terminal pane and its snippet panel: the header per state, the
// countdown and failure, the appearance menu shared by every pane, the
// snippet panel's form and list, the dangerous-command confirmation, and
// the terminal view that stays the runtime's when the pane goes.

#include "Buttons.h"
#include "CatSession.h"
#include "CommandSnippetStore.h"
#include "CommandSnippetView.h"
#include "ElidingLabel.h"
#include "FakeRuntime.h"
#include "NamedColors.h"
#include "Profiles.h"
#include "SessionTerminalRuntime.h"
#include "ShownText.h"
#include "SnippetListView.h"
#include "StatusDot.h"
#include "TerminalAppearance.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "TovikProcessTerminalView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Searches depth first for an exact text and gives the first match in menu order, or null. Tests
// that call trigger() on the result straight away rely on the entry being there.
QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

using TestSupport::buttonWithText;
using TestSupport::profileNamed;

// The command doubles as the name. The default group is the one the panels in these tests are
// opened with, so such snippets fall into the preset section.
CommandSnippet snippet(const QString &command, const QString &group = u"常用"_s)
{
    CommandSnippet s;
    s.name = command;
    s.command = command;
    s.group = group;
    return s;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so none
// sees another's settings or snippets. Tests declare the session before its pane: locals go in
// reverse order, and the pane must not outlive the session it shows.
class PaneTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void headerFollowsState();
    void countdownAndFailureShowTogether();
    void failureWrapsOnlyWithoutRoom();
    void longNoticeShortensWithinTheBar();
    void fontSizeSteps();
    void fontSizeFromOutside_data();
    void fontSizeFromOutside();
    void themeReachesEveryPane();
    void unknownThemeIsDeepBlue();

    void panelFormAndSections();
    void panelSendsAndCloses();
    void dangerousSnippetAsksOverThePanel();
    void dangerousCommandShowsLiterally();
    void panelLeavesTheKeyboardToTheTerminal();
    void typingTheNextSnippetTouchesNoRow();
    void rowButtonsAreReachedThroughTheirRow();

    void terminalStaysWithItsRuntime();
    void terminalTakesTheKeyboard();

private:
    std::unique_ptr<TerminalSession> fakeSession();
    std::unique_ptr<TerminalPane> pane(TerminalSession *session);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<CommandSnippetStore> m_snippets;
    // Shared with the fake runtimes, so what they were asked to send can still be read after a
    // runtime has gone.
    std::shared_ptr<FakeRuntimeLog> m_log;
    // Counts the pane's calls to its reconnect callback; m_edits does the same for the edit
    // callback.
    int m_reconnects = 0;
    int m_edits = 0;
};

void PaneTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The application's own settings (in this test's private home): every
    // terminal follows those.
    m_settings = std::make_unique<QSettings>();
    // Removes the font size and theme an earlier test stored, so a pane starts from the defaults
    // of 13 and deep blue unless the test stores others first.
    m_settings->clear();
    m_snippets = std::make_unique<CommandSnippetStore>(m_dir->filePath(u"snippets.json"_s));
    m_log = std::make_shared<FakeRuntimeLog>();
    m_reconnects = 0;
    m_edits = 0;
}

void PaneTests::cleanup()
{
    m_settings.reset();
    // The store goes before the directory that its file lies in.
    m_snippets.reset();
    m_dir.reset();
}

std::unique_ptr<TerminalSession> PaneTests::fakeSession()
{
    // With the fake makers connect() starts no process and nothing reports back, so a test moves
    // the state itself through markReady(), fail() and markTerminated().
    auto session = std::make_unique<TerminalSession>(profileNamed(u"web"_s, u"127.0.0.1"_s), std::nullopt, std::nullopt, TerminalCommandMaker{},
                                                     fakeMakers(m_log));
    session->setReconnectTick(std::chrono::hours(1)); // the countdown stays where it starts
    return session;
}

std::unique_ptr<TerminalPane> PaneTests::pane(TerminalSession *session)
{
    // Both callbacks only count. There is no parent, so the returned pointer is the sole owner
    // until a test releases it into a layout.
    return std::make_unique<TerminalPane>(
        session, m_snippets.get(), [this] { ++m_reconnects; }, [this] { ++m_edits; }, nullptr);
}

void PaneTests::headerFollowsState()
{
    auto session = fakeSession();
    auto view = pane(session.get());
    struct Expect {
        StatusDot::Kind dot;
        bool failure;
        bool reconnect;
    };
    // The pane is never shown here, so isVisible() would be false throughout; isVisibleTo() tells
    // whether a widget would appear if the pane did. A failed comparison leaves only the lambda,
    // and the later steps still run.
    auto check = [&](const Expect &e) {
        QCOMPARE(view->statusDot()->kind(), e.dot);
        QCOMPARE(view->failureLabel()->isVisibleTo(view.get()), e.failure);
        QCOMPARE(view->editConfigurationButton()->isVisibleTo(view.get()), e.failure);
        QCOMPARE(view->reconnectButton()->isEnabled(), e.reconnect);
        QCOMPARE(view->statusLabel()->fullText(), session->statusLabel());
    };
    // Reconnect is offered in every state checked here except while connecting. The edit button
    // comes and goes with the failure text.
    check({StatusDot::Kind::disconnected, false, true});
    session->connect();
    check({StatusDot::Kind::connecting, false, false});
    // Reports to the session name the generation they speak for. It is read after connect(),
    // because connecting starts a new one.
    session->markReady(session->generation());
    check({StatusDot::Kind::connected, false, true});
    session->fail(session->generation(), u"认证失败"_s);
    check({StatusDot::Kind::failed, true, true});
    QCOMPARE(view->failureLabel()->text(), u"认证失败"_s);
    QCOMPARE(ShownText::toolTipOf(view->failureLabel()), u"认证失败"_s);
    session->disconnect();
    check({StatusDot::Kind::disconnected, false, true});

    // The button only calls the callback; the pane does not reconnect the session itself.
    view->reconnectButton()->click();
    QCOMPARE(m_reconnects, 1);
}

void PaneTests::countdownAndFailureShowTogether()
{
    auto session = fakeSession();
    auto view = pane(session.get());
    session->connect();
    session->markTerminated(1, session->generation(), std::nullopt);
    QVERIFY(session->state().isFailed());
    // The countdown is an optional, and this check stops the test before the text below would read
    // an empty one.
    QVERIFY(session->reconnectCountdown());
    QVERIFY(view->countdownLabel()->isVisibleTo(view.get()));
    // The seconds come first and the number of the attempt second. Both are taken from the
    // session, so the test does not depend on how long the first wait is.
    QCOMPARE(view->countdownLabel()->text(), QString::number(*session->reconnectCountdown()) +
                                                 u" 秒后重连（第 "_s +
                                                 QString::number(session->reconnectAttempt()) + u" 次）"_s);
    QVERIFY(view->failureLabel()->isVisibleTo(view.get()));
    QVERIFY(view->editConfigurationButton()->isVisibleTo(view.get()));
    view->editConfigurationButton()->click();
    QCOMPARE(m_edits, 1);
    // A long message is cut to two lines; the tooltip keeps all of it.
    const QString longMessage = QString(u"很长的失败原因。"_s).repeated(40);
    // Eight characters repeated forty times make 320, far more than two lines hold. The limit is
    // measured in the label's own line spacing, so it holds for whatever font is in use.
    session->fail(session->generation(), longMessage);
    QVERIFY(view->failureLabel()->maximumHeight() <= 2 * view->failureLabel()->fontMetrics().lineSpacing());
    QCOMPARE(ShownText::toolTipOf(view->failureLabel()), longMessage);
}

// With the countdown, the buttons and the sentence side by side, the
// sentence takes one line while the bar has room for it.
void PaneTests::failureWrapsOnlyWithoutRoom()
{
    auto session = fakeSession();
    auto view = pane(session.get());
    session->connect();
    session->markTerminated(1, session->generation(), std::nullopt);
    const QString message = u"网络连接失败，请检查地址、端口和网络。"_s;
    // A failure reported after the termination replaces the message but leaves the countdown
    // running, which is what crowds the bar.
    session->fail(session->generation(), message);
    QVERIFY(session->reconnectCountdown());
    view->resize(1100, 500);
    view->show();
    // The layout gives its real widths only once the window is shown, so measuring waits for that.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QLabel *label = view->failureLabel();
    // The sentence's width in the label's own font is the yardstick for both window sizes, in
    // place of a number of pixels that would hold for one font only.
    const int oneLine = label->fontMetrics().horizontalAdvance(message);
    QTRY_VERIFY2(label->width() >= oneLine, qPrintable(u"%1 < %2"_s.arg(label->width()).arg(oneLine)));
    // Less than two line spacings means one line; asking for exactly one would fail on a label
    // that adds a margin.
    QVERIFY(label->heightForWidth(label->width()) < 2 * label->fontMetrics().lineSpacing());

    // Narrow: it wraps within the bar instead.
    view->resize(620, 500);
    QTRY_VERIFY(label->width() < oneLine);
    // Wrapping has to keep the text clear of the button: a label that ran on under it would also
    // be narrower than the sentence.
    QVERIFY(label->geometry().right() < view->editConfigurationButton()->geometry().left());
}

// That the saved password was refused is longer than the bar of a small
// window: it ends in "…" before the buttons, and its tooltip says it whole.
// The state before it stays whole, also beside a failure and a countdown.
void PaneTests::longNoticeShortensWithinTheBar()
{
    auto session = fakeSession();
    auto view = pane(session.get());
    session->connect();
    // The session is connecting and never marked ready, so its label is the waiting state with
    // this notice behind it. The runtime's own text is used, so the real sentence is what gets
    // measured.
    session->setPasswordNotice(session->generation(), SessionTerminalRuntime::savedPasswordRefusedText());
    // Taken from the session, since the label's text() is the shortened form once room runs out.
    const QString whole = session->statusLabel();
    QVERIFY(whole.contains(u"请在终端中输入密码"_s));
    view->resize(500, 400);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    ElidingLabel *label = view->statusLabel();
    // The resize takes effect only when events run, so the check is repeated until the text has
    // been cut.
    QTRY_VERIFY(label->text().endsWith(u'…'));
    // The cut must fall in the notice and leave the state before it readable.
    QVERIFY(label->text().startsWith(u"等待 SSH 认证 · "_s));
    QVERIFY(label->geometry().right() < view->reconnectButton()->geometry().left());
    QCOMPARE(ShownText::toolTipOf(label), whole);

    // With room it shows whole.
    view->resize(1400, 400);
    QTRY_COMPARE(label->text(), whole);

    // Narrow again before the failure arrives, so that the state, the countdown, the message and
    // the buttons compete for 500 pixels.
    view->resize(500, 400);
    session->markTerminated(1, session->generation(), std::nullopt);
    session->fail(session->generation(), u"网络连接失败，请检查地址、端口和网络。"_s);
    QVERIFY(session->reconnectCountdown());
    // Once the failure has its room in the bar.
    QTRY_VERIFY(view->failureLabel()->isVisible() && view->failureLabel()->width() > 0);
    // Lets layout work that is still queued finish, so the next line sees the final text and not
    // one from halfway.
    QCoreApplication::processEvents();
    // An exact comparison: the state must show without "…" and without the earlier notice.
    QCOMPARE(label->text(), u"连接失败"_s);
}

void PaneTests::fontSizeSteps()
{
    auto session = fakeSession();
    auto view = pane(session.get());
    QList<double> sizes;
    for (int i = 0; i < 5; ++i) {
        findAction(view->appearanceMenu(), u"减小字号"_s)->trigger();
        sizes << TerminalAppearance::fontSize(m_settings.get());
    }
    // From the default of 13 the steps give 12, 11, 10 and 9; the fifth stays at 9, the menu's
    // lower limit.
    QCOMPARE(sizes, (QList<double>{12, 11, 10, 9, 9}));
    // Nineteen steps up from 9 reach exactly 28, the menu's upper limit.
    for (int i = 0; i < 19; ++i)
        findAction(view->appearanceMenu(), u"增大字号"_s)->trigger();
    QCOMPARE(TerminalAppearance::fontSize(m_settings.get()), 28.0);
    QVERIFY(findAction(view->appearanceMenu(), u"当前字号：28"_s));
    QCOMPARE(view->terminal()->font().pointSizeF(), 28.0);
}

void PaneTests::fontSizeFromOutside_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("afterDecrease");
    QTest::addColumn<double>("afterIncrease");
    // The menu drops the fraction and shows 9. One step down would be 8.5 and is held at 9, while
    // one step up keeps the fraction and gives 10.5.
    QTest::newRow("9.5") << QVariant(9.5) << u"当前字号：9"_s << 9.0 << 10.5;
    // A size above the menu's limit of 28 is kept until the user steps. Down gives 39, as the
    // upper limit does not apply in that direction; up would be 41 and is brought back to 28.
    QTest::newRow("40 is used as it is") << QVariant(40.0) << u"当前字号：40"_s << 39.0 << 28.0;
    // Text that is no number counts as the default of 13, and both steps start from there.
    QTest::newRow("not a number") << QVariant(u"abc"_s) << u"当前字号：13"_s << 12.0 << 14.0;
}

void PaneTests::fontSizeFromOutside()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(double, afterDecrease);
    QFETCH(double, afterIncrease);
    // Written straight to the settings, past the setters of TerminalAppearance, and before the
    // pane is made, so the pane meets it as a value from outside. QSettings objects for the same
    // file in one process see each other's changes at once.
    m_settings->setValue(u"terminalFontSize"_s, stored);
    auto session = fakeSession();
    auto view = pane(session.get());
    QVERIFY2(findAction(view->appearanceMenu(), shown), qPrintable(shown));
    findAction(view->appearanceMenu(), u"减小字号"_s)->trigger();
    QCOMPARE(TerminalAppearance::fontSize(m_settings.get()), afterDecrease);
    // The decrease has overwritten the value, so it is put back. The increase must read the
    // settings at that moment: for 9.5 it gives 10.5, whereas a size remembered from the decrease,
    // 9, would give 10.
    m_settings->setValue(u"terminalFontSize"_s, stored);
    findAction(view->appearanceMenu(), u"增大字号"_s)->trigger();
    QCOMPARE(TerminalAppearance::fontSize(m_settings.get()), afterIncrease);
    // An infinite size has no whole number to show, so the text falls back to a dash. This does
    // not depend on the row.
    QCOMPARE(TerminalPane::fontSizeText(qInf()), u"当前字号：—"_s);
}

void PaneTests::themeReachesEveryPane()
{
    auto first = fakeSession();
    auto second = fakeSession();
    auto one = pane(first.get());
    auto two = pane(second.get());
    QAction *black = findAction(one->appearanceMenu(), u"黑色"_s);
    QVERIFY(black);
    // Chosen in the first pane's menu only; the loop below expects both terminals to follow.
    black->trigger();
    QCOMPARE(m_settings->value(u"terminalTheme"_s).toString(), u"黑色"_s);
    for (TerminalPane *p : {one.get(), two.get()}) {
        QCOMPARE(p->terminal()->defaultBackground(), QColor(Qt::black));
        QCOMPARE(p->terminal()->defaultForeground(), QColor(Qt::white));
        QCOMPARE(p->terminal()->cursorColor(), NamedColors::green());
    }
    // The check mark must follow too, not just the colours, in the menu where nothing was chosen.
    QVERIFY(findAction(two->appearanceMenu(), u"黑色"_s)->isChecked());

    // The same in the other direction, from the second pane to the first. The background comes
    // from theme(), because the light theme depends on the palette.
    findAction(two->appearanceMenu(), u"浅色"_s)->trigger();
    QCOMPARE(one->terminal()->defaultBackground(), TerminalAppearance::theme(u"浅色"_s).background);
    QCOMPARE(one->terminal()->cursorColor(), NamedColors::blue());
}

void PaneTests::unknownThemeIsDeepBlue()
{
    m_settings->setValue(u"terminalTheme"_s, u"紫色"_s);
    auto session = fakeSession();
    auto view = pane(session.get());
    const TerminalTheme deep = TerminalAppearance::theme(u"深蓝"_s);
    QCOMPARE(view->terminal()->defaultBackground(), deep.background);
    QCOMPARE(view->terminal()->defaultForeground(), deep.foreground);
    // The colours fall back to deep blue, but the menu marks no theme as chosen, since the stored
    // name is none of them.
    for (const QString &name : TerminalAppearance::themeNames())
        QVERIFY(!findAction(view->appearanceMenu(), name)->isChecked());
}

void PaneTests::panelFormAndSections()
{
    CommandSnippetStore store(m_dir->filePath(u"panel.json"_s));
    // The second argument is called with a snippet to send; nothing is sent in this test, so it
    // stays empty. The last one presets the group field.
    CommandSnippetView panel(&store, {}, QString(), QString(), u"常用"_s);
    QCOMPARE(panel.size(), QSize(620, 520));
    QVERIFY(panel.list()->shownSections().isEmpty());
    // Saving needs both a command and a name that is more than blanks; the next steps supply them
    // one at a time.
    QVERIFY(!panel.saveButton()->isEnabled());
    panel.nameField()->setText(u"   "_s);
    QVERIFY(!panel.saveButton()->isEnabled());
    panel.commandField()->setPlainText(u"ls -la"_s);
    // A name of spaces is no name, as in the commands tool.
    QVERIFY(!panel.saveButton()->isEnabled());
    // A click on a disabled button does nothing, so the store must still be empty.
    panel.saveButton()->click();
    QVERIFY(store.snippets().isEmpty());
    // The command from above is still in its field, so this save needs only a name. The name is
    // stored with its blanks, and the later "list" becomes a second snippet with its own id, not a
    // replacement.
    panel.nameField()->setText(u" list "_s);
    panel.saveButton()->click();
    panel.nameField()->setText(u"list"_s);
    panel.commandField()->setPlainText(u"ls -la"_s);
    panel.saveButton()->click();
    QCOMPARE(store.snippets().size(), 2);
    QCOMPARE(store.snippets()[0].name, u" list "_s);
    QVERIFY(store.snippets()[0].id != store.snippets()[1].id);
    // After a save the name and command are emptied for the next snippet, while the group stays.
    QCOMPARE(panel.nameField()->text(), QString());
    QCOMPARE(panel.commandField()->toPlainText(), QString());
    QCOMPARE(panel.groupField()->text(), u"常用"_s);

    panel.groupField()->setText(u"Ops"_s);
    panel.nameField()->setText(u"multi"_s);
    panel.commandField()->setPlainText(u"echo one\necho two"_s);
    panel.saveButton()->click();
    QStringList groups;
    for (const auto &section : panel.list()->shownSections())
        groups << section.group;
    // Sections do not follow the order of saving: the Ops snippet was saved last and its section
    // comes first.
    QCOMPARE(groups, (QStringList{u"Ops"_s, u"常用"_s}));
    // Several lines keep their text in the store; the row shows one line.
    QCOMPARE(store.snippets().last().command, u"echo one\necho two"_s);

    // Deleting the last snippet of a group removes its section.
    panel.list()->deleteButton(store.snippets().last().id)->click();
    // The deleted snippet was the only one in Ops; the two others keep their section.
    QCOMPARE(panel.list()->shownSections().size(), 1);
}

void PaneTests::panelSendsAndCloses()
{
    auto session = fakeSession();
    session->connect();
    // The session has to be ready, since a send while it is not connected is dropped, as the
    // second half shows.
    session->markReady(session->generation());
    auto view = pane(session.get());
    view->show();
    view->snippetStore()->save(snippet(u"ls -la"_s));
    view->snippetsButton()->click();
    QVERIFY(view->showsSnippets());
    QCOMPARE(view->snippetPanel()->groupField()->text(), u"常用"_s);
    view->snippetPanel()->list()->sendButton(view->snippetStore()->snippets()[0].id)->click();
    // The line feed is added on sending, so the shell runs the command at once.
    QCOMPARE(m_log->sent, QStringList{u"ls -la\n"_s});
    QVERIFY(!view->showsSnippets());

    // Not connected: nothing is written, the panel closes all the same.
    session->disconnect();
    view->snippetsButton()->click();
    view->snippetPanel()->list()->sendButton(view->snippetStore()->snippets()[0].id)->click();
    // Still the one entry from the first send: the second added nothing.
    QCOMPARE(m_log->sent.size(), 1);
    QVERIFY(!view->showsSnippets());

    // Closing by its own button.
    view->snippetsButton()->click();
    view->snippetPanel()->closeButton()->click();
    QVERIFY(!view->showsSnippets());
}

void PaneTests::dangerousSnippetAsksOverThePanel()
{
    auto session = fakeSession();
    session->connect();
    session->markReady(session->generation());
    auto view = pane(session.get());
    view->show();
    view->snippetStore()->save(snippet(u"sudo reboot"_s));
    const QUuid id = view->snippetStore()->snippets()[0].id;
    view->snippetsButton()->click();
    view->snippetPanel()->list()->sendButton(id)->click();
    // The click only raises the question; the command must not have gone out before the answer.
    QVERIFY(m_log->sent.isEmpty());
    QVERIFY(view->confirmation());
    // The question is a child of the panel and not of the pane, so it stays above the panel that
    // is open at that moment.
    QCOMPARE(view->confirmation()->parentWidget(), view->snippetPanel());
    QCOMPARE(view->confirmation()->text(), u"执行危险命令？"_s);
    QCOMPARE(view->confirmation()->informativeText(), u"sudo reboot"_s);

    // Cancelling drops the pending snippet but keeps the panel open, so the user can pick another.
    buttonWithText(view->confirmation(), u"取消"_s)->click();
    QVERIFY(m_log->sent.isEmpty());
    QVERIFY(view->showsSnippets());
    QCOMPARE(view->dangerousSnippet(), std::nullopt);

    // The same snippet has to ask again, as an earlier answer is not remembered. Confirming then
    // sends it and closes the panel, like a harmless one.
    view->snippetPanel()->list()->sendButton(id)->click();
    buttonWithText(view->confirmation(), u"确认发送"_s)->click();
    QCOMPARE(m_log->sent, QStringList{u"sudo reboot\n"_s});
    QVERIFY(!view->showsSnippets());
}

void PaneTests::dangerousCommandShowsLiterally()
{
    auto session = fakeSession();
    session->connect();
    session->markReady(session->generation());
    auto view = pane(session.get());
    view->show();
    // A Qt label that takes text for markup would hide these tags, and the user would confirm
    // something other than what is sent.
    const QString command = u"sudo reboot <img src=\"/usr/share/pixmaps/debian-logo.png\"><b>now</b>"_s;
    m_snippets->save(snippet(command));
    view->snippetsButton()->click();
    view->snippetPanel()->list()->sendButton(m_snippets->snippets()[0].id)->click();
    QVERIFY(view->confirmation());
    // The text property would hold the tags in either case, so the check looks at the text
    // gathered from under the box.
    const QString shown = ShownText::under(view->confirmation());
    QVERIFY2(shown.contains(command), qPrintable(shown));
    // Return presses the default button, so a hasty key must cancel and not send.
    QCOMPARE(view->confirmation()->defaultButton()->text(), u"取消"_s);
}

// Return in the panel sends nothing the user did not pick, and once the
// panel closes (by a send or by itself) typing reaches the shell again.
void PaneTests::panelLeavesTheKeyboardToTheTerminal()
{
    auto session = fakeSession();
    session->connect();
    session->markReady(session->generation());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The layout hands the pane to the window, which then deletes it; hence the release. The
    // window is declared after the session and so goes first.
    TerminalPane *view = pane(session.get()).release();
    layout->addWidget(view);
    window.show();
    // Only an active window has keyboard focus, so the checks below need this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    m_snippets->save(snippet(u"ls -la"_s));
    const QUuid id = m_snippets->snippets()[0].id;

    QTest::mouseClick(view->snippetsButton(), Qt::LeftButton);
    CommandSnippetView *panel = view->snippetPanel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QCOMPARE(panel->focusWidget(), panel->nameField());
    // In a dialog, Return presses a default or auto-default button, and push buttons there are
    // auto-default unless told otherwise. With a send button among them, Return could send a
    // snippet.
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        QVERIFY2(!button->isDefault(), qPrintable(button->text()));
        QVERIFY2(!button->autoDefault(), qPrintable(button->text()));
    }
    QTest::keyClick(panel, Qt::Key_Return);
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    QVERIFY(m_log->sent.isEmpty());
    QVERIFY(view->showsSnippets());

    QTest::mouseClick(panel->list()->sendButton(id), Qt::LeftButton);
    QCOMPARE(m_log->sent, QStringList{u"ls -la\n"_s});
    QVERIFY(!view->showsSnippets());
    // Asks the window which widget holds its focus, not the application, so the answer does not
    // hang on the window being active again after the panel closed.
    QTRY_COMPARE(window.focusWidget(), view->terminal());

    // Closed with Escape: the same.
    view->terminal()->clearFocus();
    // The terminal's focus was cleared just before, so the check after Escape cannot pass on what
    // the first close left behind.
    QTest::mouseClick(view->snippetsButton(), Qt::LeftButton);
    QVERIFY(view->showsSnippets());
    QTest::keyClick(view->snippetPanel(), Qt::Key_Escape);
    QVERIFY(!view->showsSnippets());
    QTRY_COMPARE(window.focusWidget(), view->terminal());
    QCOMPARE(m_log->sent.size(), 1);
}

// After a save the keyboard is in the name field, and the next snippet
// typed as one would (name, Tab, group, Tab, command, Tab, Space on save)
// sends and deletes nothing: Tab never lands on a row's button.
void PaneTests::typingTheNextSnippetTouchesNoRow()
{
    CommandSnippetStore store(m_dir->filePath(u"typed.json"_s));
    store.save(snippet(u"df -h / | tail -1"_s));
    QStringList run;
    // Collects each command the panel asks to send. The list is declared before the panel because
    // the callback holds a reference to it.
    CommandSnippetView panel(&store, [&run](const CommandSnippet &s) { run << s.command; }, QString(), QString(),
                             u"常用"_s);
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    QTRY_COMPARE(QApplication::focusWidget(), panel.nameField());
    // Keys go to whatever has the focus, not to a named field, so a wrong Tab order puts the text
    // in the wrong place, as it would for a user. The group is passed over and keeps its preset.
    const auto typeSnippet = [&panel](const QString &name, const QString &command) {
        QTest::keyClicks(QApplication::focusWidget(), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), panel.commandField());
        QTest::keyClicks(QApplication::focusWidget(), command);
        // A plain text editor normally takes Tab as a character, so the command field must be set
        // to pass it on; otherwise the focus would stay there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), panel.saveButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    };
    typeSnippet(u"disk"_s, u"df -h"_s);
    QCOMPARE(store.snippets().size(), 2);
    // Saving returns the focus to the name field, which lets the second snippet follow without the
    // mouse.
    QCOMPARE(QApplication::focusWidget(), panel.nameField());
    typeSnippet(u"list all"_s, u"ls -la ~"_s);
    QCOMPARE(store.snippets().size(), 3);
    QCOMPARE(store.snippets().last().name, u"list all"_s);
    QCOMPARE(QApplication::focusWidget(), panel.nameField());
    QVERIFY(run.isEmpty());

    // Round the whole panel by Tab: the list is one stop, no row button is.
    QList<QWidget *> stops;
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget();
    }
    // Shows that the round really reached the list; without this, finding no row button among the
    // stops would prove nothing.
    QVERIFY(stops.contains(panel.list()->rowList()));
    for (const CommandSnippet &s : store.snippets()) {
        QVERIFY(!stops.contains(panel.list()->sendButton(s.id)));
        QVERIFY(!stops.contains(panel.list()->deleteButton(s.id)));
    }
    // Space and Return on the list act on no row.
    panel.list()->rowList()->setFocus(Qt::TabFocusReason);
    // These keys usually press something. The counts below show that they neither delete nor send
    // a snippet.
    QTest::keyClick(panel.list()->rowList(), Qt::Key_Space);
    QTest::keyClick(panel.list()->rowList(), Qt::Key_Return);
    QCOMPARE(store.snippets().size(), 3);
    QVERIFY(run.isEmpty());
}

// The arrows move the row's mark; Right enters the marked row's buttons,
// Left leaves them; a delete leaves the keyboard on the list.
void PaneTests::rowButtonsAreReachedThroughTheirRow()
{
    CommandSnippetStore store(m_dir->filePath(u"rows.json"_s));
    // All three share one group, so the rows stand in the order of the store and id(i) names row
    // i.
    for (const QString &command : {u"one"_s, u"two"_s, u"three"_s})
        store.save(snippet(command));
    QStringList run;
    CommandSnippetView panel(&store, [&run](const CommandSnippet &s) { run << s.command; }, QString(), QString(),
                             u"常用"_s);
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    SnippetListView *list = panel.list();
    QWidget *rows = list->rowList();
    const auto id = [&store](int i) { return store.snippets().at(i).id; };
    rows->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(rows->hasFocus());
    // Giving the list the focus marks the first row without a key press.
    QCOMPARE(list->markedSnippet(), std::optional(id(0)));
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Down);
    QCOMPARE(list->markedSnippet(), std::optional(id(2)));
    QTest::keyClick(rows, Qt::Key_Down); // stays on the last
    QCOMPARE(list->markedSnippet(), std::optional(id(2)));
    QTest::keyClick(rows, Qt::Key_Home);
    QCOMPARE(list->markedSnippet(), std::optional(id(0)));
    // End and then Up lands on the middle row, which differs from both ends, so acting on the
    // wrong row would show below.
    QTest::keyClick(rows, Qt::Key_End);
    QTest::keyClick(rows, Qt::Key_Up);
    QCOMPARE(list->markedSnippet(), std::optional(id(1)));

    // Right goes from the row to its send button and then to its delete button; Left goes back the
    // same way and finally to the list. Space presses the button with the focus, here the send
    // button of "two".
    QTest::keyClick(rows, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), list->sendButton(id(1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), list->deleteButton(id(1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(run, QStringList{u"two"_s});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), rows);

    // Kept before the delete: afterwards id(1) would name "three".
    const QUuid gone = id(1);
    QTest::keyClick(rows, Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(store.snippets().size(), 2);
    // An id without a row gives a null button.
    QVERIFY(!list->deleteButton(gone));
    // The focus was on the button that has just gone, so the list must take it over or the arrow
    // keys would reach nothing.
    QTRY_COMPARE(QApplication::focusWidget(), rows);
}

void PaneTests::terminalStaysWithItsRuntime()
{
    // A real runtime, so the view has something to keep.
    TestSupport::CatSession cat;
    TerminalSession &session = cat.session;
    session.connect();
    QVERIFY(session.runtime());
    // A QPointer, so that a view deleted along with its pane reads as null in the checks after the
    // reset.
    QPointer<TovikProcessTerminalView> runtimeView = session.runtime()->view();

    auto first = pane(&session);
    QCOMPARE(first->terminal(), runtimeView.data());
    // The identity is the session's id and its generation, joined by a dash. The first connect()
    // makes that generation 1, and a later change of it tells that another terminal is shown.
    QCOMPARE(first->terminalIdentity(), session.id().toString(QUuid::WithoutBraces) + u"-1"_s);
    QCOMPARE(runtimeView->accessibleName(), u"web 终端"_s);
    first.reset(); // switching tabs tears the pane down
    QVERIFY(runtimeView);
    QVERIFY(runtimeView->isProcessRunning());

    auto second = pane(&session);
    QCOMPARE(second->terminal(), runtimeView.data());

    // A new generation shows the new runtime's view; a disconnect an empty one.
    session.connect();
    QTRY_COMPARE(second->terminal(), session.runtime()->view());
    // The old view may be deleted by now. The pointer is then null, which still differs from the
    // new terminal.
    QVERIFY(second->terminal() != runtimeView.data());
    session.disconnect();
    // The pane switches only when events run, so the identity is checked repeatedly until it
    // carries the session's current generation.
    QTRY_VERIFY(second->terminalIdentity().endsWith(u'-' + QString::number(session.generation())));
    QVERIFY(second->terminal());
    // After a disconnect the pane holds an empty terminal and not none, so callers of terminal()
    // still get a widget.
    QVERIFY(!qobject_cast<TovikProcessTerminalView *>(second->terminal())->isProcessRunning());
}

void PaneTests::terminalTakesTheKeyboard()
{
    TestSupport::CatSession cat;
    TerminalSession &session = cat.session;
    session.connect();

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A second widget that can hold the keyboard, standing in the same window as the pane.
    auto *search = new QLineEdit;
    layout->addWidget(search);
    TerminalPane *view = pane(&session).release();
    layout->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A tab brought to the front: typing goes to its shell.
    QTRY_VERIFY(view->terminal()->hasFocus());

    // A reconnect while the user types elsewhere leaves the keyboard there...
    search->setFocus();
    // The focus must really have moved before the reconnect, since where it is at that time
    // decides whether the new terminal gets it.
    QTRY_VERIFY(search->hasFocus());
    session.connect();
    // Waits for the new terminal to be in place; before that the focus check would say nothing
    // about the switch.
    QTRY_COMPARE(view->terminal(), session.runtime()->view());
    // What the switch queued has run: the keyboard stayed.
    QCoreApplication::processEvents();
    QVERIFY(search->hasFocus());

    // ...and one while the terminal had it gives it to the new terminal.
    view->terminal()->setFocus();
    // Again settled first: now the terminal about to be replaced holds the keyboard, and its
    // successor has to receive it.
    QTRY_VERIFY(view->terminal()->hasFocus());
    session.connect();
    QTRY_COMPARE(view->terminal(), session.runtime()->view());
    QTRY_VERIFY(view->terminal()->hasFocus());
    session.disconnect();
}

QTEST_MAIN(PaneTests)
#include "PaneTests.moc"
