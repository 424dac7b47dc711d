/*
 * Reads raw resources from the running program or from another file, and version information from
 * a file's version resource. ReadOwn and ReadOwnNamed search the program itself. ReadOther first
 * maps the file as data, then uses the same ReadResource copy. VersionString and FixedVersion both
 * fetch the whole version block through VersionBlock and query it with QueryVersionValue. The
 * version.dll entries are resolved once each through SystemExport; if one is missing, these calls
 * return nothing.
 */
#include <windows.h>

#include <cstdio>

#include "platform/handle_traits_win32.h"
#include "platform/resources.h"

namespace platform {

namespace {

// The bytes are copied because the resource memory belongs to the loaded module, which ReadOther
// unloads when it returns. A missing resource, or a failed load or lock, gives nullopt. A zero
// size gives an empty vector.
std::optional<std::vector<std::uint8_t>> ReadResource(HMODULE module, const wchar_t* type, std::uint16_t id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// The version library, from the system folder (see libraries.h).
BOOL QueryVersionValue(const void* block, const wchar_t* query, void** value, UINT* length) {
    // Resolved on the first call and kept for later calls. When the export cannot be found, every
    // query reports FALSE.
    static const auto queryValue = SystemExport<decltype(&VerQueryValueW)>(L"version.dll", "VerQueryValueW");
    return queryValue ? queryValue(block, query, value, length) : FALSE;
}

std::vector<std::uint8_t> VersionBlock(const std::wstring& path) {
    static const auto sizeOf =
        SystemExport<decltype(&GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
    static const auto read = SystemExport<decltype(&GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
    if (!sizeOf || !read) return {};
    DWORD ignored = 0;
    // The size call's second output is not used. A zero size gives an empty block, and both
    // callers treat an empty block as no version information.
    DWORD size = sizeOf(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!read(path.c_str(), 0, size, block.data())) return {};
    return block;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Resources::ReadOwn(std::uint16_t type, std::uint16_t id) {
    // A null module means the program file of this process.
    return ReadResource(nullptr, MAKEINTRESOURCEW(type), id);
}

std::optional<std::vector<std::uint8_t>> Resources::ReadOwnNamed(const std::wstring& type, std::uint16_t id) {
    return ReadResource(nullptr, type.c_str(), id);
}

std::optional<std::vector<std::uint8_t>> Resources::ReadOther(const std::wstring& path, std::uint16_t type,
                                                              std::uint16_t id) {
    // The file may be a program just installed into a folder a standard user can write to: loading it as
    // code would run its imports' DLLs from there inside the elevated engine. Windows before Vista lack the
    // image-resource flag and refuse it as an invalid parameter; the plain data-file load is just as safe.
    UniqueModule module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module.Reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return std::nullopt;
    return ReadResource(module.Get(), MAKEINTRESOURCEW(type), id);
}

std::optional<std::wstring> Resources::VersionString(const std::wstring& path, const std::wstring& name) {
    std::vector<std::uint8_t> block = VersionBlock(path);
    if (block.empty()) return std::nullopt;
    struct Translation {
        WORD Language, CodePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // Only the first language and code-page pair listed is used. Here length counts bytes, so an
    // answer shorter than one pair means there are none.
    if (!QueryVersionValue(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                           &length) ||
        length < sizeof(Translation))
        return std::nullopt;
    wchar_t query[96];
    // For example, a pair of 0x1234 and 0x00ab with the name FileVersion builds
    // \StringFileInfo\123400ab\FileVersion.
    swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].Language, translations[0].CodePage,
             name.c_str());
    wchar_t* text = nullptr;
    if (!QueryVersionValue(block.data(), query, reinterpret_cast<void**>(&text), &length) || !text) return std::nullopt;
    // For a string value, length counts characters. wcsnlen stops at the terminating NUL inside
    // that count.
    return std::wstring(text, wcsnlen(text, length));
}

std::optional<FileVersionData> Resources::FixedVersion(const std::wstring& path) {
    std::vector<std::uint8_t> block = VersionBlock(path);
    if (block.empty()) return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query yields the fixed-size record, and an answer shorter than that record is
    // refused.
    if (!QueryVersionValue(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
        return std::nullopt;
    FileVersionData v;
    // Each 32-bit field packs two 16-bit parts: a dwFileVersionMS of 0x00020005 gives Major 2 and
    // Minor 5.
    v.Major = HIWORD(info->dwFileVersionMS);
    v.Minor = LOWORD(info->dwFileVersionMS);
    v.Build = HIWORD(info->dwFileVersionLS);
    v.Revision = LOWORD(info->dwFileVersionLS);
    v.HasFixedVersion = true;
    return v;
}

// One instance is made on first use and shared by every caller.
Resources& RealResources() {
    static Resources resources;
    return resources;
}

}  // namespace platform
