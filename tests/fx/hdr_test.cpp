// The HDR chain over the headless device: format check, resources, one frame's chain of targets
// and passes with the constants it sends, the plain fallback, failures and a device reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "fx/fx_fixture.h"
#include "gfx/g_hdr.h"
#include "gfx/g_hdrTuning.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwframework.h"
#include "gfx/g_hdwset.h"
#include "support/d3d_params.h"
#include "support/settings_hooks.h"
#include "support/mf_writer.h"
#include "app/shell/app_callbacks.h"
#include "platform/text.h"

namespace {

using Strings = std::vector<std::string>;

// The directory with FinalPass.psh, Luminance.psh and PostProcessing.psh. SetUp adds it to the
// file search so CreateResources finds the shaders.
const std::string kShaders = std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common";

// Resets the hardware caps and HDR tuning for every test and records each search path it adds in
// paths_ so teardown can take it out again. Teardown destroys the HDR resources and requires that
// no default-pool resource is left on the device.
class Hdr : public fxtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    g_hdw_caps = hdw_caps_s{};
    // The frame test's expected constants come from these values: the 0.8 threshold, the 1.1
    // exposure, the 0.4 Gaussian multiplier and the 0.8 deviation.
    g_hdr_tuning = hdr_tuning_s{0.0f, 0.8f, 1.1f, 0.8f, 0.4f};
    testsupport::HookTestDeviceSettings(&d3d_);
    Search(kShaders);
    // Cleared after the search setup so each test sees only the constant writes it causes.
    plat::d3dx::ClearConstantWrites();
  }
  void TearDown() override {
    // Destroyed before the default-pool count, so the count shows only what the chain failed to
    // free.
    HDRScene::DestroyResources();
    for (const std::string& p : paths_) FileSearch().RemovePath(plat::W(p).c_str());
    // dev_ can be null here when UseProfile could not create a Direct3D object.
    if (dev_) {
      EXPECT_EQ(plat::d3d::LiveDefaultPoolResources(dev_), 0u) << "the chain left something behind";
    }
    DeviceTest::TearDown();
  }
  void Search(const std::string& path) {
    FileSearch().AddPath(plat::W(path).c_str());
    paths_.push_back(path);
  }
  // Removes every path this fixture added, so the next CreateResources sees only what the test
  // searches next. The tests use it to make the shaders unreachable.
  void Unsearch() {
    for (const std::string& p : paths_) FileSearch().RemovePath(plat::W(p).c_str());
    paths_.clear();
  }
  // GetBackBuffer adds a reference, and Release gives it back. The tests pass the description to
  // CreateResources, sometimes with changed sizes.
  D3DSURFACE_DESC BackBuffer() {
    IDirect3DSurface9* bb = nullptr;
    dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC d{};
    bb->GetDesc(&d);
    bb->Release();
    return d;
  }
  // One frame as the queue runs it: the HDR scene begin, the script's scene, the end, the composition.
  void Frame() {
    HDRScene::RenderScene(dev_);
    // The empty scene pair stands for the script's scene, drawn into whatever target RenderScene
    // set.
    dev_->BeginScene();
    dev_->EndScene();
    HDRScene::RenderSceneEnd(dev_);
    HDRScene::ComposeFinalImage(dev_);
  }
  // Returns the values of the nth matching write, counting from 0. The post-decrement runs only
  // for writes whose entry and constant both match, so nth 4 is the fifth match. With fewer
  // matches it records a failure and returns an empty vector.
  std::vector<float> Written(const std::string& entry, const std::string& constant, int nth = 0) {
    for (const auto& w : plat::d3dx::ConstantWrites())
      if (w.entry == entry && w.constant == constant && nth-- == 0) return w.values;
    ADD_FAILURE() << entry << " " << constant << " not written";
    return {};
  }
  // The sizes must be equal before the per-element 1e-6 check. The ASSERT returns from Near only,
  // not from the test.
  static void Near(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << "[" << i << "]";
  }

  std::vector<std::string> paths_;
};

TEST_F(Hdr, FormatCheckFollowsTheDeviceCapabilities) {
  struct Case {
    const char* name;
    plat::d3d::Profile profile;
    bool support, cubemap;
    const char* line;
  };
  // The modern profile lowered to pixel shader 1.4, which is expected to fail both checks.
  plat::d3d::Profile ps14 = plat::d3d::Profile::Modern();
  ps14.pixelShaderVersion = D3DPS_VERSION(1, 4);
  plat::d3d::Profile noCube = plat::d3d::Profile::Modern();
  // Rejects the two float formats as cube textures only, so plain HDR support stays and only the
  // cube-map flag drops.
  noCube.formatRules.push_back({D3DFMT_A16B16G16R16F, D3DRTYPE_CUBETEXTURE, 0, D3DERR_NOTAVAILABLE});
  noCube.formatRules.push_back({D3DFMT_A32B32G32R32F, D3DRTYPE_CUBETEXTURE, 0, D3DERR_NOTAVAILABLE});
  const Case cases[] = {
      {"modern", plat::d3d::Profile::Modern(), true, true, nullptr},
      {"ps 1.4", ps14, false, false, nullptr},
      {"sm2 without float blending", plat::d3d::Profile::ShaderModel2(), false, false, "no FP texture blending"},
      {"no float cube textures", noCube, true, false, nullptr},
  };
  for (const Case& c : cases) {
    UseProfile(c.profile);
    // Makes the framework hand out the Direct3D object that UseProfile has just created.
    G_HdwFramework().GetD3DObject = [this] { return d3d_; };
    D3DCAPS9 caps{};
    dev_->GetDeviceCaps(&caps);
    // 7 is neither 0 nor 1, so each flag must be written for the checks below to pass.
    g_hdw_caps.hdr_support = g_hdw_caps.hdr_cubemap = 7;
    log_.Mark();
    EXPECT_EQ(HDRScene::CheckHdrSupport(&caps, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8), c.support) << c.name;
    EXPECT_EQ(g_hdw_caps.hdr_support, c.support ? 1 : 0) << c.name;
    EXPECT_EQ(g_hdw_caps.hdr_cubemap, c.cubemap ? 1 : 0) << c.name;
    if (c.line) {
      EXPECT_TRUE(log_.Contains(c.line)) << c.name;
    }
  }
}

// CreateResources sizes its textures from the description passed in, not from the real back
// buffer. That is why only Width and Height are changed.
TEST_F(Hdr, ResourcesTakeTheBackBufferSizes) {
  struct Case {
    UINT w, h;
    Strings textures;
  };
  // Creation order: a full-size X8R8G8B8 texture, the full-size HDR target, six luminance targets
  // from 1x1 to 243x243 in powers of three, a half-size target, then three at an eighth. For
  // 1366x768 that gives 683x384 and 170x96, since 1366/8 = 170.75 rounds down.
  const Case cases[] = {
      {1024, 768, {"1024x768 X8R8G8B8", "1024x768 A16B16G16R16F", "1x1 G16R16F", "3x3 G16R16F", "9x9 G16R16F",
                   "27x27 G16R16F", "81x81 G16R16F", "243x243 G16R16F", "512x384 A16B16G16R16F",
                   "128x96 A16B16G16R16F", "128x96 A16B16G16R16F", "128x96 A16B16G16R16F"}},
      {1366, 768, {"1366x768 X8R8G8B8", "1366x768 A16B16G16R16F", "1x1 G16R16F", "3x3 G16R16F", "9x9 G16R16F",
                   "27x27 G16R16F", "81x81 G16R16F", "243x243 G16R16F", "683x384 A16B16G16R16F",
                   "170x96 A16B16G16R16F", "170x96 A16B16G16R16F", "170x96 A16B16G16R16F"}},
  };
  for (const Case& c : cases) {
    D3DSURFACE_DESC desc = BackBuffer();
    desc.Width = c.w;
    desc.Height = c.h;
    Mark();
    log_.Mark();
    ASSERT_EQ(HDRScene::CreateResources(dev_, &desc), S_OK);
    EXPECT_TRUE(HDRScene::ResourcesReady());
    Strings got;
    // Entries begin with "d3d:CreateTexture ", which is 18 characters. The text up to " pool=" is
    // the size and format, and the next loop drops the D3DFMT_ prefix, so "1024x768
    // D3DFMT_X8R8G8B8" becomes "1024x768 X8R8G8B8".
    for (const std::string& s : Journal("d3d:CreateTexture ")) got.push_back(s.substr(18, s.find(" pool=") - 18));
    for (std::string& s : got) s.erase(s.find("D3DFMT_"), 7);
    EXPECT_EQ(got, c.textures);
    EXPECT_TRUE(log_.Contains("HDRScene::CreateResources() - Texture Created " + std::to_string(c.w) + "x" +
                              std::to_string(c.h)));
    EXPECT_EQ(g_hdr_texture_format, D3DFMT_A16B16G16R16F);
    EXPECT_EQ(Journal("d3d:CreatePixelShader").size(), 8u);
    HDRScene::DestroyResources();
    EXPECT_FALSE(HDRScene::ResourcesReady());
  }
}

TEST_F(Hdr, OneFrameRunsTheChainOfTargetsAndPassesWithItsConstants) {
  // At 1024x768 every expected size is exact: the half size is 512x384 and the eighth 128x96.
  UseProfile(plat::d3d::Profile::Modern(), 1024, 768);
  G_HdwFramework().GetD3DObject = [this] { return d3d_; };
  D3DSURFACE_DESC desc = BackBuffer();
  ASSERT_EQ(HDRScene::CreateResources(dev_, &desc), S_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  // Taken before the frame to show that the chain gives back every reference it takes on the back
  // buffer.
  const ULONG bbRefs = plat::d3d::RefCount(backBuffer);
  plat::d3dx::ClearConstantWrites();
  // The constant log and the journal both start here, so the setup calls are not counted.
  Mark();
  Frame();

  // The scene went into the HDR texture; the composition ran in a scene of its own, after it.
  Strings order;
  // Keeps only scene brackets, perf events, hdr: markers and stage-0 texture bindings. Bindings
  // are cut at " pool" and lose D3DFMT_, so they read like the sizes in the resource test.
  for (const std::string& s : Journal())
    if (s.rfind("d3d:SetTexture 0 ", 0) == 0 || s == "d3d:BeginScene" || s == "d3d:EndScene" ||
        s.rfind("d3d:PerfBeginEvent", 0) == 0 || s.rfind("hdr:", 0) == 0)
      order.push_back(s.rfind("d3d:SetTexture 0 ", 0) == 0 ? s.substr(0, s.find(" pool")) : s);
  for (std::string& s : order)
    if (s.find("D3DFMT_") != std::string::npos) s.erase(s.find("D3DFMT_"), 7);
  // Luminance reads the scene, then each luminance target from 243 down to 3. Post-processing
  // reads the scene, the half-size target and two eighth-size targets. The composition binds the
  // scene, unbinds stage 0 and then binds the full-size X8R8G8B8 texture for the copy.
  const Strings expected = {
      "hdr:RenderScene", "d3d:BeginScene", "d3d:EndScene", "hdr:RenderSceneEnd", "hdr:ComposeFinalImage",
      "d3d:BeginScene", "d3d:PerfBeginEvent Luminance Rendering",
      "d3d:SetTexture 0 texture 1024x768 A16B16G16R16F",  // grey-scale downsample of the scene
      "d3d:SetTexture 0 texture 243x243 G16R16F", "d3d:SetTexture 0 texture 81x81 G16R16F",
      "d3d:SetTexture 0 texture 27x27 G16R16F", "d3d:SetTexture 0 texture 9x9 G16R16F",
      "d3d:SetTexture 0 texture 3x3 G16R16F", "d3d:PerfBeginEvent Post-Processing Rendering",
      "d3d:SetTexture 0 texture 1024x768 A16B16G16R16F",  // bright pass
      "d3d:SetTexture 0 texture 512x384 A16B16G16R16F",   // downsample
      "d3d:SetTexture 0 texture 128x96 A16B16G16R16F",    // horizontal bloom
      "d3d:SetTexture 0 texture 128x96 A16B16G16R16F",    // vertical bloom
      "d3d:PerfBeginEvent Final Image Composition", "d3d:SetTexture 0 texture 1024x768 A16B16G16R16F",
      "d3d:SetTexture 0 null", "d3d:SetTexture 0 texture 1024x768 X8R8G8B8",  // the copy onto the back buffer
      "d3d:EndScene"};
  EXPECT_EQ(order, expected);
  // Each pass draws one quad. The first draw is a triangle strip (type 5) of two triangles with a
  // 24-byte stride, matching FVF 0x104, a transformed position plus one texture coordinate, which
  // is set before every draw.
  EXPECT_EQ(Journal("d3d:DrawPrimitiveUP").size(), 12u);
  EXPECT_EQ(Journal("d3d:DrawPrimitiveUP")[0], "d3d:DrawPrimitiveUP 5 2 24");
  EXPECT_EQ(Journal("d3d:SetFVF"), Strings(12, "d3d:SetFVF 0x104"));

  // The passes in order, by the constants each set.
  Strings passes;
  // Constant writes in the order they happened, as entry point and constant name.
  for (const auto& w : plat::d3dx::ConstantWrites()) passes.push_back(w.entry + " " + w.constant);
  // One grey-scale pass, then five luminance downsamples from 243 to 3, each writing tcDSOffsets.
  Strings wantPasses = {"GreyScaleDownSample tcLumOffsets"};
  for (int i = 0; i < 5; ++i) wantPasses.push_back("DownSample tcDSOffsets");
  for (const char* p : {"BrightPass fBrightPassThreshold", "BrightPass tcDownSampleOffsets",
                        "DownSample tcDownSampleOffsets", "HorizontalBlur HBloomWeights",
                        "HorizontalBlur HBloomOffsets", "VerticalBlur VBloomWeights", "VerticalBlur VBloomOffsets",
                        "main g_rcp_bloom_tex_w", "main g_rcp_bloom_tex_h", "main fExposure", "main fGaussianScalar"})
    wantPasses.push_back(p);
  EXPECT_EQ(passes, wantPasses);

  // The constants the chain computes.
  const float dx = 0.5f / 1024.0f, dy = 0.5f / 768.0f;
  const std::vector<float> fourTaps = {-dx, dy, 0, 0, dx, dy, 0, 0, -dx, -dy, 0, 0, dx, -dy, 0, 0};
  Near(Written("GreyScaleDownSample", "tcLumOffsets"), fourTaps, "tcLumOffsets");
  Near(Written("BrightPass", "tcDownSampleOffsets"), fourTaps, "bright taps");
  // A 3x3 downsample has nine taps of four floats, hence 36. The taps step by one texel of the
  // source, so the first is -1/243 in both axes. The second tap keeps x and moves y to 0.
  std::vector<float> ds = Written("DownSample", "tcDSOffsets");  // first: from the 243 texture
  ASSERT_EQ(ds.size(), 36u);
  EXPECT_FLOAT_EQ(ds[0], -1.0f / 243.0f);
  EXPECT_FLOAT_EQ(ds[1], -1.0f / 243.0f);
  EXPECT_FLOAT_EQ(ds[4], -1.0f / 243.0f) << "x outer, y inner";
  EXPECT_FLOAT_EQ(ds[5], 0.0f);
  // nth 4 is the fifth tcDSOffsets write, which reads the 3x3 target, so one texel is 1/3.
  EXPECT_FLOAT_EQ(Written("DownSample", "tcDSOffsets", 4)[0], -1.0f / 3.0f) << "the last pass reads the 3x3 texture";
  EXPECT_EQ(Written("BrightPass", "fBrightPassThreshold"), std::vector<float>{0.8f});
  // A 4x4 grid at -1.5, -0.5, 0.5 and 1.5 texels of 128x96, four floats per tap, hence 64. y
  // changes between neighbouring taps, and the last tap starts at float 60 with x = 1.5/128.
  std::vector<float> down = Written("DownSample", "tcDownSampleOffsets");
  ASSERT_EQ(down.size(), 64u);
  EXPECT_FLOAT_EQ(down[0], -1.5f / 128.0f);
  EXPECT_FLOAT_EQ(down[1], -1.5f / 96.0f);
  EXPECT_FLOAT_EQ(down[4], -1.5f / 128.0f);
  EXPECT_FLOAT_EQ(down[5], -0.5f / 96.0f);
  EXPECT_FLOAT_EQ(down[60], 1.5f / 128.0f);
  const std::vector<float> weights = Written("HorizontalBlur", "HBloomWeights");
  ASSERT_EQ(weights.size(), 9u);
  // The centre tap is at x = 0: 0.4 / sqrt(2π·0.64) = 0.4 × 0.49868 ≈ 0.19947.
  EXPECT_NEAR(weights[4], 0.19947f, 1e-5f) << "0.4 x G(0) with deviation 0.8";
  // Every tap: the multiplier times the normal density (mean 0, deviation 0.8) at a quarter of the
  // tap's distance from the centre, worked out here in double precision.
  for (int k = 0; k < 9; ++k) {
    // Tap k sits at (k - 4) × 0.25, so the taps run from -1 to 1.
    const double x = (k - 4) * 0.25, s = 0.8;
    const double want = 0.4 * std::exp(-x * x / (2 * s * s)) / std::sqrt(2 * M_PI * s * s);
    EXPECT_NEAR(weights[k], want, 1e-6) << "tap " << k;
  }
  // Tap 0 is at x = -1: exp(-1/1.28) ≈ 0.4578, times 0.19947 ≈ 0.09132.
  EXPECT_NEAR(weights[0], 0.0913245, 1e-6) << "the outermost tap, at distance 1";
  // The vertical pass gets exactly the same weights; only its offsets differ.
  EXPECT_EQ(Written("VerticalBlur", "VBloomWeights"), weights);
  const std::vector<float> h = Written("HorizontalBlur", "HBloomOffsets"), v = Written("VerticalBlur", "VBloomOffsets");
  // The offsets are whole texels of the 128x96 bloom target from -4 to 4: horizontal steps of
  // 1/128, vertical steps of 1/96.
  for (int k = 0; k < 9; ++k) {
    EXPECT_FLOAT_EQ(h[k], float(k - 4) / 128.0f);
    EXPECT_FLOAT_EQ(v[k], float(k - 4) / 96.0f);
  }
  // The final pass gets the reciprocal bloom-texture sizes, plus the exposure and multiplier from
  // the tuning.
  EXPECT_EQ(Written("main", "g_rcp_bloom_tex_w"), std::vector<float>{1.0f / 128.0f});
  EXPECT_EQ(Written("main", "g_rcp_bloom_tex_h"), std::vector<float>{1.0f / 96.0f});
  EXPECT_EQ(Written("main", "fExposure"), std::vector<float>{1.1f});
  EXPECT_EQ(Written("main", "fGaussianScalar"), std::vector<float>{0.4f});

  // Afterwards: the back buffer is the target again, no scene is open, no reference is held.
  IDirect3DSurface9* target = nullptr;
  // GetRenderTarget adds a reference. It is released at once so the count comparison below stays
  // exact.
  dev_->GetRenderTarget(0, &target);
  EXPECT_EQ(target, backBuffer);
  target->Release();
  EXPECT_FALSE(plat::d3d::InScene(dev_));
  EXPECT_EQ(plat::d3d::RefCount(backBuffer), bbRefs);
  backBuffer->Release();

  // A tuning change reaches the next composition.
  ASSERT_TRUE(G_HdrTuningSet("hdr_parexposure", 2.5f));
  plat::d3dx::ClearConstantWrites();
  Frame();
  EXPECT_EQ(Written("main", "fExposure"), std::vector<float>{2.5f});
}

// A layer before the composition may leave additive blending and the depth test on. The
// composition switches both off before its first pass and leaves them off: the luminance passes, the
// bloom passes, the final pass and the copy onto the previous target draw unblended and untested, and
// the layers after the composition find both off until they set them again.
TEST_F(Hdr, TheCompositionSwitchesBlendingAndDepthOffAndGivesTheSceneItsDepthTestBack) {
  UseProfile(plat::d3d::Profile::Modern(), 1024, 768);
  G_HdwFramework().GetD3DObject = [this] { return d3d_; };
  D3DSURFACE_DESC desc = BackBuffer();
  ASSERT_EQ(HDRScene::CreateResources(dev_, &desc), S_OK);
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  Mark();
  Frame();

  // Replays the journal's render states and notes them at each quad drawn after the luminance
  // measurement began: six luminance passes, bright pass, downsample, two blooms, final pass, the copy.
  DWORD blend = TRUE, depth = D3DZB_TRUE;
  bool chain = false;
  Strings draws;
  for (const std::string& s : Journal()) {
    unsigned state = 0, value = 0;
    // Render states are journalled as a number and a hex value. For example, "d3d:SetRenderState
    // 27 0x0" turns alpha blending off.
    if (std::sscanf(s.c_str(), "d3d:SetRenderState %u 0x%X", &state, &value) == 2) {
      if (state == D3DRS_ALPHABLENDENABLE) blend = value;
      if (state == D3DRS_ZENABLE) depth = value;
    }
    // Draws before this event are ignored. Once set, the flag stays on for the rest of the frame.
    if (s == "d3d:PerfBeginEvent Luminance Rendering") chain = true;
    if (chain && s.rfind("d3d:DrawPrimitiveUP", 0) == 0)
      draws.push_back("blend " + std::to_string(blend) + " z " + std::to_string(depth));
  }
  EXPECT_EQ(draws, Strings(12, "blend 0 z 0"));

  // 7 is neither TRUE nor FALSE, so the check passes only if GetRenderState writes the value.
  DWORD v = 7;
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE)) << "not restored after the composition";
  // The depth test is the scene's again, on or off: the next frame's scene draws as it would
  // without HDR.
  dev_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, DWORD(D3DZB_TRUE)) << "restored after the composition";
  // The depth test is off this time, to show the composition restores the scene's value rather
  // than forcing it on.
  dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  Frame();
  dev_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, DWORD(D3DZB_FALSE)) << "a scene without the depth test keeps it off";
}

TEST_F(Hdr, WithoutItsResourcesTheStepsArePlainScenesAndNothingIsComposed) {
  // This profile lacks float texture blending, so CreateResources refuses and no HDR resource
  // exists.
  UseProfile(plat::d3d::Profile::ShaderModel2());
  G_HdwFramework().GetD3DObject = [this] { return d3d_; };
  D3DSURFACE_DESC desc = BackBuffer();
  log_.Mark();
  EXPECT_NE(HDRScene::CreateResources(dev_, &desc), S_OK);
  EXPECT_TRUE(log_.Contains("HDRScene::CreateResources() - Current hardware does not support HDR rendering!"));
  EXPECT_FALSE(HDRScene::ResourcesReady());
  Mark();
  HDRScene::RenderScene(dev_);
  // Without resources RenderScene still opens a scene, so the script can draw into the current
  // target.
  EXPECT_TRUE(plat::d3d::InScene(dev_));
  HDRScene::RenderSceneEnd(dev_);
  HDRScene::ComposeFinalImage(dev_);
  Strings got;
  for (const std::string& s : Journal())
    if (s.rfind("hdr:", 0) == 0 || s.rfind("d3d:BeginScene", 0) == 0 || s.rfind("d3d:EndScene", 0) == 0 ||
        s.rfind("d3d:SetRenderTarget", 0) == 0 || s.rfind("d3d:DrawPrimitiveUP", 0) == 0)
      got.push_back(s);
  // There is no target switch and no quad: RenderSceneEnd only closes the scene, and
  // ComposeFinalImage leaves no journal entry of these kinds.
  EXPECT_EQ(got, (Strings{"hdr:RenderScene", "d3d:BeginScene", "hdr:RenderSceneEnd", "d3d:EndScene",
                          "hdr:ComposeFinalImage"}));
  EXPECT_FALSE(plat::d3d::InScene(dev_));
}

TEST_F(Hdr, CreationStopsAtTheFirstMissingShaderWithItsLine) {
  testsupport::TempDir dir;
  const std::string final = testsupport::ReadFile(kShaders + "/FinalPass.psh");
  const std::string lum = testsupport::ReadFile(kShaders + "/Luminance.psh");
  const std::string post = testsupport::ReadFile(kShaders + "/PostProcessing.psh");
  struct Case {
    std::vector<std::pair<const char*, std::string>> files;
    const char* line;  // null: no line
  };
  // Each case puts only the listed files in a fresh directory. With none, or with a FinalPass.psh
  // that has no main, creation fails without any "Compiling of" line. Otherwise the first missing
  // entry is named. Cutting PostProcessing.psh before "// The mean" keeps BrightPass but loses
  // DownSample.
  const Case cases[] = {
      {{}, nullptr},
      {{{"FinalPass.psh", final}}, "Luminance::CreateResources() - Compiling of 'LuminanceDisplay' from 'Luminance.psh' failed!"},
      {{{"FinalPass.psh", final}, {"Luminance.psh", lum}},
       "PostProcess::CreateResources() - Compiling of 'BrightPass' from 'PostProcessing.psh' failed!"},
      {{{"FinalPass.psh", final}, {"Luminance.psh", lum}, {"PostProcessing.psh", post.substr(0, post.find("// The mean"))}},
       "PostProcess::CreateResources() - Compiling of 'DownSample' from 'PostProcessing.psh' failed!"},
      {{{"FinalPass.psh", "float4 other() : COLOR0 { return 0; }"}}, nullptr},
  };
  // Removes kShaders from the search so that only each case's directory is searched.
  Unsearch();
  for (const Case& c : cases) {
    testsupport::TempDir d;
    for (const auto& [name, text] : c.files) d.Write(name, text);
    Search(d.Path());
    D3DSURFACE_DESC desc = BackBuffer();
    log_.Mark();
    // Every case fails, leaving nothing ready and, after DestroyResources, nothing in the default
    // pool.
    EXPECT_NE(HDRScene::CreateResources(dev_, &desc), S_OK);
    EXPECT_FALSE(HDRScene::ResourcesReady());
    if (c.line) {
      EXPECT_TRUE(log_.Contains(c.line)) << log_.Text();
    } else {
      EXPECT_FALSE(log_.Contains("Compiling of")) << log_.Text();
    }
    HDRScene::DestroyResources();
    EXPECT_EQ(plat::d3d::LiveDefaultPoolResources(dev_), 0u);
    // Removes this case's directory from the search before the next case adds its own.
    Unsearch();
  }
}

// Without its shaders the chain is not drawn, and the log says so once, however often the device
// is reset; the scene is then a plain one.
TEST_F(Hdr, MissingShadersAreNamedInTheLogOnce) {
  // The line is expected once across three failed creations, as if the device were reset three
  // times.
  const char* kLine =
      "HDRScene::CreateResources() - HDR is not drawn: its shaders (FinalPass.psh, Luminance.psh, "
      "PostProcessing.psh in common\\) were not found or did not compile";
  Unsearch();
  D3DSURFACE_DESC desc = BackBuffer();
  log_.Mark();
  for (int reset = 0; reset < 3; ++reset) {
    EXPECT_NE(HDRScene::CreateResources(dev_, &desc), S_OK);
    HDRScene::DestroyResources();
  }
  const std::string text = log_.Text();
  size_t count = 0;
  // Counts every occurrence, starting each search one character after the previous hit.
  for (size_t at = text.find(kLine); at != std::string::npos; at = text.find(kLine, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << text;
  // With its shaders the chain is made without the line.
  Search(kShaders);
  log_.Mark();
  EXPECT_EQ(HDRScene::CreateResources(dev_, &desc), S_OK);
  EXPECT_FALSE(log_.Contains("HDR is not drawn")) << log_.Text();
}

TEST_F(Hdr, ShadersComeFromAnArchiveToo) {
  Unsearch();
  testsupport::TempDir dir;
  std::vector<testsupport::MfEntry> entries;
  uint8_t seed = 1;
  for (const char* name : {"FinalPass.psh", "Luminance.psh", "PostProcessing.psh"})
    entries.push_back(testsupport::MfFile(plat::W(name), testsupport::ReadFile(kShaders + "/" + name), seed++));
  ASSERT_TRUE(testsupport::MfWrite(dir.File("hdr.mf"), entries));
  // Registers the archive as a search source in place of a directory.
  ASSERT_TRUE(FileSearch().AddMultiFile(plat::W(dir.File("hdr.mf")).c_str()));
  D3DSURFACE_DESC desc = BackBuffer();
  Mark();
  EXPECT_EQ(HDRScene::CreateResources(dev_, &desc), S_OK);
  // The first compile takes its source from memory with entry main and profile ps_2_0, not from a
  // file path.
  EXPECT_EQ(Journal("d3dx:CompileShader")[0], "d3dx:CompileShader memory main ps_2_0");
  FileSearch().RemovePath(plat::W(dir.File("hdr.mf")).c_str());
  ID3DXBuffer* code = nullptr;
  // With the archive removed, the same lookup is expected to return 1.
  EXPECT_EQ(CompileShaderFromSearch(u"FinalPass.psh", "main", "ps_2_0", &code, nullptr), 1) << "found nowhere";
}

TEST_F(Hdr, SceneEndReleasesWhatItHoldsWhenTheTargetCannotBeRestored) {
  D3DSURFACE_DESC desc = BackBuffer();
  ASSERT_EQ(HDRScene::CreateResources(dev_, &desc), S_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  const ULONG refs = plat::d3d::RefCount(backBuffer);
  ASSERT_EQ(HDRScene::RenderScene(dev_), S_OK);
  // RenderScene holds one extra reference on the target it replaces, here the back buffer.
  EXPECT_EQ(plat::d3d::RefCount(backBuffer), refs + 1) << "the saved target";
  // Forces SetRenderTarget to fail with D3DERR_INVALIDCALL, so RenderSceneEnd cannot put the back
  // buffer back.
  plat::d3d::ForceResult("SetRenderTarget", D3DERR_INVALIDCALL);
  log_.Mark();
  EXPECT_EQ(HDRScene::RenderSceneEnd(dev_), E_FAIL);
  EXPECT_TRUE(log_.Contains("HDRScene::RenderSceneEnd() - RENDER THE HDR CUBE."));
  EXPECT_EQ(plat::d3d::RefCount(backBuffer), refs) << "released on the failing path too";
  // Two scene begins without an end hold one saved target, not two.
  ASSERT_EQ(HDRScene::RenderScene(dev_), S_OK);
  ASSERT_EQ(HDRScene::RenderScene(dev_), S_OK);
  EXPECT_EQ(HDRScene::RenderSceneEnd(dev_), S_OK);
  // Binds the back buffer again before the count is compared with the baseline.
  dev_->SetRenderTarget(0, backBuffer);
  EXPECT_EQ(plat::d3d::RefCount(backBuffer), refs);
  backBuffer->Release();
}

TEST_F(Hdr, ADeviceLossAndResetRebuildTheChainThroughTheCallbacks) {
  // The engine's reset callbacks go through this framework. The hooks below give them this test's
  // Direct3D object and a windowed HAL setting.
  G_HdwUseFramework(G_HdwFramework());
  hdw_framework_s& fw = G_HdwFramework();
  fw.GetD3DObject = [this] { return d3d_; };
  fw.GetDeviceSettings = [](DXUTDeviceSettings* out) {
    *out = DXUTDeviceSettings{};
    out->DeviceType = D3DDEVTYPE_HAL;
    out->AdapterFormat = D3DFMT_X8R8G8B8;
    out->pp = testsupport::WindowedParams();
    return true;
  };
  // At quality 2 the reset builds the chain; at quality 1, further down, it does not.
  g_gfx_detail.quality = 2;
  D3DSURFACE_DESC desc = BackBuffer();
  ASSERT_EQ(OnResetDevice(dev_, &desc), S_OK);
  EXPECT_EQ(g_hdw_caps.hdr_cubemap, 1);
  ASSERT_TRUE(HDRScene::ResourcesReady());
  g_hdw_caps.hdr_apply = 1;

  OnLostDevice();
  EXPECT_FALSE(HDRScene::ResourcesReady());
  // Direct3D 9 refuses Reset while default-pool resources exist, so OnLostDevice must free all of
  // them.
  EXPECT_EQ(plat::d3d::LiveDefaultPoolResources(dev_), 0u);
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams();
  ASSERT_EQ(dev_->Reset(&pp), D3D_OK);
  Mark();
  ASSERT_EQ(OnResetDevice(dev_, &desc), S_OK);
  EXPECT_TRUE(HDRScene::ResourcesReady());
  // Twelve textures, the same set the resource test expects.
  EXPECT_EQ(Journal("d3d:CreateTexture").size(), 12u);
  plat::d3dx::ClearConstantWrites();
  Frame();
  EXPECT_EQ(Journal("d3d:DrawPrimitiveUP").size(), 12u) << "the rebuilt chain composes";

  // Quality 1: no chain after the next reset, and the steps are plain scenes.
  OnLostDevice();
  dev_->Reset(&pp);
  // The quality is lowered between Reset and OnResetDevice, so the reset itself decides whether
  // the chain is made.
  g_gfx_detail.quality = 1;
  Mark();
  OnResetDevice(dev_, &desc);
  EXPECT_FALSE(HDRScene::ResourcesReady());
  // No hdr:CreateResources entry: the chain is not even attempted, which is different from a
  // failed attempt.
  EXPECT_TRUE(Journal("hdr:CreateResources").empty());
  OnLostDevice();
}

}  // namespace
