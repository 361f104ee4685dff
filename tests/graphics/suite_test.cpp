// The shared bitmap test suite (MORSELA_TESTDATA/bmpsuite): good files
// match their reference pictures pixel for pixel, questionable files are
// read or refused as decided in one table, bad files never crash.
// Skips when the shared data or Debian's Pillow is missing.
#include <dirent.h>

#include <fstream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/Pictures.h"
#include "tests/support/Pillow.h"

using namespace testkit;

namespace {

std::string Suite() { return TestData() + "/bmpsuite"; }

bool HaveSuite() { return Exists(Suite() + "/g") && Exists(Suite() + "/reference-png"); }

std::vector<std::string> List(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".bmp") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Picture {
    int W = 0, H = 0;
    std::vector<std::uint8_t> Rgba;
};

// Decodes reference PNGs with Pillow, all in one run.
std::map<std::string, Picture> DecodeReferences(const std::vector<std::string>& pngs)
{
    std::vector<std::string> paths;
    for (const auto& p : pngs) paths.push_back(Suite() + "/reference-png/" + p);
    const std::vector<PillowImage> images = PillowRead(paths, true);
    std::map<std::string, Picture> out;
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const PillowImage& im = images[i];
        if (!im.Error.empty()) continue;
        Picture pic;
        pic.W = im.W;
        pic.H = im.H;
        for (std::uint32_t c : im.Pixels)
            pic.Rgba.insert(pic.Rgba.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        out[pngs[i]] = std::move(pic);
    }
    return out;
}

// Every pixel's colour equals the reference's red, green and blue (within
// `tolerance` per channel, for channels wider than 8 bits whose rounding
// the suite's maker chose differently).
void ExpectMatches(const std::string& bmpPath, const Picture& ref, int tolerance = 0)
{
    TBitmap b;
    ASSERT_NO_THROW(b.LoadFromFile(bmpPath));
    ASSERT_EQ(b.Width(), ref.W);
    ASSERT_EQ(b.Height(), ref.H);
    ASSERT_EQ(ref.Rgba.size(), std::size_t(ref.W) * ref.H * 4);
    int bad = 0;
    for (int y = 0; y < ref.H; ++y)
        for (int x = 0; x < ref.W; ++x) {
            const std::uint8_t* p = &ref.Rgba[(std::size_t(y) * ref.W + x) * 4];
            // A fully transparent reference pixel carries no colour to compare.
            if (p[3] == 0) continue;
            const TColor c = b.Canvas().GetPixel(x, y);
            const bool same = std::abs(GetRValue(c) - p[0]) <= tolerance && std::abs(GetGValue(c) - p[1]) <= tolerance &&
                              std::abs(GetBValue(c) - p[2]) <= tolerance;
            if (!same && bad++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << c << " want "
                              << RGB(p[0], p[1], p[2]);
        }
    EXPECT_EQ(bad, 0) << "pixels differing from the reference";
}

#define REQUIRE_SUITE_AND_PILLOW()                                                                    \
    do {                                                                                              \
        if (!HaveSuite()) GTEST_SKIP() << "shared test data not found at " << Suite();               \
        if (!HavePillow()) GTEST_SKIP() << "/usr/bin/python3 with PIL not available";                \
    } while (0)

}  // namespace

TEST(BmpSuite, EveryGoodFileMatchesItsReference)
{
    REQUIRE_SUITE_AND_PILLOW();
    // descriptions.tsv: file, column, reference PNG(s), description.
    std::map<std::string, std::string> refOf;
    std::ifstream tsv(Suite() + "/descriptions.tsv");
    for (std::string line; std::getline(tsv, line);) {
        std::istringstream in(line);
        std::string file, col, refs;
        std::getline(in, file, '\t');
        std::getline(in, col, '\t');
        std::getline(in, refs, '\t');
        if (file.rfind("g/", 0) == 0) refOf[file.substr(2)] = refs;
    }
    const auto files = List(Suite() + "/g");
    ASSERT_FALSE(files.empty());
    // Some files list several references (a non-square picture as stored
    // and as shown); the one with the file's own size is the one to match.
    std::map<std::string, std::vector<std::string>> candidates;
    std::vector<std::string> pngs;
    for (const auto& f : files) {
        ASSERT_TRUE(refOf.count(f)) << f << " has no reference in descriptions.tsv";
        std::istringstream list(refOf[f]);
        for (std::string png; std::getline(list, png, ',');) {
            candidates[f].push_back(png);
            pngs.push_back(png);
        }
    }
    const auto refs = DecodeReferences(pngs);
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        TBitmap b;
        ASSERT_NO_THROW(b.LoadFromFile(Suite() + "/g/" + f));
        const Picture* ref = nullptr;
        for (const auto& png : candidates[f])
            if (refs.count(png) && refs.at(png).W == b.Width() && refs.at(png).H == b.Height()) ref = &refs.at(png);
        ASSERT_NE(ref, nullptr) << "no decoded reference of the file's size among " << refOf[f];
        ExpectMatches(Suite() + "/g/" + f, *ref);
    }
}

TEST(BmpSuite, QuestionableFilesAreReadOrRefusedAsDecided)
{
    REQUIRE_SUITE_AND_PILLOW();
    // Read: the reference to match ("" = read, no reference to compare).
    // Channels wider than 8 bits are scaled with rounding; the suite's own
    // references round some of them down, hence a tolerance of 1 there.
    // Refused: the kind. RLE pixels the stream skips take index 0, so the
    // "-0" references apply.
    struct Decision { const char* file; bool read; const char* reference; EBmpError::Kind kind; int tolerance = 0; };
    const Decision decisions[] = {
        {"pal1huffmsb.bmp", false, "", EBmpError::Unsupported},   // Huffman 1D
        {"pal1p1.bmp", true, "pal1p1.png", {}},
        {"pal2.bmp", false, "", EBmpError::Unsupported},          // no 2-bit pixel format
        {"pal2color.bmp", false, "", EBmpError::Unsupported},
        {"pal4rlecut.bmp", true, "pal4rlecut-0.png", {}},
        {"pal4rletrns.bmp", true, "pal4rletrns-0.png", {}},
        {"pal8offs.bmp", true, "pal8.png", {}},
        {"pal8os2-hs.bmp", true, "pal8.png", {}},
        {"pal8os2-sz.bmp", true, "pal8.png", {}},
        {"pal8os2sp.bmp", true, "pal8.png", {}},
        {"pal8os2v2-16.bmp", true, "pal8.png", {}},
        {"pal8os2v2-40sz.bmp", true, "pal8.png", {}},
        {"pal8os2v2-sz.bmp", true, "pal8.png", {}},
        {"pal8os2v2.bmp", true, "pal8.png", {}},
        {"pal8oversizepal.bmp", true, "pal8.png", {}},
        {"pal8rlecut.bmp", true, "pal8rlecut-0.png", {}},
        {"pal8rletrns.bmp", true, "pal8rletrns-0.png", {}},
        {"rgb16-231.bmp", true, "rgb16-231.png", {}},
        {"rgb16-3103.bmp", true, "rgb16-3103.png", {}},
        {"rgb16faketrns.bmp", true, "rgb16.png", {}},             // the unused bit is not alpha
        {"rgb24jpeg.bmp", false, "", EBmpError::Unsupported},
        {"rgb24largepal.bmp", true, "rgb24.png", {}},
        {"rgb24lprof.bmp", true, "rgb24.png", {}},                // colour profiles are not applied
        {"rgb24png.bmp", false, "", EBmpError::Unsupported},
        {"rgb24prof.bmp", true, "rgb24.png", {}},
        {"rgb24prof2.bmp", true, "", {}},                         // its profile would swap channels back
        {"rgb24rle24.bmp", false, "", EBmpError::Unsupported},
        {"rgb32-111110.bmp", true, "rgb24.png", {}, 1},        // 11-11-10 bits
        {"rgb32-7187.bmp", true, "rgb32-7187.png", {}, 1},
        {"rgb32-xbgr.bmp", true, "rgb24.png", {}},
        {"rgb32fakealpha.bmp", true, "rgb24.png", {}},            // the unused byte is not alpha
        {"rgb32h52.bmp", true, "rgb24.png", {}},
        {"rgba16-1924.bmp", true, "rgba16-1924.png", {}},         // colour channels; alpha is kept raw
        {"rgba16-4444.bmp", true, "rgba16-4444.png", {}},
        {"rgba16-5551.bmp", true, "rgba16-5551.png", {}},
        {"rgba32-1.bmp", true, "rgba32.png", {}},
        {"rgba32-1010102.bmp", true, "rgba32-1010102.png", {}},
        {"rgba32-2.bmp", true, "rgba32.png", {}},
        {"rgba32-61754.bmp", true, "rgba32-61754.png", {}, 1},
        {"rgba32-81284.bmp", true, "rgba32-81284.png", {}, 1},
        {"rgba32abf.bmp", true, "rgba32.png", {}},
        {"rgba32h56.bmp", true, "rgba32.png", {}},
        {"rgba64.bmp", false, "", EBmpError::Unsupported},
    };
    const auto files = List(Suite() + "/q");
    EXPECT_EQ(files.size(), sizeof decisions / sizeof decisions[0]) << "a file without a decision, or a decision without a file";
    std::vector<std::string> pngs;
    for (const auto& d : decisions)
        if (*d.reference) pngs.push_back(d.reference);
    const auto refs = DecodeReferences(pngs);
    for (const auto& d : decisions) {
        SCOPED_TRACE(d.file);
        const std::string path = Suite() + "/q/" + d.file;
        ASSERT_TRUE(Exists(path));
        if (!d.read) {
            TBitmap b;
            try {
                b.LoadFromFile(path);
                ADD_FAILURE() << "read, but decided to refuse";
            } catch (const EBmpError& e) {
                EXPECT_EQ(e.kind(), d.kind) << e.what();
                EXPECT_GT(std::strlen(e.what()), 30u) << e.what();
            }
        } else if (*d.reference) {
            ASSERT_TRUE(refs.count(d.reference));
            ExpectMatches(path, refs.at(d.reference), d.tolerance);
        } else {
            TBitmap b;
            EXPECT_NO_THROW(b.LoadFromFile(path));
        }
    }
}

TEST(BmpSuite, BadFilesAreRefusedClearlyOrReadAsFarAsRecoverable)
{
    if (!HaveSuite()) GTEST_SKIP() << "shared test data not found at " << Suite();
    // Read: damage the reader can step over (bad RLE codes are dropped,
    // indices beyond the table show black, a missing channel reads 0,
    // densities do not matter). Everything else is refused with its kind.
    const std::map<std::string, int> expected = {
        {"badbitcount.bmp", EBmpError::Damaged},   {"badbitssize.bmp", -1},
        {"baddens1.bmp", -1},                      {"baddens2.bmp", -1},
        {"badfilesize.bmp", -1},                   {"badheadersize.bmp", EBmpError::Unsupported},
        {"badpalettesize.bmp", EBmpError::Damaged}, {"badplanes.bmp", EBmpError::Damaged},
        {"badrle.bmp", -1},                        {"badrle4.bmp", -1},
        {"badrle4bis.bmp", -1},                    {"badrle4ter.bmp", -1},
        {"badrlebis.bmp", -1},                     {"badrleter.bmp", -1},
        {"badwidth.bmp", EBmpError::Damaged},      {"pal8badindex.bmp", -1},
        {"reallybig.bmp", EBmpError::TooLarge},    {"rgb16-880.bmp", -1},
        {"rletopdown.bmp", EBmpError::Damaged},    {"shortfile.bmp", EBmpError::Damaged},
    };
    const auto files = List(Suite() + "/b");
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(expected.count(f)) << "no decision for this file";
        TBitmap b;
        try {
            b.LoadFromFile(Suite() + "/b/" + f);
            EXPECT_EQ(expected.at(f), -1) << "read, but expected a refusal";
            EXPECT_FALSE(b.Empty());
        } catch (const EBmpError& e) {
            EXPECT_EQ(int(e.kind()), expected.at(f)) << e.what();
        }
    }
}
