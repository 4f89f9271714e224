#pragma once
// Internal to termkit: the one pass over the child's output in front of
// libvterm's parser. It finds the escape and control sequences the kit acts
// on and hands each, whole, to its handler; everything else goes on to the
// parser (Handler::parse) in as few pieces as possible, cut to the parameter
// limit that libvterm can take (CsiParameterLimit). A sequence cut by the
// end of a write is held back and scanned whole with the next one, so the
// handler sees the same sequences however the output was split. SOS, PM
// and APC strings, which libvterm would show as text, never reach it,
// however long they are.
//
// During a call the handler decides what the parser gets of the sequence:
// passTo(end) hands it on (with everything before it), replace(end) drops
// it (it began in an earlier write when this returns false), inject() adds
// bytes of the kit's own at this point.
//
//     TerminalOutputScanner scanner(handler);
//     scanner.write(bytes, length);

#include "CsiParameterLimit.h"
#include "TerminalGrammar.h"
#include "Utf8SequenceGuard.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TermKitDetail {

class TerminalOutputScanner
{
public:
    // One escape or control sequence. For a control sequence, args holds the
    // first MaxArgs parameters; -1 stands for one left out.
    struct Sequence {
        static constexpr int MaxArgs = TermKitDetail::TerminalGrammar::MaxParameters;
        bool csi = false;
        char leader = 0;       // '?', '>', '=', '<' (CSI only)
        char intermediate = 0; // the last one
        int intermediates = 0; // how many (libvterm runs none with more than one)
        char final = 0;
        int count = 0;
        std::array<int, MaxArgs> args;
        std::uint32_t subArgs = 0; // bit i: args[i] came with ':' sub-parameters
        bool inSub = false;
        void reset()
        {
            csi = false;
            leader = intermediate = final = 0;
            intermediates = 0;
            count = 0;
            subArgs = 0;
            inSub = false;
        }
        // A parameter byte: a digit, ';', ':' or a leader.
        void add(unsigned char c);
        int arg(int i, int fallback) const { return i < count && args[i] >= 0 ? args[i] : fallback; }
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        // Bytes for the parser, with the repeat requests (CSI b) in them and
        // the offsets of the final bytes of each screen alignment test (ESC # 8),
        // of the text that may begin with a mark right after a sequence
        // (CsiParameterLimit::textAfterSequences) and of the ends of the
        // controls that end a pending wrap (wrapEndingControls).
        virtual void parse(std::string_view bytes, const std::vector<CsiParameterLimit::Repeat> &repeats,
                           const std::vector<std::size_t> &alignments, const std::vector<std::size_t> &marks,
                           const std::vector<std::size_t> &wrapEnds) = 0;
        // end: just after the sequence's final byte.
        virtual void escapeSequence(const Sequence &sequence, const char *end) = 0;
        virtual void controlSequence(const Sequence &sequence, const char *end) = 0;
        // SO or SI, in the text or inside a sequence; after: just past it.
        virtual void shift(char control, const char *after) = 0;
        // While setTextMatters(true): the text from..to, up to the next ESC,
        // SO or SI (to == bufferEnd at the end of this write).
        virtual void text(const char *from, const char *to, const char *bufferEnd) = 0;
        // A string (OSC ']', DCS 'P', ...) ended with BEL or ESC '\\'; start:
        // its first bytes (OSC only, at most MaxStringStart).
        virtual void stringEnded(char kind, const std::string &start, char terminator, const char *after) = 0;
        // DECSTBM parameters met in a run of sequences: true lets the
        // sequence go on to the parser without a call of controlSequence.
        virtual bool marginsPassOver(const char *params, const char *end) = 0;
        // Whether every SGR must be looked at, not only those that may hold
        // 2, 8, 22, 28 or sub-parameters.
        virtual bool everySgrMatters() const = 0;
        // Text from..to, printable ASCII and bytes from 0x80 on (at least
        // MinPlainText bytes, no part of a sequence, not while
        // setTextMatters(true), a UTF-8 character may be cut at either
        // end); the parser has had
        // everything before it. Returns how far the handler took care of
        // it, by drawing it itself (skipTo) or handing it on (passTo);
        // from: not at all, the parser gets it.
        virtual const char *plainText(const char *from, const char *) { return from; }
    };

    static constexpr qsizetype MaxHeldSequence = 256;
    static constexpr qsizetype MaxHeldString = 4096;
    static constexpr std::size_t MaxStringStart = 1024;
    static constexpr int MaxParameters = CsiParameterLimit::maxParameters;
    static constexpr std::ptrdiff_t MinPlainText = 16;

    explicit TerminalOutputScanner(Handler &handler) : m_handler(handler) {}

    // The one entry point.
    void write(const char *data, std::size_t length);
    void write(const QByteArray &bytes) { write(bytes.constData(), std::size_t(bytes.size())); }

    // The finals of control sequences the handler wants, as bits from 0x40.
    void setInterestingFinals(quint64 finals) { m_interesting = finals; }
    // Text goes to Handler::text, not straight on to the parser.
    void setTextMatters(bool matters) { m_textMatters = matters; }

    // For the handler, during a call.
    void passTo(const char *upTo)
    {
        if (upTo > m_fed)
            output(m_fed, std::size_t(upTo - m_fed));
        m_fed = upTo;
    }
    void passBefore() { passTo(m_start ? m_start : m_fed); }
    bool replace(const char *end)
    {
        if (!m_start)
            return false; // began in an earlier write that the parser already has
        passTo(m_start);
        // The ESC that began this one ended the sequence or string before
        // it: the parser must still see that one end.
        if (m_interrupts || !m_limit.atGround())
            inject("\x18", 1);
        m_fed = end;
        // To what comes next it was a sequence all the same.
        m_limit.setAfterGraphic(false);
        m_limit.setAfterSequence(true);
        return true;
    }
    // The output before p is taken care of (by inject, say).
    void skipTo(const char *p) { m_fed = p; }
    void inject(const char *bytes, std::size_t length) { output(bytes, length); }
    void inject(const char *bytes);
    // The current sequence's bytes, when all of them are in this write.
    std::string_view sequenceText(const char *end) const
    {
        return m_start ? std::string_view(m_start, std::size_t(end - m_start)) : std::string_view();
    }
    // The parser is between sequences: bytes of the kit's own can go in.
    bool atGround() const { return m_limit.atGround(); }
    // A cursor move came after the last glyph the parser had.
    bool wrapEnded() const { return m_limit.wrapEnded(); }
    // Whether the output so far ends with a graphic character, where the
    // parser did not see the end of it (CsiParameterLimit::setAfterGraphic).
    void setAfterGraphic(bool after) { m_limit.setAfterGraphic(after); }
    void setAfterSequence(bool after) { m_limit.setAfterSequence(after); }
    void setWrapEnded(bool ended) { m_limit.setWrapEnded(ended); }
    // Bytes held back from the last write, for its end.
    bool holding() const { return !m_held.isEmpty(); }
    // How much of the next write finishes them (or shows they are no
    // sequence): write() takes that much first, on its own.
    std::size_t heldCompletion(const char *data, std::size_t length) const;
    // Between writes: nothing held back, no sequence or string open, the
    // parser at ground. Bytes may then go to the parser past the scanner.
    bool idle() const
    {
        return m_scan == Scan::Ground && m_held.isEmpty() && m_limit.atGround() && !m_characters.holding();
    }

private:
    enum class Scan : std::uint8_t { Ground, Escape, Csi, String, StringEscape, HiddenString, HiddenStringEscape };

    void output(const char *bytes, std::size_t length)
    {
        const std::string_view characters = m_characters.filter(bytes, length);
        // A character finished from an earlier call goes on by itself, as
        // it would have ended that call's write: libvterm reads the text
        // after a non-ASCII character in the same write as UTF-8, past G0.
        const std::size_t carried = m_characters.carried();
        if (carried > 0 && carried < characters.size()) {
            parse(characters.substr(0, carried));
            parse(characters.substr(carried));
        } else {
            parse(characters);
        }
    }
    void parse(std::string_view bytes)
    {
        const std::string_view limited = m_limit.filter(bytes.data(), bytes.size());
        m_handler.parse(limited, m_limit.repeatFinals(), m_limit.alignmentFinals(), m_limit.textAfterSequences(),
                        m_limit.wrapEndingControls());
    }
    void scanAndFeed(const char *p, std::size_t length);
    const char *skipToAttention(const char *p, const char *end);
    const char *wholeSequence(const char *p, const char *end);
    void controlInSequence(unsigned char c, const char *after);
    void startSequence(const char *at, bool interrupts);
    void offerPlainText(const char *p, const char *end);
    bool interestingFinal(unsigned char f) const { return (m_interesting >> (f - 0x40)) & 1; }

    Handler &m_handler;
    Scan m_scan = Scan::Ground;
    Sequence m_seq;
    const char *m_fed = nullptr;   // output before this went to the parser
    const char *m_start = nullptr; // where the sequence being scanned began; null if not in this write
    QByteArray m_held;
    Utf8SequenceGuard m_characters;
    CsiParameterLimit m_limit;
    quint64 m_interesting = 0;
    bool m_textMatters = false;
    bool m_shiftInSequence = false;
    bool m_interrupts = false; // the current sequence's ESC ended another
    bool m_heldInterrupts = false;
    bool m_heldString = false;
    const char *m_stringFrom = nullptr; // where the string being scanned began, in this write
    char m_stringKind = 0;
    std::string m_stringStart;
};

} // namespace TermKitDetail
