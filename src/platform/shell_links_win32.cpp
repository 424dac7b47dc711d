/*
 * Implements ShellLinks over the system's IShellLinkW object. Each call creates a fresh link
 * object through CreateLink, which first makes sure COM is ready on the thread, then reaches the
 * file through the object's IPersistFile side. Save fills the object field by field and writes it;
 * Load reads a file into the object and copies each field out. Failures come back as the HRESULT's
 * bits in a Status, so a failing call gives a large value such as 0x80004005 rather than a small
 * Win32 code.
 */
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/com_ptr.h"
#include "platform/shell_links.h"

namespace platform {

namespace {

Status Code(HRESULT hr) { return static_cast<Status>(hr); }

Status CreateLink(ComPtr<IShellLinkW>& link) {
    // Without COM on the thread the object cannot be created, so the step reports
    // CO_E_NOTINITIALIZED without trying.
    if (!EnsureComOnThisThread()) return Code(CO_E_NOTINITIALIZED);
    return Code(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid()));
}

}  // namespace

Status ShellLinks::Save(const std::wstring& linkPath, const ShellLinkData& data) {
    ComPtr<IShellLinkW> link;
    // Status holds the HRESULT's bits, so it is cast back for FAILED: any Status at or above
    // 0x80000000 is a negative HRESULT.
    if (Status rc = CreateLink(link); FAILED(static_cast<HRESULT>(rc))) return rc;
    // A target that does not exist (yet) is answered with S_FALSE, which is no failure.
    HRESULT hr = link->SetPath(data.Target.c_str());
    // Each step runs only while every step before it succeeded, so the first failure's code is the
    // one returned; empty optional fields are skipped rather than set to empty text.
    if (SUCCEEDED(hr) && !data.WorkingFolder.empty()) hr = link->SetWorkingDirectory(data.WorkingFolder.c_str());
    if (SUCCEEDED(hr) && !data.Arguments.empty()) hr = link->SetArguments(data.Arguments.c_str());
    if (SUCCEEDED(hr) && !data.IconFile.empty()) hr = link->SetIconLocation(data.IconFile.c_str(), data.IconIndex);
    if (SUCCEEDED(hr)) hr = link->SetDescription(data.Description.c_str());
    if (SUCCEEDED(hr)) hr = link->SetShowCmd(data.ShowCommand);
    if (SUCCEEDED(hr)) hr = link->Resolve(nullptr, SLR_NO_UI | SLR_UPDATE);
    if (FAILED(hr)) return Code(hr);
    ComPtr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    // TRUE makes the written path the object's current file.
    if (SUCCEEDED(hr)) hr = file->Save(linkPath.c_str(), TRUE);
    return FAILED(hr) ? Code(hr) : kOk;
}

std::optional<ShellLinkData> ShellLinks::Load(const std::wstring& linkPath) {
    ComPtr<IShellLinkW> link;
    // Any failure before the file is read gives nothing; after that, a field that cannot be read
    // keeps its default.
    if (FAILED(static_cast<HRESULT>(CreateLink(link)))) return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.PutVoid())) ||
        FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return std::nullopt;
    ShellLinkData data;
    wchar_t text[INFOTIPSIZE] = L"";
    // SLGP_RAWPATH returns the path as stored, without expanding environment variables.
    if (SUCCEEDED(link->GetPath(text, INFOTIPSIZE, nullptr, SLGP_RAWPATH))) data.Target = text;
    // Cleared before each getter, so a call that succeeds without writing does not leave the
    // previous field's text behind.
    text[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(text, INFOTIPSIZE))) data.WorkingFolder = text;
    text[0] = 0;
    if (SUCCEEDED(link->GetArguments(text, INFOTIPSIZE))) data.Arguments = text;
    text[0] = 0;
    int index = 0;
    if (SUCCEEDED(link->GetIconLocation(text, INFOTIPSIZE, &index))) {
        data.IconFile = text;
        data.IconIndex = index;
    }
    text[0] = 0;
    if (SUCCEEDED(link->GetDescription(text, INFOTIPSIZE))) data.Description = text;
    int show = 0;
    // ShowCommand keeps its default 5 when the call fails.
    if (SUCCEEDED(link->GetShowCmd(&show))) data.ShowCommand = show;
    return data;
}

// One process-wide instance, built on the first call.
ShellLinks& RealShellLinks() {
    static ShellLinks links;
    return links;
}

}  // namespace platform
