// The desktop view and its file-transfer sheet, offscreen, against the
// scripted helper: which screen shows when, what the prompts say and do,
// the toolbar's Ctrl-Alt-Del, and the sheet's texts, messages, typed path
// and sharing switch.

#include "ConnectedTab.h"
#include "ElidingLabel.h"
#include "EmptyStateView.h"
#include "RDPDesktopCanvas.h"
#include "RDPDesktopView.h"
#include "RDPFileTransferSheet.h"
#include "RDPFingerprintText.h"
#include "RDPInputView.h"
#include "RDPSharedFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;
using Screen = RDPDesktopView::Screen;
// QtTest keeps each data column as a meta type, so the three types that screenForState_data() puts
// in columns are declared to Qt here.
Q_DECLARE_METATYPE(ConnectionState)
Q_DECLARE_METATYPE(RDPDesktopView::Screen)
Q_DECLARE_METATYPE(RDPDesktopView::RuntimeFacts)

namespace {

// An upper bound, not a delay: qWaitFor() and the QTRY macros go on as soon as their condition
// holds, so the whole ten seconds pass only when a test is about to fail.
constexpr int waitMs = 10000;

// Searches the whole tree below parent, and T has to match the widget's class as well as its
// object name. The names are therefore a contract with the view and the sheet. The warning puts a
// renamed or missing widget in the log before the null result is used.
template <typename T>
T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// The whole text, also of a label that shortens what it shows.
QString labelText(QWidget *parent, const QString &name)
{
    // An eliding label is asked for its full text first, so the comparisons don't depend on how
    // wide the window happens to be.
    auto *label = child<QLabel>(parent, name);
    if (auto *eliding = qobject_cast<ElidingLabel *>(label))
        return eliding->fullText();
    return label->text();
}

// Counts what the view asks of its owner. The callbacks hold this object's address, so it is
// declared before the view that gets them and has to outlive it.
struct ViewActions {
    int reconnects = 0;
    int edits = 0;
    QList<bool> presented;
    RDPDesktopView::Actions actions()
    {
        // Filled by position: reconnect, edit, then whether the transfer sheet is to be presented.
        return {[this] { ++reconnects; }, [this] { ++edits; }, [this](bool b) { presented << b; }};
    }
};

// A tab without a saved password, connecting, and its view once that shows
// the password prompt; the helper's script is the caller's.
struct PasswordPromptTab {
    // Having no password is what brings up the prompt, and the profile needs a port that answers
    // because the runtime probes it first. The tab stands before the view so that the view, which
    // holds a bare session pointer, is destroyed first.
    ScriptedHelper::Tab tab{ScriptedHelper::reachableProfile(), std::nullopt};
    std::unique_ptr<RDPDesktopView> view;

    // Connects before it builds the view, so the view has to pick up a session already under way.
    // With shown false the view stays hidden, yet its screen still has to change to the prompt.
    // Returns false if that takes longer than waitMs.
    bool open(bool shown = true)
    {
        tab->connect();
        view = std::make_unique<RDPDesktopView>(tab.session.get(), RDPDesktopView::Actions{});
        if (shown)
            view->show();
        return QTest::qWaitFor([this] { return view->screen() == Screen::password; }, waitMs);
    }
    // Only usable after open(), since there is no view to search before that.
    QLineEdit *field() const { return child<QLineEdit>(view.get(), u"rdpPassword"_s); }
};

} // namespace

// QtTest runs the private slots one after another in this order and feeds each x() from the
// x_data() beside it. The slots share no members, but they do share what lies outside the object:
// the helper's folder under the home directory, the clipboard and the data folder. Each test
// therefore sets up what it needs there itself.
class ViewTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screenForState_data();
    void screenForState();
    void progressWhileConnecting();
    void passwordPrompt();
    void submitAfterStopLaunchesNothing();
    void passwordLeavesNoHistory_data();
    void passwordLeavesNoHistory();
    void keyboardFollowsTheScreen();
    void fingerprintShowsWhole();
    void framesShownWhileTheViewIs();
    void certificatePrompt_data();
    void certificatePrompt();
    void connectedScreens();
    void failureAndDisconnected();
    void ctrlAltDel();
    void toolbarClickTakesGrabAndKeyboard_data();
    void toolbarClickTakesGrabAndKeyboard();
    void transferButton();

    void sheetTexts_data();
    void sheetTexts();
    void sheetTypesThePath();
    void sheetMessages();
    void sheetSwitchesSharing();
    void sheetSwitchFailure();
};

// The rows fix an order of precedence. A failed or disconnected state beats every fact; then comes
// the certificate, then the password, and the frame counts only once connected. Whatever is left
// is progress. For example, connected with {true, false, true} gives the certificate screen
// although there is a frame, while connecting with {false, false, true} gives progress.
void ViewTests::screenForState_data()
{
    using Facts = RDPDesktopView::RuntimeFacts;
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<Facts>("runtime");
    QTest::addColumn<Screen>("screen");
    // Facts are filled by position: certificate waiting, password needed, frame present.
    const Facts none;
    const Facts everything{true, true, true};
    const Facts frame{false, false, true};
    const Facts certificate{true, false, false};
    const Facts password{false, true, false};
    const auto failed = ConnectionState::failed(u"认证失败"_s);
    QTest::newRow("failed over everything") << failed << everything << Screen::failure;
    QTest::newRow("disconnected over everything") << ConnectionState::disconnected() << everything << Screen::disconnected;
    QTest::newRow("certificate over password") << ConnectionState::connecting() << Facts{true, true, false}
                                               << Screen::certificate;
    QTest::newRow("certificate over a frame") << ConnectionState::connected() << Facts{true, false, true}
                                              << Screen::certificate;
    QTest::newRow("certificate while connecting") << ConnectionState::connecting() << certificate << Screen::certificate;
    QTest::newRow("password over a frame") << ConnectionState::connected() << Facts{false, true, true} << Screen::password;
    QTest::newRow("password while connecting") << ConnectionState::connecting() << password << Screen::password;
    QTest::newRow("connected with a frame") << ConnectionState::connected() << frame << Screen::desktop;
    QTest::newRow("a frame before connected") << ConnectionState::connecting() << frame << Screen::progress;
    QTest::newRow("connected without a frame") << ConnectionState::connected() << none << Screen::progress;
    QTest::newRow("connecting, nothing yet") << ConnectionState::connecting() << none << Screen::progress;
}

void ViewTests::screenForState()
{
    QFETCH(ConnectionState, state);
    QFETCH(RDPDesktopView::RuntimeFacts, runtime);
    QFETCH(Screen, screen);
    // Called on the class, so the precedence is checked without a session, a helper or a widget.
    QCOMPARE(RDPDesktopView::screenFor(state, runtime), screen);
}

void ViewTests::progressWhileConnecting()
{
    // The helper takes the connect line and then stays alive without a word, which keeps the
    // session connecting for as long as the test needs.
    ScriptedHelper::script({"read", "hold"});
    ScriptedHelper::Tab tab;
    tab->connect();
    ViewActions actions;
    RDPDesktopView view(tab.session.get(), actions.actions());
    QCOMPARE(view.screen(), Screen::progress);
    QCOMPARE(labelText(&view, u"rdpProgressText"_s), u"正在连接 Windows…"_s);
    QCOMPARE(labelText(&view, u"rdpStatus"_s), u"正在连接远程桌面"_s);
    // The view is never shown here, so isVisible() would be false for every child and prove
    // nothing; isVisibleTo() tells whether the button would show along with the view.
    QVERIFY(!child<QToolButton>(&view, u"rdpCtrlAltDel"_s)->isVisibleTo(&view));
    child<QPushButton>(&view, u"rdpProgressCancel"_s)->click();
    // Compared without waiting: the cancel has to reach the session and change the screen within
    // the click itself.
    QCOMPARE(tab->state(), ConnectionState::disconnected());
    QCOMPARE(view.screen(), Screen::disconnected);
}

void ViewTests::passwordPrompt()
{
    // One read is enough for the connect line, which carries the password; the helper then holds,
    // so the session stays on the progress screen after the submit.
    ScriptedHelper::script({"read", "hold"});
    PasswordPromptTab prompt;
    QVERIFY(prompt.open());
    RDPDesktopView &view = *prompt.view;
    QCOMPARE(labelText(&view, u"rdpStatus"_s), u"等待 Windows 密码"_s);
    auto *field = prompt.field();
    auto *connect = child<QPushButton>(&view, u"rdpPasswordConnect"_s);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(field->placeholderText(), u"Windows 登录密码"_s);
    QVERIFY(!connect->isEnabled());
    QTest::keyClick(field, Qt::Key_Return); // an empty field submits nothing
    // Still needing a password shows that Return on the empty field went nowhere, although the
    // button that would stop a click was not involved.
    QVERIFY(prompt.tab.runtime()->needsPassword());

    // Spaces are a password like any other, submitted as typed.
    QTest::keyClicks(field, u"  "_s);
    QVERIFY(connect->isEnabled());
    connect->click();
    QVERIFY(field->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ScriptedHelper::input().size(), 1, waitMs);
    // The password is the last word of the connect line, in base64. Two spaces become "ICA=", so
    // the line ends in " ICA="; a trimmed password would leave nothing after the last space.
    QVERIFY(ScriptedHelper::input().first().endsWith(' ' + QByteArray("  ").toBase64()));
    QCOMPARE(view.screen(), Screen::progress);

    // Hidden, the field forgets what was typed.
    QTest::keyClicks(field, u"secret"_s);
    view.hide();
    QVERIFY(field->text().isEmpty());
}

void ViewTests::submitAfterStopLaunchesNothing()
{
    ScriptedHelper::script({"read", "hold"});
    PasswordPromptTab prompt;
    // The view stays hidden, so it cannot be hiding that empties the field below; that has to come
    // from submit().
    QVERIFY(prompt.open(false));
    auto *field = prompt.field();
    field->setText(u"pw"_s);
    prompt.tab.runtime()->stop();
    // Called directly, as if the submit came just after the runtime had stopped. It still has to
    // empty the field, but must not start a helper.
    prompt.view->submit();
    QVERIFY(field->text().isEmpty());
    // Nothing signals that a helper did not start, so this has to be a fixed wait. A helper notes
    // its pid as it starts, and script() removed older notes, so an empty "pid" speaks for this
    // submit alone.
    QTest::qWait(ScriptedHelper::noteMilliseconds);
    QVERIFY(ScriptedHelper::noted(u"pid"_s).isEmpty());

    // "取消连接" empties the field and disconnects.
    PasswordPromptTab other;
    QVERIFY(other.open(false));
    other.field()->setText(u"typed"_s);
    child<QPushButton>(other.view.get(), u"rdpPasswordCancel"_s)->click();
    QVERIFY(other.field()->text().isEmpty());
    QCOMPARE(other.tab->state(), ConnectionState::disconnected());
}

// Three ways for the prompt to go away. The test picks its action by this word and treats
// everything but "submit" and "cancel" as hiding, so a new row needs a branch of its own.
void ViewTests::passwordLeavesNoHistory_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("submitted") << u"submit"_s;
    QTest::newRow("cancelled") << u"cancel"_s;
    QTest::newRow("view hidden") << u"hide"_s;
}

// Emptied so that no undo brings the typed password back.
void ViewTests::passwordLeavesNoHistory()
{
    QFETCH(QString, how);
    ScriptedHelper::script({"read", "hold"});
    PasswordPromptTab prompt;
    QVERIFY(prompt.open());
    auto *field = prompt.field();
    // Typed key by key because setText() resets a QLineEdit's undo history, which would leave
    // nothing for the test to find.
    QTest::keyClicks(field, u"Secret-1"_s);
    if (how == u"submit"_s)
        QTest::keyClick(field, Qt::Key_Return);
    else if (how == u"cancel"_s)
        QTest::mouseClick(child<QPushButton>(prompt.view.get(), u"rdpPasswordCancel"_s), Qt::LeftButton);
    else
        prompt.view->hide();
    QVERIFY(field->text().isEmpty());
    // Empty text alone is not enough: QLineEdit::clear() can itself be undone, so the history has
    // to be gone too.
    QVERIFY(!field->isUndoAvailable());
    field->undo();
    QVERIFY(field->text().isEmpty());
}

// The password prompt's field has the keyboard whenever the prompt
// appears, whatever had it before; the desktop has it when it appears.
void ViewTests::keyboardFollowsTheScreen()
{
    ScriptedHelper::script({"read", "hold"});
    ScriptedHelper::Tab tab(ScriptedHelper::reachableProfile(), std::nullopt);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *search = new QLineEdit;
    column->addWidget(search);
    auto *view = new RDPDesktopView(tab.session.get(), {});
    column->addWidget(view);
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so without this wait the
    // focus checks below would fail for reasons that have nothing to do with the view.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    search->setFocus();

    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(view->screen(), Screen::password, waitMs);
    auto *field = child<QLineEdit>(view, u"rdpPassword"_s);
    QTRY_VERIFY(field->hasFocus());
    // Sent to whatever the application says has the focus, not to the field by name. If the prompt
    // had left the keyboard alone, the letters would land in the search field and both checks
    // below would fail.
    QTest::keyClicks(QApplication::focusWidget(), u"pw"_s);
    QCOMPARE(field->text(), u"pw"_s);
    QVERIFY(search->text().isEmpty());

    // Connected again (as when sharing is switched): the prompt comes back
    // while the search field has the keyboard, and takes it.
    QTest::keyClick(field, Qt::Key_Return);
    search->setFocus();
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(view->screen(), Screen::password, waitMs);
    QTRY_VERIFY(field->hasFocus());

    // A connection that shows its desktop gives the desktop the keyboard.
    ConnectedTab::Tab live;
    auto *desktop = new RDPDesktopView(live.session.get(), {});
    column->addWidget(desktop);
    desktop->show();
    search->setFocus();
    QVERIFY(live.connectNow({"read", "F 64 40 10 20 30 00", "drain"}));
    // The script holds its frame back until it has read another line; this key press makes sure
    // that one comes.
    live.runtime()->sendKey(30, true);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->screen(), Screen::desktop, waitMs);
    // The focus belongs to the input view inside the canvas, not to the canvas itself.
    QTRY_VERIFY(desktop->canvas()->inputView()->hasFocus());
}

void ViewTests::fingerprintShowsWhole()
{
    // Sixteen digits four times over make 64, or 32 pairs. With colons between the pairs that is
    // 64 + 31 = 95 characters, long enough to need more than one line in the prompt.
    ScriptedHelper::script({"read", "C " + QByteArray("0123456789ABCDEF").repeated(4), "read", "drain"});
    ScriptedHelper::Tab tab;
    tab->connect();
    RDPDesktopView view(tab.session.get(), {});
    view.resize(900, 700);
    view.show();
    QTRY_COMPARE_WITH_TIMEOUT(view.screen(), Screen::certificate, waitMs);
    auto *text = child<RDPFingerprintText>(&view, u"rdpFingerprint"_s);
    const QString fingerprint = *tab.runtime()->certificate();
    QCOMPARE(text->fingerprint(), fingerprint);

    // Within the prompt, each line a run of whole pairs, every line shown.
    QWidget *prompt = child<QWidget>(&view, u"rdpCertificatePrompt"_s);
    // The text's rectangle is moved into the prompt's coordinates so that the two can be compared;
    // a text box reaching past the prompt's edge would be cut off on screen.
    const QRect inPrompt(text->mapTo(prompt, QPoint(0, 0)), text->size());
    QVERIFY(prompt->contentsRect().contains(inPrompt));
    QTextLayout *layout = text->document()->firstBlock().layout();
    // Without a second line there would be no line break, and the checks on where lines break
    // would prove nothing.
    QVERIFY(layout->lineCount() >= 2);
    QString joined;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // Cuts the piece out of the expected string by the line's position in the document. This
        // works because the document holds the fingerprint as one block with nothing inserted, and
        // the joined pieces are compared with the whole at the end.
        const QString part = fingerprint.mid(line.textStart(), line.textLength());
        // A line may end after a pair or after its colon, but never inside a pair or before a
        // colon. "01:23:" followed by "45:67" passes; a line starting with ":45" or ending in a
        // single digit does not.
        QVERIFY2(QRegularExpression(u"^([0-9A-F]{2}:)*[0-9A-F]{2}:?$"_s).match(part).hasMatch(), qPrintable(part));
        QVERIFY2(line.naturalTextWidth() <= text->viewport()->width(), qPrintable(part));
        // The half pixel allows for line heights that are not whole numbers against a viewport
        // height that is.
        QVERIFY(line.y() + line.height() <= text->viewport()->height() + 0.5);
        joined += part;
    }
    QCOMPARE(joined, fingerprint);

    // Copied as the one exact text, with no line breaks in it.
    text->selectAll();
    text->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), fingerprint);
}

void ViewTests::framesShownWhileTheViewIs()
{
    ConnectedTab::Tab tab;
    QVERIFY(tab.connectNow());
    RDPDesktopRuntime *runtime = tab.runtime();
    // Held by pointer so that the test can destroy the view while the tab and its runtime live on.
    auto view = std::make_unique<RDPDesktopView>(tab.session.get(), RDPDesktopView::Actions{});
    QVERIFY(!runtime->framesShown()); // made, not yet shown
    view->show();
    QVERIFY(runtime->framesShown());
    view->hide();
    QVERIFY(!runtime->framesShown());
    view->show();
    // Destroyed while visible, without a hide() from the test. The runtime outlives the view and
    // must not go on believing that someone sees its frames.
    view.reset();
    QVERIFY(!runtime->framesShown());
}

// The host is shown as it was typed, with its port. An IPv6 address gets brackets so that the port
// can be told from the address: "::1" with 3390 becomes "[::1]:3390".
void ViewTests::certificatePrompt_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shown");
    QTest::newRow("first time, accepted") << false << true << u"Win.Example"_s << u"Win.Example:3390"_s;
    QTest::newRow("changed, refused") << true << false << u"Win.Example"_s << u"Win.Example:3390"_s;
    QTest::newRow("IPv6, first time, refused") << false << false << u"::1"_s << u"[::1]:3390"_s;
}

void ViewTests::certificatePrompt()
{
    QFETCH(bool, changed);
    QFETCH(bool, accept);
    QFETCH(QString, host);
    QFETCH(QString, shown);
    // The second read waits for the answer to the certificate, so the S record that makes the
    // session connected cannot come before the user has accepted.
    ScriptedHelper::script({"read", "C " + ConnectedTab::digits, "read", "S", "drain"});
    ScriptedHelper::Tab tab(ScriptedHelper::profile(host, 3390));
    // A stored pin that differs from the offered certificate is what turns the prompt into the
    // "changed" one, so it has to be in the settings before connect().
    if (changed)
        tab.pins->setValue(tab.runtime() ? tab.runtime()->pinKey() : RDPCertificatePins::key(u"win.example"_s, 3390),
                           u"AA"_s);
    tab->connect();
    RDPDesktopView view(tab.session.get(), {});
    QTRY_COMPARE_WITH_TIMEOUT(view.screen(), Screen::certificate, waitMs);
    QCOMPARE(labelText(&view, u"rdpCertificateTitle"_s), changed ? u"服务器证书已变更"_s : u"核对远程桌面证书"_s);
    // The symbol's label has no name of its own here. It is found as the first label under the
    // title's parent, so it has to stay ahead of the title and the other labels there.
    QCOMPARE(view.findChild<QLabel *>(u"rdpCertificateTitle"_s)->parentWidget()->findChildren<QLabel *>().first()
                 ->property("symbol").toString(),
             changed ? u"exclamationmark.shield"_s : u"lock.shield"_s);
    QCOMPARE(labelText(&view, u"rdpCertificateHost"_s), shown);
    QCOMPARE(labelText(&view, u"rdpCertificateSentence"_s),
             changed ? u"此证书与上次连接不同。请通过独立渠道核对以下指纹；如果没有更换证书，请取消连接。"_s
                     : u"首次连接这台服务器，请先与管理员核对以下证书指纹。"_s);
    QCOMPARE(child<RDPFingerprintText>(&view, u"rdpFingerprint"_s)->fingerprint(), *tab.runtime()->certificate());
    QCOMPARE(labelText(&view, u"rdpStatus"_s), u"等待确认证书"_s);
    const QString pinKey = tab.runtime()->pinKey();
    // Taken before the click, for comparison after a refusal. It is "AA" in the changed row and an
    // invalid value in the first-time row, so an equal value afterwards shows that refusing
    // neither stores a pin nor drops one.
    const QVariant pinBefore = tab.pins->value(pinKey);
    child<QPushButton>(&view, accept ? u"rdpCertificateTrust"_s : u"rdpCertificateCancel"_s)->click();
    if (accept) {
        // Accepting needs the helper's reply and is waited for; refusing, below, has to take
        // effect at once.
        QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
        QCOMPARE(view.screen(), Screen::progress);
        QCOMPARE(labelText(&view, u"rdpProgressText"_s), u"正在等待桌面画面…"_s);
    } else {
        // Refused by the user: the neutral disconnected state, not a failure.
        QCOMPARE(tab->state(), ConnectionState::disconnected());
        QCOMPARE(view.screen(), Screen::disconnected);
        QCOMPARE(labelText(&view, u"rdpStatus"_s), u"已断开"_s);
        QCOMPARE(view.findChild<EmptyStateView *>(u"rdpDisconnected"_s)->detail(), tab->profile().subtitle());
        // The user ended this connection, so no automatic reconnect may be counting down.
        QVERIFY(!tab->reconnectCountdown());
        QCOMPARE(tab.pins->value(pinKey), pinBefore);
    }
}

void ViewTests::connectedScreens()
{
    ConnectedTab::Tab tab;
    // The view's "V 0" (built hidden) and "V 1" (shown) come before the cue.
    QVERIFY(tab.connectNow({"read", "read", "read", "F 64 40 10 20 30 00", "drain"}));
    RDPDesktopView view(tab.session.get(), {});
    view.resize(800, 600);
    view.show();
    // Connected, no frame yet: waiting, with Ctrl-Alt-Del in the strip.
    QCOMPARE(view.screen(), Screen::progress);
    QCOMPARE(labelText(&view, u"rdpProgressText"_s), u"正在等待桌面画面…"_s);
    QVERIFY(child<QToolButton>(&view, u"rdpCtrlAltDel"_s)->isVisible());
    QCOMPARE(labelText(&view, u"rdpStatus"_s), u"远程桌面已连接"_s);

    tab.runtime()->sendKey(30, true); // the script's cue for the frame
    QTRY_COMPARE_WITH_TIMEOUT(view.screen(), Screen::desktop, waitMs);
    RDPDesktopCanvas *canvas = view.canvas();
    QVERIFY(canvas);
    // Scaled frames are counted by the canvas and may come after the screen has changed, so the
    // count is polled before the picture is examined.
    QTRY_VERIFY_WITH_TIMEOUT(canvas->scaledFrames() >= 1, waitMs);
    // Aspect-fitted on black: 64 x 40 in the canvas' area.
    const QRectF picture = canvas->pictureRect();
    // 64 / 40 = 1.6, and the fit must keep that ratio whatever size the toolbar leaves for the
    // canvas.
    QVERIFY(qAbs(picture.width() / picture.height() - 1.6) < 1e-9);
    const QImage shot = canvas->grab().toImage();
    QCOMPARE(shot.pixelColor(picture.center().toPoint()), QColor(0x30, 0x20, 0x10)); // from B, G, R bytes
    // On a canvas 800 wide the picture is 800 / 1.6 = 500 high, and black shows above it only if
    // the canvas is taller than that. The top row of pixels is checked only when at least one
    // whole pixel lies above the picture.
    if (picture.top() >= 1)
        QCOMPARE(shot.pixelColor(int(picture.center().x()), 0), QColor(Qt::black));

    // Painting again scales nothing again.
    const int scaled = canvas->scaledFrames();
    canvas->repaint();
    canvas->repaint();
    // repaint() paints before it returns, so the count can be compared straight away. A canvas
    // that scaled in every paint would be two ahead.
    QCOMPARE(canvas->scaledFrames(), scaled);

    // A frame still held while the session failed: the failure screen wins.
    tab->fail(tab->generation(), u"连接中断"_s);
    QVERIFY(!tab.runtime()->image().isNull());
    QCOMPARE(view.screen(), Screen::failure);
    // There is a canvas only on the desktop screen, so a pointer taken from canvas() must not be
    // kept across a change of screen.
    QVERIFY(!view.canvas());
}

void ViewTests::failureAndDisconnected()
{
    // The helper reports its error and then exits with status 0. The failure screen has to show
    // the reported text, whatever the clean exit says.
    ScriptedHelper::script({"read", "E 远程桌面连接失败，请核对账号、证书和 RDP 端口（ERRCONNECT_X）。", "exit 0"});
    ScriptedHelper::Tab tab;
    tab->connect();
    ViewActions actions;
    RDPDesktopView view(tab.session.get(), actions.actions());
    QTRY_COMPARE_WITH_TIMEOUT(view.screen(), Screen::failure, waitMs);
    auto *failure = view.findChild<EmptyStateView *>(u"rdpFailure"_s);
    QCOMPARE(failure->title(), u"无法连接远程桌面"_s);
    QCOMPARE(failure->detail(), u"远程桌面连接失败，请核对账号、证书和 RDP 端口（ERRCONNECT_X）。"_s);
    QVERIFY(failure->detailLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    child<QPushButton>(&view, u"rdpFailureReconnect"_s)->click();
    child<QPushButton>(&view, u"rdpEditConfiguration"_s)->click();
    // The view only calls its actions and leaves the reconnecting to its owner. These actions
    // merely count, so the session is still failed when disconnect() is called below.
    QCOMPARE(actions.reconnects, 1);
    QCOMPARE(actions.edits, 1);

    tab->disconnect();
    QCOMPARE(view.screen(), Screen::disconnected);
    auto *disconnected = view.findChild<EmptyStateView *>(u"rdpDisconnected"_s);
    QCOMPARE(disconnected->title(), u"远程桌面已断开"_s);
    QCOMPARE(disconnected->detail(), tab->profile().subtitle());
    disconnected->actionButton()->click();
    // The disconnected screen's button runs the same reconnect action as the failure screen's,
    // hence the second count.
    QCOMPARE(actions.reconnects, 2);
}

void ViewTests::ctrlAltDel()
{
    ConnectedTab::Tab tab;
    QVERIFY(tab.connectNow());
    RDPDesktopView view(tab.session.get(), {});
    view.show();
    // Built hidden, then shown: the helper hears both.
    QCOMPARE(tab.lines(), (QByteArrayList{"V 0", "V 1"}));
    auto *button = child<QToolButton>(&view, u"rdpCtrlAltDel"_s);
    // The label has non-breaking hyphens (U+2011) so that it cannot wrap between the key names;
    // the tooltip below uses plain ones.
    QCOMPARE(button->text(), u"Ctrl\u2011Alt\u2011Del"_s);
    QCOMPARE(button->toolTip(), u"发送 Ctrl-Alt-Delete 到此 Windows 桌面"_s);
    button->click();
    // lines() hands out only what came since its last call, so the V lines are gone and just the
    // click is compared. The three keys go down in turn and come up in reverse, so 339 is pressed
    // and released while the other two are held.
    QCOMPARE(tab.lines(), (QByteArrayList{"K 29 1", "K 56 1", "K 339 1", "K 339 0", "K 56 0", "K 29 0"}));
}

// The test looks for "back from" in a row's name to decide whether to start in full screen, so
// that name is part of the test and not just a label.
void ViewTests::toolbarClickTakesGrabAndKeyboard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("handsBack");
    QTest::newRow("Ctrl-Alt-Del") << u"rdpCtrlAltDel"_s << true;
    QTest::newRow("切换全屏") << u"rdpFullScreen"_s << true;
    QTest::newRow("切换全屏, back from full screen") << u"rdpFullScreen"_s << true;
    QTest::newRow("the bar itself") << u"rdpToolbar"_s << false;
}

// The toolbar's buttons take no focus: a click on the bar ends the grab,
// and the desktop gives up the keyboard with it, so no letter goes on to
// Windows while Alt+F4 would reach the window manager. A button aimed at
// the desktop hands both back when it is done: the next letter reaches
// Windows (its secure screen, after Ctrl-Alt-Del), and Alt+F4 with it.
void ViewTests::toolbarClickTakesGrabAndKeyboard()
{
    QFETCH(QString, name);
    QFETCH(bool, handsBack);
    ConnectedTab::Tab tab;
    QVERIFY(tab.connectNow({"read", "read", "read", "F 64 40 10 20 30 00", "drain"}));
    RDPDesktopView view(tab.session.get(), {});
    view.resize(800, 600);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    tab.runtime()->sendKey(30, true); // the script's cue for the frame
    QTRY_COMPARE_WITH_TIMEOUT(view.screen(), Screen::desktop, waitMs);
    RDPInputView *input = view.canvas()->inputView();
    QTRY_VERIFY(input->hasFocus());
    QVERIFY(input->isGrabbingKeys());
    // Starting in full screen makes the click below the one that leaves it. In the other
    // full-screen row the same click enters it.
    if (QByteArray(QTest::currentDataTag()).contains("back from"))
        view.window()->showFullScreen();
    // Throws away what has been noted so far, the cue included.
    tab.lines();

    auto *target = child<QWidget>(&view, name);
    QVERIFY(target);
    // A spot of the bar that no button covers: its left padding.
    const QPoint at = name == u"rdpToolbar"_s ? QPoint(4, target->height() / 2) : target->rect().center();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    // Both have to go or stay together: a grab without the focus, or the focus without a grab,
    // would split the keyboard between Windows and the local desktop.
    QCOMPARE(input->isGrabbingKeys(), handsBack);
    QCOMPARE(input->hasFocus(), handsBack);
    tab.lines(); // Ctrl-Alt-Del's own keys
    // After a click on the bar itself nothing may have the focus. The key then goes to the window,
    // so a view that passed stray keys on to Windows would be caught as well.
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : view.window(), Qt::Key_A);
    const QByteArrayList after = tab.lines();
    // A letter may go out as a K line or as a U line, so either counts as sent; other lines, such
    // as V, say nothing about keys.
    const bool keysSent = std::any_of(after.begin(), after.end(), [](const QByteArray &line) {
        return line.startsWith("K ") || line.startsWith("U ");
    });
    QVERIFY2(keysSent == handsBack, after.join(", ").constData());

    // A click on the picture takes both back.
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, view.canvas()->pictureRect().center().toPoint());
    QVERIFY(input->hasFocus());
    QVERIFY(input->isGrabbingKeys());
    // The row that enters full screen ends there, so the window is put back before the view goes
    // away.
    if (view.window()->isFullScreen())
        view.window()->showNormal();
}

void ViewTests::transferButton()
{
    ScriptedHelper::script({"read", "hold"});
    ScriptedHelper::Tab tab;
    ViewActions actions;
    RDPDesktopView view(tab.session.get(), actions.actions());
    auto *button = child<QToolButton>(&view, u"rdpFileTransfer"_s);
    QCOMPARE(button->text(), u"文件传输"_s);
    QCOMPARE(button->toolTip(), u"查看本机与 Windows 的共享文件夹"_s);
    QCOMPARE(button->property("symbol").toString(), u"folder"_s);
    QCOMPARE(button->accessibleDescription(), u"未开启"_s);
    // Switching sharing on also connects, which is why a script stands ready although the test
    // never calls connect().
    QVERIFY(tab->setRDPFileSharingEnabled(true));
    QCOMPARE(button->property("symbol").toString(), u"folder.fill"_s);
    QCOMPARE(button->accessibleDescription(), u"已开启"_s);
    button->click();
    // The button doesn't open the sheet itself; it asks the owner to, through the third action.
    QCOMPARE(actions.presented, QList<bool>{true});
    QCOMPARE(child<QToolButton>(&view, u"rdpFullScreen"_s)->toolTip(), u"切换当前 Quellmark 窗口的全屏状态"_s);
}

// Sharing on or off, crossed with connecting or not. With sharing off the note is the same warning
// in both rows and only the button differs; with sharing on both texts change.
void ViewTests::sheetTexts_data()
{
    QTest::addColumn<bool>("sharing");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("toggle");
    const QString risk = u"开启后，这台 Windows 主机可以读取、更改或删除此专用文件夹中的所有文件。不会共享本机的其他文件夹。"_s;
    QTest::newRow("on, connecting") << true << true << u"停止共享会重新连接当前桌面。请先等待正在复制的文件传输完成。"_s
                                    << u"停止共享并重连"_s;
    QTest::newRow("on, disconnected") << true << false << u"当前未连接。停止共享后，下次连接不会共享文件夹。"_s
                                      << u"停止共享"_s;
    QTest::newRow("off, connecting") << false << true << risk << u"开启共享并重连"_s;
    QTest::newRow("off, disconnected") << false << false << risk << u"开启共享并连接"_s;
}

void ViewTests::sheetTexts()
{
    QFETCH(bool, sharing);
    QFETCH(bool, live);
    QFETCH(QString, note);
    QFETCH(QString, toggle);
    ScriptedHelper::script({"read", "hold"});
    ScriptedHelper::Tab tab;
    if (sharing)
        QVERIFY(tab->setRDPFileSharingEnabled(true)); // connects
    else if (live)
        tab->connect();
    // Failing the tab's current generation is how it becomes not connecting. That also ends the
    // connection that switching sharing on has just started.
    if (!live)
        tab->fail(tab->generation(), u"x"_s);
    RDPFileTransferSheet sheet(tab.session.get());
    sheet.show();
    QCOMPARE(sheet.width(), 440);
    QCOMPARE(labelText(&sheet, u"sharingNote"_s), note);
    QCOMPARE(child<QPushButton>(&sheet, u"toggleSharing"_s)->text(), toggle);
    QCOMPARE(child<QWidget>(&sheet, u"windowsSection"_s)->isVisible(), sharing);
    QCOMPARE(labelText(&sheet, u"windowsPath"_s), u"\\\\tsclient\\Marrowby"_s);
    // Two backslashes, "tsclient" (8), one backslash and "Marrowby" (8) make 19.
    // sheetTypesThePath() counts on the same length.
    QCOMPARE(RDPFileTransferSheet::windowsPath.size(), 19);
    QVERIFY(!child<QPushButton>(&sheet, u"typePath"_s)->isEnabled()); // not connected in either case
    QVERIFY(!child<QWidget>(&sheet, u"sheetMessageRow"_s)->isVisible());
}

void ViewTests::sheetTypesThePath()
{
    ConnectedTab::Tab tab;
    QVERIFY(tab.connectNow());
    QVERIFY(tab->setRDPFileSharingEnabled(true)); // reconnects
    QVERIFY(QTest::qWaitFor([&] { return tab->state().isConnected(); }, waitMs));
    // The second helper appends to the same "input" file as the first, so everything up to here is
    // marked as seen. Only what the sheet types is left for lines() to return.
    tab.seen = ScriptedHelper::input().size(); // both helpers' connect and trust lines
    RDPFileTransferSheet sheet(tab.session.get());
    sheet.show();
    auto *type = child<QPushButton>(&sheet, u"typePath"_s);
    QVERIFY(type->isEnabled());
    type->click();
    // The sheet closes within the click, so that the typed path goes to the desktop and not to a
    // dialog still standing in front of it.
    QVERIFY(!sheet.isVisible());
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QByteArrayList expected;
    // Each UTF-16 unit is pressed and released before the next begins. The leading backslash, 92,
    // gives "U 92 1" and then "U 92 0".
    for (const QChar unit : u"\\\\tsclient\\Marrowby"_s)
        expected << "U " + QByteArray::number(unit.unicode()) + " 1" << "U " + QByteArray::number(unit.unicode()) + " 0";
    // 19 units, two lines each.
    QCOMPARE(expected.size(), 38);
    QCOMPARE(tab.lines(), expected);
}

void ViewTests::sheetMessages()
{
    ScriptedHelper::script({"read", "hold"});
    ScriptedHelper::Tab tab;
    QVERIFY(tab->setRDPFileSharingEnabled(true));
    RDPFileTransferSheet sheet(tab.session.get());
    QStringList opened;
    bool opens = false;
    // Stands in for the system's file manager, so nothing is launched. The lambda captures opens
    // by reference, so setting it later changes the answer of the opener already installed.
    sheet.setFolderOpener([&](const QString &folder) {
        opened << folder;
        return opens;
    });
    sheet.show();
    auto *message = child<QLabel>(&sheet, u"sheetMessage"_s);

    child<QPushButton>(&sheet, u"copyPath"_s)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"\\\\tsclient\\Marrowby"_s);
    QCOMPARE(sheet.feedback(), u"已复制到本机剪贴板。"_s);
    QCOMPARE(message->text(), u"已复制到本机剪贴板。"_s);

    // A refused open replaces the feedback with the error.
    child<QPushButton>(&sheet, u"openFolder"_s)->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(*RDPSharedFolder::prepare(tab->profile().id), opened.first());
    // The feedback and the error share one message label, so setting either has to clear the
    // other.
    QCOMPARE(sheet.feedback(), std::nullopt);
    QCOMPARE(message->text(), u"无法在文件管理器中打开传输文件夹：系统未能打开此文件夹。"_s);
    QVERIFY(sheet.isVisible());

    // A copy after that clears the error; a good open clears both.
    child<QPushButton>(&sheet, u"copyPath"_s)->click();
    QCOMPARE(sheet.errorMessage(), std::nullopt);
    QCOMPARE(message->text(), u"已复制到本机剪贴板。"_s);
    opens = true;
    child<QPushButton>(&sheet, u"openFolder"_s)->click();
    QCOMPARE(sheet.feedback(), std::nullopt);
    QCOMPARE(sheet.errorMessage(), std::nullopt);
    QVERIFY(!child<QWidget>(&sheet, u"sheetMessageRow"_s)->isVisible());
    QVERIFY(sheet.isVisible());

    child<QPushButton>(&sheet, u"closeSheet"_s)->click();
    QVERIFY(!sheet.isVisible());
}

void ViewTests::sheetSwitchesSharing()
{
    // On while disconnected: off without connecting, and the sheet closes.
    ScriptedHelper::script({"read", "hold"});
    ScriptedHelper::Tab tab;
    QVERIFY(tab->setRDPFileSharingEnabled(true));
    tab->fail(tab->generation(), u"x"_s);
    // The generation goes up with each new connection. An unchanged number shows that switching
    // off connected nothing, and one more shows that switching on connected exactly once.
    const auto generation = tab->generation();
    RDPFileTransferSheet sheet(tab.session.get());
    sheet.show();
    child<QPushButton>(&sheet, u"toggleSharing"_s)->click();
    QVERIFY(!tab->rdpFileSharingEnabled());
    QCOMPARE(tab->generation(), generation);
    QVERIFY(!sheet.isVisible());

    // Off while connecting: on, and connected again with the folder.
    RDPFileTransferSheet again(tab.session.get());
    again.show();
    // The tab is still in its failed state here, so the button offers to connect and not to
    // reconnect.
    QCOMPARE(child<QPushButton>(&again, u"toggleSharing"_s)->text(), u"开启共享并连接"_s);
    child<QPushButton>(&again, u"toggleSharing"_s)->click();
    QVERIFY(tab->rdpFileSharingEnabled());
    QCOMPARE(tab->generation(), generation + 1);
    QVERIFY(!again.isVisible());
}

void ViewTests::sheetSwitchFailure()
{
    // A data folder that cannot hold the transfer folder: switching on fails.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Removes whatever has this name in the data location that the environment gives, so the tests
    // need a data location of their own.
    QDir(data + u"/TovikSSH"_s).removeRecursively();
    QDir().mkpath(data);
    {
        // A plain file where the folder should go makes creating the folder fail whatever the
        // user's permissions. The inner block closes it before the sheet tries.
        QFile blocker(data + u"/TovikSSH"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    ScriptedHelper::Tab tab;
    RDPFileTransferSheet sheet(tab.session.get());
    sheet.show();
    child<QPushButton>(&sheet, u"toggleSharing"_s)->click();
    // Removed before the first check after the click, because a failing QVERIFY returns at once
    // and would leave the file in the way of later tests and runs.
    QFile::remove(data + u"/TovikSSH"_s);
    QVERIFY(!tab->rdpFileSharingEnabled());
    // Still zero: the folder is prepared before anything connects, so a failure there starts no
    // helper, and the test needs no script.
    QCOMPARE(tab->generation(), 0);
    QVERIFY(sheet.isVisible());
    QCOMPARE(labelText(&sheet, u"sheetMessage"_s), u"无法准备传输文件夹：路径中有一项不是文件夹。"_s);
}

int main(int argc, char **argv)
{
    // Writing to a helper that has already exited raises SIGPIPE, which would end the whole run.
    // Ignored, it leaves the write to fail with an error that the runtime can handle.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    ViewTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "ViewTests.moc"
