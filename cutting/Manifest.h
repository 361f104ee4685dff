// The JSON description of a cut that engines import: the source picture,
// the cut, and every file written with its cell and pixel block. The
// schema is in the README ("The manifest"). Written as text here; the
// caller writes it to its file. Strings are UTF-8; a byte that starts no
// valid UTF-8 sequence is written as U+FFFD.
#pragma once

#include <string>

#include "cutting/CutJob.h"
#include "platform/graphics/Graphics.h"

// A string as a JSON string literal, quotes included.
std::string JsonString(const std::string& s);
// The same appended to out.
void AppendJsonString(std::string& out, const std::string& s);

// {"source": ..., "cut": ...}: a picture and a cut of it (`info --json`).
// sourceName is the picture's file name as it should be shown.
std::string DescriptionJson(const std::string& sourceName, const TBitmap& source, const TSheetCut& cut);

// The whole manifest of a batch: the description, the names, the folder,
// and one entry per file that outcome says was written, in cell order.
std::string ManifestJson(const std::string& sourceName, const TBitmap& source, const TCutJob& job,
                         const TCutOutcome& outcome);

// The same for a picture as read from its file. A PNG source is described
// by its own kind: "format": "png", "colorType", "bitDepth",
// "paletteSize", "transparency" ("none", "palette", "colour", "alpha");
// the cells' names are the outcome's.
std::string DescriptionJson(const std::string& sourceName, const TSourcePicture& source, const TSheetCut& cut);
std::string ManifestJson(const std::string& sourceName, const TSourcePicture& source, const TCutJob& job,
                         const TCutOutcome& outcome);

// The scheme's name as the command line and the manifest spell it.
const char* NameSchemeName(TNameScheme scheme);

// Writes a manifest (or any text) to path as the picture files are
// written: whole under its name or not at all, an existing file kept
// intact on failure. EFileError with the path and the reason.
void WriteManifestFile(const std::string& path, const std::string& text);
