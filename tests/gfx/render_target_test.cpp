// Render targets and the frame render: target kinds in their order, the present target's fades,
// GUI, statistics line and present, the target contexts, and the 2D set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "gfx/g_hdwcaps.h"
#include "platform/dxut/dxut_gui.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderTarget.h"
#include "support/mesh_scene_fixture.h"
#include "support/pipeline_fixture.h"
#include "app/shell/app_callbacks.h"
#include "app/shell/app_main.h"

namespace {

namespace d3d = plat::d3d;
using pltest::AddParticle;
using Strings = std::vector<std::string>;

// Fixture for a frame with one unsorted layer "scene" holding one particle, and an order "main"
// that renders that layer. Any target bound to "main" therefore journals one "prt:Render 1" each
// time it draws.
class RenderTarget : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    g_renderLayerList.LayerInsert("scene", RQ_SORT_NONE);
    g_render.orders.OrderListAdd("main");
    g_render.ActiveOrder()->OrderInsert("scene", 0, 1, 0);
    AddParticle(g_renderLayerList.FindLayer("scene"), 1);
  }
  // Builds a zeroed target of the given kind. The order is looked up by name; with no name the
  // order stays null, which one test uses for a target that draws nothing.
  static G_render_target_s Target(int32_t kind, const char* order = nullptr) {
    G_render_target_s t{};
    t.kind = kind;
    t.order = order ? g_render.orders.FindOrder(order) : nullptr;
    return t;
  }
  // TargetAdd reports success with 1; it returns 0 for a null target, as the context test checks
  // at its end.
  static void Add(const G_render_target_s& t) { ASSERT_EQ(g_render.TargetAdd(&t), 1); }
  // Keeps the fade quads from the recorded draws: only calls made through DrawPrimitiveUP that the
  // device did not mark as internal.
  static std::vector<d3d::DrawCall> FadeDraws() {
    std::vector<d3d::DrawCall> out;
    for (const d3d::DrawCall& c : d3d::DrawCalls(g_d3d_device))
      if (c.method == "DrawPrimitiveUP" && !c.internal) out.push_back(c);
    return out;
  }
  // Reads the recorded vertex bytes back as fade vertices. The count is the byte size divided by
  // the struct size, so bytes left over at the end are dropped.
  static std::vector<G_fade_vertex_s> Vertices(const d3d::DrawCall& c) {
    std::vector<G_fade_vertex_s> v(c.vertices.size() / sizeof(G_fade_vertex_s));
    std::memcpy(v.data(), c.vertices.data(), v.size() * sizeof(G_fade_vertex_s));
    return v;
  }
};

TEST_F(RenderTarget, ALockedAndAPresentTargetWithAFade) {
  rqtest::TestEffect fx;
  ASSERT_TRUE(fx.Make(g_d3d_device, rqtest::kMeshEffect));
  std::unique_ptr<CMaterialEffect> binding(fx.Bind());
  CMeshMaterial override;
  override.effect = binding.get();
  CMeshMaterial* material = &override;
  G_render_target_s normal = Target(RT_normal, "main");
  G_render_target_s locked = Target(RT_locked, "main");
  // Both targets get the same override material and the flag. In the expected journal only the
  // locked target's block has "d3dx:Effect.SetTechnique Main"; the normal target ignores the
  // override.
  for (G_render_target_s* t : {&normal, &locked}) {
    t->ctx.use_shadow_mesh = 1;  // a pass whose override material's technique a locked target selects
    t->ctx.materialEx = material;
  }
  Add(normal);
  Add(locked);
  Add(Target(RT_present));
  // Fade 0 has alpha 0.5 and a rectangle at (10, 20) of 100 by 50, with zero colours, which gives
  // black. The corners checked below trace these numbers.
  g_render.fades[0] = G_fade_s{0.5f, 10.0f, 20.0f, 100.0f, 50.0f, 0, 0, 0, 0};
  Mark();
  Frame();
  const Strings expected = {
      "gfx:Render",
      // normal target
      "d3d:SetRenderState 52 0x0", "prt:Render 1",
      // locked target
      "d3d:SetRenderState 52 0x0", "d3dx:Effect.SetTechnique Main", "prt:Render 1",
      // present target: fade 0
      "d3d:BeginScene", "d3d:SetViewport 0 0 640 480", "d3d:SetTransform 3", "d3d:SetTransform 2",
      "d3d:CreateStateBlock all", "d3d:SetRenderState 27 0x1", "d3d:SetRenderState 19 0x5",
      "d3d:SetRenderState 20 0x6", "d3d:SetRenderState 15 0x0", "d3d:SetTextureStageState 0 1 0x3",
      "d3d:SetTextureStageState 0 3 0x0", "d3d:SetTextureStageState 0 4 0x2", "d3d:SetTextureStageState 0 5 0x0",
      "d3d:SetVertexShader null", "d3d:SetPixelShader null", "d3d:SetRenderState 7 0x0", "d3d:SetFVF 0x144",
      "d3d:DrawPrimitiveUP 6 2 28", "d3d:StateBlock.Apply all", "d3d:Destroy state-block all", "d3d:EndScene",
      // GUI (a scene of its own, no dialogs), fade 1 (not set), present, cursor cache
      "gui:OnRender", "d3d:BeginScene", "d3d:EndScene", "d3d:Present", "gui:CursorTextureReset"};
  // The journal is filtered to these prefixes, so only these kinds of entries are compared, in the
  // order the frame made them.
  EXPECT_EQ(Journal({"gfx:", "prt:", "d3dx:Effect.SetTechnique", "gui:", "d3d:BeginScene", "d3d:EndScene", "d3d:Set", "d3d:Draw",
                     "d3d:CreateStateBlock", "d3d:StateBlock", "d3d:Destroy state-block", "d3d:Present"}),
            expected);

  const auto draws = FadeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].fvf, G_FADE_FVF);
  EXPECT_EQ(draws[0].stride, 28u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLEFAN);
  const auto v = Vertices(draws[0]);
  ASSERT_EQ(v.size(), 4u);
  // A triangle fan from the top-left corner: x runs from 10 to 10 + 100 = 110, and y from 20 to 20
  // + 50 = 70.
  const float corners[4][2] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, corners[i][0]) << i;
    EXPECT_EQ(v[i].y, corners[i][1]) << i;
    EXPECT_EQ(v[i].z, 0.5f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].color, 0x7F000000u) << i;  // black at 50 percent: 127
  }
  // The stored colours took the alpha.
  EXPECT_EQ(g_render.fades[0].BottomLeftColor, 0x7F000000u);
}

// Each case sets fade 1 and renders it on its own. Alpha 2.0 clamps to 1 and gives 0xFF. Alpha 0
// or below draws nothing. Alpha 0.004 gives 0.004 * 255 = 1.02, which truncates to 0x01. The
// colour's RGB is kept in every case.
TEST_F(RenderTarget, FadeAlphaClampsAndNoAlphaDrawsNothingAndTheDeviceStateComesBack) {
  IDirect3DDevice9* dev = g_d3d_device;
  const size_t heldBefore = d3d::LiveDefaultPoolResources(dev);
  // These values differ from what the fade sets, so the checks after the loop can see that the
  // earlier state was put back.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetFVF(D3DFVF_XYZ);
  struct Case {
    float alpha;
    size_t draws;
    DWORD colour;
  } cases[] = {{2.0f, 1, 0xFF123456u}, {1.0f, 1, 0xFF123456u}, {0.0f, 0, 0}, {-1.0f, 0, 0}, {0.004f, 1, 0x01123456u}};
  for (const Case& c : cases) {
    d3d::ClearDrawCalls(dev);
    // Index 1 is used so that a fade slot other than 0 is covered. The rectangle is 8 by 8 at the
    // origin.
    g_render.fades[1] = G_fade_s{c.alpha, 0, 0, 8, 8, 0x00123456u, 0x00123456u, 0x00123456u, 0x00123456u};
    g_render.RenderFadeScreen(1);
    const auto draws = FadeDraws();
    ASSERT_EQ(draws.size(), c.draws) << c.alpha;
    if (c.draws) {
      // All four colours are equal here, so checking one corner is enough to see the alpha that
      // was applied.
      EXPECT_EQ(Vertices(draws[0])[2].color, c.colour) << c.alpha;
    }
  }
  DWORD v = 0;
  dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  dev->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, DWORD(TRUE));
  dev->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));
  dev->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  dev->GetFVF(&v);
  EXPECT_EQ(v, DWORD(D3DFVF_XYZ));
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), heldBefore);  // the fade's own state block is gone
  EXPECT_FALSE(d3d::InScene(dev));
}

// The fade's BeginScene fails on the first frame. The fade is skipped, but Present still runs; the
// second frame shows the failure held for one frame only.
TEST_F(RenderTarget, AFailingBeginSceneSkipsTheFadeButTheFrameIsPresented) {
  Add(Target(RT_present));
  g_render.fades[0].alpha = 1.0f;
  d3d::ForceResult("BeginScene", E_FAIL, 1);
  Frame();
  EXPECT_TRUE(FadeDraws().empty());
  EXPECT_EQ(Journal({"d3d:Present", "d3d:Draw"}), (Strings{"d3d:Present"}));
  // The next frame draws it.
  Frame();
  EXPECT_EQ(FadeDraws().size(), 1u);
}

// The present target reads its value through a pointer on each frame. At 0.9 no text is drawn; at
// 1.0 the line is drawn in a scene of its own, after the GUI's scene and before Present.
TEST_F(RenderTarget, TheStatisticsLineIsDrawnWhenTheTargetsValueIsOneOrMore) {
  float show = 0.9f;
  G_render_target_s present = Target(RT_present);
  present.ctx.present_hidden_scr = &show;
  Add(present);
  Frame();
  EXPECT_EQ(Journal({"text:"}), Strings{});
  show = 1.0f;
  Mark();
  Frame();
  EXPECT_EQ(Journal({"gfx:", "gui:", "text:", "d3d:BeginScene", "d3d:EndScene", "d3d:SetViewport",
                     "d3d:SetRenderState", "d3d:Present"}),
            (Strings{"gfx:Render", "gui:OnRender", "d3d:BeginScene", "d3d:EndScene", "d3d:BeginScene",
                     "d3d:SetViewport 0 0 640 480",
                     "d3d:SetRenderState 137 0x0", "text:DrawTextLine 384 0", "d3d:EndScene", "d3d:Present",
                     "gui:CursorTextureReset"}));
}

// Three frames with a normal target, a present target and a locked target that has no order. Each
// frame renders the particle once and presents once, and the frame counter rises by exactly 3.
TEST_F(RenderTarget, EveryTurnRendersTheTargetsInTheirOrderAndPresentsOnce) {
  Add(Target(RT_normal, "main"));
  Add(Target(RT_present));
  Add(Target(RT_locked));  // no order: draws nothing
  const DWORD counter = g_frame_counter;
  for (int turn = 0; turn < 3; ++turn) {
    Mark();
    Frame();
    EXPECT_EQ(Journal({"dxut:RenderFrame", "gfx:", "prt:", "d3d:Present"}),
              (Strings{"dxut:RenderFrame", "gfx:Render", "prt:Render 1", "d3d:Present"}))
        << turn;
  }
  EXPECT_EQ(g_frame_counter, counter + 3);
  EXPECT_EQ(d3d::PresentCount(g_d3d_device), 3u);
  // The last target's context stays the current one after the frame.
  EXPECT_EQ(g_renderer.ctx, &g_render.targets[2].ctx);
}

// Two frames with no present target and an RT_map target. Each frame logs the same two error lines
// for kind 3, while the normal target still renders. Nothing is presented.
TEST_F(RenderTarget, AFrameWithoutAPresentTargetIsNotPresentedAndUnsupportedKindsAreLoggedEachFrame) {
  Add(Target(RT_normal, "main"));
  Add(Target(RT_map, "main"));
  for (int frame = 0; frame < 2; ++frame) {
    log_.Mark();
    Frame();
    EXPECT_EQ(log_.Text(),
              "eRR:l:223 f:G_CRender::Render file:.\\gs_renderTarget \n"
              "eRR:Render Target kind 3 not supported!\n");
  }
  EXPECT_EQ(d3d::PresentCount(g_d3d_device), 0u);
  EXPECT_EQ(Journal({"prt:"}), (Strings{"prt:Render 1", "prt:Render 1"}));
}

// After a frame the current context points into the target array. Adding 40 more targets grows it
// to 42, and the pointer follows the array's new place with its values intact. TargetClear empties
// the array and returns 1, but the context keeps the last target's values, so an order rendered
// directly still draws.
TEST_F(RenderTarget, TheCurrentContextSurvivesTargetGrowthAndTargetClear) {
  Add(Target(RT_normal, "main"));
  G_render_target_s last = Target(RT_normal, "main");
  last.ctx.active_light = 2;
  last.ctx.clrs_locked = 1;
  Add(last);
  Frame();
  ASSERT_EQ(g_renderer.ctx, &g_render.targets[1].ctx);
  // Adding targets moves the block; the current context moves with it.
  for (int i = 0; i < 40; ++i) Add(Target(RT_normal));
  EXPECT_EQ(g_render.TargetCount(), 42);
  EXPECT_EQ(g_renderer.ctx, &g_render.targets[1].ctx);
  EXPECT_EQ(g_renderer.ctx->active_light, 2);
  // Without targets the last context is still what an immediate render draws with.
  EXPECT_EQ(g_render.TargetClear(), 1);
  EXPECT_EQ(g_render.TargetCount(), 0);
  ASSERT_NE(g_renderer.ctx, nullptr);
  EXPECT_EQ(g_renderer.ctx->active_light, 2);
  EXPECT_EQ(g_renderer.ctx->clrs_locked, 1);
  Mark();
  g_render.ActiveOrder()->OrderRender(1);
  EXPECT_EQ(Journal({"prt:"}), (Strings{"prt:Render 1"}));
  EXPECT_EQ(g_render.TargetAdd(nullptr), 0);
}

TEST_F(RenderTarget, TheTwoDimensionalSetUpCoversTheBackBuffer) {
  // Kept to prove that the 2D set-up leaves the view-projection product alone.
  D3DXMATRIX viewProj = g_renderer.view_proj;
  g_hdw_caps.screen_x = 320;
  g_hdw_caps.screen_y = 200;
  G_Set2DProjection();
  D3DVIEWPORT9 vp{};
  g_d3d_device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 320u);
  EXPECT_EQ(vp.Height, 200u);
  EXPECT_EQ(vp.MinZ, 0.0f);
  EXPECT_EQ(vp.MaxZ, 1.0f);
  D3DXMATRIX proj, view, device;
  // The expected matrices: an orthographic box over x 0 to 320, y 0 to 200 and z 1 to 200, seen
  // from (0, 0, -100) toward the origin. They are compared byte for byte with memcmp, so they must
  // match bit for bit.
  D3DXMatrixOrthoOffCenterLH(&proj, 0, 320, 0, 200, 1, 200);
  const D3DXVECTOR3 eye(0, 0, -100), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  EXPECT_EQ(std::memcmp(&g_renderer.projection, &proj, sizeof proj), 0);
  EXPECT_EQ(std::memcmp(&g_renderer.view, &view, sizeof view), 0);
  g_d3d_device->GetTransform(D3DTS_PROJECTION, &device);
  EXPECT_EQ(std::memcmp(&device, &proj, sizeof proj), 0);
  g_d3d_device->GetTransform(D3DTS_VIEW, &device);
  EXPECT_EQ(std::memcmp(&device, &view, sizeof view), 0);
  // The view-projection product is left as it was.
  EXPECT_EQ(std::memcmp(&g_renderer.view_proj, &viewProj, sizeof viewProj), 0);
  // Before any capability read the back buffer gives the size.
  g_hdw_caps.screen_x = 0;
  g_hdw_caps.screen_y = 0;
  G_Set2DProjection();
  g_d3d_device->GetViewport(&vp);
  // With both capability sizes zero, the viewport takes the 640 by 480 back buffer.
  EXPECT_EQ(vp.Width, 640u);
  EXPECT_EQ(vp.Height, 480u);
}

TEST_F(RenderTarget, TheFadeKeepsTheDeviceStateInTheGuisBlockWhenTheGuiHasOne) {
  // The GUI's resources made while the device is up have their full-state block at once.
  CDXUTDialogResourceManager* gui = DXUTGetGlobalDialogResourceManager();
  // The GUI's full-state block must exist for this path; without it the fade makes and destroys
  // its own block, as the first test's journal shows.
  ASSERT_NE(gui->m_pStateBlock, nullptr);
  g_render.fades[0].alpha = 0.25f;
  Mark();
  g_render.RenderFadeScreen(0);
  // With the GUI's block, the fade only captures and applies it. No block is created or destroyed.
  EXPECT_EQ(Journal({"d3d:StateBlock", "d3d:CreateStateBlock", "d3d:Destroy", "d3d:Draw"}),
            (Strings{"d3d:StateBlock.Capture all", "d3d:DrawPrimitiveUP 6 2 28", "d3d:StateBlock.Apply all"}));
  // Removes the global manager so that later tests start without a GUI state block.
  DXUTDeleteGlobalDialogResourceManager();
}

// Maps script texts to target kinds. "shadow_map" gives RT_map, "present_locked" gives RT_present,
// and "locked_normal", "other" and null each give RT_normal.
TEST(RenderTargetKind, ScriptTextsNameTheKinds) {
  const struct {
    const char* text;
    int32_t kind;
  } cases[] = {{"normal", RT_normal}, {"present", RT_present}, {"locked", RT_locked},   {"map", RT_map},
               {"shadow_map", RT_map}, {"locked_normal", RT_normal}, {"other", RT_normal}, {nullptr, RT_normal},
               {"present_locked", RT_present}};
  for (const auto& c : cases) EXPECT_EQ(G_RenderTargetKindFromText(c.text), c.kind) << (c.text ? c.text : "(none)");
}

}  // namespace
