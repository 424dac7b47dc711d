/*
 * Wraps GDI+ bitmaps for the forms: GdiPlusSession starts GDI+ and shuts it down on destruction,
 * and the loaders turn a file, an image resource or a bitmap resource into a Picture that owns one
 * Bitmap, which Draw paints into a device context. Every loader passes through Checked, so a
 * failed decode gives an empty Picture. GDI+ has to be started before any loader runs.
 */
#include "forms/pictures.h"

#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

namespace forms {

GdiPlusSession::GdiPlusSession() {
    Gdiplus::GdiplusStartupInput input;
    // A failed startup leaves token_ 0, so the destructor skips the shutdown.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiPlusSession::~GdiPlusSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
}

void BitmapDeleter::operator()(Gdiplus::Bitmap* bitmap) const { delete bitmap; }

Picture::Picture() = default;
Picture::Picture(BitmapPointer bitmap) : bitmap_(std::move(bitmap)) {}
Picture::~Picture() = default;
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;

// An empty picture measures 0 by 0.
int Picture::Width() const { return bitmap_ ? static_cast<int>(bitmap_->GetWidth()) : 0; }
int Picture::Height() const { return bitmap_ ? static_cast<int>(bitmap_->GetHeight()) : 0; }

void Picture::Draw(HDC dc, const RECT& into, bool stretch) const {
    if (!bitmap_) return;
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
    // Unstretched, the picture keeps its own size from the rectangle's top left and may run past
    // its edges.
    const int width = stretch ? into.right - into.left : Width();
    const int height = stretch ? into.bottom - into.top : Height();
    graphics.DrawImage(bitmap_.get(), static_cast<INT>(into.left), static_cast<INT>(into.top), width, height);
}

namespace {

Picture Checked(Gdiplus::Bitmap* bitmap) {
    // Ownership is taken first so that a bitmap which failed is deleted on the empty return.
    BitmapPointer owned(bitmap);
    // A bitmap with a bad status or zero width counts as not decoded.
    if (!owned || owned->GetLastStatus() != Gdiplus::Ok || owned->GetWidth() == 0) return {};
    return Picture(std::move(owned));
}

}  // namespace

Picture LoadPictureFile(const std::wstring& path) {
    // A missing file returns empty before GDI+ is asked to open it.
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    return Checked(Gdiplus::Bitmap::FromFile(path.c_str()));
}

Picture LoadPictureResource(const wchar_t* type, int id) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(self, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(self, found);
    if (!bytes || size == 0) return {};
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
    if (!stream) return {};
    Picture picture = Checked(Gdiplus::Bitmap::FromStream(stream));
    // Our reference to the stream is released once the bitmap has been made from it.
    stream->Release();
    return picture;
}

Picture LoadBitmapResource(const wchar_t* name) {
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0, 0));
    if (!bitmap) return {};
    Picture picture = Checked(Gdiplus::Bitmap::FromHBITMAP(bitmap, nullptr));
    // The GDI bitmap is deleted after GDI+ has made its own bitmap from it.
    DeleteObject(bitmap);
    return picture;
}

}  // namespace forms
