#include "FileTransferTask.h"

#include "ScpCommand.h"

using namespace Qt::StringLiterals;

FileTransferTask::FileTransferTask(QObject *parent)
    : QObject(parent)
{
    // The progress meter is read from the text as received: its "NN%" holds
    // no escape sequence, and a carriage return only separates updates.
    connect(&m_client, &BackgroundClient::rawTextReceived, this, [this](const QString &text) {
        if (const auto value = ScpCommand::progressIn(text))
            setProgress(*value);
    });
    connect(&m_client, &BackgroundClient::finished, this, &FileTransferTask::handleExit);
}

void FileTransferTask::startBatch(const ServerProfile &server, const std::optional<QString> &password,
                                  TransferDirection direction, const QStringList &localPaths,
                                  const QStringList &remotePaths, const QString &localDestination,
                                  const QString &remoteDestination, bool recursive, Completion completion)
{
    if (m_isRunning)
        return;
    m_completion = std::move(completion);
    m_server = server;
    setErrorMessage(std::nullopt);
    setComplete(false);
    setProgress(0);
    setRunning(true);

    ScpCommand::Batch batch;
    batch.direction = direction;
    batch.localPaths = localPaths;
    batch.remotePaths = remotePaths;
    batch.localDestination = localDestination;
    batch.remoteDestination = remoteDestination;
    batch.recursive = recursive;
    // The password reaches the client only for a batch that starts; the
    // client drops it once written, when scp ends or when it cannot start.
    const auto arguments = ScpCommand::arguments(server, batch);
    if (arguments)
        m_client.setPasswordAnswer(server, password);
    const auto started = arguments ? m_client.start(QString::fromLatin1(BackgroundClient::scpProgram), *arguments)
                                   : std::expected<void, QString>(std::unexpected(arguments.error()));
    if (!started) {
        setRunning(false);
        setErrorMessage(started.error());
        finishCompletion();
    }
}

void FileTransferTask::cancel() { m_client.terminate(); }

QString FileTransferTask::failureMessage(const ServerProfile &server, int exitStatus)
{
    return u"传输失败，退出码 "_s + QString::number(exitStatus) + sshAddHint(server, exitStatus);
}

void FileTransferTask::handleExit(int exitStatus)
{
    setRunning(false);
    setComplete(exitStatus == 0);
    if (exitStatus == 0)
        setProgress(1);
    else if (const auto prompt = m_client.unansweredPrompt())
        setErrorMessage(u"传输失败："_s + *prompt);
    else
        setErrorMessage(failureMessage(m_server, exitStatus));
    finishCompletion();
}

void FileTransferTask::finishCompletion()
{
    // Taken first: the completion may start the next batch, which keeps
    // its own.
    Completion completion = std::exchange(m_completion, nullptr);
    const bool success = m_isComplete;
    const std::optional<QString> message = m_errorMessage;
    if (completion)
        completion(success, message);
}

void FileTransferTask::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged(running);
}

void FileTransferTask::setComplete(bool complete)
{
    if (m_isComplete == complete)
        return;
    m_isComplete = complete;
    Q_EMIT isCompleteChanged(complete);
}

void FileTransferTask::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged(progress);
}

void FileTransferTask::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged(message);
}
