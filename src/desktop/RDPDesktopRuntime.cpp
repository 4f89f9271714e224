#include "RDPDesktopRuntime.h"

#include "RDPCertificatePins.h"
#include "RDPFailureText.h"
#include "RDPHelperLaunch.h"
#include "RDPRecordReader.h"
#include "RDPSharedFolder.h"
#include "RDPWire.h"
#include "SecretWipe.h"
#include "SSHPortProbe.h"
#include "SystemErrorText.h"
#include "TerminalSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>


using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxFieldBytes = 2048;
constexpr qsizetype maxErrorBytes = 1024;

const QString helperMissing = u"找不到内置 RDP 引擎，请使用完整的 Quellmark 安装包。"_s;
const QString invalidLogin = u"主机地址、端口或登录信息无效，请编辑配置。"_s;
const QString folderUnsafe = u"无法安全打开此服务器的专用传输文件夹。请检查目录权限，或关闭文件共享后重连。"_s;
const QString helperNotStarted = u"无法启动内置 RDP 引擎："_s;
const QString streamBroken = u"内置 RDP 引擎的数据中断，请重连。"_s;
const QString connectFailed = u"远程桌面连接失败，请检查配置后重试。"_s;
const QString certificateUnverifiable = u"无法核实远程证书，已停止连接。"_s;
const QString certificateUnapproved = u"未确认证书，已停止连接。"_s;
const QString certificateRefused = u"已取消证书确认，未登录远程桌面。"_s;
const QString neverEstablished = u"未能建立远程桌面。请检查 RDP 端口、账号和服务器的远程桌面设置。"_s;
const QString handshakeTimedOut = u"握手超时"_s;

bool usableField(const QByteArray &utf8) { return utf8.size() <= maxFieldBytes && !utf8.contains('\0'); }

bool usableLogin(const ServerProfile &profile, const QByteArray &host, const QByteArray &user)
{
    return profile.port >= 1 && profile.port <= 65535 && !host.isEmpty() && !user.isEmpty() && usableField(host)
        && usableField(user);
}

} // namespace

RDPDesktopRuntime::RDPDesktopRuntime(TerminalSession &session, const std::optional<QString> &helperPath,
                                     QSettings *defaults, QObject *parent)
    : RemoteDesktopRuntime(parent), m_session(&session), m_generation(session.generation()),
      m_helperPath(helperPath.value_or(RDPHelperLaunch::defaultHelperPath())), m_defaults(defaults),
      m_pinKey(RDPCertificatePins::key(session.profile().host, session.profile().port)),
      m_handshakeDeadline(new QTimer(this))
{
    m_handshakeDeadline->setSingleShot(true);
    m_handshakeDeadline->setInterval(handshakeLimit);
    connect(m_handshakeDeadline, &QTimer::timeout, this, [this] {
        if (!m_session)
            return;
        const ServerProfile &profile = m_session->profile();
        failSession(RDPFailureText::unreachable(profile.host, profile.port, handshakeTimedOut));
    });
}

void RDPDesktopRuntime::setHandshakeLimit(std::chrono::milliseconds limit)
{
    m_handshakeDeadline->setInterval(limit);
    if (m_handshakeDeadline->isActive())
        m_handshakeDeadline->start();
}

RDPDesktopRuntime::~RDPDesktopRuntime()
{
    stop();
}

QSettings &RDPDesktopRuntime::defaults()
{
    if (m_defaults)
        return *m_defaults;
    if (!m_ownDefaults)
        m_ownDefaults = std::make_unique<QSettings>();
    return *m_ownDefaults;
}

bool RDPDesktopRuntime::isCurrent() const { return m_session && m_session->generation() == m_generation; }

bool RDPDesktopRuntime::isConnected() const { return m_session && m_session->state().isConnected(); }

void RDPDesktopRuntime::setWriteObserver(RDPInputWriter::Observer observer)
{
    m_writeObserver = observer;
    if (m_writer)
        m_writer->setObserver(std::move(observer));
}

qint64 RDPDesktopRuntime::framesRead() const { return m_reader ? m_reader->framesRead() : 0; }

qint64 RDPDesktopRuntime::recordsRead() const { return m_reader ? m_reader->recordsRead() : 0; }

void RDPDesktopRuntime::setFramesShown(bool shown)
{
    if (m_framesShown == shown)
        return;
    m_framesShown = shown;
    // The reader first: a frame that the helper sends on reading the line
    // could otherwise arrive before the reader knows it is not wanted.
    if (m_reader)
        publish(m_reader->setFramesWanted(shown));
    if (isConnected())
        send(RDPWire::viewLine(shown));
}

void RDPDesktopRuntime::failSession(const QString &message)
{
    if (m_stopped)
        return;
    stop();
    if (isCurrent())
        m_session->fail(m_generation, message);
}

void RDPDesktopRuntime::setNeedsPassword(bool needs)
{
    if (m_needsPassword == needs)
        return;
    m_needsPassword = needs;
    Q_EMIT promptChanged();
}

void RDPDesktopRuntime::setCertificate(const std::optional<QString> &certificate, bool changed)
{
    if (m_certificate == certificate && m_certificateChanged == changed)
        return;
    m_certificate = certificate;
    m_certificateChanged = changed;
    Q_EMIT promptChanged();
}

void RDPDesktopRuntime::start()
{
    if (m_stopped || !m_session)
        return;
    const QFileInfo helper(m_helperPath);
    if (!helper.isFile() || !helper.isExecutable()) {
        failSession(helperMissing);
        return;
    }
    const std::optional<QString> &password = m_session->password();
    if (password && !password->isEmpty()) {
        launch(*password);
        return;
    }
    // A server that cannot be reached says so before anyone types a
    // password for it.
    const ServerProfile &profile = m_session->profile();
    if (!usableLogin(profile, profile.host.toUtf8(), profile.username.toUtf8())) {
        failSession(invalidLogin);
        return;
    }
    SSHPortProbe::problem(
        profile.host, profile.port, this,
        [this](const std::optional<QString> &problem) {
            if (m_stopped)
                return;
            if (problem) {
                failSession(*problem);
                return;
            }
            setNeedsPassword(true);
        },
        u"RDP"_s);
}

void RDPDesktopRuntime::submitPassword(const QString &password)
{
    if (!m_needsPassword || m_stopped || password.isEmpty())
        return;
    setNeedsPassword(false);
    launch(password);
}

void RDPDesktopRuntime::launch(const QString &password)
{
    if (!m_session || m_launched)
        return;
    const ServerProfile &profile = m_session->profile();
    const QByteArray host = profile.host.toUtf8();
    const QByteArray user = profile.username.toUtf8();
    QByteArray secret = password.toUtf8();
    if (!usableLogin(profile, host, user) || !usableField(secret)) {
        SecretWipe::wipe(secret);
        failSession(invalidLogin);
        return;
    }
    std::optional<QByteArray> sharedFolder;
    if (m_session->rdpFileSharingEnabled()) {
        const auto prepared = RDPSharedFolder::prepare(profile.id);
        if (!prepared) {
            SecretWipe::wipe(secret);
            failSession(folderUnsafe);
            return;
        }
        sharedFolder = QFile::encodeName(*prepared);
    }

    RDPHelperLaunch::ignoreBrokenPipes();
    auto process = RDPHelperLaunch::spawn(
        m_helperPath, RDPHelperLaunch::environment(QDir::homePath(), RDPHelperLaunch::systemOpenSSLModules()));
    if (!process) {
        SecretWipe::wipe(secret);
        failSession(helperNotStarted + systemErrorText(process.error()));
        return;
    }
    m_launched = true;
    m_pidfd = std::move(process->pidfd);
    m_writer = std::make_unique<RDPInputWriter>(std::move(process->input), m_writeObserver);

    // The writer wipes the line once written.
    QByteArray line = RDPWire::connectLine(host, profile.port, user, secret, sharedFolder);
    SecretWipe::wipe(secret);
    m_writer->writeSecret(std::move(line));

    m_handshakeDeadline->start();
    m_reader = RDPRecordReader::start(std::move(process->output), process->pid);
    RDPRecordReader *reader = m_reader.get();
    if (!m_framesShown)
        reader->setFramesWanted(false);
    // Emitted on this thread: the reader reads on once this returns.
    connect(reader, &RDPRecordReader::recordArrived, this, &RDPDesktopRuntime::handleRecord);
    connect(reader, &RDPRecordReader::frameReady, this, &RDPDesktopRuntime::frameReady, Qt::QueuedConnection);
    connect(reader, &RDPRecordReader::finished, this, &RDPDesktopRuntime::eof, Qt::QueuedConnection);
    connect(reader, &RDPRecordReader::broken, this, &RDPDesktopRuntime::broken, Qt::QueuedConnection);
}

void RDPDesktopRuntime::send(QByteArray line)
{
    if (!m_writer || m_stopped)
        return;
    m_writer->write(std::move(line));
}

void RDPDesktopRuntime::handleRecord(char type, const QByteArray &payload)
{
    if (m_stopped || !m_session)
        return;
    switch (type) {
    case 'S':
        if (!m_approved) {
            failSession(certificateUnapproved);
            return;
        }
        m_handshakeDeadline->stop();
        m_session->markReady(m_generation);
        // A tab hidden while it connected: the server draws nothing for it.
        if (!m_framesShown && isConnected())
            send(RDPWire::viewLine(false));
        return;
    case 'E': {
        const QString text = QString::fromUtf8(payload.left(maxErrorBytes));
        const ServerProfile &profile = m_session->profile();
        failSession(text.isEmpty() ? connectFailed : RDPFailureText::sentence(text, profile.host, profile.port));
        return;
    }
    case 'C': {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(payload);
        const std::optional<QString> fingerprint =
            decoder.hasError() ? std::nullopt : RDPWire::fingerprint(text);
        if (!fingerprint || m_approved || m_certificate) {
            failSession(certificateUnverifiable);
            return;
        }
        const std::optional<QString> pin = RDPCertificatePins::read(defaults(), m_pinKey);
        if (pin == fingerprint) {
            m_approved = true;
            send(RDPWire::trustLine());
            return;
        }
        // The user's answer takes what it takes: the deadline waits for it.
        m_handshakeDeadline->stop();
        setCertificate(fingerprint, pin.has_value());
        return;
    }
    default:
        return;
    }
}

void RDPDesktopRuntime::answerCertificate(bool accept)
{
    if (m_stopped || !m_certificate)
        return;
    const QString fingerprint = *m_certificate;
    setCertificate(std::nullopt, m_certificateChanged);
    if (!accept) {
        failSession(certificateRefused);
        return;
    }
    RDPCertificatePins::write(defaults(), m_pinKey, fingerprint);
    m_approved = true;
    send(RDPWire::trustLine());
    m_handshakeDeadline->start();
}

void RDPDesktopRuntime::frameReady(quint64 epoch)
{
    if (!m_reader)
        return;
    publish(m_reader->takeFrame(epoch));
}

void RDPDesktopRuntime::publish(std::optional<QImage> frame)
{
    if (!frame || m_stopped || !m_approved || !isConnected())
        return;
    m_image = std::move(*frame);
    Q_EMIT imageChanged();
}

void RDPDesktopRuntime::eof()
{
    if (m_stopped)
        return;
    if (isConnected()) {
        stop();
        if (m_session)
            m_session->markTerminated(0, m_generation, std::nullopt);
        return;
    }
    failSession(neverEstablished);
}

void RDPDesktopRuntime::broken() { failSession(streamBroken); }

void RDPDesktopRuntime::sendKey(int scanCode, bool down)
{
    if (isConnected())
        send(RDPWire::keyLine(scanCode, down));
}

void RDPDesktopRuntime::sendUnicode(char16_t unit, bool down)
{
    if (isConnected())
        send(RDPWire::unicodeLine(unit, down));
}

void RDPDesktopRuntime::sendMouse(int flags, int x, int y)
{
    if (isConnected())
        send(RDPWire::mouseLine(flags, x, y));
}

void RDPDesktopRuntime::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_handshakeDeadline->stop();
    setCertificate(std::nullopt, m_certificateChanged);
    setNeedsPassword(false);
    if (!m_image.isNull()) {
        m_image = QImage();
        Q_EMIT imageChanged();
    }
    if (m_reader) {
        m_reader->cancel();
        QObject::disconnect(m_reader.get(), nullptr, this, nullptr);
        m_reader.reset();
    }
    if (m_pidfd) {
        RDPHelperLaunch::terminate(m_pidfd.get());
        m_pidfd.reset();
    }
    if (m_writer) {
        m_writer->close();
        m_writer.reset();
    }
}
