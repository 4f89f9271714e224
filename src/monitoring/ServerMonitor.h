#pragma once
// Samples one SSH server live: runs the sampling script over ssh on the
// background runner, cuts the script's output into blocks as it arrives,
// parses each and publishes the latest metrics, a five-minute history, a
// loading flag and a failure sentence.
//
// - start() ends any earlier run, clears everything shown and starts ssh
//   with the background options and the script as its remote command. The
//   password (only for a profile without a key file) is written once, at
//   the target's own prompt.
// - The samples come on ssh's standard output, a pipe of its own; prompts
//   and ssh's messages stay on the pty and are never parsed or shown.
// - Only the unfinished tail of the output is kept: above 1,000,000
//   characters (grapheme clusters) without a complete block it is cut to
//   its last 500,000.
// - A run that ends before its first sample with a status other than 0 or
//   15 reports "监控连接失败（退出码 N）", and one that the runner ended at a
//   password prompt it would not answer reports the runner's sentence;
//   after a sample a run ends silently and the last figures stay.
// - stop(false) ends the run and keeps what is shown; stop(true) clears it.
//   Every callback of a run carries its generation, so a stopped or
//   replaced run changes nothing. Deleting the monitor ends its run.

#include "ServerMetrics.h"
#include "ServerMetricsHistory.h"
#include "ServerProfile.h"
#include "TerminalTextCleaner.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QUuid>
#include <optional>

class BackgroundClient;

class ServerMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype outputLimit = 1'000'000;
    static constexpr qsizetype outputKept = 500'000;

    explicit ServerMonitor(QObject *parent = nullptr);
    ~ServerMonitor() override;

    const ServerMetrics &metrics() const { return m_metrics; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QDateTime> &lastUpdated() const { return m_lastUpdated; }
    const ServerMetricsHistory &history() const { return m_history; }
    // Cleaned output not yet cut into blocks.
    const QString &rawOutput() const { return m_rawOutput; }
    bool didSendPassword() const;
    // The current run's ssh is alive.
    bool isRunning() const;

    // Virtual only so that view tests can watch the calls.
    virtual void start(const ServerProfile &server, const std::optional<QString> &password);
    virtual void stop(bool clearMetrics);
    // One cleaned chunk of the current run's output.
    void receiveOutput(const QString &chunk);

    static bool shouldReportFailure(int exitStatus, const std::optional<QDateTime> &lastUpdated);
    // "监控连接失败（退出码 N）", with the ssh-add hint where it applies.
    static QString failureMessage(const ServerProfile &server, int exitStatus);

    // Tests put a stand-in of their own in place of /usr/bin/ssh.
    void setClientProgram(const QString &path) { m_clientProgram = path; }

Q_SIGNALS:
    void metricsChanged();
    void isLoadingChanged(bool loading);
    void errorMessageChanged(const std::optional<QString> &message);
    void lastUpdatedChanged();
    void historyChanged();

private:
    void setMetrics(const ServerMetrics &metrics);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setLastUpdated(const std::optional<QDateTime> &when);
    void takeBlock(const QString &block);
    void limitOutput(const QString &chunk);
    void handleStandardOutput(const QUuid &generation, const QByteArray &bytes);
    void handleFinished(const QUuid &generation, const ServerProfile &server, int exitStatus,
                        const std::optional<QString> &unansweredPrompt);

    ServerMetrics m_metrics;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QDateTime> m_lastUpdated;
    ServerMetricsHistory m_history;
    QString m_rawOutput;
    // Grapheme clusters in m_rawOutput while it is above the limit's size
    // in code units (an upper bound between recounts); -1 when not known.
    qsizetype m_rawClusters = -1;
    QUuid m_generation = QUuid::createUuid();
    QPointer<BackgroundClient> m_client;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    TerminalTextCleaner m_cleaner;
    QString m_clientProgram;
};
