#include "RemoteFileBrowser.h"

#include "BackgroundClient.h"
#include "FileNameOrder.h"
#include "RemoteFileCommands.h"
#include "SSHArguments.h"
#include "ShellQuote.h"

#include <algorithm>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// printf and find end every record with a NUL byte: a name may hold any
// other byte, a newline or a marker text included. An entry removed between
// find's read of the folder and its look at the entry is left out, not a
// failure of the whole listing (a busy /tmp or a log folder while it rotates).
// An entry find cannot look at (a stale mount point) comes as a name alone,
// and what find said about it follows the records: the folder is still
// listed. find speaks in the C locale so that its words can be told apart.
constexpr char16_t listingTail[] =
    u" && printf '__TOVIK_PWD__%s\\0' \"$PWD\" && { e=$(LC_ALL=C find . -ignore_readdir_race -mindepth 1 -maxdepth 1"
    u" \\( -printf '__TOVIK_ENTRY__%y%Y\\t%s\\t%M\\t%TY-%Tm-%Td %TH:%TM:%TS\\t%u/%g\\t%f\\0'"
    u" -o -printf '__TOVIK_UNREADABLE__%f\\0' \\) 2>&1 >&3 3>&-); s=$?;"
    u" [ -z \"$e\" ] || printf '__TOVIK_ERRORS__%s\\0' \"$e\"; exit \"$s\"; } 3>&1";

} // namespace

RemoteFileBrowser::RemoteFileBrowser(QObject *parent)
    : QObject(parent)
{
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(publishIntervalMs);
    connect(&m_publishTimer, &QTimer::timeout, this, [this] { publish(); });
}

RemoteFileBrowser::~RemoteFileBrowser() = default;

QString RemoteFileBrowser::listingCommand(const QString &path)
{
    return u"cd -- "_s + ShellQuote::remotePath(path.isEmpty() ? u"~"_s : path) + QString::fromUtf16(listingTail);
}

void RemoteFileBrowser::load(const ServerProfile &server, const std::optional<QString> &password,
                             const QString &path)
{
    cancel();
    m_refreshing = false;
    m_showsEarlierListing = false;
    m_requestedPath = path;
    setCurrentPath(QString());
    setErrorMessage(std::nullopt);
    setNotice(std::nullopt);
    if (!m_arrived.isEmpty()) {
        m_arrived.clear();
        changeEntries();
    }
    start(server, password, path);
}

void RemoteFileBrowser::refresh(const ServerProfile &server, const std::optional<QString> &password)
{
    if (m_currentPath.isEmpty())
        return load(server, password, m_requestedPath);
    cancel();
    m_refreshing = true;
    m_showsEarlierListing = false;
    m_requestedPath = m_currentPath;
    setErrorMessage(std::nullopt);
    start(server, password, m_currentPath);
}

void RemoteFileBrowser::start(const ServerProfile &server, const std::optional<QString> &password, const QString &path)
{
    m_server = server;
    m_stream = RemoteRecordStream();
    m_publishedOnce = false;
    m_unpublished.clear();
    m_end.reset();
    setLoading(true);

    const auto arguments = SSHArguments::make(server, true);
    if (!arguments) {
        m_refreshing = false;
        setLoading(false);
        setErrorMessage(arguments.error());
        return;
    }
    auto *client = new BackgroundClient(this);
    client->setSeparateStandardOutput(true);
    client->setPasswordAnswer(server, password);
    client->setPasswordFieldOffered(m_passwordFieldOffered);
    connect(client, &BackgroundClient::standardOutputReceived, this, &RemoteFileBrowser::receive);
    connect(client, &BackgroundClient::finished, this, &RemoteFileBrowser::finish);
    m_sshOutput.clear();
    connect(client, &BackgroundClient::textReceived, this,
            [this](const QString &text) { RemoteFileCommands::keepSSHOutput(m_sshOutput, text); });
    m_client = client;
    const auto started = client->startRemoteCommand(*arguments, listingCommand(path));
    if (!started) {
        m_client = nullptr;
        client->deleteLater();
        m_refreshing = false;
        setLoading(false);
        setErrorMessage(started.error());
    }
}

void RemoteFileBrowser::cancel()
{
    m_publishTimer.stop();
    // A run that ended while its records were being published ends now.
    const std::optional<RunEnd> ended = std::exchange(m_end, std::nullopt);
    if (m_client) {
        // The runner ends its client when it goes; it is not deleted here,
        // since this may run inside one of its own signals.
        m_client->disconnect(this);
        m_client->abandon();
        m_client->deleteLater();
        m_client = nullptr;
    }
    // Records already read still show; the rest of the run is dropped. A
    // refresh cut short keeps the entries it was to replace.
    if (!m_refreshing)
        publish(std::numeric_limits<qsizetype>::max());
    m_unpublished.clear();
    m_refreshing = false;
    setLoading(false);
    if (ended)
        end(ended->exitStatus, ended->prompt);
}

void RemoteFileBrowser::receive(const QByteArray &bytes)
{
    m_stream.feed(bytes);
    if (m_refreshing)
        return;
    if (m_stream.path())
        setCurrentPath(*m_stream.path());
    if (!m_publishedOnce)
        publish();
    else if (!m_publishTimer.isActive())
        m_publishTimer.start(publishIntervalMs);
}

void RemoteFileBrowser::publish(qsizetype most, bool replacing)
{
    m_unpublished.append(m_stream.takeEntries());
    if (m_unpublished.isEmpty()) {
        if (m_end) {
            const RunEnd ended = *std::exchange(m_end, std::nullopt);
            end(ended.exitStatus, ended.prompt);
        }
        return;
    }
    QList<FileEntry> batch;
    if (m_unpublished.size() <= most) {
        batch = std::exchange(m_unpublished, {});
    } else {
        batch = m_unpublished.first(most);
        m_unpublished.remove(0, most);
    }
    m_publishedOnce = true;
    m_lastAdded = replacing ? std::nullopt : std::optional(batch);

    m_arrived.append(batch);
    m_inOrder = false;
    Q_EMIT entriesChanged();
    // The rest after a pause; the end of the run after the last.
    if (!m_unpublished.isEmpty())
        m_publishTimer.start(portionPauseMs);
    else if (m_end)
        publish();
}

const QList<FileEntry> &RemoteFileBrowser::entries() const
{
    if (!m_inOrder) {
        // Stable: equal entries stay in the order they came.
        m_entries = m_arrived.toList();
        sortInDefaultOrder(m_entries);
        m_inOrder = true;
    }
    return m_entries;
}

void RemoteFileBrowser::changeEntries()
{
    m_inOrder = false;
    m_lastAdded.reset();
    Q_EMIT entriesChanged();
}

void RemoteFileBrowser::finish(int exitStatus)
{
    m_publishTimer.stop();
    m_stream.finish();
    // find ends 1 when it could not look at an entry; the folder itself
    // was read, and the entry is named beside the listing.
    if (exitStatus == 1 && m_stream.onlyEntriesFailed())
        exitStatus = 0;
    const auto prompt = m_client ? m_client->unansweredPrompt() : std::nullopt;
    const bool replacing = std::exchange(m_refreshing, false);
    if (!replacing) {
        if (m_stream.path())
            setCurrentPath(*m_stream.path());
        m_end = RunEnd{exitStatus, prompt};
        publish();
        return;
    }
    if (exitStatus == 0 && m_stream.path()) {
        // The whole new listing at once, in place of the old.
        const bool hadEntries = !m_arrived.isEmpty();
        m_arrived.clear();
        m_inOrder = false;
        setCurrentPath(*m_stream.path());
        publish(std::numeric_limits<qsizetype>::max(), true);
        if (m_arrived.isEmpty() && hadEntries)
            changeEntries();
    }
    end(exitStatus, prompt);
}

void RemoteFileBrowser::end(int exitStatus, const std::optional<QString> &prompt)
{
    setLoading(false);
    if (exitStatus == 0 && m_stream.path()) {
        m_lastListing = {m_currentPath, m_arrived};
        setNotice(m_stream.unreadable().notice());
    }
    if (exitStatus != 0 && prompt) {
        setErrorMessage(u"无法读取 "_s + m_requestedPath + u"："_s + *prompt);
    } else if (exitStatus == RemoteFileCommands::sshFailureStatus) {
        // ssh itself failed, not the folder: what was listed before is
        // still what the server held as far as we know.
        if (!m_stream.path() && m_lastListing && m_arrived.isEmpty()) {
            setCurrentPath(m_lastListing->path);
            m_arrived = m_lastListing->entries;
            m_showsEarlierListing = true;
            changeEntries();
        }
        setErrorMessage(u"无法读取 "_s + m_requestedPath + u"："_s + RemoteFileCommands::sshFailure(m_sshOutput)
                        + sshAddHint(m_server, exitStatus));
    } else if (exitStatus != 0) {
        setErrorMessage(u"无法读取 "_s + m_requestedPath + u"（退出码 "_s + QString::number(exitStatus)
                        + u"），请检查目录是否存在以及访问权限。"_s + sshAddHint(m_server, exitStatus));
    } else if (!m_stream.path()) {
        // A run that reports success without naming its directory listed
        // nothing we can act on.
        setErrorMessage(u"无法读取 "_s + m_requestedPath
                        + (m_stream.refusedPath() ? u"：服务器给出的目录路径含有控制字符或无效编码。"_s
                                                  : u"：服务器没有给出目录路径。"_s));
    }
}

void RemoteFileBrowser::setCurrentPath(const QString &path)
{
    if (m_currentPath == path)
        return;
    m_currentPath = path;
    Q_EMIT currentPathChanged();
}

void RemoteFileBrowser::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void RemoteFileBrowser::setNotice(const std::optional<QString> &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void RemoteFileBrowser::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}
