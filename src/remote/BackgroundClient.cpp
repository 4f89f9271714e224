#include "BackgroundClient.h"

#include "PasswordPrompt.h"
#include "PtyProcess.h"
#include "SSHArguments.h"
#include "SecretWipe.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace RemoteDetail {

namespace {

// "ssh -G" only reads configuration; a Match exec in it could still hang.
constexpr int resolveTimeLimitMs = 5000;
// What is kept of the output's unfinished last line, to see a prompt that
// came in two reads.
constexpr qsizetype lastLineLimit = 1024;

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
    };

    BackgroundRun(QObject *parent, Answer answer, bool separateStdout)
        : QObject(parent), m_password(std::move(answer.password)),
          m_names(PasswordPrompt::namesFromConfig(answer.user, answer.host, {}))
    {
        m_process = new PtyProcess(this);
        m_process->setSeparateStandardOutput(separateStdout);
        connect(m_process, &PtyProcess::textReceived, this, &BackgroundRun::handleText);
        connect(m_process, &PtyProcess::standardOutputReceived, this, &BackgroundRun::standardOutputReceived);
        connect(m_process, &PtyProcess::finished, this, [this](int status) {
            m_ended = true;
            forgetPassword();
            stopResolver();
            Q_EMIT finished(status);
            if (m_unwatched)
                deleteLater();
        });
        if (!answer.resolveArguments.isEmpty())
            resolveNames(answer.user, answer.host, answer.resolveArguments);
    }

    ~BackgroundRun() override
    {
        forgetPassword();
        stopResolver();
    }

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

    void resolveNames(const QString &user, const QString &host, const QStringList &arguments)
    {
        m_resolver = new QProcess(this);
        m_resolver->setProcessChannelMode(QProcess::SeparateChannels);
        m_resolver->setStandardInputFile(QProcess::nullDevice());
        auto done = [this, user, host](const QString &config) {
            if (!m_resolver)
                return;
            m_resolver->deleteLater();
            m_resolver = nullptr;
            m_names = PasswordPrompt::namesFromConfig(user, host, config);
            // A prompt that came before the names is judged now.
            if (!m_lastLine.isEmpty())
                judge(m_lastLine);
        };
        connect(m_resolver, &QProcess::finished, this, [this, done](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            done(ok ? QString::fromUtf8(m_resolver->readAllStandardOutput()) : QString());
        });
        connect(m_resolver, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                done({});
        });
        QTimer::singleShot(resolveTimeLimitMs, m_resolver, [this] { m_resolver->kill(); });
        m_resolver->start(QString::fromLatin1(ClientPrograms::ssh), QStringList{u"-G"_s} + arguments);
    }

    void handleText(const QString &text)
    {
        Q_EMIT rawTextReceived(text);
        const QString clean = m_cleaner.feed(text);
        if (!clean.isEmpty()) {
            const qsizetype newline = clean.lastIndexOf(u'\n');
            m_lastLine = newline < 0 ? m_lastLine + clean : clean.mid(newline + 1);
            if (m_lastLine.size() > lastLineLimit)
                m_lastLine = m_lastLine.right(lastLineLimit);
            judge(clean);
            Q_EMIT textReceived(clean);
        }
    }

    void judge(const QString &chunk)
    {
        if (m_unansweredPrompt || m_ended)
            return;
        if (const auto foreign = PasswordPrompt::foreignPrompt(m_lastLine)) {
            refuse(*foreign);
            return;
        }
        if (!PasswordPrompt::isTargetPrompt(chunk, m_names) && !PasswordPrompt::isTargetPrompt(m_lastLine, m_names))
            return; // a jump host's prompt, or one judged once the names are known
        if (m_passwordSent) {
            refuse(PasswordPrompt::UnansweredPrompt::repeatedPassword);
            return;
        }
        // Nothing would ever answer: a monitor or a listing would wait for
        // ever. The run ends at once and says why.
        if (!m_password) {
            refuse(PasswordPrompt::UnansweredPrompt::missingPassword);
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

    // The names are of no use once the run is over.
    void stopResolver()
    {
        if (!m_resolver)
            return;
        m_resolver->disconnect(this);
        m_resolver->kill();
        m_resolver->waitForFinished(1000);
        m_resolver->deleteLater();
        m_resolver = nullptr;
    }

    void forgetPassword() { SecretWipe::wipe(m_password); }

    PtyProcess *m_process = nullptr;
    QProcess *m_resolver = nullptr;
    TerminalTextCleaner m_cleaner;
    std::optional<QString> m_password;
    PasswordPrompt::TargetNames m_names;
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
    if (m_hasTarget) {
        answer.user = m_target.username;
        answer.host = m_target.host;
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
