#pragma once
// Typing into a line edit of a sheet the way a user does: the field by its
// object name, its text selected and deleted, the new text typed key by key.

#include <QLineEdit>
#include <QString>
#include <QtTest>

namespace TestSupport {

inline void retype(QWidget *root, const QString &field, const QString &text)
{
    auto *edit = root->findChild<QLineEdit *>(field);
    QVERIFY2(edit, qPrintable(field));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}

} // namespace TestSupport
