/*
 * Builds a CScene of numbered meshes and materials from BMF bytes, and compiles effects for tests.
 * Mesh i has i + 1 triangles and its own material with id 100 + i, so a draw's face count in the
 * journal shows which mesh was drawn. TestEffect owns its CEffect, and Bind hands out a new
 * CMaterialEffect on its first technique.
 */
#include "support/mesh_scene_fixture.h"

#include <cstdio>

#include "base/s_file.h"
#include "platform/d3dx9/d3dx9.h"
#include "gfx/gs_bmf.h"
#include "support/bmf_writer.h"

namespace rqtest {

// The pixel shader reads every parameter it declares, including the world matrix, the
// world-view-projection matrix, the material colour, the scene texture and the tint.
const char* const kMeshEffect = R"(
float4x4 g_mWorld : World;
float4x4 g_mWorldViewProjection;
float4 g_vMatColor : MatColor;
texture g_txScene : txScene;
float4 g_vTint = { 0.5, 0.25, 1, 1 };
sampler2D sScene = sampler_state { Texture = <g_txScene>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
  return tex2D(sScene, uv) * g_vMatColor * g_vTint + mul(float4(uv, 0, 1), g_mWorld) + g_mWorldViewProjection[0];
}
technique Main { pass P0 { PixelShader = compile ps_2_0 PS(); } }
)";

CScene* MakeMeshScene(int count, const std::vector<std::string>& names, int flags) {
  testsupport::BmfWriter w(1.f);
  for (int i = 0; i < count; ++i) {
    bmf_material_block_s m{};
    m.id = 100 + uint32_t(i);
    m.material.diffuse = {float(i) / 10.f, 0.5f, 0.25f, 1.f};
    // Materials past the end of names are called "mat_<i>", and the name is stored under the
    // "_NamE_" property.
    const std::string name = size_t(i) < names.size() ? names[size_t(i)] : "mat_" + std::to_string(i);
    w.Material(m, {{"_NamE_", name}});
  }
  for (int i = 0; i < count; ++i) {
    // A fan of i + 1 triangles around the origin.
    std::vector<float> verts = {0, 0, 0};
    std::vector<uint32_t> idx;
    // The origin is joined by rim points k = 0 to i + 1 at (k,1,0), at indices 1 to i + 2, and
    // triangles (0,k,k+1) for k >= 1. For i = 1 that gives (0,1,2) and (0,2,3).
    for (int k = 0; k <= i + 1; ++k) {
      verts.insert(verts.end(), {float(k), 1.f, 0.f});
      if (k > 0) idx.insert(idx.end(), {0u, uint32_t(k), uint32_t(k + 1)});
    }
    bmf_object_block_s o{};
    o.id = 1 + uint32_t(i);
    o.scale = {1, 1, 1};
    // One zero is given for each triangle.
    o.main = w.Mesh(D3DFVF_XYZ, 12, verts, idx, std::vector<uint32_t>(size_t(i + 1), 0));
    w.Object(o, "mesh_" + std::to_string(i), {100 + uint32_t(i)});
  }
  w.End();
  const std::string bytes = w.Str();
  bmf_scene_s bmf;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead r;
  // A failed read returns nullptr. Otherwise the caller owns the new scene.
  if (!r.Read(bmf, &io)) return nullptr;
  auto* scene = new CScene;
  scene->Create(bmf, flags);
  return scene;
}

int DrawnMesh(const std::string& e) {
  unsigned subset = 0, faces = 0;
  if (std::sscanf(e.c_str(), "d3dx:Mesh.DrawSubset %u faces=%u", &subset, &faces) != 2) return -1;
  // Since mesh i has i + 1 faces, "faces=3" gives mesh 2. An entry of any other form gives -1.
  return int(faces) - 1;
}

TestEffect::~TestEffect() { fx.Release(); }

bool MakeEffect(CEffect& fx, IDirect3DDevice9* device, const char* source) {
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCreateEffect(device, source, UINT(std::char_traits<char>::length(source)), nullptr, nullptr,
                                      0, nullptr, &fx.effect, &errors);
  if (errors) errors->Release();
  if (FAILED(hr)) return false;
  fx.Init(device);
  // Clearing after Init means the effect's recorded calls start with what the test itself does.
  plat::d3dx::ClearEffectCalls(fx.effect);  // the calls of the initialisation
  // An effect that compiles but has no technique still counts as a failure.
  return fx.techniques && fx.techniques->Count() > 0;
}

bool TestEffect::Make(IDirect3DDevice9* device, const char* source) { return MakeEffect(fx, device, source); }

CMaterialEffect* TestEffect::Bind() const {
  // The caller owns the returned binding. It points at this object's effect and always chooses
  // technique 0.
  auto* b = new CMaterialEffect;
  b->effect = const_cast<CEffect*>(&fx);
  b->chosen = fx.techniques->ValueAt(0);
  return b;
}

}  // namespace rqtest
