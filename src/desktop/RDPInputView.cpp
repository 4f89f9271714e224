#include "RDPInputView.h"

#include "RDPDesktopRuntime.h"
#include "RDPDisplayGeometry.h"
#include "RDPKeyMap.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// RDP pointer flags.
constexpr int pointerMove = 0x0800;
constexpr int pointerDown = 0x8000;
constexpr int wheelVertical = 0x0200;
constexpr int wheelHorizontal = 0x0400;
constexpr int rotationUp = 0x078;    // one notch of +120
constexpr int rotationDown = 0x188;  // -120 as nine bits, 0x100 marking the sign
constexpr int maxStepsPerAxis = 16;
// Precise deltas (touchpads) come in pixels: twelve make one step.
constexpr qreal pixelsPerStep = 12;
constexpr qreal anglePerStep = 120;

int buttonFlag(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 0x1000;
    case Qt::RightButton:
        return 0x2000;
    case Qt::MiddleButton:
        return 0x4000;
    default:
        return 0;
    }
}

// How Qt reports a held modifier key: Alt Gr reads as a group switch on
// layouts that make it one.
Qt::KeyboardModifiers reportedAs(int scanCode)
{
    switch (scanCode) {
    case 42:
    case 54:
        return Qt::ShiftModifier;
    case 29:
    case 0x1D + 256:
        return Qt::ControlModifier;
    case 56:
    case 0x38 + 256:
        return Qt::AltModifier | Qt::GroupSwitchModifier;
    default:
        return {};
    }
}

// Control characters and the private-use range that carries function keys.
bool typeable(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF))
            return false;
    }
    return true;
}

// Assistive tools see the remote desktop as one group, its help text the
// hint on how to take control of it.
class InputViewAccessible : public QAccessibleWidget {
public:
    explicit InputViewAccessible(QWidget *view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Help)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *accessibleInputView(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(RDPInputView::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new InputViewAccessible(static_cast<QWidget *>(object));
}

} // namespace

RDPInputView::RDPInputView(QWidget *parent) : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleInputView);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(u"rdpInputView"_s);
    // Never focused by Qt's own click handling, which would focus it before
    // the press is seen, on the bars beside the picture and by the click
    // that activates the window too: press() alone gives it the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAccessibleName(u"Windows 远程桌面"_s);
    setAccessibleDescription(u"点击远程桌面后，可以使用键盘、鼠标及滚轮控制。"_s);
}

RDPInputView::~RDPInputView()
{
    releaseKeys();
    releaseInput();
}

void RDPInputView::setRuntime(RDPDesktopRuntime *runtime)
{
    if (m_runtime != runtime || !m_runtime) {
        releaseInput();
        m_runtime = runtime;
    }
}

bool RDPInputView::windowIsActive() const { return window() && window()->isActiveWindow(); }

std::optional<QPoint> RDPInputView::target(const QPointF &position, bool clamp) const
{
    if (!windowIsActive())
        return std::nullopt;
    const QRectF picture = RDPDisplayGeometry::fitted(QSizeF(m_remotePixelSize), QRectF(rect()));
    const qreal w = m_remotePixelSize.width();
    const qreal h = m_remotePixelSize.height();
    if (!(picture.width() > 0) || !(picture.height() > 0) || w < 1 || h < 1)
        return std::nullopt;
    if (!clamp
        && (position.x() < picture.left() || position.x() > picture.right() || position.y() < picture.top()
            || position.y() > picture.bottom()))
        return std::nullopt;
    const qreal x = std::max(std::min(w * (position.x() - picture.left()) / picture.width(), w - 1), 0.0);
    const qreal y = std::max(std::min(h * (position.y() - picture.top()) / picture.height(), h - 1), 0.0);
    return QPoint(int(x), int(y));
}

bool RDPInputView::event(QEvent *event)
{
    // Every key belongs to the remote desktop while it has the focus:
    // no window shortcut and no focus move takes one away.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool RDPInputView::focusNextPrevChild(bool) { return false; }

void RDPInputView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (!windowIsActive())
        return;
    releaseModifiersNotHeld(event->modifiers());
    const quint32 code = event->nativeScanCode();
    if (RDPKeyMap::isCapsLock(code)) {
        // Toggles the remote Caps Lock once for each press, whatever its state.
        if (!event->isAutoRepeat() && m_runtime) {
            m_runtime->sendKey(RDPKeyMap::capsLockScanCode, true);
            m_runtime->sendKey(RDPKeyMap::capsLockScanCode, false);
        }
        return;
    }
    if (const std::optional<int> modifier = RDPKeyMap::modifierScanCode(code)) {
        if (m_pressed.contains(*modifier))
            return;
        m_pressed.insert(*modifier);
        if (m_runtime)
            m_runtime->sendKey(*modifier, true);
        return;
    }
    if (const std::optional<int> scan = RDPKeyMap::scanCode(code)) {
        // A held key repeats its press, as a PC keyboard does.
        m_pressed.insert(*scan);
        if (m_runtime)
            m_runtime->sendKey(*scan, true);
        return;
    }
    // The Super keys and every other key with neither a code nor text send nothing.
    typeText(event->text());
}

void RDPInputView::typeText(const QString &text)
{
    if (text.isEmpty() || !typeable(text))
        return;
    for (const QChar unit : text) {
        if (!m_runtime)
            return;
        m_runtime->sendUnicode(unit.unicode(), true);
        m_runtime->sendUnicode(unit.unicode(), false);
    }
}

void RDPInputView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    if (event->isAutoRepeat())
        return;
    releaseModifiersNotHeld(event->modifiers());
    const quint32 code = event->nativeScanCode();
    std::optional<int> scan = RDPKeyMap::modifierScanCode(code);
    if (!scan)
        scan = RDPKeyMap::scanCode(code);
    if (!scan || !m_pressed.remove(*scan))
        return;
    if (m_runtime)
        m_runtime->sendKey(*scan, false);
}

void RDPInputView::press(Qt::MouseButton button, const QPointF &position)
{
    const int flag = buttonFlag(button);
    if (flag == 0)
        return;
    const std::optional<QPoint> point = target(position, false);
    if (!point)
        return; // on the bars beside the picture: nothing, not even the focus
    m_last = *point;
    setFocus(Qt::MouseFocusReason);
    grabKeys();
    m_buttons.insert(flag);
    if (m_runtime)
        m_runtime->sendMouse(flag | pointerDown, point->x(), point->y());
}

void RDPInputView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    press(event->button(), event->position());
}

void RDPInputView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press like the first.
    event->accept();
    press(event->button(), event->position());
}

void RDPInputView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int flag = buttonFlag(event->button());
    if (flag == 0 || !m_buttons.contains(flag))
        return;
    const std::optional<QPoint> point = target(event->position(), true);
    if (!point)
        return;
    m_last = *point;
    m_buttons.remove(flag);
    if (m_runtime)
        m_runtime->sendMouse(flag, point->x(), point->y());
}

void RDPInputView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const std::optional<QPoint> point = target(event->position(), !m_buttons.isEmpty());
    if (!point)
        return;
    m_last = *point;
    if (m_runtime)
        m_runtime->sendMouse(pointerMove, point->x(), point->y());
}

void RDPInputView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const std::optional<QPoint> point = target(event->position(), false);
    if (!point)
        return;
    m_last = *point;
    const QPoint pixels = event->pixelDelta();
    const QPointF steps = !pixels.isNull() ? QPointF(pixels) / pixelsPerStep : QPointF(event->angleDelta()) / anglePerStep;
    // The horizontal axis is reversed, the vertical one is not.
    m_scrollRemainder.rx() -= steps.x();
    m_scrollRemainder.ry() += steps.y();
    const qreal vertical = std::trunc(m_scrollRemainder.y());
    const qreal horizontal = std::trunc(m_scrollRemainder.x());
    m_scrollRemainder -= QPointF(horizontal, vertical);
    const auto send = [this](qreal count, int axis, const QPoint &at) {
        const int flags = axis | (count > 0 ? rotationUp : rotationDown);
        const int times = int(std::min(std::abs(count), qreal(maxStepsPerAxis)));
        for (int i = 0; i < times && m_runtime; ++i)
            m_runtime->sendMouse(flags, at.x(), at.y());
    };
    if (vertical != 0)
        send(vertical, wheelVertical, *point);
    // A horizontal turn goes without a position, as FreeRDP's own client
    // sends it: a server may take it for a motion, and drop it as one that
    // goes nowhere when it names the pointer's place. The wheel turns where
    // the pointer is either way.
    if (horizontal != 0)
        send(horizontal, wheelHorizontal, QPoint(0, 0));
}

void RDPInputView::releaseInput()
{
    if (m_runtime) {
        for (const int scan : std::as_const(m_pressed))
            m_runtime->sendKey(scan, false);
        for (const int flag : std::as_const(m_buttons))
            m_runtime->sendMouse(flag, m_last.x(), m_last.y());
    }
    m_pressed.clear();
    m_buttons.clear();
    m_scrollRemainder = {};
}

// A release that the window manager swallowed (an Alt+Tab that ends on
// this window) leaves a modifier held on the server: the next key event
// or the focus coming back says what is really held.
void RDPInputView::releaseModifiersNotHeld(Qt::KeyboardModifiers held)
{
    for (auto it = m_pressed.begin(); it != m_pressed.end();) {
        const Qt::KeyboardModifiers flags = reportedAs(*it);
        if (!flags || (held & flags)) {
            ++it;
            continue;
        }
        if (m_runtime)
            m_runtime->sendKey(*it, false);
        it = m_pressed.erase(it);
    }
}

// While the view has the keyboard, the window manager's own shortcuts
// (Alt+Tab, Alt+F4) go to the remote desktop too; a click anywhere else
// in the application gives them back, and takes the keyboard from the view.
void RDPInputView::grabKeys()
{
    if (!hasFocus() || !windowIsActive() || QWidget::keyboardGrabber() == this)
        return;
    grabKeyboard();
    qApp->installEventFilter(this);
}

void RDPInputView::releaseKeys()
{
    qApp->removeEventFilter(this);
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
}

bool RDPInputView::isGrabbingKeys() const { return QWidget::keyboardGrabber() == this; }

bool RDPInputView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched != this && watched->isWidgetType()
        && !isAncestorOf(static_cast<QWidget *>(watched))) {
        // The keyboard goes with the grab: a click on a control that takes
        // no focus (the toolbar's buttons, the bar) would leave the keys
        // going to the desktop while Alt+F4 and Alt+Tab reach the window manager.
        releaseKeys();
        if (hasFocus())
            clearFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void RDPInputView::focusInEvent(QFocusEvent *event)
{
    releaseModifiersNotHeld(QGuiApplication::queryKeyboardModifiers());
    grabKeys();
    QWidget::focusInEvent(event);
}

void RDPInputView::focusOutEvent(QFocusEvent *event)
{
    releaseKeys();
    releaseInput();
    QWidget::focusOutEvent(event);
}

void RDPInputView::hideEvent(QHideEvent *event)
{
    releaseKeys();
    releaseInput();
    QWidget::hideEvent(event);
}

void RDPInputView::changeEvent(QEvent *event)
{
    // The window's deactivation reaches this view as the loss of its focus.
    if (event->type() == QEvent::ParentChange) {
        releaseKeys();
        releaseInput();
    } else if (event->type() == QEvent::ActivationChange && !windowIsActive()) {
        releaseKeys();
    }
    QWidget::changeEvent(event);
}
