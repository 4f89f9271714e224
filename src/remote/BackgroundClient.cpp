#include "BackgroundClient.h"

#include "PasswordPrompt.h"
#include "PtyProcess.h"
#include "SSHArguments.h"
#include "SSHConfigResolver.h"
#include "SecretWipe.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;

namespace RemoteDetail {

namespace {

// Stands for a hop that ssh's configuration may add when "ssh -G" could
// not say.
const QString unknownHop = u"?"_s;

constexpr int readingCheckMs = 50;

} // namespace

// One run of a client: its process, its cleaner and the answer to its
// password prompt. It outlives its BackgroundClient when let go.
class BackgroundRun : public QObject
{
    Q_OBJECT
public:
    struct Answer {
        std::optional<QString> password;
        QString user;
        QString host;
        // The options "ssh -G" resolves the target's names from; empty
        // when nobody will be asked for a password.
        QStringList resolveArguments;
        // The profile's jump host is reached through a batch-mode
        // ProxyCommand of ours, which never prompts; the options its ssh
        // runs with, for "ssh -G" to say whether that hop adds one more.
        bool throughOwnHop = false;
        QStringList hopResolveArguments;
        // Where a missing password can be typed (BackgroundClient::setPasswordFieldOffered).
        bool passwordFieldOffered = false;
    };

    BackgroundRun(QObject *parent, Answer answer, bool separateStdout)
        : QObject(parent), m_password(std::move(answer.password)),
          m_names(PasswordPrompt::namesFromConfig(answer.user, answer.host, {})),
          m_throughOwnHop(answer.throughOwnHop), m_passwordFieldOffered(answer.passwordFieldOffered)
    {
        m_process = new PtyProcess(this);
        m_process->setSeparateStandardOutput(separateStdout);
        connect(m_process, &PtyProcess::textReceived, this, &BackgroundRun::handleText);
        connect(m_process, &PtyProcess::standardOutputReceived, this, [this](const QByteArray &bytes) {
            // ssh writes nothing here before the session exists: the login
            // is over, and no later prompt is answered.
            forgetPassword();
            m_loggedIn = true;
            Q_EMIT standardOutputReceived(bytes);
        });
        connect(m_process, &PtyProcess::finished, this, [this](int status) {
            m_ended = true;
            forgetPassword();
            m_resolver.reset();
            m_hopResolver.reset();
            m_promptWait.stop();
            m_readingCheck.stop();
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
            Q_EMIT finished(status);
            if (m_unwatched)
                deleteLater();
        });
        m_promptWait.setSingleShot(true);
        m_promptWait.setInterval(BackgroundClient::promptWaitLimit);
        connect(&m_promptWait, &QTimer::timeout, this, &BackgroundRun::endStalledPrompt);
        // ssh turns echo off before it prints its prompt, but a prompt may
        // reach us before the reader has done so: look again shortly.
        m_readingCheck.setInterval(readingCheckMs);
        connect(&m_readingCheck, &QTimer::timeout, this, &BackgroundRun::judge);
        if (!answer.resolveArguments.isEmpty())
            resolveNames(answer.user, answer.host, answer.resolveArguments, answer.hopResolveArguments);
        else if (m_password)
            m_names.configHop = unknownHop; // nothing to ask ssh with: a hop cannot be ruled out
    }

    void setPromptWaitLimit(std::chrono::milliseconds limit) { m_promptWait.setInterval(limit); }

    ~BackgroundRun() override { forgetPassword(); }

    std::expected<void, QString> start(const QString &program, const QStringList &arguments)
    {
        auto started = m_process->start(program, arguments);
        if (!started)
            forgetPassword();
        else
            m_promptWait.start();
        return started;
    }

    void terminate() { m_process->terminate(); }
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

    // Until ssh has said which names the target's prompt uses and whether
    // its configuration adds a hop (to the target, or to the profile's jump
    // host), no prompt is answered.
    void resolveNames(const QString &user, const QString &host, const QStringList &arguments,
                      const QStringList &hopArguments)
    {
        m_namesKnown = false;
        m_pendingResolutions = hopArguments.isEmpty() ? 1 : 2;
        m_resolver = std::make_unique<SSHConfigResolver>(arguments, nullptr);
        connect(m_resolver.get(), &SSHConfigResolver::resolved, this,
                [this, user, host](const std::optional<QString> &config) {
                    m_resolver.release()->deleteLater();
                    m_names = PasswordPrompt::namesFromConfig(user, host, config.value_or(QString()));
                    // Without ssh's word a hop cannot be ruled out. Our own
                    // ProxyCommand comes first on the command line, and ssh
                    // takes no other hop from its configuration after it.
                    if (!config)
                        m_names.configHop = unknownHop;
                    else if (m_throughOwnHop)
                        m_names.configHop.clear();
                    resolvedOne();
                });
        if (hopArguments.isEmpty())
            return;
        m_hopResolver = std::make_unique<SSHConfigResolver>(hopArguments, nullptr);
        connect(m_hopResolver.get(), &SSHConfigResolver::resolved, this, [this](const std::optional<QString> &config) {
            m_hopResolver.release()->deleteLater();
            // The jump host's own ssh is in batch mode, but the hop its
            // configuration adds is started without it and may ask.
            m_hopAddsHop = !config || !PasswordPrompt::namesFromConfig({}, {}, *config).configHop.isEmpty();
            resolvedOne();
        });
    }

    void resolvedOne()
    {
        if (--m_pendingResolutions > 0)
            return;
        m_namesKnown = true;
        // A prompt that came before the names is judged now.
        if (!m_lastLine.isEmpty())
            judge();
    }

    void handleText(const QString &text)
    {
        Q_EMIT rawTextReceived(text);
        const QString clean = m_cleaner.feed(text);
        const QString judged = m_promptCleaner.feed(text);
        if (!judged.isEmpty()) {
            noteFinishedLines(judged);
            if (judged.contains(u'\n'))
                m_answeredLine = false;
            m_lastLine = PasswordPrompt::lastLine(m_lastLine, judged);
            if (!m_ended && !m_unansweredPrompt)
                m_promptWait.start();
            judge();
        }
        if (!clean.isEmpty())
            Q_EMIT textReceived(clean);
    }

    // Our hop's ssh runs in batch mode: when it gives up (on a password, on
    // a host key nobody trusted), the outer ssh then finds its proxy closed
    // before any greeting, which never follows the target's own refusal.
    void noteFinishedLines(const QString &clean)
    {
        if (!m_throughOwnHop)
            return;
        const QStringList lines = (m_lastLine + clean).split(u'\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (const auto failure = PasswordPrompt::hopFailure(lines[i]))
                m_hopFailureSeen = failure;
            else if (m_hopFailureSeen && PasswordPrompt::isProxyClosedBeforeGreeting(lines[i]))
                m_hopFailure = m_hopFailureSeen;
        }
    }

    void judge()
    {
        m_readingCheck.stop();
        // The line the answer went to is not a second prompt.
        if (m_unansweredPrompt || m_ended || !m_namesKnown || m_answeredLine)
            return;
        if (const auto foreign = PasswordPrompt::foreignPrompt(m_lastLine)) {
            refuse(*foreign);
            return;
        }
        // A hop of the user's configuration may ask in the very words of
        // the target: nothing is answered while it could.
        if (!m_names.configHop.isEmpty() || m_hopAddsHop) {
            if (PasswordPrompt::looksLikePasswordPrompt(m_lastLine)) {
                using enum PasswordPrompt::UnansweredPrompt;
                refuse(m_names.configHop == unknownHop ? unresolvedNames
                       : m_names.configHop.isEmpty()   ? jumpHostConfigHop
                                                       : configHop);
            }
            return;
        }
        if (!PasswordPrompt::isTargetPrompt(m_lastLine, m_names))
            return;
        // Only ssh's password reader gets an answer: it turns echo off and
        // keeps line input on. A banner that merely reads like the prompt,
        // or a program after the login, finds the terminal otherwise.
        if (!m_process->readsHiddenLine()) {
            m_readingCheck.start();
            return;
        }
        if (m_passwordSent) {
            refuse(PasswordPrompt::UnansweredPrompt::repeatedPassword);
            return;
        }
        // Nothing would ever answer: a monitor or a listing would wait for
        // ever. The run ends at once and says why.
        if (!m_password) {
            refuse(m_passwordFieldOffered ? PasswordPrompt::UnansweredPrompt::missingTypedPassword
                                          : PasswordPrompt::UnansweredPrompt::missingPassword);
            return;
        }
        m_passwordSent = true;
        m_answeredLine = true;
        QByteArray answer = m_password->toUtf8();
        answer.append('\n');
        m_process->write(answer);
        SecretWipe::wipe(answer);
        forgetPassword();
        Q_EMIT promptAnswered();
    }

    // Nothing came on the terminal for a long while and the run still
    // waits at what reads as a prompt (ssh's reader, or a question before
    // the login is over): nobody here will answer it.
    void endStalledPrompt()
    {
        if (m_ended || m_unansweredPrompt)
            return;
        const bool reading = m_process->readsHiddenLine();
        if (!reading && (m_loggedIn || !PasswordPrompt::endsLikeQuestion(m_lastLine)))
            return;
        m_unansweredPrompt = PasswordPrompt::stalledPromptSentence(m_lastLine);
        forgetPassword();
        Q_EMIT promptRefused(*m_unansweredPrompt);
        m_process->terminate();
    }

    void refuse(PasswordPrompt::UnansweredPrompt prompt)
    {
        m_unansweredPrompt = PasswordPrompt::sentence(prompt);
        forgetPassword();
        m_readingCheck.stop();
        Q_EMIT promptRefused(*m_unansweredPrompt);
        m_process->terminate();
    }

    void forgetPassword() { SecretWipe::wipe(m_password); }

    PtyProcess *m_process = nullptr;
    std::unique_ptr<SSHConfigResolver> m_resolver;
    std::unique_ptr<SSHConfigResolver> m_hopResolver;
    int m_pendingResolutions = 0;
    bool m_hopAddsHop = false;
    TerminalTextCleaner m_cleaner;
    TerminalTextCleaner m_promptCleaner{true};
    QTimer m_promptWait;
    QTimer m_readingCheck;
    bool m_answeredLine = false;
    bool m_loggedIn = false;
    std::optional<QString> m_password;
    PasswordPrompt::TargetNames m_names;
    bool m_namesKnown = true;
    bool m_throughOwnHop = false;
    bool m_passwordFieldOffered = false;
    // How our hop's ssh gave up, once seen, and once the outer ssh found
    // its proxy closed after it.
    std::optional<PasswordPrompt::UnansweredPrompt> m_hopFailureSeen;
    std::optional<PasswordPrompt::UnansweredPrompt> m_hopFailure;
    QString m_lastLine;
    std::optional<QString> m_unansweredPrompt;
    bool m_passwordSent = false;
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
    if (m_hasTarget) {
        answer.user = m_target.username;
        answer.host = m_target.host;
        answer.throughOwnHop = m_target.jumpHostEnabled;
        // Only a run that may be asked for the target's password needs its
        // resolved names; an ssh run is resolved with its own options.
        if (!m_target.usesPrivateKey()) {
            if (program == QLatin1StringView(ClientPrograms::ssh) && !m_remoteCommandOptions.isEmpty())
                answer.resolveArguments = m_remoteCommandOptions;
            else if (auto options = SSHArguments::make(m_target, true))
                answer.resolveArguments = *options;
            if (m_target.jumpHostEnabled)
                answer.hopResolveArguments = SSHArguments::jumpHostOptions(m_target, true);
        }
    }
    m_remoteCommandOptions.clear();

    auto *run = new BackgroundRun(this, std::move(answer), m_separateStdout);
    run->setPromptWaitLimit(m_promptWaitLimit);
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
    auto started = run->start(program, arguments);
    if (!started)
        return started;
    m_running = true;
    return {};
}

std::expected<void, QString> BackgroundClient::startRemoteCommand(const QStringList &sshArguments,
                                                                  const QString &remoteCommand)
{
    m_remoteCommandOptions = sshArguments;
    return start(QString::fromLatin1(sshProgram), sshArguments + QStringList{remoteCommand});
}

void BackgroundClient::terminate()
{
    if (m_running && m_run)
        m_run->terminate();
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

QString sshAddHint(const ServerProfile &profile, int exitStatus)
{
    if (exitStatus == 255 && profile.usesPrivateKey())
        return u" 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s;
    return {};
}

#include "BackgroundClient.moc"
