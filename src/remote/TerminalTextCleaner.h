#pragma once
// Removes terminal escape sequences and carriage returns from a client's
// pty output before it is stored or parsed. Stateful: a sequence cut in two
// by a read is held back until its end arrives, so no half sequence leaks
// into the text, but an escape string that never ends is given up at a line
// feed or at stringLimit characters, so it cannot hold back what follows.
// One cleaner per run.

#include <QString>

class TerminalTextCleaner
{
public:
    // The longest escape string (a window title, ...) waited for.
    static constexpr qsizetype stringLimit = 4096;

    // The clean text of this chunk (with what was held back from the last).
    QString feed(const QString &chunk);
    // Drops a sequence still held back, for a new run.
    void reset() { m_pending.clear(); }

    // One-shot form for a complete text.
    static QString clean(const QString &text);

private:
    QString m_pending;
};
