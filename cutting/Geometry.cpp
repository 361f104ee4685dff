#include "cutting/Geometry.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Counts follow the same rule as cell sides.
std::int32_t AtLeastOne(std::int32_t v) { return CellSide(v); }
std::int32_t NotNegative(std::int32_t v) { return v < 0 ? 0 : v; }

std::int32_t Saturate(std::int64_t v)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

TGridRect Normalised(TGridRect r)
{
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
}

}  // namespace

std::int32_t CellSide(std::int32_t value) { return value < 1 ? 1 : value; }

std::int32_t MaxCellSide(std::int32_t side) { return CellSide(side); }

std::int32_t MaxGridCount(std::int32_t side) { return CellSide(side); }

std::int32_t ClampGridCount(std::int32_t side, std::int32_t count)
{
    return std::clamp(count, std::int32_t{1}, MaxGridCount(side));
}

std::int32_t GridCountEditorBound(std::int32_t side) { return std::max<std::int32_t>(1, side / 4); }

TRect CellBlock(std::int32_t i, std::int32_t j, std::int32_t cellW, std::int32_t cellH)
{
    const std::int64_t w = AtLeastOne(cellW), h = AtLeastOne(cellH);
    return TRect{Saturate(i * w), Saturate(j * h), Saturate((std::int64_t{i} + 1) * w),
                 Saturate((std::int64_t{j} + 1) * h)};
}

TRect SelectionBlock(const TGridRect& sel, std::int32_t cellW, std::int32_t cellH)
{
    const TGridRect r = Normalised(sel);
    const std::int64_t w = AtLeastOne(cellW), h = AtLeastOne(cellH);
    return TRect{Saturate(r.Left * w), Saturate(r.Top * h), Saturate((std::int64_t{r.Right} + 1) * w),
                 Saturate((std::int64_t{r.Bottom} + 1) * h)};
}

TRect SelectionOutputRect(const TGridRect& sel, std::int32_t cellW, std::int32_t cellH)
{
    const TGridRect r = Normalised(sel);
    const std::int64_t w = AtLeastOne(cellW), h = AtLeastOne(cellH);
    const std::int64_t cols = std::int64_t{r.Right} - r.Left + 1;
    const std::int64_t rows = std::int64_t{r.Bottom} - r.Top + 1;
    return TRect{0, 0, Saturate(cols * w), Saturate(rows * h)};
}

std::int32_t GridCount(std::int32_t side, std::int32_t cell)
{
    return std::max<std::int32_t>(1, NotNegative(side) / AtLeastOne(cell));
}

std::int32_t Leftover(std::int32_t side, std::int32_t cell)
{
    const std::int64_t covered = std::int64_t{GridCount(side, cell)} * AtLeastOne(cell);
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, NotNegative(side) - covered));
}

std::int64_t CellNumber(std::int32_t i, std::int32_t j, std::int32_t cols)
{
    return std::int64_t{j} * cols + i;
}

std::int64_t LastCellNumber(std::int32_t cols, std::int32_t rows)
{
    return std::int64_t{cols} * rows - 1;
}

std::int32_t ProposedCellSide(std::int32_t side)
{
    if (side < 1) return 1;
    std::int32_t cell = MaxProposedCellSide;
    while (side % cell != 0) --cell;  // ends at 1 at the latest
    return cell;
}

std::int32_t CellSideFromCount(std::int32_t side, std::int32_t count)
{
    return AtLeastOne(NotNegative(side) / AtLeastOne(count));
}
