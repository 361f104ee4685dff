// Pictures without a GUI: colours, rectangles, pixel formats, the bitmap
// object with its own palette, and the canvas whose rectangle copy is the
// one pixel operation of the program. Plain C++17, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// ---------------------------------------------------------------- errors

// Base of every error the platform raises; the application object shows
// what() in a message box.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
};

// A picture operation that cannot be done (pixel format 8 for a new bitmap,
// a size that is negative or too large).
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created, written or read.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// A file that is not a bitmap we can read. The kind keeps the four cases
// apart for callers and tests; the message is what a user reads.
class EBmpError : public Exception {
public:
    enum Kind { NotBitmap, Damaged, Unsupported, TooLarge };
    EBmpError(Kind kind, const std::string& msg) : Exception(msg), FKind(kind) {}
    Kind kind() const { return FKind; }

private:
    Kind FKind;
};

// ---------------------------------------------------------------- colours

// 0x00BBGGRR as the platform stores colours. Values with the top bit set
// are system colours (0x80000000 | index); ColorToRGB resolves them.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnText = SystemColor(18);

// System colours resolve to fixed classic values here; the ui layer may
// install a resolver that reads the desktop's palette instead.
using TSystemColorResolver = TColor (*)(TColor);
void SetSystemColorResolver(TSystemColorResolver resolver);
TColor ColorToRGB(TColor color);

// The platform's colour macros have these names. In a file that includes
// the Windows headers first, theirs stand: they compute the same values.
#ifndef GetRValue
constexpr std::uint8_t GetRValue(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GetGValue(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
#endif
#ifndef RGB
constexpr TColor RGB(int r, int g, int b) { return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }
#endif

// ---------------------------------------------------------------- geometry

struct TPoint {
    std::int32_t X = 0, Y = 0;
};

// Pixel rectangle: Left and Top inclusive, Right and Bottom exclusive.
struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect& o) const { return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom; }
    bool operator!=(const TRect& o) const { return !(*this == o); }
};
// Grid rectangle, in cells: all four bounds inclusive, counted from 0 at
// the top-left. Grids hand it out normalised (Left <= Right, Top <= Bottom).
struct TGridRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TGridRect& o) const { return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom; }
    bool operator!=(const TGridRect& o) const { return !(*this == o); }
};

inline TRect Rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) { return TRect{l, t, r, b}; }

// ---------------------------------------------------------------- pixel formats

// The numbers are the ones the program shows (0 to 8).
enum TPixelFormat : int {
    pfDevice = 0,  // no pixel layout of its own; stored as 32-bit here
    pf1bit = 1,
    pf4bit = 2,
    pf8bit = 3,
    pf15bit = 4,   // 16-bit pixels, 5-5-5, no masks
    pf16bit = 5,   // 16-bit pixels with 5-6-5 masks
    pf24bit = 6,
    pf32bit = 7,   // 32-bit pixels, no masks (8-8-8 in the low 24 bits)
    pfCustom = 8   // any other layout (other masks)
};

// One colour table entry, in the file's order of bytes (blue, green, red, 0).
struct TPaletteEntry {
    std::uint8_t Blue = 0, Green = 0, Red = 0, Reserved = 0;
    bool operator==(const TPaletteEntry& o) const { return Blue == o.Blue && Green == o.Green && Red == o.Red && Reserved == o.Reserved; }
    bool operator!=(const TPaletteEntry& o) const { return !(*this == o); }
};
using TPalette = std::vector<TPaletteEntry>;

// How the pixels of one row are laid out in memory.
struct TPixelLayout {
    int BitCount = 32;  // 1, 4, 8, 16, 24 or 32
    // Channel masks for 16 and 32 bits (for pf15bit, pf16bit and pf32bit
    // they hold the standard masks); zero for the other depths.
    std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
};

// The masks of the formats whose 16- and 32-bit pixels have a fixed
// layout, the one place they are written out (a BI_RGB file of 16 or 32
// bits means the 5-5-5 or the 8-8-8 row of this table).
struct TStandardMasks {
    TPixelFormat Format;
    int BitCount;
    std::uint32_t RedMask, GreenMask, BlueMask;
};
extern const TStandardMasks StandardMasks[3];  // pf15bit, pf16bit, pf32bit

// Whether layout has the bit count and the colour masks of format's row in
// StandardMasks; the alpha mask is not compared. False for other formats.
bool HasMasksOf(const TPixelLayout& layout, TPixelFormat format);

// A colour table's colours ready for copying: one 0x00RRGGBB value for each
// of the 256 index values, black beyond the table. Its owner keeps it up to
// date with the palette it names, so copies need not convert the table on
// every call (the grid paints thousands of small cells).
struct TPaletteColors {
    const TPalette* Palette = nullptr;  // the table these colours were made from
    std::uint32_t Rgb[256] = {};
};

// The order of the bytes of a 16- or 32-bit pixel in memory. A bitmap keeps
// its pixels as a bitmap file stores them, least significant byte first,
// on every host, so files are read and written byte for byte; a window's
// paint buffer holds the host's order (boHost).
enum TByteOrder { boLittleEndian, boBigEndian };
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr TByteOrder boHost = boBigEndian;
#else
constexpr TByteOrder boHost = boLittleEndian;
#endif

// A view of pixel memory: rows top-down, Stride bytes apart. Both the
// bitmap's own storage and a window's paint buffer are surfaces, so one
// copy routine serves both.
struct TPixelSurface {
    std::uint8_t* Bits = nullptr;
    std::ptrdiff_t Stride = 0;
    std::int32_t Width = 0, Height = 0;
    TPixelLayout Layout;
    const TPalette* Palette = nullptr;  // for 1, 4 and 8 bits
    // How 16- and 32-bit pixels lie in Bits; 24-bit pixels are always
    // blue, green, red.
    TByteOrder ByteOrder = boLittleEndian;
    // Optional: Palette's colours, prepared. Used only while its Palette is
    // this surface's Palette; without it copies convert the table themselves.
    const TPaletteColors* PaletteColors = nullptr;
};

// ---------------------------------------------------------------- canvas

// Raster operations, with the platform's values (where the Windows headers
// came first, their macros of the same values stand).
#ifndef SRCCOPY
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
#endif
#ifndef SRCINVERT
constexpr std::uint32_t SRCINVERT = 0x00660046;
#endif

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// The rectangles a copy takes: both non-empty and the right way round.
// Empty or reversed rectangles copy nothing (no mirroring), on every
// canvas.
inline bool CopyRectsUsable(const TRect& dest, const TRect& src)
{
    return dest.Right > dest.Left && dest.Bottom > dest.Top && src.Right > src.Left && src.Bottom > src.Top;
}

// A canvas draws on a pixel surface. FillRect and CopyRect are virtual so
// that the ui layer can offer the same calls over a painter; the base
// versions work on the surface directly.
class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(const TPixelSurface& surface) : FSurface(surface) {}
    virtual ~TCanvas() = default;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;
    std::uint32_t CopyMode = SRCCOPY;

    // Fills R (clipped to the surface) with the brush colour; a clear
    // brush fills nothing.
    virtual void FillRect(const TRect& r);

    // Copies Source's rectangle SrcRect into Dest on this canvas with the
    // copy mode. Unequal sizes stretch by nearest neighbour; equal sizes
    // copy pixel for pixel. Between two surfaces of the same palettized
    // format a one-to-one copy moves palette indices. Destination pixels
    // outside this surface are clipped; source pixels outside the source
    // surface read as black (index 0) and are never read from memory.
    //
    // Details: each destination pixel takes the source pixel under its
    // centre (8 -> 9 doubles the middle column). Surfaces whose raw values
    // mean the same colours (same depth and masks; for 1, 4 and 8 bits the
    // same colour table) exchange raw values, also when stretched, and
    // SRCINVERT then XORs raw values; otherwise the copy goes by colour,
    // to the nearest entry on a palettized destination. Bits of a 16- or
    // 32-bit pixel outside every mask (the top byte of pf32bit) are not
    // picture data and keep the destination's value, so a paint buffer
    // stays opaque. Empty or reversed rectangles copy nothing (no mirroring).
    virtual void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect);

    TColor GetPixel(int x, int y) const;  // clBlack outside
    void SetPixel(int x, int y, TColor color);  // ignored outside

    const TPixelSurface& Surface() const { return FSurface; }
    void SetSurface(const TPixelSurface& surface) { FSurface = surface; }

private:
    TPixelSurface FSurface;
};

// ---------------------------------------------------------------- bitmap

namespace files {
class TFileWriter;  // Files.h
}

// Largest side we accept, for new bitmaps and for files. A sane picture
// stays far below it; it bounds every size computation below 2^63.
constexpr std::int32_t MaxBitmapSide = 65536;
// Largest pixel array we allocate (bytes): 4 GiB.
constexpr std::uint64_t MaxBitmapBytes = 4ull << 30;

class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap& other);             // deep copy, own palette
    TBitmap& operator=(const TBitmap& other);  // Assign
    ~TBitmap();

    void Assign(const TBitmap& other);

    // Setting a format keeps the size; existing pixels are converted by
    // colour (to the nearest palette entry for palettized formats).
    // pfCustom is refused with EInvalidGraphic. A palettized format keeps
    // the current palette when it fits the depth, else takes the default
    // one (black/white; the classic 16 colours; a 6x6x6 cube and greys).
    // pfDevice pixels are 32-bit with the standard masks and are saved as
    // a plain 32-bit file, which reads back as pf32bit.
    TPixelFormat PixelFormat() const { return FFormat; }
    void SetPixelFormat(TPixelFormat format);
    const TPixelLayout& Layout() const { return FLayout; }

    // The palette is copied in and out; for 1, 4 and 8 bits it is the
    // colour table (up to 2^bits entries, in order; a longer one is cut).
    // Other formats keep a file's optional colour table and write it back.
    const TPalette& Palette() const { return FPalette; }
    void SetPalette(const TPalette& palette);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    void SetWidth(std::int32_t w);
    void SetHeight(std::int32_t h);
    void SetSize(std::int32_t w, std::int32_t h);
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    TCanvas& Canvas() { return *FCanvas; }
    const TCanvas& Canvas() const { return *FCanvas; }  // for GetPixel on a const bitmap

    // Rows top-down, each padded to 4 bytes.
    std::uint8_t* ScanLine(std::int32_t y);
    const std::uint8_t* ScanLine(std::int32_t y) const;
    std::ptrdiff_t RowBytes() const { return FStride; }

    // Windows bitmap files, through the file module (Files.h). Loading
    // replaces the picture only when the whole file was read; on failure
    // (EBmpError, EFileError) this bitmap is unchanged. Saving writes the
    // format, palette and size; the file appears under its name only when
    // complete, an existing file stays whole (old or new), and a link in
    // the name is replaced, not written through (EFileError). A writer
    // that serves many files may be given.
    void LoadFromFile(const std::string& path);
    void LoadFromMemory(const std::uint8_t* data, std::size_t size);
    void SaveToFile(const std::string& path) const;
    void SaveToFile(const std::string& path, files::TFileWriter& writer) const;
    std::vector<std::uint8_t> SaveToMemory() const;

    // Replaces format, layout, palette and pixels at once; used by the
    // reader. Pixels are rows top-down padded to 4 bytes.
    void SetContents(TPixelFormat format, const TPixelLayout& layout, TPalette palette,
                     std::int32_t w, std::int32_t h, std::vector<std::uint8_t> pixels);

private:
    void Reallocate(std::int32_t w, std::int32_t h);
    void UpdateSurface();
    void UpdatePaletteColors();  // after every change of FPalette

    TPixelFormat FFormat = pfDevice;
    TPixelLayout FLayout;
    TPalette FPalette;
    std::int32_t FWidth = 0, FHeight = 0;
    std::ptrdiff_t FStride = 0;
    std::vector<std::uint8_t> FPixels;
    TPaletteColors FPaletteColors;
    std::unique_ptr<TCanvas> FCanvas;
};

const char* PixelFormatName(TPixelFormat format);  // "24 bits per pixel", ...

// The picture format other than BMP and PNG that a file's first bytes
// announce ("JPEG", "GIF", "WebP", "TIFF", "QOI"), or nullptr: readers name
// it rather than call the file damaged. Looks at up to 12 bytes.
const char* OtherPictureFormat(const std::uint8_t* data, std::size_t size);
