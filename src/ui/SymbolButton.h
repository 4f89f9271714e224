#pragma once
// A flat tool button that shows a symbol (Icons::symbol). Its name for the
// screen reader is also its tooltip unless one is set apart; a text, where
// given, stands beside the symbol.
//
//     auto *up = new SymbolButton(u"chevron.left"_s, u"上级目录"_s);
//     auto *add = new SymbolButton(u"plus"_s, u"添加"_s);
//     add->setLabel(u"添加"_s);   // "添加" beside the plus

#include <QString>
#include <QToolButton>

class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    explicit SymbolButton(const QString &symbol, const QString &accessibleName = {}, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    // The text beside the symbol.
    void setLabel(const QString &text);

private:
    QString m_symbol;
};
