// The floors of a batch cut with several writers: writing the very bytes
// of every cell file into files of the same names with nothing else to
// do, plainly (open, write, close) or crash-safe (an unnamed temporary in
// the folder, linked in when complete; over an existing name, linked under
// a temporary name and renamed over it), from THREADS threads that take
// the cells in order from one counter. Names are found from DIR held
// open, the cheapest way to name a file.
//
//   floorjobs SOURCE CELLW CELLH DIR plain|safe THREADS
//
// The bytes are made first, untimed. DIR must exist (the caller makes it
// fresh, or holding the same names, as for the side it compares with).
// Prints "files N seconds S". Linux only, as the bench is.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

bool WritePlain(int folder, const char* name, const std::vector<std::uint8_t>& bytes)
{
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

bool WriteSafe(int folder, const char* name, const std::vector<std::uint8_t>& bytes, int k)
{
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (ok && !LinkUnnamed(fd, folder, name)) {
        ok = errno == EEXIST;
        if (ok) {
            const std::string temp = ".floor." + std::to_string(k) + ".tmp";
            ok = LinkUnnamed(fd, folder, temp.c_str()) && renameat(folder, temp.c_str(), folder, name) == 0;
        }
    }
    return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: floorjobs SOURCE CELLW CELLH DIR plain|safe THREADS\n");
        return 2;
    }
    const int cellW = std::atoi(argv[2]), cellH = std::atoi(argv[3]), threads = std::atoi(argv[6]);
    const std::string dir = WithTrailingSeparator(argv[4]);
    const bool safe = std::string(argv[5]) == "safe";

    std::vector<std::string> names;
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
                files.push_back(cell.SaveToMemory());
            }
    } catch (const Exception& e) {
        std::fprintf(stderr, "floorjobs: %s\n", e.what());
        return 1;
    }

    const int folder = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::perror(dir.c_str());
        return 1;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t k; !failed && (k = next++) < files.size();)
            if (!(safe ? WriteSafe(folder, names[k].c_str() + dir.size(), files[k], static_cast<int>(k))
                       : WritePlain(folder, names[k].c_str() + dir.size(), files[k]))) {
                std::perror(names[k].c_str());
                failed = true;
            }
    };
    const double t = Now();
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k) pool.emplace_back(work);
    work();
    for (auto& th : pool) th.join();
    const double seconds = Now() - t;
    if (failed) return 1;
    std::printf("files %zu seconds %.6f\n", files.size(), seconds);
    return 0;
}
