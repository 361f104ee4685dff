#include "cutting/CellFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cutting/Geometry.h"
#include "platform/graphics/BmpCodec.h"

const char* CellFileExtension(TCellFileFormat format) { return format == cffPng ? ".png" : ".bmp"; }
const char* CellFileFormatName(TCellFileFormat format) { return format == cffPng ? "PNG" : "BMP"; }

namespace {

// A PNG file's bytes, or nothing when the file is no regular file or does
// not start with the PNG signature (the bitmap reader then has its say).
bool ReadPngFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    char sig[8] = {};
    if (!in.read(sig, 8) || !png::IsPng(reinterpret_cast<const std::uint8_t*>(sig), 8)) return false;
    const std::uint64_t size = std::filesystem::file_size(p, ec);
    if (ec) throw EFileError("Cannot read file \"" + path + "\": " + ec.message());
    // The largest picture and far more than its chunks could need.
    if (size > MaxBitmapBytes + (64u << 20))
        throw png::EPngError(png::EPngError::TooLarge, "PNG picture too large: the file has " + std::to_string(size) + " bytes");
    bytes.resize(std::size_t(size));
    std::memcpy(bytes.data(), sig, 8);
    in.read(reinterpret_cast<char*>(bytes.data() + 8), std::streamsize(size - 8));
    bytes.resize(8 + std::size_t(in.gcount()));
    if (in.bad()) throw EFileError("Cannot read file \"" + path + "\"");
    return true;
}

}  // namespace

void LoadSourcePicture(const std::string& path, TSourcePicture& out)
{
    std::vector<std::uint8_t> bytes;
    if (ReadPngFile(path, bytes)) {
        png::TPngPicture p = png::DecodePng(bytes.data(), bytes.size());
        out.Format = cffPng;
        out.Png = std::move(p);
        out.Bitmap = TBitmap();
        return;
    }
    // Straight into place (a bitmap is copied, never moved); a failed load
    // leaves it as it was.
    out.Bitmap.LoadFromFile(path);
    out.Format = cffBmp;
    out.Png = png::TPngPicture();
}

std::string WhyNotWritable(const TSourcePicture& source, TCellFileFormat format)
{
    if (format == cffPng && !png::PngSupported()) return "PNG support not built into this program";
    if (source.Format == format) return {};
    return format == cffBmp ? png::WhyNotBmp(source.Png.Format) : png::WhyNotPng(source.Bitmap);
}

TCellEncoder::TCellEncoder(const TSourcePicture& source, TCellFileFormat format, int pngLevel)
    : FSource(source), FFormat(format), FLevel(pngLevel)
{
    const std::string why = WhyNotWritable(source, format);
    if (!why.empty())
        throw ECutError(std::string("Cannot write ") + CellFileFormatName(format) + " cells of " +
                        CellFileFormatName(source.Format) + " " + CellFileExtension(source.Format) + " pictures here: " + why);
}

const std::vector<std::uint8_t>& TCellEncoder::Encode(const TRect& block)
{
    if (FSource.Format == cffPng) {
        png::CropPng(FSource.Png, block, FPngCell);
        if (FFormat == cffPng) {
            FBytes = png::EncodePng(FPngCell, FLevel);
        } else {
            png::PngToBitmap(FPngCell, FCell);
            FBytes = FCell.SaveToMemory();
        }
        return FBytes;
    }
    if (FFormat == cffPng) {
        png::BitmapBlockToPng(FSource.Bitmap, block, FPngCell);
        FBytes = png::EncodePng(FPngCell, FLevel);
        return FBytes;
    }
    if (!FCellReady) {
        SetupOutputPicture(FCell, FSource.Bitmap);
        FCell.Canvas().CopyMode = SRCCOPY;
        FCellReady = true;
    }
    FCell.SetSize(block.Width(), block.Height());
    // The source is only read: its canvas hands out its surface.
    FCell.Canvas().CopyRect(TRect{0, 0, block.Width(), block.Height()}, const_cast<TBitmap&>(FSource.Bitmap).Canvas(),
                            block);
    FBytes = FCell.SaveToMemory();
    return FBytes;
}

std::string CellFileTitle(const std::string& prefix, std::int64_t n, TCellFileFormat format)
{
    std::string name = BatchFileTitle(prefix, n);
    name.replace(name.size() - 4, 4, CellFileExtension(format));
    return name;
}

std::string CellFileName(const std::string& dir, const std::string& prefix, std::int64_t n, TCellFileFormat format)
{
    return WithTrailingSeparator(dir) + CellFileTitle(prefix, n, format);
}

void BatchCutFiles(const TSourcePicture& source, TCellFileFormat format, std::int32_t cellW, std::int32_t cellH,
                   std::int32_t cols, std::int32_t rows, const std::string& dir, const std::string& prefix,
                   const TCutProgress& progress)
{
    if (!IsSafePrefix(prefix))
        throw ECutError("The prefix \"" + prefix + "\" would name files outside the target directory");
    if (cellW < 1 || cellH < 1)
        throw ECutError("Cell size " + std::to_string(cellW) + "x" + std::to_string(cellH) + " is too small");
    if (cols < 0 || rows < 0)
        throw ECutError("Grid size " + std::to_string(cols) + "x" + std::to_string(rows) + " is negative");
    TCellEncoder encoder(source, format);

    const std::int64_t total = std::int64_t{cols} * rows;
    std::int64_t done = 0;
    for (std::int32_t j = 0; j < rows; ++j) {
        for (std::int32_t i = 0; i < cols; ++i) {
            const std::vector<std::uint8_t>& bytes = encoder.Encode(CellBlock(i, j, cellW, cellH));
            WriteCellFile(CellFileName(dir, prefix, CellNumber(i, j, cols), format), bytes);
            ++done;
            if (progress) progress(done, total);
        }
    }
}

void WriteCellFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    bmp::WriteWholeFile(path, bytes.data(), bytes.size());
}
