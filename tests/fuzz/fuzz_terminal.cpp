// Everything a remote program prints goes through the emulator. The input is
// cut into chunks at its 0xFE bytes; a chunk starting with 0xFD resizes the
// grid instead. What must hold: the cursor stays inside the grid, every row
// reads back, answers to the program stay small, and the screen is the same
// through the kit's direct lane as through libvterm alone.

#include "FuzzDriver.h"

#include "TerminalEmulator.h"
#include "TerminalScreens.h"

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "terminal",
        .dictionary = {"\x1b[", "\x1b]", "\x1b]0;", "\x1b]7;file://h/", "\x07", "\x1b\\", "\x1bP", "\x1b(0", "\x1b)0",
                       "\x1b#6", "\x1b#3", "\x1b#8", "\x1b" "7", "\x1b" "8", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?3h",
                       "\x1b[?6h", "\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[=c", "\x1b[r", "\x1b[5;10r", "\x1b[L",
                       "\x1b[M", "\x1b[38;2;1;2;3m", "\x1b[48;5;200m", "\x1b[8m", "\x1b[?2004h", "\x1b[?1000h",
                       "\x1b[99999;99999H", "\x1b[4h", "\x1b[@", "\x1b[P", "\x1b[X", "\x1b[2J", "\x1b[3J",
                       "\xe4\xb8\xad", "\xcc\x81", "\xf0\x9f\x98\x80", "\xef\xbf\xbd", "\xfe", "\xfd\x05\x07",
                       "\xfd\x01\x01", "\t", "\r\n", "\x08"},
        .seeds = {"hello\r\n\x1b[1;31mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87\r\n",
                  "\x1b[?1049h\x1b[2J\x1b[H\x1b(0lqk\r\nx x\r\nmqj\x1b(B\x1b[?1049l",
                  "\x1b[5;10r\x1b[?6h\x1b[1;1H\x1b[6n\x1b#6wide\xfe\xfd\x03\x04\x1b[Lafter",
                  // Runs of text long enough for the kit to draw them itself.
                  "\x1b[1;70Hthe quick brown fox jumps over the lazy dog \xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf"
                  "\x95\xe3\x81\x8b\xed\x95\x9c\xe4\xb8\xad\xe6\x96\x87 and the dog sleeps on\r\n\x1b[4hinserted text "
                  "goes in here\x1b[4l\x1b[31mthe quick brown fox\x1b[m\xcc\x81\x1b[3b",
                  // A double-width line on a grid of odd width, up to its half column and past.
                  "\xfd\x17\x50\x1b#6forty-one characters fill this odd line!!x\x1b[D\x1b[K\x1b[100C\x1b[6n"
                  "\x1b[?7lyz\xe4\xb8\xad\x1b[?7h\x1b[3b\x1b" "7\x1b[H\x1b" "8q\t\x1b[4h\x1b[2@"},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        // The kit's direct lane and libvterm alone: the same screen.
        TerminalEmulator emulator(24, 80);
        TerminalEmulator plain(24, 80);
        plain.setDirectLaneEnabled(false);
        qsizetype answered = 0;
        QByteArray answers, plainAnswers;
        QObject::connect(&emulator, &TerminalEmulator::bytesToSend, [&](const QByteArray &bytes) {
            answered += bytes.size();
            answers += bytes.left(4096 - answers.size());
        });
        QObject::connect(&plain, &TerminalEmulator::bytesToSend,
                         [&](const QByteArray &bytes) { plainAnswers += bytes.left(4096 - plainAnswers.size()); });
        for (const QByteArray &chunk : input.split(char(0xfe))) {
            QByteArray text = chunk;
            if (chunk.size() >= 3 && quint8(chunk.at(0)) == 0xfd) {
                const int rows = 1 + quint8(chunk.at(1)) % 60, columns = 1 + quint8(chunk.at(2)) % 250;
                for (TerminalEmulator *e : {&emulator, &plain})
                    e->resize(rows, columns);
                text = chunk.mid(3);
            }
            emulator.feed(text);
            plain.feed(text);
            Fuzz::require(emulator.cursorRow() >= 0 && emulator.cursorRow() < emulator.rows(),
                          "the cursor row is inside the grid");
            Fuzz::require(emulator.cursorColumn() >= 0 && emulator.cursorColumn() < emulator.columns(),
                          "the cursor column is inside the grid");
        }
        for (int row = -qMin(emulator.historySize(), 100); row < emulator.rows(); ++row)
            (void)emulator.lineText(row);
        Fuzz::require(answered <= 64 * (input.size() + 1), "answers stay in proportion to the input");
        Fuzz::require(TerminalScreens::difference(emulator, plain).isEmpty() && answers == plainAnswers,
                      "the direct lane shows what libvterm alone shows");
    });
}
