// The bitmap object: format, own palette, size and pixel memory. Its file
// calls are in BitmapFiles.cpp, the BMP codec in BmpCodec.cpp.
#include <algorithm>
#include <string>

#include "Graphics.h"
#include "PixelOps.h"

using namespace pixelops;

TBitmap::TBitmap() : FLayout(LayoutOf(pfDevice)), FCanvas(std::make_unique<TCanvas>())
{
    UpdatePaletteColors();
    UpdateSurface();
}

TBitmap::TBitmap(const TBitmap& other)
    : FFormat(other.FFormat), FLayout(other.FLayout), FPalette(other.FPalette), FWidth(other.FWidth),
      FHeight(other.FHeight), FStride(other.FStride), FPixels(other.FPixels), FCanvas(std::make_unique<TCanvas>())
{
    UpdatePaletteColors();
    UpdateSurface();
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    Assign(other);
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TBitmap& other)
{
    if (this == &other) return;
    // Copies first, so a failed allocation leaves this bitmap as it was.
    TPalette palette = other.FPalette;
    std::vector<std::uint8_t> pixels = other.FPixels;
    FFormat = other.FFormat;
    FLayout = other.FLayout;
    FPalette = std::move(palette);
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FStride = other.FStride;
    FPixels = std::move(pixels);
    UpdatePaletteColors();
    UpdateSurface();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format < pfDevice || format > pfCustom) throw EInvalidGraphic("Invalid pixel format " + std::to_string(int(format)));
    if (format == pfCustom)
        throw EInvalidGraphic("Pixel format 8 (other colour masks) cannot be given to a bitmap; "
                              "only formats 0 to 7 can be set");
    if (format == FFormat) return;

    const TPixelLayout layout = LayoutOf(format);
    TPalette palette = FPalette;
    if (IsPalettized(layout.BitCount) && (palette.empty() || palette.size() > (std::size_t(1) << layout.BitCount)))
        palette = DefaultPalette(layout.BitCount);

    const std::uint64_t stride = RowBytesFor(FWidth, layout.BitCount);
    const std::uint64_t total = stride * std::uint64_t(FHeight);
    if (total > MaxBitmapBytes) throw EInvalidGraphic("Bitmap is too large for this pixel format");
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(total));
    if (!Empty()) {
        // Convert by colour through the canvas copy, one to one.
        TPixelSurface to;
        to.Bits = pixels.data();
        to.Stride = std::ptrdiff_t(stride);
        to.Width = FWidth;
        to.Height = FHeight;
        to.Layout = layout;
        to.Palette = &palette;
        TCanvas target(to);
        target.CopyRect(Rect(0, 0, FWidth, FHeight), *FCanvas, Rect(0, 0, FWidth, FHeight));
    }
    FFormat = format;
    FLayout = layout;
    FPalette = std::move(palette);
    FStride = std::ptrdiff_t(stride);
    FPixels = std::move(pixels);
    UpdatePaletteColors();
    UpdateSurface();
}

void TBitmap::SetPalette(const TPalette& palette)
{
    TPalette copy = palette;
    // A colour table has at most one entry per index value.
    if (IsPalettized(FLayout.BitCount) && copy.size() > (std::size_t(1) << FLayout.BitCount))
        copy.resize(std::size_t(1) << FLayout.BitCount);
    FPalette = std::move(copy);
    UpdatePaletteColors();
    UpdateSurface();
}

void TBitmap::SetWidth(std::int32_t w) { Reallocate(w, FHeight); }
void TBitmap::SetHeight(std::int32_t h) { Reallocate(FWidth, h); }
void TBitmap::SetSize(std::int32_t w, std::int32_t h) { Reallocate(w, h); }

void TBitmap::Reallocate(std::int32_t w, std::int32_t h)
{
    if (w == FWidth && h == FHeight) return;
    if (w < 0 || h < 0) throw EInvalidGraphic("Bitmap size cannot be negative");
    if (w > MaxBitmapSide || h > MaxBitmapSide)
        throw EInvalidGraphic("Bitmap sides are limited to " + std::to_string(MaxBitmapSide) + " pixels");
    const int bpp = FLayout.BitCount;
    const std::uint64_t stride = RowBytesFor(w, bpp);
    const std::uint64_t total = stride * std::uint64_t(h);
    if (total > MaxBitmapBytes) throw EInvalidGraphic("Bitmap is too large");

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(total));
    // Keep the pixels both sizes share; everything new is 0.
    const std::int32_t cw = std::min(w, FWidth), ch = std::min(h, FHeight);
    if (cw > 0 && ch > 0) {
        const std::uint64_t bits = std::uint64_t(cw) * std::uint64_t(bpp);
        const std::size_t bytes = std::size_t((bits + 7) / 8);
        const int tail = int(bits % 8);
        for (std::int32_t y = 0; y < ch; ++y) {
            std::uint8_t* d = pixels.data() + std::uint64_t(y) * stride;
            std::memcpy(d, FPixels.data() + std::int64_t(y) * FStride, bytes);
            // Bits of a shared byte beyond the kept width are not kept.
            if (tail) d[bytes - 1] &= std::uint8_t(0xFF << (8 - tail));
        }
    }
    FWidth = w;
    FHeight = h;
    FStride = std::ptrdiff_t(stride);
    FPixels = std::move(pixels);
    UpdateSurface();
}

std::uint8_t* TBitmap::ScanLine(std::int32_t y)
{
    if (y < 0 || y >= FHeight || FWidth == 0) throw EInvalidGraphic("Scan line index out of range");
    return FPixels.data() + std::int64_t(y) * FStride;
}

const std::uint8_t* TBitmap::ScanLine(std::int32_t y) const
{
    if (y < 0 || y >= FHeight || FWidth == 0) throw EInvalidGraphic("Scan line index out of range");
    return FPixels.data() + std::int64_t(y) * FStride;
}

void TBitmap::SetContents(TPixelFormat format, const TPixelLayout& layout, TPalette palette, std::int32_t w,
                          std::int32_t h, std::vector<std::uint8_t> pixels)
{
    switch (layout.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: throw EInvalidGraphic("Invalid bit count " + std::to_string(layout.BitCount));
    }
    if (format < pfDevice || format > pfCustom) throw EInvalidGraphic("Invalid pixel format " + std::to_string(int(format)));
    if (w < 0 || h < 0 || w > MaxBitmapSide || h > MaxBitmapSide) throw EInvalidGraphic("Invalid bitmap size");
    const std::uint64_t stride = RowBytesFor(w, layout.BitCount);
    if (stride * std::uint64_t(h) != pixels.size()) throw EInvalidGraphic("Pixel data does not match the bitmap size");
    if (IsPalettized(layout.BitCount) && palette.size() > (std::size_t(1) << layout.BitCount))
        palette.resize(std::size_t(1) << layout.BitCount);
    FFormat = format;
    FLayout = layout;
    FPalette = std::move(palette);
    FWidth = w;
    FHeight = h;
    FStride = std::ptrdiff_t(stride);
    FPixels = std::move(pixels);
    UpdatePaletteColors();
    UpdateSurface();
}

void TBitmap::UpdatePaletteColors()
{
    // Indices beyond the table read as black, as they do pixel by pixel.
    TPaletteColors& c = FPaletteColors;
    c.Palette = &FPalette;
    const std::size_t n = std::min<std::size_t>(FPalette.size(), 256);
    for (std::size_t i = 0; i < n; ++i) c.Rgb[i] = EntryToXrgb(FPalette[i]);
    std::fill(c.Rgb + n, c.Rgb + 256, 0u);
}

void TBitmap::UpdateSurface()
{
    TPixelSurface s;
    s.Bits = FPixels.empty() ? nullptr : FPixels.data();
    s.Stride = FStride;
    s.Width = FPixels.empty() ? 0 : FWidth;
    s.Height = FPixels.empty() ? 0 : FHeight;
    s.Layout = FLayout;
    s.Palette = &FPalette;
    s.PaletteColors = &FPaletteColors;
    FCanvas->SetSurface(s);
}
