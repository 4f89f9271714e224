#pragma once
// Drives the built QuellmarkRDP as the application does: its connect line on
// standard input, its record stream read back and split into records.

#include "TestSupport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace HelperRun {

inline QString helperPath() { return TestSupport::binaryDir() + QStringLiteral("/bin/QuellmarkRDP"); }

inline QByteArray field(const QByteArray &text) { return text.isEmpty() ? QByteArrayLiteral("-") : text.toBase64(); }

inline QByteArray connectLine(const QByteArray &host, int port, const QByteArray &user, const QByteArray &password,
                              std::optional<QByteArray> sharePath = std::nullopt)
{
    QByteArray line = "C " + field(host) + ' ' + QByteArray::number(port) + ' ' + field(user) + ' ' + field(password);
    if (sharePath)
        line += ' ' + field(*sharePath);
    return line + '\n';
}

// Makes BASE/TovikSSH/RDPSharedFolders/UUID with mode 0700, as the
// application prepares it; gives its canonical path, or nothing on failure.
inline std::optional<QByteArray> makeSharedFolder(const QString &base, const QString &uuid)
{
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return std::nullopt;
    const QString path = canonicalBase + QStringLiteral("/TovikSSH/RDPSharedFolders/") + uuid;
    if (!QDir().mkpath(path))
        return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFile::encodeName(path);
}

// The four bytes at `at` as a big-endian number, as the records carry lengths
// and frame sides.
inline quint32 be32(const QByteArray &bytes, qsizetype at)
{
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
        | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

struct Record {
    char type = 0;
    QByteArray payload;
};

// The environment the application gives the helper, nothing inherited.
inline QProcessEnvironment helperEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("HOME"), QDir::homePath());
    env.insert(QStringLiteral("WLOG_LEVEL"), QStringLiteral("OFF"));
    env.insert(QStringLiteral("OPENSSL_CONF"), QStringLiteral("/dev/null"));
    return env;
}

class Helper {
public:
    Helper()
    {
        m_process.setProcessEnvironment(helperEnvironment());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QByteArray &input = {})
    {
        m_process.start(helperPath(), {});
        if (!m_process.waitForStarted(5000))
            return false;
        if (!input.isEmpty())
            write(input);
        return true;
    }
    void write(const QByteArray &bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten(5000);
    }
    void closeInput() { m_process.closeWriteChannel(); }

    // The next whole record, or nothing when the stream ended or the time ran
    // out first (atEnd() tells which).
    std::optional<Record> next(int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (m_buffer.size() >= 5) {
                const quint32 length = be32(m_buffer, 1);
                if (quint64(m_buffer.size()) >= 5 + quint64(length)) {
                    Record r{m_buffer[0], m_buffer.mid(5, length)};
                    m_buffer.remove(0, 5 + length);
                    return r;
                }
            }
            if (!pump(deadline))
                return std::nullopt;
        }
    }

    // Reads records until one of the type comes; others are dropped.
    std::optional<Record> nextOf(char type, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            std::optional<Record> r = next(int(deadline.remainingTime()));
            if (!r || r->type == type)
                return r;
        }
        return std::nullopt;
    }

    // True when the process has ended and every byte it wrote was taken.
    bool atEnd() const { return m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0; }
    // Waits for the end; gives the exit code, or -1 on a crash or time-out.
    // Everything written meanwhile is collected as records.
    int finish(int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            pump(deadline);
        m_buffer += m_process.readAllStandardOutput();
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    // Every byte the helper wrote that no next() took yet.
    QByteArray unread() const { return m_buffer; }

    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    bool pump(const QDeadlineTimer &deadline)
    {
        if (m_process.bytesAvailable() > 0) {
            m_buffer += m_process.readAllStandardOutput();
            return true;
        }
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        m_buffer += m_process.readAllStandardOutput();
        return true;
    }

    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace HelperRun
