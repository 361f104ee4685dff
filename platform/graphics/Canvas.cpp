// The canvas's pixel operations. CopyRect is the program's hot path: the
// grid paints every cell with it and both save commands build their
// pictures with it, so the common cases have loops of their own.
#include <algorithm>
#include <vector>

#include "Graphics.h"
#include "PixelOps.h"

using namespace pixelops;

namespace {

bool Usable(const TPixelSurface& s)
{
    if (!s.Bits || s.Width <= 0 || s.Height <= 0) return false;
    switch (s.Layout.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    // Rows must not overlap: a stride shorter than a row is not a surface.
    return s.Stride >= (std::int64_t(s.Width) * s.Layout.BitCount + 7) / 8;
}

bool SamePalette(const TPalette* a, const TPalette* b, int bits)
{
    if (a == b) return true;
    const std::size_t limit = std::size_t(1) << bits;
    const std::size_t na = a ? std::min(a->size(), limit) : 0, nb = b ? std::min(b->size(), limit) : 0;
    if (na != nb) return false;
    for (std::size_t i = 0; i < na; ++i)
        if ((*a)[i].Red != (*b)[i].Red || (*a)[i].Green != (*b)[i].Green || (*a)[i].Blue != (*b)[i].Blue) return false;
    return true;
}

// Raw values mean the same colours on both surfaces.
bool SameLayout(const TPixelSurface& d, const TPixelSurface& s)
{
    const TPixelLayout &a = d.Layout, &b = s.Layout;
    if (a.BitCount != b.BitCount) return false;
    if (IsPalettized(a.BitCount)) return SamePalette(d.Palette, s.Palette, a.BitCount);
    if (a.BitCount == 24) return true;
    return a.RedMask == b.RedMask && a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask;
}

bool Std32(const TPixelLayout& l)
{
    return l.BitCount == 32 && l.RedMask == 0xFF0000 && l.GreenMask == 0xFF00 && l.BlueMask == 0xFF &&
           (l.AlphaMask == 0 || l.AlphaMask == 0xFF000000u);
}

// Nearest-neighbour map of the clipped destination range [lo, hi) of the
// destination interval [d0, d1) onto the source interval [s0, s1): each
// destination pixel samples the source pixel under its centre. Source
// positions outside [0, size) become -1 and are never read.
void BuildMap(std::int64_t d0, std::int64_t d1, std::int64_t s0, std::int64_t s1, std::int64_t lo,
              std::int64_t hi, std::int32_t size, std::vector<std::int32_t>& out)
{
    const std::int64_t dw = d1 - d0, sw = s1 - s0;
    out.resize(std::size_t(hi - lo));
    for (std::int64_t x = lo; x < hi; ++x) {
        const std::int64_t t = x - d0;
        std::int64_t q;
        if (dw == sw) {
            q = t;
        } else if (dw < (std::int64_t(1) << 30) && sw < (std::int64_t(1) << 30)) {
            q = ((2 * t + 1) * sw) / (2 * dw);
        } else {
            // Rectangles near the 32-bit limits: widen so nothing overflows.
            __extension__ typedef __int128 wide;
            q = std::int64_t((wide(2 * t + 1) * sw) / (wide(2) * dw));
        }
        const std::int64_t s = s0 + q;
        out[std::size_t(x - lo)] = (s >= 0 && s < size) ? std::int32_t(s) : -1;
    }
}

std::uint32_t PixelMask(int bpp) { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1u); }

// ---- raw copies between surfaces whose values mean the same colours

void RawRowOneToOne(std::uint8_t* drow, std::int64_t dx, const std::uint8_t* srow, std::int64_t sx, std::int64_t n,
                    int bpp, std::uint32_t keep, bool invert)
{
    const std::uint32_t take = PixelMask(bpp) & ~keep;
    if (bpp >= 8 && !keep) {
        const std::size_t bytes = std::size_t(bpp / 8);
        std::uint8_t* d = drow + dx * std::int64_t(bytes);
        const std::uint8_t* s = srow + sx * std::int64_t(bytes);
        const std::size_t len = std::size_t(n) * bytes;
        if (!invert) {
            std::memcpy(d, s, len);
        } else {
            for (std::size_t i = 0; i < len; ++i) d[i] ^= s[i];
        }
        return;
    }
    if (bpp == 32) {
        for (std::int64_t i = 0; i < n; ++i) {
            std::uint32_t d, s;
            std::memcpy(&d, drow + (dx + i) * 4, 4);
            std::memcpy(&s, srow + (sx + i) * 4, 4);
            d = invert ? (d ^ (s & take)) : ((d & keep) | (s & take));
            std::memcpy(drow + (dx + i) * 4, &d, 4);
        }
        return;
    }
    if (bpp < 8 && ((dx * bpp) & 7) == ((sx * bpp) & 7)) {
        // Same bit phase: whole bytes in the middle move as bytes.
        const int perByte = 8 / bpp;
        std::int64_t i = 0;
        for (; i < n && ((dx + i) % perByte) != 0; ++i) {
            const std::uint32_t v = ReadRaw(srow, bpp, sx + i);
            WriteRaw(drow, bpp, dx + i, invert ? (ReadRaw(drow, bpp, dx + i) ^ v) : v);
        }
        const std::int64_t whole = (n - i) / perByte;
        if (whole > 0) {
            std::uint8_t* d = drow + (dx + i) / perByte;
            const std::uint8_t* s = srow + (sx + i) / perByte;
            if (!invert) std::memcpy(d, s, std::size_t(whole));
            else for (std::int64_t k = 0; k < whole; ++k) d[k] ^= s[k];
            i += whole * perByte;
        }
        for (; i < n; ++i) {
            const std::uint32_t v = ReadRaw(srow, bpp, sx + i);
            WriteRaw(drow, bpp, dx + i, invert ? (ReadRaw(drow, bpp, dx + i) ^ v) : v);
        }
        return;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t v = ReadRaw(srow, bpp, sx + i) & take;
        const std::uint32_t old = ReadRaw(drow, bpp, dx + i);
        WriteRaw(drow, bpp, dx + i, invert ? (old ^ v) : ((old & keep) | v));
    }
}

void RawCopy(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
             std::int64_t y1, const std::vector<std::int32_t>& xmap, const std::vector<std::int32_t>& ymap,
             bool oneToOne, bool invert)
{
    const int bpp = D.Layout.BitCount;
    const std::uint32_t keep = UnusedBits(D.Layout);
    const std::uint32_t take = PixelMask(bpp) & ~keep;
    const std::int64_t n = x1 - x0;
    const bool rowInside = !xmap.empty() && xmap.front() >= 0 && xmap.back() >= 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int32_t sy = ymap[std::size_t(y - y0)];
        std::uint8_t* drow = D.Bits + y * D.Stride;
        const std::uint8_t* srow = sy >= 0 ? S.Bits + std::int64_t(sy) * S.Stride : nullptr;
        if (oneToOne && srow && rowInside) {
            RawRowOneToOne(drow, x0, srow, xmap.front(), n, bpp, keep, invert);
            continue;
        }
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int32_t sx = xmap[std::size_t(i)];
            const std::uint32_t v = (srow && sx >= 0) ? (ReadRaw(srow, bpp, sx) & take) : 0;
            if (invert) {
                if (v) WriteRaw(drow, bpp, x0 + i, ReadRaw(drow, bpp, x0 + i) ^ v);
            } else {
                WriteRaw(drow, bpp, x0 + i, keep ? ((ReadRaw(drow, bpp, x0 + i) & keep) | v) : v);
            }
        }
    }
}

// ---- copies by colour: one source reader and one destination writer per
// layout, joined in a template so the inner loop has no switch.

struct SrcLut {  // 1, 4, 8 bits
    const std::uint32_t* Lut;
    int Bpp;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return Lut[ReadRaw(row, Bpp, x)]; }
};
struct SrcLut8 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return Lut[row[x]]; }
};
struct Src24 {
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const
    {
        const std::uint8_t* p = row + std::int64_t(x) * 3;
        return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    }
};
struct Src32Std {
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const
    {
        std::uint32_t v;
        std::memcpy(&v, row + std::int64_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }
};
struct SrcAny {  // 16 bits and other masks
    const Decoder* Dec;
    int Bpp;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return (*Dec)(ReadRaw(row, Bpp, x)); }
};

struct Dst32Std {
    std::uint32_t Keep, Or;
    void Put(std::uint8_t* row, std::int64_t x, std::uint32_t c, bool invert) const
    {
        std::uint32_t d;
        std::memcpy(&d, row + x * 4, 4);
        d = invert ? (d ^ c) : ((d & Keep) | Or | c);
        std::memcpy(row + x * 4, &d, 4);
    }
};
struct DstAny {
    Encoder* Enc;
    const Decoder* Dec;
    int Bpp;
    std::uint32_t Keep;
    void Put(std::uint8_t* row, std::int64_t x, std::uint32_t c, bool invert) const
    {
        const std::uint32_t old = (invert || Keep) ? ReadRaw(row, Bpp, x) : 0;
        if (invert) c ^= (*Dec)(old);
        WriteRaw(row, Bpp, x, (*Enc)(c) | (old & Keep));
    }
};

template <class Src, class Dst>
void ColourCopy(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                std::int64_t y1, const std::vector<std::int32_t>& xmap, const std::vector<std::int32_t>& ymap,
                const Src& src, const Dst& dst, bool invert)
{
    const std::size_t n = std::size_t(x1 - x0);
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int32_t sy = ymap[std::size_t(y - y0)];
        std::uint8_t* drow = D.Bits + y * D.Stride;
        if (sy < 0) {
            for (std::size_t i = 0; i < n; ++i) dst.Put(drow, x0 + std::int64_t(i), 0, invert);
            continue;
        }
        const std::uint8_t* srow = S.Bits + std::int64_t(sy) * S.Stride;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t sx = xmap[i];
            dst.Put(drow, x0 + std::int64_t(i), sx >= 0 ? src(srow, sx) : 0, invert);
        }
    }
}

template <class Dst>
void ColourCopyFrom(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                    std::int64_t y1, const std::vector<std::int32_t>& xmap, const std::vector<std::int32_t>& ymap,
                    const Dst& dst, bool invert)
{
    const int bpp = S.Layout.BitCount;
    const Decoder dec(S.Layout, S.Palette);
    if (bpp == 8) ColourCopy(D, S, x0, x1, y0, y1, xmap, ymap, SrcLut8{dec.Lut()}, dst, invert);
    else if (bpp < 8) ColourCopy(D, S, x0, x1, y0, y1, xmap, ymap, SrcLut{dec.Lut(), bpp}, dst, invert);
    else if (bpp == 24) ColourCopy(D, S, x0, x1, y0, y1, xmap, ymap, Src24{}, dst, invert);
    else if (Std32(S.Layout)) ColourCopy(D, S, x0, x1, y0, y1, xmap, ymap, Src32Std{}, dst, invert);
    else ColourCopy(D, S, x0, x1, y0, y1, xmap, ymap, SrcAny{&dec, bpp}, dst, invert);
}

std::uint32_t RawToXrgb(const TPixelSurface& s, std::uint32_t raw)
{
    const TPixelLayout& l = s.Layout;
    if (IsPalettized(l.BitCount)) {
        if (!s.Palette || raw >= s.Palette->size()) return 0;
        return EntryToXrgb((*s.Palette)[raw]);
    }
    if (l.BitCount == 24) return raw & 0xFFFFFF;
    return (Channel(l.RedMask).To8(raw) << 16) | (Channel(l.GreenMask).To8(raw) << 8) | Channel(l.BlueMask).To8(raw);
}

}  // namespace

void TCanvas::FillRect(const TRect& r)
{
    const TPixelSurface& D = FSurface;
    if (Brush.Style == bsClear || !Usable(D)) return;
    const std::int64_t x0 = std::max<std::int64_t>(r.Left, 0), x1 = std::min<std::int64_t>(r.Right, D.Width);
    const std::int64_t y0 = std::max<std::int64_t>(r.Top, 0), y1 = std::min<std::int64_t>(r.Bottom, D.Height);
    if (x0 >= x1 || y0 >= y1) return;
    const int bpp = D.Layout.BitCount;
    const std::uint32_t v = EncodeOne(D.Layout, D.Palette, ColorToXrgb(Brush.Color));
    const std::uint32_t keep = UnusedBits(D.Layout);
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint8_t* row = D.Bits + y * D.Stride;
        if (bpp == 8) {
            std::memset(row + x0, int(v), std::size_t(x1 - x0));
        } else if (bpp == 32) {
            for (std::int64_t x = x0; x < x1; ++x) {
                std::uint32_t d;
                std::memcpy(&d, row + x * 4, 4);
                d = (d & keep) | v;
                std::memcpy(row + x * 4, &d, 4);
            }
        } else {
            for (std::int64_t x = x0; x < x1; ++x)
                WriteRaw(row, bpp, x, keep ? ((ReadRaw(row, bpp, x) & keep) | v) : v);
        }
    }
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect)
{
    const TPixelSurface D = FSurface;
    if (!Usable(D)) return;
    TPixelSurface S = source.Surface();
    if (!Usable(S)) S = TPixelSurface{};  // reads as black throughout

    // Widths in 64 bits: Right - Left of two 32-bit values may not fit 32.
    const std::int64_t dl = dest.Left, dr = dest.Right, dt = dest.Top, db = dest.Bottom;
    const std::int64_t sl = srcRect.Left, sr = srcRect.Right, st = srcRect.Top, sb = srcRect.Bottom;
    // Empty or reversed rectangles copy nothing (no mirroring).
    if (dr <= dl || db <= dt || sr <= sl || sb <= st) return;
    const std::int64_t x0 = std::max<std::int64_t>(dl, 0), x1 = std::min<std::int64_t>(dr, D.Width);
    const std::int64_t y0 = std::max<std::int64_t>(dt, 0), y1 = std::min<std::int64_t>(db, D.Height);
    if (x0 >= x1 || y0 >= y1) return;

    // A copy within one buffer reads from a snapshot, so overlapping
    // rectangles copy as if the source were read first.
    std::vector<std::uint8_t> snapshot;
    if (S.Bits) {
        const std::uint8_t* sBegin = S.Bits;
        const std::uint8_t* sEnd = S.Bits + S.Stride * S.Height;
        const std::uint8_t* dBegin = D.Bits;
        const std::uint8_t* dEnd = D.Bits + D.Stride * D.Height;
        if (sBegin < dEnd && dBegin < sEnd) {
            snapshot.assign(sBegin, sEnd);
            S.Bits = snapshot.data();
        }
    }

    std::vector<std::int32_t> xmap, ymap;
    BuildMap(dl, dr, sl, sr, x0, x1, S.Width, xmap);
    BuildMap(dt, db, st, sb, y0, y1, S.Height, ymap);
    const bool invert = CopyMode == SRCINVERT;
    const bool oneToOne = (dr - dl) == (sr - sl) && (db - dt) == (sb - st);

    if (!S.Bits || SameLayout(D, S)) {
        RawCopy(D, S, x0, x1, y0, y1, xmap, ymap, oneToOne, invert);
        return;
    }
    if (Std32(D.Layout)) {
        const Dst32Std dst{UnusedBits(D.Layout), D.Layout.AlphaMask};
        ColourCopyFrom(D, S, x0, x1, y0, y1, xmap, ymap, dst, invert);
        return;
    }
    Encoder enc(D.Layout, D.Palette);
    const Decoder ddec(D.Layout, D.Palette);
    const DstAny dst{&enc, &ddec, D.Layout.BitCount, UnusedBits(D.Layout)};
    ColourCopyFrom(D, S, x0, x1, y0, y1, xmap, ymap, dst, invert);
}

TColor TCanvas::GetPixel(int x, int y) const
{
    const TPixelSurface& s = FSurface;
    if (!Usable(s) || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return clBlack;
    return XrgbToColor(RawToXrgb(s, ReadRaw(s.Bits + std::int64_t(y) * s.Stride, s.Layout.BitCount, x)));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    const TPixelSurface& s = FSurface;
    if (!Usable(s) || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return;
    std::uint8_t* row = s.Bits + std::int64_t(y) * s.Stride;
    const std::uint32_t keep = UnusedBits(s.Layout);
    const std::uint32_t v = EncodeOne(s.Layout, s.Palette, ColorToXrgb(color));
    WriteRaw(row, s.Layout.BitCount, x, keep ? ((ReadRaw(row, s.Layout.BitCount, x) & keep) | v) : v);
}
