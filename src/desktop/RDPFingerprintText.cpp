#include "RDPFingerprintText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextOption>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Lines of 16, 8, 4, 2 or 1 pairs: each line as long as the others.
constexpr int widestLine = 16;
// A pair and the colon after it.
constexpr int columnsPerPair = 3;

qreal lineAdvance(const QFontMetricsF &metrics, int pairs)
{
    return metrics.horizontalAdvance(u"00:"_s.repeated(pairs));
}

} // namespace

RDPFingerprintText::RDPFingerprintText(QWidget *parent) : QTextEdit(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    // The pairs hold no break opportunity: lines end after a fixed number
    // of characters, which is a whole number of pairs.
    setWordWrapMode(QTextOption::WrapAnywhere);
    setLineWrapMode(QTextEdit::FixedColumnWidth);
    relayout();
}

void RDPFingerprintText::setFingerprint(const QString &fingerprint)
{
    if (fingerprint == toPlainText())
        return;
    setPlainText(fingerprint);
    relayout();
}

QSize RDPFingerprintText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(lineAdvance(metrics, widestLine))), height()};
}

QSize RDPFingerprintText::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(lineAdvance(metrics, 1))), height()};
}

void RDPFingerprintText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        relayout();
}

void RDPFingerprintText::relayout()
{
    const QFontMetricsF metrics(font());
    const qreal width = viewport()->width();
    int pairs = widestLine;
    while (pairs > 1 && lineAdvance(metrics, pairs) > width)
        pairs /= 2;
    if (pairs != m_pairsPerLine) {
        m_pairsPerLine = pairs;
        setLineWrapColumnOrWidth(pairs * columnsPerPair);
    }
    // As tall as its lines: nothing is ever scrolled away.
    const qreal textHeight = std::max(document()->size().height(), metrics.lineSpacing());
    setFixedHeight(int(std::ceil(textHeight)) + 2 * frameWidth());
}
