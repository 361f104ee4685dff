// Helpers for the picture tests: building bitmap files byte by byte,
// filling bitmaps with patterns, and running Pillow for a second opinion.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace testutil {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
inline std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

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

    Bytes Build() const
    {
        Bytes b(14, 0);
        b[0] = std::uint8_t(Signature[0]);
        b[1] = std::uint8_t(Signature[1]);
        const std::size_t h = 14;
        Put32(b, h, HeaderSize);
        b.resize(h + HeaderSize, 0);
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
            if (HeaderSize >= 20) Put32(b, h + 16, Compression);
            if (HeaderSize >= 24) Put32(b, h + 20, std::uint32_t(Pixels.size()));
            if (HeaderSize >= 36) Put32(b, h + 32, ClrUsed);
            if (HeaderSize >= 52) { Put32(b, h + 40, Masks[0]); Put32(b, h + 44, Masks[1]); Put32(b, h + 48, Masks[2]); }
            if (HeaderSize >= 56) Put32(b, h + 52, Masks[3]);
        }
        if (ExtraMasks) {
            for (int i = 0; i < (AlphaMaskAfter ? 4 : 3); ++i) Put32(b, b.size(), Masks[i]);
        }
        for (std::uint32_t c : Palette) {
            b.push_back(std::uint8_t(c));
            b.push_back(std::uint8_t(c >> 8));
            b.push_back(std::uint8_t(c >> 16));
            if (HeaderSize != 12) b.push_back(0);
        }
        // The pixels follow the table, or a gap up to OffBits; an OffBits
        // pointing back into the headers is only written into the field.
        const std::size_t off = OffBits >= 0 ? std::size_t(OffBits) : b.size();
        if (b.size() < off) b.resize(off, 0);
        Put32(b, 10, std::uint32_t(off));
        b.insert(b.end(), Pixels.begin(), Pixels.end());
        Put32(b, 2, std::uint32_t(b.size()));
        return b;
    }
};

inline std::uint32_t RowBytes(int w, int bpp) { return std::uint32_t(((std::uint64_t(w) * bpp + 31) / 32) * 4); }

// Small deterministic generator: tests never depend on the clock.
struct Lcg {
    std::uint32_t S;
    explicit Lcg(std::uint32_t seed) : S(seed) {}
    std::uint32_t Next() { S = S * 1664525u + 1013904223u; return S >> 8; }
};

// Every pixel's raw bits set from the generator, row padding left at 0.
inline void FillRandomRaw(TBitmap& b, std::uint32_t seed)
{
    Lcg g(seed);
    const int bpp = b.Layout().BitCount;
    const std::size_t used = std::size_t((std::uint64_t(b.Width()) * bpp + 7) / 8);
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (std::size_t i = 0; i < used; ++i) row[i] = std::uint8_t(g.Next());
        const int tail = int((std::uint64_t(b.Width()) * bpp) % 8);
        if (tail) row[used - 1] &= std::uint8_t(0xFF << (8 - tail));
    }
}

inline TPalette GreyPalette(int n)
{
    TPalette p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::uint8_t v = std::uint8_t(n > 1 ? i * 255 / (n - 1) : 0);
        p[std::size_t(i)].Red = v;
        p[std::size_t(i)].Green = std::uint8_t(255 - v);
        p[std::size_t(i)].Blue = std::uint8_t(i * 7);
    }
    return p;
}

// A fresh directory under the system's temporary folder, removed at the
// end with what the test put in it. When none can be made the test fails
// there: nothing else is ever removed.
class TempDir {
public:
    // Made exclusively under a random name: create_directory says whether
    // it made the folder or found one (mkdtemp is not on every system).
    TempDir()
    {
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
            const auto p = std::filesystem::temp_directory_path() / ("morsela-gfx-" + std::to_string(seed()));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) FPath = p.u8string();
        }
        if (FPath.empty()) throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::u8path(FPath), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + "/" + name; }
    // The names in the folder, sorted: what a test left there, temporaries included.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(FPath)))
            names.push_back(e.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string FPath;
};

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Debian's Python with Pillow: the python3 on PATH may lack it.
inline bool HavePillow()
{
    return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

inline std::string TestData() { return MORSELA_TESTDATA; }

}  // namespace testutil
