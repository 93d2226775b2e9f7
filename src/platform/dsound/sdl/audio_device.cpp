// The sound card through SDL2's audio output. Only SDL's audio subsystem is initialised here; the
// window back end initialises its own subsystems. The callback pulls the mix from the stand-in,
// which advances the buffers' cursors by what the card consumed.
#include <SDL.h>

#include "platform/dsound/config.h"
#include "platform/dsound/output.h"

namespace plat::ds::out {
namespace {

SDL_AudioDeviceID g_device = 0;
bool g_audioInit = false;

bool InitAudio() {
  if (g_audioInit) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  g_audioInit = true;
  return true;
}

void Callback(void*, Uint8* stream, int len) {
  MixInto(reinterpret_cast<int16_t*>(stream), len / int(kMixChannels * sizeof(int16_t)));
}

}  // namespace

bool DeviceAvailable() {
  if (!InitAudio()) return false;
  return SDL_GetNumAudioDevices(0) > 0;
}

bool OpenDevice() {
  if (g_device) return true;
  if (!InitAudio()) return false;
  SDL_AudioSpec want{};
  want.freq = kMixRate;
  want.format = AUDIO_S16SYS;
  want.channels = kMixChannels;
  want.samples = 1024;
  want.callback = Callback;
  SDL_AudioSpec have{};
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!g_device) return false;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void CloseDevice() {
  if (g_device) SDL_CloseAudioDevice(g_device);
  g_device = 0;
  if (g_audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_audioInit = false;
}

}  // namespace plat::ds::out
