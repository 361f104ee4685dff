// Empty cells of PNG sources: each background kind against each colour
// type, on a picture whose left half is background and right half not.
#include <gtest/gtest.h>

#include <functional>

#include "cutting/CellFiles.h"

using namespace png;

namespace {

// A 4 x 2 picture of the given kind; fill(x, y, pixel bytes or value).
TSourcePicture Picture(TPngColorType type, int depth, const std::function<void(TPngPicture&)>& fill)
{
    TSourcePicture s;
    s.Format = cffPng;
    TPngFormat f;
    f.ColorType = type;
    f.BitDepth = depth;
    // Entry i is (i * 0x40, 0x10, 0x20), so entry 1 is 0x401020, the colour one case below looks
    // up. There are four entries at each depth, which makes index 4 the first one out of range.
    if (type == ctIndexed)
        for (int i = 0; i < 4; ++i) f.Palette.push_back(TPngRgb{std::uint8_t(i * 0x40), 0x10, 0x20});
    // The cases set only some of the pixels and count on the rest being zero after this call.
    s.Png.Reset(f, 4, 2);
    fill(s.Png);
    return s;
}

// Sets pixel x of every row to the sub-byte value v.
void SetSmall(TPngPicture& p, int x, unsigned v)
{
    const int d = p.Format.BitDepth;
    for (int y = 0; y < p.Height; ++y) {
        std::uint8_t& b = p.Row(y)[x * d / 8];
        // The leftmost pixel sits in the highest bits of its byte. At depth 2, x = 2 lies in byte
        // 0 with shift 8 - 2 - 4 = 2, so the mask is 0x0C. The value v must fit the depth, or it
        // would spill into the neighbouring pixel.
        const int shift = 8 - d - x * d % 8;
        b = std::uint8_t((b & ~(((1u << d) - 1u) << shift)) | (v << shift));
    }
}

// Sets pixel x of every row. The length of the list is taken as the pixel size, so it must hold
// one whole pixel: six bytes for 16-bit RGB, which puts x = 2 at offset 12.
void SetBytes(TPngPicture& p, int x, std::initializer_list<std::uint8_t> bytes)
{
    for (int y = 0; y < p.Height; ++y) {
        std::uint8_t* px = p.Row(y) + std::size_t(x) * bytes.size();
        for (std::uint8_t b : bytes) *px++ = b;
    }
}

}  // namespace

TEST(PngEmptyCells, EachBackgroundKindOnEachColourType)
{
    // Right and bottom edges are exclusive: columns 0 and 1 against columns 2 and 3.
    const TRect left = Rect(0, 0, 2, 2), right = Rect(2, 0, 4, 2);
    struct Case {
        const char* name;
        TSourcePicture source;
        std::optional<TBackground> background;  // none: the default
    };
    const TBackground transparent{TBackground::Transparent, 0};
    std::vector<Case> cases;
    {
        auto s = Picture(ctIndexed, 2, [](TPngPicture& p) { SetSmall(p, 2, 1); SetSmall(p, 3, 2); });
        // The alpha table may be shorter than the palette; entry 2, used by pixel 3, is past its
        // end and therefore opaque.
        s.Png.Format.PaletteAlpha = {0, 255};
        cases.push_back({"indexed with tRNS, default: transparent entry 0", s, std::nullopt});
    }
    // The left half holds index 3 rather than 0, so a default fixed at index 0 would fail here.
    cases.push_back({"indexed, default: the top-left index",
                     Picture(ctIndexed, 4, [](TPngPicture& p) { SetSmall(p, 0, 3); SetSmall(p, 1, 3); SetSmall(p, 3, 1); }),
                     std::nullopt});
    cases.push_back({"indexed, index 2", Picture(ctIndexed, 8, [](TPngPicture& p) {
                         SetBytes(p, 0, {2}); SetBytes(p, 1, {2}); SetBytes(p, 2, {1});
                     }), TBackground{TBackground::Index, 2}});
    cases.push_back({"indexed, a palette colour", Picture(ctIndexed, 8, [](TPngPicture& p) {
                         SetBytes(p, 0, {1}); SetBytes(p, 1, {1});
                     }), TBackground{TBackground::Colour, 0x401020}});
    // A 4-bit grey widens by 17: sample 8 is 8 * 17 = 136 = 0x88, while sample 7 is 0x77.
    cases.push_back({"grey 4, a grey it holds", Picture(ctGrey, 4, [](TPngPicture& p) {
                         SetSmall(p, 0, 8); SetSmall(p, 1, 8); SetSmall(p, 2, 7);
                     }), TBackground{TBackground::Colour, 0x888888}});
    cases.push_back({"grey 16, a grey it holds", Picture(ctGrey, 16, [](TPngPicture& p) {
                         SetBytes(p, 0, {0x88, 0x88}); SetBytes(p, 1, {0x88, 0x88}); SetBytes(p, 2, {0x88, 0x87});
                     }), TBackground{TBackground::Colour, 0x888888}});
    cases.push_back({"RGB 8, a colour", Picture(ctRgb, 8, [](TPngPicture& p) {
                         SetBytes(p, 0, {1, 2, 3}); SetBytes(p, 1, {1, 2, 3}); SetBytes(p, 3, {1, 2, 4});
                     }), TBackground{TBackground::Colour, 0x010203}});
    cases.push_back({"RGB 16, default: the whole top-left pixel", Picture(ctRgb, 16, [](TPngPicture& p) {
                         SetBytes(p, 0, {9, 9, 9, 9, 9, 9}); SetBytes(p, 1, {9, 9, 9, 9, 9, 9});
                         SetBytes(p, 2, {9, 9, 9, 9, 9, 8});  // differs in the lowest bits only
                     }), std::nullopt});
    // Pixel 3 stays at alpha 0, so pixel 2 with alpha 1 is all that keeps the right half from
    // being empty.
    cases.push_back({"grey with alpha 8, default: alpha 0 whatever the grey", Picture(ctGreyAlpha, 8, [](TPngPicture& p) {
                         SetBytes(p, 0, {7, 0}); SetBytes(p, 1, {200, 0}); SetBytes(p, 2, {7, 1});
                     }), std::nullopt});
    // Only the lowest bit of pixel 3's 16-bit alpha is set, which must already count as not empty.
    cases.push_back({"RGBA 16, transparent", Picture(ctRgba, 16, [](TPngPicture& p) {
                         SetBytes(p, 3, {0, 0, 0, 0, 0, 0, 0, 1});
                     }), transparent});
    {
        auto s = Picture(ctRgb, 8, [](TPngPicture& p) { SetBytes(p, 0, {5, 6, 7}); SetBytes(p, 1, {5, 6, 7}); });
        s.Png.Format.HasColorKey = true;
        s.Png.Format.KeyRed = 5, s.Png.Format.KeyGreen = 6, s.Png.Format.KeyBlue = 7;
        cases.push_back({"RGB with a transparent colour, default", s, std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default is worked out from the source itself, so it follows the palette alpha or
        // colour key set above.
        const TSourceEmptyTest test(c.source, c.background.value_or(DefaultSourceBackground(c.source)));
        EXPECT_TRUE(test.Empty(left));
        EXPECT_FALSE(test.Empty(right));
    }

    // A colour the depth cannot hold matches nothing; backgrounds the
    // picture cannot have are refused.
    const auto grey = Picture(ctGrey, 4, [](TPngPicture&) {});
    // Greys of 4 bits are multiples of 0x11, so 0x80 falls between 0x77 and 0x88. That is no
    // error: the test is built and finds nothing empty.
    EXPECT_FALSE(TSourceEmptyTest(grey, TBackground{TBackground::Colour, 0x808080}).Empty(left));
    // The constructor itself throws: this grey picture has neither alpha nor a colour key, and no
    // palette for the index asked for next.
    EXPECT_THROW(TSourceEmptyTest(grey, transparent), ECutError);
    EXPECT_THROW(TSourceEmptyTest(grey, TBackground{TBackground::Index, 0}), ECutError);
    const auto indexed = Picture(ctIndexed, 2, [](TPngPicture&) {});
    EXPECT_THROW(TSourceEmptyTest(indexed, TBackground{TBackground::Index, 4}), ECutError);
}
