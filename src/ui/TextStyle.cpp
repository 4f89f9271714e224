#include "TextStyle.h"

#include "NamedColors.h"
#include "TextColor.h"

#include <QWidget>
#include <algorithm>

namespace TextStyle {

namespace {
constexpr double captionStep = 2;
constexpr double smallestCaption = 8;
} // namespace

QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(std::max(smallestCaption, base.pointSizeF() - captionStep));
    return font;
}

QColor secondaryColor() { return NamedColors::gray(); }

QColor tertiaryColor() { return NamedColors::withOpacity(NamedColors::gray(), 0.7); }

void setCaptionFont(QWidget *widget) { widget->setFont(captionFont(widget->font())); }

void setSecondary(QWidget *widget) { TextColor::set(widget, secondaryColor()); }

void makeCaption(QWidget *widget)
{
    setCaptionFont(widget);
    setSecondary(widget);
}

} // namespace TextStyle
