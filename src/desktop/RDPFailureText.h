#pragma once
// What a failed remote-desktop connection tells the user. The helper's E
// record carries the engine protocol's sentence with FreeRDP's error name
// in its full-width parenthesis ("…（ERRCONNECT_LOGON_FAILURE）。"); for
// the causes a user can act on (the credentials, an address that cannot
// be reached, a certificate that was not trusted) the sentence says what
// to do and keeps the name as its detail. Any other text shows as the
// helper wrote it.
//
//     failSession(RDPFailureText::sentence(helperText, profile.host, profile.port));

#include <QString>
#include <cstdint>
#include <optional>

namespace RDPFailureText {

enum class Cause { credentials, unreachable, certificate };

// The cause that FreeRDP's error name stands for, if it is one of those.
std::optional<Cause> causeOf(QStringView errorName);
// The name in the last full-width parenthesis of the text, if any.
std::optional<QString> errorName(const QString &helperText);
// The sentence to show for the helper's text.
QString sentence(const QString &helperText, const QString &host, std::int64_t port);
// "无法连接 HOST:PORT（DETAIL）。…", the host bracketed where it holds colons.
QString unreachable(const QString &host, std::int64_t port, const QString &detail);

} // namespace RDPFailureText
