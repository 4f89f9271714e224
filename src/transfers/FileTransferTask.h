#pragma once
// Runs one scp batch at a time on a BackgroundClient: builds the command
// line, answers the target's password prompt once, follows scp's progress
// meter and reports the end once, as an Outcome. The transfer queue keeps
// one task for its whole life; the remote editor makes a fresh one per copy.
//
// startBatch() while a batch runs is ignored and its completion is never
// called. Otherwise the completion runs exactly once: inside startBatch()
// when scp cannot be started (with the system's description), else after
// scp ended. A completion may start the next batch on the same task.
// Deleting the task drops the running batch without calling it.
//
// An upload logs in once: its runs share one login through a control
// socket of the task's own in the private runtime folder; a run that finds
// it gone logs in itself. They are two: a session that prepares the
// staging folder and then waits, and scp; once scp has ended, the waiting
// session places the copy, or removes the folder, without a run of its
// own (a session gone by then leaves that to a run of its own). A download
// is a single scp run. A task that keeps its shared login (the queue's)
// leaves it open after a batch, and the next batch to the same server (the
// same profile and ssh options) speaks through it, a download's scp too: a
// queue of uploads logs in once. A batch to another server, a cancelled batch, a
// lost connection, endSharedLogin() and the task's end close it.
//
// A copy never damages its target: scp writes into a staging folder beside
// it (TransferStaging), and only a copy that fully arrived is moved to its
// real name (a download's off the GUI thread). An upload's session asks
// the server whether its destination is a folder, makes the staging folder
// there, and places the copy once scp has ended; a download does both
// here. A batch that fails or is
// cancelled removes its staging folder and leaves the target as it was.
// Cancelling while the copy is being placed lets the placing finish. A
// connection lost after the server was told to place leaves the placing
// running there: a run of its own then asks how it ended (waiting while it
// still runs), and the row says that, not the lost connection. A
// remote staging folder that could not be removed (a cut connection, a
// quit during the copy) is remembered (TransferLeftovers), named at the end
// of the failure, and removed by the next batch to that server once no
// placing uses it any more (forgotten only once removed); a quit
// waits a few seconds for such a removal already running.
// The placing keeps what the target is (TransferStaging): links are
// followed, and a file whose owner, group, mode, other names or mount a
// rename would lose gets the arrived bytes written into it.
//
// A folder copy in which scp could not copy some entries (a dangling link,
// a fifo, a link loop) but copied the rest is placed and reported as a
// success whose message names what was left out. A failure's message ends
// with scp's (or the server's) own lines; a connection that failed or was
// lost (status 255) is said in ssh's own words, not by its status; a copy
// that failed on a target with no room left ends with "服务器磁盘空间不足"
// (or "本机磁盘空间不足"), found by asking the target's file system
// (TargetSpace) before the partial copy is removed.

#include "BackgroundClient.h"
#include "SSHArguments.h"
#include "ScpCommand.h"
#include "ServerProfile.h"
#include "TransferRequest.h"
#include "TransferStaging.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class FileTransferTask : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isComplete READ isComplete NOTIFY isCompleteChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isPlacing READ isPlacing NOTIFY isPlacingChanged)
public:
    // How a batch ended.
    struct Outcome {
        bool succeeded = false;
        // A failure's sentence; a success's note (what a folder copy left
        // out), when it has one.
        std::optional<QString> message;
        bool operator==(const Outcome &) const = default;
    };
    using Completion = std::function<void(const Outcome &outcome)>;

    explicit FileTransferTask(QObject *parent = nullptr);
    // A staging folder of a batch still running is removed: here at once,
    // on the server by a last run of its own.
    ~FileTransferTask() override;

    // The batch's remote sources are handed to scp as they are
    // (ScpCommand::escapedRemoteSource is the caller's).
    void startBatch(const ServerProfile &server, const std::optional<QString> &password,
                    const ScpCommand::Batch &batch, Completion completion);
    // Terminates a running scp; the batch then ends as usual with status 15.
    void cancel();
    void setKeepsSharedLogin(bool keep) { m_keepsSharedLogin = keep; }
    // Closes a shared login left open; a running batch keeps it.
    void endSharedLogin();

    bool isRunning() const { return m_isRunning; }
    // The copy has arrived and is being moved to its real name: a cancel
    // now changes nothing. It turns true before the placing begins.
    bool isPlacing() const;
    bool isComplete() const { return m_isComplete; }
    double progress() const { return m_progress; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // Whether the password of a batch is still in memory: only from the
    // start of a batch until scp asked for it or ended.
    bool holdsPassword() const
    {
        return m_password.has_value() || m_client.holdsPassword() || m_session.holdsPassword();
    }

    // "传输失败，退出码 N", with the ssh-add hint where it applies.
    static QString failureMessage(const ServerProfile &server, int exitStatus);
    // What scp and the server said that a user should read: its error lines
    // in order, without the progress meter, prompts or notices.
    static QStringList reportedLines(const QString &output);
    // Whether every line is about one entry scp could not copy, so the rest
    // of a folder copy holds.
    static bool onlyEntriesSkipped(const QStringList &lines);

Q_SIGNALS:
    void isRunningChanged();
    void isCompleteChanged();
    void progressChanged();
    void isPlacingChanged(bool placing);
    void errorMessageChanged();

private:
    enum class Step { none, prepare, copy, place, outcome, cleanup };

    void setStep(Step step);
    void setRunning(bool running);
    void setComplete(bool complete);
    void setProgress(double progress);
    void setErrorMessage(const std::optional<QString> &message);
    void keepOutput(const QString &text);
    void keepAnswer(const QByteArray &bytes);
    void keepPlacingAnswer(BackgroundClient &client, const QByteArray &bytes);
    void handleExit(int exitStatus);
    void prepared(int exitStatus);
    void copied(int exitStatus);
    void placed(int exitStatus);
    // The placing's own end; folderGone: its run ended after the placing
    // removed its staging folder.
    void endPlacing(const TransferStaging::PlacingReport &report, bool folderGone);
    void outcomeAsked(int exitStatus);
    // What this upload's copies take, where a placing of ours may still hold
    // a replaced file on the server; else 0.
    qint64 roomForHeld(const ServerProfile &server) const;
    // After a copy that did not arrive: m_pendingFailure is what the batch
    // then reports, with the target's free space when asked.
    void removeRemoteStaging(bool probeSpace);
    std::expected<void, QString> startScp();
    std::expected<void, QString> startRemote(Step step, const QString &command);
    QString failureSentence(int exitStatus) const;
    QString withReport(const QString &sentence) const;
    // scp's and the server's lines of the batch, naming targets, not the
    // staging folder.
    QStringList reportLines() const;
    // What a folder copy left out, from scp's lines about it: its last line
    // names the entries.
    static QString leftOutNote(const QStringList &lines);
    void succeed(const std::optional<QString> &note);
    void endBatch(const Outcome &outcome);
    void fail(const QString &sentence) { endBatch({false, sentence}); }
    const QStringList &sources() const;
    const QString &destination() const;
    // Where scp writes: the staging folder, or the copy's own name in it.
    QString stagedTarget() const;
    void dropPassword();
    void closeSharedLogin();
    // Remembers the remote staging folder as left on the server (removed at
    // the next run there) and gives the line the failure ends with.
    QString leftBehind() const;

    BackgroundClient m_client;
    // An upload's prepare-and-place session (TransferStaging::remoteUploadCommand),
    // which waits for its line while scp runs on m_client.
    BackgroundClient m_session;
    bool m_sessionWaits = false;
    const BackgroundClient *m_endedRun = &m_client; // whose end is being handled
    ServerProfile m_server;
    SSHArguments::HostTrust m_hostTrust; // read at the batch's start
    std::optional<QString> m_password; // for every run of the batch, until it ends
    Completion m_completion;
    Step m_step = Step::none;
    ScpCommand::Batch m_batch;
    bool m_cancelled = false;
    // The target folder, or for a copy under a name of its own the full
    // target path (m_namedTarget).
    QString m_targetFolder;
    bool m_namedTarget = false;
    QString m_staging;       // local or remote staging folder
    QStringList m_leftovers; // staging folders earlier batches left on the server
    QString m_controlPath;   // the shared login, while a batch runs or it is kept
    QUuid m_loginServer;     // whose it is, and with which ssh options
    QStringList m_loginArguments;
    std::unique_ptr<QFile> m_masterLog; // ssh's messages of the master (a file with no name)
    qint64 m_logOffset = 0;  // how much of the master's log was read
    bool m_keepsSharedLogin = false;
    bool m_loginLost = false; // a run of the batch ended with ssh's 255
    QUuid m_heldOn;            // where the last placing left a replaced file held
    QDeadlineTimer m_heldUntil; // and until when, at most
    bool m_endRead = false; // the placing was told that its end was read
    bool m_placingLocally = false; // a download's copy being placed off the GUI thread
    QByteArray m_stdout;     // the prepare step's answer
    QString m_output;        // pty text of the batch's runs, for its report
    std::optional<QString> m_pendingFailure; // reported once the staging folder is gone
    bool m_probedSpace = false; // the clean-up also asked the target's free space
    std::optional<QString> m_skipNote;
    bool m_isRunning = false;
    bool m_isComplete = false;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
};
