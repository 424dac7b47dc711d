// How each kind of system handle is closed, once for every Win32 implementation of the seam. Only files of
// src/platform include this: it needs the system's headers.
#pragma once

#include <windows.h>
#include <oleauto.h>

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

// An export of a system library that some Windows versions lack, found at run time; importing it would stop
// the engine from starting there (and some of Wine's stubs abort when called through an import). The
// library stays loaded for the rest of the process.
template <typename Fn>
Fn SystemExport(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) module = LoadLibraryW(library);
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace platform
