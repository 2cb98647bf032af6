// The Windows program's version information, manifest and icons, as Windows reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// The file's version information and manifest, as Windows reads them.
class WindowsResources : public ::testing::Test {
  protected:
    // Runs before each test. A fatal failure here makes GoogleTest skip the test body, so the
    // lookups below can count on a filled buffer.
    void SetUp() override {
        const std::wstring file = fs::path(BMP2PLANES_PROGRAM).wstring();
        DWORD ignored = 0;
        // The size call returns 0 when it fails. The buffer then stays empty and the next line
        // stops the test.
        info.resize(GetFileVersionInfoSizeW(file.c_str(), &ignored));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(
            GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    }

    // Looks up one named string in the block that SetUp read. The key names a single string table,
    // so a string filed under another language or code page counts as missing. ASSERT macros need
    // a function returning void, so failure comes back as a marker text that the caller's
    // comparison rejects.
    std::wstring version_string(const wchar_t* name) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
            return L"<missing>";
        }
        // The value points into info and ends in a null character, so building the returned string
        // copies it out of the buffer.
        return static_cast<const wchar_t*>(value);
    }

    // The numbers Windows compares, as "major.minor.patch".
    std::string fixed_version(bool product) {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.data(), L"\\", &value, &length) || length == 0) {
            return "<missing>";
        }
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        // Each DWORD packs two 16-bit numbers, the more significant one in its high word. With
        // 0x00010002 in high and 0x00030000 in low the result is 1.2.3. The low word of low, a
        // fourth number, is left out.
        const DWORD high = product ? fixed->dwProductVersionMS : fixed->dwFileVersionMS;
        const DWORD low = product ? fixed->dwProductVersionLS : fixed->dwFileVersionLS;
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low));
    }

    // Maps the program as data, so its text can be read without running any of its code. The two
    // failure texts differ, which tells a program that could not be loaded from one without the
    // resource.
    static std::string manifest() {
        HMODULE module = LoadLibraryExW(fs::path(BMP2PLANES_PROGRAM).wstring().c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (module == nullptr) {
            return "<not loaded>";
        }
        std::string text = "<missing>";
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(module, found);
        if (loaded != nullptr) {
            // The pointer leads into the mapped module and the resource need not end in a null, so
            // the text is copied by its size, and before FreeLibrary unmaps it.
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
        }
        FreeLibrary(module);
        return text;
    }

    // The raw version block. VerQueryValueW hands out pointers into it, so it must not be resized
    // while one is in use.
    std::vector<char> info;
};

TEST_F(WindowsResources, VersionInformationNamesTheProgram) {
    const std::string version = BMP2PLANES_VERSION;
    // Widening character by character is enough for a version made of digits and dots. It must
    // have exactly three parts to equal what fixed_version builds.
    const std::wstring wide_version(version.begin(), version.end());
    EXPECT_EQ(version_string(L"FileVersion"), wide_version);
    EXPECT_EQ(version_string(L"ProductVersion"), wide_version);
    EXPECT_EQ(fixed_version(false), version);
    EXPECT_EQ(fixed_version(true), version);
    EXPECT_EQ(version_string(L"ProductName"), L"bmp2planes");
    EXPECT_EQ(version_string(L"InternalName"), L"bmp2planes");
    EXPECT_EQ(version_string(L"OriginalFilename"), L"bmp2planes.exe");
    EXPECT_EQ(version_string(L"FileDescription"), L"Grey bitmap to C plane arrays");
}

TEST_F(WindowsResources, ManifestAsksNoElevationAndAllowsLongPaths) {
    const std::string text = manifest();
    for (const char* part : {
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
             "</longPathAware>",
             "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>", // 7
             "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>", // 8
             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>", // 8.1
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // 10 and 11
         }) {
        // The parts are matched as exact text, so a change of spacing, quotes or attribute order
        // in the manifest fails here too.
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
    }
}

// Explorer shows the first icon group, and picks from it the size it draws:
// 16 in lists, 32 and 48 on the desktop, 256 in large views.
TEST_F(WindowsResources, IconGroupHoldsEachSizeExplorerDraws) {
    HMODULE module = LoadLibraryExW(fs::path(BMP2PLANES_PROGRAM).wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr) << "no icon group 1";
    const auto* bytes =
        static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
    const DWORD length = SizeofResource(module, group);
    ASSERT_GE(length, 6U);
    // The group's header, then 14 bytes an image: width and height (0 for
    // 256) and, at offset 12, the id of the icon resource that holds it.
    const unsigned count = bytes[4] | bytes[5] << 8U;
    // Four images, for instance, take 6 + 14 * 4 = 62 bytes. Stopping on any other length keeps
    // the entry reads below inside the resource.
    ASSERT_EQ(length, 6 + 14 * count);
    std::vector<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 14 * i;
        const int width = entry[0] == 0 ? 256 : entry[0];
        sizes.push_back(width);
        // Each image must load as an icon of the size its entry gives.
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entry[12] | entry[13] << 8U),
                                    MAKEINTRESOURCEW(3));
        ASSERT_NE(image, nullptr) << width;
        // A wanted size of 0 by 0 without LR_DEFAULTSIZE keeps the image's own size. Scaling to a
        // default would hide an image that differs from its entry.
        HICON icon = CreateIconFromResourceEx(
            static_cast<BYTE*>(LockResource(LoadResource(module, image))),
            SizeofResource(module, image), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << width;
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon, &parts));
        BITMAP colour{};
        GetObjectW(parts.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, width);
        // Compared with the width as well, so each image has to be square.
        EXPECT_EQ(colour.bmHeight, width);
        // GetIconInfo creates new bitmaps that the caller owns, so both are deleted in addition to
        // the icon.
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
    // The order of images in the group does not matter, but a missing, extra or repeated size
    // does.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
}

} // namespace
