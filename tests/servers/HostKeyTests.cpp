// Host-key trust without a server: reading ssh-keyscan's output, the two
// files and how known_hosts is derived from "host-keys.json".

#include "HostKeyStore.h"
#include "JsonStoreFile.h"
#include "Files.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

// A real ed25519 public key and the fingerprint ssh-keygen -l prints for it.
const QString edKey = u"AAAAC3NzaC1lZDI1NTE5AAAAIAOVQ+h6Gjk2NVMmHknp09StcxoeRpcezBA/NcL6opUe"_s;
const QString edPrint = u"SHA256:xuy7OHolAvSWT/QQ8fnV1RH1u8MEu9jrGVvXZiOp5Dw"_s;
const QString rsaKey = u"AAAAB3NzaC1yc2EAAAADAQABAAAAgQDd"_s;

QString folder() { return JsonStoreFile::dataFolder(); }
QString recordsFile() { return folder() + u"/host-keys.json"_s; }
QString knownHostsFile() { return folder() + u"/known_hosts"_s; }

HostKeyRecord record(const QString &host, std::int64_t port, const QString &print = edPrint)
{
    return {host, port, u"ssh-ed25519"_s, edKey, print};
}

ServerProfile profileFor(const QString &host, std::int64_t port)
{
    ServerProfile p;
    p.host = host;
    p.port = port;
    return p;
}

} // namespace

class HostKeyTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QDir(folder()).removeRecursively(); }
    void cleanupTestCase() { QDir(folder()).removeRecursively(); }

    void scanOutput_data();
    void scanOutput();
    void fingerprintMatchesOpenSsh();
    void firstTrustCreatesBothFiles();
    void knownHostsOrderAndForm();
    void hostsDifferingInCaseShareARecord();
    void knownHostsLeavesOutTamperedRecords();
    void knownHostsIsRegeneratedWhenStale();
    void undecodableRecordsAreKeptAndReported();
    void hostileHostIsNeverScanned();
};

void HostKeyTests::scanOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected"); // algorithm chosen, or "scanFailed" / "noSupportedKey"
    const QByteArray ed = "h ssh-ed25519 " + edKey.toLatin1() + "\n";
    const QByteArray rsa = "h ssh-rsa " + rsaKey.toLatin1() + "\n";
    QTest::newRow("rsa before ed25519") << rsa + ed << 0 << u"h"_s << 22 << u"ssh-ed25519"_s;
    QTest::newRow("only rsa") << rsa << 0 << u"h"_s << 22 << u"ssh-rsa"_s;
    QTest::newRow("ecdsa over rsa") << rsa + "h ecdsa-sha2-nistp256 AAAA\n" << 0 << u"h"_s << 22
                                    << u"ecdsa-sha2-nistp256"_s;
    QTest::newRow("unsupported types") << QByteArray("h ssh-dss AAAA\nh ecdsa-sha2-nistp384 AAAA\nh sk-ssh-ed25519@openssh.com AAAA\n")
                                       << 0 << u"h"_s << 22 << u"noSupportedKey"_s;
    QTest::newRow("bad base64 does not fall back") << "h ssh-ed25519 not*base64\n" + rsa << 0 << u"h"_s << 22
                                                   << u"noSupportedKey"_s;
    QTest::newRow("nothing printed") << QByteArray() << 0 << u"h"_s << 22 << u"noSupportedKey"_s;
    QTest::newRow("non-zero exit") << ed << 1 << u"h"_s << 22 << u"scanFailed"_s;
    QTest::newRow("crash") << ed << -1 << u"h"_s << 22 << u"scanFailed"_s;
    QTest::newRow("not UTF-8") << QByteArray("h ssh-ed25519 \xff\xfe\n") << 0 << u"h"_s << 22 << u"scanFailed"_s;
    QTest::newRow("runs of spaces") << "h   ssh-ed25519    " + edKey.toLatin1() + "   comment\n" << 0 << u"h"_s << 22
                                    << u"ssh-ed25519"_s;
    QTest::newRow("tabs separate nothing") << "h\tssh-ed25519\t" + edKey.toLatin1() + "\n" << 0 << u"h"_s << 22
                                           << u"noSupportedKey"_s;
    QTest::newRow("two fields only") << QByteArray("h ssh-ed25519\n") << 0 << u"h"_s << 22 << u"noSupportedKey"_s;
    QTest::newRow("another host's line") << "other ssh-ed25519 " + edKey.toLatin1() + "\n" << 0 << u"h"_s << 22
                                         << u"noSupportedKey"_s;
    QTest::newRow("a host list") << "h,evil ssh-ed25519 " + edKey.toLatin1() + "\n" << 0 << u"h"_s << 22
                                 << u"noSupportedKey"_s;
    QTest::newRow("a wildcard") << "* ssh-ed25519 " + edKey.toLatin1() + "\n" << 0 << u"h"_s << 22
                                << u"noSupportedKey"_s;
    QTest::newRow("other port bracketed") << "[h]:2222 ssh-ed25519 " + edKey.toLatin1() + "\n" << 0 << u"h"_s << 2222
                                          << u"ssh-ed25519"_s;
    QTest::newRow("other port bare") << ed << 0 << u"h"_s << 2222 << u"noSupportedKey"_s;
    QTest::newRow("keyscan lower-cases") << "web.example ssh-ed25519 " + edKey.toLatin1() + "\n" << 0
                                         << u"Web.Example"_s << 22 << u"ssh-ed25519"_s;
    QTest::newRow("comments skipped") << "# h:22 SSH-2.0-OpenSSH_9.2\n" + ed << 0 << u"h"_s << 22 << u"ssh-ed25519"_s;
    QTest::newRow("CR LF") << "h ssh-ed25519 " + edKey.toLatin1() + "\r\n" << 0 << u"h"_s << 22
                           << u"noSupportedKey"_s; // the CR stays in the key text, which is then not Base64
}

void HostKeyTests::scanOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, expected);
    const auto result = HostKeyStore::parseScan(output, exitCode, host, port);
    if (expected == u"scanFailed" || expected == u"noSupportedKey") {
        QVERIFY(!result);
        QCOMPARE(result.error(), expected == u"scanFailed" ? HostKeyError::scanFailed : HostKeyError::noSupportedKey);
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->algorithm, expected);
    QCOMPARE(result->host, host); // as the profile gives it, not as printed
    QCOMPARE(result->port, port);
    QVERIFY(result->fingerprint.startsWith(u"SHA256:"_s));
    QCOMPARE(result->fingerprint.size(), 7 + 43);
}

void HostKeyTests::fingerprintMatchesOpenSsh()
{
    const auto result = HostKeyStore::parseScan("h ssh-ed25519 " + edKey.toLatin1() + "\n", 0, u"h"_s, 22);
    QVERIFY(result);
    QCOMPARE(result->fingerprint, edPrint);
    QCOMPARE(result->publicKey, edKey);
    QCOMPARE(description(HostKeyError::scanFailed), u"无法获取服务器主机密钥，请检查地址、端口和网络。"_s);
}

void HostKeyTests::firstTrustCreatesBothFiles()
{
    QVERIFY(!HostKeyStore::hasTrustedKey(profileFor(u"h"_s, 22)));
    QVERIFY(!QFileInfo::exists(folder()));
    QVERIFY(HostKeyStore::trust(record(u"h"_s, 22)));
    QVERIFY(HostKeyStore::hasTrustedKey(profileFor(u"h"_s, 22)));
    QVERIFY(!HostKeyStore::hasTrustedKey(profileFor(u"h"_s, 2222)));
    QCOMPARE(readFile(knownHostsFile()), "h ssh-ed25519 " + edKey.toUtf8() + "\n");
    QCOMPARE(readFile(recordsFile()),
             R"({"h:22":{"host":"h","port":22,"algorithm":"ssh-ed25519","publicKey":")" + edKey.toUtf8()
                 + R"(","fingerprint":")" + edPrint.toUtf8() + R"("}})");
    QCOMPARE(HostKeyStore::knownHostsPath(), knownHostsFile());
    QVERIFY(!HostKeyStore::fileProblem());
}

void HostKeyTests::knownHostsOrderAndForm()
{
    for (const auto &r : {record(u"b"_s, 22), record(u"a"_s, 3), record(u"a"_s, 2222), record(u"fe80::1"_s, 22)})
        QVERIFY(HostKeyStore::trust(r));
    const QByteArray k = edKey.toUtf8();
    // Record keys compare as text: "a:2222" < "a:3" < "b:22" < "fe80::1:22".
    QCOMPARE(readFile(knownHostsFile()),
             "[a]:2222 ssh-ed25519 " + k + "\n[a]:3 ssh-ed25519 " + k + "\nb ssh-ed25519 " + k
                 + "\nfe80::1 ssh-ed25519 " + k + "\n");
}

void HostKeyTests::hostsDifferingInCaseShareARecord()
{
    QVERIFY(HostKeyStore::trust(record(u"web"_s, 22)));
    QVERIFY(HostKeyStore::trust(record(u"WEB"_s, 22, u"SHA256:other"_s)));
    QVERIFY(HostKeyStore::hasTrustedKey(profileFor(u"Web"_s, 22)));
    QCOMPARE(readFile(knownHostsFile()), "WEB ssh-ed25519 " + edKey.toUtf8() + "\n");
    QCOMPARE(HostKeyRecord(record(u"WEB"_s, 22)).recordKey(), u"web:22"_s);
}

void HostKeyTests::knownHostsLeavesOutTamperedRecords()
{
    const QList<HostKeyRecord> records{
        record(u"ok"_s, 22),
        {u"*"_s, 22, u"ssh-ed25519"_s, edKey, edPrint},
        {u"a,b"_s, 22, u"ssh-ed25519"_s, edKey, edPrint},
        {u"x"_s, 22, u"ssh-ed25519"_s, edKey + u"\n@cert-authority * ssh-ed25519 "_s + edKey, edPrint},
        {u"y"_s, 22, u"ssh-dss"_s, edKey, edPrint},
        {u"z"_s, 22, u"ssh-ed25519"_s, QString(), edPrint},
    };
    QCOMPARE(HostKeyStore::knownHostsText(records), u"ok ssh-ed25519 "_s + edKey + u'\n');
    QVERIFY(!HostKeyStore::trust({u"-oX"_s, 22, u"ssh-ed25519"_s, edKey, edPrint}));
    QVERIFY(!QFileInfo::exists(recordsFile()));
}

void HostKeyTests::knownHostsIsRegeneratedWhenStale()
{
    QVERIFY(HostKeyStore::trust(record(u"h"_s, 22)));
    const QByteArray expected = readFile(knownHostsFile());

    // A trust whose second write failed left no known_hosts behind.
    QVERIFY(QFile::remove(knownHostsFile()));
    QCOMPARE(HostKeyStore::knownHostsPath(), knownHostsFile());
    QCOMPARE(readFile(knownHostsFile()), expected);

    // Older than the records: rebuilt.
    QVERIFY(writeFile(knownHostsFile(), "stale\n"));
    QFile kh(knownHostsFile());
    QVERIFY(kh.open(QIODevice::ReadWrite));
    QVERIFY(kh.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    kh.close();
    HostKeyStore::knownHostsPath();
    QCOMPARE(readFile(knownHostsFile()), expected);

    // Up to date: left alone.
    QVERIFY(writeFile(knownHostsFile(), "newer\n"));
    HostKeyStore::knownHostsPath();
    QCOMPARE(readFile(knownHostsFile()), QByteArray("newer\n"));
}

void HostKeyTests::undecodableRecordsAreKeptAndReported()
{
    QVERIFY(HostKeyStore::trust(record(u"h"_s, 22)));
    const QByteArray broken = R"({"h:22":{"host":"h","port":"22"}})";
    QVERIFY(writeFile(recordsFile(), broken));
    QVERIFY(QFile::remove(knownHostsFile()));

    QVERIFY(!HostKeyStore::hasTrustedKey(profileFor(u"h"_s, 22))); // counts as no trusted keys
    HostKeyStore::knownHostsPath();
    QVERIFY(!QFileInfo::exists(knownHostsFile())); // never an empty known_hosts from a broken file
    const auto problem = HostKeyStore::fileProblem();
    QVERIFY(problem && problem->contains(u"host-keys.json"_s));

    // The first trust against the broken file stores nothing and says
    // that the hosts trusted before are gone: it may have been a changed
    // key shown as a first meeting.
    const auto refused = HostKeyStore::trust(record(u"other"_s, 22));
    QVERIFY(!refused);
    const QStringList aside = QDir(folder()).entryList({u"host-keys.json.unreadable-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(refused.error().contains(aside.first()) && refused.error().contains(u"重新核对指纹"_s),
             qPrintable(refused.error()));
    QCOMPARE(readFile(folder() + u'/' + aside.first()), broken);
    QVERIFY(!QFileInfo::exists(recordsFile()));
    QVERIFY(!HostKeyStore::hasTrustedKey(profileFor(u"other"_s, 22)));
    QVERIFY(!HostKeyStore::fileProblem());

    // Asked again, against no file at all, it stores.
    QVERIFY(HostKeyStore::trust(record(u"other"_s, 22)));
    QVERIFY(HostKeyStore::hasTrustedKey(profileFor(u"other"_s, 22)));
    QCOMPARE(QDir(folder()).entryList({u"host-keys.json.unreadable-*"_s}, QDir::Files).size(), 1);
}

void HostKeyTests::hostileHostIsNeverScanned()
{
    QObject context;
    std::optional<HostKeyCheckResult> result;
    int calls = 0;
    HostKeyStore::check(profileFor(u"-oProxyCommand=touch /tmp/x"_s, 22), &context,
                        [&](const HostKeyCheckResult &r) { result = r; ++calls; });
    QVERIFY(!result); // delivered later, never inside the call
    QTRY_COMPARE(calls, 1);
    const auto *failed = std::get_if<HostKeyCheckResult::Failed>(&result->value);
    QVERIFY(failed);
    QVERIFY(failed->message.contains(u"主机地址"_s));
}

QTEST_MAIN(HostKeyTests)
#include "HostKeyTests.moc"
