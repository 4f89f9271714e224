// How the direct lane cuts the child's output into pieces for libvterm. Where
// a sequence or a string ends is the grammar's (TerminalGrammarTests); these
// rows are the pieces' own: chains of sequences, text and characters.

#include "TerminalOutputPieces.h"

#include <QtTest>

namespace TerminalOutputPieces = TermKitDetail::TerminalOutputPieces;

class TerminalOutputPiecesTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pieceEnds_data();
    void pieceEnds();
    void pendingWrapEnds_data();
    void pendingWrapEnds();
    void runsTheLaneDraws();
};

void TerminalOutputPiecesTests::pieceEnds_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("length"); // -1: the write ends first
    QTest::newRow("a byte from 0x80 ends it, with the text after it") << QByteArray("\x1b[5\xbbx\xcc\x81y\rz") << 8;
    QTest::newRow("a sequence broken into goes with the next") << QByteArray("\x1b[5\x1b[Ax") << 6;
    QTest::newRow("ESC ESC") << QByteArray("\x1b\x1b" "7x") << 3;
    QTest::newRow("a chain cut by the write") << QByteArray("\x1b[5\x1b[") << -1;
    QTest::newRow("an OSC broken into") << QByteArray("\x1b]2;t\x1b[mx") << 8;
    QTest::newRow("a control") << QByteArray("\tx") << 1;
    QTest::newRow("ASCII takes the marks after it") << QByteArray("ab\xcc\x81" "cd\r") << 6;
    QTest::newRow("non-ASCII runs to the ASCII") << QByteArray("\xc3\xa9\xe4\xb8\xad" "ab") << 5;
    QTest::newRow("a whole character at the end") << QByteArray("\xe4\xb8\xad") << 3;
    QTest::newRow("an unfinished character alone") << QByteArray("\xe4\xb8") << -1;
    QTest::newRow("an unfinished character after others") << QByteArray("\xe4\xb8\xad\xe4") << 3;
    QTest::newRow("DEL") << QByteArray("\x7fx") << 1;
}

void TerminalOutputPiecesTests::pieceEnds()
{
    QFETCH(QByteArray, output);
    QFETCH(int, length);
    const char *end = output.constData() + output.size();
    const char *piece = TerminalOutputPieces::pieceEnd(output.constData(), end);
    QCOMPARE(piece ? int(piece - output.constData()) : -1, length);
}

void TerminalOutputPiecesTests::pendingWrapEnds_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<bool>("ends");
    QTest::newRow("CUP") << QByteArray("\x1b[1;80H") << true;
    QTest::newRow("CUU") << QByteArray("\x1b[A") << true;
    QTest::newRow("HPA") << QByteArray("\x1b[5`") << true;
    QTest::newRow("SGR") << QByteArray("\x1b[1m") << false;
    QTest::newRow("a private mode") << QByteArray("\x1b[?25h") << false;
    QTest::newRow("DECSCUSR") << QByteArray("\x1b[2 q") << false;
    QTest::newRow("the last of a chain") << QByteArray("\x1b[5\x1b[A") << true;
    QTest::newRow("an escape after a CSI in a chain") << QByteArray("\x1b[\x1b" "e") << false;
    QTest::newRow("an OSC") << QByteArray("\x1b]2;H\x07") << false;
    QTest::newRow("text") << QByteArray("H") << false;
}

void TerminalOutputPiecesTests::pendingWrapEnds()
{
    QFETCH(QByteArray, piece);
    QFETCH(bool, ends);
    QCOMPARE(TerminalOutputPieces::endsPendingWrap(piece.constData(), piece.constData() + piece.size()), ends);
}

void TerminalOutputPiecesTests::runsTheLaneDraws()
{
    // Long enough for the block-wise scan, and a stop in each place.
    for (int at = 0; at < 40; ++at) {
        for (const char stop : {'\n', '\x1b', '\x7f', '\x80'}) {
            QByteArray text(40, 'x');
            text[at] = stop;
            QCOMPARE(TerminalOutputPieces::asciiRunEnd(text.constData(), text.constData() + text.size()) - text.constData(), at);
        }
    }
    const QByteArray wide[] = {"\xe4\xb8\xad", "\xe3\x80\x82", "\xef\xbc\x8c", "\xed\x95\x9c", "\xe3\x81\x8b"};
    for (const QByteArray &c : wide)
        QVERIFY(TerminalOutputPieces::wideCharacter(c.constData(), c.constData() + 3) != 0);
    const QByteArray other[] = {"\xe3\x80\xaa", "\xe3\x82\x99", "\xe2\x94\x80", "\xef\xbd\xa1", "\xe4\xb8", "\xe4\xb8\x41"};
    for (const QByteArray &c : other)
        QCOMPARE(TerminalOutputPieces::wideCharacter(c.constData(), c.constData() + c.size()), char32_t(0));
}

QTEST_GUILESS_MAIN(TerminalOutputPiecesTests)
#include "TerminalOutputPiecesTests.moc"
