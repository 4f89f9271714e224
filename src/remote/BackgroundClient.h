#pragma once
// The one way the program runs ssh or scp in the background (transfers, the
// remote listing and file operations, the editor's copies, the monitor).
//
// - The client runs directly in a pseudo-terminal (PtyProcess): absolute
//   path, argument list, no shell. Its prompts and scp's progress meter
//   appear on the pty. With setSeparateStandardOutput(true) the client's
//   standard output is a pipe of its own, delivered byte for byte as
//   standardOutputReceived: that is where data a run returns (listings,
//   samples, file bytes) comes, never decoded and never cleaned.
// - Output on the pty is decoded with one stateful UTF-8 decoder per run,
//   so a character split between two reads is kept. rawTextReceived
//   carries the text as received; textReceived the same text with terminal
//   escape sequences and carriage returns removed (TerminalTextCleaner),
//   which is what gets stored or parsed.
// - Every question of the client, and of any ssh it starts (a ProxyJump
//   or ProxyCommand hop), comes through our askpass (AskpassService), never
//   on the pty. The password goes only to the client's own ssh (for scp:
//   the ssh scp started), once per run, only at a password question and
//   only for a profile that logs in without a key file; it is dropped from
//   memory once handed over, and once the login is over (the first byte on
//   the separate standard output).
// - Nobody answers anything else in the background: a key's passphrase, a
//   yes/no host question, a hop's password, a verification code, or the
//   target asking again end the run at once (the program that asked first,
//   so ssh never goes on with an empty answer): unansweredPrompt() then
//   holds the sentence that names it, and finished(15) follows. The target
//   asking again is a refused password only when it asks the same question
//   or asks after "Permission denied"; any other question after the
//   password (a second factor) is named as the question it is. A run that
//   holds no password ends the same way at its client's password question.
// - A key-file profile runs in batch mode, where ssh skips a key it cannot
//   unlock and reads as refused: a run that ends with 255 after "Permission
//   denied" while the key file has a passphrase and the agent does not
//   hold the key holds the sentence that the key must be unlocked.
// - The profile's jump host is reached through a batch-mode ProxyCommand
//   (SSHArguments), which asks nothing. A run through it that ends with 255
//   after that ssh gave up on a password ("Permission denied (…password…)"
//   and then the outer ssh finding its proxy closed) holds the sentence
//   that the jump host needs a password.
// - A run left waiting for promptWaitLimit with nothing new on the pty, at
//   a hidden reader or (before the login is over) at a line that ends as a
//   question (a program that asks on the terminal itself), ends with a
//   sentence naming the prompt, and why the password was not given when
//   the run held one but had no askpass (AskpassService::obtain()).
// - finished(exitStatus) comes once per run, after all output: the exit
//   code, else the signal number; 15 when terminate() ended it.
// - A run can be let go: abandon() ends it without waiting, detach() lets
//   it go on to its own end; either way nothing of it is reported any more,
//   a new run may start at once, and quitting the application still ends
//   it.
// - Deleting the object (or its parent) kills a run it still watches; no
//   finished then.
//
// - With setLogFile(), ssh writes its own messages to that file (ssh -E)
//   instead of the pty; a connection master that outlives the run goes on
//   writing there. What the run wrote is taken as its output when it ends,
//   before finished.
//
// sshAddHint() is the sentence that every failed run of a key-file profile
// with status 255 appends to its message.

#include "ClientPrograms.h"
#include "ServerProfile.h"
#include "TerminalTextCleaner.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <optional>

namespace RemoteDetail { class BackgroundRun; }

class BackgroundClient : public QObject
{
    Q_OBJECT
public:
    static constexpr auto &sshProgram = ClientPrograms::ssh;
    static constexpr auto &scpProgram = ClientPrograms::scp;
    static constexpr std::chrono::milliseconds promptWaitLimit{30000};

    explicit BackgroundClient(QObject *parent = nullptr);
    ~BackgroundClient() override;

    // Settings for the next start(). A password is kept only for a profile
    // that does not log in with a key file; while a run is in progress the
    // call is ignored, so a refused second caller cannot replace the running
    // run's answer. discardPassword() drops an answer that will not be used.
    void setPasswordAnswer(const ServerProfile &target, const std::optional<QString> &password);
    void setSeparateStandardOutput(bool separate);
    // For the next start(); tests shorten it.
    void setPromptWaitLimit(std::chrono::milliseconds limit) { m_promptWaitLimit = limit; }
    // The window offers a field for this time's password: a run that holds
    // none says to type it there, not to remember one in the settings.
    void setPasswordFieldOffered(bool offered) { m_passwordFieldOffered = offered; }
    void discardPassword();
    // For the next start() of ssh: where ssh logs (a private file), or
    // nothing for the pty.
    void setLogFile(const QString &path) { m_logFile = path; }
    // What ssh logged to log (open for reading) from offset on, as text;
    // offset moves past it.
    static QString loggedSince(QFile &log, qint64 &offset);
    // Whether a password is still in memory for this client.
    bool holdsPassword() const;

    // Refused while a run is in progress; never waits for the client. A
    // client that cannot be started gives the system's description of the
    // error, and no finished follows. One that still fails to execute (a
    // file the system cannot run) ends with finished(127), and
    // unansweredPrompt() then holds that description.
    std::expected<void, QString> start(const QString &program, const QStringList &arguments);
    // "/usr/bin/ssh", the options (destination included), then the remote
    // command as one last argument, which the remote shell runs.
    std::expected<void, QString> startRemoteCommand(const QStringList &sshArguments,
                                                    const QString &remoteCommand);

    // The running client's standard input, which is its pty: a line
    // written goes to the remote command once the login is over (the pty
    // echoes it, as a terminal does); closeInput() ends that input. Both
    // are ignored when no run is in progress.
    void writeInput(const QByteArray &bytes);
    void closeInput();

    bool isRunning() const { return m_running; }
    bool passwordSent() const { return m_passwordSent; }
    // The sentence of the prompt that ended the current or last run (or of
    // a client that could not be executed).
    std::optional<QString> unansweredPrompt() const { return m_unansweredPrompt; }

    // Ends the client (SIGTERM, then SIGKILL); finished(15) follows.
    void terminate();
    // Ends the running client without waiting for it: no finished follows
    // and a new run may start at once, while the old one is reaped.
    void abandon();
    // Lets the running client go on to its end unwatched (also after this
    // object is deleted); no finished follows here. Quitting the
    // application still ends it.
    void detach();

Q_SIGNALS:
    void rawTextReceived(const QString &text);
    void textReceived(const QString &text);
    void standardOutputReceived(const QByteArray &bytes);
    void finished(int exitStatus);

private:
    void letGo();

    QPointer<RemoteDetail::BackgroundRun> m_run;
    std::optional<QString> m_password;
    ServerProfile m_target;
    bool m_hasTarget = false;
    bool m_passwordFieldOffered = false;
    bool m_separateStdout = false;
    QString m_logFile;
    std::chrono::milliseconds m_promptWaitLimit = promptWaitLimit;
    bool m_running = false;
    bool m_passwordSent = false;
    std::optional<QString> m_unansweredPrompt;
};

// " 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。" for
// status 255 of a key-file profile, else empty.
QString sshAddHint(const ServerProfile &profile, int exitStatus);
