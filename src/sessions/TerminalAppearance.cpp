#include "TerminalAppearance.h"

#include "NamedColors.h"

#include <TerminalFont.h>
#include <TerminalView.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QSettings>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace TerminalAppearance {

namespace {

// The application's settings when the caller gives none.
template <typename F>
auto withSettings(QSettings *settings, F &&use)
{
    if (settings)
        return use(*settings);
    QSettings standard;
    return use(standard);
}

} // namespace

QStringList themeNames()
{
    return {u"深蓝"_s, u"黑色"_s, u"浅色"_s};
}

QString defaultThemeName()
{
    return u"深蓝"_s;
}

double sanitizedFontSize(double size)
{
    if (!std::isfinite(size) || size <= 0)
        return defaultFontSize;
    return std::min(size, largestFontSize);
}

double fontSize(QSettings *settings)
{
    return withSettings(settings, [](QSettings &s) {
        bool ok = false;
        const double size = s.value(QLatin1String(fontSizeKey), defaultFontSize).toDouble(&ok);
        return sanitizedFontSize(ok ? size : defaultFontSize);
    });
}

QString themeName(QSettings *settings)
{
    return withSettings(settings,
                        [](QSettings &s) { return s.value(QLatin1String(themeKey), defaultThemeName()).toString(); });
}

TerminalTheme theme(const QString &name)
{
    if (name == u"浅色"_s) {
        const QPalette palette = QApplication::palette();
        return {palette.color(QPalette::Base), palette.color(QPalette::Text), NamedColors::blue()};
    }
    if (name == u"黑色"_s)
        return {Qt::black, Qt::white, NamedColors::green()};
    return {QColor::fromRgbF(0.035f, 0.055f, 0.075f), QColor::fromRgbF(0.86f, 0.92f, 0.88f), NamedColors::green()};
}

QFont font(double size)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    // A platform theme may name a font whose letters differ in width; the
    // grid needs one advance for all, and fontconfig's monospace has it.
    if (!TerminalFont::hasUniformAdvances(f))
        f.setFamily(u"monospace"_s);
    f.setWeight(QFont::Normal);
    f.setPointSizeF(sanitizedFontSize(size));
    return f;
}

void apply(TerminalView *view, const QString &themeName, double fontSize)
{
    if (!view)
        return;
    view->setFont(font(fontSize));
    const TerminalTheme colours = theme(themeName);
    view->setDefaultBackground(colours.background);
    view->setDefaultForeground(colours.foreground);
    view->setCursorColor(colours.caret);
}

void setFontSize(double size, QSettings *settings)
{
    withSettings(settings, [&](QSettings &s) {
        s.setValue(QLatin1String(fontSizeKey), size);
        return 0;
    });
    Q_EMIT Notifier::instance().changed();
}

void setThemeName(const QString &name, QSettings *settings)
{
    withSettings(settings, [&](QSettings &s) {
        s.setValue(QLatin1String(themeKey), name);
        return 0;
    });
    Q_EMIT Notifier::instance().changed();
}

Notifier &Notifier::instance()
{
    static Notifier notifier;
    return notifier;
}

} // namespace TerminalAppearance
