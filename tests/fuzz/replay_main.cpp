// Replays the fuzz target over every file of the folders given on the
// command line (the shared bitmap suite under ctest; a folder that is
// missing is reported and skipped) and over generated edge inputs: every
// truncation of small valid files and single-byte damage of their headers.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/BmpCodec.h"
#include "tests/support/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using testkit::Bytes;

// A small valid file: 40-byte header, `colours` table entries, pixels.
Bytes Make(int w, int h, int bpp, std::uint32_t compression, int colours, const Bytes& pixels,
           const std::uint32_t* masks = nullptr)
{
    testkit::BmpFile f;
    f.Width = w;
    f.Height = h;
    f.BitCount = std::uint16_t(bpp);
    f.Compression = compression;
    f.ClrUsed = std::uint32_t(colours);
    for (int i = 0; i < colours; ++i)
        f.Palette.push_back(std::uint32_t((4 * i + 2) * 37 & 0xFF) << 16 | std::uint32_t((4 * i + 1) * 37 & 0xFF) << 8 |
                            std::uint32_t(4 * i * 37 & 0xFF));
    if (masks) {
        f.ExtraMasks = true;
        for (int i = 0; i < 3; ++i) f.Masks[i] = masks[i];
    }
    f.Pixels = pixels;
    return f.Build();
}

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> s;
    s.push_back(Make(3, 2, 8, 0, 4, Bytes(8, 1)));
    s.push_back(Make(5, 3, 1, 0, 2, Bytes(12, 0xA5)));
    s.push_back(Make(3, 3, 4, 2, 16, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 2, 1, 1, 2, 0x77, 0, 1}));
    s.push_back(Make(4, 4, 8, 1, 3, {4, 1, 0, 0, 0, 2, 1, 2, 2, 2, 0, 5, 1, 2, 0, 0, 0, 1}));
    s.push_back(Make(2, 2, 24, 0, 0, Bytes(16, 0x7F)));
    s.push_back(Make(2, 1, 32, 0, 0, Bytes(8, 0xFF)));
    const std::uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    s.push_back(Make(2, 1, 16, 3, 0, Bytes(4, 0xFF), masks565));
    return s;
}

int RunFile(const std::string& path)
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
    for (int i = 1; i < argc; ++i) {
        DIR* d = ::opendir(argv[i]);
        if (!d) {
            struct stat st;
            if (::stat(argv[i], &st) == 0 && S_ISREG(st.st_mode)) {
                files += RunFile(argv[i]);
            } else {
                std::printf("SKIPPED: %s not found (shared test data absent); generated inputs still run\n", argv[i]);
            }
            continue;
        }
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") files += RunFile(std::string(argv[i]) + "/" + name);
        }
        ::closedir(d);
    }
    for (const Bytes& seed : Seeds()) {
        for (std::size_t n = 0; n <= seed.size(); ++n, ++generated) LLVMFuzzerTestOneInput(seed.data(), n);
        // Padded past the reader's window: the file path reads it in
        // pieces and must decode it exactly as memory does.
        Bytes padded = seed;
        padded.resize(bmp::StreamWindow + 3, 0);
        LLVMFuzzerTestOneInput(padded.data(), padded.size());
        ++generated;
        const std::size_t header = std::min<std::size_t>(seed.size(), 70);
        for (std::size_t at = 0; at < header; ++at)
            for (std::uint8_t v : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(0x7F), std::uint8_t(0x80), std::uint8_t(0xFF)}) {
                Bytes damaged = seed;
                damaged[at] = v;
                LLVMFuzzerTestOneInput(damaged.data(), damaged.size());
                ++generated;
            }
    }
    std::printf("replayed %d files and %d generated inputs\n", files, generated);
    return 0;
}
