#include "FileTransferTask.h"

#include "PathText.h"
#include "ReplacedFiles.h"
#include "SSHArguments.h"
#include "SharedLogin.h"
#include "ScpCommand.h"
#include "SecretWipe.h"
#include "TargetSpace.h"
#include "TerminalConnectionIssue.h"
#include "TerminalTextCleaner.h"
#include "TransferLeftovers.h"
#include "TransferStaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Enough for every line a failed batch prints; a long one keeps its end.
constexpr qsizetype outputLimit = 64 * 1024;
constexpr qsizetype reportedLineLimit = 20;
// The status of a run that terminate() ended.
constexpr int terminatedStatus = 15;
// The prepare step's answer holds a remote path.
constexpr qsizetype answerLimit = 16 * 1024;
// The status of an ssh (or scp) that could not log in or lost its
// connection.
constexpr int connectionFailedStatus = 255;

// An upload's runs (prepare, scp, place, clean-up) share one login
// (SharedLogin): the prepare run may become its master, every later run
// only speaks through it. It ends with the batch (with the queue's last
// batch to the server, for a task that keeps it), or by itself a while
// after its last run.
constexpr auto masterOrClient = SSHArguments::SharedLoginRole::masterOrClient;
constexpr auto throughLogin = SSHArguments::SharedLoginRole::client;

// A hold on the server ends this long after its placing did, at most.
constexpr std::chrono::milliseconds heldMarginMs{500};

// How often an upload's waiting session is asked what has arrived: as
// often as scp's meter updates.
constexpr int arrivalPollMs = 1000;

// Until when, at most, a placing of any task (the queue's, the editor's)
// left a replaced file held on a server, by its profile.
QHash<QUuid, QDeadlineTimer> &serverHolds()
{
    static QHash<QUuid, QDeadlineTimer> holds;
    return holds;
}

// How long a quit waits for removals of staging folders already under way.
constexpr int quitCleanupBoundMs = 3000;

// Removals running without their task; a quit lets them end first, for a
// short while, and then ends every shared login of ours, whatever a batch
// (or a run let go) is doing: no ssh of ours outlives the application.
QList<QPointer<BackgroundClient>> &detachedCleanups()
{
    static QList<QPointer<BackgroundClient>> clients;
    static bool watching = false;
    if (!watching && QCoreApplication::instance()) {
        watching = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            QElapsedTimer waited;
            waited.start();
            const auto running = [] {
                return std::ranges::any_of(detachedCleanups(),
                                           [](const QPointer<BackgroundClient> &c) { return c && c->isRunning(); });
            };
            while (running() && waited.elapsed() < quitCleanupBoundMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            SharedLogin::endAll();
        });
    }
    return clients;
}

// Removes remote staging folders after their task is gone (or before a
// download, those an earlier upload left): the client lives on (answering
// the password) until the run ends. They stay remembered until it did.
// sharing: the options of a shared login to speak through, if any.
void cleanUpDetached(const ServerProfile &server, const std::optional<QString> &password, const QStringList &stagings,
                     const QStringList &sharing = {})
{
    const auto arguments = SSHArguments::make(server, true);
    if (stagings.isEmpty() || !arguments || !QCoreApplication::instance())
        return;
    auto *client = new BackgroundClient(QCoreApplication::instance());
    client->setSeparateStandardOutput(true);
    client->setPasswordAnswer(server, password);
    const QUuid id = server.id;
    auto answer = std::make_shared<QByteArray>();
    QObject::connect(client, &BackgroundClient::standardOutputReceived, client,
                     [answer](const QByteArray &bytes) { *answer += bytes; });
    QObject::connect(client, &BackgroundClient::finished, client, [client, id, answer] {
        // Only what was removed is forgotten; a folder a placing still
        // uses is removed another time.
        TransferLeftovers().drop(id, TransferStaging::removedFrom(*answer));
        client->deleteLater();
    });
    if (!client->startRemoteCommand(sharing + *arguments,
                                    TransferStaging::remoteCleanupCommand(stagings))) {
        client->deleteLater();
        return;
    }
    auto &clients = detachedCleanups();
    clients.removeIf([](const QPointer<BackgroundClient> &c) { return !c; });
    clients << client;
}

// A download's staging folder is remembered while it exists: one that a
// killed program left behind goes with the next batch. Those of batches
// still running, in this process (the editor's tasks run beside the
// queue's) or in another instance, are held by their owner and stay.
void rememberLocalStaging(const QString &path) { TransferLeftovers::rememberLocal(path); }

void forgetLocalStaging(const QString &path) { TransferLeftovers::forgetLocal(path); }

void removeLocalLeftovers()
{
    for (const QString &path : TransferLeftovers::claimLocalOnes()) {
        // A placing that did not end holds what it had not placed, and the
        // whole copy of a file it damaged: that waits for the user.
        if (TransferStaging::unfinishedLocalPlacing(path)) {
            TransferLeftovers::releaseLocal(path);
            continue;
        }
        TransferStaging::removeLocal(path);
        if (QFileInfo::exists(path))
            TransferLeftovers::releaseLocal(path);
        else
            TransferLeftovers::forgetLocal(path);
    }
}

// What scp or ssh says when the connection went without saying why.
bool saysOnlyClosed(const QString &line)
{
    return line == u"lost connection"_s || line == u"Connection closed"_s || line == u"scp: Connection closed"_s;
}

// scp follows why it could not read a file with a summary that says
// nothing of it ("failed to upload file A to B"): the reason goes last,
// where the row shows it.
QStringList reasonLast(QStringList lines)
{
    static const QRegularExpression summary(u"^scp: failed to upload file (.+) to .+$"_s);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto match = summary.match(lines[i]);
        if (match.hasMatch() && lines[i - 1].startsWith(u"scp: open local \""_s + match.captured(1) + u"\": "_s))
            lines.swapItemsAt(i - 1, i);
    }
    return lines;
}

// Local placings run in a pool of their own: a quit waits for them, and
// for nothing else that runs in the background.
QThreadPool &localPlacings()
{
    static QThreadPool pool;
    return pool;
}

// What a local placing leaves to do once it was reported: the staging
// folder to remove (the rmdir may wait on the file system's journal after a
// large rename) and the replaced files to let go. Done by its last owner:
// the pool, or wherever a task that went away leaves it.
struct PlacingAftermath {
    QString staging;
    ReplacedFiles replaced;
    ~PlacingAftermath() { TransferStaging::removeLocal(staging); }
};

// A quit lets a local placing end: stopping it half-way through writing
// into a file would leave the file cut short.
void waitForLocalPlacingAtQuit()
{
    static bool watching = false;
    if (watching || !QCoreApplication::instance())
        return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { localPlacings().waitForDone(); });
}

} // namespace

FileTransferTask::FileTransferTask(QObject *parent)
    : QObject(parent)
{
    // The quit's wait for removals, and the end of every shared login
    // after it, are there from the first task on.
    detachedCleanups();
    // The progress meter is read from the text as received: its "NN%" holds
    // no escape sequence, and a carriage return only separates updates.
    connect(&m_client, &BackgroundClient::rawTextReceived, this, [this](const QString &text) {
        keepOutput(text);
        if (m_step != Step::copy)
            return;
        if (const auto value = ScpCommand::progressIn(text)) {
            m_meterProgress = *value;
            setProgress(std::max(m_meterProgress, m_arrivedProgress));
        }
    });
    connect(&m_client, &BackgroundClient::standardOutputReceived, this,
            [this](const QByteArray &bytes) { keepPlacingAnswer(m_client, bytes); });
    connect(&m_client, &BackgroundClient::finished, this, [this](int exitStatus) {
        m_endedRun = &m_client;
        handleExit(exitStatus);
    });

    connect(&m_session, &BackgroundClient::rawTextReceived, this, &FileTransferTask::keepOutput);
    connect(&m_session, &BackgroundClient::standardOutputReceived, this, [this](const QByteArray &bytes) {
        keepPlacingAnswer(m_session, bytes);
        if (m_step == Step::copy && m_arrivalAsked) {
            if (const auto arrived = TransferStaging::arrivedFrom(m_stdout)) {
                m_arrivalAsked = false;
                m_arrivedProgress = std::min(1.0, double(*arrived) / double(m_copyBytes));
                setProgress(std::max(m_meterProgress, m_arrivedProgress));
            }
        }
        if (m_step != Step::prepare || m_sessionWaits)
            return;
        // The answer names the folder made for this batch, which no line a
        // login script printed before it can.
        const auto answer = TransferStaging::preparedFrom(m_stdout);
        if (!answer || answer->unwritable || PathText::lastComponent(answer->staging) != m_staging)
            return;
        m_sessionWaits = true;
        m_login.markLogRead();
        setStep(Step::none);
        prepared(0);
    });
    // scp's meter counts only the writes whose answers it has read, and it
    // reads them only once its window of requests is full: on a slow link
    // the meter then trails what has arrived by up to that window (16 MB
    // with OpenSSH's largest writes). The waiting session says what the
    // staging folder holds, once a second; a question still unanswered (a
    // slow server) is not asked again. Its answer is all that the session
    // prints while scp copies.
    m_arrivalPoll.setInterval(arrivalPollMs);
    connect(&m_arrivalPoll, &QTimer::timeout, this, [this] {
        if (m_step != Step::copy || !m_sessionWaits) {
            m_arrivalPoll.stop();
            return;
        }
        if (std::exchange(m_arrivalAsked, true))
            return;
        m_stdout.clear();
        m_session.writeInput(QByteArray(TransferStaging::arrivalQuestion) + '\n');
    });
    connect(&m_session, &BackgroundClient::finished, this, [this](int exitStatus) {
        m_sessionWaits = false;
        m_endedRun = &m_session;
        // Gone while scp copies (a lost connection): the copy ends on its
        // own, and what is left of the batch then takes runs of its own.
        if (m_step == Step::copy) {
            if (exitStatus == connectionFailedStatus)
                m_loginLost = true;
            return;
        }
        handleExit(exitStatus);
    });
}

void FileTransferTask::keepOutput(const QString &text)
{
    m_output += text;
    if (m_output.size() > outputLimit)
        m_output.remove(0, m_output.size() - outputLimit);
}

void FileTransferTask::keepAnswer(const QByteArray &bytes)
{
    // Only the last answer counts: a login script may print first.
    m_stdout = (m_stdout + bytes).right(answerLimit);
}

void FileTransferTask::keepPlacingAnswer(BackgroundClient &client, const QByteArray &bytes)
{
    keepAnswer(bytes);
    // The placing waits for word that its end was read before it lets its
    // result go.
    if (m_step == Step::place && !m_endRead && TransferStaging::placingReportFrom(m_stdout).status) {
        m_endRead = true;
        client.writeInput("\n");
    }
}

FileTransferTask::~FileTransferTask()
{
    // A local placing under way removes its staging folder itself.
    bool loginInUse = false;
    if (m_isRunning && !m_staging.isEmpty() && !m_placingLocally) {
        if (m_batch.direction == TransferDirection::download) {
            TransferStaging::removeLocal(m_staging);
            forgetLocalStaging(m_staging);
        } else if (isPlacing() || m_step == Step::cleanup) {
            // Placing is under way or done: let it end. Its result stays in
            // the folder, which the next batch removes once no placing
            // uses it.
            TransferLeftovers().add(m_server.id, m_staging);
            m_client.detach();
            m_session.detach();
            loginInUse = true;
        } else {
            TransferLeftovers().add(m_server.id, m_staging);
            cleanUpDetached(m_server, m_password, {m_staging}, m_login.options(throughLogin));
            loginInUse = true;
        }
    }
    // A run let go above still speaks through the shared login: its master
    // then ends by itself once idle (its log goes with it).
    if (!loginInUse)
        m_login.close();
    SecretWipe::wipe(m_password);
}

void FileTransferTask::startBatch(const ServerProfile &server, const std::optional<QString> &password,
                                  const ScpCommand::Batch &batch, Completion completion)
{
    if (m_isRunning)
        return;
    m_completion = std::move(completion);
    m_server = server;
    m_batch = batch;
    const bool download = batch.direction == TransferDirection::download;
    m_cancelled = false;
    m_staging.clear();
    m_stdout.clear();
    m_output.clear();
    m_pendingFailure.reset();
    m_probedSpace = false;
    m_loginLost = false;
    m_skipNote.reset();
    setErrorMessage(std::nullopt);
    setComplete(false);
    m_meterProgress = m_arrivedProgress = 0;
    m_copyBytes = 0;
    m_arrivalAsked = false;
    setProgress(0);
    setRunning(true);

    // The host key's trust is read once a batch: a key trusted a moment ago
    // counts, and no run of the batch reads the store again.
    m_hostTrust = SSHArguments::hostTrust(server);
    // A profile the command line refuses fails here, before anything is
    // made on either side.
    if (const auto checked = ScpCommand::arguments(server, {}, m_hostTrust); !checked)
        return fail(checked.error());
    m_password = password;
    // What earlier uploads left on this server goes with this batch's
    // first run, or, for a download, with a run of its own.
    m_leftovers = TransferLeftovers().of(server.id);
    removeLocalLeftovers();
    // A login left open for another server (or other options) is not
    // this batch's.
    const auto sshArguments = SSHArguments::make(server, true, m_hostTrust);
    m_login.keepOnlyFor(server.id, sshArguments ? std::optional(*sshArguments) : std::nullopt);

    if (download) {
        cleanUpDetached(server, password, m_leftovers);
        // The target folder is this machine's: decide here.
        // A link is followed: the staging folder goes beside its file.
        m_namedTarget = !QFileInfo(destination()).isDir();
        const QString followed = m_namedTarget ? TransferStaging::followedLocal(destination()) : QString();
        m_targetFolder = m_namedTarget ? TransferStaging::parentOf(followed) : destination();
        const auto staging = TransferStaging::makeLocalFolder(m_targetFolder, followed);
        if (!staging)
            return fail(u"传输失败："_s + staging.error());
        m_staging = *staging;
        rememberLocalStaging(m_staging);
        // A large file that a placing of ours replaced on this file system
        // (the last download's, still being let go) takes room the copy may
        // need: it is let go first, off the GUI thread.
        if (const QByteArray path = QFile::encodeName(m_staging); ReplacedFiles::anyHeldOn(path)) {
            QtConcurrent::run(&localPlacings(), [path] { ReplacedFiles::letGoAllOn(path); }).then(this, [this] {
                startDownloadCopy();
            });
            return;
        }
        return startDownloadCopy();
    }
    QStringList names;
    for (const QString &source : sources())
        names << PathText::lastComponent(source);
    m_staging = TransferStaging::newFolderName(); // a name until the server made it
    if (sshArguments)
        m_login.open(server.id, *sshArguments);
    m_sessionWaits = false;
    if (const auto started = startRemote(Step::prepare,
                                         TransferStaging::remoteUploadCommand(destination(), m_staging,
                                                                             PathText::lastComponent(destination()),
                                                                             names, m_leftovers, roomForHeld(server)));
        !started) {
        m_staging.clear();
        fail(started.error());
    }
}

void FileTransferTask::startDownloadCopy()
{
    if (m_cancelled)
        return copied(terminatedStatus);
    if (const auto started = startScp(); !started) {
        TransferStaging::removeLocal(m_staging);
        forgetLocalStaging(m_staging);
        m_staging.clear();
        fail(started.error());
    }
}

std::expected<void, QString> FileTransferTask::startScp()
{
    // The same copy, into the staging folder.
    ScpCommand::Batch batch;
    batch.direction = m_batch.direction;
    batch.recursive = m_batch.recursive;
    if (m_batch.direction == TransferDirection::download) {
        batch.remotePaths = m_batch.remotePaths;
        batch.localDestination = stagedTarget();
    } else {
        batch.localPaths = m_batch.localPaths;
        batch.remoteDestination = stagedTarget();
    }
    const auto arguments = ScpCommand::arguments(m_server, batch, m_hostTrust);
    if (!arguments)
        return std::unexpected(arguments.error());
    // scp goes through the shared login (a download's when an upload
    // before it left one open); ScpCommand gives options first.
    const QStringList words = m_login.options(throughLogin) + *arguments;
    setStep(Step::copy);
    m_client.setSeparateStandardOutput(false);
    // The client drops the password once written, when scp ends or when it
    // cannot start; the task hands it over again for each run.
    m_client.setPasswordAnswer(m_server, m_password);
    auto started = m_client.start(QString::fromLatin1(BackgroundClient::scpProgram), words);
    // Files only: a folder's tree is not walked once a second.
    if (started && m_sessionWaits && !m_batch.recursive) {
        m_copyBytes = 0;
        for (const QString &source : m_batch.localPaths)
            m_copyBytes += QFileInfo(source).size();
        if (m_copyBytes > 0)
            m_arrivalPoll.start();
    }
    return started;
}

std::expected<void, QString> FileTransferTask::startRemote(Step step, const QString &command)
{
    const auto arguments = SSHArguments::make(m_server, true, m_hostTrust);
    if (!arguments)
        return std::unexpected(arguments.error());
    setStep(step);
    m_stdout.clear();
    // The upload's session stays while scp copies, on a client of its own.
    BackgroundClient &client = step == Step::prepare ? m_session : m_client;
    client.setSeparateStandardOutput(true);
    client.setPasswordAnswer(m_server, m_password);
    if (step == Step::prepare)
        client.setLogFile(m_login.logPath());
    return client.startRemoteCommand(m_login.options(step == Step::prepare ? masterOrClient : throughLogin) + *arguments,
                                     command);
}

const QStringList &FileTransferTask::sources() const
{
    return m_batch.direction == TransferDirection::download ? m_batch.remotePaths : m_batch.localPaths;
}

const QString &FileTransferTask::destination() const
{
    return m_batch.direction == TransferDirection::download ? m_batch.localDestination : m_batch.remoteDestination;
}

QString FileTransferTask::plainTarget() const
{
    if (m_namedTarget || sources().size() != 1)
        return m_namedTarget ? destination() : m_targetFolder;
    return PathText::joined(m_targetFolder, PathText::lastComponent(sources().first()));
}

QString FileTransferTask::stagedTarget() const
{
    return m_namedTarget ? PathText::joined(m_staging, PathText::lastComponent(destination())) : m_staging;
}

bool FileTransferTask::isPlacing() const { return m_step == Step::place || m_step == Step::outcome; }

void FileTransferTask::cancel()
{
    if (!m_isRunning)
        return;
    m_cancelled = true;
    // A copy being placed is let finish: stopping a rename half-way is
    // what would damage the target.
    if (m_step == Step::prepare)
        m_session.terminate();
    else if (m_step == Step::copy)
        m_client.terminate();
}

QString FileTransferTask::failureMessage(const ServerProfile &server, int exitStatus)
{
    return u"传输失败，退出码 "_s + QString::number(exitStatus) + sshAddHint(server, exitStatus);
}

QStringList FileTransferTask::reportedLines(const QString &output)
{
    static const QRegularExpression breaks(u"[\r\n]+"_s);
    static const QRegularExpression meter(u"[0-9]{1,3}%"_s);
    static const QString scpPrefix = QString::fromLatin1(BackgroundClient::scpProgram) + u": "_s;
    QStringList lines;
    // A set, not lines.contains(): 64 KB of short distinct lines from a
    // hostile server would otherwise cost a quadratic scan on the GUI thread.
    QSet<QString> seen;
    // The meter's last update with no line break before what follows it
    // ("… 0%  0  0.0KB/s  --:-- ETA/usr/bin/scp: Connection closed").
    static const QRegularExpression meterFirst(
        u"^.*\\b[0-9]{1,3}%\\s+[0-9.]+\\S*\\s+[0-9.]+\\S*/s\\s+(?:--:--|[0-9]+:[0-9]{2}(?::[0-9]{2})?)(?: ETA)?"_s);
    for (QString line : output.split(breaks, Qt::SkipEmptyParts)) {
        line = TerminalTextCleaner::clean(line).trimmed();
        if (const auto meterMatch = meterFirst.match(line); meterMatch.hasMatch())
            line = line.mid(meterMatch.capturedEnd()).trimmed();
        if (line.startsWith(scpPrefix))
            line = u"scp: "_s + line.mid(scpPrefix.size());
        if (line.isEmpty() || line.contains(meter) || line.startsWith(u"Warning: Permanently added"_s) || seen.contains(line))
            continue;
        seen.insert(line);
        lines << line;
    }
    if (lines.size() > reportedLineLimit)
        lines = lines.mid(lines.size() - reportedLineLimit);
    return lines;
}

bool FileTransferTask::onlyEntriesSkipped(const QStringList &lines)
{
    // scp's sentences for an entry it leaves out and goes on without.
    static const QList<QRegularExpression> skipped{
        QRegularExpression(u"^scp: open local \".*\": .+$"_s),
        // A link to a folder inside an uploaded folder.
        QRegularExpression(u"^scp: local \".*\" is not a regular file$"_s),
        QRegularExpression(u"^scp: upload \".*\" to \".*\" failed$"_s),
        QRegularExpression(u"^scp: .+: not a regular file$"_s),
        QRegularExpression(u"^scp: failed to upload directory .+ to .+$"_s),
        QRegularExpression(u"^scp: stat remote: .+$"_s),
        QRegularExpression(u"^scp: Download of file .+ to .+ failed$"_s),
        QRegularExpression(u"^scp: download \".*\": not a regular file$"_s),
    };
    return !lines.isEmpty() && std::ranges::all_of(lines, [](const QString &line) {
        return std::ranges::any_of(skipped, [&line](const QRegularExpression &re) { return re.match(line).hasMatch(); });
    });
}

QString FileTransferTask::failureSentence(int exitStatus) const
{
    if (const auto prompt = m_endedRun->unansweredPrompt())
        return u"传输失败："_s + *prompt;
    // ssh's own last words say why the connection failed or went away
    // ("Connection closed by …", "Permission denied …"): they, not the
    // bare status, are the sentence.
    if (exitStatus == connectionFailedStatus) {
        const QStringList lines = reportedLines(m_output);
        // ssh's line, not scp's "Connection closed" after it.
        const auto own = std::ranges::find_if(lines.crbegin(), lines.crend(), [](const QString &line) {
            return !line.startsWith(u"scp: "_s) && !saysOnlyClosed(line);
        });
        if (own != lines.crend())
            return u"传输失败："_s + *own + sshAddHint(m_server, exitStatus);
        // Words that say only that the connection went stand after the
        // sentence for it, not alone.
        if (!lines.isEmpty() && saysOnlyClosed(lines.last()))
            return u"传输失败："_s + TerminalConnectionIssue::networkFailureMessage.toString() + u"（"_s + lines.last() + u"）"_s
                   + sshAddHint(m_server, exitStatus);
        if (!lines.isEmpty())
            return u"传输失败："_s + lines.last() + sshAddHint(m_server, exitStatus);
    }
    return failureMessage(m_server, exitStatus);
}

QString FileTransferTask::withReport(const QString &sentence) const
{
    QStringList lines = reasonLast(reportLines());
    // Words that say only that the connection went are the sentence's.
    lines.removeIf(saysOnlyClosed);
    return lines.isEmpty() ? sentence : sentence + u'\n' + lines.join(u'\n');
}

QString FileTransferTask::leftOutNote(const QStringList &lines)
{
    // scp's line for the folder that held them says nothing of its own; the
    // note, last, is what the row shows.
    static const QRegularExpression folderLine(u"^scp: failed to upload directory "_s);
    static const QRegularExpression quoted(u"\"(.*)\""_s);
    static const QRegularExpression named(u"^scp: (.+): not a regular file$"_s);
    QStringList kept, names;
    for (const QString &line : lines) {
        if (folderLine.match(line).hasMatch())
            continue;
        kept << line;
        const auto q = quoted.match(line);
        const auto n = named.match(line);
        const QString path = q.hasMatch() ? q.captured(1) : n.hasMatch() ? n.captured(1) : QString();
        if (!path.isEmpty() && !names.contains(PathText::lastComponent(path)))
            names << PathText::lastComponent(path);
    }
    kept << (names.isEmpty() ? u"部分项目未复制。"_s : u"部分项目未复制："_s + names.join(u"、"_s));
    return kept.join(u'\n');
}

QStringList FileTransferTask::reportLines() const
{
    QStringList lines = reportedLines(m_output);
    // Paths inside the staging folder mean the target's.
    if (!m_staging.isEmpty()) {
        const QString staged = stagedTarget();
        const QString target = m_namedTarget ? destination() : m_targetFolder;
        for (QString &line : lines)
            line.replace(staged, target);
    }
    return lines;
}

void FileTransferTask::handleExit(int exitStatus)
{
    // The master's words of a connection lost under this run, after the
    // run's own; the prepare run took its part of the log itself.
    QString logged;
    if (m_step == Step::prepare)
        m_login.markLogRead();
    else
        logged = m_login.loggedSinceRead();
    if (exitStatus != 0)
        m_output += logged;
    if (exitStatus == connectionFailedStatus)
        m_loginLost = true;
    const Step step = m_step;
    setStep(Step::none);
    switch (step) {
    case Step::prepare: return prepared(exitStatus);
    case Step::copy: return copied(exitStatus);
    case Step::place: return placed(exitStatus);
    case Step::outcome: return outcomeAsked(exitStatus);
    case Step::cleanup:
        // The session lost its connection before it got to the removal:
        // a run of its own tries again, logging in afresh if need be.
        if (exitStatus != 0 && m_endedRun == &m_session)
            return removeRemoteStaging(m_probedSpace);
        // A master that lost its connection may say so only after the
        // copy under it had ended.
        if (const QStringList late = reportedLines(logged); m_pendingFailure && !late.isEmpty())
            *m_pendingFailure += u'\n' + late.join(u'\n');
        // A run of its own removes only a folder that no placing seems to
        // use any more, and names what it removed: one it left stays
        // remembered too.
        if (exitStatus != 0
            || (m_endedRun == &m_client && !TransferStaging::removedFrom(m_stdout).contains(m_staging)))
            m_pendingFailure = m_pendingFailure.value_or(QString()) + leftBehind();
        m_staging.clear();
        // The probe ran before the partial copy was removed.
        if (std::exchange(m_probedSpace, false) && m_pendingFailure && TargetSpace::remoteReportsFull(m_stdout))
            *m_pendingFailure += u'\n' + TargetSpace::remoteFullSentence;
        return endBatch({false, m_pendingFailure});
    case Step::none: return;
    }
}

void FileTransferTask::prepared(int exitStatus)
{
    const auto answer = TransferStaging::preparedFrom(m_stdout);
    if (exitStatus != 0 || !answer || answer->unwritable) {
        const QString stagingName = std::exchange(m_staging, QString());
        if (m_cancelled)
            return fail(failureMessage(m_server, exitStatus));
        if (exitStatus == 0)
            return fail(u"传输失败：服务器没有按预期回答。"_s);
        const QString folder = TransferStaging::parentOf(destination());
        if (exitStatus == TransferStaging::remoteFolderMissing)
            return fail(u"传输失败：远程文件夹不存在："_s + folder);
        if (exitStatus == TransferStaging::remoteFolderUnwritable) {
            // The folder the user picked and the system's reason in the
            // usual words, last (the row's line), without the name of a
            // folder of ours that was never made.
            QStringList lines;
            QString said;
            for (const QString &line : reportedLines(m_output)) {
                if (line.contains(stagingName))
                    said = line;
                else
                    lines << line;
            }
            lines << u"传输失败："_s
                         + TransferStaging::unwritableFolder(answer && answer->unwritable ? answer->staging : folder,
                                                             said, true);
            return fail(lines.join(u'\n'));
        }
        return fail(withReport(failureSentence(exitStatus)));
    }
    if (!m_leftovers.isEmpty())
        TransferLeftovers().drop(m_server.id, TransferStaging::removedFrom(m_stdout));
    m_namedTarget = !answer->folderDestination;
    m_targetFolder = m_namedTarget ? TransferStaging::parentOf(destination()) : destination();
    m_staging = answer->staging;
    if (m_cancelled) {
        m_pendingFailure = failureMessage(m_server, 15);
        return removeRemoteStaging(false);
    }
    m_output.clear();
    if (const auto started = startScp(); !started) {
        m_pendingFailure = started.error();
        removeRemoteStaging(false);
    }
}

void FileTransferTask::copied(int exitStatus)
{
    // Nothing more is asked: the session's next line is the placing's.
    m_arrivalPoll.stop();
    const bool download = m_batch.direction == TransferDirection::download;
    // A cancel that came after scp had copied everything changes nothing.
    bool complete = exitStatus == 0;
    if (!complete && !m_cancelled && m_batch.recursive && exitStatus == 1) {
        const QStringList lines = reportedLines(m_output);
        if (onlyEntriesSkipped(lines)) {
            complete = true;
            m_skipNote = leftOutNote(reportLines());
        }
    }
    if (!complete) {
        // A terminated copy is said by its status alone; one that failed on
        // its own keeps scp's reason, cancelled or not.
        const bool stopped = m_cancelled && exitStatus == terminatedStatus;
        QString failure = stopped ? failureMessage(m_server, exitStatus) : withReport(failureSentence(exitStatus));
        // A copy that failed on its own may have filled the target's disk:
        // asked while its partial copy still takes the room.
        const bool askSpace = !stopped && exitStatus != connectionFailedStatus;
        if (download) {
            if (askSpace && TargetSpace::localIsFull(m_targetFolder))
                failure += u'\n' + TransferStaging::placeFailure(plainTarget(), ENOSPC, false);
            TransferStaging::removeLocal(m_staging);
            forgetLocalStaging(m_staging);
            m_staging.clear();
            return fail(failure);
        }
        m_pendingFailure = failure;
        return removeRemoteStaging(askSpace);
    }
    if (download) {
        // Writing into a file copies it: off the GUI thread. What the
        // placing leaves to do comes after it was reported, also off it.
        // A cancel now changes nothing.
        setStep(Step::place);
        m_placingLocally = true;
        waitForLocalPlacingAtQuit();
        const bool named = m_namedTarget;
        const QString staged = stagedTarget();
        const QString target = named ? destination() : m_targetFolder;
        auto aftermath = std::make_shared<PlacingAftermath>();
        aftermath->staging = m_staging;
        QtConcurrent::run(&localPlacings(), [named, staged, target, aftermath] {
            bool kept = false;
            auto placed = named ? TransferStaging::placeLocal(staged, target, &aftermath->replaced, &kept)
                                : TransferStaging::placeLocalEntries(aftermath->staging, target, &aftermath->replaced,
                                                                     &kept);
            // A damaged file's full copy stays where the sentence says.
            if (kept)
                aftermath->staging.clear();
            return placed;
        }).then(this, [this, aftermath](const std::expected<void, QString> &placed) mutable {
            m_placingLocally = false;
            setStep(Step::none);
            // Emptied now, and removed right after (a damaged file's full
            // copy stays: the user's).
            forgetLocalStaging(std::exchange(m_staging, QString()));
            if (!placed)
                fail(u"传输失败："_s + placed.error());
            else
                succeed(m_skipNote);
            localPlacings().start([aftermath = std::move(aftermath)]() mutable { aftermath.reset(); });
        });
        return;
    }
    m_output.clear();
    // The session that made the staging folder places the copy itself.
    m_endRead = false;
    if (std::exchange(m_sessionWaits, false)) {
        m_stdout.clear();
        setStep(Step::place);
        m_session.writeInput("\n");
        return;
    }
    QList<std::pair<QString, QString>> moves;
    if (m_namedTarget) {
        const QString name = PathText::lastComponent(destination());
        moves.push_back({PathText::joined(m_staging, name), destination()});
    } else {
        for (const QString &source : sources()) {
            const QString name = PathText::lastComponent(source);
            moves.push_back({PathText::joined(m_staging, name), PathText::joined(m_targetFolder, name)});
        }
    }
    if (const auto started = startRemote(Step::place, TransferStaging::remotePlaceCommand(m_staging, moves));
        !started) {
        const QString left = leftBehind();
        m_staging.clear();
        fail(started.error() + left);
    }
}

void FileTransferTask::removeRemoteStaging(bool probeSpace)
{
    m_probedSpace = probeSpace;
    // A session that still waits removes it at the end of its input, and
    // probes the space on the way.
    if (std::exchange(m_sessionWaits, false)) {
        m_stdout.clear();
        setStep(Step::cleanup);
        m_session.closeInput();
        return;
    }
    const QString cleanup = TransferStaging::remoteCleanupCommand({m_staging});
    if (!startRemote(Step::cleanup,
                     probeSpace ? TargetSpace::remoteProbeCommand(m_targetFolder) + u"; "_s + cleanup : cleanup)) {
        const QString left = leftBehind();
        m_staging.clear();
        fail(m_pendingFailure.value_or(QString()) + left);
    }
}

void FileTransferTask::placed(int exitStatus)
{
    const auto report = TransferStaging::placingReportFrom(m_stdout);
    if (report.status)
        return endPlacing(report, exitStatus == 0 || exitStatus == 1);
    // Cut after the placing was told to begin: the server places anyway.
    // A run of its own asks how it ended before the row says anything.
    if (exitStatus == connectionFailedStatus) {
        m_pendingFailure = withReport(failureSentence(exitStatus));
        m_output.clear();
        if (startRemote(Step::outcome, TransferStaging::remoteOutcomeCommand(m_staging)))
            return;
        const QString left = leftBehind();
        m_staging.clear();
        return fail(*m_pendingFailure + left);
    }
    if (exitStatus == 0 || exitStatus == 1)
        m_staging.clear();
    if (exitStatus == 0)
        return succeed(m_skipNote);
    if (exitStatus == 1)
        return fail(withReport(u"传输失败：副本未能放到 "_s + destination()));
    const QString left = leftBehind();
    m_staging.clear();
    fail(withReport(failureSentence(exitStatus)) + left);
}

qint64 FileTransferTask::roomForHeld(const ServerProfile &server) const
{
    if (const auto hold = serverHolds().constFind(server.id); hold == serverHolds().cend() || hold->hasExpired())
        return 0;
    qint64 bytes = 0;
    for (const QString &source : sources()) {
        const QFileInfo info(source);
        if (!info.isDir()) {
            bytes += info.size();
            continue;
        }
        for (QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
             it.hasNext();)
            bytes += it.nextFileInfo().size();
    }
    return std::max<qint64>(bytes, 1);
}

void FileTransferTask::endPlacing(const TransferStaging::PlacingReport &report, bool folderGone)
{
    // The next upload there waits for the hold where room is short.
    if (report.held) {
        serverHolds().removeIf([](QHash<QUuid, QDeadlineTimer>::iterator hold) { return hold->hasExpired(); });
        serverHolds().insert(m_server.id, QDeadlineTimer(std::chrono::seconds(ReplacedFiles::heldSeconds) + heldMarginMs));
    }
    // A run that ended before its folder went left the placing's result
    // there: removed by the next transfer. A damaged file's full copy
    // stays for the user.
    if (!folderGone && !report.damaged)
        TransferLeftovers().add(m_server.id, m_staging);
    m_staging.clear();
    if (report.status == 0)
        return succeed(m_skipNote);
    if (report.failures.isEmpty())
        return fail(withReport(u"传输失败：副本未能放到 "_s + destination()));
    fail(u"传输失败："_s + TransferStaging::failureText(report.failures));
}

void FileTransferTask::outcomeAsked(int exitStatus)
{
    const auto [outcome, report] = TransferStaging::remoteOutcomeFrom(m_stdout);
    const QString cut = m_pendingFailure.value_or(QString());
    switch (outcome) {
    case TransferStaging::RemoteOutcome::reported: return endPlacing(report, true);
    case TransferStaging::RemoteOutcome::gone:
        m_staging.clear();
        return fail(cut + u"\n副本没有放到 "_s + destination() + u"。"_s);
    case TransferStaging::RemoteOutcome::unfinished:
    case TransferStaging::RemoteOutcome::unknown:
        break;
    }
    if (exitStatus != 0)
        m_output.clear();
    const QString left = leftBehind();
    m_staging.clear();
    fail(cut + left);
}

QString FileTransferTask::leftBehind() const
{
    if (m_staging.isEmpty() || m_batch.direction == TransferDirection::download)
        return {};
    TransferLeftovers().add(m_server.id, m_staging);
    return u"\n服务器上留下了部分副本："_s + m_staging + u"（下次传输时删除）"_s;
}

void FileTransferTask::succeed(const std::optional<QString> &note)
{
    setProgress(1);
    endBatch({true, note});
}

void FileTransferTask::endBatch(const Outcome &outcome)
{
    m_arrivalPoll.stop();
    dropPassword();
    setStep(Step::none);
    // A cancel or a lost connection may have left a master that hangs: the
    // next batch logs in afresh.
    if (!m_keepsSharedLogin || m_cancelled || m_loginLost)
        m_login.close();
    setRunning(false);
    setComplete(outcome.succeeded);
    // A success's note is the completion's, not an error.
    setErrorMessage(outcome.succeeded ? std::nullopt : outcome.message);
    Completion completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(outcome);
}

void FileTransferTask::endSharedLogin()
{
    if (!m_isRunning)
        m_login.close();
}

void FileTransferTask::dropPassword()
{
    SecretWipe::wipe(m_password);
    m_client.discardPassword();
    m_session.discardPassword();
}

void FileTransferTask::setStep(Step step)
{
    const bool wasPlacing = isPlacing();
    m_step = step;
    if (isPlacing() != wasPlacing)
        Q_EMIT isPlacingChanged(isPlacing());
}

void FileTransferTask::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

void FileTransferTask::setComplete(bool complete)
{
    if (m_isComplete == complete)
        return;
    m_isComplete = complete;
    Q_EMIT isCompleteChanged();
}

void FileTransferTask::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void FileTransferTask::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}
