#include "cutting/Names.h"

#include "cutting/Paths.h"

std::size_t Utf8SequenceLength(const std::string& s, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2, cp = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3, cp = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4, cp = lead & 0x07u;
    if (len == 0 || pos + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

namespace {

// A byte that starts no sequence counts as one character.
std::size_t CharacterBytes(const std::string& s, std::size_t pos)
{
    const std::size_t len = Utf8SequenceLength(s, pos);
    return len == 0 ? 1 : len;
}

}  // namespace

std::size_t Utf8Length(const std::string& s)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < s.size(); pos += CharacterBytes(s, pos)) ++count;
    return count;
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

std::string BatchPrefix(const std::string& typed)
{
    std::size_t pos = 0;
    for (int chars = 0; chars < MaxPrefixLength && pos < typed.size(); ++chars) pos += CharacterBytes(typed, pos);
    return typed.substr(0, pos);
}

std::string PrefixProblem(const std::string& prefix)
{
    const auto at = prefix.find_first_of(std::string(PrefixForbidden) + '\0');
    if (at == std::string::npos) return {};
    if (prefix[at] == '\0') return "it contains a NUL character";
    if (prefix[at] == '/' || prefix[at] == '\\') return std::string("it contains the separator \"") + prefix[at] + "\"";
    return std::string("it contains \"") + prefix[at] + "\", which a Windows file name cannot hold";
}

std::string PrefixForbiddenText()
{
    std::string text;
    for (const char* c = PrefixForbidden; *c; ++c) text.append("'").append(1, *c).append("', ");
    return text + "NUL";
}

bool IsSafePrefix(const std::string& prefix) { return PrefixProblem(prefix).empty(); }

std::string PrefixRefusal(const std::string& prefix)
{
    const std::string problem = PrefixProblem(prefix);
    return problem.empty() ? problem : "The prefix \"" + prefix + "\" cannot start a file name: " + problem;
}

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

std::string BatchFileTitle(const std::string& prefix, std::int64_t n, const char* extension)
{
    std::string title = prefix;
    AppendHexCellNumber(title, n);
    return title += extension;
}

std::string BatchFileName(const std::string& dir, const std::string& prefix, std::int64_t n)
{
    return WithTrailingSeparator(dir) + BatchFileTitle(prefix, n);
}
