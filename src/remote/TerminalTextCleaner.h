#pragma once
// Removes terminal escape sequences and carriage returns from a client's
// pty output before it is stored or parsed. Stateful: a sequence cut in two
// by a read is held back until its end arrives, so no half sequence leaks
// into the text. One cleaner per run.

#include <QString>

class TerminalTextCleaner
{
public:
    // The clean text of this chunk (with what was held back from the last).
    QString feed(const QString &chunk);
    // Drops a sequence still held back, for a new run.
    void reset() { m_pending.clear(); }

    // One-shot form for a complete text.
    static QString clean(const QString &text);

private:
    QString m_pending;
};
