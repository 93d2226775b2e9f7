// Makes the example game's sounds with libvorbisenc:
//   music.ogg  a four-second loop of a small tune (streamed by the game)
//   blip.ogg   a short plucked note (played at several pitches as notes)
// Usage: make_demo_sounds <output folder>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ogg_encode.h"

namespace {

constexpr int kRate = 22050;

bool WriteOgg(const std::string& path, const std::vector<float>& mono, float quality) {
  const std::vector<uint8_t> ogg = oggenc::EncodeVorbis(mono, 1, kRate, quality, 7);
  if (ogg.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(ogg.data(), 1, ogg.size(), f) == ogg.size();
  return std::fclose(f) == 0 && written;
}

// A plucked tone: a few harmonics under a falling envelope.
void Pluck(std::vector<float>& out, size_t start, double hz, double seconds, float gain) {
  const size_t n = size_t(seconds * kRate);
  for (size_t i = 0; i < n && start + i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double env = std::exp(-4.0 * t) * std::min(1.0, t * 200.0);
    const double v = std::sin(2 * M_PI * hz * t) + 0.4 * std::sin(4 * M_PI * hz * t) + 0.15 * std::sin(6 * M_PI * hz * t);
    out[start + i] += float(v * env * gain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  // Music: four bars of a bass line and a melody over one second each, looping seamlessly (every
  // tone has died away before the end).
  std::vector<float> music(size_t(4 * kRate), 0.0f);
  const double bass[4] = {110.0, 87.31, 130.81, 98.0};
  const double tune[16] = {440, 523.25, 659.25, 523.25, 349.23, 440, 523.25, 440,
                           523.25, 659.25, 783.99, 659.25, 392, 493.88, 587.33, 493.88};
  for (int bar = 0; bar < 4; ++bar) Pluck(music, size_t(bar * kRate), bass[bar], 0.95, 0.35f);
  for (int i = 0; i < 16; ++i) Pluck(music, size_t(i * kRate / 4), tune[i], 0.24, 0.2f);
  std::vector<float> blip(size_t(kRate / 4), 0.0f);
  Pluck(blip, 0, 880.0, 0.25, 0.5f);
  if (!WriteOgg(dir + "/music.ogg", music, 0.0f) || !WriteOgg(dir + "/blip.ogg", blip, 0.0f)) {
    std::fprintf(stderr, "make_demo_sounds: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
