#include "LocalProcessTerminalView.h"

#include "PtyChild.h"

void LocalProcessTerminalDelegate::sizeChanged(LocalProcessTerminalView *, int, int) {}
void LocalProcessTerminalDelegate::titleChanged(LocalProcessTerminalView *, const QString &) {}
void LocalProcessTerminalDelegate::directoryChanged(LocalProcessTerminalView *, const QString &) {}

LocalProcessTerminalView::LocalProcessTerminalView(QWidget *parent) : TerminalView(parent)
{
    setUpProcess();
}

LocalProcessTerminalView::LocalProcessTerminalView(const QRect &frame, QWidget *parent) : TerminalView(frame, parent)
{
    setUpProcess();
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    // The child is killed and reaped by PtyChild; nobody is told any more.
    m_delegate = nullptr;
    disconnect(m_child, nullptr, this, nullptr);
}

void LocalProcessTerminalView::setUpProcess()
{
    m_child = new TermKitDetail::PtyChild(this);
    connect(m_child, &TermKitDetail::PtyChild::ptyOutput, this, [this](const QByteArray &chunk) { dataReceived(chunk); });
    connect(m_child, &TermKitDetail::PtyChild::finished, this, [this](int raw) {
        if (LocalProcessTerminalDelegate *d = processDelegate())
            d->processTerminated(this, raw);
        Q_EMIT processTerminated(raw);
    });
    connect(emulator(), &TerminalEmulator::titleChanged, this, [this](const QString &title) {
        if (LocalProcessTerminalDelegate *d = processDelegate())
            d->titleChanged(this, title);
    });
    connect(emulator(), &TerminalEmulator::directoryChanged, this, [this](const QString &dir) {
        if (LocalProcessTerminalDelegate *d = processDelegate())
            d->directoryChanged(this, dir);
    });
}

QStringList LocalProcessTerminalView::defaultEnvironment(const QString &terminalName, bool trueColor)
{
    QStringList env{QStringLiteral("TERM=") + terminalName};
    if (trueColor)
        env << QStringLiteral("COLORTERM=truecolor");
    // The user's own locale where set: a fixed one is often not installed.
    // C.UTF-8 always is.
    const QString lang = qEnvironmentVariable("LANG");
    env << QStringLiteral("LANG=") + (lang.isEmpty() ? QStringLiteral("C.UTF-8") : lang);
    // PATH for a ProxyCommand and the local shell's pager; SSH_AUTH_SOCK is
    // the only way to the user's agent here.
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LOGNAME", "USER", "DISPLAY", "HOME", "PATH", "SSH_AUTH_SOCK"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            env << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }
    return env;
}

bool LocalProcessTerminalView::startProcess(const QString &executable, const QStringList &arguments,
                                            const QStringList &environment)
{
    if (m_child->isActive())
        return false;
    fitGrid();
    TermKitDetail::PtyChild::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.environment = environment;
    options.rows = emulator()->rows();
    options.columns = emulator()->columns();
    options.failOnExecError = false;
    options.raw = m_rawPty;
    return m_child->start(options).has_value();
}

bool LocalProcessTerminalView::isProcessRunning() const
{
    return m_child->isRunning();
}

qint64 LocalProcessTerminalView::processId() const
{
    return m_child->isRunning() ? m_child->pid() : 0;
}

void LocalProcessTerminalView::send(const QByteArray &bytes)
{
    m_child->write(bytes);
}

void LocalProcessTerminalView::terminate()
{
    m_child->terminate(false);
}

void LocalProcessTerminalView::setProcessDelegate(LocalProcessTerminalDelegate *delegate)
{
    m_delegate = delegate;
    QObject *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

LocalProcessTerminalDelegate *LocalProcessTerminalView::processDelegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void LocalProcessTerminalView::dataReceived(const QByteArray &chunk)
{
    feed(chunk);
}

void LocalProcessTerminalView::gridResized(int rows, int columns)
{
    if (m_child)
        m_child->setWindowSize(rows, columns);
    if (LocalProcessTerminalDelegate *d = processDelegate())
        d->sizeChanged(this, columns, rows);
}
