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

QFont titleFont(const QFont &base, TitleLevel level)
{
    double step = 0;
    switch (level) {
    case TitleLevel::window: step = 6; break;
    case TitleLevel::sheet: step = 4; break;
    case TitleLevel::bar: step = 2; break;
    }
    QFont font = base;
    font.setBold(true);
    font.setPointSizeF(base.pointSizeF() + step);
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

void makeTitle(QWidget *widget, TitleLevel level) { widget->setFont(titleFont(widget->font(), level)); }

} // namespace TextStyle
