#pragma once
// Internal to termkit: the lines that left the top of the main screen, at
// most a limit of them, the oldest going first. Each is packed into one
// allocation (its attribute runs, then one code point per cell in UTF-8,
// the second half of a wide character a byte that UTF-8 never holds)
// without its trailing blanks, and comes back out cell for cell: text,
// colours, attributes, wide characters, combining marks and the line's
// DECDWL/DECDHL attribute. A value past Unicode comes back as U+FFFD.
//
//     TerminalScrollback history(10000);
//     history.push(line);                      // scrolled off the top
//     history.unpack(0, columns, cells, &marks); // the newest line
//     TerminalLine back = history.takeNewest(columns); // a grown grid takes it back

#include "TerminalLine.h"

#include <QtGlobal>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace TermKitDetail {

class TerminalScrollback
{
public:
    using Marks = std::vector<std::pair<int, std::u32string>>;

    explicit TerminalScrollback(int limit) : m_limit(limit) {}

    int size() const { return int(m_lines.size()); }
    // Lines ever pushed, evicted ones included; takeNewest counts back down.
    quint64 pushedCount() const { return m_pushed; }

    void push(const TerminalLine &line);
    // Line fromNewest (0: the newest) as width cells: a shorter line is
    // padded with blanks, a longer one cut, never leaving half of a wide
    // character. Its combining marks are appended to marks when given.
    void unpack(int fromNewest, int width, std::vector<TerminalCell> &out, Marks *marks) const;
    TerminalLineAttribute attribute(int fromNewest) const;
    // Removes the newest line and returns it as width cells.
    TerminalLine takeNewest(int width);

private:
    struct Run {
        std::uint16_t start;
        std::uint16_t attributes;
        TerminalColor foreground;
        TerminalColor background;
    };
    struct Packed {
        std::unique_ptr<char[]> data;
        std::uint32_t textBytes = 0;
        std::uint32_t capacity = 0;
        std::uint16_t runCount = 0;
        TerminalLineAttribute attribute = TerminalLineAttribute::Normal;
        std::unique_ptr<Marks> marks; // rare

        const Run *runs() const { return reinterpret_cast<const Run *>(data.get()); }
        const char *text() const { return data.get() + runCount * sizeof(Run); }
    };
    const Packed &at(int fromNewest) const { return m_lines[m_lines.size() - 1 - std::size_t(fromNewest)]; }

    int m_limit;
    std::deque<Packed> m_lines;
    quint64 m_pushed = 0;
    std::vector<Run> m_runScratch;
    std::vector<char> m_textScratch;
};

} // namespace TermKitDetail
