#include "TerminalTextCleaner.h"

namespace {

constexpr char16_t escape = 0x1b;
constexpr char16_t bell = 0x07;
constexpr char16_t csi8 = 0x9b; // the 8-bit form of ESC [

bool isFinalByte(char16_t c) { return c >= 0x40 && c <= 0x7e; }

// Length of the sequence starting at text[start]; 0 when it is not yet
// complete (more output will follow).
qsizetype sequenceLength(const QString &text, qsizetype start)
{
    const qsizetype size = text.size();
    qsizetype i = start;
    if (text.at(i) == csi8) {
        ++i;
    } else {
        if (i + 1 >= size)
            return 0;
        const char16_t kind = text.at(i + 1).unicode();
        if (kind == u'[') {
            i += 2;
        } else if (kind == u']' || kind == u'P' || kind == u'_' || kind == u'^' || kind == u'X') {
            // Strings (OSC, DCS, ...) end with BEL or ESC backslash.
            for (qsizetype j = i + 2; j < size; ++j) {
                const char16_t c = text.at(j).unicode();
                if (c == bell)
                    return j + 1 - start;
                if (c == escape) {
                    if (j + 1 >= size)
                        return 0;
                    if (text.at(j + 1) == u'\\')
                        return j + 2 - start;
                }
            }
            return 0;
        } else {
            // ESC, intermediates 0x20-0x2f, one final byte (ESC ( B, ESC =, ...).
            qsizetype j = i + 1;
            while (j < size && text.at(j).unicode() >= 0x20 && text.at(j).unicode() <= 0x2f)
                ++j;
            return j < size ? j + 1 - start : 0;
        }
    }
    // CSI: parameters and intermediates, then one final byte.
    for (; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (isFinalByte(c))
            return i + 1 - start;
        if (c < 0x20 || c > 0x3f)
            return i + 1 - start; // malformed: drop up to here rather than hold forever
    }
    return 0;
}

} // namespace

QString TerminalTextCleaner::feed(const QString &chunk)
{
    const QString text = m_pending + chunk;
    m_pending.clear();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            ++i;
        } else if (c == escape || c == csi8) {
            const qsizetype length = sequenceLength(text, i);
            if (length == 0) {
                m_pending = text.mid(i);
                break;
            }
            i += length;
        } else {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

QString TerminalTextCleaner::clean(const QString &text)
{
    TerminalTextCleaner cleaner;
    QString out = cleaner.feed(text);
    // An unfinished sequence at the very end is dropped too.
    return out;
}
