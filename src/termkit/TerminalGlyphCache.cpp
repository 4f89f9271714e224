#include "TerminalGlyphCache.h"

#include "TerminalBoxDrawing.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace TermKitDetail {

namespace {

// Bounds the caches: a flood of distinct characters must not grow them for
// ever.
constexpr std::size_t MaxMasks = 16384;

// Scripts whose wide characters are drawn to fill two cells: they never
// need the fitting a stray wide fallback glyph gets.
bool isFullWidthScript(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Ideographs and Hangul syllables: whichever font draws one of them draws
// the others of its kind. 0 for neither, else the kind.
int ideographKind(char32_t c)
{
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x3FFFF))
        return 1;
    return c >= 0xAC00 && c <= 0xD7A3 ? 2 : 0;
}

} // namespace

std::shared_ptr<TerminalGlyphCache> TerminalGlyphCache::forFont(const QFont &font)
{
    static QHash<QString, std::weak_ptr<TerminalGlyphCache>> caches;
    const QString key = font.key();
    if (auto cache = caches.value(key).lock())
        return cache;
    for (auto it = caches.begin(); it != caches.end();)
        it = it->expired() ? caches.erase(it) : std::next(it);
    auto cache = std::make_shared<TerminalGlyphCache>(font);
    caches.insert(key, cache);
    return cache;
}

TerminalGlyphCache::TerminalGlyphCache(const QFont &font)
{
    QFont base = font;
    base.setKerning(false);
    base.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    // Whole pixels, so that every cell starts on a pixel and masks can be
    // reused anywhere on the grid. A row is the font's line spacing, as
    // other terminals take it; the few glyphs whose ink reaches beyond it
    // keep that ink apart (Mask::outside) instead of making every row taller.
    const QFontMetricsF fm(base);
    const QFontMetrics whole(base);
    m_cellWidth = std::max(1, int(std::lround(fm.horizontalAdvance(QLatin1Char('M')))));
    m_ascent = std::max(1, whole.ascent());
    m_cellHeight = m_ascent + std::max(1, whole.descent());
}

TerminalGlyphCache::Mask &TerminalGlyphCache::mask(char32_t c, const QString &text, int style, bool wide, LineKind kind)
{
    if (text.isEmpty()) {
        const quint64 key = (quint64(c) << 5) | (quint64(kind) << 3) | (quint64(style) << 1) | (wide ? 1 : 0);
        auto it = m_masks.find(key);
        if (it != m_masks.end())
            return it->second;
        if (m_masks.size() >= MaxMasks) {
            m_masks.clear();
            ++m_generation;
        }
        return m_masks.emplace(key, make(c, text, style, wide, kind)).first->second;
    }
    const QString key = text + QChar(u'0' + int(kind) * 8 + style * 2 + (wide ? 1 : 0));
    auto it = m_textMasks.find(key);
    if (it != m_textMasks.end())
        return *it;
    if (m_textMasks.size() >= qsizetype(MaxMasks))
        m_textMasks.clear();
    return *m_textMasks.insert(key, make(c, text, style, wide, kind));
}

// An ideograph's glyph straight from the font that drew the first of its
// kind: laying out the text to find that font again cost more than drawing
// the glyph. The font is found by laying out that first one as drawText
// does, so the glyphs are the ones drawText gives.
bool TerminalGlyphCache::drawIdeograph(QPainter &p, char32_t c, int style)
{
    const int kind = ideographKind(c);
    if (!kind)
        return false;
    QRawFont &font = m_ideographFonts[style][kind - 1];
    const QString s = QString::fromUcs4(&c, 1);
    if (!font.isValid()) {
        QTextLayout layout(s, m_fonts[style]);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1)
            return false;
        font = runs.first().rawFont();
    }
    if (!font.supportsCharacter(uint(c)))
        return false;
    const QList<quint32> glyphs = font.glyphIndexesForString(s);
    if (glyphs.size() != 1 || glyphs.first() == 0)
        return false;
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    p.drawGlyphRun(QPointF(0, m_ascent), run);
    return true;
}

TerminalGlyphCache::Mask TerminalGlyphCache::make(char32_t c, const QString &text, int style, bool wide, LineKind kind)
{
    const int cells = wide ? 2 : 1;
    const int width = cells * m_cellWidth; // before a double-width line doubles it
    const int height = m_cellHeight;
    const bool doubleHeight = kind == LineKind::DoubleHeightTop || kind == LineKind::DoubleHeightBottom;
    // A cell's height of room above and below it for ink that reaches out
    // of it; a line of double size keeps its glyphs inside its cells.
    const int room = kind == LineKind::Normal && !(text.isEmpty() && TerminalBoxDrawing::covers(c)) ? height : 0;
    Mask mask;
    mask.width = kind == LineKind::Normal ? width : 2 * width;
    if (m_scratch.width() < mask.width || m_scratch.height() < height + 2 * room)
        m_scratch = QImage(std::max(mask.width, 4 * m_cellWidth), 3 * height, QImage::Format_ARGB32_Premultiplied);
    // apart: the character with its first mark, then each further mark
    // on its own over it.
    auto paint = [&](bool apart) {
        m_scratch.fill(Qt::transparent);
        QPainter p(&m_scratch);
        p.translate(0, room);
        if (kind == LineKind::DoubleHeightBottom)
            p.translate(0, -height);
        if (kind != LineKind::Normal)
            p.scale(2, doubleHeight ? 2 : 1);
        if (text.isEmpty() && TerminalBoxDrawing::covers(c)) {
            TerminalBoxDrawing::draw(p, c, width, height);
        } else {
            const QString s = text.isEmpty() ? QString::fromUcs4(&c, 1) : text;
            p.setFont(m_fonts[style]);
            p.setPen(Qt::white);
            // A glyph wider than its cells keeps its size when the font
            // itself has it (a CJK font's full-width shapes, say): it is
            // centred on its cells and clipped to them, as xterm draws it.
            // One from a fallback font is scaled down about the cells'
            // middle, so that nothing of it is cut.
            if (!wide || !isFullWidthScript(c)) {
                const qreal advance = QFontMetricsF(m_fonts[style]).horizontalAdvance(s);
                if (advance > width + 0.5) {
                    if (!m_ownFonts[style].isValid())
                        m_ownFonts[style] = QRawFont::fromFont(m_fonts[style]);
                    if (text.isEmpty() && m_ownFonts[style].supportsCharacter(uint(c))) {
                        p.translate((width - advance) / 2, 0);
                    } else {
                        const qreal scale = width / advance;
                        p.translate(0, height / 2.0);
                        p.scale(scale, scale);
                        p.translate(0, -height / 2.0);
                    }
                }
            }
            if (!apart) {
                if (!text.isEmpty() || !drawIdeograph(p, c, style))
                    p.drawText(QPointF(0, m_ascent), s);
                return;
            }
            qsizetype at = 0;
            for (int n = 0; at < s.size() && n < 2; ++n)
                at += s.at(at).isHighSurrogate() && at + 1 < s.size() ? 2 : 1;
            p.drawText(QPointF(0, m_ascent), s.first(at));
            while (at < s.size()) {
                const qsizetype length = s.at(at).isHighSurrogate() && at + 1 < s.size() ? 2 : 1;
                p.drawText(QPointF(0, m_ascent), s.mid(at, length));
                at += length;
            }
        }
    };
    paint(false);
    // A font that cannot place a second mark on the first sets it after
    // the character, half a cell or more out of it, where it would be cut
    // off: the marks are then drawn over the character one by one, as
    // xterm does. (A mark set a little to the right, as over a Vietnamese
    // circumflex, stays as the font has it.)
    const int farOut = mask.width + std::max(1, m_cellWidth / 2);
    if (!text.isEmpty() && farOut < m_scratch.width()) {
        const int ends = std::min(m_scratch.height(), height + 2 * room);
        for (int y = 0; y < ends; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(m_scratch.constScanLine(y));
            if (std::any_of(line + farOut, line + m_scratch.width(), [](QRgb p) { return qAlpha(p) != 0; })) {
                paint(true);
                break;
            }
        }
    }
    auto inked = [&](int y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(m_scratch.constScanLine(y));
        return std::any_of(line, line + mask.width, [](QRgb p) { return qAlpha(p) != 0; });
    };
    for (int y = 0; y < room; ++y) {
        if (inked(y)) {
            mask.above = room - y;
            break;
        }
    }
    for (int y = 2 * room + height - 1; y >= room + height; --y) {
        if (inked(y)) {
            mask.below = y + 1 - room - height;
            break;
        }
    }
    if (mask.above || mask.below) {
        mask.outside.resize(std::size_t(mask.width) * (mask.above + mask.below));
        quint8 *out = mask.outside.data();
        auto take = [&](int from, int to) {
            for (int y = from; y < to; ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(m_scratch.constScanLine(y));
                for (int x = 0; x < mask.width; ++x)
                    *out++ = quint8(qAlpha(line[x]));
            }
        };
        take(room - mask.above, room);
        take(room + height, room + height + mask.below);
    }
    mask.alpha.resize(std::size_t(mask.width) * height);
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(m_scratch.constScanLine(room + y));
        quint8 *out = mask.alpha.data() + std::size_t(y) * mask.width;
        bool ink = false;
        for (int x = 0; x < mask.width; ++x) {
            out[x] = quint8(qAlpha(line[x]));
            ink |= out[x] != 0;
        }
        if (ink) {
            if (mask.empty)
                mask.firstInkRow = y;
            mask.empty = false;
            mask.endInkRow = y + 1;
        }
    }
    return mask;
}

} // namespace TermKitDetail
