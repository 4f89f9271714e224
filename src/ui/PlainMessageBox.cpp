#include "PlainMessageBox.h"

#include "PlainTextLabel.h"

#include <QLabel>

using namespace Qt::StringLiterals;

PlainMessageBox::PlainMessageBox(QWidget *parent, const QString &title, const QString &detail) : QMessageBox(parent)
{
    setTextFormat(Qt::PlainText);
    setTitle(title);
    setDetail(detail);
}

void PlainMessageBox::setTitle(const QString &title)
{
    setWindowTitle(title);
    setText(title);
    for (QLabel *label : findChildren<QLabel *>())
        PlainTextLabel::makePlain(label);
}

void PlainMessageBox::setDetail(const QString &detail)
{
    m_detail = detail;
    setInformativeText(detail);
    // The informative label is the box's own; where it cannot be found the
    // detail goes into the plain first line instead of staying rich.
    if (auto *informative = findChild<QLabel *>(u"qt_msgbox_informativelabel"_s)) {
        for (QLabel *label : findChildren<QLabel *>())
            PlainTextLabel::makePlain(label);
        return;
    }
    if (!detail.isEmpty()) {
        setInformativeText(QString());
        setText(windowTitle() + u"\n\n"_s + detail);
    }
}
