#pragma once

#include <QImage>

// The small pictures at the left of the page's menu entries and on its
// paging buttons, drawn rather than shipped so that they follow the house
// colours.
enum class TGlyph { AddFiles, Computer, Flickr, RotateCCW, RotateCW, Resize, Previous, Next, Up, Undo, Redo };

// A 16 x 16 glyph with alpha.
QImage MakeGlyph(TGlyph glyph);
