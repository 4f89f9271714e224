/*
 * Wraps one PtyChild behind a smaller interface. The settings wait in members until start() packs
 * them into an Options; the other calls pass straight to the child object. Output and the end come
 * back through the connections made in the constructor, which add UTF-8 decoding and reduce the
 * raw wait status to one number.
 */
#include "PtyProcess.h"

#include "PtyChild.h"
#include "WaitStatus.h"

PtyProcess::PtyProcess(QObject *parent)
    : QObject(parent), m_child(new TermKitDetail::PtyChild(this)), m_decoder(QStringDecoder::Utf8)
{
    connect(m_child, &TermKitDetail::PtyChild::ptyOutput, this, [this](const QByteArray &chunk) {
        Q_EMIT outputReceived(chunk);
        const QString text = m_decoder.decode(chunk);
        // A chunk that ends inside a character leaves its first bytes in the decoder until the
        // next chunk; a chunk of nothing else gives no text and no signal.
        if (!text.isEmpty())
            Q_EMIT textReceived(text);
    });
    connect(m_child, &TermKitDetail::PtyChild::standardOutput, this, &PtyProcess::standardOutputReceived);
    connect(m_child, &TermKitDetail::PtyChild::finished, this, [this](int raw) {
        Q_EMIT finished(m_child->terminatedByRequest() ? TerminatedStatus : WaitStatus::statusNumber(raw));
    });
}

PtyProcess::~PtyProcess() = default;

void PtyProcess::setSeparateStandardOutput(bool separate) { m_separateStdout = separate; }

void PtyProcess::setRaw(bool raw) { m_raw = raw; }

void PtyProcess::setEnvironment(const QStringList &nameValuePairs) { m_environment = nameValuePairs; }

void PtyProcess::setWindowSize(int rows, int columns)
{
    // Stored for the next start() as well as passed on now.
    m_rows = rows;
    m_columns = columns;
    m_child->setWindowSize(rows, columns);
}

std::expected<void, QString> PtyProcess::start(const QString &program, const QStringList &arguments)
{
    // A fresh decoder, so that half a character left by the previous child cannot leak into this
    // one's text.
    m_decoder = QStringDecoder(QStringDecoder::Utf8);
    TermKitDetail::PtyChild::Options options;
    options.program = program;
    options.arguments = arguments;
    options.environment = m_environment;
    options.rows = m_rows;
    options.columns = m_columns;
    options.separateStandardOutput = m_separateStdout;
    options.raw = m_raw;
    options.failOnExecError = true;
    return m_child->start(options);
}

bool PtyProcess::isRunning() const { return m_child->isRunning(); }

// Without a child, PtyChild's own pid is -1; callers get 0.
qint64 PtyProcess::processId() const { return m_child->isRunning() ? m_child->pid() : 0; }

std::optional<QString> PtyProcess::execFailure() const { return m_child->execFailure(); }

bool PtyProcess::readsHiddenLine() const { return m_child->readsHiddenLine(); }

void PtyProcess::write(const QByteArray &bytes) { m_child->write(bytes); }

void PtyProcess::closeInput() { m_child->closeInput(); }

void PtyProcess::terminate() { m_child->terminate(true); }
