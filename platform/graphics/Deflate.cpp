// One deflate block: matches from a hash chain over the whole buffer, then
// the shortest of stored, fixed and dynamic Huffman coding, as RFC 1951
// describes them. Codes are always complete (a used alphabet of one
// symbol gets a second, unused code), which every inflater accepts.
#include "Deflate.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace png {

namespace {

constexpr int LitLenSymbols = 286, DistSymbols = 30, CodeLenSymbols = 19;
constexpr int MaxCodeBits = 15, MaxCodeLenBits = 7;
constexpr int MinMatch = 3, MaxMatch = 258;
// A match of three bytes further back than this costs more than its
// literals (zlib's rule).
constexpr std::size_t FarForThree = 4096;
constexpr std::uint32_t MatchFlag = 0x80000000u;

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t CodeLenOrder[CodeLenSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int FloorLog2(std::uint32_t x)
{
    int r = 0;
    while (x >>= 1) ++r;
    return r;
}

// Index into LengthBase of a match length (3-258).
int LengthIndex(std::uint32_t len)
{
    if (len == MaxMatch) return 28;
    const std::uint32_t x = len - 3;
    if (x < 8) return int(x);
    const int fl = FloorLog2(x);
    return 4 * (fl - 1) + int((x >> (fl - 2)) & 3);
}

// Distance code of a distance (1-32768).
int DistIndex(std::uint32_t dist)
{
    const std::uint32_t x = dist - 1;
    if (x < 4) return int(x);
    const int fl = FloorLog2(x);
    return 2 * fl + int((x >> (fl - 1)) & 1);
}

std::uint16_t Reverse(std::uint32_t code, int bits)
{
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return std::uint16_t(r);
}

// Huffman code lengths for freq[0, count), none longer than limit, 0 for
// symbols never used; at least two symbols get a code.
void BuildLengths(const std::uint32_t* freq, int count, int limit, std::uint8_t* lens)
{
    std::fill(lens, lens + count, std::uint8_t(0));
    // Used symbols by weight, then by symbol: weight above, symbol in the
    // low 9 bits (a block's weights stay far below 2^23).
    // A counting sort by weight, without a branch per symbol: unused
    // symbols fall into bucket 0 and are skipped, most weights in a small
    // block are below the number of symbols, and the heaviest bucket is
    // sorted on its own.
    int m = 0;
    for (int s = 0; s < count; ++s) m += freq[s] != 0;
    if (m < 2) {
        int s = 0;
        while (s < count && !freq[s]) ++s;
        s %= count;
        lens[s] = 1;
        lens[s == 0 ? 1 : 0] = 1;
        return;
    }
    std::array<std::uint16_t, LitLenSymbols + 1> start{};
    for (int s = 0; s < count; ++s) ++start[std::min<std::uint32_t>(freq[s], std::uint32_t(m - 1)) + 1];
    for (int b = 1; b < m; ++b) start[std::size_t(b)] = std::uint16_t(start[std::size_t(b)] + start[std::size_t(b - 1)]);
    std::array<std::uint32_t, LitLenSymbols> sorted;
    for (int s = 0; s < count; ++s)
        sorted[start[std::min<std::uint32_t>(freq[s], std::uint32_t(m - 1))]++] = freq[s] << 9 | std::uint32_t(s);
    const std::uint32_t* used = sorted.data() + (count - m);
    std::sort(sorted.begin() + start[std::size_t(m - 2)], sorted.begin() + count);
    // Leaves in order of weight, and the inner nodes as they are made (also
    // in order of weight): the two lightest are always at one of two fronts.
    std::array<std::uint32_t, 2 * LitLenSymbols> weight;
    std::array<std::uint16_t, 2 * LitLenSymbols> parent;
    for (int i = 0; i < m; ++i) weight[std::size_t(i)] = used[i] >> 9;
    int leaf = 0, inner = m;
    for (int k = m; k < 2 * m - 1; ++k) {
        std::uint32_t sum = 0;
        for (int pick = 0; pick < 2; ++pick) {
            const int at = leaf < m && (inner >= k || weight[std::size_t(leaf)] <= weight[std::size_t(inner)]) ? leaf++ : inner++;
            sum += weight[std::size_t(at)];
            parent[std::size_t(at)] = std::uint16_t(k);
        }
        weight[std::size_t(k)] = sum;
    }
    // Depths, reusing weight: the root is the last node made.
    weight[std::size_t(2 * m - 2)] = 0;
    std::array<int, 64> perLength{};
    for (int k = 2 * m - 3; k >= 0; --k) {
        weight[std::size_t(k)] = weight[parent[std::size_t(k)]] + 1;
        if (k < m) ++perLength[std::size_t(std::min<std::uint32_t>(weight[std::size_t(k)], std::uint32_t(limit)))];
    }
    // Codes cut to the limit oversubscribe it; move codes down until the
    // lengths fill the code space exactly (each step frees one unit).
    std::uint32_t total = 0;
    for (int len = 1; len <= limit; ++len) total += std::uint32_t(perLength[std::size_t(len)]) << (limit - len);
    while (total > (std::uint32_t(1) << limit)) {
        --perLength[std::size_t(limit)];
        for (int len = limit - 1; len > 0; --len)
            if (perLength[std::size_t(len)]) {
                --perLength[std::size_t(len)];
                perLength[std::size_t(len + 1)] += 2;
                break;
            }
        --total;
    }
    // The least used symbols get the longest codes.
    int next = 0;
    for (int len = limit; len > 0; --len)
        for (int c = 0; c < perLength[std::size_t(len)]; ++c) lens[used[next++] & 511] = std::uint8_t(len);
}

// Canonical codes, bit-reversed as deflate sends them.
void MakeCodes(const std::uint8_t* lens, int count, std::uint16_t* codes)
{
    int perLength[MaxCodeBits + 1] = {};
    for (int s = 0; s < count; ++s) ++perLength[lens[s]];
    perLength[0] = 0;
    std::uint32_t next[MaxCodeBits + 2] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= MaxCodeBits; ++bits) {
        code = (code + std::uint32_t(perLength[bits - 1])) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < count; ++s)
        if (lens[s]) codes[s] = Reverse(next[lens[s]]++, lens[s]);
}

struct TFixedCodes {
    std::uint8_t LitLen[288], Dist[DistSymbols];
    std::uint16_t LitLenCode[288], DistCode[DistSymbols];
    TFixedCodes()
    {
        for (int s = 0; s < 288; ++s) LitLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::fill(Dist, Dist + DistSymbols, std::uint8_t(5));
        MakeCodes(LitLen, 288, LitLenCode);
        MakeCodes(Dist, DistSymbols, DistCode);
    }
};
const TFixedCodes& FixedCodes()
{
    static const TFixedCodes codes;
    return codes;
}

// A code-length sequence run-length coded (RFC 1951, 3.2.7): each entry
// is a symbol 0-18 and, above 8 bits, its repeat count's extra value.
struct TRuns {
    std::uint16_t Entries[LitLenSymbols + DistSymbols];
    int Count = 0;
    void push_back(std::uint16_t e) { Entries[Count++] = e; }
    const std::uint16_t* begin() const { return Entries; }
    const std::uint16_t* end() const { return Entries + Count; }
};

void RunLengths(const std::uint8_t* lens, int count, TRuns& out)
{
    for (int i = 0; i < count;) {
        const std::uint8_t v = lens[i];
        int j = i + 1;
        while (j < count && lens[j] == v) ++j;
        int run = j - i;
        i = j;
        if (v == 0) {
            while (run >= 11) {
                const int r = std::min(run, 138);
                out.push_back(std::uint16_t(18 | (r - 11) << 8));
                run -= r;
            }
            if (run >= 3) {
                out.push_back(std::uint16_t(17 | (run - 3) << 8));
                run = 0;
            }
        } else {
            out.push_back(v);
            --run;
            while (run >= 3) {
                const int r = std::min(run, 6);
                out.push_back(std::uint16_t(16 | (r - 3) << 8));
                run -= r;
            }
        }
        while (run-- > 0) out.push_back(v);
    }
}

constexpr int RepeatBits(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

std::uint32_t Adler32(const std::uint8_t* in, std::size_t n)
{
    std::uint32_t a = 1, b = 0;
    while (n) {
        const std::size_t chunk = std::min<std::size_t>(n, 5552);  // no overflow before the modulo
        for (std::size_t i = 0; i < chunk; ++i) {
            a += in[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        in += chunk;
        n -= chunk;
    }
    return b << 16 | a;
}

// Bits out, least significant first, into a buffer sized beforehand.
struct TBitWriter {
    std::uint8_t* At;
    std::uint64_t Acc = 0;
    int Count = 0;
    void Put(std::uint32_t value, int bits)
    {
        Acc |= std::uint64_t(value) << Count;
        Count += bits;
        if (Count >= 32) {
            for (int i = 0; i < 4; ++i) *At++ = std::uint8_t(Acc >> (8 * i));
            Acc >>= 32;
            Count -= 32;
        }
    }
    void Align()
    {
        for (; Count > 0; Count -= 8, Acc >>= 8) *At++ = std::uint8_t(Acc);
        Acc = 0;
        Count = 0;
    }
};

}  // namespace

// One way of parsing the buffer into literals and matches, and what it
// costs coded each way.
struct TSmallDeflater::TPlan {
    std::vector<std::uint32_t> Symbols;  // a literal, or MatchFlag | length << 15 | distance - 1
    TRuns Runs;                          // the dynamic code lengths, run-length coded
    std::uint32_t LitFreq[LitLenSymbols], DistFreq[DistSymbols];
    std::uint8_t LitLens[LitLenSymbols], DistLens[DistSymbols], ClLens[CodeLenSymbols];
    std::uint64_t ExtraBits = 0, FixedBits = 0, DynamicBits = 0;
    int Hlit = 0, Hdist = 0, Hclen = 0;

    void Clear()
    {
        Symbols.clear();
        std::fill(std::begin(LitFreq), std::end(LitFreq), 0u);
        std::fill(std::begin(DistFreq), std::end(DistFreq), 0u);
        ExtraBits = 0;
    }
    void Literal(std::uint8_t b)
    {
        Symbols.push_back(b);
        ++LitFreq[b];
    }
    void Match(std::uint32_t len, std::uint32_t dist)
    {
        Symbols.push_back(MatchFlag | len << 15 | (dist - 1));
        const int li = LengthIndex(len), di = DistIndex(dist);
        ++LitFreq[257 + li];
        ++DistFreq[di];
        ExtraBits += LengthExtra[li] + DistExtra[di];
    }
    // The block's own codes, and its size in bits with them and with the
    // fixed codes (after the zlib header, before the final padding).
    void Cost()
    {
        LitFreq[256] = 1;
        BuildLengths(LitFreq, LitLenSymbols, MaxCodeBits, LitLens);
        BuildLengths(DistFreq, DistSymbols, MaxCodeBits, DistLens);
        Hlit = LitLenSymbols;
        Hdist = DistSymbols;
        while (Hlit > 257 && !LitLens[Hlit - 1]) --Hlit;
        while (Hdist > 1 && !DistLens[Hdist - 1]) --Hdist;
        Runs.Count = 0;
        RunLengths(LitLens, Hlit, Runs);
        RunLengths(DistLens, Hdist, Runs);
        std::uint32_t clFreq[CodeLenSymbols] = {};
        for (const std::uint16_t r : Runs) ++clFreq[r & 31];
        BuildLengths(clFreq, CodeLenSymbols, MaxCodeLenBits, ClLens);
        Hclen = CodeLenSymbols;
        while (Hclen > 4 && !ClLens[CodeLenOrder[Hclen - 1]]) --Hclen;

        const TFixedCodes& fixed = FixedCodes();
        FixedBits = 3 + ExtraBits;
        DynamicBits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(Hclen) + ExtraBits;
        for (int s = 0; s < LitLenSymbols; ++s) {
            FixedBits += std::uint64_t(LitFreq[s]) * fixed.LitLen[s];
            DynamicBits += std::uint64_t(LitFreq[s]) * LitLens[s];
        }
        for (int s = 0; s < DistSymbols; ++s) {
            FixedBits += std::uint64_t(DistFreq[s]) * fixed.Dist[s];
            DynamicBits += std::uint64_t(DistFreq[s]) * DistLens[s];
        }
        for (int s = 0; s < CodeLenSymbols; ++s) DynamicBits += std::uint64_t(clFreq[s]) * (ClLens[s] + RepeatBits(s));
    }
    std::uint64_t Bits() const { return std::min(FixedBits, DynamicBits); }
};

TSmallDeflater::TSmallDeflater(int level)
    : FLevel(std::clamp(level, 0, 9)),
      FChain(FLevel ? std::min(4096, 2 << FLevel) : 0),
      FNice(FLevel <= 3 ? 32 : FLevel <= 6 ? 128 : MaxMatch),
      FLazy(FLevel >= 4),
      FPlans{std::make_unique<TPlan>(), std::make_unique<TPlan>()}
{
}

TSmallDeflater::~TSmallDeflater() = default;

void TSmallDeflater::Parse(const std::uint8_t* in, std::size_t n, std::size_t shortest, TPlan& plan)
{
    plan.Clear();
    int bits = 8;
    while ((std::size_t(1) << bits) < n && bits < 15) ++bits;
    const int shift = 32 - bits;
    FHead.assign(std::size_t(1) << bits, 0);  // position + 1; 0 for none
    FPrev.resize(n);
    auto insert = [&](std::size_t pos) {
        const std::uint32_t h =
            ((std::uint32_t(in[pos]) | std::uint32_t(in[pos + 1]) << 8 | std::uint32_t(in[pos + 2]) << 16) * 0x9E3779B1u) >> shift;
        FPrev[pos] = FHead[h];
        FHead[h] = std::uint16_t(pos + 1);
    };
    // Longest earlier match at pos of at least `shortest` bytes (inserting
    // pos): its length, 0 if none, and distance.
    auto find = [&](std::size_t pos, std::uint32_t& dist) -> std::uint32_t {
        if (pos + MinMatch > n) return 0;
        insert(pos);
        const std::size_t most = std::min<std::size_t>(MaxMatch, n - pos);
        if (most < shortest) return 0;
        std::size_t best = shortest - 1;
        std::uint32_t cand = FPrev[pos];
        for (int chain = FChain; cand && chain > 0; --chain) {
            const std::size_t c = cand - 1;
            cand = FPrev[c];
            if (in[c + best] != in[pos + best] || in[c] != in[pos] || in[c + 1] != in[pos + 1]) continue;
            std::size_t len = 2;
            while (len < most && in[c + len] == in[pos + len]) ++len;
            if (len > best) {
                best = len;
                dist = std::uint32_t(pos - c);
                if (len >= std::size_t(FNice) || len == most) break;
            }
        }
        if (best < shortest || (best == MinMatch && dist > FarForThree)) return 0;
        return std::uint32_t(best);
    };
    std::uint32_t len = 0, dist = 0;
    bool found = false;  // len and dist already hold the match at pos
    for (std::size_t pos = 0; pos < n;) {
        if (!found) len = find(pos, dist);
        found = false;
        if (!len) {
            plan.Literal(in[pos++]);
            continue;
        }
        std::size_t inserted = pos + 1;  // positions from here on still to insert
        if (FLazy && len < std::uint32_t(FNice) && pos + 1 < n) {
            std::uint32_t nextDist = 0;
            const std::uint32_t nextLen = find(pos + 1, nextDist);
            if (nextLen > len) {
                plan.Literal(in[pos++]);
                len = nextLen;
                dist = nextDist;
                found = true;
                continue;
            }
            inserted = pos + 2;
        }
        plan.Match(len, dist);
        for (std::size_t p = inserted; p < pos + len && p + MinMatch <= n; ++p) insert(p);
        pos += len;
    }
}

void TSmallDeflater::Compress(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out)
{
    if (n > MaxSmallBytes) throw std::length_error("buffer too large for one small deflate block");
    const TPlan* plan = nullptr;
    if (FLevel > 0) {
        Parse(in, n, MinMatch, *FPlans[0]);
        FPlans[0]->Cost();
        plan = FPlans[0].get();
        // With few distinct bytes a literal costs a few bits, and a short
        // match (its length, distance and their extra bits, some 14 bits)
        // may cost more than the literals it replaces: such a buffer is
        // parsed a second time with longer matches only, and the shorter
        // of the two kept.
        bool seen[256] = {};
        int distinct = 0;
        for (std::size_t pos = 0; pos < n && distinct < 32; ++pos)
            if (!seen[in[pos]]) {
                seen[in[pos]] = true;
                ++distinct;
            }
        int literalBits = 1;
        while (literalBits < 5 && (1 << literalBits) < distinct) ++literalBits;
        const std::size_t shortest = std::size_t(std::max(MinMatch, (14 + literalBits - 1) / literalBits));
        if (shortest > std::size_t(MinMatch)) {
            Parse(in, n, shortest, *FPlans[1]);
            FPlans[1]->Cost();
            if (FPlans[1]->Bits() < plan->Bits()) plan = FPlans[1].get();
        }
    }
    const std::uint64_t storedBits = 8 * (std::uint64_t(n) + 5);

    const std::size_t start = out.size();
    out.resize(start + 2 + n + 5 + 4 + 8);  // the stored block's size bounds the others
    // zlib header: deflate with a 32 KiB window, the level's class, and
    // the check that makes it a multiple of 31.
    const unsigned flevel = FLevel < 2 ? 0 : FLevel < 6 ? 1 : FLevel == 6 ? 2 : 3;
    unsigned header = 0x7800 | flevel << 6;
    header += 31 - header % 31;
    out[start] = std::uint8_t(header >> 8);
    out[start + 1] = std::uint8_t(header);
    TBitWriter w{out.data() + start + 2};
    if (!plan || storedBits <= plan->Bits()) {
        w.Put(1, 1);
        w.Put(0, 2);
        w.Align();
        const std::uint32_t len = std::uint32_t(n);
        for (const std::uint32_t v : {len & 0xFF, len >> 8, ~len & 0xFF, (~len >> 8) & 0xFF}) *w.At++ = std::uint8_t(v);
        std::copy(in, in + n, w.At);
        w.At += n;
    } else {
        const TFixedCodes& fixed = FixedCodes();
        const bool dynamic = plan->DynamicBits < plan->FixedBits;
        std::uint16_t litCodes[288], distCodes[DistSymbols];
        const std::uint8_t* ll = fixed.LitLen;
        const std::uint8_t* dl = fixed.Dist;
        const std::uint16_t* lc = fixed.LitLenCode;
        const std::uint16_t* dc = fixed.DistCode;
        w.Put(1, 1);
        w.Put(dynamic ? 2 : 1, 2);
        if (dynamic) {
            std::uint16_t clCodes[CodeLenSymbols];
            MakeCodes(plan->ClLens, CodeLenSymbols, clCodes);
            MakeCodes(plan->LitLens, LitLenSymbols, litCodes);
            MakeCodes(plan->DistLens, DistSymbols, distCodes);
            w.Put(std::uint32_t(plan->Hlit - 257), 5);
            w.Put(std::uint32_t(plan->Hdist - 1), 5);
            w.Put(std::uint32_t(plan->Hclen - 4), 4);
            for (int k = 0; k < plan->Hclen; ++k) w.Put(plan->ClLens[CodeLenOrder[k]], 3);
            for (const std::uint16_t r : plan->Runs) {
                const int s = r & 31;
                w.Put(clCodes[s], plan->ClLens[s]);
                if (RepeatBits(s)) w.Put(std::uint32_t(r >> 8), RepeatBits(s));
            }
            ll = plan->LitLens;
            dl = plan->DistLens;
            lc = litCodes;
            dc = distCodes;
        }
        for (const std::uint32_t sym : plan->Symbols) {
            if (!(sym & MatchFlag)) {
                w.Put(lc[sym], ll[sym]);
                continue;
            }
            const std::uint32_t len = (sym >> 15) & 0x1FF, dist = (sym & 0x7FFF) + 1;
            const int li = LengthIndex(len), di = DistIndex(dist);
            w.Put(lc[257 + li], ll[257 + li]);
            if (LengthExtra[li]) w.Put(len - LengthBase[li], LengthExtra[li]);
            w.Put(dc[di], dl[di]);
            if (DistExtra[di]) w.Put(dist - DistBase[di], DistExtra[di]);
        }
        w.Put(lc[256], ll[256]);
        w.Align();
    }
    const std::uint32_t adler = Adler32(in, n);
    for (int i = 3; i >= 0; --i) *w.At++ = std::uint8_t(adler >> (8 * i));
    out.resize(std::size_t(w.At - out.data()));
}

}  // namespace png
