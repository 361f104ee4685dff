// A second reader's opinion: files we write, decoded by Pillow
// (/usr/bin/python3), have our size, mode, colour table and every pixel.
// Skips when Debian's Pillow is missing.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/Pictures.h"
#include "tests/support/Pillow.h"

using namespace testkit;

namespace {

struct Decoded {
    std::string Mode;
    int W = 0, H = 0;
    std::vector<std::string> Palette;
    std::vector<std::string> Pixels;
};

std::string Hex(std::uint32_t v, int digits)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*x", digits, unsigned(v));
    return buf;
}

// Pillow's reading as text: palette entries "rrggbb", pixels as palette
// indices for "P" and "rrggbbaa" otherwise. Empty when Pillow failed.
std::vector<Decoded> PillowDecode(const std::vector<std::string>& paths)
{
    std::vector<Decoded> result;
    for (const PillowImage& im : PillowRead(paths)) {
        if (!im.Error.empty()) return {};
        Decoded d;
        d.Mode = im.Mode;
        d.W = im.W;
        d.H = im.H;
        for (std::uint32_t c : im.Palette) d.Palette.push_back(Hex(c, 6));
        for (std::uint32_t v : im.Pixels) d.Pixels.push_back(im.Mode == "P" ? std::to_string(v) : Hex(v, 8));
        result.push_back(std::move(d));
    }
    return result;
}

std::string Hex(int r, int g, int b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", r, g, b);
    return buf;
}

}  // namespace

TEST(BmpPillow, FilesWeWriteDecodeTheSameInPillow)
{
    if (!HavePillow()) GTEST_SKIP() << "/usr/bin/python3 with PIL not available";
    TempDir dir;
    struct Case { std::string name; TBitmap bitmap; std::string mode; };
    std::vector<Case> cases;
    const int w = 7, h = 3;  // odd width: every row padded
    auto make = [&](TPixelFormat f, int colours, const std::string& mode) {
        TBitmap b;
        b.SetPixelFormat(f);
        if (colours) {
            TPalette p = GreyPalette(colours);
            p[0].Red = 200;  // not a grey ramp, so Pillow keeps it as a palette
            b.SetPalette(p);
        }
        b.SetSize(w, h);
        FillRandomRaw(b, std::uint32_t(f) * 17);  // full tables: every index is a colour
        cases.push_back({PixelFormatName(f), b, mode});
    };
    make(pf1bit, 2, "P");
    make(pf4bit, 16, "P");
    make(pf8bit, 256, "P");
    make(pf15bit, 0, "RGB");
    make(pf16bit, 0, "RGB");
    make(pf24bit, 0, "RGB");
    make(pf32bit, 0, "RGB");
    {
        // 32 bits with an alpha mask: a larger header carries it.
        BmpFile f;
        f.HeaderSize = 56;
        f.Width = w;
        f.Height = h;
        f.BitCount = 32;
        f.Compression = 3;
        f.Masks[0] = 0xFF0000; f.Masks[1] = 0xFF00; f.Masks[2] = 0xFF; f.Masks[3] = 0xFF000000;
        f.Pixels.assign(std::size_t(w) * h * 4, 0);
        TBitmap b;
        const Bytes file = f.Build();
        b.LoadFromMemory(file.data(), file.size());
        FillRandomRaw(b, 99);
        cases.push_back({"32 bits with alpha", b, "RGBA"});
    }
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        paths.push_back(dir.File("f" + std::to_string(i) + ".bmp"));
        cases[i].bitmap.SaveToFile(paths.back());
    }
    const auto decoded = PillowDecode(paths);
    ASSERT_EQ(decoded.size(), cases.size()) << "Pillow could not read every file";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Decoded& d = decoded[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.Mode, c.mode);
        ASSERT_EQ(d.W, w);
        ASSERT_EQ(d.H, h);
        const TBitmap& b = c.bitmap;
        if (c.mode == "P") {
            ASSERT_GE(d.Palette.size(), b.Palette().size());
            for (std::size_t k = 0; k < b.Palette().size(); ++k) {
                const TPaletteEntry& e = b.Palette()[k];
                EXPECT_EQ(d.Palette[k], Hex(e.Red, e.Green, e.Blue)) << "entry " << k;
            }
        }
        ASSERT_EQ(d.Pixels.size(), std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::string& got = d.Pixels[std::size_t(y) * w + x];
                if (c.mode == "P") {
                    const int bpp = b.Layout().BitCount;
                    const std::uint8_t* row = b.ScanLine(y);
                    const int index = bpp == 8 ? row[x] : bpp == 4 ? (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4)
                                                                   : (row[x / 8] >> (7 - x % 8)) & 1;
                    EXPECT_EQ(got, std::to_string(index)) << x << "," << y;
                } else {
                    const TColor col = b.Canvas().GetPixel(x, y);
                    std::string want = Hex(GetRValue(col), GetGValue(col), GetBValue(col));
                    if (c.mode == "RGBA") {
                        char a[3];
                        std::snprintf(a, sizeof a, "%02x", b.ScanLine(y)[4 * x + 3]);
                        want += a;
                    } else {
                        want += "ff";
                    }
                    // 5- and 6-bit channels: Pillow scales down, we round, so
                    // allow one step there; the bits themselves must agree.
                    const int tolerance = b.Layout().BitCount == 16 ? 1 : 0;
                    for (int k = 0; k < 4; ++k) {
                        const int g = std::stoi(got.substr(2 * k, 2), nullptr, 16);
                        const int v = std::stoi(want.substr(2 * k, 2), nullptr, 16);
                        EXPECT_LE(std::abs(g - v), tolerance) << x << "," << y << ": " << got << " vs " << want;
                    }
                }
            }
    }
}
