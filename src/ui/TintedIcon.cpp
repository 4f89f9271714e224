#include "TintedIcon.h"

#include "Icons.h"

#include <QPainter>
#include <QPixmapCache>

using namespace Qt::StringLiterals;

namespace TintedIcon {

QPixmap pixmap(const QString &systemName, const QColor &color, int size, qreal devicePixelRatio)
{
    // A sidebar of a thousand rows asks for the same few pixmaps again and
    // again; drawing an SVG each time would dominate start-up.
    const QString key = u"tinted:%1:%2:%3:%4"_s.arg(systemName, color.name(QColor::HexArgb)).arg(size).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QIcon icon = Icons::symbol(systemName);
    if (icon.isNull())
        return {};
    QPixmap pix = icon.pixmap(QSize(size, size), devicePixelRatio);
    QPainter painter(&pix);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pix.rect(), color);
    painter.end();
    QPixmapCache::insert(key, pix);
    return pix;
}

} // namespace TintedIcon
