#pragma once
// The one caption font, the title levels and the one secondary-text colour
// of every view: a caption is the base font 2 points smaller (never under
// 8), a title is bold and larger by its level, secondary text is the named
// grey, the same on every desktop theme.
//
//     auto *hint = new PlainTextLabel(profile.subtitle());
//     TextStyle::makeCaption(hint);     // smaller and grey
//     painter.setFont(TextStyle::captionFont(font()));
//     TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);

#include <QColor>
#include <QFont>

class QWidget;

namespace TextStyle {

QFont captionFont(const QFont &base);

// Largest first: the one title of an otherwise empty window (base + 6 pt),
// the title of a sheet, a dialog or a tool (base + 4 pt), a title inside a
// bar (base + 2 pt).
enum class TitleLevel { window, sheet, bar };
QFont titleFont(const QFont &base, TitleLevel level);
QColor secondaryColor();
// A tertiary line ("暂无服务器"): the secondary grey, a little fainter.
QColor tertiaryColor();

// The widget's own font as a caption.
void setCaptionFont(QWidget *widget);
// Text (and button text) in the secondary colour.
void setSecondary(QWidget *widget);
// Both: the usual look of a hint under a title.
void makeCaption(QWidget *widget);
// The widget's own font as a title of that level.
void makeTitle(QWidget *widget, TitleLevel level);

} // namespace TextStyle
