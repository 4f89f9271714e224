#include "TovikProcessTerminalView.h"

#include "SecretWipe.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>

using namespace Qt::StringLiterals;

namespace {

// nc's own messages on a raw pty end their lines in LF alone.
QByteArray withCarriageReturns(const QByteArray &text)
{
    QByteArray shown;
    shown.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            shown.append('\r');
        shown.append(text[i]);
    }
    return shown;
}

// The password and a line end as the bytes to send; the text copy is
// wiped at once, the bytes by the caller once sent.
QByteArray passwordLine(const QString &password, QChar end)
{
    QString line = password + end;
    QByteArray bytes = line.toUtf8();
    SecretWipe::wipe(line);
    return bytes;
}

} // namespace

TovikProcessTerminalView::TovikProcessTerminalView(QWidget *parent) : LocalProcessTerminalView(parent)
{
    setUpTelnetLogin();
}

TovikProcessTerminalView::TovikProcessTerminalView(const QRect &frame, QWidget *parent)
    : LocalProcessTerminalView(frame, parent)
{
    setUpTelnetLogin();
}

void TovikProcessTerminalView::setUpTelnetLogin()
{
    m_telnetLoginEnd.setSingleShot(true);
    connect(&m_telnetLoginEnd, &QTimer::timeout, this, &TovikProcessTerminalView::endTelnetLogin);
    m_promptSettle.setSingleShot(true);
    m_promptSettle.setInterval(promptSettleMilliseconds);
    connect(&m_promptSettle, &QTimer::timeout, this, &TovikProcessTerminalView::answerTelnetPrompt);
}

void TovikProcessTerminalView::setTelnetTerminalType(const QByteArray &name)
{
    m_telnet.setTerminalType(name);
    m_telnet.setWindowSize(emulator()->columns(), emulator()->rows());
}

void TovikProcessTerminalView::gridResized(int rows, int columns)
{
    LocalProcessTerminalView::gridResized(rows, columns);
    if (!isTelnet)
        return;
    const QByteArray report = m_telnet.setWindowSize(columns, rows);
    if (!report.isEmpty() && isProcessRunning())
        LocalProcessTerminalView::send(report);
}

void TovikProcessTerminalView::dataReceived(const QByteArray &chunk)
{
    if (isTelnet) {
        telnetReceived(chunk);
        return;
    }
    LocalProcessTerminalView::dataReceived(chunk);
    // ssh asks its questions through the askpass, never here.
    if (awaitingLogin)
        awaitingLogin(QString::fromUtf8(chunk));
}

void TovikProcessTerminalView::telnetReceived(const QByteArray &received)
{
    auto [text, answer] = m_telnet.feed(received);
    if (!answer.isEmpty())
        LocalProcessTerminalView::send(answer);
    if (text.isEmpty())
        return; // negotiation only
    if (!m_telnetConnected)
        text = withCarriageReturns(text);
    m_promptLine.feed(text);
    LocalProcessTerminalView::dataReceived(text);
    if (!awaitingLogin || !awaitingLogin(QString::fromUtf8(text)))
        return;
    m_telnetConnected = true;
    if (m_telnetLogin == TelnetLogin::notStarted) {
        m_telnetLogin = TelnetLogin::open;
        m_telnetLoginEnd.start(telnetLoginWindow);
    }
    // A prompt is judged once the server waits: a read may end mid-line.
    if (m_telnetLogin == TelnetLogin::open)
        m_promptSettle.start();
}

void TovikProcessTerminalView::answerTelnetPrompt()
{
    if (m_telnetLogin != TelnetLogin::open)
        return;
    if (savedPassword && !m_didSendPassword && m_promptLine.isPasswordPrompt()) {
        m_didSendPassword = true;
        m_promptLine.clear();
        QByteArray answer = passwordLine(*savedPassword, u'\r');
        writeTelnet(answer);
        SecretWipe::wipe(answer);
        endTelnetLogin();
        return;
    }
    if (savedUsername && !savedUsername->isEmpty() && !m_didSendUsername && m_promptLine.isLoginPrompt()) {
        m_didSendUsername = true;
        sendTelnetInput((*savedUsername + u'\r').toUtf8(), false);
        if (!savedPassword)
            endTelnetLogin();
    }
}

void TovikProcessTerminalView::endTelnetLogin()
{
    m_telnetLogin = TelnetLogin::over;
    m_telnetLoginEnd.stop();
    m_promptSettle.stop();
    SecretWipe::wipe(savedPassword);
    savedUsername.reset();
}

void TovikProcessTerminalView::sendInput(const QByteArray &bytes)
{
    if (isTelnet)
        sendTelnetInput(bytes, true);
    else
        LocalProcessTerminalView::send(bytes);
}

void TovikProcessTerminalView::send(const QByteArray &bytes)
{
    if (!isTelnet)
        LocalProcessTerminalView::send(bytes);
    else if (m_userEvent)
        sendTelnetInput(bytes, true);
    else
        writeTelnet(bytes); // the terminal's own reply: never echoed
}

void TovikProcessTerminalView::sendTelnetInput(const QByteArray &bytes, bool byUser)
{
    // nc's pty does not echo: a server that does not either is answered by
    // a local echo, as a Telnet client gives it, line by line; keys into a
    // tab whose nc has ended go nowhere and show nothing.
    const bool echoes = !m_telnet.serverEchoes() && isProcessRunning();
    QByteArray echo;
    bool endedLine = false;
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype end = from;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const bool lineEnd = end < bytes.size();
        if (lineEnd)
            end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        if (echoes && !m_promptLine.mayAskForSecret())
            echo += TelnetNegotiation::localEcho(bytes.mid(from, end - from));
        if (lineEnd) {
            m_promptLine.clear();
            endedLine = true;
        }
        from = end;
    }
    if (!echo.isEmpty())
        LocalProcessTerminalView::dataReceived(echo);
    if (endedLine && byUser && m_telnetLogin != TelnetLogin::over)
        endTelnetLogin();
    writeTelnet(bytes);
}

void TovikProcessTerminalView::writeTelnet(const QByteArray &bytes)
{
    LocalProcessTerminalView::send(TelnetNegotiation::outgoingText(bytes));
}

void TovikProcessTerminalView::keyPressEvent(QKeyEvent *event)
{
    const QScopedValueRollback userEvent(m_userEvent, true);
    LocalProcessTerminalView::keyPressEvent(event);
}

void TovikProcessTerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    const QScopedValueRollback userEvent(m_userEvent, true);
    LocalProcessTerminalView::inputMethodEvent(event);
}

void TovikProcessTerminalView::mousePressEvent(QMouseEvent *event)
{
    // A middle click pastes, unless the program takes the mouse (Shift
    // overrides it): a mouse report is the terminal's, not typed.
    const bool pastes = event->button() == Qt::MiddleButton
        && (emulator()->mouseMode() == TerminalMouseMode::None || (event->modifiers() & Qt::ShiftModifier));
    const QScopedValueRollback userEvent(m_userEvent, pastes);
    LocalProcessTerminalView::mousePressEvent(event);
}

void TovikProcessTerminalView::pasteByUser()
{
    const QScopedValueRollback userEvent(m_userEvent, true);
    paste();
}

QMenu *TovikProcessTerminalView::createContextMenu(QContextMenuEvent *)
{
    // Own actions without shortcuts, acting on this terminal whatever has the focus.
    auto *menu = new QMenu(this);
    menu->addAction(u"复制"_s, this, &TerminalView::copy);
    menu->addAction(u"粘贴"_s, this, &TovikProcessTerminalView::pasteByUser);
    menu->addSeparator();
    menu->addAction(u"全选"_s, this, &TerminalView::selectAll);
    menu->addSeparator();
    menu->addAction(u"清屏"_s, this, &TovikProcessTerminalView::clearTerminalScreen);
    return menu;
}

void TovikProcessTerminalView::clearTerminalScreen()
{
    sendInput(QByteArrayLiteral("clear\n"));
}
