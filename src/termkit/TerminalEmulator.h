#pragma once
// TerminalEmulator: a screen model of our own, written by the kit itself for
// plain output (text, line ends, SGR, cursor moves, erases, margins, while
// no unusual mode is in force) and by libvterm's parser and state layer for
// everything else, libvterm kept in step at each hand-over. Screen rows live
// in a ring, so scrolling a full screen costs O(1) moves; lines that leave
// the top go into a compact scroll-back of HistoryLimit lines (trailing
// blanks are not stored).
//
// Rows are addressed from the top of the screen: 0 .. rows()-1 are on the
// screen, -1 .. -historySize() are the scroll-back, -1 being the newest.
// The alternate screen has no scroll-back of its own; the main screen and
// its scroll-back are kept while it is shown.
//
// Bytes for the child (answers to device-attribute and cursor-position
// requests, keys, mouse reports, pastes) come out of bytesToSend. The kit
// answers as a VT220-class terminal with colour (ESC[?62;22c, ESC[>1;100;0c),
// and answers colour queries (OSC 4, 10, 11) from setColorScheme.
//
// Where libvterm 0.1.4 departs from xterm, the kit mends it around the
// state layer; README.md beside this header lists each mend with xterm's
// behaviour and its test, and shows the route the child's output takes.
// Requests to report the title (CSI 20 t, CSI 21 t) and clipboard requests
// (OSC 52) are never answered; a title from the child is stripped of control
// characters before titleChanged reports it.

#include "TerminalCell.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <Qt>
#include <memory>
#include <span>
#include <vector>

enum class TerminalCursorShape { Block, Underline, Bar };

// What the child asked for with the mouse-tracking modes.
enum class TerminalMouseMode { None, Click, Drag, Move };

class TerminalEmulator : public QObject
{
    Q_OBJECT
public:
    static constexpr int HistoryLimit = 10000;

    explicit TerminalEmulator(int rows = 24, int columns = 80, QObject *parent = nullptr);
    ~TerminalEmulator() override;

    // Parses output of the child. Emits changed() once at the end.
    void feed(const QByteArray &bytes);
    void feed(const char *bytes, std::size_t length);

    int rows() const;
    int columns() const;
    // Keeps the scroll-back: rows that no longer fit are pushed into it,
    // rows that are added come back out of it (main screen only).
    void resize(int rows, int columns);

    int historySize() const;
    // How many lines have ever been pushed into the scroll-back, evicted ones
    // included: screen row r is line number scrolledLineCount() + r, which
    // stays with its content as the screen scrolls.
    quint64 scrolledLineCount() const;

    TerminalCell cell(int row, int column) const;
    // The character of a cell with its combining marks ("" for an empty cell
    // or a wide character's second half).
    QString cellText(int row, int column) const;
    // One row as text: empty cells become blanks, trailing blanks are cut.
    QString lineText(int row) const;
    // Columns fromColumn..toColumn (inclusive) of a row, the same way.
    QString lineText(int row, int fromColumn, int toColumn) const;
    // The cells of a row. Screen rows are returned in place; scroll-back rows
    // are unpacked into scratch (shorter rows are padded to columns()).
    std::span<const TerminalCell> line(int row, std::vector<TerminalCell> &scratch) const;

    TerminalLineAttribute lineAttribute(int row) const;

    int cursorRow() const;
    int cursorColumn() const;
    bool isCursorVisible() const;
    TerminalCursorShape cursorShape() const;
    bool isCursorBlinking() const;
    // The style the kit starts with and a reset returns to; the child may
    // change it with DECSCUSR.
    void setCursorStyle(TerminalCursorShape shape, bool blinking);

    bool isAlternateScreen() const;
    bool isReverseVideo() const;
    TerminalMouseMode mouseMode() const;
    QString title() const;

    // What colour queries are answered with; TerminalColorScheme::standard()
    // until set.
    void setColorScheme(const TerminalColorScheme &scheme);

    // Plain output (text, line ends, SGR, cursor moves, erases) is run by
    // the kit itself while no unusual mode is in force; off, everything
    // goes through libvterm but long runs of plain text in one row, which
    // the kit still draws. Both give the same screen: for comparisons.
    void setDirectLaneEnabled(bool enabled);

    // Input from the user, turned into bytes for the child (bytesToSend).
    // Returns false for a key the emulator has no bytes for.
    bool sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, bool keypad = false);
    void sendText(const QString &text);
    // Bracketed (ESC [200~ ... ESC [201~) when the child switched that mode
    // on. Controls other than tab and line ends are pasted as blanks, so a
    // paste cannot act as a key or end the bracket early.
    void paste(const QString &text);
    // Mouse events in cell coordinates (0-based); button 1 left, 2 middle,
    // 3 right, 4/5 wheel up/down. Only reported when mouseMode() asks.
    void mouseMove(int row, int column, Qt::KeyboardModifiers modifiers);
    void mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers);
    void focusIn();
    void focusOut();

Q_SIGNALS:
    void bytesToSend(const QByteArray &bytes);
    void changed();
    void titleChanged(const QString &title);
    void directoryChanged(const QString &directory); // OSC 7, control characters stripped
    void bell();
    void sizeChanged(int rows, int columns);
    void alternateScreenChanged(bool active);

private:
    struct Private;
    friend struct Private;
    std::unique_ptr<Private> d;
};
