// The background runner against a stand-in client in a real pseudo-terminal
// that asks through the real askpass: the password goes only to the
// client's own question and only once, a question no run answers ends the
// run at once, output is decoded across reads and
// cleaned while data on standard output is not, every way of ending is
// reported, and a run let go goes on (or ends) on its own.

#include "AskpassService.h"
#include "BackgroundClient.h"
#include "FallbackRuntimeFolder.h"
#include "PasswordPrompt.h"
#include "TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

QString fakeClient() { return TestSupport::sourceDir() + u"/tests/remote/fake-client"_s; }

ServerProfile target(const QString &identityFile = {})
{
    ServerProfile p;
    p.host = u"127.0.0.1"_s;
    p.username = u"qmtest"_s;
    p.identityFile = identityFile;
    return p;
}

struct Run {
    QString raw;
    QString clean;
    QByteArray standardOutput;
    int status = -1;
};

// Runs the client to its end and collects what the runner reported.
Run runToEnd(BackgroundClient &client, const QStringList &arguments)
{
    Run run;
    QObject::connect(&client, &BackgroundClient::rawTextReceived, &client, [&run](const QString &t) { run.raw += t; });
    QObject::connect(&client, &BackgroundClient::textReceived, &client, [&run](const QString &t) { run.clean += t; });
    QObject::connect(&client, &BackgroundClient::standardOutputReceived, &client,
                     [&run](const QByteArray &b) { run.standardOutput += b; });
    QSignalSpy finished(&client, &BackgroundClient::finished);
    const auto started = client.start(fakeClient(), arguments);
    if (!started) {
        qWarning() << started.error();
        return run;
    }
    if (finished.wait(20000))
        run.status = finished.first().first().toInt();
    return run;
}

} // namespace

class BackgroundClientTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersClientQuestionOnce_data();
    void answersClientQuestionOnce();
    void secondQuestionAfterThePassword_data();
    void secondQuestionAfterThePassword();
    void keyProfileNeverAnswered();
    void stalledPromptEndsWithItsName_data();
    void stalledPromptEndsWithItsName();
    void stalledPromptWithoutAskpassSaysWhy();
    void nothingAnsweredOnceDataFlows();
    void jumpHostRefusalIsNamed_data();
    void jumpHostRefusalIsNamed();
    void unansweredQuestionEndsRun_data();
    void unansweredQuestionEndsRun();
    void decodesAndCleansAcrossReads();
    void separateStandardOutput();
    void standardOutputIsNeverCleaned();
    void abandonedRunMakesWayAtOnce();
    void detachedRunGoesOnToItsEnd();
    void quitEndsUnwatchedRuns();
    void exitStatuses_data();
    void exitStatuses();
    void terminateReportsFifteen();
    void clientThatCannotStart();
    void clientThatFailsToExecute();
    void refusesSecondRun();
    void sshAddHint_data();
    void sshAddHint();
};

void BackgroundClientTests::answersClientQuestionOnce_data()
{
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<QString>("got");
    QTest::newRow("password") << std::optional<QString>(u"Qm-Pass-1 数据"_s) << u"answered:Qm-Pass-1 数据\n"_s;
    QTest::newRow("empty password") << std::optional<QString>(QString()) << u"answered:\n"_s;
}

// The client's own password question gets the password once; asked again
// (after a wrong password) the run ends at once instead of waiting.
void BackgroundClientTests::answersClientQuestionOnce()
{
    QFETCH(std::optional<QString>, password);
    BackgroundClient client;
    client.setPasswordAnswer(target(), password);
    QElapsedTimer clock;
    clock.start();
    const Run run = runToEnd(client, {u"ask"_s, u"qmtest@127.0.0.1's password: "_s, u"2"_s});
    QVERIFY(client.passwordSent());
    QVERIFY(!client.holdsPassword());
    QFETCH(QString, got);
    QVERIFY2(run.clean.startsWith(got), qPrintable(run.clean));
    QCOMPARE(run.clean.count(u"answered:"_s), 1);
    QVERIFY2(!run.clean.contains(u"no answer"_s), qPrintable(run.clean));
    QCOMPARE(run.status, 15);
    QCOMPARE(client.unansweredPrompt(), PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::repeatedPassword));
    QVERIFY(clock.elapsed() < 15000);
    QVERIFY(!run.clean.contains(u'\r'));
    QVERIFY(run.raw.contains(u'\r'));
}

// A program that asks on the terminal itself (not through the askpass)
// and does not end by itself ends the run after the wait, with a sentence
// that names its question.
void BackgroundClientTests::stalledPromptEndsWithItsName_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("one-time code, echo off") << QStringList{u"pty-ask"_s, u"(qmtest@127.0.0.1) Verification code: "_s}
                                             << u"(qmtest@127.0.0.1) Verification code:"_s;
    QTest::newRow("question with echo on") << QStringList{u"echoing"_s, u"Token for qmtest: "_s, u"30"_s}
                                           << u"Token for qmtest:"_s;
}

void BackgroundClientTests::stalledPromptEndsWithItsName()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, prompt);
    BackgroundClient client;
    client.setPasswordAnswer(target(), u"pw"_s);
    client.setPromptWaitLimit(std::chrono::milliseconds(1500));
    const Run run = runToEnd(client, arguments);
    QCOMPARE(run.status, 15);
    QVERIFY(!client.passwordSent());
    QVERIFY(!client.holdsPassword());
    QCOMPARE(client.unansweredPrompt(), PasswordPrompt::stalledPromptSentence(prompt));
    QVERIFY(client.unansweredPrompt()->contains(prompt));
}

// No askpass (the runtime folder is open to others): ssh asks on the pty
// itself, and the run that held a password says why it was not given.
void BackgroundClientTests::stalledPromptWithoutAskpassSaysWhy()
{
    delete AskpassService::instance();
    TestSupport::FallbackRuntimeFolder runtimeFolder;
    QVERIFY(runtimeFolder.isValid());
    QVERIFY(QDir().mkdir(runtimeFolder.path()));
    QVERIFY(QFile::setPermissions(runtimeFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                            | QFile::ReadOther | QFile::ExeOther));
    const auto again = qScopeGuard([] { delete AskpassService::instance(); });
    BackgroundClient client;
    client.setPasswordAnswer(target(), u"pw"_s);
    client.setPromptWaitLimit(std::chrono::milliseconds(1500));
    const Run run = runToEnd(client, {u"pty-ask"_s, u"qmtest@127.0.0.1's password: "_s});
    QCOMPARE(run.status, 15);
    QVERIFY(!client.passwordSent());
    QCOMPARE(client.unansweredPrompt(),
             PasswordPrompt::stalledPromptSentence(u"qmtest@127.0.0.1's password:"_s) + u"已保存的密码无法交给 ssh：运行时目录 "_s
                 + runtimeFolder.path() + u" 其他用户也能进入（权限 0705）。"_s);
}

// The first byte on the data pipe means the login is over: the password
// is forgotten, and a question after it gets nothing and ends the run.
void BackgroundClientTests::nothingAnsweredOnceDataFlows()
{
    BackgroundClient client;
    client.setPasswordAnswer(target(), u"pw"_s);
    client.setSeparateStandardOutput(true);
    bool heldAfterData = true;
    connect(&client, &BackgroundClient::standardOutputReceived, &client,
            [&] { heldAfterData = client.holdsPassword(); });
    const Run run = runToEnd(client, {u"after-data"_s, u"qmtest"_s, u"127.0.0.1"_s});
    QCOMPARE(run.standardOutput, QByteArray("data"));
    QVERIFY(!heldAfterData);
    QVERIFY(!client.passwordSent());
    QVERIFY2(!run.clean.contains(u"late got:"_s), qPrintable(run.clean));
    QCOMPARE(run.status, 15);
    QCOMPARE(client.unansweredPrompt(), PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::missingPassword));
}

// Through the profile's jump host, a refusal or an untrusted key followed
// by the outer ssh finding its proxy closed is the jump host's; the
// target's own is not renamed.
void BackgroundClientTests::jumpHostRefusalIsNamed_data()
{
    using PasswordPrompt::UnansweredPrompt;
    QTest::addColumn<bool>("jumpHost");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("after");
    QTest::addColumn<std::optional<QString>>("sentence");
    const QString denied = u"qmtest@127.0.0.1: Permission denied (publickey,password).\r\n"_s;
    const QString unknownKey = u"Host key verification failed.\r\n"_s;
    const QString closed = u"kex_exchange_identification: Connection closed by remote host\r\n"
                           "Connection closed by UNKNOWN port 65535\r\n"_s;
    QTest::newRow("jump host wants a password")
        << true << denied << closed << std::optional(PasswordPrompt::sentence(UnansweredPrompt::jumpHostPassword));
    QTest::newRow("jump host's key unknown")
        << true << unknownKey << closed << std::optional(PasswordPrompt::sentence(UnansweredPrompt::jumpHostKey));
    QTest::newRow("target refused") << true << denied << QString() << std::optional<QString>();
    QTest::newRow("target's key unknown") << true << unknownKey << QString() << std::optional<QString>();
    QTest::newRow("no jump host") << false << denied << closed << std::optional<QString>();
}

void BackgroundClientTests::jumpHostRefusalIsNamed()
{
    QFETCH(bool, jumpHost);
    QFETCH(QString, why);
    QFETCH(QString, after);
    ServerProfile profile = target();
    profile.jumpHostEnabled = jumpHost;
    profile.jumpHost = u"127.0.0.1"_s;
    profile.jumpPort = 2200;
    BackgroundClient client;
    client.setPasswordAnswer(profile, u"pw"_s);
    const Run run = runToEnd(client, {u"denied"_s, why, after});
    QCOMPARE(run.status, 255);
    QTEST(client.unansweredPrompt(), "sentence");
}

// Questions nobody answers in the background: the run ends at once (the
// stand-in would wait 30 seconds), names the question, and the one that
// asked gets no answer at all. A hop's question gets nothing however much
// it reads like the target's own.
void BackgroundClientTests::unansweredQuestionEndsRun_data()
{
    using PasswordPrompt::UnansweredPrompt;
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("question");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<QString>("sentence");
    const std::optional<QString> password = u"pw"_s;
    const auto said = [](UnansweredPrompt prompt) { return PasswordPrompt::sentence(prompt); };
    QTest::newRow("key passphrase") << u"ask"_s << u"Enter passphrase for key '/root/.ssh/id_ed25519': "_s
                                    << password << said(UnansweredPrompt::keyPassphrase);
    QTest::newRow("host question after its lines")
        << u"ask"_s
        << u"The authenticity of host 'gate (10.0.0.9)' can't be established.\r\n"
           "ED25519 key fingerprint is SHA256:abc.\r\n"
           "Are you sure you want to continue connecting (yes/no/[fingerprint])? "_s
        << password << said(UnansweredPrompt::hostKeyQuestion);
    QTest::newRow("passphrase without a password")
        << u"ask"_s << u"Enter passphrase for key '/k': "_s << std::optional<QString>()
        << said(UnansweredPrompt::keyPassphrase);
    QTest::newRow("target's password without one to give")
        << u"ask"_s << u"qmtest@127.0.0.1's password: "_s << std::optional<QString>()
        << said(UnansweredPrompt::missingPassword);
    QTest::newRow("one-time code") << u"ask"_s << u"(qmtest@127.0.0.1) Verification code: "_s << password
                                   << PasswordPrompt::stalledPromptSentence(u"(qmtest@127.0.0.1) Verification code: "_s);
    QTest::newRow("hop in the target's words") << u"hop-ask"_s << u"qmtest@127.0.0.1's password: "_s << password
                                               << said(UnansweredPrompt::hopPassword);
    QTest::newRow("hop's keyboard-interactive, a carriage return before the target's words")
        << u"hop-ask"_s << u"(qmtest@127.0.0.2) \rqmtest@127.0.0.1's password: "_s << password
        << said(UnansweredPrompt::hopPassword);
    QTest::newRow("hop's keyboard-interactive after a line")
        << u"hop-ask"_s << u"(qmtest@127.0.0.2) Welcome\nqmtest@127.0.0.1's password: "_s << password
        << said(UnansweredPrompt::hopPassword);
    QTest::newRow("hop's passphrase") << u"hop-ask"_s << u"Enter passphrase for key '/k': "_s << password
                                      << said(UnansweredPrompt::keyPassphrase);
}

void BackgroundClientTests::unansweredQuestionEndsRun()
{
    QFETCH(QString, how);
    QFETCH(QString, question);
    QFETCH(std::optional<QString>, password);
    BackgroundClient client;
    client.setPasswordAnswer(target(), password);
    QElapsedTimer clock;
    clock.start();
    const Run run = runToEnd(client, {how, question});
    QCOMPARE(run.status, 15);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!client.passwordSent());
    QVERIFY(!client.holdsPassword());
    // Ended while it waited: neither an answer nor the askpass's failure.
    QVERIFY2(!run.clean.contains(u"answered"_s) && !run.clean.contains(u"no answer"_s), qPrintable(run.clean));
    QTEST(client.unansweredPrompt().value_or(QString()), "sentence");
    // The next run starts without the last one's sentence.
    QCOMPARE(runToEnd(client, {u"exit"_s, u"0"_s}).status, 0);
    QCOMPARE(client.unansweredPrompt(), std::nullopt);
}

// After the password the target asks once more: the same question, or one
// after "Permission denied", is the password refused; another question (a
// second factor) is named as it is.
void BackgroundClientTests::secondQuestionAfterThePassword_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("between");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("sentence");
    const QString refused = PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::repeatedPassword);
    QTest::newRow("one-time password") << u"(qmtest@127.0.0.1) Password: "_s << QString()
                                       << u"(qmtest@127.0.0.1) One-time password: "_s
                                       << PasswordPrompt::stalledPromptSentence(u"(qmtest@127.0.0.1) One-time password: "_s);
    QTest::newRow("the same question again") << u"(qmtest@127.0.0.1) Password: "_s << QString()
                                             << u"(qmtest@127.0.0.1) Password: "_s << refused;
    QTest::newRow("another question after Permission denied")
        << u"qmtest@127.0.0.1's password: "_s << u"Permission denied, please try again.\\r\\n"_s
        << u"(qmtest@127.0.0.1) Password: "_s << refused;
}

void BackgroundClientTests::secondQuestionAfterThePassword()
{
    QFETCH(QString, first);
    QFETCH(QString, between);
    QFETCH(QString, second);
    BackgroundClient client;
    client.setPasswordAnswer(target(), u"pw"_s);
    const Run run = runToEnd(client, {u"ask-then"_s, first, between, second});
    QCOMPARE(run.status, 15);
    QVERIFY(client.passwordSent());
    QCOMPARE(run.clean.count(u"answered:"_s), 1);
    QTEST(client.unansweredPrompt().value_or(QString()), "sentence");
}

void BackgroundClientTests::keyProfileNeverAnswered()
{
    BackgroundClient client;
    client.setPasswordAnswer(target(u"/keys/id"_s), u"secret"_s);
    const Run run = runToEnd(client, {u"ask"_s, u"qmtest@127.0.0.1's password: "_s});
    QCOMPARE(run.status, 15);
    QVERIFY(!client.passwordSent());
    QVERIFY(!run.clean.contains(u"answered:"_s));
    QCOMPARE(client.unansweredPrompt(), PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::missingPassword));
}

void BackgroundClientTests::decodesAndCleansAcrossReads()
{
    BackgroundClient client;
    QStringList chunks;
    connect(&client, &BackgroundClient::textReceived, &client, [&chunks](const QString &t) { chunks << t; });
    const Run run = runToEnd(client, {u"split"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.clean, u"数据\ndone\n"_s);
    QVERIFY(!run.clean.contains(QChar::ReplacementCharacter));
    QVERIFY(run.raw.contains(u"\x1b[1;31m"_s));
    QVERIFY2(chunks.size() >= 2, "the stand-in pauses between its writes");
}

void BackgroundClientTests::separateStandardOutput()
{
    BackgroundClient client;
    client.setSeparateStandardOutput(true);
    const Run run = runToEnd(client, {u"stdout"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.standardOutput, QByteArray("a\r\nb\0c", 6));
    QCOMPARE(run.clean, u"on the pty\n"_s);
}

// Data comes byte for byte, however much it looks like terminal output,
// and even while the pty's cleaner waits for the end of a sequence.
void BackgroundClientTests::standardOutputIsNeverCleaned()
{
    BackgroundClient client;
    client.setSeparateStandardOutput(true);
    const Run run = runToEnd(client, {u"stdout-raw"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.standardOutput, QByteArray("\x1b[31mred\r\n\xff\xfe\x1b]0;t\x07\x9b"));
    QVERIFY(!run.clean.contains(u"red"_s));
    QVERIFY(!run.raw.contains(u"red"_s));
}

void BackgroundClientTests::abandonedRunMakesWayAtOnce()
{
    BackgroundClient client;
    QSignalSpy finished(&client, &BackgroundClient::finished);
    QString output;
    connect(&client, &BackgroundClient::textReceived, &client, [&output](const QString &t) { output += t; });
    QVERIFY(client.start(fakeClient(), {u"sleep"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(u'\n'), 10000);
    const qint64 pid = output.section(u' ', 1, 1).trimmed().toLongLong();
    QVERIFY(pid > 0);

    client.abandon();
    QVERIFY(!client.isRunning());
    QVERIFY(client.start(fakeClient(), {u"exit"_s, u"3"_s}));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toInt(), 3);
    // The old child ends and is reaped, and its end is never reported.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0 && errno == ESRCH, 10000);
    // Reaped: whatever its end queued has run by the next turn.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

// A run let go still answers its prompt and finishes after its client is gone.
void BackgroundClientTests::detachedRunGoesOnToItsEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString got = dir.filePath(u"got"_s);
    auto *client = new BackgroundClient;
    client->setPasswordAnswer(target(), u"Qm-Pass-1"_s);
    QVERIFY(client->start(fakeClient(), {u"later"_s, got, u"qmtest"_s, u"127.0.0.1"_s}));
    client->detach();
    QVERIFY(!client->isRunning());
    delete client;
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::readText(got), u"Qm-Pass-1"_s, 10000);
}

// A program that lets a long run go and quits: the run must not outlive it.
void BackgroundClientTests::quitEndsUnwatchedRuns()
{
    QProcess probe;
    probe.start(TestSupport::binaryDir() + u"/tests/bin/remote-quit-probe"_s, {fakeClient()});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    const pid_t pid = pid_t(probe.readAllStandardOutput().trimmed().toLongLong());
    QVERIFY(pid > 0);
    const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone)
        ::kill(pid, SIGKILL);
    QVERIFY(gone);
}

void BackgroundClientTests::exitStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("success") << 0;
    QTest::newRow("failure") << 1;
    QTest::newRow("ssh's own") << 255;
}

void BackgroundClientTests::exitStatuses()
{
    QFETCH(int, status);
    BackgroundClient client;
    QCOMPARE(runToEnd(client, {u"exit"_s, QString::number(status)}).status, status);
    QVERIFY(!client.isRunning());
}

void BackgroundClientTests::terminateReportsFifteen()
{
    BackgroundClient client;
    connect(&client, &BackgroundClient::textReceived, &client, [&client](const QString &text) {
        if (text.contains(u"started"_s))
            client.terminate();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runToEnd(client, {u"sleep"_s}).status, 15);
    QVERIFY(clock.elapsed() < 15000);
}

void BackgroundClientTests::clientThatCannotStart()
{
    BackgroundClient client;
    QSignalSpy finished(&client, &BackgroundClient::finished);
    const auto started = client.start(u"/nonexistent/qm-client"_s, {});
    QVERIFY(!started);
    QVERIFY(!started.error().isEmpty());
    QVERIFY(!started.error().contains(u"127"_s));
    QVERIFY(!client.isRunning());
    // Nothing was started, so nothing is left that could report an end.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    // The runner is usable again afterwards.
    QCOMPARE(runToEnd(client, {u"exit"_s, u"0"_s}).status, 0);
}

// A client that only execve can refuse: the run ends with 127, and its
// sentence is the system's, as for one refused at start.
void BackgroundClientTests::clientThatFailsToExecute()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"ssh"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/qm-interpreter\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    BackgroundClient client;
    client.setPasswordAnswer(target(), u"Qm-Pass-1"_s);
    QSignalSpy finished(&client, &BackgroundClient::finished);
    QVERIFY(client.start(file.fileName(), {}));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toInt(), 127);
    QCOMPARE(client.unansweredPrompt(), std::optional(QString::fromLocal8Bit(std::strerror(ENOENT))));
    QVERIFY(!client.holdsPassword());
    QVERIFY(!client.isRunning());
    // The next run has no sentence left over.
    QCOMPARE(runToEnd(client, {u"exit"_s, u"0"_s}).status, 0);
    QCOMPARE(client.unansweredPrompt(), std::nullopt);
}

void BackgroundClientTests::refusesSecondRun()
{
    BackgroundClient client;
    QSignalSpy finished(&client, &BackgroundClient::finished);
    QVERIFY(client.start(fakeClient(), {u"sleep"_s}));
    QVERIFY(!client.start(fakeClient(), {u"exit"_s, u"0"_s}));
    client.terminate();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 15);
}

void BackgroundClientTests::sshAddHint_data()
{
    QTest::addColumn<QString>("identityFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hinted");
    QTest::newRow("key, 255") << u"/keys/id"_s << 255 << true;
    QTest::newRow("blank key, 255") << u"  "_s << 255 << false;
    QTest::newRow("key, 1") << u"/keys/id"_s << 1 << false;
}

void BackgroundClientTests::sshAddHint()
{
    QFETCH(QString, identityFile);
    QFETCH(int, status);
    QFETCH(bool, hinted);
    const QString hint = ::sshAddHint(target(identityFile), status);
    QCOMPARE(hint, hinted ? u" 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s : QString());
}

QTEST_GUILESS_MAIN(BackgroundClientTests)
#include "BackgroundClientTests.moc"
