#include "EmptyStateView.h"

#include "Icons.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "TextStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Lines up to this width stay whole; longer ones wrap.
constexpr int widestUnwrappedDetail = 360;

// A wrapping label guesses a narrow width for itself: this one asks for its
// longest line (up to the limit above), so that a short line stays whole
// where there is room, and still wraps where there is less (its minimum
// stays the label's own). It asks for the room of its whole text; where the
// view has less (setRoom), it shows the lines that fit, the last ending in
// "…", and the whole text as its tooltip.
class DetailLabel : public PlainTextLabel {
public:
    void setFullText(const QString &text)
    {
        m_full = text;
        setText(text);
        m_fullWidth = PlainTextLabel::sizeHint().width();
        updateGeometry();
        showFitting();
    }
    const QString &fullText() const { return m_full; }
    void setWholeWidth(int width)
    {
        m_wholeWidth = width;
        updateGeometry();
    }
    // The most the view can give it; none: all the whole text needs.
    void setRoom(std::optional<int> room)
    {
        if (m_room == room)
            return;
        m_room = room;
        updateGeometry();
        showFitting();
    }
    // The whole text's height in a row this wide.
    int wholeHeight(int width) const { return measure(m_full, std::min(width, shownWidth())); }

    QSize sizeHint() const override { return {shownWidth(), heightForWidth(shownWidth())}; }
    // Centred in a wider row, the label is only as wide as it asks to be.
    int heightForWidth(int width) const override
    {
        const int whole = wholeHeight(width);
        return m_room ? std::min(whole, std::max(*m_room, fontMetrics().lineSpacing())) : whole;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        PlainTextLabel::resizeEvent(event);
        showFitting();
    }
    void changeEvent(QEvent *event) override
    {
        PlainTextLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            setFullText(m_full);
    }

private:
    int shownWidth() const { return std::max(m_wholeWidth, m_fullWidth); }
    int measure(const QString &text, int width) const
    {
        // As the label lays out plain text: wrapped within its margins.
        const QMargins margins = contentsMargins();
        const int inner = std::max(width - margins.left() - margins.right(), 1);
        return fontMetrics().boundingRect(QRect(0, 0, inner, QWIDGETSIZE_MAX), int(alignment()) | Qt::TextWordWrap, text)
                   .height()
            + margins.top() + margins.bottom();
    }
    // The text's first `length` code units and "…".
    QString cut(qsizetype length) const
    {
        if (length > 0 && length < m_full.size() && m_full.at(length).isLowSurrogate())
            --length;
        QString start = m_full.left(length);
        while (!start.isEmpty() && start.back().isSpace())
            start.chop(1);
        return start + u'…';
    }
    void showFitting()
    {
        QString shown = m_full;
        if (m_room && measure(m_full, width()) > *m_room) {
            // The longest start that fits with "…" after it, down to "…".
            qsizetype fits = 0;
            qsizetype tooLong = m_full.size();
            while (tooLong - fits > 1) {
                const qsizetype middle = (fits + tooLong) / 2;
                (measure(cut(middle), width()) <= *m_room ? fits : tooLong) = middle;
            }
            shown = cut(fits);
        }
        if (shown == text())
            return;
        setText(shown);
        setToolTip(shown == m_full ? QString() : OutsideText::forToolTip(m_full));
    }

    QString m_full;
    int m_fullWidth = 0;
    int m_wholeWidth = 0;
    std::optional<int> m_room;
};

DetailLabel *detailOf(QLabel *label) { return static_cast<DetailLabel *>(label); }

} // namespace

EmptyStateView::EmptyStateView(const QString &symbol, const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"emptyState"_s);
    // Centred by stretches, not by the layout's alignment: an aligned layout
    // keeps the height of its preferred width and would cut off a detail
    // that wraps to more lines in a narrower view.
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->addStretch(1);
    m_icon = new QLabel;
    m_icon->setObjectName(u"emptyStateSymbol"_s);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = new PlainTextLabel;
    m_title->setObjectName(u"emptyStateTitle"_s);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_detail = new DetailLabel;
    m_detail->setObjectName(u"emptyStateDetail"_s);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    TextStyle::setSecondary(m_detail);
    m_action = new QPushButton;
    m_action->setObjectName(u"emptyStateAction"_s);
    m_action->setAutoDefault(false);
    connect(m_action, &QPushButton::clicked, this, &EmptyStateView::actionTriggered);
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_detail, 0, Qt::AlignHCenter);
    column->addWidget(m_action, 0, Qt::AlignCenter);
    // Empty, the row takes no room: its stretches alone count as nothing.
    m_actionRow = new QHBoxLayout;
    m_actionRow->addStretch(1);
    m_actionRow->addStretch(1);
    column->addLayout(m_actionRow);
    column->addStretch(1);
    setSymbol(symbol);
    setTitle(title);
    setDetail(detail);
    setActionText(QString());
}

QString EmptyStateView::title() const { return m_title->text(); }
QString EmptyStateView::detail() const { return detailOf(m_detail)->fullText(); }

void EmptyStateView::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    m_icon->setProperty("symbol", symbol);
    drawSymbol();
    fitToHeight();
}

void EmptyStateView::setTitle(const QString &title)
{
    m_title->setText(title);
    fitToHeight();
}

void EmptyStateView::setDetail(const QString &detail)
{
    detailOf(m_detail)->setFullText(detail);
    // (Fractional advances round up in the label's own layout: a few pixels spare.)
    const QFontMetricsF metrics(m_detail->font());
    qreal widest = 0;
    for (const QString &line : detail.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    detailOf(m_detail)->setWholeWidth(std::min(int(std::ceil(widest)) + 4, widestUnwrappedDetail));
    fitToHeight();
}

void EmptyStateView::setActionText(const QString &text)
{
    m_action->setText(OutsideText::forMenu(text));
    m_action->setVisible(!text.isEmpty());
    fitToHeight();
}

void EmptyStateView::addActionButton(QAbstractButton *button)
{
    m_actionRow->insertWidget(m_actionRow->count() - 1, button);
    fitToHeight();
}

void EmptyStateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToHeight();
}

int EmptyStateView::neededHeight(int width, bool withSymbol) const
{
    // As the column lays them out: the shown parts, spacing between them.
    const QMargins margins = layout()->contentsMargins();
    const int inner = std::max(width - margins.left() - margins.right(), 1);
    int parts = 0;
    int height = 0;
    const auto add = [&](int part) {
        height += part;
        ++parts;
    };
    if (withSymbol && !m_symbol.isEmpty())
        add(symbolSize);
    if (!m_title->text().isEmpty())
        add(m_title->heightForWidth(inner));
    if (const DetailLabel *detail = detailOf(m_detail); !detail->fullText().isEmpty())
        add(detail->wholeHeight(inner));
    if (!m_action->text().isEmpty())
        add(m_action->sizeHint().height());
    if (!m_actionRow->isEmpty())
        add(m_actionRow->sizeHint().height());
    const int spacing = static_cast<const QVBoxLayout *>(layout())->spacing();
    return height + spacing * std::max(parts - 1, 0) + margins.top() + margins.bottom();
}

QSize EmptyStateView::sizeHint() const
{
    // Everything shown, whatever this view's own height left out.
    const int width = QWidget::sizeHint().width();
    return {width, neededHeight(width, true)};
}

int EmptyStateView::heightForWidth(int width) const { return neededHeight(width, true); }

void EmptyStateView::fitToHeight()
{
    // What a view too short for everything gives up: first the symbol, then
    // the detail's last lines (it ends in "…" and shows whole as its tooltip).
    m_symbolFits = m_symbol.isEmpty() || neededHeight(width(), true) <= height();
    m_icon->setVisible(!m_symbol.isEmpty() && m_symbolFits);
    const int over = neededHeight(width(), m_symbolFits) - height();
    DetailLabel *detail = detailOf(m_detail);
    const QMargins margins = layout()->contentsMargins();
    const int room = detail->wholeHeight(width() - margins.left() - margins.right()) - over;
    detail->setRoom(over <= 0 ? std::nullopt : std::optional(room));
    // Not even a line: the view says it as its tooltip.
    const bool shown = !detail->fullText().isEmpty() && (over <= 0 || room >= detail->fontMetrics().lineSpacing());
    m_detail->setVisible(shown);
    setToolTip(shown || detail->fullText().isEmpty() ? QString() : OutsideText::forToolTip(detail->fullText()));
}

void EmptyStateView::drawSymbol()
{
    m_icon->setVisible(!m_symbol.isEmpty() && m_symbolFits);
    m_icon->setPixmap(m_symbol.isEmpty() ? QPixmap()
                                         : Icons::symbol(m_symbol).pixmap(QSize(symbolSize, symbolSize),
                                                                          devicePixelRatioF()));
}
