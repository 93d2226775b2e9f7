// The files of the example game of "Writing a game" (examples/first_game) are made here: the level
// scene (a floor, a pillar, a camera and a lamp), the ball's scene (one small box) and the sound
// (a short decaying tone as a WAV file). The test checks that the shipped files are what the writers
// make (ENGINE_WRITE_EXAMPLES=1 writes them anew) and that the scenes read back as the script expects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_types.h"
#include "gfx/gs_bmf.h"
#include "support/bmf_writer.h"
#include "support/log_capture.h"

namespace {

using testsupport::BmfWriter;

const std::string kFolder = std::string(ENGINE_SOURCE_DIR) + "/examples/first_game/";

bmf_material_block_s Material(uint32_t id, float r, float g, float b) {
  bmf_material_block_s m{};
  m.id = id;
  m.material.diffuse = {r, g, b, 1.f};
  m.material.ambient = {r * 0.15f, g * 0.15f, b * 0.15f, 1.f};
  m.material.specular = {0.f, 0.f, 0.f, 1.f};
  m.material.power = 1.f;
  return m;
}

void BoxObject(BmfWriter& w, uint32_t id, const std::string& name, uint32_t material, const float lo[3],
               const float hi[3]) {
  std::vector<float> v;
  std::vector<uint32_t> idx;
  BmfWriter::BoxMesh(lo, hi, &v, &idx);
  bmf_object_block_s o{};
  o.id = id;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32, v, idx, std::vector<uint32_t>(12, 0));
  w.Object(o, name, {material});
}

// The level: a green floor of 10 x 10 at y = 0, an orange pillar in the middle, a point lamp above
// and to the left, and a camera looking down at the pillar from the front.
std::string LevelScene() {
  BmfWriter w(1.f);
  w.Material(Material(100, 0.35f, 0.7f, 0.3f), {{"_NamE_", "grass"}});
  w.Material(Material(101, 0.95f, 0.55f, 0.2f), {{"_NamE_", "stone"}});
  const float floorLo[3] = {-5, -0.2f, -5}, floorHi[3] = {5, 0, 5};
  BoxObject(w, 1, "Floor", 100, floorLo, floorHi);
  const float pillarLo[3] = {-0.5f, 0, -0.5f}, pillarHi[3] = {0.5f, 1.6f, 0.5f};
  BoxObject(w, 2, "Pillar", 101, pillarLo, pillarHi);

  w.Light(BmfWriter::PointLamp(3, 2, {-3, 6, -5}, 0.2f, 60), "Lamp");
  w.Camera(BmfWriter::AimedCamera(4, 2, {0, 4.5f, -9}, 55, 0.5f, 100), "Camera");
  w.End();
  return w.Str();
}

// The ball: one blue box of 0.6 on a side around its own origin.
std::string BallScene() {
  BmfWriter w(1.f);
  w.Material(Material(100, 0.2f, 0.45f, 1.f), {{"_NamE_", "paint"}});
  const float lo[3] = {-0.3f, -0.3f, -0.3f}, hi[3] = {0.3f, 0.3f, 0.3f};
  BoxObject(w, 1, "Ball", 100, lo, hi);
  w.End();
  return w.Str();
}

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
      {"level.bmf", LevelScene()}, {"ball.bmf", BallScene()}, {"ding.wav", DingWav()}};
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
