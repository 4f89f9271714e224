#pragma once
// The one way the program runs ssh or scp in the background (transfers, the
// remote listing and file operations, the editor's copies, the monitor).
//
// - The client runs directly in a pseudo-terminal (PtyProcess): absolute
//   path, argument list, no shell. Its prompts and scp's progress meter
//   appear on the pty. With setSeparateStandardOutput(true) the client's
//   standard output is a pipe of its own, delivered byte for byte as
//   standardOutputReceived (for remote commands whose output is data).
// - Output is decoded with one stateful UTF-8 decoder per run, so a
//   character split between two reads is kept. rawTextReceived carries the
//   text as received; textReceived the same text with terminal escape
//   sequences and carriage returns removed (TerminalTextCleaner), which is
//   what gets stored or parsed.
// - The password is written at most once per run, only for a profile that
//   logs in without a key file and only at a chunk that PasswordPrompt
//   recognises as the target's own prompt. The password is dropped from
//   memory once written.
// - finished(exitStatus) comes once per run, after all output: the exit
//   code, else the signal number; 15 when terminate() ended it.
// - Deleting the object (or its parent) kills the client; no finished then.
//
// sshAddHint() is the sentence that every failed run of a key-file profile
// with status 255 appends to its message.

#include "ClientPrograms.h"
#include "ServerProfile.h"
#include "TerminalTextCleaner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

class PtyProcess;

class BackgroundClient : public QObject
{
    Q_OBJECT
public:
    static constexpr auto &sshProgram = ClientPrograms::ssh;
    static constexpr auto &scpProgram = ClientPrograms::scp;

    explicit BackgroundClient(QObject *parent = nullptr);
    ~BackgroundClient() override;

    // Settings for the next start(). A password is kept only for a profile
    // that does not log in with a key file; while a run is in progress the
    // call is ignored, so a refused second caller cannot replace the running
    // run's answer. discardPassword() drops an answer that will not be used.
    void setPasswordAnswer(const ServerProfile &target, const std::optional<QString> &password);
    void setSeparateStandardOutput(bool separate);
    void discardPassword();
    // Whether a password is still in memory for this client.
    bool holdsPassword() const { return m_password.has_value(); }

    // Refused while a run is in progress. A client that cannot be started
    // gives the system's description of the error, and no finished follows.
    std::expected<void, QString> start(const QString &program, const QStringList &arguments);
    // "/usr/bin/ssh", the options (destination included), then the remote
    // command as one last argument, which the remote shell runs.
    std::expected<void, QString> startRemoteCommand(const QStringList &sshArguments,
                                                    const QString &remoteCommand);

    bool isRunning() const { return m_running; }
    bool passwordSent() const { return m_passwordSent; }

    // Ends the client (SIGTERM, then SIGKILL); finished(15) follows.
    void terminate();

Q_SIGNALS:
    void rawTextReceived(const QString &text);
    void textReceived(const QString &text);
    void standardOutputReceived(const QByteArray &bytes);
    void finished(int exitStatus);

private:
    void handleText(const QString &text);

    QPointer<PtyProcess> m_process;
    std::optional<QString> m_password;
    QString m_promptUser;
    QString m_promptHost;
    bool m_separateStdout = false;
    bool m_running = false;
    bool m_passwordSent = false;
    TerminalTextCleaner m_cleaner;
};

// " 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。" for
// status 255 of a key-file profile, else empty.
QString sshAddHint(const ServerProfile &profile, int exitStatus);
