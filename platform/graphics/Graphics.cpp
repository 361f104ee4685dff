// Colours, pixel-format names and the standard layouts of the formats.
#include "Graphics.h"

#include <cstring>

#include "PixelOps.h"

namespace {

// Resolves system colours and supplies the standard layouts, starting palettes and row sizes of
// the pixel formats. A colour with the top bit set goes first to the installed resolver, then to a
// fixed table if that gives no plain colour. Layouts are built and recognised from one mask table,
// so both directions agree. The resolver pointer is the only state that changes; the remaining
// functions depend on their arguments and constant tables.
TSystemColorResolver gResolver = nullptr;

// The classic desktop scheme, by system colour index.
TColor ClassicSystemColor(unsigned index)
{
    static const TColor table[] = {
        RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),  // 0-3
        RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),        // 4-7
        RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),  // 8-11
        RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),  // 12-15
        RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),  // 16-19
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),        // 20-23
        RGB(255, 255, 225), RGB(192, 192, 192), RGB(0, 0, 255),     RGB(16, 132, 208),   // 24-27
        RGB(181, 181, 181), RGB(0, 0, 128),     RGB(192, 192, 192),                      // 28-30
    };
    // The table has 31 entries, so indices from 31 up give black instead of reading past its end.
    return index < sizeof table / sizeof table[0] ? table[index] : clBlack;
}

}  // namespace

void SetSystemColorResolver(TSystemColorResolver resolver) { gResolver = resolver; }

TColor ColorToRGB(TColor color)
{
    // Non-negative values pass through unchanged, clNone included. clBtnFace is 0x8000000F,
    // negative as a signed value, so it goes on with index 15 and ends as 0xC0C0C0 when no
    // resolver answers.
    if (color >= 0) return color;
    const unsigned index = static_cast<unsigned>(color) & 0xFFu;
    if (gResolver) {
        const TColor c = gResolver(color);
        if (c >= 0) return c;  // a resolver that answers with a system colour again is ignored
    }
    return ClassicSystemColor(index);
}

const char* PixelFormatName(TPixelFormat format)
{
    switch (format) {
    case pfDevice: return "device-dependent";
    case pf1bit: return "1 bit per pixel";
    case pf4bit: return "4 bits per pixel";
    case pf8bit: return "8 bits per pixel";
    case pf15bit: return "15 bits per pixel";
    case pf16bit: return "16 bits per pixel";
    case pf24bit: return "24 bits per pixel";
    case pf32bit: return "32 bits per pixel";
    case pfCustom: return "other colour masks";
    }
    return "unknown";
}

// The 5-5-5 masks together cover 0x7FFF, so bit 15 belongs to no channel; in the 32-bit row the
// same holds for the top byte.
const TStandardMasks StandardMasks[3] = {
    {pf15bit, 16, 0x7C00, 0x03E0, 0x001F},
    {pf16bit, 16, 0xF800, 0x07E0, 0x001F},
    {pf32bit, 32, 0xFF0000, 0x00FF00, 0x0000FF},
};

namespace {

const TStandardMasks* MasksOf(TPixelFormat format)
{
    for (const TStandardMasks& m : StandardMasks)
        if (m.Format == format) return &m;
    return nullptr;
}

}  // namespace

bool HasMasksOf(const TPixelLayout& l, TPixelFormat format)
{
    const TStandardMasks* m = MasksOf(format);
    // Formats without a row give a null pointer, which must be tested before the comparisons.
    return m && l.BitCount == m->BitCount && l.RedMask == m->RedMask && l.GreenMask == m->GreenMask &&
           l.BlueMask == m->BlueMask;
}

namespace pixelops {

TPixelLayout LayoutOf(TPixelFormat format)
{
    // A fresh layout has zero masks, so the early returns below need only set the depth.
    TPixelLayout l;
    switch (format) {
    case pf1bit: l.BitCount = 1; return l;
    case pf4bit: l.BitCount = 4; return l;
    case pf8bit: l.BitCount = 8; return l;
    case pf24bit: l.BitCount = 24; return l;
    case pf15bit:
    case pf16bit: break;
    default: format = pf32bit; break;  // pfDevice too: kept as 32-bit pixels with the standard masks
    }
    // The dereference relies on the switch: only pf15bit, pf16bit and pf32bit get here, and each
    // has a row.
    const TStandardMasks& m = *MasksOf(format);
    l.BitCount = m.BitCount;
    l.RedMask = m.RedMask;
    l.GreenMask = m.GreenMask;
    l.BlueMask = m.BlueMask;
    return l;
}

TPalette DefaultPalette(int bitCount)
{
    TPalette p;
    auto add = [&p](int r, int g, int b) {
        TPaletteEntry e;
        e.Red = std::uint8_t(r); e.Green = std::uint8_t(g); e.Blue = std::uint8_t(b);
        p.push_back(e);
    };
    if (bitCount == 1) {
        add(0, 0, 0); add(255, 255, 255);
    } else if (bitCount == 4) {
        // The sixteen colours of the classic system palette, in its order.
        static const int c[16][3] = {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
                                     {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},
                                     {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& e : c) add(e[0], e[1], e[2]);
    } else if (bitCount == 8) {
        // A 6x6x6 colour cube, then a grey ramp; 0 is black, 215 white.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) add(r * 51, g * 51, b * 51);
        // The cube fills 216 entries, with colour r, g, b at 36r + 6g + b, and these 40 greys
        // complete 256. They run from 255 / 41 = 6 to 10200 / 41 = 248, so black and white are not
        // repeated.
        for (int i = 0; i < 40; ++i) { const int v = (i + 1) * 255 / 41; add(v, v, v); }
    }
    // Other depths get an empty table.
    return p;
}

std::uint64_t RowBytesFor(std::int64_t width, int bitCount)
{
    if (width < 0 || width > MaxBitmapSide) return 0;
    // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, 12 bytes. Width 0 also gives 0.
    return ((std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32) * 4;
}

}  // namespace pixelops

const char* OtherPictureFormat(const std::uint8_t* data, std::size_t size)
{
    auto starts = [&](const char* sig, std::size_t len, std::size_t at = 0) {
        // The length test comes first, so short data is never read past its end. Lengths are
        // passed explicitly because the TIFF signatures contain zero bytes.
        return size >= at + len && std::memcmp(data + at, sig, len) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3)) return "JPEG";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "GIF";
    // RIFF is a container shared with other formats, so the tag at offset 8 decides; the four size
    // bytes between are skipped.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "WebP";
    // Classic and big TIFF, either byte order.
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return "TIFF";
    if (starts("qoif", 4)) return "QOI";
    return nullptr;
}
