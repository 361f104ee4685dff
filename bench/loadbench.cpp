// Loading a bitmap file against the floor of reading its bytes.
//
//   loadbench FILE RUNS
//
// Prints "plain SECONDS load SECONDS", the best of RUNS for each: a plain
// read of the whole file into fresh memory, and TBitmap::LoadFromFile. The
// file is read once beforehand so both sides start from a warm page cache.
#include <algorithm>
#include <chrono>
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

// Reads the whole file into memory it allocates; returns the byte count.
std::size_t PlainRead(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // Memory left uninitialised: the floor is the read, not a memset.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<std::size_t>(size)]);
    const std::size_t got = std::fread(bytes.get(), 1, static_cast<std::size_t>(size), f);
    std::fclose(f);
    // Touch the result so the read cannot be optimised away.
    volatile unsigned char sink = got ? bytes[got / 2] : 0;
    (void)sink;
    return got;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: loadbench FILE RUNS\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[2]));
    PlainRead(argv[1]);  // warm the cache
    double plain = 1e30, load = 1e30;
    for (int r = 0; r < runs; ++r) {
        double t = Now();
        PlainRead(argv[1]);
        plain = std::min(plain, Now() - t);

        t = Now();
        {
            TBitmap bmp;
            try {
                bmp.LoadFromFile(argv[1]);
            } catch (const Exception& e) {
                std::fprintf(stderr, "loadbench: %s\n", e.what());
                return 1;
            }
        }  // freeing counts too: a plain read frees its buffer as well
        load = std::min(load, Now() - t);
    }
    std::printf("plain %.6f load %.6f\n", plain, load);
    return 0;
}
