#pragma once
// Finding a push button the way a user does, by its text, anywhere under a
// window, dialog or view; nothing when there is none.

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace TestSupport {

inline QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace TestSupport
