// Streaming one second of Ogg Vorbis through the engine (the decoder over the in-memory file and
// the stream buffer's refills of a looping DirectSound buffer) against a bare ov_read loop decoding
// the same second; and the mixer's cost per second of 32 playing notes against a plain summing loop.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_device.h"
#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"
#include "ogg_encode.h"
#include "sound/snd_stream.h"
#include "bench_guard.h"

namespace {

constexpr int kRate = 44100;

std::vector<uint8_t> MakeOgg(double seconds) {
  const int frames = int(seconds * kRate);
  std::vector<float> samples(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    samples[size_t(i) * 2] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1375 * t));
    samples[size_t(i) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 330 * t));
  }
  return oggenc::EncodeVorbis(samples, 2, kRate, 0.4f, 3);
}

const std::vector<uint8_t>& Ogg() {
  static std::vector<uint8_t> ogg = MakeOgg(3.0);
  return ogg;
}

struct Cursor {
  const std::vector<uint8_t>* d;
  size_t pos;
};
size_t CRead(void* p, size_t s, size_t n, void* c) {
  Cursor* k = static_cast<Cursor*>(c);
  const size_t m = std::min(s * n, k->d->size() - k->pos);
  std::memcpy(p, k->d->data() + k->pos, m);
  k->pos += m;
  return s ? m / s : 0;
}
int CSeek(void* c, ogg_int64_t off, int whence) {
  Cursor* k = static_cast<Cursor*>(c);
  const int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(k->pos) : int64_t(k->d->size());
  if (base + off < 0 || base + off > int64_t(k->d->size())) return -1;
  k->pos = size_t(base + off);
  return 0;
}
long CTell(void* c) { return long(static_cast<Cursor*>(c)->pos); }

// Baseline: ov_read decoding one second (44100 frames) per iteration, starting again at the end.
void BM_OvReadOneSecond(benchmark::State& state) {
  Cursor c{&Ogg(), 0};
  OggVorbis_File vf;
  ov_callbacks cb{CRead, CSeek, nullptr, CTell};
  ov_open_callbacks(&c, &vf, nullptr, 0, cb);
  std::vector<char> out(size_t(kRate) * 4);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    size_t got = 0;
    while (got < out.size()) {
      int bs = 0;
      long r = ov_read(&vf, out.data() + got, int(std::min<size_t>(4096, out.size() - got)), 0, 2, 1, &bs);
      if (r == 0) {
        ov_pcm_seek(&vf, 0);
        continue;
      }
      if (r < 0) break;
      got += size_t(r);
    }
    benchmark::DoNotOptimize(out.data());
  }
  ov_clear(&vf);
}
BENCHMARK(BM_OvReadOneSecond)->Unit(benchmark::kMillisecond);

LPDIRECTSOUND8 Device() { return benchdev::NullSoundDevice(); }

LPDIRECTSOUNDBUFFER MakeBuffer(int channels, int rate, int frames, DWORD flags) {
  WAVEFORMATEX f{WAVE_FORMAT_PCM, WORD(channels), DWORD(rate), DWORD(rate * 2 * channels), WORD(2 * channels), 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.dwBufferBytes = DWORD(frames * 2 * channels);
  d.lpwfxFormat = &f;
  LPDIRECTSOUNDBUFFER b = nullptr;
  if (!Device() || Device()->CreateSoundBuffer(&d, &b, nullptr) != DS_OK) return nullptr;
  return b;
}

// The engine: the stream buffer refilled twice per second of play (as the sound update does at
// its 0.8 s cadence, here exactly half a buffer at a time), one second of audio per iteration.
void BM_EngineStreamOneSecond(benchmark::State& state) {
  LPDIRECTSOUNDBUFFER b = MakeBuffer(2, kRate, kRate, DSBCAPS_CTRLVOLUME);
  if (!b) return state.SkipWithError("the sound device made no buffer");
  SND_CMemoryFile file(Ogg().data(), Ogg().size());
  SndOggDecoder decoder;
  decoder.Open(&file);
  decoder.loop = 1;
  SndStreamBuffer stream;
  stream.Init(b, kRate, &decoder);
  stream.Start();
  b->Play(0, 0, DSBPLAY_LOOPING);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    plat::ClockAdvance(0.5);
    stream.Refill();
    plat::ClockAdvance(0.5);
    stream.Refill();
  }
  b->Release();
}
BENCHMARK(BM_EngineStreamOneSecond)->Unit(benchmark::kMillisecond);

constexpr int kNotes = 32;

// Baseline for the mixer: a plain loop summing 32 mono 16-bit sources into stereo for one second.
void BM_PlainSum32(benchmark::State& state) {
  std::vector<std::vector<int16_t>> src(kNotes, std::vector<int16_t>(kRate));
  for (int n = 0; n < kNotes; ++n)
    for (int i = 0; i < kRate; ++i) src[size_t(n)][size_t(i)] = int16_t((i * (n + 3)) % 2000 - 1000);
  std::vector<float> acc(size_t(kRate) * 2);
  std::vector<int16_t> out(size_t(kRate) * 2);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int n = 0; n < kNotes; ++n) {
      const float gl = 0.7f, gr = 0.5f;
      const int16_t* s = src[size_t(n)].data();
      for (int i = 0; i < kRate; ++i) {
        acc[size_t(i) * 2] += float(s[i]) * gl;
        acc[size_t(i) * 2 + 1] += float(s[i]) * gr;
      }
    }
    for (size_t i = 0; i < acc.size(); ++i) out[i] = int16_t(std::clamp(std::lrint(acc[i]), -32768L, 32767L));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainSum32)->Unit(benchmark::kMillisecond);

// The mixer: 32 looping notes (mono, 22050 Hz, volume and pan set) mixed into one second of output.
void BM_Mixer32Notes(benchmark::State& state) {
  std::vector<LPDIRECTSOUNDBUFFER> buffers;
  for (int n = 0; n < kNotes; ++n) {
    LPDIRECTSOUNDBUFFER b = MakeBuffer(1, 22050, 22050, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
    if (!b) return state.SkipWithError("the sound device made no buffer");
    b->SetVolume(-300);
    b->SetPan(n * 100 - 1600);
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  std::vector<int16_t> out(size_t(kRate) * 2);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    plat::ds::MixInto(out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
  }
  for (LPDIRECTSOUNDBUFFER b : buffers) b->Release();
}
BENCHMARK(BM_Mixer32Notes)->Unit(benchmark::kMillisecond);

}  // namespace
