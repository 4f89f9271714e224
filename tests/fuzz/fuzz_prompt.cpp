// Whether a chunk of ssh's output asks for the target's password decides
// whether the password is written. The input is "user\0host\0chunk". What
// must hold: a chunk is only ever taken as the prompt when it names that
// user and host.

#include "FuzzDriver.h"

#include "PasswordPrompt.h"

namespace {
QByteArray seed(const char *user, const char *host, const char *chunk)
{
    return QByteArray(user) + '\0' + QByteArray(host) + '\0' + QByteArray(chunk);
}
} // namespace

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "prompt",
        .dictionary = {"'s password:", "(", ") Password:", "@", " ", "\n", "\t", "password: ", "Password:", "\xe2\x80\x8b",
                       "\xc3\x9f", "\xe2\x84\xaa", "\0"},
        .seeds = {seed("qmtest", "127.0.0.1", "qmtest@127.0.0.1's password: "),
                  seed("root", "::1", "(root@::1) Password: "), seed("u", "h", "jump@bastion's password: ")},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        const QList<QByteArray> parts = input.split('\0');
        if (parts.size() < 3)
            return;
        const QString user = QString::fromUtf8(parts.at(0));
        const QString host = QString::fromUtf8(parts.at(1));
        const QString chunk = QString::fromUtf8(input.mid(parts.at(0).size() + parts.at(1).size() + 2));
        if (PasswordPrompt::isTargetPrompt(chunk, user, host)) {
            Fuzz::require(!user.isEmpty() && !host.isEmpty(), "an empty user or host matches no prompt");
            Fuzz::require(chunk.contains(user + QLatin1Char('@') + host, Qt::CaseInsensitive),
                          "a recognised prompt names the target's user and host");
            Fuzz::require(chunk.contains(QStringLiteral("password:"), Qt::CaseInsensitive),
                          "a recognised prompt asks for a password");
            const QString who = user + QLatin1Char('@') + host;
            const QString line = chunk.trimmed();
            Fuzz::require(line.startsWith(who, Qt::CaseInsensitive)
                              || line.startsWith(QLatin1Char('(') + who + QStringLiteral(") "), Qt::CaseInsensitive),
                          "a recognised prompt starts with the target's names, as ssh frames it");
        }
    });
}
