#pragma once
// Internal to termkit: draws an emulator's grid into an image of its own.
//
// Each character is kept once as an alpha mask of its cell (drawn by Qt, so
// CJK and other scripts fall back to a font that has them) and blended with
// the cell's colours straight into the image: no text shaping per frame, and
// the cost of a frame depends on the cells, not on how colourful they are.
// A row whose cells, colours and selection did not change since the last
// frame is not drawn again.

#include "TerminalEmulator.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <array>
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
    const QFont &font(int style) const { return m_fonts[style]; }

    // Draws the visible rows (scrolled back by scrollOffset) and returns the
    // image, columns x rows cells in size.
    const QImage &render(const TerminalEmulator &emulator, int scrollOffset, const Colors &colors,
                         const Selection &selection);
    void invalidate() { m_rowHashes.clear(); }

private:
    struct Mask {
        int width = 0; // in pixels: one or two cells
        bool empty = true;
        std::vector<quint8> alpha;
        int firstInkRow = 0; // rows outside [firstInkRow, endInkRow) are empty
        int endInkRow = 0;
        // The mask already blended with the colour pair it was last drawn
        // in twice running: a run of same-coloured text is copied, not mixed.
        quint64 lastColours = 0;
        quint64 tileColours = 0;
        std::vector<quint32> tile;
    };
    Mask &maskFor(char32_t c, const QString &text, int style, bool wide);
    // previous: the cells this row showed when last drawn, whose unchanged
    // cells are left as they are; null draws every cell.
    void drawRow(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells, qint64 line,
                 const Colors &colors, const Selection &selection, const TerminalCell *previous);
    quint32 resolve(TerminalColor color, bool foreground, bool bold) const;
    const quint32 *shadesFor(quint32 fg, quint32 bg);

    struct Shades {
        quint64 key = 0;
        bool valid = false;
        std::array<quint32, 256> colors;
    };
    std::array<Shades, 32> m_shades;
    QFont m_fonts[4]; // regular, bold, italic, bold italic
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    QHash<quint64, Mask> m_masks;
    // A direct-mapped front for m_masks; emptied whenever m_masks changes,
    // since an insertion may move its values.
    struct RecentMask {
        quint64 key = ~quint64(0);
        Mask *mask = nullptr;
    };
    std::array<RecentMask, 1024> m_recentMasks;
    void forgetRecentMasks() { m_recentMasks.fill({}); }
    // The colours of this frame as 0xffRRGGBB.
    quint32 m_defaultForeground = 0;
    quint32 m_defaultBackground = 0;
    std::array<quint32, 256> m_paletteRgb{};
    QHash<QString, Mask> m_textMasks; // characters with combining marks
    QImage m_image;
    std::vector<quint64> m_rowHashes;
    // Each row's cells as last drawn, where drawn without a selection or
    // combining marks: a changed row redraws only the cells that changed.
    std::vector<TerminalCell> m_drawnCells;
    std::vector<char> m_drawnUsable;
    quint64 m_stateHash = 0;
    std::vector<TerminalCell> m_scratch;
};

} // namespace TermKitDetail
