// morsela-cut: the program's cutting without a window, for scripts. It
// turns the command line into one job of the cutting engine, runs it and
// prints the outcome. Without margin, spacing, kept partial cells, skipped
// cells or other names a batch is the main window's cut: it then writes
// the very files that "Batch save" writes.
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
#include "cutting/CutJob.h"
#include "cutting/Geometry.h"
#include "cutting/Manifest.h"
#include "cutting/Paths.h"
#include "cutting/Sheet.h"
#include "platform/graphics/Files.h"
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

// The sheet's name as reports show it.
std::string Shown(const std::string& file) { return file == "-" ? std::string("standard input") : file; }

int CheckBeforeDecoding(const Options& o, const TSourceHeader& header);

// Reads the sheet of o.file ("-": standard input), after what its header
// alone can refuse (see CheckBeforeDecoding). Says what failed, naming the
// file once, and returns the exit status.
int ReadSheet(const Options& o, TSourcePicture& sheet)
{
    const std::string& file = o.file;
    try {
        if (file == "-") {
#ifdef _WIN32
            _setmode(_fileno(stdin), _O_BINARY);
#endif
            std::vector<std::uint8_t> bytes;
            std::uint8_t buf[1 << 16];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
            if (std::ferror(stdin)) {
                std::cerr << "morsela-cut: cannot read standard input\n";
                return ExitFile;
            }
            TMemorySource source(bytes.data(), bytes.size());
            LoadSourcePicture(source, sheet);
        } else {
            if (const int status = CheckBeforeDecoding(o, ReadSourceHeader(file)); status != ExitOk) return status;
            LoadSourcePicture(file, sheet);
        }
        return ExitOk;
    } catch (const EOtherPictureFormat& e) {
        std::cerr << "morsela-cut: cannot read " << Shown(file) << ": a " << e.Format
                  << " file; morsela-cut reads BMP and PNG\n";
    } catch (const EFileError& e) {
        // The file module's message names the file already.
        std::cerr << "morsela-cut: " << e.what() << "\n";
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: cannot read " << Shown(file) << ": " << e.what() << "\n";
    }
    return ExitFile;
}

// What a PNG's own header says.
void PngInfo(const Options& o, const png::TPngPicture& p)
{
    const std::int32_t w = p.Width, h = p.Height;
    const png::TPngFormat& f = p.Format;
    std::string transparency = "none";
    if (!f.PaletteAlpha.empty())
        transparency = "alpha for " + std::to_string(f.PaletteAlpha.size()) +
                       (f.PaletteAlpha.size() == 1 ? " palette entry (tRNS)" : " palette entries (tRNS)");
    else if (f.HasColorKey && f.ColorType == png::ctGrey)
        transparency = "grey " + std::to_string(f.KeyGrey) + " is transparent (tRNS)";
    else if (f.HasColorKey)
        transparency = "colour " + std::to_string(f.KeyRed) + "," + std::to_string(f.KeyGreen) + "," +
                       std::to_string(f.KeyBlue) + " is transparent (tRNS)";
    else if (f.ColorType == png::ctGreyAlpha || f.ColorType == png::ctRgba)
        transparency = "alpha channel";
    std::cout << "File: " << Shown(o.file) << "\n"
              << "Format: PNG" << (f.Interlaced ? " (interlaced)" : "") << "\n"
              << "Width: " << w << "\n"
              << "Height: " << h << "\n"
              << "Colour type: " << int(f.ColorType) << " (" << png::ColorTypeName(f) << ")\n"
              << "Bit depth: " << f.BitDepth << "\n"
              << "Palette: "
              << (f.Palette.empty() ? std::string("none")
                                    : std::to_string(f.Palette.size()) + (f.Palette.size() == 1 ? " entry" : " entries"))
              << "\n"
              << "Transparency: " << transparency << "\n";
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

// What a cut of the picture gives: the proposed one, or the one asked for.
void CutInfo(const Options& o, const TSourcePicture& source)
{
    const std::int32_t w = source.Width(), h = source.Height();
    if (!o.cell && !o.grid) {
        const std::int32_t cw = ProposedCellSide(w), ch = ProposedCellSide(h);
        std::cout << "Proposed cell: " << Dims(cw, ch) << "\n"
                  << "Grid: " << Dims(GridCount(w, cw), GridCount(h, ch)) << "\n"
                  << "Leftover: " << Dims(Leftover(w, cw), Leftover(h, ch)) << "\n";
        return;
    }
    const TSheetCut cut = SheetCutOf(o, source);
    const TSheetGrid grid = SheetGrid(cut, w, h);
    const TSheetPartial partial = SheetPartial(cut, w, h);
    const std::int64_t whole = std::int64_t{grid.Cols - (partial.Column ? 1 : 0)} * (grid.Rows - (partial.Row ? 1 : 0));
    const std::string leftover = LeftoverText(SheetLeftover(cut, w, h));
    std::cout << "Cell: " << Dims(cut.CellW, cut.CellH) << "\n"
              << "Margin: " << cut.MarginX << "," << cut.MarginY << "\n"
              << "Spacing: " << cut.SpacingX << "," << cut.SpacingY << "\n"
              << "Partial cells: " << (cut.KeepPartial ? "kept" : "dropped") << "\n"
              << "Grid: " << Dims(grid.Cols, grid.Rows) << "\n"
              << "Cells: " << grid.Cells();
    if (whole != grid.Cells())
        std::cout << " (" << whole << " of " << Dims(cut.CellW, cut.CellH) << ", " << grid.Cells() - whole << " partial)";
    std::cout << "\n"
              << "Leftover: " << (leftover.empty() ? std::string("none") : leftover) << "\n";
}

int Info(const Options& o, const TSourcePicture& source)
{
    const std::int32_t w = source.Width(), h = source.Height();
    const std::int32_t cw = ProposedCellSide(w), ch = ProposedCellSide(h);
    if (o.json) {
        TSheetCut cut;
        cut.CellW = cw;
        cut.CellH = ch;
        if (o.cell || o.grid) cut = SheetCutOf(o, source);
        std::cout << DescriptionJson(ExtractFileName(o.file), source, cut);
        return ExitOk;
    }
    if (source.Format == cffPng) {
        PngInfo(o, source.Png);
        CutInfo(o, source);
        return ExitOk;
    }
    const TBitmap& bmp = source.Bitmap;
    std::cout << "File: " << Shown(o.file) << "\n"
              << "Format: BMP\n"
              << "Width: " << w << "\n"
              << "Height: " << h << "\n"
              << "Pixel format: " << static_cast<int>(bmp.PixelFormat()) << " ("
              << PixelFormatName(bmp.PixelFormat()) << ")\n"
              << "Colours: " << ColourCount(bmp)
              << (bmp.Layout().BitCount <= 8 ? " (colour table)" : " (no colour table)") << "\n";
    CutInfo(o, source);
    return ExitOk;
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

// Written cells as ranges of names, for the report of a failed batch: a
// few ranges in full, the rest counted.
std::string WrittenRanges(const TCutOutcome& out)
{
    std::string text;
    int ranges = 0;
    std::int64_t more = 0;
    const std::int64_t total = static_cast<std::int64_t>(out.Written.size());
    auto title = [&](std::int64_t n) { return out.Cell(n).File; };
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

// A conversion the header already rules out is a command that does not
// fit the picture.
void CheckWritable(const TSourceHeader& header, TCellFileFormat format)
{
    const std::string why = WhyNotWritable(header, format);
    if (!why.empty())
        throw UsageError{std::string("cannot write ") + CellFileFormatName(format) + " cells of this " +
                         CellFileFormatName(header.Format) + " picture without loss: " + why};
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
    if (o.command == "batch") {
        // The job's own refusals of these paths, said before the decode;
        // then whether the file can be made at all (a folder without write
        // permission, say).
        const std::string cells = o.out.value_or("");
        std::vector<std::pair<std::string, std::string>> targets;
        if (o.manifest) targets.emplace_back("--manifest", *o.manifest);
        for (const TExportRequest& r : o.exports.Requests) targets.emplace_back("--export", r.Path);
        for (const auto& [option, path] : targets) {
            // A file inside the --out folder that the batch creates is checked when it is there.
            const std::string folder = FolderPart(path);
            if (path == "-" || (o.out && !folder.empty() && !files::DirectoryExists(folder) &&
                                FolderPart(*o.out + "/x") == folder))
                continue;
            if (const std::string refusal = MetadataRefusal(option, path, cells); !refusal.empty()) {
                std::cerr << "morsela-cut: " << refusal << "\n";
                return ExitFile;
            }
            if (o.dryRun) continue;
            try {
                files::CheckWritable(path);
            } catch (const Exception& e) {
                std::cerr << "morsela-cut: cannot write " << option.substr(2) << " " << path << ": " << e.what() << "\n";
                return ExitFile;
            }
        }
    }
    try {
        if (o.command == "select" && o.output && *o.output != "-") files::CheckWritable(*o.output);
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    return ExitOk;
}

// The job a command line asks for: the cut, its format and the source's name.
TCutJob JobOf(const Options& o, const TSourcePicture& source)
{
    TCutJob job;
    job.Format = OutputFormat(o, source.Format);
    job.Cut = SheetCutOf(o, source);
    job.SourceName = ExtractFileName(o.file);
    return job;
}

int Batch(const Options& o, const TSourcePicture& source)
{
    // An empty name is no folder: refused, not taken as the current one.
    if (o.out && o.out->empty()) throw UsageError{"--out wants a directory, not an empty name"};
    TCutJob job = JobOf(o, source);
    job.Names = o.names;
    job.Prefix = o.prefix.value_or(DefaultBatchPrefix);
    job.Dir = o.out.value_or("");
    job.CreateDir = true;
    job.Jobs = o.jobs.value_or(DefaultJobs());
    job.DryRun = o.dryRun;
    job.Manifest = o.manifest.value_or("");
    job.SourcePath = o.file == "-" ? std::string() : o.file;
    job.Exports = o.exports;
    job.GivenBackground = o.background;
    if (o.skipEmpty) job.SkipEmpty = o.background.value_or(DefaultSourceBackground(source));
    const TSheetGrid grid = SheetGrid(job.Cut, source.Width(), source.Height());
    const TCellNamer namer = JobNamer(job, grid);
    if (namer.PrefixCut())
        std::cerr << "morsela-cut: warning: hex names keep 5 characters of the prefix: \"" << job.Prefix
                  << "\" is cut to \"" << namer.Prefix() << "\" (--names decimal or rowcol keep it whole)\n";
    // A manifest or export on standard output has it to itself, as -o - has.
    bool toStdout = job.Manifest == "-";
    for (const TExportRequest& r : job.Exports.Requests) toStdout = toStdout || r.Path == "-";
    std::ostream& report = toStdout ? std::cerr : std::cout;

    ProgressLine line(!o.quiet && !o.dryRun && isatty(2));
    TCutOutcome outcome;
    try {
        outcome = RunCutJob(source, job, [&](std::int64_t done, std::int64_t all) { line.Update(done, all); });
    } catch (const ECutError& e) {
        throw UsageError{e.what()};
    } catch (const Exception& e) {
        line.Finish();
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    line.Finish();
    if (outcome.Failure == TCutOutcome::cfFolder || outcome.Failure == TCutOutcome::cfMetadata) {
        std::cerr << "morsela-cut: " << outcome.Error << "\n";
        return ExitFile;
    }
    const std::int64_t total = grid.Cells();
    if (outcome.Failure == TCutOutcome::cfCell) {
        std::cerr << "morsela-cut: " << outcome.Error << "\n"
                  << "morsela-cut: " << outcome.WrittenCount << " of " << total << " cells were written";
        if (outcome.WrittenCount > 0) std::cerr << ": " << WrittenRanges(outcome);
        std::cerr << "\n";
    }
    if (!outcome.ManifestError.empty())
        std::cerr << "morsela-cut: cannot write the manifest: " << outcome.ManifestError << "\n";
    for (const std::string& e : outcome.ExportErrors) std::cerr << "morsela-cut: cannot write the export " << e << "\n";
    if (!outcome.Stdout.empty()) std::cout << outcome.Stdout;
    if (o.dryRun) {
        for (std::int64_t n = 0; n < total; ++n)
            if (outcome.Written[static_cast<std::size_t>(n)]) report << outcome.Cell(n).File << "\n";
    }
    if (outcome.Failed()) return ExitFile;
    if (o.quiet || o.dryRun) return ExitOk;

    // Files cut short by the edges are counted apart from whole ones.
    std::int64_t first = -1, last = -1, partial = 0;
    for (std::int64_t n = 0; n < total; ++n)
        if (outcome.Written[static_cast<std::size_t>(n)]) {
            if (first < 0) first = n;
            last = n;
            const TRect b = outcome.Cell(n).Block;
            if (b.Width() < job.Cut.CellW || b.Height() < job.Cut.CellH) ++partial;
        }
    report << "Wrote " << outcome.WrittenCount << (outcome.WrittenCount == 1 ? " file" : " files");
    if (partial)
        report << ": " << outcome.WrittenCount - partial << " of " << Dims(job.Cut.CellW, job.Cut.CellH) << " pixels, "
               << partial << " partial";
    else
        report << " of " << Dims(job.Cut.CellW, job.Cut.CellH) << " pixels";
    report << " (grid " << Dims(grid.Cols, grid.Rows);
    if (outcome.Skipped) report << ", " << outcome.Skipped << (outcome.Skipped == 1 ? " empty cell" : " empty cells") << " skipped";
    report << ")";
    if (first >= 0) report << ": " << outcome.Cell(first).File << " to " << outcome.Cell(last).File;
    report << " in " << outcome.Folder << "\n";
    const std::string dropped = LeftoverText(SheetLeftover(job.Cut, source.Width(), source.Height()));
    if (!dropped.empty()) report << "Dropped: " << dropped << "\n";
    return ExitOk;
}

// The sheet's name without folder and extension: its folder's name in a
// run of several, its prefix with --prefix-from-name, {name} in paths.
std::string SheetName(const std::string& file)
{
    if (file == "-") return "stdin";
    std::string name = ExtractFileName(file);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string WithName(std::string path, const std::string& name)
{
    for (std::size_t at; (at = path.find("{name}")) != std::string::npos;) path.replace(at, 6, name);
    return path;
}

// A batch of every sheet of the command line, each made its own by its
// name; one that cannot be read or cut is reported and the rest go on.
int Batches(const Options& o)
{
    std::vector<std::string> names;
    for (const std::string& f : o.files) {
        const std::string name = SheetName(f);
        if (std::find(names.begin(), names.end(), name) != names.end())
            throw UsageError{"two sheets are named " + name + ": their cells would share a folder and names"};
        names.push_back(name);
    }
    const bool several = o.files.size() > 1;
    if (several && !o.prefixFromName && o.out && !o.dryRun) {
        // DIR/<name>/ is made where DIR is: DIR itself first.
        std::error_code ec;
        std::filesystem::create_directory(std::filesystem::u8path(*o.out), ec);
    }
    int status = ExitOk;
    for (std::size_t k = 0; k < o.files.size(); ++k) {
        Options one = o;
        one.file = o.files[k];
        if (o.prefixFromName) one.prefix = names[k] + "_";
        if (several && !o.prefixFromName) one.out = WithTrailingSeparator(o.out.value_or("")) + names[k];
        if (one.manifest) one.manifest = WithName(*one.manifest, names[k]);
        for (TExportRequest& r : one.exports.Requests) r.Path = WithName(r.Path, names[k]);
        TSourcePicture source;
        if (const int s = ReadSheet(one, source); s != ExitOk) {
            status = s;
            continue;
        }
        const int s = Batch(one, source);
        if (s != ExitOk) status = s;
    }
    return status;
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
    TCutJob job = JobOf(o, source);
    const TSheetGrid grid = SheetGrid(job.Cut, source.Width(), source.Height());
    const TGridRect sel = *o.cells;
    if (sel.Right >= grid.Cols || sel.Bottom >= grid.Rows)
        throw UsageError{"--cells " + std::to_string(sel.Left) + "," + std::to_string(sel.Top) + "," +
                         std::to_string(sel.Right) + "," + std::to_string(sel.Bottom) +
                         " lies outside the grid of " + Dims(grid.Cols, grid.Rows) + " cells"};
    job.Selection = sel;
    if (*o.output != "-") job.Output = *o.output;
    TCutOutcome outcome;
    try {
        outcome = RunCutJob(source, job);
    } catch (const ECutError& e) {
        throw UsageError{e.what()};
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    if (outcome.Failed()) {
        std::cerr << "morsela-cut: " << outcome.Error << "\n";
        return ExitFile;
    }
    if (job.Output.empty()) {
        if (!WriteToStdout(outcome.Bytes)) {
            std::cerr << "morsela-cut: cannot write to standard output\n";
            return ExitFile;
        }
        return ExitOk;
    }
    if (!o.quiet) {
        const TRect block = SheetSelectionBlock(job.Cut, source.Width(), source.Height(), sel);
        std::cout << "Wrote " << *o.output << " (" << Dims(block.Width(), block.Height()) << " pixels)\n";
    }
    return ExitOk;
}

// A usage error, with the help of the command it was for.
int UsageFailure(const std::string& message, const std::string& command)
{
    std::cerr << "morsela-cut: " << message << "\n"
              << "Try 'morsela-cut " << (command.empty() ? "" : command + " ") << "--help' for more information.\n";
    return ExitUsage;
}

int Run(const std::vector<std::string>& args)
{
    Options o;
    try {
        o = cli::ParseCommandLine(args);
    } catch (const UsageError& e) {
        return UsageFailure(e.message, e.command);
    }
    if (o.text) {
        std::cout << *o.text;
        return ExitOk;
    }
    // As gzip does: a picture is no text for a terminal.
    if (o.command == "select" && o.output && *o.output == "-" && !o.force && isatty(1))
        return UsageFailure("will not write a picture to a terminal: redirect standard output, or add --force",
                            o.command);
    try {
        if (o.command == "batch") return Batches(o);
        TSourcePicture bmp;
        if (const int status = ReadSheet(o, bmp); status != ExitOk) return status;
        if (o.command == "info") return Info(o, bmp);
        return Select(o, bmp);
    } catch (const UsageError& e) {
        return UsageFailure(e.message, o.command);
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
