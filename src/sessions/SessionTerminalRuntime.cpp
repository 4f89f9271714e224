#include "SessionTerminalRuntime.h"

#include "AskpassService.h"
#include "ClientSocketState.h"
#include "PasswordPrompt.h"
#include "SSHArguments.h"
#include "SecretWipe.h"
#include "TerminalSession.h"
#include "TovikProcessTerminalView.h"
#include "WaitStatus.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

// The first or the last n user-perceived characters (grapheme clusters).
QString graphemes(const QString &text, int n, bool fromStart)
{
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    if (fromStart) {
        finder.toStart();
        for (int i = 0; i < n && finder.toNextBoundary() >= 0;)
            ++i;
        return text.left(finder.position() < 0 ? text.size() : finder.position());
    }
    finder.toEnd();
    for (int i = 0; i < n && finder.toPreviousBoundary() >= 0;)
        ++i;
    return text.mid(finder.position() < 0 ? 0 : finder.position());
}

} // namespace

SessionTerminalRuntime::SessionTerminalRuntime(TerminalSession &session)
    : m_view(new TovikProcessTerminalView(QRect(0, 0, 720, 400))), m_session(&session),
      m_generation(session.generation())
{
    m_poll.setInterval(readyPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &SessionTerminalRuntime::checkReady);
    m_peerWatch.setInterval(readyPollMilliseconds);
    connect(&m_peerWatch, &QTimer::timeout, this, &SessionTerminalRuntime::checkPeer);
    m_connectDeadline.setSingleShot(true);
    m_connectDeadline.setInterval(session.connectDeadline());
    connect(&m_connectDeadline, &QTimer::timeout, this, &SessionTerminalRuntime::connectDeadlinePassed);
}

SessionTerminalRuntime::~SessionTerminalRuntime()
{
    stop();
    delete m_view.data();
}

QStringList SessionTerminalRuntime::childEnvironment()
{
    return LocalProcessTerminalView::defaultEnvironment(QString::fromLatin1(terminalType), true);
}

void SessionTerminalRuntime::start()
{
    if (!m_session || !m_view)
        return;
    const ServerProfile &profile = m_session->profile();
    const bool isTelnet = profile.connectionProtocol == ConnectionProtocol::telnet;
    if (profile.connectionProtocol == ConnectionProtocol::ssh) {
        auto marker = SSHLoginMarker::create();
        if (!marker) {
            m_session->fail(m_generation, u"无法创建本机登录状态文件，请检查临时目录后重试。"_s);
            return;
        }
        m_marker = *marker;
    }

    m_view->setProcessDelegate(this);
    m_view->setCursorStyle(TerminalCursorStyle::SteadyBlock);
    m_view->savedUsername = profile.username;
    // ssh asks through our askpass; only Telnet's login is typed.
    if (isTelnet)
        m_view->savedPassword = m_session->password();
    else if (!profile.usesPrivateKey())
        m_password = m_session->password();
    m_view->isTelnet = isTelnet;
    if (isTelnet)
        m_view->setTelnetTerminalType(terminalType);
    // nc carries the Telnet stream byte for byte: the server echoes, not
    // nc's pty, and no byte is rewritten or taken for flow control.
    m_view->setRawPty(isTelnet);
    m_view->awaitingLogin = [self = QPointer(this)](const QString &text) { return self && self->received(text); };

    const auto command = m_session->makeCommand()(profile, m_marker, m_session->initialDirectory());
    if (!command) {
        stop();
        m_session->fail(m_generation, command.error());
        return;
    }
    AskpassService *askpass = nullptr;
    if (!isTelnet) {
        const auto obtained = AskpassService::obtain();
        askpass = obtained.value_or(nullptr);
        // ssh then asks on the terminal itself; the header says why the
        // saved password is not given.
        if (!obtained && m_password)
            m_session->setPasswordNotice(m_generation, savedPasswordUnusableText(obtained.error()));
    }
    m_view->startProcess(command->executable, command->arguments,
                         askpass ? askpass->environment(childEnvironment()) : childEnvironment());
    if (m_view->isProcessRunning()) {
        if (askpass)
            m_askpassWatch = askpass->watch(m_view->processId(), AskpassService::Client::ssh,
                                            [this](const AskpassService::Question &question) { return answer(question); });
        if (m_marker) {
            m_poll.start();
            m_connectDeadline.start();
        }
        return;
    }
    stop();
    m_session->fail(m_generation, TerminalSession::terminalStartFailedText());
}

void SessionTerminalRuntime::send(const QString &text)
{
    if (m_view && m_view->isProcessRunning())
        m_view->sendInput(text.toUtf8());
}

void SessionTerminalRuntime::stop()
{
    if (m_view) {
        m_view->setProcessDelegate(nullptr);
        m_view->awaitingLogin = {};
        SecretWipe::wipe(m_view->savedPassword);
    }
    m_askpassWatch.reset();
    clearObservation();
    m_peerWatch.stop();
    if (m_view && m_view->isProcessRunning())
        m_view->terminate();
}

void SessionTerminalRuntime::appendToTail(const QString &text, bool keepChunkStart)
{
    const QString added = graphemes(text, tailLength, keepChunkStart);
    m_tailTotal += added.size();
    m_tail += added;
    m_tail = graphemes(m_tail, tailLength, false);
    if (auto issue = TerminalConnectionIssue::classify(m_tail))
        m_diagnostic = issue;
}

bool SessionTerminalRuntime::received(const QString &text)
{
    if (!m_session || m_session->generation() != m_generation)
        return false;
    if (m_session->profile().connectionProtocol == ConnectionProtocol::telnet) {
        if (m_session->state().isConnecting()) {
            appendToTail(text, true);
            if (m_tail.contains(u"succeeded!"_s) || m_tail.contains(u" open\n"_s) || m_tail.contains(u" open\r\n"_s)) {
                m_session->markReady(m_generation);
                m_tail.clear();
                m_diagnostic.reset();
                m_peerWatch.start();
            }
        }
        return m_session->state().isConnected();
    }
    checkReady();
    if (m_session && m_session->state().isConnecting())
        appendToTail(text, false);
    // The view's own prompt check is Telnet's.
    return false;
}

AskpassService::Answer SessionTerminalRuntime::answer(const AskpassService::Question &question)
{
    AskpassService::Answer answer;
    if (!m_session || m_session->generation() != m_generation)
        return answer;
    const PasswordPrompt::Kind kind = PasswordPrompt::kindOf(question.prompt);
    const bool connecting = m_session->state().isConnecting();
    answer.reply = kind == PasswordPrompt::Kind::hostKeyQuestion ? AskpassService::Reply::askUserVisibly
                                                                  : AskpassService::Reply::askUser;
    if (!question.fromClient) {
        // A hop: its words may be the target's own, so it is named where
        // the user looks, and its question cannot pass for the target's.
        const QString asking = hopAskingText(m_session->profile(),
                                             m_session->profile().jumpHostEnabled && question.fromClientsHop);
        answer.mark = asking.chopped(1); // without the "…"
        userQuestionWaits(answer, asking);
        return answer;
    }
    // The target's own ssh asks: it got through, ConnectTimeout's part of
    // the way is behind it.
    m_targetAsked = true;
    m_connectDeadline.stop();
    QString notice;
    if (connecting && m_passwordGiven
        && (kind == PasswordPrompt::Kind::password || kind == PasswordPrompt::Kind::other)) {
        const QString since = m_tail.right(qsizetype(std::min<qint64>(m_tail.size(), m_tailTotal - m_tailAtAnswer)));
        const bool again = kind == PasswordPrompt::Kind::password
                           && (question.prompt == m_answeredPrompt
                               || since.contains(u"permission denied"_s, Qt::CaseInsensitive));
        if (again)
            m_session->setPasswordNotice(m_generation, savedPasswordRefusedText());
        else
            notice = furtherQuestionText(question.prompt);
    } else if (connecting && kind == PasswordPrompt::Kind::password && m_password && !m_passwordGiven) {
        m_passwordGiven = true;
        m_answeredPrompt = question.prompt;
        m_tailAtAnswer = m_tailTotal;
        answer.reply = AskpassService::Reply::answer;
        answer.secret = std::exchange(m_password, std::nullopt);
        return answer;
    }
    // Everything else is the user's to answer, on the tab's terminal as
    // ssh itself would ask: a code, a passphrase, the second try.
    userQuestionWaits(answer, notice);
    return answer;
}

void SessionTerminalRuntime::userQuestionWaits(AskpassService::Answer &answer, const QString &notice)
{
    ++m_questionsWaiting;
    m_connectDeadline.stop();
    if (!notice.isEmpty())
        m_session->setQuestionNotice(m_generation, notice);
    answer.userDone = [self = QPointer(this)] {
        if (!self || --self->m_questionsWaiting > 0)
            return;
        if (self->m_session)
            self->m_session->setQuestionNotice(self->m_generation, QString());
        // A fresh bound for what the network does after the answer.
        if (!self->m_targetAsked && self->m_marker && self->m_session && self->m_session->state().isConnecting())
            self->m_connectDeadline.start();
    };
}

void SessionTerminalRuntime::connectDeadlinePassed()
{
    if (m_targetAsked || m_questionsWaiting > 0 || !m_session || !m_session->state().isConnecting() || !m_view
        || !m_view->isProcessRunning())
        return;
    m_timedOut = true;
    m_view->terminate();
}

QString SessionTerminalRuntime::furtherQuestionText(const QString &prompt)
{
    return u"服务器进一步询问“"_s + PasswordPrompt::shownQuestion(prompt) + u"”，请在终端中回答"_s;
}

QString SessionTerminalRuntime::hopAskingText(const ServerProfile &profile, bool profileJumpHost)
{
    if (!profileJumpHost)
        return u"ssh 配置添加的跳板在询问…"_s;
    const ServerProfile jump = SSHArguments::jumpHostProfile(profile);
    return u"跳板机 "_s + jump.username + u'@' + SSHArguments::bracketedHost(jump.host) + u':'
           + QString::number(jump.port) + u" 在询问…"_s;
}

QString SessionTerminalRuntime::savedPasswordRefusedText()
{
    return u"服务器拒绝了已保存的密码，请在终端中输入密码"_s;
}

QString SessionTerminalRuntime::savedPasswordUnusableText(const QString &reason)
{
    return u"已保存的密码无法交给 ssh："_s + reason + u"，请在终端中输入密码"_s;
}

void SessionTerminalRuntime::checkReady()
{
    if (!m_marker || !m_marker->isReady())
        return;
    if (m_session)
        m_session->markReady(m_generation);
    m_diagnostic.reset();
    if (m_view)
        SecretWipe::wipe(m_view->savedPassword);
    SecretWipe::wipe(m_password);
    clearObservation();
}

void SessionTerminalRuntime::checkPeer()
{
    if (!m_view || !m_view->isProcessRunning()) {
        m_peerWatch.stop();
        return;
    }
    // Twice in a row, so what nc read last has reached the screen.
    const bool closed = ClientSocketState::peerClosed(m_view->processId());
    if (closed && m_peerSeenClosed) {
        m_peerWatch.stop();
        m_peerClosed = true;
        m_view->terminate();
    }
    m_peerSeenClosed = closed;
}

void SessionTerminalRuntime::clearObservation()
{
    m_poll.stop();
    m_connectDeadline.stop();
    SecretWipe::wipe(m_password);
    if (m_marker) {
        m_marker->clean();
        m_marker.reset();
    }
    m_tail.clear();
}

void SessionTerminalRuntime::processTerminated(LocalProcessTerminalView *, std::optional<int> rawWaitStatus)
{
    m_askpassWatch.reset();
    checkReady();
    clearObservation();
    if (m_view)
        SecretWipe::wipe(m_view->savedPassword);
    std::optional<std::int32_t> exitCode;
    std::optional<int> signal;
    if (rawWaitStatus) {
        exitCode = WaitStatus::exitCode(*rawWaitStatus);
        signal = WaitStatus::terminatingSignal(*rawWaitStatus);
    }
    m_peerWatch.stop();
    // Ended by our own bound: as ssh's ConnectTimeout would have.
    if (m_timedOut && m_session && m_session->state().isConnecting())
        m_diagnostic = TerminalConnectionIssue{TerminalConnectionIssue::networkFailureMessage.toString(), true};
    // The server ended the Telnet session; nc was ended for it.
    if (m_peerClosed) {
        exitCode = 0;
        signal.reset();
    }
    if (m_session)
        m_session->markTerminated(exitCode, m_generation, m_diagnostic, signal);
}
