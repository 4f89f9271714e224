#pragma once
// What a label really shows: its text as is when it is plain text, else the
// characters left once the markup is read (as QLabel itself decides).

#include <QLabel>
#include <QList>
#include <QTextDocument>
#include <QWidget>

namespace ShownText {

inline bool isRich(const QLabel *label)
{
    return label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

inline QString of(const QLabel *label)
{
    if (!isRich(label))
        return label->text();
    QTextDocument document;
    if (label->textFormat() == Qt::MarkdownText)
        document.setMarkdown(label->text());
    else
        document.setHtml(label->text());
    return document.toPlainText();
}

// A tooltip as shown: Qt guesses rich text there too.
inline QString toolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

inline QString toolTipOf(const QWidget *widget) { return toolTip(widget->toolTip()); }

// Every label under the widget, joined by line breaks.
inline QString under(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << of(label);
    return texts.join(u'\n');
}

} // namespace ShownText
