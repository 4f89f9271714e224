#pragma once
// Internal to termkit: draws an emulator's grid into an image of its own.
//
// Each character is kept once as an alpha mask of its cell (in the glyph
// cache that every view with the same font shares) and blended with
// the cell's colours straight into the image: no text shaping per frame, and
// the cost of a frame depends on the cells, not on how colourful they are.
// A row whose cells, colours and selection did not change since the last
// frame is not drawn again. Ink that reaches out of a row's cells (a stacked
// accent over a capital) is laid over the row above or below it, and laid
// again whenever that row is drawn.

#include "TerminalEmulator.h"
#include "TerminalGlyphCache.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <array>
#include <memory>
#include <vector>

namespace TermKitDetail {

class TerminalRenderer
{
public:
    struct Selection {
        bool active = false;
        qint64 fromLine = 0;
        int fromColumn = 0;
        qint64 toLine = 0;
        int toColumn = 0;
    };
    struct Colors {
        QColor foreground;
        QColor background;
        QColor selectionForeground;
        QColor selectionBackground;
        const std::array<QColor, 256> *palette = nullptr;
    };

    void setFont(const QFont &font);
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int ascent() const { return m_ascent; }
    const QFont &font(int style) const { return m_glyphs->font(style); }

    // Draws the visible rows (scrolled back by scrollOffset) and returns the
    // image, columns x rows cells in size.
    const QImage &render(const TerminalEmulator &emulator, int scrollOffset, const Colors &colors,
                         const Selection &selection);
    void invalidate() { m_rowHashes.clear(); }
    // Gives back the image and what each row showed: a view that is not
    // shown keeps no frame (the next render draws every row).
    void release();
    // Which rows the next render would draw, with the rows next to them
    // (which ink that reaches out of a cell covers): all of them when the
    // size or the colours changed.
    std::vector<char> rowsToDraw(const TerminalEmulator &emulator, int scrollOffset, const Colors &colors,
                                 const Selection &selection);
    // Whether the last render drew row (pixels of it changed).
    bool drewRow(int row) const { return row >= 0 && row < int(m_drawn.size()) && m_drawn[std::size_t(row)]; }
    // The image as last rendered.
    const QImage &image() const { return m_image; }
    // The character of a screen cell in the given colours (0xffRRGGBB) as the
    // grid draws it, its cell's size: a block cursor over it.
    const QImage &cellImage(const TerminalEmulator &emulator, int row, int column, quint32 foreground,
                            quint32 background);
    // Blinking cells in their off phase are drawn like concealed ones.
    void setBlinkingTextHidden(bool hidden) { m_blinkHidden = hidden; }
    // A cell's background as the last frame drew it (0xffRRGGBB).
    quint32 drawnBackground(const TerminalCell &cell) const { return coloursOf(cell).second; }
    // Whether the last frame showed a blinking cell.
    bool drewBlinkingText() const { return m_drewBlink; }

private:
    using Mask = TerminalGlyphCache::Mask;
    enum Reach : char { ReachesAbove = 1, ReachesBelow = 2 };
    // A cell of a row whose glyph reaches out of it.
    struct Overhang {
        int column = 0;
        char reach = 0;
    };
    Mask &maskFor(char32_t c, const QString &text, int style, bool wide);
    // Sets this frame's colours; false when no row of the last frame can stay.
    bool prepare(const TerminalEmulator &emulator, const Colors &colors);
    quint64 rowHash(const TerminalEmulator &emulator, int row, int scrollOffset, const Selection &selection,
                    std::span<const TerminalCell> cells, std::uint16_t &present) const;
    // previous: the cells this row showed when last drawn, whose unchanged
    // cells are left as they are; null draws every cell. overhangs: the
    // row's as last drawn, made the row's as now drawn.
    void drawRow(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells, qint64 line,
                 const Colors &colors, const Selection &selection, const TerminalCell *previous,
                 std::vector<Overhang> &overhangs);
    void drawOverhangs(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells, qint64 line,
                       const Colors &colors, const Selection &selection, bool above, bool below);
    void drawDoubleRow(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells, qint64 line,
                       const Selection &selection, TerminalLineAttribute attribute);
    quint32 resolve(TerminalColor color, bool foreground, bool bold) const;
    // Foreground and background as drawn, inverse applied.
    std::pair<quint32, quint32> coloursOf(const TerminalCell &cell) const;
    const quint32 *shadesFor(quint32 fg, quint32 bg);

    struct Shades {
        quint64 key = 0;
        bool valid = false;
        std::array<quint32, 256> colors;
    };
    std::array<Shades, 32> m_shades;
    std::shared_ptr<TerminalGlyphCache> m_glyphs;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    // A direct-mapped front for the shared cache, whose masks stay where
    // they are until its generation changes.
    struct RecentMask {
        quint64 key = ~quint64(0);
        Mask *mask = nullptr;
    };
    std::array<RecentMask, 1024> m_recentMasks;
    quint64 m_glyphGeneration = 0;
    void forgetRecentMasks() { m_recentMasks.fill({}); }
    // The colours of this frame as 0xffRRGGBB.
    quint32 m_defaultForeground = 0;
    quint32 m_defaultBackground = 0;
    quint32 m_selectionForeground = 0;
    quint32 m_selectionBackground = 0;
    std::array<quint32, 256> m_paletteRgb{};
    QImage m_image;
    QImage m_cellImage;
    std::vector<quint64> m_rowHashes;
    // Each row's cells as last drawn, where drawn without a selection or
    // combining marks: a changed row redraws only the cells that changed.
    std::vector<TerminalCell> m_drawnCells;
    std::vector<char> m_drawnUsable;
    std::vector<std::vector<Overhang>> m_overhangs; // by row, as last drawn
    std::vector<char> m_drawn;                      // by row, in the last render: how
    std::vector<char> m_firstPass;                  // and in its first pass
    std::vector<char> m_reachedOut;                 // what stuck out before it
    quint64 m_stateHash = 0;
    bool m_blinkHidden = false;
    bool m_drewBlink = false;
    std::vector<TerminalCell> m_scratch;
};

} // namespace TermKitDetail
