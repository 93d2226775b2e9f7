// The example games' scene files (examples/demo/common/*.bmf, examples/first_game/*.bmf) are made by
// the project's BMF writer (tools/example_scenes.cpp): the shipped files are what it makes
// (ENGINE_WRITE_EXAMPLES=1 writes them anew, as tools/make_example_scenes does), every mesh carries
// the box and sphere of its own vertices, and what scripts read from them (sizes, curves, letters,
// notes) is what the pages show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "example_scenes.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_scene.h"
#include "support/render_fixture.h"
#include "gfx/g_interpolator.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(ENGINE_SOURCE_DIR) / "examples";

bmf_scene_s Parse(const std::string& bytes, const std::string& fileName) {
  bmf_scene_s bmf;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead reader;
  EXPECT_TRUE(reader.Read(bmf, &io)) << fileName;
  bmf.file_name = fileName.c_str();
  return bmf;
}

float FloatAt(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

TEST(ExampleScenes, TheShippedFilesAreWhatTheWriterMakes) {
  const bool write = std::getenv("ENGINE_WRITE_EXAMPLES") && std::string(std::getenv("ENGINE_WRITE_EXAMPLES")) == "1";
  for (const example_scenes::File& f : example_scenes::All()) {
    const fs::path path = kExamples / f.path;
    if (write) std::ofstream(path, std::ios::binary) << f.bytes;
    EXPECT_EQ(testsupport::ReadFile(path.string()), f.bytes)
        << f.path << ": run tools/make_example_scenes (or this test with ENGINE_WRITE_EXAMPLES=1) to write it anew";
  }
}

// Every mesh header of every shipped scene file holds the box of its vertices' positions and a sphere
// around the box's centre that reaches the farthest of them: a game object's box and radius, and
// _Gfx.GetObjSceneMeshSize, come from these.
TEST(ExampleScenes, EveryMeshCarriesTheBoxAndSphereOfItsVertices) {
  int meshes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kExamples)) {
    if (entry.path().extension() != ".bmf") continue;
    const std::string file = entry.path().lexically_relative(kExamples).string();
    const bmf_scene_s bmf = Parse(testsupport::ReadFile(entry.path().string()), file);
    for (int i = 0; i < bmf.objects.Count(); ++i) {
      const bmf_object_s& o = bmf.objects[i];
      uint32_t headerSize = 0, vertexSize = 0;
      const BYTE* header = BmfFindRaw(bmf, o.b.main.header, &headerSize);
      const BYTE* vertices = BmfFindRaw(bmf, o.b.main.vertices, &vertexSize);
      if (!header) continue;
      ++meshes;
      const std::string where = file + " " + o.name.c_str();
      ASSERT_EQ(headerSize, 48u) << where;
      uint32_t stride;
      std::memcpy(&stride, header + 4, 4);
      ASSERT_GE(stride, 12u) << where;
      ASSERT_GE(vertexSize, stride) << where;
      float lo[3], hi[3];
      for (int k = 0; k < 3; ++k) lo[k] = hi[k] = FloatAt(vertices + 4 * k);
      for (uint32_t v = 0; v + stride <= vertexSize; v += stride)
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], FloatAt(vertices + v + 4 * k));
          hi[k] = std::max(hi[k], FloatAt(vertices + v + 4 * k));
        }
      float farthest = 0.f;
      for (uint32_t v = 0; v + stride <= vertexSize; v += stride) {
        float d2 = 0.f;
        for (int k = 0; k < 3; ++k) {
          const float d = FloatAt(vertices + v + 4 * k) - (lo[k] + hi[k]) * 0.5f;
          d2 += d * d;
        }
        farthest = std::max(farthest, std::sqrt(d2));
      }
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(FloatAt(header + 8 + 4 * k), lo[k]) << where << " box minimum " << k;
        EXPECT_EQ(FloatAt(header + 20 + 4 * k), hi[k]) << where << " box maximum " << k;
        EXPECT_FLOAT_EQ(FloatAt(header + 32 + 4 * k), (lo[k] + hi[k]) * 0.5f) << where << " sphere centre " << k;
      }
      EXPECT_FLOAT_EQ(FloatAt(header + 44), farthest) << where << " sphere radius";
    }
  }
  EXPECT_GT(meshes, 40) << "the examples' meshes were not found";
}

class ExampleScenesDevice : public rqtest::DeviceTest {};

// What the scripts read back: the level's floor is 10 wide and 0.2 thick, the ball 0.6 on a side
// with the radius of its corners.
TEST_F(ExampleScenesDevice, TheScenesReportTheSizesTheyAreDrawnAt) {
  struct Case {
    std::string bytes;
    const char* mesh;
    D3DXVECTOR3 size;
    float radius;
  };
  const Case cases[] = {{example_scenes::LevelScene(), "Floor", {10, 0.2f, 10}, std::sqrt(50.01f)},
                        {example_scenes::LevelScene(), "Pillar", {1, 1.6f, 1}, std::sqrt(0.5f + 0.64f)},
                        {example_scenes::BallScene(), "Ball", {0.6f, 0.6f, 0.6f}, std::sqrt(0.27f)},
                        {example_scenes::DemoScene(), "Cube_main", {2, 2, 2}, std::sqrt(3.f)}};
  for (const Case& c : cases) {
    CScene scene;
    scene.Create(Parse(c.bytes, "scene.bmf"), MESH_CREATE_MAIN);
    const CSceneNode* node = scene.FindNode(c.mesh);
    ASSERT_NE(node, nullptr) << c.mesh;
    const CSceneMesh* mesh = nullptr;
    for (int i = 0; i < scene.MeshCount(); ++i)
      if (scene.meshes[i] == node) mesh = scene.meshes[i];
    ASSERT_NE(mesh, nullptr) << c.mesh;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->bounding.vBBoxSize[k], c.size[k], 1e-5f) << c.mesh << " " << k;
    EXPECT_NEAR(mesh->bounding.fObjectRadius, c.radius, 1e-5f) << c.mesh;
  }
}

// The letter scene builds into one mesh per letter of the alphabet, left to right, and a font over it
// finds each letter by its character.
TEST_F(ExampleScenesDevice, TheLetterSceneHoldsOneMeshPerLetterInAlphabetOrder) {
  const std::string alphabet = example_scenes::kDemoAlphabet;
  CScene letters;
  letters.Create(Parse(example_scenes::DemoLetters(), "common\\demo_abecadlo.bmf"), MESH_CREATE_MAIN);
  ASSERT_EQ(letters.MeshCount(), int(alphabet.size()));
  for (int i = 0; i < letters.MeshCount(); ++i) {
    EXPECT_EQ(std::string(letters.meshes[i]->name.c_str()), alphabet.substr(size_t(i), 1));
    ASSERT_NE(letters.meshes[i]->main, nullptr);
    // Normalised: centred on x = 0, the largest letter 1 high.
    EXPECT_NEAR(letters.meshes[i]->bounding.vBBoxMax.x + letters.meshes[i]->bounding.vBBoxMin.x, 0.f, 1e-5f);
  }
  CMeshFont font;
  font.Init(&letters, 0.4f, 0.05f, alphabet.c_str());
  EXPECT_EQ(font.glyph[uint8_t('H')], alphabet.find('H'));
  EXPECT_EQ(font.glyph[uint8_t('h')], alphabet.find('H'));
  EXPECT_NEAR(font.widest, 0.6f, 1e-5f);  // 3 cells of a 5-cell-high letter
}

TEST(ExampleScenes, TheCurvesFileMakesTheCurvesThePageReads) {
  const bmf_scene_s bmf = Parse(example_scenes::DemoCurves(), "demo_curves.bmf");
  G_CInterpolatorTabs tabs;
  EXPECT_EQ(tabs.LoadFromScene(bmf), 4);
  const G_CInterpolator<float>* height = tabs.f1.Get(TCString("f1_height"));
  ASSERT_NE(height, nullptr);
  EXPECT_EQ(height->GetStep(0.5f), 20.f);
  EXPECT_EQ(height->GetLoop(0.125f), 5.f);
  const G_CInterpolator<D3DXVECTOR3>* path = tabs.f3.Get(TCString("f3_path"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetStep(1.f), D3DXVECTOR3(3, 1.5f, 2));
  ASSERT_NE(tabs.c.Get(TCString("col_fade")), nullptr);
  EXPECT_EQ(tabs.c.Get(TCString("col_fade"))->Get(0.f).a, 1.f);  // 100 x scale x 0.01
  ASSERT_NE(tabs.m.Get(TCString("mat_spin")), nullptr);
}

}  // namespace
