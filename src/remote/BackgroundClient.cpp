#include "BackgroundClient.h"

#include "AskpassService.h"
#include "PasswordPrompt.h"
#include "PtyProcess.h"
#include "SSHAgent.h"
#include "SSHArguments.h"
#include "SSHPrivateKeyFile.h"
#include "SecretWipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The key file has a passphrase, and the agent cannot stand in for it: it
// does not hold the key, or nobody can tell which key it is.
bool keyNeedsUnlocking(const QString &identityFile)
{
    if (identityFile.isEmpty())
        return false;
    const auto protection = SSHPrivateKeyFile::protection(identityFile);
    return protection && protection->encrypted
           && (protection->publicKey.isEmpty() || !SSHAgent::holds(protection->publicKey));
}

} // namespace

namespace RemoteDetail {

// One run of a client: its process, its cleaner and the answer to its
// client's password question. It outlives its BackgroundClient when let go.
class BackgroundRun : public QObject
{
    Q_OBJECT
public:
    struct Answer {
        std::optional<QString> password;
        // The profile's jump host is reached through a batch-mode
        // ProxyCommand of ours, which never asks.
        bool throughOwnHop = false;
        // Where a missing password can be typed (BackgroundClient::setPasswordFieldOffered).
        bool passwordFieldOffered = false;
        // The profile's key file, for a profile that logs in with one.
        QString identityFile;
    };

    BackgroundRun(QObject *parent, Answer answer, bool separateStdout)
        : QObject(parent), m_password(std::move(answer.password)), m_throughOwnHop(answer.throughOwnHop),
          m_passwordFieldOffered(answer.passwordFieldOffered), m_identityFile(std::move(answer.identityFile))
    {
        m_process = new PtyProcess(this);
        m_process->setSeparateStandardOutput(separateStdout);
        connect(m_process, &PtyProcess::textReceived, this, &BackgroundRun::handleText);
        connect(m_process, &PtyProcess::standardOutputReceived, this, [this](const QByteArray &bytes) {
            // ssh writes nothing here before the session exists: the login
            // is over, and no later question is answered.
            forgetPassword();
            m_loggedIn = true;
            Q_EMIT standardOutputReceived(bytes);
        });
        connect(m_process, &PtyProcess::finished, this, [this](int status) {
            m_ended = true;
            m_watch.reset();
            forgetPassword();
            m_promptWait.stop();
            takeLog();
            // The client could not be executed after all: its sentence is
            // the system's, as when start() refuses it.
            if (const auto failure = m_process->execFailure(); failure && !m_unansweredPrompt) {
                m_unansweredPrompt = *failure;
                Q_EMIT promptRefused(*m_unansweredPrompt);
            }
            if (status == 255 && !m_unansweredPrompt && m_hopFailure && !m_passwordSent) {
                m_unansweredPrompt = PasswordPrompt::sentence(*m_hopFailure);
                Q_EMIT promptRefused(*m_unansweredPrompt);
            }
            // In batch mode ssh skips a key it cannot unlock without a word
            // and then reads as refused.
            if (status == 255 && !m_unansweredPrompt && (m_loginRefused || PasswordPrompt::isLoginRefusal(m_lastLine))
                && keyNeedsUnlocking(m_identityFile)) {
                m_unansweredPrompt = PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::lockedKey);
                Q_EMIT promptRefused(*m_unansweredPrompt);
            }
            Q_EMIT finished(status);
            if (m_unwatched)
                deleteLater();
        });
        m_promptWait.setSingleShot(true);
        m_promptWait.setInterval(BackgroundClient::promptWaitLimit);
        connect(&m_promptWait, &QTimer::timeout, this, &BackgroundRun::endStalledPrompt);
    }

    void setPromptWaitLimit(std::chrono::milliseconds limit) { m_promptWait.setInterval(limit); }
    void setLogFile(const QString &path)
    {
        // A description of its own: the file stays readable whatever
        // happens to the name (or descriptor) it was given by.
        m_log = std::make_unique<QFile>(path);
        if (!m_log->open(QIODevice::ReadOnly))
            m_log.reset();
        m_logOffset = m_log ? m_log->size() : 0;
    }

    ~BackgroundRun() override { forgetPassword(); }

    std::expected<void, QString> start(const QString &program, const QStringList &arguments)
    {
        // Every question of the client and of what it starts comes to our
        // askpass, and from there to answer() below.
        const auto obtained = AskpassService::obtain();
        AskpassService *askpass = obtained.value_or(nullptr);
        if (askpass)
            m_process->setEnvironment(askpass->environment());
        else if (m_password)
            m_passwordUnusable = obtained.error();
        auto started = m_process->start(program, arguments);
        if (!started) {
            forgetPassword();
            return started;
        }
        if (askpass) {
            const auto client = program == QLatin1StringView(ClientPrograms::scp) ? AskpassService::Client::scp
                                                                                  : AskpassService::Client::ssh;
            m_watch = askpass->watch(m_process->processId(), client,
                                     [this](const AskpassService::Question &question) { return answer(question); });
        }
        m_promptWait.start();
        return started;
    }

    void terminate() { m_process->terminate(); }
    void write(const QByteArray &bytes) { m_process->write(bytes); }
    void closeInput() { m_process->closeInput(); }
    bool passwordSent() const { return m_passwordSent; }
    bool holdsPassword() const { return m_password.has_value(); }
    void discardPassword() { forgetPassword(); }
    const std::optional<QString> &unansweredPrompt() const { return m_unansweredPrompt; }

    // Nobody reports this run any more: it goes when it ends, or with the
    // application.
    void letGo()
    {
        m_unwatched = true;
        if (m_ended) {
            deleteLater();
            return;
        }
        QObject *keeper = unwatchedRuns();
        if (!keeper) {
            // No application to end it later: end it now.
            terminate();
            deleteLater();
            return;
        }
        setParent(keeper);
    }

Q_SIGNALS:
    void rawTextReceived(const QString &text);
    void textReceived(const QString &text);
    void standardOutputReceived(const QByteArray &bytes);
    void promptAnswered();
    void promptRefused(const QString &sentence);
    void finished(int exitStatus);

private:
    static QObject *unwatchedRuns()
    {
        static QPointer<QObject> keeper;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        if (!keeper) {
            keeper = new QObject(app);
            // The runs are the keeper's children, so the application's end
            // kills and reaps what is left; a quit asks them to stop first.
            QObject::connect(app, &QCoreApplication::aboutToQuit, keeper, [] {
                for (QObject *child : keeper->children()) {
                    if (auto *run = qobject_cast<BackgroundRun *>(child))
                        run->terminate();
                }
            });
        }
        return keeper;
    }

    void handleText(const QString &text)
    {
        Q_EMIT rawTextReceived(text);
        const QString clean = m_cleaner.feed(text);
        const QString judged = m_promptCleaner.feed(text);
        if (!judged.isEmpty()) {
            // What the target says after our answer tells a refusal from a
            // further question.
            if (m_passwordSent && (m_lastLine + judged).contains(u"permission denied"_s, Qt::CaseInsensitive))
                m_deniedSinceAnswer = true;
            noteFinishedLines(judged);
            m_lastLine = PasswordPrompt::lastLine(m_lastLine, judged);
            if (!m_ended && !m_unansweredPrompt)
                m_promptWait.start();
        }
        if (!clean.isEmpty())
            Q_EMIT textReceived(clean);
    }

    // What ssh logged to its file during the run, as if it had come on the
    // pty after everything else.
    void takeLog()
    {
        if (!m_log)
            return;
        const QString text = BackgroundClient::loggedSince(*m_log, m_logOffset);
        if (text.isEmpty())
            return;
        Q_EMIT rawTextReceived(text);
        const QString judged = m_promptCleaner.feed(text);
        noteFinishedLines(judged);
        m_lastLine = PasswordPrompt::lastLine(m_lastLine, judged);
        if (const QString clean = m_cleaner.feed(text); !clean.isEmpty())
            Q_EMIT textReceived(clean);
    }

    // Our hop's ssh runs in batch mode: when it gives up (on a password, on
    // a host key nobody trusted), the outer ssh then finds its proxy closed
    // before any greeting, which never follows the target's own refusal.
    void noteFinishedLines(const QString &clean)
    {
        const QStringList lines = (m_lastLine + clean).split(u'\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (PasswordPrompt::isLoginRefusal(lines[i]))
                m_loginRefused = true;
            if (!m_throughOwnHop)
                continue;
            if (const auto failure = PasswordPrompt::hopFailure(lines[i]))
                m_hopFailureSeen = failure;
            else if (m_hopFailureSeen && PasswordPrompt::isProxyClosedBeforeGreeting(lines[i]))
                m_hopFailure = m_hopFailureSeen;
        }
    }

    // A question through our askpass. Only the client's own ssh gets the
    // password, once, at a password question; nobody answers anything else
    // in the background, so the run ends at once and says what was asked.
    AskpassService::Answer answer(const AskpassService::Question &question)
    {
        using PasswordPrompt::UnansweredPrompt;
        if (m_ended || m_unansweredPrompt)
            return refusal();
        const PasswordPrompt::Kind kind = PasswordPrompt::kindOf(question.prompt);
        if (kind == PasswordPrompt::Kind::passphrase)
            return refuse(PasswordPrompt::sentence(UnansweredPrompt::keyPassphrase));
        if (kind == PasswordPrompt::Kind::hostKeyQuestion)
            return refuse(PasswordPrompt::sentence(UnansweredPrompt::hostKeyQuestion));
        if (kind != PasswordPrompt::Kind::password)
            return refuse(PasswordPrompt::stalledPromptSentence(question.prompt));
        if (!question.fromClient)
            return refuse(PasswordPrompt::sentence(UnansweredPrompt::hopPassword));
        // The same question again, or one after "Permission denied", is the
        // password refused; any other is a further one (a second factor).
        if (m_passwordSent && (question.prompt == m_answeredPrompt || m_deniedSinceAnswer))
            return refuse(PasswordPrompt::sentence(UnansweredPrompt::repeatedPassword));
        if (m_passwordSent)
            return refuse(PasswordPrompt::stalledPromptSentence(question.prompt));
        // Nothing would ever answer: a monitor or a listing would wait for
        // ever. The run ends at once and says why.
        if (!m_password)
            return refuse(PasswordPrompt::sentence(m_passwordFieldOffered ? UnansweredPrompt::missingTypedPassword
                                                                           : UnansweredPrompt::missingPassword));
        m_passwordSent = true;
        m_answeredPrompt = question.prompt;
        AskpassService::Answer given;
        given.reply = AskpassService::Reply::answer;
        given.secret = std::exchange(m_password, std::nullopt);
        Q_EMIT promptAnswered();
        return given;
    }

    static AskpassService::Answer refusal()
    {
        AskpassService::Answer refused;
        refused.endAsker = true;
        return refused;
    }

    AskpassService::Answer refuse(const QString &sentence)
    {
        m_unansweredPrompt = sentence;
        forgetPassword();
        m_promptWait.stop();
        Q_EMIT promptRefused(sentence);
        m_process->terminate();
        return refusal();
    }

    // Nothing came on the terminal for a long while and the run still
    // waits at what reads as a prompt (a hidden reader, or a question before
    // the login is over) that a program asks on the terminal itself: nobody
    // here will answer it.
    void endStalledPrompt()
    {
        if (m_ended || m_unansweredPrompt)
            return;
        const bool reading = m_process->readsHiddenLine();
        if (!reading && (m_loggedIn || !PasswordPrompt::endsLikeQuestion(m_lastLine)))
            return;
        m_unansweredPrompt = PasswordPrompt::stalledPromptSentence(m_lastLine);
        // ssh asked on the terminal itself: our askpass was missing.
        if (m_passwordUnusable)
            *m_unansweredPrompt += u"已保存的密码无法交给 ssh："_s + *m_passwordUnusable + u"。"_s;
        forgetPassword();
        Q_EMIT promptRefused(*m_unansweredPrompt);
        m_process->terminate();
    }

    void forgetPassword() { SecretWipe::wipe(m_password); }

    PtyProcess *m_process = nullptr;
    AskpassService::Watch m_watch;
    std::unique_ptr<QFile> m_log;
    qint64 m_logOffset = 0;
    TerminalTextCleaner m_cleaner;
    TerminalTextCleaner m_promptCleaner{true};
    QTimer m_promptWait;
    bool m_loggedIn = false;
    std::optional<QString> m_password;
    bool m_throughOwnHop = false;
    bool m_passwordFieldOffered = false;
    QString m_identityFile;
    bool m_loginRefused = false;
    // How our hop's ssh gave up, once seen, and once the outer ssh found
    // its proxy closed after it.
    std::optional<PasswordPrompt::UnansweredPrompt> m_hopFailureSeen;
    std::optional<PasswordPrompt::UnansweredPrompt> m_hopFailure;
    QString m_lastLine;
    std::optional<QString> m_unansweredPrompt;
    // Why the run has no askpass to hand its password over.
    std::optional<QString> m_passwordUnusable;
    bool m_passwordSent = false;
    QString m_answeredPrompt;
    bool m_deniedSinceAnswer = false;
    bool m_ended = false;
    bool m_unwatched = false;
};

} // namespace RemoteDetail

using RemoteDetail::BackgroundRun;

BackgroundClient::BackgroundClient(QObject *parent)
    : QObject(parent)
{
}

BackgroundClient::~BackgroundClient()
{
    // A watched run is our child and goes with us, killing the client; its
    // signals no longer reach us.
    if (m_run)
        m_run->disconnect(this);
    SecretWipe::wipe(m_password);
}

void BackgroundClient::setPasswordAnswer(const ServerProfile &target, const std::optional<QString> &password)
{
    if (m_running)
        return;
    discardPassword();
    m_target = target;
    m_hasTarget = true;
    m_password = target.usesPrivateKey() ? std::nullopt : password;
}

void BackgroundClient::setSeparateStandardOutput(bool separate) { m_separateStdout = separate; }

void BackgroundClient::discardPassword()
{
    SecretWipe::wipe(m_password);
    if (m_run)
        m_run->discardPassword();
}

bool BackgroundClient::holdsPassword() const
{
    return m_password.has_value() || (m_run && m_run->holdsPassword());
}

std::expected<void, QString> BackgroundClient::start(const QString &program, const QStringList &arguments)
{
    if (m_running)
        return std::unexpected(u"另一个后台命令正在运行。"_s);
    if (m_run) {
        m_run->disconnect(this);
        m_run->deleteLater();
    }
    m_passwordSent = false;
    m_unansweredPrompt.reset();

    BackgroundRun::Answer answer;
    answer.password = std::exchange(m_password, std::nullopt);
    answer.passwordFieldOffered = m_passwordFieldOffered;
    answer.throughOwnHop = m_hasTarget && m_target.jumpHostEnabled;
    if (m_hasTarget && m_target.usesPrivateKey())
        answer.identityFile = m_target.identityFile;

    auto *run = new BackgroundRun(this, std::move(answer), m_separateStdout);
    run->setPromptWaitLimit(m_promptWaitLimit);
    QStringList words = arguments;
    if (!m_logFile.isEmpty() && program == QLatin1StringView(ClientPrograms::ssh)) {
        run->setLogFile(m_logFile);
        words.prepend(m_logFile);
        words.prepend(u"-E"_s);
    }
    m_logFile.clear();
    connect(run, &BackgroundRun::rawTextReceived, this, &BackgroundClient::rawTextReceived);
    connect(run, &BackgroundRun::textReceived, this, &BackgroundClient::textReceived);
    connect(run, &BackgroundRun::standardOutputReceived, this, &BackgroundClient::standardOutputReceived);
    connect(run, &BackgroundRun::promptAnswered, this, [this] { m_passwordSent = true; });
    connect(run, &BackgroundRun::promptRefused, this, [this](const QString &sentence) {
        m_unansweredPrompt = sentence;
    });
    connect(run, &BackgroundRun::finished, this, [this](int status) {
        m_running = false;
        Q_EMIT finished(status);
    });
    m_run = run;
    auto started = run->start(program, words);
    if (!started)
        return started;
    m_running = true;
    return {};
}

std::expected<void, QString> BackgroundClient::startRemoteCommand(const QStringList &sshArguments,
                                                                  const QString &remoteCommand)
{
    return start(QString::fromLatin1(sshProgram), sshArguments + QStringList{remoteCommand});
}

void BackgroundClient::terminate()
{
    if (m_running && m_run)
        m_run->terminate();
}

void BackgroundClient::writeInput(const QByteArray &bytes)
{
    if (m_running && m_run)
        m_run->write(bytes);
}

void BackgroundClient::closeInput()
{
    if (m_running && m_run)
        m_run->closeInput();
}

void BackgroundClient::abandon()
{
    if (!m_running || !m_run)
        return;
    m_run->terminate();
    letGo();
}

void BackgroundClient::detach()
{
    if (!m_running || !m_run)
        return;
    letGo();
}

void BackgroundClient::letGo()
{
    m_run->disconnect(this);
    m_run->letGo();
    m_run = nullptr;
    m_running = false;
}

QString BackgroundClient::loggedSince(QFile &log, qint64 &offset)
{
    // Enough for every line a failing ssh logs; a longer log keeps its end.
    constexpr qint64 limit = 64 * 1024;
    const qint64 size = log.size();
    if (size <= offset)
        return {};
    const qint64 from = std::max(offset, size - limit);
    if (!log.seek(from))
        return {};
    const QByteArray bytes = log.read(size - from);
    offset = from + bytes.size();
    return QString::fromUtf8(bytes);
}

QString sshAddHint(const ServerProfile &profile, int exitStatus)
{
    if (exitStatus == 255 && profile.usesPrivateKey())
        return u" 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s;
    return {};
}

#include "BackgroundClient.moc"
