// A second reader's opinion: pictures decoded by Pillow, run through
// Debian's Python (/usr/bin/python3; the python3 on PATH may lack Pillow).
// Qt-free. Tests skip their Pillow checks where HavePillow() is false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

bool HavePillow();

// One picture as Pillow reads it.
struct PillowImage {
    std::string Error;  // empty when Pillow read the file
    std::string Mode;   // Pillow's own mode: "P", "RGB", "RGBA", "L", ...
    int W = 0, H = 0;
    std::vector<std::uint32_t> Palette;  // "P" only: 0x00RRGGBB per entry
    // Row by row from the top: the palette index in "P" (unless asked
    // for colours), else the colour as 0xRRGGBBAA.
    std::vector<std::uint32_t> Pixels;
    bool Indexed() const { return Mode == "P" && !Palette.empty(); }
    std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * std::size_t(W) + std::size_t(x)]; }
};

// Reads every file in one run of Python; the result holds one entry per
// path, in order. With colours, "P" pictures give colours too. Where
// Pillow is missing every entry says so in Error.
std::vector<PillowImage> PillowRead(const std::vector<std::string>& paths, bool colours = false);
PillowImage PillowRead(const std::string& path, bool colours = false);

}  // namespace testkit
