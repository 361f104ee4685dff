// The cell picture: a bitmap in the source's pixel format, layout and
// colour table, the one setup behind every cell file the program writes
// (the encoder's model of a cell) and the window's check before its
// Selected save. No Qt.
#pragma once

#include <cstdint>

#include "platform/graphics/Graphics.h"

// What a source of other colour masks (pixel format 8) gets: the window
// refuses it, as a new bitmap refuses that format; morsela-cut keeps the
// masks (alpha included) in its cells.
enum TCustomMasks { cmRefuse, cmKeep };

// Gives picture the source's pixel format, layout and colour table and the
// size w x h, pixels zero. With cmRefuse a pfCustom source is refused by
// TBitmap with EInvalidGraphic, picture left as it was apart from that
// refused step; with cmKeep it takes the source's masks. EInvalidGraphic
// too for a size beyond the bitmap's limits.
void SetupCellPicture(TBitmap& picture, const TBitmap& source, TCustomMasks masks, std::int32_t w = 0,
                      std::int32_t h = 0);
