#include "SSHConfigResolver.h"

#include "ClientPrograms.h"

#include <QProcess>
#include <QTimer>

using namespace Qt::StringLiterals;

SSHConfigResolver::SSHConfigResolver(const QStringList &sshOptions, QObject *parent,
                                     const std::optional<QStringList> &environment)
    : QObject(parent), m_process(new QProcess(this))
{
    if (environment)
        m_process->setEnvironment(*environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0)
            finish(QString::fromUtf8(m_process->readAllStandardOutput()));
        else
            finish(std::nullopt);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(std::nullopt);
    });
    QTimer::singleShot(timeLimitMs, this, [this] {
        if (m_process)
            m_process->kill();
    });
    // Queued, so a caller connected after construction hears a failed start.
    QTimer::singleShot(0, this, [this, sshOptions] {
        if (m_process)
            m_process->start(QString::fromLatin1(ClientPrograms::ssh), QStringList{u"-G"_s} + sshOptions);
    });
}

SSHConfigResolver::~SSHConfigResolver()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    m_process->kill();
    m_process->waitForFinished(1000);
}

void SSHConfigResolver::finish(const std::optional<QString> &config)
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    Q_EMIT resolved(config);
}

std::optional<SSHConfigResolver::Address> SSHConfigResolver::address(const QString &resolvedConfig)
{
    std::optional<QString> host;
    std::optional<std::int64_t> port;
    for (QStringView line : QStringView(resolvedConfig).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"hostname "_s) && !host)
            host = line.sliced(9).trimmed().toString();
        else if (line.startsWith(u"port "_s) && !port) {
            bool ok = false;
            const int value = line.sliced(5).trimmed().toInt(&ok);
            if (ok && value > 0 && value <= 65535)
                port = value;
        }
    }
    if (!host || host->isEmpty() || !port)
        return std::nullopt;
    return Address{*host, *port};
}
