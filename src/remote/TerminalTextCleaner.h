#pragma once
// Removes terminal escape sequences and carriage returns from a client's
// pty output before it is stored or parsed. Stateful: a sequence cut in two
// by a read is held back until its end arrives, so no half sequence leaks
// into the text, but an escape string that never ends is given up at a line
// feed or at stringLimit characters, and a control sequence (CSI, or ESC
// with intermediates) at sequenceLimit, so none can hold back what follows
// and a held-back tail costs a bounded rescan per chunk. One cleaner per run.

#include <QString>

class TerminalTextCleaner
{
public:
    // The longest escape string (a window title, ...) waited for.
    static constexpr qsizetype stringLimit = 4096;
    // The longest control sequence waited for; real ones are a few dozen
    // characters. What came so far is dropped there, the rest is text.
    static constexpr qsizetype sequenceLimit = 256;

    TerminalTextCleaner() = default;
    // Keeps carriage returns, for a reader that takes a bare one as a
    // return to the start of the line (the prompt judgement).
    explicit TerminalTextCleaner(bool keepCarriageReturns) : m_keepCarriageReturns(keepCarriageReturns) {}

    // The clean text of this chunk (with what was held back from the last).
    QString feed(const QString &chunk);
    // Drops a sequence still held back, for a new run.
    void reset() { m_pending.clear(); }
    // Characters held back for the next chunk: never more than stringLimit.
    qsizetype heldBack() const { return m_pending.size(); }

    // One-shot form for a complete text.
    static QString clean(const QString &text);

private:
    QString m_pending;
    bool m_keepCarriageReturns = false;
};
