#pragma once
// One tab of the tab strip: a spinner while the session connects, else its
// status dot; the environment badge; the title on one line; and a close
// mark. Two transparent click targets lie over the title part and the close
// mark ("select-session-" and "close-session-" with the session's id). The
// selected tab has a tinted rounded background.

#include "ServerProfile.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class BusySpinner;
class EnvironmentBadge;
class QLabel;
class StatusDot;
class TabClickTarget;
#include "TerminalSession.h"

class SessionTabButton : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString title;
        ServerEnvironment environment = ServerEnvironment::unspecified;
        bool isSelected = false;
        std::function<void()> select;
        std::function<void()> close;
        std::function<void()> rename;
    };

    SessionTabButton(TerminalSession *session, Fields fields, QWidget *parent = nullptr);

    TerminalSession *session() const { return m_session; }
    // A refresh from the strip: new title, badge, selection and actions.
    void setFields(Fields fields);
    const Fields &fields() const { return m_fields; }

    TabClickTarget *selectTarget() const { return m_selectTarget; }
    TabClickTarget *closeTarget() const { return m_closeTarget; }
    bool showsSpinner() const;
    StatusDot *statusDot() const { return m_dot; }
    EnvironmentBadge *badge() const { return m_badge; }
    QString shownTitle() const;
    // The keyboard's mark of the tab strip is on this tab.
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }

    static constexpr int height = 38;
    static constexpr double selectedOpacity = 0.14;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshState();
    void refreshTargets();

    QPointer<TerminalSession> m_session;
    Fields m_fields;
    BusySpinner *m_spinner;
    StatusDot *m_dot;
    EnvironmentBadge *m_badge;
    QLabel *m_title;
    TabClickTarget *m_selectTarget;
    TabClickTarget *m_closeTarget;
    bool m_marked = false;
};
