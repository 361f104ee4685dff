// Cells as files of either kind the cutting knows: the source picture as
// its file holds it (a bitmap, or a PNG picture kept at its own colour
// type, depth, palette and transparency), and the cell encoder that turns
// a block of it into a cell file, in the source's format or converted to
// the other one where that loses nothing, and the empty-cell test for
// either. The cutting engine (CutJob.h) writes every cell through this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutting/CutError.h"
#include "cutting/Sheet.h"
#include "platform/graphics/BmpCodec.h"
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

// A file whose first bytes announce a picture format that is neither BMP
// nor PNG (OtherPictureFormat); Format names it.
class EOtherPictureFormat : public Exception {
public:
    explicit EOtherPictureFormat(const std::string& format)
        : Exception("a " + format + " file; only BMP and PNG are read"), Format(format) {}
    std::string Format;
};

// A source as the cells see it, without a copy: a TSourcePicture, or a
// bitmap as the window holds it. The picture must outlive the view.
struct TSourceView {
    TSourceView(const TSourcePicture& source);  // NOLINT: a picture is a view of itself
    TSourceView(const TBitmap& bitmap);         // NOLINT: so is a bitmap
    TCellFileFormat Format;
    const TBitmap& Bitmap;
    const png::TPngPicture& Png;

    std::int32_t Width() const { return Format == cffPng ? Png.Width : Bitmap.Width(); }
    std::int32_t Height() const { return Format == cffPng ? Png.Height : Bitmap.Height(); }
};

// Reads a file whole and decodes it by its first bytes (the PNG signature,
// else a bitmap). Errors of the file (EFileError) and of the codecs
// (EBmpError, png::EPngError) propagate, and EOtherPictureFormat for a
// JPEG, GIF, WebP, TIFF or QOI file; out is then unchanged.
void LoadSourcePicture(const std::string& path, TSourcePicture& out);
// The same from bytes already at hand (a sheet piped to standard input).
void LoadSourcePicture(TByteSource& bytes, TSourcePicture& out);

// Empty when cells of source can be written as `format` keeping every
// pixel, the colour table and the transparency; else why not.
std::string WhyNotWritable(const TSourceView& source, TCellFileFormat format);

// What a picture file's header says, read without its pixels (the BMP
// headers and colour table; the PNG chunks before the image data), so that
// what the header already rules out is refused before the work.
struct TSourceHeader {
    TCellFileFormat Format = cffBmp;
    bmp::TBmpInfo Bmp;
    png::TPngHeader Png;
};
// EFileError, EBmpError, png::EPngError as LoadSourcePicture.
TSourceHeader ReadSourceHeader(const std::string& path);
// WhyNotWritable as far as the header tells: empty leaves only what the
// pixels decide (a BMP pixel index beyond its colour table).
std::string WhyNotWritable(const TSourceHeader& source, TCellFileFormat format);

// Makes cell files from blocks of one source in one format. Refuses at
// construction (ECutError, with WhyNotWritable's reason) a conversion that
// would lose something. Each writer has its own; the source is only read.
class TCellEncoder {
public:
    TCellEncoder(const TSourceView& source, TCellFileFormat format, int pngLevel = png::DefaultPngLevel);
    TCellFileFormat Format() const { return FFormat; }
    // The file image of block (inside the source); valid until the next call.
    const std::vector<std::uint8_t>& Encode(const TRect& block);

private:
    TSourceView FSource;
    TCellFileFormat FFormat;
    TBitmap FCell;               // a PNG block on its way to BMP
    std::optional<bmp::TBlockEncoder> FBlocks;  // bitmap cells of a bitmap
    png::TPngPicture FPngCell;   // PNG cells, and a PNG block on its way to BMP
    png::TPngWriter FPngWriter;
    std::vector<std::uint8_t> FBytes;
};

// Writes a whole file crash-safely (the file module's writer).
void WriteCellFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The background of --skip-empty when none is given: a bitmap's as
// DefaultBackground says; for a PNG, fully transparent where it has an
// alpha channel or tRNS, else its top-left pixel (an index where it is
// indexed, else its raw samples: Raw with Value 0 then stands for the
// top-left pixel whatever its depth).
TBackground DefaultSourceBackground(const TSourceView& source);

// TEmptyTest for either kind of source. On a PNG: Index compares palette
// indices; Colour the colour samples (alpha not counted), exactly, so a
// colour the picture's depth cannot hold matches nothing; Raw the whole
// pixel's bits; Transparent an alpha of 0 (alpha channel or tRNS entry)
// or the tRNS colour. ECutError as TEmptyTest for what the picture cannot
// have. The source must outlive it; Empty only reads.
class TSourceEmptyTest {
public:
    TSourceEmptyTest(const TSourceView& source, const TBackground& background);
    bool Empty(const TRect& block) const;

private:
    TSourceView FSource;
    std::unique_ptr<TEmptyTest> FBitmapTest;
    enum { ByTable, ByBytes, ByNothing } FMode = ByBytes;
    bool FTable[256] = {};            // pixels below 8 bits and indexed: the values that are background
    std::vector<std::uint8_t> FWant;  // ByBytes: each compared byte of a pixel...
    std::vector<std::uint8_t> FMask;  // ...under this mask
};
