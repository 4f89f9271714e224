#pragma once
// The content of one RDP tab: a toolbar strip over exactly one of six
// screens, chosen from the session's state and its runtime's fields, first
// match wins:
//   failed -> failure screen; disconnected -> disconnected screen;
//   a certificate waits -> certificate prompt; a password is needed ->
//   password prompt; connected with a frame -> the desktop; else progress.
// The view owns no connection: it calls the session, the runtime and the
// window's actions. The typed password lives only in its field, which is
// emptied (undo history and all) when submitted, cancelled or when the view
// is hidden. The keyboard follows the screen: the password prompt's field
// has it while the prompt shows, the desktop has it when it appears. Frames
// are made into pictures only while the view is shown.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

struct ConnectionState;

class ElidingLabel;
class EmptyStateView;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RDPDesktopCanvas;
class RDPFingerprintText;
class RDPDesktopRuntime;
class TerminalSession;

class RDPDesktopView : public QWidget {
    Q_OBJECT
public:
    enum class Screen { failure, disconnected, certificate, password, desktop, progress };

    // What the runtime holds that picks a screen.
    struct RuntimeFacts {
        bool certificateWaits = false;
        bool needsPassword = false;
        bool hasFrame = false;
    };
    // The rule above, first match wins; no runtime counts as all false.
    static Screen screenFor(const ConnectionState &state, const RuntimeFacts &runtime);

    struct Actions {
        std::function<void()> reconnect;
        std::function<void()> editConfiguration;
        // The window keeps which tab's file-transfer sheet is open.
        std::function<void(bool)> setFileTransferPresented;
    };

    RDPDesktopView(TerminalSession *session, Actions actions, QWidget *parent = nullptr);
    ~RDPDesktopView() override;

    Screen screen() const { return m_screen; }
    RDPDesktopCanvas *canvas() const { return m_canvas; }
    // What takes the keyboard on this screen: the password field, or the
    // desktop; nothing on the others.
    QWidget *keyboardTarget() const;
    // Ctrl-Alt-Del: the three presses in order, the releases in reverse.
    void sendCtrlAltDel();
    void toggleFullScreen();
    void submit();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeFailure();
    QWidget *makeDisconnected();
    QWidget *makeCertificate();
    QWidget *makePassword();
    QWidget *makeProgress();
    RDPDesktopRuntime *runtime() const;
    void followRuntime();
    void refresh();
    void showScreen(Screen screen);
    void focusScreen();
    void forgetPassword();

    QPointer<TerminalSession> m_session;
    Actions m_actions;
    QPointer<RDPDesktopRuntime> m_runtime;
    Screen m_screen = Screen::progress;
    bool m_shown = false;

    ElidingLabel *m_status;
    QToolButton *m_transfer;
    QToolButton *m_ctrlAltDel;
    QStackedWidget *m_screens;
    std::map<Screen, QWidget *> m_pages;
    EmptyStateView *m_failure;
    EmptyStateView *m_disconnected;
    QWidget *m_certificatePage;
    QLabel *m_certificateIcon;
    QLabel *m_certificateTitle;
    QLabel *m_certificateHost;
    QLabel *m_certificateSentence;
    RDPFingerprintText *m_fingerprint;
    QWidget *m_passwordPage;
    QLabel *m_passwordSubtitle;
    QLineEdit *m_password;
    QPushButton *m_connect;
    QWidget *m_desktopPage;
    RDPDesktopCanvas *m_canvas = nullptr;
    QWidget *m_progressPage;
    QLabel *m_progressText;
    QLabel *m_progressSubtitle;
};
