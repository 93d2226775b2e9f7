// The sound card through SDL2's audio output. Only SDL's audio subsystem is initialised here; the
// window back end initialises its own subsystems. The callback pulls the mix from the stand-in,
// which advances the buffers' cursors by what the card consumed.
#include <SDL.h>

#include "platform/dsound/config.h"
#include "platform/dsound/output.h"

namespace plat::ds::out {
namespace {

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

// One card at a time: the stand-in opens it with its first device and lets it go with its last.
class CardOutput final : public Output {
 public:
  explicit CardOutput(SDL_AudioDeviceID device) : device_(device) { SDL_PauseAudioDevice(device_, 0); }
  ~CardOutput() override {
    SDL_CloseAudioDevice(device_);
    if (g_audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audioInit = false;
  }
  CardOutput(const CardOutput&) = delete;
  CardOutput& operator=(const CardOutput&) = delete;

  bool PullsMix() const override { return true; }
  bool Hears() const override { return true; }
  void Write(const int16_t*, int) override {}

 private:
  SDL_AudioDeviceID device_;
};

}  // namespace

bool CardAvailable() {
  if (!InitAudio()) return false;
  return SDL_GetNumAudioDevices(0) > 0;
}

std::unique_ptr<Output> OpenCard() {
  if (!InitAudio()) return nullptr;
  SDL_AudioSpec want{};
  want.freq = kMixRate;
  want.format = AUDIO_S16SYS;
  want.channels = kMixChannels;
  want.samples = 1024;
  want.callback = Callback;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) return nullptr;
  return std::make_unique<CardOutput>(device);
}

}  // namespace plat::ds::out
