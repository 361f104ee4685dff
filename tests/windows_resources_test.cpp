// What Windows reads from the programs themselves before a line of them
// runs: the subsystem (a window program opens no console beside it), the
// manifest (DPI awareness, long paths, UTF-8 as the code page), the version
// and the icon that Explorer shows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// The programs' paths, from the source CMake generates beside this one.
extern const char* const MorselaCutExe;
#ifdef MORSELA_WINDOW
extern const char* const MorselaWindowExe;
#endif

namespace {

std::wstring Wide(const std::string& s)
{
    // The buffer takes one more unit than the byte count because the length of -1 below makes the
    // converted text include its terminator. UTF-8 never needs more UTF-16 units than it has
    // bytes, so this is always enough.
    std::wstring w(s.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], int(w.size()));
    // Drops the terminator that n counts: a two-byte "é" gives n = 2 and a result of one unit. An
    // empty string gives n = 1 and a failed conversion n = 0, and both return an empty string.
    w.resize(n > 0 ? std::size_t(n - 1) : 0);
    return w;
}

struct TProgram {
    const char* Path;
    WORD Subsystem;
    const char* Description;
};

const TProgram Programs[] = {
#ifdef MORSELA_WINDOW
    {MorselaWindowExe, IMAGE_SUBSYSTEM_WINDOWS_GUI, "Morsela"},
#endif
    {MorselaCutExe, IMAGE_SUBSYSTEM_WINDOWS_CUI, "Morsela command-line cutter"},
};

// Must stay in the same namespace as TProgram: GoogleTest finds it by argument-dependent lookup
// and would otherwise print the parameter as raw bytes.
void PrintTo(const TProgram& p, std::ostream* os) { *os << p.Path; }

class ProgramResources : public ::testing::TestWithParam<TProgram> {
protected:
    void SetUp() override
    {
        // Mapped as data only, so no code of the program runs and its imports are not resolved,
        // yet the resource functions accept the handle.
        Module = ::LoadLibraryExW(Wide(GetParam().Path).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(Module, nullptr) << GetParam().Path << ": error " << ::GetLastError();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when Module is still
        // null.
        if (Module)
            ::FreeLibrary(Module);
    }
    // Returns a copy of the bytes, which stays valid after the module is freed. A missing resource
    // gives an empty string. The length comes from SizeofResource because resource data need not
    // end in a null.
    std::string Resource(LPCWSTR type, LPCWSTR name) const
    {
        HRSRC r = ::FindResourceW(Module, name, type);
        if (!r)
            return {};
        HGLOBAL g = ::LoadResource(Module, r);
        const char* p = static_cast<const char*>(::LockResource(g));
        return p ? std::string(p, ::SizeofResource(Module, r)) : std::string();
    }
    HMODULE Module = nullptr;
};

TEST_P(ProgramResources, SubsystemFromTheHeader)
{
    // Read from the file, as the loader reads it.
    FILE* f = ::_wfopen(Wide(GetParam().Path).c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> head(4096);
    // Shrinks the buffer to what was really read, so that the size checks below measure file
    // content and not the zero filling.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    ASSERT_GE(head.size(), sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    // The NT headers must lie within the bytes read: with e_lfanew at 128, 128 + 264 = 392 fits in
    // 4096.
    ASSERT_LE(std::size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), head.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, GetParam().Subsystem);
}

TEST_P(ProgramResources, ManifestDeclaresDpiLongPathsAndUtf8)
{
    // RT_MANIFEST, with the id the loader reads for a program.
    const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // A plain text search, with fragments starting at the closing bracket of the opening tag so
    // that namespace attributes there don't matter. EXPECT lets one run report every missing
    // entry.
    for (const char* wanted : {">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>",
                               ">true</longPathAware>", ">UTF-8</activeCodePage>",
                               "level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
}

TEST_P(ProgramResources, VersionAndDescription)
{
    const std::wstring path = Wide(GetParam().Path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    // Owns the whole version block. The pointers that VerQueryValueW hands out below point into
    // it, so it must outlive them.
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    const std::string version = MORSELA_VERSION;  // "1.01": major 1, minor 1
    // "1.01" splits into "1" and "01", and stoi reads the latter as 1, matching a high and a low
    // word of 1 each.
    const auto dot = version.find('.');
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), std::stoi(version.substr(0, dot)));
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), std::stoi(version.substr(dot + 1)));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    wchar_t* text = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                                 reinterpret_cast<void**>(&text), &len));
    EXPECT_EQ(std::wstring(text), Wide(GetParam().Description));
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                                 reinterpret_cast<void**>(&text), &len));
    // Compared as text, so the leading zero counts here: "1.1" would pass the numeric check above
    // but fail this one.
    EXPECT_EQ(std::wstring(text), Wide(version));
}

TEST_P(ProgramResources, IconOf32Pixels)
{
    // Loaded without LR_SHARED, so the test owns the icon and has to destroy it.
    HICON icon = static_cast<HICON>(::LoadImageW(Module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr) << "no icon";
    ICONINFO ii{};
    ASSERT_TRUE(::GetIconInfo(icon, &ii));
    BITMAP bm{};
    ::GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    // GetIconInfo creates new bitmaps that belong to the caller, apart from the icon itself. The
    // colour one is null for a monochrome icon, which is why the mask stands in for it above.
    if (ii.hbmColor) ::DeleteObject(ii.hbmColor);
    if (ii.hbmMask) ::DeleteObject(ii.hbmMask);
    ::DestroyIcon(icon);
}

INSTANTIATE_TEST_SUITE_P(, ProgramResources, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<TProgram>& p) {
                             // Test names must be unique and may not hold the punctuation of a
                             // path, so the name is derived from the subsystem. A second program
                             // with the same subsystem would clash and need another rule.
                             return p.param.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI ? std::string("morsela")
                                                                                     : std::string("morsela_cut");
                         });

}  // namespace
