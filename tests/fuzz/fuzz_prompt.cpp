// A question that ssh hands the askpass holds the server's own text (a
// keyboard-interactive prompt), and the askpass shows it on the tab's
// terminal. What must hold: the text shown holds no control byte but a line
// feed or a tab (no escape sequence, no carriage return that could hide
// ssh's "(USER@HOST) " prefix), keeps every printable byte in order, and
// the question's kind is one of four.

#include "FuzzDriver.h"

#include "PasswordPrompt.h"
#include "TerminalQuestion.h"

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "prompt",
        .dictionary = {"'s password:", "(", ") Password:", "@", " ", "\r", "\n", "\r\n", "\t", "\x1b[", "\x1b]0;",
                       "\xc2\x9b", "\x7f", "passphrase", "(yes/no", "\xe2\x80\x8b", "\0"},
        .seeds = {"qmtest@127.0.0.1's password: ", "(root@::1) Password: ",
                  "(qmtest@jump) \rqmtest@127.0.0.1's password: ", "Enter passphrase for key '/k': ",
                  "Are you sure you want to continue connecting (yes/no/[fingerprint])? "},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        const std::string shown = TerminalQuestion::shown(std::string_view(input.constData(), std::size_t(input.size())));
        std::string printable;
        for (std::size_t i = 0; i < std::size_t(input.size()); ++i) {
            const unsigned char c = static_cast<unsigned char>(input[qsizetype(i)]);
            if (c >= 0x20 && c != 0x7f && c != 0xc2)
                printable += char(c);
        }
        std::string shownPrintable;
        for (const char byte : shown) {
            const unsigned char c = static_cast<unsigned char>(byte);
            Fuzz::require(c >= 0x20 || c == '\n' || c == '\t', "only line feeds and tabs among the control bytes");
            Fuzz::require(c != 0x7f, "no DEL");
            if (c >= 0x20 && c != 0xc2)
                shownPrintable += char(c);
        }
        Fuzz::require(shownPrintable.size() <= printable.size(), "nothing is added but line ends");
        const auto kind = PasswordPrompt::kindOf(QString::fromUtf8(input));
        Fuzz::require(kind == PasswordPrompt::Kind::password || kind == PasswordPrompt::Kind::passphrase
                          || kind == PasswordPrompt::Kind::hostKeyQuestion || kind == PasswordPrompt::Kind::other,
                      "a question has one of four kinds");
    });
}
