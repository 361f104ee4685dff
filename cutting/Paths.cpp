#include "cutting/Paths.h"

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
