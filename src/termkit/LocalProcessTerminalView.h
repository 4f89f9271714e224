#pragma once
// LocalProcessTerminalView: a TerminalView with a child process of its own
// in a new pseudo-terminal.
//
// - startProcess() runs an absolute executable path with an argument list
//   and an environment (forkpty + execve, no shell); argv[0] is the path.
//   A program that cannot be executed makes the child end at once with
//   status 127. No working folder is set.
// - The pty's size always equals the grid (TIOCSWINSZ on every resize).
// - Each output chunk reaches dataReceived() on the GUI thread, in bounded
//   slices; the default feeds the emulator. A subclass that overrides it
//   calls the base to show the bytes.
// - The child's end reaches the process delegate (and processTerminated)
//   with the raw wait status, once all its output was delivered.
// - send() writes to the child in call order; ignored when none runs.
// - terminate() sends SIGTERM, then SIGKILL if the child is still there
//   after a short grace; the child is always reaped.

#include "TerminalView.h"

#include <QPointer>
#include <optional>

namespace TermKitDetail { class PtyChild; }

class LocalProcessTerminalView;

// Held weakly: a delegate that is a QObject is forgotten when destroyed;
// any other delegate clears itself with setProcessDelegate(nullptr).
class LocalProcessTerminalDelegate
{
public:
    virtual ~LocalProcessTerminalDelegate() = default;
    virtual void sizeChanged(LocalProcessTerminalView *source, int columns, int rows);
    virtual void titleChanged(LocalProcessTerminalView *source, const QString &title);
    virtual void directoryChanged(LocalProcessTerminalView *source, const QString &directory);
    // rawWaitStatus as waitpid gave it (exit code n arrives as n * 256).
    virtual void processTerminated(LocalProcessTerminalView *source, std::optional<int> rawWaitStatus) = 0;
};

class LocalProcessTerminalView : public TerminalView
{
    Q_OBJECT
public:
    explicit LocalProcessTerminalView(QWidget *parent = nullptr);
    explicit LocalProcessTerminalView(const QRect &frame, QWidget *parent = nullptr);
    ~LocalProcessTerminalView() override;

    // The one environment of a terminal child: TERM=terminalName,
    // COLORTERM=truecolor (when trueColor), LANG (the application's, else
    // C.UTF-8), then LC_ALL, LC_CTYPE, LOGNAME, USER, DISPLAY, HOME, PATH and
    // SSH_AUTH_SOCK as far as the application has them. Nothing else is
    // passed on.
    static QStringList defaultEnvironment(const QString &terminalName = QStringLiteral("xterm-256color"),
                                          bool trueColor = true);

    // For the next startProcess(): true starts the child on a raw pty (no
    // echo, line editing, signals, flow control or CR/LF rewriting either
    // way), so every byte passes between view and child as it is.
    void setRawPty(bool on) { m_rawPty = on; }
    bool rawPty() const { return m_rawPty; }

    // Returns false when no child could be forked.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment);
    // Forked and not yet reaped.
    bool isProcessRunning() const;
    qint64 processId() const;
    void send(const QByteArray &bytes) override;
    void terminate();

    void setProcessDelegate(LocalProcessTerminalDelegate *delegate);
    LocalProcessTerminalDelegate *processDelegate() const;

Q_SIGNALS:
    void processTerminated(int rawWaitStatus);

protected:
    virtual void dataReceived(const QByteArray &chunk);
    void gridResized(int rows, int columns) override;

private:
    void setUpProcess();

    TermKitDetail::PtyChild *m_child = nullptr;
    LocalProcessTerminalDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    bool m_rawPty = false;
};
