// Paths as the cut hands them around: UTF-8 strings, with the platform's
// separator. What std::filesystem does not say the way the program shows
// it: a folder written with its separator at the end, a path's file name
// by the platform's rules.
#pragma once

#include <string>

// Directory separator of the platform; batch directories always end in it.
#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// The directory path with the platform's separator at its end, appended
// where missing, so "out" and "out/" name the same place. An empty path
// is the current directory ("./"). On Windows a trailing '/' counts too.
std::string WithTrailingSeparator(const std::string& dir);

// The file's name without its directory: what follows the last separator
// ('/'; on Windows '\\' and the drive's ':' as well), as the file module
// splits it. Reports, the manifest and the window's status bar all show a
// source by this.
std::string ExtractFileName(const std::string& path);
