// PNG pictures: cells cut from every colour type and depth keep their
// source's kind (checked against Pillow's crops), BMP <-> PNG conversions
// that lose nothing round-trip exactly and the others are refused, and
// damaged files are refused with their kind; the small cells' compressor
// makes streams zlib inflates, about as short as zlib's own.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <zlib.h>

#include "platform/graphics/Deflate.h"
#include "platform/graphics/PngCodec.h"
#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "tests/support/Pillow.h"

using namespace testkit;
using namespace png;

namespace {

// ---- building pictures with our own writer

TPngPicture Pattern(TPngColorType type, int depth, std::int32_t w, std::int32_t h, std::uint32_t seed)
{
    TPngFormat f;
    f.ColorType = type;
    f.BitDepth = depth;
    TPngPicture p;
    if (type == ctIndexed) {
        // A palette shorter than the depth allows, not a grey ramp.
        const int n = std::max(1, (1 << depth) - 1);
        for (int i = 0; i < n; ++i) f.Palette.push_back(TPngRgb{std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11 + 3)});
    }
    p.Reset(f, w, h);
    Lcg rng{seed};
    const int bpp = f.BitsPerPixel();
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p.Row(y);
        if (bpp >= 8) {
            for (std::size_t k = 0; k < p.RowBytes; ++k) row[k] = std::uint8_t(rng.Next());
            continue;
        }
        for (std::int32_t x = 0; x < w; ++x) {
            unsigned v = rng.Next() & ((1u << depth) - 1u);
            if (type == ctIndexed) v %= unsigned(f.Palette.size());
            const std::uint64_t bit = std::uint64_t(x) * unsigned(depth);
            row[bit / 8] = std::uint8_t(row[bit / 8] | (v << (8 - depth - bit % 8)));
        }
    }
    return p;
}

struct IhdrFacts {
    int Depth = 0, Type = 0;
};
IhdrFacts Ihdr(const Bytes& b) { return b.size() > 25 ? IhdrFacts{b[24], b[25]} : IhdrFacts{}; }

// ---- Pillow as the second opinion

// Reads a list of jobs, one line each: source path, then cell path and box
// (l t r b) for each cell. For every cell: the same mode as the source, the
// same palette and transparency, and the pixels of Pillow's own crop.
const char* kCompare = R"(import sys
from PIL import Image
bad = 0
checked = 0
for line in open(sys.argv[1]):
    parts = line.split()
    src = Image.open(parts[0]); src.load()
    for i in range(1, len(parts), 5):
        path = parts[i]
        box = tuple(int(v) for v in parts[i + 1:i + 5])
        im = Image.open(path); im.load()
        ref = src.crop(box)
        why = []
        if im.mode != src.mode: why.append('mode %s, source %s' % (im.mode, src.mode))
        if im.mode in ('P', 'PA') and im.getpalette() != src.getpalette(): why.append('palette differs')
        if im.info.get('transparency') != src.info.get('transparency'):
            why.append('transparency %r, source %r' % (im.info.get('transparency'), src.info.get('transparency')))
        if im.size != ref.size or im.tobytes() != ref.tobytes(): why.append('pixels differ from the crop')
        checked += 1
        if why:
            bad += 1
            print('FAIL %s %s: %s' % (path, box, '; '.join(why)))
print('checked %d cells, %d bad' % (checked, bad))
)";

// Cuts each source into cellW x cellH cells (partial ones dropped) with our
// codec, checks each cell keeps the source's IHDR kind, and has Pillow
// compare them. Returns Pillow's report.
std::string CutAndCompare(const std::vector<std::string>& sources, int cellW, int cellH, const TempDir& dir)
{
    const std::string jobs = dir.File("jobs.txt");
    std::ofstream out(jobs);
    int n = 0;
    for (const std::string& path : sources) {
        SCOPED_TRACE(path);
        const Bytes file = ReadFile(path);
        const TPngPicture p = DecodePng(file.data(), file.size());
        const IhdrFacts kind = Ihdr(file);
        const int cw = std::min(cellW, p.Width), ch = std::min(cellH, p.Height);
        out << path;
        TPngPicture cell;
        for (int j = 0; j + ch <= p.Height; j += ch)
            for (int i = 0; i + cw <= p.Width; i += cw) {
                CropPng(p, Rect(i, j, i + cw, j + ch), cell);
                const Bytes bytes = EncodePng(cell);
                EXPECT_EQ(Ihdr(bytes).Depth, kind.Depth);
                EXPECT_EQ(Ihdr(bytes).Type, kind.Type);
                const TPngPicture back = DecodePng(bytes.data(), bytes.size());
                EXPECT_EQ(back.Pixels, cell.Pixels);
                EXPECT_EQ(back.Format.Palette, p.Format.Palette);
                EXPECT_EQ(back.Format.PaletteAlpha, p.Format.PaletteAlpha);
                EXPECT_EQ(back.Format.Color, p.Format.Color);
                const std::string name = dir.File("c" + std::to_string(n++) + ".png");
                WriteFile(name, bytes);
                out << ' ' << name << ' ' << i << ' ' << j << ' ' << i + cw << ' ' << j + ch;
            }
        out << '\n';
    }
    out.close();
    const std::string script = dir.File("compare.py"), report = dir.File("report.txt");
    std::ofstream(script) << kCompare;
    std::system(("/usr/bin/python3 '" + script + "' '" + jobs + "' > '" + report + "' 2>&1").c_str());
    std::ifstream in(report);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pillow's report says it checked at least `least` cells and found none bad.
bool Clean(const std::string& report, int least)
{
    const std::size_t at = report.rfind("checked ");
    return at != std::string::npos && std::atoi(report.c_str() + at + 8) >= least &&
           report.find(" cells, 0 bad", at) != std::string::npos;
}

// Pillow's own PNG variants: what another program writes.
const char* kPillowVariants = R"(import sys
from PIL import Image
out = sys.argv[1]
w, h = 37, 23
def data(n, mod):
    return bytes((i * 7 + (i // w) * 3) % mod for i in range(n))
im = Image.frombytes('1', (w, h), bytes((i * 37) % 256 for i in range((w + 7) // 8 * h))); im.save(out + '/pil-1.png')
Image.frombytes('L', (w, h), data(w * h, 256)).save(out + '/pil-L.png')
Image.frombytes('L', (w, h), data(w * h, 256)).save(out + '/pil-L-trns.png', transparency=14)
for bits, mod in ((2, 4), (4, 16), (8, 256)):
    p = Image.frombytes('P', (w, h), data(w * h, mod - 1))
    p.putpalette([(i * 53 + c * 17) % 256 for i in range(mod - 1) for c in range(3)])
    p.save(out + '/pil-P%d.png' % bits, bits=bits)
    p.save(out + '/pil-P%d-trns.png' % bits, bits=bits, transparency=bytes([0, 128, 255][:mod - 1]))
Image.frombytes('LA', (w, h), data(w * h * 2, 256)).save(out + '/pil-LA.png')
Image.frombytes('RGB', (w, h), data(w * h * 3, 256)).save(out + '/pil-RGB.png')
Image.frombytes('RGB', (w, h), data(w * h * 3, 256)).save(out + '/pil-RGB-trns.png', transparency=(7, 10, 13))
Image.frombytes('RGBA', (w, h), data(w * h * 4, 256)).save(out + '/pil-RGBA.png')
Image.frombytes('I;16', (w, h), data(w * h * 2, 256)).save(out + '/pil-I16.png')
)";

}  // namespace

TEST(PngPillow, EveryVariantCutsIntoCellsOfItsOwnKind)
{
    if (!HavePillow()) GTEST_SKIP() << "/usr/bin/python3 with PIL not available";
    TempDir dir;
    const std::string script = dir.File("variants.py");
    std::ofstream(script) << kPillowVariants;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + dir.Path().string() + "'").c_str()), 0);
    std::vector<std::string> sources;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        if (e.path().extension() == ".png") sources.push_back(e.path().string());
    std::sort(sources.begin(), sources.end());
    ASSERT_EQ(sources.size(), 14u);

    // Our own writer: every colour type and depth, odd sizes, tRNS of each kind.
    struct Own { const char* name; TPngColorType type; int depth; int w, h; };
    const Own own[] = {
        {"i1", ctIndexed, 1, 33, 9}, {"i2", ctIndexed, 2, 13, 7}, {"i4", ctIndexed, 4, 11, 5}, {"i8", ctIndexed, 8, 9, 9},
        {"g1", ctGrey, 1, 17, 3}, {"g2", ctGrey, 2, 15, 4}, {"g4", ctGrey, 4, 9, 6}, {"g8", ctGrey, 8, 7, 7},
        {"g16", ctGrey, 16, 5, 9}, {"ga8", ctGreyAlpha, 8, 7, 3}, {"ga16", ctGreyAlpha, 16, 6, 6},
        {"rgb8", ctRgb, 8, 7, 5}, {"rgb16", ctRgb, 16, 9, 4}, {"rgba8", ctRgba, 8, 3, 13}, {"rgba16", ctRgba, 16, 10, 3},
    };
    int k = 0;
    for (const Own& o : own) {
        for (bool trns : {false, true}) {
            TPngPicture p = Pattern(o.type, o.depth, o.w, o.h, std::uint32_t(++k));
            if (trns) {
                if (o.type == ctIndexed) {
                    p.Format.PaletteAlpha = {0, 100};
                    p.Format.PaletteAlpha.resize(std::min<std::size_t>(2, p.Format.Palette.size()));
                }
                else if (o.type == ctGrey || o.type == ctRgb) {
                    p.Format.HasColorKey = true;
                    p.Format.KeyGrey = 1;
                    p.Format.KeyRed = 2, p.Format.KeyGreen = 3, p.Format.KeyBlue = 4;
                } else continue;
            }
            const std::string path = dir.File(std::string("own-") + o.name + (trns ? "-trns" : "") + ".png");
            WriteFile(path, EncodePng(p));
            sources.push_back(path);
        }
    }
    const std::string report = CutAndCompare(sources, 4, 3, dir);
    EXPECT_TRUE(Clean(report, 500)) << report;
}

TEST(PngSuite, GoodPicturesCutFaithfullyCrashersAndBadPalettesAreRefused)
{
    const std::string root = TestData() + "/png";
    if (!Exists(root + "/pngsuite")) GTEST_SKIP() << root << " not found (shared test data absent)";
    if (!HavePillow()) GTEST_SKIP() << "/usr/bin/python3 with PIL not available";
    std::vector<std::string> good, refused;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.path().extension() != ".png") continue;
        const std::string path = e.path().generic_string();
        (path.find("/crashers/") != std::string::npos || path.find("/badpal/") != std::string::npos ? refused : good)
            .push_back(path);
    }
    std::sort(good.begin(), good.end());
    EXPECT_GE(good.size(), 140u);
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        const Bytes file = ReadFile(path);
        try {
            (void)DecodePng(file.data(), file.size());
            ADD_FAILURE() << "read";
        } catch (const EPngError& e) {
            // Bad palettes hold indices beyond the palette: damaged, not too large.
            if (path.find("/badpal/") != std::string::npos) {
                EXPECT_EQ(e.kind(), EPngError::Damaged) << e.what();
            }
        }
    }
    TempDir dir;
    // Cells of odd sizes: sub-byte pixels start at every phase of a byte.
    const std::string report = CutAndCompare(good, 11, 7, dir);
    EXPECT_TRUE(Clean(report, 1000)) << report;
}

// Interlaced files read as the same picture as their plain twins.
TEST(PngSuite, InterlacedEqualsPlain)
{
    const std::string suite = TestData() + "/png/pngsuite";
    if (!Exists(suite)) GTEST_SKIP() << suite << " not found (shared test data absent)";
    int pairs = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(suite)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".png" || name[0] != 'i') continue;
        const std::string plain = suite + "/" + name.substr(1);
        if (!Exists(plain)) continue;
        SCOPED_TRACE(name);
        const Bytes a = ReadFile(e.path().string()), b = ReadFile(plain);
        const TPngPicture pa = DecodePng(a.data(), a.size()), pb = DecodePng(b.data(), b.size());
        EXPECT_EQ(pa.Format.Interlaced, a[28] == 1);
        pairs += pa.Format.Interlaced;
        ASSERT_EQ(pa.Format.ColorType, pb.Format.ColorType);
        if (pa.Format.ColorType != ctIndexed) {
            EXPECT_EQ(pa.Pixels, pb.Pixels);
        } else {
            // Some twins order their palettes differently: compare colours.
            const int d = pa.Format.BitDepth;
            for (int y = 0; y < pa.Height; ++y)
                for (int x = 0; x < pa.Width; ++x) {
                    auto at = [&](const TPngPicture& p) {
                        const unsigned i = (p.Row(y)[x * d / 8] >> (8 - d - x * d % 8)) & ((1u << d) - 1u);
                        return p.Format.Palette.at(i);
                    };
                    ASSERT_EQ(at(pa), at(pb)) << x << "," << y;
                }
        }
    }
    EXPECT_GE(pairs, 15);  // interlaced ones among them
}

// ---------------------------------------------------------------- conversions

TEST(PngConvert, IndexedBmpRoundTripsThroughPngForEveryDepth)
{
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit}) {
        for (int colours : {1, 2, 3, 16, 200, 256}) {
            const int bits = f == pf1bit ? 1 : f == pf4bit ? 4 : 8;
            if (colours > (1 << bits)) continue;
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(colours) + " colours");
            TBitmap b;
            b.SetPixelFormat(f);
            TPalette pal;
            for (int i = 0; i < colours; ++i) pal.push_back(TPaletteEntry{std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i), 0});
            b.SetPalette(pal);
            b.SetSize(13, 5);  // odd width: padded BMP rows, a partial PNG byte
            Lcg rng{std::uint32_t(colours)};
            for (int y = 0; y < 5; ++y)  // indices straight, every one inside the table
                for (int x = 0; x < 13; ++x) {
                    std::uint8_t* row = b.ScanLine(y);
                    const unsigned v = rng.Next() % unsigned(colours);
                    if (bits == 8) row[x] = std::uint8_t(v);
                    else if (bits == 4) row[x / 2] = std::uint8_t(x % 2 ? (row[x / 2] & 0xF0) | v : (row[x / 2] & 0x0F) | (v << 4));
                    else row[x / 8] = std::uint8_t((row[x / 8] & ~(0x80 >> (x % 8))) | (v << (7 - x % 8)));
                }
            const Bytes bmp1 = b.SaveToMemory();
            TPngPicture p;
            BitmapToPng(b, p);
            const Bytes file = EncodePng(p);
            EXPECT_EQ(Ihdr(file).Depth, bits);
            EXPECT_EQ(Ihdr(file).Type, int(ctIndexed));
            const TPngPicture q = DecodePng(file.data(), file.size());
            EXPECT_EQ(q.Format.Palette.size(), std::size_t(colours));
            TBitmap back;
            PngToBitmap(q, back);
            EXPECT_EQ(back.PixelFormat(), f);
            EXPECT_EQ(back.Palette(), b.Palette());
            EXPECT_EQ(back.SaveToMemory(), bmp1);
        }
    }
}

TEST(PngConvert, DirectColourBitmapsKeepEveryPixel)
{
    // 24 bits and 32 bits with alpha round-trip byte for byte; 16 bits give
    // RGB 8 with the colours the bitmap shows.
    for (TPixelFormat f : {pf15bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(PixelFormatName(f));
        TBitmap b;
        b.SetPixelFormat(f);
        b.SetSize(9, 4);
        FillRandomRaw(b, 5);
        TPngPicture p;
        BitmapToPng(b, p);
        EXPECT_EQ(p.Format.ColorType, ctRgb);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) {
                const TColor c = b.Canvas().GetPixel(x, y);
                const std::uint8_t* q = p.Row(y) + 3 * x;
                EXPECT_EQ(RGB(q[0], q[1], q[2]), c) << x << "," << y;
            }
        if (f == pf24bit) {
            TBitmap back;
            PngToBitmap(p, back);
            EXPECT_EQ(back.SaveToMemory(), b.SaveToMemory());
        }
    }
    BmpFile file;
    file.HeaderSize = 56;
    file.Width = 5;
    file.Height = 3;
    file.BitCount = 32;
    file.Compression = 3;
    file.Masks[0] = 0xFF0000; file.Masks[1] = 0xFF00; file.Masks[2] = 0xFF; file.Masks[3] = 0xFF000000;
    for (int i = 0; i < 60; ++i) file.Pixels.push_back(std::uint8_t(i * 41));
    const Bytes bytes = file.Build();
    TBitmap b;
    b.LoadFromMemory(bytes.data(), bytes.size());
    TPngPicture p;
    BitmapToPng(b, p);
    EXPECT_EQ(p.Format.ColorType, ctRgba);
    TBitmap back;
    PngToBitmap(p, back);
    EXPECT_EQ(back.Layout().AlphaMask, 0xFF000000u);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(back.ScanLine(y), b.ScanLine(y), 20));
}

// A PLTE beside colour pixels is a suggestion for displays of few colours;
// a colour bitmap's optional colour table holds it, so it survives the
// BMP file and comes back as PLTE.
TEST(PngConvert, SuggestedPaletteSurvivesTheBmpFileBothWays)
{
    for (TPngColorType type : {ctRgb, ctRgba}) {
        TPngPicture p = Pattern(type, 8, 7, 3, 4);
        for (int i = 0; i < 256; i += 51) p.Format.Palette.push_back(TPngRgb{std::uint8_t(i), 9, std::uint8_t(255 - i)});
        const Bytes png = EncodePng(p);
        const TPngPicture read = DecodePng(png.data(), png.size());
        ASSERT_EQ(read.Format.Palette, p.Format.Palette) << ColorTypeName(p.Format);
        TBitmap b;
        PngToBitmap(read, b);
        const Bytes bmp = b.SaveToMemory();
        TBitmap loaded;
        loaded.LoadFromMemory(bmp.data(), bmp.size());
        ASSERT_EQ(loaded.Palette().size(), p.Format.Palette.size()) << ColorTypeName(p.Format);
        EXPECT_EQ(loaded.Palette()[1], (TPaletteEntry{204, 9, 51, 0}));
        TPngPicture back;
        BitmapToPng(loaded, back);
        const Bytes again = EncodePng(back);
        const TPngPicture reread = DecodePng(again.data(), again.size());
        EXPECT_EQ(reread.Format.ColorType, type);
        EXPECT_EQ(reread.Format.Palette, p.Format.Palette);
        EXPECT_EQ(reread.Pixels, p.Pixels);
    }
}

TEST(PngConvert, WhatBmpCannotHoldIsRefused)
{
    struct Case { TPngColorType type; int depth; bool key; std::vector<std::uint8_t> alpha; const char* says; };
    const Case cases[] = {
        {ctGrey, 16, false, {}, "16-bit"},
        {ctRgb, 16, false, {}, "16-bit"},
        {ctRgba, 16, false, {}, "16-bit"},
        {ctGreyAlpha, 8, false, {}, "grey with alpha"},
        {ctRgb, 8, true, {}, "transparent colour"},
        {ctGrey, 4, true, {}, "transparent colour"},
        {ctIndexed, 4, false, {255, 0}, "transparency"},
    };
    for (const Case& c : cases) {
        TPngPicture p = Pattern(c.type, c.depth, 3, 2, 1);
        p.Format.HasColorKey = c.key;
        p.Format.PaletteAlpha = c.alpha;
        TBitmap b;
        try {
            PngToBitmap(p, b);
            ADD_FAILURE() << ColorTypeName(p.Format) << " converted";
        } catch (const ELossyConversion& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_TRUE(b.Empty());
    }
    // Opaque tRNS entries lose nothing.
    TPngPicture p = Pattern(ctIndexed, 2, 3, 2, 1);
    p.Format.PaletteAlpha = {255, 255};
    TBitmap b;
    PngToBitmap(p, b);
    EXPECT_EQ(b.PixelFormat(), pf4bit);

    // A bitmap index beyond its table has no PNG form.
    TBitmap small;
    small.SetPixelFormat(pf8bit);
    small.SetPalette(GreyPalette(4));
    small.SetSize(2, 2);
    small.ScanLine(1)[1] = 9;
    TPngPicture out;
    try {
        BitmapToPng(small, out);
        ADD_FAILURE() << "converted";
    } catch (const ELossyConversion& e) {
        EXPECT_NE(std::string(e.what()).find("pixel index 9"), std::string::npos) << e.what();
    }
}

// ---------------------------------------------------------------- damaged files

namespace {

// zlib's CRC-32, the one PNG chunks carry.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n)
{
    return static_cast<std::uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

std::uint32_t Get32Be(const Bytes& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

void PutBe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// Rewrites the CRC of the chunk at `at` so that only the intended damage remains.
void FixCrc(Bytes& b, std::size_t at)
{
    const std::uint32_t len = Get32Be(b, at);
    PutBe32(b, at + 8 + len, Crc(b.data() + at + 4, len + 4));
}

std::size_t FindChunk(const Bytes& b, const char* type)
{
    for (std::size_t pos = 8; pos + 8 <= b.size();) {
        const std::uint32_t len = Get32Be(b, pos);
        if (std::memcmp(&b[pos + 4], type, 4) == 0) return pos;
        pos += 12 + len;
    }
    return std::string::npos;
}

}  // namespace

TEST(PngDamaged, HandMadeFilesAreRefusedWithTheirKind)
{
    const Bytes good = EncodePng(Pattern(ctIndexed, 4, 40, 30, 7));
    const std::size_t ihdr = 8, idat = FindChunk(good, "IDAT");
    ASSERT_NE(idat, std::string::npos);
    struct Case { const char* name; Bytes file; EPngError::Kind kind; const char* says; };
    std::vector<Case> cases;
    auto edit = [&](const char* name, EPngError::Kind kind, const char* says, auto change) {
        Bytes b = good;
        change(b);
        cases.push_back({name, b, kind, says});
    };
    edit("empty", EPngError::NotPng, "too short", [](Bytes& b) { b.clear(); });
    edit("a bitmap", EPngError::NotPng, "signature", [](Bytes& b) { b[0] = 'B'; b[1] = 'M'; });
    edit("bad CRC of IDAT", EPngError::Damaged, "CRC", [&](Bytes& b) { b[idat + 8 + Get32Be(b, idat)] ^= 0x40; });
    edit("bad CRC in IHDR", EPngError::Damaged, "CRC", [&](Bytes& b) { b[ihdr + 8 + 13] ^= 1; });
    edit("IDAT cut short", EPngError::Damaged, "truncated", [&](Bytes& b) { b.resize(idat + 8 + 20); });
    edit("no end", EPngError::Damaged, "", [&](Bytes& b) { b.resize(b.size() - 12); });
    edit("IDAT data damaged, CRC right", EPngError::Damaged, "compressed", [&](Bytes& b) {
        for (int i = 2; i < 12; ++i) b[idat + 8 + i] ^= 0x5A;
        FixCrc(b, idat);
    });
    edit("IHDR of 12 bytes", EPngError::Damaged, "IHDR", [&](Bytes& b) { PutBe32(b, ihdr, 12); });
    edit("bit depth 3", EPngError::Damaged, "IHDR", [&](Bytes& b) { b[24] = 3; FixCrc(b, ihdr); });
    edit("colour type 5", EPngError::Damaged, "IHDR", [&](Bytes& b) { b[25] = 5; FixCrc(b, ihdr); });
    edit("indexed at 16 bits", EPngError::Damaged, "IHDR", [&](Bytes& b) { b[24] = 16; FixCrc(b, ihdr); });
    edit("width 0", EPngError::Damaged, "IHDR", [&](Bytes& b) { PutBe32(b, 16, 0); FixCrc(b, ihdr); });
    edit("interlace method 2", EPngError::Damaged, "IHDR", [&](Bytes& b) { b[28] = 2; FixCrc(b, ihdr); });
    edit("wider than the limit", EPngError::TooLarge, "65536", [&](Bytes& b) { PutBe32(b, 16, 65537); FixCrc(b, ihdr); });
    // A few hundred bytes cannot inflate to 2 GiB: refused before allocating.
    edit("tiny file claiming a huge picture", EPngError::Damaged, "too short",
         [&](Bytes& b) { PutBe32(b, 16, 65536); PutBe32(b, 20, 65536); FixCrc(b, ihdr); });
    edit("a chunk past the end", EPngError::Damaged, "ends inside", [&](Bytes& b) { PutBe32(b, idat, 0x3FFFFFFF); });
    edit("palette of 17 entries at 4 bits", EPngError::Damaged, "", [&](Bytes& b) {
        const std::size_t plte = FindChunk(b, "PLTE");
        PutBe32(b, plte, 17 * 3);
        b.insert(b.begin() + std::ptrdiff_t(plte + 8 + 15 * 3), 6, std::uint8_t(9));
        FixCrc(b, plte);
    });
    {
        // An index beyond a palette of 2 (the pattern uses 15 entries).
        Bytes b = good;
        const std::size_t plte = FindChunk(b, "PLTE");
        PutBe32(b, plte, 2 * 3);
        b.erase(b.begin() + std::ptrdiff_t(plte + 8 + 6), b.begin() + std::ptrdiff_t(plte + 8 + 15 * 3));
        FixCrc(b, plte);
        cases.push_back({"index beyond the palette", b, EPngError::Damaged, "beyond the palette"});
    }
    // n text chunks of 3 bytes each before the image data.
    auto withTexts = [&](int n) {
        Bytes b = good;
        for (int k = 0; k < n; ++k) {
            const Bytes chunk = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0, 0, 0, 0};
            b.insert(b.begin() + std::ptrdiff_t(idat), chunk.begin(), chunk.end());
            FixCrc(b, idat);
        }
        return b;
    };
    // A 16 KB file meets the count of kept chunks, not the size limits: the message says which.
    cases.push_back({"1001 text chunks", withTexts(1001), EPngError::TooLarge, "1001 chunks of text"});
    {
        Bytes b = good;
        PutBe32(b, idat, 0x3FFFFFFF);
        b[idat + 4] = 0x1B;  // ESC
        b[idat + 5] = 0x07;
        cases.push_back({"a chunk past the end, type of control bytes", b, EPngError::Damaged, "(\\x1B\\x07AT of"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)DecodePng(c.file.data(), c.file.size());
            ADD_FAILURE() << "read";
        } catch (const EPngError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("MiB"), std::string::npos) << e.what();
            for (const char ch : std::string(e.what())) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << e.what();
        }
    }
    (void)DecodePng(good.data(), good.size());  // the base file itself is good
    const Bytes texts = withTexts(1000);
    (void)DecodePng(texts.data(), texts.size());  // and at the limit
}

// A file's bytes are read a window at a time, not held whole beside the
// pixels; the header alone reads only the chunks before the image data;
// the source's own error comes through as itself.
TEST(PngRead, FromASourceAWindowAtATime)
{
    class TCounting : public TByteSource {
    public:
        explicit TCounting(const Bytes& b, std::uint64_t failAt = ~0ull) : FBytes(b), FFailAt(failAt) {}
        std::uint64_t Size() const override { return FBytes.size(); }
        std::size_t ReadAt(std::uint64_t off, std::uint8_t* buf, std::size_t len) override
        {
            if (off + len > FFailAt) throw EFileError("Cannot read file \"x\": Input/output error");
            Largest = std::max(Largest, len);
            Furthest = std::max<std::uint64_t>(Furthest, off + len);
            TMemorySource m(FBytes.data(), FBytes.size());
            return m.ReadAt(off, buf, len);
        }
        std::size_t Largest = 0;
        std::uint64_t Furthest = 0;

    private:
        const Bytes& FBytes;
        std::uint64_t FFailAt;
    };
    // Noise does not compress: a file of about 3 MiB.
    TPngPicture p = Pattern(ctRgb, 8, 1024, 1024, 3);
    Lcg rng{9};
    for (auto& b : p.Pixels) b = std::uint8_t(rng.Next());
    p.Format.Palette = {TPngRgb{1, 2, 3}};
    const Bytes file = EncodePng(p, 0);
    ASSERT_GT(file.size(), 3u << 20);
    TCounting source(file);
    const TPngPicture read = DecodePng(source);
    EXPECT_EQ(read.Pixels, p.Pixels);
    EXPECT_EQ(read.Format.Palette, p.Format.Palette);
    EXPECT_LE(source.Largest, std::size_t(1) << 20);

    TCounting head(file);
    const TPngHeader h = ReadPngHeader(head);
    EXPECT_EQ(h.Width, 1024);
    EXPECT_EQ(h.Format.ColorType, ctRgb);
    EXPECT_EQ(h.Format.Palette, p.Format.Palette);
    EXPECT_LE(head.Furthest, std::uint64_t(1) << 20) << "the header read the image data";

    TCounting failing(file, file.size() / 2);
    try {
        (void)DecodePng(failing);
        ADD_FAILURE() << "read";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
}

TEST(PngWrite, PicturesThatAreNoPngAreNotWritten)
{
    TPngPicture empty = Pattern(ctRgb, 8, 0, 0, 1);
    EXPECT_THROW(EncodePng(empty), EPngError);
    TPngPicture noPalette = Pattern(ctIndexed, 8, 2, 2, 1);
    noPalette.Format.Palette.clear();
    EXPECT_THROW(EncodePng(noPalette), EPngError);
    TPngPicture beyond = Pattern(ctIndexed, 8, 2, 2, 1);
    beyond.Pixels[3] = 255;  // the pattern's palette has 255 entries
    EXPECT_THROW(EncodePng(beyond), EPngError);
    // A profile's name is 1 to 79 bytes with no zero byte in the file.
    for (const std::string& name : {std::string(), std::string(80, 'a'), std::string("a\0b", 3)}) {
        TPngPicture profiled = Pattern(ctRgb, 8, 2, 2, 1);
        profiled.Format.Color.HasIccp = true;
        profiled.Format.Color.IccpName = name;
        EXPECT_THROW(EncodePng(profiled), EPngError) << name.size();
    }
    // Significant bits from 1 to the sample's depth; a background the
    // picture can show.
    struct Bad {
        TPngColorType type;
        int depth;
        void (*spoil)(TPngColorInfo&);
    };
    const Bad bad[] = {
        {ctGrey, 4, [](TPngColorInfo& c) { c.HasSbit = true, c.Sbit[0] = 5; }},
        {ctRgba, 8, [](TPngColorInfo& c) { c.HasSbit = true, c.Sbit[0] = c.Sbit[1] = c.Sbit[2] = 8, c.Sbit[3] = 0; }},
        {ctIndexed, 2, [](TPngColorInfo& c) { c.HasBkgd = true, c.BkgdIndex = 3; }},  // a palette of 3
        {ctGrey, 8, [](TPngColorInfo& c) { c.HasBkgd = true, c.BkgdGrey = 256; }},
        {ctRgb, 8, [](TPngColorInfo& c) { c.HasBkgd = true, c.BkgdBlue = 300; }},
    };
    for (const Bad& b : bad) {
        TPngPicture p = Pattern(b.type, b.depth, 2, 2, 1);
        b.spoil(p.Format.Color);
        EXPECT_THROW(EncodePng(p), EPngError) << ColorTypeName(p.Format);
    }
}

// Cells keep the colour chunks of their source (how its samples are seen).
TEST(PngWrite, ColourChunksAndOddCropsSurvive)
{
    TPngPicture p = Pattern(ctIndexed, 2, 11, 3, 3);
    p.Format.Color.HasGamma = true;
    p.Format.Color.Gamma = 45455;
    p.Format.Color.HasPhys = true;
    p.Format.Color.PhysX = p.Format.Color.PhysY = 2835;
    p.Format.Color.PhysUnit = 1;
    p.Format.Color.HasSrgb = true;
    p.Format.Color.SrgbIntent = 0;
    TPngPicture cell;
    // Every start phase of a 2-bit pixel inside a byte, every width.
    for (int x = 0; x < 11; ++x)
        for (int w = 1; x + w <= 11; ++w) {
            CropPng(p, Rect(x, 1, x + w, 3), cell);
            const Bytes bytes = EncodePng(cell);
            const TPngPicture back = DecodePng(bytes.data(), bytes.size());
            EXPECT_EQ(back.Format.Color, p.Format.Color);
            for (int y = 0; y < 2; ++y)
                for (int i = 0; i < w; ++i) {
                    const int sx = x + i, sy = y + 1;
                    const unsigned want = (p.Row(sy)[sx / 4] >> (6 - 2 * (sx % 4))) & 3u;
                    const unsigned got = (back.Row(y)[i / 4] >> (6 - 2 * (i % 4))) & 3u;
                    ASSERT_EQ(got, want) << x << "+" << w << " at " << i << "," << y;
                }
        }
}

// One writer for a run of pictures, as a batch's writer has: each file
// reads back as its picture with every chunk, and is the very file a
// fresh writer makes, whatever came before (cells compressed whole,
// pictures beyond a megabyte of rows streamed, filtered and unfiltered).
TEST(PngWrite, OneWriterForManyPicturesWritesEachAsAFreshOne)
{
    struct Case {
        TPngColorType type;
        int depth;
        std::int32_t w, h;
    };
    const Case cases[] = {
        {ctIndexed, 8, 16, 16}, {ctRgb, 8, 700, 600},    {ctIndexed, 1, 5, 3},  {ctRgba, 16, 9, 7},
        {ctGrey, 16, 800, 700}, {ctGreyAlpha, 8, 3, 1},  {ctIndexed, 4, 2100, 1000}, {ctRgb, 16, 1, 1},
        {ctGrey, 2, 17, 4},     {ctRgba, 8, 16, 16},
    };
    TPngWriter writer;
    Bytes out;
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        TPngPicture p = Pattern(c.type, c.depth, c.w, c.h, seed++);
        if (c.type == ctIndexed && c.depth == 8)
            for (std::uint8_t& v : p.Pixels) v = std::uint8_t(v % p.Format.Palette.size());
        // A smooth stretch and a flat one, where the filters and matches differ.
        for (std::int32_t y = 0; y < c.h / 2; ++y)
            for (std::size_t k = 0; k < p.RowBytes; ++k)
                p.Row(y)[k] = c.type == ctIndexed || c.depth < 8 ? 0 : std::uint8_t(k + std::size_t(y));
        TPngColorInfo& ci = p.Format.Color;
        ci.HasChrm = true;
        for (int i = 0; i < 8; ++i) ci.Chrm[i] = std::uint32_t(31270 + 1000 * i);
        if (c.type != ctIndexed) {
            ci.HasIccp = true;
            ci.IccpName = "Our profile";
            ci.IccpProfile.assign(300, std::uint8_t(seed));
        }
        ci.HasSbit = true;
        const int sbits = c.type == ctGrey ? 1 : c.type == ctGreyAlpha ? 2 : c.type == ctRgba ? 4 : 3;
        for (int i = 0; i < sbits; ++i) ci.Sbit[i] = std::uint8_t(c.type == ctIndexed ? 5 + i % 2 : std::max(1, c.depth - i));
        ci.HasBkgd = true;
        ci.BkgdIndex = std::uint8_t(p.Format.Palette.size() - 1);
        if (c.type != ctIndexed) {
            const std::uint16_t top = std::uint16_t((1 << c.depth) - 1);
            if (c.type == ctGrey || c.type == ctGreyAlpha) ci.BkgdIndex = 0, ci.BkgdGrey = top;
            else ci.BkgdIndex = 0, ci.BkgdRed = top, ci.BkgdGreen = 0, ci.BkgdBlue = std::uint16_t(top / 3);
        }
        ci.HasPhys = true;
        ci.PhysX = 2835 + seed;
        ci.PhysY = 3780;
        ci.PhysUnit = 1;
        if (c.type == ctIndexed) p.Format.PaletteAlpha.assign(std::min<std::size_t>(2, p.Format.Palette.size()), 128);
        if (c.type == ctRgb || c.type == ctGrey) {
            p.Format.HasColorKey = true;
            const std::uint16_t top = std::uint16_t((1 << c.depth) - 1);
            if (c.type == ctGrey) p.Format.KeyGrey = top;
            else p.Format.KeyRed = p.Format.KeyBlue = top, p.Format.KeyGreen = 1;
        }
        if (c.type == ctRgb && c.depth == 8) p.Format.Palette = {TPngRgb{1, 2, 3}, TPngRgb{250, 0, 9}};  // a suggestion
        SCOPED_TRACE(ColorTypeName(p.Format) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        writer.Encode(p, out);
        EXPECT_EQ(out, EncodePng(p));
        const TPngPicture back = DecodePng(out.data(), out.size());
        EXPECT_EQ(back.Width, p.Width);
        EXPECT_EQ(back.Height, p.Height);
        EXPECT_EQ(back.Pixels, p.Pixels);
        EXPECT_EQ(back.Format.ColorType, p.Format.ColorType);
        EXPECT_EQ(back.Format.BitDepth, p.Format.BitDepth);
        EXPECT_EQ(back.Format.Palette, p.Format.Palette);
        EXPECT_EQ(back.Format.PaletteAlpha, p.Format.PaletteAlpha);
        EXPECT_EQ(back.Format.HasColorKey, p.Format.HasColorKey);
        if (p.Format.HasColorKey) {
            EXPECT_EQ(back.Format.KeyGrey, p.Format.KeyGrey);
            EXPECT_EQ(back.Format.KeyRed, p.Format.KeyRed);
            EXPECT_EQ(back.Format.KeyGreen, p.Format.KeyGreen);
            EXPECT_EQ(back.Format.KeyBlue, p.Format.KeyBlue);
        }
        EXPECT_EQ(back.Format.Color, p.Format.Color);
    }
}

// Cells of the suite's files carry their source's significant bits,
// background and colour chunks byte for byte.
TEST(PngSuite, CellsKeepTheChunksThatSayHowToShowThem)
{
    const std::string root = TestData() + "/png";
    if (!Exists(root + "/pngsuite")) GTEST_SKIP() << root << " not found (shared test data absent)";
    int kept = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = e.path().generic_string();  // '/' on Windows too
        if (e.path().extension() != ".png" || path.find("/crashers/") != std::string::npos ||
            path.find("/badpal/") != std::string::npos)
            continue;
        SCOPED_TRACE(path);
        const Bytes file = ReadFile(path);
        const TPngPicture source = DecodePng(file.data(), file.size());
        TPngPicture cell;
        const std::int32_t x = source.Width > 1, y = source.Height > 1;
        CropPng(source, Rect(x, y, std::min(source.Width, x + 3), std::min(source.Height, y + 2)), cell);
        const Bytes out = EncodePng(cell);
        auto payload = [](const Bytes& b, const char* type) {
            const std::size_t at = FindChunk(b, type);
            return at == std::string::npos ? Bytes() : Bytes(b.begin() + std::ptrdiff_t(at + 8),
                                                             b.begin() + std::ptrdiff_t(at + 8 + Get32Be(b, at)));
        };
        for (const char* type : {"sBIT", "bKGD", "gAMA", "cHRM", "sRGB", "pHYs"})
            EXPECT_EQ(payload(out, type), payload(file, type)) << type;
        kept += FindChunk(file, "sBIT") != std::string::npos || FindChunk(file, "bKGD") != std::string::npos;
    }
    EXPECT_GE(kept, 13);
}

// ---- the compressor for small image data

namespace {

// Cell-like rows: a filter byte, then pixels of one kind.
Bytes TileRows(int kind, int cell, std::uint32_t seed)
{
    Lcg rng{seed};
    const std::uint8_t c0 = std::uint8_t(rng.Next()), c1 = std::uint8_t(rng.Next()), c2 = std::uint8_t(rng.Next());
    Bytes v;
    for (int y = 0; y < cell; ++y) {
        v.push_back(0);
        for (int x = 0; x < cell; ++x) {
            const double dx = x - cell / 2.0, dy = y - cell / 2.0, r = dx * dx + dy * dy;
            const int sheetX = int(seed) * cell + x;
            switch (kind) {
            case 0: v.push_back(c0); break;                                           // flat
            case 1: v.push_back(((x / 2 + y / 2) & 1) ? c0 : c1); break;              // checks
            case 2: v.push_back(std::uint8_t(x * 255 / cell + int(seed))); break;     // ramp
            case 3: v.push_back(r < cell * cell / 16.0 ? c2 : r < cell * cell / 6.0 ? c1 : 0); break;  // a sprite
            case 4: v.push_back(std::uint8_t(c0 + (rng.Next() % 4) * 17)); break;     // four-colour dither
            default: v.push_back(std::uint8_t(sheetX * 7 + y * 13 + ((sheetX ^ y) & 63)));  // the bench's sheet
            }
        }
    }
    return v;
}

Bytes Inflated(const Bytes& z, std::size_t size)
{
    Bytes back(size + 1);
    uLongf got = uLongf(back.size());
    if (uncompress(back.data(), &got, z.data(), uLong(z.size())) != Z_OK) return {};
    back.resize(got);
    return back;
}

}  // namespace

TEST(PngDeflate, SmallBuffersInflateToThemselvesAtEveryLevel)
{
    std::vector<Bytes> inputs;
    Lcg rng{5};
    for (const std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4), std::size_t(272),
                                std::size_t(4097), MaxSmallBytes}) {
        Bytes noise(n), runs(n), period(n), sparse(n);
        for (std::size_t i = 0; i < n; ++i) {
            noise[i] = std::uint8_t(rng.Next());
            runs[i] = std::uint8_t(i / 1000);                    // longer than a match
            period[i] = std::uint8_t((i % 997) * 7 ^ i / 5000);  // distances across the buffer
            sparse[i] = rng.Next() % 16 ? 1 : std::uint8_t(rng.Next());
        }
        inputs.insert(inputs.end(), {noise, runs, period, sparse});
    }
    // Weights growing as Fibonacci's numbers: a plain Huffman code for them
    // is deeper than deflate's 15 bits.
    Bytes deep;
    for (std::uint32_t s = 0, a = 1, b = 1; s < 24 && deep.size() < MaxSmallBytes; ++s, b += a, a = b - a)
        deep.insert(deep.end(), std::min<std::size_t>(a, MaxSmallBytes - deep.size()), std::uint8_t(s * 11));
    for (std::size_t i = deep.size(); i > 1; --i) std::swap(deep[i - 1], deep[rng.Next() % i]);
    inputs.push_back(deep);
    for (int kind = 0; kind < 6; ++kind) inputs.push_back(TileRows(kind, 16, 3));

    bool blockTypes[3] = {};
    for (int level = 0; level <= 9; ++level) {
        TSmallDeflater deflater(level);  // one for all: what one call leaves must not reach the next
        for (const Bytes& in : inputs) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(in.size()) + " bytes from " +
                         std::to_string(in[0]));
            Bytes out = {0xAB};  // appended to, not replaced
            deflater.Compress(in.data(), in.size(), out);
            ASSERT_EQ(out[0], 0xAB);
            out.erase(out.begin());
            EXPECT_EQ(Inflated(out, in.size()), in);
            EXPECT_LE(out.size(), in.size() + 11);  // never more than storing it
            if (level == 0) {
                EXPECT_EQ(out.size(), in.size() + 11);
            }
            blockTypes[(out[2] >> 1) & 3] = true;
        }
    }
    EXPECT_TRUE(blockTypes[0] && blockTypes[1] && blockTypes[2]) << "stored, fixed and own codes each written";
}

TEST(PngDeflate, SmallCellsAreNoLongerThanZlibMakesThem)
{
    for (const int level : {1, 3, 6, 9}) {
        TSmallDeflater deflater(level);
        std::size_t ours = 0, zlibs = 0;
        for (const int cell : {8, 16, 32, 64})
            for (int kind = 0; kind < 6; ++kind)
                for (std::uint32_t seed = 1; seed <= 20; ++seed) {
                    const Bytes in = TileRows(kind, cell, seed);
                    Bytes out;
                    deflater.Compress(in.data(), in.size(), out);
                    ours += out.size();
                    Bytes z(compressBound(uLong(in.size())));
                    uLongf size = uLongf(z.size());
                    ASSERT_EQ(compress2(z.data(), &size, in.data(), uLong(in.size()), level), Z_OK);
                    zlibs += size;
                }
        EXPECT_LE(ours, zlibs) << "level " << level;
    }
}
