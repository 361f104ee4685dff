// Shared by the core tests: scratch directories, pictures whose every
// pixel tells where it came from, raw pixel access, and a small reader of
// the files we write that is independent of the graphics layer's reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace coretest {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
public:
    // Made exclusively under a random name: create_directory says whether
    // it made the folder or found one (mkdtemp is not on every system).
    ScratchDir()
    {
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
            const fs::path p = fs::temp_directory_path() / ("morsela-core-" + std::to_string(seed()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) FPath = p;
        }
        if (FPath.empty()) throw std::runtime_error("cannot make a temporary folder");
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FPath, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& Path() const { return FPath; }
    // Paths in UTF-8, as the program takes them on every system.
    std::string operator/(const std::string& name) const { return (FPath / fs::u8path(name)).u8string(); }

    // Names of the entries, sorted.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(FPath)) names.insert(e.path().filename().u8string());
        return names;
    }

private:
    fs::path FPath;
};

inline int BitsOf(TPixelFormat f)
{
    switch (f) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
    }
}

// The raw pixel value at (x, y): a palette index or the packed bits.
inline std::uint32_t RawPixel(const TBitmap& b, int x, int y)
{
    const std::uint8_t* row = b.ScanLine(y);
    switch (b.Layout().BitCount) {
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

inline void SetRawPixel(TBitmap& b, int x, int y, std::uint32_t v)
{
    std::uint8_t* row = b.ScanLine(y);
    switch (b.Layout().BitCount) {
    case 1: {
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

// Distinct entries, none of them grey, so a copy by colour instead of by
// index, or a table left out, shows.
inline TPalette TestPalette(int entries)
{
    TPalette p(static_cast<std::size_t>(entries));
    for (int k = 0; k < entries; ++k)
        p[static_cast<std::size_t>(k)] = TPaletteEntry{static_cast<std::uint8_t>(k),
                                                       static_cast<std::uint8_t>(255 - k),
                                                       static_cast<std::uint8_t>((k * 37) ^ 0x5A), 0};
    return p;
}

// A value that differs for neighbouring pixels in both directions and fits
// the format (for 16 bits the top bit stays clear, as 5-5-5 leaves it).
inline std::uint32_t PatternValue(TPixelFormat f, int x, int y)
{
    const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 13 + ((x * y) >> 2));
    switch (f) {
    case pf1bit: return (x + y + (x * y) / 3) & 1u;
    case pf4bit: return v & 0xFu;
    case pf8bit: return v & 0xFFu;
    case pf15bit: return (static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8)) & 0x7FFFu;
    case pf16bit: return (static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8)) & 0xFFFFu;
    case pf24bit: return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8) | 0x5A0000u;
    default: return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 8) | 0x3C0000u;
    }
}

// A w x h picture in format f, each pixel PatternValue, with a full
// palette of distinct colours for the palettized formats.
inline TBitmap PatternBitmap(TPixelFormat f, int w, int h)
{
    TBitmap b;
    b.SetPixelFormat(f);
    if (BitsOf(f) <= 8) b.SetPalette(TestPalette(1 << BitsOf(f)));
    b.SetWidth(w);
    b.SetHeight(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetRawPixel(b, x, y, PatternValue(f, x, y));
    return b;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What an uncompressed info-header bitmap file holds, read straight from
// its bytes. Enough to check that written files say what they should.
struct RawBmp {
    bool ok = false;
    std::int32_t width = 0, height = 0;  // height as stored: > 0 bottom-up
    int bitCount = 0;
    std::uint32_t compression = 0;
    TPalette palette;
    std::vector<std::uint8_t> bytes;
    std::uint32_t pixelOffset = 0;

    std::uint32_t U16(std::size_t at) const { return bytes[at] | (bytes[at + 1] << 8); }
    std::uint32_t U32(std::size_t at) const
    {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    }
    // Raw value of pixel (x, y), y counted from the top.
    std::uint32_t Pixel(int x, int y) const
    {
        const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
        const int fileRow = height > 0 ? height - 1 - y : y;
        const std::uint8_t* row = bytes.data() + pixelOffset + stride * static_cast<std::size_t>(fileRow);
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
};

inline RawBmp ReadRawBmp(const std::string& path)
{
    RawBmp r;
    r.bytes = ReadFileBytes(path);
    if (r.bytes.size() < 54 || r.bytes[0] != 'B' || r.bytes[1] != 'M') return r;
    const std::uint32_t headerSize = r.U32(14);
    if (headerSize < 40 || 14 + headerSize > r.bytes.size()) return r;
    r.width = static_cast<std::int32_t>(r.U32(18));
    r.height = static_cast<std::int32_t>(r.U32(22));
    r.bitCount = static_cast<int>(r.U16(28));
    r.compression = r.U32(30);
    r.pixelOffset = r.U32(10);
    std::uint32_t colours = r.U32(46);
    if (colours == 0 && r.bitCount <= 8) colours = 1u << r.bitCount;
    const std::size_t tableAt = 14 + headerSize + (r.compression == 3 && headerSize == 40 ? 12 : 0);
    if (r.bitCount <= 8) {
        if (tableAt + 4ull * colours > r.bytes.size()) return r;
        for (std::uint32_t k = 0; k < colours; ++k)
            r.palette.push_back(TPaletteEntry{r.bytes[tableAt + 4 * k], r.bytes[tableAt + 4 * k + 1],
                                              r.bytes[tableAt + 4 * k + 2], r.bytes[tableAt + 4 * k + 3]});
    }
    const std::uint64_t stride = ((static_cast<std::uint64_t>(r.width) * r.bitCount + 31) / 32) * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(r.height < 0 ? -std::int64_t{r.height} : r.height);
    r.ok = r.compression != 1 && r.compression != 2 && r.pixelOffset + stride * rows <= r.bytes.size();
    return r;
}

}  // namespace coretest
