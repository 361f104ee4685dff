// The Windows bitmap file codec behind TBitmap's Load/Save calls.
//
// Reader contract: ParseBmpHeader and DecodeBmp throw EBmpError (with its
// kind) for every file they refuse and never read outside the bytes they
// are given; nothing is allocated before the header has been checked
// against the real file size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"

namespace bmp {

// What a file's headers say, after every field was checked.
struct TBmpInfo {
    TPixelFormat Format = pf24bit;
    TPixelLayout Layout;
    TPalette Palette;
    std::int32_t Width = 0, Height = 0;
    bool TopDown = false;
    enum { Raw, Rle8, Rle4 } Compression = Raw;
    std::uint64_t PixelOffset = 0;  // where the pixel data starts in the file
    std::uint64_t RowBytes = 0;     // one stored row, padded to 4 bytes
    std::uint64_t PixelBytes = 0;   // RowBytes * Height
    std::uint64_t DataBytes = 0;    // bytes of pixel data the file holds from PixelOffset on
};

// Thrown by ParseBmpHeader when the headers reach beyond the `avail` bytes
// given (but stay inside the file): the caller reads more and tries again.
struct TNeedMoreData {};

// Parses and checks the headers and the colour table. `data` holds the
// first `avail` bytes of a file of `fileSize` bytes.
TBmpInfo ParseBmpHeader(const std::uint8_t* data, std::size_t avail, std::uint64_t fileSize);

// Decodes the pixels of a whole file in memory; `info` comes from
// ParseBmpHeader over the same bytes. Rows top-down, padded to 4 bytes.
std::vector<std::uint8_t> DecodeBmpPixels(const TBmpInfo& info, const std::uint8_t* data, std::size_t size);

// The file image of a bitmap: 40-byte info header (108 bytes when an alpha
// mask must be stored), masks where the layout needs them, the colour
// table as it is, rows bottom-up padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);

// Writes a whole file in one call. A new name is created exclusively and
// removed again when writing fails; an existing file is replaced through a
// temporary beside it, so a failure keeps it as it was. EFileError with
// the path and the system's reason.
void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace bmp
