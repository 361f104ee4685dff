// In-process cost of making the cell files of a batch without writing
// them: "pngcells IN.png CELL [LEVEL]" crops and encodes every CELL x CELL
// cell of IN.png as PNG at deflate LEVEL (default: the level cells are
// written at), then the same cells of the same picture as bitmaps, and
// prints "png seconds A bmp seconds B bytes N M level L".
// The PNG batch's extra cost over the bitmap batch is A - B (compression
// and filtering); writing files costs both the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cutting/CellFiles.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pngcells IN.png CELL [LEVEL]\n");
        return 2;
    }
    TSourcePicture png;
    LoadSourcePicture(argv[1], png);
    TSourcePicture bmp;
    png::PngToBitmap(png.Png, bmp.Bitmap);
    bmp.Format = cffBmp;
    const int cell = std::atoi(argv[2]), level = argc == 4 ? std::atoi(argv[3]) : png::DefaultPngLevel;
    auto run = [&](const TSourcePicture& source, TCellFileFormat format, std::uint64_t& bytes) {
        TCellEncoder encoder(source, format, level);
        const auto t0 = std::chrono::steady_clock::now();
        for (int y = 0; y + cell <= source.Height(); y += cell)
            for (int x = 0; x + cell <= source.Width(); x += cell)
                bytes += encoder.Encode(Rect(x, y, x + cell, y + cell)).size();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::uint64_t pngBytes = 0, bmpBytes = 0;
    const double a = run(png, cffPng, pngBytes), b = run(bmp, cffBmp, bmpBytes);
    std::printf("png seconds %.6f bmp seconds %.6f bytes %llu %llu level %d\n", a, b, (unsigned long long)pngBytes,
                (unsigned long long)bmpBytes, level);
    return 0;
}
