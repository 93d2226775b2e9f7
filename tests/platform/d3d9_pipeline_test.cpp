/*
 * Drives the Direct3D 9 device implementation through its COM interfaces and checks each result
 * against Direct3D 9's rules, using plat::d3d hooks to see what the interfaces hide: live
 * resources with their counts, recorded draws, cursor and cooperative state, and results forced
 * onto one call by method name. Each test gets a fresh Pipeline fixture with default
 * configuration, draw recording on and the journal off; tests that pick a card profile do so
 * before CreateOk. TearDown requires the last Release of the device and of IDirect3D9 to return
 * zero, so a test releases every interface it creates or gets back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/journal.h"
#include "support/d3d_params.h"

namespace {

namespace d3d = plat::d3d;

// One window handle from the test support serves every device the tests create.
const HWND kWindow = testsupport::TestDeviceWindow();

// The 640 x 480 default is what later checks count on: the default scissor rectangle and the
// occlusion count of a full back buffer.
D3DPRESENT_PARAMETERS Windowed(UINT w = 640, UINT h = 480) { return testsupport::WindowedParams(w, h); }

// Float-valued states such as the bump matrix and the fog start are DWORDs holding the float's
// bits, so comparisons check those bits exactly.
DWORD F(float f) { return std::bit_cast<DWORD>(f); }

// Used for journal entries whose place among the others does not matter.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The engine's textured 2D vertex: position, normal, one texture set (FVF 0x112, 32 bytes).
struct PlaneVertex {
  // Three floats of position, three of normal and two of texture coordinates make 32 bytes, the
  // stride every plane draw uses, so the six vertices take the 192 bytes the journal prints.
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
// The journal prints this format as 0x112.
constexpr DWORD kPlaneFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class Pipeline : public ::testing::Test {
 protected:
  // ResetConfiguration also stops draw recording (DrawsAreRecordedOnlyWhileAsked shows it), so
  // recording is turned back on after it; the journal starts off and empty and tests enable it
  // just before the calls whose entries they check.
  void SetUp() override {
    d3d::ResetConfiguration();
    d3d::RecordDrawCalls(true);
    plat::JournalEnable(false);
    plat::JournalClear();
  }
  // A Release that does not reach zero means the test still holds a reference; the device goes
  // first, then the IDirect3D9 object that made it.
  void TearDown() override {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u) << "the test leaked device references";
    }
    if (d3d9) {
      EXPECT_EQ(d3d9->Release(), 0u);
    }
  }
  // pp is a copy because CreateDevice takes a non-const pointer to it; the default is hardware
  // vertex processing on a 640 x 480 window.
  void CreateOk(DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DPRESENT_PARAMETERS pp = Windowed()) {
    d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, flags, &pp, &dev), D3D_OK);
  }
  // Returns the buffer with one reference the caller must release, or null after a failed
  // expectation; the defaults make a managed write-only buffer of plane vertices.
  IDirect3DVertexBuffer9* VertexBuffer(UINT length, DWORD usage = D3DUSAGE_WRITEONLY, DWORD fvf = kPlaneFvf,
                                       D3DPOOL pool = D3DPOOL_MANAGED) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(dev->CreateVertexBuffer(length, usage, fvf, pool, &vb, nullptr), D3D_OK);
    return vb;
  }
  // Each index is two bytes; offset and size zero lock the whole buffer, so the buffer comes back
  // already filled.
  IDirect3DIndexBuffer9* IndexBuffer(const std::vector<WORD>& indices, D3DPOOL pool = D3DPOOL_MANAGED) {
    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(dev->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, pool, &ib, nullptr),
              D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, indices.data(), indices.size() * 2);
    EXPECT_EQ(ib->Unlock(), D3D_OK);
    return ib;
  }
  // A 2x1 grid of quads as the engine's plane builds it: 6 vertices, 12 indices.
  void BindPlane(IDirect3DVertexBuffer9** vb, IDirect3DIndexBuffer9** ib) {
    *vb = VertexBuffer(6 * sizeof(PlaneVertex));
    // Offset and size zero lock the whole buffer.
    PlaneVertex* v = nullptr;
    ASSERT_EQ((*vb)->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // Vertex i sits at column i % 3 and row i / 3 with a normal along -z; u is the column halved
    // and v the row, so vertex 5 is at (2, 1) with u = 1, as the indexed draw test checks.
    for (int i = 0; i < 6; ++i) v[i] = {float(i % 3), float(i / 3), 0.f, 0.f, 0.f, -1.f, float(i % 3) / 2, float(i / 3)};
    ASSERT_EQ((*vb)->Unlock(), D3D_OK);
    *ib = IndexBuffer({1, 0, 3, 1, 3, 4, 2, 1, 4, 2, 4, 5});
    // With the format, stream 0 and the indices bound here a draw can follow at once; the indices
    // make two triangles for each of the two quads.
    ASSERT_EQ(dev->SetFVF(kPlaneFvf), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, *vb, 0, sizeof(PlaneVertex)), D3D_OK);
    ASSERT_EQ(dev->SetIndices(*ib), D3D_OK);
  }

  // Both stay null until CreateOk; TearDown releases only what was set.
  IDirect3D9* d3d9 = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Texture stages, samplers and textures
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, TextureStageDefaultsReadBackAndResetRestoresThem) {
  CreateOk();
  struct Case {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD expected;
  };
  // Stage 0 modulates while stages 1 to 7 start disabled, and each stage's coordinate index
  // defaults to its own number.
  const Case cases[] = {
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {7, D3DTSS_COLOROP, D3DTOP_DISABLE},         {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
      {3, D3DTSS_ALPHAOP, D3DTOP_DISABLE},         {2, D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {2, D3DTSS_COLORARG2, D3DTA_CURRENT},        {5, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
      {5, D3DTSS_ALPHAARG2, D3DTA_CURRENT},        {0, D3DTSS_COLORARG0, D3DTA_CURRENT},
      {0, D3DTSS_ALPHAARG0, D3DTA_CURRENT},        {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
      {0, D3DTSS_TEXCOORDINDEX, 0},                {6, D3DTSS_TEXCOORDINDEX, 6},
      {1, D3DTSS_BUMPENVMAT00, F(0.f)},            {1, D3DTSS_BUMPENVLSCALE, F(0.f)},
      {4, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE}, {0, D3DTSS_CONSTANT, 0},
  };
  // v starts at 0xDEAD so a call that succeeds without writing fails the comparison.
  for (const Case& c : cases) {
    DWORD v = 0xDEAD;
    ASSERT_EQ(dev->GetTextureStageState(c.stage, c.type, &v), D3D_OK) << c.stage << " " << c.type;
    EXPECT_EQ(v, c.expected) << "stage " << c.stage << " type " << c.type;
    // The device's answer must also match d3d::DefaultTextureStageState, so the two sets of
    // defaults cannot drift apart.
    EXPECT_EQ(v, d3d::DefaultTextureStageState(c.stage, c.type));
  }
  ASSERT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA), D3D_OK);
  // Float states go in as bit patterns, so F(1.f) must come back unchanged.
  ASSERT_EQ(dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, F(1.f)), D3D_OK);
  DWORD v = 0;
  ASSERT_EQ(dev->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_BLENDFACTORALPHA));
  ASSERT_EQ(dev->GetTextureStageState(1, D3DTSS_BUMPENVMAT00, &v), D3D_OK);
  EXPECT_EQ(v, F(1.f));

  D3DPRESENT_PARAMETERS pp = Windowed();
  // Reset returns every stage state to its default, so stage 1's BLENDFACTORALPHA reads back as
  // DISABLE.
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(dev->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
}

TEST_F(Pipeline, SamplerDefaultsReadBackForEverySampler) {
  CreateOk();
  struct Case {
    D3DSAMPLERSTATETYPE type;
    DWORD expected;
  };
  const Case cases[] = {{D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
                        {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP}, {D3DSAMP_BORDERCOLOR, 0},
                        {D3DSAMP_MAGFILTER, D3DTEXF_POINT},   {D3DSAMP_MINFILTER, D3DTEXF_POINT},
                        {D3DSAMP_MIPFILTER, D3DTEXF_NONE},    {D3DSAMP_MIPMAPLODBIAS, 0},
                        {D3DSAMP_MAXMIPLEVEL, 0},             {D3DSAMP_MAXANISOTROPY, 1},
                        {D3DSAMP_SRGBTEXTURE, 0},             {D3DSAMP_ELEMENTINDEX, 0},
                        {D3DSAMP_DMAPOFFSET, 0}};
  // Samplers 0, 7 and 15 span the pixel samplers; the displacement-map sampler and the last
  // vertex-texture sampler cover the separate higher range.
  for (DWORD sampler : {0u, 7u, 15u, DWORD(D3DDMAPSAMPLER), DWORD(D3DVERTEXTEXTURESAMPLER3)})
    for (const Case& c : cases) {
      DWORD v = 0xDEAD;
      ASSERT_EQ(dev->GetSamplerState(sampler, c.type, &v), D3D_OK);
      EXPECT_EQ(v, c.expected) << "sampler " << sampler << " type " << c.type;
    }
  ASSERT_EQ(dev->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), D3D_OK);
  ASSERT_EQ(dev->SetSamplerState(3, D3DSAMP_MAXANISOTROPY, 16), D3D_OK);
  DWORD v = 0;
  ASSERT_EQ(dev->GetSamplerState(3, D3DSAMP_MINFILTER, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTEXF_ANISOTROPIC));
  // Sampler 4 keeps its default, so the set on sampler 3 touched nothing else.
  ASSERT_EQ(dev->GetSamplerState(4, D3DSAMP_MINFILTER, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTEXF_POINT)) << "samplers are independent";
}

TEST_F(Pipeline, StageSamplerAndTextureIndicesAreChecked) {
  CreateOk();
  DWORD v;
  // Stages run 0 to 7; state types 0, 13 and 33 are refused, and so is a null out-pointer.
  EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(13), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(0), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetTextureStageState(0, D3DTSS_COLOROP, nullptr), D3DERR_INVALIDCALL);
  // Sampler 16 and the one past D3DVERTEXTEXTURESAMPLER3 lie just outside the two valid ranges.
  EXPECT_EQ(dev->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetSamplerState(D3DVERTEXTEXTURESAMPLER3 + 1, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetSamplerState(0, D3DSAMPLERSTATETYPE(14), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetSamplerState(16, D3DSAMP_MINFILTER, &v), D3DERR_INVALIDCALL);
  // SetTexture follows the sampler numbering: 16 fails while the displacement-map sampler accepts
  // a null texture.
  EXPECT_EQ(dev->SetTexture(16, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTexture(D3DDMAPSAMPLER, nullptr), D3D_OK);
}

TEST_F(Pipeline, BoundTextureStaysAliveUntilUnboundAndGetTextureReferencesIt) {
  CreateOk();
  plat::JournalEnable(true);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetTexture(2, tex), D3D_OK);
  // Binding adds no reference, yet the device keeps the texture alive, as the lines below show.
  EXPECT_EQ(d3d::RefCount(tex), 1u) << "the binding is the device's own, not counted";

  IDirect3DBaseTexture9* back = nullptr;
  ASSERT_EQ(dev->GetTexture(2, &back), D3D_OK);
  EXPECT_EQ(back, static_cast<IDirect3DBaseTexture9*>(tex));
  // GetTexture hands out a new reference, so releasing it brings the count back to 1.
  EXPECT_EQ(back->Release(), 1u);
  // An empty stage reads back null with success.
  ASSERT_EQ(dev->GetTexture(3, &back), D3D_OK);
  EXPECT_EQ(back, nullptr);

  EXPECT_EQ(tex->Release(), 0u);
  // At count zero the texture still exists because stage 2 holds it; the live list shows refs=0
  // and pool=1, the D3DPOOL_MANAGED it was made in.
  EXPECT_EQ(d3d::LiveResources(dev), std::vector<std::string>{"texture 32x32 D3DFMT_A8R8G8B8 pool=1 refs=0"});
  ASSERT_EQ(dev->SetTexture(2, nullptr), D3D_OK);
  EXPECT_TRUE(d3d::LiveResources(dev).empty());
  const auto j = plat::JournalEntries();
  EXPECT_TRUE(Contains(j, "d3d:SetTexture 2 texture 32x32 D3DFMT_A8R8G8B8 pool=1"));
  // The texture goes while the call runs, so its end is journalled before the call.
  ASSERT_GE(j.size(), 2u);
  // Journal entries name a resource by size, format and pool, the same words LiveResources uses
  // without the count.
  EXPECT_EQ(j[j.size() - 2], "d3d:Destroy texture 32x32 D3DFMT_A8R8G8B8 pool=1");
  EXPECT_EQ(j.back(), "d3d:SetTexture 2 null");
}

TEST_F(Pipeline, SystemMemoryTexturesCannotBeSampled) {
  CreateOk();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &tex, nullptr), D3D_OK);
  // A system-memory texture is refused when bound, not when created.
  EXPECT_EQ(dev->SetTexture(0, tex), D3DERR_INVALIDCALL);
  tex->Release();
}

TEST_F(Pipeline, ValidateDeviceChecksTheBlendCascadeAgainstTheCard) {
  d3d::Profile p = d3d::Profile::FixedFunction();  // no luminance bump mapping
  d3d::SetProfile(p);
  CreateOk(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  DWORD passes = 7;
  // passes starts at 7 so the 1 written on success is visible.
  ASSERT_EQ(dev->ValidateDevice(&passes), D3D_OK);
  EXPECT_EQ(passes, 1u);
  ASSERT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE), D3D_OK);
  // The luminance bump operation is not in this profile, so the cascade fails with the
  // colour-operation error.
  EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  ASSERT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP), D3D_OK);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
  // SetTextureStageState accepts 99, which is no operation; only ValidateDevice reports it, as an
  // alpha-operation error.
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, 99), D3D_OK);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDALPHAOPERATION);
  // A disabled stage ends the cascade: what follows is not looked at.
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
  // Stage 0's alpha operation was put back just above, or its error would hide what disabling
  // stage 1 does.
  ASSERT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE), D3D_OK);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
  // A null pass count is refused.
  EXPECT_EQ(dev->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Material, lights, clip planes, scissor
// ---------------------------------------------------------------------------------------------

D3DLIGHT9 Light(D3DLIGHTTYPE type) {
  // Gives each field SetLight checks a passing value: a direction other than zero, a positive
  // range, constant attenuation 1, and a cone with Theta 0.5 inside Phi 1.0, below pi.
  D3DLIGHT9 l{};
  l.Type = type;
  l.Diffuse = {1, 1, 1, 1};
  l.Direction = {0, -1, 0};
  l.Range = 100;
  l.Attenuation0 = 1;
  l.Theta = 0.5f;
  l.Phi = 1.0f;
  return l;
}

TEST_F(Pipeline, LightsAreCheckedAsDirect3DChecksThem) {
  CreateOk();
  struct Case {
    const char* name;
    D3DLIGHT9 light;
    HRESULT expected;
  };
  std::vector<Case> cases;
  cases.push_back({"point", Light(D3DLIGHT_POINT), D3D_OK});
  cases.push_back({"spot", Light(D3DLIGHT_SPOT), D3D_OK});
  cases.push_back({"directional", Light(D3DLIGHT_DIRECTIONAL), D3D_OK});
  // Only a directional light needs a direction; a point light with a zero direction is accepted.
  D3DLIGHT9 l = Light(D3DLIGHT_DIRECTIONAL);
  l.Direction = {0, 0, 0};
  cases.push_back({"directional without direction", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHT_POINT);
  l.Direction = {0, 0, 0};
  cases.push_back({"point ignores direction", l, D3D_OK});
  // Types 0 and 4 fall outside point, spot and directional.
  l = Light(D3DLIGHTTYPE(4));
  cases.push_back({"unknown type", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHTTYPE(0));
  cases.push_back({"type zero", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHT_POINT);
  // Each case changes one field of an otherwise valid light; the next case keeps this point light
  // and only moves the range past the square root of FLT_MAX, about 1.84e19.
  l.Range = -1;
  cases.push_back({"negative range", l, D3DERR_INVALIDCALL});
  l.Range = 2e19f;  // above the square root of FLT_MAX
  cases.push_back({"range too far", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHT_POINT);
  l.Attenuation1 = -0.5f;
  cases.push_back({"negative attenuation", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHT_SPOT);
  l.Theta = 1.5f;
  // Theta may not exceed Phi: 1.5 > 1.0.
  cases.push_back({"inner cone wider than outer", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHT_SPOT);
  l.Phi = 3.5f;
  // Phi may not go past pi, about 3.14, so 3.5 fails.
  cases.push_back({"outer cone beyond pi", l, D3DERR_INVALIDCALL});
  l = Light(D3DLIGHT_DIRECTIONAL);
  l.Range = -1;
  // A directional light's range is not checked.
  cases.push_back({"directional ignores range", l, D3D_OK});
  // Every case writes light 3, so the index plays no part in the result.
  for (const Case& c : cases) EXPECT_EQ(dev->SetLight(3, &c.light), c.expected) << c.name;
  EXPECT_EQ(dev->SetLight(3, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Pipeline, LightsReadBackAndEnablingAnUnsetLightMakesTheDefaultOne) {
  CreateOk();
  D3DLIGHT9 got{};
  BOOL on = 5;
  // An index that was never set can be neither read nor asked for its enable flag.
  EXPECT_EQ(dev->GetLight(0, &got), D3DERR_INVALIDCALL) << "no light was ever set";
  EXPECT_EQ(dev->GetLightEnable(0, &on), D3DERR_INVALIDCALL);

  const D3DLIGHT9 spot = Light(D3DLIGHT_SPOT);
  ASSERT_EQ(dev->SetLight(1, &spot), D3D_OK);
  ASSERT_EQ(dev->GetLight(1, &got), D3D_OK);
  EXPECT_EQ(std::memcmp(&got, &spot, sizeof got), 0);
  ASSERT_EQ(dev->GetLightEnable(1, &on), D3D_OK);
  EXPECT_EQ(on, FALSE) << "setting a light does not enable it";

  // Enabling index 5, never set, creates the default light: directional, white diffuse with alpha
  // 0, pointing along +z, range 0.
  ASSERT_EQ(dev->LightEnable(5, TRUE), D3D_OK);
  ASSERT_EQ(dev->GetLight(5, &got), D3D_OK);
  EXPECT_EQ(got.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(got.Diffuse.r, 1.f);
  EXPECT_EQ(got.Diffuse.a, 0.f);
  EXPECT_EQ(got.Direction.z, 1.f);
  EXPECT_EQ(got.Range, 0.f);
  ASSERT_EQ(dev->GetLightEnable(5, &on), D3D_OK);
  EXPECT_EQ(on, TRUE);
  // Disabling keeps the light; only its flag turns false.
  ASSERT_EQ(dev->LightEnable(5, FALSE), D3D_OK);
  ASSERT_EQ(dev->GetLightEnable(5, &on), D3D_OK);
  EXPECT_EQ(on, FALSE);
}

TEST_F(Pipeline, NoMoreLightsThanTheCardLightsAtOnce) {
  d3d::Profile p;
  // This profile lights only two lights at once.
  p.maxActiveLights = 2;
  d3d::SetProfile(p);
  CreateOk();
  EXPECT_EQ(dev->LightEnable(0, TRUE), D3D_OK);
  // Indices need not be adjacent: 0 and 7 fill both slots, and enabling 7 again takes no third
  // one.
  EXPECT_EQ(dev->LightEnable(7, TRUE), D3D_OK);
  EXPECT_EQ(dev->LightEnable(7, TRUE), D3D_OK) << "enabling an enabled light again";
  // A third light is refused until one is turned off.
  EXPECT_EQ(dev->LightEnable(3, TRUE), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->LightEnable(0, FALSE), D3D_OK);
  EXPECT_EQ(dev->LightEnable(3, TRUE), D3D_OK);
}

TEST_F(Pipeline, MaterialClipPlanesAndScissorReadBack) {
  CreateOk();
  D3DMATERIAL9 m{}, got{};
  // The default material is all zeros.
  ASSERT_EQ(dev->GetMaterial(&got), D3D_OK);
  EXPECT_EQ(got.Diffuse.r, 0.f);
  EXPECT_EQ(got.Power, 0.f);
  m.Diffuse = {0.5f, 0.25f, 1, 1};
  m.Power = 8;
  ASSERT_EQ(dev->SetMaterial(&m), D3D_OK);
  ASSERT_EQ(dev->GetMaterial(&got), D3D_OK);
  EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
  // A null material is refused.
  EXPECT_EQ(dev->SetMaterial(nullptr), D3DERR_INVALIDCALL);

  const float plane[4] = {0, 1, 0, -2};
  float back[4] = {};
  ASSERT_EQ(dev->SetClipPlane(5, plane), D3D_OK);
  ASSERT_EQ(dev->GetClipPlane(5, back), D3D_OK);
  EXPECT_EQ(back[3], -2.f);
  EXPECT_EQ(dev->SetClipPlane(6, plane), D3DERR_INVALIDCALL) << "the card has six user clip planes";

  RECT r{};
  // The default scissor covers the 640 x 480 back buffer.
  ASSERT_EQ(dev->GetScissorRect(&r), D3D_OK);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  const RECT small{10, 20, 30, 40};
  ASSERT_EQ(dev->SetScissorRect(&small), D3D_OK);
  ASSERT_EQ(dev->GetScissorRect(&r), D3D_OK);
  EXPECT_EQ(r.top, 20);
  // A new first render target brings a scissor rectangle covering it.
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, rt), D3D_OK);
  ASSERT_EQ(dev->GetScissorRect(&r), D3D_OK);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 128);
  EXPECT_EQ(r.bottom, 64);
  rt->Release();
}

TEST_F(Pipeline, PureDeviceRefusesReadBackOfStateBlockState) {
  // A pure device keeps state but does not give state-block state back.
  CreateOk(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
  DWORD v;
  IDirect3DBaseTexture9* t;
  D3DMATERIAL9 m;
  D3DLIGHT9 l;
  BOOL b;
  float plane[4];
  RECT r;
  IDirect3DVertexBuffer9* vb;
  UINT offset, stride;
  IDirect3DIndexBuffer9* ib;
  IDirect3DVertexShader9* vs;
  float f[4];
  // Setters still work on a pure device; only the getters are refused, so the out variables are
  // never read.
  ASSERT_EQ(dev->LightEnable(0, TRUE), D3D_OK);
  EXPECT_EQ(dev->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetSamplerState(0, D3DSAMP_MINFILTER, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetTexture(0, &t), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetMaterial(&m), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetLight(0, &l), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetLightEnable(0, &b), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetClipPlane(0, plane), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetScissorRect(&r), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetFVF(&v), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetStreamSource(0, &vb, &offset, &stride), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetIndices(&ib), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetVertexShader(&vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->GetVertexShaderConstantF(0, f, 1), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, VertexBufferCreationRules) {
  CreateOk();
  struct Case {
    const char* name;
    UINT length;
    DWORD usage;
    DWORD fvf;
    D3DPOOL pool;
    HRESULT expected;
  };
  // 32 bytes is exactly one plane vertex and 31 too few; a zero FVF is accepted but a zero length
  // is not; the scratch pool, dynamic usage in the managed pool and render-target usage are
  // refused, as is a format with nine texture sets.
  const Case cases[] = {
      {"managed write-only", 96, D3DUSAGE_WRITEONLY, kPlaneFvf, D3DPOOL_MANAGED, D3D_OK},
      {"default dynamic", 96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, D3D_OK},
      {"system memory", 96, 0, 0, D3DPOOL_SYSTEMMEM, D3D_OK},
      {"exactly one vertex", 32, 0, kPlaneFvf, D3DPOOL_MANAGED, D3D_OK},
      {"less than one vertex", 31, 0, kPlaneFvf, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"empty", 0, 0, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"scratch", 96, 0, 0, D3DPOOL_SCRATCH, D3DERR_INVALIDCALL},
      {"dynamic managed", 96, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"render-target usage", 96, D3DUSAGE_RENDERTARGET, 0, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
      {"nine texture sets", 4096, 0, D3DFVF_XYZ | 0x900, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // vb starts non-null so a refused creation must write null into it.
    IDirect3DVertexBuffer9* vb = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    EXPECT_EQ(dev->CreateVertexBuffer(c.length, c.usage, c.fvf, c.pool, &vb, nullptr), c.expected) << c.name;
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(vb, nullptr);
      D3DVERTEXBUFFER_DESC desc{};
      ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
      // The description echoes the request, with the vertex-data format and vertex-buffer type
      // filled in.
      EXPECT_EQ(desc.Format, D3DFMT_VERTEXDATA);
      EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);
      EXPECT_EQ(desc.Usage, c.usage);
      EXPECT_EQ(desc.Pool, c.pool);
      EXPECT_EQ(desc.Size, c.length);
      EXPECT_EQ(desc.FVF, c.fvf);
      EXPECT_EQ(vb->Release(), 0u);
    } else {
      EXPECT_EQ(vb, nullptr) << c.name;
    }
  }
}

TEST_F(Pipeline, IndexBufferFormatsAndDescription) {
  CreateOk();
  IDirect3DIndexBuffer9* ib = nullptr;
  // Only index formats are accepted, and the length must be above zero.
  EXPECT_EQ(dev->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
  D3DINDEXBUFFER_DESC desc{};
  ASSERT_EQ(ib->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
  EXPECT_EQ(desc.Type, D3DRTYPE_INDEXBUFFER);
  EXPECT_EQ(desc.Size, 64u);
  // pool=0 is the default pool, and the one reference is the test's own.
  EXPECT_EQ(d3d::LiveResources(dev), std::vector<std::string>{"index-buffer 64 D3DFMT_INDEX32 pool=0 refs=1"});
  ib->Release();
}

TEST_F(Pipeline, BufferLockRangesAndRealMemory) {
  CreateOk();
  IDirect3DVertexBuffer9* vb = VertexBuffer(128, 0, 0);
  struct Case {
    UINT offset;
    UINT size;
    HRESULT expected;
    ptrdiff_t at;  // offset of the pointer handed out from the whole-buffer pointer
  };
  // Size 0 means up to the end, so 100+0 and 128+0 pass, the last handing out the end pointer;
  // 64+65 runs one byte past 128, and 0xFFFFFFF0+0x20 wraps in 32 bits to 0x10, which must still
  // be refused.
  const Case cases[] = {
      {0, 0, D3D_OK, 0},       {0, 128, D3D_OK, 0},     {64, 64, D3D_OK, 64},
      {100, 0, D3D_OK, 100},   {128, 0, D3D_OK, 128},   {64, 65, D3DERR_INVALIDCALL, 0},
      {129, 0, D3DERR_INVALIDCALL, 0}, {0, 129, D3DERR_INVALIDCALL, 0}, {0xFFFFFFF0u, 0x20, D3DERR_INVALIDCALL, 0},
  };
  // The whole-buffer pointer is taken once; each later lock must point into the same memory at its
  // offset.
  BYTE* whole = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&whole), 0), D3D_OK);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  for (const Case& c : cases) {
    // p starts non-null so a refused lock must write null.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(vb->Lock(c.offset, c.size, &p, 0), c.expected) << c.offset << "+" << c.size;
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(static_cast<BYTE*>(p), whole + c.at);
      EXPECT_EQ(vb->Unlock(), D3D_OK);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  // A null out-pointer is refused.
  EXPECT_EQ(vb->Lock(0, 0, nullptr, 0), D3DERR_INVALIDCALL);

  // What is written stays; nested locks count and each needs its unlock.
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(vb->Lock(0, 4, &a, 0), D3D_OK);
  std::memcpy(a, "\x01\x02\x03\x04", 4);
  // The read-only lock nested in the first sees the bytes just written, so both point at one copy
  // of the data.
  ASSERT_EQ(vb->Lock(0, 4, &b, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  // Two locks need two unlocks; a third has nothing to undo.
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
  vb->Release();
}

TEST_F(Pipeline, DiscardLocksOnlyDynamicBuffersAndForgetTheContents) {
  CreateOk();
  IDirect3DVertexBuffer9* fixed = VertexBuffer(16, 0, 0);
  void* p = nullptr;
  // DISCARD needs a dynamic buffer; NOOVERWRITE is accepted on a static one.
  EXPECT_EQ(fixed->Lock(0, 0, &p, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
  EXPECT_EQ(fixed->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
  fixed->Unlock();
  fixed->Release();

  IDirect3DVertexBuffer9* dynamic = VertexBuffer(16, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT);
  ASSERT_EQ(dynamic->Lock(0, 0, &p, 0), D3D_OK);
  std::memset(p, 0x11, 16);
  dynamic->Unlock();
  ASSERT_EQ(dynamic->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
  EXPECT_EQ(static_cast<BYTE*>(p)[15], 0x11) << "no-overwrite keeps the contents";
  dynamic->Unlock();
  ASSERT_EQ(dynamic->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  // The test checks only that the last byte no longer holds 0x11.
  EXPECT_NE(static_cast<BYTE*>(p)[15], 0x11) << "discarded contents are gone";
  dynamic->Unlock();
  // Discarding and reading in one lock is refused.
  EXPECT_EQ(dynamic->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  dynamic->Release();
}

TEST_F(Pipeline, ForcedBufferLockFailuresAreSeparatePerBufferKind) {
  CreateOk();
  IDirect3DVertexBuffer9* vb = VertexBuffer(32);
  IDirect3DIndexBuffer9* ib = IndexBuffer({0, 1, 2});
  // The forced result is keyed by buffer kind and method, so the index buffer still locks.
  d3d::ForceResult("VertexBuffer.Lock", E_FAIL);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  ib->Unlock();
  EXPECT_EQ(vb->Lock(0, 0, &p, 0), E_FAIL);
  // A forced failure also writes null into the out-pointer.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK) << "forced once";
  vb->Unlock();
  // This forced result is taken by the next index-buffer lock.
  d3d::ForceResult("IndexBuffer.Lock", E_OUTOFMEMORY);
  EXPECT_EQ(ib->Lock(0, 0, &p, 0), E_OUTOFMEMORY);
  vb->Release();
  ib->Release();
}

TEST_F(Pipeline, ResetRefusedWhileADefaultPoolVertexBufferLives) {
  CreateOk();
  plat::JournalEnable(true);
  IDirect3DVertexBuffer9* vb = VertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT);
  IDirect3DVertexBuffer9* managed = VertexBuffer(96);
  // Only the default-pool buffer counts against Reset; the managed one survives it.
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 1u);
  D3DPRESENT_PARAMETERS pp = Windowed();
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  // A refused Reset leaves the device waiting for a reset.
  EXPECT_EQ(d3d::GetCooperativeState(dev), d3d::CooperativeState::NotReset);

  // Bound but released: no longer the application's, and the reset drops it.
  ASSERT_EQ(dev->SetStreamSource(1, vb, 0, 16), D3D_OK);
  // Release reaches zero while stream 1 still holds the buffer; from then on it no longer blocks
  // Reset.
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 0u);
  pp = Windowed();
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  const auto j = plat::JournalEntries();
  // pool=0 names the default-pool buffer the reset destroyed.
  EXPECT_TRUE(Contains(j, "d3d:Destroy vertex-buffer 96 pool=0"));
  EXPECT_EQ(d3d::LiveResources(dev), std::vector<std::string>{"vertex-buffer 96 pool=1 refs=1"})
      << "the managed buffer survives";
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT offset = 9, stride = 9;
  ASSERT_EQ(dev->GetStreamSource(1, &stream, &offset, &stride), D3D_OK);
  EXPECT_EQ(stream, nullptr);
  // The stream slot the buffer held is emptied, stride included.
  EXPECT_EQ(stride, 0u);
  managed->Release();
}

TEST_F(Pipeline, DefaultPoolBuffersTakeVideoMemory) {
  d3d::Profile p;
  // A video-memory budget of 1000 bytes.
  p.textureMemory = 1000;
  d3d::SetProfile(p);
  CreateOk();
  IDirect3DVertexBuffer9* vb = nullptr;
  EXPECT_EQ(dev->CreateVertexBuffer(1001, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3DERR_OUTOFVIDEOMEMORY);
  ASSERT_EQ(dev->CreateVertexBuffer(600, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  // 600 of 1000 bytes are taken, leaving 400, so a 500-byte default-pool index buffer no longer
  // fits while a managed one does.
  EXPECT_EQ(dev->GetAvailableTextureMem(), 400u);
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(dev->CreateIndexBuffer(500, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dev->CreateIndexBuffer(500, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ib->Release();
  vb->Release();
}

// ---------------------------------------------------------------------------------------------
// Vertex formats and shaders
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, VertexDeclarationsAreCheckedAndReadBack) {
  CreateOk();
  const D3DVERTEXELEMENT9 good[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(good, &decl), D3D_OK);
  UINT n = 0;
  // A null array asks only for the count.
  ASSERT_EQ(decl->GetDeclaration(nullptr, &n), D3D_OK);
  EXPECT_EQ(n, 4u) << "the end marker counts";
  D3DVERTEXELEMENT9 back[4];
  ASSERT_EQ(decl->GetDeclaration(back, &n), D3D_OK);
  EXPECT_EQ(back[2].Stream, 1);
  // The end marker's stream reads back as 0xFF.
  EXPECT_EQ(back[3].Stream, 0xFF);

  struct Case {
    const char* name;
    D3DVERTEXELEMENT9 element;
  };
  // Each bad element follows the valid position element: offset 2 is unaligned, a second POSITION
  // 0 repeats a usage, and stream 16 and usage index 16 are out of range.
  const Case bad[] = {
      {"unaligned offset", {0, 2, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}},
      {"usage twice", {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}},
      {"unused type", {0, 16, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_NORMAL, 0}},
      {"stream 16", {16, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}},
      {"usage index 16", {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 16}},
      {"unknown method", {0, 16, D3DDECLTYPE_FLOAT3, 7, D3DDECLUSAGE_NORMAL, 0}},
  };
  for (const Case& c : bad) {
    const D3DVERTEXELEMENT9 elements[] = {good[0], c.element, D3DDECL_END()};
    IDirect3DVertexDeclaration9* d = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
    EXPECT_EQ(dev->CreateVertexDeclaration(elements, &d), D3DERR_INVALIDCALL) << c.name;
    EXPECT_EQ(d, nullptr);
  }

  // A declaration and an FVF replace each other.
  ASSERT_EQ(dev->SetFVF(kPlaneFvf), D3D_OK);
  // Setting a declaration clears the FVF to 0 and setting an FVF clears the declaration, so one of
  // the two describes the vertices at a time.
  ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
  DWORD fvf = 1;
  ASSERT_EQ(dev->GetFVF(&fvf), D3D_OK);
  EXPECT_EQ(fvf, 0u);
  IDirect3DVertexDeclaration9* current = nullptr;
  ASSERT_EQ(dev->GetVertexDeclaration(&current), D3D_OK);
  EXPECT_EQ(current, decl);
  // GetVertexDeclaration adds a reference, released here so decl's own Release can reach zero.
  current->Release();
  ASSERT_EQ(dev->SetFVF(kPlaneFvf), D3D_OK);
  ASSERT_EQ(dev->GetVertexDeclaration(&current), D3D_OK);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(decl->Release(), 0u);
}

// vs_2_0 / ps_x_y token streams: version, a comment, one instruction, end.
std::vector<DWORD> VertexShaderTokens() {
  // The comment token announces two DWORDs and its second equals D3DVS_END(), so a reader that
  // scanned for the end token instead of skipping the comment's length would stop early.
  return {D3DVS_VERSION(2, 0), 0x0002FFFE, 0x12345678, 0x0000FFFF, 0x02000001, 0x800F0000, 0x90E40000, D3DVS_END()};
}
std::vector<DWORD> PixelShaderTokens(DWORD major, DWORD minor) {
  if (major == 1)  // instruction length is not encoded before model 2
    return {D3DPS_VERSION(major, minor), 0x00000051, 0xA00F0000, 0x3F800000, 0, 0, 0x3F800000,
            0x00000001, 0x800F0000, 0xA0E40000, D3DPS_END()};
  // ps_2_0 and ps_3_0 share this stream; only the version token differs.
  return {D3DPS_VERSION(major, minor), 0x02000001, 0x800F0800, 0xA0E40000, D3DPS_END()};
}

// The card has one world matrix and no vertex blending: ValidateDevice refuses the fixed-function
// states that blend (the caps say so); a vertex shader blends by itself.
TEST_F(Pipeline, ValidateDeviceRefusesVertexBlendingTheCapsDoNotClaim) {
  CreateOk();
  D3DCAPS9 caps;
  ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
  // The caps report one blend matrix and index 0, so any weights, tweening or indexed blending
  // conflicts.
  EXPECT_EQ(caps.MaxVertexBlendMatrices, 1u);
  EXPECT_EQ(caps.MaxVertexBlendMatrixIndex, 0u);
  // 0WEIGHTS blends with the one matrix and passes; 4 and 0xFFFFFFFF are no blend mode.
  const struct {
    DWORD blend;
    BOOL indexed;
    HRESULT hr;
  } cases[] = {
      {D3DVBF_DISABLE, FALSE, D3D_OK},
      {D3DVBF_0WEIGHTS, FALSE, D3D_OK},
      {D3DVBF_1WEIGHTS, FALSE, D3DERR_CONFLICTINGRENDERSTATE},
      {D3DVBF_3WEIGHTS, FALSE, D3DERR_CONFLICTINGRENDERSTATE},
      {D3DVBF_TWEENING, FALSE, D3DERR_CONFLICTINGRENDERSTATE},
      {4, FALSE, D3DERR_CONFLICTINGRENDERSTATE},
      {0xFFFFFFFF, FALSE, D3DERR_CONFLICTINGRENDERSTATE},
      {D3DVBF_DISABLE, TRUE, D3DERR_CONFLICTINGRENDERSTATE},
  };
  const std::vector<DWORD> tokens = VertexShaderTokens();
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
  for (const auto& c : cases) {
    ASSERT_EQ(dev->SetRenderState(D3DRS_VERTEXBLEND, c.blend), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed), D3D_OK);
    DWORD passes = 7;
    EXPECT_EQ(dev->ValidateDevice(&passes), c.hr) << c.blend << " indexed " << c.indexed;
    // A refused validation writes 0 passes over the preset 7.
    EXPECT_EQ(passes, c.hr == D3D_OK ? 1u : 0u);
    ASSERT_EQ(dev->SetVertexShader(vs), D3D_OK);
    // With a vertex shader bound the fixed-function blend states are not checked.
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK) << "with a vertex shader: " << c.blend;
    ASSERT_EQ(dev->SetVertexShader(nullptr), D3D_OK);
  }
  vs->Release();
}

TEST_F(Pipeline, ShadersKeepTheirTokensAndFollowTheCard) {
  d3d::SetProfile(d3d::Profile::ShaderModel2());
  CreateOk();
  const std::vector<DWORD> vsTokens = VertexShaderTokens();
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
  UINT size = 0;
  // A null buffer asks only for the size in bytes: eight tokens, 32.
  ASSERT_EQ(vs->GetFunction(nullptr, &size), D3D_OK);
  EXPECT_EQ(size, vsTokens.size() * 4) << "a comment holding the end token's value is skipped";
  std::vector<DWORD> back(vsTokens.size());
  ASSERT_EQ(vs->GetFunction(back.data(), &size), D3D_OK);
  // The tokens come back unchanged, comment included.
  EXPECT_EQ(back, vsTokens);

  struct Case {
    const char* name;
    std::vector<DWORD> tokens;
    HRESULT expected;
  };
  // A model 2 card refuses ps_3_0, and vertex-shader tokens are refused as a pixel shader.
  const Case pixel[] = {
      {"ps_1_4", PixelShaderTokens(1, 4), D3D_OK},
      {"ps_2_0", PixelShaderTokens(2, 0), D3D_OK},
      {"ps_3_0 on a model 2 card", PixelShaderTokens(3, 0), D3DERR_INVALIDCALL},
      {"vertex tokens", VertexShaderTokens(), D3DERR_INVALIDCALL},
  };
  for (const Case& c : pixel) {
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(c.tokens.data(), &ps), c.expected) << c.name;
    // Only a created shader is released; ps stays null after a refusal.
    if (ps) {
      EXPECT_EQ(ps->Release(), 0u);
    }
  }
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(dev->CreatePixelShader(nullptr, &ps), D3DERR_INVALIDCALL);

  ASSERT_EQ(dev->SetVertexShader(vs), D3D_OK);
  IDirect3DVertexShader9* current = nullptr;
  ASSERT_EQ(dev->GetVertexShader(&current), D3D_OK);
  EXPECT_EQ(current, vs);
  current->Release();
  // The bound shader reaches zero and stays live until unbound, as a bound texture does.
  EXPECT_EQ(vs->Release(), 0u);
  EXPECT_EQ(d3d::LiveResources(dev), std::vector<std::string>{"vertex-shader vs_2_0 refs=0"}) << "still bound";
  ASSERT_EQ(dev->SetVertexShader(nullptr), D3D_OK);
  EXPECT_TRUE(d3d::LiveResources(dev).empty());
}

TEST_F(Pipeline, FixedFunctionCardHasNoPixelShadersAndSoftwareVertexShaders) {
  d3d::SetProfile(d3d::Profile::FixedFunction());
  CreateOk(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  const std::vector<DWORD> ps = PixelShaderTokens(1, 1);
  IDirect3DPixelShader9* p = nullptr;
  // This profile has no pixel shaders at all, not even model 1.1.
  EXPECT_EQ(dev->CreatePixelShader(ps.data(), &p), D3DERR_INVALIDCALL);
  const std::vector<DWORD> vs = VertexShaderTokens();
  IDirect3DVertexShader9* v = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(vs.data(), &v), D3D_OK) << "software vertex processing runs any model";
  v->Release();
  const float c[4] = {1, 2, 3, 4};
  // Software vertex processing offers 8192 float constants, 0 to 8191.
  EXPECT_EQ(dev->SetVertexShaderConstantF(8191, c, 1), D3D_OK) << "8192 software constants";
  EXPECT_EQ(dev->SetVertexShaderConstantF(8192, c, 1), D3DERR_INVALIDCALL);
}

TEST_F(Pipeline, ShaderConstantsReadBackWithinTheirTables) {
  CreateOk();  // shader model 3 card, hardware vertex processing: 256 vertex and 224 pixel registers
  const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int i[4] = {-1, 2, -3, 4};
  const BOOL b[3] = {TRUE, FALSE, TRUE};
  // 254 with count 2 fills registers 254 and 255, the last two of 256.
  ASSERT_EQ(dev->SetVertexShaderConstantF(254, f, 2), D3D_OK);
  ASSERT_EQ(dev->SetPixelShaderConstantF(0, f, 2), D3D_OK);
  ASSERT_EQ(dev->SetVertexShaderConstantI(15, i, 1), D3D_OK);
  ASSERT_EQ(dev->SetPixelShaderConstantB(13, b, 3), D3D_OK);
  float fb[8] = {};
  int ib[4] = {};
  BOOL bb[3] = {};
  ASSERT_EQ(dev->GetVertexShaderConstantF(254, fb, 2), D3D_OK);
  // fb[7] is register 255's w, the eighth float written.
  EXPECT_EQ(fb[7], 8.f);
  ASSERT_EQ(dev->GetPixelShaderConstantF(1, fb, 1), D3D_OK);
  // Pixel register 1 holds f[4] to f[7], so its x is 5.
  EXPECT_EQ(fb[0], 5.f);
  ASSERT_EQ(dev->GetVertexShaderConstantI(15, ib, 1), D3D_OK);
  EXPECT_EQ(ib[2], -3);
  ASSERT_EQ(dev->GetPixelShaderConstantB(13, bb, 3), D3D_OK);
  EXPECT_EQ(bb[2], TRUE);
  // Boolean 12 was never set and reads FALSE.
  ASSERT_EQ(dev->GetPixelShaderConstantB(12, bb, 1), D3D_OK);
  EXPECT_EQ(bb[0], FALSE);

  struct Case {
    const char* name;
    HRESULT got;
  };
  // The calls run while the array is built, in order: 255 + 2 ends at 257, 14 + 3 at 17 past 16,
  // and 0xFFFFFFFF + 2 wraps to 1 in 32 bits.
  const Case over[] = {
      {"vertex float past 256", dev->SetVertexShaderConstantF(255, f, 2)},
      {"pixel float past 224", dev->SetPixelShaderConstantF(224, f, 1)},
      {"vertex int past 16", dev->SetVertexShaderConstantI(16, i, 1)},
      {"pixel bool past 16", dev->SetPixelShaderConstantB(14, b, 3)},
      {"start wraps", dev->SetVertexShaderConstantF(0xFFFFFFFFu, f, 2)},
      {"no data", dev->SetVertexShaderConstantF(0, nullptr, 1)},
      {"read past the table", dev->GetPixelShaderConstantI(15, ib, 2)},
  };
  for (const Case& c : over) EXPECT_EQ(c.got, D3DERR_INVALIDCALL) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, IndexedDrawOfThePlaneIsRecordedWithWhatItRead) {
  CreateOk();
  IDirect3DVertexBuffer9* vb;
  IDirect3DIndexBuffer9* ib;
  BindPlane(&vb, &ib);
  D3DMATRIX world{};
  // The world matrix scales by 2, yet the recorded vertices are the buffer's bytes: vertex 5 keeps
  // x = 2.
  world._11 = world._22 = world._33 = world._44 = 2.f;
  // The journal starts after BindPlane, so its entries are not in the list.
  plat::JournalEnable(true);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->SetFVF(kPlaneFvf), D3D_OK);
  ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 32), D3D_OK);
  ASSERT_EQ(dev->SetIndices(ib), D3D_OK);
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 4), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  // The numbers are enum values and sizes: transform 256 is D3DTS_WORLD, the stream is 192 bytes
  // (6 x 32) at offset 0 with stride 32, the indices 24 bytes (12 x 2), and primitive type 4 is
  // D3DPT_TRIANGLELIST.
  const std::vector<std::string> expected = {
      "d3d:BeginScene",
      "d3d:SetFVF 0x112",
      "d3d:SetTransform 256",
      "d3d:SetStreamSource 0 192 0 32",
      "d3d:SetIndices 24 D3DFMT_INDEX16",
      "d3d:DrawIndexedPrimitive 4 0 0 6 0 4",
      "d3d:EndScene"};
  EXPECT_EQ(plat::JournalEntries(), expected);

  const auto draws = d3d::DrawCalls(dev);
  ASSERT_EQ(draws.size(), 1u);
  const d3d::DrawCall& d = draws[0];
  EXPECT_EQ(d.method, "DrawIndexedPrimitive");
  EXPECT_EQ(d.fvf, kPlaneFvf);
  EXPECT_EQ(d.stride, 32u);
  // Indices are recorded as read from the buffer, widened to UINT.
  EXPECT_EQ(d.indices, (std::vector<UINT>{1, 0, 3, 1, 3, 4, 2, 1, 4, 2, 4, 5}));
  ASSERT_EQ(d.vertices.size(), 6 * sizeof(PlaneVertex));
  PlaneVertex v5;
  std::memcpy(&v5, d.vertices.data() + 5 * sizeof(PlaneVertex), sizeof v5);
  EXPECT_EQ(v5.x, 2.f);
  EXPECT_EQ(v5.y, 1.f);
  EXPECT_EQ(v5.u, 1.f);
  EXPECT_FALSE(d.internal);
  vb->Release();
  ib->Release();
}

TEST_F(Pipeline, DrawCallsAreCheckedAsDirect3DChecksThem) {
  CreateOk();
  IDirect3DVertexBuffer9* vb;
  IDirect3DIndexBuffer9* ib;
  BindPlane(&vb, &ib);
  IDirect3DIndexBuffer9* wild = IndexBuffer({0, 1, 6});  // index 6: past the 6 vertices
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  struct Case {
    const char* name;
    HRESULT got;
    HRESULT expected;
  };
  // Each call runs when its case is pushed, so the state changes between pushes apply to the cases
  // after them.
  std::vector<Case> cases;
  // Six vertices hold two triangles in a list or four in a strip; a fifth strip triangle needs a
  // seventh vertex.
  cases.push_back({"whole buffer", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK});
  cases.push_back({"strip over the buffer", dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 4), D3D_OK});
  cases.push_back({"one vertex too many", dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 5), D3DERR_INVALIDCALL});
  // Point 6 lies past vertices 0 to 5, and type 7 is no primitive type.
  cases.push_back({"start past the end", dev->DrawPrimitive(D3DPT_POINTLIST, 6, 1), D3DERR_INVALIDCALL});
  cases.push_back({"unknown type", dev->DrawPrimitive(D3DPRIMITIVETYPE(7), 0, 1), D3DERR_INVALIDCALL});
  // Zero primitives succeed whatever the start and leave no record.
  cases.push_back({"nothing to draw", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 100, 0), D3D_OK});
  cases.push_back({"indexed whole", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 4), D3D_OK});
  // From index 3, four triangles need indices 3 to 14 of the 12.
  cases.push_back({"indices past the buffer", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 3, 4),
                   D3DERR_INVALIDCALL});
  // NumVertices 5 names vertices 0 to 4, but the indices reach 5.
  cases.push_back({"index outside the named range", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 5, 0, 4),
                   D3DERR_INVALIDCALL});
  // Base vertex 1 moves index 5 onto vertex 6, past the buffer; a negative base is refused as
  // well.
  cases.push_back({"base vertex past the buffer", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 6, 0, 4),
                   D3DERR_INVALIDCALL});
  cases.push_back({"negative base", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 6, 0, 4),
                   D3DERR_INVALIDCALL});
  // Naming no vertices is refused even for one primitive.
  cases.push_back({"no vertices named", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0, 0, 1),
                   D3DERR_INVALIDCALL});
  ASSERT_EQ(dev->SetIndices(wild), D3D_OK);
  // The range claims 7 vertices, so the named-range check passes; index 6 still lies past the
  // buffer's 6.
  cases.push_back({"index past the vertex buffer", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 7, 0, 1),
                   D3DERR_INVALIDCALL});
  ASSERT_EQ(dev->SetIndices(nullptr), D3D_OK);
  cases.push_back({"no indices", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1), D3DERR_INVALIDCALL});
  void* p;
  // A locked vertex buffer cannot be drawn from, even when locked read-only.
  ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  cases.push_back({"locked buffer", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL});
  vb->Unlock();
  ASSERT_EQ(dev->SetFVF(0), D3D_OK);
  cases.push_back({"no vertex format", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL});
  ASSERT_EQ(dev->SetFVF(kPlaneFvf), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
  cases.push_back({"no stream", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL});
  // Offset 16 with stride 32 puts the sixth vertex's end at 16 + 6 x 32 = 208 bytes, past 192.
  ASSERT_EQ(dev->SetStreamSource(0, vb, 16, 32), D3D_OK);
  cases.push_back({"offset pushes the last vertex out", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2),
                   D3DERR_INVALIDCALL});
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 32), D3D_OK);
  // The stream is valid again, so only the ended scene refuses this draw.
  cases.push_back({"outside a scene", dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL});
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // The three recorded are the whole list, the strip and the whole indexed draw.
  EXPECT_EQ(d3d::DrawCalls(dev).size(), 3u) << "only accepted draws with primitives are recorded";
  vb->Release();
  ib->Release();
  wild->Release();
}

TEST_F(Pipeline, DeclarationStreamsMustAllBeBound) {
  CreateOk();
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  // 36 bytes hold three 12-byte positions; the second stream's 16 bytes hold only two 8-byte
  // coordinate pairs.
  IDirect3DVertexBuffer9* positions = VertexBuffer(36, 0, 0);
  IDirect3DVertexBuffer9* uvs = VertexBuffer(16, 0, 0);  // two vertices only
  ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, positions, 0, 12), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "stream 1 unbound";
  ASSERT_EQ(dev->SetStreamSource(1, uvs, 0, 8), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "stream 1 too short";
  // A line needs two vertices, which both streams have.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_LINELIST, 0, 1), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  decl->Release();
  positions->Release();
  uvs->Release();
}

// Draw records are kept only while a test asks for them; without them draws are checked the same.
TEST_F(Pipeline, DrawsAreRecordedOnlyWhileAsked) {
  CreateOk();
  const float tri[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
  // Index 3 points past the three vertices supplied.
  const WORD idx[3] = {0, 1, 3};
  ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  d3d::RecordDrawCalls(false);
  // Recording is off, so this accepted draw leaves no record.
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 16), D3D_OK);
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx, D3DFMT_INDEX16, tri, 16),
            D3DERR_INVALIDCALL)
      << "indices are still checked";
  EXPECT_TRUE(d3d::DrawCalls(dev).empty());
  d3d::RecordDrawCalls(true);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 16), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const auto draws = d3d::DrawCalls(dev);
  ASSERT_EQ(draws.size(), 1u);
  // The record keeps the user's bytes: three vertices of 16, 48 bytes.
  EXPECT_EQ(draws[0].vertices.size(), sizeof tri);
  // ResetConfiguration stops recording but keeps the draw already recorded, so the count stays 1.
  d3d::ResetConfiguration();
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 16), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(d3d::DrawCalls(dev).size(), 1u) << "a reset configuration records nothing";
}

TEST_F(Pipeline, UserPointerDrawsCaptureTheirVerticesAndLeaveStreamZeroEmpty) {
  CreateOk();
  IDirect3DVertexBuffer9* vb;
  IDirect3DIndexBuffer9* ib;
  BindPlane(&vb, &ib);
  // The engine's fade quad: x, y, z, rhw, colour, u, v (28 bytes, FVF 0x144).
  struct FadeVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
  };
  // 28 bytes a vertex: four floats, a colour and two floats; a fan of four vertices makes two
  // triangles.
  const FadeVertex fan[4] = {{0, 0, 0, 1, 0x80FF0000, 0, 0},
                             {640, 0, 0, 1, 0x80FF0000, 1, 0},
                             {640, 480, 0, 1, 0x80FF0000, 1, 1},
                             {0, 480, 0, 1, 0x80FF0000, 0, 1}};
  ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // Null data and a zero stride are both refused.
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, 28), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(FadeVertex)), D3D_OK);
  IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  UINT offset = 1, stride = 1;
  // After a user-pointer draw stream 0 is empty with stride 0, so the plane buffer is no longer
  // bound there.
  ASSERT_EQ(dev->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(stride, 0u);
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(dev->GetIndices(&indices), D3D_OK);
  EXPECT_EQ(indices, ib) << "a non-indexed user draw keeps the indices";
  indices->Release();

  const WORD quad[6] = {0, 1, 2, 0, 2, 3};
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 2, quad, D3DFMT_INDEX16, fan, 28),
            D3DERR_INVALIDCALL)
      << "index 3 is outside three vertices";
  // Four vertices admit index 3.
  ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quad, D3DFMT_INDEX16, fan, 28), D3D_OK);
  ASSERT_EQ(dev->GetIndices(&indices), D3D_OK);
  EXPECT_EQ(indices, nullptr) << "an indexed user draw leaves no indices behind";
  ASSERT_EQ(dev->EndScene(), D3D_OK);

  const auto draws = d3d::DrawCalls(dev);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].method, "DrawPrimitiveUP");
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLEFAN);
  // 0x144 is the fade FVF set above: XYZRHW, DIFFUSE and TEX1.
  EXPECT_EQ(draws[0].fvf, DWORD(0x144));
  ASSERT_EQ(draws[0].vertices.size(), sizeof fan);
  // The recorded vertices are a copy of the fan's bytes.
  EXPECT_EQ(std::memcmp(draws[0].vertices.data(), fan, sizeof fan), 0);
  EXPECT_EQ(draws[1].indices, (std::vector<UINT>{0, 1, 2, 0, 2, 3}));
  // ClearDrawCalls empties the device's records.
  d3d::ClearDrawCalls(dev);
  EXPECT_TRUE(d3d::DrawCalls(dev).empty());
  vb->Release();
  ib->Release();
}

// ---------------------------------------------------------------------------------------------
// State blocks
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, AllStateBlockCapturesAndAppliesTheWholeState) {
  CreateOk();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  const D3DLIGHT9 point = Light(D3DLIGHT_POINT);
  ASSERT_EQ(dev->SetLight(0, &point), D3D_OK);
  ASSERT_EQ(dev->LightEnable(0, TRUE), D3D_OK);

  IDirect3DStateBlock9* block = nullptr;
  // D3DSBT_ALL captures at creation, while alpha blending is on, the texture sits in stage 0 and
  // light 0 is enabled.
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  EXPECT_EQ(tex->Release(), 0u) << "the block and the stage hold the texture without counting";

  // Change everything the block holds, then apply it.
  D3DMATRIX view{};
  view._11 = view._22 = view._33 = view._44 = 3.f;
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), D3D_OK);
  ASSERT_EQ(dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);
  ASSERT_EQ(dev->LightEnable(0, FALSE), D3D_OK);
  ASSERT_EQ(dev->SetFVF(0x144), D3D_OK);
  plat::JournalEnable(true);
  // Apply journals one entry for the whole block, not one per state.
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(plat::JournalEntries(), std::vector<std::string>{"d3d:StateBlock.Apply all"});

  DWORD v = 0;
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(TRUE));
  ASSERT_EQ(dev->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  ASSERT_EQ(dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(tex));
  bound->Release();
  D3DMATRIX m{};
  ASSERT_EQ(dev->GetTransform(D3DTS_VIEW, &m), D3D_OK);
  EXPECT_EQ(m._11, 1.f) << "the view was identity when captured";
  BOOL on = FALSE;
  ASSERT_EQ(dev->GetLightEnable(0, &on), D3D_OK);
  EXPECT_EQ(on, TRUE);
  // The FVF was 0 at capture, so the 0x144 set later is undone.
  ASSERT_EQ(dev->GetFVF(&v), D3D_OK);
  EXPECT_EQ(v, 0u);

  // Capture takes the present state into the block.
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  // Capture overwrites the block with the present state, here alpha blending off.
  ASSERT_EQ(block->Capture(), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(block->Apply(), D3D_OK);
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(FALSE));

  ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  // After unbinding, the block is the texture's only holder; the block's own count is still 1.
  EXPECT_EQ(d3d::LiveResources(dev),
            (std::vector<std::string>{"state-block all refs=1", "texture 8x8 D3DFMT_A8R8G8B8 pool=1 refs=0"}));
  EXPECT_EQ(block->Release(), 0u);
  EXPECT_TRUE(d3d::LiveResources(dev).empty()) << "the block was the texture's last holder";
}

TEST_F(Pipeline, PixelAndVertexBlocksHoldTheirOwnStates) {
  CreateOk();
  IDirect3DStateBlock9* pixel = nullptr;
  IDirect3DStateBlock9* vertex = nullptr;
  // Both blocks are made straight after device creation, so they hold default values.
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_PIXELSTATE, &pixel), D3D_OK);
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_VERTEXSTATE, &vertex), D3D_OK);
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD changed;
    bool pixel;
    bool vertex;
  };
  // Each row says which block holds the state; FOGSTART is in both, and a state a block does not
  // hold must keep its changed value.
  const Case cases[] = {
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, true, false}, {D3DRS_ZENABLE, D3DZB_FALSE, true, false},
      {D3DRS_LIGHTING, FALSE, false, true},             {D3DRS_CULLMODE, D3DCULL_NONE, false, true},
      {D3DRS_FOGSTART, F(5.f), true, true},             {D3DRS_AMBIENT, 0xFF00FF00, false, true},
  };
  for (IDirect3DStateBlock9* block : {pixel, vertex}) {
    // All states are changed again before each block, so the vertex block is tested against
    // changed values, not against what the pixel block restored.
    for (const Case& c : cases) ASSERT_EQ(dev->SetRenderState(c.state, c.changed), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    for (const Case& c : cases) {
      const bool held = block == pixel ? c.pixel : c.vertex;
      DWORD v = 0;
      ASSERT_EQ(dev->GetRenderState(c.state, &v), D3D_OK);
      EXPECT_EQ(v, held ? d3d::DefaultRenderState(c.state, true) : c.changed)
          << (block == pixel ? "pixel" : "vertex") << " block, state " << c.state;
    }
  }
  // Texture stages: the texture-coordinate index is vertex state, the colour operation pixel state.
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 3), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
  // Applying the vertex block resets TEXCOORDINDEX to 0 but leaves ADD in place.
  ASSERT_EQ(vertex->Apply(), D3D_OK);
  DWORD v = 0;
  ASSERT_EQ(dev->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &v), D3D_OK);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(dev->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_ADD));
  pixel->Release();
  vertex->Release();
}

TEST_F(Pipeline, RecordedBlockHoldsOnlyWhatWasRecordedAndLeavesTheDeviceAlone) {
  CreateOk();
  plat::JournalEnable(true);
  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  // While recording, the device reports so.
  EXPECT_TRUE(d3d::RecordingStateBlock(dev));
  EXPECT_EQ(dev->BeginStateBlock(), D3DERR_INVALIDCALL) << "no nesting";
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
  ASSERT_EQ(dev->LightEnable(2, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetFVF(0x112), D3D_OK);
  DWORD v = 0;
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(FALSE)) << "recording does not set the device's state";
  IDirect3DStateBlock9* block = nullptr;
  // Ending hands back the recorded block and stops recording; a second EndStateBlock has nothing
  // to end.
  ASSERT_EQ(dev->EndStateBlock(&block), D3D_OK);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(d3d::RecordingStateBlock(dev));
  IDirect3DStateBlock9* none = nullptr;
  EXPECT_EQ(dev->EndStateBlock(&none), D3DERR_INVALIDCALL);

  // DESTBLEND was not recorded, so Apply must leave this value alone.
  ASSERT_EQ(dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
  ASSERT_EQ(block->Apply(), D3D_OK);
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(TRUE));
  ASSERT_EQ(dev->GetRenderState(D3DRS_SRCBLEND, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
  ASSERT_EQ(dev->GetRenderState(D3DRS_DESTBLEND, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE)) << "not recorded, not touched";
  ASSERT_EQ(dev->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  BOOL on = FALSE;
  ASSERT_EQ(dev->GetLightEnable(2, &on), D3D_OK) << "applying an enable makes the default light";
  EXPECT_EQ(on, TRUE);
  ASSERT_EQ(dev->GetFVF(&v), D3D_OK);
  EXPECT_EQ(v, 0x112u);

  // Capture refreshes the recorded states only.
  ASSERT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE), D3D_OK);
  // Capture refreshes SRCBLEND to the present ONE; applying after SRCBLEND becomes ZERO brings ONE
  // back.
  ASSERT_EQ(block->Capture(), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO), D3D_OK);
  ASSERT_EQ(block->Apply(), D3D_OK);
  ASSERT_EQ(dev->GetRenderState(D3DRS_SRCBLEND, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));

  // Blocks neither apply nor capture while another is recorded.
  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  EXPECT_EQ(block->Apply(), D3DERR_INVALIDCALL);
  EXPECT_EQ(block->Capture(), D3DERR_INVALIDCALL);
  IDirect3DStateBlock9* empty = nullptr;
  // During recording CreateStateBlock is refused too, and ending now yields an empty block.
  EXPECT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &empty), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->EndStateBlock(&empty), D3D_OK);
  ASSERT_EQ(empty->Apply(), D3D_OK) << "an empty recording applies nothing";
  empty->Release();
  block->Release();
  const auto j = plat::JournalEntries();
  EXPECT_TRUE(Contains(j, "d3d:StateBlock.Apply recorded"));
  // A refused Apply is journalled with its result: 0x8876086C is D3DERR_INVALIDCALL.
  EXPECT_TRUE(Contains(j, "d3d:StateBlock.Apply recorded -> 0x8876086C"));
}

TEST_F(Pipeline, FailedEndStateBlockEndsTheRecording) {
  CreateOk();
  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
  // The forced failure hits the next EndStateBlock.
  d3d::ForceResult("EndStateBlock", E_OUTOFMEMORY);
  IDirect3DStateBlock9* block = reinterpret_cast<IDirect3DStateBlock9*>(1);
  EXPECT_EQ(dev->EndStateBlock(&block), E_OUTOFMEMORY);
  // A failed end writes null, stops recording and leaves no block behind.
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(d3d::RecordingStateBlock(dev));
  EXPECT_TRUE(d3d::LiveResources(dev).empty());
  DWORD v = 0;
  ASSERT_EQ(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW), D3D_OK);
  ASSERT_EQ(dev->GetRenderState(D3DRS_ZENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DZB_USEW)) << "calls reach the device again";
}

TEST_F(Pipeline, StateBlocksGoBeforeAReset) {
  CreateOk();
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  // A state block counts as a default-pool resource, so Reset is refused until it is released.
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 1u);
  D3DPRESENT_PARAMETERS pp = Windowed();
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  block->Release();
  pp = Windowed();
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  // A recording in progress does not outlive a reset.
  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  pp = Windowed();
  // Reset accepts a device that is recording and ends the recording.
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_FALSE(d3d::RecordingStateBlock(dev));
}

// ---------------------------------------------------------------------------------------------
// Copies, cursor, queries
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, StretchRectScalesAndConvertsBetweenDefaultPoolSurfaces) {
  CreateOk();
  IDirect3DSurface9* src = nullptr;
  IDirect3DSurface9* dst = nullptr;
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &src, nullptr), D3D_OK);
  // The destination is an 8 x 8 R5G6B5 render target, so the copy also converts the format; pure
  // red and blue survive it exactly.
  ASSERT_EQ(dev->CreateRenderTarget(8, 8, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &dst, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  const RECT left{0, 0, 2, 4};
  ASSERT_EQ(dev->ColorFill(src, nullptr, 0xFF0000FF), D3D_OK);
  // Source columns 0 and 1 are red, 2 and 3 blue.
  ASSERT_EQ(dev->ColorFill(src, &left, 0xFFFF0000), D3D_OK);
  ASSERT_EQ(dev->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK);
  D3DCOLOR c = 0;
  // At twice the size, destination column 3 takes source column 1 and column 4 source column 2.
  ASSERT_TRUE(d3d::ReadSurfacePixel(dst, 3, 7, &c));
  EXPECT_EQ(c, 0xFFFF0000u) << "left half red, doubled";
  ASSERT_TRUE(d3d::ReadSurfacePixel(dst, 4, 0, &c));
  EXPECT_EQ(c, 0xFF0000FFu);

  const RECT part{2, 0, 4, 2};
  const RECT corner{0, 0, 1, 1};
  // The 2 x 2 blue corner shrinks into one pixel with linear filtering and stays blue.
  ASSERT_EQ(dev->StretchRect(src, &part, dst, &corner, D3DTEXF_LINEAR), D3D_OK);
  ASSERT_TRUE(d3d::ReadSurfacePixel(dst, 0, 0, &c));
  EXPECT_EQ(c, 0xFF0000FFu);

  const RECT outside{0, 0, 9, 9};
  // Refused: a system-memory source, a destination rectangle reaching 9 on an 8 x 8 surface,
  // anisotropic filtering, and overlapping rectangles on one surface.
  EXPECT_EQ(dev->StretchRect(sys, nullptr, dst, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL) << "system memory";
  EXPECT_EQ(dev->StretchRect(src, nullptr, dst, &outside, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_ANISOTROPIC), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->StretchRect(dst, &corner, dst, &corner, D3DTEXF_NONE), D3DERR_INVALIDCALL) << "overlap";
  src->Release();
  dst->Release();
  sys->Release();
}
// Depth buffers copy only whole, between alike buffers, outside a scene; the copy takes the
// source's depth values.
TEST_F(Pipeline, StretchRectCopiesDepthBuffersOnlyWholeAndAlike) {
  CreateOk();
  auto depth = [&](UINT size, D3DFORMAT format) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(dev->CreateDepthStencilSurface(size, size, format, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr), D3D_OK);
    return s;
  };
  IDirect3DSurface9* src = depth(4, D3DFMT_D24S8);
  IDirect3DSurface9* alike = depth(4, D3DFMT_D24S8);
  IDirect3DSurface9* otherFormat = depth(4, D3DFMT_D16);
  IDirect3DSurface9* otherSize = depth(8, D3DFMT_D24S8);
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
  IDirect3DSurface9* automatic = nullptr;
  // The automatic depth buffer is saved, src bound and cleared to 0.25, and the automatic one
  // bound back; GetDepthStencilSurface gave a reference that is then released.
  ASSERT_EQ(dev->GetDepthStencilSurface(&automatic), D3D_OK);
  ASSERT_EQ(dev->SetDepthStencilSurface(src), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
  ASSERT_EQ(dev->SetDepthStencilSurface(automatic), D3D_OK);
  automatic->Release();

  const RECT part{0, 0, 2, 2};
  struct Case {
    const char* name;
    IDirect3DSurface9* from;
    const RECT* fromRect;
    IDirect3DSurface9* to;
    bool inScene;
    HRESULT expect;
  };
  // Only a whole-surface copy between two depth buffers of one format and size, outside a scene,
  // succeeds.
  const Case cases[] = {
      {"another format", src, nullptr, otherFormat, false, D3DERR_INVALIDCALL},
      {"another size", src, nullptr, otherSize, false, D3DERR_INVALIDCALL},
      {"a rectangle", src, &part, alike, false, D3DERR_INVALIDCALL},
      {"into itself", src, nullptr, src, false, D3DERR_INVALIDCALL},
      {"into a colour target", src, nullptr, target, false, D3DERR_INVALIDCALL},
      {"inside a scene", src, nullptr, alike, true, D3DERR_INVALIDCALL},
      {"alike, whole", src, nullptr, alike, false, D3D_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inScene) {
      ASSERT_EQ(dev->BeginScene(), D3D_OK);
    }
    EXPECT_EQ(dev->StretchRect(c.from, c.fromRect, c.to, nullptr, D3DTEXF_NONE), c.expect);
    if (c.inScene) {
      ASSERT_EQ(dev->EndScene(), D3D_OK);
    }
  }
  d3d::SurfaceMemory from, to;
  ASSERT_TRUE(d3d::GetSurfaceMemory(src, &from));
  ASSERT_TRUE(d3d::GetSurfaceMemory(alike, &to));
  // Each D24S8 row of 4 pixels is 16 bytes, which must match byte for byte.
  for (UINT y = 0; y < 4; ++y)
    EXPECT_EQ(std::memcmp(from.bits + y * from.pitch, to.bits + y * to.pitch, 4 * 4), 0) << "row " << y;
  for (IDirect3DSurface9* s : {src, alike, otherFormat, otherSize, target}) s->Release();
}

TEST_F(Pipeline, UpdateSurfaceAndUpdateTextureCopySystemMemoryToTheDefaultPool) {
  CreateOk();
  IDirect3DSurface9* sys = nullptr;
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(sys->LockRect(&lr, nullptr, 0), D3D_OK);
  // Each pixel's low byte is its index y * 4 + x.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF000000 | (y * 4 + x);
  sys->UnlockRect();
  const POINT at{4, 4};
  const RECT r{1, 1, 3, 3};
  // Rectangle (1,1)-(3,3) lands at (4,4), so destination (5,5) takes source (2,2): 2 * 4 + 2 = 10,
  // 0x0A.
  ASSERT_EQ(dev->UpdateSurface(sys, &r, plain, &at), D3D_OK);
  D3DCOLOR c = 0;
  ASSERT_TRUE(d3d::ReadSurfacePixel(plain, 5, 5, &c));
  EXPECT_EQ(c, 0xFF00000Au);
  const POINT far{7, 7};
  // At (7,7) the 2 x 2 copy would reach column 8 of an 8-wide surface; copying from the default
  // pool into system memory is refused too.
  EXPECT_EQ(dev->UpdateSurface(sys, &r, plain, &far), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->UpdateSurface(plain, nullptr, sys, nullptr), D3DERR_INVALIDCALL);

  IDirect3DTexture9* source = nullptr;
  IDirect3DTexture9* dest = nullptr;
  // Level count 0 asks for a full chain: the 8 x 8 source has levels 8, 4, 2 and 1 wide, the 4 x 4
  // destination 4, 2 and 1.
  ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
  ASSERT_EQ(source->LockRect(1, &lr, nullptr, 0), D3D_OK);  // the 4x4 level
  *static_cast<DWORD*>(lr.pBits) = 0xFF123456;
  source->UnlockRect(1);
  ASSERT_EQ(dev->UpdateTexture(source, dest), D3D_OK);
  IDirect3DSurface9* top = nullptr;
  ASSERT_EQ(dest->GetSurfaceLevel(0, &top), D3D_OK);
  ASSERT_TRUE(d3d::ReadSurfacePixel(top, 0, 0, &c));
  EXPECT_EQ(c, 0xFF123456u) << "the source level of the destination's size feeds its top level";
  top->Release();
  // The copy goes only from system memory to the default pool.
  EXPECT_EQ(dev->UpdateTexture(dest, source), D3DERR_INVALIDCALL);
  source->Release();
  dest->Release();
  sys->Release();
  plain->Release();
}

TEST_F(Pipeline, CursorPropertiesPositionAndVisibility) {
  CreateOk();
  IDirect3DSurface9* image = nullptr;
  IDirect3DSurface9* wrong = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &image, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &wrong, nullptr), D3D_OK);
  EXPECT_EQ(dev->SetCursorProperties(0, 0, wrong), D3DERR_INVALIDCALL) << "cursors are A8R8G8B8";
  EXPECT_EQ(dev->SetCursorProperties(32, 0, image), D3DERR_INVALIDCALL) << "hot spot outside";
  ASSERT_EQ(dev->SetCursorProperties(3, 4, image), D3D_OK);
  dev->SetCursorPosition(100, 200, D3DCURSOR_IMMEDIATE_UPDATE);
  // ShowCursor returns the previous visibility: hidden, then shown.
  EXPECT_EQ(dev->ShowCursor(TRUE), FALSE);
  EXPECT_EQ(dev->ShowCursor(FALSE), TRUE);
  // The snapshot holds a copy of the 32 x 32 image with the hot spot and position set above.
  const d3d::CursorState s = d3d::GetCursorState(dev);
  EXPECT_TRUE(s.hasImage);
  EXPECT_EQ(s.hotSpotX, 3u);
  EXPECT_EQ(s.width, 32u);
  EXPECT_EQ(s.pixels.size(), 32u * 32u);
  EXPECT_EQ(s.x, 100);
  EXPECT_FALSE(s.visible);
  image->Release();
  wrong->Release();
}

TEST_F(Pipeline, EventAndOcclusionQueries) {
  CreateOk();
  IDirect3DQuery9* q = nullptr;
  EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK) << "support check";
  // Vertex-cache queries are not available.
  EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_VCACHE, &q), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
  BOOL done = FALSE;
  EXPECT_EQ(q->GetData(&done, sizeof done, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL) << "never issued";
  EXPECT_EQ(q->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL) << "events only end";
  ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
  // An ended event reads back as done at once.
  ASSERT_EQ(q->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_OK);
  EXPECT_EQ(done, TRUE);
  q->Release();

  IDirect3DVertexBuffer9* vb;
  IDirect3DIndexBuffer9* ib;
  BindPlane(&vb, &ib);
  ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  DWORD pixels = 1;
  ASSERT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
  ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
  // A begin and end with nothing drawn between them count zero pixels.
  ASSERT_EQ(q->GetData(&pixels, sizeof pixels, 0), S_OK);
  EXPECT_EQ(pixels, 0u) << "nothing drawn";
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(q->GetData(&pixels, sizeof pixels, 0), S_OK);
  // The test expects the count of the whole 640 x 480 back buffer for the plane drawn between
  // begin and end.
  EXPECT_EQ(pixels, 640u * 480u);
  q->Release();
  vb->Release();
  ib->Release();
}

TEST_F(Pipeline, PerfEventsNestAndJournal) {
  plat::JournalEnable(true);
  EXPECT_EQ(D3DPERF_EndEvent(), -1) << "nothing to end";
  // BeginEvent returns the nesting depth after the call and EndEvent the depth left; no device is
  // made, so TearDown has nothing to release.
  EXPECT_EQ(D3DPERF_BeginEvent(0xFFFF0000, u"scene"), 1);
  EXPECT_EQ(D3DPERF_BeginEvent(0xFF00FF00, u"gui"), 2);
  EXPECT_EQ(D3DPERF_EndEvent(), 1);
  EXPECT_EQ(D3DPERF_EndEvent(), 0);
  // Only the event names are journalled.
  EXPECT_EQ(plat::JournalEntries(), (std::vector<std::string>{"d3d:PerfBeginEvent scene", "d3d:PerfBeginEvent gui",
                                                              "d3d:PerfEndEvent", "d3d:PerfEndEvent"}));
}

// ---------------------------------------------------------------------------------------------
// Forced results and the journal
// ---------------------------------------------------------------------------------------------

TEST_F(Pipeline, EveryNewCallCanBeForcedToFailAndJournalsTheFailure) {
  CreateOk();
  IDirect3DVertexBuffer9* vb;
  IDirect3DIndexBuffer9* ib;
  BindPlane(&vb, &ib);
  // The scene is open and the plane bound, so each call would succeed were it not forced.
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  plat::JournalEnable(true);
  const D3DLIGHT9 light = Light(D3DLIGHT_POINT);
  const D3DMATERIAL9 material{};
  const float plane[4] = {};
  const RECT rect{0, 0, 1, 1};
  const float constants[4] = {};
  IDirect3DStateBlock9* sb = nullptr;
  IDirect3DVertexBuffer9* newVb = nullptr;
  struct Case {
    const char* method;
    // The lambdas capture by reference and run later, in the loop, against the device and buffers
    // alive then.
    std::function<HRESULT()> call;
    const char* entry;
  };
  // Journal arguments are raw numbers: COLOROP is type 1, MINFILTER sampler type 6, and 4 is
  // D3DPT_TRIANGLELIST.
  const Case cases[] = {
      {"SetTextureStageState", [&] { return dev->SetTextureStageState(0, D3DTSS_COLOROP, 1); },
       "d3d:SetTextureStageState 0 1 0x1"},
      {"SetSamplerState", [&] { return dev->SetSamplerState(0, D3DSAMP_MINFILTER, 2); },
       "d3d:SetSamplerState 0 6 0x2"},
      {"SetTexture", [&] { return dev->SetTexture(0, nullptr); }, "d3d:SetTexture 0 null"},
      {"SetLight", [&] { return dev->SetLight(0, &light); }, "d3d:SetLight 0 1"},
      {"LightEnable", [&] { return dev->LightEnable(0, TRUE); }, "d3d:LightEnable 0 1"},
      {"SetMaterial", [&] { return dev->SetMaterial(&material); }, "d3d:SetMaterial"},
      {"SetClipPlane", [&] { return dev->SetClipPlane(0, plane); }, "d3d:SetClipPlane 0"},
      {"SetScissorRect", [&] { return dev->SetScissorRect(&rect); }, "d3d:SetScissorRect 0 0 1 1"},
      {"SetFVF", [&] { return dev->SetFVF(0x112); }, "d3d:SetFVF 0x112"},
      {"SetStreamSource", [&] { return dev->SetStreamSource(0, vb, 0, 32); }, "d3d:SetStreamSource 0 192 0 32"},
      {"SetIndices", [&] { return dev->SetIndices(ib); }, "d3d:SetIndices 24 D3DFMT_INDEX16"},
      {"SetVertexShaderConstantF", [&] { return dev->SetVertexShaderConstantF(0, constants, 1); },
       "d3d:SetVertexShaderConstantF 0 1"},
      {"SetPixelShader", [&] { return dev->SetPixelShader(nullptr); }, "d3d:SetPixelShader null"},
      {"CreateVertexBuffer",
       [&] { return dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &newVb, nullptr); },
       "d3d:CreateVertexBuffer 64 0x0 0x0 pool=1"},
      {"CreateStateBlock", [&] { return dev->CreateStateBlock(D3DSBT_ALL, &sb); }, "d3d:CreateStateBlock all"},
      {"BeginStateBlock", [&] { return dev->BeginStateBlock(); }, "d3d:BeginStateBlock"},
      {"ValidateDevice", [&] { DWORD n; return dev->ValidateDevice(&n); }, "d3d:ValidateDevice"},
      {"DrawPrimitive", [&] { return dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); }, "d3d:DrawPrimitive 4 0 1"},
      {"DrawIndexedPrimitive", [&] { return dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 4); },
       "d3d:DrawIndexedPrimitive 4 0 0 6 0 4"},
  };
  for (const Case& c : cases) {
    // Each method is forced once and the journal cleared, so the failing call must leave exactly
    // one entry, its own, ending in E_FAIL's value 0x80004005.
    d3d::ForceResult(c.method, E_FAIL);
    plat::JournalClear();
    EXPECT_EQ(c.call(), E_FAIL) << c.method;
    EXPECT_EQ(plat::JournalEntries(), std::vector<std::string>{std::string(c.entry) + " -> 0x80004005"})
        << c.method;
  }
  // The forced calls changed nothing: no buffer or block was handed out, no recording began and no
  // draw was recorded.
  EXPECT_EQ(newVb, nullptr);
  EXPECT_EQ(sb, nullptr);
  EXPECT_FALSE(d3d::RecordingStateBlock(dev));
  EXPECT_TRUE(d3d::DrawCalls(dev).empty());
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  vb->Release();
  ib->Release();
}

}  // namespace
