/*
 * Paints a terminal's visible rows into an image that is kept between frames, so a frame costs
 * little when few cells change. setFont() supplies the glyph cache and cell size that the drawing
 * depends on and has to come first. In render(), prepare() refreshes the colours and per-row
 * state, rowHash() tells which rows differ from what was last painted, and drawRow() or
 * drawDoubleRow() paints those. Glyph ink that sticks out of its row is recorded while painting
 * and laid over the neighbours in a last pass, once they have their final background. rowsToDraw()
 * shares the same hashes to report the affected rows without painting them.
 */
#include "TerminalRenderer.h"

#include <cmath>
#include <cstring>

namespace TermKitDetail {

namespace {

// Attributes that draw a line through the cell even where it has no glyph, so drawRow() cannot
// treat such a blank as plain background.
constexpr std::uint16_t Decorations = TerminalCell::Underline | TerminalCell::DoubleUnderline | TerminalCell::Strike;

// Packs a colour in the pixel layout of Format_RGB32 with the top byte set; the alpha of the
// QColor is dropped.
inline quint32 rgb(const QColor &c)
{
    return 0xff000000u | (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
}

// The mask's coverage mixes foreground into background.
inline quint32 blend(quint32 fg, quint32 bg, quint32 coverage)
{
    // Adding the top bit stretches 255 to 256, so full coverage gives exactly the foreground and
    // zero exactly the background. White on black at coverage 128 has a = 129, and 255 * 129 >> 8
    // = 128 per channel.
    const quint32 a = coverage + (coverage >> 7); // 0..256
    const quint32 na = 256 - a;
    // Red and blue share one multiplication: the empty byte between them takes blue's fraction
    // bits, which the mask then removes. The weights add up to 256, so the sum still fits in 32
    // bits.
    const quint32 rb = (((fg & 0xff00ff) * a + (bg & 0xff00ff) * na) >> 8) & 0xff00ff;
    const quint32 g = (((fg & 0x00ff00) * a + (bg & 0x00ff00) * na) >> 8) & 0x00ff00;
    return 0xff000000u | rb | g;
}

bool isSelected(const TerminalRenderer::Selection &selection, qint64 line, int column)
{
    if (!selection.active || line < selection.fromLine || line > selection.toLine)
        return false;
    if (line == selection.fromLine && column < selection.fromColumn)
        return false;
    return !(line == selection.toLine && column > selection.toColumn);
}

// Depends on the order of the values. A multiplication carries differences upwards only, so the
// final shift folds the high bits back into the low ones.
inline quint64 mix(quint64 h, quint64 v)
{
    h ^= v;
    h *= 0x100000001b3ull;
    return h ^ (h >> 29);
}

} // namespace

// The remembered masks point into the previous glyph cache and have to go along with it. The
// explicit invalidate() matters when the new font has the same cell size, because prepare() would
// then see no change in the image size.
void TerminalRenderer::setFont(const QFont &font)
{
    m_glyphs = TerminalGlyphCache::forFont(font);
    m_cellWidth = m_glyphs->cellWidth();
    m_cellHeight = m_glyphs->cellHeight();
    m_ascent = m_glyphs->ascent();
    m_glyphGeneration = m_glyphs->generation();
    forgetRecentMasks();
    invalidate();
}

// The font, its metrics and the colours stay, so no new setFont() is needed: the next prepare()
// finds sizes that no longer match and sets up the image and row state again.
void TerminalRenderer::release()
{
    m_image = QImage();
    m_rowHashes = {};
    m_drawnCells = {};
    m_drawnUsable = {};
    m_overhangs = {};
    m_drawn = {};
    m_firstPass = {};
    m_reachedOut = {};
    m_scratch = {};
}

// Finds the mask of a glyph, first in a small direct-mapped table and then in the glyph cache.
// Cells with combining text bypass the table, since its key holds just one character. The mask
// belongs to the cache, so the reference should not be held across a change of generation.
TerminalRenderer::Mask &TerminalRenderer::maskFor(char32_t c, const QString &text, int style, bool wide)
{
    if (!text.isEmpty())
        return m_glyphs->mask(c, text, style, wide, TerminalGlyphCache::LineKind::Normal);
    // Style takes two bits (0 to 3) and width one. A narrow bold 'A' (0x41) gives 520 + 2 = 522.
    const quint64 key = (quint64(c) << 3) | (quint64(style) << 1) | (wide ? 1 : 0);
    RecentMask &recent = m_recentMasks[(key ^ (key >> 13)) % m_recentMasks.size()];
    // A different generation means the remembered pointers may no longer lead to live masks, so
    // even a matching key is not enough.
    if (recent.key == key && m_glyphGeneration == m_glyphs->generation())
        return *recent.mask;
    Mask &mask = m_glyphs->mask(c, text, style, wide, TerminalGlyphCache::LineKind::Normal);
    // The lookup itself can advance the generation. The table is forgotten before the new entry is
    // stored, or that entry would be lost with the stale ones.
    if (m_glyphGeneration != m_glyphs->generation()) {
        m_glyphGeneration = m_glyphs->generation();
        forgetRecentMasks();
    }
    recent = {key, &mask};
    return mask;
}

// Draws one cell's glyph by itself in the colours given, without looking at selection, inverse,
// decorations or blinking. The result lives in m_cellImage and is overwritten by the next call;
// the screen image is not touched.
const QImage &TerminalRenderer::cellImage(const TerminalEmulator &emulator, int row, int column, quint32 foreground,
                                         quint32 background)
{
    const TerminalCell c = emulator.cell(row, column);
    const std::uint16_t a = c.attributes;
    const bool wide = (a & TerminalCell::Wide) && column + 1 < emulator.columns();
    const QSize size((wide ? 2 : 1) * m_cellWidth, m_cellHeight);
    if (m_cellImage.size() != size)
        m_cellImage = QImage(size, QImage::Format_RGB32);
    const QString text = (a & TerminalCell::Combining) ? emulator.cellText(row, column) : QString();
    const int style = ((a & TerminalCell::Bold) ? 1 : 0) + ((a & TerminalCell::Italic) ? 2 : 0);
    const Mask &mask = maskFor(c.character, text, style, wide);
    const quint32 *shades = shadesFor(foreground, background);
    const int w = std::min(size.width(), mask.width);
    for (int y = 0; y < size.height(); ++y) {
        auto *out = reinterpret_cast<quint32 *>(m_cellImage.scanLine(y));
        // x stays 0 on a row without ink, so the fill below covers the full width; on an inked row
        // it covers what lies to the right of the mask.
        int x = 0;
        if (!mask.empty && y >= mask.firstInkRow && y < mask.endInkRow) {
            const quint8 *alpha = mask.alpha.data() + std::size_t(y) * mask.width;
            for (; x < w; ++x)
                out[x] = shades[alpha[x]];
        }
        std::fill(out + x, out + size.width(), background);
    }
    return m_cellImage;
}

// The pointer leads into a table slot that another colour pair may take over, so use it before
// calling this again.
const quint32 *TerminalRenderer::shadesFor(quint32 fg, quint32 bg)
{
    // Most cells share a few colour pairs: their 256 mixes are kept in a
    // small direct-mapped table.
    const quint64 key = (quint64(fg) << 32) | bg;
    // The foreground sits in the upper half of the key; the shifts bring its bits down so that
    // they take part in choosing the slot.
    Shades &slot = m_shades[(key ^ (key >> 29) ^ (key >> 41)) % m_shades.size()];
    if (!slot.valid || slot.key != key) {
        for (quint32 a = 0; a < 256; ++a)
            slot.colors[a] = blend(fg, bg, a);
        slot.key = key;
        slot.valid = true;
    }
    return slot.colors.data();
}

// Gives the foreground and background as shown, before any selection. Inverse is applied ahead of
// faint, so faint dims whichever colour the text ends up with. The 0xfefefe mask clears each
// channel's lowest bit to keep the shift from leaking into the next channel: white on black
// becomes 0x7f7f7f.
std::pair<quint32, quint32> TerminalRenderer::coloursOf(const TerminalCell &c) const
{
    quint32 fg = resolve(c.foreground, true, c.attributes & TerminalCell::Bold);
    quint32 bg = resolve(c.background, false, false);
    if (c.attributes & TerminalCell::Inverse)
        std::swap(fg, bg);
    // Faint: halfway to the background it is drawn on.
    if (c.attributes & TerminalCell::Faint)
        fg = 0xff000000u | (((fg & 0xfefefe) >> 1) + ((bg & 0xfefefe) >> 1));
    return {fg, bg};
}

// Reads the defaults and palette that prepare() filled in, so it gives stale colours if called
// before it. Bold lifts foreground indexes 0 to 7 by 8, so bold index 1 reads entry 9; direct
// colours and backgrounds are not brightened.
quint32 TerminalRenderer::resolve(TerminalColor color, bool foreground, bool bold) const
{
    if (color.isDefault())
        return foreground ? m_defaultForeground : m_defaultBackground;
    if (color.isIndexed()) {
        int index = color.index();
        if (bold && foreground && index < 8)
            index += 8;
        return m_paletteRgb[index];
    }
    return 0xff000000u | color.rgbValue();
}

// Brings the image, colours and per-row arrays in line with the emulator. Returns false when
// earlier drawing cannot be reused; rowsToDraw() acts on that, while render() ignores it and goes
// by the row hashes.
bool TerminalRenderer::prepare(const TerminalEmulator &emulator, const Colors &colors)
{
    const int rows = emulator.rows();
    const int columns = emulator.columns();
    const QSize size(columns * m_cellWidth, rows * m_cellHeight);
    bool usable = true;
    if (m_image.size() != size) {
        // The new image starts with undefined pixels, so each row has to be painted before it is
        // shown.
        m_image = QImage(size, QImage::Format_RGB32);
        invalidate();
        usable = false;
    }
    // Reverse screen swaps the default colours only: cells with colours of
    // their own, and areas erased in a colour, keep theirs.
    const bool reverseScreen = emulator.isReverseVideo();
    m_selectionForeground = rgb(colors.selectionForeground);
    m_selectionBackground = rgb(colors.selectionBackground);
    m_defaultForeground = rgb(reverseScreen ? colors.background : colors.foreground);
    m_defaultBackground = rgb(reverseScreen ? colors.foreground : colors.background);
    // Row hashes cover cells but not the colours they resolve to. A change of palette, default or
    // selection colour is therefore caught here, for all rows at once.
    quint64 state = mix(0xcbf29ce484222325ull, m_defaultForeground);
    state = mix(state, m_defaultBackground);
    state = mix(state, rgb(colors.selectionForeground));
    state = mix(state, rgb(colors.selectionBackground));
    for (std::size_t i = 0; i < m_paletteRgb.size(); ++i) {
        // colors.palette must point to at least as many entries as m_paletteRgb holds.
        m_paletteRgb[i] = rgb((*colors.palette)[i]);
        state = mix(state, m_paletteRgb[i]);
    }
    if (state != m_stateHash) {
        m_stateHash = state;
        invalidate();
        usable = false;
    }
    // Checked apart from the image size, because different grids can need the same pixels: 80
    // columns of 10 and 100 columns of 8 are both 800 wide. It also covers the arrays emptied by
    // release().
    if (int(m_rowHashes.size()) != rows || m_drawnCells.size() != std::size_t(rows) * columns) {
        m_rowHashes.assign(rows, 0);
        m_drawnCells.assign(std::size_t(rows) * columns, TerminalCell{});
        m_drawnUsable.assign(rows, 0);
        m_overhangs.assign(rows, {});
        usable = false;
    }
    return usable;
}

// Hashes what decides a row's look apart from font and colours, and returns the union of its
// cells' attributes in present. The text of combining cells is not included, so callers treat rows
// with Combining as changed whatever the hash says.
quint64 TerminalRenderer::rowHash(const TerminalEmulator &emulator, int row, int scrollOffset, const Selection &selection,
                                  std::span<const TerminalCell> cells, std::uint16_t &present) const
{
    const qint64 line = qint64(emulator.scrolledLineCount()) - scrollOffset + row;
    quint64 h = 0x84222325cbf29ce4ull;
    // The cells are read as raw 64-bit words, rounded down. A row must therefore fill whole words,
    // and padding bytes inside TerminalCell would become part of the hash.
    const auto *words = reinterpret_cast<const quint64 *>(cells.data());
    const std::size_t count = cells.size() * sizeof(TerminalCell) / sizeof(quint64);
    present = 0;
    for (std::size_t i = 0; i < count; ++i)
        h = mix(h, words[i]);
    for (const TerminalCell &c : cells)
        present |= c.attributes;
    // The blink phase enters just the rows that have blinking cells, so a toggle leaves the other
    // hashes alone.
    if (present & TerminalCell::Blink)
        h = mix(h, m_blinkHidden ? 0xb1 : 0xb2);
    const bool inSelection = selection.active && line >= selection.fromLine && line <= selection.toLine;
    if (inSelection) {
        // The added 1 keeps a selection starting at column 0 apart from the 0 that marks a row
        // where the selection did not start.
        h = mix(h, line == selection.fromLine ? quint64(selection.fromColumn) + 1 : 0);
        h = mix(h, line == selection.toLine ? quint64(selection.toColumn) + 1 : 0);
        h = mix(h, 0x5e1ec7);
    }
    const TerminalLineAttribute attribute = emulator.lineAttribute(row - scrollOffset);
    if (attribute != TerminalLineAttribute::Normal)
        h = mix(h, quint64(attribute) + 0xd0);
    return h | 1; // never 0, the hash of an undrawn row
}

// Tells which rows a render() with the same arguments may touch. It stores no hashes, so render()
// still finds the same rows changed afterwards.
std::vector<char> TerminalRenderer::rowsToDraw(const TerminalEmulator &emulator, int scrollOffset, const Colors &colors,
                                               const Selection &selection)
{
    const int rows = emulator.rows();
    std::vector<char> rowsDrawn(std::size_t(rows), 1);
    if (!prepare(emulator, colors))
        return rowsDrawn;
    std::fill(rowsDrawn.begin(), rowsDrawn.end(), 0);
    for (int r = 0; r < rows; ++r) {
        std::uint16_t present = 0;
        const quint64 h = rowHash(emulator, r, scrollOffset, selection, emulator.line(r - scrollOffset, m_scratch), present);
        if (!(present & TerminalCell::Combining) && m_rowHashes[std::size_t(r)] == h)
            continue;
        // Overhanging ink can force the rows directly above and below to be repainted: a change in
        // row 5 marks 4, 5 and 6.
        for (int n = std::max(0, r - 1); n <= std::min(rows - 1, r + 1); ++n)
            rowsDrawn[std::size_t(n)] = 1;
    }
    return rowsDrawn;
}

// Paints in three passes: rows whose hash changed, then rows disturbed by a neighbour's ink, then
// the overhanging ink itself. The returned image is the one kept for the next frame.
const QImage &TerminalRenderer::render(const TerminalEmulator &emulator, int scrollOffset, const Colors &colors,
                                       const Selection &selection)
{
    const int rows = emulator.rows();
    const int columns = emulator.columns();
    // Has to come first, since the code below indexes the per-row arrays that it sizes.
    prepare(emulator, colors);

    const qint64 topLine = qint64(emulator.scrolledLineCount()) - scrollOffset;
    bool drewBlink = false;
    // What each row had sticking out of its cells before this frame, and
    // how it was drawn in it.
    enum Drawn : char { Kept, Changed, Whole };
    std::vector<char> &drawn = m_drawn;
    std::vector<char> &reachedOut = m_reachedOut;
    drawn.assign(rows, Kept);
    reachedOut.assign(rows, 0);
    auto reach = [&](int r) {
        char bits = 0;
        for (const Overhang &o : m_overhangs[r])
            bits |= o.reach;
        return bits;
    };
    // Paints one row and records what the next frame may reuse. With whole set, it repaints the
    // cells that have not changed too.
    auto draw = [&](int r, const std::span<const TerminalCell> cells, bool whole) {
        const qint64 line = topLine + r;
        const TerminalLineAttribute attribute = emulator.lineAttribute(r - scrollOffset);
        // These rows are not painted cell by cell on the normal grid, so they leave neither a base
        // for comparison nor any overhang.
        if (attribute != TerminalLineAttribute::Normal) [[unlikely]] {
            drawDoubleRow(emulator, r, cells, line, selection, attribute);
            m_drawnUsable[r] = 0;
            m_overhangs[r].clear();
            drawn[r] = Whole;
            return;
        }
        const bool inSelection = selection.active && line >= selection.fromLine && line <= selection.toLine;
        std::uint16_t present = 0;
        for (const TerminalCell &c : cells)
            present |= c.attributes;
        const bool combining = present & TerminalCell::Combining;
        const bool blinking = present & TerminalCell::Blink;
        TerminalCell *previous = m_drawnCells.data() + std::size_t(r) * columns;
        const bool sameShape = int(cells.size()) == columns;
        // Equal cells do not prove equal pixels when a selection, combining text or the blink
        // phase is involved, so such rows are painted in full.
        const bool diff = !whole && m_drawnUsable[r] && sameShape && !inSelection && !combining && !blinking;
        drawRow(emulator, r, cells, line, colors, selection, diff ? previous : nullptr, m_overhangs[r]);
        if (sameShape)
            std::copy(cells.begin(), cells.end(), previous);
        // A blinking row may still serve as a base: if nothing blinks next time, the cells that
        // did have different attributes and are painted again.
        m_drawnUsable[r] = sameShape && !inSelection && !combining;
        drawn[r] = diff ? Changed : Whole;
    };
    for (int r = 0; r < rows; ++r) {
        const auto cells = emulator.line(r - scrollOffset, m_scratch);
        std::uint16_t present = 0;
        const quint64 h = rowHash(emulator, r, scrollOffset, selection, cells, present);
        const bool combining = present & TerminalCell::Combining;
        // Noted before the skip below, so blinking rows count even when they are not repainted.
        drewBlink |= bool(present & TerminalCell::Blink);
        if (!combining && m_rowHashes[r] == h)
            continue;
        // Storing 0, which no hash equals, keeps a combining row from being taken as unchanged
        // later.
        m_rowHashes[r] = combining ? 0 : h;
        // Must be read before draw() replaces the overhangs. Ink that has vanished still has to be
        // wiped from the neighbours.
        reachedOut[r] = reach(r);
        draw(r, cells, false);
    }
    // Ink that reaches out of a row lies over its neighbour's cells: the
    // neighbour is drawn whole when that ink changed, or when it was drawn
    // in part (its kept cells still hold the ink), and then the ink is laid
    // over it again.
    std::vector<char> &firstPass = m_firstPass;
    // Rows are judged by the first pass alone. A row repainted below has the same ink as before,
    // and counting it as changed would pass the repainting on from row to row.
    firstPass = drawn;
    for (int r = 0; r < rows; ++r) {
        if (drawn[r] == Whole)
            continue;
        // Looks at both old and new ink. If a glyph in the row below loses the part that rose into
        // this one, reachedOut still has the bit, and this row is painted whole to remove the
        // remains.
        const bool fromBelow = r + 1 < rows
            && ((firstPass[r + 1] != Kept && ((reachedOut[r + 1] | reach(r + 1)) & ReachesAbove))
                || (drawn[r] == Changed && (reach(r + 1) & ReachesAbove)));
        const bool fromAbove = r > 0
            && ((firstPass[r - 1] != Kept && ((reachedOut[r - 1] | reach(r - 1)) & ReachesBelow))
                || (drawn[r] == Changed && (reach(r - 1) & ReachesBelow)));
        // A partial repaint is not enough, because laying ink a second time over kept cells would
        // thicken its soft edges.
        if (fromBelow || fromAbove)
            draw(r, emulator.line(r - scrollOffset, m_scratch), true);
    }
    for (int r = 0; r < rows; ++r) {
        if (m_overhangs[r].empty())
            continue;
        // Kept neighbours still show the ink from an earlier frame, so it is laid on repainted
        // ones alone.
        const bool above = r > 0 && drawn[r - 1] != Kept;
        const bool below = r + 1 < rows && drawn[r + 1] != Kept;
        if (above || below)
            drawOverhangs(emulator, r, emulator.line(r - scrollOffset, m_scratch), topLine + r, colors, selection, above, below);
    }
    m_drewBlink = drewBlink;
    return m_image;
}

// A double-width or double-height line: each cell twice as wide, its
// glyph from a mask drawn at that size; rare enough to be drawn plainly.
void TerminalRenderer::drawDoubleRow(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells,
                                     qint64 line, const Selection &selection, TerminalLineAttribute attribute)
{
    using Kind = TerminalGlyphCache::LineKind;
    const Kind kind = attribute == TerminalLineAttribute::DoubleWidth ? Kind::DoubleWidth
        : attribute == TerminalLineAttribute::DoubleHeightTop        ? Kind::DoubleHeightTop
                                                                     : Kind::DoubleHeightBottom;
    const int columns = int(cells.size());
    const int stride = int(m_image.bytesPerLine() / 4);
    quint32 *top = reinterpret_cast<quint32 *>(m_image.scanLine(viewRow * m_cellHeight));
    const int imageWidth = m_image.width();
    // The whole strip is cleared first, so pixels that no cell reaches do not keep old content.
    for (int y = 0; y < m_cellHeight; ++y)
        std::fill_n(top + std::size_t(y) * stride, imageWidth, m_defaultBackground);
    // The row as the emulator counts it, negative in the history: view row 2 at scroll offset 5 is
    // row -3.
    const int row = int(line - qint64(emulator.scrolledLineCount()));
    // Half of the columns fit: of 80, columns 0 to 39 are drawn.
    for (int col = 0; col < columns && 2 * col * m_cellWidth < imageWidth; ++col) {
        const TerminalCell &c = cells[col];
        const std::uint16_t a = c.attributes;
        if (a & TerminalCell::WideContinuation)
            continue;
        const bool wide = (a & TerminalCell::Wide) && col + 1 < columns;
        const bool bold = a & TerminalCell::Bold;
        auto [fg, bg] = coloursOf(c);
        if (isSelected(selection, line, col)) {
            fg = m_selectionForeground;
            bg = m_selectionBackground;
        }
        const int x0 = 2 * col * m_cellWidth;
        const int width = std::min((wide ? 4 : 2) * m_cellWidth, imageWidth - x0);
        for (int y = 0; y < m_cellHeight; ++y)
            std::fill_n(top + std::size_t(y) * stride + x0, width, bg);
        const bool hidden = (a & TerminalCell::Conceal) || (m_blinkHidden && (a & TerminalCell::Blink));
        if (hidden || c.character == 0 || c.character == U' ')
            continue;
        const QString text = (a & TerminalCell::Combining) ? emulator.cellText(row, col) : QString();
        const int style = (bold ? 1 : 0) + ((a & TerminalCell::Italic) ? 2 : 0);
        const Mask &mask = m_glyphs->mask(c.character, text, style, wide, kind);
        const quint32 *shades = shadesFor(fg, bg);
        const int w = std::min(width, mask.width);
        for (int y = mask.firstInkRow; y < mask.endInkRow; ++y) {
            quint32 *out = top + std::size_t(y) * stride + x0;
            const quint8 *alpha = mask.alpha.data() + std::size_t(y) * mask.width;
            for (int x = 0; x < w; ++x)
                out[x] = shades[alpha[x]];
        }
        if (kind != Kind::DoubleHeightTop && (a & (TerminalCell::Underline | TerminalCell::DoubleUnderline))) {
            // The bottom half shows the lower part of a glyph drawn twice as high, so the doubled
            // position moves up by one cell height. With an ascent of 12 and a height of 16 that
            // is 26 - 16 = 10.
            const int y = kind == Kind::DoubleWidth ? m_ascent + 1 : 2 * (m_ascent + 1) - m_cellHeight;
            if (y >= 0 && y < m_cellHeight)
                std::fill_n(top + std::size_t(y) * stride + x0, width, fg);
        }
        if (kind == Kind::DoubleWidth && (a & TerminalCell::Strike))
            std::fill_n(top + std::size_t(m_cellHeight / 2) * stride + x0, width, fg);
    }
}

// Paints a row's cells with background, glyph and decorations, and rebuilds its list of overhangs.
// With previous given, cells that still show the right pixels are skipped; with null, all are
// painted.
void TerminalRenderer::drawRow(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells,
                               qint64 line, const Colors &colors, const Selection &selection,
                               const TerminalCell *previous, std::vector<Overhang> &overhangs)
{
    // The kept cells keep what they had sticking out; the drawn ones say anew.
    std::vector<Overhang> kept;
    kept.swap(overhangs);
    auto keep = [&](int from, int to) {
        for (const Overhang &o : kept)
            if (o.column >= from && o.column < to)
                overhangs.push_back(o);
    };
    const int columns = int(cells.size());
    // How many cells from col on still show what they show (0: draw col).
    // A cell's pixels are its own unless a wide character to its left
    // covered them; a wide character stays only with both of its halves.
    auto unchanged = [&](int col) -> int {
        if (!previous)
            return 0;
        const TerminalCell &c = cells[col];
        if (!(c == previous[col]) || (c.attributes & TerminalCell::WideContinuation))
            return 0;
        // The wide character painted over this cell too, so its pixels are wrong even though the
        // cell itself compares equal.
        if (col > 0 && (previous[col - 1].attributes & TerminalCell::Wide))
            return 0;
        if (c.attributes & TerminalCell::Wide) {
            // A wide character in the last column was painted one cell wide, so there is no second
            // half to compare.
            if (col + 1 >= columns)
                return 1;
            return cells[col + 1] == previous[col + 1] ? 2 : 0;
        }
        return 1;
    };
    const int stride = int(m_image.bytesPerLine() / 4);
    quint32 *top = reinterpret_cast<quint32 *>(m_image.scanLine(viewRow * m_cellHeight));
    const int imageWidth = m_image.width();
    const quint32 selFg = rgb(colors.selectionForeground);
    const quint32 selBg = rgb(colors.selectionBackground);
    auto selected = [&](int col) { return isSelected(selection, line, col); };
    const int row = int(line - qint64(emulator.scrolledLineCount()));

    for (int col = 0; col < columns; ++col) {
        if (const int same = unchanged(col)) {
            if (!kept.empty())
                keep(col, col + same);
            col += same - 1;
            continue;
        }
        const TerminalCell &c = cells[col];
        const std::uint16_t a = c.attributes;
        const bool wide = (a & TerminalCell::Wide) && col + 1 < columns;
        const bool bold = a & TerminalCell::Bold;
        auto [fg, bg] = coloursOf(c);
        if (selected(col)) {
            fg = selFg;
            bg = selBg;
        }
        const int x0 = col * m_cellWidth;
        const int width = std::min(wide ? 2 * m_cellWidth : m_cellWidth, imageWidth - x0);
        const bool concealed = (a & TerminalCell::Conceal) || (m_blinkHidden && (a & TerminalCell::Blink));
        // The second half of a wide character is normally skipped together with the first; one met
        // here stands alone and is painted as background.
        const bool blank = c.character == 0 || c.character == U' ' || (a & TerminalCell::WideContinuation) || concealed;
        // Concealed cells show no decorations, so they may join a span. Wide ones may not, since
        // they fill two cells.
        if (blank && !wide && (concealed || !(a & Decorations))) {
            // Blanks that look the same are filled as one span.
            const bool sel = selected(col);
            const std::uint16_t look = a & ~TerminalCell::WideContinuation;
            int end = col + 1;
            while (end < columns) {
                // The foreground is compared as well, because with inverse it is what fills the
                // cell. An unchanged cell ends the span so that the loop above can keep it and its
                // overhang.
                const TerminalCell &n = cells[end];
                if (!(n.character == 0 || n.character == U' ' || (n.attributes & (TerminalCell::WideContinuation | TerminalCell::Conceal)))
                    || (n.attributes & ~TerminalCell::WideContinuation) != look || n.background != c.background
                    || n.foreground != c.foreground || selected(end) != sel || unchanged(end))
                    break;
                ++end;
            }
            const int spanWidth = std::min((end - col) * m_cellWidth, imageWidth - x0);
            for (int y = 0; y < m_cellHeight; ++y)
                std::fill_n(top + std::size_t(y) * stride + x0, spanWidth, bg);
            col = end - 1;
            continue;
        }
        if (blank) {
            for (int y = 0; y < m_cellHeight; ++y)
                std::fill_n(top + std::size_t(y) * stride + x0, width, bg);
        } else {
            const QString text = (a & TerminalCell::Combining) ? emulator.cellText(row, col) : QString();
            const int style = (bold ? 1 : 0) + ((a & TerminalCell::Italic) ? 2 : 0);
            Mask &mask = maskFor(c.character, text, style, wide);
            // Only noted here: a neighbouring row painted later would cover ink laid now.
            if (mask.above || mask.below)
                overhangs.push_back({col, char((mask.above ? ReachesAbove : 0) | (mask.below ? ReachesBelow : 0))});
            const int w = std::min(width, mask.width);
            const quint64 colours = (quint64(fg) << 32) | bg;
            // A coloured copy of the mask is built when a glyph comes up twice running in the same
            // colours, so a pair used once does not pay for it. After that its rows are simply
            // copied.
            if (mask.tileColours != colours && mask.lastColours == colours && !mask.empty) {
                const quint32 *shades = shadesFor(fg, bg);
                mask.tile.resize(mask.alpha.size());
                for (std::size_t i = 0; i < mask.alpha.size(); ++i)
                    mask.tile[i] = shades[mask.alpha[i]];
                mask.tileColours = colours;
            }
            mask.lastColours = colours;
            if (mask.tileColours == colours && !mask.empty) {
                const quint32 *from = mask.tile.data();
                // The source advances by the full mask width even when fewer pixels are copied at
                // the right edge. The mask must hold at least m_cellHeight rows.
                for (int y = 0; y < m_cellHeight; ++y, from += mask.width) {
                    quint32 *out = top + std::size_t(y) * stride + x0;
                    std::memcpy(out, from, std::size_t(w) * sizeof(quint32));
                    if (w < width)
                        std::fill_n(out + w, width - w, bg);
                }
            } else {
                const quint32 *shades = shadesFor(fg, bg);
                for (int y = 0; y < m_cellHeight; ++y) {
                    quint32 *out = top + std::size_t(y) * stride + x0;
                    if (y < mask.firstInkRow || y >= mask.endInkRow) {
                        std::fill_n(out, width, bg);
                        continue;
                    }
                    const quint8 *alpha = mask.alpha.data() + std::size_t(y) * mask.width;
                    for (int x = 0; x < w; ++x)
                        out[x] = shades[alpha[x]];
                    if (w < width)
                        std::fill_n(out + w, width - w, bg);
                }
            }
        }
        if ((a & Decorations) && !concealed) {
            auto hline = [&](int y) {
                if (y >= 0 && y < m_cellHeight)
                    std::fill_n(top + std::size_t(y) * stride + x0, width, fg);
            };
            // With an ascent of 12 and a height of 16 the lines fall on rows 13 and 15. With an
            // ascent of 14 both are clamped to row 15 and merge.
            if (a & (TerminalCell::Underline | TerminalCell::DoubleUnderline))
                hline(std::min(m_ascent + 1, m_cellHeight - 1));
            if (a & TerminalCell::DoubleUnderline)
                hline(std::min(m_ascent + 3, m_cellHeight - 1));
            if (a & TerminalCell::Strike)
                hline(m_cellHeight / 2);
        }
        if (wide)
            ++col;
    }
}

// The ink of a row's glyphs that reaches out of their cells, laid over the
// row above and the row below as they were just drawn.
void TerminalRenderer::drawOverhangs(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells,
                                     qint64 line, const Colors &colors, const Selection &selection, bool above, bool below)
{
    const int imageWidth = m_image.width();
    const int row = int(line - qint64(emulator.scrolledLineCount()));
    // The columns were recorded by drawRow(), so cells must be the same content it painted. Blank
    // and hidden cells are not in the list and need no check here.
    for (const Overhang &o : m_overhangs[viewRow]) {
        const TerminalCell &c = cells[o.column];
        const std::uint16_t a = c.attributes;
        const bool wide = (a & TerminalCell::Wide) && o.column + 1 < int(cells.size());
        const QString text = (a & TerminalCell::Combining) ? emulator.cellText(row, o.column) : QString();
        const int style = ((a & TerminalCell::Bold) ? 1 : 0) + ((a & TerminalCell::Italic) ? 2 : 0);
        const Mask &mask = maskFor(c.character, text, style, wide);
        quint32 fg = coloursOf(c).first;
        if (isSelected(selection, line, o.column))
            fg = rgb(colors.selectionForeground);
        const int x0 = o.column * m_cellWidth;
        const int w = std::min(mask.width, imageWidth - x0);
        // Mixes with the pixel already there instead of a cell background, because the ink crosses
        // whatever the neighbour shows. That rules out the tables of shadesFor().
        auto lay = [&](const quint8 *alpha, int y) {
            quint32 *out = reinterpret_cast<quint32 *>(m_image.scanLine(y)) + x0;
            for (int x = 0; x < w; ++x)
                if (alpha[x])
                    out[x] = blend(fg, out[x], alpha[x]);
        };
        if (above && viewRow > 0) {
            const int top = viewRow * m_cellHeight - mask.above;
            for (int y = std::max(0, -top); y < mask.above; ++y)
                lay(mask.outside.data() + std::size_t(y) * mask.width, top + y);
        }
        if (below && viewRow + 1 < m_image.height() / m_cellHeight) {
            const int top = (viewRow + 1) * m_cellHeight;
            // The rows below the cell follow those above it in mask.outside, hence the offset by
            // mask.above.
            for (int y = 0; y < mask.below && top + y < m_image.height(); ++y)
                lay(mask.outside.data() + std::size_t(mask.above + y) * mask.width, top + y);
        }
    }
}

} // namespace TermKitDetail
