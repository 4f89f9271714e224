#include "TovikProcessTerminalView.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

TovikProcessTerminalView::TovikProcessTerminalView(QWidget *parent) : LocalProcessTerminalView(parent) {}

TovikProcessTerminalView::TovikProcessTerminalView(const QRect &frame, QWidget *parent)
    : LocalProcessTerminalView(frame, parent)
{
}

void TovikProcessTerminalView::dataReceived(const QByteArray &chunk)
{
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
    if (!m_didSendPassword && savedPassword && lower.trimmed().endsWith(u"password:"_s)) {
        m_didSendPassword = true;
        send((*savedPassword + u'\n').toUtf8());
    }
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
