#include "Files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testkit {

TempDir::TempDir()
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec)
        throw std::runtime_error("no temporary folder: " + ec.message());
    std::random_device seed;
    std::mt19937_64 gen(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("morsela-test-" + std::to_string(gen() % 1000000000000ull));
        // create_directory is false when the name exists: then that folder
        // is someone else's and another name is tried.
        if (fs::create_directory(candidate, ec)) {
            FPath = candidate;
            return;
        }
        if (ec)
            throw std::runtime_error("cannot make a folder in " + base.string() + ": " + ec.message());
    }
    throw std::runtime_error("cannot find a free folder name in " + base.string());
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests take rights away on purpose; give them back to the folders
    // inside, so that removing can go in. Links are not followed.
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(FPath, ec);
}

// Paths are UTF-8 strings, as the program takes them on every system (a
// plain std::string path is the code page's on Windows).
std::string TempDir::File(const std::string& name) const { return (FPath / fs::u8path(name)).u8string(); }

std::set<std::string> TempDir::Names() const { return NamesIn(FPath.u8string()); }

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::u8path(folder)))
        names.insert(e.path().filename().u8string());
    return names;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream out(fs::u8path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    out.close();
    return bool(out);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::u8path(path), ec);
}

std::string TestData() { return MORSELA_TESTDATA; }

}  // namespace testkit
