#pragma once
// Whether a font can draw the terminal's grid: every ASCII letter, narrow
// ('i', 'l') or wide ('M', 'W'), takes the same advance. Qt's fixedPitch()
// answers a different question: fontconfig calls a monospaced font with
// double-width CJK glyphs "dual", and Qt then reports it as not fixed.
//
//     if (!TerminalFont::hasUniformAdvances(font))
//         font.setFamily(QStringLiteral("monospace"));

#include <QFont>

namespace TerminalFont {

bool hasUniformAdvances(const QFont &font);

} // namespace TerminalFont
