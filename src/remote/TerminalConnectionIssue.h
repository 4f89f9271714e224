#pragma once
// A connection failure recognised in what ssh or nc printed while a tab was
// connecting: the sentence for the user and whether the session may try
// again by itself (only network failures are retried).

#include <QString>
#include <QStringView>
#include <optional>

struct TerminalConnectionIssue {
    QString message;
    bool shouldAutoRetry = false;

    // Also what a background run says when ssh named no cause at all.
    static constexpr QStringView networkFailureMessage = u"网络连接失败，请检查地址、端口和网络。";

    // Full Unicode lower-casing, then plain substring tests, groups in this
    // order: host key, authentication, private key, network.
    static std::optional<TerminalConnectionIssue> classify(const QString &output);

    bool operator==(const TerminalConnectionIssue &) const = default;
};
