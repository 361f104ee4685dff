#include "cutting/Sheet.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cutting/CutError.h"
#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "platform/graphics/PixelOps.h"

namespace {

std::int64_t AtLeast(std::int64_t v, std::int64_t lo) { return v < lo ? lo : v; }

std::int32_t Saturate(std::int64_t v)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

int DecimalDigits(std::int64_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

// n in decimal, zero-padded to width, appended to out.
void AppendPadded(std::string& out, std::int64_t n, int width)
{
    char buf[24];
    const char* end = std::to_chars(buf, buf + sizeof buf, n < 0 ? 0 : n).ptr;
    const int len = static_cast<int>(end - buf);
    if (len < width) out.append(static_cast<std::size_t>(width - len), '0');
    out.append(buf, static_cast<std::size_t>(len));
}

// 0xRRGGBB of a platform colour.
std::uint32_t Rrggbb(TColor c)
{
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace

std::int32_t SheetCount(std::int32_t side, std::int32_t cell, std::int32_t margin, std::int32_t spacing,
                        bool keepPartial)
{
    const std::int64_t c = CellSide(cell), m = AtLeast(margin, 0), s = AtLeast(spacing, 0);
    const std::int64_t avail = AtLeast(side, 0) - m;
    if (avail <= 0) return 0;
    std::int64_t count = avail >= c ? (avail - c) / (c + s) + 1 : 0;
    if (keepPartial && m + count * (c + s) < side) ++count;
    return Saturate(count);
}

TSheetGrid SheetGrid(const TSheetCut& cut, std::int32_t picW, std::int32_t picH)
{
    return TSheetGrid{SheetCount(picW, cut.CellW, cut.MarginX, cut.SpacingX, cut.KeepPartial),
                      SheetCount(picH, cut.CellH, cut.MarginY, cut.SpacingY, cut.KeepPartial)};
}

namespace {

// Pixels of a side after its last whole cell, less the closing border.
std::int32_t SideLeftover(std::int32_t side, std::int32_t cell, std::int32_t margin, std::int32_t spacing)
{
    const std::int64_t n = SheetCount(side, cell, margin, spacing, false);
    if (n == 0) return 0;
    const std::int64_t end = std::int64_t{AtLeast(margin, 0)} + n * CellSide(cell) + (n - 1) * AtLeast(spacing, 0);
    const std::int64_t left = std::int64_t{side} - end;
    return static_cast<std::int32_t>(left - std::min<std::int64_t>(left, AtLeast(margin, 0)));
}

}  // namespace

TSheetPartial SheetPartial(const TSheetCut& cut, std::int32_t picW, std::int32_t picH)
{
    TSheetPartial p;
    if (!cut.KeepPartial) return p;
    p.Column = SheetCount(picW, cut.CellW, cut.MarginX, cut.SpacingX, true) >
               SheetCount(picW, cut.CellW, cut.MarginX, cut.SpacingX, false);
    p.Row = SheetCount(picH, cut.CellH, cut.MarginY, cut.SpacingY, true) >
            SheetCount(picH, cut.CellH, cut.MarginY, cut.SpacingY, false);
    return p;
}

TSheetLeftover SheetLeftover(const TSheetCut& cut, std::int32_t picW, std::int32_t picH)
{
    const TSheetPartial partial = SheetPartial(cut, picW, picH);
    TSheetLeftover l;
    if (!partial.Column) l.Right = SideLeftover(picW, cut.CellW, cut.MarginX, cut.SpacingX);
    if (!partial.Row) l.Bottom = SideLeftover(picH, cut.CellH, cut.MarginY, cut.SpacingY);
    return l;
}

std::string LeftoverText(const TSheetLeftover& l)
{
    const std::string px = " not in any cell";
    if (l.Right > 0 && l.Bottom > 0)
        return std::to_string(l.Right) + " x " + std::to_string(l.Bottom) + " pixels at the right and bottom" + px;
    if (l.Right > 0) return std::to_string(l.Right) + (l.Right == 1 ? " pixel" : " pixels") + " at the right" + px;
    if (l.Bottom > 0) return std::to_string(l.Bottom) + (l.Bottom == 1 ? " pixel" : " pixels") + " at the bottom" + px;
    return "";
}

TRect SheetCellBlock(const TSheetCut& cut, std::int32_t picW, std::int32_t picH, std::int32_t i, std::int32_t j)
{
    const std::int64_t cw = CellSide(cut.CellW), ch = CellSide(cut.CellH);
    const std::int64_t x = AtLeast(cut.MarginX, 0) + i * (cw + AtLeast(cut.SpacingX, 0));
    const std::int64_t y = AtLeast(cut.MarginY, 0) + j * (ch + AtLeast(cut.SpacingY, 0));
    const std::int64_t right = std::max(x, std::min<std::int64_t>(x + cw, picW));
    const std::int64_t bottom = std::max(y, std::min<std::int64_t>(y + ch, picH));
    return TRect{Saturate(x), Saturate(y), Saturate(right), Saturate(bottom)};
}

std::int32_t SheetCellSideFromCount(std::int32_t side, std::int32_t count, std::int32_t margin, std::int32_t spacing)
{
    const std::int64_t n = AtLeast(count, 1);
    const std::int64_t rest = AtLeast(side, 0) - AtLeast(margin, 0) - (n - 1) * AtLeast(spacing, 0);
    return CellSide(Saturate(rest / n));
}

TCellNamer::TCellNamer(TNameScheme scheme, const std::string& prefix, TSheetGrid grid, const char* extension)
    : FScheme(scheme), FPrefix(scheme == nsHex ? BatchPrefix(prefix) : prefix), FGrid(grid), FExtension(extension)
{
    FCut = FPrefix.size() != prefix.size();
    FNumberDigits = DecimalDigits(std::max<std::int64_t>(0, grid.Cells() - 1));
    FRowDigits = DecimalDigits(std::max(0, grid.Rows - 1));
    FColDigits = DecimalDigits(std::max(0, grid.Cols - 1));
}

std::string TCellNamer::Title(std::int32_t i, std::int32_t j) const
{
    std::string out;
    AppendTitle(out, i, j);
    return out;
}

void TCellNamer::AppendTitle(std::string& out, std::int32_t i, std::int32_t j) const
{
    const std::int64_t n = CellNumber(i, j, FGrid.Cols);
    out += FPrefix;
    switch (FScheme) {
    case nsHex: AppendHexCellNumber(out, n); break;
    case nsDecimal: AppendPadded(out, n, FNumberDigits); break;
    case nsRowCol:
        out += 'r';
        AppendPadded(out, j, FRowDigits);
        out += 'c';
        AppendPadded(out, i, FColDigits);
        break;
    }
    out += FExtension;
}

std::string TCellNamer::ReservedNameProblem() const
{
    // A device's name is at most 5 bytes before the first dot (COM and a
    // two-byte superscript). With a dot in the prefix every name has the
    // prefix's part before it there, so the first name speaks for all;
    // else that part is the prefix and the number, never shorter from one
    // cell to the next, so the names past the first long one need no look.
    const bool dotInPrefix = FPrefix.find('.') != std::string::npos;
    std::string title;
    for (std::int64_t n = 0; n < FGrid.Cells(); ++n) {
        title.clear();
        AppendTitle(title, static_cast<std::int32_t>(n % FGrid.Cols), static_cast<std::int32_t>(n / FGrid.Cols));
        if (std::string problem = ::ReservedNameProblem(title); !problem.empty()) return problem;
        if (dotInPrefix || title.find('.') > 5) break;
    }
    return {};
}

TBackground DefaultBackground(const TBitmap& picture)
{
    const TPixelLayout& l = picture.Layout();
    if (l.BitCount > 8 && l.AlphaMask != 0) return TBackground{TBackground::Transparent, 0};
    if (picture.Empty()) return TBackground{TBackground::Raw, 0};
    const std::uint32_t raw = pixelops::ReadRaw(picture.ScanLine(0), l.BitCount, 0);
    return TBackground{l.BitCount <= 8 ? TBackground::Index : TBackground::Raw, raw};
}

TEmptyTest::TEmptyTest(const TBitmap& picture, const TBackground& background)
    : FPicture(picture), FBackground(background), FBits(picture.Layout().BitCount)
{
    const TPixelLayout& l = picture.Layout();
    const bool palettized = FBits <= 8;
    switch (background.Kind) {
    case TBackground::Index:
        if (!palettized)
            throw ECutError("A background index needs a picture with a colour table; this one has " +
                            std::to_string(FBits) + " bits per pixel (give a colour, #RRGGBB)");
        if (background.Value >= picture.Palette().size())
            throw ECutError("Background index " + std::to_string(background.Value) + " is not in the colour table (" +
                            std::to_string(picture.Palette().size()) + " colours)");
        FTable[background.Value] = true;
        break;
    case TBackground::Colour:
        if (palettized) {
            const TPalette& p = picture.Palette();
            for (std::size_t k = 0; k < p.size() && k < 256; ++k)
                FTable[k] = ((std::uint32_t(p[k].Red) << 16) | (std::uint32_t(p[k].Green) << 8) | p[k].Blue) ==
                            (background.Value & 0xFFFFFFu);
        }
        break;
    case TBackground::Raw:
        if (palettized) {
            if (background.Value < 256) FTable[background.Value] = true;
        } else {
            FMask = (l.RedMask | l.GreenMask | l.BlueMask | l.AlphaMask);
            if (FMask == 0) FMask = FBits == 16 ? 0x7FFFu : 0xFFFFFFu;
            FValue = background.Value & FMask;
        }
        break;
    case TBackground::Transparent:
        if (palettized || l.AlphaMask == 0)
            throw ECutError("The picture has no alpha channel, so no pixel is transparent (give --background)");
        FMask = l.AlphaMask;
        FValue = 0;
        break;
    }
}

bool TEmptyTest::Empty(const TRect& block) const
{
    const std::int32_t x0 = std::max(0, block.Left), y0 = std::max(0, block.Top);
    const std::int32_t x1 = std::min(FPicture.Width(), block.Right), y1 = std::min(FPicture.Height(), block.Bottom);
    if (FBits > 8 && FBackground.Kind == TBackground::Colour) {
        // By colour: masks of any width convert as the canvas converts them.
        const std::uint32_t want = FBackground.Value & 0xFFFFFFu;
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                if (Rrggbb(FPicture.Canvas().GetPixel(x, y)) != want) return false;
        return true;
    }
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = FPicture.ScanLine(y);
        if (FBits == 8) {
            for (std::int32_t x = x0; x < x1; ++x)
                if (!FTable[row[x]]) return false;
        } else if (FBits < 8) {
            for (std::int32_t x = x0; x < x1; ++x)
                if (!FTable[pixelops::ReadRaw(row, FBits, x)]) return false;
        } else {
            for (std::int32_t x = x0; x < x1; ++x)
                if ((pixelops::ReadRaw(row, FBits, x) & FMask) != FValue) return false;
        }
    }
    return true;
}
