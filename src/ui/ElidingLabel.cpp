#include "ElidingLabel.h"

#include "OutsideText.h"
#include "TextColor.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPalette>

ElidingLabel::ElidingLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : PlainTextLabel(parent)
    , m_mode(mode)
{
    // As wide as the text where there is room, down to a few characters.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString &text)
{
    // Shortening measures the whole text: a view that sets the same text
    // on every refresh pays nothing for it.
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(OutsideText::forToolTip(text));
    // The screen reader reads the whole text, not the shortened one.
    setAccessibleName(text);
    updateShownText();
    updateGeometry();
}

void ElidingLabel::setColor(const QColor &color)
{
    if (color.isValid()) {
        TextColor::set(this, color);
        return;
    }
    // Back to the colours the label would have had.
    setPalette(QPalette());
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("……")), metrics.height()};
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_fullText) + 2, metrics.height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    PlainTextLabel::resizeEvent(event);
    updateShownText();
}

void ElidingLabel::changeEvent(QEvent *event)
{
    PlainTextLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateShownText();
}

void ElidingLabel::updateShownText()
{
    // Line breaks in outside text would make a second line.
    QString oneLine = m_fullText;
    for (QChar &c : oneLine) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    setText(QFontMetrics(font()).elidedText(oneLine, m_mode, std::max(width(), 1)));
}
