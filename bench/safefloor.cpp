// The floors of a crash-safe batch: writing the very bytes of every cell
// file under the same names with the fewest system calls that keep a file
// from ever being seen partial, and with none of the care, for reference.
//
//   safefloor SOURCE CELLW CELLH DIR MODE
//
// MODE:
//   unnamed   new names: an unnamed file in DIR (O_TMPFILE), written, linked
//             in under its name when complete, closed (the crash-safe floor)
//
// Every mode finds its names from DIR held open, the cheapest way to name
// a file (no walk from the root per name).
//   plain     new names: open, write, close (no crash safety)
//   replace   existing names: unnamed file, linked in under a temporary
//             name, renamed over the old file, closed (the crash-safe
//             replace floor)
//   overwrite existing names: open with truncation, write, close (in place:
//             a crash leaves a partial file)
//
// The bytes are made first by the same cell picture the batch cut uses
// (untimed); one run is timed. Prints "files N seconds T". The caller
// makes DIR (fresh and empty, or holding the names for the replace modes).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cutting/CellPicture.h"
#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "UnnamedLink.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void Die(const std::string& what)
{
    std::perror(what.c_str());
    std::exit(1);
}

void WriteAll(int fd, const std::vector<std::uint8_t>& b, const std::string& name)
{
    if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) Die(name);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: safefloor SOURCE CELLW CELLH DIR unnamed|plain|replace|overwrite\n");
        return 2;
    }
    const int cellW = std::atoi(argv[2]), cellH = std::atoi(argv[3]);
    const std::string dir = WithTrailingSeparator(argv[4]);
    const std::string mode = argv[5];
    if (mode != "unnamed" && mode != "plain" && mode != "replace" && mode != "overwrite") {
        std::fprintf(stderr, "safefloor: unknown mode %s\n", mode.c_str());
        return 2;
    }

    std::vector<std::string> names, temps;
    std::vector<std::vector<std::uint8_t>> files;
    try {
        TBitmap source;
        source.LoadFromFile(argv[1]);
        const int cols = GridCount(source.Width(), cellW), rows = GridCount(source.Height(), cellH);
        TBitmap cell;
        SetupCellPicture(cell, source, cmRefuse);
        cell.SetWidth(cellW);
        cell.SetHeight(cellH);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                cell.Canvas().CopyRect(Rect(0, 0, cellW, cellH), source.Canvas(), CellBlock(i, j, cellW, cellH));
                names.push_back(BatchFileName(dir, DefaultBatchPrefix, CellNumber(i, j, cols)));
                temps.push_back(dir + ".t" + std::to_string(names.size()) + ".tmp");
                files.push_back(cell.SaveToMemory());
            }
    } catch (const Exception& e) {
        std::fprintf(stderr, "safefloor: %s\n", e.what());
        return 1;
    }

    const int folder = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) Die(dir);
    const double t = Now();
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& name = names[k];
        const char* base = name.c_str() + dir.size();
        const char* tempBase = temps[k].c_str() + dir.size();
        if (mode == "plain" || mode == "overwrite") {
            const int fd = openat(folder, base, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) Die(name);
            WriteAll(fd, files[k], name);
            if (close(fd) != 0) Die(name);
            continue;
        }
        const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) Die(dir);
        WriteAll(fd, files[k], name);
        if (mode == "unnamed") {
            if (!LinkUnnamed(fd, folder, base)) Die(name);
        } else {
            if (!LinkUnnamed(fd, folder, tempBase)) Die(temps[k]);
            if (renameat(folder, tempBase, folder, base) != 0) Die(name);
        }
        if (close(fd) != 0) Die(name);
    }
    std::printf("files %zu seconds %.6f\n", files.size(), Now() - t);
    return 0;
}
