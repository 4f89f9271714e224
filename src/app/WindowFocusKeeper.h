#pragma once
// Where a window's keyboard goes when the window becomes active again (the
// user comes back to it, or a sheet or dialog over it closes):
//   - to the control that had it before the program moved it on by greying
//     out or hiding that control (a button disabled while the sheet it
//     opened is up), once that control can take it again and the keyboard
//     is still where Qt moved it; the control is scrolled into view;
//   - else to the control that has it, while that one is shown and enabled;
//   - else to the window's home: home() names it (the shown tab's terminal
//     or desktop), and may name nothing.
// Qt alone would give a window with nothing focused the first control of
// its Tab chain, the sidebar's search field: a password typed for the
// terminal would show there in clear.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class WindowFocusKeeper : public QObject {
    Q_OBJECT
public:
    WindowFocusKeeper(QWidget *window, std::function<QWidget *()> home);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);
    void windowActivated();
    bool inWindow(const QWidget *widget) const;
    bool canTakeKeyboard(const QWidget *widget) const;

    QWidget *m_window;
    std::function<QWidget *()> m_home;
    // The control the program took the keyboard from, and where Qt put it.
    QPointer<QWidget> m_displaced;
    QPointer<QWidget> m_replacement;
};
