#pragma once
// Mouse clicks on the row of a pane that lists a path, scrolled into sight
// first, as a user makes them.

#include "FilePane.h"

#include <QTreeView>
#include <QtTest>

inline void clickPath(FilePane *pane, const QString &path, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      bool twice = false)
{
    const int row = pane->model()->rowOf(path);
    QVERIFY2(row >= 0, qPrintable(path));
    const QModelIndex index = pane->model()->index(row, 0);
    pane->list()->scrollTo(index);
    const QPoint at = pane->list()->visualRect(index).center();
    if (twice)
        QTest::mouseDClick(pane->list()->viewport(), Qt::LeftButton, modifiers, at);
    else
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, modifiers, at);
}

inline void doubleClickPath(FilePane *pane, const QString &path) { clickPath(pane, path, Qt::NoModifier, true); }
