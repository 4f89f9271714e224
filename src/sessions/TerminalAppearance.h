#pragma once
// The user's terminal appearance, shared by every terminal pane: a font
// size and a colour theme in the settings "terminalFontSize" (default 13)
// and "terminalTheme" (default "深蓝"; "黑色" and "浅色" are the others,
// anything else looks like "深蓝").
//
// A size that is not finite or not above 0 reads as 13, one above 200 as
// 200: a grid of zero-width cells cannot be laid out.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;
class TerminalView;

struct TerminalTheme {
    QColor background;
    QColor foreground;
    QColor caret;
    bool operator==(const TerminalTheme &) const = default;
};

namespace TerminalAppearance {

inline constexpr char fontSizeKey[] = "terminalFontSize";
inline constexpr char themeKey[] = "terminalTheme";
inline constexpr double defaultFontSize = 13;
inline constexpr double largestFontSize = 200;

// "深蓝", "黑色", "浅色", in the order the pane's menu lists them.
QStringList themeNames();
QString defaultThemeName();

double sanitizedFontSize(double size);
// From the given settings, or the application's when none are given.
double fontSize(QSettings *settings = nullptr);
QString themeName(QSettings *settings = nullptr);

// By exact name: "浅色", then "黑色"; any other name gets the deep blue.
TerminalTheme theme(const QString &name);
// The monospaced system font, regular weight, at the (sanitized) size.
QFont font(double size);

// Sets the font, then the background, foreground and caret colours.
void apply(TerminalView *view, const QString &themeName, double fontSize);

// Writes the settings and tells every pane (changed()).
void setFontSize(double size, QSettings *settings = nullptr);
void setThemeName(const QString &name, QSettings *settings = nullptr);

// Emits changed() whenever the program writes either setting.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier &instance();
Q_SIGNALS:
    void changed();
};

} // namespace TerminalAppearance
