#pragma once
// The one caption font and the one secondary-text colour of every view: a
// caption is the base font 2 points smaller (never under 8), secondary text
// is the named grey, the same on every desktop theme.
//
//     auto *hint = new PlainTextLabel(profile.subtitle());
//     TextStyle::makeCaption(hint);     // smaller and grey
//     painter.setFont(TextStyle::captionFont(font()));

#include <QColor>
#include <QFont>

class QWidget;

namespace TextStyle {

QFont captionFont(const QFont &base);
QColor secondaryColor();
// A tertiary line ("暂无服务器"): the secondary grey, a little fainter.
QColor tertiaryColor();

// The widget's own font as a caption.
void setCaptionFont(QWidget *widget);
// Text (and button text) in the secondary colour.
void setSecondary(QWidget *widget);
// Both: the usual look of a hint under a title.
void makeCaption(QWidget *widget);

} // namespace TextStyle
