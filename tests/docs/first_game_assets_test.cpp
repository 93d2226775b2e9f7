// The files of the example game of "Writing a game" (examples/first_game): the level scene (a floor,
// a pillar, a camera and a lamp) and the ball's scene (one small box) are made by the project's BMF
// writer (tools/example_scenes.cpp); the sound (a short decaying tone as a WAV file) is made here. The
// test checks that the shipped sound is what the writer makes (ENGINE_WRITE_EXAMPLES=1 writes it
// anew) and that the scenes read back as the script expects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_types.h"
#include "gfx/gs_bmf.h"
#include "example_scenes.h"
#include "support/log_capture.h"

namespace {

const std::string kFolder = std::string(ENGINE_SOURCE_DIR) + "/examples/first_game/";

using example_scenes::BallScene;
using example_scenes::LevelScene;

void Put32(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(char(v >> (8 * i)));
}
void Put16(std::string& o, uint16_t v) {
  o.push_back(char(v));
  o.push_back(char(v >> 8));
}

// A bell-like tone: 880 Hz with a fifth above it, fading out over 0.3 s; 22050 Hz, 16-bit mono PCM.
std::string DingWav() {
  constexpr uint32_t kRate = 22050;
  constexpr uint32_t kSamples = kRate * 3 / 10;
  constexpr double kTwoPi = 6.283185307179586;
  std::string pcm;
  for (uint32_t i = 0; i < kSamples; ++i) {
    const double t = double(i) / kRate;
    const double envelope = std::exp(-t * 12.0);
    const double s = 0.6 * std::sin(kTwoPi * 880 * t) + 0.25 * std::sin(kTwoPi * 1320 * t);
    Put16(pcm, uint16_t(int16_t(std::lround(s * envelope * 20000.0))));
  }
  std::string o = "RIFF";
  Put32(o, uint32_t(36 + pcm.size()));
  o += "WAVEfmt ";
  Put32(o, 16);
  Put16(o, 1);  // PCM
  Put16(o, 1);  // mono
  Put32(o, kRate);
  Put32(o, kRate * 2);
  Put16(o, 2);
  Put16(o, 16);
  o += "data";
  Put32(o, uint32_t(pcm.size()));
  return o + pcm;
}

TEST(FirstGameAssets, TheShippedFilesAreWhatTheWritersMake) {
  const std::pair<const char*, std::string> files[] = {
      {"ding.wav", DingWav()}};
  for (const auto& [name, bytes] : files) {
    if (const char* w = std::getenv("ENGINE_WRITE_EXAMPLES"); w && std::string(w) == "1")
      std::ofstream(kFolder + name, std::ios::binary) << bytes;
    EXPECT_EQ(testsupport::ReadFile(kFolder + name), bytes)
        << name << ": run with ENGINE_WRITE_EXAMPLES=1 to write it anew";
  }
}

TEST(FirstGameAssets, TheScenesHoldWhatTheScriptNames) {
  struct Case {
    std::string bytes;
    std::vector<std::string> objects;
    int lights, cameras;
  };
  const Case cases[] = {{LevelScene(), {"Floor", "Pillar"}, 1, 1}, {BallScene(), {"Ball"}, 0, 0}};
  for (const Case& c : cases) {
    bmf_scene_s bmf;
    CIOMemory io(c.bytes.data(), uint32_t(c.bytes.size()));
    CBmfRead reader;
    ASSERT_TRUE(reader.Read(bmf, &io));
    ASSERT_EQ(bmf.objects.Count(), int(c.objects.size()));
    for (int i = 0; i < bmf.objects.Count(); ++i)
      EXPECT_STREQ(bmf.objects[i].name.c_str(), c.objects[size_t(i)].c_str());
    EXPECT_EQ(bmf.lights.Count(), c.lights);
    EXPECT_EQ(bmf.cams.Count(), c.cameras);
  }
}

}  // namespace
