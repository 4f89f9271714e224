#pragma once
// The TCP probe of a server's port before an SSH connection is tried (and
// before an RDP tab asks for its password): only a connection is opened,
// nothing is sent or read.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace SSHPortProbe {

inline constexpr int timeLimitMilliseconds = 6000;

// Returns at once; done runs later on the GUI thread exactly once (never,
// when context is destroyed first) with nothing when the port accepted a
// connection, else the sentence. A port outside 1 to 65535 or a host the
// profile validator refuses is answered without any network activity.
// service names the port in the sentence of a failed connection.
void problem(const QString &host, std::int64_t port, QObject *context,
             std::function<void(const std::optional<QString> &)> done, const QString &service = QStringLiteral("SSH"));

} // namespace SSHPortProbe
