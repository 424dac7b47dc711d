// Sound group: the audio a definition asks to hear while its installer runs, a WAV file through the system's
// sound player or an MP3 file through the multimedia command interface. Tests fake it.
#pragma once

#include <string>

namespace platform {

class Sound {
public:
    virtual ~Sound() = default;
    // Starts the file playing and returns at once; a looping file starts again at its end. False when it
    // cannot be played.
    virtual bool PlayWave(const std::wstring& path, bool loop);
    virtual bool PlayMp3(const std::wstring& path, bool loop);
    // Stops whatever plays.
    virtual void Stop();
};

Sound& RealSound();

}  // namespace platform
