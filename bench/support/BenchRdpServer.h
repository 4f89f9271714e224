#pragma once
// The loopback RDP server of the RDP benchmarks: the tests' shadow-server
// fixture on an Xvfb display of its own, started in a temporary folder and
// stopped by the destructor, with the process helpers both benchmarks use.
// Needs QM_SOURCE_DIR, the source tree the fixture is found in.
//
//     BenchRdpServer server;
//     if (!server.started()) ... say so and stop
//     server.onDisplay(u"/usr/bin/xdotool"_s, {u"type"_s, u"ls"_s});
//     const double cpu = BenchRdpServer::cpuSecondsOf(pid);

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <unistd.h>

class BenchRdpServer
{
public:
    BenchRdpServer() : m_dir(QDir::tempPath() + QStringLiteral("/qm-bench-rdp.XXXXXX"))
    {
        m_started = m_dir.isValid() && run(fixture(), {QStringLiteral("start"), m_dir.path()});
    }
    ~BenchRdpServer()
    {
        if (m_started)
            run(fixture(), {QStringLiteral("stop"), m_dir.path()});
    }
    BenchRdpServer(const BenchRdpServer &) = delete;
    BenchRdpServer &operator=(const BenchRdpServer &) = delete;

    bool started() const { return m_started; }
    QString display() const { return readText(m_dir.path() + QStringLiteral("/display")); }
    int port() const { return readText(m_dir.path() + QStringLiteral("/port")).toInt(); }

    // Runs a program on the server's display; true when it exited with 0.
    bool onDisplay(const QString &program, const QStringList &args) const { return run(program, args, display()); }

    // A small text file's content, trimmed; empty when it cannot be read.
    static QString readText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    // User plus system CPU seconds of a running process; 0 when it is gone.
    static double cpuSecondsOf(qint64 pid)
    {
        const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype end = stat.lastIndexOf(u')');
        if (pid <= 0 || end < 0)
            return 0;
        // After the name: utime and stime are the 12th and 13th fields.
        const QStringList fields = stat.mid(end + 2).split(u' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    static QString fixture() { return QStringLiteral(QM_SOURCE_DIR "/tests/fixtures/rdp"); }

    static bool run(const QString &program, const QStringList &args, const QString &display = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    bool m_started = false;
};
