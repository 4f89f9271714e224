#pragma once
// Whether a view fits the width it was given, as a user would judge it:
// every shown widget lies within the view's left and right edges, every
// label's text fits its label (on its wrapped lines, or elided already), and
// no button or picker is narrower than it needs to be read. Names what does
// not fit; empty when everything does.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace ColumnFit {

using namespace Qt::StringLiterals;

inline QString describe(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += u" "_s + widget->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text += u" \""_s + label->text().left(40) + u"\""_s;
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        text += u" \""_s + button->text().left(40) + u"\""_s;
    return text;
}

inline QStringList overflows(QWidget *view)
{
    QStringList found;
    const int width = view->width();
    for (QWidget *widget : view->findChildren<QWidget *>()) {
        if (widget->isWindow() || !widget->isVisibleTo(view))
            continue;
        const QRect shown(widget->mapTo(view, QPoint(0, 0)), widget->size());
        if (shown.left() < 0 || shown.right() >= width) {
            found << describe(widget) + u" spans "_s + QString::number(shown.left()) + u".."_s +
                         QString::number(shown.right()) + u" of "_s + QString::number(width);
            continue;
        }
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty()) {
            // Wrapped: as high as its own layout needs for its width; one
            // line: as wide as the text (an eliding label holds the cut text).
            const QRect area = label->contentsRect();
            const int wide = label->fontMetrics().horizontalAdvance(label->text());
            if (label->wordWrap() ? label->heightForWidth(label->width()) > label->height() : wide > area.width())
                found << describe(widget) + u" needs "_s
                             + QString::number(label->wordWrap() ? label->heightForWidth(label->width()) : wide)
                             + u", has "_s + QString::number(area.width()) + u"x"_s + QString::number(area.height());
        } else if (const auto *edit = qobject_cast<const QTextEdit *>(widget)) {
            const QSizeF text = edit->document()->size();
            if (text.width() > edit->viewport()->width() + 1 || text.height() > edit->viewport()->height() + 1)
                found << describe(widget) + u" needs "_s + QString::number(text.width()) + u"x"_s +
                             QString::number(text.height()) + u", has "_s + QString::number(edit->viewport()->width()) +
                             u"x"_s + QString::number(edit->viewport()->height());
        } else if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)) {
            if (widget->minimumSizeHint().width() > widget->width())
                found << describe(widget) + u" needs "_s + QString::number(widget->minimumSizeHint().width()) +
                             u", has "_s + QString::number(widget->width());
        }
    }
    return found;
}

} // namespace ColumnFit
