#include "TerminalScreen.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace TermKitDetail {

TerminalScreen::TerminalScreen(int rows, int columns, int historyLimit)
    : m_rows(rows), m_columns(columns), m_history(historyLimit)
{
    reset(m_main);
    reset(m_alternate);
    resetMargins();
}

void TerminalScreen::setTopBottomMargins(int top, int bottom)
{
    m_top = top;
    m_bottom = bottom;
    updateRegion();
}

void TerminalScreen::setLeftRightMargins(int left, int right)
{
    m_left = left;
    m_right = right;
    updateRegion();
}

void TerminalScreen::setLeftRightMarginMode(bool inForce)
{
    m_leftRightMarginMode = inForce;
    updateRegion();
}

void TerminalScreen::resetMargins()
{
    m_top = 0;
    m_bottom = m_rows;
    m_left = 0;
    m_right = m_columns;
    m_leftRightMarginMode = false;
    updateRegion();
}

void TerminalScreen::updateRegion()
{
    const int top = std::clamp(m_top, 0, m_rows);
    const int bottom = std::min(m_bottom, m_rows);
    if (bottom > top)
        m_region.startRow = top, m_region.endRow = bottom;
    else
        m_region.startRow = 0, m_region.endRow = m_rows;
    m_region.startColumn = m_leftRightMarginMode ? std::clamp(m_left, 0, m_columns) : 0;
    m_region.endColumn = m_leftRightMarginMode ? std::clamp(m_right, m_region.startColumn, m_columns) : m_columns;
}

void TerminalScreen::showAlternate(bool alternate, bool keep)
{
    m_alternateActive = alternate;
    forgetRow();
    markSpecialLines();
    if (alternate && !keep)
        reset(m_alternate);
}

void TerminalScreen::reset(Buffer &b)
{
    forgetRow();
    markSpecialLines();
    b.lines.assign(m_rows, TerminalLine{std::vector<TerminalCell>(m_columns), {}});
    b.top = 0;
}

// One character, over whatever it breaks into.
void TerminalScreen::writeCarefully(TerminalLine &l, int column, char32_t character, int width)
{
    TerminalCell *cells = l.cells.data();
    TerminalCell &c = cells[column];
    const bool room = width == 2 && column + 1 < m_columns;
    if (!((c.attributes | (room ? cells[column + 1].attributes : 0)) & LayoutAttributes) && (width == 1 || room)) {
        c = pen;
        c.character = character;
        if (room) {
            c.attributes |= TerminalCell::Wide;
            cells[column + 1] = pen;
            cells[column + 1].attributes |= TerminalCell::WideContinuation;
        }
        l.used = std::max(l.used, column + width);
        return;
    }
    l.used = std::min(m_columns, std::max(l.used, column + 2));
    if ((c.attributes & LayoutAttributes) != 0) {
        if ((c.attributes & TerminalCell::WideContinuation) && column > 0)
            cells[column - 1] = blank();
        if ((c.attributes & TerminalCell::Wide) && column + 1 < m_columns)
            cells[column + 1] = blank();
        if (c.attributes & TerminalCell::Combining)
            std::erase_if(l.marks, [&](const auto &m) { return m.first == column; });
    }
    c = pen;
    c.character = character;
    if (room) {
        c.attributes |= TerminalCell::Wide;
        TerminalCell &next = cells[column + 1];
        if ((next.attributes & TerminalCell::Wide) && column + 2 < m_columns)
            cells[column + 2] = blank();
        if (next.attributes & TerminalCell::Combining)
            std::erase_if(l.marks, [&](const auto &m) { return m.first == column + 1; });
        next = pen;
        next.character = 0;
        next.attributes = pen.attributes | TerminalCell::WideContinuation;
    }
}

void TerminalScreen::addMarks(int row, int column, std::u32string marks)
{
    if (unsigned(row) >= unsigned(m_rows) || unsigned(column) >= unsigned(m_columns) || marks.empty())
        return;
    TerminalLine &l = line(row);
    l.marks.emplace_back(column, std::move(marks));
    l.cells[column].attributes |= TerminalCell::Combining;
}

void TerminalScreen::clearLine(TerminalLine &l, int from, int to, const TerminalCell &fill)
{
    // libvterm can hand over an empty or reversed span (an erase on a
    // double-width line after the grid narrowed).
    from = std::clamp(from, 0, int(l.cells.size()));
    to = std::clamp(to, from, int(l.cells.size()));
    if (from == to)
        return;
    if (fill == TerminalCell{}) {
        if (from < l.used)
            std::memset(static_cast<void *>(l.cells.data() + from), 0, sizeof(TerminalCell) * (std::min(to, l.used) - from));
        if (to >= l.used)
            l.used = std::min(l.used, from);
    } else {
        std::fill(l.cells.begin() + from, l.cells.begin() + to, fill);
        l.used = std::max(l.used, to);
    }
    if (!l.marks.empty())
        std::erase_if(l.marks, [&](const auto &m) { return m.first >= from && m.first < to; });
}

void TerminalScreen::erase(TerminalRect rect, bool selective)
{
    const TerminalCell fill = blank();
    if (selective) {
        for (int r = std::max(rect.startRow, 0); r < std::min(rect.endRow, m_rows); ++r) {
            TerminalLine &l = current().at(r);
            const int from = std::clamp(rect.startColumn, 0, m_columns);
            const int to = std::clamp(rect.endColumn, from, m_columns);
            for (int col = from; col < to; ++col) {
                TerminalCell &c = l.cells[std::size_t(col)];
                if (c.attributes & TerminalCell::Protected)
                    continue;
                if (c.attributes & TerminalCell::Combining)
                    std::erase_if(l.marks, [&](const auto &m) { return m.first == col; });
                c = fill;
            }
            l.used = std::max(l.used, to);
        }
        return;
    }
    for (int r = rect.startRow; r < rect.endRow; ++r) {
        TerminalLine &l = current().at(r);
        int from = std::clamp(rect.startColumn, 0, m_columns);
        int to = std::clamp(rect.endColumn, from, m_columns);
        // Never leave half of a wide character behind.
        if (from > 0 && from < m_columns && (l.cells[from].attributes & TerminalCell::WideContinuation))
            --from;
        if (to < m_columns && (l.cells[to].attributes & TerminalCell::WideContinuation))
            ++to;
        clearLine(l, from, to, fill);
    }
}

void TerminalScreen::scroll(TerminalRect rect, int n)
{
    if (m_hasSpecialLines)
        m_specialLinesDirty = true;
    forgetRow();
    Buffer &b = current();
    const int height = rect.endRow - rect.startRow;
    const TerminalCell fill = blank();
    // libvterm moves the double-width marks with the lines, and the
    // rows that come in keep the mark of the row that was there
    // before: their text wraps at that width, so they are shown so.
    if (n > 0) {
        n = std::min(n, height);
        const bool toHistory = !m_alternateActive && rect.startRow == 0;
        if (rect.startRow == 0 && rect.endRow == m_rows) {
            // The whole screen: the ring turns, nothing else moves.
            for (int i = 0; i < n; ++i) {
                if (toHistory)
                    m_history.push(b.at(0));
                const TerminalLineAttribute kept = b.at(m_rows - 1).attribute;
                if (++b.top == b.size())
                    b.top = 0;
                clearLine(b.at(m_rows - 1), 0, m_columns, fill);
                b.at(m_rows - 1).attribute = kept;
            }
            return;
        }
        if (toHistory)
            for (int i = 0; i < n; ++i)
                m_history.push(b.at(i));
        TerminalLineAttribute kept[64];
        const int keptCount = std::min(n, 64);
        for (int i = 0; i < keptCount; ++i)
            kept[i] = b.at(rect.endRow - keptCount + i).attribute;
        for (int r = rect.startRow; r < rect.endRow - n; ++r)
            std::swap(b.at(r), b.at(r + n));
        for (int r = rect.endRow - n; r < rect.endRow; ++r)
            clearLine(b.at(r), 0, m_columns, fill), b.at(r).attribute = TerminalLineAttribute::Normal;
        for (int i = 0; i < keptCount; ++i)
            b.at(rect.endRow - keptCount + i).attribute = kept[i];
    } else if (n < 0) {
        n = std::min(-n, height);
        TerminalLineAttribute kept[64];
        const int keptCount = std::min(n, 64);
        for (int i = 0; i < keptCount; ++i)
            kept[i] = b.at(rect.startRow + i).attribute;
        for (int r = rect.endRow - 1; r >= rect.startRow + n; --r)
            std::swap(b.at(r), b.at(r - n));
        for (int r = rect.startRow; r < rect.startRow + n; ++r)
            clearLine(b.at(r), 0, m_columns, fill), b.at(r).attribute = TerminalLineAttribute::Normal;
        for (int i = 0; i < keptCount; ++i)
            b.at(rect.startRow + i).attribute = kept[i];
    }
}

void TerminalScreen::scroll(int n)
{
    const TerminalRect r = m_region;
    if (r.startColumn == 0 && r.endColumn == m_columns) {
        scroll(r, n);
        return;
    }
    const int k = std::min(std::abs(n), r.endRow - r.startRow);
    if (k == 0)
        return;
    const int rows = r.endRow - r.startRow - k;
    const TerminalRect upper{r.startRow, r.startRow + rows, r.startColumn, r.endColumn};
    const TerminalRect lower{r.endRow - rows, r.endRow, r.startColumn, r.endColumn};
    if (n > 0) {
        move(upper, lower);
        erase({r.startRow + rows, r.endRow, r.startColumn, r.endColumn}, false);
    } else {
        move(lower, upper);
        erase({r.startRow, r.startRow + k, r.startColumn, r.endColumn}, false);
    }
}

void TerminalScreen::move(TerminalRect destination, TerminalRect source)
{
    if (m_hasSpecialLines)
        m_specialLinesDirty = true;
    Buffer &b = current();
    const int height = source.endRow - source.startRow;
    const int width = source.endColumn - source.startColumn;
    auto copyRow = [&](int r) {
        TerminalLine &s = b.at(source.startRow + r);
        TerminalLine &t = b.at(destination.startRow + r);
        std::vector<TerminalCell> tmp(s.cells.begin() + source.startColumn, s.cells.begin() + source.endColumn);
        std::vector<std::pair<int, std::u32string>> moved;
        for (const auto &m : s.marks)
            if (m.first >= source.startColumn && m.first < source.endColumn)
                moved.emplace_back(m.first - source.startColumn + destination.startColumn, m.second);
        std::erase_if(t.marks, [&](const auto &m) {
            return m.first >= destination.startColumn && m.first < destination.startColumn + width;
        });
        std::copy(tmp.begin(), tmp.end(), t.cells.begin() + destination.startColumn);
        t.used = std::max(t.used, destination.startColumn + width);
        t.marks.insert(t.marks.end(), moved.begin(), moved.end());
        blankSplitWide(t, destination.startColumn);
        blankSplitWide(t, destination.startColumn + width);
    };
    if (destination.startRow <= source.startRow) {
        for (int r = 0; r < height; ++r)
            copyRow(r);
    } else {
        for (int r = height - 1; r >= 0; --r)
            copyRow(r);
    }
}

// Either half of a wide character that edge (a column boundary) cuts
// through becomes a blank.
void TerminalScreen::blankSplitWide(TerminalLine &l, int edge)
{
    if (edge < 0 || edge > m_columns)
        return;
    const bool lead = edge > 0 && (l.cells[std::size_t(edge - 1)].attributes & TerminalCell::Wide);
    const bool continuation = edge < m_columns && (l.cells[std::size_t(edge)].attributes & TerminalCell::WideContinuation);
    if (lead == continuation)
        return;
    const int column = lead ? edge - 1 : edge;
    l.cells[std::size_t(column)] = blank();
    std::erase_if(l.marks, [&](const auto &m) { return m.first == column; });
}

void TerminalScreen::shiftColumns(int n)
{
    const TerminalRect rect = m_region;
    const int left = rect.startColumn;
    const int right = rect.endColumn;
    const int width = right - left;
    if (width <= 0)
        return;
    n = std::clamp(n, -width, width);
    const TerminalCell fill = blank();
    forgetRow();
    for (int r = rect.startRow; r < rect.endRow; ++r) {
        TerminalLine &l = current().at(r);
        // Half a wide character at either edge goes first.
        auto unsplit = [&](int col) {
            if (col > 0 && col < m_columns && (l.cells[col].attributes & TerminalCell::WideContinuation)) {
                l.cells[col - 1] = fill;
                l.cells[col] = fill;
            }
        };
        unsplit(left);
        unsplit(right);
        TerminalCell *cells = l.cells.data() + left;
        if (n > 0)
            std::move(cells + n, cells + width, cells);
        else
            std::move_backward(cells, cells + width + n, cells + width);
        const int from = n > 0 ? width - n : 0;
        std::fill(cells + from, cells + from + std::abs(n), fill);
        unsplit(n > 0 ? right - n : left - n);
        for (auto it = l.marks.begin(); it != l.marks.end();) {
            if (it->first >= left && it->first < right) {
                it->first -= n;
                if (it->first < left || it->first >= right) {
                    it = l.marks.erase(it);
                    continue;
                }
            }
            ++it;
        }
        l.used = m_columns;
    }
}

int TerminalScreen::resize(int rows, int columns, int cursor)
{
    const int shift = resizeBuffer(m_main, rows, columns, !m_alternateActive ? cursor : m_rows - 1, true);
    const int alternateShift = resizeBuffer(m_alternate, rows, columns, m_alternateActive ? cursor : 0, false);
    m_rows = rows;
    m_columns = columns;
    m_top = 0;
    m_bottom = rows;
    m_right = columns;
    updateRegion();
    return m_alternateActive ? alternateShift : shift;
}

int TerminalScreen::resizeBuffer(Buffer &b, int newRows, int newColumns, int cursor, bool withHistory)
{
    forgetRow();
    markSpecialLines();
    b.linearize();
    int shift = 0;
    const int oldRows = b.size();
    if (newRows < oldRows) {
        int excess = oldRows - newRows;
        while (excess > 0 && int(b.lines.size()) > cursor + 1
               && std::all_of(b.lines.back().cells.begin(), b.lines.back().cells.end(), isBlankCell)) {
            b.lines.pop_back();
            --excess;
        }
        if (excess > 0) {
            if (withHistory)
                for (int i = 0; i < excess; ++i)
                    m_history.push(b.lines[i]);
            b.lines.erase(b.lines.begin(), b.lines.begin() + excess);
            shift = -excess;
        }
    } else if (newRows > oldRows) {
        const int add = newRows - oldRows;
        int blankBelow = 0;
        for (int r = oldRows - 1; r > cursor && std::all_of(b.lines[r].cells.begin(), b.lines[r].cells.end(), isBlankCell); --r)
            ++blankBelow;
        int pull = 0;
        if (withHistory && blankBelow == 0)
            pull = std::min<int>(add, m_history.size());
        std::vector<TerminalLine> pulled(pull);
        for (int i = pull - 1; i >= 0; --i)
            pulled[i] = m_history.takeNewest(newColumns);
        b.lines.insert(b.lines.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
        shift = pull;
        while (b.size() < newRows)
            b.lines.push_back(TerminalLine{std::vector<TerminalCell>(newColumns), {}});
    }
    for (TerminalLine &l : b.lines) {
        if (int(l.cells.size()) != newColumns) {
            l.cells.resize(newColumns);
            l.used = std::min(l.used, newColumns);
            if (newColumns > 0 && (l.cells[newColumns - 1].attributes & TerminalCell::Wide))
                l.cells[newColumns - 1] = TerminalCell{};
            std::erase_if(l.marks, [&](const auto &m) { return m.first >= newColumns; });
        }
    }
    return shift;
}

void TerminalScreen::setLineAttribute(int row, TerminalLineAttribute attribute)
{
    markSpecialLines();
    if (unsigned(row) < unsigned(m_rows))
        current().at(row).attribute = attribute;
}

bool TerminalScreen::hasSpecialLines()
{
    if (m_specialLinesDirty) {
        const Buffer &b = current();
        m_hasSpecialLines = std::any_of(b.lines.begin(), b.lines.end(),
                                        [](const TerminalLine &l) { return l.attribute != TerminalLineAttribute::Normal; });
        m_specialLinesDirty = false;
    }
    return m_hasSpecialLines;
}

} // namespace TermKitDetail
