/*
 * Runs "ssh -G" once as a child process, gathers its output and reports it through resolved. The
 * constructor only arranges this; the process starts on the next turn of the event loop. m_process
 * also marks that nothing has been reported yet: finish() clears it, so whichever of exit, time
 * limit or failed start comes later finds null and does nothing. address() works separately, on
 * the text that was reported.
 */
#include "SSHConfigResolver.h"

#include "ClientPrograms.h"
#include "PipeProcess.h"

#include <QTimer>

using namespace Qt::StringLiterals;

// PipeProcess, not QProcess: a QProcess forks the whole application on the
// GUI thread, which every background run would pay once more here.
SSHConfigResolver::SSHConfigResolver(const QStringList &sshOptions, QObject *parent,
                                     const std::optional<QStringList> &environment)
    : QObject(parent), m_process(new PipeProcess(this))
{
    if (environment)
        m_process->setEnvironment(*environment);
    // Chunks are joined as bytes and decoded only at the end, so a UTF-8 character split between
    // two chunks stays whole.
    connect(m_process, &PipeProcess::standardOutputReceived, this,
            [this](const QByteArray &chunk) { m_output += chunk; });
    connect(m_process, &PipeProcess::finished, this, [this](int status) {
        if (status == 0)
            finish(QString::fromUtf8(m_output));
        else
            finish(std::nullopt);
    });
    // Only kills: the report still comes through the finished handler above. The limit counts from
    // construction, not from the start of ssh.
    QTimer::singleShot(timeLimitMs, this, [this] {
        if (m_process)
            m_process->kill();
    });
    // Queued, so a caller connected after construction hears a failed start.
    QTimer::singleShot(0, this, [this, sshOptions] {
        if (m_process && !m_process->start(QString::fromLatin1(ClientPrograms::ssh), QStringList{u"-G"_s} + sshOptions))
            finish(std::nullopt);
    });
}

SSHConfigResolver::~SSHConfigResolver()
{
    if (!m_process)
        return;
    // Its destructor kills and reaps ssh; nothing is reported any more.
    m_process->disconnect(this);
    delete m_process;
}

void SSHConfigResolver::finish(const std::optional<QString> &config)
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    // finish() can run inside a signal of the process itself, so the process must not be deleted
    // on the spot.
    m_process->deleteLater();
    m_process = nullptr;
    m_output.clear();
    // Comes last because a slot may delete this resolver; its destructor then finds m_process null
    // and returns.
    Q_EMIT resolved(config);
}

std::optional<SSHConfigResolver::Address> SSHConfigResolver::address(const QString &resolvedConfig)
{
    std::optional<QString> host;
    std::optional<std::int64_t> port;
    // The first usable value of each keyword counts. "hostname example.org" and "port 2222" give
    // that pair; 9 and 5 are the keyword lengths with their blank. A port such as 0 or 70000 is
    // passed over, and a later port line may still supply one.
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
