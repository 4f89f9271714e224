#pragma once
// Runs one remote file command (mkdir, mv, rm; see RemoteFileCommands) at a
// time over ssh, through the background runner, and reports its end: the
// completion after exit status 0, a sentence in errorMessage otherwise.
//
// A started command always runs to its end: when the operator goes away
// first (its view closed), the run is let go unwatched; quitting the
// application still ends it. The completion of such a run is never called.

#include "ServerProfile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class BackgroundClient;

class RemoteFileOperator : public QObject
{
    Q_OBJECT
public:
    explicit RemoteFileOperator(QObject *parent = nullptr);
    ~RemoteFileOperator() override;

    bool isRunning() const { return m_isRunning; }
    // The file manager's one error line; the view writes its own sentences
    // here too.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);

    // Ignored entirely while a command runs.
    void run(const ServerProfile &server, const std::optional<QString> &password, const QString &command,
             std::function<void()> completion);
    // See BackgroundClient::setPasswordFieldOffered.
    void setPasswordFieldOffered(bool offered) { m_passwordFieldOffered = offered; }

Q_SIGNALS:
    void isRunningChanged();
    void errorMessageChanged();

private:
    void finish(int exitStatus);
    void setRunning(bool running);

    bool m_isRunning = false;
    bool m_passwordFieldOffered = false;
    std::optional<QString> m_errorMessage;
    QPointer<BackgroundClient> m_client;
    ServerProfile m_server;
    std::function<void()> m_completion;
    QString m_sshOutput; // the end of what ssh printed on the terminal
};
