// morsela-cut: the program's cutting without a window, for scripts. Its
// batch runs the sheet cut of the cutting core, which without margin,
// spacing, kept partial cells, skipped cells or other names is the main
// window's cut: it then writes the very files that "Batch save" writes.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 the command
// line is wrong (also when it does not fit the picture).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cutting/CellFiles.h"
#include "cutting/Cutting.h"
#include "cutting/Geometry.h"
#include "cutting/Manifest.h"
#include "cutting/Sheet.h"
#include "cutting/SheetCut.h"
#include "platform/graphics/Files.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;

using cli::Options;
using cli::Size;
using cli::UsageError;

// Writers when --jobs is not given: twice the cores the process may use,
// at most the number beyond which more writers only contend for the
// folder. A writer mostly waits on the file system, not on a core: pinned
// to 2 cores, 4 writers beat 2; on 1 core, 2 cost nothing (bench/sheets/
// measure-writers).
int DefaultJobs()
{
    const unsigned cores = files::UsableCores();
    return static_cast<int>(std::clamp(2 * cores, 1u, unsigned(DefaultJobsBound)));
}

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

// The name of the source as reports show it: without its directory.
std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of(PathSeparator == '/' ? "/" : "/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a PNG's own header says, beside the cut it proposes.
void PngInfo(const Options& o, const png::TPngPicture& p)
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
}

int Info(const Options& o, const TSourcePicture& source)
{
    const std::int32_t w = source.Width(), h = source.Height();
    const std::int32_t cw = ProposedCellSide(w), ch = ProposedCellSide(h);
    if (o.json) {
        TSheetCut cut;
        cut.CellW = cw;
        cut.CellH = ch;
        std::cout << DescriptionJson(BaseName(o.file), source, cut);
        return ExitOk;
    }
    if (source.Format == cffPng) {
        PngInfo(o, source.Png);
        return ExitOk;
    }
    const TBitmap& bmp = source.Bitmap;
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
        if (ClampGridCount(w, o.grid->w) != o.grid->w || ClampGridCount(h, o.grid->h) != o.grid->h)
            throw UsageError{"--grid " + Dims(o.grid->w, o.grid->h) + " has more cells than the picture (" +
                             Dims(w, h) + ") has pixels"};
        return Size{SheetCellSideFromCount(w, o.grid->w, o.margin.x, o.spacing.x),
                    SheetCellSideFromCount(h, o.grid->h, o.margin.y, o.spacing.y)};
    }
    if (o.cell->w > MaxCellSide(w) || o.cell->h > MaxCellSide(h))
        throw UsageError{"--cell " + Dims(o.cell->w, o.cell->h) + " is larger than the picture (" + Dims(w, h) + ")"};
    return *o.cell;
}

TSheetCut SheetCutOf(const Options& o, const TSourcePicture& bmp)
{
    const Size cell = CellSize(o, bmp);
    TSheetCut cut;
    cut.CellW = cell.w;
    cut.CellH = cell.h;
    cut.MarginX = o.margin.x;
    cut.MarginY = o.margin.y;
    cut.SpacingX = o.spacing.x;
    cut.SpacingY = o.spacing.y;
    cut.KeepPartial = o.keepPartial;
    const TSheetGrid grid = SheetGrid(cut, bmp.Width(), bmp.Height());
    if (grid.Cols == 0 || grid.Rows == 0)
        throw UsageError{"no cell of " + Dims(cut.CellW, cut.CellH) + " fits the picture (" +
                         Dims(bmp.Width(), bmp.Height()) + ") after a margin of " + Dims(cut.MarginX, cut.MarginY) +
                         " pixels"};
    return cut;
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

// The batch folder: an existing directory, or one created when its parent
// exists. An empty string is the current directory. Returns a message
// when it cannot be had, with the system's reason; create false only
// checks (a dry run).
std::optional<std::string> PrepareFolder(const std::string& dir, bool create)
{
    if (dir.empty()) return std::nullopt;
    std::string reason;
    if (files::DirectoryExists(dir, &reason)) return std::nullopt;
    const std::string failure = "cannot write into directory " + dir + ": " + reason;
    // Only the last part of the path is made, and only where nothing is.
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string trimmed = dir;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == PathSeparator)) trimmed.pop_back();
    const fs::path path = fs::u8path(trimmed);
    if (fs::exists(fs::symlink_status(path, ec))) return failure;
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !files::DirectoryExists(parent.u8string())) return failure;
    if (!create) return std::nullopt;
    if (!fs::create_directory(path, ec) && !files::DirectoryExists(dir))
        return "cannot create directory " + dir + ": " + ec.message();
    return std::nullopt;
}

// Written cells as ranges of names, for the report of a failed batch: a
// few ranges in full, the rest counted.
std::string WrittenRanges(const TSheetOutcome& out, const TCellNamer& namer)
{
    std::string text;
    int ranges = 0;
    std::int64_t more = 0;
    const std::int64_t total = static_cast<std::int64_t>(out.Written.size());
    auto title = [&](std::int64_t n) {
        return namer.Title(static_cast<std::int32_t>(n % out.Grid.Cols), static_cast<std::int32_t>(n / out.Grid.Cols));
    };
    for (std::int64_t n = 0; n < total;) {
        if (!out.Written[static_cast<std::size_t>(n)]) {
            ++n;
            continue;
        }
        std::int64_t last = n;
        while (last + 1 < total && out.Written[static_cast<std::size_t>(last + 1)]) ++last;
        if (ranges < 8) {
            text += (ranges ? ", " : "") + title(n) + (last > n ? " to " + title(last) : "");
        } else {
            ++more;
        }
        ++ranges;
        n = last + 1;
    }
    if (more) text += " and " + std::to_string(more) + " more ranges";
    return text;
}

// The format cells are written in: --format, else for select what the
// output's name ends in, else the source's own.
TCellFileFormat OutputFormat(const Options& o, TCellFileFormat sourceFormat)
{
    auto named = [](const std::string& f) { return f == "png" ? cffPng : cffBmp; };
    std::optional<TCellFileFormat> byName;
    if (o.output && *o.output != "-") {
        std::string ext = std::filesystem::u8path(*o.output).extension().u8string();
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (ext == ".png") byName = cffPng;
        if (ext == ".bmp") byName = cffBmp;
    }
    if (o.format && byName && named(*o.format) != *byName)
        throw UsageError{"-o " + *o.output + " names a " + CellFileFormatName(*byName) + " file, but --format is " +
                         *o.format};
    if (o.format) return named(*o.format);
    if (byName) return *byName;
    return sourceFormat;
}

// A conversion the picture cannot take is a command that does not fit it.
template <typename TSource>
void CheckWritable(const TSource& source, TCellFileFormat format)
{
    const std::string why = WhyNotWritable(source, format);
    if (!why.empty())
        throw UsageError{std::string("cannot write ") + CellFileFormatName(format) + " cells of this " +
                         CellFileFormatName(source.Format) + " picture without loss: " + why};
}

// The folder part of path ("" for none), without trailing separators.
std::string FolderPart(const std::string& path)
{
    std::string folder = path.substr(0, files::NameStart(path));
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == PathSeparator)) folder.pop_back();
    return folder;
}

// What can be refused before the picture is decoded (a long wait on a
// large one): a conversion its header rules out (UsageError), a manifest
// or output file that cannot be written. Returns the exit status of such
// a failure, or ExitOk to go on.
int CheckBeforeDecoding(const Options& o, const TSourceHeader& header)
{
    if (o.command == "info") return ExitOk;
    CheckWritable(header, OutputFormat(o, header.Format));
    try {
        if (o.command == "batch" && o.manifest && !o.dryRun) {
            // A manifest inside the --out folder that the batch creates is checked when it is there.
            const std::string folder = FolderPart(*o.manifest);
            if (folder.empty() || files::DirectoryExists(folder) || !o.out || FolderPart(*o.out + "/x") != folder)
                files::CheckWritable(*o.manifest);
        }
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: cannot write the manifest: " << e.what() << "\n";
        return ExitFile;
    }
    try {
        if (o.command == "select" && o.output && *o.output != "-") files::CheckWritable(*o.output);
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    return ExitOk;
}

int Batch(const Options& o, const TSourcePicture& bmp)
{
    // An empty name is no folder: refused, not taken as the current one.
    if (o.out && o.out->empty()) throw UsageError{"--out wants a directory, not an empty name"};
    const TCellFileFormat format = OutputFormat(o, bmp.Format);
    CheckWritable(bmp, format);
    const TSheetCut cut = SheetCutOf(o, bmp);
    const TSheetGrid grid = SheetGrid(cut, bmp.Width(), bmp.Height());
    TSheetJob job;
    job.Cut = cut;
    job.Names = o.names;
    job.Prefix = o.prefix.value_or(DefaultBatchPrefix);
    job.Dir = o.out.value_or("");
    job.Jobs = o.jobs.value_or(DefaultJobs());
    job.Format = format;
    if (o.skipEmpty) job.SkipEmpty = o.background.value_or(DefaultSourceBackground(bmp));
    const TCellNamer namer(job.Names, job.Prefix, grid, CellFileExtension(format));
    if (namer.PrefixCut())
        std::cerr << "morsela-cut: warning: hex names keep 5 characters of the prefix: \"" << job.Prefix
                  << "\" is cut to \"" << namer.Prefix() << "\" (--names decimal or rowcol keep it whole)\n";
    // Known only with the grid; before the folder is made.
    if (const std::string problem = namer.ReservedNameProblem(); !problem.empty()) throw UsageError{problem};

    if (const auto problem = PrepareFolder(job.Dir, !o.dryRun)) {
        std::cerr << "morsela-cut: " << *problem << "\n";
        return ExitFile;
    }
    std::optional<TSourceEmptyTest> empty;
    try {
        if (job.SkipEmpty) empty.emplace(bmp, *job.SkipEmpty);
    } catch (const ECutError& e) {
        throw UsageError{e.what()};
    }

    if (o.dryRun) {
        for (std::int32_t j = 0; j < grid.Rows; ++j)
            for (std::int32_t i = 0; i < grid.Cols; ++i)
                if (!empty || !empty->Empty(SheetCellBlock(cut, bmp.Width(), bmp.Height(), i, j)))
                    std::cout << namer.Title(i, j) << "\n";
        return ExitOk;
    }

    ProgressLine line(!o.quiet && isatty(2));
    TSheetOutcome outcome;
    try {
        outcome = SheetCutFiles(bmp, job, [&](std::int64_t done, std::int64_t all) { line.Update(done, all); });
    } catch (const Exception& e) {
        line.Finish();
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    line.Finish();

    int status = ExitOk;
    const std::int64_t total = grid.Cells();
    if (outcome.Failed()) {
        std::cerr << "morsela-cut: " << outcome.Error << "\n"
                  << "morsela-cut: " << outcome.WrittenCount << " of " << total << " cells were written";
        if (outcome.WrittenCount > 0) std::cerr << ": " << WrittenRanges(outcome, namer);
        std::cerr << "\n";
        status = ExitFile;
    }
    if (o.manifest) {
        try {
            WriteManifestFile(*o.manifest, ManifestJson(BaseName(o.file), bmp, job, outcome));
        } catch (const Exception& e) {
            std::cerr << "morsela-cut: cannot write the manifest: " << e.what() << "\n";
            return ExitFile;
        }
    }
    if (status != ExitOk || o.quiet) return status;

    std::cout << "Wrote " << outcome.WrittenCount << (outcome.WrittenCount == 1 ? " file" : " files") << " of "
              << Dims(cut.CellW, cut.CellH) << " pixels (grid " << Dims(grid.Cols, grid.Rows);
    if (outcome.Skipped) std::cout << ", " << outcome.Skipped << (outcome.Skipped == 1 ? " empty cell" : " empty cells") << " skipped";
    std::cout << ")";
    std::int64_t first = -1, last = -1;
    for (std::int64_t n = 0; n < total; ++n)
        if (outcome.Written[static_cast<std::size_t>(n)]) {
            if (first < 0) first = n;
            last = n;
        }
    if (first >= 0)
        std::cout << ": " << namer.Title(static_cast<std::int32_t>(first % grid.Cols), static_cast<std::int32_t>(first / grid.Cols))
                  << " to " << namer.Title(static_cast<std::int32_t>(last % grid.Cols), static_cast<std::int32_t>(last / grid.Cols));
    std::cout << " in " << WithTrailingSeparator(job.Dir) << "\n";
    return ExitOk;
}

// Pictures to standard output go out as bytes, untranslated.
bool WriteToStdout(const std::vector<std::uint8_t>& bytes)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::cout.flush();
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

int Select(const Options& o, const TSourcePicture& source)
{
    const TBitmap& bmp = source.Bitmap;
    const Size cell = CellSize(o, source);
    const std::int32_t cols = GridCount(source.Width(), cell.w), rows = GridCount(source.Height(), cell.h);
    const TGridRect sel = *o.cells;
    if (sel.Right >= cols || sel.Bottom >= rows)
        throw UsageError{"--cells " + std::to_string(sel.Left) + "," + std::to_string(sel.Top) + "," +
                         std::to_string(sel.Right) + "," + std::to_string(sel.Bottom) +
                         " lies outside the grid of " + Dims(cols, rows) + " cells"};
    const TCellFileFormat format = OutputFormat(o, source.Format);
    CheckWritable(source, format);
    try {
        std::vector<std::uint8_t> bytes;
        const TRect block = SelectionBlock(sel, cell.w, cell.h);
        if (source.Format == cffBmp && format == cffBmp) {
            bytes = SelectionPicture(const_cast<TBitmap&>(bmp), sel, cell.w, cell.h).SaveToMemory();
        } else {
            TCellEncoder encoder(source, format);
            bytes = encoder.Encode(block);
        }
        if (*o.output == "-") {
            if (!WriteToStdout(bytes)) {
                std::cerr << "morsela-cut: cannot write to standard output\n";
                return ExitFile;
            }
            return ExitOk;
        }
        WriteCellFile(*o.output, bytes);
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

    TSourceHeader header;
    try {
        header = ReadSourceHeader(o.file);
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: cannot read " << o.file << ": " << e.what() << "\n";
        return ExitFile;
    }
    try {
        if (const int status = CheckBeforeDecoding(o, header); status != ExitOk) return status;
    } catch (const UsageError& e) {
        std::cerr << "morsela-cut: " << e.message << "\n";
        return ExitUsage;
    }
    TSourcePicture bmp;
    try {
        LoadSourcePicture(o.file, bmp);
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: cannot read " << o.file << ": " << e.what() << "\n";
        return ExitFile;
    }
    try {
        if (o.command == "info") return Info(o, bmp);
        if (o.command == "batch") return Batch(o, bmp);
        return Select(o, bmp);
    } catch (const UsageError& e) {
        std::cerr << "morsela-cut: " << e.message << "\n";
        return ExitUsage;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Under a file-size limit a cell fails like any write: reported, not fatal.
    files::ReportFileSizeLimitAsError();
    try {
        const int status = Run(cli::StartUtf8(argc, argv));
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
