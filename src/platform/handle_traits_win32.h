// How each kind of system handle is closed, once for every Win32 implementation of the seam. Only files of
// src/platform include this: it needs the system's headers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "platform/handles.h"

namespace platform {

// Kernel objects that the system reports missing as null: processes, threads, tokens, files opened here.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// Kernel objects that the system reports missing as INVALID_HANDLE_VALUE, such as a process snapshot.
struct InvalidValueHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { CloseHandle(handle); }
};
using UniqueSnapshot = UniqueHandle<InvalidValueHandleTraits>;

struct FindTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type find) { FindClose(find); }
};
using UniqueFind = UniqueHandle<FindTraits>;

struct KeyTraits {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static void Close(Type key) { RegCloseKey(key); }
};
using UniqueKey = UniqueHandle<KeyTraits>;

struct ModuleTraits {
    using Type = HMODULE;
    static Type Invalid() { return nullptr; }
    static void Close(Type module) { FreeLibrary(module); }
};
using UniqueModule = UniqueHandle<ModuleTraits>;

struct FontTraits {
    using Type = HFONT;
    static Type Invalid() { return nullptr; }
    static void Close(Type font) { DeleteObject(font); }
};
using UniqueFont = UniqueHandle<FontTraits>;

struct LocalTraits {
    using Type = HLOCAL;
    static Type Invalid() { return nullptr; }
    static void Close(Type memory) { LocalFree(memory); }
};
using UniqueLocal = UniqueHandle<LocalTraits>;

struct BstrTraits {
    using Type = BSTR;
    static Type Invalid() { return nullptr; }
    static void Close(Type text) { SysFreeString(text); }
};
using UniqueBstr = UniqueHandle<BstrTraits>;

// A system library loaded from the system folder only, never from the engine's folder or the current one;
// nullptr when it is not there.
inline HMODULE LoadSystemLibrary(const wchar_t* library) {
    if (HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
    // Windows without the search flags refuses them: the library's full path in the system folder then.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    wchar_t folder[MAX_PATH] = L"";
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    path += L"\\";
    path += library;
    return LoadLibraryW(path.c_str());
}

// An export of a system library, found at run time: a library that some Windows versions lack (importing it
// would stop the engine from starting there, and some of Wine's stubs abort when called through an import),
// or one that Windows would look for beside the engine first if it were imported. The library stays loaded
// for the rest of the process.
template <typename Fn>
Fn SystemExport(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) module = LoadSystemLibrary(library);
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace platform
