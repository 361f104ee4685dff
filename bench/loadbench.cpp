// Loading a bitmap file against the floor of getting its pixels by the
// shortest road.
//
//   loadbench FILE ROUNDS
//
// The floor is a plain read of the whole file into fresh memory; for an
// RLE8 file it is that read followed by a minimal decoder (runs filled with
// memset, literal stretches copied with memcpy, every record checked
// against the buffers, nothing else). The other side is
// TBitmap::LoadFromFile. The file is read once beforehand so both sides
// start from a warm page cache; then the two sides alternate, ROUNDS
// times (floor first in odd rounds, load first in even ones), and each
// round prints "floor SECONDS load SECONDS". The first line says which
// floor: "floor read" or "floor rle8".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

bool IsRle8(const Bytes& b) { return b.Size >= 54 && U32(b.Data.get() + 14) >= 40 && U32(b.Data.get() + 30) == 1; }

// The shortest sound RLE8 decoder: bottom-up rows, runs by memset, literal
// stretches by memcpy, deltas and ends of line, every record bounded.
// Returns false on a bad stream. Pixels the stream skips stay 0.
bool DecodeRle8(const Bytes& b, unsigned char* pixels, std::int64_t w, std::int64_t h, std::int64_t stride)
{
    const unsigned char* p = b.Data.get() + U32(b.Data.get() + 10);
    const unsigned char* end = b.Data.get() + b.Size;
    std::int64_t x = 0, y = h - 1;
    while (p + 2 <= end) {
        const unsigned n = p[0], v = p[1];
        p += 2;
        if (n) {
            if (y < 0 || x + n > w) return false;
            std::memset(pixels + y * stride + x, int(v), n);
            x += n;
        } else if (v == 0) {
            x = 0;
            --y;
        } else if (v == 1) {
            return true;
        } else if (v == 2) {
            if (p + 2 > end) return false;
            x += p[0];
            y -= p[1];
            p += 2;
        } else {
            if (y < 0 || x + v > w || p + v > end) return false;
            std::memcpy(pixels + y * stride + x, p, v);
            x += v;
            p += v + (v & 1);
        }
    }
    return true;
}

// One run of the floor; the result is touched so nothing is optimised away.
void Floor(const char* path)
{
    Bytes b = PlainRead(path);
    if (!IsRle8(b)) {
        volatile unsigned char sink = b.Size ? b.Data[b.Size / 2] : 0;
        (void)sink;
        return;
    }
    const std::int64_t w = std::int32_t(U32(b.Data.get() + 18)), h = std::int32_t(U32(b.Data.get() + 22));
    const std::int64_t stride = (w + 3) / 4 * 4;
    // Zeroed as a decoder must (skipped pixels are index 0), like the
    // picture a reader allocates.
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[std::size_t(stride * h)]());
    if (!DecodeRle8(b, pixels.get(), w, h, stride)) {
        std::fprintf(stderr, "loadbench: bad RLE8 stream in %s\n", path);
        std::exit(1);
    }
    b = Bytes{};  // the stream is dropped before the pixels are used
    volatile unsigned char sink = pixels[std::size_t(stride * h / 2)];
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
    std::printf("floor %s\n", IsRle8(PlainRead(argv[1])) ? "rle8" : "read");  // and warms the cache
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
