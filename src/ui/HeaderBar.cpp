#include "HeaderBar.h"

#include <QHBoxLayout>
#include <QPalette>

namespace {
// How much darker a shaded bar is than the window (percent).
constexpr int shadedDarkness = 104;
} // namespace

HeaderBar::HeaderBar(const QMargins &margins, std::optional<int> spacing, Ground ground, QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    if (ground == Ground::shaded) {
        QPalette shaded = palette();
        shaded.setColor(QPalette::Window, shaded.color(QPalette::Window).darker(shadedDarkness));
        setPalette(shaded);
    }
    m_row->setContentsMargins(margins);
    if (spacing)
        m_row->setSpacing(*spacing);
}
