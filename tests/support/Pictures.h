// Pictures for tests: bitmap files built byte by byte (with fields set to
// nonsense on purpose where a test wants it), bitmaps filled with patterns
// whose every pixel tells where it came from, raw pixel access, and a small
// reader of uncompressed files that is independent of the graphics layer's
// reader. Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "tests/support/Files.h"

namespace testkit {

// Little-endian fields, growing the buffer where needed.
void Put16(Bytes& b, std::size_t at, std::uint32_t v);
void Put32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t Get16(const Bytes& b, std::size_t at);
std::uint32_t Get32(const Bytes& b, std::size_t at);

// Bytes of one stored row, padded to 4 bytes.
std::uint32_t RowBytes(int w, int bpp);

// A bitmap file described field by field; Build() lays it out the way a
// writer would, and the fields can be set to nonsense on purpose.
struct BmpFile {
    std::uint32_t HeaderSize = 40;  // 12: core; 16..64: OS/2 2.x; 40, 52, 56, 108, 124
    std::int32_t Width = 1, Height = 1;
    std::uint16_t Planes = 1, BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ClrUsed = 0;
    bool ExtraMasks = false;  // 40-byte header: masks after it (3, or 4 with AlphaMaskAfter)
    bool AlphaMaskAfter = false;
    std::uint32_t Masks[4] = {0, 0, 0, 0};  // R, G, B, A
    std::vector<std::uint32_t> Palette;     // 0x00RRGGBB
    Bytes Pixels;                           // exactly as stored
    std::int64_t OffBits = -1;              // -1: computed
    std::string Signature = "BM";

    Bytes Build() const;
};

// The raw value of each pixel (an index, or the packed bits), y counted
// from the top.
using PixelSource = std::function<std::uint32_t(int x, int y)>;

// Rows of raw values packed at bpp bits (1, 4, 8, 16, 24, 32), padded,
// in file order: bottom-up unless topDown.
Bytes PackRows(int w, int h, int bpp, const PixelSource& pixel, bool topDown = false);

// An uncompressed bottom-up info-header file: the colour table, or for 16
// and 32 bits with masks, the masks after the header (BI_BITFIELDS).
BmpFile UncompressedBmp(int w, int h, int bpp, const PixelSource& pixel,
                        const std::vector<std::uint32_t>& palette = {}, const std::uint32_t* masks = nullptr);

// Small deterministic generator: tests never depend on the clock.
struct Lcg {
    std::uint32_t S;
    explicit Lcg(std::uint32_t seed) : S(seed) {}
    std::uint32_t Next()
    {
        S = S * 1664525u + 1013904223u;
        return S >> 8;
    }
};

// Every pixel's raw bits set from the generator, row padding left at 0.
void FillRandomRaw(TBitmap& b, std::uint32_t seed);

// A ramp of n entries (red up, green down, blue in steps of 7).
TPalette GreyPalette(int n);
// Distinct entries, none of them grey, so a copy by colour instead of by
// index, or a table left out, shows.
TPalette TestPalette(int entries);

int BitsOf(TPixelFormat f);

// The raw pixel value at (x, y): a palette index or the packed bits.
std::uint32_t RawPixel(const TBitmap& b, int x, int y);
void SetRawPixel(TBitmap& b, int x, int y, std::uint32_t v);

// A value that differs for neighbouring pixels in both directions and fits
// the format (for 16 bits the top bit stays clear, as 5-5-5 leaves it).
std::uint32_t PatternValue(TPixelFormat f, int x, int y);
// A w x h picture in format f, each pixel PatternValue, with a full
// palette of distinct colours for the palettized formats.
TBitmap PatternBitmap(TPixelFormat f, int w, int h);

// What an uncompressed bitmap file holds, read straight from its bytes.
// Enough to check that written files say what they should.
struct RawBmp {
    bool ok = false;
    std::string error;  // why not ok
    std::int32_t width = 0, height = 0;  // height as stored: > 0 bottom-up
    int bitCount = 0, planes = 0;
    std::uint32_t headerSize = 0, compression = 0;
    TPalette palette;
    Bytes bytes;
    std::uint32_t pixelOffset = 0;

    std::uint32_t U16(std::size_t at) const { return Get16(bytes, at); }
    std::uint32_t U32(std::size_t at) const { return Get32(bytes, at); }
    int Rows() const { return height < 0 ? -height : height; }
    // Raw value of pixel (x, y), y counted from the top.
    std::uint32_t Pixel(int x, int y) const;
};

// Reads an info-header file (40 bytes or more) that is not run-length
// coded; ok only when the header, the colour table and every row are there
// and the size field agrees with the file's size.
RawBmp ReadRawBmp(const std::string& path);

}  // namespace testkit
