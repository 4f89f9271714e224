#include "PlainTextLabel.h"

PlainTextLabel::PlainTextLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    makePlain(this);
    setText(text);
}

void PlainTextLabel::makePlain(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse &
                                   ~Qt::LinksAccessibleByKeyboard);
}
