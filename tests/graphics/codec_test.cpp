// The bitmap file reader and writer on files built here byte by byte.
#include <sys/stat.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/Pictures.h"
#include "platform/graphics/BmpCodec.h"

using namespace testkit;

namespace {

// A refused file leaves this helper as the exception LoadFromMemory throws, and KindOf depends on
// that to see the error's kind and text.
TBitmap Load(const Bytes& b)
{
    TBitmap bmp;
    bmp.LoadFromMemory(b.data(), b.size());
    return bmp;
}

// The used bits of every row.
bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    // Only the size and the depth are compared before the bits. Masks and palettes are not, so two
    // pictures can pass here and still show different colours; tests that care compare Layout()
    // and Palette() themselves.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Layout().BitCount != b.Layout().BitCount) return false;
    const std::uint64_t bits = std::uint64_t(a.Width()) * a.Layout().BitCount;
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint8_t *p = a.ScanLine(y), *q = b.ScanLine(y);
        if (std::memcmp(p, q, bits / 8) != 0) return false;
        // The leftover pixels sit in the high bits of the last byte. With 3 pixels at 1 bit there
        // is no whole byte for memcmp, and the XOR shifted right by 5 keeps just the top three
        // bits. Padding bits may therefore differ freely.
        if (bits % 8 && ((p[bits / 8] ^ q[bits / 8]) >> (8 - bits % 8))) return false;
    }
    return true;
}

// A 5 x 3 picture of indices 0..14, stored bottom-up, 8 bits.
Bytes Indices8(bool topDown = false)
{
    Bytes px;
    for (int row = 0; row < 3; ++row) {
        // The loop counts rows in file order and y is the row of the picture. Bottom-up, the first
        // stored row is y = 2 with indices 10..14; top-down it is y = 0 with 0..4. The picture is
        // the same either way, so ExpectIndices8 serves both.
        const int y = topDown ? row : 2 - row;
        for (int x = 0; x < 5; ++x) px.push_back(std::uint8_t(y * 5 + x));
        px.resize(px.size() + 3);  // padding to 8
    }
    return px;
}

// Entry 0 is 0x102030 and each further entry adds 1, 2 and 3 to red, green and blue, so entry 1 is
// 0x112233. Near the end of a long table red passes 0xFF and carries into the top byte: entry 255
// is 0x0111212D. Comparisons must cut each channel to 8 bits.
std::vector<std::uint32_t> Colours(int n)
{
    std::vector<std::uint32_t> c;
    for (int i = 0; i < n; ++i) c.push_back(std::uint32_t(i * 0x010203 + 0x102030));
    return c;
}

// The ASSERT macros leave only this helper, not the test that called it, so the caller's later
// checks still run after a mismatch. The size is asserted first because the loop reads ScanLine at
// fixed coordinates.
void ExpectIndices8(const TBitmap& b)
{
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(b.ScanLine(y)[x], y * 5 + x) << x << "," << y;
}

// Only EBmpError is caught; another exception type passes through and fails the test. If the load
// succeeds, the failure is recorded with ADD_FAILURE, because the fatal macros cannot be used in a
// function that returns a value. The NotBitmap returned then is a mere filler, and msg stays
// unchanged.
EBmpError::Kind KindOf(const Bytes& b, std::string* msg = nullptr)
{
    try {
        Load(b);
    } catch (const EBmpError& e) {
        if (msg) *msg = e.what();
        return e.kind();
    }
    ADD_FAILURE() << "file was accepted";
    return EBmpError::NotBitmap;
}

}  // namespace

TEST(BmpRead, EveryHeaderVersionReadsTheSamePicture)
{
    struct Case { std::uint32_t header; bool topDown; };
    const Case cases[] = {{12, false}, {16, false}, {64, false}, {40, false}, {40, true},
                          {52, false}, {56, false}, {108, true}, {124, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("header " + std::to_string(c.header) + (c.topDown ? " top-down" : ""));
        BmpFile f;
        f.HeaderSize = c.header;
        f.Width = 5;
        // A negative height marks rows stored top-down, so the sign here and the order chosen in
        // Indices8 must change together.
        f.Height = c.topDown ? -3 : 3;
        f.BitCount = 8;
        f.Palette = Colours(c.header == 12 ? 256 : 15);  // a core header has no colour count
        f.ClrUsed = 15;
        f.Pixels = Indices8(c.topDown);
        const TBitmap b = Load(f.Build());
        EXPECT_EQ(b.PixelFormat(), pf8bit);
        ExpectIndices8(b);
        // Headers without a colour count: the table runs up to the pixels.
        ASSERT_EQ(b.Palette().size(), c.header == 12 ? 256u : 15u);
        // Pixel (1, 0) holds index 1, whose colour is 0x102030 + 0x010203 = 0x112233. This shows
        // that the table is read from the right place and with its channels in the right order for
        // each header size, which the index checks alone would not.
        EXPECT_EQ(b.Canvas().GetPixel(1, 0), RGB(0x11, 0x22, 0x33));
    }
}

TEST(BmpRead, ColourTablesKeepTheirCountAndOrder)
{
    // clrUsed is the count written in the header, stored is how many entries really stand in the
    // file, and kept is the size the loaded palette must have.
    struct Case { int bpp; std::uint32_t clrUsed; int stored; std::size_t kept; std::uint32_t header; };
    const Case cases[] = {
        {1, 1, 1, 1, 40},       // a single colour
        {4, 5, 5, 5, 40},
        {8, 0, 256, 256, 40},   // 0 means the full table
        {8, 300, 300, 256, 40}, // longer than the depth allows: the first 256, pixels still found
        {8, 0, 252, 252, 12},   // a core header whose table the pixel offset cuts short
        {1, 0, 2, 2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " stored " + std::to_string(c.stored));
        BmpFile f;
        f.HeaderSize = c.header;
        f.Width = 3;
        f.Height = 1;
        f.BitCount = std::uint16_t(c.bpp);
        f.ClrUsed = c.clrUsed;
        f.Palette = Colours(c.stored);
        // One row of 3 pixels takes 4 bytes with padding at each of the depths used. The 0x80
        // checked at the end shows that the pixels were found behind the whole stored table: with
        // 300 entries they start 1200 bytes after it begins, not 1024. Where the table is short,
        // the index lies beyond it and must still be kept as stored.
        f.Pixels = {0x80, 0, 0, 0};
        const TBitmap b = Load(f.Build());
        ASSERT_EQ(b.Palette().size(), c.kept);
        for (std::size_t i = 0; i < c.kept; ++i) {
            const std::uint32_t col = Colours(c.stored)[i];
            // The casts drop whatever Colours carried above 8 bits, which happens for the later
            // entries of the long tables.
            ASSERT_EQ(b.Palette()[i].Red, std::uint8_t(col >> 16)) << i;
            ASSERT_EQ(b.Palette()[i].Blue, std::uint8_t(col)) << i;
        }
        EXPECT_EQ(b.ScanLine(0)[0], 0x80);
    }
}

TEST(BmpRead, PixelOffsetZeroMeansRightAfterTheTable)
{
    for (int bpp : {8, 24, 32}) {
        SCOPED_TRACE(bpp);
        BmpFile f;
        f.Width = 1;
        f.Height = 1;
        f.BitCount = std::uint16_t(bpp);
        // Three entries are declared at 24 and 32 bits too, where a table is optional. A reader
        // that assumed no table at those depths would take its 12 bytes for pixels, and the first
        // byte would not be 2.
        f.Palette = Colours(3);
        f.ClrUsed = 3;
        f.Pixels = {2, 0x40, 0x50, 0x60};
        Bytes file = f.Build();
        // The offset is overwritten in the finished file, after Build has laid everything out, so
        // the table and the pixels stay where they were and only the pointer to them is gone.
        Put32(file, 10, 0);
        TBitmap b = Load(file);
        EXPECT_EQ(b.Palette().size(), 3u);
        EXPECT_EQ(b.ScanLine(0)[0], 2);
        // At 8 bits the one-pixel row uses just its first byte and the rest is padding, so the
        // second and third bytes mean something only at the larger depths.
        if (bpp > 8) {
            EXPECT_EQ(b.ScanLine(0)[1], 0x40);
            EXPECT_EQ(b.ScanLine(0)[2], 0x50);
        }
    }
}

TEST(BmpRead, MasksDecideTheFormat)
{
    struct Case { int bpp; std::uint32_t comp, r, g, b, a; std::uint32_t header; TPixelFormat format; };
    // Masks that equal a built-in format must give that format and not pfCustom: 16 bits with
    // 7C00/03E0/001F is the same as 16 bits without masks. An alpha mask is enough to make the
    // layout custom, as the two 32-bit cases with equal colour masks and different alpha show.
    const Case cases[] = {
        {16, 0, 0, 0, 0, 0, 40, pf15bit},
        {16, 3, 0x7C00, 0x03E0, 0x001F, 0, 40, pf15bit},
        {16, 3, 0xF800, 0x07E0, 0x001F, 0, 40, pf16bit},
        {16, 3, 0xF800, 0x07E0, 0x001F, 0, 52, pf16bit},
        {16, 3, 0x0F00, 0x00F0, 0x000F, 0xF000, 124, pfCustom},
        {16, 3, 0x7C00, 0x03E0, 0x001F, 0x8000, 56, pfCustom},  // 5-5-5 with alpha is not "no masks"
        {16, 6, 0x7C00, 0x03E0, 0x001F, 0x8000, 40, pfCustom},  // alpha bit fields after the header
        {32, 0, 0, 0, 0, 0, 40, pf32bit},
        {32, 0, 0x00FF, 0xFF00, 0xFF0000, 0xFF000000, 124, pf32bit},  // BI_RGB ignores stored masks
        {32, 3, 0xFF0000, 0xFF00, 0xFF, 0, 40, pf32bit},
        {32, 3, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 108, pfCustom},
        {32, 3, 0xFF, 0xFF00, 0xFF0000, 0, 40, pfCustom},
        {32, 3, 0x3FF00000, 0xFFC00, 0x3FF, 0, 40, pfCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " masks " + std::to_string(c.r) + "/" + std::to_string(c.a) +
                     " header " + std::to_string(c.header));
        BmpFile f;
        f.HeaderSize = c.header;
        f.BitCount = std::uint16_t(c.bpp);
        f.Compression = c.comp;
        f.Masks[0] = c.r; f.Masks[1] = c.g; f.Masks[2] = c.b; f.Masks[3] = c.a;
        // With a 40-byte header the masks stand behind the header and have to be added to the
        // file; the larger headers have room for them inside. Compression 6 adds a fourth mask,
        // for alpha, to the three.
        f.ExtraMasks = c.header == 40 && c.comp != 0;
        f.AlphaMaskAfter = c.comp == 6;
        f.Pixels = {0xFF, 0xFF, 0xFF, 0xFF};
        const TBitmap b = Load(f.Build());
        EXPECT_EQ(b.PixelFormat(), c.format);
        if (c.format == pfCustom) {
            // A custom layout must keep the file's masks as they are, since they are the sole
            // description of where the channels lie in a pixel.
            EXPECT_EQ(b.Layout().RedMask, c.r);
            EXPECT_EQ(b.Layout().AlphaMask, c.a);
        }
        EXPECT_EQ(b.Canvas().GetPixel(0, 0), clWhite);  // all colour bits set: white whatever the masks
    }
}

TEST(BmpRead, MaskedChannelsScaleToFullRange)
{
    // 16 bits 4-4-4-4: red 0xF, green 0x8, blue 0x0 -> 255, 136, 0.
    BmpFile f;
    f.HeaderSize = 56;
    f.BitCount = 16;
    f.Compression = 3;
    f.Masks[0] = 0x0F00; f.Masks[1] = 0x00F0; f.Masks[2] = 0x000F; f.Masks[3] = 0xF000;
    // The two bytes are little-endian and form 0x0F80: alpha 0, red 0xF, green 8, blue 0. A 4-bit
    // value v scales to v * 255 / 15, so 8 becomes 136. The alpha of 0 must not darken the colour
    // GetPixel returns.
    f.Pixels = {0x80, 0x0F, 0, 0};
    EXPECT_EQ(Load(f.Build()).Canvas().GetPixel(0, 0), RGB(255, 136, 0));
}

TEST(BmpRead, Rle8RunsAbsoluteRunsDeltasAndEnds)
{
    // 6 x 4 picture, rows bottom-up in the stream.
    const Bytes stream = {
        3, 7,             // row 0 (bottom): 7 7 7
        0, 3, 1, 2, 3, 0, // absolute 1 2 3 plus padding byte
        0, 0,             // end of line
        0, 2, 2, 1,       // delta: right 2, up 1 -> row 2, x 2
        2, 9,             // 9 9 at x 2..3
        0, 0,             // end of line -> row 3
        9, 5,             // run of 9 on a 6-wide row: the rest is dropped
        0, 1,             // end of bitmap
        4, 4,             // after the end: ignored
    };
    BmpFile f;
    f.Width = 6;
    f.Height = 4;
    f.BitCount = 8;
    f.Compression = 1;
    f.Palette = Colours(10);
    f.ClrUsed = 10;
    f.Pixels = stream;
    const TBitmap b = Load(f.Build());
    // The rows here are listed top to bottom, so the first line of the stream is the last one.
    // That line fills its 6 pixels and ends, which puts the position at row 1, x 0; the delta then
    // jumps to row 2, x 2. Row 1 and the pixels passed over in row 2 are written by no code and
    // must read as 0.
    const int want[4][6] = {{5, 5, 5, 5, 5, 5}, {0, 0, 9, 9, 0, 0}, {0, 0, 0, 0, 0, 0}, {7, 7, 7, 1, 2, 3}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(b.ScanLine(y)[x], want[y][x]) << x << "," << y;
}

TEST(BmpRead, Rle4NibblesOddAbsoluteRunsAndMissingEnd)
{
    const Bytes stream = {
        5, 0x12,              // 1 2 1 2 1
        0, 0,                 // end of line
        0, 3, 0x34, 0x50,     // absolute 3 4 5 (2 bytes, already even)
        // no end code: the stream just stops
    };
    BmpFile f;
    f.Width = 5;
    f.Height = 3;
    f.BitCount = 4;
    f.Compression = 2;
    f.Palette = Colours(16);
    f.Pixels = stream;
    const TBitmap b = Load(f.Build());
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    // Even x is the high nibble of its byte and odd x the low one. The final 0 nibble of 0x50 only
    // fills up the absolute run's last byte, so pixel 3 of that row is unwritten, as is the whole
    // top row the stream does not reach.
    auto px = [&](int x, int y) { const std::uint8_t v = b.ScanLine(y)[x / 2]; return x % 2 ? v & 15 : v >> 4; };
    const int want[3][5] = {{0, 0, 0, 0, 0}, {3, 4, 5, 0, 0}, {1, 2, 1, 2, 1}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, y), want[y][x]) << x << "," << y;
}

TEST(BmpRead, RleMayNotClaimMorePixelsThanItsStreamJustifies)
{
    // Rule: at most 16 Mi pixels plus 128 per byte of compressed data; the
    // edge on both sides, and megabytes of end-of-line codes claiming the
    // largest picture (which must be refused before any allocation).
    ASSERT_EQ(bmp::RleFreePixels, 4096u * 4096u);
    // The sizes and stream lengths below are worked out from these two limits; if either changes,
    // these checks fail first and the cases have to be calculated anew.
    ASSERT_EQ(bmp::RlePixelsPerByte, 128u);
    struct Case { int w, h; std::size_t streamBytes; bool endOfLines; bool accepted; };
    // 4096 x 4097 is 4096 pixels over the free amount, which takes 4096 / 128 = 32 bytes: 32 pass
    // and 31 do not. 8192 x 8192 is 48 Mi over, which takes 393216 bytes, or 3 << 17. For 65536 x
    // 65536, 8 MiB of codes justify 1 Gi pixels plus the free 16 Mi, far below the 4 Gi claimed.
    const Case cases[] = {{4096, 4096, 2, false, true},      {4096, 4097, 32, false, true},
                          {4096, 4097, 31, false, false},    {8192, 8192, 3 << 17, true, true},
                          {8192, 8192, (3 << 17) - 1, true, false}, {65536, 65536, 8 << 20, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " from " + std::to_string(c.streamBytes));
        BmpFile f;
        f.Width = c.w;
        f.Height = c.h;
        f.BitCount = 8;
        f.Compression = 1;
        f.Palette = Colours(2);
        f.ClrUsed = 2;
        f.Pixels.assign(c.streamBytes, 0);  // end-of-line codes
        // This turns the first pair into 0, 1, so decoding stops at once. The length of the stream
        // still counts in full towards the limit, whether or not its bytes are used.
        if (!c.endOfLines) f.Pixels[1] = 1;  // end of bitmap first
        if (c.accepted) {
            EXPECT_EQ(Load(f.Build()).Width(), c.w);
        } else {
            std::string msg;
            EXPECT_EQ(KindOf(f.Build(), &msg), EBmpError::Damaged);
            EXPECT_NE(msg.find("too short"), std::string::npos) << msg;
        }
    }
}

TEST(BmpRead, MissingPaddingOfTheLastRowIsTolerated)
{
    BmpFile f;
    f.Width = 5;
    f.Height = 3;
    f.BitCount = 8;
    f.Palette = Colours(15);
    f.ClrUsed = 15;
    f.Pixels = Indices8();
    // The rows are bottom-up, so the last one stored is the top row. Cutting its 3 padding bytes
    // leaves 21 of 24 bytes, and the file ends exactly at index 4. The pop_back that follows
    // removes that index, a real pixel.
    f.Pixels.resize(f.Pixels.size() - 3);
    ExpectIndices8(Load(f.Build()));
    f.Pixels.pop_back();  // a pixel missing is damage
    EXPECT_EQ(KindOf(f.Build()), EBmpError::Damaged);
}

TEST(BmpRead, BadFilesAreRefusedWithTheirKind)
{
    // This is a readable 5 x 3 picture at 8 bits, returned by value so that what one case changes
    // does not reach the next. Most cases alter just the field they are about, which ties the
    // error to that field.
    auto base = [] {
        BmpFile f;
        f.Width = 5;
        f.Height = 3;
        f.BitCount = 8;
        f.Palette = Colours(15);
        f.ClrUsed = 15;
        f.Pixels = Indices8();
        return f;
    };
    // Many cases share a kind, above all Damaged, so the kind alone would not tell which check
    // refused the file. A piece of the message is compared as well. Each file is built by a
    // function, when the loop reaches its case.
    struct Case { const char* name; std::function<Bytes()> make; EBmpError::Kind kind; const char* words; };
    const Case cases[] = {
        {"empty", [] { return Bytes{}; }, EBmpError::NotBitmap, "too short"},
        {"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!'}; },
         EBmpError::NotBitmap, "\"BM\""},
        {"icon array", [&] { auto f = base(); f.Signature = "BA"; return f.Build(); }, EBmpError::Unsupported, "OS/2"},
        // Other picture files are named, whatever follows their signature.
        {"a JPEG file", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1}; },
         EBmpError::NotBitmap, "it is a JPEG file"},
        {"a GIF file", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}; }, EBmpError::NotBitmap,
         "it is a GIF file"},
        {"a WebP file", [] { return Bytes{'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}; },
         EBmpError::NotBitmap, "it is a WebP file"},
        {"a RIFF file that is no WebP", [] { return Bytes{'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm'}; },
         EBmpError::NotBitmap, "\"BM\""},
        {"a TIFF file, little-endian", [] { return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}; }, EBmpError::NotBitmap,
         "it is a TIFF file"},
        {"a TIFF file, big-endian", [] { return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}; }, EBmpError::NotBitmap,
         "it is a TIFF file"},
        {"a QOI file", [] { return Bytes{'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 4, 0}; }, EBmpError::NotBitmap,
         "it is a QOI file"},
        {"a JPEG file cut to its signature", [] { return Bytes{0xFF, 0xD8, 0xFF}; }, EBmpError::NotBitmap,
         "it is a JPEG file"},
        {"signature only", [] { return Bytes{'B', 'M'}; }, EBmpError::Damaged, "file header"},
        {"header size 66", [&] { auto f = base(); f.HeaderSize = 66; return f.Build(); }, EBmpError::Unsupported, "66"},
        {"header cut", [&] { auto b = base().Build(); b.resize(30); return b; }, EBmpError::Damaged, "info header"},
        {"planes", [&] { auto f = base(); f.Planes = 3; return f.Build(); }, EBmpError::Damaged, "plane"},
        {"negative width", [&] { auto f = base(); f.Width = -5; return f.Build(); }, EBmpError::Damaged, "width"},
        {"zero height", [&] { auto f = base(); f.Height = 0; return f.Build(); }, EBmpError::Damaged, "height"},
        {"height INT_MIN", [&] { auto f = base(); f.Height = INT32_MIN; return f.Build(); }, EBmpError::TooLarge, "65536"},
        {"bit count 30000", [&] { auto f = base(); f.BitCount = 30000; return f.Build(); }, EBmpError::Damaged, "bit count"},
        {"2 bits", [&] { auto f = base(); f.BitCount = 2; return f.Build(); }, EBmpError::Unsupported, "2 bits"},
        {"64 bits", [&] { auto f = base(); f.BitCount = 64; return f.Build(); }, EBmpError::Unsupported, "64 bits"},
        {"jpeg", [&] { auto f = base(); f.BitCount = 0; f.Compression = 4; return f.Build(); }, EBmpError::Unsupported, "JPEG"},
        {"png", [&] { auto f = base(); f.BitCount = 24; f.Compression = 5; return f.Build(); }, EBmpError::Unsupported, "PNG"},
        {"huffman os/2", [&] { auto f = base(); f.HeaderSize = 64; f.BitCount = 1; f.Compression = 3; return f.Build(); },
         EBmpError::Unsupported, "Huffman"},
        {"rle8 at 4 bits", [&] { auto f = base(); f.BitCount = 4; f.Compression = 1; return f.Build(); }, EBmpError::Damaged, "RLE8"},
        {"rle top-down", [&] { auto f = base(); f.Height = -3; f.Compression = 1; return f.Build(); }, EBmpError::Damaged, "top-down"},
        {"bit fields at 24", [&] { auto f = base(); f.BitCount = 24; f.Compression = 3; f.ExtraMasks = true; return f.Build(); },
         EBmpError::Damaged, "bit fields"},
        {"zero masks", [&] { auto f = base(); f.BitCount = 16; f.Compression = 3; f.ExtraMasks = true; return f.Build(); },
         EBmpError::Damaged, "zero"},
        {"overlapping masks", [&] { auto f = base(); f.BitCount = 16; f.Compression = 3; f.ExtraMasks = true;
                                    // Red 0xFF0 already covers bits 4 to 7, which are all of green
                                    // 0xF0.
                                    f.Masks[0] = 0xFF0; f.Masks[1] = 0xF0; f.Masks[2] = 0xF; return f.Build(); },
         EBmpError::Damaged, "overlap"},
        {"mask beyond 16 bits", [&] { auto f = base(); f.BitCount = 16; f.Compression = 3; f.ExtraMasks = true;
                                      // 0x1F0000 is an unbroken run and overlaps nothing, but it
                                      // lies in bits 16 to 20, above the 16 bits a pixel has.
                                      f.Masks[0] = 0x1F0000; f.Masks[1] = 0xF0; f.Masks[2] = 0xF; return f.Build(); },
         EBmpError::Damaged, "beyond"},
        {"split mask", [&] { auto f = base(); f.BitCount = 32; f.Compression = 3; f.ExtraMasks = true;
                             // Red has bits 0 to 3 and 8 to 11 with a gap between them. Green fits
                             // into that gap and blue lies above, so nothing overlaps and only the
                             // rule of one run per mask is broken.
                             f.Masks[0] = 0xF0F; f.Masks[1] = 0xF0; f.Masks[2] = 0xF000; return f.Build(); },
         EBmpError::Unsupported, "one run"},
        {"huge palette", [&] { auto f = base(); f.ClrUsed = 305402420; return f.Build(); }, EBmpError::Damaged, "colour table"},
        {"offset into headers", [&] { auto f = base(); f.OffBits = 40; return f.Build(); }, EBmpError::Damaged, "offset"},
        {"257 colours at 8 bits", [&] { auto f = base(); f.Palette = Colours(256); f.ClrUsed = 257; return f.Build(); },
         EBmpError::Damaged, "claims 257 colours, more than the 256 that 8 bits per pixel can use"},
        // Offset 0 puts the pixels after the table the header declares;
        // a table the file cannot hold is not a reason to take the pixels
        // from wherever the file ends.
        {"16 bits, offset 0, huge table", [&] {
             auto f = base(); f.BitCount = 16; f.Palette.clear(); f.ClrUsed = 1000000; f.OffBits = 0;
             // A row of 5 pixels at 16 bits is 10 bytes, padded to 12, so there are 38 bytes here:
             // enough for three rows and 2 more. The pixels themselves are not short, which leaves
             // the table of a million entries as the reason for the refusal.
             f.Pixels.assign(3 * RowBytes(5, 16) + 2, 0x11); return f.Build(); },
         EBmpError::Damaged, "1000000 entries does not fit in the file (the pixel offset is 0"},
        {"offset past the end", [&] { auto b = base().Build(); Put32(b, 10, 100000); return b; }, EBmpError::Damaged, "before its pixel"},
        {"truncated pixels", [&] { auto b = base().Build(); b.resize(b.size() - 10); return b; }, EBmpError::Damaged, "truncated"},
        {"too wide", [&] { auto f = base(); f.Width = MaxBitmapSide + 1; return f.Build(); }, EBmpError::TooLarge, "65536"},
        {"too many bytes", [&] { auto f = base(); f.Width = 65536; f.Height = 65536; f.BitCount = 32; return f.Build(); },
         EBmpError::TooLarge, "GiB"},
        {"os/2 alpha bit fields", [&] { auto f = base(); f.HeaderSize = 36; f.BitCount = 16; f.Compression = 6; return f.Build(); },
         EBmpError::Unsupported, "OS/2"},
        // Found by the fuzzer: a 36-byte header with alpha bit fields made
        // the reader look for masks past the end of the file.
        {"fuzz crash 1675ef38", [] {
             return Bytes{0x42, 0x4d, 0x42, 0x44, 0, 0, 0, 0, 0, 0, 0x42, 0x04, 0, 0, 0x24, 0, 0, 0, 0x7f, 0, 0, 0, 0x25, 0, 0, 0,
                          0x01, 0, 0x10, 0, 0x06, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x5f, 0, 0, 0x21, 0x71, 0x35, 0x29, 0x29,
                          0x71, 0, 0x10, 0, 0, 0, 0x2d, 0};
         }, EBmpError::Unsupported, "OS/2"},
        {"unknown compression", [&] { auto f = base(); f.Compression = 99; return f.Build(); }, EBmpError::Unsupported, "99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string msg;
        // The message is streamed into both checks so that a wrong kind can be traced to the test
        // in the reader that fired. For an accepted file it is empty, and the search for the words
        // fails too.
        EXPECT_EQ(KindOf(c.make(), &msg), c.kind) << msg;
        EXPECT_NE(msg.find(c.words), std::string::npos) << msg;
    }
}

TEST(BmpRead, AFailedLoadLeavesTheBitmapAsItWas)
{
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetSize(3, 2);
    b.ScanLine(1)[0] = 0x5A;
    const TBitmap before = b;
    Bytes bad = Bytes{'B', 'M'};
    // The right signature followed by filler takes the load past its first check, so the failure
    // comes while the headers are being read and not before anything has begun.
    bad.resize(40, 0xEE);
    EXPECT_THROW(b.LoadFromMemory(bad.data(), bad.size()), EBmpError);
    EXPECT_THROW(b.LoadFromFile("/nonexistent/x.bmp"), EFileError);
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    EXPECT_EQ(b.Palette(), before.Palette());
    EXPECT_TRUE(SamePixels(b, before));
    EXPECT_THROW(b.LoadFromMemory(nullptr, 10), EBmpError);
}

TEST(BmpWrite, RoundTripsEveryFormatAtOddWidths)
{
    // pfCustom bitmaps come from files: one without alpha (masks after the
    // 40-byte header) and one with alpha (a larger header).
    auto custom = [](int bpp, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a, int w, int h) {
        BmpFile f;
        f.HeaderSize = a ? 56 : 40;
        f.Width = w;
        f.Height = h;
        f.BitCount = std::uint16_t(bpp);
        f.Compression = 3;
        f.ExtraMasks = !a;
        f.Masks[0] = r; f.Masks[1] = g; f.Masks[2] = b; f.Masks[3] = a;
        // The zeros only give the file enough data to load; FillRandomRaw puts in the real test
        // pattern later, as it does for the other formats.
        f.Pixels.assign(std::size_t(RowBytes(w, bpp)) * h, 0);
        return Load(f.Build());
    };
    // At 1 bit a row of 513 pixels is 64 bytes and one bit more, and at 4 bits it ends in half a
    // byte. At 24 bits it is 1539 bytes, padded to 1540. The small widths leave rows that are
    // mostly padding.
    for (int w : {1, 3, 513}) {
        for (int h : {1, 2}) {
            std::vector<std::pair<std::string, TBitmap>> pictures;
            for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
                TBitmap b;
                b.SetPixelFormat(f);
                // Tables shorter than the depth allows, 11 of 16 and 200 of 256, show that the
                // count is written and read back and not rounded up to the full table.
                if (f == pf4bit) b.SetPalette(GreyPalette(11));
                if (f == pf8bit) b.SetPalette(GreyPalette(200));
                if (f == pf24bit) b.SetPalette(GreyPalette(3));  // an optional table is kept too
                b.SetSize(w, h);
                pictures.emplace_back(PixelFormatName(f), b);
            }
            pictures.emplace_back("custom 32", custom(32, 0x3FF00000, 0xFFC00, 0x3FF, 0, w, h));
            pictures.emplace_back("custom 16 alpha", custom(16, 0x0F00, 0x00F0, 0x000F, 0xF000, w, h));
            for (auto& [name, b] : pictures) {
                SCOPED_TRACE(name + " " + std::to_string(w) + "x" + std::to_string(h));
                FillRandomRaw(b, std::uint32_t(w * 31 + h));
                const Bytes file = b.SaveToMemory();
                const TBitmap back = Load(file);
                // A file has nothing to mark a device picture, so pfDevice is written as plain 32
                // bits and comes back as pf32bit. The layout, the table and the pixels must still
                // agree.
                EXPECT_EQ(back.PixelFormat(), b.PixelFormat() == pfDevice ? pf32bit : b.PixelFormat());
                EXPECT_EQ(back.Layout().BitCount, b.Layout().BitCount);
                EXPECT_EQ(back.Layout().RedMask, b.Layout().RedMask);
                EXPECT_EQ(back.Layout().AlphaMask, b.Layout().AlphaMask);
                EXPECT_EQ(back.Palette(), b.Palette());
                EXPECT_TRUE(SamePixels(back, b));
            }
        }
    }
}

TEST(BmpWrite, HeadersAreTheStandardOnes)
{
    struct Case { TPixelFormat format; std::uint32_t header, compression, bpp; std::size_t colours; };
    // Only 5-6-5 needs compression 3 with masks. 5-5-5 is what 16 bits mean without any, so it is
    // written with compression 0 like the remaining formats here.
    const Case cases[] = {
        {pf1bit, 40, 0, 1, 2},   {pf4bit, 40, 0, 4, 16},  {pf8bit, 40, 0, 8, 256}, {pf15bit, 40, 0, 16, 0},
        {pf16bit, 40, 3, 16, 0}, {pf24bit, 40, 0, 24, 0}, {pf32bit, 40, 0, 32, 0}, {pfDevice, 40, 0, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PixelFormatName(c.format));
        TBitmap b;
        b.SetPixelFormat(c.format);
        b.SetSize(3, 2);
        const Bytes f = b.SaveToMemory();
        const std::size_t masks = c.compression == 3 ? 12 : 0;
        // For pf4bit this gives 14 + 40 + 64 = 118; the rows are 4 bytes each, so the file is 126
        // bytes long. For pf16bit the three masks take the table's place: 14 + 40 + 12 = 66, with
        // rows of 8 bytes and 82 in all.
        const std::size_t off = 14 + c.header + masks + c.colours * 4;
        const std::size_t image = RowBytes(3, int(c.bpp)) * 2;
        ASSERT_EQ(f.size(), off + image);  // one buffer: headers, table, rows
        EXPECT_EQ(Get32(f, 2), f.size());
        EXPECT_EQ(Get32(f, 10), off);
        EXPECT_EQ(Get32(f, 14), c.header);
        EXPECT_EQ(std::int32_t(Get32(f, 22)), 2);  // positive height: bottom-up
        EXPECT_EQ(Get16(f, 28), c.bpp);
        EXPECT_EQ(Get32(f, 30), c.compression);
        EXPECT_EQ(Get32(f, 34), image);
        // The count is written out even for a full table, where 0 would mean the same to a reader.
        EXPECT_EQ(Get32(f, 46), c.colours);
        if (masks) {
            EXPECT_EQ(Get32(f, 54), 0xF800u);
            EXPECT_EQ(Get32(f, 58), 0x07E0u);
            EXPECT_EQ(Get32(f, 62), 0x001Fu);
        }
    }
    // A bitmap that was given no size has no rows to write, and saving it is an error rather than
    // a file with headers alone.
    TBitmap empty;
    EXPECT_THROW(empty.SaveToMemory(), EInvalidGraphic);
}

TEST(BmpWrite, RowsAreStoredBottomUp)
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(1, 2);
    b.ScanLine(0)[0] = 7;  // top row
    b.ScanLine(1)[0] = 9;
    const Bytes f = b.SaveToMemory();
    const std::size_t off = Get32(f, 10);
    EXPECT_EQ(f[off], 9);
    // A row of one byte is padded to four, so the second stored row, the top one, starts 4 bytes
    // after the first.
    EXPECT_EQ(f[off + 4], 7);
}

TEST(BmpFiles, SaveCreatesOrReplacesAndLoadReadsBack)
{
    TempDir dir;
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 3);
    b.Canvas().SetPixel(2, 2, clLime);
    const std::string path = dir.File("cell.bmp");
    b.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), b.SaveToMemory());

    // Replacing keeps the file's permissions and leaves no temporary behind.
#ifndef _WIN32
    ::chmod(path.c_str(), 0640);
#endif
    // The second save must differ from the first. Reading back both pixels then shows that the new
    // content arrived and that the old file was not simply left in place.
    b.Canvas().SetPixel(0, 0, clRed);
    b.SaveToFile(path);
    TBitmap back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Canvas().GetPixel(0, 0), clRed);
    EXPECT_EQ(back.Canvas().GetPixel(2, 2), clLime);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A new file under the common umask 022 would have 0644, and one made by mkstemp 0600, so 0640
    // can only have been carried over from the file that was replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    EXPECT_EQ(dir.Names(), std::set<std::string>{"cell.bmp"}) << "no temporary left";
}

TEST(BmpFiles, LargeFilesReadFromDiskMatchAMemoryLoad)
{
    TempDir dir;
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const int w = 301, h = 700;  // rows read in several pieces, odd row padding
        BmpFile f;
        f.Width = w;
        f.Height = topDown ? -h : h;
        f.BitCount = 24;
        Lcg g(5);
        f.Pixels.resize(std::size_t(RowBytes(w, 24)) * h);
        // The padding bytes get random values as well. SamePixels ignores them, so the two loads
        // may treat them differently without failing the test.
        for (auto& p : f.Pixels) p = std::uint8_t(g.Next());
        const Bytes file = f.Build();
        WriteFile(dir.File("big.bmp"), file);
        TBitmap fromFile;
        fromFile.LoadFromFile(dir.File("big.bmp"));
        EXPECT_TRUE(SamePixels(fromFile, Load(file)));
    }
    // A compressed file that large is read whole and decoded the same way.
    BmpFile rle;
    rle.Width = 200;
    rle.Height = 200;
    rle.BitCount = 8;
    rle.Compression = 1;
    rle.Palette = Colours(256);
    for (int y = 0; y < 200; ++y) {
        // Each pixel is a run of length 1 and costs two bytes, so a row takes 402 bytes with its
        // end of line and the stream 80400. That is deliberately poor compression: it carries the
        // file over the 64 KiB asserted below.
        for (int x = 0; x < 200; ++x) rle.Pixels.insert(rle.Pixels.end(), {1, std::uint8_t(x ^ y)});
        rle.Pixels.insert(rle.Pixels.end(), {0, 0});
    }
    const Bytes file = rle.Build();
    ASSERT_GT(file.size(), 64u * 1024);
    WriteFile(dir.File("rle.bmp"), file);
    TBitmap fromFile;
    fromFile.LoadFromFile(dir.File("rle.bmp"));
    // The last line of the stream, y = 199, is the top row of the picture, so pixel 7 there is 7 ^
    // 199.
    EXPECT_EQ(fromFile.ScanLine(0)[7], 7 ^ 199);
    EXPECT_TRUE(SamePixels(fromFile, Load(file)));
}

TEST(BmpFiles, FailuresNameThePathAndTheReasonAndLoseNothing)
{
    TempDir dir;
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(4, 4);

    // Missing directory.
    const std::string missing = dir.File("no/such/dir/a.bmp");
    try {
        b.SaveToFile(missing);
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
#ifndef _WIN32
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
#endif
    }

    // A read-only file stays as it was, even for a privileged user.
    const std::string ro = dir.File("ro.bmp");
    WriteFile(ro, Bytes{1, 2, 3});
    ::chmod(ro.c_str(), 0444);
    // The save has to look at the file's own mode. Root may write to the file regardless, and
    // renaming a new file over it asks for rights on the directory only, so neither would refuse
    // by itself.
    EXPECT_THROW(b.SaveToFile(ro), EFileError);
    EXPECT_EQ(ReadFile(ro), (Bytes{1, 2, 3}));

    // A directory of that name.
    EXPECT_THROW(b.SaveToFile(dir.Path().string()), EFileError);
    EXPECT_THROW(b.LoadFromFile(dir.Path().string()), EFileError);

#ifndef _WIN32
    // Writes that fail half-way (file size limit): a new name leaves no
    // file, an existing one keeps its bytes.
    b.SetSize(200, 200);
    const std::string old = dir.File("old.bmp");
    WriteFile(old, Bytes{9, 9});
    const std::string fresh = dir.File("fresh.bmp");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The signal must be ignored before the limit is lowered. By default SIGXFSZ ends the process
    // at the first write beyond the limit; ignored, it lets that write fail with an error the save
    // can report.
    auto prevSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user can
    // raise the soft one again afterwards. The picture has 40000 bytes of pixels, so 1000 is
    // reached early in the file.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal setting hold for the whole process, so the results are only
    // collected here and checked after both are restored. An ASSERT in between could return with
    // the limit still in force, and test output sent to a file would be subject to it too.
    std::string freshError;
    try { b.SaveToFile(fresh); } catch (const EFileError& e) { freshError = e.what(); }
    bool oldThrew = false;
    try { b.SaveToFile(old); } catch (const EFileError&) { oldThrew = true; }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, prevSignal);
    EXPECT_NE(freshError.find(fresh), std::string::npos) << freshError;
    EXPECT_FALSE(Exists(fresh));
    EXPECT_TRUE(oldThrew);
    EXPECT_EQ(ReadFile(old), (Bytes{9, 9}));
    // ro.bmp is still there from the read-only check above. The failed save under a new name must
    // add nothing to the directory, neither the file nor its temporary.
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"old.bmp", "ro.bmp"})) << "no temporary left";
#else
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"ro.bmp"})) << "no temporary left";
#endif
}

// Replacing goes through a temporary beside the file; a name near the
// system's length limit must still be replaceable.
TEST(BmpFiles, ExistingFileWithALongNameIsReplaced)
{
    TempDir dir;
    // A temporary whose name were this one with a suffix added would be over the limit and could
    // not be created, so the save has to form its name in another way.
    const std::string name = dir.File(std::string(251, 'n') + ".bmp");  // 255 bytes, the usual limit
    WriteFile(name, Bytes{7, 7, 7});
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(3, 2);
    ASSERT_NO_THROW(b.SaveToFile(name));
    EXPECT_EQ(ReadFile(name), b.SaveToMemory());
    EXPECT_EQ(dir.Names(), std::set<std::string>{std::string(251, 'n') + ".bmp"}) << "no temporary left";
}

#ifndef _WIN32
// A pipe named like a picture has no writer (or no reader) behind it:
// opening it the ordinary way would wait forever. Both directions answer
// at once with an error; a device that takes writes still takes them.
TEST(BmpFiles, PipesAreRefusedAtOnceDevicesStillWork)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(4, 4);

    TBitmap loaded;
    try {
        loaded.LoadFromFile(fifo);
        FAIL() << "a pipe was read as a bitmap";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(fifo), std::string::npos) << e.what();
    }
    EXPECT_TRUE(loaded.Empty());
    // Saving is the other direction: a pipe without a reader blocks an ordinary open for writing,
    // just as one without a writer blocks an open for reading.
    EXPECT_THROW(b.SaveToFile(fifo), EFileError);

    // The device is no regular file either, so refusing everything but regular files would be too
    // strict. It must also be written in place, because putting a new file in its stead would
    // replace the device node.
    EXPECT_NO_THROW(b.SaveToFile("/dev/null"));
}
#endif

namespace {

// Bytes in memory that the decoder must read as it reads a file: through
// ReadAt only, a window at a time.
class TFileLikeSource final : public TByteSource {
public:
    // The bytes are held by reference and not copied, so the buffer must outlive the source; a
    // temporary passed here would leave FBytes dangling.
    explicit TFileLikeSource(const Bytes& b) : FBytes(b) {}
    std::uint64_t Size() const override { return FBytes.size(); }
    std::size_t ReadAt(std::uint64_t off, std::uint8_t* buf, std::size_t len) override
    {
        ++Reads;
        // The read is handed to a TMemorySource over the same bytes, so its handling of offsets
        // and of the end of the data is the same as for memory. What a test can see differ is how
        // the decoder asks for the bytes.
        return TMemorySource(FBytes.data(), FBytes.size()).ReadAt(off, buf, len);
    }
    // Counts the calls of ReadAt, including those that deliver little or nothing. The tests use it
    // as evidence that the data was fetched in pieces.
    int Reads = 0;

private:
    const Bytes& FBytes;
};

// An RLE stream of every kind of code, at random: runs, absolute runs of
// odd and even lengths, deltas, ends of line, some beyond the row's end.
Bytes RandomRle(Lcg& g, int w, int h, bool rle4)
{
    Bytes s;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        // x is only a rough position that keeps the loop moving. Going on to w + 3 makes codes run
        // past the right edge, which the decoder has to cut off.
        while (x < w + 3) {
            const std::uint32_t pick = g.Next() % 10;
            if (pick < 5) {
                // The length is 1 to 255, because a first byte of 0 would announce an escape code
                // instead of a run.
                const std::uint8_t n = std::uint8_t(1 + g.Next() % 255);
                s.insert(s.end(), {n, std::uint8_t(g.Next())});
                x += n;
            } else if (pick < 9) {
                // Absolute runs start at 3, since 0, 1 and 2 after a zero byte mean end of line,
                // end of bitmap and delta.
                const std::uint8_t n = std::uint8_t(3 + g.Next() % 253);
                s.insert(s.end(), {0, n});
                const std::size_t bytes = rle4 ? (n + 1) / 2 : n;
                for (std::size_t k = 0; k < bytes; ++k) s.push_back(std::uint8_t(g.Next()));
                // Absolute data is padded to an even number of bytes. Five pixels take 5 bytes and
                // one of padding in RLE8; in RLE4 they take 3 bytes, rounded up from two and a
                // half, and one of padding.
                if (bytes & 1) s.push_back(0);
                x += n;
            } else if (y + 1 < h) {
                // The delta goes 0 to 7 right and 0 or 1 up, while x advances by 8 whatever was
                // drawn, so even a delta of 0, 0 brings the loop nearer its end. Steps up come on
                // top of the h ends of line, so a stream can climb past the top row.
                s.insert(s.end(), {0, 2, std::uint8_t(g.Next() % 8), std::uint8_t(g.Next() % 2)});
                x += 8;
            } else {
                break;
            }
        }
        s.insert(s.end(), {0, 0});
    }
    s.insert(s.end(), {0, 1});
    return s;
}

}  // namespace

// One decoder whatever holds the bytes: a file-like source read in windows
// of every awkward size decodes exactly what memory decodes, for raw rows
// both ways up and for RLE streams whose codes straddle the windows.
TEST(BmpRead, WindowedReadingDecodesExactlyAsMemory)
{
    // One generator with a fixed seed feeds all the files in turn, so the data is the same on each
    // run, but adding or reordering a file changes the content of those after it.
    Lcg g(11);
    std::vector<Bytes> files;
    for (const bool rle4 : {false, true}) {
        BmpFile f;
        f.Width = 301;
        f.Height = 40;
        f.BitCount = rle4 ? 4 : 8;
        f.Compression = rle4 ? 2 : 1;
        f.Palette = Colours(rle4 ? 16 : 256);
        f.Pixels = RandomRle(g, f.Width, f.Height, rle4);
        files.push_back(f.Build());
        f.Pixels.resize(f.Pixels.size() * 2 / 3);  // cut in the middle of a code
        files.push_back(f.Build());
    }
    for (const int height : {77, -77}) {
        BmpFile f;
        f.Width = 1001;  // rows of 3004 bytes: several per window, one straddling it
        f.Height = height;
        f.BitCount = 24;
        f.Pixels.resize(std::size_t(RowBytes(1001, 24)) * 77);
        for (auto& p : f.Pixels) p = std::uint8_t(g.Next());
        files.push_back(f.Build());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TBitmap fromMemory = Load(files[i]);
        // The codes take an even number of bytes each, so odd sizes such as 513 and 4099 can put
        // the edge of a window between the two bytes of one code, or inside a run's data.
        for (const std::size_t window : {std::size_t(1), std::size_t(512), std::size_t(513), std::size_t(4099),
                                         bmp::StreamWindow}) {
            SCOPED_TRACE("file " + std::to_string(i) + ", window " + std::to_string(window));
            TFileLikeSource source(files[i]);
            TBitmap b;
            bmp::DecodeBmp(source, b, window);
            EXPECT_TRUE(SamePixels(b, fromMemory));
            EXPECT_EQ(b.Palette(), fromMemory.Palette());
            // Files 0 to 3 are the RLE ones. The count is checked only for them and only with the
            // smaller windows, where a stream of this length cannot be fetched in a handful of
            // reads.
            if (i < 4 && window < 1000) { EXPECT_GT(source.Reads, 4) << "read in pieces"; }
        }
    }
}

// The RLE stream is never held whole: reading a file of 4 MiB of codes
// takes windows of the reader's size, not one read of everything.
TEST(BmpRead, CompressedFilesAreReadAWindowAtATime)
{
    BmpFile f;
    f.Width = 4096;
    f.Height = 2048;
    f.BitCount = 8;
    f.Compression = 1;
    f.Palette = Colours(256);
    for (int y = 0; y < 2048; ++y) {
        // A row is 1024 runs of 4 pixels and an end of line, 2050 bytes, and 2048 such rows make
        // just over 4 MiB. The picture has 8 Mi pixels, below the amount an RLE file may claim
        // freely.
        for (int x = 0; x < 4096; x += 4) f.Pixels.insert(f.Pixels.end(), {4, std::uint8_t(x ^ y)});
        f.Pixels.insert(f.Pixels.end(), {0, 0});
    }
    const Bytes file = f.Build();
    TFileLikeSource source(file);
    TBitmap b;
    bmp::DecodeBmp(source, b);
    // Pixel 9 belongs to the run that starts at x = 8, and the top row is the last line of the
    // stream, y = 2047. 8 ^ 2047 is 0x7F7, of which the byte keeps 0xF7.
    EXPECT_EQ(b.ScanLine(0)[9], std::uint8_t(8 ^ 2047));
    // Reads of at most one window each need at least this many calls to cover the file, so a
    // decoder that fetched the whole stream in one go would fall short.
    EXPECT_GE(source.Reads, int(file.size() / bmp::StreamWindow));
}

// The block encoder must write exactly what copying the block into a cell
// picture and saving that writes: for every depth, blocks at every bit
// phase, partial rows, bits outside the masks set in the source (a cell
// keeps them 0), the header rebuilt when the size changes, and the copy by
// colour when the cell's table differs.
TEST(BmpWrite, BlockEncoderWritesWhatACopiedCellWrites)
{
    struct Case {
        const char* name;
        TPixelFormat format;
        std::uint32_t masks[4];  // pfCustom only
        int bits;
    };
    const Case cases[] = {
        {"1 bit", pf1bit, {}, 1},
        {"4 bits", pf4bit, {}, 4},
        {"8 bits", pf8bit, {}, 8},
        {"5-5-5", pf15bit, {}, 16},
        {"5-6-5", pf16bit, {}, 16},
        {"24 bits", pf24bit, {}, 24},
        {"32 bits, top byte unused", pf32bit, {}, 32},
        {"4-4-4 with unused bits", pfCustom, {0x0F00, 0x00F0, 0x000F, 0}, 16},
        {"32 bits with alpha", pfCustom, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 32},
        {"10-10-10", pfCustom, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 32},
    };
    // The left edges modulo 8 are 0, 1, 3, 5, 7, 2, 1 and 6, which at 1 bit are the positions
    // within a byte where copying starts. Of the last block only 7 x 5 pixels lie inside the
    // source, but the file must still be a 10 x 8 picture.
    const TRect blocks[] = {
        {0, 0, 37, 23}, {1, 2, 10, 9}, {3, 0, 4, 1}, {5, 7, 22, 8}, {7, 3, 16, 23},
        {2, 2, 11, 11}, {33, 20, 37, 23}, {30, 18, 40, 26},  // the last one reaches beyond the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap source;
        if (c.format == pfCustom) {
            TPixelLayout l;
            l.BitCount = c.bits;
            l.RedMask = c.masks[0];
            l.GreenMask = c.masks[1];
            l.BlueMask = c.masks[2];
            l.AlphaMask = c.masks[3];
            source.SetContents(pfCustom, l, TPalette(), 37, 23,
                               std::vector<std::uint8_t>(std::size_t(RowBytes(37, c.bits)) * 23));
        } else {
            source.SetPixelFormat(c.format);
            // The table is full for the depth, so each random index that FillRandomRaw can produce
            // has a colour.
            if (c.bits <= 8) source.SetPalette(TestPalette(1 << c.bits));
            source.SetSize(37, 23);
        }
        FillRandomRaw(source, 7u + unsigned(c.bits));
        TBitmap like;  // the cells' format and table, as a batch sets them up
        // The size is 0 x 0 because this picture only carries the format and the table; the size
        // of each file comes from the block passed to Encode.
        if (c.format == pfCustom) like.SetContents(pfCustom, source.Layout(), TPalette(), 0, 0, {});
        else {
            like.SetPixelFormat(c.format);
            like.SetPalette(source.Palette());
        }
        // One encoder serves all the blocks, so anything it keeps from one call to the next is
        // tested as well: after a change of size, nothing of the previous header may remain in the
        // file.
        bmp::TBlockEncoder encoder(source, like);
        TBitmap cell(like);
        cell.Canvas().CopyMode = SRCCOPY;
        for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses every header
            for (const TRect& b : blocks) {
                SCOPED_TRACE(testing::Message() << b.Left << "," << b.Top << " " << b.Width() << "x" << b.Height());
                cell.SetSize(b.Width(), b.Height());
                cell.Canvas().CopyRect(TRect{0, 0, b.Width(), b.Height()}, source.Canvas(), b);
                ASSERT_EQ(encoder.Encode(b), cell.SaveToMemory());
            }
        }
        // Left and right are equal, so the block has no width. It is refused with the same
        // exception that saving an empty bitmap gives.
        EXPECT_THROW(encoder.Encode(TRect{3, 3, 3, 5}), EInvalidGraphic);
    }

    // A cell whose table is another one takes the colours, not the indices.
    TBitmap source;
    source.SetPixelFormat(pf8bit);
    source.SetPalette(TestPalette(256));
    source.SetSize(20, 10);
    FillRandomRaw(source, 3);
    TBitmap like;
    like.SetPixelFormat(pf8bit);
    // Both tables have 256 entries but different colours, so an encoder that compared only the
    // format or the table's length would copy the indices and give the wrong picture.
    like.SetPalette(GreyPalette(256));
    bmp::TBlockEncoder encoder(source, like);
    TBitmap cell(like);
    cell.SetSize(9, 4);
    // The block from 3 to 12 and from 5 to 9 is 9 x 4, exactly the cell's size, so the copy is not
    // stretched and any difference comes from the colours.
    cell.Canvas().CopyRect(TRect{0, 0, 9, 4}, source.Canvas(), TRect{3, 5, 12, 9});
    EXPECT_EQ(encoder.Encode(TRect{3, 5, 12, 9}), cell.SaveToMemory());
}
