// The floor of a batch cut: writing the very bytes of every cell file into
// files of the same names, with nothing else to do.
//
//   floorwrite SOURCE CELLW CELLH DIR
//
// The bytes of all cell files are made first (untimed, by the same cell
// picture the batch cut uses); then only the open/write/close of each file
// is timed, once. DIR must exist: the caller makes it, fresh or holding the
// same names, exactly as it does for the side it compares with (bench/lib.sh
// does both the same way), so neither side meets a friendlier folder. Names
// that exist are truncated and rewritten in place. Prints
// "files N seconds S".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cutting/Cutting.h"
#include "cutting/Geometry.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: floorwrite SOURCE CELLW CELLH DIR\n");
        return 2;
    }
    const int cellW = std::atoi(argv[2]), cellH = std::atoi(argv[3]);
    const std::string dir = WithTrailingSeparator(argv[4]);

    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> files;
    try {
        TBitmap source;
        source.LoadFromFile(argv[1]);
        const int cols = GridCount(source.Width(), cellW), rows = GridCount(source.Height(), cellH);
        TBitmap cell;
        SetupOutputPicture(cell, source);
        cell.SetWidth(cellW);
        cell.SetHeight(cellH);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                cell.Canvas().CopyRect(Rect(0, 0, cellW, cellH), source.Canvas(), CellBlock(i, j, cellW, cellH));
                names.push_back(BatchFileName(dir, DefaultBatchPrefix, CellNumber(i, j, cols)));
                files.push_back(cell.SaveToMemory());
            }
    } catch (const Exception& e) {
        std::fprintf(stderr, "floorwrite: %s\n", e.what());
        return 1;
    }

    const double t = Now();
    for (std::size_t k = 0; k < files.size(); ++k) {
        const int fd = open(names[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, files[k].data(), files[k].size()) != static_cast<ssize_t>(files[k].size()) ||
            close(fd) != 0) {
            std::perror(names[k].c_str());
            return 1;
        }
    }
    const double seconds = Now() - t;
    std::printf("files %zu seconds %.6f\n", files.size(), seconds);
    return 0;
}
