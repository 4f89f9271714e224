#pragma once
// The error of remote text editing: one sentence that every caller shows as
// it stands. A cancelled call is an error too, but one that nobody shows:
// the caller that cancelled already knows.

#include <QString>
#include <expected>
#include <optional>

struct RemoteEditError {
    std::optional<QString> errorDescription;
    bool cancelled = false;

    static RemoteEditError message(const QString &text) { return {text, false}; }
    static RemoteEditError cancellation();
    // A local call that failed: what failed, then the system's reason for
    // the error number in brackets.
    static RemoteEditError systemFailure(const QString &what, int code);

    // The sentence to show; empty for a cancellation.
    QString localizedDescription() const;

    bool operator==(const RemoteEditError &) const = default;
};

template <typename T>
using RemoteEditResult = std::expected<T, RemoteEditError>;
