#pragma once
// Colours a label's or a button's text without a style sheet, so the rest of
// the widget keeps the platform's look.

#include <QColor>

class QWidget;

namespace TextColor {

void set(QWidget *widget, const QColor &color);

} // namespace TextColor
