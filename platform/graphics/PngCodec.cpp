// PNG pictures: crops and conversions here, reading through libspng
// (decoding to the file's own samples, SPNG_FMT_RAW, so nothing is
// expanded or converted on the way in), writing the chunks ourselves.
// libspng's encoder deflates row by row through zlib and has no way to
// take another compressor; for cells of a few hundred bytes zlib's set-up
// and tree building per stream cost more than the matching, so small image
// data goes through our own one-block compressor (Deflate.h).
#include "PngCodec.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <exception>

#include "Deflate.h"
#include "PixelOps.h"

#if MORSELA_PNG
#include <spng.h>
#include <zlib.h>
#endif

namespace png {

namespace {

[[noreturn]] void Fail(EPngError::Kind kind, const std::string& what)
{
    static const char* const prefix[] = {"Not a PNG file: ", "Damaged PNG file: ", "Unsupported PNG file: ",
                                         "PNG picture too large: "};
    throw EPngError(kind, prefix[kind] + what);
}

bool ValidDepth(TPngColorType type, int depth)
{
    switch (type) {
    case ctGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case ctIndexed: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ctRgb: case ctGreyAlpha: case ctRgba: return depth == 8 || depth == 16;
    }
    return false;
}

std::size_t PackedRowBytes(std::int64_t width, int bpp) { return std::size_t((std::uint64_t(width) * unsigned(bpp) + 7) / 8); }

// Clears the bits of each row's last byte that lie beyond the last pixel.
void ClearSpareBits(TPngPicture& p)
{
    const std::uint64_t bits = std::uint64_t(p.Width) * unsigned(p.Format.BitsPerPixel());
    if (bits % 8 == 0 || p.RowBytes == 0) return;
    const std::uint8_t keep = std::uint8_t(0xFF << (8 - bits % 8));
    for (std::int32_t y = 0; y < p.Height; ++y) p.Row(y)[p.RowBytes - 1] &= keep;
}

// The bytes of an sBIT chunk: one a channel, three for palette entries.
int SbitCount(TPngColorType type)
{
    switch (type) {
    case ctGrey: return 1;
    case ctGreyAlpha: return 2;
    case ctRgb: case ctIndexed: return 3;
    case ctRgba: return 4;
    }
    return 1;
}

// A bKGD the picture can show: an index into its palette, or samples its
// bit depth holds.
bool BackgroundFits(const TPngFormat& f)
{
    const TPngColorInfo& ci = f.Color;
    const unsigned top = (1u << f.BitDepth) - 1;
    switch (f.ColorType) {
    case ctIndexed: return ci.BkgdIndex < f.Palette.size();
    case ctGrey: case ctGreyAlpha: return ci.BkgdGrey <= top;
    case ctRgb: case ctRgba: return ci.BkgdRed <= top && ci.BkgdGreen <= top && ci.BkgdBlue <= top;
    }
    return false;
}

}  // namespace

bool TPngColorInfo::operator==(const TPngColorInfo& o) const
{
    return HasSrgb == o.HasSrgb && SrgbIntent == o.SrgbIntent && HasGamma == o.HasGamma && Gamma == o.Gamma &&
           HasChrm == o.HasChrm && std::equal(Chrm, Chrm + 8, o.Chrm) && HasIccp == o.HasIccp &&
           IccpName == o.IccpName && IccpProfile == o.IccpProfile && HasPhys == o.HasPhys && PhysX == o.PhysX &&
           PhysY == o.PhysY && PhysUnit == o.PhysUnit && HasSbit == o.HasSbit && std::equal(Sbit, Sbit + 4, o.Sbit) &&
           HasBkgd == o.HasBkgd && BkgdIndex == o.BkgdIndex && BkgdGrey == o.BkgdGrey && BkgdRed == o.BkgdRed &&
           BkgdGreen == o.BkgdGreen && BkgdBlue == o.BkgdBlue;
}

int TPngFormat::Channels() const
{
    switch (ColorType) {
    case ctGrey: case ctIndexed: return 1;
    case ctGreyAlpha: return 2;
    case ctRgb: return 3;
    case ctRgba: return 4;
    }
    return 1;
}

void TPngPicture::Reset(const TPngFormat& format, std::int32_t w, std::int32_t h)
{
    if (!ValidDepth(format.ColorType, format.BitDepth))
        throw EInvalidGraphic("Invalid PNG colour type " + std::to_string(int(format.ColorType)) + " with bit depth " +
                              std::to_string(format.BitDepth));
    if (w < 0 || h < 0 || w > MaxBitmapSide || h > MaxBitmapSide) throw EInvalidGraphic("Invalid picture size");
    const std::size_t rb = PackedRowBytes(w, format.BitsPerPixel());
    if (std::uint64_t(rb) * std::uint64_t(h) > MaxBitmapBytes) throw EInvalidGraphic("Picture is too large");
    Format = format;
    Width = w;
    Height = h;
    RowBytes = rb;
    Pixels.assign(rb * std::size_t(h), 0);
}

bool IsPng(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

void CropPng(const TPngPicture& source, const TRect& r, TPngPicture& out)
{
    if (r.Left < 0 || r.Top < 0 || r.Right > source.Width || r.Bottom > source.Height || r.Left > r.Right ||
        r.Top > r.Bottom)
        throw EInvalidGraphic("Crop rectangle outside the picture");
    const std::int32_t w = r.Width(), h = r.Height();
    const int bpp = source.Format.BitsPerPixel();
    // A batch passes the same cell picture again and again: keep its memory.
    if (&out.Format != &source.Format) out.Format = source.Format;
    out.Width = w;
    out.Height = h;
    out.RowBytes = PackedRowBytes(w, bpp);
    out.Pixels.resize(out.RowBytes * std::size_t(h));
    if (out.RowBytes == 0) return;

    const std::uint64_t bit0 = std::uint64_t(r.Left) * unsigned(bpp);
    const std::size_t first = std::size_t(bit0 / 8);
    const int shift = int(bit0 % 8);
    const std::size_t n = out.RowBytes;
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = source.Row(r.Top + y) + first;
        std::uint8_t* d = out.Row(y);
        if (shift == 0) {
            std::memcpy(d, s, n);
        } else {
            // Sub-byte pixels off a byte boundary: each byte takes the low
            // bits of one source byte and the high bits of the next.
            const std::size_t avail = source.RowBytes - first;
            for (std::size_t k = 0; k < n; ++k) {
                const unsigned hi = unsigned(s[k]) << shift;
                const unsigned lo = k + 1 < avail ? unsigned(s[k + 1]) >> (8 - shift) : 0u;
                d[k] = std::uint8_t(hi | lo);
            }
        }
    }
    ClearSpareBits(out);
}

std::string ColorTypeName(const TPngFormat& f)
{
    const char* name = "grey";
    switch (f.ColorType) {
    case ctGrey: name = "grey"; break;
    case ctRgb: name = "RGB"; break;
    case ctIndexed: name = "indexed"; break;
    case ctGreyAlpha: name = "grey with alpha"; break;
    case ctRgba: name = "RGB with alpha"; break;
    }
    return std::string(name) + " " + std::to_string(f.BitDepth) + "-bit";
}

// ---------------------------------------------------------------- conversions

std::string WhyNotBmp(const TPngFormat& f)
{
    if (f.BitDepth == 16) return "a BMP file cannot hold 16-bit channels (" + ColorTypeName(f) + ")";
    if (f.ColorType == ctGreyAlpha) return "a BMP file cannot hold grey with alpha";
    if (f.HasColorKey) return "a BMP file cannot hold the picture's transparent colour (tRNS)";
    for (std::uint8_t a : f.PaletteAlpha)
        if (a != 255) return "a BMP file cannot hold the palette's transparency (tRNS)";
    return {};
}

void PngToBitmap(const TPngPicture& p, TBitmap& out)
{
    const std::string why = WhyNotBmp(p.Format);
    if (!why.empty()) throw ELossyConversion("Cannot write BMP without loss: " + why);
    const TPngFormat& f = p.Format;
    const std::int32_t w = p.Width, h = p.Height;

    TPixelFormat format = pf24bit;
    TPalette palette;
    int bits = 24;
    if (f.ColorType == ctIndexed || f.ColorType == ctGrey) {
        // 2 bits has no BMP form; 4 bits holds the same indices.
        bits = f.BitDepth == 2 ? 4 : f.BitDepth;
        format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit;
        if (f.ColorType == ctIndexed) {
            for (const TPngRgb& c : f.Palette) palette.push_back(TPaletteEntry{c.Blue, c.Green, c.Red, 0});
        } else {
            const unsigned top = (1u << f.BitDepth) - 1u;
            for (unsigned v = 0; v <= top; ++v) {
                const std::uint8_t g = std::uint8_t(v * 255u / top);
                palette.push_back(TPaletteEntry{g, g, g, 0});
            }
        }
    } else if (f.ColorType == ctRgba) {
        format = pfCustom;
        bits = 32;
    }
    if (f.ColorType == ctRgb || f.ColorType == ctRgba) {
        // A suggested palette (PLTE beside colour pixels) has a BMP form: the
        // optional colour table of a colour bitmap, which leaves its pixels alone.
        for (const TPngRgb& c : f.Palette) palette.push_back(TPaletteEntry{c.Blue, c.Green, c.Red, 0});
    }
    TPixelLayout layout = pixelops::LayoutOf(format == pfCustom ? pf32bit : format);
    if (format == pfCustom) layout.AlphaMask = 0xFF000000u;

    const std::uint64_t stride = pixelops::RowBytesFor(w, bits);
    std::vector<std::uint8_t> pixels(std::size_t(stride * std::uint64_t(h)), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = p.Row(y);
        std::uint8_t* d = pixels.data() + std::size_t(stride) * std::size_t(y);
        if (bits <= 8 && bits == f.BitDepth) {
            std::memcpy(d, s, p.RowBytes);
        } else if (bits == 4) {  // from 2 bits
            for (std::int32_t x = 0; x < w; ++x) {
                const unsigned v = (s[x / 4] >> (6 - 2 * (x % 4))) & 3u;
                d[x / 2] = std::uint8_t(d[x / 2] | (x % 2 ? v : v << 4));
            }
        } else if (bits == 24) {
            for (std::int32_t x = 0; x < w; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            for (std::int32_t x = 0; x < w; ++x) {
                d[4 * x] = s[4 * x + 2];
                d[4 * x + 1] = s[4 * x + 1];
                d[4 * x + 2] = s[4 * x];
                d[4 * x + 3] = s[4 * x + 3];
            }
        }
    }
    out.SetContents(format, layout, std::move(palette), w, h, std::move(pixels));
}

namespace {

// Raw pixel of a 16- or 32-bit row, in the file's (little-endian) order.
std::uint32_t ReadLe(const std::uint8_t* row, int bits, std::int32_t x)
{
    if (bits == 16) return row[2 * x] | (std::uint32_t(row[2 * x + 1]) << 8);
    const std::uint8_t* p = row + 4 * std::size_t(x);
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

int MaskBits(std::uint32_t m)
{
    int n = 0;
    for (; m; m &= m - 1) ++n;
    return n;
}

}  // namespace

std::string WhyNotPng(const TPixelLayout& l, const TPalette& palette)
{
    if (l.BitCount <= 8) return palette.empty() ? "the bitmap has no colour table" : std::string();
    if (l.BitCount == 24) return {};
    for (std::uint32_t m : {l.RedMask, l.GreenMask, l.BlueMask, l.AlphaMask})
        if (MaskBits(m) > 8) return "a channel of " + std::to_string(MaskBits(m)) + " bits has no 8-bit PNG form";
    return {};
}

std::string WhyNotPng(const TBitmap& b)
{
    const TPixelLayout& l = b.Layout();
    if (std::string why = WhyNotPng(l, b.Palette()); !why.empty()) return why;
    if (l.BitCount <= 8) {
        const std::size_t n = b.Palette().size();
        const unsigned top = (1u << l.BitCount) - 1u;
        if (n > top) return {};
        // PNG forbids indices beyond the palette: find the largest one.
        unsigned most = 0;
        for (std::int32_t y = 0; y < b.Height() && most <= top; ++y) {
            const std::uint8_t* row = b.ScanLine(y);
            for (std::int32_t x = 0; x < b.Width(); ++x) most = std::max(most, pixelops::ReadRaw(row, l.BitCount, x));
        }
        if (most >= n)
            return "pixel index " + std::to_string(most) + " lies beyond the colour table of " + std::to_string(n) +
                   " entries, which PNG does not allow";
    }
    return {};
}

void BitmapToPng(const TBitmap& b, TPngPicture& out)
{
    const std::string why = WhyNotPng(b);
    if (!why.empty()) throw ELossyConversion("Cannot write PNG without loss: " + why);
    BitmapBlockToPng(b, Rect(0, 0, b.Width(), b.Height()), out);
}

void BitmapBlockToPng(const TBitmap& b, const TRect& block, TPngPicture& out)
{
    const TPixelLayout& l = b.Layout();
    if (l.BitCount <= 8 ? b.Palette().empty() : l.BitCount != 24 && !WhyNotPng(b).empty())
        throw ELossyConversion("Cannot write PNG without loss: " + WhyNotPng(b));
    if (block.Left < 0 || block.Top < 0 || block.Right > b.Width() || block.Bottom > b.Height() ||
        block.Left > block.Right || block.Top > block.Bottom)
        throw EInvalidGraphic("Block outside the bitmap");
    const std::int32_t w = block.Width(), h = block.Height();
    TPngFormat f;
    if (l.BitCount <= 8) {
        f.ColorType = ctIndexed;
        f.BitDepth = l.BitCount;
        for (const TPaletteEntry& e : b.Palette()) f.Palette.push_back(TPngRgb{e.Red, e.Green, e.Blue});
    } else {
        f.ColorType = l.BitCount != 24 && l.AlphaMask ? ctRgba : ctRgb;
        f.BitDepth = 8;
        // A colour bitmap's optional colour table goes back where it came
        // from: a suggested palette (PLTE holds at most 256 entries).
        const TPalette& table = b.Palette();
        for (std::size_t i = 0; i < table.size() && i < 256; ++i)
            f.Palette.push_back(TPngRgb{table[i].Red, table[i].Green, table[i].Blue});
    }
    // A batch passes the same cell again and again: keep its memory.
    out.Format = std::move(f);
    out.Width = w;
    out.Height = h;
    out.RowBytes = PackedRowBytes(w, out.Format.BitsPerPixel());
    out.Pixels.assign(out.RowBytes * std::size_t(h), 0);
    if (w == 0 || h == 0) return;
    const pixelops::Channel cr(l.RedMask), cg(l.GreenMask), cb(l.BlueMask), ca(l.AlphaMask);
    const int n = out.Format.Channels();
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = b.ScanLine(block.Top + y);
        std::uint8_t* d = out.Row(y);
        if (l.BitCount == 8) {
            std::memcpy(d, s + block.Left, std::size_t(w));
        } else if (l.BitCount < 8) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t v = pixelops::ReadRaw(s, l.BitCount, block.Left + x);
                const std::uint64_t bit = std::uint64_t(x) * unsigned(l.BitCount);
                d[bit / 8] = std::uint8_t(d[bit / 8] | (v << (8 - l.BitCount - bit % 8)));
            }
        } else if (l.BitCount == 24) {
            const std::uint8_t* p = s + 3 * std::size_t(block.Left);
            for (std::int32_t x = 0; x < w; ++x) {
                d[3 * x] = p[3 * x + 2];
                d[3 * x + 1] = p[3 * x + 1];
                d[3 * x + 2] = p[3 * x];
            }
        } else {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t v = ReadLe(s, l.BitCount, block.Left + x);
                std::uint8_t* q = d + std::size_t(n) * std::size_t(x);
                q[0] = std::uint8_t(cr.To8(v));
                q[1] = std::uint8_t(cg.To8(v));
                q[2] = std::uint8_t(cb.To8(v));
                if (n == 4) q[3] = std::uint8_t(ca.To8(v));
            }
        }
    }
}

// ---------------------------------------------------------------- the file format

#if MORSELA_PNG

namespace {

// Deflate cannot expand more than 1032 to 1 (258-byte matches at one bit
// each): image data shorter than that share of the picture cannot be whole,
// so a small file that claims a huge picture is refused before allocating.
constexpr std::uint64_t MaxInflateRatio = 1032;

// The largest palette index of an indexed picture.
unsigned MaxIndex(const TPngPicture& p)
{
    const int d = p.Format.BitDepth;
    unsigned top = 0;
    const unsigned mask = (1u << d) - 1u;
    for (std::int32_t y = 0; y < p.Height; ++y) {
        const std::uint8_t* row = p.Row(y);
        if (d == 8) {
            for (std::int32_t x = 0; x < p.Width; ++x) top = std::max<unsigned>(top, row[x]);
        } else {
            for (std::int32_t x = 0; x < p.Width; ++x) {
                const std::uint64_t bit = std::uint64_t(x) * unsigned(d);
                top = std::max(top, unsigned(row[bit / 8] >> (8 - d - bit % 8)) & mask);
            }
        }
        if (top == mask) break;
    }
    return top;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A chunk type as a message shows it: letters as they are, any other byte
// as \xNN, so a damaged file cannot put control bytes into the text.
std::string ChunkTypeText(const std::uint8_t* type)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string t;
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t c = type[k];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            t += char(c);
        } else {
            t += "\\x";
            t += hex[c >> 4];
            t += hex[c & 15];
        }
    }
    return t;
}

// Chunks the library keeps each of, counted against MaxPngKeptChunks.
bool KeptChunk(const std::uint8_t* type)
{
    for (const char* t : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf"})
        if (std::memcmp(type, t, 4) == 0) return true;
    return false;
}

// Up to a few bytes at any offset of a source: in place from memory, else
// from a block read around them, so that walking a file's chunk headers
// reads little and holds less.
class TPeek {
public:
    explicit TPeek(TByteSource& source) : FSource(source), FMem(source.Memory()), FSize(source.Size()) {}
    std::uint64_t Size() const { return FSize; }
    // n bytes at off (n at most 16, all inside the source).
    const std::uint8_t* At(std::uint64_t off, std::size_t n)
    {
        if (FMem) return FMem + off;
        if (off < FStart || off + n > FStart + FHave) {
            FBlock.resize(std::size_t(std::min<std::uint64_t>(64 * 1024, FSize - off)));
            FStart = off;
            FHave = FSource.ReadAt(off, FBlock.data(), FBlock.size());
            if (FHave < n) Fail(EPngError::Damaged, "the file is truncated");  // it shrank meanwhile
        }
        return FBlock.data() + (off - FStart);
    }

private:
    TByteSource& FSource;
    const std::uint8_t* FMem;
    std::uint64_t FSize;
    std::vector<std::uint8_t> FBlock;
    std::uint64_t FStart = 0, FHave = 0;
};

// Bytes of image data (IDAT chunks) that the file holds, counted over the
// chunks before the end marker. A chunk that reaches past the end of the
// file, and more kept chunks than MaxPngKeptChunks, are refused here,
// before the library is asked for memory, each with the limit it met.
std::uint64_t ImageDataBytes(TByteSource& source)
{
    TPeek peek(source);
    const std::uint64_t size = peek.Size();
    std::uint64_t total = 0, kept = 0;
    std::uint64_t pos = 8;
    while (size - pos >= 12) {
        const std::uint8_t* head = peek.At(pos, 8);
        const std::uint64_t len = Be32(head);
        if (len > size - pos - 12)
            Fail(EPngError::Damaged, "the file is truncated: it ends inside a chunk (" + ChunkTypeText(head + 4) +
                                         " of " + std::to_string(len) + " bytes)");
        if (std::memcmp(head + 4, "IDAT", 4) == 0) total += len;
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        kept += KeptChunk(head + 4);
        pos += len + 12;
    }
    if (kept > MaxPngKeptChunks)
        Fail(EPngError::TooLarge, "it has " + std::to_string(kept) +
                                      " chunks of text and the like (tEXt, zTXt, iTXt, sPLT, eXIf); at most " +
                                      std::to_string(MaxPngKeptChunks) + " are read");
    return total;
}

struct Context {
    spng_ctx* Ctx;
    explicit Context(int flags) : Ctx(spng_ctx_new(flags))
    {
        if (!Ctx) throw std::bad_alloc();
    }
    ~Context() { spng_ctx_free(Ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// The library's error as one of our four kinds.
[[noreturn]] void FailWith(int err)
{
    const std::string text = spng_strerror(err);
    switch (err) {
    case SPNG_ESIGNATURE: Fail(EPngError::NotPng, "the file does not start with the PNG signature");
    case SPNG_EUSER_WIDTH: case SPNG_EUSER_HEIGHT:
        Fail(EPngError::TooLarge, "each side is limited to " + std::to_string(MaxBitmapSide) + " pixels");
    case SPNG_ECHUNK_LIMITS:
        // The library says no more than this: a chunk it keeps (text,
        // profile, ...) unpacks beyond the limits, or cannot be unpacked.
        Fail(EPngError::TooLarge, "a chunk beside the image data is beyond the limits (" +
                                      std::to_string(MaxPngChunkBytes >> 20) + " MiB each, " +
                                      std::to_string(MaxPngChunkCache >> 20) + " MiB in all) or malformed");
    case SPNG_EMEM: throw std::bad_alloc();
    case SPNG_EWIDTH: case SPNG_EHEIGHT: case SPNG_EBIT_DEPTH: case SPNG_ECOLOR_TYPE: case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD: case SPNG_EINTERLACE_METHOD: case SPNG_EIHDR_SIZE: case SPNG_ENOIHDR:
        Fail(EPngError::Damaged, "the header (IHDR) is invalid: " + text);
    case SPNG_ECHUNK_CRC: Fail(EPngError::Damaged, "a chunk's checksum (CRC) is wrong");
    case SPNG_EIO: case SPNG_EOF: case SPNG_IO_EOF: case SPNG_IO_ERROR:
        Fail(EPngError::Damaged, "the file is truncated");
    case SPNG_EZLIB: case SPNG_EIDAT_STREAM: case SPNG_EIDAT_TOO_SHORT: case SPNG_EFILTER:
        Fail(EPngError::Damaged, "the compressed image data is damaged (" + text + ")");
    case SPNG_ECHUNK_UNKNOWN_CRITICAL: Fail(EPngError::Unsupported, "it has an unknown critical chunk");
    default: Fail(EPngError::Damaged, text);
    }
}

void Check(int err)
{
    if (err) FailWith(err);
}


}  // namespace

bool PngSupported() { return true; }

namespace {

// A source read from start to end for the library, a window at a time:
// the file's bytes are never held whole. A read error of the source is
// kept and thrown as itself once the library gives up.
struct TStreamIn {
    explicit TStreamIn(TByteSource& source) : Source(source) {}
    TByteSource& Source;
    std::uint64_t Next = 0;
    std::vector<std::uint8_t> Window;
    std::size_t At = 0, End = 0;
    std::exception_ptr Error;
};

int ReadFromSource(spng_ctx*, void* user, void* dest, std::size_t length)
{
    auto& in = *static_cast<TStreamIn*>(user);
    auto* d = static_cast<std::uint8_t*>(dest);
    try {
        while (length) {
            if (in.At == in.End) {
                // A megabyte, or the whole of a smaller file.
                const std::uint64_t size = in.Source.Size();
                if (in.Next >= size) return SPNG_IO_EOF;
                in.Window.resize(std::size_t(std::min<std::uint64_t>(1 << 20, size - in.Next)));
                in.At = 0;
                in.End = in.Source.ReadAt(in.Next, in.Window.data(), in.Window.size());
                in.Next += in.End;
                if (in.End == 0) return SPNG_IO_EOF;
            }
            const std::size_t n = std::min(length, in.End - in.At);
            std::memcpy(d, in.Window.data() + in.At, n);
            in.At += n;
            d += n;
            length -= n;
        }
    } catch (...) {
        in.Error = std::current_exception();
        return SPNG_IO_ERROR;
    }
    return 0;
}

// The library's context on a source, its header read and checked: the
// signature, the header chunk and the side limits first, from our own
// bytes, so that the messages give the sizes.
class TReader {
public:
    explicit TReader(TByteSource& source) : FContext(0), FIn(source)
    {
        std::uint8_t head[33] = {};
        const std::uint64_t size = source.Size();
        const std::size_t got = source.ReadAt(0, head, sizeof head);
        if (size < 8 || got < 8) Fail(EPngError::NotPng, "the file is too short");
        if (!IsPng(head, got)) Fail(EPngError::NotPng, "the file does not start with the PNG signature");
        if (got < 33 || Be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
            Fail(EPngError::Damaged, "the file does not begin with a header chunk (IHDR)");
        {
            // The same limit as for bitmaps, with the sizes in the message.
            const std::uint32_t w = Be32(head + 16), h = Be32(head + 20);
            if (w <= 0x7FFFFFFFu && h <= 0x7FFFFFFFu &&
                (w > std::uint32_t(MaxBitmapSide) || h > std::uint32_t(MaxBitmapSide)))
                Fail(EPngError::TooLarge, std::to_string(w) + " x " + std::to_string(h) +
                                              " pixels; each side is limited to " + std::to_string(MaxBitmapSide));
        }
        spng_ctx* c = FContext.Ctx;
        if (const std::uint8_t* mem = source.Memory()) Check(spng_set_png_buffer(c, mem, std::size_t(size)));
        else Check(spng_set_png_stream(c, ReadFromSource, &FIn));
        Check(spng_set_image_limits(c, MaxBitmapSide, MaxBitmapSide));
        Check(spng_set_chunk_limits(c, MaxPngChunkBytes, MaxPngChunkCache));
        spng_ihdr ihdr{};
        Do(spng_get_ihdr(c, &ihdr));
        FFormat.ColorType = TPngColorType(ihdr.color_type);
        FFormat.BitDepth = ihdr.bit_depth;
        FFormat.Interlaced = ihdr.interlace_method != 0;
        if (!ValidDepth(FFormat.ColorType, FFormat.BitDepth)) Fail(EPngError::Damaged, "invalid colour type and bit depth");
        FWidth = std::int32_t(ihdr.width);
        FHeight = std::int32_t(ihdr.height);
        FRowBytes = PackedRowBytes(FWidth, FFormat.BitsPerPixel());
        const std::uint64_t total = FRowBytes * std::uint64_t(FHeight);
        if (total > MaxBitmapBytes)
            Fail(EPngError::TooLarge, std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                                          " pixels need more than " + std::to_string(MaxBitmapBytes >> 30) + " GiB");
    }

    // A library call: a read error of the source is thrown as itself.
    void Do(int err)
    {
        if (err && FIn.Error) std::rethrow_exception(FIn.Error);
        Check(err);
    }
    // A chunk that is there, or SPNG_ECHUNKAVAIL for one that is not.
    bool HaveChunk(int err)
    {
        if (err == SPNG_ECHUNKAVAIL) return false;
        Do(err);
        return true;
    }

    // The chunks before the image data: palette, transparency, colour.
    void ReadFormatChunks()
    {
        spng_ctx* c = FContext.Ctx;
        TPngFormat& pf = FFormat;
        spng_plte plte{};
        if (HaveChunk(spng_get_plte(c, &plte)))
            for (std::uint32_t i = 0; i < plte.n_entries; ++i)
                pf.Palette.push_back(TPngRgb{plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
        if (pf.ColorType == ctIndexed) {
            if (pf.Palette.empty()) Fail(EPngError::Damaged, "an indexed picture without a palette (PLTE)");
            if (pf.Palette.size() > (std::size_t(1) << pf.BitDepth))
                Fail(EPngError::Damaged, "the palette has " + std::to_string(pf.Palette.size()) +
                                             " entries, more than " + std::to_string(pf.BitDepth) + " bits can index");
        }
        spng_trns trns{};
        if (HaveChunk(spng_get_trns(c, &trns))) {
            if (pf.ColorType == ctIndexed) {
                pf.PaletteAlpha.assign(trns.type3_alpha,
                                       trns.type3_alpha + std::min<std::uint32_t>(trns.n_type3_entries, 256));
            } else {
                pf.HasColorKey = true;
                pf.KeyGrey = trns.gray;
                pf.KeyRed = trns.red;
                pf.KeyGreen = trns.green;
                pf.KeyBlue = trns.blue;
            }
        }
        TPngColorInfo& ci = pf.Color;
        ci.HasSrgb = HaveChunk(spng_get_srgb(c, &ci.SrgbIntent));
        ci.HasGamma = HaveChunk(spng_get_gama_int(c, &ci.Gamma));
        spng_chrm_int chrm{};
        if ((ci.HasChrm = HaveChunk(spng_get_chrm_int(c, &chrm)))) {
            const std::uint32_t v[8] = {chrm.white_point_x, chrm.white_point_y, chrm.red_x, chrm.red_y,
                                        chrm.green_x, chrm.green_y, chrm.blue_x, chrm.blue_y};
            std::copy(v, v + 8, ci.Chrm);
        }
        spng_iccp iccp{};
        if ((ci.HasIccp = HaveChunk(spng_get_iccp(c, &iccp)))) {
            ci.IccpName.assign(iccp.profile_name, strnlen(iccp.profile_name, sizeof iccp.profile_name));
            ci.IccpProfile.assign(iccp.profile, iccp.profile + iccp.profile_len);
        }
        spng_phys phys{};
        if ((ci.HasPhys = HaveChunk(spng_get_phys(c, &phys)))) {
            ci.PhysX = phys.ppu_x;
            ci.PhysY = phys.ppu_y;
            ci.PhysUnit = phys.unit_specifier;
        }
        spng_sbit sbit{};
        if ((ci.HasSbit = HaveChunk(spng_get_sbit(c, &sbit)))) {
            const bool grey = pf.ColorType == ctGrey || pf.ColorType == ctGreyAlpha;
            const std::uint8_t v[4] = {grey ? sbit.grayscale_bits : sbit.red_bits, grey ? sbit.alpha_bits : sbit.green_bits,
                                       sbit.blue_bits, sbit.alpha_bits};
            std::copy(v, v + SbitCount(pf.ColorType), ci.Sbit);
        }
        spng_bkgd bkgd{};
        if ((ci.HasBkgd = HaveChunk(spng_get_bkgd(c, &bkgd)))) {
            ci.BkgdIndex = std::uint8_t(bkgd.plte_index);
            ci.BkgdGrey = bkgd.gray;
            ci.BkgdRed = bkgd.red;
            ci.BkgdGreen = bkgd.green;
            ci.BkgdBlue = bkgd.blue;
            // The library drops a bad palette index; samples beyond the bit
            // depth go the same way, as no viewer could show them.
            ci.HasBkgd = BackgroundFits(pf);
        }
    }

    spng_ctx* Ctx() { return FContext.Ctx; }
    TPngFormat FFormat;
    std::int32_t FWidth = 0, FHeight = 0;
    std::uint64_t FRowBytes = 0;

private:
    Context FContext;
    TStreamIn FIn;
};

}  // namespace

TPngHeader ReadPngHeader(TByteSource& source)
{
    TReader r(source);
    r.ReadFormatChunks();
    TPngHeader h;
    h.Format = std::move(r.FFormat);
    h.Width = r.FWidth;
    h.Height = r.FHeight;
    return h;
}

TPngPicture DecodePng(const std::uint8_t* data, std::size_t size)
{
    TMemorySource source(data, size);
    return DecodePng(source);
}

TPngPicture DecodePng(TByteSource& source)
{
    TReader r(source);
    const std::int32_t w = r.FWidth, h = r.FHeight;
    const std::uint64_t total = r.FRowBytes * std::uint64_t(h);
    const std::uint64_t packed = ImageDataBytes(source);
    if (total > packed * MaxInflateRatio + 4096)
        Fail(EPngError::Damaged, "the image data (" + std::to_string(packed) + " bytes) is too short for " +
                                     std::to_string(w) + " x " + std::to_string(h) + " pixels");
    r.ReadFormatChunks();

    std::size_t len = 0;
    r.Do(spng_decoded_image_size(r.Ctx(), SPNG_FMT_RAW, &len));
    if (len != total) Fail(EPngError::Damaged, "unexpected image size");

    TPngPicture p;
    p.Width = w;
    p.Height = h;
    p.RowBytes = std::size_t(r.FRowBytes);
    p.Pixels.resize(std::size_t(total));
    r.Do(spng_decode_image(r.Ctx(), p.Pixels.data(), p.Pixels.size(), SPNG_FMT_RAW, 0));
    // The chunks after the image data, up to the end marker.
    r.Do(spng_decode_chunks(r.Ctx()));
    p.Format = std::move(r.FFormat);
    ClearSpareBits(p);
    if (p.Format.ColorType == ctIndexed) {
        const unsigned top = MaxIndex(p);
        if (top >= p.Format.Palette.size())
            Fail(EPngError::Damaged, "pixel index " + std::to_string(top) + " lies beyond the palette of " +
                                         std::to_string(p.Format.Palette.size()) + " entries");
    }
    return p;
}

namespace {

void Refuse(const std::string& why) { Fail(EPngError::Unsupported, "cannot write " + why); }

void CheckWritable(const TPngPicture& p)
{
    const TPngFormat& f = p.Format;
    if (!ValidDepth(f.ColorType, f.BitDepth)) Refuse("this colour type with this bit depth");
    if (p.Width < 1 || p.Height < 1) Refuse("an empty picture");
    if (p.RowBytes != PackedRowBytes(p.Width, f.BitsPerPixel()) || p.Pixels.size() != p.RowBytes * std::size_t(p.Height))
        throw EInvalidGraphic("PNG pixel data does not match the picture size");
    if (f.Palette.size() > 256 || (f.ColorType == ctIndexed && f.Palette.size() > (std::size_t(1) << f.BitDepth)))
        Refuse("a palette of " + std::to_string(f.Palette.size()) + " entries at " + std::to_string(f.BitDepth) + " bits");
    if (f.ColorType == ctIndexed) {
        if (f.Palette.empty()) Refuse("an indexed picture without a palette");
        const unsigned top = MaxIndex(p);
        if (top >= f.Palette.size())
            Refuse("pixel index " + std::to_string(top) + " beyond the palette of " + std::to_string(f.Palette.size()) +
                   " entries");
        if (f.PaletteAlpha.size() > f.Palette.size()) Refuse("more transparency entries than palette entries");
    } else if (!f.PaletteAlpha.empty()) {
        Refuse("palette transparency without a palette");
    }
    if (f.HasColorKey && (f.ColorType == ctGreyAlpha || f.ColorType == ctRgba || f.ColorType == ctIndexed))
        Refuse("a transparent colour with an alpha channel");
    if (f.Color.HasIccp && (f.Color.IccpName.empty() || f.Color.IccpName.size() > 79 ||
                            f.Color.IccpName.find('\0') != std::string::npos))
        Refuse("a colour profile named with " + std::to_string(f.Color.IccpName.size()) +
               " characters (1 to 79, no zero byte)");
    const TPngColorInfo& ci = f.Color;
    if (ci.HasSbit) {
        const int most = f.ColorType == ctIndexed ? 8 : f.BitDepth;
        for (int i = 0; i < SbitCount(f.ColorType); ++i)
            if (ci.Sbit[i] < 1 || ci.Sbit[i] > most)
                Refuse(std::to_string(ci.Sbit[i]) + " significant bits of a " + std::to_string(most) + "-bit sample");
    }
    if (ci.HasBkgd && !BackgroundFits(f)) Refuse("a background colour the picture cannot hold");
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Opens a chunk: where its length goes, for EndChunk.
std::size_t BeginChunk(std::vector<std::uint8_t>& out, const char* type)
{
    const std::size_t at = out.size();
    PutBe32(out, 0);
    out.insert(out.end(), type, type + 4);
    return at;
}

void EndChunk(std::vector<std::uint8_t>& out, std::size_t at)
{
    const std::uint32_t length = std::uint32_t(out.size() - at - 8);
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
    PutBe32(out, std::uint32_t(crc32(0, out.data() + at + 4, uInt(length) + 4)));
}

// An image data chunk stays far below the format's 2^31 - 1 bytes.
constexpr std::size_t MaxIdatBytes = std::size_t(1) << 30;
// Image data up to this size (a small cell: 64 x 64 8-bit pixels) is
// compressed in one call by TSmallDeflater, whose tables are sized to it
// (about zlib's size, without zlib's set-up per stream); larger image data
// streams through zlib this much at a time, so that a large picture's
// filtered rows are never held whole.
constexpr std::size_t MaxOneCallBytes = std::size_t(8) << 10;
constexpr std::size_t StreamedBytes = std::size_t(256) << 10;

std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row as its filter byte and filtered bytes into out (n + 1 bytes),
// with the filter whose bytes, read as signed, sum least (the usual
// heuristic). prev is the row above, or null on the first.
void FilterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp, std::uint8_t* out,
               std::uint8_t* trial)
{
    std::uint64_t best = ~std::uint64_t(0);
    for (int type = 0; type < 5; ++type) {
        std::uint8_t* t = type == 0 ? out + 1 : trial;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0,
                      c = prev && i >= bpp ? prev[i - bpp] : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = Paeth(a, b, c); break;
            }
            t[i] = std::uint8_t(row[i] - pred);
            sum += t[i] < 128 ? t[i] : 256 - t[i];
            if (sum >= best) break;
        }
        if (sum < best) {
            best = sum;
            out[0] = std::uint8_t(type);
            if (type != 0) std::memcpy(out + 1, trial, n);
        }
    }
}

}  // namespace

// What a writer keeps between pictures: a compressor for small cells, a
// zlib stream for larger pictures, each set up when first needed.
struct TPngWriter::TStream {
    explicit TStream(int level) : Small(level) {}
    TSmallDeflater Small;
    z_stream Z{};
    bool HasZ = false;
    int WindowBits = 0, MemLevel = 0, Strategy = 0;
    ~TStream()
    {
        if (HasZ) deflateEnd(&Z);
    }
};

TPngWriter::TPngWriter(int level) : FLevel(std::clamp(level, 0, 9)) {}

TPngWriter::~TPngWriter() { delete FStream; }

void TPngWriter::Encode(const TPngPicture& p, std::vector<std::uint8_t>& out)
{
    CheckWritable(p);
    const TPngFormat& f = p.Format;
    const TPngColorInfo& ci = f.Color;
    out.clear();
    static const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.insert(out.end(), signature, signature + 8);
    std::size_t at = BeginChunk(out, "IHDR");
    PutBe32(out, std::uint32_t(p.Width));
    PutBe32(out, std::uint32_t(p.Height));
    const std::uint8_t ihdr[5] = {std::uint8_t(f.BitDepth), std::uint8_t(f.ColorType), 0, 0, 0};
    out.insert(out.end(), ihdr, ihdr + 5);
    EndChunk(out, at);
    // The colour chunks before PLTE, the rest after it, as the format orders them.
    if (ci.HasChrm) {
        at = BeginChunk(out, "cHRM");
        for (std::uint32_t v : ci.Chrm) PutBe32(out, v);
        EndChunk(out, at);
    }
    if (ci.HasGamma) {
        at = BeginChunk(out, "gAMA");
        PutBe32(out, ci.Gamma);
        EndChunk(out, at);
    }
    if (ci.HasIccp) {
        at = BeginChunk(out, "iCCP");
        out.insert(out.end(), ci.IccpName.begin(), ci.IccpName.end());
        out.push_back(0);
        out.push_back(0);  // compressed with deflate, the only method
        uLongf length = compressBound(uLong(ci.IccpProfile.size()));
        const std::size_t from = out.size();
        out.resize(from + length);
        if (compress2(out.data() + from, &length, ci.IccpProfile.data(), uLong(ci.IccpProfile.size()), FLevel) != Z_OK)
            throw std::bad_alloc();
        out.resize(from + length);
        EndChunk(out, at);
    }
    if (ci.HasSbit) {
        at = BeginChunk(out, "sBIT");
        out.insert(out.end(), ci.Sbit, ci.Sbit + SbitCount(f.ColorType));
        EndChunk(out, at);
    }
    if (ci.HasSrgb) {
        at = BeginChunk(out, "sRGB");
        out.push_back(ci.SrgbIntent);
        EndChunk(out, at);
    }
    if (!f.Palette.empty()) {
        at = BeginChunk(out, "PLTE");
        std::size_t i = out.size();
        out.resize(i + 3 * f.Palette.size());
        for (const TPngRgb& c : f.Palette) {
            out[i++] = c.Red;
            out[i++] = c.Green;
            out[i++] = c.Blue;
        }
        EndChunk(out, at);
    }
    if (f.HasTransparency()) {
        at = BeginChunk(out, "tRNS");
        if (f.ColorType == ctIndexed) {
            out.insert(out.end(), f.PaletteAlpha.begin(), f.PaletteAlpha.end());
        } else if (f.ColorType == ctGrey) {
            PutBe16(out, f.KeyGrey);
        } else {
            PutBe16(out, f.KeyRed);
            PutBe16(out, f.KeyGreen);
            PutBe16(out, f.KeyBlue);
        }
        EndChunk(out, at);
    }
    if (ci.HasBkgd) {
        at = BeginChunk(out, "bKGD");
        if (f.ColorType == ctIndexed) {
            out.push_back(ci.BkgdIndex);
        } else if (f.ColorType == ctGrey || f.ColorType == ctGreyAlpha) {
            PutBe16(out, ci.BkgdGrey);
        } else {
            PutBe16(out, ci.BkgdRed);
            PutBe16(out, ci.BkgdGreen);
            PutBe16(out, ci.BkgdBlue);
        }
        EndChunk(out, at);
    }
    if (ci.HasPhys) {
        at = BeginChunk(out, "pHYs");
        PutBe32(out, ci.PhysX);
        PutBe32(out, ci.PhysY);
        out.push_back(ci.PhysUnit);
        EndChunk(out, at);
    }

    // Filtering does not pay on palette indices and packed pixels.
    const bool filtered = f.ColorType != ctIndexed && f.BitDepth >= 8;
    const std::size_t n = p.RowBytes, bpp = std::max(1, f.BitsPerPixel() / 8);
    const std::uint64_t raw = std::uint64_t(n + 1) * std::uint64_t(p.Height);
    if (!FStream) FStream = new TStream(FLevel);
    std::vector<std::uint8_t> trial(filtered ? n : 0);
    // Rows [y, y + rows) as filtered bytes into FRows.
    auto filterRows = [&](std::int32_t y, std::size_t rows) {
        FRows.resize(rows * (n + 1));
        for (std::size_t r = 0; r < rows; ++r, ++y) {
            std::uint8_t* dst = FRows.data() + r * (n + 1);
            if (filtered) {
                FilterRow(p.Row(y), y ? p.Row(y - 1) : nullptr, n, bpp, dst, trial.data());
            } else {
                dst[0] = 0;
                std::memcpy(dst + 1, p.Row(y), n);
            }
        }
    };
    at = BeginChunk(out, "IDAT");
    std::size_t end = out.size();
    if (raw <= MaxOneCallBytes) {
        filterRows(0, std::size_t(p.Height));
        out.resize(end);
        FStream->Small.Compress(FRows.data(), FRows.size(), out);
        end = out.size();
    } else {
        // Streamed through zlib a few hundred KiB of rows at a time, so a
        // large picture is not held twice; the compressed bytes go straight
        // into the chunk, which grows as they come. A cell is small: a
        // window, hash table and block buffer to its size (as many matches,
        // in as few blocks) spare zlib clearing 256 KiB for each cell.
        int windowBits = 9;
        while (windowBits < 15 && (std::uint64_t(1) << windowBits) < raw) ++windowBits;
        const int memLevel = std::clamp(windowBits - 4, 1, 8), strategy = filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY;
        z_stream& z = FStream->Z;
        if (FStream->HasZ && FStream->WindowBits == windowBits && FStream->MemLevel == memLevel &&
            FStream->Strategy == strategy) {
            if (deflateReset(&z) != Z_OK) throw std::logic_error("zlib stream lost");
        } else {
            if (FStream->HasZ) deflateEnd(&z);
            FStream->HasZ = false;
            z = z_stream{};
            if (deflateInit2(&z, FLevel, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK) throw std::bad_alloc();
            FStream->HasZ = true;
            FStream->WindowBits = windowBits;
            FStream->MemLevel = memLevel;
            FStream->Strategy = strategy;
        }
        const std::size_t rowsPerCall = std::max<std::size_t>(1, StreamedBytes / (n + 1));
        out.resize(end + std::size_t(std::min<std::uint64_t>(deflateBound(&z, uLong(std::min<std::uint64_t>(raw, StreamedBytes))), raw)));
        for (std::int32_t y = 0; y < p.Height;) {
            const std::size_t rows = std::min<std::size_t>(rowsPerCall, std::size_t(p.Height - y));
            filterRows(y, rows);
            y += std::int32_t(rows);
            const int flush = y == p.Height ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = FRows.data();
            z.avail_in = uInt(FRows.size());
            for (;;) {
                if (end - at - 8 == MaxIdatBytes) {
                    const std::size_t room = out.size();
                    out.resize(end);
                    EndChunk(out, at);
                    at = BeginChunk(out, "IDAT");
                    end = out.size();
                    out.resize(std::max(room, end + 4096));
                }
                if (end == out.size()) out.resize(out.size() * 2);
                const uInt avail = uInt(std::min(out.size() - end, MaxIdatBytes - (end - at - 8)));
                z.next_out = out.data() + end;
                z.avail_out = avail;
                const int ret = deflate(&z, flush);
                end += avail - z.avail_out;
                if (ret == Z_STREAM_END) break;
                if (ret != Z_OK && ret != Z_BUF_ERROR) throw std::logic_error("zlib refused the image data");
                if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) break;
            }
        }
    }
    out.resize(end);
    EndChunk(out, at);
    at = BeginChunk(out, "IEND");
    EndChunk(out, at);
}

std::vector<std::uint8_t> EncodePng(const TPngPicture& p, int level)
{
    std::vector<std::uint8_t> out;
    TPngWriter(level).Encode(p, out);
    return out;
}

#else  // no PNG library in this build

bool PngSupported() { return false; }

TPngPicture DecodePng(const std::uint8_t*, std::size_t)
{
    Fail(EPngError::Unsupported, "PNG support not built into this program");
}

TPngPicture DecodePng(TByteSource&)
{
    Fail(EPngError::Unsupported, "PNG support not built into this program");
}

TPngHeader ReadPngHeader(TByteSource&)
{
    Fail(EPngError::Unsupported, "PNG support not built into this program");
}

std::vector<std::uint8_t> EncodePng(const TPngPicture&, int)
{
    Fail(EPngError::Unsupported, "PNG support not built into this program");
}

struct TPngWriter::TStream {};

TPngWriter::TPngWriter(int level) : FLevel(level) {}

TPngWriter::~TPngWriter() = default;

void TPngWriter::Encode(const TPngPicture&, std::vector<std::uint8_t>&)
{
    Fail(EPngError::Unsupported, "PNG support not built into this program");
}

#endif

}  // namespace png
