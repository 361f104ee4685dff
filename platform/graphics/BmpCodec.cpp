// Reading and writing Windows bitmap files.
//
// The reader checks the headers completely before it allocates: every
// offset and count against the real file size, sizes in 64 bits against
// MaxBitmapSide and MaxBitmapBytes. Refusals are EBmpError of four kinds:
// NotBitmap (no bitmap signature), Damaged (fields that contradict each
// other or the file's size), Unsupported (valid layouts we do not read:
// 2 and 64 bits, embedded JPEG/PNG, Huffman, RLE24, CMYK), TooLarge.
#include "BmpCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PixelOps.h"

using namespace pixelops;

namespace bmp {
namespace {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                        BI_ALPHABITFIELDS = 6;

// An RLE stream may describe at most this many pixels plus RlePixelsPerByte
// for each of its bytes. A run of two bytes yields at most 255 pixels, so
// real files stay far below; only end-of-line and delta codes skip more,
// and a tiny file claiming a huge blank picture is refused rather than
// allowed to make us allocate gigabytes.
constexpr std::uint64_t RleFreePixels = 1u << 22;
constexpr std::uint64_t RlePixelsPerByte = 512;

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

// "No masks" is decided here, once:
//  - 16 bits, BI_RGB, or bit fields exactly 0x7C00/0x03E0/0x001F without an
//    alpha mask -> pf15bit;
//  - 16 bits, bit fields exactly 0xF800/0x07E0/0x001F without alpha -> pf16bit;
//  - 32 bits, BI_RGB, or bit fields exactly 0xFF0000/0xFF00/0xFF without an
//    alpha mask -> pf32bit;
//  - any other masks (alpha included) -> pfCustom, masks and depth kept.
TPixelFormat ClassifyMasks(const TPixelLayout& l)
{
    if (l.AlphaMask) return pfCustom;
    if (l.BitCount == 16) {
        if (l.RedMask == 0x7C00 && l.GreenMask == 0x03E0 && l.BlueMask == 0x001F) return pf15bit;
        if (l.RedMask == 0xF800 && l.GreenMask == 0x07E0 && l.BlueMask == 0x001F) return pf16bit;
        return pfCustom;
    }
    if (l.RedMask == 0xFF0000 && l.GreenMask == 0xFF00 && l.BlueMask == 0xFF) return pf32bit;
    return pfCustom;
}

}  // namespace

TBmpInfo ParseBmpHeader(const std::uint8_t* data, std::size_t avail, std::uint64_t fileSize)
{
    const Bytes f{data, std::min<std::uint64_t>(avail, fileSize), fileSize};
    if (fileSize < 2) Fail(EBmpError::NotBitmap, "the file is too short");
    f.Need(0, 2, "the signature");
    const char s0 = char(data[0]), s1 = char(data[1]);
    if (s0 != 'B' || s1 != 'M') {
        const std::string sig{s0, s1};
        if (sig == "BA" || sig == "CI" || sig == "CP" || sig == "IC" || sig == "PT")
            Fail(EBmpError::Unsupported, "OS/2 bitmap arrays, icons and pointers cannot be read");
        Fail(EBmpError::NotBitmap, "the file does not start with \"BM\"");
    }
    f.Need(0, 18, "its file header");
    const std::uint32_t offBits = f.U32(10);
    const std::uint32_t hs = f.U32(14);

    // Header versions: 12 (OS/2 1.x core), 40, 52, 56, 108, 124 (Windows),
    // and OS/2 2.x, whose 64-byte header may be cut to any size from 16.
    const bool core = hs == 12;
    const bool windows = hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124;
    const bool os2v2 = !windows && hs >= 16 && hs <= 64 && hs % 4 == 0;
    if (!core && !windows && !os2v2) Fail(EBmpError::Unsupported, "unknown header size " + std::to_string(hs));
    f.Need(14, hs, "its info header");

    TBmpInfo info;
    std::int64_t width, height;
    int planes, bpp;
    std::uint32_t comp = BI_RGB, clrUsed = 0;
    if (core) {
        width = f.U16(18);
        height = f.U16(20);
        planes = f.U16(22);
        bpp = f.U16(24);
    } else {
        // Fields a shortened OS/2 2.x header leaves out count as zero.
        width = f.I32(18);
        height = f.I32(22);
        planes = f.U16(26);
        bpp = f.U16(28);
        if (hs >= 20) comp = f.U32(30);
        if (hs >= 36) clrUsed = f.U32(46);
    }
    if (planes != 1) Fail(EBmpError::Damaged, "the plane count is " + std::to_string(planes) + ", not 1");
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

    switch (comp) {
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
        if (os2v2) Fail(EBmpError::Unsupported, "Huffman-compressed OS/2 bitmaps cannot be read");
        if (bpp != 16 && bpp != 32) Fail(EBmpError::Damaged, "bit fields with " + std::to_string(bpp) + " bits per pixel");
        break;
    case BI_JPEG:
        if (os2v2) Fail(EBmpError::Unsupported, "RLE24-compressed OS/2 bitmaps cannot be read");
        Fail(EBmpError::Unsupported, "embedded JPEG pictures cannot be read");
    case BI_PNG: Fail(EBmpError::Unsupported, "embedded PNG pictures cannot be read");
    case BI_ALPHABITFIELDS:
        if (os2v2) Fail(EBmpError::Unsupported, "compression method 6 in an OS/2 header cannot be read");
        if (bpp != 16 && bpp != 32) Fail(EBmpError::Damaged, "bit fields with " + std::to_string(bpp) + " bits per pixel");
        break;
    default: Fail(EBmpError::Unsupported, "compression method " + std::to_string(comp) + " cannot be read");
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

    // Layout and masks.
    TPixelLayout& l = info.Layout;
    l.BitCount = bpp;
    std::uint64_t pos = 14 + std::uint64_t(hs);
    if (bpp == 16 || bpp == 32) {
        if (comp == BI_BITFIELDS || comp == BI_ALPHABITFIELDS) {
            if (hs == 40) {
                const std::uint64_t n = comp == BI_ALPHABITFIELDS ? 16 : 12;
                f.Need(pos, n, "its colour masks");
                l.RedMask = f.U32(pos);
                l.GreenMask = f.U32(pos + 4);
                l.BlueMask = f.U32(pos + 8);
                if (n == 16) l.AlphaMask = f.U32(pos + 12);
                pos += n;
            } else {
                // Only 40-byte headers and Windows headers of 52 bytes and
                // more have room for masks; the switch above refused OS/2.
                if (hs < 52) Fail(EBmpError::Damaged, "bit fields without colour masks");
                l.RedMask = f.U32(54);
                l.GreenMask = f.U32(58);
                l.BlueMask = f.U32(62);
                if (hs >= 56) l.AlphaMask = f.U32(66);
            }
            CheckMasks(l);
            info.Format = ClassifyMasks(l);
        } else {
            info.Format = bpp == 16 ? pf15bit : pf32bit;
            const TPixelLayout std = LayoutOf(info.Format);
            l.RedMask = std.RedMask;
            l.GreenMask = std.GreenMask;
            l.BlueMask = std.BlueMask;
        }
    } else {
        info.Format = bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : bpp == 8 ? pf8bit : pf24bit;
    }

    // Colour table: 3-byte entries after a core header, 4-byte otherwise.
    const std::uint64_t entry = core ? 3 : 4;
    const std::uint64_t maxColours = bpp <= 8 ? (std::uint64_t(1) << bpp) : 256;
    std::uint64_t count = 0;   // entries the file's table holds
    if (bpp <= 8) {
        count = clrUsed ? clrUsed : maxColours;
        // Without a count, some writers store a shorter table; the pixel
        // offset tells its real length.
        if (!clrUsed && offBits >= pos && (offBits - pos) / entry < count && (offBits - pos) / entry >= 1)
            count = (offBits - pos) / entry;
        if (count * entry > fileSize - std::min(pos, fileSize))
            Fail(EBmpError::Damaged, "the colour table of " + std::to_string(count) + " entries does not fit in the file");
    } else if (clrUsed) {
        // An optional table of a colour picture is kept only when it fits
        // before the pixels (or, without a pixel offset, in the file); it
        // does not affect them.
        const std::uint64_t end = offBits ? std::uint64_t(offBits) : fileSize;
        const std::uint64_t room = end > pos ? (end - pos) / entry : 0;
        count = std::min<std::uint64_t>(clrUsed, room);
    }
    const std::uint64_t kept = std::min(count, maxColours);
    f.Need(pos, kept * entry, "its colour table");
    info.Palette.resize(std::size_t(kept));
    for (std::uint64_t i = 0; i < kept; ++i) {
        const std::uint8_t* e = data + pos + i * entry;
        TPaletteEntry& p = info.Palette[std::size_t(i)];
        p.Blue = e[0];
        p.Green = e[1];
        p.Red = e[2];
        p.Reserved = entry == 4 ? e[3] : 0;
    }
    const std::uint64_t tableEnd = pos + ((bpp <= 8 || !offBits) ? count * entry : 0);

    // Pixel data: where the file header says, or right after the table when
    // the offset field is 0. An offset into the headers is damage.
    info.PixelOffset = offBits ? offBits : tableEnd;
    if (info.PixelOffset < tableEnd) Fail(EBmpError::Damaged, "the pixel data offset points into the headers");
    if (info.PixelOffset >= fileSize) Fail(EBmpError::Damaged, "the file ends before its pixel data");
    info.DataBytes = fileSize - info.PixelOffset;

    if (info.Compression == TBmpInfo::Raw) {
        // The last row's padding may be missing; its pixels may not.
        const std::uint64_t lastRow = (std::uint64_t(width) * std::uint64_t(bpp) + 7) / 8;
        const std::uint64_t needed = info.RowBytes * std::uint64_t(height - 1) + lastRow;
        if (info.DataBytes < needed)
            Fail(EBmpError::Damaged, "the file is truncated: " + std::to_string(info.DataBytes) + " of " +
                                         std::to_string(needed) + " bytes of pixel data are present");
    } else {
        const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
        if (pixels > RleFreePixels + RlePixelsPerByte * info.DataBytes)
            Fail(EBmpError::Damaged, "the compressed data (" + std::to_string(info.DataBytes) +
                                         " bytes) is far too short for " + std::to_string(width) + " x " +
                                         std::to_string(height) + " pixels");
    }
    return info;
}

std::vector<std::uint8_t> DecodeBmpPixels(const TBmpInfo& info, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.PixelBytes));
    const std::uint64_t rb = info.RowBytes;
    const std::int64_t w = info.Width, h = info.Height;
    if (info.PixelOffset >= size) return pixels;
    const std::uint8_t* src = data + info.PixelOffset;
    const std::uint64_t avail = std::min<std::uint64_t>(info.DataBytes, size - info.PixelOffset);

    if (info.Compression == TBmpInfo::Raw) {
        if (info.TopDown) {
            std::memcpy(pixels.data(), src, std::size_t(std::min(avail, info.PixelBytes)));
        } else {
            for (std::int64_t row = 0; row < h; ++row) {
                const std::uint64_t at = std::uint64_t(row) * rb;
                if (at >= avail) break;
                std::memcpy(pixels.data() + std::uint64_t(h - 1 - row) * rb, src + at, std::size_t(std::min(rb, avail - at)));
            }
        }
        return pixels;
    }

    // RLE: x, y count from the bottom-left. Pixels the stream never sets
    // (deltas, early end of line or of bitmap) stay index 0; pixels beyond
    // a row's end are dropped; the stream may end without its end code.
    const bool rle4 = info.Compression == TBmpInfo::Rle4;
    std::int64_t x = 0, y = 0;
    auto put = [&](std::uint32_t index) {
        if (x < w) {
            std::uint8_t* row = pixels.data() + std::uint64_t(h - 1 - y) * rb;
            if (rle4) WriteRaw(row, 4, x, index);
            else row[x] = std::uint8_t(index);
        }
        ++x;
    };
    std::uint64_t i = 0;
    while (i + 2 <= avail && y < h) {
        const std::uint32_t count = src[i], value = src[i + 1];
        i += 2;
        if (count) {
            if (x >= w) { x += count; continue; }
            for (std::uint32_t k = 0; k < count; ++k) put(rle4 ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (i + 2 > avail) break;
            x += src[i];
            y += src[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const std::uint64_t bytes = rle4 ? (value + 1) / 2 : value;
            const std::uint64_t present = std::min<std::uint64_t>(bytes, avail - i);
            for (std::uint32_t k = 0; k < value && x < w; ++k) {
                const std::uint64_t b = rle4 ? k / 2 : k;
                if (b >= present) break;
                put(rle4 ? ((k & 1) ? (src[i + b] & 0x0F) : (src[i + b] >> 4)) : src[i + b]);
            }
            if (present < bytes) break;
            i += (bytes + 1) & ~std::uint64_t(1);
        }
    }
    return pixels;
}

// ---------------------------------------------------------------- writer

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16); p[3] = std::uint8_t(v >> 24);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const TBitmap& b)
{
    if (b.Empty()) throw EInvalidGraphic("An empty bitmap cannot be saved");
    const TPixelLayout& l = b.Layout();
    const int bpp = l.BitCount;
    const std::int64_t w = b.Width(), h = b.Height();

    TPalette table = b.Palette();
    if (bpp <= 8 && table.empty()) table = DefaultPalette(bpp);
    // pfDevice is stored as 32 bits with the standard masks and saved as such.
    const bool bitfields = (bpp == 16 && !(l.RedMask == 0x7C00 && l.GreenMask == 0x03E0 && l.BlueMask == 0x001F && !l.AlphaMask)) ||
                           (bpp == 32 && !(l.RedMask == 0xFF0000 && l.GreenMask == 0xFF00 && l.BlueMask == 0xFF && !l.AlphaMask));
    const std::uint32_t hs = bitfields && l.AlphaMask ? 108 : 40;
    const std::uint64_t maskBytes = bitfields && hs == 40 ? 12 : 0;
    const std::uint64_t off = 14 + hs + maskBytes + table.size() * 4;
    const std::uint64_t rb = RowBytesFor(w, bpp);
    const std::uint64_t image = rb * std::uint64_t(h);
    const std::uint64_t total = off + image;
    if (total > 0xFFFFFFFFu) throw EInvalidGraphic("The bitmap is too large for a bitmap file (4 GiB at most)");

    std::vector<std::uint8_t> out(static_cast<std::size_t>(total));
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
    const std::size_t rowBytes = std::size_t(b.RowBytes());
    for (std::int64_t y = 0; y < h; ++y)
        std::memcpy(p + off + std::uint64_t(h - 1 - y) * rb, b.ScanLine(std::int32_t(y)), std::min<std::size_t>(rowBytes, std::size_t(rb)));
    return out;
}

// ---------------------------------------------------------------- files

namespace {

std::string Reason(int err) { return std::strerror(err); }

[[noreturn]] void FileFail(const std::string& action, const std::string& path, int err)
{
    throw EFileError(action + " \"" + path + "\": " + Reason(err));
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err)
{
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) { err = EIO; return false; }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::atomic<unsigned> gTempCounter{0};

void ReplaceExisting(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    // Replace the file a symbolic link names, not the link.
    std::string target = path;
    struct stat lst;
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) FileFail("Cannot write file", path, errno);
        target = real;
        std::free(real);
    }
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) FileFail("Cannot write file", path, errno);
    if (S_ISDIR(st.st_mode)) FileFail("Cannot write file", path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        // A device or pipe is written in place: there is nothing to rename over.
        // Opened without waiting, so a pipe nobody reads is an error, not a
        // hang; the writes themselves then block as usual.
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) FileFail("Cannot write file", path, errno);
        int err = 0;
        const int flags = ::fcntl(fd, F_GETFL);
        bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
        if (!ok) err = errno;
        ok = ok && WriteAll(fd, data, size, err);
        ::close(fd);
        if (!ok) FileFail("Cannot write file", path, err);
        return;
    }
    // A read-only file stays as it is, even for a user the system would let
    // replace it.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
        FileFail("Cannot write file", path, EACCES);

    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // The temporary carries the start of the name only: the whole name plus
    // the suffix could pass the file-name limit for a name that is fine.
    const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 64);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(gTempCounter++) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) FileFail("Cannot write file", path, errno);
    }
    if (fd < 0) FileFail("Cannot write file", path, EEXIST);
    int err = 0;
    bool ok = WriteAll(fd, data, size, err);
    if (ok && ::fchmod(fd, st.st_mode & 07777) != 0) { err = errno; ok = false; }
    if (::close(fd) != 0 && ok) { err = errno; ok = false; }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) { err = errno; ok = false; }
    if (!ok) {
        ::unlink(temp.c_str());
        FileFail("Cannot write file", path, err);
    }
}

}  // namespace

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    if (path.empty()) FileFail("Cannot create file", path, ENOENT);
    // New names (the batch save's case): one exclusive create, one write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        int err = 0;
        bool ok = WriteAll(fd, data, size, err);
        if (::close(fd) != 0 && ok) { err = errno; ok = false; }
        if (!ok) {
            ::unlink(path.c_str());
            FileFail("Cannot write file", path, err);
        }
        return;
    }
    if (errno != EEXIST) FileFail("Cannot create file", path, errno);
    ReplaceExisting(path, data, size);
}

}  // namespace bmp

// ---------------------------------------------------------------- TBitmap file calls

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size)
{
    if (!data) size = 0;
    bmp::TBmpInfo info = bmp::ParseBmpHeader(data, size, size);
    std::vector<std::uint8_t> pixels = bmp::DecodeBmpPixels(info, data, size);
    SetContents(info.Format, info.Layout, std::move(info.Palette), info.Width, info.Height, std::move(pixels));
}

namespace {

struct TFd {
    int Fd;
    ~TFd() { if (Fd >= 0) ::close(Fd); }
};

// Reads [off, off + len) fully; returns the bytes read (less at the end of the file).
std::size_t ReadAt(int fd, std::uint8_t* buf, std::size_t len, std::uint64_t off, const std::string& path)
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, buf + done, len - done, off_t(off + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EFileError("Cannot read file \"" + path + "\": " + std::strerror(errno));
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

}  // namespace

void TBitmap::LoadFromFile(const std::string& path)
{
    // Without waiting: opening a pipe that has no writer would block for
    // good. Anything but a regular file is refused below, before a read.
    TFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.Fd < 0) throw EFileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
    struct stat st;
    if (::fstat(f.Fd, &st) != 0) throw EFileError("Cannot read file \"" + path + "\": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw EFileError("Cannot read file \"" + path + "\": " + std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) throw EFileError("Cannot read file \"" + path + "\": not a regular file");
    const std::uint64_t size = std::uint64_t(st.st_size);

    // Large uncompressed files: headers first, then the rows straight into
    // the picture's memory, bottom-up rows landing in their top-down places.
    // This costs one read of the file and nothing more.
    constexpr std::size_t prefixSize = 64 * 1024;
    if (size > prefixSize) {
        std::vector<std::uint8_t> prefix(prefixSize);
        const std::size_t got = ReadAt(f.Fd, prefix.data(), prefixSize, 0, path);
        try {
            bmp::TBmpInfo info = bmp::ParseBmpHeader(prefix.data(), got, size);
            if (info.Compression == bmp::TBmpInfo::Raw) {
                std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.PixelBytes));
                const std::uint64_t rb = info.RowBytes, h = std::uint64_t(info.Height);
                const std::uint64_t avail = std::min(info.DataBytes, info.PixelBytes);
                if (info.TopDown) {
                    ReadAt(f.Fd, pixels.data(), std::size_t(avail), info.PixelOffset, path);
                } else {
                    std::vector<iovec> iov;
                    const std::uint64_t batch = std::min<std::uint64_t>(IOV_MAX, 1024);
                    for (std::uint64_t row = 0; row < h;) {
                        iov.clear();
                        const std::uint64_t first = row;
                        for (; row < h && row - first < batch; ++row)
                            iov.push_back({pixels.data() + (h - 1 - row) * rb, std::size_t(rb)});
                        std::uint64_t off = info.PixelOffset + first * rb;
                        std::size_t k = 0;
                        while (k < iov.size()) {
                            const ssize_t n = ::preadv(f.Fd, iov.data() + k, int(iov.size() - k), off_t(off));
                            if (n < 0) {
                                if (errno == EINTR) continue;
                                throw EFileError("Cannot read file \"" + path + "\": " + std::strerror(errno));
                            }
                            if (n == 0) { row = h; break; }  // file shrank: the rest stays 0
                            off += std::uint64_t(n);
                            std::size_t left = std::size_t(n);
                            while (k < iov.size() && left >= iov[k].iov_len) { left -= iov[k].iov_len; ++k; }
                            if (left) {
                                iov[k].iov_base = static_cast<std::uint8_t*>(iov[k].iov_base) + left;
                                iov[k].iov_len -= left;
                            }
                        }
                    }
                }
                SetContents(info.Format, info.Layout, std::move(info.Palette), info.Width, info.Height, std::move(pixels));
                return;
            }
        } catch (const bmp::TNeedMoreData&) {
            // Headers beyond the prefix: read the whole file below.
        }
    }
    // A whole-file read is bounded: anything larger than the largest
    // picture plus its headers cannot be a bitmap we read.
    if (size > MaxBitmapBytes + prefixSize)
        throw EBmpError(EBmpError::TooLarge, "Bitmap too large: the file has " + std::to_string(size) + " bytes");
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(size));
    const std::size_t got = ReadAt(f.Fd, whole.data(), whole.size(), 0, path);
    whole.resize(got);
    LoadFromMemory(whole.data(), whole.size());
}

void TBitmap::SaveToFile(const std::string& path) const
{
    const std::vector<std::uint8_t> image = bmp::EncodeBmp(*this);
    bmp::WriteWholeFile(path, image.data(), image.size());
}

std::vector<std::uint8_t> TBitmap::SaveToMemory() const { return bmp::EncodeBmp(*this); }
