// The bitmap object: formats, palette ownership, resizing, conversion.
#include <gtest/gtest.h>

#include "tests/support/Pictures.h"

using namespace testkit;

TEST(Bitmap, NewBitmapIsEmptyDeviceFormatStoredAs32Bits)
{
    TBitmap b;
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Layout().BitCount, 32);
    b.SetSize(2, 1);
    b.Canvas().SetPixel(1, 0, RGB(1, 2, 3));
    EXPECT_EQ(b.Canvas().GetPixel(1, 0), RGB(1, 2, 3));
    // Saved as a plain 32-bit file, which reads back as pf32bit.
    TBitmap back;
    const auto image = b.SaveToMemory();
    back.LoadFromMemory(image.data(), image.size());
    EXPECT_EQ(back.PixelFormat(), pf32bit);
    EXPECT_EQ(back.Canvas().GetPixel(1, 0), RGB(1, 2, 3));
}

TEST(Bitmap, EachBitmapOwnsItsPalette)
{
    TBitmap a;
    a.SetPixelFormat(pf8bit);
    a.SetPalette(GreyPalette(5));
    a.SetSize(3, 2);
    a.ScanLine(0)[1] = 4;

    auto copy = std::make_unique<TBitmap>(a);
    TBitmap assigned;
    assigned.Assign(a);
    EXPECT_EQ(copy->Palette(), a.Palette());
    EXPECT_EQ(assigned.Palette().size(), 5u);

    // Changing or freeing one leaves the others alone.
    copy->SetPalette(GreyPalette(2));
    copy->ScanLine(0)[1] = 0;
    EXPECT_EQ(a.Palette(), GreyPalette(5));
    EXPECT_EQ(a.ScanLine(0)[1], 4);
    copy.reset();
    EXPECT_EQ(a.Palette(), GreyPalette(5));
    EXPECT_EQ(assigned.Palette(), GreyPalette(5));
    EXPECT_EQ(assigned.Canvas().GetPixel(1, 0), a.Canvas().GetPixel(1, 0));

    // The canvas of a copy draws on the copy's own pixels.
    assigned.Canvas().SetPixel(1, 0, clBlack);
    EXPECT_EQ(a.ScanLine(0)[1], 4);
}

TEST(Bitmap, ResizingKeepsFormatPaletteAndSharedPixelsNewPixelsAreZero)
{
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(PixelFormatName(f));
        TBitmap b;
        b.SetPixelFormat(f);
        const TPalette pal = b.Palette();
        b.SetWidth(5);  // width first, as the save commands do
        b.SetHeight(3);
        FillRandomRaw(b, 7);
        const TColor kept = b.Canvas().GetPixel(2, 1);
        b.SetWidth(3);  // shrink, then grow: the cut pixels do not come back
        b.SetSize(9, 4);
        EXPECT_EQ(b.PixelFormat(), f);
        EXPECT_EQ(b.Palette(), pal);
        EXPECT_EQ(b.Canvas().GetPixel(2, 1), kept);
        // Pixels beyond the kept width are raw 0, to the last bit.
        const int bpp = b.Layout().BitCount;
        for (int x = 3; x < 9; ++x) {
            const std::uint8_t* row = b.ScanLine(1);
            const std::uint64_t bit = std::uint64_t(x) * bpp;
            for (int k = 0; k < bpp; ++k) EXPECT_EQ((row[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1, 0) << x;
        }
    }
}

TEST(Bitmap, SizeLimitsAreEnforced)
{
    TBitmap b;
    EXPECT_THROW(b.SetWidth(-1), EInvalidGraphic);
    EXPECT_THROW(b.SetHeight(MaxBitmapSide + 1), EInvalidGraphic);
    // 65536 x 65536 at 32 bits is 16 GiB, over the allocation limit.
    EXPECT_THROW(b.SetSize(MaxBitmapSide, MaxBitmapSide), EInvalidGraphic);
    EXPECT_TRUE(b.Empty());
    EXPECT_THROW(b.ScanLine(0), EInvalidGraphic);
}

TEST(Bitmap, PixelFormat8IsRefusedWithAClearMessage)
{
    TBitmap b;
    try {
        b.SetPixelFormat(pfCustom);
        FAIL() << "pfCustom accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("Pixel format 8"), std::string::npos) << e.what();
    }
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_THROW(b.SetPixelFormat(TPixelFormat(9)), EInvalidGraphic);
}

TEST(Bitmap, ChangingFormatConvertsPixelsByColour)
{
    // Colours every format can hold exactly survive any chain of formats.
    const TColor colours[] = {clBlack, clWhite};
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 1);
    b.Canvas().SetPixel(0, 0, colours[0]);
    b.Canvas().SetPixel(1, 0, colours[1]);
    b.Canvas().SetPixel(2, 0, RGB(250, 10, 10));
    for (TPixelFormat f : {pf32bit, pf16bit, pf15bit, pf8bit, pf4bit, pf24bit, pf1bit, pfDevice}) {
        SCOPED_TRACE(PixelFormatName(f));
        b.SetPixelFormat(f);
        EXPECT_EQ(b.Canvas().GetPixel(0, 0), clBlack);
        EXPECT_EQ(b.Canvas().GetPixel(1, 0), clWhite);
    }

    // Down to a palette: nearest entry of the colour table.
    TBitmap p;
    p.SetPixelFormat(pf24bit);
    p.SetSize(2, 1);
    p.Canvas().SetPixel(0, 0, RGB(250, 10, 10));
    p.Canvas().SetPixel(1, 0, RGB(20, 20, 200));
    p.SetPixelFormat(pf4bit);  // the classic 16 colours
    EXPECT_EQ(p.Canvas().GetPixel(0, 0), clRed);
    EXPECT_EQ(p.Canvas().GetPixel(1, 0), clBlue);
    EXPECT_EQ(p.Palette().size(), 16u);

    // A palette that fits the new depth is kept, with its colours.
    TBitmap q;
    q.SetPixelFormat(pf1bit);
    TPalette two(2);
    two[0].Red = 200;
    two[1].Blue = 100;
    q.SetPalette(two);
    q.SetSize(2, 1);
    q.ScanLine(0)[0] = 0x40;  // pixel 1 -> index 1
    q.SetPixelFormat(pf8bit);
    EXPECT_EQ(q.Palette(), two);
    EXPECT_EQ(q.ScanLine(0)[0], 0);
    EXPECT_EQ(q.ScanLine(0)[1], 1);
}

TEST(Bitmap, PaletteLongerThanTheDepthAllowsIsCut)
{
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetPalette(GreyPalette(5));
    EXPECT_EQ(b.Palette().size(), 2u);
}

TEST(Bitmap, PixelFormatNames)
{
    const std::pair<TPixelFormat, const char*> names[] = {
        {pfDevice, "device-dependent"}, {pf1bit, "1 bit per pixel"}, {pf4bit, "4 bits per pixel"},
        {pf8bit, "8 bits per pixel"},   {pf15bit, "15 bits per pixel"}, {pf16bit, "16 bits per pixel"},
        {pf24bit, "24 bits per pixel"}, {pf32bit, "32 bits per pixel"}, {pfCustom, "other colour masks"}};
    for (const auto& n : names) EXPECT_STREQ(PixelFormatName(n.first), n.second);
}

TEST(Colours, SystemColoursResolveAndAResolverMayOverride)
{
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clGrayText), clGray);
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    SetSystemColorResolver([](TColor c) -> TColor { return c == clWindow ? RGB(1, 2, 3) : c; });
    EXPECT_EQ(ColorToRGB(clWindow), RGB(1, 2, 3));
    EXPECT_EQ(ColorToRGB(clBtnFace), clSilver);  // resolver gave a system colour back: classic value
    SetSystemColorResolver(nullptr);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
}
