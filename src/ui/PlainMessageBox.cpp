#include "PlainMessageBox.h"

#include "PlainTextLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

using namespace Qt::StringLiterals;

PlainMessageBox::PlainMessageBox(QWidget *parent, const QString &title, const QString &detail) : QMessageBox(parent)
{
    setTextFormat(Qt::PlainText);
    setTitle(title);
    setDetail(detail);
}

PlainMessageBox::Buttons PlainMessageBox::addDestructiveChoice(const QString &confirmText, const QString &keepText)
{
    setIcon(QMessageBox::Warning);
    Buttons buttons;
    buttons.confirm = addButton(confirmText, QMessageBox::DestructiveRole);
    buttons.confirm->setAutoDefault(false);
    buttons.keep = addButton(keepText, QMessageBox::RejectRole);
    setDefaultButton(buttons.keep);
    setEscapeButton(buttons.keep);
    return buttons;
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

void PlainMessageBox::showEvent(QShowEvent *event)
{
    fitTextWidth();
    QMessageBox::showEvent(event); // sizes the box from its labels' minimum widths
}

void PlainMessageBox::fitTextWidth()
{
    // Chinese text may break between any two characters, so QMessageBox
    // finds its labels' narrowest width to be one character and sizes the
    // box by the first line alone: a short title leaves the detail a
    // column a few characters wide. Each label asks for its longest line.
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 1024;
    const int widest = std::min(widestLine, screenWidth / 2);
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        QLabel *label = findChild<QLabel *>(QString::fromLatin1(name));
        if (!label)
            continue;
        int longest = 0;
        for (const QString &line : label->text().split(u'\n'))
            longest = std::max(longest, label->fontMetrics().horizontalAdvance(line));
        label->setMinimumWidth(std::min(longest + 1, widest));
    }
}
