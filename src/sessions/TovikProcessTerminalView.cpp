#include "TovikProcessTerminalView.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

TovikProcessTerminalView::TovikProcessTerminalView(QWidget *parent) : LocalProcessTerminalView(parent) {}

TovikProcessTerminalView::TovikProcessTerminalView(const QRect &frame, QWidget *parent)
    : LocalProcessTerminalView(frame, parent)
{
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

void TovikProcessTerminalView::dataReceived(const QByteArray &received)
{
    QByteArray chunk = received;
    if (isTelnet) {
        auto [text, answer] = m_telnet.feed(received);
        if (!answer.isEmpty())
            LocalProcessTerminalView::send(answer);
        if (text.isEmpty())
            return; // negotiation only
        chunk = std::move(text);
        const QByteArray lastLine = chunk.mid(chunk.lastIndexOf('\n') + 1).trimmed().toLower();
        if (!lastLine.isEmpty() || chunk.endsWith('\n'))
            m_onPasswordLine = lastLine.endsWith("password:");
    }
    const QString text = QString::fromUtf8(chunk);
    LocalProcessTerminalView::dataReceived(chunk);
    if (!awaitingLogin || !awaitingLogin(text))
        return;
    const QString lower = text.toLower();
    if (isTelnet && !m_didSendUsername && savedUsername
        && (lower.contains(u"login:"_s) || lower.contains(u"username:"_s))) {
        m_didSendUsername = true;
        send((*savedUsername + u'\n').toUtf8());
    }
    if (lower.trimmed().endsWith(u"password:"_s))
        answerPasswordPrompt();
}

void TovikProcessTerminalView::answerPasswordPrompt()
{
    if (m_didSendPassword || !savedPassword)
        return;
    m_didSendPassword = true;
    sendUnechoed((*savedPassword + u'\n').toUtf8());
}

void TovikProcessTerminalView::send(const QByteArray &bytes)
{
    if (isTelnet && !m_telnet.serverEchoes() && !m_onPasswordLine) {
        // nc's pty does not echo: a server that does not either is answered
        // by a local echo, as a Telnet client gives it.
        QByteArray echo;
        for (const char c : bytes) {
            if (c == '\r' || c == '\n')
                echo.append("\r\n");
            else if (c == '\x7f' || c == '\b')
                echo.append("\b \b");
            else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                echo.append(c);
        }
        LocalProcessTerminalView::dataReceived(echo);
    }
    if (bytes.contains('\r') || bytes.contains('\n'))
        m_onPasswordLine = false;
    sendUnechoed(bytes);
}

void TovikProcessTerminalView::sendUnechoed(const QByteArray &bytes)
{
    LocalProcessTerminalView::send(isTelnet ? TelnetNegotiation::escapeOutgoing(bytes) : bytes);
}

QMenu *TovikProcessTerminalView::createContextMenu(QContextMenuEvent *)
{
    // Own actions without shortcuts, acting on this terminal whatever has the focus.
    auto *menu = new QMenu(this);
    menu->addAction(u"复制"_s, this, &TerminalView::copy);
    menu->addAction(u"粘贴"_s, this, &TerminalView::paste);
    menu->addSeparator();
    menu->addAction(u"全选"_s, this, &TerminalView::selectAll);
    menu->addSeparator();
    menu->addAction(u"清屏"_s, this, &TovikProcessTerminalView::clearTerminalScreen);
    return menu;
}

void TovikProcessTerminalView::clearTerminalScreen()
{
    send(QByteArrayLiteral("clear\n"));
}
