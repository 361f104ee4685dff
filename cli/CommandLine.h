// The command line of morsela-cut: what each command takes, declared once
// for CLI11, which parses it, checks each value's form with the option's
// own reader, refuses an option given twice and writes every help text.
// Whether the values fit the picture is the command's business, once the
// picture is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cutting/Exports.h"
#include "cutting/Sheet.h"
#include "platform/graphics/Graphics.h"

namespace cli {

// A command line that cannot run; the message says why. command is the
// command it was for, when one was named, so the help can be pointed to.
struct UsageError {
    std::string message;
    std::string command = {};
};

struct Size {
    std::int32_t w = 0, h = 0;
};

// Two numbers given as "X[,Y]": the second defaults to the first.
struct Pair {
    std::int32_t x = 0, y = 0;
};

struct Options {
    std::string command;  // "info", "batch" or "select"; empty with help or version
    std::string file;                // the first of files
    std::vector<std::string> files;  // batch takes several; "-" is standard input
    std::optional<Size> cell, grid;
    std::optional<std::string> prefix, out, output, manifest;
    std::optional<TGridRect> cells;
    Pair margin, spacing;
    bool keepPartial = false;
    bool skipEmpty = false;
    std::optional<TBackground> background;
    TNameScheme names = nsHex;
    bool dryRun = false;
    bool json = false;
    std::optional<int> jobs;
    // "png" or "bmp": the format cells are written in (default: the
    // source's, or what select's -o name ends in).
    std::optional<std::string> format;
    // batch: metadata files, and what they take.
    TExportSettings exports;
    // batch with several sheets: each sheet's cells straight in --out,
    // its name (and "_") as the prefix, rather than in a folder of its own.
    bool prefixFromName = false;
    // select -o - to a terminal.
    bool force = false;
    bool quiet = false;
    // Set when the line asks for help or the version: text is then all
    // there is to print on standard output.
    std::optional<std::string> text;
};

// Parses the arguments after the program's name (UTF-8). Throws
// UsageError for a line that cannot run.
Options ParseCommandLine(const std::vector<std::string>& args);

// The most writers --jobs takes.
constexpr int MaxJobs = 64;

// "WxH" with both from 1 to the largest bitmap side; option names the
// option in the message.
Size ParseSize(const std::string& option, const std::string& text);

}  // namespace cli
