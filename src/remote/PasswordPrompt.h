#pragma once
// The one test of whether a client's output asks for the target's own
// password, judged on the whole unfinished last line of the output as ssh
// frames its prompts: exactly "USER@HOST's password: " for password
// authentication, or a line that starts with "(USER@HOST) " and ends with
// "password:" for keyboard-interactive (the text after the prefix is the
// asking server's own). Letter case is ignored, surrounding blanks too. A
// banner that merely ends like a prompt, "Enter code for (USER@HOST)
// Password:" and a progress line with a file name in it are not prompts.
//
// The names are the ones ssh resolved: a HostName or a HostKeyAlias in the
// user's ssh configuration replaces the profile's host, a User there may
// replace the user. TargetNames collects every spelling the target's
// prompt may use (namesFromConfig reads them from the output of "ssh -G"),
// and the jump hop ssh takes from that configuration (ProxyJump or
// ProxyCommand), whose prompts could read exactly like the target's.
//
// A run also meets prompts it will never answer; foreignPrompt() knows
// them, so the run can end at once instead of waiting for a time limit.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace PasswordPrompt {

// The longest unfinished line kept to see a prompt that came in pieces.
inline constexpr qsizetype lineLimit = 1024;

// The unfinished last line after clean text followed line. A bare
// carriage return starts the line again, as it does on a terminal.
QString lastLine(const QString &line, QStringView clean);

// The line up to the end of the first password prompt on it, whatever its
// form ("password:", "Password for x:", "passphrase …:", "Verification
// code:", "口令："), so that no answer typed after a prompt is kept in a
// message; a line without a prompt unchanged.
QString withoutAnswer(const QString &line);

// A line that ends as a question does (":" or "?", blanks aside).
bool endsLikeQuestion(QStringView line);

bool isTargetPrompt(QStringView line, const QString &user, const QString &host);

struct TargetNames {
    QStringList users;
    QStringList hosts;
    // What "ssh -G" printed for proxyjump or proxycommand, empty for none.
    QString configHop;
    bool operator==(const TargetNames &) const = default;
};

// The profile's own user and host, then those "ssh -G" printed ("user",
// "hostname", "hostkeyalias"), each once, and its jump hop.
TargetNames namesFromConfig(const QString &user, const QString &host, const QString &resolvedConfig);

// Some user and some host are in both: prompts of the two read alike.
bool sharesUserAndHost(const TargetNames &a, const TargetNames &b);

// Any pairing of a user and a host of names.
bool isTargetPrompt(QStringView line, const TargetNames &names);

// A line ending like a password prompt of any host.
bool looksLikePasswordPrompt(QStringView line);

// A line in which an ssh client gives up because the server wanted a
// password or keyboard-interactive answer it did not give:
// "USER@HOST: Permission denied (publickey,password)."
bool isPasswordRefusal(QStringView line);

// A line the client prints when its proxy closed before the server's
// greeting: "kex_exchange_identification: ...", "banner exchange: ...",
// "Connection closed by UNKNOWN port 65535".
bool isProxyClosedBeforeGreeting(QStringView line);

enum class UnansweredPrompt {
    keyPassphrase,    // "Enter passphrase for key '…': "
    hostKeyQuestion,  // "Are you sure you want to continue connecting (yes/no/[fingerprint])? "
    repeatedPassword, // the target asks again after its one answer
    missingPassword,  // the target asks, and the run holds no password
    missingTypedPassword, // the same where the window offers a field for this time's password
    jumpHostPassword, // the profile's jump host wants a password
    jumpHostKey,      // the profile's jump host's key is trusted nowhere
    jumpHostConfigHop, // a password prompt while a hop that the user's ssh configuration adds to the jump host could be asking
    configHop,        // a password prompt while a hop of the user's ssh configuration could be asking
    unresolvedNames,  // a password prompt, and "ssh -G" could not say who asks
};

// How a batch-mode hop's line says it gave up: jumpHostPassword for a
// password refusal, jumpHostKey for "Host key verification failed.".
std::optional<UnansweredPrompt> hopFailure(QStringView line);

// The unfinished last line of the output, when it is a question that no
// background run answers (a key's passphrase, a yes/no host question).
std::optional<UnansweredPrompt> foreignPrompt(QStringView line);

// The sentence the run ends with.
QString sentence(UnansweredPrompt prompt);

// The sentence of a run ended because it was left waiting at a prompt it
// does not answer; the prompt is named (without anything after it).
QString stalledPromptSentence(const QString &prompt);

} // namespace PasswordPrompt
