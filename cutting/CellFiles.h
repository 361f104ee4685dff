// Cells as files of either kind the cutting knows: the source picture as
// its file holds it (a bitmap, or a PNG picture kept at its own colour
// type, depth, palette and transparency), and the cell encoder that turns
// a block of it into a cell file, in the source's format or converted to
// the other one where that loses nothing. The window keeps to bitmaps
// (BatchCut); morsela-cut cuts both through this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cutting/Cutting.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PngCodec.h"

enum TCellFileFormat { cffBmp, cffPng };

// ".bmp" or ".png".
const char* CellFileExtension(TCellFileFormat format);
// "BMP" or "PNG".
const char* CellFileFormatName(TCellFileFormat format);

// A picture as read from its file; Format says which member holds it.
struct TSourcePicture {
    TCellFileFormat Format = cffBmp;
    TBitmap Bitmap;
    png::TPngPicture Png;

    std::int32_t Width() const { return Format == cffPng ? Png.Width : Bitmap.Width(); }
    std::int32_t Height() const { return Format == cffPng ? Png.Height : Bitmap.Height(); }
};

// Reads a file whole and decodes it by its first bytes (the PNG signature,
// else a bitmap). Errors of the file (EFileError) and of the codecs
// (EBmpError, png::EPngError) propagate; out is then unchanged.
void LoadSourcePicture(const std::string& path, TSourcePicture& out);

// Empty when cells of source can be written as `format` keeping every
// pixel, the colour table and the transparency; else why not.
std::string WhyNotWritable(const TSourcePicture& source, TCellFileFormat format);

// Makes cell files from blocks of one source in one format. Refuses at
// construction (ECutError, with WhyNotWritable's reason) a conversion that
// would lose something. Each writer has its own; the source is only read.
class TCellEncoder {
public:
    TCellEncoder(const TSourcePicture& source, TCellFileFormat format, int pngLevel = png::DefaultPngLevel);
    TCellFileFormat Format() const { return FFormat; }
    // The file image of block (inside the source); valid until the next call.
    const std::vector<std::uint8_t>& Encode(const TRect& block);

private:
    const TSourcePicture& FSource;
    TCellFileFormat FFormat;
    int FLevel;
    TBitmap FCell;               // bitmap cells
    bool FCellReady = false;
    png::TPngPicture FPngCell;   // PNG cells, and a PNG block on its way to BMP
    std::vector<std::uint8_t> FBytes;
};

// The batch cut in any format: every cell of a cols x rows grid of cellW x
// cellH cells, row by row, as BatchFileName(dir, prefix, n) with the
// format's extension, each file written as soon as it is encoded and
// replacing any file of that name. Guards and failures as BatchCut's; a
// conversion that would lose something is refused (ECutError) before any
// file is written.
void BatchCutFiles(const TSourcePicture& source, TCellFileFormat format, std::int32_t cellW, std::int32_t cellH,
                   std::int32_t cols, std::int32_t rows, const std::string& dir, const std::string& prefix,
                   const TCutProgress& progress = {});

// The cell file title and name for cell n: BatchFileTitle and
// BatchFileName with the format's extension.
std::string CellFileTitle(const std::string& prefix, std::int64_t n, TCellFileFormat format);
std::string CellFileName(const std::string& dir, const std::string& prefix, std::int64_t n, TCellFileFormat format);

// Writes a whole file crash-safely (the file module's writer).
void WriteCellFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
