#pragma once
// PipeProcess runs a command-line program without any terminal and hands
// over what it prints: standard input is /dev/null, standard output a pipe
// delivered byte for byte as standardOutputReceived, standard error
// discarded. It starts as PtyProcess does (vfork and exec), so a start
// never copies the application's page tables on the GUI thread, as a
// QProcess would.
//
// - start() takes an absolute executable path and an argument list; the
//   path is also argv[0]. The child gets the application's environment
//   unless setEnvironment() was called, and exactly that one if it was.
//   A program that is missing, not executable or a folder is refused at
//   once; an execve that fails all the same ends the child with 127.
//   start() never waits for the child.
// - The child leads a process group of its own: kill() and the destructor
//   end it with everything it started (SIGKILL), and the destructor reaps
//   it; nothing is reported after that.
// - finished(exitStatus) comes once, on the owning thread, after all
//   output: the exit code, else the number of the signal that ended it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace TermKitDetail { class PtyChild; }

class PipeProcess : public QObject
{
    Q_OBJECT
public:
    explicit PipeProcess(QObject *parent = nullptr);
    ~PipeProcess() override;

    // For the next start(): NAME=value pairs.
    void setEnvironment(const QStringList &nameValuePairs);

    std::expected<void, QString> start(const QString &program, const QStringList &arguments);

    // Started and not yet reaped.
    bool isRunning() const;
    qint64 processId() const;
    void kill();

Q_SIGNALS:
    void standardOutputReceived(const QByteArray &chunk);
    void finished(int exitStatus);

private:
    TermKitDetail::PtyChild *m_child;
    std::optional<QStringList> m_environment;
};
