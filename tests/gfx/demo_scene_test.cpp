// The example game's scene file examples/demo/common/demo_scene.bmf is made by the project's BMF
// writer (tools/example_scenes.cpp, written by tools/make_example_scenes): a turning cube with a
// textured material and a note track, a camera looking at it and a point light. Its texture
// examples/demo/common/demo_copper.bmp is written here. The test checks that the shipped texture is
// what the writer makes (ENGINE_WRITE_EXAMPLES=1 writes it anew) and that the scene builds into what
// the example shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/gs_matmap.h"
#include "gfx/gs_scene.h"
#include "support/render_fixture.h"
#include "example_scenes.h"
#include "support/bmf_writer.h"

namespace {


using example_scenes::DemoScene;

// A copper plate: brushed streaks across it, a darker rim and a rivet in each corner.
std::string CopperTexture() {
  constexpr int kSide = 64;
  std::vector<uint32_t> px(kSide * kSide);
  uint32_t seed = 12345;
  float streak[kSide];
  for (float& s : streak) {
    seed = seed * 1103515245u + 12345u;
    s = float((seed >> 16) & 0xFF) / 255.f;
  }
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      float shade = 0.82f + 0.18f * streak[y] * (0.6f + 0.4f * float((x * 7 + y * 3) % 11) / 10.f);
      const int edge = std::min(std::min(x, y), std::min(kSide - 1 - x, kSide - 1 - y));
      if (edge < 3) shade *= 0.55f + 0.1f * float(edge);
      for (int cx : {8, kSide - 9})
        for (int cy : {8, kSide - 9}) {
          const float d = std::hypot(float(x - cx), float(y - cy));
          if (d < 3.5f) shade = 0.45f + 0.5f * (1.f - d / 3.5f);
        }
      auto channel = [&](float base) { return uint32_t(std::min(255.f, base * shade)); };
      px[size_t(y) * kSide + size_t(x)] = 0xFF000000u | channel(255.f) << 16 | channel(190.f) << 8 | channel(140.f);
    }
  return testsupport::WriteBmp32(kSide, kSide, px);
}

const std::string kCommon = std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common/";

TEST(DemoScene, TheShippedFilesAreWhatTheWritersMake) {
  const std::pair<const char*, std::string> files[] = {{"demo_copper.bmp", CopperTexture()}};
  for (const auto& [name, bytes] : files) {
    if (const char* w = std::getenv("ENGINE_WRITE_EXAMPLES"); w && std::string(w) == "1") {
      std::ofstream(kCommon + name, std::ios::binary) << bytes;
    }
    EXPECT_EQ(testsupport::ReadFile(kCommon + name), bytes) << name << ": run with ENGINE_WRITE_EXAMPLES=1 to write it anew";
  }
}

class DemoSceneDevice : public rqtest::DeviceTest {};

TEST_F(DemoSceneDevice, BuildsATurningCubeACameraAndALight) {
  const std::string bytes = DemoScene();
  bmf_scene_s bmf;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead reader;
  ASSERT_TRUE(reader.Read(bmf, &io));
  // The material map restyles the material by this name; the texture is found by its base name.
  ASSERT_EQ(bmf.materials.Count(), 1);
  EXPECT_STREQ(bmf.materials[0].name.c_str(), "copper");
  EXPECT_STREQ(bmf.materials[0].diffuse.c_str(), "demo_copper.bmp");
  // The example restyles it with an extended material of that name made before the scene is built.
  MatMapSet("copper", CMeshMaterial{});
  CScene scene;
  scene.Create(bmf, MESH_CREATE_MAIN | MESH_CREATE_OPTIMISE);
  ASSERT_EQ(scene.materials.Count(), 1);
  EXPECT_STREQ(scene.materials[0]->name.c_str(), "copper");
  EXPECT_EQ(scene.materials[0]->matmap, MatMapFind("copper"));
  EXPECT_NE(scene.materials[0]->matmap, nullptr);
  MatMapClear();
  ASSERT_EQ(scene.MeshCount(), 1);
  ASSERT_NE(scene.meshes[0]->main, nullptr) << log_.Text();
  EXPECT_EQ(scene.meshes[0]->main->GetNumFaces(), 12u);
  ASSERT_EQ(scene.cameras.Count(), 1);
  ASSERT_EQ(scene.lights.Count(), 1);
  // The note track of the cube, as _Gfx.GetNoteTrack reads it.
  ASSERT_EQ(scene.meshes[0]->notes.Count(), 3);
  EXPECT_STREQ(scene.meshes[0]->notes[1].text.c_str(), "half turn");
  EXPECT_EQ(scene.meshes[0]->notes[1].value, 2.f);
  scene.AddTime(1.f);  // a quarter turn: x goes to -z
  const D3DXMATRIX& m = scene.meshes[0]->anim.matrix;
  EXPECT_NEAR(m._11, 0.f, 1e-4f);
  EXPECT_NEAR(std::fabs(m._13), 1.f, 1e-4f);
  EXPECT_NEAR(scene.lights[0]->light.Direction.y, -4.f / std::sqrt(41.f), 1e-4f);
}

}  // namespace
