#include "TerminalGlyphCache.h"

#include "TerminalBoxDrawing.h"

#include <QFontMetricsF>
#include <QPainter>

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

// The capitals a terminal shows with accents: Latin, Greek and Cyrillic,
// the Vietnamese and Pinyin ones with stacked accents and the Greek ones
// with breathing and accent among them.
const QList<char16_t> &accentedCapitals()
{
    static const QList<char16_t> capitals = [] {
        QList<char16_t> list;
        for (auto [from, to] : {std::pair<char16_t, char16_t>{0x00C0, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F},
                                {0x1E00, 0x1EFF}, {0x1F00, 0x1FFF}}) {
            for (char16_t u = from; u <= to; ++u)
                if (QChar(u).isUpper() || QChar(u).isTitleCase())
                    list.append(u);
        }
        return list;
    }();
    return capitals;
}

// How far the ink of the font's own accented capitals reaches above and
// below the baseline, in whole pixels, drawn as the masks draw them: on a
// pixel baseline. (A fallback font's glyphs would size the cell after
// another design.)
std::pair<int, int> inkExtent(const QFont &font)
{
    constexpr int PerLine = 64;
    const QRawFont own = QRawFont::fromFont(font);
    QString letters;
    for (const char16_t u : accentedCapitals())
        if (own.supportsCharacter(QChar(u)))
            letters.append(QChar(u));
    const QFontMetricsF fm(font);
    const int em = std::max(1, int(std::ceil(fm.height())));
    const int baseline = 2 * em;
    QStringList lines;
    qreal widest = 0;
    for (qsizetype from = 0; from < letters.size(); from += PerLine) {
        lines.append(letters.mid(from, PerLine));
        widest = std::max(widest, fm.horizontalAdvance(lines.back()));
    }
    // The same format as the masks, so that the glyphs rasterise alike.
    QImage image(int(std::ceil(widest)) + 2 * em, 4 * em, QImage::Format_ARGB32_Premultiplied);
    int above = 0;
    int below = 0;
    for (const QString &line : lines) {
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QPointF(em, baseline), line);
        }
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            if (std::any_of(pixels, pixels + image.width(), [](QRgb c) { return qAlpha(c) != 0; })) {
                above = std::max(above, baseline - y);
                below = std::max(below, y + 1 - baseline);
            }
        }
    }
    return {above, below};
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
    const QFontMetricsF fm(base);
    // Whole pixels, so that every cell starts on a pixel and masks can be
    // reused anywhere on the grid.
    m_cellWidth = std::max(1, int(std::lround(fm.horizontalAdvance(QLatin1Char('M')))));
    // Accents above capitals reach above the ascent many fonts report, and
    // ink outside the cell would be cut: the cell grows to hold every
    // capital with its accents, in the regular and the bold style.
    int ascent = int(std::lround(fm.ascent()));
    int descent = std::max(1, int(std::ceil(fm.height()))) - ascent;
    for (const QFont &f : {m_fonts[0], m_fonts[1]}) {
        const auto [above, below] = inkExtent(f);
        ascent = std::max(ascent, above);
        descent = std::max(descent, below);
    }
    m_cellHeight = ascent + descent;
    m_ascent = ascent;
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

TerminalGlyphCache::Mask TerminalGlyphCache::make(char32_t c, const QString &text, int style, bool wide, LineKind kind)
{
    const int cells = wide ? 2 : 1;
    const int width = cells * m_cellWidth; // before a double-width line doubles it
    const int height = m_cellHeight;
    const bool doubleHeight = kind == LineKind::DoubleHeightTop || kind == LineKind::DoubleHeightBottom;
    Mask mask;
    mask.width = kind == LineKind::Normal ? width : 2 * width;
    if (m_scratch.width() < mask.width || m_scratch.height() < height)
        m_scratch = QImage(std::max(mask.width, 4 * m_cellWidth), height, QImage::Format_ARGB32_Premultiplied);
    m_scratch.fill(Qt::transparent);
    {
        QPainter p(&m_scratch);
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
            p.drawText(QPointF(0, m_ascent), s);
        }
    }
    mask.alpha.resize(std::size_t(mask.width) * height);
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(m_scratch.constScanLine(y));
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
