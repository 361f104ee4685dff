#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <utility>

#include "cutting/Geometry.h"

#ifndef MORSELA_VERSION
#define MORSELA_VERSION "unknown"
#endif

namespace cli {

namespace {

const char* const UsageText =
    "Usage: morsela-cut COMMAND FILE [OPTIONS]\n"
    "\n"
    "Cuts a Windows bitmap (.bmp) or a PNG picture (.png) into a grid of equal\n"
    "cells and writes cells as files of their own, in the source's pixel format\n"
    "and colour table (PNG: colour type, bit depth, palette and transparency).\n"
    "\n"
    "Commands:\n"
    "  info FILE [--json]\n"
    "      Print the size, pixel format and colour count, and the proposed cell\n"
    "      size (for each side the largest divisor not above 32) with its grid\n"
    "      and leftover pixels; with --json as the manifest describes them.\n"
    "  batch FILE (--cell WxH | --grid CxR) [--prefix P] [--out DIR] [--quiet]\n"
    "      Write every cell, row by row, as DIR/P<number>.bmp (.png for PNG\n"
    "      cells), the number in upper-case hexadecimal with at least three\n"
    "      digits (batch000.bmp, batch001.bmp, ...). Files of those names are\n"
    "      replaced. More options (margin, spacing, empty cells, names,\n"
    "      manifest, writers): batch --help.\n"
    "  select FILE --cell WxH --cells L,T[,R,B] -o OUT\n"
    "      Write the cells from column L, row T to column R, row B (counted\n"
    "      from 0, both corners included; one cell without R,B) as one bitmap.\n"
    "\n"
    "Options:\n"
    "  --cell WxH     cell width and height in pixels, at most the picture's\n"
    "  --grid CxR     columns and rows; each cell side is the picture's side div\n"
    "                 the count, and the grid is as many cells as that side fits\n"
    "  --prefix P     start of each file name, cut to 5 characters for the\n"
    "                 default hex names (default \"batch\"; may be empty; no\n"
    "                 '/', '\\', \".\" or \"..\")\n"
    "  --out DIR      directory for the batch, created if its parent exists\n"
    "                 (default: the current one)\n"
    "  --cells L,T[,R,B]  the selected cells\n"
    "  -o, --output OUT   file the selection is written to; - for standard output\n"
    "  --format png|bmp   write cells in this format (default: the source's;\n"
    "                 for select, what OUT ends in); refused where the other\n"
    "                 format cannot hold the picture exactly\n"
    "  -q, --quiet    no progress line and no summary\n"
    "  -h, --help     this text; COMMAND --help tells more about one command\n"
    "  --version      the program's version\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage error.\n";

const char* const ExitText = "Exit status: 0 done, 1 a file could not be read or written, 2 usage error.";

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

// "X" or "X,Y", each from 0 to the largest bitmap side.
Pair ParsePair(const std::string& option, const std::string& text)
{
    const auto parts = Split(text, ',');
    if (parts.size() == 1 || parts.size() == 2) {
        const auto x = ParseNumber(parts[0], MaxBitmapSide);
        const auto y = ParseNumber(parts.back(), MaxBitmapSide);
        if (x && y) return Pair{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
    }
    throw UsageError{option + " wants X or X,Y in pixels, from 0 to " + std::to_string(MaxBitmapSide) + ", not \"" +
                     text + "\""};
}

// "index:N" or "#RRGGBB".
TBackground ParseBackground(const std::string& text)
{
    if (text.rfind("index:", 0) == 0) {
        if (const auto n = ParseNumber(text.substr(6), 255)) return TBackground{TBackground::Index, std::uint32_t(*n)};
    } else if (text.size() == 7 && text[0] == '#' &&
               text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        return TBackground{TBackground::Colour, static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16))};
    }
    throw UsageError{"--background wants index:N (0 to 255) or #RRGGBB, not \"" + text + "\""};
}

// Lower-case ASCII.
std::string Lowered(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A name whose extension says a picture format other than ours is a
// mistake the user wants to hear about before anything is written.
void RefuseOtherFormat(const std::string& option, const std::string& name)
{
    static const char* const others[] = {".jpg", ".jpeg", ".gif", ".tga", ".tif", ".tiff", ".webp",
                                         ".ico", ".dds", ".qoi", ".pcx", ".ppm", ".pgm", ".xpm", ".svg"};
    const auto slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return;
    const std::string ext = Lowered(base.substr(dot));
    for (const char* other : others)
        if (ext == other)
            throw UsageError{option + " " + name + ": the name says " + ext.substr(1) +
                             ", but morsela-cut writes Windows bitmaps (.bmp) and PNG (.png)"};
}

// A file name Windows keeps for a device would write to the device there;
// refused on every system, as the cells' names are.
void RefuseDeviceName(const std::string& option, const std::string& name)
{
    if (const std::string problem = ReservedNameProblem(ExtractFileName(name)); !problem.empty())
        throw UsageError{option + " " + name + ": " + problem};
}

// The text of an option with one value, as given; which option filled it
// (each command has its own) is kept beside it in the parser.
struct Valued {
    std::string text;
};

// Names the command's usage as it is typed: "morsela-cut batch FILE ...".
class TUsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string) const override
    {
        return "Usage: morsela-cut " + app->get_name() + " FILE [OPTIONS]\n";
    }
};

class Parser {
public:
    Parser()
    {
        FApp.formatter(std::make_shared<TUsageFormatter>());
        FApp.get_formatter()->column_width(24);
        FApp.set_help_flag("-h,--help", "this text; COMMAND --help tells more about one command");
        FApp.set_version_flag("--version", "morsela-cut " MORSELA_VERSION, "the program's version");
        FApp.require_subcommand(0, 1);
        FApp.allow_extras();

        CLI::App* info = Command("info",
                                 "Print the size, pixel format and colour count of FILE, and the proposed\n"
                                 "cell size (for each side the largest divisor not above 32) with its grid\n"
                                 "and leftover pixels.");
        info->add_flag("--json", FJson, "the same as one JSON document: \"source\" and \"cut\" as in a manifest");

        CLI::App* batch = Command("batch",
                                  "Write every cell of FILE, row by row, as DIR/P<number>.bmp, the number in\n"
                                  "upper-case hexadecimal with at least three digits (batch000.bmp,\n"
                                  "batch001.bmp, ...). Files of those names are replaced. Give --cell or --grid.");
        CellOptions(batch, true);
        Value(batch, "--prefix", FPrefix, "P",
              "start of each file name (default \"batch\"; hex names keep its\n"
              "first 5 characters; may be empty; no '/', '\\', \".\" or \"..\")");
        Value(batch, "--out", FOut, "DIR", "directory for the batch, created if its parent exists\n"
                                           "(default: the current one)");
        Value(batch, "--margin", FMargin, "X[,Y]", "pixels before the first column and row (default 0)");
        Value(batch, "--spacing", FSpacing, "X[,Y]", "pixels between two columns and two rows (default 0)");
        Value(batch, "--partial", FPartial, "drop|keep",
              "a cell that the right or bottom edge cuts short is dropped\n"
              "(default) or kept, cut short");
        batch->add_flag("--skip-empty", FSkipEmpty,
                        "no file for a cell whose every pixel is the background;\n"
                        "skipped cells keep their numbers");
        Value(batch, "--background", FBackground, "index:N|#RRGGBB",
              "the background of --skip-empty; default: fully transparent\n"
              "where the picture has alpha, else its top-left pixel");
        Value(batch, "--names", FNames, "hex|decimal|rowcol",
              "hex: prefix cut to 5 characters, hexadecimal number (default);\n"
              "decimal: whole prefix, decimal number padded to the largest;\n"
              "rowcol: whole prefix, r<row>c<column> padded likewise");
        batch->add_flag("--dry-run", FDryRun, "list the file names and write nothing");
        Value(batch, "--manifest", FManifest, "FILE.json",
              "write a JSON description of the cut and of every file written");
        Value(batch, "--jobs", FJobs, "N", "writers that write cells at once (default: twice the usable cores, 4 at most)");
        FormatOption(batch);

        CLI::App* select = Command("select",
                                   "Write the cells of FILE from column L, row T to column R, row B (counted\n"
                                   "from 0, both corners included; one cell without R,B) as one bitmap.");
        CellOptions(select, false);
        Value(select, "--cells", FCells, "L,T[,R,B]", "the selected cells");
        Value(select, "-o,--output", FOutput, "OUT", "file the selection is written to; - for standard output");
        FormatOption(select);
    }

    Options Parse(const std::vector<std::string>& args)
    {
        try {
            // CLI11 wants the arguments last first.
            std::vector<std::string> reversed = SplitInlineValues(args);
            std::reverse(reversed.begin(), reversed.end());
            FApp.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            Options o;
            o.text = Selected() ? Selected()->help() : std::string(UsageText);
            return o;
        } catch (const CLI::CallForAllHelp&) {
            Options o;
            o.text = UsageText;
            return o;
        } catch (const CLI::CallForVersion&) {
            Options o;
            o.text = std::string("morsela-cut " MORSELA_VERSION "\n");
            return o;
        } catch (const CLI::ArgumentMismatch& e) {
            // "--cell: 1 required WxH missing" and the like.
            const std::string what = e.what();
            const auto colon = what.find(':');
            if (colon != std::string::npos && what.find("missing", colon) != std::string::npos)
                throw UsageError{what.substr(0, colon) + " needs a value"};
            throw UsageError{what};
        } catch (const CLI::ParseError& e) {
            throw UsageError{e.what()};
        }
        return Collect();
    }

private:
    CLI::App* Command(const std::string& name, const std::string& description)
    {
        CLI::App* sub = FApp.add_subcommand(name, description);
        sub->allow_extras();
        sub->footer(ExitText);
        sub->set_help_flag("-h,--help", "this text");
        sub->add_option("FILE", FFile, "the picture to read (BMP or PNG)");
        sub->add_flag("-q,--quiet", FQuiet, "no progress line and no summary");
        return sub;
    }

    void CellOptions(CLI::App* sub, bool withGrid)
    {
        Value(sub, "--cell", FCell, "WxH", "cell width and height in pixels, at most the picture's");
        if (withGrid)
            Value(sub, "--grid", FGrid, "CxR",
                  "columns and rows; each cell side is the picture's side div\n"
                  "the count, and the grid is as many cells as that side fits");
    }

    void FormatOption(CLI::App* sub)
    {
        Value(sub, "--format", FFormat, "png|bmp",
              "write cells in this format (default: the source's); refused\n"
              "where the other format cannot hold the picture exactly");
    }

    // An option with one value. Given twice, the last one is kept by CLI11
    // and refused by Collect.
    void Value(CLI::App* sub, const std::string& names, Valued& slot, const std::string& type,
               const std::string& description)
    {
        CLI::Option* option = sub->add_option(names, slot.text, description)
                                  ->type_name(type)
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        // Each command has its own option object; the one of the command
        // that runs is looked up in Collect.
        FValued.push_back({&slot, sub, option});
    }

    // "--name=value" becomes "--name" "value": CLI11 takes an empty value
    // given with '=' for a missing one and then eats the next argument.
    static std::vector<std::string> SplitInlineValues(const std::vector<std::string>& args)
    {
        std::vector<std::string> out;
        bool rest = false;
        for (const auto& a : args) {
            const auto eq = a.find('=');
            if (!rest && a.size() > 2 && a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
                out.push_back(a.substr(0, eq));
                out.push_back(a.substr(eq + 1));
            } else {
                if (a == "--") rest = true;
                out.push_back(a);
            }
        }
        return out;
    }

    CLI::App* Selected() const
    {
        const auto subs = FApp.get_subcommands();
        return subs.empty() ? nullptr : subs.front();
    }

    // The option of sub that fills slot, when sub has one.
    CLI::Option* OptionOf(const CLI::App* sub, const Valued& slot) const
    {
        for (const Registered& r : FValued)
            if (r.slot == &slot && r.command == sub) return r.option;
        return nullptr;
    }

    bool KnownElsewhere(const CLI::App* sub, const std::string& name) const
    {
        for (const CLI::App* other : FApp.get_subcommands({}))
            if (other != sub && const_cast<CLI::App*>(other)->get_option_no_throw(name)) return true;
        return false;
    }

    // What is left over after CLI11 took what it knows.
    [[noreturn]] void RefuseExtra(const CLI::App* sub, const std::string& extra) const
    {
        const bool isOption = extra.size() > 1 && extra[0] == '-';
        if (!isOption) throw UsageError{"unexpected argument \"" + extra + "\""};
        const std::string name = extra.substr(0, extra.find('='));
        if (sub && KnownElsewhere(sub, name)) throw UsageError{name + " does not go with " + sub->get_name()};
        if (!sub && KnownElsewhere(nullptr, name)) throw UsageError{name + " goes after the command"};
        throw UsageError{"unknown option " + name};
    }

    Options Collect()
    {
        CLI::App* sub = Selected();
        const auto topExtras = FApp.remaining();
        if (!sub) {
            if (topExtras.empty()) throw UsageError{"no command given"};
            const std::string& first = topExtras.front();
            if (first.size() > 1 && first[0] == '-') RefuseExtra(nullptr, first);
            throw UsageError{"unknown command \"" + first + "\""};
        }
        Options o;
        o.command = sub->get_name();
        const auto extras = sub->remaining();
        if (!extras.empty()) RefuseExtra(sub, extras.front());
        if (!topExtras.empty()) {
            // Before the command, or after "--".
            if (topExtras.front().size() > 1 && topExtras.front()[0] == '-' && KnownElsewhere(nullptr, topExtras.front()))
                RefuseExtra(nullptr, topExtras.front());
            throw UsageError{"unexpected argument \"" + topExtras.front() + "\""};
        }
        if (sub->get_option("FILE")->count() == 0) throw UsageError{o.command + " needs a FILE"};
        o.file = FFile;

        auto value = [&](const Valued& slot, const char* name) -> std::optional<std::string> {
            CLI::Option* option = OptionOf(sub, slot);
            if (!option || option->count() == 0) return std::nullopt;
            if (option->count() > 1) throw UsageError{std::string(name) + " is given twice"};
            return slot.text;
        };
        const auto cell = value(FCell, "--cell"), grid = value(FGrid, "--grid");
        o.prefix = value(FPrefix, "--prefix");
        o.out = value(FOut, "--out");
        o.output = value(FOutput, "-o");
        const auto cells = value(FCells, "--cells");
        if (cell) o.cell = ParseSize("--cell", *cell);
        if (grid) o.grid = ParseSize("--grid", *grid);
        if (cells) o.cells = ParseCells(*cells);
        if (const auto margin = value(FMargin, "--margin")) o.margin = ParsePair("--margin", *margin);
        if (const auto spacing = value(FSpacing, "--spacing")) o.spacing = ParsePair("--spacing", *spacing);
        if (const auto partial = value(FPartial, "--partial")) {
            if (*partial != "keep" && *partial != "drop")
                throw UsageError{"--partial wants keep or drop, not \"" + *partial + "\""};
            o.keepPartial = *partial == "keep";
        }
        if (const auto background = value(FBackground, "--background")) o.background = ParseBackground(*background);
        if (const auto names = value(FNames, "--names")) {
            if (*names == "hex") o.names = nsHex;
            else if (*names == "decimal") o.names = nsDecimal;
            else if (*names == "rowcol") o.names = nsRowCol;
            else throw UsageError{"--names wants hex, decimal or rowcol, not \"" + *names + "\""};
        }
        if (const auto jobs = value(FJobs, "--jobs")) {
            const auto n = ParseNumber(*jobs, MaxJobs);
            if (!n || *n < 1)
                throw UsageError{"--jobs wants a number from 1 to " + std::to_string(MaxJobs) + ", not \"" + *jobs + "\""};
            o.jobs = static_cast<int>(*n);
        }
        o.manifest = value(FManifest, "--manifest");
        if (o.manifest && o.manifest->empty()) throw UsageError{"--manifest needs a file name"};
        o.skipEmpty = FSkipEmpty;
        o.dryRun = FDryRun;
        o.json = FJson;
        o.format = value(FFormat, "--format");
        if (o.format && *o.format != "png" && *o.format != "bmp")
            throw UsageError{"--format wants png or bmp, not \"" + *o.format + "\""};
        o.quiet = FQuiet;
        if (o.background && !o.skipEmpty) throw UsageError{"--background goes with --skip-empty"};
        if (o.output) RefuseOtherFormat("-o", *o.output);
        if (o.out) RefuseOtherFormat("--out", *o.out);
        if (o.output && *o.output != "-") RefuseDeviceName("-o", *o.output);
        if (o.manifest) RefuseDeviceName("--manifest", *o.manifest);

        if (o.command == "batch") {
            if (o.cell && o.grid) throw UsageError{"give either --cell or --grid, not both"};
            if (!o.cell && !o.grid) throw UsageError{"batch needs --cell WxH or --grid CxR"};
            // Refused here, before the picture is even read.
            const std::string used = o.names == nsHex ? BatchPrefix(o.prefix.value_or("")) : o.prefix.value_or("");
            if (const std::string problem = PrefixProblem(used); o.prefix && !problem.empty())
                throw UsageError{"the prefix \"" + used + "\" cannot start a file name: " + problem};
        } else if (o.command == "select") {
            if (!o.cell) throw UsageError{"select needs --cell WxH"};
            if (!o.cells) throw UsageError{"select needs --cells L,T[,R,B]"};
            if (!o.output || o.output->empty()) throw UsageError{"select needs -o OUT"};
        }
        return o;
    }

    CLI::App FApp{"", "morsela-cut"};
    std::string FFile;
    bool FQuiet = false;
    bool FJson = false, FSkipEmpty = false, FDryRun = false;
    Valued FCell, FGrid, FPrefix, FOut, FCells, FOutput, FMargin, FSpacing, FPartial, FBackground, FNames, FManifest,
        FJobs, FFormat;
    struct Registered {
        const Valued* slot;
        const CLI::App* command;
        CLI::Option* option;
    };
    std::vector<Registered> FValued;
};

}  // namespace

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

Options ParseCommandLine(const std::vector<std::string>& args)
{
    Parser parser;
    return parser.Parse(args);
}

}  // namespace cli
