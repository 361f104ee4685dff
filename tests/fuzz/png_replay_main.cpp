// Replays the PNG fuzz target over every file below the folders given on
// the command line (the shared PNG pictures under ctest; a folder that is
// missing is reported and skipped) and over generated edge inputs: every
// truncation of small valid files of each colour type, and single-byte
// damage of their chunks (the target tries each input with its checksums
// made right as well, so the damage reaches the checks behind the CRC).
// With --write-seeds DIR it only writes the small valid files into DIR.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/graphics/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace png;

std::vector<Bytes> Seeds()
{
    // Suggested: a PLTE beside colour pixels, which a BMP keeps as its colour table.
    struct Kind { TPngColorType Type; int Depth; bool Trns; bool Suggested; };
    const Kind kinds[] = {{ctIndexed, 1, false, false}, {ctIndexed, 2, true, false}, {ctIndexed, 4, false, false},
                          {ctIndexed, 8, true, false},  {ctGrey, 2, true, false},    {ctGrey, 16, false, false},
                          {ctGreyAlpha, 8, false, false}, {ctRgb, 8, true, false},   {ctRgba, 16, false, false},
                          {ctRgb, 8, false, true},      {ctRgba, 8, false, true},    {ctRgb, 16, false, true}};
    std::vector<Bytes> s;
    std::uint8_t v = 1;
    for (const Kind& k : kinds) {
        TPngFormat f;
        f.ColorType = k.Type;
        f.BitDepth = k.Depth;
        if (k.Type == ctIndexed) {
            for (int i = 0; i < (1 << k.Depth); ++i) f.Palette.push_back(TPngRgb{std::uint8_t(i), std::uint8_t(i * 3), 9});
            if (k.Trns) f.PaletteAlpha = {0, 128};
        } else if (k.Trns) {
            f.HasColorKey = true;
            f.KeyGrey = f.KeyRed = 1;
        }
        if (k.Suggested)
            for (int i = 0; i < 7; ++i) f.Palette.push_back(TPngRgb{std::uint8_t(200 - i), std::uint8_t(i * 5), 77});
        f.Color.HasGamma = true;
        f.Color.Gamma = 45455;
        TPngPicture p;
        p.Reset(f, 5, 3);
        for (auto& b : p.Pixels) b = v += 37;  // full palettes: every index is inside
        s.push_back(EncodePng(p, 6));
    }
    return s;
}

int RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int files = 0, generated = 0;
    // --write-seeds DIR: the generated seeds as files, to start a fuzzer's corpus with.
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        int k = 0;
        for (const Bytes& seed : Seeds()) {
            std::ofstream out(std::filesystem::path(argv[2]) / ("seed" + std::to_string(k++) + ".png"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
            if (!out) return 1;
        }
        std::printf("wrote %d seeds\n", k);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        const std::filesystem::path root(argv[i]);
        if (std::filesystem::is_regular_file(root, ec)) {
            files += RunFile(root);
        } else if (std::filesystem::is_directory(root, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
                if (e.is_regular_file()) files += RunFile(e.path());
        } else {
            std::printf("SKIPPED: %s not found (shared test data absent); generated inputs still run\n", argv[i]);
        }
    }
    for (const Bytes& seed : Seeds()) {
        for (std::size_t n = 0; n <= seed.size(); ++n, ++generated) LLVMFuzzerTestOneInput(seed.data(), n);
        for (std::size_t at = 8; at < seed.size(); ++at)
            for (std::uint8_t v : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(0x7F), std::uint8_t(0xFF)}) {
                Bytes damaged = seed;
                damaged[at] = v;
                LLVMFuzzerTestOneInput(damaged.data(), damaged.size());
                ++generated;
            }
    }
    std::printf("replayed %d files and %d generated inputs\n", files, generated);
    return 0;
}
