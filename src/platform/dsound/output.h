// What the DirectSound stand-in asks of an output: the sound card (SDL2, pulling the mix on its
// own thread: dsound/sdl/audio_device.cpp) or a WAV file (written as the platform clock moves:
// dsound/wav_output.cpp). output.cpp chooses between them. Kept apart so that SDL stays inside
// dsound/sdl/.
#pragma once
#include <cstdint>
#include <string>

namespace plat::ds::out {

// True when SDL finds an audio output device (SDL's audio subsystem alone is initialised).
bool DeviceAvailable();
// Opens the sound card at 44100 Hz, stereo, 16 bits; its callback calls plat::ds::MixInto.
bool OpenDevice();
void CloseDevice();

// A WAV file of 44100 Hz, stereo, 16 bits whose header always matches what was written.
bool OpenFile(const std::string& path);
void WriteFile(const int16_t* frames, int count);
void CloseFile();

}  // namespace plat::ds::out
