#pragma once
// Puts the terminal of one session into a pane and gives it the user's
// appearance. It owns no terminal: the view, with its screen, scroll-back
// and child, belongs to the session's runtime, so a pane can be torn down
// and built again (switching tabs) without losing what the terminal shows.
//
// Made for one session and generation (the pane makes a new container when
// the generation changes): it shows the runtime's view, or, when the
// session has no runtime, an empty terminal that runs nothing. setAppearance()
// applies the font and colours again (every time, also when unchanged);
// it never swaps the view. When the program writes the appearance settings
// (TerminalAppearance::setFontSize/setThemeName), every container applies
// them at once.

#include <QPointer>
#include <QString>
#include <QWidget>

class TerminalSession;
#include "TovikProcessTerminalView.h"

class TerminalViewContainer : public QWidget {
    Q_OBJECT
public:
    TerminalViewContainer(TerminalSession *session, double fontSize, const QString &theme,
                          QWidget *parent = nullptr);
    ~TerminalViewContainer() override;

    TerminalSession *session() const { return m_session; }
    TovikProcessTerminalView *terminalView() const { return m_view; }
    // Whether the shown view is the runtime's (else our own empty one).
    bool showsRuntimeView() const { return !m_ownsView; }

    void setAppearance(double fontSize, const QString &theme);

private:
    QPointer<TerminalSession> m_session;
    QPointer<TovikProcessTerminalView> m_view;
    bool m_ownsView = false;
};
