#pragma once
// Runs one scp batch at a time on a BackgroundClient: builds the command
// lines, hands each run's ssh the saved password once (through the
// askpass), follows scp's progress meter and reports the end once, as an
// Outcome. An upload of files also asks its waiting session once a second
// what has arrived, and shows that where it is ahead of the meter (which
// counts only answered writes). The transfer queue keeps one task for its
// whole life; the remote editor makes a fresh one per copy.
//
// startBatch() while a batch runs is ignored and its completion is never
// called. Otherwise the completion runs exactly once: inside startBatch()
// when scp cannot be started (with the system's description), else after
// scp ended. A completion may start the next batch on the same task.
//
// A batch by its steps (Step; none between them and once it ended). A copy
// never damages its target: scp writes into a staging folder beside it
// (TransferStaging), and only a copy that fully arrived is moved to its
// real name.
//
//   upload:
//     startBatch -> prepare  a session (m_session, the shared login's
//                            master when none is open) asks whether the
//                            destination is a folder, makes the staging
//                            folder, removes what earlier batches left, then
//                            waits for its line
//                -> copy     scp (m_client) into the staging folder
//                -> place    the waiting session places the copy; a session
//                            gone by then leaves it to a run of its own
//                -> end
//     place, connection lost after the server was told to place
//                -> outcome  a run of its own asks how the placing ended
//                            (waiting while it still runs) -> end
//     prepare done, then a failure or a cancel
//                -> cleanup  the waiting session's input closed (or a run of
//                            its own) removes the staging folder, asking the
//                            target's free space first after a failed copy
//                -> end
//   download:
//     startBatch (the local staging folder made, what earlier uploads left
//                on the server removed by a run of its own; large files
//                that placings of ours replaced and still hold on its file
//                system let go first, off the GUI thread)
//                -> copy     scp -> place (here, off the GUI thread) -> end
//     copy failed or cancelled: the local staging folder removed -> end
//   end: the password dropped, the shared login closed unless kept (below),
//        the completion called.
//
// The shared login (SharedLogin), across batches:
//   none -> an upload's startBatch opens one; a download only uses one left
//           open (its scp speaks through it)
//   open -> a batch to the same server (the same profile and ssh options)
//           speaks through it: a queue of uploads logs in once
//        -> closed at the end of a batch of a task that does not keep it
//           (setKeepsSharedLogin), of a cancelled batch, of one that lost its
//           connection (a run's 255); by a batch to another server; by
//           endSharedLogin(); by the task's end
//        -> let go when the task ends while a run it lets go on (a placing,
//           a clean-up) still speaks through it: the master then ends by
//           itself once idle
//        -> ended when the application quits, whatever runs through it
//           (SharedLogin::endAll(), after the wait for removals below)
//
// Deleting the task drops the running batch without calling it: a
// download's staging folder is removed at once, an upload's on the server
// by a run of its own; a placing under way (or done) is let finish.
// Cancelling while the copy is being placed changes nothing. A remote
// staging folder that could not be removed (a cut connection, a quit during
// the copy) is remembered (TransferLeftovers), named at the end of the
// failure, and removed by the next batch to that server once no placing
// uses it any more (forgotten only once removed); a quit waits a few
// seconds for such a removal already running. So is the staging folder of
// a placing let go with its task: its result stays there. A connection lost after the
// server was told to place is reported as the placing ended there, not as
// the lost connection.
// The placing keeps what the target is (TransferStaging): links are
// followed, and a file whose owner, group, mode, other names or mount a
// rename would lose gets the arrived bytes written into it.
//
// A folder copy in which scp could not copy some entries (a dangling link,
// a fifo, a link loop) but copied the rest is placed and reported as a
// success whose message names what was left out. A failure's message ends
// with scp's (or the server's) own lines; a connection that failed or was
// lost (status 255) is said in ssh's own words (the shared login's master's
// among them), not by its status; a copy that failed on a target with no
// room left ends with "服务器磁盘空间不足" (or, here, "无法放到 <target>
// （本机磁盘空间不足，文件未改动）。"), found by
// asking the target's file system (TargetSpace) before the partial copy is
// removed.

#include "BackgroundClient.h"
#include "SSHArguments.h"
#include "ScpCommand.h"
#include "ServerProfile.h"
#include "SharedLogin.h"
#include "TransferRequest.h"
#include "TransferStaging.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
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
    // What this upload's copies take, where a placing of ours (this task's
    // or another's) may still hold a replaced file on the server; else 0.
    qint64 roomForHeld(const ServerProfile &server) const;
    // After a copy that did not arrive: m_pendingFailure is what the batch
    // then reports, with the target's free space when asked.
    void removeRemoteStaging(bool probeSpace);
    // A download's copy into its staging folder; a cancel before it ends
    // the batch as a stopped copy.
    void startDownloadCopy();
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
    // What the copy replaces or lands as: the named target, the one
    // source's name in the target folder, or that folder for several.
    QString plainTarget() const;
    // Where scp writes: the staging folder, or the copy's own name in it.
    QString stagedTarget() const;
    void dropPassword();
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
    SharedLogin m_login; // while a batch runs, or kept after it
    bool m_keepsSharedLogin = false;
    bool m_loginLost = false; // a run of the batch ended with ssh's 255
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
    // The meter's last value, and the share of an upload's files the
    // server holds (m_arrivalPoll): the row shows the larger.
    double m_meterProgress = 0;
    double m_arrivedProgress = 0;
    qint64 m_copyBytes = 0;
    QTimer m_arrivalPoll;
    bool m_arrivalAsked = false;
    std::optional<QString> m_errorMessage;
};
