#pragma once
// Internal to termkit: one row of a screen as the emulator keeps it, and
// what the scroll-back takes from it.

#include "TerminalCell.h"

#include <string>
#include <utility>
#include <vector>

namespace TermKitDetail {

struct TerminalLine {
    std::vector<TerminalCell> cells;
    std::vector<std::pair<int, std::u32string>> marks; // column -> combining marks
    // Cells from here on are all-zero blanks, so clearing and packing the
    // line can stop here.
    int used = 0;
    TerminalLineAttribute attribute = TerminalLineAttribute::Normal;
};

// Shown as nothing: trailing cells like this are not kept in the scroll-back.
inline bool isBlankCell(const TerminalCell &c)
{
    return !(c.attributes & TerminalCell::WideContinuation) && (c.character == 0 || c.character == U' ') && c.background.isDefault()
        && !(c.attributes & (TerminalCell::Inverse | TerminalCell::Underline | TerminalCell::DoubleUnderline
                             | TerminalCell::Strike));
}

} // namespace TermKitDetail
