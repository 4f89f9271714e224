#include "BackgroundClient.h"

#include "PasswordPrompt.h"
#include "PtyProcess.h"

using namespace Qt::StringLiterals;

BackgroundClient::BackgroundClient(QObject *parent)
    : QObject(parent)
{
}

BackgroundClient::~BackgroundClient()
{
    // The process is our child and goes with us, killing the client; its
    // signals no longer reach us.
    if (m_process)
        m_process->disconnect(this);
}

void BackgroundClient::setPasswordAnswer(const ServerProfile &target, const std::optional<QString> &password)
{
    if (m_running)
        return;
    discardPassword();
    m_promptUser = target.username;
    m_promptHost = target.host;
    m_password = target.usesPrivateKey() ? std::nullopt : password;
}

void BackgroundClient::setSeparateStandardOutput(bool separate) { m_separateStdout = separate; }

void BackgroundClient::discardPassword()
{
    m_password.reset();
}

std::expected<void, QString> BackgroundClient::start(const QString &program, const QStringList &arguments)
{
    if (m_running)
        return std::unexpected(u"另一个后台命令正在运行。"_s);
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
    }
    m_cleaner.reset();
    m_passwordSent = false;

    auto *process = new PtyProcess(this);
    process->setSeparateStandardOutput(m_separateStdout);
    connect(process, &PtyProcess::textReceived, this, &BackgroundClient::handleText);
    connect(process, &PtyProcess::standardOutputReceived, this, &BackgroundClient::standardOutputReceived);
    connect(process, &PtyProcess::finished, this, [this](int status) {
        m_running = false;
        discardPassword();
        Q_EMIT finished(status);
    });
    m_process = process;
    auto started = process->start(program, arguments);
    if (!started) {
        discardPassword();
        return started;
    }
    m_running = true;
    return {};
}

std::expected<void, QString> BackgroundClient::startRemoteCommand(const QStringList &sshArguments,
                                                                  const QString &remoteCommand)
{
    return start(QString::fromLatin1(sshProgram), sshArguments + QStringList{remoteCommand});
}

void BackgroundClient::terminate()
{
    if (m_running && m_process)
        m_process->terminate();
}

void BackgroundClient::handleText(const QString &text)
{
    Q_EMIT rawTextReceived(text);
    const QString clean = m_cleaner.feed(text);
    if (!m_passwordSent && m_password && m_process
        && PasswordPrompt::isTargetPrompt(clean, m_promptUser, m_promptHost)) {
        m_passwordSent = true;
        QByteArray answer = m_password->toUtf8();
        answer.append('\n');
        m_process->write(answer);
        answer.fill('\0');
        discardPassword();
    }
    if (!clean.isEmpty())
        Q_EMIT textReceived(clean);
}

QString sshAddHint(const ServerProfile &profile, int exitStatus)
{
    if (exitStatus == 255 && profile.usesPrivateKey())
        return u" 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s;
    return {};
}
