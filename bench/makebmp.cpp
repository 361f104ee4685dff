// Writes a benchmark input: a bottom-up bitmap of W x H pixels at 8 bits
// (a 256-colour table) or 24 bits, uncompressed, or at 8 bits compressed
// (rle8), rows streamed so a 16384 x 16384 picture needs no memory of its
// size.
//
//   makebmp OUT W H BITS [rle8]
//
// The compressed picture mixes runs (2 to 40 pixels of one index) with
// literal stretches (3 to 24 pixels), as pixel art and scans do: the file
// comes to about half the pixel bytes, and a reader meets every kind of
// record (runs, absolute stretches with their padding, end of line, end of
// bitmap).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "rle8")) {
        std::fprintf(stderr, "usage: makebmp OUT W H BITS [rle8] (BITS 8 or 24; rle8 needs 8)\n");
        return 2;
    }
    const long w = std::atol(argv[2]), h = std::atol(argv[3]), bits = std::atol(argv[4]);
    const bool rle = argc == 6;
    if (w < 1 || h < 1 || w > 65536 || h > 65536 || (bits != 8 && bits != 24) || (rle && bits != 8)) {
        std::fprintf(stderr, "makebmp: bad size or depth\n");
        return 2;
    }
    const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
    const std::uint32_t table = bits == 8 ? 256 * 4 : 0;
    const std::uint64_t offset = 14 + 40 + table;

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    // The header is written last, once the data's size is known.
    std::vector<std::uint8_t> zeros(offset, 0);
    bool ok = std::fwrite(zeros.data(), 1, zeros.size(), f) == zeros.size();
    std::uint64_t data = 0;
    std::vector<std::uint8_t> row(stride, 0);
    std::vector<std::uint8_t> out;
    std::uint32_t seed = 2463534242u;
    const auto next = [&seed](std::uint32_t n) {  // 0 .. n-1
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % n;
    };
    for (long y = h - 1; ok && y >= 0; --y) {  // bottom-up: the last row first
        if (rle) {
            out.clear();
            long x = 0;
            while (x < w) {
                const long run = std::min<long>(2 + next(39), w - x);
                const std::uint8_t v = static_cast<std::uint8_t>(next(256));
                out.push_back(static_cast<std::uint8_t>(run));
                out.push_back(v);
                x += run;
                const long lit = std::min<long>(3 + next(22), w - x);
                if (lit >= 3) {
                    out.push_back(0);
                    out.push_back(static_cast<std::uint8_t>(lit));
                    for (long k = 0; k < lit; ++k)
                        out.push_back(static_cast<std::uint8_t>(x * 7 + y * 13 + k));
                    if (lit & 1) out.push_back(0);
                    x += lit;
                }
            }
            out.push_back(0);
            out.push_back(y == 0 ? 1 : 0);  // end of bitmap after the top row
            ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
            data += out.size();
            continue;
        }
        for (long x = 0; x < w; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 13 + ((x ^ y) & 63));
            if (bits == 8) {
                row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
            } else {
                row[static_cast<std::size_t>(3 * x)] = static_cast<std::uint8_t>(x);
                row[static_cast<std::size_t>(3 * x + 1)] = static_cast<std::uint8_t>(y);
                row[static_cast<std::size_t>(3 * x + 2)] = static_cast<std::uint8_t>(v);
            }
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        data += row.size();
    }

    std::vector<std::uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    Put32(head, static_cast<std::uint32_t>(offset + data));
    Put32(head, 0);
    Put32(head, static_cast<std::uint32_t>(offset));
    Put32(head, 40);
    Put32(head, static_cast<std::uint32_t>(w));
    Put32(head, static_cast<std::uint32_t>(h));
    Put16(head, 1);
    Put16(head, static_cast<std::uint32_t>(bits));
    Put32(head, rle ? 1 : 0);  // BI_RLE8 or none
    Put32(head, static_cast<std::uint32_t>(data));
    Put32(head, 2835);
    Put32(head, 2835);
    Put32(head, bits == 8 ? 256 : 0);
    Put32(head, 0);
    for (std::uint32_t k = 0; k < table / 4; ++k) {
        head.push_back(static_cast<std::uint8_t>(k));
        head.push_back(static_cast<std::uint8_t>(255 - k));
        head.push_back(static_cast<std::uint8_t>((k * 37) ^ 0x5A));
        head.push_back(0);
    }
    ok = ok && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "makebmp: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
