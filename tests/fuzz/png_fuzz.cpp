// Fuzz target for the PNG reader: any bytes either decode or are refused
// with EPngError, as they are and with their chunks' checksums made right.
// Read in place and streamed, they agree, and with what the header alone
// says. What decodes must encode, decode back identically, give cells at
// any bit phase, and convert to a BMP file and back where nothing is lost
// (pixels and palette, a suggested one included).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "platform/graphics/PngCodec.h"

using namespace png;

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool SameFormat(const TPngFormat& a, const TPngFormat& b)
{
    return a.ColorType == b.ColorType && a.BitDepth == b.BitDepth && a.Palette == b.Palette &&
           a.PaletteAlpha == b.PaletteAlpha && a.HasColorKey == b.HasColorKey && a.KeyGrey == b.KeyGrey &&
           a.KeyRed == b.KeyRed && a.KeyGreen == b.KeyGreen && a.KeyBlue == b.KeyBlue && a.Color == b.Color;
}

// zlib's CRC-32, the one PNG chunks carry.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n)
{
    return static_cast<std::uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

// The input with the CRC of every chunk that lies wholly inside it made
// right: mutations then reach the checks behind the checksums.
std::vector<std::uint8_t> WithRightCrcs(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> b(data, data + size);
    for (std::size_t pos = 8; pos + 12 <= b.size();) {
        const std::uint64_t len = (std::uint32_t(b[pos]) << 24) | (std::uint32_t(b[pos + 1]) << 16) |
                                  (std::uint32_t(b[pos + 2]) << 8) | b[pos + 3];
        if (len > b.size() - pos - 12) break;
        const std::uint32_t c = Crc(b.data() + pos + 4, std::size_t(len) + 4);
        for (int i = 0; i < 4; ++i) b[pos + 8 + len + i] = std::uint8_t(c >> (24 - 8 * i));
        pos += std::size_t(len) + 12;
    }
    return b;
}

// The bytes as a file gives them: no memory to read in place, so the
// decoder takes the streamed road that files take.
class TStreamedSource : public TByteSource {
public:
    TStreamedSource(const std::uint8_t* data, std::size_t size) : FMemory(data, size) {}
    std::uint64_t Size() const override { return FMemory.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t len) override
    {
        return FMemory.ReadAt(offset, buf, len);
    }

private:
    TMemorySource FMemory;
};

void RunOne(const std::uint8_t* data, std::size_t size)
{
    // Both roads take the same files, to the same pictures.
    TPngPicture p, streamed;
    bool read = true, readStreamed = true;
    try {
        p = DecodePng(data, size);
    } catch (const EPngError&) {
        read = false;
    }
    try {
        TStreamedSource source(data, size);
        streamed = DecodePng(source);
    } catch (const EPngError&) {
        readStreamed = false;
    }
    Check(read == readStreamed);
    if (!read) return;
    Check(streamed.Width == p.Width && streamed.Height == p.Height && streamed.Pixels == p.Pixels &&
          SameFormat(streamed.Format, p.Format));
    // What decodes has a header that says what the picture is.
    TStreamedSource again(data, size);
    const TPngHeader header = ReadPngHeader(again);
    Check(header.Width == p.Width && header.Height == p.Height && SameFormat(header.Format, p.Format));
    // Keep each input cheap: big pictures only get the round trip.
    const std::vector<std::uint8_t> saved = EncodePng(p, 1);
    const TPngPicture back = DecodePng(saved.data(), saved.size());
    Check(back.Width == p.Width && back.Height == p.Height && back.Pixels == p.Pixels);
    Check(SameFormat(back.Format, p.Format));
    if (std::uint64_t(p.Width) * std::uint64_t(p.Height) > (1u << 20)) return;

    // A cell off every byte boundary, hanging to the picture's edge.
    TPngPicture cell;
    const TRect r = Rect(std::min(p.Width - 1, 1), std::min(p.Height - 1, 1), std::min(p.Width, 6), std::min(p.Height, 4));
    CropPng(p, r, cell);
    (void)EncodePng(cell, 1);

    // Lossless conversions come back as they were.
    if (WhyNotBmp(p.Format).empty()) {
        TBitmap b;
        PngToBitmap(p, b);
        Check(b.Width() == p.Width && b.Height() == p.Height);
        // Through the BMP file itself: what the file keeps is what counts.
        const std::vector<std::uint8_t> bmpFile = b.SaveToMemory();
        TBitmap read;
        read.LoadFromMemory(bmpFile.data(), bmpFile.size());
        TPngPicture again;
        BitmapToPng(read, again);
        const bool same = (p.Format.ColorType == ctIndexed && p.Format.BitDepth != 2) ||
                          (p.Format.ColorType == ctRgb || p.Format.ColorType == ctRgba);
        if (same) Check(again.Pixels == p.Pixels && again.Format.Palette == p.Format.Palette);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunOne(data, size);
    const std::vector<std::uint8_t> fixed = WithRightCrcs(data, size);
    if (fixed.size() > 8 && !std::equal(fixed.begin(), fixed.end(), data)) RunOne(fixed.data(), fixed.size());
    return 0;
}
