// Loading an RLE8 bitmap against a minimal decoder of the same file, each
// a whole process of its own (bench/run times them in alternated rounds):
//
//   rlefloor minimal FILE   the floor: read the file whole, zeroed pixels
//                           from the system (calloc: a decoder must give
//                           pixels the stream skips a value), runs by
//                           memset and absolute runs by memcpy, clipped to
//                           the row, nothing more
//   rlefloor load FILE      TBitmap::LoadFromFile
//   rlefloor check FILE     both, once: they must decode the same pixels
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics/Graphics.h"

namespace {

std::uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

[[noreturn]] void Die(const char* what)
{
    std::perror(what);
    std::exit(1);
}

// Rows top-down, padded to 4 bytes, as TBitmap keeps them; the caller frees.
unsigned char* MinimalDecode(const char* path, std::uint32_t& width, std::uint32_t& height, std::size_t& rowBytes)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f || std::fseek(f, 0, SEEK_END) != 0) Die(path);
    const std::size_t size = std::size_t(std::ftell(f));
    std::rewind(f);
    // Unbuffered: the bytes go straight into the picture's stream buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    auto* file = static_cast<unsigned char*>(std::malloc(size));
    if (!file || std::fread(file, 1, size, f) != size) Die(path);
    std::fclose(f);
    const std::uint32_t offset = U32(&file[10]);
    const std::int64_t w = std::int32_t(U32(&file[18])), h = std::int32_t(U32(&file[22]));
    width = std::uint32_t(w);
    height = std::uint32_t(h);
    const std::size_t rb = (std::size_t(w) + 3) & ~std::size_t(3);
    rowBytes = rb;
    auto* pixels = static_cast<unsigned char*>(std::calloc(rb * std::size_t(h), 1));
    if (!pixels) Die("memory");
    const unsigned char* p = file + offset;
    const unsigned char* end = file + size;
    std::int64_t x = 0, y = 0;
    while (p + 2 <= end && y < h) {
        const unsigned count = p[0], value = p[1];
        p += 2;
        unsigned char* row = pixels + std::size_t(h - 1 - y) * rb;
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
    std::free(file);
    return pixels;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "minimal" && mode != "load" && mode != "check") {
        std::fprintf(stderr, "usage: rlefloor minimal|load|check FILE\n");
        return 2;
    }
    std::uint32_t w = 0, h = 0;
    std::size_t rb = 0;
    unsigned char* minimal = mode != "load" ? MinimalDecode(argv[2], w, h, rb) : nullptr;
    if (mode == "minimal") {
        volatile unsigned char sink = minimal[rb * h / 2];  // nothing optimised away
        (void)sink;
        return 0;
    }
    TBitmap b;
    try {
        b.LoadFromFile(argv[2]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "rlefloor: %s\n", e.what());
        return 1;
    }
    if (mode == "check") {
        for (std::uint32_t y = 0; y < h; ++y)
            if (std::memcmp(b.ScanLine(std::int32_t(y)), minimal + y * rb, rb) != 0) {
                std::fprintf(stderr, "rlefloor: the decoders differ in row %u\n", y);
                return 1;
            }
    }
    return 0;
}
