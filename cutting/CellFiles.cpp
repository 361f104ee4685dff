/*
 * A source picture is recognised by its first bytes, decoded into one of two members, and then
 * read through a TSourceView that refers to it without copying. TCellEncoder checks once that the
 * wanted format loses nothing, then takes one of four routes for each block, by source and target
 * format. TSourceEmptyTest translates a background into a value table or a byte mask at
 * construction, so that Empty only has to compare pixels. Views, encoders and tests all refer to
 * the source, which must outlive them.
 */
#include "cutting/CellFiles.h"

#include <algorithm>

#include "cutting/CellPicture.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Files.h"
#include "platform/graphics/PixelOps.h"

const char* CellFileExtension(TCellFileFormat format) { return format == cffPng ? ".png" : ".bmp"; }
const char* CellFileFormatName(TCellFileFormat format) { return format == cffPng ? "PNG" : "BMP"; }

namespace {

const png::TPngPicture& NoPng()
{
    // Static, because a view of a bitmap still needs a PNG picture for its reference member to
    // refer to for as long as it lives.
    static const png::TPngPicture none;
    return none;
}

}  // namespace

// Both references are bound, but only the one that Format names holds the picture.
TSourceView::TSourceView(const TSourcePicture& source)
    : Format(source.Format), Bitmap(source.Bitmap), Png(source.Png)
{
}

TSourceView::TSourceView(const TBitmap& bitmap) : Format(cffBmp), Bitmap(bitmap), Png(NoPng()) {}

void LoadSourcePicture(const std::string& path, TSourcePicture& out)
{
    files::TFileReader file(path);
    LoadSourcePicture(file, out);
}

void LoadSourcePicture(TByteSource& file, TSourcePicture& out)
{
    std::uint8_t sig[12] = {};
    // A short file gives fewer than 12 bytes, so the checks below are told how many were read.
    const std::size_t sigSize = file.ReadAt(0, sig, sizeof sig);
    if (const char* other = OtherPictureFormat(sig, sigSize)) throw EOtherPictureFormat(other);
    if (png::IsPng(sig, sigSize)) {
        // The largest picture and far more than its chunks could need.
        const std::uint64_t size = file.Size();
        // Checked against the file's size before any decoding, with 64 MiB allowed beyond the
        // pixel limit.
        if (size > MaxBitmapBytes + (64u << 20))
            throw png::EPngError(png::EPngError::TooLarge,
                                 "PNG picture too large: the file has " + std::to_string(size) + " bytes");
        // Streamed: the file's bytes are not held beside the pixels.
        out.Png = png::DecodePng(file);
        // Set only after the decoder has returned, so an exception leaves out untouched. The
        // bitmap held before is then dropped.
        out.Format = cffPng;
        out.Bitmap = TBitmap();
        return;
    }
    // Straight into place (a bitmap is copied, never moved); a failed load
    // leaves it as it was.
    bmp::DecodeBmp(file, out.Bitmap);
    out.Format = cffBmp;
    out.Png = png::TPngPicture();
}

TSourceHeader ReadSourceHeader(const std::string& path)
{
    files::TFileReader file(path);
    std::uint8_t sig[12] = {};
    const std::size_t sigSize = file.ReadAt(0, sig, sizeof sig);
    // The same refusal as the full read, before any header is parsed.
    if (const char* other = OtherPictureFormat(sig, sigSize)) throw EOtherPictureFormat(other);
    TSourceHeader h;
    if (png::IsPng(sig, sigSize)) {
        h.Format = cffPng;
        h.Png = png::ReadPngHeader(file);
    } else {
        h.Bmp = bmp::ReadBmpHeader(file);
    }
    return h;
}

std::string WhyNotWritable(const TSourceHeader& source, TCellFileFormat format)
{
    // Comes before the same-format shortcut, so that a build without PNG support refuses PNG cells
    // even of a PNG source.
    if (format == cffPng && !png::PngSupported()) return "PNG support not built into this program";
    if (source.Format == format) return {};
    return format == cffBmp ? png::WhyNotBmp(source.Png.Format) : png::WhyNotPng(source.Bmp.Layout, source.Bmp.Palette);
}

std::string WhyNotWritable(const TSourceView& source, TCellFileFormat format)
{
    if (format == cffPng && !png::PngSupported()) return "PNG support not built into this program";
    if (source.Format == format) return {};
    return format == cffBmp ? png::WhyNotBmp(source.Png.Format) : png::WhyNotPng(source.Bitmap);
}

TCellEncoder::TCellEncoder(const TSourceView& source, TCellFileFormat format, int pngLevel)
    : FSource(source), FFormat(format), FPngWriter(pngLevel)
{
    // Checked at construction, so Encode can convert without testing each block.
    const std::string why = WhyNotWritable(source, format);
    if (!why.empty())
        throw ECutError(std::string("cannot write ") + CellFileFormatName(format) + " cells of this " +
                        CellFileFormatName(source.Format) + " picture without loss: " + why);
}

// The result refers to a buffer that is used again for the next block: FBytes, or the one FBlocks
// returns for bitmap cells of a bitmap.
const std::vector<std::uint8_t>& TCellEncoder::Encode(const TRect& block)
{
    if (FSource.Format == cffPng) {
        // The crop stays in the PNG's own pixel format; it is converted only if the cells are to
        // be bitmaps.
        png::CropPng(FSource.Png, block, FPngCell);
        if (FFormat == cffPng) {
            FPngWriter.Encode(FPngCell, FBytes);
        } else {
            png::PngToBitmap(FPngCell, FCell);
            FBytes = FCell.SaveToMemory();
        }
        return FBytes;
    }
    if (FFormat == cffPng) {
        png::BitmapBlockToPng(FSource.Bitmap, block, FPngCell);
        FPngWriter.Encode(FPngCell, FBytes);
        return FBytes;
    }
    // Built on the first bitmap-to-bitmap block and kept for the rest. The model has the default
    // size of 0 x 0, since it is there for its format, masks and colour table.
    if (!FBlocks) {
        TBitmap like;
        SetupCellPicture(like, FSource.Bitmap, cmKeep);
        FBlocks.emplace(FSource.Bitmap, like);
    }
    return FBlocks->Encode(block);
}

void WriteCellFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    files::WriteWholeFile(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- empty cells

namespace {

// Bytes of one pixel of 8 bits or more, or 0 below.
std::size_t PixelBytes(const png::TPngFormat& f) { return f.BitsPerPixel() >= 8 ? std::size_t(f.BitsPerPixel() / 8) : 0; }

// A sample value of `depth` bits, big-endian, into p.
void PutSample(std::uint8_t* p, int depth, unsigned v)
{
    // At depth 16, 0x1234 is stored as 0x12, 0x34. At lower depths only the low byte is kept, so
    // 0xFFFF serves as a full mask at either size.
    if (depth == 16) {
        p[0] = std::uint8_t(v >> 8);
        p[1] = std::uint8_t(v);
    } else {
        p[0] = std::uint8_t(v);
    }
}

}  // namespace

TBackground DefaultSourceBackground(const TSourceView& source)
{
    if (source.Format == cffBmp) return DefaultBackground(source.Bitmap);
    const png::TPngPicture& p = source.Png;
    const png::TPngFormat& f = p.Format;
    // Transparency is tested first, so an indexed picture with transparent entries gets
    // Transparent rather than an index.
    if (f.HasTransparency() || f.ColorType == png::ctGreyAlpha || f.ColorType == png::ctRgba)
        return TBackground{TBackground::Transparent, 0};
    // The size check guards the read of the first row.
    if (f.ColorType == png::ctIndexed && p.Width > 0 && p.Height > 0)
        return TBackground{TBackground::Index, pixelops::ReadRaw(p.Row(0), f.BitDepth, 0)};
    return TBackground{TBackground::Raw, 0};
}

// Chooses how Empty compares. ByTable looks up a palette index or small sample in FTable, ByBytes
// compares whole pixel bytes under a mask, and ByNothing stands for a background that no pixel can
// have.
TSourceEmptyTest::TSourceEmptyTest(const TSourceView& source, const TBackground& background) : FSource(source)
{
    if (source.Format == cffBmp) {
        FBitmapTest = std::make_unique<TEmptyTest>(source.Bitmap, background);
        return;
    }
    const png::TPngPicture& p = source.Png;
    const png::TPngFormat& f = p.Format;
    const int bpp = f.BitsPerPixel(), depth = f.BitDepth;
    const std::size_t n = PixelBytes(f);
    const bool indexed = f.ColorType == png::ctIndexed;
    const bool alpha = f.ColorType == png::ctGreyAlpha || f.ColorType == png::ctRgba;
    const int colourChannels = f.ColorType == png::ctRgb || f.ColorType == png::ctRgba ? 3 : 1;
    FWant.assign(n, 0);
    // A byte whose mask and wanted value are both 0 matches anything. This is how Colour ignores
    // alpha and Transparent ignores colour.
    FMask.assign(n, 0);
    switch (background.Kind) {
    case TBackground::Index:
        if (!indexed)
            throw ECutError("A background index needs an indexed picture; this one is " + png::ColorTypeName(f) +
                            " (give a colour, #RRGGBB)");
        // This also keeps the index inside FTable, as a PNG palette has at most 256 entries.
        if (background.Value >= f.Palette.size())
            throw ECutError("Background index " + std::to_string(background.Value) + " is not in the palette (" +
                            std::to_string(f.Palette.size()) + " colours)");
        FMode = ByTable;
        FTable[background.Value] = true;
        break;
    case TBackground::Colour: {
        // The value is packed as 0xRRGGBB: 0x336699 splits into 0x33, 0x66 and 0x99.
        const unsigned rgb[3] = {(background.Value >> 16) & 0xFF, (background.Value >> 8) & 0xFF, background.Value & 0xFF};
        if (indexed) {
            FMode = ByTable;
            // Palettes may repeat a colour, so every entry equal to it is marked.
            for (std::size_t k = 0; k < f.Palette.size(); ++k)
                FTable[k] = f.Palette[k].Red == rgb[0] && f.Palette[k].Green == rgb[1] && f.Palette[k].Blue == rgb[2];
            break;
        }
        // The colour as this depth's samples, when the depth holds it exactly.
        const unsigned top = (1u << depth) - 1u;
        // A grey picture can hold the colour only if its three parts are equal.
        bool exact = colourChannels == 3 || (rgb[0] == rgb[1] && rgb[1] == rgb[2]);
        unsigned samples[3];
        for (int c = 0; c < colourChannels; ++c) {
            // At depth 4 the top sample is 15: 0x33 gives 51 * 15 = 765, which is 3 * 255, so the
            // sample is exactly 3. 0x80 gives 1920, which leaves a remainder, so no pixel can
            // match. At depth 16 every value is exact, as 65535 is 257 * 255.
            exact = exact && (rgb[c] * top) % 255 == 0;
            samples[c] = rgb[c] * top / 255;
        }
        if (!exact) {
            FMode = ByNothing;
            break;
        }
        if (bpp < 8) {
            FMode = ByTable;
            FTable[samples[0]] = true;
            break;
        }
        FMode = ByBytes;
        for (int c = 0; c < colourChannels; ++c) {
            // The channel's byte offset in the pixel: channel 2 starts at byte 2 at depth 8 and at
            // byte 4 at depth 16.
            PutSample(&FWant[std::size_t(c * depth / 8)], depth, samples[c]);
            PutSample(&FMask[std::size_t(c * depth / 8)], depth, 0xFFFF);
        }
        if (!exact) FMode = ByNothing;
        break;
    }
    case TBackground::Raw:
        // Without pixels there is no top-left one to read.
        if (p.Width == 0 || p.Height == 0) break;
        if (bpp < 8) {
            FMode = ByTable;
            FTable[pixelops::ReadRaw(p.Row(0), bpp, 0)] = true;
        } else {
            // Raw 0 on a PNG is the default: the top-left pixel, whatever its depth.
            FMode = ByBytes;
            std::copy(p.Row(0), p.Row(0) + n, FWant.begin());
            FMask.assign(n, 0xFF);
            if (background.Value != 0 && n <= 4) {
                // The value is laid out with its high byte first: for three-byte pixels 0x112233
                // becomes 0x11, 0x22, 0x33.
                for (std::size_t k = 0; k < n; ++k) FWant[k] = std::uint8_t(background.Value >> (8 * (n - 1 - k)));
            }
        }
        break;
    case TBackground::Transparent:
        if (alpha) {
            FMode = ByBytes;
            // Alpha follows the colour samples: byte 3 of 8-bit RGBA, byte 6 of 16-bit RGBA. FWant
            // stays 0 there, so only full transparency matches.
            const std::size_t at = std::size_t(colourChannels * depth / 8);
            PutSample(&FMask[at], depth, 0xFFFF);
        } else if (indexed && !f.PaletteAlpha.empty()) {
            FMode = ByTable;
            // Palette entries past the end of this list are opaque in PNG and stay false in the
            // table.
            for (std::size_t k = 0; k < f.PaletteAlpha.size(); ++k) FTable[k] = f.PaletteAlpha[k] == 0;
        } else if (f.HasColorKey) {
            const unsigned key[3] = {colourChannels == 3 ? f.KeyRed : f.KeyGrey, f.KeyGreen, f.KeyBlue};
            if (bpp < 8) {
                FMode = ByTable;
                // Cut to the sample's bits, so at 2 bits the index is 0 to 3.
                FTable[key[0] & ((1u << bpp) - 1u)] = true;
            } else {
                FMode = ByBytes;
                for (int c = 0; c < colourChannels; ++c) {
                    PutSample(&FWant[std::size_t(c * depth / 8)], depth, key[c]);
                    PutSample(&FMask[std::size_t(c * depth / 8)], depth, 0xFFFF);
                }
            }
        } else {
            throw ECutError("The picture has no alpha channel and no transparent colour, so no pixel is transparent "
                            "(give --background)");
        }
        break;
    }
}

bool TSourceEmptyTest::Empty(const TRect& block) const
{
    if (FBitmapTest) return FBitmapTest->Empty(block);
    // Returns before the loops, so even a block without pixels is not empty in this mode.
    if (FMode == ByNothing) return false;
    const png::TPngPicture& p = FSource.Png;
    const int bpp = p.Format.BitsPerPixel();
    const std::size_t n = FWant.size();
    // The block is clipped to the picture. Parts outside are not compared, and a block wholly
    // outside ends the loops at once and counts as empty.
    const std::int32_t x0 = std::max(0, block.Left), y0 = std::max(0, block.Top);
    const std::int32_t x1 = std::min(p.Width, block.Right), y1 = std::min(p.Height, block.Bottom);
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = p.Row(y);
        for (std::int32_t x = x0; x < x1; ++x) {
            if (FMode == ByTable) {
                // The first pixel that is not background settles the answer. At 8 bits the byte
                // itself is the palette index.
                if (!FTable[bpp < 8 ? pixelops::ReadRaw(row, bpp, x) : row[x]]) return false;
                continue;
            }
            const std::uint8_t* px = row + std::size_t(x) * n;
            for (std::size_t k = 0; k < n; ++k)
                if ((px[k] & FMask[k]) != FWant[k]) return false;
        }
    }
    return true;
}
