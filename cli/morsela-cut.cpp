// morsela-cut: the program's cutting without a window, for scripts. It runs
// the same geometry and the same batch cut as the main window, so a batch
// here writes the very files that "Batch save" writes.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 the command
// line is wrong (also when it does not fit the picture).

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

#include "cutting/Cutting.h"
#include "cutting/Geometry.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;

const char* const UsageText =
    "Usage: morsela-cut COMMAND FILE [OPTIONS]\n"
    "\n"
    "Cuts a Windows bitmap (.bmp) into a grid of equal cells and writes cells\n"
    "as bitmaps of their own, in the source's pixel format and colour table.\n"
    "\n"
    "Commands:\n"
    "  info FILE\n"
    "      Print the size, pixel format and colour count, and the proposed cell\n"
    "      size (for each side the largest divisor not above 32) with its grid\n"
    "      and leftover pixels.\n"
    "  batch FILE (--cell WxH | --grid CxR) [--prefix P] [--out DIR] [--quiet]\n"
    "      Write every cell, row by row, as DIR/P<number>.bmp, the number in\n"
    "      upper-case hexadecimal with at least three digits (batch000.bmp,\n"
    "      batch001.bmp, ...). Files of those names are replaced.\n"
    "  select FILE --cell WxH --cells L,T[,R,B] -o OUT\n"
    "      Write the cells from column L, row T to column R, row B (counted\n"
    "      from 0, both corners included; one cell without R,B) as one bitmap.\n"
    "\n"
    "Options:\n"
    "  --cell WxH     cell width and height in pixels, at most the picture's\n"
    "  --grid CxR     columns and rows; each cell side is the picture's side div\n"
    "                 the count, and the grid is as many cells as that side fits\n"
    "  --prefix P     first 5 characters of each file name (default \"batch\";\n"
    "                 may be empty; no '/', '\\', \".\" or \"..\")\n"
    "  --out DIR      existing directory for the batch (default: current one)\n"
    "  --cells L,T[,R,B]  the selected cells\n"
    "  -o, --output OUT   file the selection is written to\n"
    "  --quiet        no progress line and no summary\n"
    "  -h, --help     this text\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage error.\n";

// A command line that cannot run; the message says why.
struct UsageError {
    std::string message;
};

struct Size {
    std::int32_t w = 0, h = 0;
};

struct Options {
    std::string command;
    std::string file;
    std::optional<Size> cell, grid;
    std::optional<std::string> prefix, out, output;
    std::optional<TGridRect> cells;
    bool quiet = false;
    bool help = false;
};

// A decimal number without sign, no larger than limit.
std::optional<std::int64_t> ParseNumber(const std::string& s, std::int64_t limit)
{
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return std::nullopt;
    return v;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "WxH" with both at least 1 (a side beyond the largest bitmap cannot fit).
Size ParseSize(const std::string& option, const std::string& text)
{
    std::string lowered = text;
    for (char& c : lowered)
        if (c == 'X') c = 'x';
    const auto parts = Split(lowered, 'x');
    if (parts.size() == 2) {
        const auto w = ParseNumber(parts[0], MaxBitmapSide), h = ParseNumber(parts[1], MaxBitmapSide);
        if (w && h && *w >= 1 && *h >= 1) return Size{static_cast<std::int32_t>(*w), static_cast<std::int32_t>(*h)};
    }
    throw UsageError{option + " wants two numbers from 1 to " + std::to_string(MaxBitmapSide) +
                     " as WxH, not \"" + text + "\""};
}

TGridRect ParseCells(const std::string& text)
{
    const auto parts = Split(text, ',');
    std::vector<std::int32_t> v;
    for (const auto& p : parts) {
        const auto n = ParseNumber(p, MaxBitmapSide);
        if (!n) break;
        v.push_back(static_cast<std::int32_t>(*n));
    }
    if (v.size() != parts.size() || (v.size() != 2 && v.size() != 4))
        throw UsageError{"--cells wants L,T or L,T,R,B (cells counted from 0), not \"" + text + "\""};
    if (v.size() == 2) return TGridRect{v[0], v[1], v[0], v[1]};
    TGridRect r{v[0], v[1], v[2], v[3]};
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
}

Options ParseCommandLine(int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return o;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                for (++k; k < argc; ++k) positional.push_back(argv[k]);
                break;
            }
            positional.push_back(arg);
            continue;
        }
        // An option with a value, given as "--opt value" or "--opt=value".
        std::string name = arg, value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const bool known = name == "--cell" || name == "--grid" || name == "--prefix" || name == "--out" ||
                           name == "--cells" || name == "-o" || name == "--output";
        if (!known) throw UsageError{"unknown option " + name};
        if (!inlineValue) {
            if (k + 1 >= argc) throw UsageError{name + " needs a value"};
            value = argv[++k];
        }
        auto once = [&](auto& slot, auto parsed) {
            if (slot) throw UsageError{name + " is given twice"};
            slot = parsed;
        };
        if (name == "--cell") once(o.cell, ParseSize(name, value));
        else if (name == "--grid") once(o.grid, ParseSize(name, value));
        else if (name == "--prefix") once(o.prefix, value);
        else if (name == "--out") once(o.out, value);
        else if (name == "--cells") once(o.cells, ParseCells(value));
        else once(o.output, value);
    }
    if (positional.empty()) throw UsageError{"no command given"};
    o.command = positional[0];
    if (o.command != "info" && o.command != "batch" && o.command != "select")
        throw UsageError{"unknown command \"" + o.command + "\""};
    if (positional.size() < 2) throw UsageError{o.command + " needs a FILE"};
    if (positional.size() > 2) throw UsageError{"unexpected argument \"" + positional[2] + "\""};
    o.file = positional[1];

    auto refuse = [&](bool given, const char* option) {
        if (given) throw UsageError{std::string(option) + " does not go with " + o.command};
    };
    if (o.command == "info") {
        refuse(o.cell.has_value(), "--cell");
        refuse(o.grid.has_value(), "--grid");
        refuse(o.prefix.has_value(), "--prefix");
        refuse(o.out.has_value(), "--out");
        refuse(o.cells.has_value(), "--cells");
        refuse(o.output.has_value(), "-o");
    } else if (o.command == "batch") {
        refuse(o.cells.has_value(), "--cells");
        refuse(o.output.has_value(), "-o");
        if (o.cell && o.grid) throw UsageError{"give either --cell or --grid, not both"};
        if (!o.cell && !o.grid) throw UsageError{"batch needs --cell WxH or --grid CxR"};
        // Refused here, before the picture is even read.
        if (o.prefix && !IsSafePrefix(BatchPrefix(*o.prefix)))
            throw UsageError{"the prefix \"" + BatchPrefix(*o.prefix) +
                             "\" would write outside the target directory"};
    } else {
        refuse(o.grid.has_value(), "--grid");
        refuse(o.prefix.has_value(), "--prefix");
        refuse(o.out.has_value(), "--out");
        if (!o.cell) throw UsageError{"select needs --cell WxH"};
        if (!o.cells) throw UsageError{"select needs --cells L,T[,R,B]"};
        if (!o.output || o.output->empty()) throw UsageError{"select needs -o OUT"};
    }
    return o;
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
Size CellSize(const Options& o, const TBitmap& bmp)
{
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    if (o.grid) {
        if (ClampGridCount(w, o.grid->w) != o.grid->w || ClampGridCount(h, o.grid->h) != o.grid->h)
            throw UsageError{"--grid " + Dims(o.grid->w, o.grid->h) + " has more cells than the picture (" +
                             Dims(w, h) + ") has pixels"};
        return Size{CellSideFromCount(w, o.grid->w), CellSideFromCount(h, o.grid->h)};
    }
    if (o.cell->w > MaxCellSide(w) || o.cell->h > MaxCellSide(h))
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

int Batch(const Options& o, TBitmap& bmp)
{
    const Size cell = CellSize(o, bmp);
    const std::int32_t cols = GridCount(bmp.Width(), cell.w), rows = GridCount(bmp.Height(), cell.h);
    const std::string prefix = BatchPrefix(o.prefix.value_or(DefaultBatchPrefix));
    const std::string dir = o.out.value_or("");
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
    try {
        BatchCut(bmp, cell.w, cell.h, cols, rows, dir, prefix, [&](std::int64_t done, std::int64_t all) {
            written = done;
            line.Update(done, all);
        });
    } catch (const Exception& e) {
        line.Finish();
        std::cerr << "morsela-cut: " << e.what() << "\n"
                  << "morsela-cut: " << written << " of " << total << " cells were written\n";
        return ExitFile;
    }
    line.Finish();
    if (!o.quiet)
        std::cout << "Wrote " << total << (total == 1 ? " file" : " files") << " of " << Dims(cell.w, cell.h)
                  << " pixels (grid " << Dims(cols, rows) << "): " << BatchFileTitle(prefix, 0) << " to "
                  << BatchFileTitle(prefix, LastCellNumber(cols, rows)) << " in "
                  << WithTrailingSeparator(dir) << "\n";
    return ExitOk;
}

int Select(const Options& o, TBitmap& bmp)
{
    const Size cell = CellSize(o, bmp);
    const std::int32_t cols = GridCount(bmp.Width(), cell.w), rows = GridCount(bmp.Height(), cell.h);
    const TGridRect sel = *o.cells;
    if (sel.Right >= cols || sel.Bottom >= rows)
        throw UsageError{"--cells " + std::to_string(sel.Left) + "," + std::to_string(sel.Top) + "," +
                         std::to_string(sel.Right) + "," + std::to_string(sel.Bottom) +
                         " lies outside the grid of " + Dims(cols, rows) + " cells"};
    try {
        const TBitmap picture = SelectionPicture(bmp, sel, cell.w, cell.h);
        picture.SaveToFile(*o.output);
        if (!o.quiet)
            std::cout << "Wrote " << *o.output << " (" << Dims(picture.Width(), picture.Height()) << " pixels)\n";
    } catch (const Exception& e) {
        std::cerr << "morsela-cut: " << e.what() << "\n";
        return ExitFile;
    }
    return ExitOk;
}

int Run(int argc, char** argv)
{
    Options o;
    try {
        o = ParseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "morsela-cut: " << e.message << "\n"
                  << "Try 'morsela-cut --help' for more information.\n";
        return ExitUsage;
    }
    if (o.help) {
        std::cout << UsageText;
        return ExitOk;
    }

    TBitmap bmp;
    try {
        bmp.LoadFromFile(o.file);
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
    try {
        const int status = Run(argc, argv);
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
