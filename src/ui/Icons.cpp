#include "Icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <array>

using namespace Qt::StringLiterals;

namespace Icons {

namespace {

struct Entry {
    const char16_t *systemName;
    const char16_t *themeName; // empty: no freedesktop icon means the same thing
};

constexpr std::array entries{
    Entry{u"server.rack", u""},
    Entry{u"plus", u""},
    Entry{u"xmark", u""},
    Entry{u"star.fill", u""},
    Entry{u"star", u""},
    Entry{u"star.slash", u""},
    Entry{u"terminal.fill", u""},
    Entry{u"terminal", u""},
    Entry{u"bolt.fill", u""},
    Entry{u"folder", u""},
    Entry{u"folder.badge.plus", u""},
    Entry{u"folder.badge.questionmark", u""},
    Entry{u"text.badge.plus", u""},
    Entry{u"textformat.size", u""},
    Entry{u"chevron.up", u""},
    Entry{u"chevron.down", u""},
    Entry{u"paperplane", u""},
    Entry{u"pencil", u""},
    Entry{u"ellipsis.circle", u""},
    Entry{u"plus.square.on.square", u""},
    Entry{u"slider.horizontal.3", u""},
    Entry{u"square.and.arrow.down", u""},
    Entry{u"line.3.horizontal.decrease.circle", u""},
    Entry{u"exclamationmark.triangle.fill", u"dialog-warning"},
    Entry{u"exclamationmark.triangle", u""},
    Entry{u"exclamationmark.shield", u""},
    Entry{u"checkmark.shield", u""},
    Entry{u"display", u"video-display"},
    Entry{u"eye", u""},
    Entry{u"eye.slash", u""},
    Entry{u"sidebar.right", u""},
    Entry{u"arrow.right", u""},
    Entry{u"arrow.left", u""},
    Entry{u"arrow.left.arrow.right", u""},
    Entry{u"arrow.clockwise", u""},
    Entry{u"checkmark", u""},
    Entry{u"checkmark.circle.fill", u""},
    Entry{u"xmark.circle", u""},
    Entry{u"xmark.circle.fill", u""},
    Entry{u"trash", u""},
    Entry{u"clock", u""},
    Entry{u"tray", u""},
    Entry{u"link", u""},
    Entry{u"gauge.with.dots.needle.67percent", u""},
    Entry{u"folder.fill.badge.gearshape", u""},
    Entry{u"chevron.right", u""},
    Entry{u"chart.xyaxis.line", u""},
    Entry{u"bolt.slash", u""},
    Entry{u"waveform.path", u""},
    Entry{u"lock", u""},
    Entry{u"lock.shield", u""},
    Entry{u"folder.fill", u""},
    Entry{u"arrow.up.left.and.arrow.down.right", u"view-fullscreen"},
    Entry{u"display.trianglebadge.exclamationmark", u""},
    Entry{u"magnifyingglass", u"edit-find"},
    Entry{u"arrow.triangle.2.circlepath", u"edit-find-replace"},
    Entry{u"arrow.uturn.backward", u"edit-undo"},
    Entry{u"arrow.uturn.forward", u"edit-redo"},
    Entry{u"square.and.arrow.up", u""},
    Entry{u"doc", u""},
    Entry{u"doc.text", u""},
    Entry{u"chevron.left", u""},
    Entry{u"arrow.up.arrow.down", u""},
    Entry{u"bookmark", u""},
};

QString resourcePath(const QString &systemName)
{
    return u":/quellmark/icons/"_s + systemName + u".svg"_s;
}

QIcon makeSymbol(const QString &systemName)
{
    for (const Entry &e : entries) {
        if (systemName != QStringView(e.systemName))
            continue;
        const QString theme = QString::fromUtf16(e.themeName);
        if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
            return QIcon::fromTheme(theme);
        return QIcon(resourcePath(systemName));
    }
    return {};
}

} // namespace

QIcon symbol(const QString &systemName)
{
    // One icon per name: Qt caches each icon's drawn pixmaps under that
    // icon's own key, so a fresh icon for every view that comes and goes
    // (an editor sheet opened again and again) would leave new pixmaps in
    // the cache each time.
    static QHash<QString, QIcon> *icons = [] {
        auto *made = new QHash<QString, QIcon>;
        // Gone before the application: an icon outliving it has nothing to draw with.
        qAddPostRoutine([] { icons->clear(); });
        return made;
    }();
    const auto found = icons->constFind(systemName);
    if (found != icons->cend())
        return *found;
    const QIcon icon = makeSymbol(systemName);
    icons->insert(systemName, icon);
    return icon;
}

QStringList knownSymbols()
{
    QStringList names;
    for (const Entry &e : entries)
        names << QString::fromUtf16(e.systemName);
    return names;
}

} // namespace Icons
