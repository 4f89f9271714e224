#pragma once
// What a background run makes of the questions it meets: which kind a
// question through our askpass is (who asks is AskpassService's to see,
// never the words'), the sentences a run ends with when nobody answers,
// and the lines in which a batch-mode hop of ours gives up.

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

// A line that ends as a question does (":" or "?", blanks aside).
bool endsLikeQuestion(QStringView line);

// The kind of a question as ssh hands it to the askpass: "Enter
// passphrase for key '…': " (or a security key's PIN), the yes/no host
// question ("… (yes/no/[fingerprint])? "), a password ("USER@HOST's
// password: ", "(USER@HOST) Password: "; ending in "password:", letter
// case and blanks aside), or anything else (a verification code).
enum class Kind { password, passphrase, hostKeyQuestion, other };
Kind kindOf(QStringView question);

// A line in which an ssh client gives up because the server let it in by
// none of the methods it tried: "USER@HOST: Permission denied (publickey)."
bool isLoginRefusal(QStringView line);
// The same where the server wanted a password or keyboard-interactive
// answer it did not give: "USER@HOST: Permission denied (publickey,password)."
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
    hopPassword,      // a hop that the user's ssh configuration adds asks for a password
    lockedKey,        // the key file has a passphrase and the agent does not hold the key
};

// How a batch-mode hop's line says it gave up: jumpHostPassword for a
// password refusal, jumpHostKey for "Host key verification failed.".
std::optional<UnansweredPrompt> hopFailure(QStringView line);

// The sentence the run ends with.
QString sentence(UnansweredPrompt prompt);

// A question as a sentence quotes it: its control characters as blanks,
// white space simplified, at most 120 characters.
QString shownQuestion(const QString &prompt);

// The sentence of a run ended at a question it does not answer; the
// question is named (shownQuestion).
QString stalledPromptSentence(const QString &prompt);

} // namespace PasswordPrompt
