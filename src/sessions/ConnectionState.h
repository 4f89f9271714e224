#pragma once
// The state every view of a tab observes. Two states are equal when their
// kinds are, and for a failure also their sentences.

#include <QString>

struct ConnectionState {
    enum class Kind { connecting, connected, disconnected, failed };

    Kind kind = Kind::disconnected;
    QString message; // the Chinese sentence of a failure; empty otherwise

    static ConnectionState connecting() { return {Kind::connecting, {}}; }
    static ConnectionState connected() { return {Kind::connected, {}}; }
    static ConnectionState disconnected() { return {Kind::disconnected, {}}; }
    static ConnectionState failed(const QString &message) { return {Kind::failed, message}; }

    bool isConnecting() const { return kind == Kind::connecting; }
    bool isConnected() const { return kind == Kind::connected; }
    bool isDisconnected() const { return kind == Kind::disconnected; }
    bool isFailed() const { return kind == Kind::failed; }

    bool operator==(const ConnectionState &) const = default;
};

// For test output and debugging: "connecting", "failed(…)" and so on.
QString debugText(const ConnectionState &state);
