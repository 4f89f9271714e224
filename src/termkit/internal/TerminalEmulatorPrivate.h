#pragma once
// Internal to termkit: what TerminalEmulator keeps, in one struct spread over
// files by the part that owns it:
//   TerminalEmulator.cpp           the public API, keys and mouse
//   TerminalEmulatorCallbacks.cpp  libvterm's state callbacks into the cells
//   TerminalEmulatorLane.cpp       the route of output: the direct lane and
//                                  the long-text path
//   TerminalEmulatorMends.cpp      the scanner's handler: the sequences the
//                                  kit mends around libvterm
//   TerminalEmulatorHalfColumn.cpp the last column of a double-width row
//                                  on a grid of odd width
// README.md beside them shows the route output takes and what each side owns.

#include "TerminalEmulator.h"
#include "TerminalOutputScanner.h"
#include "TerminalScreen.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <vterm.h>
}

struct TerminalEmulator::Private final : TermKitDetail::TerminalOutputScanner::Handler {
    Private(int rows, int columns) : rows(rows), columns(columns), screen(rows, columns, HistoryLimit) {}


    TerminalEmulator *q;
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    VTerm *widthProbe = nullptr; // a row of libvterm's own, to measure characters on
    int rows;
    int columns;
    TermKitDetail::TerminalScreen screen;

    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorVisible = true;
    bool cursorBlink = true;
    TerminalCursorShape cursorShape = TerminalCursorShape::Block;
    TerminalCursorShape defaultShape = TerminalCursorShape::Block;
    bool defaultBlink = true;
    bool reverseVideo = false;
    TerminalMouseMode mouseMode = TerminalMouseMode::None;
    QString title;

    // Collected during a feed, reported after libvterm returns.
    QByteArray pendingOutput;
    bool titlePending = false;
    bool altPending = false;
    bool bellPending = false;
    QStringList directoriesPending;

    // --- libvterm state callbacks

    static Private *self(void *user) { return static_cast<Private *>(user); }

    static int onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user);
    static int onMoveCursor(VTermPos pos, VTermPos, int visible, void *user);
    static int onScrollRect(VTermRect rect, int downward, int rightward, void *user);
    static int onMoveRect(VTermRect dest, VTermRect src, void *user);
    static int onErase(VTermRect rect, int selective, void *user);
    static int onInitPen(void *user);
    static int onSetPenAttr(VTermAttr attr, VTermValue *val, void *user);
    static int onSetTermProp(VTermProp prop, VTermValue *val, void *user);
    static int onBell(void *user);
    static int onResize(int newRows, int newColumns, VTermPos *delta, void *user);
    static int onSetLineInfo(int row, const VTermLineInfo *info, const VTermLineInfo *, void *user);
    static int onOsc(const char *command, size_t length, void *user);
    static void onOutput(const char *bytes, size_t length, void *user);
    void flush();
    void applyCursorStyle();
    static const VTermStateCallbacks &stateCallbacks();
    static TerminalLineAttribute attributeOf(const VTermLineInfo &info);
    static const char *markSequence(TerminalLineAttribute attribute);
    static const VTermParserCallbacks &fallbackCallbacks();

    // --- sequences mended around libvterm's state layer
    //
    // The child's output is scanned for the few sequences libvterm 0.1.4 gets wrong
    // against xterm. Everything else goes to libvterm in as few writes as
    // possible; a sequence of interest splits the write where the kit must
    // act before or after it, or is answered in its place. A sequence cut
    // by the end of a chunk is held back and scanned whole with the next.

    struct Charsets {
        std::array<char, 4> designation{'B', 'B', 'B', 'B'}; // G0..G3: 'B' ASCII, '0' line drawing, 'A' UK
        std::uint8_t left = 0;                                // the set shifted into GL
        std::uint8_t right = 1;                               // ... and GR
        friend bool operator==(const Charsets &, const Charsets &) = default;
    };
    // An internal mark for Latin-1 as a 96-character set (ESC - A and so on).
    // The character sets are the kit's: libvterm is told none of them and
    // keeps its own UTF-8 for G0..G3 (once given a set, it reads ASCII apart
    // from the combining marks after it); the kit turns the bytes of a set
    // other than ASCII into their characters before libvterm sees them.
    static constexpr char Latin1Set = 'a';
    // What DECSC keeps, as xterm does: one for each screen.
    struct SavedCursor {
        bool valid = false;
        int row = 0;
        int column = 0;
        TerminalCell pen;
        Charsets charsets;
        bool originMode = false;
        bool wrapPending = false;
    };
    enum class ProtectMode : std::uint8_t { Off, Dec, Iso };
    using Sequence = TermKitDetail::TerminalOutputScanner::Sequence;
    // The finals of control sequences the kit acts on, as bits from 0x40:
    // 'L' 'M' 'c' 'h' 'l' 'm' 'n' 'p' 'q' 'r' 's' 't' 'u'; 'J' 'K' 'X'
    // only after SPA.
    static constexpr quint64 InterestingFinals = (1ull << ('L' - 0x40)) | (1ull << ('M' - 0x40))
        | (1ull << ('c' - 0x40)) | (1ull << ('h' - 0x40)) | (1ull << ('l' - 0x40)) | (1ull << ('m' - 0x40))
        | (1ull << ('n' - 0x40)) | (1ull << ('p' - 0x40)) | (1ull << ('q' - 0x40)) | (1ull << ('r' - 0x40))
        | (1ull << ('s' - 0x40)) | (1ull << ('t' - 0x40)) | (1ull << ('u' - 0x40));
    static constexpr quint64 EraseFinals = (1ull << ('J' - 0x40)) | (1ull << ('K' - 0x40)) | (1ull << ('X' - 0x40));
    static constexpr quint64 EveryFinal = ~0ull;
    // The longest DECSTBM parameters the kit reads itself (the scanner's
    // bound too); a longer one is libvterm's alone.
    static constexpr std::ptrdiff_t MarginParameterBytes = 16;
    // Titles pushed by CSI 22 t; xterm keeps ten.
    static constexpr std::size_t MaxSavedTitles = 10;

    // What the mends keep of the child's modes and requests, beside
    // libvterm's own state; a reset clears what resetTracking names.
    struct Mends {
        Charsets charsets;
        std::array<SavedCursor, 2> saved; // main, alternate
        bool translating = false;         // GL holds a set other than ASCII
        std::uint8_t singleShift = 0;     // SS2 or SS3 pending for a Latin-1 set
        ProtectMode protectMode = ProtectMode::Off;
        bool isoErase = false;      // an ED or EL after SPA is being run
        bool keepAlternate = false; // mode 47 shows the alternate screen as it was
        bool originMode = false;    // DECOM
        bool insertMode = false;    // IRM
        bool eightBitControls = false;
        char oscTerminator = 0x07;  // of the colour query being answered
        std::vector<QString> savedTitles; // the newest last
        // The mouse report's form: 1005, 1006, 1015, or 0 for X10's bytes.
        int mouseEncoding = 0;
        // X10's mouse mode (9), which libvterm does not know: presses alone.
        bool x10Mouse = false;
        bool localEcho = false;  // SRM reset
        bool echoed = false;     // typed bytes were echoed: changed() is due
        quint64 scrollRects = 0; // counts libvterm's scroll requests
        // The last glyph libvterm put, for CSI b and the marks after it.
        bool repeatable = false; // it has a width CSI b can step by
        quint64 glyphCount = 0;  // glyphs libvterm has put
        VTermPos lastGlyph{};    // ... and where the last one went
        int lastGlyphWidth = 1;
        bool rejoining = false;  // libvterm is given it again, to join marks to it
        // A double-width row on a grid of odd width: see halfColumn().
        bool halfColumns = false;
        bool glyphInHalfColumn = false; // the last glyph is the kit's, drawn there
    };
    Mends mends;
    TerminalColorScheme colours = TerminalColorScheme::standard(); // what colour queries are answered with

    TermKitDetail::TerminalOutputScanner scanner{*this};
    Sequence seq; // the one being acted on

    // --- the direct lane
    //
    // Most output is text, line ends, SGR, cursor moves and erases. While
    // nothing unusual is in force (no insert mode, margins, origin mode,
    // other character sets or double-width lines, autowrap on) the kit runs
    // those itself, a byte at a time straight into the cells, as libvterm
    // would. Anything else stops the lane at that sequence or character:
    // libvterm is brought up to date (the pen, the last glyph, the cursor
    // and a pending wrap) and the scanner takes that one piece, after which
    // the lane goes on. libvterm is in step again after every write.
    //
    // The rule for when the kit draws cells itself, checked in two places:
    //   laneState() Ready  the lane runs whole pieces, so nothing may be in
    //                      force that changes any of them: insert mode, left
    //                      and right margins, origin mode, autowrap off, LNM,
    //                      a set other than ASCII in GL or a single shift,
    //                      a double-width line, a piece the scanner holds;
    //                      and libvterm's pending wrap must be known.
    //   plainText          inside a write the scanner takes (the lane waiting,
    //                      modal or switched off), a run of plain characters
    //                      within one row, while the scanner reads text as
    //                      text (no set other than ASCII, no single shift).
    //                      libvterm still takes the run's first character,
    //                      so the wrap, the margins and origin mode stay its;
    //                      only what changes where text lands within the row
    //                      bars it: insert mode, left and right margins, a
    //                      double-width line.
    // setDirectLaneEnabled(false) stops the lane, not plainText.
    struct Lane {
        int row = 0;
        int column = 0;
        bool pendingWrap = false; // a glyph at the edge waits for the next one to wrap
        bool dirty = false;       // libvterm is behind the lane
        bool drew = false;        // ... and must be shown the last glyph
        bool penChanged = false;  // ... and the pen
        bool penReset = false;    // ... which was reset on the way
        TerminalCell startPen;    // the pen libvterm has
        std::uint32_t last = 0;
        int lastRow = 0;
        int lastColumn = 0;
        std::string margins; // the last DECSTBM, for libvterm
        // The fields above hold for one run; these across runs.
        bool enabled = true;             // off for comparisons: see the rule above
        bool replaying = false;          // libvterm is shown glyphs the lane drew
        bool feedStart = false;          // nothing of this write has been run yet
        bool pendingWrapMaybe = false;   // libvterm may have a wrap pending
        bool pendingWrapUnknown = false; // not known since a resize
        bool autowrap = true;            // DECAWM
        bool newlineMode = false;        // LNM
        bool pendingSingleShift = false; // SS2 or SS3 for libvterm's next glyph
        bool marksStale = false;         // libvterm's double-width marks are not the screen's
        bool givingMarks = false;        // ... and is being told them: the screen keeps its own
    };
    enum class LaneState { Ready, Waiting, Modal };
    Lane lane;

    LaneState laneState();
    void output(const char *data, std::size_t length);
    void laneLineFeed();
    void laneDrew(std::uint32_t c, int width);
    void laneAscii(const char *from, const char *to);
    const char *runLane(const char *p, const char *const end);
    const char *laneControlSequence(const char *p, const char *end);
    bool laneAttributes(const int *args, int count);
    static QByteArray penChange(const TerminalCell &from, const TerminalCell &to, bool reset);
    static std::size_t appendPosition(char *out, int row, int column);
    void syncLibvterm();
    void resetTracking(bool hard);
    void updateCharacterSets();

    void feedTo(const char *upTo) { scanner.passTo(upTo); }
    void inject(const char *bytes) { scanner.inject(bytes); }
    void toLibvterm(const char *bytes, std::size_t length) { scanner.inject(bytes, length); }
    bool replaceSequence(const char *end) { return scanner.replace(end); }

    // --- the scanner's handler

    void parse(std::string_view limited, const std::vector<TermKitDetail::CsiParameterLimit::Repeat> &repeats,
               const std::vector<std::size_t> &alignments, const std::vector<std::size_t> &marks,
               const std::vector<std::size_t> &wrapEnds) override;
    std::size_t joinMarks(std::string_view limited, std::size_t at);
    static std::size_t leadingMarks(std::string_view text);
    void textWithoutAutowrap(const char *from, const char *to);
    int glyphWidth(const char *character, std::size_t length);
    void replayGlyph(int row, int column);
    void repeatLastGlyph(int count);
    void giveLineMarks();
    int rowWidth(int row) const;
    void keepCursorInside();
    void answer(const QByteArray &introducer7, char introducer8, const QByteArray &body, bool stringTerminated);
    void saveCursor();
    void restoreCursor();
    static QByteArray sgrOf(const TerminalCell &p);
    static QByteArray colourParameters(TerminalColor c, int base);
    void answerColourQuery(const QByteArray &text);
    void translate(char set, const char *from, const char *to);
    static bool translated(char set, char c, std::string &out);
    void stringEnded(char kind, const std::string &start, char terminator, const char *after) override;
    void text(const char *from, const char *to, const char *bufferEnd) override;
    bool marginsPassOver(const char *params, const char *end) override;
    const char *plainText(const char *from, const char *to) override;
    static const char *simpleCharacter(const char *p, const char *end, char32_t &c, int &width);

    bool everySgrMatters() const override
    {
        return (screen.pen.attributes & (TerminalCell::Conceal | TerminalCell::Faint)) || mends.halfColumns;
    }
    quint64 interestingFinals() const
    {
        return mends.halfColumns ? EveryFinal
            : mends.protectMode == ProtectMode::Iso ? InterestingFinals | EraseFinals
                                                    : InterestingFinals;
    }

    const char *singleShifted(const char *p, const char *end);
    void shift(char c, const char *after) override;
    void escapeSequence(const Sequence &sequence, const char *end) override;
    void designate(int g, char set);
    void setProtection(bool on);
    void controlSequence(const Sequence &sequence, const char *end) override
    {
        if (mends.halfColumns) [[unlikely]]
            halfColumnSequence(sequence, end);
        else
            mendSequence(sequence, end);
    }
    void mendSequence(const Sequence &sequence, const char *end);
    void erase(const char *end);
    void decStatus(const char *end);
    void reportAnsiMode(int mode);
    void reportDecMode(const char *end);
    void windowOperation(const char *end);
    void setTitle(const QString &text);
    void privateModes(const char *end, bool set);
    void privateMode(int mode, bool set, const char *end);
    bool wrapPending();
    const char *backOntoLastGlyph() const;
    void autowrapChanged(bool set, bool wrapWasPending);

    // What DECSTBM's parameters ask for: xterm ignores the request when
    // the bottom is not below the top; libvterm takes ':' for ';' and a
    // sequence with a leader byte anywhere for no DECSTBM at all.
    // A DECSTBM as libvterm takes it: the top margin and the row below the
    // bottom one where it sets them.
    struct MarginsRequest {
        enum Kind { Set, Ignored, NotMargins } kind = NotMargins;
        int top = 0;
        int bottom = 0;
    };
    MarginsRequest marginsRequest(const char *params, const char *end) const;
    void reportPosition(bool dec);
    void penAttributes(const char *end);
    static QByteArray withoutColourSpace(const QByteArray &sgr);
    bool colourOutOfRange() const;
    static QByteArray withoutColoursOutOfRange(const QByteArray &sgr);

    void echoFrom(qsizetype typedFrom);

    // --- the half column (TerminalEmulatorHalfColumn.cpp)
    int halfColumn(int row) const;
    void updateHalfColumns();
    void toHalfColumn(int row);
    void markRow(const char *mark);
    void halfColumnText(const char *from, const char *to);
    const char *halfColumnCharacter(const char *p, const char *runEnd, VTermPos at, int half);
    const char *insertedBeforeHalfColumn(const char *p, const char *runEnd, VTermPos at, int half);
    void drawInHalfColumn(int row, int column, const char *from, const char *to, int width);
    void putInHalfColumn(int row, int column, const QString &character, int width);
    int repeatIntoHalfColumn(const QByteArray &glyph, int count);
    void halfColumnTab(const char *p);
    void halfColumnSequence(const Sequence &sequence, const char *end);
    bool marksInHalfColumn(std::string_view marks);
    bool restoredInHalfColumn(const SavedCursor &saved);
};
