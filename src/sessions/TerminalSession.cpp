#include "TerminalSession.h"

#include "SessionTerminalRuntime.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString endedBeforeLogin = u"尚未确认连接就已结束，请检查地址、端口和登录配置。"_s;

} // namespace

void TerminalSession::RuntimeDeleter::operator()(SessionRuntime *runtime) const
{
    // A runtime may be replaced from inside one of its own callbacks.
    if (runtime)
        runtime->deleteLater();
}

TerminalSession::TerminalSession(const ServerProfile &profile, const std::optional<QString> &password,
                                 const std::optional<QString> &initialDirectory, TerminalCommandMaker makeCommand,
                                 SessionRuntimeMakers makers, QObject *parent)
    : SessionTab(parent), m_profile(profile), m_password(password), m_initialDirectory(initialDirectory),
      m_makeCommand(std::move(makeCommand)), m_makers(std::move(makers))
{
    if (!m_makeCommand) {
        m_makeCommand = [](const ServerProfile &p, const std::optional<SSHLoginMarker> &marker,
                           const std::optional<QString> &directory) {
            return TerminalCommand::interactive(p, marker, directory);
        };
    }
    m_reconnectTimer.setSingleShot(false);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &TerminalSession::countdownTick);
}

SessionTabMaker TerminalSession::tabMaker(SessionRuntimeMakers makers)
{
    return [makers](const ServerProfile &profile, const std::optional<QString> &password,
                    const std::optional<QString> &initialDirectory) -> SessionTab * {
        return new TerminalSession(profile, password, initialDirectory, {}, makers);
    };
}

TerminalSession::~TerminalSession()
{
    m_reconnectTimer.stop();
    // Stopped and gone now: nothing runs on behind a closed tab.
    if (SessionRuntime *runtime = m_runtime.release()) {
        runtime->stop();
        delete runtime;
    }
    if (SessionRuntime *runtime = m_rdpRuntime.release()) {
        runtime->stop();
        delete runtime;
    }
}

SessionTerminalRuntime *TerminalSession::runtime() const
{
    return qobject_cast<SessionTerminalRuntime *>(m_runtime.get());
}

void TerminalSession::setState(const ConnectionState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
    Q_EMIT statusLabelChanged();
}

void TerminalSession::raiseGeneration()
{
    ++m_generation;
    Q_EMIT generationChanged();
}

void TerminalSession::setReconnectAttempt(int attempt)
{
    if (m_reconnectAttempt == attempt)
        return;
    m_reconnectAttempt = attempt;
    Q_EMIT reconnectAttemptChanged();
}

void TerminalSession::setReconnectCountdown(std::optional<int> seconds)
{
    if (m_reconnectCountdown == seconds)
        return;
    m_reconnectCountdown = seconds;
    Q_EMIT reconnectCountdownChanged();
}

void TerminalSession::setRdpFileSharing(bool enabled)
{
    if (m_rdpFileSharingEnabled == enabled)
        return;
    m_rdpFileSharingEnabled = enabled;
    Q_EMIT rdpFileSharingEnabledChanged();
}

void TerminalSession::cancelReconnect()
{
    m_reconnectTimer.stop();
    m_countdownLeft = 0;
    setReconnectCountdown(std::nullopt);
}

void TerminalSession::stopRuntimes()
{
    if (m_runtime) {
        m_runtime->stop();
        m_runtime.reset();
    }
    if (m_rdpRuntime) {
        m_rdpRuntime->stop();
        m_rdpRuntime.reset();
        Q_EMIT rdpRuntimeChanged();
        Q_EMIT statusLabelChanged();
    }
}

void TerminalSession::connect(const std::optional<QString> &rdpHelperPath, QSettings *rdpDefaults)
{
    cancelReconnect();
    m_manuallyDisconnected = false;
    stopRuntimes();
    m_passwordNotice.clear();
    m_questionNotice.clear();
    setState(ConnectionState::connecting());
    raiseGeneration();

    if (m_profile.connectionProtocol == ConnectionProtocol::rdp) {
        RemoteDesktopRuntime *runtime =
            m_makers.remoteDesktop ? m_makers.remoteDesktop(*this, rdpHelperPath, rdpDefaults) : nullptr;
        if (!runtime) {
            fail(m_generation, missingRemoteDesktopEngineMessage());
            return;
        }
        m_rdpRuntime.reset(runtime);
        QObject::connect(runtime, &RemoteDesktopRuntime::promptChanged, this, &TerminalSession::statusLabelChanged);
        Q_EMIT rdpRuntimeChanged();
        Q_EMIT statusLabelChanged();
        runtime->start();
        return;
    }

    SessionRuntime *runtime = m_makers.terminal ? m_makers.terminal(*this) : nullptr;
    if (!runtime) {
        fail(m_generation, terminalStartFailedText());
        return;
    }
    m_runtime.reset(runtime);
    runtime->start();
}

void TerminalSession::disconnect()
{
    m_manuallyDisconnected = true;
    setRdpFileSharing(false);
    cancelReconnect();
    setState(ConnectionState::disconnected());
    raiseGeneration();
    stopRuntimes();
}

void TerminalSession::markReady(std::int64_t generation)
{
    if (generation != m_generation || !m_state.isConnecting())
        return;
    setState(ConnectionState::connected());
    setReconnectAttempt(0);
    setReconnectCountdown(std::nullopt);
}

void TerminalSession::markTerminated(std::optional<std::int32_t> exitCode, std::int64_t generation,
                                     const std::optional<TerminalConnectionIssue> &diagnostic,
                                     std::optional<int> signal)
{
    if (generation != m_generation)
        return;
    if (diagnostic) {
        setState(ConnectionState::failed(diagnostic->message));
        if (diagnostic->shouldAutoRetry)
            scheduleReconnect();
        return;
    }
    if (signal && !exitCode) {
        // The local client itself was killed (the remote shell cannot end
        // it so): a failure worth another attempt.
        setState(ConnectionState::failed(text(m_profile.connectionProtocol) + u" 被信号 "_s
                                         + QString::number(*signal) + u" 终止，请查看终端输出。"_s));
        scheduleReconnect();
        return;
    }
    if (exitCode && *exitCode != 0) {
        // After a confirmed SSH login, a status other than ssh's own 255 is
        // the remote shell's: the user ended the session on purpose.
        const bool remoteShellEnded = m_profile.connectionProtocol == ConnectionProtocol::ssh
            && m_state.isConnected() && *exitCode != 255;
        setState(ConnectionState::failed(text(m_profile.connectionProtocol) + u" 退出码 "_s
                                         + QString::number(*exitCode) + u"，请查看终端输出。"_s));
        if (!remoteShellEnded)
            scheduleReconnect();
        return;
    }
    switch (m_state.kind) {
    case ConnectionState::Kind::connecting:
        setState(ConnectionState::failed(endedBeforeLogin));
        scheduleReconnect();
        break;
    case ConnectionState::Kind::disconnected:
        break;
    case ConnectionState::Kind::connected:
    case ConnectionState::Kind::failed:
        setState(ConnectionState::disconnected());
        break;
    }
}

void TerminalSession::fail(std::int64_t generation, const QString &message)
{
    if (generation == m_generation)
        setState(ConnectionState::failed(message));
}

QString TerminalSession::terminalStartFailedText() { return u"本机未能启动终端进程，请重试。"_s; }

int TerminalSession::reconnectDelaySeconds(int attempt)
{
    const int exponent = std::clamp(attempt, 0, 5);
    return std::min(1 << exponent, maxReconnectDelaySeconds);
}

void TerminalSession::scheduleReconnect()
{
    if (!m_profile.autoReconnect || m_manuallyDisconnected || m_reconnectAttempt >= m_profile.maxReconnectAttempts)
        return;
    setReconnectAttempt(m_reconnectAttempt + 1);
    m_countdownLeft = reconnectDelaySeconds(m_reconnectAttempt);
    setReconnectCountdown(m_countdownLeft);
    m_reconnectTimer.start(m_tick);
}

void TerminalSession::countdownTick()
{
    if (--m_countdownLeft > 0) {
        setReconnectCountdown(m_countdownLeft);
        return;
    }
    m_reconnectTimer.stop();
    connect();
}

void TerminalSession::send(const QString &command)
{
    if (!m_state.isConnected() || !m_runtime)
        return;
    m_runtime->send(command.endsWith(u'\n') ? command : command + u'\n');
}

void TerminalSession::setPasswordNotice(std::int64_t generation, const QString &notice)
{
    if (generation != m_generation || m_passwordNotice == notice)
        return;
    m_passwordNotice = notice;
    Q_EMIT statusLabelChanged();
}

void TerminalSession::setQuestionNotice(std::int64_t generation, const QString &notice)
{
    if (generation != m_generation || m_questionNotice == notice)
        return;
    m_questionNotice = notice;
    Q_EMIT statusLabelChanged();
}

QString TerminalSession::statusLabel() const
{
    switch (m_state.kind) {
    case ConnectionState::Kind::disconnected:
        return u"已断开"_s;
    case ConnectionState::Kind::failed:
        return u"连接失败"_s;
    case ConnectionState::Kind::connecting:
    case ConnectionState::Kind::connected:
        break;
    }
    const bool connected = m_state.isConnected();
    switch (m_profile.connectionProtocol) {
    case ConnectionProtocol::ssh:
        if (connected)
            return u"已登录"_s;
    {
        const QString &notice = m_questionNotice.isEmpty() ? m_passwordNotice : m_questionNotice;
        return notice.isEmpty() ? u"等待 SSH 认证"_s : u"等待 SSH 认证 · "_s + notice;
    }
    case ConnectionProtocol::telnet:
        return connected ? u"Telnet 已响应（登录状态由服务器提示）"_s : u"Telnet 正在等待服务器响应"_s;
    case ConnectionProtocol::rdp:
        if (connected)
            return u"远程桌面已连接"_s;
        if (m_rdpRuntime && m_rdpRuntime->needsPassword())
            return u"等待 Windows 密码"_s;
        if (m_rdpRuntime && m_rdpRuntime->hasPendingCertificate())
            return u"等待确认证书"_s;
        return u"正在连接远程桌面"_s;
    }
    return {};
}

std::expected<void, QString> TerminalSession::setRDPFileSharingEnabled(bool enabled)
{
    if (m_profile.connectionProtocol != ConnectionProtocol::rdp || enabled == m_rdpFileSharingEnabled)
        return {};
    if (enabled) {
        if (!m_makers.prepareSharedFolder)
            return std::unexpected(missingRemoteDesktopEngineMessage());
        if (auto prepared = m_makers.prepareSharedFolder(m_profile.id); !prepared)
            return prepared;
    }
    setRdpFileSharing(enabled);
    if (enabled || m_state.isConnecting() || m_state.isConnected())
        connect();
    return {};
}
