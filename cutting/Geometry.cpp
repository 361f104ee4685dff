#include "cutting/Geometry.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Counts follow the same rule as cell sides.
std::int32_t AtLeastOne(std::int32_t v) { return CellSide(v); }
std::int32_t NotNegative(std::int32_t v) { return v < 0 ? 0 : v; }

std::int32_t Saturate(std::int64_t v)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

TGridRect Normalised(TGridRect r)
{
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
}

// Bytes in the UTF-8 sequence that starts at s[pos], or 1 when none starts
// there (a stray continuation byte, a bad lead byte, a truncated sequence).
std::size_t Utf8SequenceLength(const std::string& s, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t len = 1;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
    if (pos + len > s.size()) return 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80) return 1;
    return len;
}

}  // namespace

std::int32_t CellSide(std::int32_t value) { return value < 1 ? 1 : value; }

std::int32_t MaxCellSide(std::int32_t side) { return CellSide(side); }

std::int32_t MaxGridCount(std::int32_t side) { return CellSide(side); }

std::int32_t ClampGridCount(std::int32_t side, std::int32_t count)
{
    return std::clamp(count, std::int32_t{1}, MaxGridCount(side));
}

TRect CellBlock(std::int32_t i, std::int32_t j, std::int32_t cellW, std::int32_t cellH)
{
    const std::int64_t w = AtLeastOne(cellW), h = AtLeastOne(cellH);
    return TRect{Saturate(i * w), Saturate(j * h), Saturate((std::int64_t{i} + 1) * w),
                 Saturate((std::int64_t{j} + 1) * h)};
}

TRect SelectionBlock(const TGridRect& sel, std::int32_t cellW, std::int32_t cellH)
{
    const TGridRect r = Normalised(sel);
    const std::int64_t w = AtLeastOne(cellW), h = AtLeastOne(cellH);
    return TRect{Saturate(r.Left * w), Saturate(r.Top * h), Saturate((std::int64_t{r.Right} + 1) * w),
                 Saturate((std::int64_t{r.Bottom} + 1) * h)};
}

TRect SelectionOutputRect(const TGridRect& sel, std::int32_t cellW, std::int32_t cellH)
{
    const TGridRect r = Normalised(sel);
    const std::int64_t w = AtLeastOne(cellW), h = AtLeastOne(cellH);
    const std::int64_t cols = std::int64_t{r.Right} - r.Left + 1;
    const std::int64_t rows = std::int64_t{r.Bottom} - r.Top + 1;
    return TRect{0, 0, Saturate(cols * w), Saturate(rows * h)};
}

std::int32_t GridCount(std::int32_t side, std::int32_t cell)
{
    return std::max<std::int32_t>(1, NotNegative(side) / AtLeastOne(cell));
}

std::int32_t Leftover(std::int32_t side, std::int32_t cell)
{
    const std::int64_t covered = std::int64_t{GridCount(side, cell)} * AtLeastOne(cell);
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, NotNegative(side) - covered));
}

std::int64_t CellNumber(std::int32_t i, std::int32_t j, std::int32_t cols)
{
    return std::int64_t{j} * cols + i;
}

std::int64_t LastCellNumber(std::int32_t cols, std::int32_t rows)
{
    return std::int64_t{cols} * rows - 1;
}

void AppendHexCellNumber(std::string& out, std::int64_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    auto v = static_cast<std::uint64_t>(n < 0 ? 0 : n);
    char buf[16];
    int len = 0;
    do {
        buf[len++] = digits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (len < 3) buf[len++] = '0';
    while (len > 0) out.push_back(buf[--len]);
}

std::string HexCellNumber(std::int64_t n)
{
    std::string out;
    AppendHexCellNumber(out, n);
    return out;
}

std::size_t Utf8Length(const std::string& s)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < s.size(); pos += Utf8SequenceLength(s, pos)) ++count;
    return count;
}

std::string BatchPrefix(const std::string& typed)
{
    std::size_t pos = 0;
    for (int chars = 0; chars < MaxPrefixLength && pos < typed.size(); ++chars)
        pos += Utf8SequenceLength(typed, pos);
    return typed.substr(0, pos);
}

std::string PrefixProblem(const std::string& prefix)
{
    const auto at = prefix.find_first_of(std::string("/\\<>:\"|?*\0", 10));
    if (at == std::string::npos) return {};
    if (prefix[at] == '\0') return "it contains a NUL character";
    if (prefix[at] == '/' || prefix[at] == '\\') return std::string("it contains the separator \"") + prefix[at] + "\"";
    return std::string("it contains \"") + prefix[at] + "\", which a Windows file name cannot hold";
}

bool IsSafePrefix(const std::string& prefix) { return PrefixProblem(prefix).empty(); }

std::string ReservedNameProblem(const std::string& title)
{
    // Windows looks at what comes before the first dot, less its trailing
    // spaces (the dots and spaces at the name's end go first, and a name
    // without a dot keeps no trailing spaces either).
    std::string stem = title.substr(0, title.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::string upper;
    for (const char c : stem) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    const std::string word = upper.substr(0, 3);
    const std::string rest = upper.size() >= 3 ? upper.substr(3) : std::string();
    bool reserved = false;
    if (word == "CON" || word == "PRN" || word == "AUX" || word == "NUL") {
        reserved = rest.empty();
    } else if (word == "COM" || word == "LPT") {
        // A digit 1 to 9, or U+00B9, U+00B2, U+00B3 (superscript 1, 2, 3).
        reserved = (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') ||
                   rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
    }
    if (!reserved) return {};
    return "\"" + title + "\" cannot be a file name: Windows keeps " + stem + " for a device";
}

std::string WithTrailingSeparator(const std::string& dir)
{
    if (dir.empty()) return std::string(".") + PathSeparator;
    const char last = dir.back();
#ifdef _WIN32
    if (last == '\\' || last == '/') return dir;
#else
    if (last == PathSeparator) return dir;
#endif
    return dir + PathSeparator;
}

std::string ExtractFileName(const std::string& path)
{
#ifdef _WIN32
    const auto cut = path.find_last_of("\\/:");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string BatchFileTitle(const std::string& prefix, std::int64_t n)
{
    return prefix + HexCellNumber(n) + ".bmp";
}

std::string BatchFileName(const std::string& dir, const std::string& prefix, std::int64_t n)
{
    return WithTrailingSeparator(dir) + BatchFileTitle(prefix, n);
}

std::int32_t ProposedCellSide(std::int32_t side)
{
    if (side < 1) return 1;
    std::int32_t cell = MaxProposedCellSide;
    while (side % cell != 0) --cell;  // ends at 1 at the latest
    return cell;
}

std::int32_t CellSideFromCount(std::int32_t side, std::int32_t count)
{
    return AtLeastOne(NotNegative(side) / AtLeastOne(count));
}
