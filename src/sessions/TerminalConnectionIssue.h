#pragma once
// A connection failure recognised in what ssh or nc printed while a tab was
// connecting: the sentence for the user and whether the session may try
// again by itself (only network failures are retried).

#include <QString>
#include <optional>

struct TerminalConnectionIssue {
    QString message;
    bool shouldAutoRetry = false;

    // Full Unicode lower-casing, then plain substring tests, groups in this
    // order: host key, authentication, private key, network.
    static std::optional<TerminalConnectionIssue> classify(const QString &output);

    bool operator==(const TerminalConnectionIssue &) const = default;
};
