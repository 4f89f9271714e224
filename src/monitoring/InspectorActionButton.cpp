#include "InspectorActionButton.h"

#include "NamedColors.h"
#include "TextStyle.h"
#include "TintedIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int tileSize = 34;
constexpr int tileRadius = 10;
constexpr int symbolSize = 16;
constexpr int spacing = 12;
constexpr int inset = 12;
constexpr int chevronSize = 10;

QColor accent() { return NamedColors::blue(); }

QFont titleFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(10.5); // 14 points on the platform the layout was drawn for, at 96 dpi
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

InspectorActionButton::InspectorActionButton(const QString &title, const QString &subtitle, const QString &systemImage,
                                             InspectorActionButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_subtitle(subtitle), m_systemImage(systemImage), m_style(style)
{
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The title wraps to as many lines as its width needs.
    // (A fixed height would cap it at the one-line hint.)
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int InspectorActionButton::textWidth(int buttonWidth)
{
    return std::max(0, buttonWidth - inset - tileSize - spacing - 8 - chevronSize - inset);
}

int InspectorActionButton::titleHeight(int width) const
{
    const QFontMetrics title(titleFont(font()));
    return std::max(title.height(),
                    title.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, m_title).height());
}

bool InspectorActionButton::hasHeightForWidth() const { return true; }

int InspectorActionButton::heightForWidth(int width) const
{
    const QFontMetrics caption(TextStyle::captionFont(font()));
    return std::max(minimumHeight, titleHeight(textWidth(width)) + 2 + caption.height() + 16);
}

QBrush InspectorActionButton::iconBackground() const
{
    return m_style == InspectorActionButtonStyle::secondary ? NamedColors::withOpacity(accent(), 0.12)
                                                            : NamedColors::withOpacity(Qt::white, 0.18);
}

QBrush InspectorActionButton::background(const QRectF &rect) const
{
    if (m_style == InspectorActionButtonStyle::secondary)
        return NamedColors::withOpacity(TextStyle::secondaryColor(), 0.08);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, accent());
    gradient.setColorAt(1, NamedColors::withOpacity(accent(), 0.82));
    return gradient;
}

double InspectorActionButton::drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }

QSize InspectorActionButton::sizeHint() const
{
    const QFontMetrics title(titleFont(font()));
    const int width = inset + tileSize + spacing + std::max(title.horizontalAdvance(m_title), 80) + 8 + chevronSize + inset;
    return {width, heightForWidth(width)};
}

QSize InspectorActionButton::minimumSizeHint() const { return {inset * 2 + tileSize + 80, sizeHint().height()}; }

void InspectorActionButton::paintEvent(QPaintEvent *)
{
    const bool primary = m_style == InspectorActionButtonStyle::primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    p.setClipPath(shape);
    p.fillPath(shape, background(frame));
    if (!primary) {
        p.setPen(QPen(NamedColors::withOpacity(TextStyle::secondaryColor(), 0.12), 1));
        p.drawPath(shape);
    }
    if (hasFocus()) {
        p.setPen(QPen(NamedColors::withOpacity(accent(), primary ? 0.9 : 0.6), 2));
        p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
    }
    if (isDown())
        p.fillPath(shape, NamedColors::withOpacity(Qt::black, 0.06));

    const int dpr = int(std::ceil(devicePixelRatioF()));
    const QRectF tile(inset, (height() - tileSize) / 2.0, tileSize, tileSize);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, tileRadius, tileRadius);
    p.fillPath(tilePath, iconBackground());
    const QPixmap icon = TintedIcon::pixmap(m_systemImage, primary ? QColor(Qt::white) : accent(), symbolSize, dpr);
    p.drawPixmap(QRectF(tile.center().x() - symbolSize / 2.0, tile.center().y() - symbolSize / 2.0, symbolSize, symbolSize),
                 icon, icon.rect());

    const QFont tFont = titleFont(font());
    const QFont cFont = TextStyle::captionFont(font());
    const QFontMetrics cMetrics(cFont);
    const int textLeft = int(tile.right()) + spacing;
    const int textWidth = InspectorActionButton::textWidth(width());
    const int titleLines = titleHeight(textWidth);
    const int block = titleLines + 2 + cMetrics.height();
    int y = (height() - block) / 2;
    p.setFont(tFont);
    p.setPen(primary ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    p.drawText(QRect(textLeft, y, textWidth, titleLines), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_title);
    y += titleLines + 2;
    p.setFont(cFont);
    p.setPen(primary ? NamedColors::withOpacity(Qt::white, 0.78) : TextStyle::secondaryColor());
    p.drawText(QRect(textLeft, y, textWidth, cMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               cMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));

    const QColor chevronColor = primary ? NamedColors::withOpacity(Qt::white, 0.85)
                                        : NamedColors::withOpacity(TextStyle::secondaryColor(), 0.75);
    const QPixmap chevron = TintedIcon::pixmap(u"chevron.right"_s, chevronColor, chevronSize, dpr);
    p.drawPixmap(QRectF(width() - inset - chevronSize, (height() - chevronSize) / 2.0, chevronSize, chevronSize),
                 chevron, chevron.rect());
}
