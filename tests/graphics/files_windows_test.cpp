// The file module on Windows (run under Wine): binary files, names in
// UTF-8 through the wide calls, both separators, long paths, whole-or-
// nothing replacement with no temporary left, and its refusals.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/Files.h"
#include "tests/support/Files.h"

using namespace testkit;

namespace {

// Every byte value, the text-mode ones (LF, CR, Ctrl-Z) among them.
Bytes AllBytes()
{
    Bytes b;
    for (int round = 0; round < 9; ++round)
        for (int v = 0; v < 256; ++v) b.push_back(std::uint8_t(v));
    b.push_back(0x0A);
    return b;
}

Bytes ReadThrough(const std::string& path)
{
    files::TFileReader r(path);
    Bytes b(std::size_t(r.Size()));
    EXPECT_EQ(r.ReadAt(0, b.data(), b.size()), b.size());
    return b;
}

void Write(const std::string& path, const Bytes& b) { files::WriteWholeFile(path, b.data(), b.size()); }

}  // namespace

TEST(FilesWindows, BinaryBytesUtf8NamesAndBothSeparators)
{
    TempDir dir;
    const Bytes bytes = AllBytes();
    const std::string names[] = {"plain.bmp", "\xE6\x97\xA5\xE6\x9C\xAC.bmp", "\xC3\xA9t\xC3\xA9s 1.bmp"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        Write(path, bytes);
        EXPECT_EQ(ReadFile(path), bytes) << "written as binary";
        EXPECT_EQ(ReadThrough(path), bytes) << "read as binary";
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>(std::begin(names), std::end(names))));

    // '/' and '\\' both separate, in writing and in reading.
    ASSERT_TRUE(fs::create_directory(dir.Path() / "sub"));
    const std::string mixed = dir.Path().u8string() + "/sub\\mixed.bmp";
    Write(mixed, bytes);
    EXPECT_EQ(ReadThrough(dir / "sub/mixed.bmp"), bytes);
    std::string reason;
    EXPECT_TRUE(files::DirectoryExists(dir.Path().u8string() + "\\sub/", &reason)) << reason;
}

TEST(FilesWindows, ReplacingIsWholeAndLeavesNoTemporary)
{
    TempDir dir;
    const std::string path = dir / "cell.bmp";
    Write(path, Bytes{1, 2, 3});
    files::TFileWriter writer;  // one writer for a batch, as the cut uses it
    for (int round = 0; round < 3; ++round) {
        const Bytes next(std::size_t(100 + round), std::uint8_t(round));
        writer.Write(path, next.data(), next.size());
        EXPECT_EQ(ReadFile(path), next);
    }
    EXPECT_EQ(dir.Names(), std::set<std::string>{"cell.bmp"}) << "no temporary left";
}

TEST(FilesWindows, PathsLongerThanMaxPathWork)
{
    TempDir dir;
    std::string path = dir.Path().u8string();
    while (path.size() < 300) {  // past MAX_PATH (260)
        path += "\\" + std::string(60, 'd');
        ASSERT_TRUE(fs::create_directory(fs::u8path(path)));
    }
    path += "\\long.bmp";
    const Bytes bytes = AllBytes();
    Write(path, bytes);
    Write(path, bytes);  // and replaced
    EXPECT_EQ(ReadThrough(path), bytes);
}

TEST(FilesWindows, RefusalsNameThePathAndChangeNothing)
{
    TempDir dir;
    const Bytes bytes{'B', 'M'};
    auto expectError = [](const std::function<void()>& f, const std::string& path, const std::string& reason) {
        try {
            f();
            ADD_FAILURE() << "no error for " << path;
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    };
    // A read-only file stays as it is.
    const std::string ro = dir / "ro.bmp";
    Write(ro, Bytes{7});
    fs::permissions(fs::u8path(ro), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);  // the read-only attribute
    expectError([&] { Write(ro, bytes); }, ro, "Permission denied");
    EXPECT_EQ(ReadFile(ro), Bytes{7});
    fs::permissions(fs::u8path(ro), fs::perms::owner_write, fs::perm_options::add);
    // A folder is neither written nor read.
    expectError([&] { Write(dir.Path().u8string(), bytes); }, dir.Path().u8string(), "");
    expectError([&] { files::TFileReader r(dir.Path().u8string()); }, dir.Path().u8string(), "Is a directory");
    // Missing folders and files.
    expectError([&] { Write(dir / "no\\such\\a.bmp", bytes); }, dir / "no\\such\\a.bmp", "");
    expectError([&] { files::TFileReader r(dir / "missing.bmp"); }, dir / "missing.bmp", "");
    std::string reason;
    EXPECT_FALSE(files::DirectoryExists(dir / "missing", &reason));
    EXPECT_FALSE(reason.empty());
    // A name that is not UTF-8 is refused, not guessed at.
    expectError([&] { Write(dir.Path().u8string() + "\\\xE9t\xE9.bmp", bytes); }, "", "not valid UTF-8");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"ro.bmp"}) << "nothing else was written";
}
