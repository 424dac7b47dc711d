// Fonts group: which font faces the system has, the fonts of the engine's windows, and font files added to
// the system's font table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using WindowHandle = void*;  // a window of the engine (HWND)

struct WindowFont {
    std::wstring Face;
    double Size = 8;  // points
    std::int16_t Charset = 1;
    int Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
};

class Fonts {
public:
    virtual ~Fonts() = default;
    // The face a new font gets when nothing is asked for, as the system resolves it.
    virtual std::wstring DefaultFace();
    // The name under which the system gives out a face: the face itself, or the name of the same family in
    // another script (e.g. "MS PGothic" for its Japanese name). Empty when the system does not have the face.
    virtual std::wstring InstalledFaceName(const std::wstring& face);
    // The font a window draws its text with; nothing when the window does not exist.
    virtual std::optional<WindowFont> ReadWindowFont(WindowHandle window);
    // Gives the window that font and redraws it. False when the font could not be made.
    virtual bool ApplyWindowFont(WindowHandle window, const WindowFont& font);

    // The description the system gives for a font file it has in its font table (the font's full name);
    // empty when it has none for that file.
    virtual std::wstring FontFileDescription(const std::wstring& path);
    // Adds a font file to the system's font table: the count of fonts added, 0 on failure.
    virtual int AddFontFile(const std::wstring& path);
    // Takes a font file out of the font table again. False when it was not there.
    virtual bool RemoveFontFile(const std::wstring& path);
};

Fonts& RealFonts();

}  // namespace platform
