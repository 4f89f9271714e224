#pragma once
// Internal to termkit: the cells of a terminal and what can be done to them,
// with no bytes in between. Two screens (main and alternate; the alternate
// has no scroll-back), the pen new cells take, and the verbs: write a run,
// erase, scroll, move, shift, resize. Rows live in a ring, so scrolling the
// whole screen costs O(1) moves; rows that leave the top of the main screen
// go into the scroll-back.
//
// One writer puts characters into cells: write() takes a run of characters
// of one width at a place, with the pen, and is used by libvterm's glyphs,
// the direct lane and the long-text path alike. Its one rule: a run whose
// cells hold no part of a wide character and no combining marks is written
// straight; any other is written a character at a time, with what it breaks
// into cleared first.
//
// The screen owns its scroll region (the margins): scroll(n) and
// shiftColumns(n) work inside it; a resize gives the whole screen back.
//
//     TerminalScreen screen(24, 80, 10000);
//     screen.pen.attributes |= TerminalCell::Bold;
//     screen.write(0, 0, U"abc", 3, 1);
//     screen.erase({0, 1, 1, 2}, false);
//     screen.scroll({0, 24, 0, 80}, 1); // up one row; row 0 to the scroll-back
//     screen.setTopBottomMargins(2, 10);
//     screen.scroll(1);                  // rows 2..9 up one row

#include "TerminalLine.h"
#include "TerminalScrollback.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace TermKitDetail {

// Rows startRow..endRow-1, columns startColumn..endColumn-1.
struct TerminalRect {
    int startRow = 0;
    int endRow = 0;
    int startColumn = 0;
    int endColumn = 0;
};

class TerminalScreen
{
public:
    // What a cell holds beyond itself: half of a wide character, marks.
    static constexpr std::uint16_t LayoutAttributes =
        TerminalCell::Wide | TerminalCell::WideContinuation | TerminalCell::Combining;

    TerminalScreen(int rows, int columns, int historyLimit);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // What write() puts into cells; erases take its background.
    TerminalCell pen;
    // An erased cell.
    TerminalCell blank() const
    {
        TerminalCell c;
        c.background = pen.background;
        return c;
    }

    // A row of the screen shown, 0 at the top.
    TerminalLine &line(int row)
    {
        if (row != m_cachedRow) {
            m_cachedLine = &current().at(row);
            m_cachedRow = row;
        }
        return *m_cachedLine;
    }
    const TerminalLine &line(int row) const { return current().at(row); }
    TerminalScrollback &history() { return m_history; }
    const TerminalScrollback &history() const { return m_history; }

    // The scroll region: rows startRow..endRow-1, and columns while left and
    // right margins are in force (DECLRMM), else the whole width.
    const TerminalRect &region() const { return m_region; }
    // bottom: the row below the last; one not below top gives the whole height.
    void setTopBottomMargins(int top, int bottom);
    void setLeftRightMargins(int left, int right);
    void setLeftRightMarginMode(bool inForce);
    bool leftRightMarginMode() const { return m_leftRightMarginMode; }
    // The whole screen, left and right margins out of force.
    void resetMargins();

    bool isAlternate() const { return m_alternateActive; }
    // keep: the alternate screen is shown as it was left, else cleared.
    void showAlternate(bool alternate, bool keep);

    // count characters of width 1 or 2 from column on, with the pen. A wide
    // character without room for its second half takes one cell, and so
    // does one of width 0 (a lone combining mark, as libvterm places it).
    template <typename Char>
    void write(int row, int column, const Char *characters, int count, int width)
    {
        width = width == 2 ? 2 : 1;
        if (unsigned(row) >= unsigned(m_rows) || unsigned(column) >= unsigned(m_columns) || count <= 0)
            return;
        TerminalLine &l = line(row);
        const int end = column + count * width;
        TerminalCell *cells = l.cells.data();
        std::uint16_t layout = 0;
        for (int i = column; i < std::min(end, m_columns); ++i)
            layout |= cells[i].attributes;
        if (end <= m_columns && !(layout & LayoutAttributes)) [[likely]] {
            const TerminalCell p = pen;
            if (width == 1) {
                for (int i = 0; i < count; ++i) {
                    cells[column + i] = p;
                    cells[column + i].character = codeOf(characters[i]);
                }
            } else {
                TerminalCell second = p;
                second.attributes |= TerminalCell::WideContinuation;
                for (int i = 0; i < count; ++i) {
                    TerminalCell &c = cells[column + 2 * i];
                    c = p;
                    c.character = codeOf(characters[i]);
                    c.attributes |= TerminalCell::Wide;
                    (&c)[1] = second;
                }
            }
            l.used = std::max(l.used, end);
            return;
        }
        for (int i = 0; i < count && column + i * width < m_columns; ++i)
            writeCarefully(l, column + i * width, codeOf(characters[i]), width);
    }
    // Combining marks on the character at a place.
    void addMarks(int row, int column, std::u32string marks);

    // selective: protected cells stay. Half of a wide character at either
    // edge of a plain erase goes with it.
    void erase(TerminalRect rect, bool selective);
    // The rows of rect (the whole width) move up by n (down for n < 0);
    // blanks come in. Rows that leave the top of the main screen go into
    // the scroll-back. A row keeps its line attribute; those that come in
    // keep the one of the row that was there, as libvterm has them.
    void scroll(TerminalRect rect, int n);
    // The rows of the scroll region move up by n (down for n < 0). Inside
    // left and right margins only those columns move, and nothing goes
    // into the scroll-back.
    void scroll(int n);
    // The cells of source to destination, same size. Half of a wide
    // character left at either edge of destination becomes a blank, as
    // in xterm.
    void move(TerminalRect destination, TerminalRect source);
    // The cells of the scroll region move left by n (right for n < 0);
    // blanks come in.
    void shiftColumns(int n);
    // Keeps the scroll-back: rows that no longer fit the main screen go into
    // it, rows that are added come back out of it. cursor: the cursor's row
    // on the screen shown. Returns how far its content moved down. The top
    // and bottom margins become the whole height, the right one the edge.
    int resize(int rows, int columns, int cursor);

    TerminalLineAttribute lineAttribute(int row) const { return current().at(row).attribute; }
    void setLineAttribute(int row, TerminalLineAttribute attribute);
    // Whether any row of the screen shown is of double width or height.
    bool hasSpecialLines();
    // hasSpecialLines() may have changed: looked at again when asked.
    void markSpecialLines() { m_specialLinesDirty = true; }
    bool specialLinesKnownAbsent() const { return !m_hasSpecialLines && !m_specialLinesDirty; }

private:
    static char32_t codeOf(char c) { return static_cast<unsigned char>(c); }
    static char32_t codeOf(char32_t c) { return c; }
    static char32_t codeOf(std::uint32_t c) { return c; }

    struct Buffer {
        std::vector<TerminalLine> lines;
        int top = 0;

        int size() const { return int(lines.size()); }
        TerminalLine &at(int row)
        {
            int i = top + row;
            if (i >= int(lines.size()))
                i -= int(lines.size());
            return lines[i];
        }
        const TerminalLine &at(int row) const { return const_cast<Buffer *>(this)->at(row); }
        // Puts the rows in order, top first.
        void linearize()
        {
            std::rotate(lines.begin(), lines.begin() + top, lines.end());
            top = 0;
        }
    };

    Buffer &current() { return m_alternateActive ? m_alternate : m_main; }
    const Buffer &current() const { return m_alternateActive ? m_alternate : m_main; }
    void forgetRow() { m_cachedRow = -1; }
    [[gnu::noinline]] void writeCarefully(TerminalLine &l, int column, char32_t character, int width);
    void clearLine(TerminalLine &l, int from, int to, const TerminalCell &fill);
    void blankSplitWide(TerminalLine &l, int edge);
    void reset(Buffer &b);
    int resizeBuffer(Buffer &b, int newRows, int newColumns, int cursor, bool withHistory);
    void updateRegion();

    int m_rows;
    int m_columns;
    Buffer m_main;
    Buffer m_alternate;
    bool m_alternateActive = false;
    TerminalScrollback m_history;
    // The margins as set; m_region is what they come to on this grid.
    int m_top = 0;
    int m_bottom = 0;
    int m_left = 0;
    int m_right = 0;
    bool m_leftRightMarginMode = false;
    TerminalRect m_region;
    // The row last written to: most glyphs land on the same row as the one
    // before. Forgotten whenever rows move between positions.
    int m_cachedRow = -1;
    TerminalLine *m_cachedLine = nullptr;
    bool m_hasSpecialLines = false;
    bool m_specialLinesDirty = false;
};

} // namespace TermKitDetail
