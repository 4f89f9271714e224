#pragma once
// Internal to termkit: the alpha masks of characters in one font at one cell
// size, shared by every view that draws with that font, so that a second
// tab does not rasterise the same glyphs again.
//
// A cell is as tall as the font's line spacing (its ascent and descent in
// whole pixels); a mask covers its cells, and keeps apart the ink that
// reaches above or below them (stacked accents over capitals, Ấ Ǻ), which
// the renderer draws over the neighbouring rows. A glyph from a fallback
// font that is wider than its cells is scaled down and centred into them,
// never clipped; box-drawing and block characters (U+2500-U+259F) are drawn here, not
// taken from a font, so that their lines join across cells and rows.
//
//     auto cache = TerminalGlyphCache::forFont(font);
//     const TerminalGlyphCache::Mask &m = cache->mask(U'中', {}, 0, true, LineKind::Normal);

#include <QFont>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;

namespace TermKitDetail {

class TerminalGlyphCache
{
public:
    // How a line shows its characters: double-width lines draw each cell at
    // twice its width, double-height lines the top or bottom half of a
    // character twice as large.
    enum class LineKind : quint8 { Normal, DoubleWidth, DoubleHeightTop, DoubleHeightBottom };

    struct Mask {
        int width = 0; // in pixels
        bool empty = true;
        std::vector<quint8> alpha;
        int firstInkRow = 0; // rows outside [firstInkRow, endInkRow) are empty
        int endInkRow = 0;
        // Ink outside the cell, on lines with no double size: `above` rows
        // over it (the farthest first), then `below` rows under it.
        int above = 0;
        int below = 0;
        std::vector<quint8> outside;
        // The mask already blended with the colour pair it was last drawn
        // in twice running: a run of same-coloured text is copied, not mixed.
        quint64 lastColours = 0;
        quint64 tileColours = 0;
        std::vector<quint32> tile;
    };

    // The cache of this font (its four styles: regular, bold, italic, bold
    // italic), made when no view holds one.
    static std::shared_ptr<TerminalGlyphCache> forFont(const QFont &font);

    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int ascent() const { return m_ascent; }
    const QFont &font(int style) const { return m_fonts[style]; }

    // text: the character with its combining marks, or empty for c alone.
    // A reference stays valid until generation() changes.
    Mask &mask(char32_t c, const QString &text, int style, bool wide, LineKind kind);
    std::size_t size() const { return m_masks.size() + std::size_t(m_textMasks.size()); }
    // Changes whenever masks are dropped (the cache is bounded).
    quint64 generation() const { return m_generation; }

    static bool drawsItself(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

    explicit TerminalGlyphCache(const QFont &font);

private:
    Mask make(char32_t c, const QString &text, int style, bool wide, LineKind kind);
    bool drawIdeograph(QPainter &p, char32_t c, int style);

    QFont m_fonts[4];
    QRawFont m_ownFonts[4]; // what each style is drawn with when it has the glyph
    QRawFont m_ideographFonts[4][2]; // what draws ideographs and Hangul, each style
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    quint64 m_generation = 0;
    std::unordered_map<quint64, Mask> m_masks;
    QHash<QString, Mask> m_textMasks; // characters with combining marks
    QImage m_scratch;
};

} // namespace TermKitDetail
