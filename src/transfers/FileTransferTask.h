#pragma once
// Runs one scp batch at a time on a BackgroundClient: builds the command
// line, answers the target's password prompt once, follows scp's progress
// meter and reports the end once, as a success flag and an optional
// sentence. The transfer queue keeps one task for its whole life; the
// remote editor makes a fresh one per copy.
//
// startBatch() while a batch runs is ignored and its completion is never
// called. Otherwise the completion runs exactly once: inside startBatch()
// when scp cannot be started (with the system's description), else after
// scp ended. A completion may start the next batch on the same task.
// Deleting the task drops the running batch without calling it.

#include "BackgroundClient.h"
#include "ServerProfile.h"
#include "TransferRequest.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FileTransferTask : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isComplete READ isComplete NOTIFY isCompleteChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    using Completion = std::function<void(bool success, const std::optional<QString> &message)>;

    explicit FileTransferTask(QObject *parent = nullptr);

    void startBatch(const ServerProfile &server, const std::optional<QString> &password,
                    TransferDirection direction, const QStringList &localPaths,
                    const QStringList &remotePaths, const QString &localDestination,
                    const QString &remoteDestination, bool recursive, Completion completion);
    // Terminates a running scp; the batch then ends as usual with status 15.
    void cancel();

    bool isRunning() const { return m_isRunning; }
    bool isComplete() const { return m_isComplete; }
    double progress() const { return m_progress; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // Whether the password of a batch is still in memory: only from the
    // start of a batch until scp asked for it or ended.
    bool holdsPassword() const { return m_client.holdsPassword(); }

    // "传输失败，退出码 N", with the ssh-add hint where it applies.
    static QString failureMessage(const ServerProfile &server, int exitStatus);

Q_SIGNALS:
    void isRunningChanged(bool running);
    void isCompleteChanged(bool complete);
    void progressChanged(double progress);
    void errorMessageChanged(const std::optional<QString> &message);

private:
    void setRunning(bool running);
    void setComplete(bool complete);
    void setProgress(double progress);
    void setErrorMessage(const std::optional<QString> &message);
    void handleExit(int exitStatus);
    void finishCompletion();

    BackgroundClient m_client;
    ServerProfile m_server;
    Completion m_completion;
    bool m_isRunning = false;
    bool m_isComplete = false;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
};
