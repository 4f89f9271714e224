// ServerProfile, its enumerations and its stored JSON form.

#include "ServerProfile.h"
#include "ServerProfileCodec.h"
#include "JsonText.h"

#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// Text that is not well-formed JSON throws here, so it suits only literals known to parse. The
// ordered json type keeps the keys as written.
json parse(const char *text)
{
    return json::parse(text);
}

// A profile with every field away from its default.
ServerProfile everythingSet()
{
    // The round trip and the equality test both start from this profile. A field left at its
    // default would still compare equal after a codec that dropped it, so a new field needs a line
    // here with some other value.
    ServerProfile p;
    // The quotes and the Chinese text send JSON escaping and UTF-8 through the round trip as well.
    p.name = u"数据库 \"主\""_s;
    p.host = u"db.example.org"_s;
    p.port = 2222;
    p.username = u"ops@corp"_s;
    p.identityFile = u"~/.ssh/id_ed25519"_s;
    p.group = u"生产/核心"_s;
    p.keepAliveSeconds = 15;
    p.rememberPassword = true;
    p.operatingSystem = ServerOperatingSystem::windows;
    p.connectionProtocol = ConnectionProtocol::telnet;
    p.tunnelEnabled = true;
    p.tunnelLocalPort = 9000;
    p.tunnelDestinationHost = u"10.1.1.1"_s;
    p.tunnelDestinationPort = 5432;
    p.tunnelMode = TunnelMode::dynamic;
    p.jumpHostEnabled = true;
    p.jumpHost = u"bastion"_s;
    p.jumpPort = 2200;
    p.jumpUsername = u"jump"_s;
    p.autoReconnect = false;
    p.maxReconnectAttempts = 9;
    p.isFavorite = true;
    p.environment = ServerEnvironment::staging;
    p.tabAlias = u"主库"_s;
    return p;
}

} // namespace

// Qt Test runs each slot that has a _data partner once per row of that partner, and QFETCH picks
// up the row's columns by name and type.
class ProfileTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enumerationTexts();
    void minimalObjectReadsWithDefaults();
    void decodeRefuses_data();
    void decodeRefuses();
    void decodeAccepts_data();
    void decodeAccepts();
    void writesAllKeysInFieldOrder();
    void roundTripKeepsEveryField();
    void listFailsOnOneBadElement();
    void subtitleAndPrivateKey();
    void equalityAndHashCoverEveryField();
};

void ProfileTests::enumerationTexts()
{
    QStringList texts;
    for (auto e : allCases<ServerEnvironment>())
        texts << text(e);
    // The lists are compared place by place, so reordering the cases fails here just as a changed
    // text does.
    QCOMPARE(texts, (QStringList{u"未标记"_s, u"生产"_s, u"预发布"_s, u"测试"_s, u"开发"_s}));
    QCOMPARE(allCases<ConnectionProtocol>().size(), 3u);
    QCOMPARE(text(TunnelMode::dynamic), u"SOCKS 代理"_s);
    QCOMPARE(fromText<TunnelMode>(u"远程转发"), TunnelMode::remote);
    QCOMPARE(fromText<ConnectionProtocol>(u"Telnet"), ConnectionProtocol::telnet);
    // Matching is exact, letter case included: "SSH" is the stored text, so "ssh" gives no value
    // instead of a near match.
    QVERIFY(!fromText<ConnectionProtocol>(u"ssh"));
    QVERIFY(!fromText<ServerOperatingSystem>(u"linux"));
    // Each case is a key of its own in a hash.
    QSet<ServerOperatingSystem> systems;
    for (auto e : allCases<ServerOperatingSystem>())
        systems.insert(e);
    QCOMPARE(systems.size(), qsizetype(allCases<ServerOperatingSystem>().size()));
    QVERIFY(systems.contains(ServerOperatingSystem::windows));
}

void ProfileTests::minimalObjectReadsWithDefaults()
{
    const json o = parse(R"({"name":"n","host":"h","username":"u"})");
    const auto first = ServerProfileCodec::decode(o);
    const auto second = ServerProfileCodec::decode(o);
    QVERIFY(first && second);
    QVERIFY(first->id != second->id); // no id stored: each read makes a fresh one
    ServerProfile expected;
    // The decoded id is fresh, so it is copied over; the comparison below then covers the
    // remaining fields.
    expected.id = first->id;
    expected.name = u"n"_s;
    expected.host = u"h"_s;
    expected.username = u"u"_s;
    QCOMPARE(*first, expected);
    // Comparing with a default-constructed profile would still pass if a default changed in both
    // places; these literals pin the values themselves.
    QCOMPARE(first->port, 22);
    QCOMPARE(first->group, u"我的服务器"_s);
    QVERIFY(first->autoReconnect);
    QCOMPARE(first->maxReconnectAttempts, 5);
    QCOMPARE(first->tunnelDestinationHost, u"127.0.0.1"_s);
}

// Every object here is well-formed JSON, and apart from the last row each one breaks a single
// rule.
void ProfileTests::decodeRefuses_data()
{
    QTest::addColumn<QString>("object");
    const auto row = [](const char *name, const char *o) { QTest::newRow(name) << QString::fromUtf8(o); };
    row("name missing", R"({"host":"h","username":"u"})");
    row("host null", R"({"name":"n","host":null,"username":"u"})");
    row("username a number", R"({"name":"n","host":"h","username":7})");
    row("os lower case", R"({"name":"n","host":"h","username":"u","operatingSystem":"linux"})");
    row("protocol lower case", R"({"name":"n","host":"h","username":"u","connectionProtocol":"ssh"})");
    row("tunnel mode English", R"({"name":"n","host":"h","username":"u","tunnelMode":"local"})");
    // A value of the wrong type is refused even for environment, where an unknown text is accepted
    // and read as unspecified.
    row("environment a number", R"({"name":"n","host":"h","username":"u","environment":3})");
    row("port a string", R"({"name":"n","host":"h","username":"u","port":"22"})");
    row("port a fraction", R"({"name":"n","host":"h","username":"u","port":22.5})");
    // This is 2^64 - 1, which still fits an unsigned 64-bit integer but not a signed one. The
    // parser keeps it as an integer, so checking for an integer type alone would let it through.
    row("port beyond 64 bits", R"({"name":"n","host":"h","username":"u","port":18446744073709551615})");
    row("flag a string", R"({"name":"n","host":"h","username":"u","rememberPassword":"true"})");
    row("flag a number", R"({"name":"n","host":"h","username":"u","autoReconnect":1})");
    row("id not a uuid", R"({"id":"abc","name":"n","host":"h","username":"u"})");
    // QUuid itself reads the braced form, so a successful QUuid parse is not enough to accept an
    // id.
    row("id with braces", R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","name":"n","host":"h","username":"u"})");
    row("id a number", R"({"id":5,"name":"n","host":"h","username":"u"})");
    row("not an object", R"(["n","h","u"])");
}

void ProfileTests::decodeRefuses()
{
    QFETCH(QString, object);
    // The parse happens outside decode and throws on broken syntax, so a row has to be valid JSON
    // to reach the check being tested.
    const auto result = ServerProfileCodec::decode(json::parse(object.toStdString()));
    QVERIFY(!result);
    QVERIFY(!result.error().isEmpty());
}

// "extra" is added to an otherwise complete object, "field" names the key to look at afterwards,
// and "expected" is that key's value as text.
void ProfileTests::decodeAccepts_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English environment is unspecified") << uR"("environment":"staging")"_s << u"environment"_s << u"未标记"_s;
    QTest::newRow("stored environment") << uR"("environment":"预发布")"_s << u"environment"_s << u"预发布"_s;
    // Null counts as absent for this optional key and gives the default, while a null host is
    // refused.
    QTest::newRow("group null") << uR"("group":null)"_s << u"group"_s << u"我的服务器"_s;
    QTest::newRow("autoReconnect false stays off") << uR"("autoReconnect":false)"_s << u"autoReconnect"_s << u"false"_s;
    // Decoding checks the type of a port but not its range: 0, 70000 and -1 all come back as
    // stored.
    QTest::newRow("port 0 unchanged") << uR"("port":0)"_s << u"port"_s << u"0"_s;
    QTest::newRow("port 70000 unchanged") << uR"("port":70000)"_s << u"port"_s << u"70000"_s;
    QTest::newRow("negative port unchanged") << uR"("port":-1)"_s << u"port"_s << u"-1"_s;
    // Either letter case is read, but the id is written in upper case.
    QTest::newRow("lower-case id") << uR"("id":"6f9619ff-8b86-d011-b42d-00c04fc964ff")"_s << u"id"_s
                                   << u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
    QTest::newRow("unknown keys ignored") << uR"("colour":[1,2],"port":23)"_s << u"port"_s << u"23"_s;
    QTest::newRow("rdp protocol") << uR"("connectionProtocol":"RDP")"_s << u"connectionProtocol"_s << u"RDP"_s;
}

void ProfileTests::decodeAccepts()
{
    QFETCH(QString, extra);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // With extra "port":0 this gives {"name":"n","host":"h","username":"u","port":0}.
    const QString object = uR"({"name":"n","host":"h","username":"u",)"_s + extra + u'}';
    const auto result = ServerProfileCodec::decode(json::parse(object.toStdString()));
    // error() may be asked only of a failed result, so a success passes an empty message.
    QVERIFY2(result, qPrintable(result ? QString() : result.error()));
    // Compare through the written form: it names every field the same way.
    const json written = ServerProfileCodec::encode(*result);
    const json &value = written.at(field.toStdString());
    // dump() would put quotes around a string, so strings are taken out directly; numbers and
    // booleans dump as plain text such as 70000 or false.
    const QString actual = value.is_string() ? JsonText::toQString(value) : QString::fromStdString(value.dump());
    QCOMPARE(actual, expected);
}

void ProfileTests::writesAllKeysInFieldOrder()
{
    ServerProfile p;
    p.id = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s);
    const QByteArray bytes = ServerProfileCodec::encodeList({p});
    // The adjacent literals join into one string without separators. The comparison is byte for
    // byte, so it fixes key order, compact spacing, unescaped UTF-8 and every default; a new field
    // or a changed default has to be entered here too.
    const QByteArray expected =
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"","host":"","port":22,"username":"root",)"
        R"("identityFile":"","group":"我的服务器","keepAliveSeconds":30,"rememberPassword":false,)"
        R"("operatingSystem":"Linux","connectionProtocol":"SSH","tunnelEnabled":false,"tunnelLocalPort":8080,)"
        R"("tunnelDestinationHost":"127.0.0.1","tunnelDestinationPort":80,"tunnelMode":"本地转发",)"
        R"("jumpHostEnabled":false,"jumpHost":"","jumpPort":22,"jumpUsername":"","autoReconnect":true,)"
        R"("maxReconnectAttempts":5,"isFavorite":false,"environment":"未标记","tabAlias":""}])";
    QCOMPARE(bytes, expected);
}

void ProfileTests::roundTripKeepsEveryField()
{
    const ServerProfile p = everythingSet();
    const auto back = ServerProfileCodec::decodeList(ServerProfileCodec::encodeList({p, ServerProfile()}));
    QVERIFY(back);
    QCOMPARE(back->size(), 2);
    QCOMPARE(back->at(0), p);
    // Keys in reverse order read the same.
    const json written = ServerProfileCodec::encode(p);
    // An ordered object keeps insertion order, so adding the keys backwards really reverses them;
    // the plain json type would sort them again.
    json shuffled = json::object();
    std::vector<std::string> keys;
    for (const auto &item : written.items())
        keys.push_back(item.key());
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        shuffled[*it] = written.at(*it);
    QCOMPARE(ServerProfileCodec::decode(shuffled).value(), p);
}

void ProfileTests::listFailsOnOneBadElement()
{
    QVERIFY(ServerProfileCodec::decodeList("[]").value().isEmpty());
    // The second element lacks host and username, and that fails the whole list; the good first
    // element is not returned alone.
    QVERIFY(!ServerProfileCodec::decodeList(R"([{"name":"a","host":"h","username":"u"},{"name":"b"}])"));
    QVERIFY(!ServerProfileCodec::decodeList(R"({"name":"a","host":"h","username":"u"})"));
    QVERIFY(!ServerProfileCodec::decodeList("[{"));
    QVERIFY(!ServerProfileCodec::decodeList("[\"\xff\"]")); // not UTF-8
    // Empty input is an error, unlike "[]", which is a valid list with nothing in it.
    QVERIFY(!ServerProfileCodec::decodeList(""));
}

void ProfileTests::subtitleAndPrivateKey()
{
    ServerProfile p;
    p.connectionProtocol = ConnectionProtocol::telnet;
    p.username = u"admin"_s;
    p.host = u"10.0.0.7"_s;
    p.port = 23;
    QCOMPARE(p.subtitle(), u"Telnet \u00B7 admin@10.0.0.7:23"_s);
    // A host holding ":" is bracketed wherever a port follows it.
    for (const auto &[host, shown] : {std::pair{u"::1"_s, u"[::1]:23"_s}, std::pair{u"fe80::1%eth0"_s, u"[fe80::1%eth0]:23"_s},
                                      std::pair{u"db.example"_s, u"db.example:23"_s}}) {
        p.host = host;
        QCOMPARE(p.subtitle(), u"Telnet \u00B7 admin@"_s + shown);
        QCOMPARE(hostAndPort(host, 23), shown);
    }

    struct Case { ConnectionProtocol protocol; const char16_t *key; bool uses; };
    // A key counts only for SSH and only when the path holds more than white space.
    const Case cases[] = {
        {ConnectionProtocol::ssh, u"/k", true},
        {ConnectionProtocol::ssh, u"  \n", false},
        {ConnectionProtocol::ssh, u"", false},
        {ConnectionProtocol::telnet, u"/k", false},
        {ConnectionProtocol::rdp, u"/k", false},
    };
    for (const Case &c : cases) {
        p.connectionProtocol = c.protocol;
        p.identityFile = QString::fromUtf16(c.key);
        QCOMPARE(p.usesPrivateKey(), c.uses);
    }
}

void ProfileTests::equalityAndHashCoverEveryField()
{
    // Each change below must move away from this profile's value: staging becomes production,
    // dynamic becomes remote, jump port 2200 becomes 2201.
    const ServerProfile base = everythingSet();
    ServerProfile copy = base;
    QCOMPARE(copy, base);
    // Equal profiles must hash equally, or a QSet could hold the same one twice.
    QCOMPARE(qHash(copy), qHash(base));
    // Changing any one field breaks equality; the hash follows for these.
    const std::function<void(ServerProfile &)> changes[] = {
        [](ServerProfile &p) { p.isFavorite = !p.isFavorite; },
        [](ServerProfile &p) { p.tabAlias += u'x'; },
        [](ServerProfile &p) { p.id = QUuid::createUuid(); },
        [](ServerProfile &p) { p.environment = ServerEnvironment::production; },
        [](ServerProfile &p) { p.jumpPort += 1; },
        [](ServerProfile &p) { p.tunnelMode = TunnelMode::remote; },
    };
    QSet<ServerProfile> set{base};
    for (const auto &change : changes) {
        // A fresh copy each time keeps the changes from adding up, so a failure points to one
        // field.
        ServerProfile other = base;
        change(other);
        QVERIFY(other != base);
        // Unequal values may share a hash in general; asking for a difference shows that the
        // changed field feeds qHash.
        QVERIFY(qHash(other) != qHash(base));
        set.insert(other);
    }
    // The base plus six changed copies makes seven, so the copies also differ from one another.
    QCOMPARE(set.size(), qsizetype(std::size(changes)) + 1);
}

QTEST_MAIN(ProfileTests)
#include "ProfileTests.moc"
