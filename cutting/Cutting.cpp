#include "cutting/Cutting.h"

#include "cutting/Geometry.h"
#include "platform/graphics/Files.h"

void SetupOutputPicture(TBitmap& picture, const TBitmap& source)
{
    // Format first: setting a format may rebuild the palette.
    picture.SetPixelFormat(source.PixelFormat());
    picture.SetPalette(source.Palette());
}

void CopySelectionBlock(TBitmap& picture, TBitmap& source, const TGridRect& sel, std::int32_t cellW,
                        std::int32_t cellH)
{
    const TRect out = SelectionOutputRect(sel, cellW, cellH);
    picture.SetWidth(out.Right);
    picture.SetHeight(out.Bottom);
    picture.Canvas().CopyMode = SRCCOPY;
    picture.Canvas().CopyRect(out, source.Canvas(), SelectionBlock(sel, cellW, cellH));
}

TBitmap SelectionPicture(TBitmap& source, const TGridRect& sel, std::int32_t cellW, std::int32_t cellH)
{
    TBitmap picture;
    SetupOutputPicture(picture, source);
    CopySelectionBlock(picture, source, sel, cellW, cellH);
    return picture;
}

void BatchCut(TBitmap& source, std::int32_t cellW, std::int32_t cellH, std::int32_t cols, std::int32_t rows,
              const std::string& dir, const std::string& prefix, const TCutProgress& progress)
{
    if (const std::string problem = PrefixProblem(prefix); !problem.empty())
        throw ECutError("The prefix \"" + prefix + "\" cannot start a file name: " + problem);
    cellW = CellSide(cellW);
    cellH = CellSide(cellH);
    if (cols < 0 || rows < 0)
        throw ECutError("Grid size " + std::to_string(cols) + "x" + std::to_string(rows) + " is negative");
    // Hex digits never spell a device's name and a dot in the prefix gives
    // every name the same part before it, so the first name speaks for all.
    if (const std::string problem = ReservedNameProblem(BatchFileTitle(prefix, 0)); cols > 0 && rows > 0 && !problem.empty())
        throw ECutError(problem);

    TBitmap cell;
    SetupOutputPicture(cell, source);
    cell.SetWidth(cellW);
    cell.SetHeight(cellH);
    cell.Canvas().CopyMode = SRCCOPY;

    const std::string folder = WithTrailingSeparator(dir);
    const TRect whole{0, 0, cellW, cellH};
    const std::int64_t total = std::int64_t{cols} * rows;
    std::int64_t done = 0;
    std::string name;
    // One writer for the whole batch: it learns whether the names exist
    // already and spends the fewest system calls per cell for it.
    files::TFileWriter writer;
    for (std::int32_t j = 0; j < rows; ++j) {
        for (std::int32_t i = 0; i < cols; ++i) {
            cell.Canvas().CopyRect(whole, source.Canvas(), CellBlock(i, j, cellW, cellH));
            name.assign(folder).append(BatchFileTitle(prefix, CellNumber(i, j, cols)));
            cell.SaveToFile(name, writer);
            ++done;
            if (progress) progress(done, total);
        }
    }
}
