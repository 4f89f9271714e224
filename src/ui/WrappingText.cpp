/*
 * Keeps a read-only text view exactly as tall as its wrapped text. New text, a changed width and a
 * changed font all lead to one step, which lays the document out at the viewport's width and fixes
 * the widget's height from the result. The size hints then report that height, so a layout decides
 * the width and the text decides the height.
 */
#include "WrappingText.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextOption>

#include <cmath>

namespace {
// The narrowest it asks for, in average characters.
constexpr int fewestColumns = 8;
} // namespace

WrappingText::WrappingText(const QString &text, QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    document()->setDocumentMargin(0);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setText(text);
}

void WrappingText::setText(const QString &text)
{
    // An empty text does not return here, so an empty view still gets the height of one line.
    if (text == toPlainText() && !document()->isEmpty())
        return;
    setPlainText(text);
    setAccessibleName(text);
    fitHeight();
}

QSize WrappingText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(toPlainText()) + 2 * frameWidth() + 2, height()};
}

QSize WrappingText::minimumSizeHint() const
{
    return {QFontMetrics(font()).averageCharWidth() * fewestColumns, height()};
}

void WrappingText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // Fixing the height causes a resize of its own; its width is unchanged, so the fit does not
    // start again.
    if (event->size().width() != event->oldSize().width())
        fitHeight();
}

void WrappingText::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

// As tall as its lines at the width it has: nothing is scrolled away.
void WrappingText::fitHeight()
{
    document()->setTextWidth(viewport()->width());
    const qreal lines = std::max(document()->size().height(), qreal(QFontMetrics(font()).lineSpacing()));
    setFixedHeight(int(std::ceil(lines)) + 2 * frameWidth());
}
