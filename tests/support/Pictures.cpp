/*
 * Turns pixel values into bitmap bytes and back again, for files and for in-memory bitmaps. On the
 * way out, UncompressedBmp packs a pixel callback's values into rows with PackRows, and
 * BmpFile::Build puts headers, masks and colour table in front of them. On the way in, ReadRawBmp
 * checks a file's sizes against its bytes before RawBmp::Pixel may index them. Both RawBmp::Pixel
 * and RawPixel decode through RowPixel, so files and bitmaps are compared by the same rules. The
 * pattern and random fillers are deterministic, so a test can work out the expected value again.
 */
#include "Pictures.h"

namespace testkit {

void Put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Unlike the Put functions this checks no bounds: the caller makes sure that at + 1 lies inside
// the buffer.
std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to unsigned first; as a plain int, a value of 0x80 or more would be
    // shifted into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// Rounds the bits up to whole 32-bit words. Three pixels at 24 bits are 72 bits: (72 + 31) / 32 =
// 3 words, so 12 bytes. The product is 64-bit, so a wide row does not overflow.
std::uint32_t RowBytes(int w, int bpp) { return std::uint32_t(((std::uint64_t(w) * bpp + 31) / 32) * 4); }

Bytes BmpFile::Build() const
{
    Bytes b(14, 0);
    b[0] = std::uint8_t(Signature[0]);
    b[1] = std::uint8_t(Signature[1]);
    const std::size_t h = 14;
    Put32(b, h, HeaderSize);
    b.resize(h + HeaderSize, 0);
    // The 12-byte header stores width and height in 16 bits each, which moves Planes and BitCount
    // forward as well.
    if (HeaderSize == 12) {
        Put16(b, h + 4, std::uint32_t(Width));
        Put16(b, h + 6, std::uint32_t(Height));
        Put16(b, h + 8, Planes);
        Put16(b, h + 10, BitCount);
    } else {
        Put32(b, h + 4, std::uint32_t(Width));
        Put32(b, h + 8, std::uint32_t(Height));
        Put16(b, h + 12, Planes);
        Put16(b, h + 14, BitCount);
        // Each later field is written only if the header is long enough to hold it. Put32 grows
        // the buffer, so writing past a short header would push the masks and the colour table
        // away from its end.
        if (HeaderSize >= 20)
            Put32(b, h + 16, Compression);
        if (HeaderSize >= 24)
            Put32(b, h + 20, std::uint32_t(Pixels.size()));
        if (HeaderSize >= 36)
            Put32(b, h + 32, ClrUsed);
        if (HeaderSize >= 52) {
            Put32(b, h + 40, Masks[0]);
            Put32(b, h + 44, Masks[1]);
            Put32(b, h + 48, Masks[2]);
        }
        if (HeaderSize >= 56)
            Put32(b, h + 52, Masks[3]);
    }
    // These masks are appended after the header, whatever its size, and so come before the colour
    // table.
    if (ExtraMasks) {
        for (int i = 0; i < (AlphaMaskAfter ? 4 : 3); ++i)
            Put32(b, b.size(), Masks[i]);
    }
    // Entries are stored blue first: 0x00112233 becomes 33 22 11, then a zero byte, which the
    // 12-byte header's three-byte entries do not have.
    for (std::uint32_t c : Palette) {
        b.push_back(std::uint8_t(c));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        if (HeaderSize != 12)
            b.push_back(0);
    }
    // The pixels follow the table, or a gap up to OffBits; an OffBits
    // pointing back into the headers is only written into the field.
    const std::size_t off = OffBits >= 0 ? std::size_t(OffBits) : b.size();
    if (b.size() < off)
        b.resize(off, 0);
    Put32(b, 10, std::uint32_t(off));
    b.insert(b.end(), Pixels.begin(), Pixels.end());
    // The size field comes last because only now is the length final.
    Put32(b, 2, std::uint32_t(b.size()));
    return b;
}

Bytes PackRows(int w, int h, int bpp, const PixelSource& pixel, bool topDown)
{
    const std::size_t stride = RowBytes(w, bpp);
    Bytes b(stride * std::size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        // Row 0 is the top of the picture. Bottom-up with h = 3 it lands in the last stored row,
        // index 2.
        std::uint8_t* row = b.data() + stride * std::size_t(topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixel(x, y);
            switch (bpp) {
            // The leftmost pixel takes the highest bit: x = 10 goes to byte 1, bit 5. OR is enough
            // here and for 4 bits because the buffer starts out zeroed.
            case 1: row[x / 8] = std::uint8_t(row[x / 8] | ((p & 1u) << (7 - x % 8))); break;
            case 4: row[x / 2] = std::uint8_t(row[x / 2] | (x % 2 ? (p & 0xFu) : (p & 0xFu) << 4)); break;
            default:
                for (int k = 0; k < bpp / 8; ++k)
                    row[std::size_t(x) * std::size_t(bpp / 8) + std::size_t(k)] = std::uint8_t(p >> (8 * k));
            }
        }
    }
    return b;
}

BmpFile UncompressedBmp(int w, int h, int bpp, const PixelSource& pixel, const std::vector<std::uint32_t>& palette,
                        const std::uint32_t* masks)
{
    BmpFile f;
    f.Width = w;
    f.Height = h;
    f.BitCount = std::uint16_t(bpp);
    f.Palette = palette;
    f.ClrUsed = std::uint32_t(palette.size());
    // HeaderSize stays at its default of 40, which has no room for masks, so they go after the
    // header through ExtraMasks.
    if (masks) {
        f.Compression = 3;
        f.ExtraMasks = true;
        for (int i = 0; i < 3; ++i)
            f.Masks[i] = masks[i];
    }
    f.Pixels = PackRows(w, h, bpp, pixel);
    return f;
}

void FillRandomRaw(TBitmap& b, std::uint32_t seed)
{
    Lcg g(seed);
    const int bpp = b.Layout().BitCount;
    // Bytes that hold pixels, without the row padding. Width 5 at 4 bits is 20 bits, so 3 bytes.
    const std::size_t used = std::size_t((std::uint64_t(b.Width()) * bpp + 7) / 8);
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (std::size_t i = 0; i < used; ++i)
            row[i] = std::uint8_t(g.Next());
        // Clears the unused low bits of the last byte, so that they don't differ from a row
        // written pixel by pixel. In the example of 20 bits the tail is 4 and the mask 0xF0.
        const int tail = int((std::uint64_t(b.Width()) * bpp) % 8);
        if (tail)
            row[used - 1] &= std::uint8_t(0xFF << (8 - tail));
    }
}

TPalette GreyPalette(int n)
{
    TPalette p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A single entry would divide by zero, hence the test. With n = 16 the ramp goes up in
        // steps of 17, from 0 to 255.
        const std::uint8_t v = std::uint8_t(n > 1 ? i * 255 / (n - 1) : 0);
        p[std::size_t(i)].Red = v;
        p[std::size_t(i)].Green = std::uint8_t(255 - v);
        p[std::size_t(i)].Blue = std::uint8_t(i * 7);
    }
    return p;
}

// The first two bytes of an entry add up to 255, an odd number, so they can never be equal and no
// entry is grey. Entries stay distinct up to 256, where k no longer fits its byte.
TPalette TestPalette(int entries)
{
    TPalette p(static_cast<std::size_t>(entries));
    for (int k = 0; k < entries; ++k)
        p[static_cast<std::size_t>(k)] = TPaletteEntry{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                                                       static_cast<std::uint8_t>((k * 37) ^ 0x5A), 0};
    return p;
}

int BitsOf(TPixelFormat f)
{
    switch (f) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    // Any format not listed counts as 32 bits.
    default: return 32;
    }
}

namespace {

// The reverse of the packing in PackRows. The row pointer must reach past pixel x, as nothing is
// checked here, and a bit count not listed is read as four bytes.
std::uint32_t RowPixel(const std::uint8_t* row, int bitCount, int x)
{
    switch (bitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xFu;
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default:
        return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
               (static_cast<std::uint32_t>(row[4 * x + 3]) << 24);
    }
}

}  // namespace

std::uint32_t RawPixel(const TBitmap& b, int x, int y) { return RowPixel(b.ScanLine(y), b.Layout().BitCount, x); }

// Changes the bits of this one pixel and keeps its neighbours in a shared byte. The value is cut
// to the pixel's width, and x and y must lie inside the bitmap.
void SetRawPixel(TBitmap& b, int x, int y, std::uint32_t v)
{
    std::uint8_t* row = b.ScanLine(y);
    switch (b.Layout().BitCount) {
    case 1: {
        // For x = 10 this is 0x80 >> 2 = 0x20, in byte 1.
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
        row[x / 8] = static_cast<std::uint8_t>((v & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit));
        break;
    }
    case 4: {
        const int shift = x % 2 ? 0 : 4;
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & ~(0xF << shift)) | ((v & 0xF) << shift));
        break;
    }
    default:
        for (int k = 0; k < b.Layout().BitCount / 8; ++k)
            row[x * (b.Layout().BitCount / 8) + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

std::uint32_t PatternValue(TPixelFormat f, int x, int y)
{
    const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 13 + ((x * y) >> 2));
    switch (f) {
    case pf1bit: return (x + y + (x * y) / 3) & 1u;
    case pf4bit: return v & 0xFu;
    case pf8bit: return v & 0xFFu;
    case pf15bit: return (static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8)) & 0x7FFFu;
    case pf16bit: return (static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8)) & 0xFFFFu;
    // Coordinates can be read back from the value while both are below 256: x = 3, y = 2 gives
    // 0x5A0203.
    case pf24bit: return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8) | 0x5A0000u;
    default: return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8) | 0x3C0000u;
    }
}

TBitmap PatternBitmap(TPixelFormat f, int w, int h)
{
    TBitmap b;
    b.SetPixelFormat(f);
    // 2, 16 or 256 entries, so each index that PatternValue can return has a colour.
    if (BitsOf(f) <= 8)
        b.SetPalette(TestPalette(1 << BitsOf(f)));
    b.SetWidth(w);
    b.SetHeight(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetRawPixel(b, x, y, PatternValue(f, x, y));
    return b;
}

// Call this only after ReadRawBmp set ok, and with x and y inside the picture: the offsets are not
// checked again.
std::uint32_t RawBmp::Pixel(int x, int y) const
{
    const std::size_t stride = RowBytes(width, bitCount);
    const int fileRow = height > 0 ? height - 1 - y : y;
    return RowPixel(bytes.data() + pixelOffset + stride * static_cast<std::size_t>(fileRow), bitCount, x);
}

RawBmp ReadRawBmp(const std::string& path)
{
    RawBmp r;
    r.bytes = ReadFile(path);
    // 54 bytes are the file header and a 40-byte info header, so the fixed offsets read below are
    // all in range. A file that cannot be read comes back empty and also ends here.
    if (r.bytes.size() < 54 || r.bytes[0] != 'B' || r.bytes[1] != 'M') {
        r.error = "not a bitmap file: " + path;
        return r;
    }
    r.headerSize = r.U32(14);
    // Added in 64 bits, so that a huge header size cannot wrap round and pass.
    if (r.headerSize < 40 || 14 + std::uint64_t(r.headerSize) > r.bytes.size()) {
        r.error = "header of " + std::to_string(r.headerSize) + " bytes";
        return r;
    }
    r.width = static_cast<std::int32_t>(r.U32(18));
    r.height = static_cast<std::int32_t>(r.U32(22));
    r.planes = static_cast<int>(r.U16(26));
    r.bitCount = static_cast<int>(r.U16(28));
    r.compression = r.U32(30);
    r.pixelOffset = r.U32(10);
    if (r.planes != 1 || r.compression == 1 || r.compression == 2 || r.width < 0) {
        r.error = "unexpected header (planes " + std::to_string(r.planes) + ", compression " +
                  std::to_string(r.compression) + ")";
        return r;
    }
    std::uint32_t colours = r.U32(46);
    // A count of 0 stands for the full table, for example 16 entries at 4 bits.
    if (colours == 0 && r.bitCount <= 8)
        colours = 1u << r.bitCount;
    // With compression 3, a 40-byte header is followed by three 4-byte masks, so the table starts
    // at 66 instead of 54. Longer headers hold the masks themselves.
    const std::size_t tableAt = 14 + r.headerSize + (r.compression == 3 && r.headerSize == 40 ? 12 : 0);
    if (r.bitCount <= 8) {
        if (tableAt + 4ull * colours > r.bytes.size()) {
            r.error = "truncated colour table";
            return r;
        }
        for (std::uint32_t k = 0; k < colours; ++k)
            r.palette.push_back(TPaletteEntry{r.bytes[tableAt + 4 * k], r.bytes[tableAt + 4 * k + 1],
                                              r.bytes[tableAt + 4 * k + 2], r.bytes[tableAt + 4 * k + 3]});
    }
    const std::uint64_t stride = RowBytes(r.width, r.bitCount);
    if (r.pixelOffset < 14 + r.headerSize || r.pixelOffset + stride * std::uint64_t(r.Rows()) > r.bytes.size()) {
        r.error = "truncated pixel array";
        return r;
    }
    // The match is exact, so extra bytes after the pixels fail too.
    if (r.U32(2) != r.bytes.size()) {
        r.error = "file size field differs from the file's size";
        return r;
    }
    // Set last: each early return leaves ok false and a reason in error.
    r.ok = true;
    return r;
}

}  // namespace testkit
