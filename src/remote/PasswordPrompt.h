#pragma once
// The one test of whether a client's output asks for the target's own
// password. OpenSSH 9 writes "USER@HOST's password: " for password
// authentication and "(USER@HOST) Password: " for keyboard-interactive.
// Only a chunk that, trimmed, ends with one of them for the profile's own
// user and host counts (letter case ignored): a jump host's prompt names
// the jump host, and a file name in a progress line never ends a chunk.
//
// The HOST of the prompt is the one ssh resolved: a HostName or a
// HostKeyAlias in the user's ssh configuration replaces the profile's host,
// a User there may replace the user. TargetNames collects every spelling
// the target's prompt may use (namesFromConfig reads them from the output
// of "ssh -G").
//
// A run also meets prompts it will never answer; foreignPrompt() knows
// them, so the run can end at once instead of waiting for a time limit.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace PasswordPrompt {

bool isTargetPrompt(QStringView chunk, const QString &user, const QString &host);

struct TargetNames {
    QStringList users;
    QStringList hosts;
    bool operator==(const TargetNames &) const = default;
};

// The profile's own user and host, then those "ssh -G" printed ("user",
// "hostname", "hostkeyalias"), each once.
TargetNames namesFromConfig(const QString &user, const QString &host, const QString &resolvedConfig);

// Any pairing of a user and a host of names.
bool isTargetPrompt(QStringView chunk, const TargetNames &names);

enum class UnansweredPrompt {
    keyPassphrase,    // "Enter passphrase for key '…': "
    hostKeyQuestion,  // "Are you sure you want to continue connecting (yes/no/[fingerprint])? "
    repeatedPassword, // the target asks again after its one answer
    missingPassword,  // the target asks, and the run holds no password
};

// The unfinished last line of the output, when it is a question that no
// background run answers (a key's passphrase, a yes/no host question).
std::optional<UnansweredPrompt> foreignPrompt(QStringView line);

// The sentence the run ends with.
QString sentence(UnansweredPrompt prompt);

} // namespace PasswordPrompt
