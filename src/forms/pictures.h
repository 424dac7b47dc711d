// Pictures of the forms, decoded by GDI+ from files or from the engine's own resources (PNG with alpha,
// JPEG, BMP): no decoder of our own.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace Gdiplus {
class Bitmap;
}

namespace forms {

// GDI+ is started once for the engine's windows and shut down with them.
class GdiPlusSession {
public:
    GdiPlusSession();
    ~GdiPlusSession();
    GdiPlusSession(const GdiPlusSession&) = delete;
    GdiPlusSession& operator=(const GdiPlusSession&) = delete;

private:
    ULONG_PTR token_ = 0;
};

struct BitmapDeleter {
    void operator()(Gdiplus::Bitmap* bitmap) const;
};
using BitmapPointer = std::unique_ptr<Gdiplus::Bitmap, BitmapDeleter>;

class Picture {
public:
    Picture();
    explicit Picture(BitmapPointer bitmap);
    ~Picture();
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;

    bool Empty() const { return !bitmap_; }
    int Width() const;
    int Height() const;
    // Draws the picture into the rectangle: stretched, or at its own size in the top left corner; alpha kept.
    void Draw(HDC dc, const RECT& into, bool stretch) const;

private:
    BitmapPointer bitmap_;
};

// A picture file; empty when it is missing or cannot be decoded.
Picture LoadPictureFile(const std::wstring& path);
// A resource of the engine by type name and number; empty when it is missing or cannot be decoded.
Picture LoadPictureResource(const wchar_t* type, int id);
// A bitmap resource by name.
Picture LoadBitmapResource(const wchar_t* name);

}  // namespace forms
