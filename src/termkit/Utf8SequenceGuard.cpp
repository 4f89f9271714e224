#include "Utf8SequenceGuard.h"

#include "TerminalGrammar.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace TermKitDetail {

using TermKitDetail::TerminalGrammar::isContinuation;
using TermKitDetail::TerminalGrammar::utf8Length;

namespace {

// The first byte from 0x80 on at or after p.
const char *findHigh(const char *p, const char *end)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            break;
        p += 8;
    }
    while (p < end && !(static_cast<unsigned char>(*p) & 0x80))
        ++p;
    return p;
}

} // namespace

std::string_view Utf8SequenceGuard::filter(const char *data, std::size_t length)
{
    // A held start is joined to this call's bytes; unchanged, the joined
    // bytes are handed on as they are.
    std::size_t held = 0;
    if (!m_held.empty()) {
        held = m_held.size();
        m_in = std::exchange(m_held, {});
        m_in.append(data, length);
        data = m_in.data();
        length = m_in.size();
    }
    const char *const end = data + length;
    const char *keptFrom = data; // start of the bytes not yet copied
    bool copying = false;
    const char *p = data;
    m_carried = 0;
    while ((p = findHigh(p, end)) < end) {
        const int n = utf8Length(static_cast<unsigned char>(*p));
        const char *q = p + 1;
        while (q < end && q - p < n && isContinuation(static_cast<unsigned char>(*q)))
            ++q;
        if (q - p == n && n == 2 && static_cast<unsigned char>(p[0]) == 0xc2 && static_cast<unsigned char>(p[1]) < 0xa0) {
            // A C1 control written as UTF-8 goes: libvterm would take it
            // for a glyph one column wide backwards.
            if (!copying) {
                m_out.clear();
                copying = true;
            }
            m_out.append(keptFrom, std::size_t(p - keptFrom));
            keptFrom = p = q;
            continue;
        }
        if (q - p == n) {
            if (p - data < std::ptrdiff_t(held))
                m_carried = std::size_t(n);
            p = q;
            continue;
        }
        if (!copying) {
            m_out.clear();
            copying = true;
        }
        m_out.append(keptFrom, std::size_t(p - keptFrom));
        if (q == end) {
            m_held.assign(p, std::size_t(end - p)); // the next call tells
            keptFrom = end;
            break;
        }
        if (p - data < std::ptrdiff_t(held))
            m_carried = 1;
        m_out.push_back(char(0xff));
        keptFrom = p = q;
    }
    if (!copying)
        return {data, length};
    m_out.append(keptFrom, std::size_t(end - keptFrom));
    return m_out;
}

} // namespace TermKitDetail
