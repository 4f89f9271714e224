#pragma once
// Two emulators side by side: where their screens, scroll-backs, cursors
// or pens differ, as a sentence for a failure message; empty when they
// agree. For checks that one way of reaching a screen matches another.

#include "TerminalEmulator.h"

#include <QString>
#include <algorithm>

namespace TerminalScreens {

inline QString cellDescription(const TerminalEmulator &e, int row, int column)
{
    const TerminalCell c = e.cell(row, column);
    return QStringLiteral("'%1' fg %2 bg %3 attributes %4")
        .arg(e.cellText(row, column))
        .arg(c.foreground.value, 0, 16)
        .arg(c.background.value, 0, 16)
        .arg(c.attributes, 0, 16);
}

inline QString difference(const TerminalEmulator &a, const TerminalEmulator &b)
{
    if (a.rows() != b.rows() || a.columns() != b.columns())
        return QStringLiteral("size %1x%2 against %3x%4").arg(a.columns()).arg(a.rows()).arg(b.columns()).arg(b.rows());
    if (a.cursorRow() != b.cursorRow() || a.cursorColumn() != b.cursorColumn())
        return QStringLiteral("cursor %1,%2 against %3,%4")
            .arg(a.cursorRow()).arg(a.cursorColumn()).arg(b.cursorRow()).arg(b.cursorColumn());
    if (a.historySize() != b.historySize())
        return QStringLiteral("scroll-back of %1 lines against %2").arg(a.historySize()).arg(b.historySize());
    if (a.isAlternateScreen() != b.isAlternateScreen() || a.isReverseVideo() != b.isReverseVideo()
        || a.isCursorVisible() != b.isCursorVisible() || a.title() != b.title())
        return QStringLiteral("screen, reverse video, cursor visibility or title");
    for (int row = -std::min(a.historySize(), 50); row < a.rows(); ++row) {
        if (a.lineAttribute(row) != b.lineAttribute(row))
            return QStringLiteral("row %1: line attribute").arg(row);
        for (int column = 0; column < a.columns(); ++column) {
            if (a.cell(row, column) != b.cell(row, column) || a.cellText(row, column) != b.cellText(row, column))
                return QStringLiteral("row %1 column %2: %3 against %4")
                    .arg(row).arg(column).arg(cellDescription(a, row, column), cellDescription(b, row, column));
        }
    }
    return {};
}

} // namespace TerminalScreens
