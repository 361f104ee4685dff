/*
 * Ordinary sources are copied through the bitmap's own setters, while kept custom masks go in
 * through SetContents, after the size checks made here.
 */
#include "cutting/CellPicture.h"

#include <vector>

#include "platform/graphics/PixelOps.h"

void SetupCellPicture(TBitmap& picture, const TBitmap& source, TCustomMasks masks, std::int32_t w, std::int32_t h)
{
    if (source.PixelFormat() != pfCustom || masks == cmRefuse) {
        // Format first: setting a format may rebuild the palette.
        picture.SetPixelFormat(source.PixelFormat());
        picture.SetPalette(source.Palette());
        picture.SetSize(w, h);
        return;
    }
    // Must precede the multiplication below, where a negative h would turn into a huge unsigned
    // number.
    if (w < 0 || h < 0 || w > MaxBitmapSide || h > MaxBitmapSide) throw EInvalidGraphic("Invalid bitmap size");
    const std::uint64_t bytes = pixelops::RowBytesFor(w, source.Layout().BitCount) * std::uint64_t(h);
    if (bytes > MaxBitmapBytes) throw EInvalidGraphic("Bitmap is too large");
    // The vector's bytes start at zero, which gives the blank pixels.
    picture.SetContents(pfCustom, source.Layout(), source.Palette(), w, h,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)));
}
