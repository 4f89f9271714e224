#pragma once
// PtyProcess runs a command-line client (ssh, scp) directly in a new
// pseudo-terminal, so that it prompts for passwords and draws its progress
// as it would in a terminal, without any shell in between.
//
// - start() takes an absolute executable path and an argument list; the
//   path is also argv[0]. The child gets the application's environment
//   unless setEnvironment() was called. start() never waits for the child.
//   A program that is missing, not executable or a folder is refused at
//   once: start() returns the system's description of the error and no
//   child is left behind. An execve that fails all the same (a file the
//   system cannot run) ends the child with 127, and execFailure() then says
//   why.
// - The pty is the child's controlling terminal, standard input and standard
//   error; its output arrives as outputReceived (and decoded as
//   textReceived). With setSeparateStandardOutput(true) the child's standard
//   output is a pipe of its own, delivered byte for byte as
//   standardOutputReceived, while prompts still appear on the pty.
// - finished(exitStatus) comes once, on the owning thread, after all output
//   has been delivered: the exit code, else the number of the signal that
//   ended the child, and always TerminatedStatus (15) when terminate() ended
//   it, even if the grace ran out and SIGKILL was needed.
// - The destructor kills (SIGKILL) and reaps a child that still runs.

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <expected>
#include <optional>

namespace TermKitDetail { class PtyChild; }

class PtyProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr int TerminatedStatus = 15;

    explicit PtyProcess(QObject *parent = nullptr);
    ~PtyProcess() override;

    // Settings for the next start().
    void setSeparateStandardOutput(bool separate);
    void setEnvironment(const QStringList &nameValuePairs);
    void setWindowSize(int rows, int columns);
    // A raw pty: no echo, line editing, signals, flow control or CR/LF
    // rewriting either way (closeInput() then sends a plain ^D byte).
    void setRaw(bool raw);

    std::expected<void, QString> start(const QString &program, const QStringList &arguments);

    // Forked and not yet reaped.
    bool isRunning() const;
    qint64 processId() const;
    // From finished on: the system's description of why the program could
    // not be executed, else nothing.
    std::optional<QString> execFailure() const;
    // Echo off and canonical input on: the child reads a password now.
    bool readsHiddenLine() const;

    // Bytes go to the pty in call order; ignored when no child runs.
    void write(const QByteArray &bytes);
    // A pty cannot be half-closed: this sends the terminal's end-of-file
    // character after the pending writes, and further writes are ignored.
    void closeInput();
    // SIGTERM to the child's process group, SIGKILL after a short grace.
    void terminate();

Q_SIGNALS:
    void outputReceived(const QByteArray &chunk);
    // The same output as text, through one stateful UTF-8 decoder, so a
    // character split between two chunks is not broken.
    void textReceived(const QString &text);
    void standardOutputReceived(const QByteArray &chunk);
    void finished(int exitStatus);

private:
    TermKitDetail::PtyChild *m_child;
    bool m_separateStdout = false;
    bool m_raw = false;
    std::optional<QStringList> m_environment;
    int m_rows = 24;
    int m_columns = 80;
    QStringDecoder m_decoder;
};
