#pragma once
// The one test of whether a client's output asks for the target's own
// password. OpenSSH 9 writes "USER@HOST's password: " for password
// authentication and "(USER@HOST) Password: " for keyboard-interactive.
// Only a chunk that, trimmed, ends with one of them for the profile's own
// user and host counts (letter case ignored): a jump host's prompt names
// the jump host, and a file name in a progress line never ends a chunk.

#include <QString>
#include <QStringView>

namespace PasswordPrompt {

bool isTargetPrompt(QStringView chunk, const QString &user, const QString &host);

} // namespace PasswordPrompt
