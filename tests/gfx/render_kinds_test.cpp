// The table of render-queue kinds drives the layer: every kind runs on the side its row gives it
// (leading helper run or visible walk), and codes no kind has keep the side their number gave them.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>

#include "gfx/g_particleSystem.h"
#include "gfx/gs_renderQueue.h"
#include "support/render_fixture.h"

namespace {

TEST(RenderKinds, CodesNoKindHasKeepTheSideOfTheirNumber) {
  const struct Case {
    int32_t type;
    bool withHelpers, visible;
  } cases[] = {
      {INT32_MIN, false, true}, {-1, false, true}, {0, false, true},   {8, false, false},
      {11, true, false},        {31, true, false}, {32, true, false},  {INT32_MAX, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RQ_KindOf(c.type), nullptr) << c.type;
    EXPECT_EQ(RQ_RunsWithHelpers(c.type), c.withHelpers) << c.type;
    EXPECT_EQ(RQ_IsVisible(c.type), c.visible) << c.type;
  }
}

class KindSides : public rqtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    g_renderer.ctx = &ctx_;
    g_particleManager.Init(16, 8);
  }
  void TearDown() override {
    g_particleManager.Clear();
    g_renderer.ctx = nullptr;
    DeviceTest::TearDown();
  }
  // Renders the kind's entry (words all zero) before or after a particle entry; the log of it.
  std::string Render(int32_t type, bool first) {
    G_CRenderLayer layer;
    if (!first) RQ_AddParticle(&layer, 3, nullptr, nullptr);
    layer.scratch = RQ_entry_s{};
    layer.scratch.type = type;
    AddRenderQueueEntry(&layer);
    if (first) RQ_AddParticle(&layer, 3, nullptr, nullptr);
    log_.Mark();
    Mark();
    layer.Render(0, 0, 1);
    dev_->EndScene();  // a scene-begin entry's scene ends with the case
    EXPECT_EQ(Journal("prt:Render 3").size(), 1u) << type << (first ? " first" : " behind");
    return log_.Text();
  }

  G_target_ctx_s ctx_{};
};

// What scripts see of each kind (docs/gfx_pipeline.md): a helper step runs only in the layer's
// leading run, and behind a visible entry is reported and skipped; a visible entry is drawn wherever
// it stands; the debug texts entry is quiet in either place.
TEST_F(KindSides, EveryKindRunsOnItsSide) {
  const struct Case {
    int32_t type;
    RQ_side side;
  } cases[] = {
      {RQT_scene, RQ_side::visible},         {RQT_scene_group, RQ_side::visible},
      {RQT_scene_mesh, RQ_side::visible},    {RQT_write, RQ_side::visible},
      {RQT_sprite, RQ_side::visible},        {RQT_plane, RQ_side::visible},
      {RQT_particle, RQ_side::visible},      {RQT_render_state, RQ_side::helper},
      {RQT_state_block_res, RQ_side::helper}, {RQT_textures_null, RQ_side::helper},
      {RQT_material, RQ_side::helper},       {RQT_lights_clear, RQ_side::helper},
      {RQT_light, RQ_side::helper},          {RQT_clear_screen, RQ_side::helper},
      {RQT_scene_begin, RQ_side::helper},    {RQT_scene_end, RQ_side::helper},
      {RQT_transform, RQ_side::helper},      {RQT_viewport, RQ_side::helper},
      {RQT_fog, RQ_side::helper},            {RQT_nop, RQ_side::helper},
      {RQT_dbg_texts, RQ_side::either},      {RQT_hdr_to_surf, RQ_side::helper},
  };
  ASSERT_EQ(std::size(cases), std::size(RQ_KINDS)) << "a kind without a case here";
  for (const Case& c : cases) {
    ASSERT_NE(RQ_KindOf(c.type), nullptr) << c.type;
    EXPECT_EQ(RQ_KindOf(c.type)->side, c.side) << c.type;
    const std::string code = ":" + std::to_string(c.type) + "\n";
    const std::string leading = Render(c.type, true);
    const std::string behind = Render(c.type, false);
    EXPECT_EQ(leading.find("not found" + code), std::string::npos) << c.type << ": " << leading;
    const bool reported = behind.find("RenderVisible not found" + code) != std::string::npos;
    EXPECT_EQ(reported, c.side == RQ_side::helper) << c.type << ": " << behind;
  }
}

}  // namespace
