// The worked example of the mesh font's text size (docs/scenes.md, "How big the text is") run as a
// script runs it: the letters its text entry draws have the sizes, places and gaps the page gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/resources/res_mngr.h"
#include "app/script/LuaF_sys.h"
#include "app/script/LuaF_ud.h"
#include "base/s_file.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/pipeline_fixture.h"
#include "platform/text.h"
#include "support/page_block.h"

namespace {

const std::string kDemo = (std::filesystem::path(ENGINE_SOURCE_DIR) / "examples" / "demo" / "common").string();

class MeshFontPage : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    ASSERT_TRUE(FileSearch().AddPath(plat::W(kDemo).c_str()));
    luaF_Sys_Open(Script());
    luaF_UD_Open(Script());
  }
  void TearDown() override {
    g_renderLayerList.LayerClearAll();
    G_ResourceTable().DeleteAll();
    G_TextureTable().DeleteAll();
    FileSearch().RemovePath(plat::W(kDemo).c_str());
    PipelineTest::TearDown();
  }
};

// A drawn letter's extent along x and y.
struct Box {
  float left, right, bottom, top;
};

TEST_F(MeshFontPage, TheWorkedExampleDrawsHalfUnitLettersThatNeitherTouchNorStandApart) {
  const std::string block = testsupport::PageBlock("scenes.md", "lua", "-- HELLO half a unit high");
  ASSERT_FALSE(block.empty());
  Run(block);
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("docs_hud");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->Count(), 1);
  const RQ_entry_s& e = layer->entries[0];
  ASSERT_EQ(e.type, RQT_write);
  CMeshFont** slot = RQ_WriteEntry::Font(e);
  ASSERT_TRUE(slot && *slot) << log_.Text();
  const CMeshFont& font = **slot;
  const D3DXMATRIX& world = *e.world;
  const float* scale = RQ_WriteEntry::Scale(e);
  ASSERT_NE(scale, nullptr);
  const std::vector<mesh_font_letter_s> letters =
      font.Layout(world, *scale, RQ_WriteEntry::Alignment(e), RQ_WriteEntry::Text(e));
  ASSERT_EQ(letters.size(), 5u);
  // Each letter is its mesh drawn with the world matrix's scale, its centre where the layout puts it.
  std::vector<Box> boxes;
  for (const mesh_font_letter_s& l : letters) {
    const bounding_s& b = font.scene->meshes[l.mesh]->bounding;
    boxes.push_back({l.x + b.vBBoxMin.x * world._11, l.x + b.vBBoxMax.x * world._11,
                     world._42 + b.vBBoxMin.y * world._22, world._42 + b.vBBoxMax.y * world._22});
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[i].right - boxes[i].left, 0.3f, 1e-4f);
    EXPECT_NEAR(boxes[i].bottom, 1.f, 1e-4f);
    EXPECT_NEAR(boxes[i].top, 1.5f, 1e-4f);
    if (i > 0) {
      EXPECT_NEAR(boxes[i].left - boxes[i - 1].right, 0.025f, 1e-4f);
    }
  }
  EXPECT_NEAR(boxes.front().left, -0.8f, 1e-4f);
  EXPECT_NEAR(boxes.back().right, 0.8f, 1e-4f);
}

}  // namespace
