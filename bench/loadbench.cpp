// Loading a bitmap file against the floor of reading its bytes (an RLE8
// file's floor, a minimal decoder, is rlefloor's).
//
//   loadbench FILE ROUNDS
//
// The floor is a plain read of the whole file into fresh memory; the other
// side is TBitmap::LoadFromFile. The file is read once beforehand so both
// sides start from a warm page cache; then the two sides alternate, ROUNDS
// times (floor first in odd rounds, load first in even ones), and each
// round prints "floor SECONDS load SECONDS".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Bytes {
    std::unique_ptr<unsigned char[]> Data;
    std::size_t Size = 0;
};

// Reads the whole file into memory it allocates.
Bytes PlainRead(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    Bytes b;
    // Memory left uninitialised: the floor is the read, not a memset.
    b.Data.reset(new unsigned char[static_cast<std::size_t>(size)]);
    b.Size = std::fread(b.Data.get(), 1, static_cast<std::size_t>(size), f);
    std::fclose(f);
    return b;
}

// One run of the floor; the result is touched so nothing is optimised away.
void Floor(const char* path)
{
    const Bytes b = PlainRead(path);
    volatile unsigned char sink = b.Size ? b.Data[b.Size / 2] : 0;
    (void)sink;
}

double Load(const char* path)
{
    const double t = Now();
    {
        TBitmap bmp;
        try {
            bmp.LoadFromFile(path);
        } catch (const Exception& e) {
            std::fprintf(stderr, "loadbench: %s\n", e.what());
            std::exit(1);
        }
    }  // freeing counts too: the floor frees its buffers as well
    return Now() - t;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: loadbench FILE ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    Floor(argv[1]);  // warms the cache
    for (int r = 0; r < rounds; ++r) {
        double floor = 0, load = 0;
        if (r % 2) load = Load(argv[1]);
        const double t = Now();
        Floor(argv[1]);
        floor = Now() - t;
        if (!(r % 2)) load = Load(argv[1]);
        std::printf("floor %.6f load %.6f\n", floor, load);
    }
    return 0;
}
