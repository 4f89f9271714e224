/*
 * Keeps a text selection over a terminal's screen and scroll-back, with lines numbered from
 * scrolledLineCount() so that it stays with its text while output scrolls. start() fixes an anchor
 * and a unit, and extend() moves the other end against that anchor; the ends in m_start and m_end
 * may lie in either order until range() sorts them. start(), extend() and selectAll() finish with
 * noteCells(), which copies the selected cells on the screen. followOutput() later compares that
 * copy with the emulator and drops the selection once the text under it has changed.
 */
#include "TerminalSelection.h"

#include <QStringList>

#include <algorithm>

namespace TermKitDetail {

namespace {

bool isWordCharacter(char32_t c)
{
    if (c == 0 || c == U' ')
        return false;
    if (c >= 0x80)
        return true; // CJK and other scripts: no spaces to split on
    // The cast to 16 bits loses nothing: c is below 0x80 here.
    const QChar ch(static_cast<char16_t>(c));
    return ch.isLetterOrNumber() || QStringLiteral("_-./~@:%+#=").contains(ch);
}

} // namespace

std::pair<TerminalSelection::Point, TerminalSelection::Point> TerminalSelection::range() const
{
    return m_start <= m_end ? std::pair{m_start, m_end} : std::pair{m_end, m_start};
}

void TerminalSelection::start(const Point &at, Unit unit)
{
    m_unit = unit;
    m_anchorStart = at;
    m_anchorEnd = at;
    const qint64 base = qint64(m_emulator.scrolledLineCount());
    if (unit == Unit::Word) {
        const auto cells = m_emulator.line(int(at.line - base), m_scratch);
        const int n = int(cells.size());
        const bool word = isWordCharacter(cells[at.column].character);
        int from = at.column;
        int to = at.column;
        if (word) {
            // Continuation cells are stepped over so that a wide character is not cut in half. In
            // "ls a.txt" a start at column 5 grows to columns 3 to 7, as the dot counts as part of
            // a word.
            while (from > 0 && (isWordCharacter(cells[from - 1].character)
                                || (cells[from].attributes & TerminalCell::WideContinuation)))
                --from;
            while (to + 1 < n && (isWordCharacter(cells[to + 1].character)
                                  || (cells[to + 1].attributes & TerminalCell::WideContinuation)))
                ++to;
        }
        m_anchorStart.column = from;
        m_anchorEnd.column = to;
    } else if (unit == Unit::Line) {
        m_anchorStart.column = 0;
        m_anchorEnd.column = m_emulator.columns() - 1;
    }
    m_start = m_anchorStart;
    m_end = m_anchorEnd;
    // A character selection only sets its anchor here; it becomes active when extend() is called,
    // so a plain click selects nothing.
    m_active = unit != Unit::Character;
    noteCells();
}

void TerminalSelection::extend(const Point &to)
{
    Point end = to;
    // Whole lines: the moving end snaps to the first column when it goes up and to the last when
    // it goes down.
    if (m_unit == Unit::Line)
        end.column = to < m_anchorStart ? 0 : m_emulator.columns() - 1;
    // The word or line first picked stays selected in both directions. With an anchor of columns 3
    // to 7, moving to column 1 selects 7 back to 1, and moving to column 5 still ends at 7.
    if (to < m_anchorStart) {
        m_start = m_anchorEnd;
        m_end = end;
    } else {
        m_start = m_anchorStart;
        m_end = std::max(end, m_anchorEnd);
    }
    m_active = true;
    noteCells();
}

void TerminalSelection::selectAll()
{
    const qint64 base = qint64(m_emulator.scrolledLineCount());
    m_start = m_anchorStart = {base - m_emulator.historySize(), 0};
    m_end = m_anchorEnd = {base + m_emulator.rows() - 1, m_emulator.columns() - 1};
    m_active = true;
    noteCells();
}

QString TerminalSelection::text() const
{
    if (!m_active)
        return {};
    const auto [from, to] = range();
    const qint64 base = qint64(m_emulator.scrolledLineCount());
    const qint64 oldest = base - m_emulator.historySize();
    QStringList lines;
    // Lines the scroll-back has dropped are skipped. If the first selected line is among them, the
    // text begins at column 0 of the oldest line kept.
    for (qint64 line = std::max(from.line, oldest); line <= to.line && line < base + m_emulator.rows(); ++line) {
        const int row = int(line - base);
        const int first = line == from.line ? from.column : 0;
        const int last = line == to.line ? to.column : m_emulator.columns() - 1;
        // One call per line: a scroll-back line is unpacked once, so copying
        // a full scroll-back stays linear.
        lines.append(m_emulator.lineText(row, first, last));
    }
    return lines.join(QLatin1Char('\n'));
}

// Only the screen's lines: the scroll-back's do not change.
void TerminalSelection::noteCells()
{
    m_cells.clear();
    const auto [from, to] = range();
    const qint64 base = qint64(m_emulator.scrolledLineCount());
    for (qint64 line = std::max(from.line, base); line <= to.line && line < base + m_emulator.rows(); ++line) {
        const int row = int(line - base);
        const std::span<const TerminalCell> cells = m_emulator.line(row, m_scratch);
        const int first = line == from.line ? from.column : 0;
        // A row may hold fewer cells than the column count, so the end is held to what is there; a
        // row with nothing left to note is passed over.
        const int last = std::min(line == to.line ? to.column : m_emulator.columns() - 1, int(cells.size()) - 1);
        if (first <= last)
            m_cells.push_back({line, first, {cells.begin() + first, cells.begin() + last + 1},
                               m_emulator.lineText(row, first, last)});
    }
}

// A line that went into the scroll-back is compared once more, by its
// text (the scroll-back keeps no trailing blanks), and then no longer.
bool TerminalSelection::followOutput()
{
    // Nothing is selected, so nothing was lost; false is kept for a selection that has just been
    // dropped.
    if (!m_active)
        return true;
    const qint64 base = qint64(m_emulator.scrolledLineCount());
    const bool kept = [&] {
        // The whole selection has left the scroll-back: with 500 lines scrolled and 100 kept, that
        // is a last line of 399 or less.
        if (std::max(m_start.line, m_end.line) < base - m_emulator.historySize())
            return false;
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            const int row = int(it->line - base);
            // The line is now below the screen's last row, so its cells can no longer be compared.
            if (row >= m_emulator.rows())
                return false;
            const int last = it->column + int(it->cells.size()) - 1;
            if (row < 0) {
                // An evicted line is copied no more.
                if (row >= -m_emulator.historySize() && m_emulator.lineText(row, it->column, last) != it->text)
                    return false;
                it = m_cells.erase(it);
                continue;
            }
            const std::span<const TerminalCell> cells = m_emulator.line(row, m_scratch);
            // The length is checked first, since std::equal would otherwise read past the end of a
            // row that has become shorter.
            if (last >= int(cells.size()) || !std::equal(it->cells.begin(), it->cells.end(), cells.begin() + it->column))
                return false;
            ++it;
        }
        return true;
    }();
    m_active = kept;
    return kept;
}

} // namespace TermKitDetail
