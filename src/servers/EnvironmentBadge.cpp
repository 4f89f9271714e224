/*
 * Draws a server's environment as a tinted, rounded label and keeps its size, visibility and
 * accessible name in step with the value. The constructor and setEnvironment() both go through
 * refresh(), which tells the layout and asks for a repaint. Measuring and painting take their font
 * from the same helper, so the text drawn fits the size reported.
 */
#include "EnvironmentBadge.h"

#include "NamedColors.h"
#include "TextStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int horizontalPadding = 5;
constexpr int verticalPadding = 2;
constexpr qreal cornerRadius = 4;

// The smaller caption style, bold: two points under the widget's own font.
QFont badgeFont(const QFont &base)
{
    QFont f = TextStyle::captionFont(base);
    f.setBold(true);
    return f;
}

} // namespace

EnvironmentBadge::EnvironmentBadge(ServerEnvironment environment, QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    // Natural size on both axes: a narrow row never truncates the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void EnvironmentBadge::setEnvironment(ServerEnvironment environment)
{
    if (m_environment == environment)
        return;
    m_environment = environment;
    refresh();
}

std::optional<QColor> EnvironmentBadge::color(ServerEnvironment environment)
{
    // There is no default case, so a compiler that checks switches over enums can point here when
    // an environment is added.
    switch (environment) {
    case ServerEnvironment::unspecified: return std::nullopt;
    case ServerEnvironment::production: return NamedColors::red();
    case ServerEnvironment::staging: return NamedColors::orange();
    case ServerEnvironment::testing: return NamedColors::blue();
    case ServerEnvironment::development: return NamedColors::purple();
    }
    return std::nullopt;
}

void EnvironmentBadge::refresh()
{
    const bool shown = m_environment != ServerEnvironment::unspecified;
    setAccessibleName(shown ? text(m_environment) + u"环境"_s : QString());
    // Hidden explicitly, so a parent's show() leaves it hidden: no gap in the row.
    setVisible(shown);
    // A new text may need another width, which a fixed-size widget gets only through its size
    // hint; update() repaints even when the size stays the same.
    updateGeometry();
    update();
}

QSize EnvironmentBadge::sizeHint() const
{
    if (m_environment == ServerEnvironment::unspecified)
        return {0, 0};
    // Text 24 pixels wide in a font 14 pixels high gives 34 by 18, the padding counting on both
    // sides.
    const QFontMetrics metrics(badgeFont(font()));
    return {metrics.horizontalAdvance(text(m_environment)) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

QSize EnvironmentBadge::minimumSizeHint() const
{
    return sizeHint();
}

void EnvironmentBadge::paintEvent(QPaintEvent *)
{
    const auto c = color(m_environment);
    if (!c)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The fill is a faint shade of the colour that the text uses at full strength.
    painter.fillPath(background, NamedColors::withOpacity(*c, backgroundOpacity));
    painter.setPen(*c);
    painter.setFont(badgeFont(font()));
    painter.drawText(rect(), Qt::AlignCenter, text(m_environment));
}

void EnvironmentBadge::changeEvent(QEvent *event)
{
    // The size hint depends on the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
