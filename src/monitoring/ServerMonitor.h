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
// - Blocks that arrive in one read arrive at one time: only the newest is
//   parsed and becomes a sample.
// - At most one block becomes a sample per minimumSampleInterval (the
//   script's pace is one every 3 s): a block that comes sooner waits for
//   the interval's end and gives way to any newer one, so that a server
//   that prints samples without a pause keeps the window free. A processor
//   line in a block given up still counts.
// - Only the unfinished tail of the output is kept: above 1,000,000
//   characters (grapheme clusters) without a complete block it is cut to
//   its last 500,000, and whatever the clusters, above 4,000,000 code
//   units to its last 2,000,000 (one letter with millions of combining
//   marks is a single cluster).
// - A run that ends before its first sample with a status other than 0 or
//   15 reports "监控连接失败（退出码 N）", and one that the runner ended at a
//   prompt it would not answer reports the runner's sentence, and neither
//   is tried again: a new run would fail the same way. Neither is a run
//   that ssh ended (255) over a changed host key or a refused login, which
//   reports ssh's reason ("主机指纹不匹配…") even after samples.
// - A run that ends after a sample (the connection dropped, the server
//   restarted) says so and, while the monitor is not stopped, starts again
//   after 2 s, twice as long after each further end up to 60 s (back to 2 s
//   after a run that lasted a minute). The last figures and the history
//   stay until the new run's first sample.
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
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <optional>
#include <vector>

class BackgroundClient;

class ServerMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype outputLimit = 1'000'000;
    static constexpr qsizetype outputKept = 500'000;
    static constexpr qsizetype outputUnitLimit = 4'000'000;
    static constexpr qsizetype outputUnitsKept = 2'000'000;
    static constexpr std::chrono::milliseconds defaultSampleInterval{250};
    static constexpr std::chrono::milliseconds firstRestartDelay{2000};
    static constexpr std::chrono::milliseconds longestRestartDelay{60000};
    // A run that lasted this long starts the back-off again.
    static constexpr std::chrono::milliseconds steadyRun{60000};

    explicit ServerMonitor(QObject *parent = nullptr);
    ~ServerMonitor() override;

    const ServerMetrics &metrics() const { return m_metrics; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // In UTC, as are the history's timestamps.
    const std::optional<QDateTime> &lastUpdated() const { return m_lastUpdated; }
    const ServerMetricsHistory &history() const { return m_history; }
    // Cleaned output not yet cut into blocks.
    const QString &rawOutput() const { return m_rawOutput; }
    bool didSendPassword() const;
    // The current run's ssh is alive.
    bool isRunning() const;
    // A live run ended and the next one is waiting for its delay.
    bool isRestartScheduled() const;
    // A failure to show, and no run going or waiting to start: no figures
    // are coming.
    bool hasGivenUp() const { return !m_isLoading && m_errorMessage && !isRunning() && !isRestartScheduled(); }

    // Virtual only so that view tests can watch the calls.
    virtual void start(const ServerProfile &server, const std::optional<QString> &password);
    virtual void stop(bool clearMetrics);
    // One cleaned chunk of the current run's output.
    void receiveOutput(const QString &chunk);

    static bool shouldReportFailure(int exitStatus, const std::optional<QDateTime> &lastUpdated);
    // "监控连接失败（退出码 N）", with the ssh-add hint where it applies.
    static QString failureMessage(const ServerProfile &server, int exitStatus);
    // "监控已停止（退出码 N），S 秒后重新连接。"
    static QString stoppedMessage(int exitStatus, std::chrono::milliseconds delay);
    // The wait before the restart after `restarts` earlier ones.
    static std::chrono::milliseconds restartDelay(int restarts);

    // Tests put a stand-in of their own in place of /usr/bin/ssh.
    void setClientProgram(const QString &path) { m_clientProgram = path; }
    // Tests that hand over blocks one after another take each at once.
    void setMinimumSampleInterval(std::chrono::milliseconds interval) { m_sampleInterval = interval; }
    // A block that waits for the interval's end.
    bool hasHeldBlock() const { return !m_heldBlock.isEmpty(); }

Q_SIGNALS:
    void metricsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastUpdatedChanged();
    void historyChanged();

private:
    void setMetrics(const ServerMetrics &metrics);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setLastUpdated(const std::optional<QDateTime> &when);
    void launch();
    // The newest block of a read, from blockStart to blockEnd of the buffer
    // it arrived in.
    void offerBlock(QString &&buffer, qsizetype blockStart, qsizetype blockEnd,
                    const std::optional<ServerMetrics> &earlierInRead);
    void takeHeldBlock();
    void dropHeldBlock();
    void takeBlock(QStringView block, const std::optional<ServerMetrics> &earlierInRead = std::nullopt);
    void limitOutput();
    void limitCodeUnits();
    void countClusters();
    void forgetClusters();
    void handleStandardOutput(const QUuid &generation, const QByteArray &bytes);
    void handleFinished(const QUuid &generation, const ServerProfile &server, int exitStatus,
                        const std::optional<QString> &unansweredPrompt);

    ServerMetrics m_metrics;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QDateTime> m_lastUpdated;
    ServerMetricsHistory m_history;
    QString m_rawOutput;
    // The grapheme clusters of m_rawOutput, counted as it grows (once it
    // is longer than a read or two) so that a cut never counts it again:
    // the clusters before the last one, where that one starts (it may go
    // on in the next read), and every few thousand code units a boundary
    // with the clusters before it, for finding where to cut.
    struct ClusterMark {
        qsizetype position;
        qsizetype clustersBefore;
    };
    bool m_counting = false;
    qsizetype m_clustersBefore = 0;
    qsizetype m_lastClusterStart = 0;
    qsizetype m_countedTo = 0; // how far the text has been read
    std::vector<ClusterMark> m_clusterMarks;
    QUuid m_generation = QUuid::createUuid();
    QPointer<BackgroundClient> m_client;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    TerminalTextCleaner m_cleaner;
    // ssh's last words on the pty, for why a run ended.
    QString m_sshOutput;
    QString m_clientProgram;
    // What a restart runs with, until stop().
    ServerProfile m_server;
    std::optional<QString> m_password;
    std::chrono::milliseconds m_sampleInterval = defaultSampleInterval;
    QElapsedTimer m_sampleClock; // since the last block was taken
    QTimer m_sampleTimer;
    // The held block is m_heldBlock from m_heldBlockStart to m_heldBlockEnd:
    // the buffer it arrived in, kept rather than copied.
    QString m_heldBlock;
    qsizetype m_heldBlockStart = 0;
    qsizetype m_heldBlockEnd = 0;
    std::optional<ServerMetrics> m_heldProcessor; // of blocks given up before the held one
    QTimer m_restartTimer;
    QElapsedTimer m_runClock;
    int m_restarts = 0;
};
