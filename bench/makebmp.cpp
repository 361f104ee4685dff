// Writes a benchmark input: an uncompressed bottom-up bitmap of W x H
// pixels at 8 bits (a 256-colour table) or 24 bits, rows streamed so a
// 16384 x 16384 picture needs no memory of its size.
//
//   makebmp OUT W H BITS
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
    if (argc != 5) {
        std::fprintf(stderr, "usage: makebmp OUT W H BITS (BITS 8 or 24)\n");
        return 2;
    }
    const long w = std::atol(argv[2]), h = std::atol(argv[3]), bits = std::atol(argv[4]);
    if (w < 1 || h < 1 || w > 65536 || h > 65536 || (bits != 8 && bits != 24)) {
        std::fprintf(stderr, "makebmp: bad size or depth\n");
        return 2;
    }
    const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
    const std::uint32_t table = bits == 8 ? 256 * 4 : 0;
    const std::uint64_t offset = 14 + 40 + table;
    const std::uint64_t size = offset + stride * static_cast<std::uint64_t>(h);

    std::vector<std::uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    Put32(head, static_cast<std::uint32_t>(size));
    Put32(head, 0);
    Put32(head, static_cast<std::uint32_t>(offset));
    Put32(head, 40);
    Put32(head, static_cast<std::uint32_t>(w));
    Put32(head, static_cast<std::uint32_t>(h));
    Put16(head, 1);
    Put16(head, static_cast<std::uint32_t>(bits));
    Put32(head, 0);  // no compression
    Put32(head, static_cast<std::uint32_t>(stride * static_cast<std::uint64_t>(h)));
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

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    std::vector<std::uint8_t> row(stride, 0);
    for (long y = h - 1; ok && y >= 0; --y) {  // bottom-up: the last row first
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
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "makebmp: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
