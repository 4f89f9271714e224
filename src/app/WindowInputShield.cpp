#include "WindowInputShield.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

WindowInputShield::WindowInputShield(QWidget *window, QWidget *cancelButton, QWidget *focusHolder,
                                     std::function<void()> cancel, QObject *parent)
    : QObject(parent), m_window(window), m_cancelButton(cancelButton), m_focusHolder(focusHolder),
      m_cancel(std::move(cancel))
{
    if (!m_window)
        return;
    m_previousFocus = m_window->focusWidget();
    if (m_focusHolder)
        m_focusHolder->setFocus(Qt::OtherFocusReason);
    qApp->installEventFilter(this);
    m_holding = true;
}

WindowInputShield::~WindowInputShield() { releaseInput(); }

void WindowInputShield::releaseInput()
{
    if (!m_holding)
        return;
    m_holding = false;
    qApp->removeEventFilter(this);
    if (m_window) {
        QWidget *focused = m_window->focusWidget();
        const bool shieldHasFocus = !focused || focused == m_focusHolder
            || (m_focusHolder && m_focusHolder->isAncestorOf(focused));
        if (shieldHasFocus) {
            if (m_previousFocus && m_previousFocus->window() == m_window && m_previousFocus->isVisible())
                m_previousFocus->setFocus(Qt::OtherFocusReason);
            else if (focused)
                focused->clearFocus();
        }
    }
    m_previousFocus = nullptr;
    m_trackingCancel = false;
}

bool WindowInputShield::onCancelButton(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return m_cancelButton && widget && (widget == m_cancelButton || m_cancelButton->isAncestorOf(widget));
}

bool WindowInputShield::eventFilter(QObject *watched, QEvent *event)
{
    // A swallowed event is marked accepted, or Qt would offer it to each
    // parent widget in turn (and Escape would cancel once per parent).
    const bool swallow = filter(watched, event);
    if (swallow)
        event->accept();
    return swallow;
}

bool WindowInputShield::filter(QObject *watched, QEvent *event)
{
    // Only widgets of the shielded window; its QWindow must still hand the
    // events on, or the cancel button would never see its click.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!m_window || !widget || widget->window() != m_window)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_trackingCancel = mouse->button() == Qt::LeftButton && onCancelButton(watched);
        return !m_trackingCancel;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() == Qt::NoButton)
            return false; // hover and cursor updates carry on
        return !(m_trackingCancel && mouse->buttons() == Qt::LeftButton);
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool pass = m_trackingCancel && mouse->button() == Qt::LeftButton;
        if (mouse->button() == Qt::LeftButton)
            m_trackingCancel = false;
        return !pass;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && m_cancel) {
            // The action may end the check and delete this shield.
            const auto cancel = m_cancel;
            cancel();
        }
        return true;
    }
    case QEvent::ShortcutOverride:
        // Accepted means "the focus widget wants this key": no shortcut fires,
        // and the key press that follows is swallowed above.
        return true;
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NativeGesture:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}
