#pragma once
// A private sshd that logs in by keyboard-interactive through a PAM stack
// of the test's own (tests/fixtures/sshd, tests/fixtures/pam): with
// afterPassword, pam_unix's "Password: " first and then the test's question
// (a second factor); else the test's question alone (a host whose prompt
// reads as the test wants). The question's answer is answer. Its host key
// is trusted. The stack lives in /etc/pam.d while the server runs, so only
// root can start it.

#include "Files.h"
#include "FixtureHostKey.h"
#include "TestSupport.h"

namespace TestSupport {

class QuestionSshd
{
public:
    bool start(const QByteArray &question, const QString &answer, bool afterPassword)
    {
        const QString prompt = m_own.path() + QStringLiteral("/question");
        const QString module = binaryDir() + QStringLiteral("/tests/bin/pam_qm_question.so");
        QString stack = afterPassword ? QStringLiteral("auth requisite pam_unix.so\n") : QString();
        stack += QStringLiteral("auth required %1 prompt=%2 answer=%3\n").arg(module, prompt, answer);
        return ::geteuid() == 0 && QFile::exists(module) && writeFile(prompt, question)
            && writeText(m_own.path() + QStringLiteral("/pam_auth"), stack) && m_own.start()
            && trustHostKey(m_own.info());
    }
    Sshd info() const { return m_own.info(); }

private:
    OwnSshd m_own;
};

} // namespace TestSupport
