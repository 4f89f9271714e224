#include "FileTransferTask.h"

#include "PasswordPrompt.h"

#include "PathText.h"
#include "SSHArguments.h"
#include "ScpCommand.h"
#include "SecretWipe.h"
#include "TargetSpace.h"
#include "TerminalTextCleaner.h"
#include "TransferStaging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Enough for every line a failed batch prints; a long one keeps its end.
constexpr qsizetype outputLimit = 64 * 1024;
constexpr qsizetype reportedLineLimit = 20;
// The status of a run that terminate() ended.
constexpr int terminatedStatus = 15;
// The status of an ssh (or scp) that could not log in or lost its
// connection.
constexpr int connectionFailedStatus = 255;

// Removes a remote staging folder after its task is gone: the client lives
// on (answering the password) until the run ends.
void cleanUpDetached(const ServerProfile &server, const std::optional<QString> &password, const QString &staging)
{
    const auto arguments = SSHArguments::make(server, true);
    if (!arguments || !QCoreApplication::instance())
        return;
    auto *client = new BackgroundClient(QCoreApplication::instance());
    client->setSeparateStandardOutput(true);
    client->setPasswordAnswer(server, password);
    QObject::connect(client, &BackgroundClient::finished, client, &QObject::deleteLater);
    if (!client->startRemoteCommand(*arguments, TransferStaging::remoteCleanupCommand(staging)))
        client->deleteLater();
}

} // namespace

FileTransferTask::FileTransferTask(QObject *parent)
    : QObject(parent)
{
    // The progress meter is read from the text as received: its "NN%" holds
    // no escape sequence, and a carriage return only separates updates.
    connect(&m_client, &BackgroundClient::rawTextReceived, this, [this](const QString &text) {
        m_output += text;
        if (m_output.size() > outputLimit)
            m_output.remove(0, m_output.size() - outputLimit);
        if (m_step != Step::copy)
            return;
        if (const auto value = ScpCommand::progressIn(text))
            setProgress(*value);
    });
    connect(&m_client, &BackgroundClient::standardOutputReceived, this,
            [this](const QByteArray &bytes) {
                // Only the last line counts: a login script may print first.
                m_stdout = (m_stdout + bytes).right(256);
            });
    connect(&m_client, &BackgroundClient::finished, this, &FileTransferTask::handleExit);
}

FileTransferTask::~FileTransferTask()
{
    if (m_isRunning && !m_staging.isEmpty()) {
        if (m_batch.direction == TransferDirection::download) {
            TransferStaging::removeLocal(m_staging);
        } else if (m_step == Step::place || m_step == Step::cleanup) {
            // Placing is under way or done: let it end.
            m_client.detach();
        } else {
            cleanUpDetached(m_server, m_password, m_staging);
        }
    }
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
    m_skipNote.reset();
    setErrorMessage(std::nullopt);
    setComplete(false);
    setProgress(0);
    setRunning(true);

    // A profile the command line refuses fails here, before anything is
    // made on either side.
    if (const auto checked = ScpCommand::arguments(server, {}); !checked)
        return fail(checked.error());
    m_password = password;

    if (download) {
        // The target folder is this machine's: decide here.
        m_namedTarget = !QFileInfo(destination()).isDir();
        m_targetFolder = m_namedTarget ? TransferStaging::parentOf(destination()) : destination();
        const auto staging = TransferStaging::makeLocalFolder(m_targetFolder);
        if (!staging)
            return fail(u"传输失败："_s + staging.error());
        m_staging = *staging;
        if (const auto started = startScp(); !started) {
            TransferStaging::removeLocal(m_staging);
            m_staging.clear();
            return fail(started.error());
        }
        return;
    }
    m_staging = TransferStaging::newFolderName(); // a name until the server made it
    if (const auto started = startRemote(Step::prepare,
                                         TransferStaging::remotePrepareCommand(destination(), m_staging));
        !started) {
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
    const auto arguments = ScpCommand::arguments(m_server, batch);
    if (!arguments)
        return std::unexpected(arguments.error());
    m_step = Step::copy;
    m_client.setSeparateStandardOutput(false);
    // The client drops the password once written, when scp ends or when it
    // cannot start; the task hands it over again for each run.
    m_client.setPasswordAnswer(m_server, m_password);
    return m_client.start(QString::fromLatin1(BackgroundClient::scpProgram), *arguments);
}

std::expected<void, QString> FileTransferTask::startRemote(Step step, const QString &command)
{
    const auto arguments = SSHArguments::make(m_server, true);
    if (!arguments)
        return std::unexpected(arguments.error());
    m_step = step;
    m_stdout.clear();
    m_client.setSeparateStandardOutput(true);
    m_client.setPasswordAnswer(m_server, m_password);
    return m_client.startRemoteCommand(*arguments, command);
}

const QStringList &FileTransferTask::sources() const
{
    return m_batch.direction == TransferDirection::download ? m_batch.remotePaths : m_batch.localPaths;
}

const QString &FileTransferTask::destination() const
{
    return m_batch.direction == TransferDirection::download ? m_batch.localDestination : m_batch.remoteDestination;
}

QString FileTransferTask::stagedTarget() const
{
    return m_namedTarget ? PathText::joined(m_staging, PathText::lastComponent(destination())) : m_staging;
}

bool FileTransferTask::isPlacing() const { return m_step == Step::place; }

void FileTransferTask::cancel()
{
    if (!m_isRunning)
        return;
    m_cancelled = true;
    // A copy being placed is let finish: stopping a rename half-way is
    // what would damage the target.
    if (m_step == Step::prepare || m_step == Step::copy)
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
    for (QString line : output.split(breaks, Qt::SkipEmptyParts)) {
        // Nothing typed after a prompt is kept, whatever the prompt said.
        line = PasswordPrompt::withoutAnswer(TerminalTextCleaner::clean(line)).trimmed();
        if (line.startsWith(scpPrefix))
            line = u"scp: "_s + line.mid(scpPrefix.size());
        if (line.isEmpty() || line.contains(meter) || line.endsWith(u"password:"_s, Qt::CaseInsensitive)
            || line.startsWith(u"Warning: Permanently added"_s) || seen.contains(line))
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
    if (const auto prompt = m_client.unansweredPrompt())
        return u"传输失败："_s + *prompt;
    // ssh's own last words say why the connection failed or went away
    // ("Connection closed by …", "Permission denied …"): they, not the
    // bare status, are the sentence.
    if (exitStatus == connectionFailedStatus) {
        const QStringList lines = reportedLines(m_output);
        // ssh's line, not scp's "Connection closed" after it.
        const auto own = std::ranges::find_if(lines.crbegin(), lines.crend(),
                                              [](const QString &line) { return !line.startsWith(u"scp: "_s); });
        if (own != lines.crend())
            return u"传输失败："_s + *own + sshAddHint(m_server, exitStatus);
        if (!lines.isEmpty())
            return u"传输失败："_s + lines.last() + sshAddHint(m_server, exitStatus);
    }
    return failureMessage(m_server, exitStatus);
}

QString FileTransferTask::withReport(const QString &sentence) const
{
    QStringList lines = reportedLines(m_output);
    // Paths inside the staging folder mean the target's.
    if (!m_staging.isEmpty()) {
        const QString staged = stagedTarget();
        const QString target = m_namedTarget ? destination() : m_targetFolder;
        for (QString &line : lines)
            line.replace(staged, target);
    }
    return lines.isEmpty() ? sentence : sentence + u'\n' + lines.join(u'\n');
}

void FileTransferTask::handleExit(int exitStatus)
{
    switch (std::exchange(m_step, Step::none)) {
    case Step::prepare: return prepared(exitStatus);
    case Step::copy: return copied(exitStatus);
    case Step::place: return placed(exitStatus);
    case Step::cleanup:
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
    const QByteArray answer = m_stdout.trimmed().split('\n').last().trimmed();
    if (exitStatus != 0 || (answer != "D" && answer != "F")) {
        m_staging.clear();
        if (m_cancelled)
            return fail(failureMessage(m_server, exitStatus));
        if (exitStatus == 0)
            return fail(u"传输失败：服务器没有按预期回答。"_s);
        const QString folder = TransferStaging::parentOf(destination());
        if (exitStatus == TransferStaging::remoteFolderMissing)
            return fail(u"传输失败：远程文件夹不存在："_s + folder);
        if (exitStatus == TransferStaging::remoteFolderUnwritable)
            return fail(withReport(u"传输失败：无法在远程文件夹中写入："_s + folder));
        return fail(withReport(failureSentence(exitStatus)));
    }
    m_namedTarget = answer == "F";
    m_targetFolder = m_namedTarget ? TransferStaging::parentOf(destination()) : destination();
    m_staging = PathText::joined(m_targetFolder, m_staging);
    if (m_cancelled) {
        m_pendingFailure = failureMessage(m_server, 15);
        if (!startRemote(Step::cleanup, TransferStaging::remoteCleanupCommand(m_staging)))
            endBatch({false, m_pendingFailure});
        return;
    }
    m_output.clear();
    if (const auto started = startScp(); !started) {
        m_pendingFailure = started.error();
        if (!startRemote(Step::cleanup, TransferStaging::remoteCleanupCommand(m_staging)))
            endBatch({false, m_pendingFailure});
    }
}

void FileTransferTask::copied(int exitStatus)
{
    const bool download = m_batch.direction == TransferDirection::download;
    // A cancel that came after scp had copied everything changes nothing.
    bool complete = exitStatus == 0;
    if (!complete && !m_cancelled && m_batch.recursive && exitStatus == 1) {
        const QStringList lines = reportedLines(m_output);
        if (onlyEntriesSkipped(lines)) {
            complete = true;
            m_skipNote = withReport(u"部分项目未复制："_s);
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
                failure += u'\n' + TargetSpace::localFullSentence;
            TransferStaging::removeLocal(m_staging);
            m_staging.clear();
            return fail(failure);
        }
        m_pendingFailure = failure;
        m_probedSpace = askSpace;
        const QString cleanup = TransferStaging::remoteCleanupCommand(m_staging);
        if (!startRemote(Step::cleanup,
                         askSpace ? TargetSpace::remoteProbeCommand(m_targetFolder) + u"; "_s + cleanup : cleanup)) {
            m_staging.clear();
            fail(failure);
        }
        return;
    }
    if (download) {
        const auto placedLocally =
            m_namedTarget ? TransferStaging::placeLocal(stagedTarget(), destination())
                          : TransferStaging::placeLocalEntries(m_staging, m_targetFolder);
        TransferStaging::removeLocal(m_staging);
        m_staging.clear();
        if (!placedLocally)
            return fail(u"传输失败："_s + placedLocally.error());
        return succeed(m_skipNote);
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
    m_output.clear();
    if (const auto started = startRemote(Step::place, TransferStaging::remotePlaceCommand(m_staging, moves));
        !started) {
        m_staging.clear();
        fail(started.error());
    }
}

void FileTransferTask::placed(int exitStatus)
{
    m_staging.clear(); // the placing run removed it
    if (exitStatus == 0)
        return succeed(m_skipNote);
    if (exitStatus == 1)
        return fail(withReport(u"传输失败：副本未能放到 "_s + destination()));
    fail(withReport(failureSentence(exitStatus)));
}

void FileTransferTask::succeed(const std::optional<QString> &note)
{
    setProgress(1);
    endBatch({true, note});
}

void FileTransferTask::endBatch(const Outcome &outcome)
{
    dropPassword();
    m_step = Step::none;
    setRunning(false);
    setComplete(outcome.succeeded);
    // A success's note is the completion's, not an error.
    setErrorMessage(outcome.succeeded ? std::nullopt : outcome.message);
    Completion completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(outcome);
}

void FileTransferTask::dropPassword()
{
    SecretWipe::wipe(m_password);
    m_client.discardPassword();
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
