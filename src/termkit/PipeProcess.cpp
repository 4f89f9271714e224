#include "PipeProcess.h"

#include "PtyChild.h"
#include "WaitStatus.h"

PipeProcess::PipeProcess(QObject *parent) : QObject(parent), m_child(new TermKitDetail::PtyChild(this))
{
    connect(m_child, &TermKitDetail::PtyChild::standardOutput, this, &PipeProcess::standardOutputReceived);
    connect(m_child, &TermKitDetail::PtyChild::finished, this,
            [this](int raw) { Q_EMIT finished(WaitStatus::statusNumber(raw)); });
}

PipeProcess::~PipeProcess() = default;

void PipeProcess::setEnvironment(const QStringList &nameValuePairs) { m_environment = nameValuePairs; }

std::expected<void, QString> PipeProcess::start(const QString &program, const QStringList &arguments)
{
    TermKitDetail::PtyChild::Options options;
    options.program = program;
    options.arguments = arguments;
    options.environment = m_environment;
    options.pseudoTerminal = false;
    options.failOnExecError = true;
    return m_child->start(options);
}

bool PipeProcess::isRunning() const { return m_child->isRunning(); }

qint64 PipeProcess::processId() const { return m_child->isRunning() ? m_child->pid() : 0; }

void PipeProcess::kill() { m_child->kill(); }
