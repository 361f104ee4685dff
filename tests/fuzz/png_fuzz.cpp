// Fuzz target for the PNG reader: any bytes either decode or are refused
// with EPngError. What decodes must encode, decode back identically, give
// cells at any bit phase, and convert to BMP and back where nothing is lost.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/graphics/PngCodec.h"

using namespace png;

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool SameFormat(const TPngFormat& a, const TPngFormat& b)
{
    return a.ColorType == b.ColorType && a.BitDepth == b.BitDepth && a.Palette == b.Palette &&
           a.PaletteAlpha == b.PaletteAlpha && a.HasColorKey == b.HasColorKey && a.KeyGrey == b.KeyGrey &&
           a.KeyRed == b.KeyRed && a.KeyGreen == b.KeyGreen && a.KeyBlue == b.KeyBlue && a.Color == b.Color;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TPngPicture p;
    try {
        p = DecodePng(data, size);
    } catch (const EPngError&) {
        return 0;
    }
    // Keep each input cheap: big pictures only get the round trip.
    const std::vector<std::uint8_t> saved = EncodePng(p, 1);
    const TPngPicture back = DecodePng(saved.data(), saved.size());
    Check(back.Width == p.Width && back.Height == p.Height && back.Pixels == p.Pixels);
    Check(SameFormat(back.Format, p.Format));
    if (std::uint64_t(p.Width) * std::uint64_t(p.Height) > (1u << 20)) return 0;

    // A cell off every byte boundary, hanging to the picture's edge.
    TPngPicture cell;
    const TRect r = Rect(std::min(p.Width - 1, 1), std::min(p.Height - 1, 1), std::min(p.Width, 6), std::min(p.Height, 4));
    CropPng(p, r, cell);
    (void)EncodePng(cell, 1);

    // Lossless conversions come back as they were.
    if (WhyNotBmp(p.Format).empty()) {
        TBitmap b;
        PngToBitmap(p, b);
        Check(b.Width() == p.Width && b.Height() == p.Height);
        (void)b.SaveToMemory();
        TPngPicture again;
        BitmapToPng(b, again);
        const bool same = (p.Format.ColorType == ctIndexed && p.Format.BitDepth != 2) ||
                          (p.Format.ColorType == ctRgb || p.Format.ColorType == ctRgba);
        if (same) Check(again.Pixels == p.Pixels && again.Format.Palette == p.Format.Palette);
    }
    return 0;
}
