// A zlib stream (RFC 1950/1951) of a small buffer, made in one call with
// tables sized to the buffer. Libraries built for large streams clear
// tables of a fixed size for every stream: libdeflate's match finder
// clears 192 KiB, which for a cell of a few hundred bytes is its hottest
// loop and pushes the rest of the batch out of the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace png {

// Largest buffer Compress takes: one block, every earlier byte within
// reach of a match.
constexpr std::size_t MaxSmallBytes = std::size_t(32) << 10;

class TSmallDeflater {
public:
    // level 0 stores; 1-9 search longer for matches, as zlib's levels do.
    explicit TSmallDeflater(int level);
    ~TSmallDeflater();
    TSmallDeflater(const TSmallDeflater&) = delete;
    TSmallDeflater& operator=(const TSmallDeflater&) = delete;
    // Appends the zlib stream of in[0, n) to out; n at most MaxSmallBytes.
    // The block is stored, or coded with the fixed or its own Huffman
    // codes, whichever is shortest.
    void Compress(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out);

private:
    struct TPlan;
    // The buffer as literals and matches of at least `shortest` bytes.
    void Parse(const std::uint8_t* in, std::size_t n, std::size_t shortest, TPlan& plan);

    int FLevel, FChain, FNice;
    bool FLazy;
    // Reused between calls: hash heads and chains, and two parsings.
    std::vector<std::uint16_t> FHead, FPrev;
    std::unique_ptr<TPlan> FPlans[2];
};

}  // namespace png
