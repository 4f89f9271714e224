#include "EmptyStateView.h"

#include "Icons.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "TextStyle.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Lines up to this width stay whole; longer ones wrap.
constexpr int widestUnwrappedDetail = 360;

// A wrapping label guesses a narrow width for itself: this one asks for its
// longest line (up to the limit above), so that a short line stays whole
// where there is room, and still wraps where there is less (its minimum
// stays the label's own).
class DetailLabel : public PlainTextLabel {
public:
    void setWholeWidth(int width)
    {
        m_wholeWidth = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return {shownWidth(), PlainTextLabel::heightForWidth(shownWidth())}; }
    // Centred in a wider row, the label is only as wide as it asks to be.
    int heightForWidth(int width) const override
    {
        return PlainTextLabel::heightForWidth(std::min(width, shownWidth()));
    }

private:
    int shownWidth() const { return std::max(m_wholeWidth, PlainTextLabel::sizeHint().width()); }

    int m_wholeWidth = 0;
};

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
QString EmptyStateView::detail() const { return m_detail->text(); }

void EmptyStateView::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    m_icon->setProperty("symbol", symbol);
    drawSymbol();
}

void EmptyStateView::setTitle(const QString &title) { m_title->setText(title); }

void EmptyStateView::setDetail(const QString &detail)
{
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    // (Fractional advances round up in the label's own layout: a few pixels spare.)
    const QFontMetricsF metrics(m_detail->font());
    qreal widest = 0;
    for (const QString &line : detail.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    static_cast<DetailLabel *>(m_detail)->setWholeWidth(std::min(int(std::ceil(widest)) + 4, widestUnwrappedDetail));
}

void EmptyStateView::setActionText(const QString &text)
{
    m_action->setText(OutsideText::forMenu(text));
    m_action->setVisible(!text.isEmpty());
}

void EmptyStateView::addActionButton(QAbstractButton *button)
{
    m_actionRow->insertWidget(m_actionRow->count() - 1, button);
}

void EmptyStateView::drawSymbol()
{
    m_icon->setVisible(!m_symbol.isEmpty());
    m_icon->setPixmap(m_symbol.isEmpty() ? QPixmap()
                                         : Icons::symbol(m_symbol).pixmap(QSize(symbolSize, symbolSize),
                                                                          devicePixelRatioF()));
}
