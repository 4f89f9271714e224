// The transport's own rules, without a server: path checks, refusals that
// start nothing, the temporary folder, the watchdog's time stop against a
// server that never answers, and cancellation.

#include "EditingTestSupport.h"
#include "RemoteEditTransport.h"
#include "SilentServer.h"

#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace EditingTestSupport;

namespace {

// Builds a profile for the loopback address at the given port. The tests pass
// m_silent.serverPort(), so a copy they start connects to the local silent server and then waits.
ServerProfile silentProfile(quint16 port)
{
    ServerProfile p;
    p.name = u"silent"_s;
    p.host = u"127.0.0.1"_s;
    p.port = port;
    p.username = u"nobody"_s;
    return p;
}

} // namespace

// Each test drives a fresh RemoteEditTransport and checks three things around a call: the result
// handed to the callback, the busy state, and what editFolders() finds in the temporary folder.
// Results arrive through the event loop, so tests wait with the QTRY macros instead of looking
// right after the call. No transfer here succeeds: each call is refused, stopped by time,
// cancelled, or cut off by deleting the transport.
class TransportTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void validPath_data();
    void validPath();
    void refusalsStartNothing_data();
    void refusalsStartNothing();
    void exactLimitStartsACopy();
    void folderIsPrivateWhileCopying();
    void timeStopNamesTheReason();
    void cancelledBeforeStart();
    void cancelDuringCopy();
    void transportCancelSaysWhy();
    void busyRefusal();
    void deletingTheTransportCleansUp();

private:
    // One server serves all tests in the run, so its connection count carries over from test to
    // test. Tests that wait for a new connection take the count first and compare against it.
    SilentServer m_silent;
};

void TransportTests::initTestCase()
{
    // Runs before the other tests, because their checks on editFolders() expect to see only
    // folders made by this program.
    QVERIFY(!useOwnTemporaryFolder().isEmpty());
    QVERIFY(m_silent.isListening());
}

void TransportTests::validPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("root") << u"/"_s << false;
    QTest::newRow("relative") << u"relative/path"_s << false;
    QTest::newRow("trailing slash") << u"/var/log/"_s << false;
    QTest::newRow("dot dot") << u"/a/../b"_s << false;
    QTest::newRow("dot") << u"/a/./b"_s << false;
    // Empty components are tolerated, unlike the trailing slash above, which is refused.
    QTest::newRow("repeated slashes") << u"//etc//hosts"_s << true;
    QTest::newRow("tab") << u"/tmp/a\tb"_s << false;
    QTest::newRow("newline") << u"/tmp/a\nb"_s << false;
    QTest::newRow("zero-width space") << u"/tmp/a\u200Bb"_s << false;
    QTest::newRow("right-to-left override") << u"/tmp/a\u202Eb"_s << false;
    // The lone high surrogate is appended as a QChar because a string literal cannot hold it. It
    // has no valid UTF-8 form, whereas the emoji in the last row is a proper surrogate pair and
    // passes.
    QTest::newRow("lone surrogate") << u"/tmp/a"_s + QChar(0xD800) << false;
    QTest::newRow("space and quotes") << u"/tmp/a b/$(x);'\".txt"_s << true;
    // Only a whole component equal to "." or ".." is refused; dots inside a longer name are
    // ordinary characters.
    QTest::newRow("dots in a name") << u"/tmp/..hidden/a..b"_s << true;
    QTest::newRow("non-BMP name") << u"/tmp/\U0001F600.txt"_s << true;
}

void TransportTests::validPath()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QCOMPARE(RemoteEditTransport::validPath(path), valid);
}

void TransportTests::refusalsStartNothing_data()
{
    QTest::addColumn<bool>("isUpload");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    const QString uploadMessage = u"路径或文本无效（最大 2 MB）。"_s;
    QTest::newRow("read, bad path") << false << QString() << u"/a/../b"_s << u"远程文件路径不可用于安全编辑。"_s;
    QTest::newRow("upload, bad path") << true << u"x"_s << u"relative"_s << uploadMessage;
    // The limit is 2 * 1024 * 1024 = 2,097,152 bytes. Each 'a' takes one byte in UTF-8, so this
    // text is over by exactly one.
    QTest::newRow("upload, one byte over") << true << QString(2'097'153, u'a') << u"/tmp/x"_s << uploadMessage;
    // The character takes three bytes in UTF-8: 699,051 * 3 = 2,097,153, one over the limit.
    // Counted in QChars the text is far below it, so this row fails if the size is ever measured
    // before encoding.
    QTest::newRow("upload, over in UTF-8 only") << true << QString(699'051, u'中') << u"/tmp/x"_s << uploadMessage;
    // The _s literal keeps its full length, so the embedded NUL reaches the transport instead of
    // ending the string at "a".
    QTest::newRow("upload, NUL") << true << u"a\0b"_s << u"/tmp/x"_s << uploadMessage;
}

void TransportTests::refusalsStartNothing()
{
    QFETCH(bool, isUpload);
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(QString, message);
    RemoteEditTransport transport;
    QSignalSpy busy(&transport, &RemoteEditTransport::busyChanged);
    const ServerProfile server = silentProfile(m_silent.serverPort());
    QString failure;
    bool done = false;
    if (isUpload) {
        // Upload and read deliver different result types, so each branch needs its own callback.
        // Both reduce the result to the same two variables, and a success leaves failure empty,
        // which cannot match an expected message.
        transport.upload(text, server, std::nullopt, path, {}, [&](const RemoteEditResult<void> &r) {
            failure = r ? QString() : r.error().localizedDescription();
            done = true;
        });
    } else {
        transport.read(server, std::nullopt, path, {}, [&](const RemoteEditResult<QString> &r) {
            failure = r ? QString() : r.error().localizedDescription();
            done = true;
        });
    }
    // Never inside the call.
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QCOMPARE(failure, message);
    // A refusal must not even flicker: busyChanged is not emitted once, not just back to idle at
    // the end.
    QCOMPARE(busy.count(), 0);
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::exactLimitStartsACopy()
{
    RemoteEditTransport transport;
    CancellationToken token;
    Outcome<void> outcome;
    // Exactly 2,097,152 bytes, the largest text accepted; together with the one-byte-over row this
    // pins the boundary.
    transport.upload(QString(2'097'152, u'a'), silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/x"_s, token,
                     recordInto(outcome));
    // Checked before the event loop runs: upload() turns busy and creates its folder within the
    // call itself.
    QVERIFY(transport.busy());
    QCOMPARE(editFolders().size(), 1);
    token.cancel();
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.result.error().cancelled);
    QVERIFY(!transport.busy());
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::folderIsPrivateWhileCopying()
{
    RemoteEditTransport transport;
    CancellationToken token;
    Outcome<void> outcome;
    const QString text = u"第一行\r\n第二行"_s;
    transport.upload(text, silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/x"_s, token, recordInto(outcome));
    const QStringList folders = editFolders();
    QCOMPARE(folders.size(), 1);
    const QString name = folders.first();
    static const QRegularExpression uuid(u"^Quellmark-Edit-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QVERIFY2(uuid.match(name).hasMatch(), qPrintable(name));
    const QString folder = QDir::tempPath() + u'/' + name;
    // lstat does not follow a symbolic link, so the directory check below speaks about the entry
    // itself and not a link's target.
    struct stat info{};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // The mask drops the file type but keeps the setuid, setgid and sticky bits along with the
    // permissions, so any extra bit fails the comparison.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{u"draft"_s});
    QFile draft(folder + u"/draft"_s);
    QVERIFY(draft.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the bytes are compared as stored: the CRLF must
    // survive and the encoding must be UTF-8.
    QCOMPARE(draft.readAll(), text.toUtf8());
    token.cancel();
    QTRY_VERIFY(outcome.done);
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::timeStopNamesTheReason()
{
    RemoteEditTransport transport;
    transport.setTimeLimit(std::chrono::milliseconds(600));
    Outcome<QString> outcome;
    transport.read(silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/x"_s, {}, recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    QCOMPARE(outcome.result.error().localizedDescription(), u"文件传输超时，请检查连接后重试。"_s);
    QVERIFY(!transport.busy());
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::cancelledBeforeStart()
{
    RemoteEditTransport transport;
    CancellationToken token;
    token.cancel();
    QSignalSpy busy(&transport, &RemoteEditTransport::busyChanged);
    Outcome<QString> outcome;
    transport.read(silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/x"_s, token, recordInto(outcome));
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.result.error().cancelled);
    // A caller's own cancellation carries no message, while the transport's cancel() gives one, as
    // transportCancelSaysWhy() checks.
    QCOMPARE(outcome.result.error().localizedDescription(), QString());
    QCOMPARE(busy.count(), 0);
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::cancelDuringCopy()
{
    RemoteEditTransport transport;
    CancellationToken token;
    Outcome<QString> outcome;
    const int before = m_silent.connections();
    transport.read(silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/x"_s, token, recordInto(outcome));
    // Cancelled while scp waits for the server's greeting.
    QTRY_VERIFY_WITH_TIMEOUT(m_silent.connections() > before, 10000);
    QVERIFY(transport.busy());
    // A stop reason of the transport's own is set first: the caller's
    // cancellation still wins.
    transport.cancel();
    token.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    QVERIFY(outcome.result.error().cancelled);
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::transportCancelSaysWhy()
{
    RemoteEditTransport transport;
    Outcome<void> outcome;
    transport.upload(u"x"_s, silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/x"_s, {}, recordInto(outcome));
    QVERIFY(transport.busy());
    transport.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    // Not "传输失败，退出码 15".
    QCOMPARE(outcome.result.error().localizedDescription(), u"编辑传输已取消。"_s);
    QVERIFY(!transport.busy());
    QVERIFY(editFolders().isEmpty());
    transport.cancel(); // idle: nothing
}

void TransportTests::busyRefusal()
{
    RemoteEditTransport transport;
    CancellationToken first;
    Outcome<QString> running;
    transport.read(silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/a"_s, first, recordInto(running));
    Outcome<void> refused;
    transport.upload(u"x"_s, silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/b"_s, {}, recordInto(refused));
    QTRY_VERIFY(refused.done);
    QCOMPARE(refused.result.error().localizedDescription(), u"另一个编辑传输正在进行。"_s);
    QVERIFY(transport.busy());
    QVERIFY(!running.done);
    // The refused call's folder is gone; the running copy keeps its own.
    QCOMPARE(editFolders().size(), 1);
    // The refused upload must not have disturbed the first copy, whose own token still ends it.
    first.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(running.done, 10000);
    QVERIFY(editFolders().isEmpty());
}

void TransportTests::deletingTheTransportCleansUp()
{
    auto *transport = new RemoteEditTransport;
    bool called = false;
    const int before = m_silent.connections();
    transport->read(silentProfile(m_silent.serverPort()), std::nullopt, u"/tmp/a"_s, {},
                    [&](const RemoteEditResult<QString> &) { called = true; });
    QCOMPARE(editFolders().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_silent.connections() > before, 10000);
    delete transport;
    // No event loop runs between the delete and this check, so the destructor itself has to remove
    // the folder.
    QVERIFY(editFolders().isEmpty());
    // scp is gone and whatever its end queued has run: still no answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_silent.openConnections(), 0, 10000);
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

// Provides a main() with a QCoreApplication, which gives the QTRY macros an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TransportTests)
#include "TransportTests.moc"
