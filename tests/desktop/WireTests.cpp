// The lines the application writes, read back by the helper's own parsers:
// what one side writes is what the other side takes.

#include "ConnectLine.h"
#include "InputLine.h"
#include "RDPWire.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <string_view>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Borrows the bytes without copying, so the QByteArray must outlive the view. A temporary passed
// inside a parse call lives until that whole expression ends, which covers the parse itself but
// nothing after it.
std::string_view view(const QByteArray &line) { return {line.constData(), size_t(line.size())}; }

// Copies by explicit length, so a zero byte inside a field would show up in a comparison instead
// of cutting it short.
QByteArray bytes(const qmrdp::SecretText &text) { return QByteArray(text.view().data(), qsizetype(text.size())); }

} // namespace

// Lets the test table store the type in a column and QFETCH read it back; it has to stand at
// global scope, ahead of those uses.
Q_DECLARE_METATYPE(std::optional<qmrdp::InputLine>)

class WireTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectLineReadsBack_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("plain") << QByteArray("127.0.0.1") << 3389 << QByteArray("qmtest") << QByteArray("Rdp-Pass1");
        // An empty password is still a field of the line: it must come back present with no bytes,
        // not missing.
        QTest::newRow("empty password") << QByteArray("win.example") << 1 << QByteArray("u") << QByteArray();
        QTest::newRow("domain, spaces and UTF-8") << u"主机.example"_s.toUtf8() << 65535
                                                  << QByteArray("CORP\\Anna Müller") << u"p ä ss\t+/="_s.toUtf8();
        // The byte 0xFF never occurs in valid UTF-8, so this password survives only if fields are
        // carried as raw bytes. Three fields of 2,048 bytes make 6,144, which leaves 10,240 of the
        // 16,384 for encoding and separators.
        QTest::newRow("2,048 bytes each") << QByteArray(2048, 'h') << 3389 << QByteArray(2048, 'u')
                                          << QByteArray(2048, '\xff');
    }

    void connectLineReadsBack()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        const QByteArray line = RDPWire::connectLine(host, port, user, password, std::nullopt);
        QVERIFY(line.endsWith('\n'));
        // Together with the check above, this proves that no field puts a newline inside the line,
        // where it would end the record early.
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(!line.contains('\r'));
        QVERIFY(line.size() < 16384); // the helper's line buffer
        auto parsed = qmrdp::parse_connect_line(view(line));
        QVERIFY(parsed.has_value());
        QCOMPARE(bytes(parsed->host), host);
        QCOMPARE(parsed->port, long(port));
        QCOMPARE(bytes(parsed->user), user);
        QVERIFY(parsed->password.present());
        QCOMPARE(bytes(parsed->password), password);
        // The std::nullopt passed as the folder must read back as an absent field.
        QVERIFY(!parsed->share_path.present());
    }

    // The sixth field reaches the helper's shared-folder check as written.
    void connectLineCarriesTheSharedFolder()
    {
        QTemporaryDir scratch;
        const QString folder = QDir(scratch.path()).canonicalPath() + u"/TovikSSH/RDPSharedFolders/"_s
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QVERIFY(QDir().mkpath(folder));
        // mkpath leaves the mode to the umask, so owner-only access is set explicitly.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        const QByteArray path = QFile::encodeName(folder);
        auto parsed = qmrdp::parse_connect_line(view(RDPWire::connectLine("h", 3389, "u", "p", path)));
        QVERIFY(parsed.has_value());
        QCOMPARE(bytes(parsed->share_path), path);
        // A folder the helper would not offer ends it with its E record.
        auto refused = qmrdp::parse_connect_line(view(RDPWire::connectLine("h", 3389, "u", "p", "/tmp")));
        QVERIFY(!refused.has_value());
        // The other fields match those of the accepted call, so the error must come from the
        // folder alone.
        QCOMPARE(refused.error(), qmrdp::ConnectLineError::SharedFolder);
    }

    // The helper takes exactly these four bytes as the trust line.
    void trustLine() { QCOMPARE(RDPWire::trustLine(), QByteArray("T 1\n")); }

    void inputLinesReadBack_data()
    {
        using Kind = qmrdp::InputLine::Kind;
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::optional<qmrdp::InputLine>>("parsed");
        // Builds the expected result; c stays 0 for the kinds that carry two values. An empty
        // optional in a row means that the parser must refuse the line.
        const auto input = [](Kind kind, std::uint32_t a, std::uint32_t b, std::uint32_t c = 0) {
            return std::optional<qmrdp::InputLine>(qmrdp::InputLine{kind, a, b, c});
        };
        QTest::newRow("key down") << RDPWire::keyLine(30, true) << input(Kind::Key, 30, 1);
        // 0x1D is 29, and 256 + 29 gives the 285 expected back.
        QTest::newRow("extended key up") << RDPWire::keyLine(256 + 0x1D, false) << input(Kind::Key, 285, 0);
        QTest::newRow("highest key") << RDPWire::keyLine(511, true) << input(Kind::Key, 511, 1);
        QTest::newRow("key out of range ends the session") << RDPWire::keyLine(512, true)
                                                           << std::optional<qmrdp::InputLine>();
        QTest::newRow("unit down") << RDPWire::unicodeLine(u'中', true) << input(Kind::Unicode, 0x4E2D, 1);
        // Units travel one at a time, so half of a surrogate pair has to pass on its own.
        QTest::newRow("surrogate up") << RDPWire::unicodeLine(char16_t(0xDFFF), false)
                                      << input(Kind::Unicode, 0xDFFF, 0);
        QTest::newRow("last unit") << RDPWire::unicodeLine(char16_t(0xFFFF), true) << input(Kind::Unicode, 65535, 1);
        QTest::newRow("mouse") << RDPWire::mouseLine(0x9000, 1279, 799) << input(Kind::Mouse, 0x9000, 1279, 799);
        QTest::newRow("mouse at the origin") << RDPWire::mouseLine(0x0800, 0, 0) << input(Kind::Mouse, 0x0800, 0, 0);
        QTest::newRow("shown") << RDPWire::viewLine(true) << input(Kind::View, 1, 0);
        QTest::newRow("hidden") << RDPWire::viewLine(false) << input(Kind::View, 0, 0);
        QTest::newRow("negative position ends the session") << RDPWire::mouseLine(0x0800, -1, 0)
                                                            << std::optional<qmrdp::InputLine>();
    }

    void inputLinesReadBack()
    {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<qmrdp::InputLine>, parsed);
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        // Two empty optionals compare equal, so the refused rows pass through this same check.
        QCOMPARE(qmrdp::parse_input_line(view(line)), parsed);
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(WireTests)
#include "WireTests.moc"
