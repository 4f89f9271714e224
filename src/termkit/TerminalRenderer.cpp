#include "TerminalRenderer.h"

#include <cmath>
#include <cstring>

namespace TermKitDetail {

namespace {

constexpr std::uint16_t Decorations = TerminalCell::Underline | TerminalCell::DoubleUnderline | TerminalCell::Strike;

inline quint32 rgb(const QColor &c)
{
    return 0xff000000u | (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
}

// The mask's coverage mixes foreground into background.
inline quint32 blend(quint32 fg, quint32 bg, quint32 coverage)
{
    const quint32 a = coverage + (coverage >> 7); // 0..256
    const quint32 na = 256 - a;
    const quint32 rb = (((fg & 0xff00ff) * a + (bg & 0xff00ff) * na) >> 8) & 0xff00ff;
    const quint32 g = (((fg & 0x00ff00) * a + (bg & 0x00ff00) * na) >> 8) & 0x00ff00;
    return 0xff000000u | rb | g;
}

inline quint64 mix(quint64 h, quint64 v)
{
    h ^= v;
    h *= 0x100000001b3ull;
    return h ^ (h >> 29);
}

} // namespace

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

TerminalRenderer::Mask &TerminalRenderer::maskFor(char32_t c, const QString &text, int style, bool wide)
{
    if (!text.isEmpty())
        return m_glyphs->mask(c, text, style, wide, TerminalGlyphCache::LineKind::Normal);
    const quint64 key = (quint64(c) << 3) | (quint64(style) << 1) | (wide ? 1 : 0);
    RecentMask &recent = m_recentMasks[(key ^ (key >> 13)) % m_recentMasks.size()];
    if (recent.key == key && m_glyphGeneration == m_glyphs->generation())
        return *recent.mask;
    Mask &mask = m_glyphs->mask(c, text, style, wide, TerminalGlyphCache::LineKind::Normal);
    if (m_glyphGeneration != m_glyphs->generation()) {
        m_glyphGeneration = m_glyphs->generation();
        forgetRecentMasks();
    }
    recent = {key, &mask};
    return mask;
}

const quint32 *TerminalRenderer::shadesFor(quint32 fg, quint32 bg)
{
    // Most cells share a few colour pairs: their 256 mixes are kept in a
    // small direct-mapped table.
    const quint64 key = (quint64(fg) << 32) | bg;
    Shades &slot = m_shades[(key ^ (key >> 29) ^ (key >> 41)) % m_shades.size()];
    if (!slot.valid || slot.key != key) {
        for (quint32 a = 0; a < 256; ++a)
            slot.colors[a] = blend(fg, bg, a);
        slot.key = key;
        slot.valid = true;
    }
    return slot.colors.data();
}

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

const QImage &TerminalRenderer::render(const TerminalEmulator &emulator, int scrollOffset, const Colors &colors,
                                       const Selection &selection)
{
    const int rows = emulator.rows();
    const int columns = emulator.columns();
    const QSize size(columns * m_cellWidth, rows * m_cellHeight);
    if (m_image.size() != size) {
        m_image = QImage(size, QImage::Format_RGB32);
        invalidate();
    }
    // Reverse screen swaps the default colours only: cells with colours of
    // their own, and areas erased in a colour, keep theirs.
    const bool reverseScreen = emulator.isReverseVideo();
    m_selectionForeground = rgb(colors.selectionForeground);
    m_selectionBackground = rgb(colors.selectionBackground);
    m_defaultForeground = rgb(reverseScreen ? colors.background : colors.foreground);
    m_defaultBackground = rgb(reverseScreen ? colors.foreground : colors.background);
    quint64 state = mix(0xcbf29ce484222325ull, m_defaultForeground);
    state = mix(state, m_defaultBackground);
    state = mix(state, rgb(colors.selectionForeground));
    state = mix(state, rgb(colors.selectionBackground));
    for (std::size_t i = 0; i < m_paletteRgb.size(); ++i) {
        m_paletteRgb[i] = rgb((*colors.palette)[i]);
        state = mix(state, m_paletteRgb[i]);
    }
    if (state != m_stateHash) {
        m_stateHash = state;
        invalidate();
    }
    if (int(m_rowHashes.size()) != rows || m_drawnCells.size() != std::size_t(rows) * columns) {
        m_rowHashes.assign(rows, 0);
        m_drawnCells.assign(std::size_t(rows) * columns, TerminalCell{});
        m_drawnUsable.assign(rows, 0);
    }

    const qint64 topLine = qint64(emulator.scrolledLineCount()) - scrollOffset;
    bool drewBlink = false;
    for (int r = 0; r < rows; ++r) {
        const qint64 line = topLine + r;
        const auto cells = emulator.line(r - scrollOffset, m_scratch);
        quint64 h = 0x84222325cbf29ce4ull;
        const auto *words = reinterpret_cast<const quint64 *>(cells.data());
        const std::size_t count = cells.size() * sizeof(TerminalCell) / sizeof(quint64);
        std::uint16_t present = 0;
        for (std::size_t i = 0; i < count; ++i)
            h = mix(h, words[i]);
        for (const TerminalCell &c : cells)
            present |= c.attributes;
        const bool combining = present & TerminalCell::Combining;
        const bool blinking = present & TerminalCell::Blink;
        if (blinking) {
            drewBlink = true;
            h = mix(h, m_blinkHidden ? 0xb1 : 0xb2);
        }
        const bool inSelection = selection.active && line >= selection.fromLine && line <= selection.toLine;
        if (inSelection) {
            h = mix(h, line == selection.fromLine ? quint64(selection.fromColumn) + 1 : 0);
            h = mix(h, line == selection.toLine ? quint64(selection.toColumn) + 1 : 0);
            h = mix(h, 0x5e1ec7);
        }
        const TerminalLineAttribute attribute = emulator.lineAttribute(r - scrollOffset);
        if (attribute != TerminalLineAttribute::Normal)
            h = mix(h, quint64(attribute) + 0xd0);
        h |= 1; // never 0, the hash of an undrawn row
        if (!combining && m_rowHashes[r] == h)
            continue;
        m_rowHashes[r] = combining ? 0 : h;
        if (attribute != TerminalLineAttribute::Normal) [[unlikely]] {
            drawDoubleRow(emulator, r, cells, line, selection, attribute);
            m_drawnUsable[r] = 0;
            continue;
        }
        TerminalCell *drawn = m_drawnCells.data() + std::size_t(r) * columns;
        const bool sameShape = int(cells.size()) == columns;
        const bool diff = m_drawnUsable[r] && sameShape && !inSelection && !combining && !blinking;
        drawRow(emulator, r, cells, line, colors, selection, diff ? drawn : nullptr);
        if (sameShape)
            std::copy(cells.begin(), cells.end(), drawn);
        m_drawnUsable[r] = sameShape && !inSelection && !combining;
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
    for (int y = 0; y < m_cellHeight; ++y)
        std::fill_n(top + std::size_t(y) * stride, imageWidth, m_defaultBackground);
    const int row = int(line - qint64(emulator.scrolledLineCount()));
    for (int col = 0; col < columns && 2 * col * m_cellWidth < imageWidth; ++col) {
        const TerminalCell &c = cells[col];
        const std::uint16_t a = c.attributes;
        if (a & TerminalCell::WideContinuation)
            continue;
        const bool wide = (a & TerminalCell::Wide) && col + 1 < columns;
        const bool bold = a & TerminalCell::Bold;
        auto [fg, bg] = coloursOf(c);
        const bool selected = selection.active && line >= selection.fromLine && line <= selection.toLine
            && !(line == selection.fromLine && col < selection.fromColumn) && !(line == selection.toLine && col > selection.toColumn);
        if (selected) {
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
            const int y = kind == Kind::DoubleWidth ? m_ascent + 1 : 2 * (m_ascent + 1) - m_cellHeight;
            if (y >= 0 && y < m_cellHeight)
                std::fill_n(top + std::size_t(y) * stride + x0, width, fg);
        }
        if (kind == Kind::DoubleWidth && (a & TerminalCell::Strike))
            std::fill_n(top + std::size_t(m_cellHeight / 2) * stride + x0, width, fg);
    }
}

void TerminalRenderer::drawRow(const TerminalEmulator &emulator, int viewRow, std::span<const TerminalCell> cells,
                               qint64 line, const Colors &colors, const Selection &selection,
                               const TerminalCell *previous)
{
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
        if (col > 0 && (previous[col - 1].attributes & TerminalCell::Wide))
            return 0;
        if (c.attributes & TerminalCell::Wide) {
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
    auto selected = [&](int col) {
        if (!selection.active || line < selection.fromLine || line > selection.toLine)
            return false;
        if (line == selection.fromLine && col < selection.fromColumn)
            return false;
        if (line == selection.toLine && col > selection.toColumn)
            return false;
        return true;
    };
    const int row = int(line - qint64(emulator.scrolledLineCount()));

    for (int col = 0; col < columns; ++col) {
        if (const int keep = unchanged(col)) {
            col += keep - 1;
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
        const bool blank = c.character == 0 || c.character == U' ' || (a & TerminalCell::WideContinuation) || concealed;
        if (blank && !wide && (concealed || !(a & Decorations))) {
            // Blanks that look the same are filled as one span.
            const bool sel = selected(col);
            const std::uint16_t look = a & ~TerminalCell::WideContinuation;
            int end = col + 1;
            while (end < columns) {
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
            const int w = std::min(width, mask.width);
            const quint64 colours = (quint64(fg) << 32) | bg;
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

} // namespace TermKitDetail
