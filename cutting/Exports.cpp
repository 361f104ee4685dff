#include "cutting/Exports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cutting/CutError.h"
#include "cutting/Manifest.h"
#include "cutting/Names.h"
#include "version/Version.h"

namespace {

namespace fs = std::filesystem;

struct TFormatName {
    TExportFormat Format;
    const char* Name;
};
constexpr TFormatName FormatNames[] = {
    {efTiled, "tiled"},
    {efTiledCollection, "tiled-collection"},
    {efTexturePacker, "texturepacker"},
    {efTexturePackerArray, "texturepacker-array"},
    {efAseprite, "aseprite"},
    {efGodotTileSet, "godot-tileset"},
    {efGodotSpriteFrames, "godot-spriteframes"},
    {efLibGdx, "libgdx"},
};

// Who wrote the file, where a format asks (JSON meta.app).
constexpr const char* AppUrl = "https://morsela.example.org/";
constexpr const char* AppVersion = MORSELA_VERSION;  // version/Version.h

std::string Num(std::int64_t v) { return std::to_string(v); }

// Valid UTF-8 or U+FFFD, as the manifest writes names.
template <class Escape>
void AppendText(std::string& out, const std::string& s, Escape escape)
{
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t len = Utf8SequenceLength(s, pos);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
        } else if (len == 1) {
            escape(out, s[pos++]);
        } else {
            out.append(s, pos, len);
            pos += len;
        }
    }
}

// An XML attribute value, quotes included. Control characters other than
// tab and line breaks cannot be written in XML 1.0 at all.
std::string Xml(const std::string& s)
{
    std::string out = "\"";
    AppendText(out, s, [](std::string& o, char c) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\t': o += "&#9;"; break;
        case '\n': o += "&#10;"; break;
        case '\r': o += "&#13;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) o += "\xEF\xBF\xBD";
            else o += c;
        }
    });
    return out + "\"";
}

// A Godot string literal, quotes included.
std::string GodotString(const std::string& s)
{
    std::string out = "\"";
    AppendText(out, s, [](std::string& o, char c) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if (c == '\n') {
            o += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            o += buf;
        } else {
            o += c;
        }
    });
    return out + "\"";
}

std::string Hex6(std::uint32_t rgb)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

bool Whole(const TExportSheet& sheet, const TExportCell& c)
{
    return c.Block.Width() == sheet.Cut.CellW && c.Block.Height() == sheet.Cut.CellH;
}

// Tiled lays a tileset's tiles out from the image alone; a kept partial
// cell is no tile of it, so its grid is the cut's without them.
TSheetGrid WholeGrid(const TExportSheet& sheet)
{
    TSheetCut cut = sheet.Cut;
    cut.KeepPartial = false;
    return SheetGrid(cut, sheet.Width, sheet.Height);
}

// ---------------------------------------------------------------- Tiled

std::string TiledSheet(const TExportSheet& sheet, const TExportOptions& o)
{
    const TSheetCut& cut = sheet.Cut;
    if (cut.MarginX != cut.MarginY || cut.SpacingX != cut.SpacingY)
        throw ECutError("A Tiled tileset has one margin and one spacing for both directions; this cut has " +
                        Num(cut.MarginX) + "," + Num(cut.MarginY) + " and " + Num(cut.SpacingX) + "," +
                        Num(cut.SpacingY));
    const TSheetGrid grid = WholeGrid(sheet);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<tileset version=\"1.8\" name=" + Xml(sheet.Name) + " tilewidth=\"" + Num(cut.CellW) +
           "\" tileheight=\"" + Num(cut.CellH) + "\" spacing=\"" + Num(cut.SpacingX) + "\" margin=\"" +
           Num(cut.MarginX) + "\" tilecount=\"" + Num(grid.Cells()) + "\" columns=\"" + Num(grid.Cols) + "\">\n";
    out += " <image source=" + Xml(o.Image);
    if (sheet.Transparent) out += " trans=\"" + Hex6(*sheet.Transparent) + "\"";
    out += " width=\"" + Num(sheet.Width) + "\" height=\"" + Num(sheet.Height) + "\"/>\n";
    return out + "</tileset>\n";
}

std::string TiledCollection(const TExportSheet& sheet, const TExportOptions& o)
{
    std::int32_t w = 0, h = 0;
    for (const TExportCell& c : sheet.Cells) {
        w = std::max(w, c.Block.Width());
        h = std::max(h, c.Block.Height());
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Columns lay the tiles out as the sheet had them when Tiled shows the set.
    out += "<tileset version=\"1.8\" name=" + Xml(sheet.Name) + " tilewidth=\"" + Num(w) + "\" tileheight=\"" +
           Num(h) + "\" tilecount=\"" + Num(static_cast<std::int64_t>(sheet.Cells.size())) + "\" columns=\"" +
           Num(sheet.Grid.Cols) + "\">\n";
    out += " <grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>\n";
    for (const TExportCell& c : sheet.Cells) {
        out += " <tile id=\"" + Num(c.Number) + "\">\n  <image width=\"" + Num(c.Block.Width()) + "\" height=\"" +
               Num(c.Block.Height()) + "\" source=" + Xml(o.CellDir + c.File) + "/>\n </tile>\n";
    }
    return out + "</tileset>\n";
}

// ---------------------------------------------------------------- JSON

void AppendFrameBody(std::string& out, const TExportCell& c)
{
    const std::string w = Num(c.Block.Width()), h = Num(c.Block.Height());
    out += "\"frame\": {\"x\": " + Num(c.Block.Left) + ", \"y\": " + Num(c.Block.Top) + ", \"w\": " + w +
           ", \"h\": " + h + "}, \"rotated\": false, \"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": " +
           w + ", \"h\": " + h + "}, \"sourceSize\": {\"w\": " + w + ", \"h\": " + h + "}";
}

// The cells of each row among those written: [first, last] indices into
// sheet.Cells, rows without a cell left out.
struct TRowRun {
    std::int32_t Row;
    std::size_t First, Last;
};
std::vector<TRowRun> RowRuns(const TExportSheet& sheet)
{
    std::vector<TRowRun> runs;
    for (std::size_t k = 0; k < sheet.Cells.size(); ++k) {
        if (runs.empty() || runs.back().Row != sheet.Cells[k].Row) runs.push_back({sheet.Cells[k].Row, k, k});
        else runs.back().Last = k;
    }
    return runs;
}

std::string RowName(std::int32_t row) { return "row_" + Num(row); }

std::string JsonFrames(const TExportSheet& sheet, const TExportOptions& o, bool array, bool aseprite)
{
    std::string out = array ? "{\"frames\": [\n" : "{\"frames\": {\n";
    for (std::size_t k = 0; k < sheet.Cells.size(); ++k) {
        const TExportCell& c = sheet.Cells[k];
        out += "  ";
        if (array) {
            out += "{\"filename\": ";
            AppendJsonString(out, c.File);
            out += ", ";
        } else {
            AppendJsonString(out, c.File);
            out += ": {";
        }
        AppendFrameBody(out, c);
        if (aseprite) out += ", \"duration\": " + Num(o.FrameMs);
        out += k + 1 < sheet.Cells.size() ? "},\n" : "}\n";
    }
    out += array ? "],\n" : "},\n";
    // Aseprite names its own pixel formats; TexturePacker's is the texture's.
    const char* format = aseprite && sheet.Indexed ? "I8" : "RGBA8888";
    out += "\"meta\": {\"app\": " + JsonString(AppUrl) + ", \"version\": " + JsonString(AppVersion) +
           ", \"image\": " + JsonString(o.Image) + ", \"format\": \"" + format + "\", \"size\": {\"w\": " +
           Num(sheet.Width) + ", \"h\": " + Num(sheet.Height) + "}, \"scale\": \"1\"";
    if (aseprite) {
        out += ",\n  \"frameTags\": [";
        std::vector<TRowRun> runs = RowRuns(sheet);
        if (!o.TagsByRow) runs.clear();
        for (std::size_t k = 0; k < runs.size(); ++k) {
            out += k ? ",\n    " : "\n    ";
            out += "{\"name\": " + JsonString(RowName(runs[k].Row)) + ", \"from\": " + Num(runs[k].First) +
                   ", \"to\": " + Num(runs[k].Last) + ", \"direction\": \"forward\"}";
        }
        out += runs.empty() ? "]" : "\n  ]";
    }
    return out + "}\n}\n";
}

// ---------------------------------------------------------------- Godot

std::string Vector2i(std::int32_t x, std::int32_t y) { return "Vector2i(" + Num(x) + ", " + Num(y) + ")"; }

std::string GodotTexture(const TExportOptions& o)
{
    return "[ext_resource type=\"Texture2D\" path=" + GodotString(o.Image) + " id=\"1_sheet\"]\n\n";
}

std::string GodotTileSet(const TExportSheet& sheet, const TExportOptions& o)
{
    const TSheetCut& cut = sheet.Cut;
    std::string out = "[gd_resource type=\"TileSet\" load_steps=3 format=3]\n\n" + GodotTexture(o);
    out += "[sub_resource type=\"TileSetAtlasSource\" id=\"TileSetAtlasSource_sheet\"]\n";
    out += "texture = ExtResource(\"1_sheet\")\n";
    out += "margins = " + Vector2i(cut.MarginX, cut.MarginY) + "\n";
    out += "separation = " + Vector2i(cut.SpacingX, cut.SpacingY) + "\n";
    out += "texture_region_size = " + Vector2i(cut.CellW, cut.CellH) + "\n";
    // A tile of the atlas for each whole cell written: Godot's atlas has
    // no tile cut short, and an empty cell is no tile.
    for (const TExportCell& c : sheet.Cells)
        if (Whole(sheet, c)) out += Num(c.Column) + ":" + Num(c.Row) + "/0 = 0\n";
    out += "\n[resource]\n";
    out += "tile_size = " + Vector2i(cut.CellW, cut.CellH) + "\n";
    out += "sources/0 = SubResource(\"TileSetAtlasSource_sheet\")\n";
    return out;
}

std::string GodotSpriteFrames(const TExportSheet& sheet, const TExportOptions& o)
{
    std::string out = "[gd_resource type=\"SpriteFrames\" load_steps=" + Num(2 + std::int64_t(sheet.Cells.size())) +
                      " format=3]\n\n" + GodotTexture(o);
    for (const TExportCell& c : sheet.Cells) {
        out += "[sub_resource type=\"AtlasTexture\" id=\"AtlasTexture_" + Num(c.Number) + "\"]\n";
        out += "atlas = ExtResource(\"1_sheet\")\n";
        out += "region = Rect2(" + Num(c.Block.Left) + ", " + Num(c.Block.Top) + ", " + Num(c.Block.Width()) + ", " +
               Num(c.Block.Height()) + ")\n\n";
    }
    std::vector<TRowRun> runs = RowRuns(sheet);
    if (!o.TagsByRow && !sheet.Cells.empty()) runs = {{-1, 0, sheet.Cells.size() - 1}};
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.6g", 1000.0 / (o.FrameMs > 0 ? o.FrameMs : 1));
    std::string fps = speed;
    if (fps.find_first_of(".e") == std::string::npos) fps += ".0";
    out += "[resource]\nanimations = [";
    for (std::size_t k = 0; k < runs.size(); ++k) {
        out += k ? ", {\n" : "{\n";
        out += "\"frames\": [";
        for (std::size_t f = runs[k].First; f <= runs[k].Last; ++f) {
            out += f > runs[k].First ? ", {\n" : "{\n";
            out += "\"duration\": 1.0,\n\"texture\": SubResource(\"AtlasTexture_" + Num(sheet.Cells[f].Number) +
                   "\")\n}";
        }
        out += "],\n\"loop\": true,\n\"name\": &" +
               GodotString(runs[k].Row < 0 ? std::string("default") : RowName(runs[k].Row)) + ",\n\"speed\": " + fps +
               "\n}";
    }
    return out + "]\n";
}

// ---------------------------------------------------------------- libGDX

std::string LibGdx(const TExportSheet& sheet, const TExportOptions& o)
{
    auto line = [](const std::string& s, const char* what) {
        if (s.find_first_of("\r\n") != std::string::npos)
            throw ECutError(std::string("A libGDX atlas cannot hold a line break in ") + what);
        std::string out;
        AppendText(out, s, [](std::string& t, char c) { t += c; });
        return out;
    };
    std::string out = line(o.Image, "the sheet's name") + "\n";
    out += "size: " + Num(sheet.Width) + ", " + Num(sheet.Height) + "\n";
    out += "format: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n";
    for (const TExportCell& c : sheet.Cells) {
        // The region is named as its file, without the extension.
        const std::size_t dot = c.File.rfind('.');
        out += line(dot == std::string::npos || dot == 0 ? c.File : c.File.substr(0, dot), "a cell's name") + "\n";
        const std::string w = Num(c.Block.Width()), h = Num(c.Block.Height());
        out += "  rotate: false\n  xy: " + Num(c.Block.Left) + ", " + Num(c.Block.Top) + "\n  size: " + w + ", " + h +
               "\n  orig: " + w + ", " + h + "\n  offset: 0, 0\n  index: " + Num(c.Number) + "\n";
    }
    return out;
}

fs::path Absolute(const std::string& path, const std::string& base)
{
    fs::path p = fs::u8path(path);
    if (!p.is_absolute()) p = fs::u8path(base) / p;
    p = p.lexically_normal();
    // "dir/" is the folder dir itself.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::string Generic(const fs::path& p)
{
    const auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

const char* ExportFormatName(TExportFormat format)
{
    for (const TFormatName& f : FormatNames)
        if (f.Format == format) return f.Name;
    return "";
}

bool ParseExportFormat(const std::string& name, TExportFormat& format)
{
    for (const TFormatName& f : FormatNames)
        if (name == f.Name) {
            format = f.Format;
            return true;
        }
    return false;
}

std::string ExportFormatList()
{
    std::string out;
    for (const TFormatName& f : FormatNames) {
        if (!out.empty()) out += ", ";
        out += f.Name;
    }
    return out;
}

std::string ExportText(TExportFormat format, const TExportSheet& sheet, const TExportOptions& options)
{
    switch (format) {
    case efTiled: return TiledSheet(sheet, options);
    case efTiledCollection: return TiledCollection(sheet, options);
    case efTexturePacker: return JsonFrames(sheet, options, false, false);
    case efTexturePackerArray: return JsonFrames(sheet, options, true, false);
    case efAseprite: return JsonFrames(sheet, options, false, true);
    case efGodotTileSet: return GodotTileSet(sheet, options);
    case efGodotSpriteFrames: return GodotSpriteFrames(sheet, options);
    case efLibGdx: return LibGdx(sheet, options);
    }
    throw ECutError("Unknown export format");
}

std::string RelativeReference(const std::string& fromDir, const std::string& target, const std::string& base)
{
    const fs::path from = Absolute(fromDir.empty() ? "." : fromDir, base);
    const fs::path to = Absolute(target, base);
    const fs::path rel = to.lexically_relative(from);
    return rel.empty() ? Generic(to) : Generic(rel);
}

std::string ResourcePath(const std::string& root, const std::string& target, const std::string& base)
{
    const fs::path rel = Absolute(target, base).lexically_relative(Absolute(root, base));
    const std::string s = Generic(rel);
    if (rel.empty() || s == "." || s == ".." || s.rfind("../", 0) == 0)
        throw ECutError("\"" + target + "\" is not inside the Godot project folder \"" + root + "\" (--res-root)");
    return "res://" + s;
}

bool ParseExportRequest(const std::string& text, TExportRequest& request, std::string& why)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq + 1 == text.size()) {
        why = "--export wants FORMAT=FILE, not \"" + text + "\" (formats: " + ExportFormatList() + ")";
        return false;
    }
    if (!ParseExportFormat(text.substr(0, eq), request.Format)) {
        why = "unknown export format \"" + text.substr(0, eq) + "\" (formats: " + ExportFormatList() + ")";
        return false;
    }
    request.Path = text.substr(eq + 1);
    return true;
}

TExportSheet DescribeBatch(const std::string& sheetPath, const TSourcePicture& source, const TSheetCut& cut,
                           const TCellNamer& namer, const std::vector<std::uint8_t>& written,
                           const std::optional<TBackground>& background)
{
    TExportSheet sheet;
    fs::path name = fs::u8path(sheetPath).filename();
    name.replace_extension();
    sheet.Name = Generic(name);
    if (sheet.Name.empty() || sheet.Name == "-") sheet.Name = "sheet";
    sheet.Width = source.Width();
    sheet.Height = source.Height();
    sheet.Cut = cut;
    sheet.Grid = SheetGrid(cut, sheet.Width, sheet.Height);
    sheet.Indexed = source.Format == cffPng ? source.Png.Format.ColorType == png::ctIndexed
                                            : source.Bitmap.Layout().BitCount <= 8;
    if (background && background->Kind == TBackground::Colour) {
        sheet.Transparent = background->Value & 0xFFFFFF;
    } else if (background && background->Kind == TBackground::Index) {
        const std::uint32_t n = background->Value;
        if (source.Format == cffPng && n < source.Png.Format.Palette.size()) {
            const png::TPngRgb& e = source.Png.Format.Palette[n];
            sheet.Transparent = std::uint32_t{e.Red} << 16 | std::uint32_t{e.Green} << 8 | e.Blue;
        } else if (source.Format == cffBmp && n < source.Bitmap.Palette().size()) {
            const TPaletteEntry& e = source.Bitmap.Palette()[n];
            sheet.Transparent = std::uint32_t{e.Red} << 16 | std::uint32_t{e.Green} << 8 | e.Blue;
        }
    }
    for (std::int64_t n = 0; n < sheet.Grid.Cells() && n < std::int64_t(written.size()); ++n) {
        if (!written[static_cast<std::size_t>(n)]) continue;
        TExportCell c;
        c.Number = n;
        c.Column = static_cast<std::int32_t>(n % sheet.Grid.Cols);
        c.Row = static_cast<std::int32_t>(n / sheet.Grid.Cols);
        c.Block = SheetCellBlock(cut, sheet.Width, sheet.Height, c.Column, c.Row);
        c.File = namer.Title(c.Column, c.Row);
        sheet.Cells.push_back(std::move(c));
    }
    return sheet;
}

std::string CurrentFolder()
{
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? std::string(".") : Generic(here);
}

std::string FolderOf(const std::string& path)
{
    return Generic(fs::u8path(path).parent_path());
}

std::string ExportFileText(const TExportRequest& request, const TExportSheet& sheet, const std::string& sheetPath,
                           const std::string& cellDir, const TExportSettings& settings, const std::string& base)
{
    const std::string from = FolderOf(request.Path);
    TExportOptions o;
    o.FrameMs = settings.FrameMs;
    o.TagsByRow = settings.TagsByRow;
    const bool godot = request.Format == efGodotTileSet || request.Format == efGodotSpriteFrames;
    o.Image = godot && !settings.ResRoot.empty() ? ResourcePath(settings.ResRoot, sheetPath, base)
                                                 : RelativeReference(from, sheetPath, base);
    const std::string cells = RelativeReference(from, cellDir.empty() ? "." : cellDir, base);
    o.CellDir = cells == "." ? "" : cells + "/";
    return ExportText(request.Format, sheet, o);
}
