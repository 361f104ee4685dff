// Fuzz target for the bitmap reader: any bytes either load or are refused
// with EBmpError, from memory and from a file alike. What loads must save,
// load back identically, and survive the canvas copies the program makes
// from it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Files.h"
#include "platform/graphics/Graphics.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

void Exercise(TBitmap& b)
{
    // Keep each input cheap: big pictures only get the round trip.
    const std::uint64_t pixels = std::uint64_t(b.Width()) * std::uint64_t(b.Height());
    const std::vector<std::uint8_t> saved = b.SaveToMemory();
    TBitmap back;
    back.LoadFromMemory(saved.data(), saved.size());
    Check(back.Width() == b.Width() && back.Height() == b.Height());
    Check(back.PixelFormat() == b.PixelFormat());
    Check(back.Palette() == b.Palette());
    if (pixels > (1u << 20)) return;
    for (int y = 0; y < b.Height(); ++y) Check(std::memcmp(back.ScanLine(y), b.ScanLine(y), std::size_t(b.RowBytes())) == 0);

    // A grid cell's paint: stretched by one, plain and inverted, into a
    // 32-bit paint buffer, with a source rectangle hanging over the edge.
    std::vector<std::uint32_t> buffer(20 * 20, 0xFF000000u);
    TPixelSurface s;
    s.Bits = reinterpret_cast<std::uint8_t*>(buffer.data());
    s.Stride = 80;
    s.Width = 20;
    s.Height = 20;
    s.Layout.BitCount = 32;
    s.Layout.RedMask = 0xFF0000;
    s.Layout.GreenMask = 0xFF00;
    s.Layout.BlueMask = 0xFF;
    s.ByteOrder = boHost;
    TCanvas grid(s);
    grid.CopyRect(Rect(0, 0, 17, 17), b.Canvas(), Rect(b.Width() - 8, b.Height() - 8, b.Width() + 8, b.Height() + 8));
    grid.CopyMode = SRCINVERT;
    grid.CopyRect(Rect(3, 3, 20, 20), b.Canvas(), Rect(0, 0, 16, 16));

    // A cell picture of the same format, as the save commands build it.
    if (b.PixelFormat() != pfCustom) {
        TBitmap cell;
        cell.SetPixelFormat(b.PixelFormat());
        cell.SetPalette(b.Palette());
        cell.SetWidth(5);
        cell.SetHeight(3);
        cell.Canvas().CopyRect(Rect(0, 0, 5, 3), b.Canvas(), Rect(1, 1, 6, 4));
        (void)cell.SaveToMemory();
        if (pixels <= 4096) cell.SetPixelFormat(pf8bit);
    }
}

// One scratch file per process for the file path, removed at exit.
struct TScratchFile {
    std::string Path = (std::filesystem::temp_directory_path() /
                        ("morsela-fuzz-" + std::to_string(::getpid()) + ".bmp")).string();
    ~TScratchFile()
    {
        std::error_code ec;
        std::filesystem::remove(Path, ec);
    }
};

// The same bytes written to a file and read back through the file module:
// the same outcome, the same picture. Small inputs are read in the
// smallest window, so that the stream's refills are fuzzed as well; inputs
// beyond the normal window (the replay pads some that far) in the normal one.
void CheckFilePath(const std::uint8_t* data, std::size_t size, const TBitmap* fromMemory)
{
    static TScratchFile scratch;
    files::WriteWholeFile(scratch.Path, data, size);
    files::TFileReader file(scratch.Path);
    TBitmap b;
    try {
        bmp::DecodeBmp(file, b, size > bmp::StreamWindow ? bmp::StreamWindow : 512);
    } catch (const EBmpError&) {
        Check(!fromMemory && b.Empty());
        return;
    }
    Check(fromMemory != nullptr);
    Check(b.Width() == fromMemory->Width() && b.Height() == fromMemory->Height());
    Check(b.PixelFormat() == fromMemory->PixelFormat() && b.Palette() == fromMemory->Palette());
    for (int y = 0; y < b.Height(); ++y)
        Check(std::memcmp(b.ScanLine(y), fromMemory->ScanLine(y), std::size_t(b.RowBytes())) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TBitmap b;
    bool loaded = true;
    try {
        b.LoadFromMemory(data, size);
    } catch (const EBmpError&) {
        Check(b.Empty());  // a refused file changes nothing
        loaded = false;
    }
    CheckFilePath(data, size, loaded ? &b : nullptr);
    if (loaded) Exercise(b);
    return 0;
}
