// The HDR chain drawn for real: the game's ".psh" shaders run as GLSL programs over a scene in a
// floating-point target, and the composition reaches the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_hdr.h"
#include "gfx/g_hdrTuning.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwframework.h"
#include "platform/journal.h"
#include "picture.h"
#include "support/d3d_params.h"
#include "support/settings_hooks.h"
#include "platform/text.h"
#include "platform/video.h"

namespace {

const std::string kShaders = std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common";

class GlHdr : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::d3d::ResetConfiguration();
    plat::d3d::SetProfile(plat::d3d::Profile::Modern());
    plat::video::SetMode(plat::video::Mode::Offscreen);
    errorsBefore_ = plat::d3d::gl::ErrorCount();
    g_hdw_caps = hdw_caps_s{};
    g_hdr_tuning = hdr_tuning_s{0.0f, 0.8f, 1.1f, 0.8f, 0.4f};
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(96, 64);
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
              D3D_OK);
    g_d3d_device = dev_;
    testsupport::HookTestDeviceSettings(&d3d_);
    FileSearch().AddPath(plat::W(kShaders).c_str());
  }
  void TearDown() override {
    HDRScene::DestroyResources();
    FileSearch().RemovePath(plat::W(kShaders).c_str());
    EXPECT_EQ(plat::d3d::gl::ErrorCount(), errorsBefore_) << "GL errors while drawing";
    g_d3d_device = nullptr;
    if (dev_) {
      EXPECT_EQ(dev_->Release(), 0u);
    }
    if (d3d_) d3d_->Release();
    plat::video::SetMode(plat::video::Mode::Null);
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  size_t errorsBefore_ = 0;
};

// A dark scene with a square twice as bright as white, through the whole chain onto the back buffer.
// Creating the chain's resources (which makes new luminance targets) is the caller's first step.
void CreateChain(IDirect3DDevice9* dev) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  back->Release();
  ASSERT_EQ(HDRScene::CreateResources(dev, &desc), S_OK);
}

// Pre-transformed vertices with a colour, drawn through stage 0's diffuse.
struct ColouredVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
void DrawDiffuse(IDirect3DDevice9* dev) {
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
}
// Stage 0 as the chain's copy draws through it.
void DrawTextured(IDirect3DDevice9* dev) {
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}

// Inside the HDR scene: the clear and a bright square drawn twice with additive blending, which is
// switched off again unless `leaveBlending` says otherwise.
void DrawGlowSquare(IDirect3DDevice9* dev, bool leaveBlending) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830, 1.f, 0);
  const ColouredVertex square[] = {{36, 20, 0, 1, 0xFFFFE0A0}, {60, 20, 0, 1, 0xFFFFE0A0},
                                   {36, 44, 0, 1, 0xFFFFE0A0}, {60, 44, 0, 1, 0xFFFFE0A0}};
  DrawDiffuse(dev);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(ColouredVertex)), D3D_OK);
  if (!leaveBlending) dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  DrawTextured(dev);
}

// The glow square's frame: the HDR scene in a Direct3D scene of its own, then the composition.
void DrawGlowFrame(IDirect3DDevice9* dev, bool leaveBlending = false) {
  ASSERT_EQ(HDRScene::RenderScene(dev), S_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  DrawGlowSquare(dev, leaveBlending);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(HDRScene::RenderSceneEnd(dev), S_OK);
  ASSERT_EQ(HDRScene::ComposeFinalImage(dev), S_OK);
}

// After the chain the square is tone-mapped, and the bright pass and bloom spread its light over
// the dark around it.
TEST_F(GlHdr, TheChainTurnsABrightSquareIntoAToneMappedGlow) {
  CreateChain(dev_);
  DrawGlowFrame(dev_);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  const gltest::Picture p = gltest::Capture(back);
  back->Release();
  auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
  const uint32_t centre = p.At(48, 32), corner = p.At(2, 2), beside = p.At(33, 32);
  // Tone-mapped, not clipped flat: the square is bright but keeps its warm tint.
  EXPECT_GT(channel(centre, 16), 200);
  EXPECT_GT(channel(centre, 16), channel(centre, 0));
  // The glow: just beside the square is lighter than the far corner.
  EXPECT_GT(channel(beside, 16), channel(corner, 16) + 8);
  const std::string diff = gltest::CompareWithReference("hdr_glow", p);
  EXPECT_TRUE(diff.empty()) << diff;
}

// The composition also works inside an open scene (a Direct3D scene cannot be begun in one): the
// scene's own end then follows it, and the frame is the same glow.
TEST_F(GlHdr, TheCompositionInsideAnOpenSceneDrawsTheSameGlow) {
  CreateChain(dev_);
  DrawGlowFrame(dev_);  // the luminance targets settle as in the frame of the test above
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.f, 0);  // nothing of this may stay
  // The glow frame once more, the HDR scene inside a plain one, composed before that one ends.
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  ASSERT_EQ(HDRScene::RenderScene(dev_), S_OK);
  DrawGlowSquare(dev_, false);
  ASSERT_EQ(HDRScene::RenderSceneEnd(dev_), S_OK);
  ASSERT_EQ(HDRScene::ComposeFinalImage(dev_), S_OK);
  EXPECT_EQ(dev_->EndScene(), D3D_OK) << "the scene stayed open for its owner to end";
  const gltest::Picture p = gltest::Capture(back);
  back->Release();
  const std::string diff = gltest::CompareWithReference("hdr_glow", p);
  EXPECT_TRUE(diff.empty()) << diff;
}

// The blur clamps at the picture's edges: a bright bar along the top lights the rows under it and
// leaves the bottom rows as dark as the far corners (a wrapping blur carried its light over to
// them). The bloom, an eighth of the size, is stretched back smoothly: no steps of eight pixels.
TEST_F(GlHdr, TheBloomStaysAwayFromTheOppositeEdgeAndHasNoBlocks) {
  CreateChain(dev_);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  const V bar[] = {{24, 0, 0, 1, 0xFFFFFFFF}, {72, 0, 0, 1, 0xFFFFFFFF}, {24, 8, 0, 1, 0xFFFFFFFF},
                   {72, 8, 0, 1, 0xFFFFFFFF}};
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(HDRScene::RenderScene(dev_), S_OK);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101010, 1.f, 0);
    DrawDiffuse(dev_);
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bar, sizeof(V)), D3D_OK);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    DrawTextured(dev_);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    ASSERT_EQ(HDRScene::RenderSceneEnd(dev_), S_OK);
    ASSERT_EQ(HDRScene::ComposeFinalImage(dev_), S_OK);
  }
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  const gltest::Picture p = gltest::Capture(back);
  back->Release();
  auto green = [&](unsigned x, unsigned y) { return int(p.At(x, y) >> 8 & 0xFF); };
  EXPECT_GT(green(48, 14), green(2, 63) + 8) << "the glow under the bar";
  EXPECT_LE(std::abs(green(48, 63) - green(2, 63)), 1) << "the bottom row under the bar is lit by the wrap";
  // Down the glow under the bar, each row a little darker than the one above: no flat steps.
  for (unsigned y = 16; y < 22; ++y) EXPECT_GT(green(48, y), green(48, y + 1)) << y;
}

// The luminance targets keep their contents from frame to frame: with the scene's additive blending
// still on at the composition, each frame's measured average would add onto the last ones' and the
// tone mapping would wash the frames after the first out to white. Every frame is the glow.
TEST_F(GlHdr, BlendingLeftOnByTheSceneDoesNotPileUpOverFrames) {
  CreateChain(dev_);
  for (int frame = 0; frame < 4; ++frame) {
    DrawGlowFrame(dev_, true);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const gltest::Picture p = gltest::Capture(back);
    back->Release();
    const std::string diff = gltest::CompareWithReference("hdr_glow", p);
    EXPECT_TRUE(diff.empty()) << "frame " << frame << ": " << diff;
  }
}

// The scene target draws with the depth test as the back buffer does: a quad drawn first in front
// stays in front of one drawn after it behind, in every frame, though the composition in between
// switches the test off for its own passes.
TEST_F(GlHdr, TheSceneKeepsItsDepthTest) {
  CreateChain(dev_);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  const V nearQuad[] = {{30, 16, 0.2f, 1, 0xFFFF2020}, {66, 16, 0.2f, 1, 0xFFFF2020}, {30, 48, 0.2f, 1, 0xFFFF2020},
                        {66, 48, 0.2f, 1, 0xFFFF2020}};
  const V farQuad[] = {{10, 8, 0.8f, 1, 0xFF20FF20}, {86, 8, 0.8f, 1, 0xFF20FF20}, {10, 56, 0.8f, 1, 0xFF20FF20},
                       {86, 56, 0.8f, 1, 0xFF20FF20}};
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(HDRScene::RenderScene(dev_), S_OK);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    DrawDiffuse(dev_);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearQuad, sizeof(V)), D3D_OK);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farQuad, sizeof(V)), D3D_OK);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    ASSERT_EQ(HDRScene::RenderSceneEnd(dev_), S_OK);
    ASSERT_EQ(HDRScene::ComposeFinalImage(dev_), S_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const gltest::Picture p = gltest::Capture(back);
    back->Release();
    const uint32_t inFront = p.At(48, 32), behind = p.At(16, 32);
    EXPECT_GT(int(inFront >> 16 & 0xFF), int(inFront >> 8 & 0xFF)) << "frame " << frame << std::hex << ": 0x" << inFront;
    EXPECT_GT(int(behind >> 8 & 0xFF), int(behind >> 16 & 0xFF)) << "frame " << frame << std::hex << ": 0x" << behind;
  }
}

// The same frame on the null back end: nothing is drawn, and the journal (resources, render
// targets, shaders, constants, quads) is the one the drawing back end left.
TEST_F(GlHdr, TheGlowFrameKeepsItsJournalOnTheNullBackEnd) {
  std::vector<std::string> journals[2];
  for (int headless = 0; headless < 2; ++headless) {
    if (headless) {
      HDRScene::DestroyResources();
      EXPECT_EQ(dev_->Release(), 0u);
      plat::video::SetMode(plat::video::Mode::Null);
      D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(96, 64);
      ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
                D3D_OK);
      g_d3d_device = dev_;
    }
    const size_t drawsBefore = plat::d3d::gl::DrawCallsIssued();
    plat::JournalEnable(true);
    plat::JournalClear();
    CreateChain(dev_);
    DrawGlowFrame(dev_);
    journals[headless] = plat::JournalEntries();
    plat::JournalEnable(false);
    if (headless) {
      EXPECT_EQ(plat::d3d::gl::DrawCallsIssued(), drawsBefore);
    }
  }
  EXPECT_EQ(journals[1], journals[0]);
  EXPECT_NE(std::find(journals[1].begin(), journals[1].end(), "hdr:ComposeFinalImage"), journals[1].end());
}

}  // namespace
