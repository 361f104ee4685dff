#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <utility>

#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "version/Version.h"


namespace cli {

namespace {

// What the overview says before the commands.
const char* const Intro =
    "Cuts a Windows bitmap (.bmp) or a PNG picture (.png) into a grid of equal\n"
    "cells and writes cells as files of their own, in the source's pixel format\n"
    "and colour table (PNG: colour type, bit depth, palette and transparency).\n";

// Each command once: its synopsis (its usage line and its entry in the
// overview) and what it does (its help and the overview).
struct TCommandText {
    const char* Name;
    const char* Synopsis;
    const char* Description;
};
const TCommandText Commands[] = {
    {"info", "info FILE [--json] [--cell WxH | --grid CxR] [OPTIONS]",
     "Print the format, size, pixel format and colour count of FILE, and the\n"
     "proposed cell size (for each side the largest divisor not above 32) with\n"
     "its grid and leftover pixels; with --cell or --grid, what that cut gives\n"
     "(cells, grid, partial cells, pixels in no cell); with --json as the\n"
     "manifest describes them. Writes nothing."},
    {"batch", "batch FILE... (--cell WxH | --grid CxR) [OPTIONS]",
     "Write every cell of FILE, row by row, as DIR/P<number>.bmp (.png for PNG\n"
     "cells), the number in upper-case hexadecimal with at least three digits\n"
     "(batch000.bmp, batch001.bmp, ...). Files of those names are replaced.\n"
     "A PNG sheet gives .png cells (--format bmp makes bitmaps where they hold\n"
     "it exactly); --names decimal or rowcol keep the whole prefix and number\n"
     "the cells in decimal or by row and column. Several FILEs are each cut\n"
     "into DIR/<name>/ (or straight into DIR with --prefix-from-name); - reads\n"
     "a sheet from standard input. --manifest and --export write metadata for\n"
     "engines and editors."},
    {"select", "select FILE (--cell WxH | --grid CxR) --cells L,T[,R,B] -o OUT [OPTIONS]",
     "Write the cells of FILE from column L, row T to column R, row B (counted\n"
     "from 0, both corners included; one cell without R,B) as one picture: a\n"
     "bitmap, or a PNG for a PNG sheet or an OUT ending in .png (--format\n"
     "decides otherwise). OUT is the whole name: --names is batch's."},
};

const TCommandText* CommandText(const std::string& name)
{
    for (const TCommandText& c : Commands)
        if (name == c.Name) return &c;
    return nullptr;
}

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

bool ParsePartial(const std::string& text)
{
    if (text != "keep" && text != "drop") throw UsageError{"--partial wants keep or drop, not \"" + text + "\""};
    return text == "keep";
}

TNameScheme ParseNames(const std::string& text)
{
    if (text == "hex") return nsHex;
    if (text == "decimal") return nsDecimal;
    if (text == "rowcol") return nsRowCol;
    throw UsageError{"--names wants hex, decimal or rowcol, not \"" + text + "\""};
}

int ParseJobs(const std::string& text)
{
    const auto n = ParseNumber(text, MaxJobs);
    if (!n || *n < 1)
        throw UsageError{"--jobs wants a number from 1 to " + std::to_string(MaxJobs) + ", not \"" + text + "\""};
    return static_cast<int>(*n);
}

std::string ParseFormat(const std::string& text)
{
    if (text != "png" && text != "bmp") throw UsageError{"--format wants png or bmp, not \"" + text + "\""};
    return text;
}

// How an option's value is read; CLI11 runs it as the option's validator,
// so a bad value is refused while the line is parsed.
using TCheck = std::function<void(const std::string& text)>;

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
    const std::string base = ExtractFileName(name);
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

// The help texts from the declarations: each command's usage is its
// synopsis; the overview lists every command with its synopsis and what it
// does, then the options of the program itself.
class THelpFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string) const override
    {
        if (const TCommandText* c = CommandText(app->get_name())) return "Usage: morsela-cut " + std::string(c->Synopsis) + "\n";
        return std::string("Usage: morsela-cut COMMAND FILE [OPTIONS]\n\n") + Intro;
    }
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode) const override
    {
        std::string out = "\nCommands:\n";
        for (const CLI::App* sub : app->get_subcommands({})) out += make_subcommand(sub);
        return out + "\nCOMMAND --help tells every option of one command.\n";
    }
    std::string make_subcommand(const CLI::App* sub) const override
    {
        const TCommandText* c = CommandText(sub->get_name());
        if (!c) return {};
        std::string out = std::string("  ") + c->Synopsis + "\n      ";
        for (const char* p = c->Description; *p; ++p) out += *p == '\n' ? std::string("\n      ") : std::string(1, *p);
        return out + "\n";
    }
};

class Parser {
public:
    Parser()
    {
        FApp.formatter(std::make_shared<THelpFormatter>());
        FApp.get_formatter()->column_width(24);
        FApp.set_help_flag("-h,--help", "this text; COMMAND --help tells more about one command");
        FApp.footer(ExitText);
        FApp.set_version_flag("--version", "morsela-cut " MORSELA_VERSION, "the program's version");
        FApp.require_subcommand(0, 1);
        FApp.allow_extras();

        CLI::App* info = Command("info");
        info->add_flag("--json", FJson, "the same as one JSON document: \"source\" and \"cut\" as in a manifest");
        CellOptions(info);
        Partial(info);

        CLI::App* batch = Command("batch");
        CellOptions(batch);
        Partial(batch);
        Value(batch, "--prefix", FPrefix, "P",
              "start of each file name (default \"batch\"; hex names keep its\n"
              "first 5 characters; may be empty; may not hold any of\n" +
                  PrefixForbiddenText() + ")");
        Value(batch, "--out", FOut, "DIR", "directory for the batch, created if its parent exists\n"
                                           "(default: the current one)");
        batch->add_flag("--skip-empty", FSkipEmpty,
                        "no file for a cell whose every pixel is the background;\n"
                        "skipped cells keep their numbers");
        Value(batch, "--background", FBackground, "index:N|#RRGGBB",
              "the background of --skip-empty; default: fully transparent\n"
              "where the picture has alpha, else its top-left pixel",
              [](const std::string& t) { ParseBackground(t); });
        Value(batch, "--names", FNames, "hex|decimal|rowcol",
              "hex: prefix cut to 5 characters, hexadecimal number (default);\n"
              "decimal: whole prefix, decimal number padded to the largest;\n"
              "rowcol: whole prefix, r<row>c<column> padded likewise",
              [](const std::string& t) { ParseNames(t); });
        batch->add_flag("--dry-run", FDryRun, "list the file names and write nothing");
        batch->add_flag("--prefix-from-name", FPrefixFromName,
                        "the sheet's name and \"_\" as the prefix; several sheets then go\n"
                        "straight into DIR rather than into DIR/<name>/");
        Value(batch, "--manifest", FManifest, "FILE.json",
              "write a JSON description of the cut and of every file written;\n"
              "- for standard output; {name} in FILE is the sheet's name");
        batch->add_option("--export", FExports,
                          "write metadata for an engine or editor; FORMAT is one of\n"
                          "tiled, tiled-collection, texturepacker, texturepacker-array,\n"
                          "aseprite, godot-tileset, godot-spriteframes, libgdx (repeatable;\n"
                          "with --dry-run only the metadata is written)")
            ->type_name("FORMAT=FILE")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        Value(batch, "--frame-ms", FFrameMs, "N", "aseprite and Godot: each frame's time in milliseconds (default 100)");
        Value(batch, "--tags", FTags, "rows|none",
              "aseprite tags and Godot animations: one per row (default) or\n"
              "one animation of every frame");
        Value(batch, "--res-root", FResRoot, "DIR", "Godot: the project folder, for res:// paths to the sheet");
        Value(batch, "--jobs", FJobs, "N", "writers that write cells at once (default: twice the usable cores, 4 at most)",
              [](const std::string& t) { ParseJobs(t); });
        FormatOption(batch);

        CLI::App* select = Command("select");
        CellOptions(select);
        Value(select, "--cells", FCells, "L,T[,R,B]", "the selected cells", [](const std::string& t) { ParseCells(t); });
        Value(select, "-o,--output", FOutput, "OUT",
              "file the selection is written to; - for standard output,\n"
              "which must not be a terminal unless --force");
        select->add_flag("--force", FForce, "write a picture to standard output even when it is a terminal");
        FormatOption(select);
    }

    Options Parse(const std::vector<std::string>& args)
    {
        try {
            const std::vector<std::string> line = EmptyInlineValues(args);
            std::vector<const char*> argv{"morsela-cut"};
            for (const std::string& a : line) argv.push_back(a.c_str());
            FApp.parse(static_cast<int>(argv.size()), argv.data());
        } catch (const CLI::CallForHelp&) {
            Options o;
            o.text = Selected() ? Selected()->help() : FApp.help();
            return o;
        } catch (const CLI::CallForAllHelp&) {
            Options o;
            o.text = FApp.help();
            return o;
        } catch (const CLI::CallForVersion&) {
            Options o;
            o.text = std::string("morsela-cut " MORSELA_VERSION "\n");
            return o;
        } catch (const CLI::ArgumentMismatch& e) {
            // "--cell: 1 required WxH missing", "--cell: At Most 1 required
            // but received 2": in the words of the other messages.
            const std::string what = e.what();
            const auto colon = what.find(':');
            const std::string command = Selected() ? Selected()->get_name() : "";
            if (colon != std::string::npos && what.find("missing", colon) != std::string::npos)
                throw UsageError{what.substr(0, colon) + " needs a value", command};
            if (colon != std::string::npos && what.find("At Most", colon) != std::string::npos)
                throw UsageError{what.substr(0, colon) + " is given twice", command};
            throw UsageError{what, command};
        } catch (const CLI::ValidationError& e) {
            // "NAME: " and the check's own message, which names the option.
            const std::string what = e.what();
            const auto colon = what.find(": ");
            throw UsageError{colon == std::string::npos ? what : what.substr(colon + 2),
                             Selected() ? Selected()->get_name() : ""};
        } catch (const CLI::ParseError& e) {
            throw UsageError{e.what(), Selected() ? Selected()->get_name() : ""};
        }
        try {
            return Collect();
        } catch (UsageError& e) {
            if (e.command.empty() && Selected()) e.command = Selected()->get_name();
            throw;
        }
    }

private:
    CLI::App* Command(const char* name)
    {
        CLI::App* sub = FApp.add_subcommand(name, CommandText(name)->Description);
        sub->allow_extras();
        sub->footer(ExitText);
        sub->set_help_flag("-h,--help", "this text");
        // batch cuts several sheets in one run.
        if (std::string(name) == "batch")
            sub->add_option("FILE", FFiles, "the pictures to read (BMP or PNG); - for standard input");
        else
            sub->add_option("FILE", FFile, "the picture to read (BMP or PNG)");
        sub->add_flag("-q,--quiet", FQuiet, "no progress line and no summary");
        return sub;
    }

    void CellOptions(CLI::App* sub)
    {
        Value(sub, "--cell", FCell, "WxH", "cell width and height in pixels, at most the picture's",
              [](const std::string& t) { ParseSize("--cell", t); });
        Value(sub, "--grid", FGrid, "CxR",
              "columns and rows; each cell side is what is left of the\n"
              "picture's side after the margin and the spacings, div the count",
              [](const std::string& t) { ParseSize("--grid", t); });
        Value(sub, "--margin", FMargin, "X[,Y]", "pixels before the first column and row (default 0)",
              [](const std::string& t) { ParsePair("--margin", t); });
        Value(sub, "--spacing", FSpacing, "X[,Y]", "pixels between two columns and two rows (default 0)",
              [](const std::string& t) { ParsePair("--spacing", t); });
    }

    void Partial(CLI::App* sub)
    {
        Value(sub, "--partial", FPartial, "drop|keep",
              "a cell that the right or bottom edge cuts short is dropped\n"
              "(default) or kept, cut short",
              [](const std::string& t) { ParsePartial(t); });
    }

    void FormatOption(CLI::App* sub)
    {
        Value(sub, "--format", FFormat, "png|bmp",
              "write cells in this format (default: the source's); refused\n"
              "where the other format cannot hold the picture exactly",
              [](const std::string& t) { ParseFormat(t); });
    }

    // An option with one value, checked by CLI11 with check (when given);
    // given twice, CLI11 refuses it.
    void Value(CLI::App* sub, const std::string& names, Valued& slot, const std::string& type,
               const std::string& description, TCheck check = {})
    {
        CLI::Option* option = sub->add_option(names, slot.text, description)
                                  ->type_name(type)
                                  ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        if (check)
            option->check(CLI::Validator(
                [check](std::string& text) {
                    try {
                        check(text);
                    } catch (const UsageError& e) {
                        return e.message;
                    }
                    return std::string();
                },
                type));
        // Each command has its own option object; the one of the command
        // that runs is looked up in Collect.
        FValued.push_back({&slot, sub, option});
    }

    // "--name=" becomes "--name" "": CLI11 (2.1) takes an empty value
    // given with '=' for a missing one and then eats the next argument.
    static std::vector<std::string> EmptyInlineValues(const std::vector<std::string>& args)
    {
        std::vector<std::string> out;
        bool rest = false;
        for (const auto& a : args) {
            if (!rest && a.size() > 3 && a.compare(0, 2, "--") == 0 && a.back() == '=' && a.find('=') == a.size() - 1) {
                out.push_back(a.substr(0, a.size() - 1));
                out.emplace_back();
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

    const Valued& SlotOf(const std::string& name) const
    {
        if (name == "--margin") return FMargin;
        if (name == "--spacing") return FSpacing;
        return FPartial;
    }

    template <class Value>
    void CollectExports(CLI::App* sub, Options& o, Value& value)
    {
        if (o.command != "batch") return;
        for (const std::string& text : FExports) {
            TExportRequest request;
            std::string why;
            if (!ParseExportRequest(text, request, why)) throw UsageError{why};
            o.exports.Requests.push_back(request);
        }
        const bool any = !o.exports.Requests.empty();
        if (const auto ms = value(FFrameMs)) {
            const auto n = ParseNumber(*ms, 65535);
            if (!n || *n < 1) throw UsageError{"--frame-ms wants milliseconds from 1 to 65535, not \"" + *ms + "\""};
            if (!any) throw UsageError{"--frame-ms goes with --export"};
            o.exports.FrameMs = static_cast<int>(*n);
        }
        if (const auto tags = value(FTags)) {
            if (*tags != "rows" && *tags != "none") throw UsageError{"--tags wants rows or none, not \"" + *tags + "\""};
            if (!any) throw UsageError{"--tags goes with --export"};
            o.exports.TagsByRow = *tags == "rows";
        }
        if (const auto root = value(FResRoot)) {
            if (root->empty()) throw UsageError{"--res-root needs a folder"};
            if (!any) throw UsageError{"--res-root goes with --export"};
            o.exports.ResRoot = *root;
        }
        (void)sub;
    }

    // The manifest and the exports: one of them at most to standard
    // output, no file named twice, and with several sheets each name
    // made the sheet's own by {name}.
    static void CheckOutputs(const Options& o)
    {
        std::vector<std::pair<std::string, std::string>> outputs;  // option, path
        if (o.manifest) outputs.push_back({"--manifest", *o.manifest});
        for (const TExportRequest& r : o.exports.Requests)
            outputs.push_back({std::string("--export ") + ExportFormatName(r.Format), r.Path});
        int toStdout = 0;
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            const auto& [option, path] = outputs[k];
            if (path == "-") {
                if (++toStdout > 1) throw UsageError{"only one of --manifest and --export can go to standard output"};
                if (o.files.size() > 1) throw UsageError{option + " - takes one sheet, not " + std::to_string(o.files.size())};
                continue;
            }
            if (o.files.size() > 1 && path.find("{name}") == std::string::npos)
                throw UsageError{"with several sheets, " + option + " " + path +
                                 " needs {name} in it, which becomes each sheet's name"};
            for (std::size_t m = 0; m < k; ++m)
                if (outputs[m].second == path) throw UsageError{outputs[m].first + " and " + option + " both write " + path};
        }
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
        o.files = o.command == "batch" ? FFiles : std::vector<std::string>{FFile};
        o.file = o.files.front();

        auto value = [&](const Valued& slot) -> std::optional<std::string> {
            CLI::Option* option = OptionOf(sub, slot);
            if (!option || option->count() == 0) return std::nullopt;
            return slot.text;
        };
        const auto cell = value(FCell), grid = value(FGrid);
        o.prefix = value(FPrefix);
        o.out = value(FOut);
        o.output = value(FOutput);
        const auto cells = value(FCells);
        if (cell) o.cell = ParseSize("--cell", *cell);
        if (grid) o.grid = ParseSize("--grid", *grid);
        if (cells) o.cells = ParseCells(*cells);
        if (const auto margin = value(FMargin)) o.margin = ParsePair("--margin", *margin);
        if (const auto spacing = value(FSpacing)) o.spacing = ParsePair("--spacing", *spacing);
        if (const auto partial = value(FPartial)) o.keepPartial = ParsePartial(*partial);
        if (const auto background = value(FBackground)) o.background = ParseBackground(*background);
        if (const auto names = value(FNames)) o.names = ParseNames(*names);
        if (const auto jobs = value(FJobs)) o.jobs = ParseJobs(*jobs);
        o.manifest = value(FManifest);
        if (o.manifest && o.manifest->empty()) throw UsageError{"--manifest needs a file name"};
        CollectExports(sub, o, value);
        o.prefixFromName = FPrefixFromName;
        o.force = FForce;
        o.skipEmpty = FSkipEmpty;
        o.dryRun = FDryRun;
        o.json = FJson;
        o.format = value(FFormat);
        o.quiet = FQuiet;
        if (o.background && !o.skipEmpty) throw UsageError{"--background goes with --skip-empty"};
        if (o.output) RefuseOtherFormat("-o", *o.output);
        if (o.out) RefuseOtherFormat("--out", *o.out);
        if (o.output && *o.output != "-") RefuseDeviceName("-o", *o.output);
        if (o.manifest) RefuseDeviceName("--manifest", *o.manifest);

        if (o.cell && o.grid) throw UsageError{"give either --cell or --grid, not both"};
        if (o.command == "info") {
            for (const char* name : {"--margin", "--spacing", "--partial"})
                if (!o.cell && !o.grid && OptionOf(sub, SlotOf(name))->count() > 0)
                    throw UsageError{std::string(name) + " goes with --cell or --grid"};
        } else if (o.command == "batch") {
            if (!o.cell && !o.grid) throw UsageError{"batch needs --cell WxH or --grid CxR"};
            // Refused here, before the picture is even read.
            const std::string used = o.names == nsHex ? BatchPrefix(o.prefix.value_or("")) : o.prefix.value_or("");
            if (const std::string refusal = PrefixRefusal(used); o.prefix && !refusal.empty()) throw UsageError{refusal};
            if (o.prefix && o.prefixFromName) throw UsageError{"give either --prefix or --prefix-from-name, not both"};
            std::vector<std::string> seen;
            for (const std::string& f : o.files) {
                if (std::find(seen.begin(), seen.end(), f) != seen.end())
                    throw UsageError{"the sheet " + f + " is given twice"};
                seen.push_back(f);
            }
            CheckOutputs(o);
        } else if (o.command == "select") {
            if (!o.cell && !o.grid) throw UsageError{"select needs --cell WxH or --grid CxR"};
            if (!o.cells) throw UsageError{"select needs --cells L,T[,R,B]"};
            if (!o.output || o.output->empty()) throw UsageError{"select needs -o OUT"};
        }
        return o;
    }

    CLI::App FApp{"", "morsela-cut"};
    std::string FFile;
    bool FQuiet = false;
    std::vector<std::string> FFiles, FExports;
    bool FJson = false, FSkipEmpty = false, FDryRun = false, FPrefixFromName = false, FForce = false;
    Valued FCell, FGrid, FPrefix, FOut, FCells, FOutput, FMargin, FSpacing, FPartial, FBackground, FNames, FManifest,
        FJobs, FFormat, FFrameMs, FTags, FResRoot;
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
