#include "RemoteEditTransport.h"

#include "FileTransferTask.h"
#include "RemoteEditReview.h"
#include "ScpCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The status of a copy that SIGTERM ended.
constexpr int terminatedStatus = 15;

QString busyMessage() { return u"另一个编辑传输正在进行。"_s; }

// Monotonic and counting on while the machine sleeps.
std::chrono::nanoseconds bootClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// One mkdir that fails when the name exists: the temporary folder is
// shared with every other user of the machine.
RemoteEditResult<QString> makeTemporaryFolder()
{
    const QString folder = RemoteEditTransport::temporaryFolderPrefix()
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::unexpected(RemoteEditError::systemFailure(u"无法创建临时文件夹"_s, errno));
    return folder;
}

// A download arrives in a staging folder beside its target before it
// takes the target's name: the folder's files are what grows.
qint64 largestFileIn(const QString &folder)
{
    qint64 largest = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info{};
        if (::lstat(QFile::encodeName(it.next()).constData(), &info) == 0)
            largest = std::max<qint64>(largest, info.st_size);
    }
    return largest;
}

void removeFolder(const QString &folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

// Created here and nowhere else: O_EXCL, and no link followed.
std::expected<void, int> writeExclusively(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
        written += n;
    }
    if (::close(fd) != 0)
        return std::unexpected(errno);
    return {};
}

// scp names the files it copies, and ours are private temporary ones
// whose place means nothing to the user (the draft, or the copy read).
QString withoutLocalPaths(QString message, const QString &localFile, const QString &folder)
{
    const QString name = localFile.endsWith(u"/draft"_s) ? u"草稿"_s : u"本机副本"_s;
    message.replace(localFile, name);
    if (!folder.isEmpty())
        message.replace(folder, u"本机临时文件夹"_s);
    return message;
}

} // namespace

struct RemoteEditTransport::Copy {
    FileTransferTask *task = nullptr;
    QTimer watchdog;
    std::chrono::nanoseconds started{};
    std::optional<QString> stopMessage;
    bool cancelled = false; // cancel() terminated it
    ServerProfile server;
    QString localFile;
    QString folder;
    CancellationToken token;
    int cancelHandler = 0;
    CopyCompletion completion;
};

RemoteEditTransport::RemoteEditTransport(QObject *parent)
    : QObject(parent)
{
}

RemoteEditTransport::~RemoteEditTransport()
{
    if (m_active) {
        m_active->token.removeHandler(m_active->cancelHandler);
        // The task goes with us and kills scp; the folder must not stay.
        delete m_active->task;
        removeFolder(m_active->folder);
    }
}

QString RemoteEditTransport::temporaryFolderPrefix() { return QDir::tempPath() + u"/Quellmark-Edit-"_s; }

bool RemoteEditTransport::validPath(const QString &path)
{
    if (!path.startsWith(u'/') || path.endsWith(u'/'))
        return false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        char32_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(path[i], path[i + 1]);
            ++i;
        }
        // A lone surrogate cannot reach scp as UTF-8 either.
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate)
            return false;
    }
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    return !pieces.contains(u"."_s) && !pieces.contains(u".."_s);
}

void RemoteEditTransport::read(const ServerProfile &server, const std::optional<QString> &password,
                               const QString &path, const CancellationToken &token, ReadCompletion completion)
{
    QPointer<RemoteEditTransport> self(this);
    const auto deliver = [self, completion](const RemoteEditResult<QString> &result) {
        QTimer::singleShot(0, self, [completion, result] { completion(result); });
    };
    if (!validPath(path))
        return deliver(std::unexpected(RemoteEditError::message(u"远程文件路径不可用于安全编辑。"_s)));
    const auto folder = makeTemporaryFolder();
    if (!folder)
        return deliver(std::unexpected(folder.error()));
    const QString target = *folder + u"/snapshot"_s;
    if (const auto made = writeExclusively(target, {}); !made) {
        removeFolder(*folder);
        return deliver(std::unexpected(RemoteEditError::systemFailure(u"无法创建临时文件"_s, made.error())));
    }
    transfer(server, password, TransferDirection::download, ScpCommand::escapedRemoteSource(path), target, *folder,
             token, [deliver, target, folder = *folder](const RemoteEditResult<void> &copied) {
                 RemoteEditResult<QString> result = copied ? RemoteEditReview::readSnapshot(target)
                                                           : RemoteEditResult<QString>(std::unexpected(copied.error()));
                 removeFolder(folder);
                 deliver(result);
             });
}

void RemoteEditTransport::upload(const QString &text, const ServerProfile &server,
                                 const std::optional<QString> &password, const QString &path,
                                 const CancellationToken &token, UploadCompletion completion)
{
    QPointer<RemoteEditTransport> self(this);
    const auto deliver = [self, completion](const RemoteEditResult<void> &result) {
        QTimer::singleShot(0, self, [completion, result] { completion(result); });
    };
    const QByteArray bytes = text.toUtf8();
    if (!validPath(path) || bytes.size() > RemoteEditReview::maximumBytes || text.contains(QChar(0)))
        return deliver(std::unexpected(RemoteEditError::message(u"路径或文本无效（最大 2 MB）。"_s)));
    const auto folder = makeTemporaryFolder();
    if (!folder)
        return deliver(std::unexpected(folder.error()));
    const QString draft = *folder + u"/draft"_s;
    if (const auto written = writeExclusively(draft, bytes); !written) {
        removeFolder(*folder);
        return deliver(std::unexpected(RemoteEditError::systemFailure(u"无法写入草稿文件"_s, written.error())));
    }
    transfer(server, password, TransferDirection::upload, path, draft, *folder, token,
             [deliver, folder = *folder](const RemoteEditResult<void> &copied) {
                 removeFolder(folder);
                 deliver(copied);
             });
}

void RemoteEditTransport::transfer(const ServerProfile &server, const std::optional<QString> &password,
                                   TransferDirection direction, const QString &remotePath, const QString &localFile,
                                   const QString &folder, const CancellationToken &token, CopyCompletion completion)
{
    if (m_busy)
        return completion(std::unexpected(RemoteEditError::message(busyMessage())));
    if (token.isCancelled())
        return completion(std::unexpected(RemoteEditError::cancellation()));

    m_active = std::make_unique<Copy>();
    Copy &copy = *m_active;
    copy.task = new FileTransferTask(this);
    copy.localFile = localFile;
    copy.server = server;
    copy.folder = folder;
    copy.token = token;
    copy.completion = std::move(completion);
    setBusy(true);

    copy.started = bootClock();
    copy.watchdog.setInterval(pollInterval);
    connect(&copy.watchdog, &QTimer::timeout, this, &RemoteEditTransport::poll);
    copy.watchdog.start();

    FileTransferTask *task = copy.task;
    const bool download = direction == TransferDirection::download;
    ScpCommand::Batch batch;
    batch.direction = direction;
    if (download) {
        batch.remotePaths = {remotePath};
        batch.localDestination = localFile;
    } else {
        batch.localPaths = {localFile};
        batch.remoteDestination = remotePath;
    }
    task->startBatch(server, password, batch, [this](const FileTransferTask::Outcome &outcome) {
        copyEnded(outcome.succeeded, outcome.message);
    });
    // scp could not be started: the copy has already ended.
    if (!m_active || m_active->task != task)
        return;
    // Registered once scp runs, so a cancellation from just before still
    // reaches it.
    QPointer<FileTransferTask> guard(task);
    const int handler = token.onCancel([guard] {
        if (guard)
            guard->cancel();
    });
    if (m_active && m_active->task == task)
        m_active->cancelHandler = handler;
}

void RemoteEditTransport::poll()
{
    if (!m_active || m_active->stopMessage)
        return;
    Copy &copy = *m_active;
    if (largestFileIn(copy.folder) > RemoteEditReview::maximumBytes)
        copy.stopMessage = u"文件超过 2 MB，已停止。"_s;
    else if (bootClock() - copy.started > m_timeLimit)
        copy.stopMessage = u"文件传输超时，请检查连接后重试。"_s;
    if (copy.stopMessage) {
        copy.watchdog.stop();
        copy.task->cancel();
    }
}

void RemoteEditTransport::cancel()
{
    if (!m_active)
        return;
    m_active->cancelled = true;
    m_active->watchdog.stop();
    m_active->task->cancel();
}

void RemoteEditTransport::copyEnded(bool success, const std::optional<QString> &message)
{
    if (!m_active)
        return;
    std::unique_ptr<Copy> copy = std::move(m_active);
    copy->watchdog.stop();
    copy->token.removeHandler(copy->cancelHandler);
    // We are inside the task's own completion.
    copy->task->deleteLater();
    setBusy(false);

    // scp may have ended on its own just before a stop reached it (the
    // runner then reports its own status, not the termination's): a copy
    // that finished stays finished, and one that failed keeps its reason.
    const bool terminated = message == FileTransferTask::failureMessage(copy->server, terminatedStatus);
    RemoteEditResult<void> result;
    if (success)
        result = {};
    else if (copy->token.isCancelled())
        result = std::unexpected(RemoteEditError::cancellation());
    else if (copy->stopMessage)
        result = std::unexpected(RemoteEditError::message(*copy->stopMessage));
    else if (copy->cancelled && terminated)
        result = std::unexpected(RemoteEditError::message(u"编辑传输已取消。"_s));
    else
        result = std::unexpected(RemoteEditError::message(withoutLocalPaths(message.value_or(u"文件传输失败。"_s),
                                                                           copy->localFile, copy->folder)));
    copy->completion(result);
}

void RemoteEditTransport::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}
