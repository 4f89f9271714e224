// A background client's pty output: prompts, progress meters and whatever
// the server prints. The input is cut into reads at its 0xFE bytes. What must
// hold: no escape character or carriage return reaches the text that is
// stored or parsed, and a later line is never held back for ever.

#include "FuzzDriver.h"

#include "TerminalTextCleaner.h"

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "cleaner",
        .dictionary = {"\x1b[", "\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX", "\x07", "\x1b\\", "\xc2\x9b", "\x1b(",
                       "\r", "\n", "\r\n", "password: ", "\x1b[?25l", "\x1b]0;title", "\xfe"},
        .seeds = {"file.txt  45%  1.2MB  3.4MB/s   00:01 ETA\r\x1b[K", "\x1b]0;never ended\nqmtest@127.0.0.1's password: ",
                  "\x1b[1;32mok\x1b[0m\r\n",
                  // Sequences that never end, as a hostile server sends them.
                  "\x1b[" + QByteArray(3000, '7') + "\xfe" + QByteArray(3000, '7') + "password: ",
                  "\x1b" + QByteArray(3000, ' ') + "\xfe" + QByteArray(300, ' ') + "x"},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        TerminalTextCleaner cleaner;
        QString all;
        for (const QByteArray &read : input.split(char(0xfe))) {
            const QString text = cleaner.feed(QString::fromUtf8(read));
            Fuzz::require(!text.contains(QChar(0x1b)), "no escape character is left in the text");
            Fuzz::require(!text.contains(QLatin1Char('\r')), "no carriage return is left in the text");
            Fuzz::require(cleaner.heldBack() <= TerminalTextCleaner::stringLimit, "what is held back is bounded");
            all += text;
        }
        // A marker line after everything: it must come out.
        const QString after = cleaner.feed(QStringLiteral("\n__END__\n"));
        Fuzz::require(after.contains(QStringLiteral("__END__")), "a line after any output is not held back");
        Fuzz::require(TerminalTextCleaner::clean(QString::fromUtf8(input)).size() <= input.size(),
                      "cleaning never adds text");
    });
}
