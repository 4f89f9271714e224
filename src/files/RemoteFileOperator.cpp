#include "RemoteFileOperator.h"

#include "BackgroundClient.h"
#include "SSHArguments.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

RemoteFileOperator::RemoteFileOperator(QObject *parent)
    : QObject(parent)
{
}

RemoteFileOperator::~RemoteFileOperator()
{
    if (!m_client)
        return;
    if (!m_client->isRunning() || !QCoreApplication::instance()) {
        delete m_client;
        return;
    }
    // Let the command finish on its own; the application owns it meanwhile.
    BackgroundClient *client = m_client;
    client->disconnect(this);
    client->setParent(QCoreApplication::instance());
    QObject::connect(client, &BackgroundClient::finished, client, &QObject::deleteLater);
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
    connect(client, &BackgroundClient::finished, this, &RemoteFileOperator::finish);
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
        setErrorMessage(u"远程文件操作失败（退出码 "_s + QString::number(exitStatus) + u"）"_s
                        + sshAddHint(m_server, exitStatus));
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
