#pragma once
// Asks "ssh -G" what the user's ssh configuration makes of a command line,
// in the background: the names the target's password prompt will use and
// any jump hop the configuration adds. Returns at once; resolved comes
// exactly once, with what ssh printed, or with nothing when it failed or
// took longer than timeLimitMs (a Match exec in the configuration could
// hang). Deleting the resolver ends ssh and reports nothing.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QProcess;

class SSHConfigResolver : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeLimitMs = 5000;

    // sshOptions: the options and destination ssh will be started with.
    SSHConfigResolver(const QStringList &sshOptions, QObject *parent);
    ~SSHConfigResolver() override;

Q_SIGNALS:
    void resolved(const std::optional<QString> &config);

private:
    void finish(const std::optional<QString> &config);

    QProcess *m_process = nullptr;
};
