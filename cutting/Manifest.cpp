#include "cutting/Manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "cutting/Geometry.h"
#include "platform/graphics/Files.h"

namespace {

std::string Num(std::int64_t v) { return std::to_string(v); }

std::string SourceObject(const std::string& name, const TBitmap& source)
{
    return "{\"name\": " + JsonString(name) + ", \"width\": " + Num(source.Width()) +
           ", \"height\": " + Num(source.Height()) + ", \"pixelFormat\": " + Num(source.PixelFormat()) +
           ", \"bitCount\": " + Num(source.Layout().BitCount) + "}";
}

// The folder as the manifest names it: '/' between names and at its end on
// every system, as JSON readers and engines everywhere take it; a Windows
// backslash (or a mix of both, as typed there) would be part of a name to
// a reader elsewhere. Off Windows a backslash is part of a name and stays.
std::string ManifestDirectory(const std::string& dir)
{
    std::string folder = WithTrailingSeparator(dir);
#ifdef _WIN32
    std::replace(folder.begin(), folder.end(), '\\', '/');
#endif
    return folder;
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
        // A whole valid sequence as it is; anything else as U+FFFD.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        bool ok = len != 0 && pos + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[pos + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        ok = ok && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
             !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        if (ok) {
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

std::string ManifestText(const std::string& sourceObject, std::int32_t width, std::int32_t height,
                         const TSheetJob& job, const TSheetOutcome& outcome, const char* extension);

}  // namespace

std::string DescriptionJson(const std::string& sourceName, const TSourcePicture& source, const TSheetCut& cut)
{
    const TSheetGrid grid = SheetGrid(cut, source.Width(), source.Height());
    return "{\n  \"source\": " + SourceObjectOf(sourceName, source) + ",\n  \"cut\": " + CutObject(cut, grid) +
           "\n}\n";
}

std::string ManifestJson(const std::string& sourceName, const TBitmap& source, const TSheetJob& job,
                         const TSheetOutcome& outcome)
{
    return ManifestText(SourceObject(sourceName, source), source.Width(), source.Height(), job, outcome, ".bmp");
}

std::string ManifestJson(const std::string& sourceName, const TSourcePicture& source, const TSheetJob& job,
                         const TSheetOutcome& outcome)
{
    return ManifestText(SourceObjectOf(sourceName, source), source.Width(), source.Height(), job, outcome,
                        CellFileExtension(job.Format));
}

namespace {

std::string ManifestText(const std::string& sourceObject, std::int32_t width, std::int32_t height,
                         const TSheetJob& job, const TSheetOutcome& outcome, const char* extension)
{
    const TSheetGrid grid = outcome.Grid;
    const TCellNamer namer(job.Names, job.Prefix, grid, extension);
    std::string out = "{\n  \"source\": " + sourceObject + ",\n  \"cut\": " +
                      CutObject(job.Cut, grid) + ",\n  \"names\": {\"scheme\": " +
                      JsonString(NameSchemeName(job.Names)) + ", \"prefix\": " + JsonString(namer.Prefix()) +
                      "},\n  \"directory\": " + JsonString(ManifestDirectory(job.Dir)) +
                      ",\n  \"skipped\": " + Num(outcome.Skipped) + ",\n  \"cells\": [";
    // Appended in place: a sheet of 65,536 cells makes 8 MB of entries.
    auto number = [&out](const char* key, std::int64_t v) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out.append(key).append(buf, static_cast<std::size_t>(end - buf));
    };
    out.reserve(out.size() + static_cast<std::size_t>(outcome.WrittenCount) * 128);
    bool first = true;
    std::string title;
    for (std::int32_t j = 0; j < grid.Rows; ++j) {
        for (std::int32_t i = 0; i < grid.Cols; ++i) {
            const std::int64_t n = CellNumber(i, j, grid.Cols);
            if (static_cast<std::size_t>(n) >= outcome.Written.size() || !outcome.Written[static_cast<std::size_t>(n)])
                continue;
            const TRect b = SheetCellBlock(job.Cut, width, height, i, j);
            out += first ? "\n    " : ",\n    ";
            first = false;
            out += "{\"file\": ";
            title.clear();
            namer.AppendTitle(title, i, j);
            AppendJsonString(out, title);
            number(", \"number\": ", n);
            number(", \"column\": ", i);
            number(", \"row\": ", j);
            number(", \"x\": ", b.Left);
            number(", \"y\": ", b.Top);
            number(", \"width\": ", b.Width());
            number(", \"height\": ", b.Height());
            out += '}';
        }
    }
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace

void WriteManifestFile(const std::string& path, const std::string& text)
{
    files::WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
