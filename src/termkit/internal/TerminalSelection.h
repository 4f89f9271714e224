#pragma once
// Internal to termkit: the cells a TerminalView's user selected, by line
// number (TerminalEmulator::scrolledLineCount() + row), so that the
// selection stays on its text as output scrolls it. A word is a run of
// letters, digits, "_-./~@:%+#=" and characters past ASCII (a wide
// character with both its halves); a line selection takes whole lines.
// Output that changes a selected cell ends the selection (followOutput):
// a copy then gives nothing rather than text the user never selected.
//
//     TerminalSelection selection(emulator);
//     selection.start({line, column}, TerminalSelection::Unit::Word);
//     selection.extend({line + 2, 0});
//     const QString copied = selection.text();
//     emulator.feed(output);
//     if (!selection.followOutput()) ... // ended: repaint its highlight away

#include "TerminalEmulator.h"

#include <QString>
#include <utility>
#include <vector>

namespace TermKitDetail {

// What a selection takes: cells, whole words or whole lines.
enum class TerminalSelectionUnit { Character, Word, Line };

class TerminalSelection
{
public:
    struct Point {
        qint64 line = 0;
        int column = 0;
        friend auto operator<=>(const Point &, const Point &) = default;
    };
    using Unit = TerminalSelectionUnit;

    explicit TerminalSelection(const TerminalEmulator &emulator) : m_emulator(emulator) {}

    bool isActive() const { return m_active; }
    // The first and the last selected cell.
    std::pair<Point, Point> range() const;
    // A character selection holds nothing until it is extended.
    void start(const Point &at, Unit unit);
    // From the cells it started on to `to`, in the unit it started with.
    void extend(const Point &to);
    void selectAll();
    void clear() { m_active = false; }
    // Lines joined by "\n"; what left the scroll-back is left out.
    QString text() const;
    // After output: false when it ended the selection, by changing a
    // selected cell or by taking all of it out of the scroll-back.
    bool followOutput();

private:
    // The selected cells on the screen as they were selected.
    struct Cells {
        qint64 line = 0;
        int column = 0;
        std::vector<TerminalCell> cells;
        QString text;
    };
    void noteCells();

    const TerminalEmulator &m_emulator;
    bool m_active = false;
    Unit m_unit = Unit::Character;
    Point m_anchorStart;
    Point m_anchorEnd;
    Point m_start;
    Point m_end;
    std::vector<Cells> m_cells;
    std::vector<TerminalCell> m_scratch;
};

} // namespace TermKitDetail
