// The canvas's pixel operations. CopyRect is the program's hot path: the
// grid paints every visible cell with it (some twenty thousand small
// stretched copies per repaint) and both save commands build their
// pictures with it. So a copy allocates nothing unless it is wide, divides
// once per map rather than once per pixel, converts each source row once
// however many destination rows repeat it, and takes a palette's colours
// ready-made from the bitmap; the common layouts have loops of their own.
#include <algorithm>
#include <memory>
#include <type_traits>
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
    return HasMasksOf(l, pf32bit) && (l.AlphaMask == 0 || l.AlphaMask == 0xFF000000u);
}

// An array on the stack up to N elements, on the heap beyond: the grid's
// copies are a few pixels wide, a whole picture's may not be.
template <class T, std::size_t N>
class SmallArray {
public:
    explicit SmallArray(std::size_t n) : FData(FLocal)
    {
        if (n > N) {
            FHeap.reset(new T[n]);
            FData = FHeap.get();
        }
    }
    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;
    T* data() { return FData; }

private:
    T* FData;
    std::unique_ptr<T[]> FHeap;
    T FLocal[N];
};

// Wider than a full-screen window before the heap is asked.
constexpr std::size_t kStackPixels = 2048;
using Map = SmallArray<std::int32_t, kStackPixels>;
using RowBuffer = SmallArray<std::uint32_t, kStackPixels>;

// Quotient and remainder of non-negative numbers, without a division
// where none is needed (a cell's first pixel, any stretch up) and in 32
// bits where they fit: a map costs next to nothing beside a small copy.
inline void DivMod(std::int64_t num, std::int64_t den, std::int64_t& q, std::int64_t& r)
{
    if (num < den) {
        q = 0;
        r = num;
    } else if (num <= 0xFFFFFFFF) {
        const std::uint32_t n32 = std::uint32_t(num), d32 = std::uint32_t(den);
        q = n32 / d32;
        r = n32 % d32;
    } else {
        q = num / den;
        r = num % den;
    }
}

// Nearest-neighbour map of the clipped destination range [lo, hi) of the
// destination interval [d0, d1) onto the source interval [s0, s1): each
// destination pixel samples the source pixel under its centre, source
// position s0 + floor((2t + 1) * sw / (2 * dw)) for destination offset t.
// Source positions outside [0, size) become -1 and are never read. The map
// rises, so only its ends can be -1.
__attribute__((noinline)) void BuildMap(std::int64_t d0, std::int64_t d1, std::int64_t s0, std::int64_t s1, std::int64_t lo,
                     std::int64_t hi, std::int32_t size, std::int32_t* out)
{
    const std::int64_t dw = d1 - d0, sw = s1 - s0, n = hi - lo, t0 = lo - d0;
    // Every position lies in [s0, s1), inside the 32-bit range.
    if (dw == sw) {
        for (std::int64_t i = 0; i < n; ++i) out[i] = std::int32_t(s0 + t0 + i);
    } else {
        // One division for the first position; after it quotient and
        // remainder step by 2 * sw, which gives the same floor exactly.
        const std::int64_t den = 2 * dw;
        std::int64_t q, r;
        if (dw < (std::int64_t(1) << 30) && sw < (std::int64_t(1) << 30)) {
            DivMod((2 * t0 + 1) * sw, den, q, r);
        } else {
            // Rectangles near the 32-bit limits: widen so nothing overflows.
            __extension__ typedef __int128 wide;
            const wide num = wide(2 * t0 + 1) * sw;
            q = std::int64_t(num / den);
            r = std::int64_t(num % den);
        }
        std::int64_t stepQ, stepR;
        DivMod(2 * sw, den, stepQ, stepR);
        std::int64_t s = s0 + q;
        for (std::int64_t i = 0; i < n; ++i) {
            out[i] = std::int32_t(s);
            s += stepQ;
            r += stepR;
            if (r >= den) {
                r -= den;
                ++s;
            }
        }
    }
    if (n > 0 && (out[0] < 0 || out[n - 1] >= size))
        for (std::int64_t i = 0; i < n; ++i)
            if (out[i] < 0 || out[i] >= size) out[i] = -1;
}

std::uint32_t PixelMask(int bpp) { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1u); }

// ---- raw copies between surfaces whose values mean the same colours

// Raw value of a whole-byte pixel, its depth and byte order known at
// compile time.
template <int Bpp, TByteOrder O = boLittleEndian>
std::uint32_t Load(const std::uint8_t* p)
{
    if (Bpp == 8) return p[0];
    if (Bpp == 16) return Load16(p, O);
    if (Bpp == 24) return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    return Load32(p, O);
}
template <int Bpp, TByteOrder O = boLittleEndian>
void Store(std::uint8_t* p, std::uint32_t v)
{
    if (Bpp == 8) {
        p[0] = std::uint8_t(v);
    } else if (Bpp == 16) {
        Store16(p, v, O);
    } else if (Bpp == 24) {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v >> 16);
    } else {
        Store32(p, v, O);
    }
}

// Calls f with the byte orders of D and S as compile-time constants (only
// 16 and 32 bits have one; the rest take the default).
template <int Bpp, class F>
void WithOrders(const TPixelSurface& D, const TPixelSurface& S, F&& f)
{
    if (Bpp != 16 && Bpp != 32) return f(std::integral_constant<TByteOrder, boLittleEndian>{},
                                         std::integral_constant<TByteOrder, boLittleEndian>{});
    if (D.ByteOrder == boLittleEndian) {
        if (S.ByteOrder == boLittleEndian) return f(std::integral_constant<TByteOrder, boLittleEndian>{},
                                                    std::integral_constant<TByteOrder, boLittleEndian>{});
        return f(std::integral_constant<TByteOrder, boLittleEndian>{}, std::integral_constant<TByteOrder, boBigEndian>{});
    }
    if (S.ByteOrder == boLittleEndian) return f(std::integral_constant<TByteOrder, boBigEndian>{},
                                                std::integral_constant<TByteOrder, boLittleEndian>{});
    return f(std::integral_constant<TByteOrder, boBigEndian>{}, std::integral_constant<TByteOrder, boBigEndian>{});
}


// One row, one to one, of whole-byte pixels: bytes move as bytes where the
// orders agree and nothing of the destination is kept.
template <int Bpp, TByteOrder OD, TByteOrder OS>
void RawRowWhole(std::uint8_t* drow, std::int64_t dx, const std::uint8_t* srow, std::int64_t sx, std::int64_t n,
                 std::uint32_t keep, bool invert)
{
    constexpr std::int64_t bytes = Bpp / 8;
    std::uint8_t* d = drow + dx * bytes;
    const std::uint8_t* s = srow + sx * bytes;
    if (!keep && OD == OS) {
        const std::size_t len = std::size_t(n * bytes);
        if (!invert) {
            std::memcpy(d, s, len);
        } else {
            for (std::size_t i = 0; i < len; ++i) d[i] ^= s[i];
        }
        return;
    }
    const std::uint32_t take = PixelMask(Bpp) & ~keep;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t v = Load<Bpp, OS>(s + i * bytes) & take;
        const std::uint32_t old = Load<Bpp, OD>(d + i * bytes);
        Store<Bpp, OD>(d + i * bytes, invert ? (old ^ v) : ((old & keep) | v));
    }
}

// One row, one to one, of 1 or 4-bit pixels.
void RawRowOneToOne(std::uint8_t* drow, std::int64_t dx, const std::uint8_t* srow, std::int64_t sx, std::int64_t n,
                    int bpp, std::uint32_t keep, bool invert)
{
    const std::uint32_t take = PixelMask(bpp) & ~keep;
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

// Stretched or clipped raw copy of 8, 16, 24 or 32-bit pixels: each source
// row's values are gathered once and written to every destination row that
// maps onto it.
template <int Bpp, TByteOrder OD, TByteOrder OS>
void RawCopyWhole(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                  std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, bool oneToOne, bool invert)
{
    constexpr std::int64_t bytes = Bpp / 8;
    const std::uint32_t keep = UnusedBits(D.Layout);
    const std::uint32_t take = PixelMask(Bpp) & ~keep;
    const std::size_t n = std::size_t(x1 - x0);
    const bool rowInside = xmap[0] >= 0 && xmap[n - 1] >= 0;
    RowBuffer values(n);
    std::uint32_t* v = values.data();
    bool filled = false;
    std::int32_t filledRow = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int32_t sy = ymap[std::size_t(y - y0)];
        std::uint8_t* drow = D.Bits + y * D.Stride;
        const std::uint8_t* srow = sy >= 0 ? S.Bits + std::int64_t(sy) * S.Stride : nullptr;
        if (oneToOne && srow && rowInside) {
            RawRowWhole<Bpp, OD, OS>(drow, x0, srow, xmap[0], std::int64_t(n), keep, invert);
            continue;
        }
        if (!filled || sy != filledRow) {
            if (!srow) {
                std::fill(v, v + n, 0u);
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int32_t sx = xmap[i];
                    v[i] = sx >= 0 ? (Load<Bpp, OS>(srow + std::int64_t(sx) * bytes) & take) : 0;
                }
            }
            filled = true;
            filledRow = sy;
        }
        std::uint8_t* d = drow + x0 * bytes;
        if (!invert && !keep && Bpp == 32 && OD == boHost) {
            std::memcpy(d, v, n * 4);
        } else if (invert) {
            for (std::size_t i = 0; i < n; ++i) Store<Bpp, OD>(d + i * bytes, Load<Bpp, OD>(d + i * bytes) ^ v[i]);
        } else if (keep) {
            for (std::size_t i = 0; i < n; ++i)
                Store<Bpp, OD>(d + i * bytes, (Load<Bpp, OD>(d + i * bytes) & keep) | v[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) Store<Bpp, OD>(d + i * bytes, v[i]);
        }
    }
}

void RawCopy(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
             std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, bool oneToOne, bool invert)
{
    const int bpp = D.Layout.BitCount;
    auto whole = [&](auto bppConst) {
        constexpr int B = decltype(bppConst)::value;
        WithOrders<B>(D, S, [&](auto od, auto os) {
            RawCopyWhole<B, decltype(od)::value, decltype(os)::value>(D, S, x0, x1, y0, y1, xmap, ymap, oneToOne, invert);
        });
    };
    switch (bpp) {
    case 8: return whole(std::integral_constant<int, 8>{});
    case 16: return whole(std::integral_constant<int, 16>{});
    case 24: return whole(std::integral_constant<int, 24>{});
    case 32: return whole(std::integral_constant<int, 32>{});
    default: break;
    }
    // 1 and 4 bits: pixel by pixel, whole bytes where the bit phases meet.
    const std::uint32_t take = PixelMask(bpp);
    const std::int64_t n = x1 - x0;
    const bool rowInside = xmap[0] >= 0 && xmap[n - 1] >= 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int32_t sy = ymap[std::size_t(y - y0)];
        std::uint8_t* drow = D.Bits + y * D.Stride;
        const std::uint8_t* srow = sy >= 0 ? S.Bits + std::int64_t(sy) * S.Stride : nullptr;
        if (oneToOne && srow && rowInside) {
            RawRowOneToOne(drow, x0, srow, xmap[0], n, bpp, 0, invert);
            continue;
        }
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int32_t sx = xmap[std::size_t(i)];
            const std::uint32_t v = (srow && sx >= 0) ? (ReadRaw(srow, bpp, sx) & take) : 0;
            if (invert) {
                if (v) WriteRaw(drow, bpp, x0 + i, ReadRaw(drow, bpp, x0 + i) ^ v);
            } else {
                WriteRaw(drow, bpp, x0 + i, v);
            }
        }
    }
}

// ---- copies by colour: one source reader and one destination writer per
// layout, joined in a template so the inner loop has no switch.

struct Src1 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const
    {
        return Lut[(row[x >> 3] >> (7 - (x & 7))) & 1u];
    }
};
struct Src4 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const
    {
        const std::uint8_t b = row[x >> 1];
        return Lut[(x & 1) ? (b & 0x0Fu) : (b >> 4)];
    }
};
struct Src8 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return Lut[row[x]]; }
};
struct Src24 {
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return Load<24>(row + std::int64_t(x) * 3); }
};
template <TByteOrder O>
struct Src32Std {
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const
    {
        return Load<32, O>(row + std::int64_t(x) * 4) & 0xFFFFFF;
    }
};
// 16 or 32 bits whose channels are runs of at most 8 bits: by table.
template <int Bpp, TByteOrder O>
struct SrcSmallMasks {
    SmallChannel R, G, B;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const
    {
        const std::uint32_t raw = Load<Bpp, O>(row + std::int64_t(x) * (Bpp / 8));
        return (R(raw) << 16) | (G(raw) << 8) | B(raw);
    }
};
struct SrcAny {  // any other masks
    const Decoder* Dec;
    int Bpp;
    TByteOrder Order;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return (*Dec)(ReadRaw(row, Bpp, x, Order)); }
};

// The paint buffer's layout (see ColourCopy32).
template <TByteOrder O>
struct Dst32Std {
    std::uint32_t Keep, Or;
};
struct DstAny {
    Encoder* Enc;
    const Decoder* Dec;
    int Bpp;
    std::uint32_t Keep;
    TByteOrder Order;
    std::uint32_t RowOr(bool) const { return 0; }
    void PutRow(std::uint8_t* row, std::int64_t x0, const std::uint32_t* c, std::size_t n, bool invert) const
    {
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t x = x0 + std::int64_t(i);
            const std::uint32_t old = (invert || Keep) ? ReadRaw(row, Bpp, x, Order) : 0;
            const std::uint32_t colour = invert ? (c[i] ^ (*Dec)(old)) : c[i];
            WriteRaw(row, Bpp, x, (*Enc)(colour) | (old & Keep), Order);
        }
    }
};

// Each source row is converted to colours once, and every destination row
// that maps onto it is written from that one conversion.
template <class Src, class Dst>
void ColourCopy(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, const Src& src, const Dst& dst,
                bool invert)
{
    const std::size_t n = std::size_t(x1 - x0);
    const std::uint32_t orv = dst.RowOr(invert);
    const bool inside = xmap[0] >= 0 && xmap[n - 1] >= 0;
    RowBuffer colours(n);
    std::uint32_t* c = colours.data();
    bool filled = false;
    std::int32_t filledRow = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int32_t sy = ymap[std::size_t(y - y0)];
        if (!filled || sy != filledRow) {
            if (sy < 0) {
                std::fill(c, c + n, orv);
            } else {
                const std::uint8_t* srow = S.Bits + std::int64_t(sy) * S.Stride;
                if (inside) {
                    for (std::size_t i = 0; i < n; ++i) c[i] = src(srow, xmap[i]) | orv;
                } else {
                    for (std::size_t i = 0; i < n; ++i) c[i] = (xmap[i] >= 0 ? src(srow, xmap[i]) : 0) | orv;
                }
            }
            filled = true;
            filledRow = sy;
        }
        dst.PutRow(D.Bits + y * D.Stride, x0, c, n, invert);
    }
}

// Into the paint buffer's layout, straight from the source row: a copied
// row that maps onto the same source row as the row above it repeats that
// row's colours (its own kept bits stay), an inverted one reads the source
// again.
template <class Src, TByteOrder O>
void ColourCopy32(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                  std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, const Src& src,
                  const Dst32Std<O>& dst, bool invert)
{
    const std::size_t n = std::size_t(x1 - x0);
    const std::uint32_t keep = dst.Keep, orv = invert ? 0 : dst.Or;
    const bool inside = xmap[0] >= 0 && xmap[n - 1] >= 0;
    const std::uint8_t* above = nullptr;
    std::int32_t aboveRow = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int32_t sy = ymap[std::size_t(y - y0)];
        std::uint8_t* d = D.Bits + y * D.Stride + x0 * 4;
        if (above && sy == aboveRow) {
            if (!keep) {
                std::memcpy(d, above, n * 4);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    Store<32, O>(d + i * 4, (Load<32, O>(d + i * 4) & keep) | (Load<32, O>(above + i * 4) & ~keep));
            }
        } else if (sy < 0) {
            if (!invert)
                for (std::size_t i = 0; i < n; ++i) Store<32, O>(d + i * 4, (Load<32, O>(d + i * 4) & keep) | orv);
        } else {
            const std::uint8_t* srow = S.Bits + std::int64_t(sy) * S.Stride;
            if (!inside) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int32_t sx = xmap[i];
                    const std::uint32_t c = sx >= 0 ? src(srow, sx) : 0;
                    Store<32, O>(d + i * 4, invert ? (Load<32, O>(d + i * 4) ^ c) : ((Load<32, O>(d + i * 4) & keep) | orv | c));
                }
            } else if (invert) {
                for (std::size_t i = 0; i < n; ++i) Store<32, O>(d + i * 4, Load<32, O>(d + i * 4) ^ src(srow, xmap[i]));
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    Store<32, O>(d + i * 4, (Load<32, O>(d + i * 4) & keep) | orv | src(srow, xmap[i]));
            }
        }
        if (!invert) {
            above = d;
            aboveRow = sy;
        }
    }
}

// The paint buffer's layout takes the direct loop, every other
// destination the one through a row of colours.
template <class Src, class Dst>
void ColourCopyTo(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                  std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, const Src& src, const Dst& dst,
                  bool invert)
{
    ColourCopy(D, S, x0, x1, y0, y1, xmap, ymap, src, dst, invert);
}
template <class Src, TByteOrder O>
void ColourCopyTo(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                  std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, const Src& src,
                  const Dst32Std<O>& dst, bool invert)
{
    ColourCopy32(D, S, x0, x1, y0, y1, xmap, ymap, src, dst, invert);
}

template <class Dst>
void ColourCopyFrom(const TPixelSurface& D, const TPixelSurface& S, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                    std::int64_t y1, const std::int32_t* xmap, const std::int32_t* ymap, const Dst& dst, bool invert)
{
    const TPixelLayout& l = S.Layout;
    const int bpp = l.BitCount;
    if (IsPalettized(bpp)) {
        std::uint32_t local[256];
        const std::uint32_t* lut = PaletteRgb(S.Palette, S.PaletteColors, local);
        if (bpp == 8) ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, Src8{lut}, dst, invert);
        else if (bpp == 4) ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, Src4{lut}, dst, invert);
        else ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, Src1{lut}, dst, invert);
        return;
    }
    if (bpp == 24) {
        ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, Src24{}, dst, invert);
        return;
    }
    const bool little = S.ByteOrder == boLittleEndian;
    if (Std32(l)) {
        if (little) ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, Src32Std<boLittleEndian>{}, dst, invert);
        else ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, Src32Std<boBigEndian>{}, dst, invert);
        return;
    }
    SmallChannel r, g, b;
    if (r.Set(Channel(l.RedMask)) && g.Set(Channel(l.GreenMask)) && b.Set(Channel(l.BlueMask))) {
        if (bpp == 16 && little)
            ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, SrcSmallMasks<16, boLittleEndian>{r, g, b}, dst, invert);
        else if (bpp == 16)
            ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, SrcSmallMasks<16, boBigEndian>{r, g, b}, dst, invert);
        else if (little)
            ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, SrcSmallMasks<32, boLittleEndian>{r, g, b}, dst, invert);
        else
            ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, SrcSmallMasks<32, boBigEndian>{r, g, b}, dst, invert);
        return;
    }
    const Decoder dec(l, S.Palette);
    ColourCopyTo(D, S, x0, x1, y0, y1, xmap, ymap, SrcAny{&dec, bpp, S.ByteOrder}, dst, invert);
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
            // The value and the kept bits as they lie in memory: no swap per pixel.
            const std::uint32_t mv = D.ByteOrder == boHost ? v : Swap32(v);
            const std::uint32_t mkeep = D.ByteOrder == boHost ? keep : Swap32(keep);
            for (std::int64_t x = x0; x < x1; ++x) {
                std::uint32_t d;
                std::memcpy(&d, row + x * 4, 4);
                d = (d & mkeep) | mv;
                std::memcpy(row + x * 4, &d, 4);
            }
        } else {
            for (std::int64_t x = x0; x < x1; ++x)
                WriteRaw(row, bpp, x, keep ? ((ReadRaw(row, bpp, x, D.ByteOrder) & keep) | v) : v, D.ByteOrder);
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
    if (!CopyRectsUsable(dest, srcRect)) return;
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

    Map xmap(std::size_t(x1 - x0)), ymap(std::size_t(y1 - y0));
    BuildMap(dl, dr, sl, sr, x0, x1, S.Width, xmap.data());
    BuildMap(dt, db, st, sb, y0, y1, S.Height, ymap.data());
    const bool invert = CopyMode == SRCINVERT;
    const bool oneToOne = (dr - dl) == (sr - sl) && (db - dt) == (sb - st);

    if (!S.Bits || SameLayout(D, S)) {
        RawCopy(D, S, x0, x1, y0, y1, xmap.data(), ymap.data(), oneToOne, invert);
        return;
    }
    if (Std32(D.Layout)) {
        if (D.ByteOrder == boLittleEndian) {
            const Dst32Std<boLittleEndian> dst{UnusedBits(D.Layout), D.Layout.AlphaMask};
            ColourCopyFrom(D, S, x0, x1, y0, y1, xmap.data(), ymap.data(), dst, invert);
        } else {
            const Dst32Std<boBigEndian> dst{UnusedBits(D.Layout), D.Layout.AlphaMask};
            ColourCopyFrom(D, S, x0, x1, y0, y1, xmap.data(), ymap.data(), dst, invert);
        }
        return;
    }
    Encoder enc(D.Layout, D.Palette);
    const Decoder ddec(D.Layout, D.Palette, D.PaletteColors);
    const DstAny dst{&enc, &ddec, D.Layout.BitCount, UnusedBits(D.Layout), D.ByteOrder};
    ColourCopyFrom(D, S, x0, x1, y0, y1, xmap.data(), ymap.data(), dst, invert);
}

TColor TCanvas::GetPixel(int x, int y) const
{
    const TPixelSurface& s = FSurface;
    if (!Usable(s) || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return clBlack;
    return XrgbToColor(RawToXrgb(s, ReadRaw(s.Bits + std::int64_t(y) * s.Stride, s.Layout.BitCount, x, s.ByteOrder)));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    const TPixelSurface& s = FSurface;
    if (!Usable(s) || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return;
    std::uint8_t* row = s.Bits + std::int64_t(y) * s.Stride;
    const std::uint32_t keep = UnusedBits(s.Layout);
    const std::uint32_t v = EncodeOne(s.Layout, s.Palette, ColorToXrgb(color));
    WriteRaw(row, s.Layout.BitCount, x, keep ? ((ReadRaw(row, s.Layout.BitCount, x, s.ByteOrder) & keep) | v) : v,
             s.ByteOrder);
}
