#include "BackgroundClient.h"

#include "PasswordPrompt.h"
#include "PtyProcess.h"
#include "SSHArguments.h"
#include "SSHConfigResolver.h"
#include "SecretWipe.h"

#include <QCoreApplication>
#include <memory>

using namespace Qt::StringLiterals;

namespace RemoteDetail {

namespace {

// Stands for a hop that ssh's configuration may add when "ssh -G" could
// not say.
const QString unknownHop = u"?"_s;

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
        // ProxyCommand of ours, which never prompts.
        bool throughOwnHop = false;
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
            Q_EMIT standardOutputReceived(bytes);
        });
        connect(m_process, &PtyProcess::finished, this, [this](int status) {
            m_ended = true;
            forgetPassword();
            m_resolver.reset();
            if (status == 255 && !m_unansweredPrompt && m_hopFailure && !m_passwordSent) {
                m_unansweredPrompt = PasswordPrompt::sentence(*m_hopFailure);
                Q_EMIT promptRefused(*m_unansweredPrompt);
            }
            Q_EMIT finished(status);
            if (m_unwatched)
                deleteLater();
        });
        if (!answer.resolveArguments.isEmpty())
            resolveNames(answer.user, answer.host, answer.resolveArguments);
        else if (m_password)
            m_names.configHop = unknownHop; // nothing to ask ssh with: a hop cannot be ruled out
    }

    ~BackgroundRun() override { forgetPassword(); }

    std::expected<void, QString> start(const QString &program, const QStringList &arguments)
    {
        auto started = m_process->start(program, arguments);
        if (!started)
            forgetPassword();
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
    // its configuration adds a hop, no prompt is answered.
    void resolveNames(const QString &user, const QString &host, const QStringList &arguments)
    {
        m_namesKnown = false;
        m_resolver = std::make_unique<SSHConfigResolver>(arguments, nullptr);
        connect(m_resolver.get(), &SSHConfigResolver::resolved, this,
                [this, user, host](const std::optional<QString> &config) {
                    m_resolver.release()->deleteLater();
                    m_names = PasswordPrompt::namesFromConfig(user, host, config.value_or(QString()));
                    // Without ssh's word a hop cannot be ruled out.
                    if (!config)
                        m_names.configHop = unknownHop;
                    m_namesKnown = true;
                    // A prompt that came before the names is judged now.
                    if (!m_lastLine.isEmpty())
                        judge();
                });
    }

    void handleText(const QString &text)
    {
        Q_EMIT rawTextReceived(text);
        const QString clean = m_cleaner.feed(text);
        if (clean.isEmpty())
            return;
        noteFinishedLines(clean);
        m_lastLine = PasswordPrompt::lastLine(m_lastLine, clean);
        judge();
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
        if (m_unansweredPrompt || m_ended || !m_namesKnown)
            return;
        if (const auto foreign = PasswordPrompt::foreignPrompt(m_lastLine)) {
            refuse(*foreign);
            return;
        }
        // A hop of the user's configuration may ask in the very words of
        // the target: nothing is answered while it could.
        if (!m_names.configHop.isEmpty() && !m_throughOwnHop) {
            if (PasswordPrompt::looksLikePasswordPrompt(m_lastLine))
                refuse(m_names.configHop == unknownHop ? PasswordPrompt::UnansweredPrompt::unresolvedNames
                                                       : PasswordPrompt::UnansweredPrompt::configHop);
            return;
        }
        if (!PasswordPrompt::isTargetPrompt(m_lastLine, m_names))
            return;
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
        QByteArray answer = m_password->toUtf8();
        answer.append('\n');
        m_process->write(answer);
        SecretWipe::wipe(answer);
        forgetPassword();
        m_lastLine.clear();
        Q_EMIT promptAnswered();
    }

    void refuse(PasswordPrompt::UnansweredPrompt prompt)
    {
        m_unansweredPrompt = PasswordPrompt::sentence(prompt);
        forgetPassword();
        Q_EMIT promptRefused(*m_unansweredPrompt);
        m_process->terminate();
    }

    void forgetPassword() { SecretWipe::wipe(m_password); }

    PtyProcess *m_process = nullptr;
    std::unique_ptr<SSHConfigResolver> m_resolver;
    TerminalTextCleaner m_cleaner;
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
        }
    }
    m_remoteCommandOptions.clear();

    auto *run = new BackgroundRun(this, std::move(answer), m_separateStdout);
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
