#include "RemoteFileOperator.h"

#include "BackgroundClient.h"
#include "RemoteFileCommands.h"
#include "SSHArguments.h"

using namespace Qt::StringLiterals;

RemoteFileOperator::RemoteFileOperator(QObject *parent)
    : QObject(parent)
{
}

RemoteFileOperator::~RemoteFileOperator()
{
    // A started command goes on to its end unwatched; quitting the
    // application still ends it.
    if (m_client) {
        m_client->disconnect(this);
        m_client->detach();
    }
}

void RemoteFileOperator::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void RemoteFileOperator::run(const ServerProfile &server, const std::optional<QString> &password,
                             const QString &command, std::function<void()> completion)
{
    if (m_isRunning)
        return;
    setRunning(true);
    setErrorMessage(std::nullopt);
    m_server = server;
    m_completion = std::move(completion);

    const auto arguments = SSHArguments::make(server, true);
    if (!arguments) {
        setRunning(false);
        setErrorMessage(arguments.error());
        return;
    }
    if (m_client)
        m_client->deleteLater();
    auto *client = new BackgroundClient(this);
    // Nothing the command prints matters; keep it off the pty.
    client->setSeparateStandardOutput(true);
    client->setPasswordAnswer(server, password);
    client->setPasswordFieldOffered(m_passwordFieldOffered);
    connect(client, &BackgroundClient::finished, this, &RemoteFileOperator::finish);
    m_sshOutput.clear();
    connect(client, &BackgroundClient::textReceived, this,
            [this](const QString &text) { RemoteFileCommands::keepSSHOutput(m_sshOutput, text); });
    m_client = client;
    const auto started = client->startRemoteCommand(*arguments, command);
    if (!started) {
        setRunning(false);
        setErrorMessage(started.error());
    }
}

void RemoteFileOperator::finish(int exitStatus)
{
    auto completion = std::exchange(m_completion, nullptr);
    setRunning(false);
    if (exitStatus != 0) {
        // A prompt the runner would not answer ended the run: say which.
        if (const auto prompt = m_client ? m_client->unansweredPrompt() : std::nullopt) {
            setErrorMessage(u"远程文件操作失败："_s + *prompt);
            return;
        }
        if (exitStatus == RemoteFileCommands::sshFailureStatus) {
            setErrorMessage(u"远程文件操作失败："_s + RemoteFileCommands::sshFailure(m_sshOutput)
                            + sshAddHint(m_server, exitStatus));
            return;
        }
        setErrorMessage(u"远程文件操作失败（退出码 "_s + QString::number(exitStatus) + u"）"_s);
        return;
    }
    if (completion)
        completion();
}

void RemoteFileOperator::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}
