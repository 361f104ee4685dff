// PNG pictures as they are in the file, and the codec that reads them
// (through libspng) and writes them (our own chunks and compressor, and zlib).
// A PNG picture keeps its own colour type, bit depth, palette and
// transparency, so that cells cut from it are the same kind of PNG: a
// 2-bit indexed sheet gives 2-bit indexed cells.
//
// Reader contract: DecodePng throws EPngError (with its kind) for every
// file it refuses and never reads outside the bytes it is given; the
// header is checked against the limits of Graphics.h and against what the
// file's compressed data can hold before the pixels are allocated.
//
// Built without the PNG libraries (MORSELA_PNG off), DecodePng, EncodePng
// and TPngWriter throw EPngError(Unsupported, "PNG support not built ...");
// the picture type, its crops and the conversions to and from TBitmap stay
// available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Graphics.h"

namespace png {

// A file that is not a PNG picture we can read or write, with the same
// four kinds as EBmpError.
class EPngError : public Exception {
public:
    enum Kind { NotPng, Damaged, Unsupported, TooLarge };
    EPngError(Kind kind, const std::string& msg) : Exception(msg), FKind(kind) {}
    Kind kind() const { return FKind; }

private:
    Kind FKind;
};

// A conversion between PNG and BMP that would lose something; the message
// says what.
class ELossyConversion : public Exception {
public:
    using Exception::Exception;
};

// The colour types with the numbers the file uses.
enum TPngColorType : int { ctGrey = 0, ctRgb = 2, ctIndexed = 3, ctGreyAlpha = 4, ctRgba = 6 };

struct TPngRgb {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TPngRgb& o) const { return Red == o.Red && Green == o.Green && Blue == o.Blue; }
    bool operator!=(const TPngRgb& o) const { return !(*this == o); }
};

// The chunks that say how the samples are to be seen (colour space,
// physical size, significant bits, background); kept from the source so
// that its cells look the same.
struct TPngColorInfo {
    bool HasSrgb = false;
    std::uint8_t SrgbIntent = 0;
    bool HasGamma = false;
    std::uint32_t Gamma = 0;  // gAMA: gamma times 100000
    bool HasChrm = false;
    std::uint32_t Chrm[8] = {};  // cHRM: white x, y, red x, y, green x, y, blue x, y, times 100000
    bool HasIccp = false;
    std::string IccpName;
    std::vector<std::uint8_t> IccpProfile;  // uncompressed
    bool HasPhys = false;
    std::uint32_t PhysX = 0, PhysY = 0;
    std::uint8_t PhysUnit = 0;
    // sBIT: how many bits of each sample the source really had, in the
    // file's order (grey, or red, green, blue; then alpha): as many as the
    // colour type has channels, three for an indexed picture.
    bool HasSbit = false;
    std::uint8_t Sbit[4] = {};
    // bKGD: the colour to show the picture on, as a palette index or in
    // the picture's own samples.
    bool HasBkgd = false;
    std::uint8_t BkgdIndex = 0;
    std::uint16_t BkgdGrey = 0, BkgdRed = 0, BkgdGreen = 0, BkgdBlue = 0;
    bool operator==(const TPngColorInfo& o) const;
};

// Everything but the pixels: what a cell takes from its source.
struct TPngFormat {
    TPngColorType ColorType = ctRgba;
    int BitDepth = 8;               // 1, 2, 4, 8 or 16 as the colour type allows
    bool Interlaced = false;        // how the source was stored; cells are written plain
    std::vector<TPngRgb> Palette;   // PLTE in order (indexed; a suggestion in RGB types)
    std::vector<std::uint8_t> PaletteAlpha;  // tRNS of an indexed picture: alpha of the first entries
    bool HasColorKey = false;       // tRNS of a grey or RGB picture: samples of this value are transparent
    std::uint16_t KeyGrey = 0, KeyRed = 0, KeyGreen = 0, KeyBlue = 0;
    TPngColorInfo Color;

    int Channels() const;
    int BitsPerPixel() const { return Channels() * BitDepth; }
    bool HasTransparency() const { return !PaletteAlpha.empty() || HasColorKey; }
};

// Largest chunk outside the image data we keep in memory (a colour
// profile, a text), and all of them together: real files stay far below.
constexpr std::uint32_t MaxPngChunkBytes = 16u << 20;
constexpr std::uint32_t MaxPngChunkCache = 24u << 20;
// Most chunks of text and the like (tEXt, zTXt, iTXt, sPLT, eXIf) a file
// may have: each is kept, so a flood of tiny ones costs more than their
// bytes. It is libspng's own count (0.7.3 takes no other value), checked
// first so that the message can name it.
constexpr std::uint32_t MaxPngKeptChunks = 1000;
// Deflate level for written cells: fast, and within a few per cent of the
// default's size on indexed and grey pictures. Files open everywhere.
constexpr int DefaultPngLevel = 3;

// A PNG picture: rows top-down, exactly as the file's samples (16-bit
// samples big-endian, pixels of 1, 2 and 4 bits packed from the high bit),
// RowBytes apart with no padding; the spare low bits of a row's last byte
// are 0.
struct TPngPicture {
    TPngFormat Format;
    std::int32_t Width = 0, Height = 0;
    std::size_t RowBytes = 0;
    std::vector<std::uint8_t> Pixels;

    std::uint8_t* Row(std::int32_t y) { return Pixels.data() + std::size_t(y) * RowBytes; }
    const std::uint8_t* Row(std::int32_t y) const { return Pixels.data() + std::size_t(y) * RowBytes; }
    // Gives the picture `format` and a size, pixels all 0.
    void Reset(const TPngFormat& format, std::int32_t w, std::int32_t h);
};

// True when the first bytes are the PNG signature.
bool IsPng(const std::uint8_t* data, std::size_t size);

// False when this build has no PNG codec (MORSELA_PNG off).
bool PngSupported();

// Reads a whole file image. EPngError for whatever is refused.
TPngPicture DecodePng(const std::uint8_t* data, std::size_t size);
// The same from a source read from start to end a megabyte at a time (a
// file's bytes are not held beside its pixels); the source's own errors
// (EFileError) propagate.
TPngPicture DecodePng(TByteSource& source);

// What the chunks before the image data say: the format (palette,
// transparency, colour chunks) and the size, without the pixels, reading
// only those chunks. EPngError for a header that is refused.
struct TPngHeader {
    TPngFormat Format;
    std::int32_t Width = 0, Height = 0;
};
TPngHeader ReadPngHeader(TByteSource& source);

// The file image of a picture: IHDR, the colour chunks, PLTE, tRNS, bKGD,
// pHYs, the pixels at deflate `level` (0-9), not interlaced; rows of indexed and
// sub-byte pictures unfiltered, others each with the filter whose bytes
// sum least. EPngError(Unsupported) for a picture that is not a valid PNG
// (a format the colour type does not allow, an indexed picture without a
// palette or with a pixel beyond it, significant bits or a background
// beyond its samples).
std::vector<std::uint8_t> EncodePng(const TPngPicture& picture, int level = DefaultPngLevel);

// EncodePng for one picture after another (a batch's cells): one
// compressor is kept and reset between pictures, and the image data is
// compressed in a few large calls rather than row by row, which on small
// cells costs more than the compression itself.
class TPngWriter {
public:
    explicit TPngWriter(int level = DefaultPngLevel);
    ~TPngWriter();
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;
    // The file image of picture into out (its memory reused), as EncodePng.
    void Encode(const TPngPicture& picture, std::vector<std::uint8_t>& out);

private:
    struct TStream;
    int FLevel;
    TStream* FStream = nullptr;  // set up by the first picture
    std::vector<std::uint8_t> FRows;  // filtered rows on their way in
};

// The rectangle r (inside source) as a picture of its own in out, which
// takes source's format; out's memory is reused from call to call.
void CropPng(const TPngPicture& source, const TRect& r, TPngPicture& out);

// "indexed 4-bit", "RGB with alpha 16-bit", ...
std::string ColorTypeName(const TPngFormat& format);

// ---- conversions where nothing is lost

// Empty when a BMP holds the picture exactly, else why not: 16-bit
// channels, grey with alpha, any transparency (tRNS) have no BMP form.
std::string WhyNotBmp(const TPngFormat& format);
// Indexed 1/4/8 bits -> the same depth, 2 bits -> 4 bits, with the same
// colour table; grey 1/2/4/8 -> a table of its grey levels; RGB 8 -> 24
// bits; RGBA 8 -> 32 bits with an alpha mask; a suggested palette of RGB
// and RGBA becomes the colour bitmap's colour table. ELossyConversion otherwise.
void PngToBitmap(const TPngPicture& picture, TBitmap& out);

// Empty when a PNG holds the bitmap exactly, else why not (a pixel index
// beyond the colour table, an empty table, channels over 8 bits).
std::string WhyNotPng(const TBitmap& bitmap);
// As far as a bitmap's header tells (its layout and colour table), without
// its pixels: empty means only a pixel index beyond the table may still
// refuse it.
std::string WhyNotPng(const TPixelLayout& layout, const TPalette& palette);
// 1/4/8 bits -> indexed of the same depth with the same table; 24 bits and
// 32 bits without alpha -> RGB 8; 16 bits -> RGB 8 with each channel scaled
// as the bitmap shows it; masks with alpha -> RGBA 8; a colour bitmap's
// colour table becomes the suggested palette. ELossyConversion otherwise.
void BitmapToPng(const TBitmap& bitmap, TPngPicture& out);
// The same for a block of the bitmap (inside it), for a bitmap that
// WhyNotPng has passed: the pixels are not searched again here (EncodePng
// still refuses an index beyond the table).
void BitmapBlockToPng(const TBitmap& bitmap, const TRect& block, TPngPicture& out);

}  // namespace png
