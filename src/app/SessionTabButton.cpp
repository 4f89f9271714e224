#include "SessionTabButton.h"

#include "BusySpinner.h"
#include "EnvironmentBadge.h"
#include "FocusFrame.h"
#include "Icons.h"
#include "NamedColors.h"
#include "SessionStatusDot.h"
#include "StatusDot.h"
#include "TabClickTarget.h"
#include "TerminalSession.h"
#include "TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int closeWidth = 30;
constexpr qreal cornerRadius = 7;

// A part of the tab with its click target laid over it.
QWidget *overlaid(QWidget *content, TabClickTarget *target)
{
    auto *part = new QWidget;
    auto *stack = new QStackedLayout(part);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(content);
    stack->addWidget(target);
    target->raise();
    return part;
}

} // namespace

SessionTabButton::SessionTabButton(TerminalSession *session, Fields fields, QWidget *parent)
    : QWidget(parent), m_session(session), m_fields(std::move(fields))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *titlePart = new QWidget;
    auto *titleRow = new QHBoxLayout(titlePart);
    titleRow->setContentsMargins(10, 0, 4, 0);
    titleRow->setSpacing(6);
    m_spinner = new BusySpinner(12);
    m_dot = new StatusDot;
    m_badge = new EnvironmentBadge(m_fields.environment);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    titleRow->addWidget(m_spinner);
    titleRow->addWidget(m_dot);
    titleRow->addWidget(m_badge);
    titleRow->addWidget(m_title);
    m_selectTarget = new TabClickTarget(true);
    row->addWidget(overlaid(titlePart, m_selectTarget));

    auto *closeMark = new QLabel;
    closeMark->setFixedSize(closeWidth, height);
    closeMark->setAlignment(Qt::AlignCenter);
    closeMark->setPixmap(TintedIcon::pixmap(u"xmark"_s, NamedColors::gray(), 10, devicePixelRatioF()));
    if (closeMark->pixmap().isNull())
        closeMark->setText(u"×"_s);
    m_closeTarget = new TabClickTarget(false);
    row->addWidget(overlaid(closeMark, m_closeTarget));

    if (m_session)
        connect(m_session, &TerminalSession::stateChanged, this, &SessionTabButton::refreshState);
    setFields(m_fields);
    refreshState();
}

void SessionTabButton::setFields(Fields fields)
{
    m_fields = std::move(fields);
    m_badge->setEnvironment(m_fields.environment);
    m_title->setText(m_fields.title);
    refreshTargets();
    update();
}

void SessionTabButton::refreshTargets()
{
    const QString id = m_session ? uuidText(m_session->id()) : QString();
    const QString hint = m_session ? m_session->profile().subtitle() : QString();
    m_selectTarget->update({m_fields.title, u"select-session-"_s + id, hint, m_fields.isSelected, m_fields.select,
                            m_fields.rename});
    m_closeTarget->update({u"关闭 "_s + m_fields.title, u"close-session-"_s + id, u"关闭 "_s + m_fields.title, false,
                           m_fields.close, {}});
}

void SessionTabButton::refreshState()
{
    const ConnectionState state = m_session ? m_session->state() : ConnectionState::disconnected();
    m_spinner->setVisible(state.isConnecting());
    m_dot->setVisible(!state.isConnecting());
    m_dot->setKind(statusDotKind(state));
}

bool SessionTabButton::showsSpinner() const { return !m_spinner->isHidden(); }

QString SessionTabButton::shownTitle() const { return m_title->text(); }

void SessionTabButton::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

void SessionTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_fields.isSelected) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(NamedColors::withOpacity(palette().color(QPalette::Highlight), selectedOpacity));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    if (m_marked)
        FocusFrame::paint(painter, QRectF(rect()), palette());
}
