#include <windows.h>

#include "platform/handle_traits_win32.h"
#include "platform/sound.h"

namespace platform {

namespace {

// The multimedia library is not one every system loads: found at run time, from the system folder only.
using PlaySoundFn = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
using McisendStringFn = DWORD(WINAPI*)(LPCWSTR, LPWSTR, UINT, HWND);

constexpr DWORD kSoundFileName = 0x00020000;  // SND_FILENAME
constexpr DWORD kSoundAsync = 0x0001;         // SND_ASYNC
constexpr DWORD kSoundNoDefault = 0x0002;     // SND_NODEFAULT
constexpr DWORD kSoundLoop = 0x0008;          // SND_LOOP

PlaySoundFn PlaySoundEntry() { return SystemExport<PlaySoundFn>(L"winmm.dll", "PlaySoundW"); }
McisendStringFn MciEntry() { return SystemExport<McisendStringFn>(L"winmm.dll", "mciSendStringW"); }

bool Mci(const std::wstring& command) {
    auto send = MciEntry();
    return send && send(command.c_str(), nullptr, 0, nullptr) == 0;
}

}  // namespace

bool Sound::PlayWave(const std::wstring& path, bool loop) {
    auto play = PlaySoundEntry();
    return play &&
           play(path.c_str(), nullptr, kSoundFileName | kSoundAsync | kSoundNoDefault | (loop ? kSoundLoop : 0));
}

bool Sound::PlayMp3(const std::wstring& path, bool loop) {
    // Opened under a name of its own: the path, quoted, may hold blanks.
    if (!Mci(L"open \"" + path + L"\" type mpegvideo alias kwbaudio")) return false;
    if (Mci(loop ? L"play kwbaudio repeat" : L"play kwbaudio")) return true;
    (void)Mci(L"close kwbaudio");
    return false;
}

void Sound::Stop() {
    if (auto play = PlaySoundEntry()) play(nullptr, nullptr, 0);
    (void)Mci(L"close kwbaudio");
}

Sound& RealSound() {
    static Sound sound;
    return sound;
}

}  // namespace platform
