// The sound stand-in's mixer as released buffers pile up: 1,024 frames of 8 playing buffers mixed
// with 100 released buffers around (base) and with 3,000 (released_30x). The goal is within 3x: a
// released buffer costs the mixer nothing.
#include <vector>

#include "bench_ratio.h"
#include "bench_device.h"
#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"

namespace {

constexpr int kPlaying = 8;
constexpr int kFrames = 1024;

LPDIRECTSOUND8 Device() { return benchdev::NullSoundDevice(); }

LPDIRECTSOUNDBUFFER Make(int frames) {
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
  d.dwBufferBytes = DWORD(frames * 2);
  d.lpwfxFormat = &f;
  LPDIRECTSOUNDBUFFER b = nullptr;
  if (Device()->CreateSoundBuffer(&d, &b, nullptr) != DS_OK) return nullptr;
  return b;
}

void Mix(benchmark::State& state, int released) {
  if (!Device()) {
    state.SkipWithError("no sound device");
    return;
  }
  // Released first, all alive at once: the stand-in keeps as many objects as were ever alive.
  std::vector<LPDIRECTSOUNDBUFFER> gone;
  for (int i = 0; i < released; ++i) gone.push_back(Make(64));
  for (LPDIRECTSOUNDBUFFER b : gone)
    if (!b || b->Release() != 0) {
      state.SkipWithError("a buffer was refused");
      return;
    }
  std::vector<LPDIRECTSOUNDBUFFER> playing;
  for (int i = 0; i < kPlaying; ++i) {
    LPDIRECTSOUNDBUFFER b = Make(44100);
    if (!b || b->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) {
      state.SkipWithError("a buffer did not play");
      return;
    }
    playing.push_back(b);
  }
  std::vector<int16_t> out(size_t(kFrames) * 2);
  for (auto _ : state) {
    plat::ds::MixInto(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  if (plat::ds::LiveBuffers().size() != size_t(kPlaying)) state.SkipWithError("the mixer lost a buffer");
  for (LPDIRECTSOUNDBUFFER b : playing) b->Release();
}

const int kRegistered =
    (benchmark::RegisterBenchmark("ds_mix/base/8_playing", [](benchmark::State& s) { Mix(s, 100); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("ds_mix/released_30x/8_playing", [](benchmark::State& s) { Mix(s, 3000); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
