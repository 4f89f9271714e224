#pragma once
// Holds the main window's input while a connection check runs: mouse, key,
// wheel, touch and gesture events addressed to widgets of that window are
// swallowed, shortcuts cannot fire (ShortcutOverride is taken), and only a
// left-button press, drag and release that begin on the cancel button get
// through. Escape, pressed once (not auto-repeated), runs the cancel action.
// The widget that had the focus gets it back when the shield is released.
// Events of other windows pass untouched.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class WindowInputShield : public QObject {
    Q_OBJECT
public:
    // focusHolder takes the focus while the shield holds the input, so that
    // no widget of the window keeps receiving typing.
    WindowInputShield(QWidget *window, QWidget *cancelButton, QWidget *focusHolder,
                      std::function<void()> cancel, QObject *parent = nullptr);
    ~WindowInputShield() override;

    void setCancel(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    // Removes the filter and gives the focus back; safe to call twice.
    void releaseInput();
    bool isHolding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool filter(QObject *watched, QEvent *event);
    bool onCancelButton(QObject *watched) const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_cancelButton;
    QPointer<QWidget> m_focusHolder;
    QPointer<QWidget> m_previousFocus;
    std::function<void()> m_cancel;
    bool m_trackingCancel = false;
    bool m_holding = false;
};
