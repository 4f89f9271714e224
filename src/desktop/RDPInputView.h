#pragma once
// Lies over the remote picture and turns the local keyboard, mouse and
// wheel into the engine's "K", "U" and "M" lines for the tab's runtime.
// Keys travel by position (RDPKeyMap); only keys without a scan code fall
// back to their typed text. Whatever it pressed on the remote side it
// releases when it loses the input: focus, the window's activation, its
// window, or its runtime; a held modifier that the next key event (or the
// focus coming back) no longer reports is released then. While it has the
// keyboard it grabs it, so that the window manager's shortcuts reach the
// server; a click elsewhere in the application ends the grab and takes the
// keyboard from the view, even where it lands on a control that takes none.
//
// Lines go out only while the runtime's session is connected; the view's
// own bookkeeping changes all the same, so a dropped release is never
// sent later.

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <optional>

class RDPDesktopRuntime;

class RDPInputView : public QWidget {
    Q_OBJECT
public:
    explicit RDPInputView(QWidget *parent = nullptr);
    ~RDPInputView() override;

    // A different runtime first releases everything through the old one.
    void setRuntime(RDPDesktopRuntime *runtime);
    RDPDesktopRuntime *runtime() const { return m_runtime; }
    void setRemotePixelSize(const QSize &size) { m_remotePixelSize = size; }
    QSize remotePixelSize() const { return m_remotePixelSize; }

    // What is held on the remote side, for tests.
    const QSet<int> &pressedKeys() const { return m_pressed; }
    const QSet<int> &pressedButtons() const { return m_buttons; }
    QPoint lastPoint() const { return m_last; }
    QPointF scrollRemainder() const { return m_scrollRemainder; }

    // Sends a release for every held key and button, then forgets them.
    void releaseInput();
    // The keyboard is grabbed for the remote desktop.
    bool isGrabbingKeys() const;

    // The remote pixel under a point of this view; clamped to the picture
    // or nothing outside it.
    std::optional<QPoint> target(const QPointF &position, bool clamp) const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool windowIsActive() const;
    void typeText(const QString &text);
    void releaseModifiersNotHeld(Qt::KeyboardModifiers held);
    void grabKeys();
    void releaseKeys();
    void press(Qt::MouseButton button, const QPointF &position);

    QPointer<RDPDesktopRuntime> m_runtime;
    QSize m_remotePixelSize;
    QSet<int> m_pressed;
    QSet<int> m_buttons;
    QPoint m_last;
    QPointF m_scrollRemainder;
};
