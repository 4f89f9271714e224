#include "TerminalTextCleaner.h"

#include <algorithm>

namespace {

constexpr char16_t escape = 0x1b;
constexpr char16_t bell = 0x07;
constexpr char16_t lineFeed = u'\n';

bool isFinalByte(char16_t c) { return c >= 0x40 && c <= 0x7e; }

// Length of the sequence starting with the ESC at text[start]; 0 when it is
// not yet complete (more output will follow).
//
// Only 7-bit sequences are removed: the text is decoded UTF-8, where U+009B
// is a character of its own and not the one-byte form of ESC [.
qsizetype sequenceLength(const QString &text, qsizetype start)
{
    const qsizetype size = text.size();
    if (start + 1 >= size)
        return 0;
    const char16_t kind = text.at(start + 1).unicode();
    if (kind == u'[') {
        // CSI: parameters and intermediates, then one final byte.
        const qsizetype limit = qMin(size, start + TerminalTextCleaner::sequenceLimit);
        for (qsizetype i = start + 2; i < limit; ++i) {
            const char16_t c = text.at(i).unicode();
            if (isFinalByte(c))
                return i + 1 - start;
            // Malformed: what came so far goes, the character that broke it
            // is read again as text or as the start of the next sequence.
            if (c < 0x20 || c > 0x3f)
                return i - start;
        }
        return limit - start == TerminalTextCleaner::sequenceLimit ? limit - start : 0;
    }
    if (kind == u']' || kind == u'P' || kind == u'_' || kind == u'^' || kind == u'X') {
        // Strings (OSC, DCS, ...) end with BEL or ESC backslash. One that
        // never ends must not hold back the rest of the output, a password
        // prompt included: a line feed ends it (and stays), and so does
        // reaching the length limit.
        const qsizetype limit = qMin(size, start + TerminalTextCleaner::stringLimit);
        for (qsizetype j = start + 2; j < limit; ++j) {
            const char16_t c = text.at(j).unicode();
            if (c == bell)
                return j + 1 - start;
            if (c == lineFeed)
                return j - start;
            if (c == escape) {
                if (j + 1 >= size)
                    return 0;
                // ESC \ ends the string; any other ESC starts a new
                // sequence, as a terminal reads it.
                return text.at(j + 1) == u'\\' ? j + 2 - start : j - start;
            }
        }
        return limit - start == TerminalTextCleaner::stringLimit ? limit - start : 0;
    }
    // ESC, intermediates 0x20-0x2f, one final byte (ESC ( B, ESC =, ...).
    const qsizetype limit = qMin(size, start + TerminalTextCleaner::sequenceLimit);
    qsizetype j = start + 1;
    while (j < limit && text.at(j).unicode() >= 0x20 && text.at(j).unicode() <= 0x2f)
        ++j;
    if (j < limit)
        return j + 1 - start;
    return limit - start == TerminalTextCleaner::sequenceLimit ? limit - start : 0;
}

} // namespace

QString TerminalTextCleaner::feed(const QString &chunk)
{
    const QString text = m_pending.isEmpty() ? chunk : m_pending + chunk;
    m_pending.clear();
    // Text between sequences is copied a run at a time, and a chunk without
    // any is handed back as it is: a monitor's flood is megabytes of it.
    const QStringView view(text);
    const qsizetype size = text.size();
    const auto next = [&view, size](char16_t c, qsizetype from) {
        const qsizetype at = view.indexOf(QChar(c), from);
        return at < 0 ? size : at;
    };
    qsizetype nextEscape = next(escape, 0);
    qsizetype nextReturn = m_keepCarriageReturns ? size : next(u'\r', 0);
    QString out;
    qsizetype runStart = 0;
    while (true) {
        const qsizetype i = std::min(nextEscape, nextReturn);
        if (i == size)
            break;
        if (out.isNull())
            out.reserve(size);
        out.append(view.sliced(runStart, i - runStart));
        if (i == nextReturn) {
            runStart = i + 1;
        } else {
            const qsizetype length = sequenceLength(text, i);
            if (length == 0) {
                m_pending = text.mid(i);
                return out;
            }
            runStart = i + length;
            nextEscape = next(escape, runStart);
        }
        if (nextReturn < runStart)
            nextReturn = next(u'\r', runStart);
    }
    if (runStart == 0)
        return text;
    out.append(view.sliced(runStart));
    return out;
}

QString TerminalTextCleaner::clean(const QString &text)
{
    TerminalTextCleaner cleaner;
    QString out = cleaner.feed(text);
    // An unfinished sequence at the very end is dropped too.
    return out;
}
