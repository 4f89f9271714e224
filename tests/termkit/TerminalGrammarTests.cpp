// libvterm's reading of the bytes, as the kit relies on it, held against
// libvterm 0.1.4 itself: each row is fed to a bare libvterm state. The
// strings libvterm does not know (SOS, PM, APC) are held against the kit.

#include "TerminalEmulator.h"
#include "TerminalGrammar.h"

#include <QtTest>

extern "C" {
#include <vterm.h>
}

namespace Grammar = TermKitDetail::TerminalGrammar;

namespace {

// What a bare libvterm state draws and how it sets the pen for some bytes,
// fed in one write.
struct Libvterm {
    QList<char32_t> glyphs;
    bool bold = false;

    explicit Libvterm(const QByteArray &bytes)
    {
        VTerm *vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        VTermState *state = vterm_obtain_state(vt);
        static const VTermStateCallbacks callbacks = [] {
            VTermStateCallbacks c{};
            c.putglyph = [](VTermGlyphInfo *info, VTermPos, void *user) {
                static_cast<Libvterm *>(user)->glyphs.append(info->chars[0]);
                return 1;
            };
            c.setpenattr = [](VTermAttr attr, VTermValue *value, void *user) {
                if (attr == VTERM_ATTR_BOLD)
                    static_cast<Libvterm *>(user)->bold = value->boolean;
                return 1;
            };
            return c;
        }();
        vterm_state_set_callbacks(state, &callbacks, this);
        vterm_state_reset(state, 1);
        vterm_input_write(vt, bytes.constData(), std::size_t(bytes.size()));
        vterm_free(vt);
    }
};

// What the kit's emulator shows for some bytes, its rows joined.
struct Kit {
    QString text;

    explicit Kit(const QByteArray &bytes)
    {
        TerminalEmulator e(25, 80);
        e.feed(bytes);
        QStringList rows;
        for (int r = 0; r < e.rows(); ++r)
            rows.append(e.lineText(r));
        text = rows.join(QString()).trimmed();
    }
};

} // namespace

class TerminalGrammarTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sequenceEnds_data();
    void sequenceEnds();
    void utf8Lengths_data();
    void utf8Lengths();
    void unfinishedCharacters_data();
    void unfinishedCharacters();
    void sixteenParametersReachLibvterm();
};

void TerminalGrammarTests::sequenceEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length"); // -1: the bytes end first
    QTest::addColumn<bool>("interrupted");
    // SOS, PM and APC are the kit's: held against what it shows.
    QTest::addColumn<bool>("hidden");
    auto row = [](const char *name, const QByteArray &bytes, int length, bool interrupted, bool hidden = false) {
        QTest::newRow(name) << bytes << length << interrupted << hidden;
    };
    row("a control sequence", "\x1b[1;31m", 7, false);
    row("an escape sequence", "\x1b" "7", 2, false);
    row("a designation", "\x1b(B", 3, false);
    row("intermediates after ESC", "\x1b #8", 4, false);
    row("controls and a later bracket", "\x1b(\n[5r", 6, false);
    row("CAN ends an escape", "\x1b(\x18", 3, false);
    row("CAN ends a control sequence", "\x1b[5\x18", 4, false);
    row("CAN ends a private control sequence", "\x1b[?5\x18h", 5, false);
    row("SUB ends a control sequence", "\x1b[5\x1a", 4, false);
    row("controls run inside", "\x1b[5\r\nA", 6, false);
    row("a byte from 0x80 gives it up", "\x1b[5\xbb", 4, false);
    row("a byte from 0x80 gives a private one up", "\x1b[?5\xbbh", 5, false);
    row("a parameter after an intermediate", "\x1b[1 2", 5, false);
    row("a leader after an intermediate", "\x1b[1 ?", 5, false);
    row("a leader after a parameter", "\x1b[2?", 4, false);
    row("a leader after a colon", "\x1b[:>", 4, false);
    row("leaders at the start", "\x1b[?25h", 6, false);
    row("leaders after leaders", "\x1b[?>1h", 6, false);
    row("intermediate and final", "\x1b[2 q", 5, false);
    row("another ESC breaks into it", "\x1b[5\x1b[A", 3, true);
    row("ESC ESC", "\x1b\x1b" "7", 1, true);
    row("an OSC ended by BEL", "\x1b]2;title\x07", 10, false);
    row("an OSC ended by ST", "\x1b]2;t\x1b\\", 7, false);
    row("an OSC ended by CAN", "\x1b]2;t\x18", 6, false);
    row("an OSC broken into", "\x1b]2;t\x1b[m", 5, true);
    row("a DCS", "\x1bP$qm\x1b\\", 7, false);
    // SOS, PM and APC end as in xterm: at ST, CAN or SUB, not at BEL.
    row("SOS", "\x1bXabc\x1b\\", 7, false, true);
    row("PM, past a BEL", "\x1b^abc\x07" "def\x1b\\", 11, false, true);
    row("APC ended by CAN", "\x1b_abc\x18", 6, false, true);
    row("APC ended by SUB", "\x1b_abc\x1a", 6, false, true);
    row("APC with controls inside", "\x1b_a\r\n\x0e" "b\x1b\\", 9, false, true);
    row("APC after a control", "\x1b\n_abc\x1b\\", 8, false, true);
    row("APC broken into", "\x1b_ab\x1b[31m", 4, true, true);
    row("APC cut", "\x1b_abc", -1, false, true);
    row("APC cut at its ESC", "\x1b_abc\x1b", -1, false, true);
    row("an intermediate before _ is no APC", "\x1b(_", 3, false);
    row("a string after stray bytes", "\x1b\n]0;t\x07", 7, false);
    row("a lone ESC", "\x1b", -1, false);
    row("a cut control sequence", "\x1b[1;3", -1, false);
    row("a string cut at its ESC", "\x1b]2;t\x1b", -1, false);
}

// The grammar's end against libvterm's: text right after the end is drawn,
// and one byte earlier it is swallowed by the sequence. Where another ESC
// broke in, that one ends the sequence: one after it is run, and the text
// after that is drawn.
void TerminalGrammarTests::sequenceEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(bool, interrupted);
    QFETCH(bool, hidden);
    bool wasInterrupted = false;
    const char *end = Grammar::sequenceEnd(bytes.constData(), bytes.constData() + bytes.size(), wasInterrupted);
    QCOMPARE(end ? int(end - bytes.constData()) : -1, length);
    QCOMPARE(wasInterrupted, interrupted);
    if (hidden) {
        // libvterm would show the string's text; the kit shows nothing of
        // it, and the text after its end.
        QCOMPARE(Kit(bytes + 'x').text, length < 0 ? QString() : u"x"_qs);
        if (length < 0)
            return;
        QCOMPARE(Kit(bytes.left(length) + (interrupted ? "\x1b" "7x" : "x")).text, u"x"_qs);
        if (!interrupted)
            QCOMPARE(Kit(bytes.left(length - 1) + 'x').text, QString());
        return;
    }
    if (length < 0) {
        QVERIFY(!Libvterm(bytes + 'x').glyphs.contains(U'x'));
        return;
    }
    if (interrupted) {
        QCOMPARE(Libvterm(bytes.left(length) + "\x1b" "7x").glyphs, QList<char32_t>{U'x'});
        return;
    }
    QCOMPARE(Libvterm(bytes.left(length) + 'x').glyphs, QList<char32_t>{U'x'});
    QVERIFY(!Libvterm(bytes.left(length - 1) + 'x').glyphs.contains(U'x'));
}

void TerminalGrammarTests::utf8Lengths_data()
{
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("length");
    const std::pair<int, int> rows[] = {
        {0x41, 1}, {0x80, 1}, {0xbf, 1}, {0xc0, 2}, {0xc1, 2}, {0xc2, 2}, {0xdf, 2}, {0xe0, 3}, {0xef, 3},
        {0xf0, 4}, {0xf7, 4}, {0xf8, 5}, {0xfb, 5}, {0xfc, 6}, {0xfd, 6}, {0xfe, 1}, {0xff, 1},
    };
    for (const auto &[lead, length] : rows)
        QTest::addRow("0x%02X", lead) << lead << length;
}

// A lead byte and its continuation bytes make one glyph in libvterm; one
// continuation byte more makes a glyph of its own.
void TerminalGrammarTests::utf8Lengths()
{
    QFETCH(int, lead);
    QFETCH(int, length);
    QCOMPARE(Grammar::utf8Length(static_cast<unsigned char>(lead)), length);
    QByteArray character(1, char(lead));
    for (int i = 1; i < length; ++i)
        character += char(i == 1 ? 0xa0 : 0x80);
    QCOMPARE(Libvterm(character + 'x').glyphs.size(), 2);
    QCOMPARE(Libvterm(character + '\x80' + 'x').glyphs.size(), 3);
}

void TerminalGrammarTests::unfinishedCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("from"); // -1: none
    QTest::newRow("ASCII") << QByteArray("ab") << -1;
    QTest::newRow("a whole character") << QByteArray("a\xe4\xb8\xad") << -1;
    QTest::newRow("two of three bytes") << QByteArray("a\xe4\xb8") << 1;
    QTest::newRow("a lead byte alone") << QByteArray("ab\xc3") << 2;
    QTest::newRow("four of five bytes") << QByteArray("a\xf8\x88\x80\x80") << 1;
    QTest::newRow("five of six bytes") << QByteArray("\xfc\x84\x80\x80\x80") << 0;
    QTest::newRow("a whole six-byte form") << QByteArray("\xfc\x84\x80\x80\x80\x80") << -1;
    QTest::newRow("a whole five-byte form") << QByteArray("\xf8\x80\x80\x80\x80") << -1;
    QTest::newRow("stray continuation bytes") << QByteArray("a\x80\x80") << -1;
}

void TerminalGrammarTests::unfinishedCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    const char *at = Grammar::unfinishedCharacter(bytes.constData(), bytes.constData() + bytes.size());
    QCOMPARE(at ? int(at - bytes.constData()) : -1, from);
}

// The kit passes on no more parameters than libvterm keeps: all of them count.
void TerminalGrammarTests::sixteenParametersReachLibvterm()
{
    QByteArray sgr = "\x1b[";
    for (int i = 1; i < Grammar::MaxParameters; ++i)
        sgr += "0;";
    QVERIFY(Libvterm(sgr + "1m").bold);
}

QTEST_GUILESS_MAIN(TerminalGrammarTests)
#include "TerminalGrammarTests.moc"
