// Pixel-level helpers shared by the canvas, the bitmap and the codec:
// reading and writing raw pixel values of any depth, and turning raw values
// into colours and back. Internal to platform/graphics.
#pragma once

#include <cstdint>
#include <cstring>

#include "Graphics.h"

namespace pixelops {

// Colours inside this layer are 0x00RRGGBB ("xrgb"): the value a 32-bit
// pixel with the standard masks holds, so the common paint path needs no
// shuffling. TColor (0x00BBGGRR) is converted only at the API's edge.
inline std::uint32_t ColorToXrgb(TColor c)
{
    const std::uint32_t v = static_cast<std::uint32_t>(ColorToRGB(c));
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}
inline TColor XrgbToColor(std::uint32_t x)
{
    return static_cast<TColor>(((x & 0xFF) << 16) | (x & 0xFF00) | ((x >> 16) & 0xFF));
}
inline std::uint32_t EntryToXrgb(const TPaletteEntry& e)
{
    return (std::uint32_t(e.Red) << 16) | (std::uint32_t(e.Green) << 8) | e.Blue;
}

inline bool IsPalettized(int bitCount) { return bitCount <= 8; }

inline std::uint16_t Swap16(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }
inline std::uint32_t Swap32(std::uint32_t v) { return __builtin_bswap32(v); }

// A 16- or 32-bit value stored in the given byte order, and back. The
// host's own order is a plain load; the other one adds a byte swap.
inline std::uint32_t Load16(const std::uint8_t* p, TByteOrder order)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return order == boHost ? v : Swap16(v);
}
inline std::uint32_t Load32(const std::uint8_t* p, TByteOrder order)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return order == boHost ? v : Swap32(v);
}
inline void Store16(std::uint8_t* p, std::uint32_t v, TByteOrder order)
{
    const std::uint16_t w = order == boHost ? std::uint16_t(v) : Swap16(std::uint16_t(v));
    std::memcpy(p, &w, 2);
}
inline void Store32(std::uint8_t* p, std::uint32_t v, TByteOrder order)
{
    if (order != boHost) v = Swap32(v);
    std::memcpy(p, &v, 4);
}

// Raw pixel x of a row; 1, 2 and 4 bits are packed most significant first,
// 16 and 32 bits lie in the surface's byte order (a bitmap's by default).
inline std::uint32_t ReadRaw(const std::uint8_t* row, int bpp, std::int64_t x, TByteOrder order = boLittleEndian)
{
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3u;  // PNG's 2-bit rows
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return Load16(row + x * 2, order);
    case 24: { const std::uint8_t* p = row + x * 3; return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16); }
    default: return Load32(row + x * 4, order);
    }
}

inline void WriteRaw(std::uint8_t* row, int bpp, std::int64_t x, std::uint32_t v, TByteOrder order = boLittleEndian)
{
    switch (bpp) {
    case 1: {
        const int shift = 7 - int(x & 7);
        row[x >> 3] = std::uint8_t((row[x >> 3] & ~(1u << shift)) | ((v & 1u) << shift));
        break;
    }
    case 4:
        if (x & 1) row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
        else row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: row[x] = std::uint8_t(v); break;
    case 16: Store16(row + x * 2, v, order); break;
    case 24: row[x * 3] = std::uint8_t(v); row[x * 3 + 1] = std::uint8_t(v >> 8); row[x * 3 + 2] = std::uint8_t(v >> 16); break;
    default: Store32(row + x * 4, v, order); break;
    }
}

// Bits of a 16- or 32-bit pixel that no channel mask covers. They are not
// picture data: copies, fills and SetPixel leave the destination's as they
// are, so an opaque paint buffer stays opaque and a new bitmap stays zero.
inline std::uint32_t UnusedBits(const TPixelLayout& l)
{
    if (l.BitCount != 16 && l.BitCount != 32) return 0;
    const std::uint32_t all = l.BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    return all & ~(l.RedMask | l.GreenMask | l.BlueMask | l.AlphaMask);
}

// One colour channel of a masked layout.
struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Max = 0;  // largest value of the channel (0: no channel)

    explicit Channel(std::uint32_t mask = 0) : Mask(mask)
    {
        if (!mask) return;
        while (!((mask >> Shift) & 1u)) ++Shift;
        Max = mask >> Shift;
    }
    // Scales the channel to 0..255 with rounding: 5 bits give 31 -> 255,
    // and wide channels land on their nearest 8-bit value.
    std::uint32_t To8(std::uint32_t raw) const
    {
        if (!Max) return 0;
        const std::uint64_t v = (raw & Mask) >> Shift;
        return std::uint32_t((v * 255u + Max / 2) / Max);
    }
    std::uint32_t From8(std::uint32_t v8) const
    {
        if (!Max) return 0;
        return std::uint32_t(((std::uint64_t(v8) * Max + 127) / 255) << Shift);
    }
};

// To8 of the channels of 0 to 8 bits (all that 16-bit layouts have) as
// tables, entry for entry what Channel::To8 computes: a division per
// channel per pixel is the cost of a 16-bit copy otherwise.
struct SmallChannelTables {
    std::uint8_t To8[9][256];  // [bits][value]; row 0: no channel
};
constexpr SmallChannelTables MakeSmallChannelTables()
{
    SmallChannelTables t{};
    for (int bits = 1; bits <= 8; ++bits) {
        const std::uint32_t max = (1u << bits) - 1u;
        for (std::uint32_t v = 0; v <= max; ++v) t.To8[bits][v] = std::uint8_t((v * 255u + max / 2) / max);
    }
    return t;
}
inline constexpr SmallChannelTables kSmallChannels = MakeSmallChannelTables();

// A channel whose To8 the tables above hold: one run of at most 8 bits, or
// no channel at all.
struct SmallChannel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    const std::uint8_t* To8 = kSmallChannels.To8[0];

    // False when the mask is wider than 8 bits or has holes.
    bool Set(const Channel& c)
    {
        Mask = c.Mask;
        Shift = c.Shift;
        if (c.Max > 255 || (c.Max & (c.Max + 1)) != 0) return false;
        int bits = 0;
        while ((c.Max >> bits) != 0) ++bits;
        To8 = kSmallChannels.To8[bits];
        return true;
    }
    std::uint32_t operator()(std::uint32_t raw) const { return To8[(raw & Mask) >> Shift]; }
};

// A contiguous mask: one run of set bits (zero counts as contiguous).
inline bool ContiguousMask(std::uint32_t m)
{
    if (!m) return true;
    while (!(m & 1u)) m >>= 1;
    return (m & (m + 1)) == 0;
}

// The colours of a palettized surface's 256 index values: the prepared
// table when the surface brings one for its palette, else converted into
// `local`. Indices beyond the colour table read as black.
inline const std::uint32_t* PaletteRgb(const TPalette* palette, const TPaletteColors* prepared, std::uint32_t* local)
{
    if (prepared && prepared->Palette == palette) return prepared->Rgb;
    std::memset(local, 0, 256 * sizeof(std::uint32_t));
    if (palette) {
        const std::size_t n = palette->size() < 256 ? palette->size() : 256;
        for (std::size_t i = 0; i < n; ++i) local[i] = EntryToXrgb((*palette)[i]);
    }
    return local;
}

// Raw value -> xrgb for any layout. Builds small tables once, so it is
// cheap to make one per copy; cheaper still with a prepared colour table.
class Decoder {
public:
    Decoder(const TPixelLayout& layout, const TPalette* palette, const TPaletteColors* prepared = nullptr)
        : FBits(layout.BitCount), FR(layout.RedMask), FG(layout.GreenMask), FB(layout.BlueMask)
    {
        if (IsPalettized(FBits)) FLutP = PaletteRgb(palette, prepared, FLut);
        FStd32 = HasMasksOf(layout, pf32bit);
    }
    Decoder(const Decoder&) = delete;  // FLutP may point into this object
    Decoder& operator=(const Decoder&) = delete;
    std::uint32_t operator()(std::uint32_t raw) const
    {
        if (FBits <= 8) return FLutP[raw & 0xFF];
        if (FBits == 24 || FStd32) return raw & 0xFFFFFF;
        return (FR.To8(raw) << 16) | (FG.To8(raw) << 8) | FB.To8(raw);
    }
    const std::uint32_t* Lut() const { return FLutP; }

private:
    int FBits;
    Channel FR, FG, FB;
    bool FStd32 = false;
    const std::uint32_t* FLutP = FLut;
    std::uint32_t FLut[256];
};

// xrgb -> raw value for any layout; palettized layouts take the nearest
// colour table entry (squared distance, lowest index on ties), remembered
// in a small cache because pictures repeat their colours.
class Encoder {
public:
    Encoder(const TPixelLayout& layout, const TPalette* palette)
        : FBits(layout.BitCount), FR(layout.RedMask), FG(layout.GreenMask), FB(layout.BlueMask), FA(layout.AlphaMask),
          FPalette(palette)
    {
        if (FBits <= 8) std::memset(FCacheKey, 0xFF, sizeof FCacheKey);  // only palettes look up
    }
    std::uint32_t operator()(std::uint32_t xrgb)
    {
        xrgb &= 0xFFFFFF;
        if (FBits <= 8) return Nearest(xrgb);
        if (FBits == 24) return xrgb;
        return FR.From8((xrgb >> 16) & 0xFF) | FG.From8((xrgb >> 8) & 0xFF) | FB.From8(xrgb & 0xFF) | FA.Mask;
    }

private:
    std::uint32_t Nearest(std::uint32_t xrgb);

    int FBits;
    Channel FR, FG, FB, FA;
    const TPalette* FPalette;
    std::uint32_t FCacheKey[1024];
    std::uint32_t FCacheVal[1024];
};

// One colour's raw value, without the cache an Encoder sets up (fills and
// single pixels).
inline std::uint32_t EncodeOne(const TPixelLayout& layout, const TPalette* palette, std::uint32_t xrgb)
{
    xrgb &= 0xFFFFFF;
    if (IsPalettized(layout.BitCount)) {
        std::uint32_t best = 0;
        if (palette) {
            const std::size_t limit = std::size_t(1) << layout.BitCount;
            const std::size_t n = palette->size() < limit ? palette->size() : limit;
            const int r = (xrgb >> 16) & 0xFF, g = (xrgb >> 8) & 0xFF, b = xrgb & 0xFF;
            long bestD = -1;
            for (std::size_t i = 0; i < n; ++i) {
                const TPaletteEntry& e = (*palette)[i];
                const long dr = e.Red - r, dg = e.Green - g, db = e.Blue - b;
                const long d = dr * dr + dg * dg + db * db;
                if (bestD < 0 || d < bestD) { bestD = d; best = std::uint32_t(i); if (!d) break; }
            }
        }
        return best;
    }
    if (layout.BitCount == 24) return xrgb;
    return Channel(layout.RedMask).From8((xrgb >> 16) & 0xFF) | Channel(layout.GreenMask).From8((xrgb >> 8) & 0xFF) |
           Channel(layout.BlueMask).From8(xrgb & 0xFF) | layout.AlphaMask;
}

inline std::uint32_t Encoder::Nearest(std::uint32_t xrgb)
{
    const std::uint32_t slot = (xrgb * 2654435761u) >> 22;  // 1024 slots
    if (FCacheKey[slot] == xrgb) return FCacheVal[slot];
    TPixelLayout l;
    l.BitCount = FBits;
    const std::uint32_t best = EncodeOne(l, FPalette, xrgb);
    FCacheKey[slot] = xrgb;
    FCacheVal[slot] = best;
    return best;
}

// Standard layouts of the fixed formats.
TPixelLayout LayoutOf(TPixelFormat format);
// The colour table a palettized format starts with when it has none.
TPalette DefaultPalette(int bitCount);
// Bytes of one row padded to 4 bytes, or 0 when it would not fit the limits.
std::uint64_t RowBytesFor(std::int64_t width, int bitCount);

}  // namespace pixelops
