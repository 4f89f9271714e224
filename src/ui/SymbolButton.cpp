#include "SymbolButton.h"

#include "Icons.h"

SymbolButton::SymbolButton(const QString &symbol, const QString &accessibleName, QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setSymbol(symbol);
    // Without a name of its own the button's text names it.
    if (!accessibleName.isEmpty()) {
        setAccessibleName(accessibleName);
        setToolTip(accessibleName);
    }
}

void SymbolButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    setIcon(Icons::symbol(symbol));
}

void SymbolButton::setLabel(const QString &text)
{
    setText(text);
    setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}
