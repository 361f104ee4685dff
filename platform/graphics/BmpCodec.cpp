// Reading and writing Windows bitmap files.
//
// The reader checks the headers completely before it allocates: every
// offset and count against the real size of the source, sizes in 64 bits
// against MaxBitmapSide and MaxBitmapBytes. Refusals are EBmpError of four
// kinds: NotBitmap (no bitmap signature), Damaged (fields that contradict
// each other or the file's size), Unsupported (valid layouts we do not
// read: 2 and 64 bits, embedded JPEG/PNG, Huffman, RLE24, CMYK), TooLarge.
#include "BmpCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PixelOps.h"

using namespace pixelops;

namespace bmp {
namespace {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                        BI_ALPHABITFIELDS = 6;

[[noreturn]] void Fail(EBmpError::Kind kind, const std::string& what)
{
    static const char* const prefix[] = {"Not a bitmap file: ", "Damaged bitmap file: ", "Unsupported bitmap file: ",
                                         "Bitmap too large: "};
    throw EBmpError(kind, prefix[kind] + what);
}

struct Bytes {
    const std::uint8_t* Data;
    std::size_t Avail;
    std::uint64_t FileSize;

    // Bytes [off, off + len) must lie inside the file, and inside what we hold.
    void Need(std::uint64_t off, std::uint64_t len, const char* what) const
    {
        if (off > FileSize || len > FileSize - off) Fail(EBmpError::Damaged, std::string("the file ends inside ") + what);
        if (off + len > Avail) throw TNeedMoreData{};
    }
    std::uint16_t U16(std::uint64_t off) const { return std::uint16_t(Data[off] | (Data[off + 1] << 8)); }
    std::uint32_t U32(std::uint64_t off) const
    {
        return Data[off] | (std::uint32_t(Data[off + 1]) << 8) | (std::uint32_t(Data[off + 2]) << 16) |
               (std::uint32_t(Data[off + 3]) << 24);
    }
    std::int32_t I32(std::uint64_t off) const { return std::int32_t(U32(off)); }
};

std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// The fields of the file header and the info header, as stored.
struct TRawHeader {
    std::uint32_t OffBits = 0;
    std::uint32_t Size = 0;  // of the info header
    bool Core = false;       // OS/2 1.x: 16-bit sizes, 3-byte colour entries
    bool Os2 = false;        // OS/2 2.x: compression numbers mean other things
    std::int64_t Width = 0, Height = 0;
    int Planes = 0, BitCount = 0;
    std::uint32_t Compression = BI_RGB, ClrUsed = 0;
};

// Signature, file header, info header: the fields, not yet their sense.
TRawHeader ReadHeaders(const Bytes& f)
{
    if (f.FileSize < 2) Fail(EBmpError::NotBitmap, "the file is too short");
    f.Need(0, 2, "the signature");
    const char s0 = char(f.Data[0]), s1 = char(f.Data[1]);
    if (s0 != 'B' || s1 != 'M') {
        const std::string sig{s0, s1};
        if (sig == "BA" || sig == "CI" || sig == "CP" || sig == "IC" || sig == "PT")
            Fail(EBmpError::Unsupported, "OS/2 bitmap arrays, icons and pointers cannot be read");
        if (const char* other = OtherPictureFormat(f.Data, std::min<std::uint64_t>(f.Avail, f.FileSize)))
            Fail(EBmpError::NotBitmap, std::string("it is a ") + other + " file");
        Fail(EBmpError::NotBitmap, "the file does not start with \"BM\"");
    }
    f.Need(0, 18, "its file header");
    TRawHeader h;
    h.OffBits = f.U32(10);
    h.Size = f.U32(14);

    // Header versions: 12 (OS/2 1.x core), 40, 52, 56, 108, 124 (Windows),
    // and OS/2 2.x, whose 64-byte header may be cut to any size from 16.
    h.Core = h.Size == 12;
    const bool windows = h.Size == 40 || h.Size == 52 || h.Size == 56 || h.Size == 108 || h.Size == 124;
    h.Os2 = !windows && h.Size >= 16 && h.Size <= 64 && h.Size % 4 == 0;
    if (!h.Core && !windows && !h.Os2) Fail(EBmpError::Unsupported, "unknown header size " + std::to_string(h.Size));
    f.Need(14, h.Size, "its info header");

    if (h.Core) {
        h.Width = f.U16(18);
        h.Height = f.U16(20);
        h.Planes = f.U16(22);
        h.BitCount = f.U16(24);
    } else {
        // Fields a shortened OS/2 2.x header leaves out count as zero.
        h.Width = f.I32(18);
        h.Height = f.I32(22);
        h.Planes = f.U16(26);
        h.BitCount = f.U16(28);
        if (h.Size >= 20) h.Compression = f.U32(30);
        if (h.Size >= 36) h.ClrUsed = f.U32(46);
    }
    return h;
}

// Planes, sides, bit count and compression: what the picture is.
void CheckPicture(const TRawHeader& h, TBmpInfo& info)
{
    std::int64_t width = h.Width, height = h.Height;
    const int bpp = h.BitCount;
    if (h.Planes != 1) Fail(EBmpError::Damaged, "the plane count is " + std::to_string(h.Planes) + ", not 1");
    if (width <= 0) Fail(EBmpError::Damaged, "the width " + std::to_string(width) + " is not positive");
    if (height == 0) Fail(EBmpError::Damaged, "the height is 0");
    info.TopDown = height < 0;
    if (height < 0) height = -height;  // 64 bits: -INT32_MIN fits

    switch (bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    case 0: Fail(EBmpError::Unsupported, "embedded JPEG or PNG pictures cannot be read");
    case 2: Fail(EBmpError::Unsupported, "2 bits per pixel cannot be read");
    case 64: Fail(EBmpError::Unsupported, "64 bits per pixel cannot be read");
    default: Fail(EBmpError::Damaged, "the bit count " + std::to_string(bpp) + " is not valid");
    }

    switch (h.Compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (bpp != 8) Fail(EBmpError::Damaged, "RLE8 compression with " + std::to_string(bpp) + " bits per pixel");
        info.Compression = TBmpInfo::Rle8;
        break;
    case BI_RLE4:
        if (bpp != 4) Fail(EBmpError::Damaged, "RLE4 compression with " + std::to_string(bpp) + " bits per pixel");
        info.Compression = TBmpInfo::Rle4;
        break;
    case BI_BITFIELDS:
        if (h.Os2) Fail(EBmpError::Unsupported, "Huffman-compressed OS/2 bitmaps cannot be read");
        if (bpp != 16 && bpp != 32) Fail(EBmpError::Damaged, "bit fields with " + std::to_string(bpp) + " bits per pixel");
        break;
    case BI_JPEG:
        if (h.Os2) Fail(EBmpError::Unsupported, "RLE24-compressed OS/2 bitmaps cannot be read");
        Fail(EBmpError::Unsupported, "embedded JPEG pictures cannot be read");
    case BI_PNG: Fail(EBmpError::Unsupported, "embedded PNG pictures cannot be read");
    case BI_ALPHABITFIELDS:
        if (h.Os2) Fail(EBmpError::Unsupported, "compression method 6 in an OS/2 header cannot be read");
        if (bpp != 16 && bpp != 32) Fail(EBmpError::Damaged, "bit fields with " + std::to_string(bpp) + " bits per pixel");
        break;
    default: Fail(EBmpError::Unsupported, "compression method " + std::to_string(h.Compression) + " cannot be read");
    }
    if (info.TopDown && info.Compression != TBmpInfo::Raw)
        Fail(EBmpError::Damaged, "a compressed bitmap cannot be stored top-down");

    if (width > MaxBitmapSide || height > MaxBitmapSide)
        Fail(EBmpError::TooLarge, std::to_string(width) + " x " + std::to_string(height) +
                                      " pixels; each side is limited to " + std::to_string(MaxBitmapSide));
    info.Width = std::int32_t(width);
    info.Height = std::int32_t(height);
    info.RowBytes = RowBytesFor(width, bpp);
    info.PixelBytes = info.RowBytes * std::uint64_t(height);
    if (info.PixelBytes > MaxBitmapBytes)
        Fail(EBmpError::TooLarge, std::to_string(width) + " x " + std::to_string(height) + " pixels need more than " +
                                      std::to_string(MaxBitmapBytes >> 30) + " GiB");
}

void CheckMasks(const TPixelLayout& l)
{
    const std::uint32_t limit = l.BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::uint32_t masks[4] = {l.RedMask, l.GreenMask, l.BlueMask, l.AlphaMask};
    if (!(l.RedMask | l.GreenMask | l.BlueMask)) Fail(EBmpError::Damaged, "all colour masks are zero");
    std::uint32_t seen = 0;
    for (std::uint32_t m : masks) {
        if (m & ~limit) Fail(EBmpError::Damaged, "colour mask " + Hex(m) + " reaches beyond the pixel's bits");
        if (!ContiguousMask(m)) Fail(EBmpError::Unsupported, "colour mask " + Hex(m) + " is not one run of bits");
        if (m & seen) Fail(EBmpError::Damaged, "colour masks overlap");
        seen |= m;
    }
}

// "No masks" is decided here, once: 16 or 32 bits whose masks are a row of
// StandardMasks and that have no alpha mask take that row's format (BI_RGB
// files included); any other masks (alpha included) are pfCustom, masks
// and depth kept.
TPixelFormat ClassifyMasks(const TPixelLayout& l)
{
    if (l.AlphaMask) return pfCustom;
    for (const TStandardMasks& m : StandardMasks)
        if (HasMasksOf(l, m.Format)) return m.Format;
    return pfCustom;
}

// Masks and pixel format. Returns where the colour table starts.
std::uint64_t ReadLayout(const Bytes& f, const TRawHeader& h, TBmpInfo& info)
{
    TPixelLayout& l = info.Layout;
    const int bpp = h.BitCount;
    l.BitCount = bpp;
    std::uint64_t pos = 14 + std::uint64_t(h.Size);
    if (bpp != 16 && bpp != 32) {
        info.Format = bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : bpp == 8 ? pf8bit : pf24bit;
        return pos;
    }
    if (h.Compression != BI_BITFIELDS && h.Compression != BI_ALPHABITFIELDS) {
        info.Format = bpp == 16 ? pf15bit : pf32bit;
        l = LayoutOf(info.Format);
        return pos;
    }
    if (h.Size == 40) {
        const std::uint64_t n = h.Compression == BI_ALPHABITFIELDS ? 16 : 12;
        f.Need(pos, n, "its colour masks");
        l.RedMask = f.U32(pos);
        l.GreenMask = f.U32(pos + 4);
        l.BlueMask = f.U32(pos + 8);
        if (n == 16) l.AlphaMask = f.U32(pos + 12);
        pos += n;
    } else {
        // Only 40-byte headers and Windows headers of 52 bytes and more
        // have room for masks; CheckPicture refused OS/2.
        if (h.Size < 52) Fail(EBmpError::Damaged, "bit fields without colour masks");
        l.RedMask = f.U32(54);
        l.GreenMask = f.U32(58);
        l.BlueMask = f.U32(62);
        if (h.Size >= 56) l.AlphaMask = f.U32(66);
    }
    CheckMasks(l);
    info.Format = ClassifyMasks(l);
    return pos;
}

// The colour table at pos: 3-byte entries after a core header, 4-byte
// otherwise. Keeps at most 256 entries (2^bits for 1, 4 and 8 bits) and
// returns where the table ends, which is where the pixels start when the
// pixel offset is 0.
//
// A table of a colour picture (16 bits and more) is optional and does not
// affect its pixels. With a pixel offset it is kept as far as it fits
// before the pixels; with offset 0 it is read as the header says, its
// full count, and the pixels follow it, so a count the file cannot hold
// is damage, not a reason to take the pixels from the file's end.
std::uint64_t ReadColourTable(const Bytes& f, const TRawHeader& h, std::uint64_t pos, TBmpInfo& info)
{
    const int bpp = h.BitCount;
    const std::uint64_t entry = h.Core ? 3 : 4;
    const std::uint64_t maxColours = bpp <= 8 ? (std::uint64_t(1) << bpp) : 256;
    const std::uint64_t room = f.FileSize > pos ? (f.FileSize - pos) / entry : 0;
    std::uint64_t count = 0;  // entries the file's table holds
    std::uint64_t end = pos;
    if (bpp <= 8) {
        count = h.ClrUsed ? h.ClrUsed : maxColours;
        // Without a count, some writers store a shorter table; the pixel
        // offset tells its real length.
        if (!h.ClrUsed && h.OffBits >= pos && (h.OffBits - pos) / entry < count && (h.OffBits - pos) / entry >= 1)
            count = (h.OffBits - pos) / entry;
        if (count > room)
            Fail(EBmpError::Damaged, "the colour table of " + std::to_string(count) + " entries does not fit in the file");
        if (count > maxColours && h.OffBits && h.OffBits < pos + count * entry)
            Fail(EBmpError::Damaged, "the colour table claims " + std::to_string(count) + " colours, more than the " +
                                         std::to_string(maxColours) + " that " + std::to_string(bpp) +
                                         " bits per pixel can use, and runs into the pixel data");
        end = pos + count * entry;
    } else if (h.ClrUsed && h.OffBits) {
        count = std::min<std::uint64_t>(h.ClrUsed, h.OffBits > pos ? (h.OffBits - pos) / entry : 0);
    } else if (h.ClrUsed) {
        count = h.ClrUsed;
        if (count > room)
            Fail(EBmpError::Damaged, "the colour table of " + std::to_string(count) +
                                         " entries does not fit in the file (the pixel offset is 0: the pixels follow the table)");
        end = pos + count * entry;
    }
    const std::uint64_t kept = std::min(count, maxColours);
    f.Need(pos, kept * entry, "its colour table");
    info.Palette.resize(std::size_t(kept));
    for (std::uint64_t i = 0; i < kept; ++i) {
        const std::uint8_t* e = f.Data + pos + i * entry;
        TPaletteEntry& p = info.Palette[std::size_t(i)];
        p.Blue = e[0];
        p.Green = e[1];
        p.Red = e[2];
        p.Reserved = entry == 4 ? e[3] : 0;
    }
    return end;
}

// Where the pixels are, and whether the file holds enough of them.
void LocatePixels(const TRawHeader& h, std::uint64_t tableEnd, std::uint64_t fileSize, TBmpInfo& info)
{
    // Where the file header says, or right after the table when the
    // offset field is 0. An offset into the headers is damage.
    info.PixelOffset = h.OffBits ? h.OffBits : tableEnd;
    if (info.PixelOffset < tableEnd) Fail(EBmpError::Damaged, "the pixel data offset points into the headers");
    if (info.PixelOffset >= fileSize) Fail(EBmpError::Damaged, "the file ends before its pixel data");
    info.DataBytes = fileSize - info.PixelOffset;

    const std::uint64_t width = std::uint64_t(info.Width), height = std::uint64_t(info.Height);
    if (info.Compression == TBmpInfo::Raw) {
        // The last row's padding may be missing; its pixels may not.
        const std::uint64_t lastRow = (width * std::uint64_t(h.BitCount) + 7) / 8;
        const std::uint64_t needed = info.RowBytes * (height - 1) + lastRow;
        if (info.DataBytes < needed)
            Fail(EBmpError::Damaged, "the file is truncated: " + std::to_string(info.DataBytes) + " of " +
                                         std::to_string(needed) + " bytes of pixel data are present");
    } else if (width * height > RleFreePixels + RlePixelsPerByte * info.DataBytes) {
        Fail(EBmpError::Damaged, "the compressed data (" + std::to_string(info.DataBytes) +
                                     " bytes) is far too short for " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    }
}

}  // namespace

TBmpInfo ParseBmpHeader(const std::uint8_t* data, std::size_t avail, std::uint64_t fileSize)
{
    const Bytes f{data, std::size_t(std::min<std::uint64_t>(avail, fileSize)), fileSize};
    const TRawHeader h = ReadHeaders(f);
    TBmpInfo info;
    CheckPicture(h, info);
    const std::uint64_t tableAt = ReadLayout(f, h, info);
    const std::uint64_t tableEnd = ReadColourTable(f, h, tableAt, info);
    LocatePixels(h, tableEnd, fileSize, info);
    return info;
}

TBmpInfo ReadBmpHeader(TByteSource& source)
{
    const std::uint64_t size = source.Size();
    if (const std::uint8_t* mem = source.Memory()) return ParseBmpHeader(mem, std::size_t(size), size);
    std::uint8_t head[HeaderBytes];
    const std::size_t got = source.ReadAt(0, head, std::size_t(std::min<std::uint64_t>(size, HeaderBytes)));
    try {
        return ParseBmpHeader(head, got, size);
    } catch (const TNeedMoreData&) {
        // Only a file that shrank while we read it ends before its size.
        Fail(EBmpError::Damaged, "the file ends inside its headers");
    }
}

// ---------------------------------------------------------------- decoder

namespace {

// A compressed stream, read a window at a time from a file, or in place
// from memory. Have(n) makes up to n bytes available at Ptr().
class TStream {
public:
    TStream(TByteSource& source, std::uint64_t offset, std::uint64_t length, std::size_t window)
        : FSource(source), FNext(offset), FEnd(offset + length)
    {
        if (const std::uint8_t* mem = source.Memory()) {
            FCur = mem + offset;
            FLim = FCur + length;
            FNext = FEnd;
        } else {
            FBuffer.resize(std::size_t(std::min<std::uint64_t>(std::max<std::size_t>(window, 512), length)));
            FCur = FLim = FBuffer.data();
        }
    }
    std::size_t Have(std::size_t n)
    {
        if (std::size_t(FLim - FCur) < n && FNext < FEnd) Refill();
        return std::min(n, std::size_t(FLim - FCur));
    }
    const std::uint8_t* Ptr() const { return FCur; }
    void Skip(std::size_t n) { FCur += n; }

private:
    void Refill()
    {
        const std::size_t kept = std::size_t(FLim - FCur);
        std::memmove(FBuffer.data(), FCur, kept);
        const std::size_t want = std::size_t(std::min<std::uint64_t>(FBuffer.size() - kept, FEnd - FNext));
        const std::size_t got = FSource.ReadAt(FNext, FBuffer.data() + kept, want);
        FNext = got < want ? FEnd : FNext + got;  // a file that shrank ends here
        FCur = FBuffer.data();
        FLim = FCur + kept + got;
    }

    TByteSource& FSource;
    std::uint64_t FNext, FEnd;
    std::vector<std::uint8_t> FBuffer;
    const std::uint8_t* FCur = nullptr;
    const std::uint8_t* FLim = nullptr;
};

void SetNibble(std::uint8_t* row, std::int64_t x, std::uint32_t v)
{
    std::uint8_t& b = row[x >> 1];
    b = (x & 1) ? std::uint8_t((b & 0xF0) | (v & 0x0F)) : std::uint8_t((b & 0x0F) | (v << 4));
}

// n pixels from x alternating first, second, first, ...: whole bytes at once.
void FillNibbles(std::uint8_t* row, std::int64_t x, std::int64_t n, std::uint32_t first, std::uint32_t second)
{
    if (n > 0 && (x & 1)) {
        SetNibble(row, x++, first);
        std::swap(first, second);
        --n;
    }
    if (n >= 2) {
        std::memset(row + (x >> 1), int((first << 4) | second), std::size_t(n >> 1));
        x += n & ~std::int64_t(1);
    }
    if (n & 1) SetNibble(row, x, first);
}

// Raw rows: top-down rows are the picture's own order, read in one go;
// bottom-up rows land in their mirrored places, long rows read straight
// there and short ones a few hundred kilobytes at a time.
void DecodeRaw(const TBmpInfo& info, TByteSource& source, std::vector<std::uint8_t>& pixels)
{
    const std::uint64_t rb = info.RowBytes, h = std::uint64_t(info.Height);
    const std::uint64_t avail = std::min(info.DataBytes, info.PixelBytes);
    auto dest = [&](std::uint64_t fileRow) { return pixels.data() + (info.TopDown ? fileRow : h - 1 - fileRow) * rb; };
    if (const std::uint8_t* mem = source.Memory()) {
        const std::uint8_t* src = mem + info.PixelOffset;
        if (info.TopDown) {
            std::memcpy(pixels.data(), src, std::size_t(avail));
            return;
        }
        for (std::uint64_t row = 0, at = 0; row < h && at < avail; ++row, at += rb)
            std::memcpy(dest(row), src + at, std::size_t(std::min(rb, avail - at)));
        return;
    }
    if (info.TopDown) {
        source.ReadAt(info.PixelOffset, pixels.data(), std::size_t(avail));
        return;
    }
    constexpr std::uint64_t Chunk = 256 * 1024;
    if (rb >= Chunk / 4) {
        for (std::uint64_t row = 0, at = 0; row < h && at < avail; ++row, at += rb)
            if (source.ReadAt(info.PixelOffset + at, dest(row), std::size_t(std::min(rb, avail - at))) < std::min(rb, avail - at))
                return;  // the file shrank: the rest stays 0
        return;
    }
    const std::uint64_t rows = Chunk / rb;
    std::vector<std::uint8_t> buffer(std::size_t(rows * rb));
    for (std::uint64_t row = 0; row < h;) {
        const std::uint64_t at = row * rb;
        if (at >= avail) return;
        const std::size_t got = source.ReadAt(info.PixelOffset + at, buffer.data(), std::size_t(std::min(rows * rb, avail - at)));
        for (std::uint64_t k = 0; k < rows && row < h && k * rb < got; ++k, ++row)
            std::memcpy(dest(row), buffer.data() + k * rb, std::size_t(std::min<std::uint64_t>(rb, got - k * rb)));
        if (got < std::min(rows * rb, avail - at)) return;
    }
}

// RLE: x, y count from the bottom-left. Pixels the stream never sets
// (deltas, early end of line or of bitmap) stay index 0; pixels beyond a
// row's end are dropped; the stream may end without its end code. Runs
// are filled and copied as runs, not pixel by pixel.
void DecodeRle(const TBmpInfo& info, TByteSource& source, std::size_t window, std::vector<std::uint8_t>& pixels)
{
    const bool rle4 = info.Compression == TBmpInfo::Rle4;
    const std::int64_t w = info.Width, h = info.Height;
    const std::uint64_t rb = info.RowBytes;
    TStream s(source, info.PixelOffset, info.DataBytes, window);
    std::int64_t x = 0, y = 0;
    while (y < h && s.Have(2) == 2) {
        const std::uint32_t count = s.Ptr()[0], value = s.Ptr()[1];
        s.Skip(2);
        std::uint8_t* row = pixels.data() + std::uint64_t(h - 1 - y) * rb;
        if (count) {
            const std::int64_t n = std::min<std::int64_t>(count, w - x);
            if (n > 0) {
                if (rle4) FillNibbles(row, x, n, value >> 4, value & 0x0F);
                else std::memset(row + x, int(value), std::size_t(n));
            }
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (s.Have(2) < 2) break;
            x += s.Ptr()[0];
            y += s.Ptr()[1];
            s.Skip(2);
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t(1);
            const std::size_t have = s.Have(padded);
            const std::size_t present = std::min(bytes, have);
            const std::uint8_t* p = s.Ptr();
            const std::int64_t n = std::min<std::int64_t>({std::int64_t(value), w - x, std::int64_t(rle4 ? 2 * present : present)});
            if (rle4) {
                for (std::int64_t k = 0; k < n; ++k) SetNibble(row, x + k, (k & 1) ? (p[k >> 1] & 0x0F) : (p[k >> 1] >> 4));
            } else if (n > 0) {
                std::memcpy(row + x, p, std::size_t(n));
            }
            if (present < bytes) break;
            s.Skip(have);
            x += value;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> DecodeBmpPixels(const TBmpInfo& info, TByteSource& source, std::size_t window)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.PixelBytes));
    const std::uint64_t size = source.Size();
    if (info.PixelOffset >= size) return pixels;
    // Never beyond the source, whatever headers the caller brings.
    TBmpInfo held = info;
    held.DataBytes = std::min(info.DataBytes, size - info.PixelOffset);
    if (info.Compression == TBmpInfo::Raw) DecodeRaw(held, source, pixels);
    else DecodeRle(held, source, window, pixels);
    return pixels;
}

void DecodeBmp(TByteSource& source, TBitmap& into, std::size_t window)
{
    TBmpInfo info = ReadBmpHeader(source);
    std::vector<std::uint8_t> pixels = DecodeBmpPixels(info, source, window);
    into.SetContents(info.Format, info.Layout, std::move(info.Palette), info.Width, info.Height, std::move(pixels));
}

// ---------------------------------------------------------------- writer

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16); p[3] = std::uint8_t(v >> 24);
}

}  // namespace

namespace {

// The headers, masks and colour table of the file image of a w x h bitmap
// of this layout and table, in out (resized to the whole file); returns
// where the pixels start. The pixel bytes are left for the caller.
std::size_t PutHeader(const TPixelLayout& l, const TPalette& palette, std::int64_t w, std::int64_t h,
                      std::vector<std::uint8_t>& out)
{
    const int bpp = l.BitCount;
    // No copy of the table: a batch encodes thousands of small cells.
    const TPalette fallback = bpp <= 8 && palette.empty() ? DefaultPalette(bpp) : TPalette();
    const TPalette& table = fallback.empty() ? palette : fallback;
    // pfDevice is stored as 32 bits with the standard masks and saved as such.
    // Without bit fields a reader takes 16 bits as 5-5-5 and 32 as 8-8-8.
    const bool bitfields = (bpp == 16 || bpp == 32) && (l.AlphaMask || !(HasMasksOf(l, pf15bit) || HasMasksOf(l, pf32bit)));
    const std::uint32_t hs = bitfields && l.AlphaMask ? 108 : 40;
    const std::uint64_t maskBytes = bitfields && hs == 40 ? 12 : 0;
    const std::uint64_t off = 14 + hs + maskBytes + table.size() * 4;
    const std::uint64_t rb = RowBytesFor(w, bpp);
    const std::uint64_t image = rb * std::uint64_t(h);
    const std::uint64_t total = off + image;
    if (total > 0xFFFFFFFFu) throw EInvalidGraphic("The bitmap is too large for a bitmap file (4 GiB at most)");

    out.assign(static_cast<std::size_t>(off), 0);
    out.resize(static_cast<std::size_t>(total));
    std::uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, std::uint32_t(total));
    Put32(p + 10, std::uint32_t(off));
    Put32(p + 14, hs);
    Put32(p + 18, std::uint32_t(w));
    Put32(p + 22, std::uint32_t(h));  // positive: bottom-up
    Put16(p + 26, 1);
    Put16(p + 28, std::uint32_t(bpp));
    Put32(p + 30, bitfields ? BI_BITFIELDS : BI_RGB);
    Put32(p + 34, std::uint32_t(image));
    Put32(p + 46, std::uint32_t(table.size()));
    std::uint8_t* q = p + 54;
    if (bitfields) {
        Put32(q, l.RedMask);
        Put32(q + 4, l.GreenMask);
        Put32(q + 8, l.BlueMask);
        q += 12;
        if (hs == 108) {
            Put32(q, l.AlphaMask);
            Put32(q + 4, 0x73524742);  // 'sRGB'; end points and gamma stay 0
            q = p + 14 + hs;
        }
    }
    for (const TPaletteEntry& e : table) {
        q[0] = e.Blue; q[1] = e.Green; q[2] = e.Red; q[3] = e.Reserved;
        q += 4;
    }
    return static_cast<std::size_t>(off);
}

// A bitmap's rows into the file image after its header, bottom-up.
void PutRows(const TBitmap& b, std::size_t off, std::uint8_t* p)
{
    const std::int64_t h = b.Height();
    const std::uint64_t rb = RowBytesFor(b.Width(), b.Layout().BitCount);
    const std::size_t rowBytes = std::size_t(b.RowBytes());
    for (std::int64_t y = 0; y < h; ++y)
        std::memcpy(p + off + std::uint64_t(h - 1 - y) * rb, b.ScanLine(std::int32_t(y)), std::min<std::size_t>(rowBytes, std::size_t(rb)));
}

bool SameLayout(const TPixelLayout& a, const TPixelLayout& b)
{
    return a.BitCount == b.BitCount && a.RedMask == b.RedMask && a.GreenMask == b.GreenMask &&
           a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask;
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const TBitmap& b)
{
    if (b.Empty()) throw EInvalidGraphic("An empty bitmap cannot be saved");
    std::vector<std::uint8_t> out;
    const std::size_t off = PutHeader(b.Layout(), b.Palette(), b.Width(), b.Height(), out);
    PutRows(b, off, out.data());
    return out;
}

TBlockEncoder::TBlockEncoder(const TBitmap& source, const TBitmap& cell)
    : FSource(source), FCell(cell),
      FRaw(SameLayout(source.Layout(), cell.Layout()) && source.Palette() == cell.Palette())
{
    FCell.Canvas().CopyMode = SRCCOPY;
    // Bits outside every mask are not picture data: a copy leaves them 0.
    const std::uint32_t take = ~UnusedBits(FCell.Layout());
    for (int k = 0; k < 4; ++k) FTake[k] = std::uint8_t(take >> (8 * k));
    FMasked = UnusedBits(FCell.Layout()) != 0;
}

const std::vector<std::uint8_t>& TBlockEncoder::Encode(const TRect& block)
{
    const std::int32_t w = block.Width(), h = block.Height();
    if (w <= 0 || h <= 0) throw EInvalidGraphic("An empty bitmap cannot be saved");
    const bool inside = block.Left >= 0 && block.Top >= 0 && block.Right <= FSource.Width() &&
                        block.Bottom <= FSource.Height();
    if (!FRaw || !inside) {
        // Another layout or a block beyond the edge: the canvas copy decides.
        FCell.SetSize(w, h);
        FCell.Canvas().CopyRect(TRect{0, 0, w, h}, const_cast<TBitmap&>(FSource).Canvas(), block);
        FHeaderW = -1;
        const std::size_t off = PutHeader(FCell.Layout(), FCell.Palette(), w, h, FBytes);
        PutRows(FCell, off, FBytes.data());
        return FBytes;
    }
    if (w != FHeaderW || h != FHeaderH) {
        FOffset = PutHeader(FCell.Layout(), FCell.Palette(), w, h, FBytes);
        FHeaderW = w;
        FHeaderH = h;
    }
    // Raw values mean the same on both sides: the rows move as bytes.
    const int bpp = FCell.Layout().BitCount;
    const std::size_t rb = std::size_t(RowBytesFor(w, bpp));
    const std::uint64_t firstBit = std::uint64_t(block.Left) * unsigned(bpp);
    const std::size_t used = std::size_t((std::uint64_t(w) * unsigned(bpp) + 7) / 8);
    const int shift = int(firstBit % 8);  // below 8 bits: where the block starts in its first byte
    const int tailBits = int((std::uint64_t(w) * unsigned(bpp)) % 8);
    // The last source byte holding a pixel of the block.
    const std::size_t lastSrc = std::size_t((firstBit + std::uint64_t(w) * unsigned(bpp) - 1) / 8);
    const std::ptrdiff_t stride = FSource.RowBytes();
    const std::uint8_t* src = FSource.ScanLine(block.Top) + firstBit / 8;
    std::uint8_t* dst = FBytes.data() + FOffset + std::size_t(h - 1) * rb;
    const std::size_t firstSrc = std::size_t(firstBit / 8);
    for (std::int32_t y = 0; y < h; ++y, src += stride, dst -= rb) {
        if (shift == 0) {
            std::memcpy(dst, src, used);
        } else {
            for (std::size_t k = 0; k < used; ++k) {
                const unsigned next = firstSrc + k + 1 <= lastSrc ? src[k + 1] : 0u;
                dst[k] = std::uint8_t((unsigned(src[k]) << shift) | (next >> (8 - shift)));
            }
        }
        if (tailBits) dst[used - 1] &= std::uint8_t(0xFF << (8 - tailBits));
        if (FMasked) {
            const std::size_t bytes = std::size_t(bpp / 8);
            for (std::size_t k = 0; k < used; ++k) dst[k] &= FTake[k % bytes];
        }
        if (rb > used) std::memset(dst + used, 0, rb - used);
    }
    return FBytes;
}

}  // namespace bmp
