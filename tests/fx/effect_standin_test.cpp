// The headless D3DX effect: what it reads of an effect's source and how the effect interface
// answers, checks and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/effect_pass.h"
#include "platform/d3dx9/effect_source.h"
#include "fx/fx_fixture.h"
#include "platform/text.h"

namespace {

using fxtest::DeviceTest;

const char* const kSource = R"(
// A fixture effect: parameters of every kind, two techniques of different shader models.
struct Light { float3 dir; float power; };
#define UNUSED_MACRO 1
float4x4 g_mWorld : World < string UIName = "World"; float UIMin = -2.5; >;
float4 g_vColour = { 0.5, 0.25, 1, 2 };
float g_fScale = 3;
int g_iCount = -4;
bool g_bOn = true;
float3 g_vArr[3] : Directions = { float3(1, 2, 3), {4, 5, 6} };
Light g_Light = { 0, 1, 0, 7 };
string g_sName = "fixture" "-name";
texture g_tDiffuse : DiffuseMap;
sampler2D sDiffuse = sampler_state { Texture = <g_tDiffuse>; MinFilter = Linear; };
float4 g_vUnused = 1;
float Script = 0.8;
static const float kHalf = 0.5f;

float4 Shade(float2 uv) { return tex2D(sDiffuse, uv) * g_vColour; }
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_mWorld) * g_fScale; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return Shade(uv) * kHalf; }
PixelShader psSimple = compile ps_2_0 PS();

technique High < string Quality = "high"; >
{
  pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); ZEnable = true; }
}
technique Low
{
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = (psSimple); }
  pass P1 { CullMode = None; }
}
)";

// Creates effects from text on the fixture's device and fails any test that leaves an effect
// alive.
class EffectStandIn : public DeviceTest {
 protected:
  // Creates the effect from memory with partial precision, no macros, no include handler and no
  // pool, and checks the result against expect. When an error buffer comes back, its text is
  // copied into errors if the caller asked, and the buffer is released. The caller owns the
  // returned effect, which is null when creation failed.
  ID3DXEffect* Create(const std::string& text, HRESULT expect = D3D_OK, std::string* errors = nullptr) {
    ID3DXEffect* e = nullptr;
    ID3DXBuffer* err = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, text.data(), UINT(text.size()), nullptr, nullptr, D3DXSHADER_PARTIALPRECISION,
                               nullptr, &e, &err),
              expect);
    if (err) {
      if (errors) *errors = static_cast<const char*>(err->GetBufferPointer());
      err->Release();
    }
    return e;
  }
  // Every effect a test creates must be released before tear-down; each survivor is reported as
  // its own failure.
  void TearDown() override {
    for (ID3DXEffect* e : plat::d3dx::LiveEffects()) ADD_FAILURE() << "effect left alive " << e;
    DeviceTest::TearDown();
  }
};

// Parameters are indexed in declaration order, so index 0 is g_mWorld and index 13 is psSimple;
// the static const kHalf and the shader variable count as parameters. Sizes follow the type: the
// struct is four floats, or 16 bytes; three float3 are 36 bytes with 3 elements; and object
// parameters are pointer-sized. Index 14, one past the last, gives null.
TEST_F(EffectStandIn, ParametersComeInFileOrderWithTypeSizeSemanticAndDefault) {
  ID3DXEffect* e = Create(kSource);
  ASSERT_NE(e, nullptr);
  struct Row {
    const char* name;
    const char* semantic;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns, elements, bytes, annotations;
  };
  const Row rows[] = {
      {"g_mWorld", "World", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 64, 2},
      {"g_vColour", nullptr, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 16, 0},
      {"g_fScale", nullptr, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 4, 0},
      {"g_iCount", nullptr, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 4, 0},
      {"g_bOn", nullptr, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 4, 0},
      {"g_vArr", "Directions", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 3, 36, 0},
      {"g_Light", nullptr, D3DXPC_STRUCT, D3DXPT_VOID, 1, 1, 0, 16, 0},
      {"g_sName", nullptr, D3DXPC_OBJECT, D3DXPT_STRING, 1, 1, 0, UINT(sizeof(void*)), 0},
      {"g_tDiffuse", "DiffuseMap", D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1, 0, UINT(sizeof(void*)), 0},
      {"sDiffuse", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 0, UINT(sizeof(void*)), 0},
      {"g_vUnused", nullptr, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 16, 0},
      {"Script", nullptr, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 4, 0},
      {"kHalf", nullptr, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 4, 0},
      {"psSimple", nullptr, D3DXPC_OBJECT, D3DXPT_PIXELSHADER, 1, 1, 0, UINT(sizeof(void*)), 0},
  };
  UINT i = 0;
  for (const Row& r : rows) {
    D3DXHANDLE h = e->GetParameter(nullptr, i++);
    ASSERT_NE(h, nullptr) << r.name;
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(e->GetParameterDesc(h, &d), D3D_OK);
    EXPECT_STREQ(d.Name, r.name);
    if (r.semantic)
      EXPECT_STREQ(d.Semantic, r.semantic);
    else
      EXPECT_EQ(d.Semantic, nullptr) << r.name;
    EXPECT_EQ(d.Class, r.cls) << r.name;
    EXPECT_EQ(d.Type, r.type) << r.name;
    EXPECT_EQ(d.Rows, r.rows) << r.name;
    EXPECT_EQ(d.Columns, r.columns) << r.name;
    EXPECT_EQ(d.Elements, r.elements) << r.name;
    EXPECT_EQ(d.Bytes, r.bytes) << r.name;
    EXPECT_EQ(d.Annotations, r.annotations) << r.name;
  }
  EXPECT_EQ(e->GetParameter(nullptr, i), nullptr);

  D3DXVECTOR4 v;
  ASSERT_EQ(e->GetVector("g_vColour", &v), D3D_OK);
  EXPECT_EQ(v, D3DXVECTOR4(0.5f, 0.25f, 1.0f, 2.0f));
  INT n = 0;
  e->GetInt("g_iCount", &n);
  EXPECT_EQ(n, -4);
  BOOL b = FALSE;
  e->GetBool("g_bOn", &b);
  EXPECT_TRUE(b);
  float arr[9] = {};
  e->GetFloatArray("g_vArr", arr, 9);
  // Only two of the three float3 initialisers are given, so the last three floats stay 0.
  EXPECT_EQ(std::vector<float>(arr, arr + 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
  float power = 0;
  // A struct member is found by the dotted name; g_Light's initialiser sets dir to 0,1,0 and power
  // to 7.
  ASSERT_EQ(e->GetFloat(e->GetParameterByName(nullptr, "g_Light.power"), &power), D3D_OK);
  EXPECT_EQ(power, 7.0f);
  LPCSTR s = nullptr;
  e->GetString("g_sName", &s);
  // The two adjacent string literals in the source are joined into one value.
  EXPECT_STREQ(s, "fixture-name");
  D3DXMATRIX zero;
  e->GetMatrix("g_mWorld", &zero);
  EXPECT_EQ(zero._11, 0.0f) << "no initialiser: zeros";

  // Annotations and lookups by semantic.
  D3DXHANDLE ui = e->GetAnnotationByName("g_mWorld", "UIName");
  ASSERT_NE(ui, nullptr);
  e->GetString(ui, &s);
  EXPECT_STREQ(s, "World");
  float uiMin = 0;
  // Annotations keep source order: index 1 is UIMin, after UIName.
  e->GetFloat(e->GetAnnotation("g_mWorld", 1), &uiMin);
  EXPECT_EQ(uiMin, -2.5f);
  EXPECT_EQ(e->SetFloat(ui, 1.0f), D3DERR_INVALIDCALL) << "annotations are read-only";
  // Semantic lookup ignores case: "diffusemap" finds the parameter declared with DiffuseMap.
  EXPECT_EQ(e->GetParameterBySemantic(nullptr, "diffusemap"), e->GetParameterByName(nullptr, "g_tDiffuse"));
  D3DXHANDLE high = e->GetTechniqueByName("High");
  e->GetString(e->GetAnnotationByName(high, "Quality"), &s);
  EXPECT_STREQ(s, "high");
  e->Release();
}

// FindNextValidTechnique also makes the technique it finds current. Under the Modern profile that
// is High; under ShaderModel2 it is Low, and High cannot even be set. With FixedFunction nothing
// is valid, so the result is S_FALSE and the handle, which starts non-null, is overwritten with
// null. ForceTechniqueInvalid makes the search skip High for the effect created after it.
TEST_F(EffectStandIn, TechniquesValidateAgainstTheDeviceShaderVersions) {
  struct Case {
    plat::d3d::Profile profile;
    const char* first;
  };
  const Case cases[] = {{plat::d3d::Profile::Modern(), "High"}, {plat::d3d::Profile::ShaderModel2(), "Low"}};
  for (const Case& c : cases) {
    UseProfile(c.profile);
    ID3DXEffect* e = Create(kSource);
    ASSERT_NE(e, nullptr);
    D3DXHANDLE t = nullptr;
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &t), D3D_OK);
    D3DXTECHNIQUE_DESC d{};
    e->GetTechniqueDesc(t, &d);
    EXPECT_STREQ(d.Name, c.first);
    EXPECT_EQ(plat::d3dx::EffectTechnique(e), c.first) << "the first valid technique is current";
    const HRESULT high = e->SetTechnique("High");
    EXPECT_EQ(high, std::string(c.first) == "High" ? D3D_OK : D3DERR_INVALIDCALL);
    e->Release();
  }
  UseProfile(plat::d3d::Profile::FixedFunction());
  ID3DXEffect* e = Create(kSource);
  D3DXHANDLE t = reinterpret_cast<D3DXHANDLE>(1);
  EXPECT_EQ(e->FindNextValidTechnique(nullptr, &t), S_FALSE);
  EXPECT_EQ(t, nullptr);
  e->Release();

  UseProfile(plat::d3d::Profile::Modern());
  plat::d3dx::ForceTechniqueInvalid("High");
  e = Create(kSource);
  e->FindNextValidTechnique(nullptr, &t);
  EXPECT_EQ(t, e->GetTechniqueByName("Low"));
  e->Release();
}

// A parameter counts as used by a technique when a pass's shaders reach it: directly in VS,
// through the Shade function PS calls, through the sampler's Texture state for g_tDiffuse, or for
// Low through the psSimple variable. Parameters no pass reaches, the struct member among them, are
// unused in both techniques.
TEST_F(EffectStandIn, ParameterUseFollowsCallsSamplersAndShaderVariables) {
  ID3DXEffect* e = Create(kSource);
  D3DXHANDLE high = e->GetTechniqueByName("High"), low = e->GetTechniqueByName("Low");
  D3DXTECHNIQUE_DESC d{};
  e->GetTechniqueDesc(low, &d);
  EXPECT_EQ(d.Passes, 2u);
  struct Case {
    const char* name;
    bool high, low;
  };
  // Low reaches PS only through the shader variable psSimple; the texture only through the sampler.
  const Case cases[] = {{"g_mWorld", true, true},     {"g_vColour", true, true}, {"g_fScale", true, true},
                        {"g_tDiffuse", true, true},   {"sDiffuse", true, true},  {"g_vUnused", false, false},
                        {"Script", false, false},     {"g_iCount", false, false}, {"psSimple", false, true},
                        {"g_Light.power", false, false}};
  for (const Case& c : cases) {
    D3DXHANDLE p = e->GetParameterByName(nullptr, c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(e->IsParameterUsed(p, high) != FALSE, c.high) << c.name;
    EXPECT_EQ(e->IsParameterUsed(p, low) != FALSE, c.low) << c.name;
  }
  e->Release();
}

// A 32-byte SetValue into the 16-byte vector copies only the first four floats, and a 4-byte value
// is also accepted. Each setter checks the parameter's class and type. SetTexture takes a
// reference until the texture is replaced by null. The set count for g_vColour is 3, matching its
// three successful sets. The call journal also holds the failed calls, each with its result in
// hex.
TEST_F(EffectStandIn, SettersCheckTypesCopyAtMostTheSizeAndKeepTheValue) {
  ID3DXEffect* e = Create(kSource);
  const float big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(e->SetValue("g_vColour", big, sizeof big), D3D_OK);
  std::vector<BYTE> bytes;
  ASSERT_TRUE(plat::d3dx::EffectValue(e, "g_vColour", &bytes));
  EXPECT_EQ(fxtest::Floats(bytes), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(e->SetValue("g_vColour", big, 4), D3D_OK);
  EXPECT_EQ(e->SetFloat("g_fScale", 2.5f), D3D_OK);
  EXPECT_EQ(e->SetInt("g_iCount", 9), D3D_OK);

  const D3DXMATRIX m = fxtest::Sample(1.0f);
  EXPECT_EQ(e->SetMatrix("g_mWorld", &m), D3D_OK);
  plat::d3dx::EffectValue(e, "g_mWorld", &bytes);
  EXPECT_EQ(fxtest::Floats(bytes), fxtest::Floats(m));
  EXPECT_EQ(e->SetMatrix("g_vColour", &m), D3DERR_INVALIDCALL) << "a vector is no matrix";
  const D3DXVECTOR4 v(9, 8, 7, 6);
  EXPECT_EQ(e->SetVector("g_mWorld", &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->SetVectorArray("g_mWorld", &v, 1), D3DERR_INVALIDCALL) << "vectors go to vectors only";
  EXPECT_EQ(e->SetVectorArray("g_vColour", &v, 1), D3D_OK);
  plat::d3dx::EffectValue(e, "g_vColour", &bytes);
  EXPECT_EQ(fxtest::Floats(bytes), (std::vector<float>{9, 8, 7, 6}));
  EXPECT_EQ(e->SetTexture("g_vColour", nullptr), D3DERR_INVALIDCALL) << "textures only on texture parameters";
  EXPECT_EQ(e->SetFloat("g_sName", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->SetFloat("no_such", 1.0f), D3DERR_INVALIDCALL);

  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  EXPECT_EQ(e->SetTexture("g_tDiffuse", tex), D3D_OK);
  EXPECT_EQ(plat::d3dx::EffectTexture(e, "g_tDiffuse"), tex);
  EXPECT_EQ(plat::d3d::RefCount(tex), 2u) << "the effect holds the texture";
  e->SetTexture("g_tDiffuse", nullptr);
  EXPECT_EQ(plat::d3d::RefCount(tex), 1u);
  tex->Release();

  EXPECT_EQ(plat::d3dx::EffectSetCount(e, "g_vColour"), 3);
  const std::vector<std::string> calls = plat::d3dx::EffectCalls(e);
  EXPECT_EQ(calls.front(), "SetValue g_vColour 32");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTexture g_vColour null -> 0x8876086C"), calls.end());
  e->Release();
}

// Begin must come before BeginPass, Begin cannot nest, and SetTechnique is refused between Begin
// and End. CommitChanges needs an open pass, End needs the pass closed, and the pass index must be
// below the count of 2 that Begin reported. Journal entries of failed calls carry the result in
// hex, and successful ones carry none. After OnLostDevice, Begin fails until OnResetDevice.
TEST_F(EffectStandIn, BeginPassCommitEndAreCheckedForOrderAndJournalled) {
  UseProfile(plat::d3d::Profile::ShaderModel2());
  ID3DXEffect* e = Create(kSource);
  Mark();
  UINT passes = 0;
  EXPECT_EQ(e->BeginPass(0), D3DERR_INVALIDCALL) << "before Begin";
  ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 2u);
  EXPECT_EQ(e->Begin(&passes, 0), D3DERR_INVALIDCALL) << "nested";
  EXPECT_EQ(e->SetTechnique("Low"), D3DERR_INVALIDCALL) << "no technique change inside Begin/End";
  EXPECT_EQ(e->CommitChanges(), D3DERR_INVALIDCALL) << "outside a pass";
  ASSERT_EQ(e->BeginPass(1), D3D_OK);
  EXPECT_EQ(e->BeginPass(0), D3DERR_INVALIDCALL);
  EXPECT_TRUE(plat::d3dx::EffectInPass(e));
  e->SetFloat("g_fScale", 1.0f);
  e->SetFloat("g_fScale", 2.0f);
  EXPECT_EQ(e->CommitChanges(), D3D_OK);
  EXPECT_EQ(e->End(), D3DERR_INVALIDCALL) << "a pass is open";
  EXPECT_EQ(e->EndPass(), D3D_OK);
  EXPECT_EQ(e->BeginPass(2), D3DERR_INVALIDCALL) << "no third pass";
  EXPECT_EQ(e->End(), D3D_OK);
  EXPECT_FALSE(plat::d3dx::EffectBegun(e));
  EXPECT_EQ(Journal("d3dx:Effect.CommitChanges"),
            (std::vector<std::string>{"d3dx:Effect.CommitChanges 0 -> 0x8876086C", "d3dx:Effect.CommitChanges 1"}));
  EXPECT_EQ(Journal("d3dx:Effect.BeginPass"),
            (std::vector<std::string>{"d3dx:Effect.BeginPass 0 -> 0x8876086C", "d3dx:Effect.BeginPass 1",
                                      "d3dx:Effect.BeginPass 0 -> 0x8876086C", "d3dx:Effect.BeginPass 2 -> 0x8876086C"}));
  e->OnLostDevice();
  EXPECT_EQ(e->Begin(&passes, 0), D3DERR_INVALIDCALL) << "lost";
  e->OnResetDevice();
  EXPECT_EQ(e->Begin(&passes, 0), D3D_OK);
  e->End();
  e->Release();
}

// A handle from a released effect differs from the new effect's handle for the same name, and the
// new effect rejects it. A name passed in place of a handle is still accepted.
TEST_F(EffectStandIn, HandlesAreNewForEveryEffectAndStaleOnesFindNothing) {
  ID3DXEffect* a = Create(kSource);
  D3DXHANDLE old = a->GetParameterByName(nullptr, "g_fScale");
  D3DXHANDLE oldTech = a->GetTechniqueByName("Low");
  a->Release();
  ID3DXEffect* b = Create(kSource);
  EXPECT_NE(b->GetParameterByName(nullptr, "g_fScale"), old);
  EXPECT_EQ(b->SetFloat(old, 1.0f), D3DERR_INVALIDCALL) << "a handle of the released effect";
  EXPECT_EQ(b->SetTechnique(oldTech), D3DERR_INVALIDCALL);
  EXPECT_EQ(b->SetFloat("g_fScale", 1.0f), D3D_OK) << "a name in place of a handle";
  b->Release();
}

// An effect created from a file remembers its path. A missing file gives E_FAIL and an error
// buffer containing "cannot open". A forced E_OUTOFMEMORY is passed through and leaves the effect
// pointer null. Any non-null pool makes creation return the invalid-call error.
TEST_F(EffectStandIn, CreationFromFileAndForcedFailure) {
  testsupport::TempDir dir;
  dir.Write("fixture.fx", kSource);
  ID3DXEffect* e = nullptr;
  ID3DXBuffer* err = nullptr;
  const std::u16string path = plat::W(dir.File("fixture.fx"));
  ASSERT_EQ(D3DXCreateEffectFromFileW(dev_, path.c_str(), nullptr, nullptr, 0, nullptr, &e, &err), D3D_OK);
  EXPECT_EQ(plat::d3dx::EffectSourceName(e), dir.File("fixture.fx"));
  e->Release();
  const std::u16string missing = plat::W(dir.File("missing.fx"));
  EXPECT_EQ(D3DXCreateEffectFromFileW(dev_, missing.c_str(), nullptr, nullptr, 0, nullptr, &e, &err), E_FAIL);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(err->GetBufferPointer())).find("cannot open"), std::string::npos);
  err->Release();
  plat::d3d::ForceResult("D3DXCreateEffect", E_OUTOFMEMORY);
  EXPECT_EQ(D3DXCreateEffectFromFileW(dev_, path.c_str(), nullptr, nullptr, 0, nullptr, &e, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(e, nullptr);
  ID3DXEffectPool* pool = reinterpret_cast<ID3DXEffectPool*>(uintptr_t(16));
  EXPECT_EQ(D3DXCreateEffect(dev_, kSource, UINT(std::strlen(kSource)), nullptr, nullptr, 0, pool, &e, nullptr),
            D3DERR_INVALIDCALL);
}

// Malformed sources: a clear message with the line, and no effect.
TEST_F(EffectStandIn, MalformedSourcesFailWithTheLine) {
  // Every malformed source fails with D3DXERR_INVALIDDATA and a null effect. The error text starts
  // with "memory(", and where a case expects it, the line number comes next. No effect is alive
  // after all the cases.
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"float4 a;\n/* open", "(2): error: unterminated comment"},
      {"flaot4 a;", "(1): error: unknown type 'flaot4'"},
      {"float4 a\nfloat b;", "(2): error: expected ';' before 'float'"},
      {"float a[0];", "array size out of range"},
      {"float a[99999999];", "array size out of range"},
      {"float4x4 a[65536];", "'a' is too large"},
      {"string s = \"open;\n", "(1): error: unterminated string"},
      {"technique T { P0 { } }", "expected 'pass' before 'P0'"},
      {"technique T { pass { PixelShader = compile ps_2_0 Missing(); } }", "undeclared function 'Missing'"},
      {"float4 P() { return 0; }\ntechnique T { pass { PixelShader = compile ps_9_0 P(); } }", "(2): error: invalid profile"},
      {"float2 a = {1, 2, 3};", "too many values for 'a'"},
      {"float a = {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{1}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}};", "nested too deeply"},
      {"float a = b;", "expected a constant value before 'b'"},
      {"float a; float a;", "'a' declared twice"},
      {"float4 f(float x) { return x;", "unexpected end of file"},
      {"float a = 1; \x01", "unexpected character 0x01"},
      {"struct S { }; S s;", "empty struct"},
      {"void v;", "'void' is not a parameter type"},
      {"float 1a;", "malformed number"},
      {"technique A { pass {} } technique A { pass {} }", "technique 'A' declared twice"},
  };
  for (const Case& c : cases) {
    std::string errors;
    ID3DXEffect* e = Create(c.text, D3DXERR_INVALIDDATA, &errors);
    EXPECT_EQ(e, nullptr) << c.text;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.text << "\n -> " << errors;
    EXPECT_EQ(errors.rfind("memory(", 0), 0u) << errors;
  }
  EXPECT_TRUE(plat::d3dx::LiveEffects().empty());
}

// "ps_2_b" maps to version 2.1. A version-4 profile, a "gs" stage and a profile without a minor
// part all give 0. An empty source, and a null pointer with a non-zero length, both read as
// success with no parameters.
TEST(EffectSource, ProfilesAndAnEmptySource) {
  EXPECT_EQ(plat::d3dx::fx::ProfileVersion("ps_2_0"), D3DPS_VERSION(2, 0));
  EXPECT_EQ(plat::d3dx::fx::ProfileVersion("vs_3_0"), D3DVS_VERSION(3, 0));
  EXPECT_EQ(plat::d3dx::fx::ProfileVersion("ps_2_b"), D3DPS_VERSION(2, 1));
  EXPECT_EQ(plat::d3dx::fx::ProfileVersion("ps_4_0"), 0u);
  EXPECT_EQ(plat::d3dx::fx::ProfileVersion("gs_2_0"), 0u);
  EXPECT_EQ(plat::d3dx::fx::ProfileVersion("ps_2"), 0u);
  plat::d3dx::fx::Source s;
  std::string error;
  EXPECT_TRUE(plat::d3dx::fx::ReadSource("", 0, &s, &error));
  EXPECT_TRUE(plat::d3dx::fx::ReadSource(nullptr, 5, &s, &error));
  EXPECT_TRUE(s.parameters.empty());
}

// Each pass state keeps its state name, compile profile and function. Other values stay as token
// lists, and the index is -1 when there is no [n]. A shader taken from a variable keeps the
// parenthesised tokens and has no function. The sampler's Texture state keeps the angle-bracket
// tokens around the texture's name.
TEST(EffectSource, PassAndSamplerStateAssignmentsAreKept) {
  plat::d3dx::fx::Source s;
  std::string error;
  ASSERT_TRUE(plat::d3dx::fx::ReadSource(kSource, std::strlen(kSource), &s, &error)) << error;
  const auto& high = s.techniques[0].passes[0].states;
  ASSERT_EQ(high.size(), 3u);
  EXPECT_EQ(high[0].state, "VertexShader");
  EXPECT_EQ(high[0].profile, "vs_3_0");
  EXPECT_EQ(high[0].function, "VS");
  EXPECT_EQ(high[1].function, "PS");
  EXPECT_EQ(high[2].state, "ZEnable");
  EXPECT_EQ(high[2].value, std::vector<std::string>{"true"});
  EXPECT_EQ(high[2].index, -1);
  const auto& low = s.techniques[1].passes[0].states;
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[1].value, (std::vector<std::string>{"(", "psSimple", ")"}));
  EXPECT_TRUE(low[1].function.empty());
  const auto sampler = std::find_if(s.parameters.begin(), s.parameters.end(),
                                    [](const plat::d3dx::fx::Variable& v) { return v.name == "sDiffuse"; });
  ASSERT_NE(sampler, s.parameters.end());
  ASSERT_EQ(sampler->states.size(), 2u);
  EXPECT_EQ(sampler->states[0].state, "Texture");
  EXPECT_EQ(sampler->states[0].value, (std::vector<std::string>{"<", "g_tDiffuse", ">"}));
  EXPECT_EQ(sampler->states[1].value, std::vector<std::string>{"Linear"});
  const auto shader = std::find_if(s.parameters.begin(), s.parameters.end(),
                                   [](const plat::d3dx::fx::Variable& v) { return v.name == "psSimple"; });
  ASSERT_NE(shader, s.parameters.end());
  EXPECT_EQ(shader->compileProfile, "ps_2_0");
  EXPECT_EQ(shader->compileFunction, "PS");

  // A hex default keeps its F digits.
  const char* hex = "int mask = 0x1F; float f = 2.5f;";
  ASSERT_TRUE(plat::d3dx::fx::ReadSource(hex, std::strlen(hex), &s, &error)) << error;
  int32_t mask = 0;
  // The first parameter's four value bytes hold the hex default, 0x1F, which is 31.
  std::memcpy(&mask, s.parameters[0].value.data(), 4);
  EXPECT_EQ(mask, 31);

  const char* indexed = "technique T { pass P { MinFilter[2] = Point; ColorWriteEnable = 1 | 4; } }";
  ASSERT_TRUE(plat::d3dx::fx::ReadSource(indexed, std::strlen(indexed), &s, &error)) << error;
  EXPECT_EQ(s.techniques[0].passes[0].states[0].index, 2);
  // MinFilter[2] records index 2, and a | expression keeps its three tokens for later evaluation.
  EXPECT_EQ(s.techniques[0].passes[0].states[1].value, (std::vector<std::string>{"1", "|", "4"}));
}

// The values of state assignments by the state's family; parameters are read by name.
TEST(EffectSource, StateValuesByTheStateFamily) {
  // State names match without regard to case, and each state takes the names of its own value
  // family. | joins flags, hex and parenthesised numbers are read, and a float state stores the
  // float's bits. <name> and bare names go through the lookup: a float into a float state keeps
  // its bits, and a float into an integer state is converted, 3.0 becoming 3. got starts as 0xDEAD
  // and is checked only on success.
  const float half = 0.5f, three = 3.0f;
  plat::d3dx::fx::Variable floatVar, intVar;
  floatVar.type.type = D3DXPT_FLOAT;
  intVar.type.type = D3DXPT_INT;
  const int32_t seven = 7;
  // Answers three names with a pointer to the variable, its four value bytes and their size, and
  // returns false for any other name.
  plat::d3dx::fx::ParamLookup params = [&](const std::string& name, plat::d3dx::fx::ParamValue* out) {
    if (name == "fogStart") return *out = {&floatVar, reinterpret_cast<const BYTE*>(&half), 4, nullptr}, true;
    if (name == "ref") return *out = {&intVar, reinterpret_cast<const BYTE*>(&seven), 4, nullptr}, true;
    if (name == "three") return *out = {&floatVar, reinterpret_cast<const BYTE*>(&three), 4, nullptr}, true;
    return false;
  };
  struct Case {
    const char* state;
    std::vector<std::string> value;
    bool ok;
    DWORD expect;
  } cases[] = {
      {"ZEnable", {"true"}, true, D3DZB_TRUE},
      {"zenable", {"UseW"}, true, D3DZB_USEW},
      {"CullMode", {"None"}, true, D3DCULL_NONE},
      {"FogTableMode", {"None"}, true, D3DFOG_NONE},
      {"SrcBlend", {"InvSrcAlpha"}, true, D3DBLEND_INVSRCALPHA},
      {"MinFilter", {"Anisotropic"}, true, D3DTEXF_ANISOTROPIC},
      {"AddressU", {"Clamp"}, true, D3DTADDRESS_CLAMP},
      {"ColorOp", {"Modulate2x"}, true, D3DTOP_MODULATE2X},
      {"ColorArg1", {"Texture", "|", "Complement"}, true, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {"ColorWriteEnable", {"0x0F"}, true, 15},
      {"AlphaRef", {"(", "128", ")"}, true, 128},
      {"FogStart", {"0.25f"}, true, std::bit_cast<DWORD>(0.25f)},
      {"FogStart", {"<", "fogStart", ">"}, true, std::bit_cast<DWORD>(0.5f)},
      {"StencilRef", {"ref"}, true, 7},
      {"StencilRef", {"three"}, true, 3},
      {"AlphaBlendEnable", {"false"}, true, 0},
      {"NoSuchState", {"1"}, false, 0},
      {"CullMode", {"Sideways"}, false, 0},
      {"ZEnable", {}, false, 0},
      {"AlphaRef", {"1e30"}, false, 0},
  };
  for (const Case& c : cases) {
    DWORD got = 0xDEAD;
    EXPECT_EQ(plat::d3dx::fx::StateValue(c.state, c.value, params, &got), c.ok) << c.state;
    if (c.ok) {
      EXPECT_EQ(got, c.expect) << c.state;
    }
  }
}

// Without a back end that draws, a pass touches no device state and adds no journal entry.
TEST_F(EffectStandIn, OnAHeadlessDeviceAPassLeavesTheDeviceAlone) {
  // On a headless device, beginning and committing High's first pass sets no pixel shader and
  // leaves ZENABLE at the device's default. Every journal entry since Mark is one of the effect's
  // own calls.
  UseProfile(plat::d3d::Profile::Modern());
  ID3DXEffect* e = Create(kSource);
  ASSERT_EQ(e->SetTechnique("High"), D3D_OK);
  Mark();
  UINT passes = 0;
  ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(e->BeginPass(0), D3D_OK);
  ASSERT_EQ(e->CommitChanges(), D3D_OK);
  IDirect3DPixelShader9* ps = nullptr;
  dev_->GetPixelShader(&ps);
  EXPECT_EQ(ps, nullptr);
  DWORD z = 0;
  dev_->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, DWORD(D3DZB_TRUE)) << "the device's own default";
  ASSERT_EQ(e->EndPass(), D3D_OK);
  ASSERT_EQ(e->End(), D3D_OK);
  for (const std::string& entry : Journal()) EXPECT_EQ(entry.rfind("d3dx:Effect.", 0), 0u) << entry;
  e->Release();
}

}  // namespace

namespace {

// A pass begun is ended before any other begins, the first pass as much as a later one.
TEST_F(EffectStandIn, NoPassBeginsInsideTheFirstPass) {
  // Inside pass 0, both BeginPass(1) and a repeated BeginPass(0) are refused; after EndPass, pass
  // 1 begins normally.
  UseProfile(plat::d3d::Profile::ShaderModel2());
  ID3DXEffect* e = Create(kSource);
  UINT passes = 0;
  ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(e->BeginPass(0), D3D_OK);
  EXPECT_EQ(e->BeginPass(1), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->BeginPass(0), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->EndPass(), D3D_OK);
  EXPECT_EQ(e->BeginPass(1), D3D_OK);
  EXPECT_EQ(e->EndPass(), D3D_OK);
  EXPECT_EQ(e->End(), D3D_OK);
  e->Release();
}

// The headless device's back end checks no shader body: an effect whose function the HLSL
// compiler would refuse is made, as long as the headless checks (profile, entry with a body) pass;
// those still refuse on their own.
TEST_F(EffectStandIn, OnAHeadlessDeviceOnlyTheHeadlessShaderChecksRun) {
  // The body uses an undeclared name and lacks a semicolon, yet the effect is made because no
  // shader body is checked. An entry point declared without a body fails creation with E_FAIL and
  // names the missing entrypoint.
  const std::string body =
      "float4x4 W : WORLD;\nfloat4 VS(float4 p : POSITION) : POSITION { return mul(p, W) * missing }\n";
  ID3DXEffect* e = Create(body + "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n");
  ASSERT_NE(e, nullptr);
  e->Release();
  std::string errors;
  EXPECT_EQ(Create(body + "float4 Other(float4 p : POSITION) : POSITION;\n"
                          "technique T { pass P { VertexShader = compile vs_2_0 Other(); } }\n",
                   E_FAIL, &errors),
            nullptr);
  EXPECT_NE(errors.find("entrypoint 'Other' not found"), std::string::npos) << errors;
}

}  // namespace
