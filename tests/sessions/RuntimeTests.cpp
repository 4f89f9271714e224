// The terminal runtime and its view with real children in real
// pseudo-terminals: small /bin/sh scripts stand in for ssh, so each case
// shows exactly what the runtime makes of a child's output and end.

#include "SessionTerminalRuntime.h"
#include "TerminalSession.h"
#include "TovikProcessTerminalView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A child that runs script with the marker folder (or "-") as $1.
TerminalCommandMaker script(const QString &body, QStringList *seenMarkers = nullptr)
{
    return [=](const ServerProfile &, const std::optional<SSHLoginMarker> &marker,
               const std::optional<QString> &) -> std::expected<TerminalCommandLine, QString> {
        if (seenMarkers && marker)
            *seenMarkers << marker->directory;
        return TerminalCommandLine{u"/bin/sh"_s,
                                   {u"-c"_s, body, u"sh"_s, marker ? marker->directory : u"-"_s}};
    };
}

ServerProfile profile(ConnectionProtocol protocol = ConnectionProtocol::ssh)
{
    ServerProfile p;
    p.host = u"127.0.0.1"_s;
    p.username = u"ops"_s;
    p.connectionProtocol = protocol;
    p.autoReconnect = false;
    return p;
}

// Scroll-back and screen, oldest first.
QString allText(TovikProcessTerminalView *view)
{
    QString text;
    TerminalEmulator *e = view->emulator();
    for (int row = -e->historySize(); row < e->rows(); ++row)
        text += e->lineText(row) + u'\n';
    return text;
}

// A loopback Telnet server: it asks for the client's echo options as a
// login program does, logs every byte it receives, and, when it negotiated
// echo, echoes what arrives except on a line it asked a password for.
// After the greeting, each line (LF) it receives gets the next of replies
// (the last one repeats). A '|' in what it writes is a pause: the rest
// follows a moment later, in a read of its own.
class TelnetServer : public QObject {
public:
    explicit TelnetServer(bool negotiatesEcho, const QByteArray &greeting = "host login: ",
                          const QList<QByteArray> &replies = {"Password: ", "\r\nWelcome\r\n$ ", "$ "})
        : m_negotiatesEcho(negotiatesEcho), m_replies(replies)
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this, greeting] {
            m_client = m_server.nextPendingConnection();
            QByteArray hello;
            if (m_negotiatesEcho)
                hello += QByteArray("\xff\xfb\x01\xff\xfb\x03", 6); // WILL ECHO, WILL SGA
            hello += QByteArray("\xff\xfd\x18\xff\xfd\x1f", 6);     // DO TTYPE, DO NAWS
            send(hello);
            write(greeting);
            connect(m_client, &QTcpSocket::readyRead, this, &TelnetServer::read);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int lines() const { return int(data.count('\n')); }
    // The last line of the last write, as the screen shows it once it came.
    QString lastShown() const
    {
        QByteArray last = m_lastWrite;
        last.replace('|', "");
        return QString::fromUtf8(last.mid(last.lastIndexOf('\n') + 1)).trimmed();
    }
    void write(const QByteArray &bytes)
    {
        m_lastWrite = bytes;
        send(bytes);
    }
    QByteArray log;  // every byte received
    QByteArray data; // the same without negotiation

private:
    void send(const QByteArray &bytes)
    {
        const qsizetype pause = bytes.indexOf('|');
        if (m_client)
            m_client->write(bytes.left(pause < 0 ? bytes.size() : pause));
        if (pause >= 0)
            QTimer::singleShot(100, this, [this, rest = bytes.mid(pause + 1)] { send(rest); });
    }
    void read()
    {
        const QByteArray bytes = m_client->readAll();
        log += bytes;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (static_cast<unsigned char>(bytes[i]) == 255) {
                const qsizetype end = bytes.indexOf(QByteArray("\xff\xf0", 2), i);
                if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 250)
                    i = end < 0 ? bytes.size() : end + 1; // a subnegotiation, to IAC SE
                else
                    i += 2;
                continue;
            }
            data += bytes[i];
            if (m_negotiatesEcho && !m_lastWrite.contains("assword"))
                m_client->write(bytes[i] == '\n' ? QByteArray("\r\n") : QByteArray(1, bytes[i]));
            if (bytes[i] == '\n' && !m_replies.isEmpty())
                write(m_replies[std::min<qsizetype>(lines(), m_replies.size()) - 1]);
        }
    }
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    bool m_negotiatesEcho;
    QList<QByteArray> m_replies;
    QByteArray m_lastWrite;
};

// A Telnet tab of user ops, connecting to the loopback port.
std::unique_ptr<TerminalSession> telnetSession(quint16 port, const std::optional<QString> &password)
{
    ServerProfile p = profile(ConnectionProtocol::telnet);
    p.port = port;
    auto session = std::make_unique<TerminalSession>(p, password, std::nullopt);
    session->connect();
    return session;
}

QString screenText(TovikProcessTerminalView *view)
{
    QString text;
    TerminalEmulator *e = view->emulator();
    for (int row = 0; row < e->rows(); ++row)
        text += e->lineText(row) + u'\n';
    return text;
}

class MenuProbe : public TovikProcessTerminalView {
public:
    using TovikProcessTerminalView::createContextMenu;
};

} // namespace

class RuntimeTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markerConfirmsLoginAndIsRemoved();
    void markerJustBeforeEndStillCounts();
    void endStatus_data();
    void endStatus();
    void failureFoundInOutput();
    void passwordAnsweredOnce();
    void lookalikePromptGetsNothing_data();
    void lookalikePromptGetsNothing();
    void otherQuestionsAreTheUsers_data();
    void otherQuestionsAreTheUsers();
    void hopQuestionIsMarked();
    void secondQuestionAfterTheSavedPassword_data();
    void secondQuestionAfterTheSavedPassword();
    void connectBoundWaitsForTheUser_data();
    void connectBoundWaitsForTheUser();
    void promptWhileEchoingGetsNothing();
    void stopTerminatesWithoutReport();
    void refusedCommandStartsNothing();
    void tailKeepsLastCharacters();
    void childEnvironment();
    void telnetLogin();
    void telnetServerEndShowsDisconnected();
    void telnetServerLearnsTypeAndSize();
    void telnetNegotiatesEchoAndHidesThePassword();
    void telnetWithoutServerEchoEchoesLocally();
    void telnetCarriesEveryByte();
    void telnetAnswersOnlyTheLogin_data();
    void telnetAnswersOnlyTheLogin();
    void telnetEchoesOnlyWhatWasTyped_data();
    void telnetEchoesOnlyWhatWasTyped();
    void contextMenu();
};

void RuntimeTests::markerConfirmsLoginAndIsRemoved()
{
    QStringList markers;
    TerminalSession session(profile(), std::nullopt, std::nullopt,
                            script(u"touch \"$1/ready\"; echo logged-in; sleep 30"_s, &markers));
    session.connect();
    QCOMPARE(markers.size(), 1);
    QVERIFY(markers.first().startsWith(u"/tmp/quellmark-login-"_s));
    const QString uuid = markers.first().mid(QStringLiteral("/tmp/quellmark-login-").size());
    QCOMPARE(uuid, uuid.toUpper());
    QCOMPARE(QUuid::fromString(uuid).isNull(), false);
    QTRY_COMPARE(session.state(), ConnectionState::connected());
    QVERIFY(!QFileInfo::exists(markers.first()));
    QVERIFY(session.runtime());
    QTRY_VERIFY(screenText(session.runtime()->view()).contains(u"logged-in"_s));
    session.disconnect();
}

void RuntimeTests::markerJustBeforeEndStillCounts()
{
    QStringList markers;
    TerminalSession session(profile(), std::nullopt, std::nullopt, script(u"touch \"$1/ready\"; exit 0"_s, &markers));
    QList<ConnectionState> states;
    connect(&session, &TerminalSession::stateChanged, [&] { states << session.state(); });
    session.connect();
    QTRY_COMPARE(session.state(), ConnectionState::disconnected());
    QCOMPARE(states, (QList<ConnectionState>{ConnectionState::connecting(), ConnectionState::connected(),
                                             ConnectionState::disconnected()}));
    QVERIFY(!QFileInfo::exists(markers.first()));
}

void RuntimeTests::endStatus_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("state");
    QTest::newRow("exit 255") << u"exit 255"_s << u"failed(SSH 退出码 255，请查看终端输出。)"_s;
    // A signal is named as one, never read as an exit code.
    QTest::newRow("ended by SIGTERM") << u"kill -TERM $$"_s << u"failed(SSH 被信号 15 终止，请查看终端输出。)"_s;
    QTest::newRow("killed") << u"kill -KILL $$"_s << u"failed(SSH 被信号 9 终止，请查看终端输出。)"_s;
    QTest::newRow("exit 9") << u"exit 9"_s << u"failed(SSH 退出码 9，请查看终端输出。)"_s;
    QTest::newRow("exit 143 as a shell reports a signal")
        << u"exit 143"_s << u"failed(SSH 退出码 143，请查看终端输出。)"_s;
    QTest::newRow("exit 0 before login")
        << u"exit 0"_s << u"failed(尚未确认连接就已结束，请检查地址、端口和登录配置。)"_s;
}

void RuntimeTests::endStatus()
{
    QFETCH(QString, body);
    QFETCH(QString, state);
    QStringList markers;
    TerminalSession session(profile(), std::nullopt, std::nullopt, script(body, &markers));
    session.connect();
    QTRY_VERIFY(!session.state().isConnecting());
    QCOMPARE(debugText(session.state()), state);
    QVERIFY(!QFileInfo::exists(markers.first()));
}

void RuntimeTests::failureFoundInOutput()
{
    TerminalSession session(profile(), std::nullopt, std::nullopt,
                            script(u"echo 'ops@127.0.0.1: PERMISSION DENIED (publickey).'; exit 255"_s));
    session.connect();
    QTRY_VERIFY(!session.state().isConnecting());
    QCOMPARE(session.state(), ConnectionState::failed(u"认证失败，请检查用户名、密码或公钥授权。"_s));
}

// The stand-in asks as ssh does, through the askpass as its own child (the
// command substitution's fork execs it) with the stand-in's standard input
// and the answer in a pipe only the stand-in reads; a hop's askpass is the
// child of a shell the stand-in started. Each answer is shown as got[...].
const QString asking = u"ask() { a=$(\"$SSH_ASKPASS\" \"$1\"); echo \"got[$a]\"; }; "
                       "hop() { sh -c '\"$SSH_ASKPASS\" \"$1\"; exit $?' hop \"$1\" | { read -r a; echo \"got[$a]\"; }; }; "_s;

// The saved password goes to the tab's ssh once; asked again, the askpass
// asks the user on the tab's terminal (echo off) and the header says that
// the saved password was refused.
void RuntimeTests::passwordAnsweredOnce()
{
    TerminalSession session(profile(), u"s3cret"_s, std::nullopt,
                            script(asking + u"ask \"ops@127.0.0.1's password: \"; ask \"ops@127.0.0.1's password: \";"
                                            u" sleep 30"_s));
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    QTRY_VERIFY(screenText(runtime->view()).contains(u"got[s3cret]"_s));
    QTRY_VERIFY(screenText(runtime->view()).contains(u"ops@127.0.0.1's password:"_s));
    QTRY_VERIFY(session.statusLabel().contains(SessionTerminalRuntime::savedPasswordRefusedText()));
    runtime->view()->sendInput("typed-by-hand\n");
    QTRY_VERIFY(screenText(runtime->view()).contains(u"got[typed-by-hand]"_s));
    // Echo was off: the typed line shows only in the stand-in's report.
    QCOMPARE(screenText(runtime->view()).count(u"typed-by-hand"_s), 1);
    QVERIFY(runtime->passwordGiven());
    session.disconnect();
}

// Questions the saved password never answers: the askpass asks the user
// on the tab's terminal, and the target's own question after them still
// gets the saved password.
void RuntimeTests::otherQuestionsAreTheUsers_data()
{
    QTest::addColumn<QString>("asker");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("echoed");
    QTest::newRow("hop in the target's words")
        << u"hop"_s << u"ops@127.0.0.1's password: "_s << u"ops@127.0.0.1's password:"_s << u"hop-secret"_s << false;
    QTest::newRow("hop's carriage return before the target's words")
        << u"hop"_s << u"(ops@10.0.0.9) \\rops@127.0.0.1's password: "_s << u"(ops@10.0.0.9)"_s << u"hop-secret"_s
        << false;
    QTest::newRow("key passphrase") << u"ask"_s << u"Enter passphrase for key '/k': "_s
                                    << u"Enter passphrase for key '/k':"_s << u"phrase"_s << false;
    QTest::newRow("one-time code") << u"ask"_s << u"(ops@127.0.0.1) Verification code: "_s
                                   << u"(ops@127.0.0.1) Verification code:"_s << u"778899"_s << false;
    QTest::newRow("host question, echoed")
        << u"ask"_s << u"Are you sure you want to continue connecting (yes/no/[fingerprint])? "_s
        << u"(yes/no/[fingerprint])?"_s << u"yes"_s << true;
}

void RuntimeTests::otherQuestionsAreTheUsers()
{
    QFETCH(QString, asker);
    QFETCH(QString, question);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(bool, echoed);
    TerminalSession session(profile(), u"s3cret"_s, std::nullopt,
                            script(asking + asker + u" \"$(printf \""_s + question + u"\")\"; ask \"ops@127.0.0.1's password: \";"
                                                     u" sleep 30"_s));
    session.connect();
    TovikProcessTerminalView *view = session.runtime()->view();
    QTRY_VERIFY(screenText(view).contains(shown));
    QVERIFY(!screenText(view).contains(u"got["_s));
    view->sendInput((typed + u'\n').toUtf8());
    QTRY_VERIFY(screenText(view).contains(u"got[s3cret]"_s));
    const QString screen = screenText(view);
    QVERIFY2(screen.contains(u"got["_s + typed + u']'), qPrintable(screen));
    // Once in the report, and once more only where echo was on.
    QCOMPARE(screen.count(typed), question.count(typed) + (echoed ? 2 : 1));
    QVERIFY(session.runtime()->passwordGiven());
    QVERIFY(!session.statusLabel().contains(SessionTerminalRuntime::savedPasswordRefusedText()));
    session.disconnect();
}

// A hop's question, however many line ends it holds, shows on one line
// after the hop's mark, and the header names the hop until it was
// answered; the target's own question after it looks as it always did.
void RuntimeTests::hopQuestionIsMarked()
{
    TerminalSession session(profile(), std::nullopt, std::nullopt,
                            script(asking + u"hop \"$(printf '(ops@10.0.0.9) \n\n\n\r\n\n\nops@127.0.0.1'\\''s password: ')\"; "
                                            u"ask \"ops@127.0.0.1's password: \"; sleep 30"_s));
    session.connect();
    TovikProcessTerminalView *view = session.runtime()->view();
    const QString hopLine = u"ssh 配置添加的跳板在询问  (ops@10.0.0.9) ops@127.0.0.1's password:"_s;
    QTRY_VERIFY2(screenText(view).contains(hopLine), qPrintable(screenText(view)));
    QCOMPARE(session.statusLabel(), u"等待 SSH 认证 · ssh 配置添加的跳板在询问…"_s);
    view->sendInput("hop-secret\n");
    QTRY_VERIFY(screenText(view).contains(u"got[hop-secret]"_s));
    QTRY_VERIFY(screenText(view).trimmed().endsWith(u"\nops@127.0.0.1's password:"_s));
    QCOMPARE(session.statusLabel(), u"等待 SSH 认证"_s);
    session.disconnect();
}

// After the saved password the target asks once more: the same question,
// or one after "Permission denied", says the saved password was refused;
// another (a second factor) is quoted as a further question while it waits.
void RuntimeTests::secondQuestionAfterTheSavedPassword_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("between");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("passwordNotice");
    QTest::addColumn<QString>("questionNotice");
    const QString refused = SessionTerminalRuntime::savedPasswordRefusedText();
    QTest::newRow("one-time password")
        << u"(ops@127.0.0.1) Password: "_s << QString() << u"(ops@127.0.0.1) One-time password: "_s << QString()
        << u"服务器进一步询问“(ops@127.0.0.1) One-time password:”，请在终端中回答"_s;
    QTest::newRow("verification code")
        << u"ops@127.0.0.1's password: "_s << QString() << u"(ops@127.0.0.1) Verification code: "_s << QString()
        << u"服务器进一步询问“(ops@127.0.0.1) Verification code:”，请在终端中回答"_s;
    QTest::newRow("the same question again")
        << u"(ops@127.0.0.1) Password: "_s << QString() << u"(ops@127.0.0.1) Password: "_s << refused << QString();
    QTest::newRow("another question after Permission denied")
        << u"ops@127.0.0.1's password: "_s << u"echo 'Permission denied, please try again.'; "_s
        << u"(ops@127.0.0.1) Password: "_s << refused << QString();
}

void RuntimeTests::secondQuestionAfterTheSavedPassword()
{
    QFETCH(QString, first);
    QFETCH(QString, between);
    QFETCH(QString, second);
    TerminalSession session(profile(), u"s3cret"_s, std::nullopt,
                            script(asking + u"ask \""_s + first + u"\"; "_s + between + u"ask \""_s + second
                                   + u"\"; sleep 30"_s));
    session.connect();
    TovikProcessTerminalView *view = session.runtime()->view();
    QTRY_VERIFY(screenText(view).contains(u"got[s3cret]"_s));
    QTRY_VERIFY2(screenText(view).trimmed().endsWith(second.trimmed()), qPrintable(screenText(view)));
    QTEST(session.passwordNotice(), "passwordNotice");
    QTEST(session.questionNotice(), "questionNotice");
    view->sendInput("by-hand\n");
    QTRY_VERIFY(screenText(view).contains(u"got[by-hand]"_s));
    // A further question's words go once it was answered.
    QTRY_COMPARE(session.questionNotice(), QString());
    QTEST(session.passwordNotice(), "passwordNotice");
    session.disconnect();
}

// The tab's own bound on the connection: a child that asks nothing ends
// as a network failure; a question that waits for the user holds it (and
// the bound starts afresh after the answer); once the target's own ssh
// asked, it no longer applies.
void RuntimeTests::connectBoundWaitsForTheUser_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("userAnswers");
    QTest::addColumn<bool>("endsAsNetworkFailure");
    QTest::newRow("silent") << u"sleep 30"_s << false << true;
    QTest::newRow("hop answered late, then silent") << u"hop 'Code: '; sleep 30"_s << true << true;
    QTest::newRow("the target asked") << u"ask 'Code: '; sleep 30"_s << true << false;
}

void RuntimeTests::connectBoundWaitsForTheUser()
{
    QFETCH(QString, body);
    QFETCH(bool, userAnswers);
    QFETCH(bool, endsAsNetworkFailure);
    constexpr auto bound = std::chrono::milliseconds(400);
    TerminalSession session(profile(), std::nullopt, std::nullopt, script(asking + body));
    session.setConnectDeadline(bound);
    session.connect();
    TovikProcessTerminalView *view = session.runtime()->view();
    if (userAnswers) {
        QTRY_VERIFY(screenText(view).contains(u"Code:"_s));
        // The user takes longer than the bound.
        QTest::qWait(int(bound.count()) * 4);
        QVERIFY(session.state().isConnecting());
        view->sendInput("1234\n");
        QTRY_VERIFY(screenText(view).contains(u"got[1234]"_s));
    }
    if (endsAsNetworkFailure) {
        QTRY_VERIFY(!session.state().isConnecting());
        QCOMPARE(session.state(), ConnectionState::failed(TerminalConnectionIssue::networkFailureMessage.toString()));
    } else {
        QTest::qWait(int(bound.count()) * 4);
        QVERIFY(session.state().isConnecting());
    }
    session.disconnect();
}

// Lines that end like a password prompt on the terminal itself: nothing
// is ever typed there, whatever the line says. (dash's read has no time limit: head
// under timeout reads the one line typed, if any.)
void RuntimeTests::lookalikePromptGetsNothing_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::newRow("forged keyboard-interactive") << u"printf 'Enter code for (ops@127.0.0.1) Password: '"_s;
    QTest::newRow("banner") << u"printf \"Welcome! Ask for ops@127.0.0.1's password: \""_s;
    QTest::newRow("another host's prompt") << u"printf \"bob@bastion's password: \""_s;
    QTest::newRow("generic") << u"printf 'Password: '"_s;
    QTest::newRow("not ending in password") << u"printf 'Password: for ops:'"_s;
}

void RuntimeTests::lookalikePromptGetsNothing()
{
    QFETCH(QString, prompt);
    TerminalSession session(profile(), u"s3cret"_s, std::nullopt,
                            script(u"stty -echo; "_s + prompt + u"; if p=$(timeout --foreground 2 head -n 1);"
                                            u" then echo \"got[$p]\"; else echo nothing-typed; fi; sleep 30"_s));
    session.connect();
    QTRY_VERIFY_WITH_TIMEOUT(screenText(session.runtime()->view()).contains(u"nothing-typed"_s), 10000);
    QVERIFY(!session.runtime()->view()->didSendPassword());
    session.disconnect();
}

// The target's very prompt while the terminal still echoes (a banner's last
// line, or a program after the login): typing would show the password.
void RuntimeTests::promptWhileEchoingGetsNothing()
{
    TerminalSession session(profile(), u"s3cret"_s, std::nullopt,
                            script(u"printf \"ops@127.0.0.1's password: \"; if p=$(timeout --foreground 2 head -n 1);"
                                   u" then echo \"got[$p]\"; else echo nothing-typed; fi; sleep 30"_s));
    session.connect();
    QTRY_VERIFY_WITH_TIMEOUT(screenText(session.runtime()->view()).contains(u"nothing-typed"_s), 10000);
    QVERIFY(!session.runtime()->view()->didSendPassword());
    QVERIFY(!screenText(session.runtime()->view()).contains(u"s3cret"_s));
    session.disconnect();
}

void RuntimeTests::stopTerminatesWithoutReport()
{
    QStringList markers;
    TerminalSession session(profile(), std::nullopt, std::nullopt, script(u"echo started; sleep 30"_s, &markers));
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    QPointer<TovikProcessTerminalView> view = runtime->view();
    QTRY_VERIFY(screenText(view).contains(u"started"_s));
    QSignalSpy ended(view.data(), &LocalProcessTerminalView::processTerminated);
    QVERIFY(QFileInfo(markers.first()).isDir());
    QCOMPARE(QFileInfo(markers.first()).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    runtime->stop();
    QVERIFY(!QFileInfo::exists(markers.first()));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toInt(), 15);
    QCOMPARE(session.state(), ConnectionState::connecting()); // nothing was reported
}

void RuntimeTests::refusedCommandStartsNothing()
{
    ServerProfile p = profile();
    p.host = u"-oProxyCommand=touch /tmp/pwned"_s;
    QStringList markers;
    TerminalSession session(p, std::nullopt, std::nullopt,
                            [&](const ServerProfile &profile, const std::optional<SSHLoginMarker> &marker,
                                const std::optional<QString> &directory) {
                                if (marker)
                                    markers << marker->directory;
                                return TerminalCommand::interactive(profile, marker, directory);
                            });
    session.connect();
    QVERIFY(session.state().isFailed());
    QVERIFY(session.state().message.contains(u"主机地址"_s));
    QVERIFY(!session.runtime()->view()->isProcessRunning());
    QCOMPARE(markers.size(), 1);
    QVERIFY(!QFileInfo::exists(markers.first()));

    // A program that cannot be executed ends at once with 127.
    TerminalSession missing(profile(), std::nullopt, std::nullopt,
                            [](const ServerProfile &, const std::optional<SSHLoginMarker> &,
                               const std::optional<QString> &) -> std::expected<TerminalCommandLine, QString> {
                                return TerminalCommandLine{u"/nonexistent/ssh"_s, {}};
                            });
    missing.connect();
    QTRY_VERIFY(!missing.state().isConnecting());
    QCOMPARE(missing.state(), ConnectionState::failed(u"SSH 退出码 127，请查看终端输出。"_s));
}

void RuntimeTests::tailKeepsLastCharacters()
{
    TerminalSession session(profile(), std::nullopt, std::nullopt,
                            script(u"i=0; while [ $i -lt 500 ]; do printf 'line-%05d-xxxxxxxxxx' $i; i=$((i+1)); done;"
                                   u" printf END; sleep 30"_s));
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QTRY_VERIFY(runtime->tail().endsWith(u"END"_s));
    QCOMPARE(runtime->tail().size(), SessionTerminalRuntime::tailLength);
    QVERIFY(runtime->tail().contains(u"line-00499-"_s));
    session.disconnect();
}

void RuntimeTests::childEnvironment()
{
    const QByteArray lang = qgetenv("LANG");
    qputenv("LANG", "zh_CN.UTF-8");
    qputenv("LC_CTYPE", "zh_CN.UTF-8");
    qputenv("LC_TYPE", "ignored");
    qputenv("PATH", "/usr/bin");
    qputenv("SSH_AUTH_SOCK", "/tmp/agent");
    qputenv("USER", "alice");
    qputenv("QM_PRIVATE", "not for the child");
    qunsetenv("DISPLAY");
    const QStringList env = SessionTerminalRuntime::childEnvironment();
    QCOMPARE(env.mid(0, 3), (QStringList{u"TERM=xterm-256color"_s, u"COLORTERM=truecolor"_s, u"LANG=zh_CN.UTF-8"_s}));
    for (const QString &entry : {u"LC_CTYPE=zh_CN.UTF-8"_s, u"USER=alice"_s, u"PATH=/usr/bin"_s, u"SSH_AUTH_SOCK=/tmp/agent"_s})
        QVERIFY2(env.contains(entry), qPrintable(entry));
    for (const QString &entry : env) {
        const QString name = entry.section(u'=', 0, 0);
        QVERIFY2(QStringList({u"TERM"_s, u"COLORTERM"_s, u"LANG"_s, u"LC_ALL"_s, u"LC_CTYPE"_s, u"LOGNAME"_s,
                              u"USER"_s, u"HOME"_s, u"PATH"_s, u"SSH_AUTH_SOCK"_s})
                     .contains(name),
                 qPrintable(entry));
    }
    qunsetenv("LC_TYPE");
    qunsetenv("SSH_AUTH_SOCK");
    qunsetenv("QM_PRIVATE");
    qputenv("LANG", lang);
}

void RuntimeTests::telnetLogin()
{
    // A small server on the loopback address that asks for a login and a
    // password, as a Telnet server's login program does.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    QPointer<QTcpSocket> client;
    connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        client->write("Debian GNU/Linux 12\r\nhost login: ");
        connect(client, &QTcpSocket::readyRead, [&] {
            received += client->readAll();
            if (received.count('\n') == 1 && !received.contains("Password"))
                client->write("Password: ");
            if (received.count('\n') == 2)
                client->write("\r\nWelcome\r\n");
        });
    });

    ServerProfile p = profile(ConnectionProtocol::telnet);
    p.port = server.serverPort();
    p.username = u"ops"_s;
    TerminalSession session(p, u"pw"_s, std::nullopt);
    session.connect();
    QVERIFY(session.runtime());
    QCOMPARE(session.runtime()->marker(), std::nullopt);
    QCOMPARE(session.statusLabel(), u"Telnet 正在等待服务器响应"_s);
    QTRY_COMPARE(session.state(), ConnectionState::connected());
    QCOMPARE(session.statusLabel(), u"Telnet 已响应（登录状态由服务器提示）"_s);
    QTRY_VERIFY(screenText(session.runtime()->view()).contains(u"Welcome"_s));
    QCOMPARE(received, QByteArray("ops\r\npw\r\n"));
    session.disconnect();
}

// The server ends the session (its shell exited): nc would wait for its
// input to end, the tab says 已断开 at once, and nothing reconnects.
void RuntimeTests::telnetServerEndShowsDisconnected()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> client;
    connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        client->write("$ ");
    });
    ServerProfile p = profile(ConnectionProtocol::telnet);
    p.port = server.serverPort();
    p.autoReconnect = true;
    TerminalSession session(p, std::nullopt, std::nullopt);
    session.connect();
    const QPointer<TovikProcessTerminalView> view = session.runtime()->view();
    QTRY_COMPARE(session.state(), ConnectionState::connected());
    QTRY_VERIFY(client);
    client->write("logout\r\n");
    client->flush();
    client->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::disconnected(), 5000);
    QCOMPARE(session.statusLabel(), u"已断开"_s);
    QCOMPARE(session.reconnectCountdown(), std::nullopt);
    QVERIFY(view);
    QVERIFY(screenText(view).contains(u"logout"_s));
}

// As telnetd asks: the terminal's type (as an ssh tab's TERM) and its grid
// size, and the size again after every resize.
void RuntimeTests::telnetServerLearnsTypeAndSize()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> client;
    QByteArray log;
    connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        client->write(QByteArray("\xff\xfd\x18\xff\xfd\x1f", 6)); // DO TTYPE, DO NAWS
        connect(client, &QTcpSocket::readyRead, [&] {
            log += client->readAll();
            if (log.contains(QByteArray("\xff\xfb\x18", 3)) && !log.contains("xterm"))
                client->write(QByteArray("\xff\xfa\x18\x01\xff\xf0", 6)); // SB TTYPE SEND
        });
    });
    ServerProfile p = profile(ConnectionProtocol::telnet);
    p.port = server.serverPort();
    TerminalSession session(p, std::nullopt, std::nullopt);
    session.connect();
    TovikProcessTerminalView *view = session.runtime()->view();
    const auto sizeReport = [view] {
        TerminalEmulator *e = view->emulator();
        QByteArray report("\xff\xfa\x1f", 3);
        for (const int n : {e->columns(), e->rows()}) {
            report += char(n >> 8);
            report += char(n & 0xff);
        }
        return report + QByteArray("\xff\xf0", 2);
    };
    QTRY_VERIFY2(log.contains(QByteArray("\xff\xfa\x18\x00xterm-256color\xff\xf0", 20)), log.toHex(' ').constData());
    QTRY_VERIFY2(log.contains(sizeReport()), log.toHex(' ').constData());
    QCOMPARE(log.count(QByteArray("\xff\xfa\x1f", 3)), 1);

    view->resize(400, 200);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    view->resize(900, 520);
    QTRY_VERIFY2(log.endsWith(sizeReport()), log.toHex(' ').constData());
    QVERIFY(view->emulator()->columns() > 80);
    session.disconnect();
}

// nc carries the Telnet stream: the runtime answers the negotiation, none
// of it shows, the password is typed unechoed, and a typed line shows once
// (the server's echo, nothing from nc's pty).
void RuntimeTests::telnetNegotiatesEchoAndHidesThePassword()
{
    TelnetServer server(true);
    const auto session = telnetSession(server.port(), u"Secret-1"_s);
    TovikProcessTerminalView *view = session->runtime()->view();
    QTRY_VERIFY(screenText(view).contains(u"Welcome"_s));
    QCOMPARE(server.data, QByteArray("ops\r\nSecret-1\r\n"));
    for (const QByteArray answer : {QByteArray("\xff\xfd\x01", 3), QByteArray("\xff\xfd\x03", 3),
                                    QByteArray("\xff\xfb\x18", 3), QByteArray("\xff\xfb\x1f", 3)})
        QVERIFY2(server.log.count(answer) == 1, server.log.toHex(' ').constData());

    view->setFocus();
    QTest::keyClicks(view, u"ls"_s);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(server.data, QByteArray("ops\r\nSecret-1\r\nls\r\n"));
    QTRY_VERIFY2(screenText(view).contains(u"$ ls\n$"_s), qPrintable(screenText(view)));
    const QString shown = allText(view);
    QCOMPARE(shown.count(u"ls"_s), 1);
    QVERIFY2(!shown.contains(u"Secret-1"_s), qPrintable(shown));
    QVERIFY2(!shown.contains(QChar(0xFFFD)), qPrintable(shown));
    QCOMPARE(shown.count(u"ops"_s), 1); // the login name shows once too
    session->disconnect();
}

// A server that does not offer to echo: what the user types shows once,
// echoed by the view, and a line that asks for a password is not echoed.
void RuntimeTests::telnetWithoutServerEchoEchoesLocally()
{
    TelnetServer server(false);
    const auto session = telnetSession(server.port(), std::nullopt);
    TovikProcessTerminalView *view = session->runtime()->view();
    QTRY_VERIFY(screenText(view).contains(u"host login: ops"_s)); // answered, not echoed by the server
    QTRY_VERIFY(screenText(view).contains(u"Password:"_s));
    view->setFocus();
    QTest::keyClicks(view, u"typed-secret"_s);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(screenText(view).contains(u"Welcome"_s));
    QTest::keyClicks(view, u"pwd"_s);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(server.data, QByteArray("ops\r\ntyped-secret\r\npwd\r\n"));
    const QString shown = allText(view);
    QVERIFY2(!shown.contains(u"typed-secret"_s), qPrintable(shown));
    QCOMPARE(shown.count(u"pwd"_s), 1);
    QVERIFY(server.log.contains(QByteArray("\xff\xfb\x18", 3))); // WILL TTYPE
    session->disconnect();
}

// nc's pty is raw and the view speaks NVT: Enter and a sent command end in
// CR LF, ^S ^Q ^C reach the server (and ^S freezes nothing), the refusals
// of options numbered like control characters arrive whole, and the
// server's bare LF moves down without a carriage return.
void RuntimeTests::telnetCarriesEveryByte()
{
    const QByteArray askControlOptions("\xff\xfd\x13\xff\xfd\x11\xff\xfd\x0d", 9); // DO 19, DO 17, DO 13
    TelnetServer server(true, askControlOptions + "host login: ",
                        {"Password: ", "\r\nWelcome\r\n$ ", "listed\r\n$ ", "one\ntwo\r\n$ "});
    const auto session = telnetSession(server.port(), u"Secret-1"_s);
    TovikProcessTerminalView *view = session->runtime()->view();
    QTRY_VERIFY(screenText(view).contains(u"Welcome"_s));
    QVERIFY2(server.log.contains(QByteArray("\xff\xfc\x13\xff\xfc\x11\xff\xfc\x0d", 9)),
             server.log.toHex(' ').constData());

    view->setFocus();
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClicks(view, u"ls"_s);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(screenText(view).contains(u"listed"_s)); // output still flows after ^S
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    session->send(u"pwd"_s);
    QTRY_COMPARE(server.data, QByteArray("ops\r\nSecret-1\r\n\x13ls\r\n\x11\x03pwd\r\n"));
    QTRY_VERIFY2(screenText(view).contains(u"one\n   two\n"_s), qPrintable(screenText(view)));
    session->disconnect();
}

// The saved name and password go only to the login exchange: each prompt
// line is judged whole, across reads; a later prompt in the session, one
// after the user logged in by hand, or one after the exchange's time gets
// nothing, and the name never reaches the shell. Before the user types a
// line, the view has answered `answered` lines and the server's reply
// shows; `later` is what the server writes once the exchange is over.
void RuntimeTests::telnetAnswersOnlyTheLogin_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("answered");
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("prompts split over reads")
        << QByteArray("host log|in: ") << QList<QByteArray>{"Pass|word: ", "\r\n$ "} << 2 << QByteArray()
        << QStringList{u"x"_s} << QByteArray("ops\r\nSecret-1\r\nx\r\n");
    QTest::newRow("login worded otherwise, typed by hand, then su")
        << QByteArray("Name: ") << QList<QByteArray>{"Password: ", "\r\nWelcome\r\n$ ", "Password: ", "\r\n$ "}
        << 0 << QByteArray() << QStringList{u"ops"_s, u"typed-pw"_s, u"su"_s, u"x"_s}
        << QByteArray("ops\r\ntyped-pw\r\nsu\r\nx\r\n");
    QTest::newRow("a password prompt after the exchange's time")
        << QByteArray("Welcome\r\n$ ") << QList<QByteArray>{"\r\n$ "} << 0
        << QByteArray("\r\nalice@other's password: ") << QStringList{u"x"_s} << QByteArray("x\r\n");
    QTest::newRow("message of the day after a password-only login")
        << QByteArray("Password: ")
        << QList<QByteArray>{"\r\nLast login: Tue Dec 16 10:00:00 2026 from 127.0.0.1\r\n$ ", "$ "} << 1
        << QByteArray("Last login:") << QStringList{u"x"_s} << QByteArray("Secret-1\r\nx\r\n");
}

void RuntimeTests::telnetAnswersOnlyTheLogin()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, answered);
    QFETCH(QByteArray, later);
    QFETCH(QStringList, typed);
    TelnetServer server(true, greeting, replies);
    const auto session = telnetSession(server.port(), u"Secret-1"_s);
    TovikProcessTerminalView *view = session->runtime()->view();
    view->telnetLoginWindow = std::chrono::milliseconds(later.isEmpty() ? 10000 : 1000);
    QTRY_COMPARE(session->state(), ConnectionState::connected());
    QTRY_COMPARE(server.lines(), answered);
    if (!later.isEmpty()) {
        QTRY_VERIFY(!view->isInTelnetLogin());
        server.write(later);
    }
    view->setFocus();
    for (const QString &line : typed) {
        QTRY_VERIFY2(screenText(view).trimmed().endsWith(server.lastShown()), qPrintable(screenText(view)));
        const int before = server.lines();
        QTest::keyClicks(view, line);
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_COMPARE(server.lines(), before + 1);
    }
    // Over now, and the secrets are gone: nothing more can be answered.
    QVERIFY(!view->isInTelnetLogin());
    QCOMPARE(view->savedPassword, std::nullopt);
    QCOMPARE(view->savedUsername, std::nullopt);
    QTEST(server.data, "expected");
    session->disconnect();
}

// A server that does not echo: the view echoes what the user types, but
// not on a password line, however the prompt arrives, and never the
// terminal's replies (device attributes, cursor report, mouse report) or
// a cursor key.
void RuntimeTests::telnetEchoesOnlyWhatWasTyped_data()
{
    QTest::addColumn<QByteArray>("prompt");
    QTest::addColumn<QString>("shownWhenAsked");
    QTest::newRow("plain") << QByteArray("Password: ") << u"Password:"_s;
    QTest::newRow("split over reads") << QByteArray("Pass|word: ") << u"Password:"_s;
    QTest::newRow("then an erase") << QByteArray("Password: |\x1b[K") << u"Password:"_s;
    QTest::newRow("then a clock") << QByteArray("Password: |\x1b" "7\x1b[1;70H12:00:01\x1b" "8") << u"12:00:01"_s;
}

void RuntimeTests::telnetEchoesOnlyWhatWasTyped()
{
    QFETCH(QByteArray, prompt);
    QFETCH(QString, shownWhenAsked);
    // After the password: device attributes, a cursor report, mouse reports.
    TelnetServer server(false, "host login: ", {prompt, "\r\nWelcome\r\n\x1b[c\x1b[6n\x1b[?1000h$ ", "$ "});
    const auto session = telnetSession(server.port(), std::nullopt);
    TovikProcessTerminalView *view = session->runtime()->view();
    view->resize(720, 400);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QTRY_VERIFY(screenText(view).contains(shownWhenAsked));
    view->setFocus();
    QTest::keyClicks(view, u"typed-secret"_s);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(server.data.contains("\x1b[?")); // the terminal answered
    QTRY_VERIFY(server.data.contains("R"));
    QTest::keyClick(view, Qt::Key_Up);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::keyClicks(view, u"pwd"_s);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(server.data.endsWith("pwd\r\n"));
    QVERIFY2(server.data.contains("\x1b[M"), server.data.toHex(' ').constData()); // the mouse was reported
    const QString shown = allText(view);
    QVERIFY2(!shown.contains(u"typed-secret"_s), qPrintable(shown));
    QVERIFY2(shown.contains(u"\n$ pwd\n"_s), qPrintable(shown));
    for (const QString &reply : {u"[?"_s, u"[A"_s, u";1R"_s, u"[M"_s})
        QVERIFY2(!shown.contains(reply), qPrintable(shown));
    session->disconnect();
}

void RuntimeTests::contextMenu()
{
    MenuProbe view;
    std::unique_ptr<QMenu> menu(view.createContextMenu(nullptr));
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(items, (QStringList{u"复制"_s, u"粘贴"_s, u"-"_s, u"全选"_s, u"-"_s, u"清屏"_s}));
    for (QAction *a : menu->actions())
        QVERIFY(a->shortcut().isEmpty());
    menu->actions().last()->trigger(); // no child: nothing written, nothing breaks
}

QTEST_MAIN(RuntimeTests)
#include "RuntimeTests.moc"
