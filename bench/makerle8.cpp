// Writes a compressed benchmark input: an RLE8 bitmap of W x H pixels with
// a 256-colour table, coded the way pixel art compresses: runs of one
// colour of 1 to 48 pixels and now and then an absolute run of 3 to 24
// different ones, each row ended by an end-of-line code. Streamed, so a
// 16384 x 16384 picture needs no memory of its size.
//
//   makerle8 OUT W H [LITERALS]
//
// One record in LITERALS (8) is an absolute run: the file comes to about a
// sixth of the pixel bytes. With 2 it comes to about half, as scans and
// dithered art do: the case where holding the whole stream beside the
// whole picture costs most.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: makerle8 OUT W H [LITERALS]\n");
        return 2;
    }
    const long w = std::atol(argv[2]), h = std::atol(argv[3]);
    const long literals = argc == 5 ? std::atol(argv[4]) : 8;
    if (w < 1 || h < 1 || w > 65536 || h > 65536 || literals < 1) {
        std::fprintf(stderr, "makerle8: bad size\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<std::uint8_t> head(offset, 0);  // written again at the end, with the sizes
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();

    std::uint64_t stream = 0;
    std::uint32_t seed = 12345;
    auto next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    std::vector<std::uint8_t> row;
    for (long y = 0; ok && y < h; ++y) {  // bottom row first, as RLE stores them
        row.clear();
        for (long x = 0; x < w;) {
            const long left = w - x;
            if (next() % std::uint32_t(literals) == 0 && left >= 3) {
                const long n = std::min<long>(left, 3 + long(next() % 22));
                row.push_back(0);
                row.push_back(static_cast<std::uint8_t>(n));
                for (long k = 0; k < n; ++k) row.push_back(static_cast<std::uint8_t>(next()));
                if (n & 1) row.push_back(0);
                x += n;
            } else {
                const long n = std::min<long>(left, 1 + long(next() % 48));
                row.push_back(static_cast<std::uint8_t>(n));
                row.push_back(static_cast<std::uint8_t>((x / 64 + y / 64) * 7));
                x += n;
            }
        }
        row.push_back(0);
        row.push_back(y + 1 == h ? 1 : 0);  // end of line; end of bitmap after the last
        stream += row.size();
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }

    head.clear();
    head.push_back('B');
    head.push_back('M');
    Put32(head, static_cast<std::uint32_t>(offset + stream));
    Put32(head, 0);
    Put32(head, offset);
    Put32(head, 40);
    Put32(head, static_cast<std::uint32_t>(w));
    Put32(head, static_cast<std::uint32_t>(h));
    Put16(head, 1);
    Put16(head, 8);
    Put32(head, 1);  // RLE8
    Put32(head, static_cast<std::uint32_t>(stream));
    Put32(head, 2835);
    Put32(head, 2835);
    Put32(head, 256);
    Put32(head, 0);
    for (std::uint32_t k = 0; k < 256; ++k) {
        head.push_back(static_cast<std::uint8_t>(k));
        head.push_back(static_cast<std::uint8_t>(255 - k));
        head.push_back(static_cast<std::uint8_t>((k * 37) ^ 0x5A));
        head.push_back(0);
    }
    ok = ok && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "makerle8: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
