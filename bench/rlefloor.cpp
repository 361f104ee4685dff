// Loading an RLE8 bitmap against a minimal decoder of the same file.
//
//   rlefloor FILE ROUNDS
//
// The minimal decoder reads the file whole, makes a zeroed picture (a
// decoder must give pixels the stream skips a value) and fills runs with
// memset and copies absolute runs with memcpy, clipping to the row and
// nothing more. Rounds alternate it with TBitmap::LoadFromFile, warm page
// cache; prints "round K minimal SECONDS load SECONDS" for each, after
// checking once that both decode the same pixels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// Rows top-down, padded to 4 bytes, as TBitmap keeps them.
std::vector<std::uint8_t> MinimalDecode(const char* path, std::uint32_t& width, std::uint32_t& height)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::fseek(f, 0, SEEK_END);
    const std::size_t size = static_cast<std::size_t>(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> file(new unsigned char[size]);
    if (std::fread(file.get(), 1, size, f) != size) std::exit(1);
    std::fclose(f);
    const std::uint32_t offset = U32(&file[10]);
    const std::int64_t w = std::int32_t(U32(&file[18])), h = std::int32_t(U32(&file[22]));
    width = std::uint32_t(w);
    height = std::uint32_t(h);
    const std::size_t rb = (std::size_t(w) + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> pixels(rb * std::size_t(h));
    const unsigned char* p = file.get() + offset;
    const unsigned char* end = file.get() + size;
    std::int64_t x = 0, y = 0;
    while (p + 2 <= end && y < h) {
        const unsigned count = p[0], value = p[1];
        p += 2;
        std::uint8_t* row = pixels.data() + std::size_t(h - 1 - y) * rb;
        if (count) {
            if (x < w) std::memset(row + x, int(value), std::size_t(std::min<std::int64_t>(count, w - x)));
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (p + 2 > end) break;
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            if (p + value > end) break;
            if (x < w) std::memcpy(row + x, p, std::size_t(std::min<std::int64_t>(value, w - x)));
            x += value;
            p += (value + 1) & ~1u;
        }
    }
    return pixels;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: rlefloor FILE ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    std::uint32_t w = 0, h = 0;
    {
        const std::vector<std::uint8_t> minimal = MinimalDecode(argv[1], w, h);
        TBitmap b;
        try {
            b.LoadFromFile(argv[1]);
        } catch (const Exception& e) {
            std::fprintf(stderr, "rlefloor: %s\n", e.what());
            return 1;
        }
        const std::size_t rb = std::size_t(b.RowBytes());
        for (std::uint32_t y = 0; y < h; ++y)
            if (std::memcmp(b.ScanLine(std::int32_t(y)), minimal.data() + y * rb, rb) != 0) {
                std::fprintf(stderr, "rlefloor: the decoders differ in row %u\n", y);
                return 1;
            }
    }
    for (int r = 0; r < rounds; ++r) {
        double t = Now();
        {
            const std::vector<std::uint8_t> minimal = MinimalDecode(argv[1], w, h);
            volatile std::uint8_t sink = minimal[minimal.size() / 2];
            (void)sink;
        }
        const double minimal = Now() - t;
        t = Now();
        {
            TBitmap b;
            b.LoadFromFile(argv[1]);
        }
        const double load = Now() - t;
        std::printf("round %d minimal %.6f load %.6f\n", r + 1, minimal, load);
    }
    return 0;
}
