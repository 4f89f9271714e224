/*
 * Shows one remote-desktop tab by turning session and runtime state into one current page of a
 * stacked widget. The constructor builds the toolbar and the six pages, then followRuntime
 * attaches to the session's current runtime. Signals from the session and the runtime lead back to
 * refresh, which fills in the chosen page and passes it to showScreen. User actions go the other
 * way, to the session, the runtime or the window's callbacks, and the screen changes when their
 * signals return. The session and runtime are held through QPointer, so either may disappear
 * first.
 */
#include "RDPDesktopView.h"

#include "BusySpinner.h"
#include "Divider.h"
#include "ElidingLabel.h"
#include "EmptyStateView.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "PlainTextLabel.h"
#include "RDPDesktopCanvas.h"
#include "RDPDesktopRuntime.h"
#include "RDPFingerprintText.h"
#include "RDPInputView.h"
#include "TerminalSession.h"
#include "TextStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int toolbarHeight = 38;
constexpr int certificateWidth = 440;
constexpr int passwordWidth = 380;
constexpr int promptPadding = 20;
constexpr int promptSpacing = 12;
constexpr int ctrlScanCode = 29;
constexpr int altScanCode = 56;
// 0x53 is 83 and the extended bit is 256, so the code is 83 + 256 = 339. Without that bit the same
// scan code means the Del key of the numeric keypad.
constexpr int deleteScanCode = 339; // 0x53 with the extended bit

// Builds a button without a parent; the layout or view it is added to takes it over. A prominent
// one is marked as the default button, while the password field wires Return to submit by itself.
QPushButton *button(const QString &objectName, const QString &text, bool prominent = false)
{
    auto *b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    if (prominent)
        b->setDefault(true);
    return b;
}

// A prompt of fixed width centred in the content area: a padded column
// headed by a bold title led by its symbol; the caller fills in the rest.
struct PromptPage {
    // The outer widget that goes into the stack. It fills the content area, while column belongs
    // to the fixed-width prompt inside it, so callers add their rows to column and never to page.
    QWidget *page;
    QVBoxLayout *column;
    QLabel *icon;
    QLabel *title;
};

// Builds two nested widgets: the inner prompt keeps the given width, and the outer page centres it
// with equal stretches above and below. Only the inner one gets the object name. The page has no
// parent yet, so it belongs to the caller until it is added to the stack.
PromptPage promptPage(const QString &objectName, int width)
{
    auto *prompt = new QWidget;
    prompt->setObjectName(objectName);
    prompt->setFixedWidth(width);
    auto *column = new QVBoxLayout(prompt);
    column->setContentsMargins(promptPadding, promptPadding, promptPadding, promptPadding);
    column->setSpacing(promptSpacing);
    auto *heading = new QHBoxLayout;
    auto *icon = new QLabel;
    auto *title = new QLabel;
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    heading->addWidget(icon);
    heading->addWidget(title, 1);
    column->addLayout(heading);

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(prompt, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return {page, column, icon, title};
}

void setSymbol(QLabel *label, const QString &symbol)
{
    label->setPixmap(Icons::symbol(symbol).pixmap(QSize(16, 16)));
    // The symbol's name is kept beside the pixmap, because it can't be read back from the drawn
    // image.
    label->setProperty("symbol", symbol);
}

} // namespace

// The order matters: refresh writes to the toolbar and to the labels of the pages, so all of them
// must exist before followRuntime makes the first call to it at the end.
RDPDesktopView::RDPDesktopView(TerminalSession *session, Actions actions, QWidget *parent)
    : QWidget(parent), m_session(session), m_actions(std::move(actions))
{
    setObjectName(u"rdpDesktopView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new HeaderBar({12, 0, 12, 0}, 8);
    toolbar->setObjectName(u"rdpToolbar"_s);
    toolbar->setFixedHeight(toolbarHeight);
    auto *display = new QLabel;
    setSymbol(display, u"display"_s);
    m_status = new ElidingLabel({}, Qt::ElideRight);
    m_status->setObjectName(u"rdpStatus"_s);
    m_transfer = new QToolButton;
    m_transfer->setObjectName(u"rdpFileTransfer"_s);
    m_transfer->setText(u"文件传输"_s);
    m_transfer->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_transfer->setToolTip(u"查看本机与 Windows 的共享文件夹"_s);
    // Each callback in Actions may be left empty by the window. Calling an empty std::function
    // throws, so every use tests it first. Passing this as context ends the connection together
    // with the view.
    connect(m_transfer, &QToolButton::clicked, this, [this] {
        if (m_actions.setFileTransferPresented)
            m_actions.setFileTransferPresented(true);
    });
    m_ctrlAltDel = new QToolButton;
    m_ctrlAltDel->setObjectName(u"rdpCtrlAltDel"_s);
    m_ctrlAltDel->setText(u"Ctrl\u2011Alt\u2011Del"_s);
    m_ctrlAltDel->setToolTip(u"发送 Ctrl-Alt-Delete 到此 Windows 桌面"_s);
    // A button aimed at the desktop hands the keyboard (and the grab) back
    // to it when done, as a click into the picture does: the click on the
    // bar took both away, and Windows' secure screen wants typing next.
    connect(m_ctrlAltDel, &QToolButton::clicked, this, [this] {
        sendCtrlAltDel();
        focusScreen();
    });
    auto *fullScreen = new QToolButton;
    fullScreen->setObjectName(u"rdpFullScreen"_s);
    fullScreen->setText(u"切换全屏"_s);
    fullScreen->setIcon(Icons::symbol(u"arrow.up.left.and.arrow.down.right"_s));
    fullScreen->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fullScreen->setToolTip(u"切换当前 Quellmark 窗口的全屏状态"_s);
    connect(fullScreen, &QToolButton::clicked, this, [this] {
        toggleFullScreen();
        focusScreen();
    });
    QHBoxLayout *strip = toolbar->row();
    strip->addWidget(display);
    // The status takes the bar's free room and shortens before it pushes
    // the buttons out.
    strip->addWidget(m_status, 1);
    strip->addWidget(m_transfer);
    strip->addWidget(m_ctrlAltDel);
    strip->addWidget(fullScreen);
    column->addWidget(toolbar);
    column->addWidget(new Divider);

    // Starts out empty. showScreen puts a canvas into this layout when the desktop appears and
    // deletes it again afterwards, so the page outlives any number of canvases.
    m_desktopPage = new QWidget;
    m_desktopPage->setObjectName(u"rdpDesktopPage"_s);
    auto *desktop = new QVBoxLayout(m_desktopPage);
    desktop->setContentsMargins(0, 0, 0, 0);
    // Each value of Screen needs an entry here, because showScreen looks the page up with at(),
    // which throws on a missing key.
    m_pages = {{Screen::failure, makeFailure()},         {Screen::disconnected, makeDisconnected()},
               {Screen::certificate, makeCertificate()}, {Screen::password, makePassword()},
               {Screen::desktop, m_desktopPage},         {Screen::progress, makeProgress()}};
    // The stack becomes the parent of the pages, and the map only points at them. The map iterates
    // in enum order, so the failure page is added first and is current until the first refresh
    // chooses another.
    m_screens = new QStackedWidget;
    for (const auto &[screen, page] : m_pages)
        m_screens->addWidget(page);
    column->addWidget(m_screens, 1);

    connect(session, &TerminalSession::stateChanged, this, &RDPDesktopView::refresh);
    connect(session, &TerminalSession::statusLabelChanged, this, &RDPDesktopView::refresh);
    connect(session, &TerminalSession::rdpFileSharingEnabledChanged, this, &RDPDesktopView::refresh);
    connect(session, &TerminalSession::rdpRuntimeChanged, this, &RDPDesktopView::followRuntime);
    // Does the first refresh too, so the view starts on the right page even if the session has
    // been running for some time.
    followRuntime();
}

QWidget *RDPDesktopView::makeFailure()
{
    m_failure = new EmptyStateView(u"display.trianglebadge.exclamationmark"_s, u"无法连接远程桌面"_s);
    m_failure->setObjectName(u"rdpFailure"_s);
    // Lets the user select the failure message with mouse or keyboard, for instance to copy the
    // error name. The text itself is set by refresh.
    m_failure->detailLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *reconnect = button(u"rdpFailureReconnect"_s, u"重新连接"_s, true);
    auto *edit = button(u"rdpEditConfiguration"_s, u"编辑配置"_s);
    connect(reconnect, &QPushButton::clicked, this, [this] {
        if (m_actions.reconnect)
            m_actions.reconnect();
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_actions.editConfiguration)
            m_actions.editConfiguration();
    });
    m_failure->addActionButton(reconnect);
    m_failure->addActionButton(edit);
    return m_failure;
}

QWidget *RDPDesktopView::makeDisconnected()
{
    m_disconnected = new EmptyStateView(u"display"_s, u"远程桌面已断开"_s);
    m_disconnected->setObjectName(u"rdpDisconnected"_s);
    m_disconnected->setActionText(u"重新连接"_s);
    m_disconnected->actionButton()->setDefault(true);
    connect(m_disconnected, &EmptyStateView::actionTriggered, this, [this] {
        if (m_actions.reconnect)
            m_actions.reconnect();
    });
    return m_disconnected;
}

// Builds the page with its fixed parts only. The icon, title, host, sentence and fingerprint
// depend on the certificate that waits, so refresh sets them each time this page is chosen.
QWidget *RDPDesktopView::makeCertificate()
{
    const PromptPage prompt = promptPage(u"rdpCertificatePrompt"_s, certificateWidth);
    QVBoxLayout *column = prompt.column;
    m_certificateIcon = prompt.icon;
    m_certificateTitle = prompt.title;
    m_certificateTitle->setObjectName(u"rdpCertificateTitle"_s);
    m_certificateHost = new PlainTextLabel;
    m_certificateHost->setObjectName(u"rdpCertificateHost"_s);
    m_certificateHost->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_certificateSentence = new QLabel;
    m_certificateSentence->setObjectName(u"rdpCertificateSentence"_s);
    m_certificateSentence->setWordWrap(true);
    TextStyle::setSecondary(m_certificateSentence);
    auto *algorithm = new QLabel(u"SHA-256"_s);
    TextStyle::makeCaption(algorithm);
    m_fingerprint = new RDPFingerprintText;
    m_fingerprint->setObjectName(u"rdpFingerprint"_s);
    auto *row = new QHBoxLayout;
    auto *cancel = button(u"rdpCertificateCancel"_s, u"取消连接"_s);
    auto *trust = button(u"rdpCertificateTrust"_s, u"已核对，信任并连接"_s);
    // The user chose not to connect: the tab ends as after any "取消连接",
    // not as a failure (which would also bring an automatic reconnect).
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_session)
            m_session->disconnect();
    });
    // The runtime is looked up at the click, not when the page is built, as the session may have
    // replaced it since. The handler doesn't leave the page itself; that happens when a refresh no
    // longer finds a certificate waiting.
    connect(trust, &QPushButton::clicked, this, [this] {
        if (RDPDesktopRuntime *r = runtime())
            r->answerCertificate(true);
    });
    row->addWidget(cancel);
    row->addWidget(trust);
    row->addStretch(1);
    column->addWidget(m_certificateHost);
    column->addWidget(m_certificateSentence);
    column->addWidget(algorithm);
    column->addWidget(m_fingerprint);
    column->addLayout(row);
    m_certificatePage = prompt.page;
    return m_certificatePage;
}

QWidget *RDPDesktopView::makePassword()
{
    const PromptPage prompt = promptPage(u"rdpPasswordPrompt"_s, passwordWidth);
    QVBoxLayout *column = prompt.column;
    setSymbol(prompt.icon, u"lock"_s);
    prompt.title->setText(u"登录 Windows"_s);
    m_passwordSubtitle = new PlainTextLabel;
    TextStyle::setSecondary(m_passwordSubtitle);
    column->addWidget(m_passwordSubtitle);
    auto *field = new QHBoxLayout;
    field->addWidget(new QLabel(u"密码"_s));
    m_password = new QLineEdit;
    m_password->setObjectName(u"rdpPassword"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(u"Windows 登录密码"_s);
    m_password->setAccessibleName(u"密码"_s);
    // Return in the field and a click on the connect button both end in submit.
    connect(m_password, &QLineEdit::returnPressed, this, &RDPDesktopView::submit);
    field->addWidget(m_password, 1);
    column->addLayout(field);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = button(u"rdpPasswordCancel"_s, u"取消连接"_s);
    m_connect = button(u"rdpPasswordConnect"_s, u"连接"_s, true);
    m_connect->setEnabled(false);
    // Emptying the field in forgetPassword also emits textChanged, so the button is disabled again
    // after each submit or cancel without further code.
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString &text) { m_connect->setEnabled(!text.isEmpty()); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Done before the session is tested, so the typed text goes away even when no session is
        // left to disconnect.
        forgetPassword();
        if (m_session)
            m_session->disconnect();
    });
    connect(m_connect, &QPushButton::clicked, this, &RDPDesktopView::submit);
    row->addWidget(cancel);
    row->addWidget(m_connect);
    column->addLayout(row);
    m_passwordPage = prompt.page;
    return m_passwordPage;
}

// Serves two phases, connecting and waiting for the first picture; refresh writes the text that
// tells them apart. Cancelling goes through the session, so it works before there is a runtime.
QWidget *RDPDesktopView::makeProgress()
{
    m_progressPage = new QWidget;
    m_progressPage->setObjectName(u"rdpProgress"_s);
    auto *column = new QVBoxLayout(m_progressPage);
    column->setSpacing(promptSpacing);
    column->addStretch(1);
    column->addWidget(new BusySpinner(16), 0, Qt::AlignHCenter);
    m_progressText = new QLabel;
    m_progressText->setObjectName(u"rdpProgressText"_s);
    m_progressSubtitle = new PlainTextLabel;
    TextStyle::makeCaption(m_progressSubtitle);
    auto *cancel = button(u"rdpProgressCancel"_s, u"取消连接"_s);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_session)
            m_session->disconnect();
    });
    column->addWidget(m_progressText, 0, Qt::AlignHCenter);
    column->addWidget(m_progressSubtitle, 0, Qt::AlignHCenter);
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_progressPage;
}

// Uses only its arguments and touches no widget. The order settles overlaps: a failed session with
// a certificate still waiting gives failure, and a connected one that has a frame but needs a
// password gives the password prompt.
RDPDesktopView::Screen RDPDesktopView::screenFor(const ConnectionState &state, const RuntimeFacts &runtime)
{
    if (state.isFailed())
        return Screen::failure;
    if (state.isDisconnected())
        return Screen::disconnected;
    if (runtime.certificateWaits)
        return Screen::certificate;
    if (runtime.needsPassword)
        return Screen::password;
    // A frame alone is not enough. While the state is still connecting, a runtime that already
    // holds an image falls through to progress.
    if (runtime.hasFrame && state.isConnected())
        return Screen::desktop;
    return Screen::progress;
}

// Asks the session afresh, unlike m_runtime, which is the one whose signals the view follows. The
// result is null without a session, without a runtime, or when the runtime is of another kind.
RDPDesktopRuntime *RDPDesktopView::runtime() const
{
    return m_session ? qobject_cast<RDPDesktopRuntime *>(m_session->rdpRuntime()) : nullptr;
}

// Moves the view from the old runtime to the session's current one. It also runs when there is
// none, which leaves m_runtime null and lets refresh choose a page from the session state alone.
void RDPDesktopView::followRuntime()
{
    if (m_runtime) {
        // Removes every connection from the old runtime to this view, so late signals from it
        // can't refresh a tab that now shows another one. It is also told to stop making pictures,
        // as this view no longer shows them.
        QObject::disconnect(m_runtime, nullptr, this, nullptr);
        m_runtime->setFramesShown(false);
    }
    m_runtime = runtime();
    if (m_runtime) {
        // A runtime may arrive while the tab is hidden, so it starts with the present visibility;
        // showEvent and hideEvent keep it up to date from then on.
        m_runtime->setFramesShown(isVisible());
        connect(m_runtime, &RemoteDesktopRuntime::promptChanged, this, &RDPDesktopView::refresh);
        // Only the first frame changes the screen; the canvas follows the rest.
        connect(m_runtime, &RDPDesktopRuntime::imageChanged, this, [this] {
            if (m_screen != Screen::desktop || (m_runtime && m_runtime->image().isNull()))
                refresh();
        });
    }
    refresh();
}

// Brings the toolbar and the chosen page up to date. It may run any number of times and always
// starts from the current state, so callers need not say what changed. Once the session is gone,
// the last contents stay.
void RDPDesktopView::refresh()
{
    if (!m_session)
        return;
    const ConnectionState &state = m_session->state();
    const ServerProfile &profile = m_session->profile();
    RDPDesktopRuntime *rt = m_runtime;

    m_status->setFullText(m_session->statusLabel());
    const bool sharing = m_session->rdpFileSharingEnabled();
    m_transfer->setIcon(Icons::symbol(sharing ? u"folder.fill"_s : u"folder"_s));
    m_transfer->setProperty("symbol", sharing ? u"folder.fill"_s : u"folder"_s);
    m_transfer->setAccessibleDescription(sharing ? u"已开启"_s : u"未开启"_s);
    m_ctrlAltDel->setVisible(state.isConnected());

    // Without a runtime all three facts stay false, so neither prompt nor the desktop can be
    // chosen. That is why the certificate case below may use rt without a null test.
    RuntimeFacts facts;
    if (rt)
        facts = {rt->certificate().has_value(), rt->needsPassword(), !rt->image().isNull()};
    const Screen screen = screenFor(state, facts);

    switch (screen) {
    case Screen::failure:
        m_failure->setDetail(state.message);
        break;
    case Screen::disconnected:
        m_disconnected->setDetail(profile.subtitle());
        break;
    case Screen::certificate: {
        const bool changed = rt->certificateChanged();
        setSymbol(m_certificateIcon, changed ? u"exclamationmark.shield"_s : u"lock.shield"_s);
        m_certificateTitle->setText(changed ? u"服务器证书已变更"_s : u"核对远程桌面证书"_s);
        m_certificateHost->setText(hostAndPort(profile.host, profile.port));
        m_certificateSentence->setText(
            changed ? u"此证书与上次连接不同。请通过独立渠道核对以下指纹；如果没有更换证书，请取消连接。"_s
                    : u"首次连接这台服务器，请先与管理员核对以下证书指纹。"_s);
        // The optional holds a value here, because this case is reached only when certificateWaits
        // was read from has_value() just above.
        m_fingerprint->setFingerprint(*rt->certificate());
        break;
    }
    case Screen::password:
        m_passwordSubtitle->setText(profile.subtitle());
        break;
    case Screen::desktop:
        break;
    case Screen::progress:
        // Being connected and still on this page means that no picture has come yet; in any other
        // state the connection itself is pending.
        m_progressText->setText(state.isConnected() ? u"正在等待桌面画面…"_s : u"正在连接 Windows…"_s);
        m_progressSubtitle->setText(profile.subtitle());
        break;
    }
    // Comes last, so the page already has its new text when it is brought to the front.
    showScreen(screen);
}

// Makes the given screen current and keeps the canvas in step with it. A canvas exists after this
// call exactly when the screen is the desktop, and it then belongs to m_runtime.
void RDPDesktopView::showScreen(Screen screen)
{
    // A canvas is tied to the runtime it was made with. If a reconnect brings a new runtime that
    // already has a frame, the screen stays desktop, yet the old canvas must be replaced.
    const bool canvasCurrent = m_canvas && m_canvas->inputView()->runtime() == m_runtime;
    if (screen != Screen::desktop || !canvasCurrent) {
        // The canvas lives only while the desktop shows, for one runtime.
        delete m_canvas;
        m_canvas = nullptr;
    }
    const bool newCanvas = screen == Screen::desktop && !m_canvas;
    if (newCanvas) {
        m_canvas = new RDPDesktopCanvas(m_runtime);
        m_desktopPage->layout()->addWidget(m_canvas);
    }
    // Focus moves only when the screen or the canvas is new. Refreshes also come from mere status
    // changes, and those must not pull the keyboard away from wherever the user has put it.
    const bool changed = screen != m_screen || newCanvas;
    m_screen = screen;
    // The page is switched before the focus is set, so the target is on the visible page when it
    // receives the keyboard.
    m_screens->setCurrentWidget(m_pages.at(screen));
    if (changed)
        focusScreen();
}

QWidget *RDPDesktopView::keyboardTarget() const
{
    if (m_screen == Screen::password)
        return m_password;
    if (m_screen == Screen::desktop && m_canvas)
        return m_canvas->inputView();
    return nullptr;
}

void RDPDesktopView::focusScreen()
{
    // Only a shown tab takes the keyboard; a hidden one takes it when shown.
    if (!isVisible())
        return;
    // On a screen without a target the focus is left where it is.
    if (QWidget *target = keyboardTarget())
        target->setFocus(Qt::OtherFocusReason);
}

// Return can arrive with an empty field even though the button is disabled then, so emptiness is
// tested here too.
void RDPDesktopView::submit()
{
    // The text is copied before the field is emptied. With no runtime to take it, the copy is
    // dropped and the user has to type again.
    const QString typed = m_password->text();
    if (typed.isEmpty())
        return;
    forgetPassword();
    if (RDPDesktopRuntime *r = runtime())
        r->submitPassword(typed);
}

// Sends six events: 29, 56 and 339 down, then 339, 56 and 29 up. Delete is thus pressed and
// released while both modifiers are held, and no key stays down. The connection state isn't tested
// here; the toolbar shows its button only while connected.
void RDPDesktopView::sendCtrlAltDel()
{
    RDPDesktopRuntime *r = runtime();
    if (!r)
        return;
    for (const int code : {ctrlScanCode, altScanCode, deleteScanCode})
        r->sendKey(code, true);
    for (const int code : {deleteScanCode, altScanCode, ctrlScanCode})
        r->sendKey(code, false);
}

// Acts on the top-level window that holds the tab, not on the view. A hidden tab does nothing, so
// it can't change the window under another one.
void RDPDesktopView::toggleFullScreen()
{
    QWidget *w = window();
    if (!w || !isVisible())
        return;
    if (w->isFullScreen())
        w->showNormal();
    else
        w->showFullScreen();
}

// Needed besides hideEvent: once the base class destructor runs, this class's override can no
// longer be called. The QPointer is null if the runtime went first.
RDPDesktopView::~RDPDesktopView()
{
    if (m_runtime)
        m_runtime->setFramesShown(false);
}

void RDPDesktopView::forgetPassword()
{
    // clear() would keep the typed text in the field's undo history.
    m_password->setText(QString());
}

void RDPDesktopView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_runtime)
        m_runtime->setFramesShown(true);
    // The view already counts as visible during its show event, so focusScreen passes its own test
    // and gives the keyboard to a screen that was chosen while the tab was hidden.
    focusScreen();
}

void RDPDesktopView::hideEvent(QHideEvent *event)
{
    // A password typed but not submitted doesn't survive switching away; the user finds an empty
    // field on return.
    forgetPassword();
    if (m_runtime)
        m_runtime->setFramesShown(false);
    QWidget::hideEvent(event);
}
