#include "cutting/Manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "cutting/Exports.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "platform/graphics/Files.h"

namespace {

std::string Num(std::int64_t v) { return std::to_string(v); }

std::string SourceObject(const std::string& name, const TBitmap& source)
{
    return "{\"name\": " + JsonString(name) + ", \"width\": " + Num(source.Width()) +
           ", \"height\": " + Num(source.Height()) + ", \"format\": \"bmp\", \"pixelFormat\": " + Num(source.PixelFormat()) +
           ", \"bitCount\": " + Num(source.Layout().BitCount) + "}";
}

std::string CutObject(const TSheetCut& cut, TSheetGrid grid)
{
    return "{\"cellWidth\": " + Num(cut.CellW) + ", \"cellHeight\": " + Num(cut.CellH) +
           ", \"columns\": " + Num(grid.Cols) + ", \"rows\": " + Num(grid.Rows) +
           ", \"marginX\": " + Num(cut.MarginX) + ", \"marginY\": " + Num(cut.MarginY) +
           ", \"spacingX\": " + Num(cut.SpacingX) + ", \"spacingY\": " + Num(cut.SpacingY) +
           ", \"partial\": " + (cut.KeepPartial ? "\"keep\"" : "\"drop\"") + "}";
}

}  // namespace

std::string JsonString(const std::string& s)
{
    std::string out;
    AppendJsonString(out, s);
    return out;
}

void AppendJsonString(std::string& out, const std::string& s)
{
    out += '"';
    for (std::size_t pos = 0; pos < s.size();) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
            ++pos;
            continue;
        }
        // A whole well-formed sequence as it is; anything else as U+FFFD.
        if (const std::size_t len = Utf8SequenceLength(s, pos); len != 0) {
            out.append(s, pos, len);
            pos += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++pos;
        }
    }
    out += '"';
}

const char* NameSchemeName(TNameScheme scheme)
{
    switch (scheme) {
    case nsDecimal: return "decimal";
    case nsRowCol: return "rowcol";
    case nsHex: break;
    }
    return "hex";
}

std::string DescriptionJson(const std::string& sourceName, const TBitmap& source, const TSheetCut& cut)
{
    const TSheetGrid grid = SheetGrid(cut, source.Width(), source.Height());
    return "{\n  \"source\": " + SourceObject(sourceName, source) + ",\n  \"cut\": " + CutObject(cut, grid) + "\n}\n";
}

namespace {

// A PNG source: its own kind beside the size.
std::string PngSourceObject(const std::string& name, const png::TPngPicture& p)
{
    const png::TPngFormat& f = p.Format;
    const char* transparency = "none";
    if (f.ColorType == png::ctGreyAlpha || f.ColorType == png::ctRgba) transparency = "alpha";
    else if (!f.PaletteAlpha.empty()) transparency = "palette";
    else if (f.HasColorKey) transparency = "colour";
    return "{\"name\": " + JsonString(name) + ", \"width\": " + Num(p.Width) + ", \"height\": " + Num(p.Height) +
           ", \"format\": \"png\", \"colorType\": " + Num(f.ColorType) + ", \"bitDepth\": " + Num(f.BitDepth) +
           ", \"paletteSize\": " + Num(std::int64_t(f.Palette.size())) + ", \"transparency\": \"" + transparency +
           "\"}";
}

std::string SourceObjectOf(const std::string& name, const TSourcePicture& source)
{
    return source.Format == cffPng ? PngSourceObject(name, source.Png) : SourceObject(name, source.Bitmap);
}

std::string ManifestText(const std::string& sourceObject, const TCutJob& job, const TCutOutcome& outcome);

}  // namespace

std::string DescriptionJson(const std::string& sourceName, const TSourcePicture& source, const TSheetCut& cut)
{
    const TSheetGrid grid = SheetGrid(cut, source.Width(), source.Height());
    return "{\n  \"source\": " + SourceObjectOf(sourceName, source) + ",\n  \"cut\": " + CutObject(cut, grid) +
           "\n}\n";
}

std::string ManifestJson(const std::string& sourceName, const TBitmap& source, const TCutJob& job,
                         const TCutOutcome& outcome)
{
    return ManifestText(SourceObject(sourceName, source), job, outcome);
}

std::string ManifestJson(const std::string& sourceName, const TSourcePicture& source, const TCutJob& job,
                         const TCutOutcome& outcome)
{
    return ManifestText(SourceObjectOf(sourceName, source), job, outcome);
}

namespace {

std::string ManifestText(const std::string& sourceObject, const TCutJob& job, const TCutOutcome& outcome)
{
    const TSheetGrid grid = outcome.Grid;
    // A manifest in a file refers to the sheet and the cells from its own
    // folder, so it stays right wherever the three are kept together; one
    // on standard output keeps them as given.
    // '/' between names on every system, as JSON readers and engines
    // everywhere take it; a Windows backslash (or a mix of both, as typed
    // there) would be part of a name to a reader elsewhere. Off Windows a
    // backslash is part of a name and stays.
    auto portable = [](std::string path) {
#ifdef _WIN32
        std::replace(path.begin(), path.end(), '\\', '/');
#endif
        return path;
    };
    std::string source = sourceObject, directory = portable(outcome.Folder);
    if (!job.Manifest.empty() && job.Manifest != "-") {
        const std::string from = FolderOf(job.Manifest), base = CurrentFolder();
        const std::string cells = RelativeReference(from, job.Dir.empty() ? "." : job.Dir, base);
        directory = portable(cells + "/");
        if (!job.SourcePath.empty())
            source.insert(source.find(", \"width\""),
                          ", \"path\": " + JsonString(portable(RelativeReference(from, job.SourcePath, base))));
    } else if (!job.SourcePath.empty()) {
        source.insert(source.find(", \"width\""), ", \"path\": " + JsonString(job.SourcePath));
    }
    std::string out = "{\n  \"source\": " + source + ",\n  \"cut\": " +
                      CutObject(job.Cut, grid) + ",\n  \"names\": {\"scheme\": " +
                      JsonString(NameSchemeName(job.Names)) + ", \"prefix\": " + JsonString(outcome.Namer.Prefix()) +
                      "},\n  \"directory\": " + JsonString(directory) +
                      ",\n  \"skipped\": " + Num(outcome.Skipped) + ",\n  \"cells\": [";
    // Appended in place: a sheet of 65,536 cells makes 8 MB of entries.
    auto number = [&out](const char* key, std::int64_t v) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out.append(key).append(buf, static_cast<std::size_t>(end - buf));
    };
    out.reserve(out.size() + static_cast<std::size_t>(outcome.WrittenCount) * 128);
    bool first = true;
    const std::int64_t cells = std::min<std::int64_t>(grid.Cells(), static_cast<std::int64_t>(outcome.Written.size()));
    for (std::int64_t n = 0; n < cells; ++n) {
        if (!outcome.Written[static_cast<std::size_t>(n)]) continue;
        const TCellRecord c = outcome.Cell(n);
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += "{\"file\": ";
        AppendJsonString(out, c.File);
        number(", \"number\": ", n);
        number(", \"column\": ", c.Column);
        number(", \"row\": ", c.Row);
        number(", \"x\": ", c.Block.Left);
        number(", \"y\": ", c.Block.Top);
        number(", \"width\": ", c.Block.Width());
        number(", \"height\": ", c.Block.Height());
        out += '}';
    }
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace

void WriteManifestFile(const std::string& path, const std::string& text)
{
    files::WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
