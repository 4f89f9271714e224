#pragma once
// The kit's value types: a cell of the grid with its colours, a line's
// width and height, and the colours as drawn. Plain data, so the screen and
// the scroll-back need no QObject.

#include <QRgb>
#include <array>
#include <cstdint>

// A colour as the child chose it: the default, one of 256 palette entries,
// or 24-bit RGB.
struct TerminalColor {
    enum Kind : std::uint32_t { DefaultKind = 0, IndexedKind = 1u << 24, RgbKind = 2u << 24 };
    std::uint32_t value = 0;

    static constexpr TerminalColor defaultColor() { return {}; }
    static constexpr TerminalColor indexed(int index) { return {IndexedKind | (std::uint32_t(index) & 0xff)}; }
    static constexpr TerminalColor rgb(int r, int g, int b)
    {
        return {RgbKind | (std::uint32_t(r & 0xff) << 16) | (std::uint32_t(g & 0xff) << 8) | std::uint32_t(b & 0xff)};
    }
    constexpr bool isDefault() const { return value == 0; }
    constexpr bool isIndexed() const { return (value & 0xff000000u) == IndexedKind; }
    constexpr bool isRgb() const { return (value & 0xff000000u) == RgbKind; }
    constexpr int index() const { return int(value & 0xff); }
    constexpr std::uint32_t rgbValue() const { return value & 0xffffff; } // 0xRRGGBB
    friend constexpr bool operator==(TerminalColor, TerminalColor) = default;
};

// One cell of the grid. A wide (CJK) character occupies its cell, marked
// Wide, and the next one, marked WideContinuation with no character.
struct TerminalCell {
    enum Attribute : std::uint16_t {
        Bold = 1 << 0,
        Italic = 1 << 1,
        Underline = 1 << 2,
        Inverse = 1 << 3,
        Strike = 1 << 4,
        Blink = 1 << 5,
        DoubleUnderline = 1 << 6,
        Conceal = 1 << 7, // drawn as a blank in its background colour
        Wide = 1 << 8,
        WideContinuation = 1 << 9,
        Combining = 1 << 10, // combining marks follow the character: see TerminalEmulator::cellText
        Faint = 1 << 11,
        Protected = 1 << 12, // kept by selective erases (DECSCA), and by all erases after SPA
    };
    char32_t character = 0; // 0: nothing written (shown as a blank)
    TerminalColor foreground;
    TerminalColor background;
    std::uint16_t attributes = 0;
    std::uint16_t reserved = 0;

    bool has(Attribute a) const { return attributes & a; }
    friend bool operator==(const TerminalCell &, const TerminalCell &) = default;
};

// DECDWL / DECDHL: a line shown at twice the width (and, for the two halves
// of a double-height line, twice the height). Such a line holds half the
// columns.
enum class TerminalLineAttribute : std::uint8_t { Normal, DoubleWidth, DoubleHeightTop, DoubleHeightBottom };

// The colours as drawn, which the child may ask for (OSC 4, 10, 11).
struct TerminalColorScheme {
    QRgb foreground = 0;
    QRgb background = 0;
    QRgb cursor = 0;
    std::array<QRgb, 256> palette{};
    // Light grey on black, a green cursor, a 16-colour set, the 6x6x6 cube
    // and the grey ramp.
    static TerminalColorScheme standard();
};
