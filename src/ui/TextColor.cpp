#include "TextColor.h"

#include <QPalette>
#include <QWidget>

namespace TextColor {

void set(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace TextColor
