/*
 * Manages the control socket path and log file through which several ssh runs share one login.
 * open() only chooses the path and creates the log; it starts no ssh. close() asks the master to
 * exit in a background run that does not depend on this object. A list common to all logins
 * records the opened paths until exitMaster takes them out, so endAll() can end those that remain.
 * The list has no lock, so these calls belong on one thread.
 */
#include "SharedLogin.h"

#include "BackgroundClient.h"
#include "RuntimeFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString newControlPath()
{
    const auto folder = RuntimeFolder::privatePath();
    if (!folder)
        return {};
    const QString path = *folder + u"/qm-"_s + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // The name adds 20 bytes to the folder: /run/user/1000 gives 34. Socket paths are limited in
    // bytes, hence the encoded size. A path that is too long gives an empty one, and with it no
    // shared login.
    return QFile::encodeName(path).size() <= SharedLogin::controlPathLimit ? path : QString();
}

std::unique_ptr<QFile> newLog()
{
    const auto folder = RuntimeFolder::privatePath();
    if (!folder)
        return nullptr;
    // O_TMPFILE makes a file without a name in the folder, so nothing has to be removed: it
    // vanishes when its last descriptor is closed.
    int fd = ::open(QFile::encodeName(*folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    auto log = std::make_unique<QFile>();
    // AutoCloseHandle hands the descriptor to the QFile, but only if open succeeds; otherwise it
    // has to be closed here.
    if (!log->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return log;
}

// How long ending every login at the end of the application waits for
// the masters to say they go.
constexpr int endAllBoundMs = 3000;

// Every login opened and not closed, with its ssh arguments: one let go
// (its object gone while a run spoke through it) may still have a master.
QList<std::pair<QString, QStringList>> &unclosedLogins()
{
    static QList<std::pair<QString, QStringList>> logins;
    return logins;
}

// Asks the master only, logs in nowhere. A master that is gone (its socket
// with it) needs no run. The run, while it is under way.
BackgroundClient *exitMaster(const QStringList &sshArguments, const QString &controlPath)
{
    if (controlPath.isEmpty())
        return nullptr;
    // Taken out before anything can fail, so the same master is not asked twice.
    unclosedLogins().removeIf([&controlPath](const auto &login) { return login.first == controlPath; });
    if (!QFileInfo::exists(controlPath) || !QCoreApplication::instance())
        return nullptr;
    // Owned by the application, because the SharedLogin that asked may be gone before the run
    // ends.
    auto *client = new BackgroundClient(QCoreApplication::instance());
    QObject::connect(client, &BackgroundClient::finished, client, [client, controlPath] {
        // Removes a socket left behind, whatever the outcome of the run.
        QFile::remove(controlPath);
        client->deleteLater();
    });
    // The shared options precede the caller's, since ssh keeps the first value it sees for
    // ControlPath.
    const QStringList words = QStringList{u"-O"_s, u"exit"_s}
                              + SSHArguments::sharedLoginOptions(controlPath, SSHArguments::SharedLoginRole::client)
                              + sshArguments;
    if (!client->start(QString::fromLatin1(BackgroundClient::sshProgram), words)) {
        client->deleteLater();
        return nullptr;
    }
    return client;
}

} // namespace

void SharedLogin::open(const QUuid &server, const QStringList &sshArguments)
{
    // An open login stays as it is, even if other arguments are given; keepOnlyFor() has to come
    // first when the server or its arguments may have changed.
    if (isOpen())
        return;
    m_controlPath = newControlPath();
    // A failed log does not undo the path: the login is still recorded, and logPath() is then
    // empty.
    m_log = m_controlPath.isEmpty() ? nullptr : newLog();
    m_server = server;
    m_sshArguments = sshArguments;
    m_logOffset = 0;
    if (!m_controlPath.isEmpty())
        unclosedLogins().append({m_controlPath, m_sshArguments});
}

void SharedLogin::keepOnlyFor(const QUuid &server, const std::optional<QStringList> &sshArguments)
{
    // The argument lists are compared whole, so one changed option is enough to close. No
    // arguments at all closes too.
    if (isOpen() && (m_server != server || !sshArguments || *sshArguments != m_sshArguments))
        close();
}

void SharedLogin::close()
{
    // The member is emptied before the exit run starts, so a repeated close() passes an empty path
    // and asks nobody.
    exitMaster(m_sshArguments, std::exchange(m_controlPath, QString()));
    m_log.reset();
    m_sshArguments.clear();
    m_server = {};
    m_logOffset = 0;
}

QString SharedLogin::logPath() const
{
    // Another process can open the nameless log by this path, but only while m_log holds the
    // descriptor.
    return m_log ? u"/proc/%1/fd/%2"_s.arg(::getpid()).arg(m_log->handle()) : QString();
}

void SharedLogin::markLogRead()
{
    m_logOffset = m_log ? m_log->size() : 0;
}

QString SharedLogin::loggedSinceRead()
{
    return m_log ? BackgroundClient::loggedSince(*m_log, m_logOffset) : QString();
}

void SharedLogin::endAll()
{
    QList<QPointer<BackgroundClient>> ending;
    // Iterates over a copy, because exitMaster removes entries from the list itself.
    for (const auto &[controlPath, sshArguments] : QList(unclosedLogins()))
        ending << exitMaster(sshArguments, controlPath);
    QElapsedTimer waited;
    waited.start();
    // A run deletes its client when it finishes, so a null pointer counts as ended, as does a
    // login that needed no run.
    const auto running = [&ending] {
        return std::ranges::any_of(ending, [](const QPointer<BackgroundClient> &c) { return c && c->isRunning(); });
    };
    // Events must be processed while waiting, or the clients could not report that they finished.
    // Past the bound, the remaining runs are no longer waited for.
    while (running() && waited.elapsed() < endAllBoundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
