// The server editor driven through its widgets: validation order, messages
// and focus, the protocol-change port rule, what reaches the save action,
// and that stored values outside the controls' ranges survive untouched.

#include "ServerEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// What the save action was given. The count starts at 0 with each Harness, so 1 proves that a save
// went through and 0 that the editor refused or was cancelled; the other two fields mean something
// only after a call.
struct Saved {
    int calls = 0;
    ServerProfile profile;
    std::optional<QString> password;
};

// A key-file check with a fixed answer per path: only "/keys/good" is usable.
std::optional<QString> fakeKeyCheck(const QString &path)
{
    // Trimmed before the comparison, so "/keys/good  " passes as well. Whether the editor trims
    // the path it saves can therefore be seen only in the saved profile, not from this check.
    if (path.trimmed() == u"/keys/good"_s)
        return std::nullopt;
    return path.trimmed().isEmpty() ? u"请选择本机上的 SSH 私钥文件。"_s : u"找不到可读取的私钥文件。"_s;
}

// A profile with just enough filled in to be saved as it is; the rest are the defaults of
// ServerProfile. A test spoils single values of it, so a refusal can be put down to that change.
ServerProfile validProfile()
{
    ServerProfile p;
    p.name = u"web"_s;
    p.host = u"10.0.0.5"_s;
    return p;
}

// Opens one editor with a save action that records its arguments, and drives it by object name.
// The names tie the tests to the editor: type, pick and save use what find returns directly, so
// the name must exist on a widget of the expected kind.
class Harness {
public:
    // No profile means a new server; without arguments the editor opens on the valid profile, as
    // for an existing one.
    explicit Harness(const std::optional<ServerProfile> &profile = validProfile(),
                     const std::optional<QString> &password = std::nullopt)
        : editor(profile, password, {u"我的服务器"_s, u"生产组"_s},
                 [this](const ServerProfile &p, const std::optional<QString> &pw) {
                     // The action writes through the captured this, so a Harness has to stay at
                     // the address where it was built.
                     ++saved.calls;
                     saved.profile = p;
                     saved.password = pw;
                 },
                 &fakeKeyCheck)
    {
        editor.show();
        // Focus, visibility and mouse clicks need a window that is really on the screen. A failure
        // is recorded here and leaves the constructor early.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
    }
    // Null when the editor has no child of that type and name; validationOrder uses this to tell a
    // drop-down from a line edit.
    template <typename T = QWidget>
    T *find(const QString &name) { return editor.findChild<T *>(name); }
    QLineEdit *field(const QString &name) { return find<QLineEdit>(name); }
    // The keys go straight to the field without giving it the focus, so typing does not disturb a
    // later check of where the focus is.
    void type(const QString &name, const QString &text)
    {
        QLineEdit *f = field(name);
        // The first key replaces the selection and the text then grows key by key: "web" passes
        // through "w" and "we". Tests of what happens during typing depend on these steps.
        f->selectAll();
        QTest::keyClicks(f, text);
        // With no keys to send, the old text would only be selected, so one Backspace deletes it.
        if (text.isEmpty())
            QTest::keyClick(f, Qt::Key_Backspace);
    }
    void pick(const QString &name, const QString &text)
    {
        auto *box = find<QComboBox>(name);
        const int index = box->findText(text);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // Sending it by hand lets handlers of that signal run as they would for a real pick.
        Q_EMIT box->activated(index);
    }
    void save() { QTest::mouseClick(find<QPushButton>(u"save"_s), Qt::LeftButton); }
    QString focused() const { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

    // Declared before the editor, so it is built earlier and destroyed later: the save action has
    // a place to write for as long as the editor lives.
    Saved saved;
    ServerEditor editor;
};

} // namespace

// Qt Test runs the private slots in their order. A slot ending in _data is no test itself: it
// supplies the rows for the test of the same name, which runs once a row. Each test builds its own
// Harness, so no state passes from one to the next.
class EditorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newServerStartsTitledAddWithFocusOnName();
    void validationOrder_data();
    void validationOrder();
    void refusalGoesOnceItsFieldIsFixed_data();
    void refusalGoesOnceItsFieldIsFixed();
    void protocolChange_data();
    void protocolChange();
    void hiddenFieldsAreKeptAcrossProtocols();
    void keyModeNeedsAUsableFile();
    void keyErrorFollowsTypingOnceShown();
    void chosenKeyFileIsCheckedAtOnce();
    void keyModeSavesTrimmedPathAndNoPassword();
    void passwordModeRules_data();
    void passwordModeRules();
    void revealTogglesEchoAndLabel();
    void storedValuesOutsideRangesAreNotClamped();
    void steppersStopAtTheirBounds();
    void reconnectRowsWhereTabsReconnect_data();
    void reconnectRowsWhereTabsReconnect();
    void unknownGroupIsKept();
    void cancelSavesNothing();
    void returnSavesAndEscapeCancels();
    void footerFollowsMode();
    void keyErrorShowsAtOnceOnANewServer_data();
    void keyErrorShowsAtOnceOnANewServer();
    void sheetFitsTheScreenAndScrolls();
    void messageAndFooterStayWholeInView_data();
    void messageAndFooterStayWholeInView();
    void sheetKeepsItsHeightWhileTyping();
    void wheelOverAPickerScrollsTheForm_data();
    void wheelOverAPickerScrollsTheForm();
};

void EditorTests::newServerStartsTitledAddWithFocusOnName()
{
    Harness h(std::nullopt);
    // The focus comes with the activation of the window, which may follow its exposure, so the
    // check is retried for a while.
    QTRY_COMPARE(h.focused(), u"name"_s);
    auto *title = h.find<QLabel>(u"title"_s);
    QCOMPARE(title->text(), u"添加服务器"_s);
    // The title follows the name field as it is typed, not whether the
    // profile is new.
    QTest::keyClicks(h.field(u"name"_s), u"a"_s);
    QCOMPARE(title->text(), u"编辑服务器"_s);
    QTest::keyClick(h.field(u"name"_s), Qt::Key_Backspace);
    QCOMPARE(title->text(), u"添加服务器"_s);
    // The same rule from the other side: an existing profile starts with a name and loses the edit
    // title once that name is emptied.
    Harness saved;
    auto *editTitle = saved.find<QLabel>(u"title"_s);
    QCOMPARE(editTitle->text(), u"编辑服务器"_s);
    saved.type(u"name"_s, QString());
    QCOMPARE(editTitle->text(), u"添加服务器"_s);
    // The new-profile defaults reach the fields.
    QCOMPARE(h.field(u"port"_s)->text(), u"22"_s);
    QCOMPARE(h.field(u"username"_s)->text(), u"root"_s);
}

// Each row applies its edits to the valid profile and then saves once. Rows with one bad value
// show that it is noticed; rows with two show which message wins.
void EditorTests::validationOrder_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("edits"); // pairs: field, text ("!" toggles a checkbox)
    QTest::addColumn<QString>("message");   // empty: saved
    QTest::addColumn<QString>("focus");     // empty: focus not moved by the check

    QTest::newRow("spaces-only name") << u"SSH"_s << QStringList{u"name"_s, u"  \t "_s} << u"请输入服务器名称"_s << u"name"_s;
    QTest::newRow("blank host") << u"SSH"_s << QStringList{u"host"_s, u" "_s} << u"请输入主机地址"_s << u"host"_s;
    QTest::newRow("blank user") << u"SSH"_s << QStringList{u"username"_s, u""_s} << u"请输入用户名"_s << u"username"_s;
    // Name and host are both empty, yet only the name is reported and focused: the checks stop at
    // the first refusal.
    QTest::newRow("name before host") << u"SSH"_s << QStringList{u"name"_s, u""_s, u"host"_s, u""_s}
                                      << u"请输入服务器名称"_s << u"name"_s;
    // The range is tried on both sides of both ends: 0 and 65536 are refused, 1 and 65535 are
    // saved. The port message moves no focus, hence the empty last column.
    QTest::newRow("port 0") << u"SSH"_s << QStringList{u"port"_s, u"0"_s} << u"端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("port 65536") << u"SSH"_s << QStringList{u"port"_s, u"65536"_s} << u"端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("empty port") << u"SSH"_s << QStringList{u"port"_s, u""_s} << u"端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("port 1") << u"SSH"_s << QStringList{u"port"_s, u"1"_s} << QString() << QString();
    QTest::newRow("port 65535") << u"SSH"_s << QStringList{u"port"_s, u"65535"_s} << QString() << QString();
    QTest::newRow("telnet port checked") << u"Telnet"_s << QStringList{u"port"_s, u"0"_s} << u"端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("rdp port checked") << u"RDP"_s << QStringList{u"port"_s, u"70000"_s} << u"端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("trailing space in name passes") << u"SSH"_s << QStringList{u"name"_s, u"web "_s} << QString() << QString();
    QTest::newRow("jump host blank") << u"SSH"_s << QStringList{u"jumpHostEnabled"_s, u"!"_s}
                                     << u"请输入跳板机地址"_s << QString();
    // The jump host is filled in so that its own message cannot take the place of the one about
    // the port.
    QTest::newRow("jump port") << u"SSH"_s
                               << QStringList{u"jumpHostEnabled"_s, u"!"_s, u"jumpHost"_s, u"bastion"_s, u"jumpPort"_s, u"0"_s}
                               << u"跳板机端口必须在 1～65535 之间"_s << QString();
    // click() works on a hidden checkbox too, so the jump host is switched on with no address
    // although Telnet does not show it. The save must go through, because this protocol does not
    // use those fields.
    QTest::newRow("telnet ignores stale jump host") << u"Telnet"_s << QStringList{u"jumpHostEnabled"_s, u"!"_s}
                                                    << QString() << QString();
    QTest::newRow("tunnel local port") << u"SSH"_s << QStringList{u"tunnelEnabled"_s, u"!"_s, u"tunnelLocalPort"_s, u"0"_s}
                                       << u"隧道端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("tunnel destination port") << u"SSH"_s
                                             << QStringList{u"tunnelEnabled"_s, u"!"_s, u"tunnelDestinationPort"_s, u"0"_s}
                                             << u"隧道端口必须在 1～65535 之间"_s << QString();
    // Destination host and port are both wrong, and the port is reported. The host's message can
    // appear only when the ports are in range, as in the next row.
    QTest::newRow("tunnel port before host") << u"SSH"_s
                                             << QStringList{u"tunnelEnabled"_s, u"!"_s, u"tunnelDestinationHost"_s, u""_s,
                                                            u"tunnelDestinationPort"_s, u"0"_s}
                                             << u"隧道端口必须在 1～65535 之间"_s << QString();
    QTest::newRow("tunnel destination host") << u"SSH"_s
                                             << QStringList{u"tunnelEnabled"_s, u"!"_s, u"tunnelDestinationHost"_s, u" "_s}
                                             << u"请输入隧道目标主机"_s << QString();
    // A SOCKS proxy has no fixed destination, so the blank host and the port 0 left in those
    // fields do not stop the save.
    QTest::newRow("socks skips destination") << u"SSH"_s
                                             << QStringList{u"tunnelEnabled"_s, u"!"_s, u"tunnelMode"_s, u"SOCKS 代理"_s,
                                                            u"tunnelDestinationHost"_s, u""_s, u"tunnelDestinationPort"_s, u"0"_s}
                                             << QString() << QString();
    QTest::newRow("socks still checks local port") << u"SSH"_s
                                                   << QStringList{u"tunnelEnabled"_s, u"!"_s, u"tunnelMode"_s, u"SOCKS 代理"_s,
                                                                  u"tunnelLocalPort"_s, u"99999"_s}
                                                   << u"隧道端口必须在 1～65535 之间"_s << QString();
    // The catalogue's command-line check, with the focus on the field to fix.
    QTest::newRow("host with a space") << u"SSH"_s << QStringList{u"host"_s, u"a b"_s}
                                       << u"主机地址只能包含字母、数字和 . - _ :（IPv6 区域可用 %），且不能以 - 开头。"_s << u"host"_s;
    QTest::newRow("option-like user") << u"SSH"_s << QStringList{u"username"_s, u"-oProxyCommand"_s}
                                      << u"用户名不能以 - 开头，也不能包含空白、控制字符、引号、反引号或 $ ; & | < > ( ) { } * ? ! # % : , 这些字符。"_s
                                      << u"username"_s;
    // The same host text that SSH refuses above is saved for RDP: the check of characters depends
    // on the protocol.
    QTest::newRow("rdp host is not a command argument") << u"RDP"_s << QStringList{u"host"_s, u"a b"_s} << QString() << QString();
}

void EditorTests::validationOrder()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, edits);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Harness h;
    // Chosen before the edits, so that a row's port is typed over the one the protocol brings,
    // such as 3389 for RDP.
    h.pick(u"protocol"_s, protocol);
    // Takes the list two entries at a time, field and then text; the i + 1 in the condition keeps
    // the second index inside the list.
    for (qsizetype i = 0; i + 1 < edits.size(); i += 2) {
        // The order of the branches matters: type() needs a QLineEdit, so checkboxes and
        // drop-downs have to be sorted out before it.
        if (edits[i + 1] == u"!"_s)
            h.find<QCheckBox>(edits[i])->click();
        else if (h.find<QComboBox>(edits[i]))
            h.pick(edits[i], edits[i + 1]);
        else
            h.type(edits[i], edits[i + 1]);
    }
    h.find<QPushButton>(u"save"_s)->setFocus(); // a check that moves no focus leaves it here
    h.save();
    if (message.isEmpty()) {
        // A successful save shows in three places: no message, one call of the action and an
        // accepted dialog.
        QCOMPARE(h.editor.validationMessage(), QString());
        QCOMPARE(h.saved.calls, 1);
        QCOMPARE(h.editor.result(), int(QDialog::Accepted));
        return;
    }
    QCOMPARE(h.editor.validationMessage(), message);
    QCOMPARE(h.find<QLabel>(u"validationMessage"_s)->text(), message);
    QVERIFY(h.find<QLabel>(u"validationMessage"_s)->isVisible());
    QCOMPARE(h.saved.calls, 0);
    // A refusal leaves the sheet open, so the user can mend the value without typing the rest
    // again.
    QVERIFY(h.editor.isVisible());
    QCOMPARE(h.focused(), focus.isEmpty() ? u"save"_s : focus);
}

void EditorTests::refusalGoesOnceItsFieldIsFixed_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("corrected");
    // Whether the message is still there after the correction has been typed, with no second save
    // in between.
    QTest::addColumn<bool>("stays");
    QTest::newRow("blank host typed") << u"host"_s << u" "_s << u"web"_s << false;
    // The selection goes with the first key, so the editor sees "a" and then "ab", and never the
    // old space again.
    QTest::newRow("host with a space mended") << u"host"_s << u"a b"_s << u"ab"_s << false;
    // Typed a key at a time: refused at every key, the message stays.
    QTest::newRow("host still refused") << u"host"_s << u"a b"_s << u"-x"_s << true;
    // The first key leaves a single space, still a blank host, and the second makes " -", which is
    // refused for its characters. The message has to outlast both steps.
    QTest::newRow("blank host, then a space") << u"host"_s << u" "_s << u" -"_s << true;
    QTest::newRow("blank name typed") << u"name"_s << u""_s << u"web"_s << false;
    QTest::newRow("option-like user mended") << u"username"_s << u"-x"_s << u"root"_s << false;
    // A message that names no field waits for the next save.
    QTest::newRow("port") << u"port"_s << u"0"_s << u"22"_s << true;
}

// A refusal of a field goes while the user corrects that field, not only at
// the next save; one that the correction does not mend stays.
void EditorTests::refusalGoesOnceItsFieldIsFixed()
{
    QFETCH(QString, field);
    QFETCH(QString, refused);
    QFETCH(QString, corrected);
    QFETCH(bool, stays);
    Harness h;
    h.type(field, refused);
    h.save();
    // Taken after a real save, and required to be there, since otherwise the rows that expect it
    // to vanish would pass without testing anything.
    const QString message = h.editor.validationMessage();
    QVERIFY(!message.isEmpty());
    auto *save = h.find<QPushButton>(u"save"_s);
    // Lets the pending layout work run, so that the height and the button's place are measured
    // with the message line already in the sheet.
    QTest::qWait(0);
    const int height = h.editor.height();
    const QPoint where = save->mapToGlobal(QPoint());
    h.type(field, corrected);
    // Nothing has been saved since the refusal, so a message that is gone was removed by the
    // typing alone.
    QCOMPARE(h.editor.validationMessage().isEmpty(), !stays);
    QCOMPARE(h.find<QWidget>(u"validationMessage"_s)->isVisible(), stays);
    // Mending the field clears the message but must not save by itself.
    QCOMPARE(h.saved.calls, 0);
    // The line going does not move the buttons under the user's pointer.
    QTest::qWait(0);
    QCOMPARE(h.editor.height(), height);
    QCOMPARE(save->mapToGlobal(QPoint()), where);
}

void EditorTests::protocolChange_data()
{
    QTest::addColumn<qint64>("startPort");
    // Picked one after another in the same editor; the ports and systems at the same index are
    // what must be there after that pick.
    QTest::addColumn<QStringList>("protocols");
    QTest::addColumn<QList<qint64>>("ports");
    QTest::addColumn<QStringList>("systems");

    // A port that is the old protocol's default follows the change: 22 becomes 3389 and then 22
    // again. The system becomes Windows with RDP but is not turned back on the return to SSH.
    QTest::newRow("22 to RDP and back") << qint64(22) << QStringList{u"RDP"_s, u"SSH"_s} << QList<qint64>{3389, 22}
                                        << QStringList{u"Windows"_s, u"Windows"_s};
    // 2222 is not SSH's default, so it counts as the user's own choice and is left alone.
    QTest::newRow("2222 stays") << qint64(2222) << QStringList{u"RDP"_s} << QList<qint64>{2222} << QStringList{u"Windows"_s};
    QTest::newRow("SSH Telnet SSH") << qint64(22) << QStringList{u"Telnet"_s, u"SSH"_s} << QList<qint64>{23, 22}
                                    << QStringList{u"Linux"_s, u"Linux"_s};
    // The port goes 22, 23, 3389, 23. What counts is the default of the protocol being left, not
    // the port the profile started with.
    QTest::newRow("Telnet to RDP") << qint64(22) << QStringList{u"Telnet"_s, u"RDP"_s, u"Telnet"_s}
                                   << QList<qint64>{23, 3389, 23} << QStringList{u"Linux"_s, u"Windows"_s, u"Windows"_s};
}

void EditorTests::protocolChange()
{
    QFETCH(qint64, startPort);
    QFETCH(QStringList, protocols);
    QFETCH(QList<qint64>, ports);
    QFETCH(QStringList, systems);

    ServerProfile p = validProfile();
    p.port = startPort;
    Harness h(p);
    for (qsizetype i = 0; i < protocols.size(); ++i) {
        h.pick(u"protocol"_s, protocols[i]);
        // The profile and the field are compared separately: a port updated in only one of them
        // would show one number and save another.
        QCOMPARE(h.editor.profile().port, ports[i]);
        QCOMPARE(h.field(u"port"_s)->text(), QString::number(ports[i]));
        QCOMPARE(h.find<QComboBox>(u"operatingSystem"_s)->currentText(), systems[i]);
        // The drop-down and the profile must name the same system, for the same reason as with the
        // port.
        QCOMPARE(text(h.editor.profile().operatingSystem), systems[i]);
    }
}

void EditorTests::hiddenFieldsAreKeptAcrossProtocols()
{
    ServerProfile p = validProfile();
    p.jumpHostEnabled = true;
    p.jumpHost = u"bastion"_s;
    // A stored key path makes the editor open in key mode, which is why the path row can be
    // expected to show under SSH.
    p.identityFile = u"/keys/good"_s;
    Harness h(p);
    QVERIFY(h.find<QWidget>(u"jumpHost"_s)->isVisible());
    h.pick(u"protocol"_s, u"Telnet"_s);
    QVERIFY(!h.find<QWidget>(u"jumpHost"_s)->isVisible());
    QVERIFY(!h.find<QWidget>(u"privateKey"_s)->isVisible());
    QVERIFY(!h.find<QWidget>(u"keepAlive"_s)->isVisible());
    h.pick(u"protocol"_s, u"SSH"_s);
    QVERIFY(h.find<QWidget>(u"jumpHost"_s)->isVisible());
    // Hiding the row must not clear it: the address is back without having been typed again.
    QCOMPARE(h.field(u"jumpHost"_s)->text(), u"bastion"_s);
    QVERIFY(h.find<QWidget>(u"privateKey"_s)->isVisible());

    // A Telnet copy keeps its key path and jump fields unchanged.
    h.pick(u"protocol"_s, u"Telnet"_s);
    // Saved while the SSH fields are hidden, which is when a save that reads only visible fields
    // would lose them.
    h.save();
    QCOMPARE(h.saved.calls, 1);
    QCOMPARE(h.saved.profile.identityFile, u"/keys/good"_s);
    QCOMPARE(h.saved.profile.jumpHost, u"bastion"_s);
    QVERIFY(h.saved.profile.jumpHostEnabled);
}

void EditorTests::keyModeNeedsAUsableFile()
{
    Harness h;
    h.type(u"port"_s, u"0"_s);
    h.save(); // leaves a validation message behind
    QCOMPARE(h.editor.validationMessage(), u"端口必须在 1～65535 之间"_s);
    h.type(u"port"_s, u"22"_s);
    h.find<QAbstractButton>(u"keyFileMode"_s)->click();
    // The port is valid again, so this save gets past the earlier checks and reaches the key
    // check, which fails on the empty path.
    h.save();
    QCOMPARE(h.saved.calls, 0);
    // The key error is kept apart from the validation message, with a label of its own, so both
    // can be on show at once. The focus goes to the path, the field to mend.
    QCOMPARE(h.editor.keyError(), std::optional<QString>(u"请选择本机上的 SSH 私钥文件。"_s));
    QVERIFY(h.find<QLabel>(u"keyError"_s)->isVisible());
    QCOMPARE(h.focused(), u"privateKey"_s);
    // The earlier message stays: only checks 1 to 6 write it.
    QCOMPARE(h.editor.validationMessage(), u"端口必须在 1～65535 之间"_s);
    QVERIFY(h.find<QLabel>(u"validationMessage"_s)->isVisible());

    // Switching to password mode hides the error without clearing it.
    h.find<QAbstractButton>(u"passwordMode"_s)->click();
    QVERIFY(!h.find<QLabel>(u"keyError"_s)->isVisible());
    h.find<QAbstractButton>(u"keyFileMode"_s)->click();
    QVERIFY(h.find<QLabel>(u"keyError"_s)->isVisible());
}

void EditorTests::keyErrorFollowsTypingOnceShown()
{
    Harness h;
    h.find<QAbstractButton>(u"keyFileMode"_s)->click();
    h.type(u"privateKey"_s, u"/nope"_s);
    QCOMPARE(h.editor.keyError(), std::nullopt); // no error shown yet: typing checks nothing
    h.save();
    QCOMPARE(h.editor.keyError(), std::optional<QString>(u"找不到可读取的私钥文件。"_s));
    // Once an error is shown, each key checks the path again. Prefixes such as "/keys" are still
    // refused; the last key completes a usable path and clears the error without a save.
    h.type(u"privateKey"_s, u"/keys/good"_s);
    QCOMPARE(h.editor.keyError(), std::nullopt);
    QVERIFY(!h.find<QLabel>(u"keyError"_s)->isVisible());
}

void EditorTests::chosenKeyFileIsCheckedAtOnce()
{
    Harness h;
    h.find<QAbstractButton>(u"keyFileMode"_s)->click();
    // Replaces the file dialog with a fixed answer, so no real dialog opens and blocks the test.
    // The path is refused because fakeKeyCheck accepts only "/keys/good", not because of its
    // ending.
    h.editor.setFilePicker([](QWidget *) { return std::optional<QString>(u"/keys/id.pub"_s); });
    h.find<QPushButton>(u"chooseKeyFile"_s)->click();
    QCOMPARE(h.field(u"privateKey"_s)->text(), u"/keys/id.pub"_s);
    // There has been no save and no earlier error: a chosen file is checked at once, unlike a
    // typed one.
    QVERIFY(h.editor.keyError().has_value());
    // No value is how the picker reports a cancelled dialog; the path chosen before must stay.
    h.editor.setFilePicker([](QWidget *) { return std::optional<QString>(); });
    h.find<QPushButton>(u"chooseKeyFile"_s)->click(); // cancelled: nothing changes
    QCOMPARE(h.editor.profile().identityFile, u"/keys/id.pub"_s);
    h.editor.setFilePicker([](QWidget *) { return std::optional<QString>(u"/keys/good"_s); });
    h.find<QPushButton>(u"chooseKeyFile"_s)->click();
    QCOMPARE(h.editor.keyError(), std::nullopt);
}

void EditorTests::keyModeSavesTrimmedPathAndNoPassword()
{
    ServerProfile p = validProfile();
    // Starts with a remembered password, so that the test can show what key mode does with it.
    p.rememberPassword = true;
    p.tabAlias = u"   "_s;
    Harness h(p, u"secret"_s);
    h.find<QAbstractButton>(u"keyFileMode"_s)->click();
    QVERIFY(!h.find<QWidget>(u"rememberPassword"_s)->isVisible());
    QVERIFY(!h.find<QWidget>(u"password"_s)->isVisible());
    // This comes to "/keys/good" with two spaces after it. The check accepts that too, so the
    // comparison of the saved path below is what shows the editor's own trimming.
    h.type(u"privateKey"_s, u"  /keys/good \n"_s.trimmed() + u"  "_s);
    h.save();
    QCOMPARE(h.saved.calls, 1);
    QCOMPARE(h.saved.profile.identityFile, u"/keys/good"_s);
    // The editor was opened with a password and the remember setting is still on, yet a save in
    // key mode hands none over.
    QCOMPARE(h.saved.password, std::nullopt);
    QVERIFY(h.saved.profile.rememberPassword); // kept as it was
    // An alias of nothing but spaces is saved as empty.
    QCOMPARE(h.saved.profile.tabAlias, QString());
}

void EditorTests::passwordModeRules_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<QString>>("expected");
    // The spaces round the password belong to it and must arrive unchanged, unlike those round a
    // key path.
    QTest::newRow("remembered") << true << u" pw "_s << std::optional<QString>(u" pw "_s);
    // An empty string and no value are different answers: with the box ticked, an emptied field is
    // still handed over as a password.
    QTest::newRow("remembered empty") << true << QString() << std::optional<QString>(QString());
    QTest::newRow("not remembered") << false << u"pw"_s << std::optional<QString>();
}

void EditorTests::passwordModeRules()
{
    QFETCH(bool, remember);
    QFETCH(QString, typed);
    QFETCH(std::optional<QString>, expected);

    ServerProfile p = validProfile();
    p.identityFile = u"/keys/good"_s; // starts in key mode
    Harness h(p);
    h.find<QAbstractButton>(u"passwordMode"_s)->click();
    // The password field is used only with the box ticked, so the typing has to follow the click.
    if (remember) {
        h.find<QCheckBox>(u"rememberPassword"_s)->click();
        QVERIFY(h.find<QWidget>(u"password"_s)->isVisible());
        h.type(u"password"_s, typed);
    }
    h.save();
    QCOMPARE(h.saved.calls, 1);
    // The profile came in with a key path; a save in password mode empties it, so that the saved
    // profile no longer points to a key.
    QCOMPARE(h.saved.profile.identityFile, QString());
    QCOMPARE(h.saved.password, expected);
}

void EditorTests::revealTogglesEchoAndLabel()
{
    ServerProfile p = validProfile();
    p.rememberPassword = true;
    Harness h(p, u"remembered"_s);
    auto *field = h.field(u"password"_s);
    auto *reveal = h.find<QToolButton>(u"revealPassword"_s);
    QCOMPARE(field->text(), u"remembered"_s);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(reveal->accessibleName(), u"显示密码"_s);
    // The accessible name tells what the next click will do, so it has to change together with the
    // echo mode.
    reveal->click();
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QCOMPARE(reveal->accessibleName(), u"隐藏密码"_s);
}

void EditorTests::storedValuesOutsideRangesAreNotClamped()
{
    ServerProfile p = validProfile();
    // The keep-alive stepper stops at 120 and the retry stepper at 20, so 300 and 50 are values
    // that the controls themselves could not produce.
    p.keepAliveSeconds = 300;
    p.maxReconnectAttempts = 50;
    // Port 0 does not stop this save because the tunnel is off; validationOrder shows it refused
    // once the tunnel is on.
    p.tunnelLocalPort = 0;
    Harness h(p);
    h.save();
    QCOMPARE(h.saved.calls, 1);
    // Compares the whole profile, so a value changed merely by being loaded into a control would
    // be noticed, whichever field it is in.
    QCOMPARE(h.saved.profile, p);
}

void EditorTests::steppersStopAtTheirBounds()
{
    ServerProfile p = validProfile();
    // Both values start one click from a bound, 20 above the lower one and 19 below the upper one,
    // so a single click reaches it.
    p.keepAliveSeconds = 20;
    p.maxReconnectAttempts = 19;
    Harness h(p);
    auto *keepAlive = h.find<QWidget>(u"keepAlive"_s);
    // Both steppers name their buttons alike, so the search has to start from the row and not from
    // the editor.
    auto *down = keepAlive->findChild<QToolButton *>(u"decrement"_s);
    auto *up = keepAlive->findChild<QToolButton *>(u"increment"_s);
    down->click();
    QCOMPARE(h.editor.profile().keepAliveSeconds, 10);
    QVERIFY(!down->isEnabled());
    QCOMPARE(keepAlive->findChild<QLabel *>()->text(), u"SSH 心跳：10 秒"_s);
    // From 10, eleven steps of 10 reach 120. The rest of the twenty clicks land on a disabled
    // button and must change nothing.
    for (int i = 0; i < 20; ++i)
        up->click();
    QCOMPARE(h.editor.profile().keepAliveSeconds, 120);
    QVERIFY(!up->isEnabled());

    auto *retry = h.find<QWidget>(u"maxReconnectAttempts"_s);
    auto *more = retry->findChild<QToolButton *>(u"increment"_s);
    // The first click goes from 19 to 20 and the second must have no effect.
    more->click();
    more->click();
    QCOMPARE(h.editor.profile().maxReconnectAttempts, 20);
    QCOMPARE(retry->findChild<QLabel *>()->text(), u"最多重试：20 次"_s);
    // Automatic reconnecting is on by default, so this click turns it off, and the number of tries
    // has nothing left to apply to.
    h.find<QCheckBox>(u"autoReconnect"_s)->click();
    QVERIFY(!retry->isVisible());
}

void EditorTests::reconnectRowsWhereTabsReconnect_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("shown");
    QTest::newRow("SSH") << u"SSH"_s << true;
    QTest::newRow("Telnet") << u"Telnet"_s << true;
    QTest::newRow("RDP") << u"RDP"_s << false;
}

// An RDP tab never reconnects by itself, so its profile offers no such rows;
// the stored values stay as they were.
void EditorTests::reconnectRowsWhereTabsReconnect()
{
    QFETCH(QString, protocol);
    QFETCH(bool, shown);
    ServerProfile p = validProfile();
    p.maxReconnectAttempts = 7;
    Harness h(p);
    h.pick(u"protocol"_s, protocol);
    QCOMPARE(h.find<QCheckBox>(u"autoReconnect"_s)->isVisible(), shown);
    QCOMPARE(h.find<QWidget>(u"maxReconnectAttempts"_s)->isVisible(), shown);
    // Read from the profile and not from the checkbox, because for RDP the row is hidden: hiding
    // it must not switch the stored setting off.
    QVERIFY(h.editor.profile().autoReconnect);
    QCOMPARE(h.editor.profile().maxReconnectAttempts, 7);
}

void EditorTests::unknownGroupIsKept()
{
    ServerProfile p = validProfile();
    // This group is not among the two that the Harness offers, as when a profile outlives its
    // group. A drop-down limited to the list would quietly save another one.
    p.group = u"旧分组"_s;
    Harness h(p);
    h.save();
    QCOMPARE(h.saved.profile.group, u"旧分组"_s);

    // Keeping the unknown group must not get in the way of choosing a listed one.
    Harness other(p);
    other.pick(u"group"_s, u"生产组"_s);
    other.save();
    QCOMPARE(other.saved.profile.group, u"生产组"_s);
}

void EditorTests::cancelSavesNothing()
{
    Harness h;
    // A real change is made before cancelling, so there is something that could be saved by
    // mistake.
    h.type(u"name"_s, u"changed"_s);
    QTest::mouseClick(h.find<QPushButton>(u"cancel"_s), Qt::LeftButton);
    QCOMPARE(h.saved.calls, 0);
    QCOMPARE(h.editor.result(), int(QDialog::Rejected));
    QVERIFY(!h.editor.isVisible());
}

void EditorTests::returnSavesAndEscapeCancels()
{
    {
        // The braces close the first editor before the second opens, so each key meets a single
        // window and a fresh count.
        Harness h;
        // Return inside a field has to act like a click on the save button.
        QTest::keyClick(h.field(u"name"_s), Qt::Key_Return);
        QCOMPARE(h.saved.calls, 1);
    }
    {
        Harness h;
        QTest::keyClick(h.field(u"name"_s), Qt::Key_Escape);
        QCOMPARE(h.saved.calls, 0);
        QVERIFY(!h.editor.isVisible());
    }
}

void EditorTests::footerFollowsMode()
{
    // One editor goes through the modes without a reset, so each comparison also shows that the
    // previous hint was replaced. The remember box stays ticked from here on.
    Harness h;
    auto *footer = h.find<QLabel>(u"footer"_s);
    QCOMPARE(footer->text(), u"未选择记住密码时，可在连接后的终端中输入。"_s);
    h.find<QCheckBox>(u"rememberPassword"_s)->click();
    QCOMPARE(footer->text(), u"密码仅加密保存在系统密钥环中，不会写入服务器配置。"_s);
    h.pick(u"protocol"_s, u"RDP"_s);
    QCOMPARE(footer->text(), u"首次连接须核对远程桌面证书。勾选记住密码将使用系统密钥环；否则在连接时输入。"_s);
    h.pick(u"protocol"_s, u"SSH"_s);
    h.find<QAbstractButton>(u"keyFileMode"_s)->click();
    QCOMPARE(footer->text(), u"仅保存私钥路径，不复制密钥。加密私钥可在终端输入口令；后台传输和监控请先用 ssh-add 解锁。"_s);
    h.find<QCheckBox>(u"tunnelEnabled"_s)->click();
    h.pick(u"tunnelMode"_s, u"远程转发"_s);
    // The sentence names the port in use; 8080 is the default here, since neither the profile nor
    // the test sets one.
    QCOMPARE(h.find<QLabel>(u"tunnelHelp"_s)->text(), u"服务器将监听端口 8080，并把流量转发到目标服务。"_s);
}

// A new server (or one switched to key mode) with a missing or unreadable
// file: the sheet stays, nothing is saved, and the sentence shows at once,
// laid out in view rather than as a row of no height.
void EditorTests::keyErrorShowsAtOnceOnANewServer_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Four rows from two starting points and two paths, with names put together as in "new server,
    // missing file".
    for (const bool existing : {false, true}) {
        const char *kind = existing ? "password profile switched to a key" : "new server";
        QTest::addRow("%s, missing file", kind) << existing << u"/nope"_s << u"找不到可读取的私钥文件。"_s;
        QTest::addRow("%s, no file chosen", kind) << existing << QString() << u"请选择本机上的 SSH 私钥文件。"_s;
    }
}

void EditorTests::keyErrorShowsAtOnceOnANewServer()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFETCH(bool, existing);
    Harness h(existing ? std::optional<ServerProfile>(validProfile()) : std::nullopt);
    // Name and host are filled in so that the earlier checks pass; port and user have defaults. A
    // new server without a name would be refused before its key was looked at.
    h.type(u"name"_s, u"fresh"_s);
    h.type(u"host"_s, u"10.0.0.9"_s);
    QTest::mouseClick(h.find<QAbstractButton>(u"keyFileMode"_s), Qt::LeftButton);
    // Typing an empty path would send a Backspace; leaving the field alone matches the user who
    // never chose a file.
    if (!path.isEmpty())
        h.type(u"privateKey"_s, path);
    h.save();
    QCOMPARE(h.saved.calls, 0);
    QVERIFY(h.editor.isVisible());
    QCOMPARE(h.editor.keyError(), std::optional<QString>(expected));
    auto *label = h.find<QLabel>(u"keyError"_s);
    QCOMPARE(label->text(), expected);
    QVERIFY(label->isVisible());
    // Laid out, not a row of no height.
    QTRY_VERIFY(label->height() >= label->fontMetrics().height());
    // The height alone would also be right for a label scrolled out of sight. The visible region
    // is what remains after the parents have clipped it, so this shows that the sentence can be
    // read.
    QTRY_VERIFY(label->visibleRegion().boundingRect().height() >= label->fontMetrics().height());
}

// Every section open: the sheet stays within the screen's available height
// and its form scrolls, with the buttons in view.
void EditorTests::sheetFitsTheScreenAndScrolls()
{
    Harness h(std::nullopt);
    // Each ticked box adds its rows to the form, which makes it as high as this test needs.
    for (const QString &toggle : {u"jumpHostEnabled"_s, u"tunnelEnabled"_s, u"rememberPassword"_s})
        QTest::mouseClick(h.find<QCheckBox>(toggle), Qt::LeftButton);
    // The form's layout settles in the event loop.
    auto *scroll = h.editor.findChild<QScrollArea *>();
    // A maximum above 0 means that the form is higher than the area showing it. The height
    // comparisons below would prove little if all of it fitted.
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const QRect available = h.editor.screen()->availableGeometry();
    // The frame geometry includes the title bar, which has to fit on the screen as well.
    QTRY_VERIFY2(h.editor.frameGeometry().height() <= available.height(),
                 qPrintable(u"%1 > %2"_s.arg(h.editor.frameGeometry().height()).arg(available.height())));
    auto *save = h.find<QPushButton>(u"save"_s);
    // Translates the button's rectangle to the sheet's coordinates; it must lie wholly inside,
    // because a button pushed past the edge could not be clicked.
    QVERIFY(h.editor.rect().contains(QRect(save->mapTo(&h.editor, QPoint()), save->size())));
}

// On a screen where the form scrolls, the validation message and the
// footer's hint (two lines in key mode) are shown whole above the buttons,
// not scrolled out of sight or cut by the form's edge.
void EditorTests::messageAndFooterStayWholeInView_data()
{
    QTest::addColumn<bool>("keyMode");
    QTest::newRow("password") << false;
    QTest::newRow("key file") << true;
}

void EditorTests::messageAndFooterStayWholeInView()
{
    QFETCH(bool, keyMode);
    Harness h(std::nullopt);
    for (const QString &toggle : {u"jumpHostEnabled"_s, u"tunnelEnabled"_s})
        QTest::mouseClick(h.find<QCheckBox>(toggle), Qt::LeftButton);
    if (keyMode)
        QTest::mouseClick(h.find<QAbstractButton>(u"keyFileMode"_s), Qt::LeftButton);
    // Refused for the missing name, so the message and the footer are on show at the same time,
    // the tightest case for the space above the buttons.
    h.save(); // no name: refused with a message
    auto *scroll = h.editor.findChild<QScrollArea *>();
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // The form is still at its top, so the labels below are in view without any scrolling.
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    for (const QString &name : {u"footer"_s, u"validationMessage"_s}) {
        auto *label = h.find<QLabel>(name);
        QVERIFY2(label->isVisible() && !label->text().isEmpty(), qPrintable(name));
        // Makes sure that the hint really wraps in key mode. With a line spacing of 16 the limit
        // is 24: one line of 16 fails and two of 32 pass.
        if (keyMode && name == u"footer"_s)
            QVERIFY(label->heightForWidth(label->width()) > label->fontMetrics().lineSpacing() * 3 / 2);
        // heightForWidth gives the height that the wrapped text needs at the label's present
        // width; anything less would cut off its last line.
        QTRY_VERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(name));
        // The visible region has to equal the whole label: a part hidden by the scroll area's edge
        // would make it smaller.
        QTRY_COMPARE(label->visibleRegion().boundingRect(), label->rect());
        QVERIFY(h.editor.rect().contains(QRect(label->mapTo(&h.editor, QPoint()), label->size())));
    }
}

// The key's error comes and goes as the path is typed; the sheet and its
// 保存 stay where they are.
void EditorTests::sheetKeepsItsHeightWhileTyping()
{
    Harness h;
    QTest::mouseClick(h.find<QAbstractButton>(u"keyFileMode"_s), Qt::LeftButton);
    h.type(u"privateKey"_s, u"/nope"_s);
    h.save();
    QVERIFY(h.find<QLabel>(u"keyError"_s)->isVisible());
    auto *save = h.find<QPushButton>(u"save"_s);
    // Settled: the form as high as the sheet made it.
    auto *scroll = h.editor.findChild<QScrollArea *>();
    // Measuring earlier could record a height that is still changing, and the comparisons below
    // would then fail for no fault of the typing.
    QTRY_COMPARE(scroll->height(), scroll->minimumHeight());
    const int height = h.editor.height();
    const QPoint where = save->mapToGlobal(QPoint());
    // The first path keeps the error on show and the second removes it, so the sheet is measured
    // both with the line and without it.
    for (const QString &path : {u"/nope/still-missing"_s, u"/keys/good"_s}) {
        h.type(u"privateKey"_s, path);
        QCOMPARE(h.find<QLabel>(u"keyError"_s)->isVisible(), path != u"/keys/good"_s);
        // One turn of the event loop, so that a layout change caused by the typing would have
        // taken effect before the comparison.
        QTest::qWait(0);
        QCOMPARE(h.editor.height(), height);
        QCOMPARE(save->mapToGlobal(QPoint()), where);
    }
}

void EditorTests::wheelOverAPickerScrollsTheForm_data()
{
    QTest::addColumn<QString>("picker");
    // These are the object names of the drop-downs; each becomes a row of its own, so a failure
    // names the picker.
    for (const char *name : {"protocol", "operatingSystem", "tunnelMode", "environment", "group"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// On a screen where the form scrolls, the wheel over a drop-down goes on to
// the form (the event is left unaccepted for the scroll area); only a
// focused drop-down takes the wheel.
void EditorTests::wheelOverAPickerScrollsTheForm()
{
    QFETCH(QString, picker);
    ServerProfile profile = validProfile();
    // A listed group, the first of the two, so the group picker adds no entry for an unknown one.
    profile.group = u"我的服务器"_s;
    // The tunnel has to be on, or its mode picker would be hidden and the visibility check below
    // would fail.
    profile.tunnelEnabled = true;
    Harness h(profile);
    auto *box = h.find<QComboBox>(picker);
    QVERIFY(box->isVisibleTo(&h.editor));
    QVERIFY(!box->hasFocus());
    QCOMPARE(box->focusPolicy(), Qt::StrongFocus); // the wheel does not give it the focus either
    // Sends one wheel notch to the middle of the drop-down: 120 is Qt's usual angle for a notch,
    // and a negative value turns towards the user. The result tells whether the drop-down took the
    // event.
    const auto wheel = [box](int delta) {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &event);
        return event.isAccepted();
    };
    const int index = box->currentIndex();
    const ServerProfile edited = h.editor.profile();
    // Both directions are tried, because at the first entry a turn upwards would not change the
    // index even if the drop-down took it.
    QVERIFY(!wheel(-120));
    QVERIFY(!wheel(120));
    QCOMPARE(box->currentIndex(), index);
    // The profile is compared too, so a change that left the index alone would still be noticed.
    QCOMPARE(h.editor.profile(), edited);

    box->setFocus();
    QVERIFY(box->hasFocus());
    // Turns towards an entry that exists: down from the first one, up from any other. Upwards at
    // index 0 there would be nothing to move to.
    QVERIFY(wheel(index == 0 ? -120 : 120));
    QVERIFY(box->currentIndex() != index);
}

// Makes a main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(EditorTests)
#include "EditorTests.moc"
