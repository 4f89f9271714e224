#include "ServerRow.h"

#include "BusySpinner.h"
#include "EnvironmentBadge.h"
#include "FocusFrame.h"
#include "NamedColors.h"
#include "TextStyle.h"
#include "TintedIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

using namespace Qt::StringLiterals;

namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 5;
constexpr int iconFrame = 20;
constexpr int iconSize = 16;
constexpr int starSize = 14;
constexpr int spacing = 10;
constexpr int badgeSpacing = 5;
constexpr int lineSpacing = 2;

// The badge as its own widget draws it, kept once per environment and font.
QPixmap badgePixmap(ServerEnvironment environment, const QFont &font, qreal ratio)
{
    if (environment == ServerEnvironment::unspecified)
        return {};
    const QString key = u"badge:%1:%2:%3"_s.arg(text(environment), font.key()).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    EnvironmentBadge badge(environment);
    badge.setFont(font);
    badge.resize(badge.sizeHint());
    badge.setAttribute(Qt::WA_TranslucentBackground);
    QPixmap pixmap(badge.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    badge.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// A row as screen readers see it: an item of the sidebar's list, selected
// with the store's selection and focused while its list has the focus.
class ServerRowAccessible : public QAccessibleWidget {
public:
    explicit ServerRowAccessible(ServerRow *row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto *row = static_cast<const ServerRow *>(widget());
        state.selectable = true;
        state.selected = row->isSelected();
        state.focusable = true;
        state.focused = row->isSelected() && row->isListFocused();
        return state;
    }
};

QAccessibleInterface *rowAccessible(const QString &className, QObject *object)
{
    if (className == u"ServerRow"_s && object && object->isWidgetType())
        return new ServerRowAccessible(static_cast<ServerRow *>(object));
    return nullptr;
}

} // namespace

ServerRow::ServerRow(const ServerProfile &server, bool active, const std::optional<QString> &loadingMessage,
                     QWidget *parent)
    : QWidget(parent), m_server(server), m_active(active), m_loadingMessage(loadingMessage)
{
    static const bool accessibleInstalled = (QAccessible::installFactory(rowAccessible), true);
    Q_UNUSED(accessibleInstalled);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

QFont ServerRow::nameFont() const
{
    QFont f = font();
    f.setWeight(QFont::Medium);
    return f;
}

QFont ServerRow::captionFont() const
{
    return TextStyle::captionFont(font());
}

QSize ServerRow::sizeHint() const
{
    const int height = QFontMetrics(nameFont()).height() + lineSpacing + QFontMetrics(captionFont()).height();
    return {200, std::max(iconFrame, height) + 2 * verticalPadding};
}

QSize ServerRow::minimumSizeHint() const { return {80, sizeHint().height()}; }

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
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void ServerRow::setListFocused(bool focused)
{
    if (m_listFocused == focused)
        return;
    m_listFocused = focused;
    if (m_selected)
        update();
}

QString ServerRow::detailText() const { return m_loadingMessage.value_or(m_server.subtitle()); }

bool ServerRow::showsSpinner() const { return m_spinner && !m_spinner->isHidden(); }

void ServerRow::refresh()
{
    const bool loading = m_loadingMessage.has_value();
    // Rows wait on a connection rarely: the spinner is made when first needed.
    if (loading && !m_spinner) {
        m_spinner = new BusySpinner(16, this);
        const int top = (sizeHint().height() - 16) / 2;
        m_spinner->move(horizontalPadding + (iconFrame - 16) / 2, top);
    }
    if (m_spinner) {
        m_spinner->setVisible(loading);
        m_spinner->setAccessibleName(m_loadingMessage.value_or(QString()));
    }
    setAccessibleName(m_server.name);
    setAccessibleDescription(detailText() + (m_server.isFavorite ? u"，已收藏"_s : QString()));
    update();
}

void ServerRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void ServerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight).lighter(150));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 6, 6);
        if (m_listFocused)
            FocusFrame::paint(painter, QRectF(rect()).adjusted(2, 0, -2, 0), palette());
    }
    const qreal ratio = devicePixelRatioF();
    const int centreY = height() / 2;
    int x = horizontalPadding;
    if (!m_loadingMessage) {
        const QPixmap rack = TintedIcon::pixmap(u"server.rack"_s, m_active ? NamedColors::green() : NamedColors::gray(),
                                                iconSize, ratio);
        painter.drawPixmap(x + (iconFrame - iconSize) / 2, centreY - iconSize / 2, rack);
    }
    x += iconFrame + spacing;

    int right = width() - horizontalPadding;
    if (m_server.isFavorite) {
        const QPixmap star = TintedIcon::pixmap(u"star.fill"_s, NamedColors::yellow(), starSize, ratio);
        right -= starSize;
        painter.drawPixmap(right, centreY - starSize / 2, star);
        right -= spacing;
    }

    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics captionMetrics(captionFont());
    const int textHeight = nameMetrics.height() + lineSpacing + captionMetrics.height();
    const int top = centreY - textHeight / 2;
    int nameX = x;
    const QPixmap badge = badgePixmap(m_server.environment, font(), ratio);
    if (!badge.isNull()) {
        const QSizeF badgeSize = badge.deviceIndependentSize();
        painter.drawPixmap(QPointF(nameX, top + (nameMetrics.height() - badgeSize.height()) / 2), badge);
        nameX += int(badgeSize.width()) + badgeSpacing;
    }
    painter.setFont(nameFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(nameX, top, std::max(0, right - nameX), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_server.name, Qt::ElideRight, std::max(0, right - nameX)));
    painter.setFont(captionFont());
    painter.setPen(TextStyle::secondaryColor());
    const int detailTop = top + nameMetrics.height() + lineSpacing;
    painter.drawText(QRect(x, detailTop, std::max(0, right - x), captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     captionMetrics.elidedText(detailText(), Qt::ElideRight, std::max(0, right - x)));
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
