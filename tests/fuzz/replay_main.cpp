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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// A small valid file: 40-byte header, `colours` table entries, pixels.
Bytes Make(int w, int h, int bpp, std::uint32_t compression, int colours, const Bytes& pixels)
{
    Bytes b(54 + colours * 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, std::uint32_t(b.size()));
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(w));
    Put32(b, 22, std::uint32_t(h));
    b[26] = 1;
    b[28] = std::uint8_t(bpp);
    Put32(b, 30, compression);
    Put32(b, 34, std::uint32_t(pixels.size()));
    Put32(b, 46, std::uint32_t(colours));
    for (int i = 0; i < colours * 4; ++i) b[54 + i] = std::uint8_t(i * 37);
    b.insert(b.end(), pixels.begin(), pixels.end());
    Put32(b, 2, std::uint32_t(b.size()));
    return b;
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
    Bytes bf = Make(2, 1, 16, 3, 0, Bytes(4, 0xFF));
    bf.insert(bf.begin() + 54, 12, 0);
    Put32(bf, 10, 66);
    Put32(bf, 54, 0xF800);
    Put32(bf, 58, 0x07E0);
    Put32(bf, 62, 0x001F);
    s.push_back(bf);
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
