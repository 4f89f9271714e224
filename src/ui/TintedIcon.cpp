#include "TintedIcon.h"

#include "Icons.h"

#include <QPainter>

namespace TintedIcon {

QPixmap pixmap(const QString &systemName, const QColor &color, int size, qreal devicePixelRatio)
{
    const QIcon icon = Icons::symbol(systemName);
    if (icon.isNull())
        return {};
    QPixmap pix = icon.pixmap(QSize(size, size), devicePixelRatio);
    QPainter painter(&pix);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pix.rect(), color);
    return pix;
}

} // namespace TintedIcon
