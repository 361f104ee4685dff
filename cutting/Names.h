// Names of the files a cut writes: the prefix rules, cell numbers in the
// window's hexadecimal form, and the UTF-8 counting both rest on. Plain
// functions, no Qt: the window, morsela-cut, the manifest and the tests
// all call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest batch prefix, in characters.
constexpr int MaxPrefixLength = 5;
// Prefix the batch save offers.
inline const char* const DefaultBatchPrefix = "batch";

// Bytes of the well-formed UTF-8 sequence that starts at s[pos] (1 to 4),
// or 0 when none starts there: a stray continuation byte, a bad lead byte,
// a truncated sequence, an overlong form, a surrogate or a code point past
// U+10FFFF. Control characters (C0, DEL, C1) are well-formed characters.
// pos must be below s.size().
std::size_t Utf8SequenceLength(const std::string& s, std::size_t pos);
// Length of a string in characters: each well-formed sequence is one, and
// so is each byte that starts none.
std::size_t Utf8Length(const std::string& s);

// n in upper-case hexadecimal, padded with zeros to at least three digits:
// 0 -> "000", 26 -> "01A", 4095 -> "FFF", 4096 -> "1000". A negative n
// (no cell has one) is written as 0.
std::string HexCellNumber(std::int64_t n);
// The same appended to out (a batch names thousands of files).
void AppendHexCellNumber(std::string& out, std::int64_t n);

// The batch prefix from what the user typed: its first 5 characters, as
// Utf8Length counts them, so a multi-byte character is never cut in half.
std::string BatchPrefix(const std::string& typed);

// Why files named prefix + number + extension would not be plain names in
// the target directory, or "" when they are: a path separator of either
// kind would send them into another folder, a NUL would end the name
// early, and the other characters a Windows file name cannot hold
// (< > : " | ? *) are refused on every system, so a batch names the same
// files everywhere (on Windows a ':' would write a data stream of another
// file). "." and ".." are fine ("..000.bmp" is a plain name). For instance
// "it contains the separator \"/\"".
std::string PrefixProblem(const std::string& prefix);
// The characters PrefixProblem refuses besides NUL, as help texts list them.
inline const char* const PrefixForbidden = "/\\<>:\"|?*";
// The same for a help text: '/', '\\', '<', ... and NUL.
std::string PrefixForbiddenText();
bool IsSafePrefix(const std::string& prefix);
// The refusal of such a prefix as every caller shows it, or "" for a safe
// one: The prefix "a/b" cannot start a file name: it contains the
// separator "/". Every caller refuses before it writes anything.
std::string PrefixRefusal(const std::string& prefix);

// Why a file name (without its folder) would not name a file on Windows,
// or "" when it would: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9
// (the superscripts 1, 2, 3 count as those digits there too), in any case,
// alone or before any extension ("nul.tar.gz"), and with the spaces and
// dots Windows drops at their end ("CON .bmp", "com1.bmp. "), name a
// device: a write goes to the device, or fails ("Bad device type"). Such
// names are refused on every system, as PrefixProblem's characters are,
// so that a cut names the same files everywhere. For instance "\"COM1.bmp\"
// cannot be a file name: Windows keeps COM1 for a device".
std::string ReservedNameProblem(const std::string& title);

// File name of cell n without a directory: prefix + HexCellNumber(n) +
// extension ("batch01A.bmp"). The prefix is used as given (see BatchPrefix).
std::string BatchFileTitle(const std::string& prefix, std::int64_t n, const char* extension = ".bmp");
// Full batch file name: WithTrailingSeparator(dir) + BatchFileTitle.
std::string BatchFileName(const std::string& dir, const std::string& prefix, std::int64_t n);
