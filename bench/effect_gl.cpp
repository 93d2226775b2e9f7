// Effects on the OpenGL back end off screen.
// - effect_make/base/lit: making the lit effect on a headless device (the source read, nothing
//   compiled) against effect_make/gl_cold/lit: making it on a drawing device and drawing its pass
//   once, which translates both shader functions to GLSL and links them (the cold compile).
// - effect_draw/base/quad: a fixed-function draw of a lit quad against effect_draw/pass/quad: the
//   same draw inside the effect's pass, whose program is cached (the per-draw cost of an effect).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_ratio.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "support/d3d_params.h"
#include "platform/video.h"
#include "bench_guard.h"

namespace {

constexpr int kDraws = 200;

const char* const kLit = R"(
float4x4 mWorldViewProj : WorldViewProjection;
float4x4 mWorld : World;
float4 vDiffuse = {0.9f, 0.4f, 0.1f, 1.0f};
static const float3 LIGHT_DIR = float3(-0.45f, -0.6f, 0.65f);
struct VS_OUT { float4 pos : POSITION; float3 normal : TEXCOORD0; };
VS_OUT LitVS(float4 pos : POSITION, float3 normal : NORMAL)
{
  VS_OUT o;
  o.pos = mul(pos, mWorldViewProj);
  o.normal = mul(normal, (float3x3)mWorld);
  return o;
}
float4 LitPS(float3 normal : TEXCOORD0) : COLOR0
{
  return vDiffuse * (0.3f + 0.7f * saturate(dot(normalize(normal), -normalize(LIGHT_DIR))));
}
technique Lit { pass P0 { VertexShader = compile vs_2_0 LitVS(); PixelShader = compile ps_2_0 LitPS(); } }
)";

struct Vertex {
  float x, y, z, nx, ny, nz;
};
constexpr Vertex kQuad[4] = {{-1, -1, 0, 0, 0, -1}, {1, -1, 0, 0, 0, -1}, {-1, 1, 0, 0, 0, -1}, {1, 1, 0, 0, 0, -1}};

class Device {
 public:
  explicit Device(plat::video::Mode mode) {
    plat::video::SetMode(mode);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(256, 256);
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    dev->SetTransform(D3DTS_WORLD, &m);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  }
  ~Device() {
    dev->Release();
    d3d->Release();
    plat::video::SetMode(plat::video::Mode::Null);
  }
  ID3DXEffect* Effect() {
    ID3DXEffect* fx = nullptr;
    D3DXCreateEffect(dev, kLit, UINT(std::strlen(kLit)), nullptr, nullptr, 0, nullptr, &fx, nullptr);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    fx->SetMatrix("mWorldViewProj", &m);
    fx->SetMatrix("mWorld", &m);
    return fx;
  }
  void DrawInPass(ID3DXEffect* fx, int draws) {
    UINT passes = 0;
    fx->Begin(&passes, 0);
    fx->BeginPass(0);
    for (int i = 0; i < draws; ++i) dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex));
    fx->EndPass();
    fx->End();
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

void BM_MakeHeadless(benchmark::State& state) {
  Device d(plat::video::Mode::Null);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    ID3DXEffect* fx = d.Effect();
    d.DrawInPass(fx, 1);
    fx->Release();
  }
}
BENCHMARK(BM_MakeHeadless)->Name("effect_make/base/lit")->Unit(benchmark::kMillisecond);

void BM_MakeCold(benchmark::State& state) {
  Device d(plat::video::Mode::Offscreen);
  d.dev->BeginScene();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    ID3DXEffect* fx = d.Effect();  // a new effect: its shaders are new, so they translate again
    d.DrawInPass(fx, 1);
    fx->Release();
  }
  d.dev->EndScene();
}
BENCHMARK(BM_MakeCold)->Name("effect_make/gl_cold/lit")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFixed(benchmark::State& state) {
  Device d(plat::video::Mode::Offscreen);
  d.dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {-0.45f, -0.6f, 0.65f};
  d.dev->SetLight(0, &light);
  d.dev->LightEnable(0, TRUE);
  d.dev->BeginScene();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state)
    for (int i = 0; i < kDraws; ++i) d.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex));
  d.dev->EndScene();
  state.counters["per"] = kDraws;
}
BENCHMARK(BM_DrawFixed)->Name("effect_draw/base/quad")->Unit(benchmark::kMicrosecond);

void BM_DrawInPass(benchmark::State& state) {
  Device d(plat::video::Mode::Offscreen);
  ID3DXEffect* fx = d.Effect();
  d.dev->BeginScene();
  d.DrawInPass(fx, 1);  // the program is made here, once
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) d.DrawInPass(fx, kDraws);
  d.dev->EndScene();
  fx->Release();
  state.counters["per"] = kDraws;
}
BENCHMARK(BM_DrawInPass)->Name("effect_draw/pass/quad")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN()
