// Files for tests: a temporary folder of the test's own, and whole-file
// reads and writes. Qt-free, so every test folder can use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testkit {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh, empty folder under the system's temporary folder (TMPDIR where
// it is set). The constructor throws when no such folder can be made: a
// test never falls back to a shared place. The destructor removes that
// folder and what the test put in it (links are removed, never followed),
// and nothing else.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return FPath; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const;
    std::string operator/(const std::string& name) const { return File(name); }
    // Names of the entries, sorted.
    std::set<std::string> Names() const;

private:
    fs::path FPath;
};

// The whole file; empty when it cannot be read.
Bytes ReadFile(const std::string& path);
// Names of the entries of a folder, sorted.
std::set<std::string> NamesIn(const std::string& folder);
// Writes the whole file; false when it could not.
bool WriteFile(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);

// The shared read-only test data (the BMP suite, PNG pictures); a test
// that needs it skips where it is absent.
std::string TestData();

}  // namespace testkit
