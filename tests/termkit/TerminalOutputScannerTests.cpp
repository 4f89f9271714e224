// The output scanner: which sequences reach the handler, and what the parser
// gets, the same however the output is split.

#include "TerminalOutputScanner.h"

#include <QtTest>

using TermKitDetail::CsiParameterLimit;
using TermKitDetail::TerminalOutputScanner;

namespace {

// Logs every call; hands every sequence on to the parser unchanged.
class Recorder final : public TerminalOutputScanner::Handler
{
public:
    TerminalOutputScanner scanner{*this};
    QStringList events;
    QByteArray parsed;
    int repeats = 0;
    int alignments = 0;

    void parse(std::string_view bytes, const std::vector<CsiParameterLimit::Repeat> &r, const std::vector<std::size_t> &a,
               const std::vector<std::size_t> &, const std::vector<std::size_t> &) override
    {
        parsed.append(bytes.data(), qsizetype(bytes.size()));
        repeats += int(r.size());
        alignments += int(a.size());
    }
    void escapeSequence(const TerminalOutputScanner::Sequence &s, const char *end) override
    {
        log(u"esc "_qs + (s.intermediate ? QString(QLatin1Char(s.intermediate)) : QString()) + QLatin1Char(s.final));
        scanner.passTo(end);
    }
    void controlSequence(const TerminalOutputScanner::Sequence &s, const char *end) override
    {
        QStringList args;
        for (int i = 0; i < s.count; ++i)
            args.append(s.args[i] < 0 ? QString() : QString::number(s.args[i]));
        log(u"csi "_qs + (s.leader ? QString(QLatin1Char(s.leader)) : QString()) + args.join(u';')
            + (s.intermediate ? QString(QLatin1Char(s.intermediate)) : QString()) + QLatin1Char(s.final));
        scanner.passTo(end);
    }
    void shift(char c, const char *) override { log(c == 0x0e ? u"SO"_qs : u"SI"_qs); }
    void text(const char *from, const char *to, const char *) override
    {
        if (from == to)
            return;
        const QString t = QString::fromLatin1(from, to - from);
        if (!events.isEmpty() && events.last().startsWith(u"text "_qs))
            events.last() += t;
        else
            events.append(u"text "_qs + t);
    }
    void stringEnded(char kind, const std::string &start, char terminator, const char *) override
    {
        log(u"string %1 %2 %3"_qs.arg(QString(QLatin1Char(kind)), QString::fromStdString(start),
                                       terminator == 0x07 ? u"BEL"_qs : u"ST"_qs));
    }
    bool marginsPassOver(const char *, const char *) override { return true; }
    bool everySgrMatters() const override { return false; }

private:
    void log(const QString &event) { events.append(event); }
};

quint64 finals(const char *list)
{
    quint64 bits = 0;
    for (; *list; ++list)
        bits |= 1ull << (*list - 0x40);
    return bits;
}

} // namespace

class TerminalOutputScannerTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sequencesAndParsedBytes_data();
    void sequencesAndParsedBytes();
    void handlerDecidesWhatTheParserGets();
};

void TerminalOutputScannerTests::sequencesAndParsedBytes_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("textMatters");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("parsed"); // empty: the output itself
    QTest::addColumn<int>("repeats");
    const QByteArray seventeen = "\x1b[?" + QByteArray("1;").repeated(16) + "1h";
    const QByteArray sixteen = "\x1b[?" + QByteArray("1;").repeated(15) + "1h";
    QTest::newRow("text") << QByteArray("hello\r\n") << false << QStringList{} << QByteArray() << 0;
    QTest::newRow("a mode of interest") << QByteArray("a\x1b[?1049hb") << false << QStringList{u"csi ?1049h"_qs} << QByteArray() << 0;
    QTest::newRow("a sequence of no interest") << QByteArray("\x1b[5Ax\x1b[2J") << false << QStringList{} << QByteArray() << 0;
    QTest::newRow("parameters left out") << QByteArray("\x1b[;5h") << false << QStringList{u"csi ;5h"_qs} << QByteArray() << 0;
    QTest::newRow("an intermediate") << QByteArray("\x1b[1\"q") << false << QStringList{u"csi 1\"q"_qs} << QByteArray() << 0;
    QTest::newRow("17 parameters are cut to 16") << seventeen << false
                                                 << QStringList{u"csi ?"_qs + QStringList(16, u"1"_qs).join(u';') + u'h'}
                                                 << sixteen << 0;
    QTest::newRow("an SGR that needs no look") << QByteArray("\x1b[1;31mx") << false << QStringList{} << QByteArray() << 0;
    QTest::newRow("an SGR that may conceal") << QByteArray("\x1b[8mx") << false << QStringList{u"csi 8m"_qs} << QByteArray() << 0;
    QTest::newRow("a leader byte inside ends an SGR") << QByteArray("\x1b[8=mx") << false << QStringList{} << QByteArray() << 0;
    QTest::newRow("an SGR with a leading zero") << QByteArray("\x1b[08mx") << false << QStringList{u"csi 8m"_qs}
                                                << QByteArray() << 0;
    QTest::newRow("an SGR with sub-parameters") << QByteArray("\x1b[38:2::1:2:3m") << false << QStringList{u"csi 38m"_qs}
                                                << QByteArray() << 0;
    QTest::newRow("escape sequences") << QByteArray("\x1b\x37\x1b(0\x1b#8") << false
                                      << QStringList{u"esc 7"_qs, u"esc (0"_qs, u"esc #8"_qs} << QByteArray() << 0;
    QTest::newRow("shifts") << QByteArray("a\x0e" "b\x0f" "c") << false << QStringList{u"SO"_qs, u"SI"_qs} << QByteArray() << 0;
    QTest::newRow("a shift inside a sequence") << QByteArray("\x1b[?\x0e" "5h") << false << QStringList{u"SO"_qs, u"csi ?5h"_qs}
                                               << QByteArray() << 0;
    QTest::newRow("OSC ended by BEL") << QByteArray("\x1b]11;?\x07") << false << QStringList{u"string ] 11;? BEL"_qs}
                                      << QByteArray() << 0;
    QTest::newRow("OSC ended by ST") << QByteArray("\x1b]2;title\x1b\\ok") << false << QStringList{u"string ] 2;title ST"_qs}
                                     << QByteArray() << 0;
    QTest::newRow("DCS string") << QByteArray("\x1bPq#0\x1b\\") << false << QStringList{u"string P  ST"_qs} << QByteArray() << 0;
    QTest::newRow("a shift inside a string") << QByteArray("\x1b]2;a\x0e" "b\x07") << false
                                             << QStringList{u"SO"_qs, u"string ] 2;ab BEL"_qs} << QByteArray() << 0;
    QTest::newRow("ESC in a string starts a sequence") << QByteArray("\x1b]2;\x1b[?5h") << false << QStringList{u"csi ?5h"_qs}
                                                       << QByteArray() << 0;
    QTest::newRow("ESC restarts") << QByteArray("\x1b[?5\x1b[?6h") << false << QStringList{u"csi ?6h"_qs} << QByteArray() << 0;
    QTest::newRow("a sequence longer than can be held")
        << (QByteArray("\x1b[?") + QByteArray(";").repeated(300) + "1h") << false
        << QStringList{u"csi ?"_qs + QStringList(16, QString()).join(u';') + u'h'}
        << QByteArray("\x1b[?" + QByteArray(";").repeated(15) + "h") << 0;
    QTest::newRow("a repeat request") << QByteArray("a\x1b[3b") << false << QStringList{} << QByteArray() << 1;
    QTest::newRow("what comes before the bracket is dropped") << QByteArray("\x1b([?5h") << false << QStringList{u"csi ?5h"_qs}
                                                              << QByteArray() << 0;
    QTest::newRow("a value past the largest keeps its first digits") << QByteArray("\x1b[21474836484h") << false
                                                                     << QStringList{u"csi 21474h"_qs}
                                                                     << QByteArray("\x1b[21474h") << 0;
    // An unfinished character goes on as the one invalid byte 0xFF.
    QTest::newRow("a whole character") << QByteArray("\xe4\xb8\xad\x80") << false << QStringList{} << QByteArray() << 0;
    QTest::newRow("an unfinished character before a control") << QByteArray("a\xe4\xb8\r\n") << false << QStringList{}
                                                              << QByteArray("a\xff\r\n") << 0;
    QTest::newRow("an unfinished character before another") << QByteArray("\xe4\xe4\xb8\xad") << false << QStringList{}
                                                            << QByteArray("\xff\xe4\xb8\xad") << 0;
    QTest::newRow("a five-byte lead before text") << QByteArray("\xf8l") << false << QStringList{} << QByteArray("\xffl") << 0;
    QTest::newRow("a C1 control written as UTF-8 goes") << QByteArray("a\xc2\x81\xc2\xa0\xc2\x9f" "b") << false << QStringList{}
                                                       << QByteArray("a\xc2\xa0" "b") << 0;
    QTest::newRow("an unfinished character before a sequence") << QByteArray("\xf0\x9f\x1b[?5h") << false
                                                               << QStringList{u"csi ?5h"_qs} << QByteArray("\xff\x1b[?5h") << 0;
    QTest::newRow("text when it matters") << QByteArray("ab\x1b[?5hcd") << true
                                          << QStringList{u"text ab"_qs, u"csi ?5h"_qs, u"text cd"_qs} << QByteArray() << 0;
}

void TerminalOutputScannerTests::sequencesAndParsedBytes()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, textMatters);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, parsed);
    QFETCH(int, repeats);
    if (parsed.isEmpty())
        parsed = output;
    // Whole, a byte at a time, and behind a long run of sequences (where
    // they are passed over block by block).
    const QByteArray before = QByteArray("\x1b[H").repeated(60);
    for (const int mode : {0, 1, 2}) {
        Recorder r;
        r.scanner.setInterestingFinals(finals("chlmnpqrsu"));
        r.scanner.setTextMatters(textMatters);
        if (mode == 1) {
            for (char c : output)
                r.scanner.write(&c, 1);
        } else {
            r.scanner.write(mode == 2 ? QByteArray(before + output) : output);
        }
        const char *how = mode == 1 ? "byte by byte" : mode == 2 ? "behind other sequences" : "whole";
        QStringList got = r.events;
        if (mode == 2 && textMatters)
            got.first().remove(0, 5), got.first() = u"text "_qs + got.first();
        QVERIFY2(got == events, qPrintable(QLatin1String(how) + u": "_qs + got.join(u" | "_qs)));
        QVERIFY2(r.parsed == (mode == 2 ? before + parsed : parsed), qPrintable(QLatin1String(how) + u" "_qs + QString::fromLatin1(r.parsed.toHex())));
        QCOMPARE(r.repeats, repeats);
    }
}

// A handler that drops a sequence and puts bytes of its own in its place.
void TerminalOutputScannerTests::handlerDecidesWhatTheParserGets()
{
    struct Replacer final : TerminalOutputScanner::Handler {
        TerminalOutputScanner scanner{*this};
        QByteArray parsed;
        void parse(std::string_view b, const std::vector<CsiParameterLimit::Repeat> &, const std::vector<std::size_t> &,
                   const std::vector<std::size_t> &, const std::vector<std::size_t> &) override
        {
            parsed.append(b.data(), qsizetype(b.size()));
        }
        void escapeSequence(const TerminalOutputScanner::Sequence &, const char *end) override { scanner.passTo(end); }
        void controlSequence(const TerminalOutputScanner::Sequence &s, const char *end) override
        {
            if (s.final == 'c' && scanner.replace(end))
                scanner.inject("[answered]");
        }
        void shift(char, const char *) override {}
        void text(const char *, const char *, const char *) override {}
        void stringEnded(char, const std::string &, char, const char *) override {}
        bool marginsPassOver(const char *, const char *) override { return true; }
        bool everySgrMatters() const override { return false; }
    };
    for (const bool byByte : {false, true}) {
        Replacer r;
        r.scanner.setInterestingFinals(finals("c"));
        const QByteArray output("ab\x1b[cd\x1b[0cef");
        if (byByte) {
            for (char c : output)
                r.scanner.write(&c, 1);
        } else {
            r.scanner.write(output);
        }
        QCOMPARE(r.parsed, QByteArray("ab[answered]d[answered]ef"));
    }
}

QTEST_GUILESS_MAIN(TerminalOutputScannerTests)
#include "TerminalOutputScannerTests.moc"
