#include "WindowFocusKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QWidget>

WindowFocusKeeper::WindowFocusKeeper(QWidget *window, std::function<QWidget *()> home)
    : QObject(window), m_window(window), m_home(std::move(home))
{
    // The window hears of its activation before Qt picks its focus widget,
    // so a focus set here is the one Qt keeps.
    m_window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &WindowFocusKeeper::focusChanged);
}

bool WindowFocusKeeper::inWindow(const QWidget *widget) const { return widget && widget->window() == m_window; }

bool WindowFocusKeeper::canTakeKeyboard(const QWidget *widget) const
{
    return inWindow(widget) && widget->isVisible() && widget->isEnabled();
}

void WindowFocusKeeper::focusChanged(QWidget *old, QWidget *now)
{
    if (!inWindow(now))
        return; // the keyboard left for another window: it comes back here
    // Qt moves the keyboard on from a focused control that greys out or
    // hides, as if the user had pressed Tab.
    if (inWindow(old) && (!old->isEnabled() || !old->isVisible())) {
        if (!m_displaced)
            m_displaced = old;
        m_replacement = now;
        return;
    }
    m_displaced = nullptr;
    m_replacement = nullptr;
}

void WindowFocusKeeper::windowActivated()
{
    QWidget *focused = m_window->focusWidget();
    QWidget *target = nullptr;
    if (m_displaced && focused == m_replacement && canTakeKeyboard(m_displaced))
        target = m_displaced;
    else if (!canTakeKeyboard(focused) && m_home)
        target = m_home();
    m_displaced = nullptr;
    m_replacement = nullptr;
    if (!target || target == focused || !inWindow(target))
        return;
    target->setFocus(Qt::ActiveWindowFocusReason);
    // Qt's own move scrolled the control it chose into view.
    for (QWidget *parent = target->parentWidget(); parent && parent != m_window; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            area->ensureWidgetVisible(target);
    }
}

bool WindowFocusKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        windowActivated();
    return QObject::eventFilter(watched, event);
}
