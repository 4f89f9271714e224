// The sampling scripts as text, the output parser's edge list and the
// history's window, as tables.

#include "MonitorFormat.h"
#include "MonitorScripts.h"
#include "ServerMetricsHistory.h"
#include "ServerMetricsParser.h"

#include <QProcess>
#include <QtTest>
#include <cmath>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<std::int64_t>)

namespace {

QString stats(const QString &fields) { return u"__TOVIK_STATS__"_s + fields + u'\n'; }
const QString endLine = u"__TOVIK_END__\n"_s;

} // namespace

class ValueTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linuxScriptText();
    void windowsCommandRoundTrip();
    void remoteCommandByOperatingSystem();

    void integerField_data();
    void integerField();
    void realField_data();
    void realField();
    void kibibytes_data();
    void kibibytes();

    void noSample_data();
    void noSample();
    void statsRecord();
    void statsFiguresKeptUnclamped();
    void coreRecords();
    void processRecords();
    void metaRecords();
    void textFieldsCapped();
    void latestOfSeveral();
    void lineBreaks();
    void windowsStyleOutput();
    void linuxStyleOutputWithShiftedName();

    void historyWindow();
    void historyCount();
    void memoryUsage_data();
    void memoryUsage();
    void shownFigures_data();
    void shownFigures();
    void staleNote_data();
    void staleNote();
};

void ValueTests::linuxScriptText()
{
    const QString script = MonitorScripts::linuxScript();
    // A POSIX shell reads it without a syntax error.
    QProcess check;
    check.start(u"/bin/sh"_s, {u"-n"_s, u"-c"_s, script});
    QVERIFY(check.waitForFinished(10000));
    QCOMPARE(check.readAllStandardError(), QByteArray());
    QCOMPARE(check.exitCode(), 0);
    QVERIFY(!script.endsWith(u'\n'));
    QVERIFY(script.startsWith(u"if [ ! -r /proc/stat ]; then echo '__TOVIK_UNSUPPORTED__'; exit 2; fi\n"_s));
    QVERIFY(script.endsWith(u"  sleep 2\ndone"_s));
    for (const QChar c : script)
        QVERIFY(c.unicode() < 0x80);
}

void ValueTests::windowsCommandRoundTrip()
{
    const QString script = MonitorScripts::windowsScript();
    QVERIFY(script.endsWith(u"  Start-Sleep -Seconds 3\n}"_s));

    const QString command = MonitorScripts::windowsCommand();
    const QString prefix = u"powershell.exe -NoProfile -EncodedCommand "_s;
    QVERIFY(command.startsWith(prefix));
    // The server's cmd.exe takes a command line of at most 8191 characters.
    QVERIFY(command.size() <= 8191);
    const QString base64 = command.mid(prefix.size());
    QVERIFY(!base64.contains(u'\n'));
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(decoded);
    QCOMPARE(decoded.decoded.size(), script.size() * 2);
    // UTF-16LE without a byte-order mark: low byte first.
    QCOMPARE(decoded.decoded.left(2), QByteArray("$\0", 2));
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(decoded.decoded.constData()),
                                decoded.decoded.size() / 2),
             script);
    QCOMPARE(MonitorScripts::windowsCommand(), command);
}

void ValueTests::remoteCommandByOperatingSystem()
{
    ServerProfile linux;
    QCOMPARE(MonitorScripts::remoteCommand(linux), MonitorScripts::linuxScript());
    ServerProfile windows;
    windows.operatingSystem = ServerOperatingSystem::windows;
    QCOMPARE(MonitorScripts::remoteCommand(windows), MonitorScripts::windowsCommand());
}

void ValueTests::integerField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<std::optional<std::int64_t>>("expected");
    QTest::newRow("digits") << u"42"_s << std::optional<std::int64_t>(42);
    QTest::newRow("plus") << u"+7"_s << std::optional<std::int64_t>(7);
    QTest::newRow("minus") << u"-3"_s << std::optional<std::int64_t>(-3);
    QTest::newRow("max") << u"9223372036854775807"_s << std::optional<std::int64_t>(INT64_MAX);
    QTest::newRow("min") << u"-9223372036854775808"_s << std::optional<std::int64_t>(INT64_MIN);
    QTest::newRow("over max") << u"9223372036854775808"_s << std::optional<std::int64_t>();
    QTest::newRow("under min") << u"-9223372036854775809"_s << std::optional<std::int64_t>();
    QTest::newRow("empty") << QString() << std::optional<std::int64_t>();
    QTest::newRow("sign only") << u"-"_s << std::optional<std::int64_t>();
    QTest::newRow("blank before") << u" 1"_s << std::optional<std::int64_t>();
    QTest::newRow("blank after") << u"1 "_s << std::optional<std::int64_t>();
    QTest::newRow("decimal") << u"1.0"_s << std::optional<std::int64_t>();
    QTest::newRow("arabic-indic digit") << u"\u0661"_s << std::optional<std::int64_t>();
}

void ValueTests::integerField()
{
    QFETCH(QString, field);
    QFETCH(std::optional<std::int64_t>, expected);
    QCOMPARE(ServerMetricsParser::integerField(field), expected);
}

void ValueTests::realField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("decimal") << u"12.5"_s << std::optional<double>(12.5);
    QTest::newRow("integer") << u"150"_s << std::optional<double>(150);
    QTest::newRow("exponent") << u"1e2"_s << std::optional<double>(100);
    QTest::newRow("sign") << u"-0.5"_s << std::optional<double>(-0.5);
    QTest::newRow("hexadecimal") << u"0x10"_s << std::optional<double>(16);
    QTest::newRow("infinity") << u"INF"_s << std::optional<double>(INFINITY);
    QTest::newRow("infinity word") << u"-Infinity"_s << std::optional<double>(-INFINITY);
    QTest::newRow("empty") << QString() << std::optional<double>();
    QTest::newRow("blank before") << u" 1"_s << std::optional<double>();
    QTest::newRow("blank after") << u"1 "_s << std::optional<double>();
    QTest::newRow("comma") << u"1,5"_s << std::optional<double>();
    QTest::newRow("letters") << u"abc"_s << std::optional<double>();
    QTest::newRow("nul inside") << QString(u"1\0" "2"_s) << std::optional<double>();
    QTest::newRow("full-width digit") << u"\uff11"_s << std::optional<double>();
}

void ValueTests::realField()
{
    QFETCH(QString, field);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(ServerMetricsParser::realField(field), expected);
    QVERIFY(ServerMetricsParser::realField(u"nan"_s).has_value());
    QVERIFY(std::isnan(*ServerMetricsParser::realField(u"NaN"_s)));
}

void ValueTests::kibibytes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("two") << u"2"_s << qint64(2048);
    QTest::newRow("largest") << u"9007199254740991"_s << qint64(9223372036854774784LL);
    QTest::newRow("one too many") << u"9007199254740992"_s << qint64(0);
    QTest::newRow("smallest") << u"-9007199254740992"_s << qint64(INT64_MIN);
    QTest::newRow("one too few") << u"-9007199254740993"_s << qint64(0);
    QTest::newRow("beyond 64 bits") << u"99999999999999999999"_s << qint64(0);
    QTest::newRow("letters") << u"many"_s << qint64(0);
}

void ValueTests::kibibytes()
{
    QFETCH(QString, field);
    QFETCH(qint64, bytes);
    QCOMPARE(ServerMetricsParser::kibibytesField(field), bytes);
}

void ValueTests::noSample_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("empty") << QString();
    QTest::newRow("no END line") << stats(u"1\t2\t3"_s);
    QTest::newRow("STATS after the last END") << endLine + stats(u"1\t2\t3"_s);
    QTest::newRow("STATS of two fields") << stats(u"1\t2"_s) + endLine;
    QTest::newRow("unsupported marker") << u"__TOVIK_UNSUPPORTED__\n"_s;
    QTest::newRow("only META") << u"__TOVIK_META__x\t2\n"_s + endLine;
}

void ValueTests::noSample()
{
    QFETCH(QString, output);
    QVERIFY(!ServerMetricsParser::parseLatest(output));
}

void ValueTests::statsRecord()
{
    const auto metrics = ServerMetricsParser::parseLatest(stats(u"12.5\t2048\t4096"_s) + endLine);
    QVERIFY(metrics);
    QCOMPARE(metrics->cpuUsage, 12.5);
    QCOMPARE(metrics->memoryUsed, 2097152);
    QCOMPARE(metrics->memoryTotal, 4194304);
    QCOMPARE(metrics->cpuModel, u"—"_s);
    QCOMPARE(metrics->cpuCores, 0);
    QVERIFY(metrics->processes.isEmpty());
    QVERIFY(metrics->coreUsages.isEmpty());
    QCOMPARE(*metrics, ServerMetricsParser::parseLatest(u"noise "_s + stats(u"12.5\t2048\t4096\textra"_s) + endLine + u"after"_s));

    const auto letters = ServerMetricsParser::parseLatest(stats(u"abc\tdef\t1"_s) + endLine);
    QVERIFY(letters);
    QCOMPARE(letters->cpuUsage, 0.0);
    QCOMPARE(letters->memoryUsed, 0);
    QCOMPARE(letters->memoryTotal, 1024);
}

void ValueTests::statsFiguresKeptUnclamped()
{
    QCOMPARE(ServerMetricsParser::parseLatest(stats(u"150\t1\t1"_s) + endLine)->cpuUsage, 150.0);
    QVERIFY(std::isnan(ServerMetricsParser::parseLatest(stats(u"nan\t1\t1"_s) + endLine)->cpuUsage));
    QVERIFY(std::isinf(ServerMetricsParser::parseLatest(stats(u"inf\t1\t1"_s) + endLine)->cpuUsage));
}

void ValueTests::coreRecords()
{
    const QString output = u"__TOVIK_CORE__9\t50\n"_s // before STATS: not read
                           + stats(u"1\t1\t1"_s)
                           + u"__TOVIK_CORE__3\t150\n__TOVIK_CORE__1\t10\n__TOVIK_CORE__2\t-3\n"
                             "__TOVIK_CORE__1\t20\n__TOVIK_CORE__-1\t5\n__TOVIK_CORE__x\t5\n__TOVIK_CORE__4\tinf\n"
                             "__TOVIK_CORE__5\tnan\n__TOVIK_CORE__6\n__TOVIK_CORE__7\t\n"_s
                           + endLine + u"__TOVIK_CORE__8\t1\n"_s;
    const auto metrics = ServerMetricsParser::parseLatest(output);
    QVERIFY(metrics);
    const QList<CPUCoreUsage> expected{{1, 20}, {2, 0}, {3, 100}};
    QCOMPARE(metrics->coreUsages, expected);
}

void ValueTests::processRecords()
{
    const QString output = stats(u"1\t1\t1"_s)
                           + u"__TOVIK_PROC__12\tname\tword\t1.0 2.0\n__TOVIK_PROC__1\tthree\tfields\n"
                             "__TOVIK_PROC__x\tsystemd\t0.5\t1.5\textra\n__TOVIK_PROC__7\t\t1\t2\n"_s
                           + endLine;
    const auto metrics = ServerMetricsParser::parseLatest(output);
    QVERIFY(metrics);
    const QList<ServerProcess> expected{{12, u"name"_s, 0, 0}, {0, u"systemd"_s, 0.5, 1.5}, {7, QString(), 1, 2}};
    QCOMPARE(metrics->processes, expected);
}

void ValueTests::metaRecords()
{
    const auto emptyModel = ServerMetricsParser::parseLatest(u"__TOVIK_META__\t8\n"_s + stats(u"1\t1\t1"_s) + endLine);
    QCOMPARE(emptyModel->cpuModel, QString());
    QCOMPARE(emptyModel->cpuCores, 8);
    const auto single = ServerMetricsParser::parseLatest(u"__TOVIK_META__only\n"_s + stats(u"1\t1\t1"_s) + endLine);
    QCOMPARE(single->cpuModel, u"—"_s);
    QCOMPARE(single->cpuCores, 0);
    const auto badCount = ServerMetricsParser::parseLatest(u"__TOVIK_META__Xeon\tmany\n"_s + stats(u"1\t1\t1"_s) + endLine);
    QCOMPARE(badCount->cpuModel, u"Xeon"_s);
    QCOMPARE(badCount->cpuCores, 0);
    // A later META line wins, wherever it stands.
    const auto later = ServerMetricsParser::parseLatest(u"__TOVIK_META__A\t1\n"_s + stats(u"1\t1\t1"_s) + endLine
                                                        + u"__TOVIK_META__B\t2\textra\n"_s);
    QCOMPARE(later->cpuModel, u"B"_s);
    QCOMPARE(later->cpuCores, 2);
}

// A megabyte of model or name keeps its first characters only, never half
// of a character outside the basic plane.
void ValueTests::textFieldsCapped()
{
    const qsizetype limit = ServerMetricsParser::textLimit;
    const QString model(990'000, u'm');
    const QString name = QString(limit - 1, u'n') + u"\U0001F600tail"_s;
    const auto metrics = ServerMetricsParser::parseLatest(u"__TOVIK_META__"_s + model + u"\t8\n"_s + stats(u"1\t1\t1"_s)
                                                          + u"__TOVIK_PROC__1\t"_s + name + u"\t1\t1\n"_s + endLine);
    QVERIFY(metrics);
    QCOMPARE(metrics->cpuModel, model.first(limit));
    QCOMPARE(metrics->cpuCores, 8);
    QCOMPARE(metrics->processes.first().name, name.first(limit - 1));
    // Within the limit a text stays whole.
    const QString whole = QString(limit - 2, u'w') + u"\U0001F600"_s;
    const auto short_ = ServerMetricsParser::parseLatest(u"__TOVIK_META__"_s + whole + u"\t8\n"_s + stats(u"1\t1\t1"_s) + endLine);
    QCOMPARE(short_->cpuModel, whole);
}

void ValueTests::latestOfSeveral()
{
    const QString output = stats(u"10\t1\t1"_s) + u"__TOVIK_CORE__0\t10\n"_s + endLine + stats(u"20\t2\t2"_s)
                           + u"__TOVIK_PROC__1\tinit\t0\t0\n"_s + endLine + stats(u"30\t3\t3"_s);
    const auto metrics = ServerMetricsParser::parseLatest(output);
    QCOMPARE(metrics->cpuUsage, 20.0);
    QVERIFY(metrics->coreUsages.isEmpty());
    QCOMPARE(metrics->processes.size(), 1);
}

void ValueTests::lineBreaks()
{
    // Every newline character of the protocol ends a line.
    for (const QString &brk : {u"\r\n"_s, u"\v"_s, u"\f"_s, u"\r"_s, u"\u0085"_s, u"\u2028"_s, u"\u2029"_s}) {
        const QString output = u"__TOVIK_STATS__5\t1\t1"_s + brk + u"__TOVIK_CORE__0\t5"_s + brk + u"__TOVIK_END__"_s;
        const auto metrics = ServerMetricsParser::parseLatest(output);
        QVERIFY2(metrics, qPrintable(QString::number(brk.at(0).unicode(), 16)));
        QCOMPARE(metrics->coreUsages, QList<CPUCoreUsage>({{0, 5}}));
    }
}

// What the Windows script prints: integer percentages, instance names of
// digits only (the script drops "_Total"), the working set to one decimal,
// and CR LF line ends.
void ValueTests::windowsStyleOutput()
{
    const QString output = u"__TOVIK_META__Intel(R) Xeon(R) Platinum 8272CL CPU @ 2.60GHz\t4\r\n"
                           "__TOVIK_STATS__37\t6815744\t16776756\r\n"
                           "__TOVIK_CORE__0\t41\r\n__TOVIK_CORE__1\t33\r\n__TOVIK_CORE__2\t100\r\n__TOVIK_CORE__3\t0\r\n"
                           "__TOVIK_PROC__4\tSystem\t12\t0\r\n"
                           "__TOVIK_PROC__5120\tsvchost#3\t6\t0.4\r\n"
                           "__TOVIK_PROC__912\tMsMpEng\t3\t2.1\r\n"
                           "__TOVIK_END__\r\n"_s;
    const auto metrics = ServerMetricsParser::parseLatest(output);
    QVERIFY(metrics);
    QCOMPARE(metrics->cpuModel, u"Intel(R) Xeon(R) Platinum 8272CL CPU @ 2.60GHz"_s);
    QCOMPARE(metrics->cpuCores, 4);
    QCOMPARE(metrics->cpuUsage, 37.0);
    QCOMPARE(metrics->memoryUsed, 6815744LL * 1024);
    QCOMPARE(metrics->memoryTotal, 16776756LL * 1024);
    QCOMPARE(metrics->coreUsages, QList<CPUCoreUsage>({{0, 41}, {1, 33}, {2, 100}, {3, 0}}));
    const QList<ServerProcess> processes{{4, u"System"_s, 12, 0}, {5120, u"svchost#3"_s, 6, 0.4}, {912, u"MsMpEng"_s, 3, 2.1}};
    QCOMPARE(metrics->processes, processes);
}

// ps prints a command name that holds a blank as it is; the script's read
// then shifts the later words, and the figures read 0.
void ValueTests::linuxStyleOutputWithShiftedName()
{
    const QString output = u"__TOVIK_META__\t2\n__TOVIK_STATS__3.5\t812344\t2014120\n"
                           "__TOVIK_CORE__0\t4.0\n__TOVIK_CORE__1\t3.0\n"
                           "__TOVIK_PROC__845\tWeb\tContent\t12.0 3.1\n"
                           "__TOVIK_PROC__1\tsystemd\t0.0\t0.6\n__TOVIK_END__\n"_s;
    const auto metrics = ServerMetricsParser::parseLatest(output);
    QVERIFY(metrics);
    QCOMPARE(metrics->cpuModel, QString());
    QCOMPARE(metrics->processes.at(0), (ServerProcess{845, u"Web"_s, 0, 0}));
    QCOMPARE(metrics->processes.at(1), (ServerProcess{1, u"systemd"_s, 0, 0.6}));
}

void ValueTests::historyWindow()
{
    const QDateTime t = QDateTime::currentDateTime();
    ServerMetricsHistory history;
    for (const int age : {301, 300, 10}) {
        ServerMetrics m;
        m.cpuUsage = age;
        history.append(m, t.addSecs(-age));
    }
    QCOMPARE(history.samples().size(), 3);
    ServerMetrics now;
    now.cpuUsage = 0;
    history.append(now, t);
    QList<double> left;
    for (const auto &s : history.samples())
        left.append(s.metrics.cpuUsage);
    QCOMPARE(left, QList<double>({300, 10, 0}));
    QCOMPARE(history.samples().last().timestamp, t);
    QVERIFY(history.samples().at(0).id != history.samples().at(1).id);
}

void ValueTests::historyCount()
{
    const QDateTime t = QDateTime::currentDateTime();
    ServerMetricsHistory history;
    for (int i = 0; i < 121; ++i) {
        ServerMetrics m;
        m.cpuUsage = i;
        history.append(m, t.addMSecs(i * 1000));
    }
    QCOMPARE(history.samples().size(), 120);
    QCOMPARE(history.samples().first().metrics.cpuUsage, 1.0);
    QCOMPARE(history.samples().last().metrics.cpuUsage, 120.0);
}

void ValueTests::memoryUsage_data()
{
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("percent");
    QTest::newRow("half") << qint64(512) << qint64(1024) << 50.0;
    QTest::newRow("no total") << qint64(512) << qint64(0) << 0.0;
    QTest::newRow("negative total") << qint64(512) << qint64(-4) << 0.0;
    QTest::newRow("above total") << qint64(1536) << qint64(1024) << 150.0;
}

void ValueTests::memoryUsage()
{
    QFETCH(qint64, used);
    QFETCH(qint64, total);
    QFETCH(double, percent);
    ServerMetrics m;
    m.memoryUsed = used;
    m.memoryTotal = total;
    QCOMPARE(m.memoryUsage(), percent);
}

// What the pane writes for a sample's CPU and memory figures: "—" for one
// that cannot be shown, so that no bar is drawn for it either.
void ValueTests::shownFigures_data()
{
    QTest::addColumn<double>("cpu");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("cpuText");
    QTest::addColumn<QString>("memoryText");
    const QString none = u"—"_s;
    QTest::newRow("ordinary") << 12.5 << qint64(512) << qint64(1024) << u"12.5%"_s << u"50.0%"_s;
    QTest::newRow("all memory in use") << 100.0 << qint64(1024) << qint64(1024) << u"100.0%"_s << u"100.0%"_s;
    QTest::newRow("one byte more used than there is")
        << 0.0 << qint64(1025) << qint64(1024) << u"0.0%"_s << none;
    QTest::newRow("used above total") << 130.0 << qint64(1183) << qint64(1024) << u"130.0%"_s << none;
    QTest::newRow("no total") << -0.0 << qint64(512) << qint64(0) << u"0.0%"_s << u"0.0%"_s;
    QTest::newRow("negative used") << -1.0 << qint64(-1024) << qint64(1024) << none << none;
    QTest::newRow("largest sizes") << 1e6 << qint64(9223372036854774784LL) << qint64(9223372036854774784LL)
                                   << u"1000000.0%"_s << u"100.0%"_s;
    QTest::newRow("beyond any share") << 1e6 + 1 << qint64(0) << qint64(0) << none << u"0.0%"_s;
    QTest::newRow("1e308") << 1e308 << qint64(1) << qint64(2) << none << u"50.0%"_s;
    QTest::newRow("infinite") << double(INFINITY) << qint64(1) << qint64(2) << none << u"50.0%"_s;
    QTest::newRow("not a number") << double(NAN) << qint64(1) << qint64(2) << none << u"50.0%"_s;
}

void ValueTests::shownFigures()
{
    QFETCH(double, cpu);
    QFETCH(qint64, used);
    QFETCH(qint64, total);
    ServerMetrics m;
    m.cpuUsage = cpu;
    m.memoryUsed = used;
    m.memoryTotal = total;
    QTEST(MonitorFormat::percent(m.cpuUsage), "cpuText");
    QTEST(MonitorFormat::percent(MonitorFormat::memoryPercent(m)), "memoryText");
}

void ValueTests::staleNote_data()
{
    QTest::addColumn<QDateTime>("lastUpdated"); // invalid: no sample yet
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("note");          // empty: none
    const QDateTime now(QDate(2026, 12, 17), QTime(14, 4, 21));
    QTest::newRow("no sample") << QDateTime() << now << QString();
    QTest::newRow("just sampled") << now.addSecs(-3) << now << QString();
    QTest::newRow("a moment short of a minute") << now.addMSecs(-59'999) << now << QString();
    QTest::newRow("a minute") << now.addSecs(-60) << now << u"自 14:03:21 起没有新采样，以上为当时的数据。"_s;
    QTest::newRow("an hour") << now.addSecs(-3600) << now << u"自 13:04:21 起没有新采样，以上为当时的数据。"_s;
    const QDateTime afterMidnight(QDate(2026, 12, 18), QTime(0, 0, 30));
    QTest::newRow("yesterday") << afterMidnight.addSecs(-90) << afterMidnight
                               << u"自 2026-12-17 23:59:00 起没有新采样，以上为当时的数据。"_s;
}

void ValueTests::staleNote()
{
    QFETCH(QDateTime, lastUpdated);
    QFETCH(QDateTime, now);
    QFETCH(QString, note);
    // The monitor keeps its times in UTC.
    const std::optional<QDateTime> last = lastUpdated.isValid() ? std::optional(lastUpdated.toUTC()) : std::nullopt;
    const std::optional<QString> said = MonitorFormat::staleNote(last, now.toUTC());
    QCOMPARE(said.value_or(QString()), note);
    QCOMPARE(said.has_value(), !note.isEmpty());
}

QTEST_GUILESS_MAIN(ValueTests)
#include "ValueTests.moc"
