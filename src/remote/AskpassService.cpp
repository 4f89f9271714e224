#include "AskpassService.h"

#include "AskpassWire.h"
#include "ClientPrograms.h"
#include "FileDescriptor.h"
#include "ProcessDescriptor.h"
#include "RuntimeFolder.h"
#include "SecretWipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An askpass that connects and then says nothing is dropped after this.
constexpr int questionWaitMs = 30000;
// How far up from an askpass a watched client is looked for: ssh, a
// ProxyCommand's shell, the hop's ssh, and so on.
constexpr int ancestryLimit = 16;

// The parent of pid, from /proc/PID/stat ("pid (comm) state ppid ...",
// comm may hold blanks and parentheses).
qint64 parentOf(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}

QString executableOf(qint64 pid)
{
    return QFileInfo(u"/proc/"_s + QString::number(pid) + u"/exe"_s).symLinkTarget();
}

QString procPath(qint64 pid, const QString &entry) { return u"/proc/"_s + QString::number(pid) + u'/' + entry; }

// The file itself (a /proc link followed to what it names): its device
// and inode, which no renaming or second path changes.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_mode};
}

// The program that connected is our askpass, as the file beside the
// application is now, not merely a program of that name.
bool isOurAskpass(qint64 pid)
{
    const auto running = identityOf(procPath(pid, u"exe"_s));
    const auto ours = identityOf(AskpassService::programPath());
    return running && ours && running->sameFile(*ours);
}

bool readsOnly(qint64 pid, const QString &fd)
{
    QFile info(procPath(pid, u"fdinfo/"_s + fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : info.read(4096).split('\n')) {
        if (line.startsWith("flags:")) {
            bool ok = false;
            const int flags = line.mid(6).trimmed().toInt(&ok, 8);
            return ok && (flags & O_ACCMODE) == O_RDONLY;
        }
    }
    return false;
}

// ssh starts its askpass with its own standard input and a pipe of its own
// for the answer, which it alone reads. A program that ssh runs otherwise
// and that runs our askpass in turn (a ProxyCommand, a LocalCommand, a
// Match exec) has ssh's connection pipes there, or ssh's own output, or
// /dev/null: an answer would land in the connection or on the screen.
bool answerReachesOnly(qint64 askpass, qint64 asker)
{
    const auto input = identityOf(procPath(askpass, u"fd/0"_s));
    const auto askerInput = identityOf(procPath(asker, u"fd/0"_s));
    const auto output = identityOf(procPath(askpass, u"fd/1"_s));
    if (!input || !askerInput || !input->sameFile(*askerInput) || !output || !S_ISFIFO(output->mode))
        return false;
    const QString fds = procPath(asker, u"fd"_s);
    for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        const auto held = identityOf(fds + u'/' + fd);
        if (held && held->sameFile(*output) && readsOnly(asker, fd))
            return true;
    }
    return false;
}

void setVariable(QStringList &environment, const QString &name, const QString &value)
{
    const QString prefix = name + u'=';
    environment.removeIf([&prefix](const QString &entry) { return entry.startsWith(prefix); });
    environment << prefix + value;
}

bool addressOf(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (std::size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    return true;
}

// Sockets that an application killed before it could remove them left in
// the folder: nobody listens there any more. Another running instance's
// answers and stays.
void removeDeadSockets(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList({u"qm-askpass-*"_s}, QDir::System)) {
        const QString path = folder + u'/' + name;
        struct stat info{};
        sockaddr_un address{};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode)
            || info.st_uid != ::geteuid() || !addressOf(path, address))
            continue;
        FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe && ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            && errno == ECONNREFUSED)
            QFile::remove(path);
    }
}

QPointer<AskpassService> &madeService()
{
    static QPointer<AskpassService> service;
    return service;
}

} // namespace

// One askpass's question, read until it shuts its side.
class AskpassService::Connection : public QObject
{
public:
    Connection(int fd, qint64 pid, QObject *parent)
        : QObject(parent), m_fd(fd), m_pid(pid), m_notifier(fd, QSocketNotifier::Read, this)
    {
        m_timeout.setSingleShot(true);
        m_timeout.start(questionWaitMs);
        connect(&m_timeout, &QTimer::timeout, this, [this] { deleteLater(); });
    }

    int fd() const { return m_fd.get(); }
    qint64 pid() const { return m_pid; }
    QSocketNotifier &notifier() { return m_notifier; }
    const QByteArray &question() const { return m_question; }

    // False once the question is whole (or the connection is bad).
    bool read(bool &whole)
    {
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n < 0)
                return false;
            if (n == 0) {
                whole = true;
                return false;
            }
            m_question.append(buffer, n);
            if (std::size_t(m_question.size()) > AskpassWire::questionLimit)
                return false;
        }
    }

    void reply(QByteArray bytes)
    {
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            // The askpass may be gone already: no SIGPIPE for us.
            const ssize_t n = ::send(m_fd.get(), data, std::size_t(left), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        SecretWipe::wipe(bytes);
    }

private:
    FileDescriptor m_fd;
    qint64 m_pid;
    QSocketNotifier m_notifier;
    QTimer m_timeout;
    QByteArray m_question;
};

// An askpass that asks the user: its process descriptor turns readable
// when it ends.
class AskpassService::AskerEnd : public QObject
{
public:
    AskerEnd(FileDescriptor process, std::function<void()> done, QObject *parent)
        : QObject(parent), m_process(std::move(process)), m_done(std::move(done)),
          m_notifier(m_process.get(), QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            m_notifier.setEnabled(false);
            deleteLater();
            // The callback may end the run, and with it our watch.
            const auto done = std::exchange(m_done, {});
            done();
        });
    }

private:
    FileDescriptor m_process;
    std::function<void()> m_done;
    QSocketNotifier m_notifier;
};

AskpassService::Watch::Watch(Watch &&other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)), m_id(std::exchange(other.m_id, 0))
{
}

AskpassService::Watch &AskpassService::Watch::operator=(Watch &&other) noexcept
{
    if (this != &other) {
        reset();
        m_pid = std::exchange(other.m_pid, 0);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void AskpassService::Watch::reset()
{
    if (m_id != 0) {
        if (AskpassService *service = madeService())
            service->unwatch(m_pid, m_id);
    }
    m_pid = 0;
    m_id = 0;
}

QString AskpassService::programPath()
{
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1StringView(AskpassWire::programName);
}

AskpassService *AskpassService::instance() { return obtain().value_or(nullptr); }

std::expected<AskpassService *, QString> AskpassService::obtain()
{
    QPointer<AskpassService> &service = madeService();
    if (service)
        return service.data();
    // Nothing is remembered of a try that made nothing: the folder may be
    // fit by the next run.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return std::unexpected(u"程序尚未启动"_s);
    if (!QFileInfo(programPath()).isExecutable())
        return std::unexpected(u"程序旁边没有可运行的 "_s + QLatin1StringView(AskpassWire::programName));
    const auto folder = RuntimeFolder::privatePath();
    if (!folder)
        return std::unexpected(folder.error());
    removeDeadSockets(*folder);
    const QString path = *folder + u"/qm-askpass-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
    sockaddr_un address{};
    if (!addressOf(path, address))
        return std::unexpected(u"运行时目录 "_s + *folder + u" 的路径太长，放不下套接字"_s);
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The folder already keeps everybody else out; the socket itself too.
    const mode_t oldMask = ::umask(077);
    const bool bound = listener && ::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(oldMask);
    if (!bound || ::listen(listener.get(), 16) != 0)
        return std::unexpected(u"无法在运行时目录 "_s + *folder + u" 中建立套接字（"_s
                               + QString::fromLocal8Bit(std::strerror(bound ? errno : bindError)) + u"）"_s);
    service = new AskpassService(listener.release(), path, app);
    return service.data();
}

AskpassService::AskpassService(int listener, QString path, QObject *parent)
    : QObject(parent), m_listener(listener), m_path(std::move(path))
{
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AskpassService::accept);
}

AskpassService::~AskpassService()
{
    ::close(m_listener);
    QFile::remove(m_path);
}

QStringList AskpassService::environment(QStringList base) const
{
    setVariable(base, u"SSH_ASKPASS"_s, programPath());
    setVariable(base, u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
    setVariable(base, QString::fromLatin1(AskpassWire::socketVariable), m_path);
    return base;
}

QStringList AskpassService::environment() const
{
    QStringList base;
    for (char **entry = environ; entry && *entry; ++entry)
        base << QString::fromLocal8Bit(*entry);
    return environment(base);
}

AskpassService::Watch AskpassService::watch(qint64 pid, Client client, Handler handler)
{
    if (pid <= 0)
        return {};
    const quint64 id = m_nextId++;
    m_watched.insert(pid, Watched{id, client, std::move(handler)});
    return Watch(pid, id);
}

void AskpassService::unwatch(qint64 pid, quint64 id)
{
    const auto found = m_watched.constFind(pid);
    if (found != m_watched.cend() && found->id == id)
        m_watched.erase(found);
}

void AskpassService::awaitEnd(qint64 pid, std::function<void()> done)
{
    FileDescriptor process(ProcessDescriptor::open(pid_t(pid)));
    if (!process) {
        // No way to see it end: the user's wait counts as over now.
        done();
        return;
    }
    new AskerEnd(std::move(process), std::move(done), this);
}

void AskpassService::accept()
{
    for (;;) {
        FileDescriptor fd(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        ucred peer{};
        socklen_t size = sizeof peer;
        // Nobody but us: no answer, not even a refusal.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()
            || peer.pid <= 0)
            continue;
        auto *connection = new Connection(fd.release(), peer.pid, this);
        connect(&connection->notifier(), &QSocketNotifier::activated, connection, [this, connection] {
            bool whole = false;
            if (connection->read(whole))
                return;
            connection->notifier().setEnabled(false);
            if (whole)
                decide(connection);
            connection->deleteLater();
        });
    }
}

void AskpassService::decide(Connection *connection)
{
    QByteArray reply(1, AskpassWire::refused);
    // Only our askpass asks here. Any program ssh runs (a ProxyCommand, a
    // LocalCommand, a Match exec) is a child of ssh too and may connect.
    if (!isOurAskpass(connection->pid())) {
        connection->reply(std::move(reply));
        return;
    }
    // The askpass waits for us, so its pid and its parent's are still its
    // own; the watched client is found among its ancestors.
    const qint64 asker = parentOf(connection->pid());
    qint64 pid = asker;
    const Watched *watched = nullptr;
    int depth = 0;
    for (; pid > 1 && depth < ancestryLimit; ++depth, pid = parentOf(pid)) {
        if (const auto found = m_watched.constFind(pid); found != m_watched.cend()) {
            watched = &*found;
            break;
        }
    }
    if (watched) {
        Question question;
        question.prompt = QString::fromUtf8(connection->question());
        const auto isSsh = [](qint64 process) { return executableOf(process) == QLatin1StringView(ClientPrograms::ssh); };
        // scp's own ssh sits one level below the watched scp.
        const int clientDepth = watched->client == Client::ssh ? 0 : 1;
        question.fromClient = depth == clientDepth && (clientDepth == 0 || isSsh(asker))
                              && answerReachesOnly(connection->pid(), asker);
        question.fromClientsHop = depth == clientDepth + 1 && isSsh(asker)
                                  && (clientDepth == 0 || isSsh(parentOf(asker)));
        // The handler may end the run, and with it this watch.
        const Handler handler = watched->handler;
        Answer answer = handler(question);
        switch (answer.reply) {
        case Reply::answer:
            if (question.fromClient && answer.secret) {
                reply = QByteArray(1, AskpassWire::answer) + answer.secret->toUtf8();
                SecretWipe::wipe(answer.secret);
            }
            break;
        case Reply::askUser:
        case Reply::askUserVisibly:
            reply = QByteArray(1, answer.reply == Reply::askUser ? AskpassWire::askHidden : AskpassWire::askVisible)
                    + answer.mark.toUtf8();
            // Watched from before the reply: until it hears it, the askpass
            // lives and its number is its own.
            if (answer.userDone)
                awaitEnd(connection->pid(), std::move(answer.userDone));
            break;
        case Reply::refuse:
            // ssh goes on with an empty answer when its askpass fails: the
            // asker ends first, while it still waits for its askpass.
            if (answer.endAsker && parentOf(connection->pid()) == asker)
                ::kill(pid_t(asker), SIGTERM);
            break;
        }
        SecretWipe::wipe(answer.secret);
    }
    connection->reply(std::move(reply));
}
