// Loading a sample whole, as the resource table does (the sample device's load and free), against the
// plain work on the same file in the same run: an Ogg Vorbis file of ten seconds against
// libvorbisfile's own decode of it (ov_fopen and ov_read into one growing block), and a 1.76 MB WAV
// file against reading its bytes into memory. The goal for each is within 1.5x.
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_guard.h"
#include "ogg_encode.h"
#include "platform/clock.h"
#include "platform/dsound/config.h"
#include "platform/text.h"
#include "platform/win32/winuser.h"
#include "sound/snd_main.h"
#include "app/shell/app_main.h"

namespace {

constexpr int kRate = 44100;

// Ten seconds of a stereo chord in the Ogg; ten seconds of 44.1 kHz stereo 16-bit in the WAV (1.76 MB).
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Put(std::vector<uint8_t>& v, uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> Wav(int seconds) {
  const uint32_t frames = uint32_t(seconds * kRate);
  std::vector<uint8_t> w;
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  Put(w, 36 + frames * 4, 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(w, 16, 4);
  Put(w, 1, 2);
  Put(w, 2, 2);
  Put(w, kRate, 4);
  Put(w, kRate * 4, 4);
  Put(w, 4, 2);
  Put(w, 16, 2);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Put(w, frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    Put(w, uint32_t(int16_t(9000 * std::sin(2 * M_PI * 440 * i / kRate))), 2);
    Put(w, uint32_t(int16_t(7000 * std::sin(2 * M_PI * 660 * i / kRate))), 2);
  }
  return w;
}

std::vector<uint8_t> Ogg(int seconds) {
  const int frames = seconds * kRate;
  std::vector<float> s(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    s[size_t(i) * 2] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1375 * t));
    s[size_t(i) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 330 * t) + 0.05 * std::sin(2 * M_PI * 2900 * t));
  }
  return oggenc::EncodeVorbis(s, 2, kRate, 0.4f, 7);
}

// The sound device of the engine on the null output, in a folder of its own that holds the files.
struct Setup {
  std::string dir;
  bool ok = false;
  Setup() {
    plat::ClockSetManual(true, 1.0);
    plat::ds::SetAudioMode(plat::ds::AudioMode::Null);
    char tmpl[] = "/tmp/bench_sound_load_XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir = tmpl;
    if (::chdir(dir.c_str()) != 0) return;
    WriteFile(dir + "/tone.wav", Wav(10));
    WriteFile(dir + "/chord.ogg", Ogg(10));
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); };
    wc.lpszClassName = u"bench_sound_load";
    RegisterClassW(&wc);
    g_main_hwnd = CreateWindowExW(0, u"bench_sound_load", u"bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_snd.CreateDevice(g_main_hwnd, 0);
    ok = g_snd.Manager() != nullptr;
  }
  ~Setup() {
    g_snd.DestroyDevice();
    std::remove((dir + "/tone.wav").c_str());
    std::remove((dir + "/chord.ogg").c_str());
    ::rmdir(dir.c_str());
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void EngineLoad(benchmark::State& state, const char16_t* file) {
  if (!S().ok) return state.SkipWithError("no sound device");
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    int slot = -1;
    if (g_snd.LoadSample(&slot, "bench", 1, file, DSBCAPS_CTRLVOLUME, false, false, 1.0f, 10.0f, 0) != 0)
      return state.SkipWithError("the sample did not load");
    benchmark::DoNotOptimize(g_snd.Sample(slot)->sound);
    g_snd.FreeSample(slot);
  }
}

// libvorbisfile alone: open the file, decode every frame into one block, close.
void OvDecode(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("no sound device");
  const std::string path = S().dir + "/chord.ogg";
  for (auto _ : state) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return state.SkipWithError("ov_fopen failed");
    std::vector<char> pcm;
    size_t got = 0;
    for (;;) {
      if (pcm.size() < got + 4096) pcm.resize(pcm.empty() ? 65536 : pcm.size() * 2);
      int bs = 0;
      const long r = ov_read(&vf, pcm.data() + got, 4096, 0, 2, 1, &bs);
      if (r <= 0) break;
      got += size_t(r);
    }
    benchmark::DoNotOptimize(pcm.data());
    ov_clear(&vf);
  }
}

// The file's bytes read into memory.
void PlainRead(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("no sound device");
  const std::string path = S().dir + "/tone.wav";
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return state.SkipWithError("the file did not open");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
    if (n != bytes.size()) return state.SkipWithError("short read");
  }
}

const int kRegistered =
    (benchmark::RegisterBenchmark("sound_load/base/ogg_10s", OvDecode)->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("sound_load/engine/ogg_10s",
                                  [](benchmark::State& s) { EngineLoad(s, u"chord"); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("sound_load/base/wav_1_76MB", PlainRead)->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("sound_load/engine/wav_1_76MB",
                                  [](benchmark::State& s) { EngineLoad(s, u"tone"); })
         ->Unit(benchmark::kMillisecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
