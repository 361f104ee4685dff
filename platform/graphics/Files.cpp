// The file module's code that every system shares.
#include "Files.h"

#include <algorithm>
#include <cstdlib>

namespace files {

void Fail(const std::string& action, const std::string& path, const std::string& reason)
{
    throw EFileError(action + " \"" + path + "\": " + reason);
}

std::size_t NameStart(const std::string& path)
{
#ifdef _WIN32
    const std::size_t sep = path.find_last_of("/\\:");
#else
    const std::size_t sep = path.rfind('/');
#endif
    return sep == std::string::npos ? 0 : sep + 1;
}

std::string TemporaryName(const std::string& path, unsigned long pid, unsigned counter)
{
    const std::size_t start = NameStart(path);
    std::size_t cut = std::min<std::size_t>(path.size() - start, 64);
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && start + cut < path.size() && (static_cast<unsigned char>(path[start + cut]) & 0xC0) == 0x80)
        --cut;
    return path.substr(0, start) + "." + path.substr(start, cut) + ".morsela-" + std::to_string(pid) + "-" +
           std::to_string(counter) + ".tmp";
}

unsigned QuotaCores(const std::string& cpuMax)
{
    const char* p = cpuMax.c_str();
    char* end = nullptr;
    const long long quota = std::strtoll(p, &end, 10);
    if (end == p || quota <= 0) return 0;  // "max", -1 (v1's none), or nothing
    const long long period = std::strtoll(end, &end, 10);
    if (period <= 0) return 0;
    const long long cores = (quota + period - 1) / period;
    return cores > 4096 ? 4096u : unsigned(cores);
}

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    TFileWriter writer;
    writer.Write(path, data, size);
}

}  // namespace files
