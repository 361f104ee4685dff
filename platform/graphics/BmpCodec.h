// The Windows bitmap codec: bytes to pictures and back. It never touches a
// file; it reads through a TByteSource (memory, or a file opened by the
// file module) and writes into memory.
//
// Reader contract: every function that reads throws EBmpError (with its
// kind) for every file it refuses and never reads outside the bytes it is
// given; nothing is allocated before the headers have been checked against
// the real size of the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Graphics.h"

namespace bmp {

// The limits of the reader, beside MaxBitmapSide and MaxBitmapBytes:
//
// Headers, masks and the colour table that we keep all lie within the
// first HeaderBytes of a file (14 + 124 + 16 + 256 * 4 at most).
constexpr std::size_t HeaderBytes = 4096;
// A compressed (RLE) picture may have at most RleFreePixels pixels plus
// RlePixelsPerByte for each byte of its stream. One run code of two bytes
// yields at most 255 pixels, so a stream of runs never comes near; only
// end-of-line and delta codes skip more, and a small file claiming a huge
// picture (megabytes of end-of-line codes for 65536 x 65536) is refused as
// damaged instead of making us allocate gigabytes. The free part lets a
// nearly blank picture of 4096 x 4096 be stored as end-of-line codes.
constexpr std::uint64_t RleFreePixels = std::uint64_t(1) << 24;
constexpr std::uint64_t RlePixelsPerByte = 128;
// A compressed stream is read in pieces of this many bytes, so the stream
// and the picture never need their full sizes at once.
constexpr std::size_t StreamWindow = std::size_t(1) << 20;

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
// Never thrown when avail covers HeaderBytes or the whole file.
struct TNeedMoreData {};

// Parses and checks the headers and the colour table. `data` holds the
// first `avail` bytes of a file of `fileSize` bytes.
TBmpInfo ParseBmpHeader(const std::uint8_t* data, std::size_t avail, std::uint64_t fileSize);

// The same on a source: reads its first HeaderBytes.
TBmpInfo ReadBmpHeader(TByteSource& source);

// Decodes the pixels; `info` comes from the headers of the same source.
// Rows top-down, padded to 4 bytes. Compressed data is read `window` bytes
// at a time (at least 512); a source in memory is read in place.
std::vector<std::uint8_t> DecodeBmpPixels(const TBmpInfo& info, TByteSource& source,
                                          std::size_t window = StreamWindow);

// The whole picture, into `into` only when every step succeeded.
void DecodeBmp(TByteSource& source, TBitmap& into, std::size_t window = StreamWindow);

// The file image of a bitmap: 40-byte info header (108 bytes when an alpha
// mask must be stored), masks where the layout needs them, the colour
// table as it is, rows bottom-up padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);

// Bitmap files of blocks of one picture, each made in one buffer kept from
// block to block: a batch of thousands of small cells allocates nothing
// per cell and builds its headers once per cell size. A block's file is
// byte for byte EncodeBmp of `cell` sized to the block with the block
// copied into it (CopyRect, SRCCOPY): where cell's raw values mean the
// source's (same layout and colour table) and the block lies inside the
// source, the rows are copied straight, else through that copy.
class TBlockEncoder {
public:
    // source: only read, and must outlive the encoder. cell: the format,
    // layout and colour table of the files (its size and pixels do not
    // matter); the encoder keeps a copy.
    TBlockEncoder(const TBitmap& source, const TBitmap& cell);
    // The file image of block; valid until the next call. EInvalidGraphic
    // for an empty block, as EncodeBmp.
    const std::vector<std::uint8_t>& Encode(const TRect& block);

private:
    const TBitmap& FSource;
    TBitmap FCell;
    bool FRaw = false;
    bool FMasked = false;             // 16 and 32 bits with bits outside every mask
    std::uint8_t FTake[4] = {};       // the pixel bits kept, by byte in file order
    std::int32_t FHeaderW = -1, FHeaderH = -1;  // the size FBytes' header is for
    std::size_t FOffset = 0;
    std::vector<std::uint8_t> FBytes;
};

}  // namespace bmp
