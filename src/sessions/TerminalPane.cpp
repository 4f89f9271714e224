#include "TerminalPane.h"

#include "CommandSnippetView.h"
#include "ElidingLabel.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "SessionStatusDot.h"
#include "SessionTerminalRuntime.h"
#include "StatusDot.h"
#include "SymbolButton.h"
#include "TerminalAppearance.h"
#include "TerminalSession.h"
#include "TerminalViewContainer.h"
#include "TextColor.h"
#include "TextStyle.h"
#include "TovikProcessTerminalView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int headerHeight = 38;
constexpr double smallestMenuFontSize = 9;
constexpr double largestMenuFontSize = 28;

} // namespace

TerminalPane::TerminalPane(TerminalSession *session, CommandSnippetStore *snippets, std::function<void()> onReconnect,
                           std::function<void()> onEditConfiguration, QSettings *settings, QWidget *parent)
    : QWidget(parent), m_session(session), m_onReconnect(std::move(onReconnect)),
      m_onEditConfiguration(std::move(onEditConfiguration)), m_settings(settings), m_snippetStore(snippets)
{
    setObjectName(u"terminalPane"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HeaderBar({14, 0, 14, 0});
    header->setObjectName(u"terminalHeader"_s);
    header->setFixedHeight(headerHeight);
    QHBoxLayout *row = header->row();
    m_dot = new StatusDot;
    row->addWidget(m_dot);
    // A notice of why nothing is typed can be longer than the bar on a
    // small screen: it ends in "…" there and shows whole as its tooltip.
    m_status = new ElidingLabel({}, Qt::ElideRight);
    TextStyle::makeCaption(m_status);
    row->addWidget(m_status);
    m_countdown = new QLabel;
    TextStyle::setCaptionFont(m_countdown);
    TextColor::set(m_countdown, NamedColors::orange());
    row->addWidget(m_countdown);
    m_headerRow = row;
    m_headerStretch = row->count();
    row->addStretch(1);
    m_failure = new PlainTextLabel;
    m_failure->setObjectName(u"failureMessage"_s);
    TextStyle::setCaptionFont(m_failure);
    m_failure->setWordWrap(true);
    m_failure->setMaximumHeight(2 * QFontMetrics(m_failure->font()).lineSpacing());
    m_failure->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_failure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TextColor::set(m_failure, NamedColors::red());
    row->addWidget(m_failure);
    m_edit = new QPushButton(u"编辑配置"_s);
    m_edit->setFlat(true);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (m_onEditConfiguration)
            m_onEditConfiguration();
    });
    row->addWidget(m_edit);
    m_reconnect = new QPushButton(Icons::symbol(u"arrow.clockwise"_s), u"重连"_s);
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        if (m_onReconnect)
            m_onReconnect();
    });
    row->addWidget(m_reconnect);
    m_appearance = new SymbolButton(u"textformat.size"_s, u"终端外观"_s);
    if (m_appearance->icon().isNull())
        m_appearance->setText(u"Aa"_s);
    m_appearance->setPopupMode(QToolButton::InstantPopup);
    m_appearance->setMenu(new QMenu(m_appearance));
    connect(m_appearance->menu(), &QMenu::aboutToShow, this, &TerminalPane::rebuildAppearanceMenu);
    row->addWidget(m_appearance);
    m_snippets = new QPushButton(Icons::symbol(u"text.badge.plus"_s), u"命令片段"_s);
    connect(m_snippets, &QPushButton::clicked, this, [this] { setShowsSnippets(true); });
    row->addWidget(m_snippets);
    column->addWidget(header);

    m_terminalArea = new QWidget;
    m_terminalLayout = new QVBoxLayout(m_terminalArea);
    m_terminalLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_terminalArea, 1);

    if (m_session) {
        for (auto signal : {&TerminalSession::stateChanged, &TerminalSession::statusLabelChanged,
                            &TerminalSession::reconnectCountdownChanged, &TerminalSession::reconnectAttemptChanged})
            connect(m_session, signal, this, &TerminalPane::refreshHeader);
        // Queued: a connect raises the generation before it makes the new runtime.
        connect(m_session, &TerminalSession::generationChanged, this, &TerminalPane::hostTerminal,
                Qt::QueuedConnection);
    }
    connect(&m_confirmation, &DangerousSnippetConfirmation::confirmed, this, [this](const CommandSnippet &snippet) {
        if (m_session)
            m_session->send(snippet.command);
        setShowsSnippets(false);
    });
    rebuildAppearanceMenu();
    refreshHeader();
    hostTerminal();
}

TerminalPane::~TerminalPane()
{
    m_confirmation.dismiss();
    delete m_panel.data();
    delete m_container.data();
}

QMenu *TerminalPane::appearanceMenu() const
{
    const_cast<TerminalPane *>(this)->rebuildAppearanceMenu();
    return m_appearance->menu();
}

QString TerminalPane::fontSizeText(double size)
{
    // Only a value written outside the program can be out of range here.
    if (!std::isfinite(size) || std::abs(size) > double(std::numeric_limits<int>::max()))
        return u"当前字号：—"_s;
    return u"当前字号："_s + QString::number(qint64(std::trunc(size)));
}

void TerminalPane::refreshHeader()
{
    if (!m_session)
        return;
    const ConnectionState state = m_session->state();
    m_dot->setKind(statusDotKind(state));
    const QString status = m_session->statusLabel();
    m_status->setFullText(status);
    // The state itself stays whole; only a notice after it gives way.
    const qsizetype notice = status.indexOf(u" · "_s);
    m_status->setMinimumWidth(
        m_status->fontMetrics().horizontalAdvance(notice < 0 ? status : status.left(notice) + u" · …"_s) + 2);
    const std::optional<int> countdown = m_session->reconnectCountdown();
    m_countdown->setVisible(countdown.has_value());
    if (countdown)
        m_countdown->setText(QString::number(*countdown) + u" 秒后重连（第 "_s +
                             QString::number(m_session->reconnectAttempt()) + u" 次）"_s);
    m_failure->setVisible(state.isFailed());
    // A wrapped label asks for less than one line's width: while it shows,
    // all the bar's free room is its own, so it wraps only when that is short.
    m_headerRow->setStretch(m_headerStretch, state.isFailed() ? 0 : 1);
    m_headerRow->setStretchFactor(m_failure, state.isFailed() ? 1 : 0);
    m_edit->setVisible(state.isFailed());
    m_failure->setText(state.isFailed() ? state.message : QString());
    m_failure->setToolTip(state.isFailed() ? OutsideText::forToolTip(state.message) : QString());
    m_reconnect->setEnabled(!state.isConnecting());
}

void TerminalPane::rebuildAppearanceMenu()
{
    QMenu *menu = m_appearance->menu();
    menu->clear();
    QMenu *themes = menu->addMenu(u"主题"_s);
    auto *group = new QActionGroup(themes);
    const QString current = TerminalAppearance::themeName(m_settings);
    for (const QString &name : TerminalAppearance::themeNames()) {
        QAction *item =
            themes->addAction(name, this, [this, name] { TerminalAppearance::setThemeName(name, m_settings); });
        item->setCheckable(true);
        item->setChecked(name == current);
        group->addAction(item);
    }
    menu->addSeparator();
    // At a limit both stay enabled and write the limit again.
    menu->addAction(u"增大字号"_s, this, [this] {
        TerminalAppearance::setFontSize(std::min(TerminalAppearance::fontSize(m_settings) + 1, largestMenuFontSize),
                                        m_settings);
    });
    menu->addAction(u"减小字号"_s, this, [this] {
        TerminalAppearance::setFontSize(std::max(TerminalAppearance::fontSize(m_settings) - 1, smallestMenuFontSize),
                                        m_settings);
    });
    menu->addAction(fontSizeText(TerminalAppearance::fontSize(m_settings)))->setEnabled(false);
}

TerminalView *TerminalPane::terminal() const
{
    return m_container ? m_container->terminalView() : nullptr;
}

void TerminalPane::hostTerminal()
{
    const QString identity =
        m_session ? m_session->id().toString(QUuid::WithoutBraces) + u'-' + QString::number(m_session->generation())
                  : QString();
    if (m_container && identity == m_identity)
        return;
    // A new runtime's terminal takes the keyboard while its tab is shown:
    // the old view took the focus with it as it went, and a "重连" pressed by
    // keyboard hands it to the next button as it greys out. The window's own
    // focus decides, active or not (a sheet or another window in front): it
    // is where the keyboard returns when the window is active again. It never
    // takes it from a field the user is typing into elsewhere.
    const bool takesKeyboard = m_container && isVisible() && !isTypingElsewhere(window()->focusWidget());
    // The old container hands the runtime's view back as it goes.
    delete m_container.data();
    m_identity = identity;
    m_container = new TerminalViewContainer(m_session, TerminalAppearance::fontSize(m_settings),
                                            TerminalAppearance::themeName(m_settings));
    if (m_session)
        m_container->terminalView()->setAccessibleName(m_session->profile().name + u" 终端"_s);
    m_terminalLayout->addWidget(m_container);
    // The runtime's view joins the window's Tab chain at its end: put it
    // after the header, so Ctrl+Tab and Ctrl+Shift+Tab step to its neighbours.
    QWidget::setTabOrder(m_snippets, m_container->terminalView());
    if (takesKeyboard)
        focusTerminalLater();
}

bool TerminalPane::isTypingElsewhere(const QWidget *focused) const
{
    if (!focused || isAncestorOf(focused))
        return false;
    // Every widget that takes typed text (fields, spin boxes, editors) asks for input methods.
    return focused->testAttribute(Qt::WA_InputMethodEnabled);
}

void TerminalPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A tab that comes to the front takes the keyboard, so typing goes to
    // its shell without a click first.
    if (!event->spontaneous())
        focusTerminalLater();
}

void TerminalPane::focusTerminalLater()
{
    // Queued: the window may still be handing focus back after a check.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_container && isVisible())
                m_container->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void TerminalPane::setShowsSnippets(bool shown)
{
    if (shown == showsSnippets())
        return;
    if (!shown) {
        // The pending confirmation belongs to the panel and goes with it.
        m_confirmation.dismiss();
        m_panel->deleteLater();
        m_panel.clear();
        // Whatever the user types next goes to the shell again.
        focusTerminalLater();
        return;
    }
    m_panel = new CommandSnippetView(
        m_snippetStore, [this](const CommandSnippet &snippet) { runSnippet(snippet); }, QString(), QString(),
        u"常用"_s, this);
    m_panel->setWindowModality(Qt::WindowModal);
    connect(m_panel, &QDialog::finished, this, [this, panel = m_panel.data()] {
        if (panel == m_panel)
            setShowsSnippets(false);
    });
    m_panel->open();
}

void TerminalPane::runSnippet(const CommandSnippet &snippet)
{
    if (snippet.isPotentiallyDangerous()) {
        // Over the panel, so it can be answered while the panel is open.
        m_confirmation.ask(m_panel, snippet);
        return;
    }
    if (m_session)
        m_session->send(snippet.command);
    setShowsSnippets(false);
}
