/*
 * Covers the window with one child widget that paints the dimming itself and centres a card made
 * of ordinary labels, a bar and a button. The constructor does the wiring: an event filter on the
 * window keeps the geometry in step, and the cancel callback goes to both the button and the input
 * shield. Later calls change the phase and the name in place, and releaseInput() passes the
 * request on to the shield.
 */
#include "ConnectionLoadingOverlay.h"

#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "RoundedPanel.h"
#include "TextStyle.h"
#include "WindowInputShield.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr double dimmingOpacity = 0.42;
constexpr int cardWidth = 320;
constexpr int cardPadding = 24;
constexpr int cardSpacing = 12;
constexpr int cardRadius = 16;
} // namespace

ConnectionLoadingOverlay::ConnectionLoadingOverlay(QWidget *window, const QString &serverName,
                                                   const QString &phase, std::function<void()> cancel)
    : QWidget(window)
{
    setObjectName(u"connectionOverlay"_s);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);

    // Its own rounded, slightly translucent background.
    auto *card = new RoundedPanel(cardRadius, QPalette::Window, this);
    card->setFillOpacity(0.94);
    card->setObjectName(u"connectionOverlayCard"_s);
    card->setFixedWidth(cardWidth);
    card->setAccessibleName(phase);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    stack->setSpacing(cardSpacing);

    auto *spinner = new QProgressBar;
    // Equal limits put the bar in Qt's busy state: it moves without claiming a share of the work
    // done.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(8);
    stack->addWidget(spinner);

    m_phase = new QLabel(phase);
    m_phase->setObjectName(u"phase"_s);
    m_phase->setAlignment(Qt::AlignCenter);
    m_phase->setWordWrap(true);
    QFont headline = m_phase->font();
    headline.setBold(true);
    m_phase->setFont(headline);
    stack->addWidget(m_phase);

    m_serverName = new PlainTextLabel;
    m_serverName->setObjectName(u"serverName"_s);
    m_serverName->setAlignment(Qt::AlignCenter);
    m_serverName->setWordWrap(true);
    TextStyle::setSecondary(m_serverName);
    // At most two lines: a long name wraps once and is then cut.
    m_serverName->setMaximumHeight(m_serverName->fontMetrics().lineSpacing() * 2);
    setServerName(serverName);
    stack->addWidget(m_serverName);

    m_cancelButton = new QPushButton(u"取消检查"_s);
    m_cancelButton->setObjectName(u"cancelCheck"_s);
    m_cancelButton->setAccessibleDescription(u"取消本次检查并返回工作区"_s);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    // The lambda keeps its own copy of cancel, because the original is moved into the shield at
    // the end of the constructor. With an empty function the click does nothing.
    connect(m_cancelButton, &QPushButton::clicked, this, [cancel] {
        if (cancel)
            cancel();
    });
    stack->addWidget(m_cancelButton, 0, Qt::AlignHCenter);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    raise();
    show();
    m_shield = new WindowInputShield(window, m_cancelButton, this, std::move(cancel), this);
}

ConnectionLoadingOverlay::~ConnectionLoadingOverlay() { releaseInput(); }

void ConnectionLoadingOverlay::releaseInput()
{
    if (m_shield)
        m_shield->releaseInput();
}

void ConnectionLoadingOverlay::setPhase(const QString &phase)
{
    m_phase->setText(phase);
    // The card is local to the constructor, so it is found again by the object name set there. The
    // two names must match, or the accessible name stays at the first phase.
    if (auto *card = findChild<QWidget *>(u"connectionOverlayCard"_s))
        card->setAccessibleName(phase);
}

void ConnectionLoadingOverlay::setServerName(const QString &serverName)
{
    m_serverName->setText(serverName);
    // Qt shows tool tips that look like markup as rich text, so the name goes through OutsideText
    // first.
    m_serverName->setToolTip(OutsideText::forToolTip(serverName));
}

void ConnectionLoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor dim(Qt::black);
    dim.setAlphaF(dimmingOpacity);
    painter.fillRect(rect(), dim);
}

bool ConnectionLoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // No layout of the window places the overlay, so it takes the new size itself. The event is
    // only observed and still reaches the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
