#pragma once
// What the user's ssh-agent holds, asked the way ssh asks it: over the
// socket SSH_AUTH_SOCK names, the list of identities (request 11, answer
// 12). Waits at most answerLimitMs for a local agent; never asks the agent
// to sign or change anything.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace SSHAgent {

inline constexpr int answerLimitMs = 1000;

// The public key blobs the agent at socketPath lists; nothing when there
// is no agent there or it did not answer in time.
std::optional<QList<QByteArray>> publicKeys(const QString &socketPath);

// Whether the agent of this process' SSH_AUTH_SOCK lists publicKey.
bool holds(const QByteArray &publicKey);

} // namespace SSHAgent
