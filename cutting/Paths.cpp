#include "cutting/Paths.h"

#include "platform/graphics/Files.h"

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

std::string ExtractFileName(const std::string& path) { return path.substr(files::NameStart(path)); }
