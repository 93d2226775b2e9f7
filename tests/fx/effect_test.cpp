// The engine's effects: technique and parameter maps, the automatic parameters by semantic, script
// values, device loss and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/s_file.h"
#include "support/mf_writer.h"
#include "support/page_block.h"
#include "fx/fx_fixture.h"
#include "gfx/g_effect.h"
#include "gfx/gs_renderLayer.h"
#include "app/shell/app_main.h"
#include "platform/text.h"

namespace {

const char* const kEffect = R"(
float4x4 g_mWorld : World;
float4x4 g_mWorldViewProjection;
float4x4 g_mViewProj : ViewProjection;
float4x4 g_mView : VIEW;
float4x4 g_mProj : Projection;
float4x4 g_mViewI : ViewInverse;
float4x4 g_mWorldIT : WorldInverseTranspose;
float4x4 g_mWorldView;
float4x4 g_mWVIT : WorldViewInverseTranspose;
float g_fTime : Time;
float4 g_vDiffuse;
texture g_txScene : txScene;
texture g_NormalMap;
float4 g_Lights[16] : LightFull;
float4 g_vLightView;
float4 g_vLightColor : LightColor;
float4 LightPos;
float4 g_Material[4] : MatFull;
float4 g_vMatColor : MatColor;
float4 g_vMatSpecular : MatSpecular;
float g_vMatPower : MatPower;
float4 g_vTint = { 0.5, 0.25, 1, 1 };
float4x4 g_mZero = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
float4 g_Big[40] = { 1, 2, 3 };
float4 g_vScript;
float4 g_vUnused = { 1, 1, 1, 1 };
float Script = 0.8;
float g_fInv : WorldViewProjectionInverse;
sampler2D sScene = sampler_state { Texture = <g_txScene>; };

float4 VS(float4 p : POSITION) : POSITION
{
  float4 a = mul(p, g_mWorld) + mul(p, g_mWorldViewProjection) + mul(p, g_mViewProj) + mul(p, g_mView);
  float4 b = mul(p, g_mProj) + mul(p, g_mViewI) + mul(p, g_mWorldIT) + mul(p, g_mWorldView) + mul(p, g_mWVIT);
  return a + b + g_fTime + g_Lights[0] + g_vLightView + g_vLightColor + LightPos + g_Material[0] + g_mZero[0] + g_Big[0];
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
  return tex2D(sScene, uv) * g_vDiffuse + tex2D(sScene, uv) + g_NormalMap.x + g_vMatColor + g_vMatSpecular
       + g_vMatPower + g_vTint + g_vScript + g_fInv + Script;
}
technique High { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
technique Low
{
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
  pass P1 { VertexShader = compile vs_2_0 VS(); }
}
)";

class Effects : public fxtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The directory goes on the search path before the effect file is written, so Load can find
    // "fixture.fx" by its bare name.
    FileSearch().AddPath(plat::W(dir_.Path()).c_str());
    dir_.Write("fixture.fx", kEffect);
    G_RendererStateReset();
    // The renderer reads per-draw state through this pointer, so each test fills ctx_ and every
    // apply sees those values; ctx_ is then cleared.
    g_renderer.ctx = &ctx_;
    ctx_ = G_target_ctx_s{};
  }
  void TearDown() override {
    // The pointer is dropped before the effect is released, so the renderer no longer refers to
    // this fixture's ctx_.
    g_renderer.ctx = nullptr;
    fx_.Release();
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    DeviceTest::TearDown();
  }
  // ASSERT_ inside a void helper only returns from the helper; the calling test keeps running
  // after a failed load.
  void Load() {
    ASSERT_EQ(fx_.CreateEffect(dev_, u"fixture.fx"), 0);
    ASSERT_EQ(fx_.Init(dev_), 0);
  }
  // The parameter's raw bytes are read back from the effect and reinterpreted as floats. A failed
  // read is only an EXPECT failure, and the empty vector it leaves also fails any comparison.
  std::vector<float> Value(const char* name) {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(plat::d3dx::EffectValue(fx_.effect, name, &bytes)) << name;
    return fxtest::Floats(bytes);
  }
  // Flattens a matrix to 16 floats so it compares element by element with Value.
  std::vector<float> M(const D3DXMATRIX& m) { return fxtest::Floats(m); }

  testsupport::TempDir dir_;
  CEffect fx_;
  G_target_ctx_s ctx_{};
};

// A known semantic decides the id whatever the name is, and semantics match without regard to
// case. A null, empty or unknown semantic falls back to the name. "WorldViewProjectionMatrix"
// gives 0, so the known word must end the name. "WorldWorld" also gives 0, so ending in a known
// word is not enough.
TEST(EffectNames, SemanticIdsByTableAndByTheEndOfTheName) {
  struct Case {
    const char* semantic;
    const char* name;
    int32_t id;
  };
  const Case cases[] = {
      {"WORLDVIEWPROJECTION", "x", 52},        {nullptr, "mWorldViewProjection", 52},
      {nullptr, "WorldViewProjectionMatrix", 0}, {nullptr, "g_vDiffuse", 1},
      {nullptr, "g_MatDiffuse", 11},           {nullptr, "g_mWorld", 46},
      {nullptr, "WorldWorld", 0},              {"NoSuchSemantic", "g_mView", 40},
      {"", "g_fTime", 38},                     {"viewprojection", nullptr, 43},
      {nullptr, nullptr, 0},                   {"LightFull", "q", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(EffectSemanticId(c.semantic, c.name), c.id) << c.semantic << " " << c.name;

  // The split happens at ':' or at a space, and the second part stops at ','. Without a separator
  // the second part is empty.
  TCString a, b;
  EffectSplitName("Main:Extra", &a, &b);
  EXPECT_STREQ(a.c_str(), "Main");
  EXPECT_STREQ(b.c_str(), "Extra");
  EffectSplitName("One two,three", &a, &b);
  EXPECT_STREQ(a.c_str(), "One");
  EXPECT_STREQ(b.c_str(), "two");
  EffectSplitName("Alone", &a, &b);
  EXPECT_STREQ(a.c_str(), "Alone");
  EXPECT_TRUE(b.IsEmpty());
}

// Under shader model 2, High's vs_3_0/ps_3_0 passes fail validation and only Low is kept, with
// both of its passes.
TEST_F(Effects, FirstInitKeepsTheValidTechniquesAndTheParametersEachUses) {
  UseProfile(plat::d3d::Profile::ShaderModel2());
  Load();
  ASSERT_NE(fx_.techniques, nullptr);
  ASSERT_EQ(fx_.techniques->Count(), 1) << "High needs shader model 3";
  CTechnique* low = fx_.techniques->ValueAt(0);
  EXPECT_STREQ(low->name.c_str(), "Low");
  EXPECT_EQ(low->passes, 2u);
  struct Case {
    const char* name;
    int32_t id;
    int hasValue;  // -1: not kept
  };
  // id is the automatic parameter found by semantic or name, and 0 means none. hasValue 1 marks a
  // kept default, as for g_vTint and g_Big. g_mZero's all-zero default is not kept. g_vUnused,
  // which neither shader uses, and Script are left out of Low's map.
  const Case cases[] = {
      {"g_mWorld", 46, 0},  {"g_mWorldViewProjection", 52, 0}, {"g_mViewProj", 43, 0}, {"g_mView", 40, 0},
      {"g_vDiffuse", 1, 0}, {"g_txScene", 1, 0},              {"g_NormalMap", 2, 0},  {"g_Lights", 4, 1} /* above 128 bytes: a value when read */,
      {"g_vLightView", 5, 0}, {"LightPos", 9, 0},             {"g_vTint", 0, 1},      {"g_mZero", 0, 0},
      {"g_Big", 0, 1},      {"g_fInv", 53, 0},                {"g_vUnused", 0, -1},   {"Script", 0, -1},
  };
  for (const Case& c : cases) {
    CTechniqueParam* p = low->FindParam(c.name);
    if (c.hasValue < 0) {
      EXPECT_EQ(p, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->id, c.id) << c.name;
    EXPECT_EQ(p->has_value, c.hasValue) << c.name;
  }
  // g_Big is float4[40], 40 × 16 = 640 bytes, and its default is kept in a separate buffer.
  EXPECT_EQ(low->FindParam("g_Big")->size, 640u);
  EXPECT_NE(low->FindParam("g_Big")->large_default, nullptr);
  CMaterialEffect binding;
  binding.effect = &fx_;
  EXPECT_EQ(binding.FindTechnique("Low"), low);
  EXPECT_EQ(binding.FindTechnique("low"), nullptr) << "names match exactly";
}

// The renderer state, the light, the light slots and the mesh material below are all given
// distinct values. After one apply, each automatic parameter can then be traced back to its
// source.
TEST_F(Effects, AnApplySetsEveryAutomaticParameterFromTheRendererState) {
  UseProfile(plat::d3d::Profile::ShaderModel2());
  Load();
  g_renderer.view = fxtest::Sample(1.0f);
  g_renderer.projection = fxtest::Sample(2.0f);
  g_global_time = 12.5f;
  D3DLIGHT9 light{};
  light.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
  light.Position = {5.0f, 6.0f, 7.0f};
  light.Direction = {8.0f, 9.0f, 10.0f};
  ctx_.active_light_kept.Set(&light);  // not a block: kept as a copy
  // Slot i, component k holds 10i+k+1, so slot 0 is 1..4 and slot 1 starts at 11.
  for (int i = 0; i < RQ_LIGHTS_MAX; ++i)
    for (int k = 0; k < 4; ++k) ctx_.shader_lights[i].diffuse[k] = float(10 * i + k + 1);
  ctx_.mesh_material = reinterpret_cast<CMeshMaterial*>(&ctx_);  // any extended material
  const float diffuse[4] = {1, 2, 3, 4}, ambient[4] = {5, 6, 7, 8}, specular[4] = {9, 10, 11, 12};
  std::memcpy(ctx_.mesh_diffuse, diffuse, 16);
  std::memcpy(ctx_.mesh_ambient, ambient, 16);
  std::memcpy(ctx_.mesh_specular, specular, 16);
  ctx_.mesh_power = 13;
  ctx_.mesh_shading[0] = 14;
  ctx_.mesh_shading[1] = 15;

  // t1 is expected at the txScene semantic (g_txScene) and t2 at the name-matched g_NormalMap (id
  // 2).
  IDirect3DTexture9 *t1 = nullptr, *t2 = nullptr;
  dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t1, nullptr);
  dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t2, nullptr);

  CMaterialEffect binding;
  binding.effect = &fx_;
  // No technique has been chosen, so SetTechnique picks the first kept one, Low.
  ASSERT_EQ(binding.SetTechnique(), D3D_OK) << "without a chosen technique the first valid one serves";
  const D3DXMATRIX world = fxtest::Sample(3.0f);
  log_.Mark();
  binding.ApplyAutoParams(&world, t1, t2, nullptr);

  // The expected values are built with the same D3DX products. The test expects WorldView =
  // world·view, WorldViewProjection = world·view·proj and ViewProjection = world·proj.
  const D3DXMATRIX& view = g_renderer.view;
  const D3DXMATRIX& proj = g_renderer.projection;
  D3DXMATRIX wv, wvp, wp, inv, it;
  D3DXMatrixMultiply(&wv, &world, &view);
  D3DXMatrixMultiply(&wvp, &wv, &proj);
  D3DXMatrixMultiply(&wp, &world, &proj);
  EXPECT_EQ(Value("g_mWorld"), M(world));
  EXPECT_EQ(Value("g_mWorldView"), M(wv));
  EXPECT_EQ(Value("g_mWorldViewProjection"), M(wvp));
  EXPECT_EQ(Value("g_mViewProj"), M(wp)) << "ViewProjection sends world x projection";
  EXPECT_EQ(Value("g_mView"), M(view));
  EXPECT_EQ(Value("g_mProj"), M(proj));
  D3DXMatrixInverse(&inv, nullptr, &view);
  EXPECT_EQ(Value("g_mViewI"), M(inv));
  D3DXMatrixInverse(&inv, nullptr, &world);
  D3DXMatrixTranspose(&it, &inv);
  EXPECT_EQ(Value("g_mWorldIT"), M(it));
  D3DXMatrixInverse(&inv, nullptr, &wv);
  D3DXMatrixTranspose(&it, &inv);
  EXPECT_EQ(Value("g_mWVIT"), M(it));
  EXPECT_EQ(Value("g_fTime"), std::vector<float>{12.5f});
  EXPECT_EQ(plat::d3dx::EffectTexture(fx_.effect, "g_txScene"), t1);
  EXPECT_EQ(plat::d3dx::EffectTexture(fx_.effect, "g_NormalMap"), t2);

  // g_Lights is 16 float4, or 64 floats. Slots are 20 floats apart, and a 240-byte block is 60
  // floats, which is three slots. Floats 60–63 therefore stay zero.
  std::vector<float> lights = Value("g_Lights");
  ASSERT_EQ(lights.size(), 64u);
  EXPECT_EQ(lights[0], 1.0f);
  EXPECT_EQ(lights[20], 11.0f) << "slot 1 starts 20 floats on";
  EXPECT_EQ(std::vector<float>(lights.begin() + 60, lights.end()), std::vector<float>(4, 0.0f))
      << "the parameter is larger than the 240-byte block: the rest is zero";

  // The expected g_vLightView is the point (0,0,-10,1) taken into view space, with z negated.
  D3DXVECTOR4 lv;
  const D3DXVECTOR4 eye(0, 0, -10, 1);
  D3DXVec4Transform(&lv, &eye, &view);
  EXPECT_EQ(Value("g_vLightView"), (std::vector<float>{lv.x, lv.y, -lv.z, lv.w}));
  EXPECT_EQ(Value("g_vLightColor"), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  // The first three values are light.Position. The fourth, 8, is the value given to
  // light.Direction.x.
  EXPECT_EQ(Value("LightPos"), (std::vector<float>{5, 6, 7, 8}));
  // g_Material is diffuse, ambient and specular in turn, then power 13, the two shading values 14
  // and 15, and a trailing 0.
  std::vector<float> mat = Value("g_Material");
  EXPECT_EQ(mat, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
  EXPECT_EQ(Value("g_vMatColor"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(Value("g_vMatSpecular"), (std::vector<float>{9, 10, 11, 12}));
  EXPECT_EQ(Value("g_vMatPower"), std::vector<float>{13});
  EXPECT_EQ(Value("g_vTint"), (std::vector<float>{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(Value("g_Big")[2], 3.0f);

  // A float4 named g_vDiffuse is a texture parameter by name: the texture set fails.
  const std::vector<std::string> calls = plat::d3dx::EffectCalls(fx_.effect);
  // g_vDiffuse takes id 1 from its name, the same id as g_txScene, so a SetTexture is attempted on
  // it. The effect refuses it with 0x8876086C.
  bool diffuseRefused = false;
  for (const std::string& c : calls) diffuseRefused |= c.rfind("SetTexture g_vDiffuse", 0) == 0 && c.find("-> 0x8876086C") != std::string::npos;
  EXPECT_TRUE(diffuseRefused);
  // g_mZero has neither a kept default nor an automatic id, so its every apply is logged. Id 53
  // (g_fInv) has an id but no source for its value.
  EXPECT_TRUE(log_.Contains("EFFECT SET:param g_mZero NOT SET (techniqueLow)"));
  EXPECT_TRUE(log_.Contains("arg not defined YET 53"));

  // A second apply sends the defaults no more; the world-only update touches the world matrices.
  binding.ApplyAutoParams(&world, t1, t2, nullptr);
  // After two applies each default has still been sent only once.
  EXPECT_EQ(plat::d3dx::EffectSetCount(fx_.effect, "g_vTint"), 1);
  EXPECT_EQ(plat::d3dx::EffectSetCount(fx_.effect, "g_Big"), 1);
  // Taken before the world-only update, this count shows that ApplyWorldParams leaves g_mView
  // alone.
  const int viewSets = plat::d3dx::EffectSetCount(fx_.effect, "g_mView");
  const D3DXMATRIX world2 = fxtest::Sample(4.0f);
  log_.Mark();
  EXPECT_EQ(binding.ApplyWorldParams(&world2), 0);
  EXPECT_TRUE(log_.Contains("arg not defined YET 53")) << "a world-dependent id without a value yet";
  EXPECT_FALSE(log_.Contains("NOT SET")) << "defaults are no business of the world update";
  EXPECT_EQ(Value("g_mWorld"), M(world2));
  // ViewProjection is world-dependent (world·proj), so the world-only update recomputes it with
  // world2.
  D3DXMatrixMultiply(&wp, &world2, &proj);
  EXPECT_EQ(Value("g_mViewProj"), M(wp));
  EXPECT_EQ(plat::d3dx::EffectSetCount(fx_.effect, "g_mView"), viewSets) << "the view is no world matrix";

  // Without an active light the light colour is logged, not sent.
  ctx_.active_light_kept.Reset();
  log_.Mark();
  binding.ApplyAutoParams(&world, t1, t2, nullptr);
  EXPECT_TRUE(log_.Contains("EUA_vLightColor: no active light!!!"));
  EXPECT_TRUE(log_.Contains("EUA_vLightPos: no active light!!!"));

  fx_.Release();
  t1->Release();
  t2->Release();
}

// The textured effect of the reference (docs/scenes.md) draws without a line in the log; the same
// effect with its sampler named otherwise has a parameter with neither a value nor a binding, which
// is reported at every draw.
TEST_F(Effects, TheReferencesTexturedEffectIsFilledWholeAndAnUnboundSamplerIsReported) {
  // The HLSL block that follows this marker comment in the reference page serves as the effect
  // source.
  const std::string page = testsupport::PageBlock("scenes.md", "hlsl", "// A textured, tinted effect");
  ASSERT_FALSE(page.empty());
  // Every "sDiffuse" (8 characters) is replaced. The search resumes after the inserted text, so
  // the replacement is never rescanned.
  auto renamed = [&](const std::string& to) {
    std::string text = page;
    for (size_t at = text.find("sDiffuse"); at != std::string::npos; at = text.find("sDiffuse", at + to.size()))
      text.replace(at, 8, to);
    return text;
  };
  // The original sampler and a renamed one given the Diffuse semantic are both filled. A renamed
  // one without a semantic is reported once per draw, two in all.
  const struct Case {
    std::string source;
    int reports;  // lines for two draws
  } cases[] = {
      {page, 0},
      {renamed("DiffuseSampler"), 2},
      {renamed("DiffuseSampler : Diffuse"), 0},
  };
  IDirect3DTexture9* copper = nullptr;
  dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &copper, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(c.source.find("sampler2D"), 40));
    // The previous case's effect is released before the file is rewritten and loaded again.
    fx_.Release();
    dir_.Write("fixture.fx", c.source);
    log_.Mark();
    Load();
    CMaterialEffect binding;
    binding.effect = &fx_;
    ASSERT_EQ(binding.SetTechnique(), D3D_OK);
    const D3DXMATRIX world = fxtest::Sample(3.0f);
    binding.ApplyAutoParams(&world, copper, nullptr, nullptr);
    binding.ApplyAutoParams(&world, copper, nullptr, nullptr);
    const std::string text = log_.Text();
    int reports = 0;
    // Counts each "NOT SET" in the log text after the mark; two applies make two draws.
    for (size_t at = text.find("NOT SET"); at != std::string::npos; at = text.find("NOT SET", at + 1)) ++reports;
    EXPECT_EQ(reports, c.reports) << text;
    if (c.reports) {
      EXPECT_NE(text.find("EFFECT SET:param DiffuseSampler NOT SET (techniqueTextured)"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("eRR"), std::string::npos) << text;
    }
    // The mesh's map reaches the texture parameter the sampler names.
    IDirect3DBaseTexture9* held = nullptr;
    // The effect's GetTexture adds a reference, which is released below.
    ASSERT_EQ(fx_.effect->GetTexture("g_tDiffuse", &held), D3D_OK);
    EXPECT_EQ(held, copper);
    if (held) held->Release();
  }
  copper->Release();
}

// Script values are added before SetTechnique. A value for a null parameter is skipped, and later
// values still apply.
TEST_F(Effects, ScriptValuesGoFirstAndAMisspeltOneIsSkippedNotTheEnd) {
  UseProfile(plat::d3d::Profile::ShaderModel2());
  Load();
  CMaterialEffect binding;
  binding.effect = &fx_;
  binding.chosen = binding.FindTechnique("Low");
  CTechniqueParam* script = binding.chosen->FindParam("g_vScript");
  CTechniqueParam* tint = binding.chosen->FindParam("g_vTint");
  // A block smaller than the parameter is zero-padded: {7,8} arrives as {7,8,0,0}. A larger block
  // is cut to the parameter's 16 bytes: tint gets 1..4.
  const float half[2] = {7, 8};                    // a block smaller than the parameter
  const float tintValue[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // a block larger than the parameter
  binding.AddValue(nullptr, half, sizeof half);   // a name the technique does not have
  binding.AddValue(script, half, sizeof half);
  binding.AddValue(tint, tintValue, sizeof tintValue);
  ASSERT_EQ(binding.SetTechnique(), D3D_OK);
  EXPECT_EQ(binding.technique, binding.chosen);
  log_.Mark();
  binding.ApplyAutoParams(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value("g_vScript"), (std::vector<float>{7, 8, 0, 0}));
  EXPECT_EQ(Value("g_vTint"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_FALSE(log_.Contains("param g_vScript NOT SET")) << "the script value covered it";
  EXPECT_EQ(plat::d3dx::EffectSetCount(fx_.effect, "g_vTint"), 1) << "the script value suppressed the default";
  // Without script values the default comes back.
  binding.values.Reserve(0);
  binding.ApplyAutoParams(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value("g_vTint"), (std::vector<float>{0.5f, 0.25f, 1, 1}));
  EXPECT_TRUE(log_.Contains("param g_vScript NOT SET"));
}

// Without an effect, both SetTechnique and ApplyAutoParams return 1.
TEST_F(Effects, SetTechniqueReportsItsFailure) {
  Load();
  CMaterialEffect binding;
  EXPECT_EQ(binding.SetTechnique(), 1) << "no effect";
  EXPECT_EQ(binding.ApplyAutoParams(nullptr, nullptr, nullptr, nullptr), 1);
  binding.effect = &fx_;
  binding.chosen = binding.FindTechnique("High");
  ASSERT_NE(binding.chosen, nullptr);
  // Only the next effect SetTechnique call fails. The later call at the end succeeds with the same
  // binding.
  plat::d3d::ForceResult("Effect.SetTechnique", D3DERR_INVALIDCALL);
  log_.Mark();
  EXPECT_EQ(binding.SetTechnique(), D3DERR_INVALIDCALL);
  EXPECT_TRUE(log_.Contains("set technique error hr=0x8876086c"));
  EXPECT_EQ(binding.ApplyAutoParams(nullptr, nullptr, nullptr, nullptr), 1) << "nothing resolved";
  EXPECT_EQ(binding.SetTechnique(), D3D_OK);
}

// OnLostDevice drops the effect but keeps the technique and parameter maps. SetTechnique returns 1
// until the effect is recreated and re-initialised.
TEST_F(Effects, AResetRenewsTheHandlesAndSkipsWhatIsNotFoundAgain) {
  Load();
  CMaterialEffect binding;
  binding.effect = &fx_;
  binding.chosen = binding.FindTechnique("Low");
  CTechniqueParam* tint = binding.chosen->FindParam("g_vTint");
  D3DXHANDLE oldLow = binding.chosen->handle, oldTint = tint->handle;
  ASSERT_EQ(binding.SetTechnique(), D3D_OK);

  // Loss, then the effect comes back from a file that lost g_vTint.
  fx_.OnLostDevice();
  EXPECT_EQ(fx_.effect, nullptr);
  EXPECT_NE(fx_.techniques, nullptr) << "the maps stay";
  EXPECT_EQ(binding.SetTechnique(), 1);
  // g_vTint is renamed to g_vTone in both its declaration and its use in PS. Its parameter then
  // has no match when the effect is reloaded.
  std::string changed = kEffect;
  changed.replace(changed.find("float4 g_vTint"), std::strlen("float4 g_vTint"), "float4 g_vTone");
  changed.replace(changed.find("+ g_vTint"), std::strlen("+ g_vTint"), "+ g_vTone");
  dir_.Write("fixture.fx", changed);
  ASSERT_EQ(fx_.CreateEffect(dev_, u"fixture.fx"), 0);
  fx_.Init(dev_);
  // Init gives the technique a new handle and re-keys the map under it. A parameter that is not
  // found keeps its old handle, is flagged unresolved and is left out of every apply.
  EXPECT_NE(binding.chosen->handle, oldLow);
  EXPECT_EQ(fx_.techniques->Get(binding.chosen->handle), binding.chosen) << "keys rewritten and sorted";
  EXPECT_EQ(tint->unresolved, 1);
  EXPECT_EQ(tint->handle, oldTint);
  ASSERT_EQ(binding.SetTechnique(), D3D_OK);
  binding.ApplyAutoParams(nullptr, nullptr, nullptr, nullptr);
  for (const std::string& c : plat::d3dx::EffectCalls(fx_.effect)) {
    EXPECT_EQ(c.find("stale-handle"), std::string::npos) << c;
    EXPECT_EQ(c.find("g_vTint"), std::string::npos) << c;
  }

  // A technique that is gone: logged at the re-initialisation, refused at selection.
  fx_.OnLostDevice();
  // Only Low's declaration is renamed. Init logs the missing technique, and selection then fails
  // with D3DERR_INVALIDCALL without calling the effect.
  changed.replace(changed.find("technique Low"), std::strlen("technique Low"), "technique Lower");
  dir_.Write("fixture.fx", changed);
  ASSERT_EQ(fx_.CreateEffect(dev_, u"fixture.fx"), 0);
  log_.Mark();
  fx_.Init(dev_);
  EXPECT_TRUE(log_.Contains("no Low tehnique found !!!"));
  EXPECT_EQ(binding.SetTechnique(), D3DERR_INVALIDCALL);
  for (const std::string& c : plat::d3dx::EffectCalls(fx_.effect)) EXPECT_EQ(c.find("SetTechnique"), std::string::npos) << c;
}

TEST_F(Effects, CreationFailuresAreLoggedWithTheCompilerText) {
  dir_.Write("bad.fx", "float4 a;\nfloat4 b\nfloat c;");
  log_.Mark();
  EXPECT_NE(fx_.CreateEffect(dev_, u"bad.fx"), 0);
  EXPECT_TRUE(log_.Contains("CreateEffect[bad.fx]::error"));
  EXPECT_TRUE(log_.Contains("hr = 0x88760b59"));
  EXPECT_TRUE(log_.Contains("The data is invalid."));
  EXPECT_TRUE(log_.Contains("(3): error: expected ';' before 'float'"));
  EXPECT_TRUE(log_.Contains("CreateEffect::error END"));
  EXPECT_EQ(fx_.effect, nullptr);
  // A name not found on the search path also fails.
  EXPECT_NE(fx_.CreateEffect(dev_, u"nowhere.fx"), 0);

  // An archive entry is compiled from memory.
  testsupport::TempDir pack;
  ASSERT_TRUE(testsupport::MfWrite(pack.File("fx.mf"), {testsupport::MfFile(u"packed.fx", kEffect),
                                                           testsupport::MfFile(u"broken.fx", "float x = ;", 2)}));
  ASSERT_TRUE(FileSearch().AddMultiFile(plat::W(pack.File("fx.mf")).c_str()));
  EXPECT_EQ(fx_.CreateEffect(dev_, u"packed.fx"), 0);
  EXPECT_EQ(plat::d3dx::EffectSourceName(fx_.effect), "memory");
  log_.Mark();
  EXPECT_NE(fx_.CreateEffect(dev_, u"broken.fx"), 0);
  EXPECT_TRUE(log_.Contains("CreateEffect[broken.fx]FromMemeory::error"));
  FileSearch().RemovePath(plat::W(pack.File("fx.mf")).c_str());
}

}  // namespace
