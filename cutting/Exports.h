// Metadata that engines and editors load beside a cut sheet: a Tiled
// tileset of the sheet or of the cell files, TexturePacker and Aseprite
// JSON, Godot 4 TileSet and SpriteFrames resources, a libGDX atlas. Pure
// functions from a plain description of the sheet, the cut and the cells
// written to the text of a file; the caller writes it (WriteManifestFile).
// Paths inside are as the caller gives them: relative to the exported
// file's own folder (RelativeReference), or res:// paths for Godot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cutting/CellFiles.h"
#include "cutting/Sheet.h"
#include "platform/graphics/Graphics.h"

enum TExportFormat {
    efTiled,               // .tsx of the sheet image itself
    efTiledCollection,     // .tsx listing the cell files by cell number
    efTexturePacker,       // JSON hash
    efTexturePackerArray,  // JSON array
    efAseprite,            // JSON hash with durations and one tag per row
    efGodotTileSet,        // .tres: TileSet with a TileSetAtlasSource
    efGodotSpriteFrames,   // .tres: SpriteFrames of AtlasTexture regions
    efLibGdx               // .atlas
};

// The names as --export spells them, and back; false for an unknown one.
const char* ExportFormatName(TExportFormat format);
bool ParseExportFormat(const std::string& name, TExportFormat& format);
// Every name, comma-separated, for help and error texts.
std::string ExportFormatList();

struct TExportCell {
    std::int64_t Number = 0;       // row * columns + column
    std::int32_t Column = 0, Row = 0;
    TRect Block;                   // the pixels of the sheet the cell holds
    std::string File;              // the cell file's name, without a folder
};

struct TExportSheet {
    std::string Name;              // the sheet's name without folder and extension
    std::int32_t Width = 0, Height = 0;
    TSheetCut Cut;
    TSheetGrid Grid;               // as cut: partial cells included when kept
    bool Indexed = false;          // pixels are colour-table indices
    std::optional<std::uint32_t> Transparent;  // 0xRRGGBB: the background colour
    std::vector<TExportCell> Cells;            // the cells written, in cell order
};

struct TExportOptions {
    std::string Image;             // the sheet as the file refers to it
    std::string CellDir;           // the cells' folder likewise: "" or ending in '/'
    int FrameMs = 100;             // Aseprite's duration, Godot's speed
    bool TagsByRow = true;         // one tag / animation per row, else one for all
};

// The file's text. ECutError where the format cannot say the cut (Tiled
// has one margin and one spacing for both directions) or a name would
// break the format's syntax (a line break in a libGDX region name).
std::string ExportText(TExportFormat format, const TExportSheet& sheet, const TExportOptions& options);

// How a file in folder `fromDir` refers to `target`: the path from the one
// to the other with '/' separators, both taken as they are written (made
// absolute against `base`, the current folder, when relative; no link is
// followed). A target on another drive (Windows) is given absolute.
std::string RelativeReference(const std::string& fromDir, const std::string& target, const std::string& base);

// Godot's res:// path of `target` in the project folder `root` (both made
// absolute against `base`); ECutError when target is not inside root.
std::string ResourcePath(const std::string& root, const std::string& target, const std::string& base);

// ---------------------------------------------------------------- a batch's exports

// One --export FORMAT=FILE.
struct TExportRequest {
    TExportFormat Format = efTiled;
    std::string Path;
};

// "FORMAT=FILE" as the command line gives it; false (and why) when the
// format is unknown or the file is missing.
bool ParseExportRequest(const std::string& text, TExportRequest& request, std::string& why);

struct TExportSettings {
    std::vector<TExportRequest> Requests;
    int FrameMs = 100;
    bool TagsByRow = true;
    std::string ResRoot;  // set: Godot files refer to the sheet by res:// paths under it
};

// The description of a batch of source (read from sheetPath) cut by cut,
// the cells named by namer: every cell whose entry in written is 1 (one
// entry per cell number). background, when the user gave one, is the
// colour Tiled takes as transparent (an index stands for its colour).
TExportSheet DescribeBatch(const std::string& sheetPath, const TSourcePicture& source, const TSheetCut& cut,
                           const TCellNamer& namer, const std::vector<std::uint8_t>& written,
                           const std::optional<TBackground>& background);

// The text of one request: the sheet and the cells' folder (cellDir, as
// --out gives it) referred to from the request's own folder, or for Godot
// under settings.ResRoot. base is the current folder. ECutError where the
// format cannot say the cut or a path lies outside the Godot project.
std::string ExportFileText(const TExportRequest& request, const TExportSheet& sheet, const std::string& sheetPath,
                           const std::string& cellDir, const TExportSettings& settings, const std::string& base);

// The folder a file lies in, as a path ("" for a bare name: the current one).
std::string FolderOf(const std::string& path);
// The current folder, absolute, for the references above.
std::string CurrentFolder();
