#pragma once
// Internal to termkit: box-drawing and block characters (U+2500-U+259F)
// drawn from their geometry, so that lines meet their neighbours across
// cells and rows in every font and size.

#include <QPainter>

namespace TermKitDetail::TerminalBoxDrawing {

// Whether c is one of the characters draw() knows.
bool covers(char32_t c);
// Draws c in white over the cell (0, 0, width, height) of painter.
void draw(QPainter &painter, char32_t c, int width, int height);

} // namespace TermKitDetail::TerminalBoxDrawing
