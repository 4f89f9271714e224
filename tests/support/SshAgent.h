#pragma once
// A private ssh-agent holding one key, for tests of a login that only the
// agent can give. While it lives, this process' SSH_AUTH_SOCK names it, so
// the clients the test starts find it; the destructor ends it and unsets
// the variable.

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace TestSupport {

class SshAgent {
public:
    // Whether the agent runs and holds key.
    bool start(const QString &key)
    {
        if (!m_dir.isValid())
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("agent.sock"));
        m_agent.start(QStringLiteral("/usr/bin/ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
        if (!m_agent.waitForStarted() || !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }))
            return false;
        QProcess add;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket);
        add.setProcessEnvironment(environment);
        add.start(QStringLiteral("/usr/bin/ssh-add"), {key});
        if (!add.waitForFinished(10000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0)
            return false;
        qputenv("SSH_AUTH_SOCK", socket.toLocal8Bit());
        return true;
    }

    ~SshAgent()
    {
        qunsetenv("SSH_AUTH_SOCK");
        m_agent.terminate();
        m_agent.waitForFinished(10000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_agent;
};

} // namespace TestSupport
