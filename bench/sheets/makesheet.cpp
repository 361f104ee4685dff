// Writes an 8-bit sheet for the sheet benchmarks: cells of CELL pixels
// after a margin of MARGIN with SPACING between them (index 0 there), each
// cell patterned, except that with EMPTY every cell whose column + row is
// odd is all index 0 (half the sheet empty, as sprite sheets often are).
//
//   makesheet OUT COLS ROWS CELL MARGIN SPACING [EMPTY]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/graphics/Graphics.h"

int main(int argc, char** argv)
{
    if (argc != 7 && !(argc == 8 && std::string(argv[7]) == "EMPTY")) {
        std::fprintf(stderr, "usage: makesheet OUT COLS ROWS CELL MARGIN SPACING [EMPTY]\n");
        return 2;
    }
    const int cols = std::atoi(argv[2]), rows = std::atoi(argv[3]), cell = std::atoi(argv[4]);
    const int margin = std::atoi(argv[5]), spacing = std::atoi(argv[6]);
    const bool halfEmpty = argc == 8;
    const int w = margin + cols * cell + (cols - 1) * spacing, h = margin + rows * cell + (rows - 1) * spacing;
    try {
        TBitmap b;
        b.SetPixelFormat(pf8bit);
        b.SetSize(w, h);
        std::uint32_t seed = 12345;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            const int cy = y - margin, j = cy / (cell + spacing);
            for (int x = 0; x < w; ++x) {
                const int cx = x - margin, i = cx / (cell + spacing);
                seed = seed * 1664525u + 1013904223u;
                const bool inCell = cx >= 0 && cy >= 0 && cx % (cell + spacing) < cell && cy % (cell + spacing) < cell;
                const bool empty = halfEmpty && (i + j) % 2 == 1;
                row[x] = inCell && !empty ? static_cast<std::uint8_t>(1 + (seed >> 24) % 255) : 0;
            }
        }
        b.SaveToFile(argv[1]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "makesheet: %s\n", e.what());
        return 1;
    }
    return 0;
}
