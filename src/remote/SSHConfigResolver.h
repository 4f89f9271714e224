#pragma once
// Asks "ssh -G" what the user's ssh configuration makes of a command line,
// in the background: the names the target's password prompt will use and
// any jump hop the configuration adds. Returns at once; resolved comes
// exactly once, with what ssh printed, or with nothing when it failed or
// took longer than timeLimitMs (a Match exec in the configuration could
// hang). Deleting the resolver ends ssh and reports nothing.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class PipeProcess;

class SSHConfigResolver : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeLimitMs = 5000;

    // sshOptions: the options and destination ssh will be started with;
    // environment: the one it will run in (NAME=value), none for the
    // application's own. A Match exec may depend on it.
    SSHConfigResolver(const QStringList &sshOptions, QObject *parent,
                      const std::optional<QStringList> &environment = std::nullopt);
    ~SSHConfigResolver() override;

    // The address ssh connects to, from what it printed ("hostname",
    // "port"); none when either is missing.
    struct Address {
        QString host;
        std::int64_t port = 22;
        bool operator==(const Address &) const = default;
    };
    static std::optional<Address> address(const QString &resolvedConfig);

Q_SIGNALS:
    void resolved(const std::optional<QString> &config);

private:
    void finish(const std::optional<QString> &config);

    PipeProcess *m_process = nullptr;
    QByteArray m_output;
};
