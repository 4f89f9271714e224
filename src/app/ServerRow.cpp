#include "ServerRow.h"

#include "BusySpinner.h"
#include "EnvironmentBadge.h"
#include "Icons.h"
#include "NamedColors.h"
#include "TintedIcon.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int iconFrame = 20;
constexpr int iconSize = 16;
} // namespace

ServerRow::ServerRow(const ServerProfile &server, bool active, const std::optional<QString> &loadingMessage,
                     QWidget *parent)
    : QWidget(parent), m_server(server), m_active(active), m_loadingMessage(loadingMessage)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(10);

    auto *status = new QWidget;
    status->setFixedSize(iconFrame, iconFrame);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel;
    m_icon->setAlignment(Qt::AlignCenter);
    m_spinner = new BusySpinner(16);
    statusLayout->addWidget(m_icon, 0, Qt::AlignCenter);
    statusLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    row->addWidget(status);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(5);
    m_badge = new EnvironmentBadge(server.environment);
    m_name = new QLabel(server.name);
    m_name->setTextFormat(Qt::PlainText);
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::Medium);
    m_name->setFont(nameFont);
    title->addWidget(m_badge);
    title->addWidget(m_name, 1);
    texts->addLayout(title);
    m_detail = new QLabel;
    m_detail->setTextFormat(Qt::PlainText);
    QFont caption = m_detail->font();
    caption.setPointSizeF(std::max(8.0, caption.pointSizeF() - 2));
    m_detail->setFont(caption);
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, NamedColors::gray());
    m_detail->setPalette(secondary);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);

    m_star = new QLabel;
    m_star->setPixmap(TintedIcon::pixmap(u"star.fill"_s, NamedColors::yellow(), 14, devicePixelRatioF()));
    m_star->setAccessibleName(u"已收藏"_s);
    row->addWidget(m_star);

    refresh();
}

void ServerRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

void ServerRow::setLoadingMessage(const std::optional<QString> &message)
{
    if (m_loadingMessage == message)
        return;
    m_loadingMessage = message;
    refresh();
}

void ServerRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QString ServerRow::detailText() const
{
    return m_loadingMessage.value_or(m_server.subtitle());
}

bool ServerRow::showsSpinner() const { return m_loadingMessage.has_value(); }
bool ServerRow::showsFavorite() const { return m_server.isFavorite; }

void ServerRow::refresh()
{
    const bool loading = m_loadingMessage.has_value();
    m_spinner->setVisible(loading);
    m_spinner->setAccessibleName(m_loadingMessage.value_or(QString()));
    m_icon->setVisible(!loading);
    m_icon->setPixmap(TintedIcon::pixmap(u"server.rack"_s, m_active ? NamedColors::green() : NamedColors::gray(),
                                         iconSize, devicePixelRatioF()));
    m_detail->setText(detailText());
    m_star->setVisible(m_server.isFavorite);
}

void ServerRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        Q_EMIT pressed();
    QWidget::mousePressEvent(event);
}

void ServerRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Its first click selected the row already; a synthesised double click may come alone.
    Q_EMIT pressed();
    Q_EMIT doubleClicked();
}

void ServerRow::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT contextMenuRequested(event->globalPos());
}

void ServerRow::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight).lighter(150));
    painter.drawRoundedRect(rect().adjusted(2, 0, -2, 0), 6, 6);
}
