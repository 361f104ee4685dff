// morsela-cut: the program's cutting without a window, for scripts. It runs
// the same geometry and the same batch cut as the main window, so a batch
// here writes the very files that "Batch save" writes.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 the command
// line is wrong (also when it does not fit the picture).

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "cli/CommandLine.h"
#include "cutting/CellFiles.h"
#include "cutting/Cutting.h"
#include "cutting/Geometry.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;

using cli::Options;
using cli::Size;
using cli::UsageError;

std::string Dims(std::int64_t a, std::int64_t b) { return std::to_string(a) + "x" + std::to_string(b); }

std::uint64_t ColourCount(const TBitmap& bmp)
{
    const TPixelLayout& l = bmp.Layout();
    if (l.BitCount <= 8) return bmp.Palette().size();
    std::uint32_t masks = l.RedMask | l.GreenMask | l.BlueMask;
    if (masks == 0) return 1ull << 24;
    int bits = 0;
    for (; masks != 0; masks &= masks - 1) ++bits;
    return 1ull << bits;
}

// What a PNG's own header says, beside the cut it proposes.
int PngInfo(const Options& o, const png::TPngPicture& p)
{
    const std::int32_t w = p.Width, h = p.Height;
    const std::int32_t cw = ProposedCellSide(w), ch = ProposedCellSide(h);
    const png::TPngFormat& f = p.Format;
    std::string transparency = "none";
    if (!f.PaletteAlpha.empty())
        transparency = "alpha for " + std::to_string(f.PaletteAlpha.size()) + " palette entries (tRNS)";
    else if (f.HasColorKey && f.ColorType == png::ctGrey)
        transparency = "grey " + std::to_string(f.KeyGrey) + " is transparent (tRNS)";
    else if (f.HasColorKey)
        transparency = "colour " + std::to_string(f.KeyRed) + "," + std::to_string(f.KeyGreen) + "," +
                       std::to_string(f.KeyBlue) + " is transparent (tRNS)";
    else if (f.ColorType == png::ctGreyAlpha || f.ColorType == png::ctRgba)
        transparency = "alpha channel";
    std::cout << "File: " << o.file << "\n"
              << "Format: PNG" << (f.Interlaced ? " (interlaced)" : "") << "\n"
              << "Width: " << w << "\n"
              << "Height: " << h << "\n"
              << "Colour type: " << int(f.ColorType) << " (" << png::ColorTypeName(f) << ")\n"
              << "Bit depth: " << f.BitDepth << "\n"
              << "Palette: " << f.Palette.size() << (f.Palette.size() == 1 ? " entry" : " entries") << "\n"
              << "Transparency: " << transparency << "\n"
              << "Proposed cell: " << Dims(cw, ch) << "\n"
              << "Grid: " << Dims(GridCount(w, cw), GridCount(h, ch)) << "\n"
              << "Leftover: " << Dims(Leftover(w, cw), Leftover(h, ch)) << "\n";
    return ExitOk;
}

int Info(const Options& o, const TBitmap& bmp)
{
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    const std::int32_t cw = ProposedCellSide(w), ch = ProposedCellSide(h);
    std::cout << "File: " << o.file << "\n"
              << "Width: " << w << "\n"
              << "Height: " << h << "\n"
              << "Pixel format: " << static_cast<int>(bmp.PixelFormat()) << " ("
              << PixelFormatName(bmp.PixelFormat()) << ")\n"
              << "Colours: " << ColourCount(bmp)
              << (bmp.Layout().BitCount <= 8 ? " (colour table)" : " (no colour table)") << "\n"
              << "Proposed cell: " << Dims(cw, ch) << "\n"
              << "Grid: " << Dims(GridCount(w, cw), GridCount(h, ch)) << "\n"
              << "Leftover: " << Dims(Leftover(w, cw), Leftover(h, ch)) << "\n";
    return ExitOk;
}

// The cell size the command line asks for, checked against the picture as
// the options dialog bounds it: a cell side up to the picture's side, a
// count from 1 to the side.
Size CellSize(const Options& o, const TSourcePicture& source)
{
    const std::int32_t w = source.Width(), h = source.Height();
    if (o.grid) {
        if (o.grid->w > w || o.grid->h > h)
            throw UsageError{"--grid " + Dims(o.grid->w, o.grid->h) + " has more cells than the picture (" +
                             Dims(w, h) + ") has pixels"};
        return Size{CellSideFromCount(w, o.grid->w), CellSideFromCount(h, o.grid->h)};
    }
    if (o.cell->w > w || o.cell->h > h)
        throw UsageError{"--cell " + Dims(o.cell->w, o.cell->h) + " is larger than the picture (" + Dims(w, h) + ")"};
    return *o.cell;
}

// Shows "cells done of total" on stderr when it is a terminal, rewritten in
// place once per percent so a long batch does not flood the terminal.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : FEnabled(enabled) {}
    ~ProgressLine() { Finish(); }
    void Update(std::int64_t done, std::int64_t total)
    {
        if (!FEnabled || total <= 0) return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == FLastPercent) return;
        FLastPercent = percent;
        std::fprintf(stderr, "\rmorsela-cut: %lld of %lld cells (%d%%)", static_cast<long long>(done),
                     static_cast<long long>(total), percent);
        std::fflush(stderr);
        FShown = true;
    }
    void Finish()
    {
        if (FShown) std::fputc('\n', stderr);
        FShown = false;
    }

private:
    bool FEnabled;
    bool FShown = false;
    int FLastPercent = -1;
};

// The format cells are written in: --format, else for select what the
// output's name ends in, else the source's own.
TCellFileFormat OutputFormat(const Options& o, const TSourcePicture& source)
{
    auto named = [](const std::string& f) { return f == "png" ? cffPng : cffBmp; };
    std::optional<TCellFileFormat> byName;
    if (o.output && *o.output != "-") {
        std::string ext = std::filesystem::u8path(*o.output).extension().u8string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".png") byName = cffPng;
        if (ext == ".bmp") byName = cffBmp;
    }
    if (o.format && byName && named(*o.format) != *byName)
        throw UsageError{"-o " + *o.output + " names a " + CellFileFormatName(*byName) + " file, but --format is " +
                         *o.format};
    if (o.format) return named(*o.format);
    if (byName) return *byName;
    return source.Format;
}

// The encoder for cells of source in format, or the reason why not as a
// usage error: the command asks for a conversion the picture cannot take.
void CheckWritable(const TSourcePicture& source, TCellFileFormat format)
{
    const std::string why = WhyNotWritable(source, format);
    if (!why.empty())
        throw UsageError{std::string("cannot write ") + CellFileFormatName(format) + " cells of this " +
                         CellFileFormatName(source.Format) + " picture without loss: " + why};
}

int Batch(const Options& o, TSourcePicture& source)
{
    const Size cell = CellSize(o, source);
    const std::int32_t cols = GridCount(source.Width(), cell.w), rows = GridCount(source.Height(), cell.h);
    const std::string prefix = BatchPrefix(o.prefix.value_or(DefaultBatchPrefix));
    const std::string dir = o.out.value_or("");
    const TCellFileFormat format = OutputFormat(o, source);
    CheckWritable(source, format);
    if (!dir.empty()) {
        std::error_code ec;
        const auto status = std::filesystem::status(dir, ec);
        if (!std::filesystem::exists(status)) {
            std::cerr << "morsela-cut: directory does not exist: " << dir << "\n";
            return ExitFile;
        }
        if (!std::filesystem::is_directory(status)) {
            std::cerr << "morsela-cut: not a directory: " << dir << "\n";
            return ExitFile;
        }
    }

    const std::int64_t total = std::int64_t{cols} * rows;
    std::int64_t written = 0;
    ProgressLine line(!o.quiet && isatty(2));
    const TCutProgress progress = [&](std::int64_t done, std::int64_t all) {
        written = done;
        line.Update(done, all);
    };
    try {
        // Bitmap to bitmap is the window's own batch, byte for byte.
        if (source.Format == cffBmp && format == cffBmp)
            BatchCut(source.Bitmap, cell.w, cell.h, cols, rows, dir, prefix, progress);
        else
            BatchCutFiles(source, format, cell.w, cell.h, cols, rows, dir, prefix, progress);
    } catch (const Exception& e) {
        line.Finish();
        std::cerr << "morsela-cut: " << e.what() << "\n"
                  << "morsela-cut: " << written << " of " << total << " cells were written\n";
        return ExitFile;
    }
    line.Finish();
    if (!o.quiet)
        std::cout << "Wrote " << total << (total == 1 ? " file" : " files") << " of " << Dims(cell.w, cell.h)
                  << " pixels (grid " << Dims(cols, rows) << "): " << CellFileTitle(prefix, 0, format)
                  << " to " << CellFileTitle(prefix, LastCellNumber(cols, rows), format) << " in "
                  << WithTrailingSeparator(dir) << "\n";
    return ExitOk;
}

int Select(const Options& o, TSourcePicture& source)
{
    const Size cell = CellSize(o, source);
    const std::int32_t cols = GridCount(source.Width(), cell.w), rows = GridCount(source.Height(), cell.h);
    const TGridRect sel = *o.cells;
    if (sel.Right >= cols || sel.Bottom >= rows)
        throw UsageError{"--cells " + std::to_string(sel.Left) + "," + std::to_string(sel.Top) + "," +
                         std::to_string(sel.Right) + "," + std::to_string(sel.Bottom) +
                         " lies outside the grid of " + Dims(cols, rows) + " cells"};
    const TCellFileFormat format = OutputFormat(o, source);
    CheckWritable(source, format);
    try {
        const TRect block = SelectionBlock(sel, cell.w, cell.h);
        if (source.Format == cffBmp && format == cffBmp) {
            const TBitmap picture = SelectionPicture(source.Bitmap, sel, cell.w, cell.h);
            picture.SaveToFile(*o.output);
        } else {
            TCellEncoder encoder(source, format);
            WriteCellFile(*o.output, encoder.Encode(block));
        }
        if (!o.quiet)
            std::cout << "Wrote " << *o.output << " (" << Dims(block.Width(), block.Height()) << " pixels)\n";
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    return ExitOk;
}

int Run(const std::vector<std::string>& args)
{
    Options o;
    try {
        o = cli::ParseCommandLine(args);
    } catch (const UsageError& e) {
        std::cerr << "morsela-cut: " << e.message << "\n"
                  << "Try 'morsela-cut --help' for more information.\n";
        return ExitUsage;
    }
    if (o.text) {
        std::cout << *o.text;
        return ExitOk;
    }

    TSourcePicture source;
    try {
        LoadSourcePicture(o.file, source);
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: cannot read " << o.file << ": " << e.what() << "\n";
        return ExitFile;
    }
    try {
        if (o.command == "info") return source.Format == cffPng ? PngInfo(o, source.Png) : Info(o, source.Bitmap);
        if (o.command == "batch") return Batch(o, source);
        return Select(o, source);
    } catch (const UsageError& e) {
        std::cerr << "morsela-cut: " << e.message << "\n";
        return ExitUsage;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
        // A report that never reached its reader (a full disk, say) is a
        // failed run, whatever the command did.
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "morsela-cut: cannot write to standard output\n";
            return status == ExitOk ? ExitFile : status;
        }
        return status;
    } catch (const std::exception& e) {
        // Only out-of-memory and the like get here.
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
}
