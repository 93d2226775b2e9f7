// Scenes and screenshots reached from scripts: _Gfx.SaveScreenShot, and a scene declared by name in
// the resource table, found by the render queue's scene lookup and drawn by a frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/pipeline_fixture.h"
#include "support/bmf_writer.h"
#include "app/shell/app_callbacks.h"
#include "app/script/LuaF_sys.h"
#include "app/resources/res_mngr.h"
#include "platform/text.h"

namespace {

class SceneScript : public pltest::PipelineTest {
 protected:
  void TearDown() override {
    G_ResourceTable().DeleteAll();
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    PipelineTest::TearDown();
  }
  testsupport::TempDir dir_;
};

TEST_F(SceneScript, SaveScreenShotMakesTheFolderAndWritesOneBmp) {
  Script();
  const std::string folder = dir_.Path() + "/new/shots/";
  Run("_Gfx.SaveScreenShot('" + folder + "')");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), 18u);
  EXPECT_EQ(names[0].substr(14), ".bmp");
  EXPECT_EQ(testsupport::ReadFile(folder + names[0]).substr(0, 2), "BM");
}

TEST_F(SceneScript, ADeclaredSceneIsFoundByNameAndDrawnByAFrame) {
  testsupport::BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
  w.Object(o, "tri", {0});
  w.End();
  dir_.Write("tri.bmf", w.Str());
  ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str()));
  luaF_Sys_Open(Script());
  EXPECT_NE(Num("_Sys.Res_SetScene{name = 'tri_scene', file = 'tri.bmf'}"), 0.0);
  // Names are unique without regard to case.
  EXPECT_EQ(Num("_Sys.Res_SetScene{name = 'TRI_scene', file = 'other.bmf'}"), 0.0);
  CScene** slot = RES_SceneSlot("tri_scene");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);  // declared, not loaded
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ((*slot)->FindMeshIdx("tri"), 0);
  // Drawn through a layer: the mesh's one subset reaches the device.
  G_CRenderLayer layer;
  RQ_AddScene(&layer, slot);
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  ASSERT_EQ(g_d3d_device->BeginScene(), D3D_OK);
  Mark();
  layer.Render(0, 0, 1);
  g_d3d_device->EndScene();
  EXPECT_EQ(Journal({"d3dx:Mesh.DrawSubset"}), (std::vector<std::string>{"d3dx:Mesh.DrawSubset 0 faces=1"}));
  // A declared file that is not there: the load reports it and the slot stays empty.
  EXPECT_NE(Num("_Sys.Res_SetScene{name = 'missing', file = 'missing.bmf'}"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0);
  EXPECT_EQ(*RES_SceneSlot("missing"), nullptr);
  EXPECT_EQ(Num("_Sys.Res_SetScene{name = '', file = 'x.bmf'}"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_SetScene{file = 'x.bmf'}"), 0.0);
}

}  // namespace
