#include "TerminalScrollback.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace TermKitDetail {

namespace {

constexpr std::uint16_t LayoutAttributes =
    TerminalCell::Wide | TerminalCell::WideContinuation | TerminalCell::Combining;
// Marks the second half of a wide character in a packed line: a byte that
// UTF-8 never holds, so that no character can be taken for it.
constexpr char ContinuationByte = char(0xFF);
// What nextUtf8 gives for it: no character at all.
constexpr char32_t Continuation = 0xFFFFFFFF;

// Writes c at p, returns the end. A value past Unicode (libvterm decodes
// five- and six-byte forms) is kept as the replacement character.
inline char *putUtf8(char *p, char32_t c)
{
    if (c < 0x80) {
        *p++ = char(c);
    } else if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
        *p++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000 || c > 0x10FFFF) {
        if (c > 0x10FFFF)
            c = 0xFFFD;
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    } else {
        *p++ = char(0xF0 | (c >> 18));
        *p++ = char(0x80 | ((c >> 12) & 0x3F));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    return p;
}

// A character of three UTF-8 bytes and the continuation byte after it, in
// one store: a CJK character's two cells.
inline char *putWideBmp(char *p, char32_t c)
{
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint32_t word = (0xE0 | (c >> 12)) | ((0x80 | ((c >> 6) & 0x3F)) << 8) | ((0x80 | (c & 0x3F)) << 16)
            | (std::uint32_t(0xFF) << 24);
        std::memcpy(p, &word, sizeof word);
        return p + sizeof word;
    } else {
        p = putUtf8(p, c);
        *p++ = ContinuationByte;
        return p;
    }
}

// Only ever reads what putUtf8 and putWideBmp wrote.
inline char32_t nextUtf8(const char *s, std::size_t size, std::size_t &i)
{
    const unsigned char b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        return b;
    if (b == 0xFF)
        return Continuation;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> extra);
    while (extra-- > 0 && i < size)
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

} // namespace

void TerminalScrollback::push(const TerminalLine &l)
{
    int used = l.used;
    while (used > 0 && isBlankCell(l.cells[used - 1]))
        --used;
    if (int(m_runScratch.size()) < used)
        m_runScratch.resize(std::size_t(used));
    if (m_textScratch.size() < std::size_t(used) * 4 + 4)
        m_textScratch.resize(std::size_t(used) * 4 + 4);
    char *out = m_textScratch.data();
    Run *runOut = m_runScratch.data();
    const TerminalCell *const begin = l.cells.data();
    const TerminalCell *c = begin;
    const TerminalCell *const end = c + used;
    // Foreground and background side by side, compared as one word.
    static_assert(offsetof(TerminalCell, background) == offsetof(TerminalCell, foreground) + sizeof(TerminalColor));
    std::uint64_t runColours = 0;
    std::uint16_t runAttrs = 0xffff;
    while (c != end) {
        std::uint64_t colours;
        std::memcpy(&colours, &c->foreground, sizeof colours);
        const std::uint16_t attrs = c->attributes & ~LayoutAttributes;
        if (attrs != runAttrs || colours != runColours) [[unlikely]] {
            *runOut++ = {std::uint16_t(c - begin), attrs, c->foreground, c->background};
            runAttrs = attrs;
            runColours = colours;
        }
        const char32_t ch = c->character;
        if (ch - 1 < 0x7f) [[likely]] {
            *out++ = char(ch);
            ++c;
            continue;
        }
        if ((c->attributes & TerminalCell::Wide) && c + 1 != end) {
            // A wide character and its second half in one step.
            std::uint64_t secondColours;
            std::memcpy(&secondColours, &c[1].foreground, sizeof secondColours);
            if (secondColours == colours && (c[1].attributes & ~LayoutAttributes) == attrs
                && (c[1].attributes & TerminalCell::WideContinuation)) {
                if (ch - 0x800 < 0x10000 - 0x800) [[likely]] {
                    out = putWideBmp(out, ch);
                } else {
                    out = putUtf8(out, ch);
                    *out++ = ContinuationByte;
                }
                c += 2;
                continue;
            }
        }
        if (c->attributes & TerminalCell::WideContinuation)
            *out++ = ContinuationByte;
        else
            out = putUtf8(out, ch);
        ++c;
    }
    const std::size_t runCount = std::size_t(runOut - m_runScratch.data());
    // Once the scroll-back is full, the evicted line's storage is reused
    // when it is large enough and not far larger than the need; sizes
    // are rounded up so that lines of similar length can trade storage.
    Packed p;
    if (int(m_lines.size()) >= m_limit) {
        p = std::move(m_lines.front());
        m_lines.pop_front();
    }
    p.runCount = std::uint16_t(runCount);
    p.textBytes = std::uint32_t(out - m_textScratch.data());
    const std::size_t runBytes = runCount * sizeof(Run);
    const std::size_t need = runBytes + p.textBytes;
    if (p.capacity < need || p.capacity > 4 * need + 256) {
        const std::size_t size = (need + need / 2 + 31) & ~std::size_t(31);
        p.data.reset(new char[size]);
        p.capacity = std::uint32_t(size);
    }
    p.marks.reset();
    p.attribute = l.attribute;
    if (runBytes)
        std::memcpy(p.data.get(), m_runScratch.data(), runBytes);
    if (p.textBytes)
        std::memcpy(p.data.get() + runBytes, m_textScratch.data(), p.textBytes);
    if (!l.marks.empty()) {
        for (const auto &m : l.marks) {
            if (m.first >= used)
                continue;
            if (!p.marks)
                p.marks = std::make_unique<Marks>();
            p.marks->push_back(m);
        }
    }
    m_lines.push_back(std::move(p));
    ++m_pushed;
}

void TerminalScrollback::unpack(int fromNewest, int width, std::vector<TerminalCell> &out, Marks *marks) const
{
    const Packed &p = at(fromNewest);
    out.assign(width, TerminalCell{});
    const char *text = p.text();
    const Run *runs = p.runs();
    std::size_t i = 0;
    int run = 0;
    for (int col = 0; i < p.textBytes; ++col) {
        const char32_t ch = nextUtf8(text, p.textBytes, i);
        if (col >= width) {
            // A wide character whose second half is cut off goes entirely.
            if (ch == Continuation && width > 0)
                out[std::size_t(width - 1)] = TerminalCell{};
            break;
        }
        while (run + 1 < p.runCount && runs[run + 1].start <= col)
            ++run;
        TerminalCell &c = out[col];
        if (p.runCount) {
            c.attributes = runs[run].attributes;
            c.foreground = runs[run].foreground;
            c.background = runs[run].background;
        }
        if (ch == Continuation) {
            c.attributes |= TerminalCell::WideContinuation;
            if (col > 0)
                out[col - 1].attributes |= TerminalCell::Wide;
        } else {
            c.character = ch;
        }
    }
    // A wide character cut off by a narrower grid.
    if (width > 0 && (out[width - 1].attributes & TerminalCell::Wide))
        out[width - 1] = TerminalCell{};
    if (p.marks) {
        for (const auto &m : *p.marks) {
            if (m.first >= width)
                continue;
            out[m.first].attributes |= TerminalCell::Combining;
            if (marks)
                marks->push_back(m);
        }
    }
}

TerminalLineAttribute TerminalScrollback::attribute(int fromNewest) const
{
    return at(fromNewest).attribute;
}

TerminalLine TerminalScrollback::takeNewest(int width)
{
    TerminalLine line;
    unpack(0, width, line.cells, &line.marks);
    line.used = width;
    line.attribute = m_lines.back().attribute;
    m_lines.pop_back();
    --m_pushed;
    return line;
}

} // namespace TermKitDetail
