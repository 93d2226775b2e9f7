// Named state-block presets: names, contents (set directly and through recorded blocks), the last-id
// rule of Apply and its invalidation by direct state changes, recording at reset and release at loss.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/g_hdwcaps.h"
#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "gfx/g_texture.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/render_fixture.h"
#include "app/shell/app_callbacks.h"

namespace {

namespace d3d = plat::d3d;
using rqtest::RenderState;
using Strings = std::vector<std::string>;

// Returns the bits of a float as a DWORD, the form in which float stage states are compared; for
// example, F(1.f) is 0x3F800000.
DWORD F(float f) { return std::bit_cast<DWORD>(f); }

TEST(StateBlockNames, FindPreset) {
  testsupport::LogCapture log;
  struct Case {
    const char* name;
    int32_t id;
  };
  // Expected ids, by example. Case matters ('Default' fails), extra text around a known token
  // still matches ('default_x', 'x-lightsx'), and a truncated token does not ('+zbuffe'). Number n
  // of a numbered group maps to the group's first id + n − 1 ('particle_1' is 8, 'particle_3' is
  // 10). A name that begins with a group's prefix but has no fitting number fails
  // ('shader_all_lights_off').
  const Case cases[] = {
      {"default", 0},         {"default_x", 0},         {"short_default", 1},    {"null_texture", 2},
      {"all_lights_off", 3},  {"-transparent", 4},      {"+transparent", 5},     {"shadows", 6},
      {"bright", 7},          {"particle_1", 8},        {"particle_3", 10},      {"multipass_2", 12},
      {"shader_1", 14},       {"shader_2_hi", 15},      {"+lights", 18},         {"-lights", 19},
      {"+specular", 20},      {"-specular", 21},        {"+alphablend", 22},     {"-alphablend", 23},
      {"+zbuffer", 24},       {"-zbuffer", 25},         {"+transparent+zbuffer", 24},
      {"my_shader", -1},      {"particle_9+lights", -1},  // a group that matches takes the name even without a number
      {"shader_all_lights_off", -1},                    {"Default", -1},         {"", -1},
      {"++zbuffer", 24},      {"x-lightsx", 19},        {"+zbuffe", -1},         {"-lights-lights", 19},
  };
  for (const Case& c : cases) EXPECT_EQ(G_CStateBlocks::FindPreset(c.name), c.id) << c.name;
  // An unknown name is logged with this exact text, trailing space and newline included.
  EXPECT_TRUE(log.Contains("State block 'my_shader' not defined \n"));
  EXPECT_EQ(G_CStateBlocks::FindPreset(nullptr), -1);
}

class StateBlocks : public rqtest::DeviceTest {
 protected:
  // A small managed texture, used only to make a stage non-null so that a preset has something to
  // unset.
  IDirect3DTexture9* Texture() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    return t;
  }
  size_t LiveStateBlocks() {
    size_t n = 0;
    // rfind(…, 0) == 0 tests for a prefix, so this counts the live device resources described as
    // state blocks.
    for (const std::string& s : d3d::LiveResources(dev_)) n += s.rfind("state-block", 0) == 0;
    return n;
  }
};

// One device state a preset sets: a render state, a stage state, a sampler state, a texture
// (value 0: unset), a light enable or the vertex format.
enum Kind { RS, TSS, SAMP, TEX, LIGHT, FVF };
// One expected device state. stage is unused for RS and FVF, and type is unused for TEX, LIGHT and
// FVF. For TEX the value is 1 when a texture is bound and 0 when none is. For LIGHT it is the
// enable flag.
struct Check {
  Kind kind;
  DWORD stage;
  DWORD type;
  DWORD value;
};
struct Preset {
  int32_t id;
  std::vector<Check> checks;
};

std::vector<Preset> Presets() {
  // A sample of the states each preset must leave. Ids 7, 9, 10 and 14–17 are absent because they
  // are expected to set nothing. The values for presets 12 and 13 hold for the V8U8 bump format,
  // which the callers set first.
  return {
      {0,
       {{RS, 0, D3DRS_TEXTUREFACTOR, 0x80808080}, {RS, 0, D3DRS_COLORVERTEX, 0}, {RS, 0, D3DRS_LASTPIXEL, 0},
        {RS, 0, D3DRS_ALPHAFUNC, D3DCMP_LESS}, {RS, 0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {RS, 0, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {RS, 0, D3DRS_FOGCOLOR, 0x00FF0000},
        {RS, 0, D3DRS_LIGHTING, 0}, {RS, 0, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL},
        {RS, 0, D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {RS, 0, D3DRS_WRAP0 + 7, 0}, {FVF, 0, 0, D3DFVF_XYZ},
        {TSS, 0, D3DTSS_COLOROP, D3DTOP_DISABLE}, {TSS, 7, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
        {TSS, 5, D3DTSS_TEXCOORDINDEX, 5}, {TSS, 2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
        {SAMP, 0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC}, {SAMP, 6, D3DSAMP_MAXANISOTROPY, 16},
        {SAMP, 7, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR}, {SAMP, 3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
        {TEX, 0, 0, 0}, {TEX, 7, 0, 0}, {LIGHT, 0, 0, 0}, {LIGHT, 7, 0, 0}}},
      {1,
       {{TSS, 2, D3DTSS_TEXCOORDINDEX, 0}, {RS, 0, D3DRS_ALPHABLENDENABLE, 0}, {TSS, 0, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {TSS, 3, D3DTSS_ALPHAOP, D3DTOP_DISABLE}, {TEX, 3, 0, 0}}},
      {2, {{TEX, 0, 0, 0}, {TEX, 6, 0, 0}}},
      {3, {{LIGHT, 0, 0, 0}, {LIGHT, 7, 0, 0}}},
      {4,
       {{RS, 0, D3DRS_ALPHABLENDENABLE, 0}, {RS, 0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {RS, 0, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {RS, 0, D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {TSS, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {TSS, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
        {TSS, 1, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {TSS, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}}},
      {5,
       {{RS, 0, D3DRS_ALPHABLENDENABLE, 1}, {RS, 0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {RS, 0, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {TSS, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
        {TSS, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {TSS, 1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}}},
      {6,
       {{RS, 0, D3DRS_ALPHABLENDENABLE, 1}, {RS, 0, D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR},
        {RS, 0, D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR}, {TSS, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {TSS, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {TSS, 0, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {TSS, 2, D3DTSS_COLOROP, D3DTOP_DISABLE}, {TSS, 2, D3DTSS_ALPHAOP, D3DTOP_DISABLE}}},
      {8,
       {{RS, 0, D3DRS_ALPHABLENDENABLE, 1}, {RS, 0, D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {RS, 0, D3DRS_SRCBLEND, D3DBLEND_ONE},
        {RS, 0, D3DRS_DESTBLEND, D3DBLEND_ONE}, {TSS, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}}},
      {11,
       {{TSS, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {TSS, 0, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {RS, 0, D3DRS_TEXTUREFACTOR, 0x80808080}, {TSS, 1, D3DTSS_TEXCOORDINDEX, 0},
        {TSS, 1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA}, {TSS, 1, D3DTSS_COLORARG2, D3DTA_CURRENT}}},
      {12,
       {{TSS, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
        {TSS, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}, {TSS, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {TSS, 1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}, {TSS, 1, D3DTSS_BUMPENVMAT10, F(1.f)},
        {TSS, 1, D3DTSS_BUMPENVMAT11, F(1.f)}, {TSS, 2, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH},
        {TSS, 2, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL}, {TSS, 3, D3DTSS_TEXCOORDINDEX, 0},
        {TSS, 3, D3DTSS_ALPHAARG1, D3DTA_CURRENT}}},
      {13,
       {{TSS, 0, D3DTSS_TEXCOORDINDEX, 0}, {TSS, 1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP},
        {TSS, 1, D3DTSS_BUMPENVMAT10, F(0.f)}, {TSS, 1, D3DTSS_BUMPENVLSCALE, F(2.f)},
        {TSS, 1, D3DTSS_BUMPENVLOFFSET, F(0.f)}, {TSS, 3, D3DTSS_COLOROP, D3DTOP_MODULATE}}},
      {18, {{RS, 0, D3DRS_LIGHTING, 1}, {RS, 0, D3DRS_AMBIENT, 0xFFFFFFFF}}},
      {19, {{RS, 0, D3DRS_LIGHTING, 0}}},
      {20, {{RS, 0, D3DRS_LOCALVIEWER, 1}, {RS, 0, D3DRS_SPECULARENABLE, 1}}},
      {21, {{RS, 0, D3DRS_SPECULARENABLE, 0}}},
      {22, {{RS, 0, D3DRS_ALPHABLENDENABLE, 1}}},
      {23, {{RS, 0, D3DRS_ALPHABLENDENABLE, 0}}},
      {24, {{RS, 0, D3DRS_ZENABLE, D3DZB_TRUE}}},
      {25, {{RS, 0, D3DRS_ZENABLE, D3DZB_FALSE}}},
  };
}

// Sets every checked state to something else, applies the preset and reads the states back.
void ExpectPreset(IDirect3DDevice9* dev, IDirect3DTexture9* texture, const Preset& p, const char* mode) {
  for (const Check& c : p.checks) {
    // Every checked state is first set to a value other than the expected one: 0x5A, or 0x5B when
    // 0x5A is the expectation. A preset that skipped the state then fails.
    const DWORD other = c.value == 0x5A ? 0x5B : 0x5A;
    switch (c.kind) {
      case RS: dev->SetRenderState(D3DRENDERSTATETYPE(c.type), other); break;
      case TSS: dev->SetTextureStageState(c.stage, D3DTEXTURESTAGESTATETYPE(c.type), other); break;
      case SAMP: dev->SetSamplerState(c.stage, D3DSAMPLERSTATETYPE(c.type), other); break;
      // Textures are bound and lights enabled, so a preset expected to unset them has to do so.
      // The XYZRHW format differs from the XYZ that preset 0 must set.
      case TEX: dev->SetTexture(c.stage, texture); break;
      case LIGHT: dev->LightEnable(c.stage, TRUE); break;
      case FVF: dev->SetFVF(D3DFVF_XYZRHW); break;
    }
  }
  // The direct sets above bypassed g_stateblocks. Without this call, Apply would skip an id equal
  // to the last one applied, and the seeded values would remain.
  G_StateBlocksTouched();
  g_stateblocks.Apply(p.id);
  for (const Check& c : p.checks) {
    // A sentinel that fails the check if the getter never writes a value.
    DWORD got = 0xDEAD;
    switch (c.kind) {
      case RS: dev->GetRenderState(D3DRENDERSTATETYPE(c.type), &got); break;
      case TSS: dev->GetTextureStageState(c.stage, D3DTEXTURESTAGESTATETYPE(c.type), &got); break;
      case SAMP: dev->GetSamplerState(c.stage, D3DSAMPLERSTATETYPE(c.type), &got); break;
      case TEX: {
        IDirect3DBaseTexture9* t = nullptr;
        dev->GetTexture(c.stage, &t);
        // Only the presence of a texture is compared. GetTexture adds a reference, which is
        // released here.
        got = t ? 1 : 0;
        if (t) t->Release();
        break;
      }
      case LIGHT: {
        BOOL on = TRUE;
        dev->GetLightEnable(c.stage, &on);
        got = DWORD(on);
        break;
      }
      case FVF: dev->GetFVF(&got); break;
    }
    EXPECT_EQ(got, c.value) << mode << " preset " << p.id << " kind " << c.kind << " stage " << c.stage << " type "
                            << c.type;
  }
}

TEST_F(StateBlocks, PresetsSetTheirStatesDirectly) {
  g_hdw_caps.bump_format = D3DFMT_V8U8;
  IDirect3DTexture9* texture = Texture();
  // No blocks have been recorded in this test, so each Apply writes its states through the device
  // itself.
  for (const Preset& p : Presets()) ExpectPreset(dev_, texture, p, "direct");
  texture->Release();
}

TEST_F(StateBlocks, RecordedPresetsGiveTheSameStates) {
  g_hdw_caps.bump_format = D3DFMT_V8U8;
  g_stateblocks.RestoreDeviceObjects();
  IDirect3DTexture9* texture = Texture();
  for (const Preset& p : Presets()) {
    // After RestoreDeviceObjects, each id below SB_PRESET_RECORDED must have a block. Applying it
    // must show up as exactly one block playback, while higher ids are still set directly.
    if (p.id < SB_PRESET_RECORDED) {
      ASSERT_NE(g_stateblocks.Block(p.id), nullptr) << p.id;
    }
    Mark();
    ExpectPreset(dev_, texture, p, "recorded");
    if (p.id < SB_PRESET_RECORDED) {
      EXPECT_EQ(Journal("d3d:StateBlock.Apply"), (Strings{"d3d:StateBlock.Apply recorded"})) << p.id;
    }
  }
  texture->Release();
}

TEST_F(StateBlocks, BumpPresetsFollowTheBumpFormat) {
  g_hdw_caps.bump_format = D3DFMT_X8L8V8U8;
  IDirect3DTexture9* texture = Texture();
  // With the X8L8V8U8 bump format, presets 12 and 13 switch stage 1 to the luminance bump op.
  // Preset 12 also sets the luminance scale and offset to 0.5.
  ExpectPreset(dev_, texture,
               {12,
                {{TSS, 1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE}, {TSS, 1, D3DTSS_BUMPENVLSCALE, F(0.5f)},
                 {TSS, 1, D3DTSS_BUMPENVLOFFSET, F(0.5f)}}},
               "luminance");
  ExpectPreset(dev_, texture, {13, {{TSS, 1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE}}}, "luminance");
  texture->Release();
  // With V8U8 preset 12 leaves the luminance scale and offset alone.
  g_hdw_caps.bump_format = D3DFMT_V8U8;
  // A marker value that preset 12 must leave unchanged under V8U8.
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, 0x77);
  G_StateBlocksTouched();
  g_stateblocks.Apply(12);
  DWORD v = 0;
  dev_->GetTextureStageState(1, D3DTSS_BUMPENVLSCALE, &v);
  EXPECT_EQ(v, 0x77u);
}

TEST_F(StateBlocks, EmptyPresetsAndOtherIdsSetNothing) {
  for (int32_t id : {7, 9, 10, 14, 15, 16, 17, 26, 100, -1, -1000}) {
    Mark();
    // Empty presets and ids outside the table return 1 and issue no device call at all.
    EXPECT_EQ(g_stateblocks.Apply(id), 1);
    EXPECT_TRUE(Journal().empty()) << id;
  }
  Mark();
  g_stateblocks.Apply(11);
  g_stateblocks.Apply(13);
  // Presets 11 and 13 each validate the device once when applied.
  EXPECT_EQ(Journal("d3d:ValidateDevice").size(), 2u);
}

TEST_F(StateBlocks, BestTextureFilterFromTheCapabilities) {
  struct Case {
    DWORD caps;
    DWORD min, mag, mip;
    bool anisotropy;
  };
  const Case cases[] = {
      {D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC |
           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT,
       D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, true},
      {D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFPOINT,
       D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, false},
      {D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, false},
      {0, D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_NONE, false},
      {D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC,
       D3DTEXF_NONE, true},
  };
  for (const Case& c : cases) {
    d3d::Profile p = d3d::Profile::Modern();
    // The profile caps anisotropy at 8. The sampler is seeded with 0x5A, so a filter choice
    // without anisotropic filtering is seen to leave it alone.
    p.maxAnisotropy = 8;
    const DWORD filterCaps = c.caps;
    // Only the texture filter caps differ between cases. For example, with min linear plus point,
    // mag linear and mip point, the result is linear/linear/point and anisotropy stays 0x5A.
    p.adjustCaps = [filterCaps](D3DCAPS9& caps) { caps.TextureFilterCaps = filterCaps; };
    UseProfile(p);
    dev_->SetSamplerState(3, D3DSAMP_MAXANISOTROPY, 0x5A);
    G_SetBestTextureFilter(3);
    DWORD mn = 0, mg = 0, mp = 0, an = 0;
    dev_->GetSamplerState(3, D3DSAMP_MINFILTER, &mn);
    dev_->GetSamplerState(3, D3DSAMP_MAGFILTER, &mg);
    dev_->GetSamplerState(3, D3DSAMP_MIPFILTER, &mp);
    dev_->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &an);
    EXPECT_EQ(mn, c.min) << std::hex << c.caps;
    EXPECT_EQ(mg, c.mag) << std::hex << c.caps;
    EXPECT_EQ(mp, c.mip) << std::hex << c.caps;
    // Max anisotropy is set only when the min or mag filter chosen is anisotropic. The last case
    // shows that mag alone is enough.
    EXPECT_EQ(an, c.anisotropy ? 8u : 0x5Au) << std::hex << c.caps;
  }
}

// ---- Apply's last-id rule ---------------------------------------------------------------------------------

TEST_F(StateBlocks, ApplySkipsTheLastIdButNeverTheDefault) {
  g_stateblocks.Apply(5);
  g_stateblocks.Apply(5);
  // The repeated Apply(5) is skipped, so the filtered journal holds one line, and LastId reports
  // 5.
  EXPECT_EQ(Journal("d3d:SetRenderState 27").size(), 1u);
  EXPECT_EQ(g_stateblocks.LastId(), 5);
  Mark();
  g_stateblocks.Apply(0);
  g_stateblocks.Apply(0);
  // Id 0 is applied again even when it was the last id, which gives two lines.
  EXPECT_EQ(Journal("d3d:SetRenderState 60").size(), 2u);
  Mark();
  g_stateblocks.Apply(5);
  // Once id 0 has come between, Apply(5) writes its states again.
  EXPECT_EQ(Journal("d3d:SetRenderState 27").size(), 1u) << "another id came between";
}

// The cache must never skip an Apply after the state was changed outside it.
TEST_F(StateBlocks, DirectStateChangesMakeTheNextApplyApply) {
  G_target_ctx_s ctx{};
  // Render-queue entries run through g_renderer.ctx, so it must point to a context before
  // layer.Render.
  g_renderer.ctx = &ctx;
  g_stateblocks.Apply(SB_plus_transparent);
  EXPECT_EQ(RenderState(dev_, D3DRS_ALPHABLENDENABLE), 1u);

  // A helper entry of a queue.
  G_CRenderLayer layer;
  // A render-state entry of a queue changes the device outside g_stateblocks. The next Apply of
  // the same id must therefore apply again and restore the value to 1.
  RQ_AddRenderState(&layer, D3DRS_ALPHABLENDENABLE, FALSE, 0);
  layer.Render(0, 0, 1);
  EXPECT_EQ(RenderState(dev_, D3DRS_ALPHABLENDENABLE), 0u);
  g_stateblocks.Apply(SB_plus_transparent);
  EXPECT_EQ(RenderState(dev_, D3DRS_ALPHABLENDENABLE), 1u);

  // The fog states and the plane (also drawn by the GUI cursor) count as direct changes themselves.
  Mark();
  // G_SetFog and the plane's Render each invalidate the last id. Each of the two following Applies
  // therefore writes, which gives two journal lines.
  G_SetFog(0, 0, 0, 0, 0, 0.f, 0.f, 0.f);
  g_stateblocks.Apply(SB_plus_transparent);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  g_primPlane.Render(&world);
  g_stateblocks.Apply(SB_plus_transparent);
  EXPECT_EQ(Journal("d3d:SetRenderState 27").size(), 2u);

  // Any other engine code that sets device state says so.
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Code that writes device state directly must call this function, or the next Apply of the last
  // id would be skipped.
  G_StateBlocksTouched();
  g_stateblocks.Apply(SB_plus_transparent);
  EXPECT_EQ(RenderState(dev_, D3DRS_ALPHABLENDENABLE), 1u);
}

TEST_F(StateBlocks, TexturesNullEntryUnsetsTexturesEveryFrame) {
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  g_stateblocks.RestoreDeviceObjects();
  IDirect3DTexture9* texture = Texture();
  // The sprite's material binds its texture on stage 0.
  G_CTexture diffuse;
  // The sprite's material binds this texture on stage 0 when the sprite is drawn.
  diffuse.texture = texture;
  CMeshMaterial mat;
  mat.textures[0] = &diffuse;
  ASSERT_EQ(g_primSprite.Create(1, 1), 0);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  G_CRenderLayer layer;
  // The null-texture entry comes first, so in every frame it must undo the texture that the sprite
  // bound in the frame before.
  RQ_AddTexturesNull(&layer);
  RQ_AddSprite(&layer, &g_primSprite, &world, &mat);
  dev_->BeginScene();
  for (int frame = 0; frame < 3; ++frame) {
    Mark();
    layer.Render(0, 0, 1);
    // Each frame applies the recorded block once, because drawing the sprite between frames
    // invalidates the last id.
    EXPECT_EQ(Journal("d3d:StateBlock.Apply"), (Strings{"d3d:StateBlock.Apply recorded"})) << "frame " << frame;
  }
  dev_->EndScene();
  // Two null-texture entries in a row apply once: nothing came between.
  layer.entries[1].type = RQT_textures_null;
  // Entry 1 has been turned into a second null-texture entry. With nothing between the two, the
  // second one is skipped.
  Mark();
  layer.Render(0, 0, 1);
  EXPECT_EQ(Journal("d3d:StateBlock.Apply").size(), 1u);
  // Leaves neither the device nor diffuse pointing at the texture that is released next.
  dev_->SetTexture(0, nullptr);
  diffuse.texture = nullptr;
  texture->Release();
}

// ---- recording and release --------------------------------------------------------------------------------

TEST_F(StateBlocks, RecordedAtResetReleasedAtLoss) {
  g_stateblocks.RestoreDeviceObjects();
  // One block is recorded for each of the 17 ids that have one.
  EXPECT_EQ(LiveStateBlocks(), 17u);
  EXPECT_EQ(RenderState(dev_, D3DRS_ALPHABLENDENABLE), 0u) << "recording leaves the device state alone";
  // Recording leaves the last recorded id as the last id. An Apply(16) right after the reset is
  // therefore skipped and writes nothing.
  EXPECT_EQ(g_stateblocks.LastId(), 16);
  Mark();
  g_stateblocks.Apply(16);
  EXPECT_TRUE(Journal().empty());
  g_stateblocks.Apply(5);
  EXPECT_EQ(Journal(), (Strings{"d3d:StateBlock.Apply recorded"}));

  // A second reset records afresh without keeping the old blocks.
  g_stateblocks.RestoreDeviceObjects();
  // After a second reset the count is still 17, so the blocks from the first recording were
  // released.
  EXPECT_EQ(LiveStateBlocks(), 17u);

  // Releases every block and returns 0. After that, Apply falls back to setting the states
  // directly.
  EXPECT_EQ(g_stateblocks.InvalidateDeviceObjects(), 0);
  EXPECT_EQ(LiveStateBlocks(), 0u);
  for (int32_t id = 0; id < SB_PRESET_RECORDED; ++id) EXPECT_EQ(g_stateblocks.Block(id), nullptr);
  Mark();
  g_stateblocks.Apply(5);
  EXPECT_TRUE(Journal("d3d:StateBlock.Apply").empty());
  EXPECT_EQ(Journal("d3d:SetRenderState 27"), (Strings{"d3d:SetRenderState 27 0x1"}));
}

TEST_F(StateBlocks, FailedRecordingIsLoggedAndThePresetSetDirectly) {
  // Only the first EndStateBlock fails, so only preset 0 goes unrecorded, while the others, up to
  // 16, still get their blocks.
  d3d::ForceResult("EndStateBlock", E_OUTOFMEMORY, 1);
  g_stateblocks.RestoreDeviceObjects();
  EXPECT_EQ(g_stateblocks.Block(0), nullptr);
  EXPECT_NE(g_stateblocks.Block(16), nullptr);
  char line[200];
  // The expected log line holds the result both in decimal and in hex.
  std::snprintf(line, sizeof line, "State block num 0 not saved hr%d[0x%x] <.\\g_stateblocks LINE:748>\n",
                int(E_OUTOFMEMORY), unsigned(E_OUTOFMEMORY));
  EXPECT_TRUE(log_.Contains("l:748 f:G_CStateBlocks::RestoreDeviceObjects file:.\\g_stateblocks"));
  EXPECT_TRUE(log_.Contains(line)) << log_.Text();
  Mark();
  g_stateblocks.Apply(0);
  EXPECT_TRUE(Journal("d3d:StateBlock.Apply").empty());
  // With no block for id 0, Apply writes its states itself.
  EXPECT_EQ(Journal("d3d:SetRenderState 60"), (Strings{"d3d:SetRenderState 60 0x80808080"}));
}

TEST_F(StateBlocks, WithoutADeviceNothingHappens) {
  IDirect3DDevice9* dev = g_d3d_device;
  g_d3d_device = nullptr;
  // Without a device, Apply returns 1, and recording and filter setup do nothing.
  EXPECT_EQ(g_stateblocks.Apply(5), 1);
  g_stateblocks.RestoreDeviceObjects();
  G_SetBestTextureFilter(0);
  g_d3d_device = dev;
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(LiveStateBlocks(), 0u);
  // No last id was kept while there was no device, so this call must really set the preset.
  g_stateblocks.Apply(5);  // nothing was remembered while there was no device
  EXPECT_EQ(RenderState(dev_, D3DRS_ALPHABLENDENABLE), 1u);
}

}  // namespace
