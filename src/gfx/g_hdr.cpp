#include "gfx/g_hdr.h"

#include <cmath>

#include "base/dbg_console.h"
#include "base/log_once.h"
#include "base/s_file.h"
#include "gfx/g_hdrTuning.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwframework.h"
#include "platform/journal.h"
#include "platform/win32/com_ref.h"

D3DFORMAT g_hdr_texture_format = D3DFMT_UNKNOWN;

namespace {

constexpr int kLuminanceTextures = 6;
constexpr D3DCOLOR kLuminanceEvent = 0xFF0000FF;
constexpr D3DCOLOR kPostEvent = 0xFFFF0000;
constexpr D3DCOLOR kFinalEvent = 0xFFFF00FF;
// The tests the composition switches off and gives back.
constexpr D3DRENDERSTATETYPE kChainTests[] = {D3DRS_STENCILENABLE, D3DRS_ALPHATESTENABLE};
// The sampler states the composition sets on stages 0 to 2 and gives back.
constexpr D3DSAMPLERSTATETYPE kChainSamplerStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                                       D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};

struct quad_vertex_s {
  float x, y, z, rhw;
  float u, v;
};
static_assert(sizeof(quad_vertex_s) == 24);

using TextureRef = ComRef<IDirect3DTexture9>;
using SurfaceRef = ComRef<IDirect3DSurface9>;
using ShaderRef = ComRef<IDirect3DPixelShader9>;
using TableRef = ComRef<ID3DXConstantTable>;

// The chain's device objects. Released by the destroy steps in their order, never at exit: a
// process that ends without the device's destruction must not release into stand-ins its own exit
// has taken down.
struct hdr_refs_s {
  // HDRScene
  TextureRef sceneCopy, hdrTexture;
  ShaderRef finalShader;
  TableRef finalTable;
  SurfaceRef savedTarget, hdrSurface;
  // Luminance
  TextureRef lumTextures[kLuminanceTextures];
  ShaderRef lumDisplayShader, lumGreyShader;
  TableRef lumGreyTable;
  ShaderRef lumDownShader;
  TableRef lumDownTable;
  // PostProcess
  TextureRef brightTexture, downTexture, hBloomTexture, vBloomTexture;
  ShaderRef brightShader;
  TableRef brightTable;
  ShaderRef downShader;
  TableRef downTable;
  ShaderRef hBlurShader;
  TableRef hBlurTable;
  ShaderRef vBlurShader;
  TableRef vBlurTable;
};
hdr_refs_s& R = *new hdr_refs_s;

bool g_plainScene = false;  // the scene begin fell back to a plain BeginScene
bool g_queueScene = false;  // the queue's HDR scene begin opened the Direct3D scene itself
D3DFORMAT g_lumFormat = D3DFMT_UNKNOWN;
D3DFORMAT g_postFormat = D3DFMT_UNKNOWN;
bool g_shaderFailed = false;  // a shader of the chain was not found or did not compile

HRESULT CreateTarget(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, IDirect3DTexture9** out) {
  return device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, out, nullptr);
}

// Compiles one entry and creates its pixel shader; the compiled code is released. 0 on success,
// else the failure with its line ("<owner>::CreateResources() - ..." from `compileLine` or
// `objectLine`).
HRESULT MakeShader(IDirect3DDevice9* device, const WCHAR* file, const char* entry, IDirect3DPixelShader9** shader,
                   ID3DXConstantTable** table, const char* compileLine, const char* objectLine) {
  ComRef<ID3DXBuffer> code;
  HRESULT hr = CompileShaderFromSearch(file, entry, "ps_2_0", code.Put(), table);
  if (FAILED(hr) || hr == 1 || !code) {
    code.Reset();
    g_shaderFailed = true;
    if (compileLine) S_ConsolePrintfI("%s", compileLine);
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
  code.Reset();
  if (FAILED(hr)) {
    if (objectLine) S_ConsolePrintfI("%s", objectLine);
    return hr;
  }
  return S_OK;
}

bool TextureSize(IDirect3DTexture9* texture, UINT* w, UINT* h) {
  D3DSURFACE_DESC d{};
  if (!texture || FAILED(texture->GetLevelDesc(0, &d))) return false;
  *w = d.Width;
  *h = d.Height;
  return true;
}

void SetLinearFilters(IDirect3DDevice9* device) {
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
}

// Makes level 0 of a texture render target 0; the surface is handed back for the caller to release.
bool TargetTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture, IDirect3DSurface9** surface) {
  *surface = nullptr;
  if (!texture || FAILED(texture->GetSurfaceLevel(0, surface))) return false;
  device->SetRenderTarget(0, *surface);
  return true;
}

// A post-processing pass: render target 0 := level 0 of `target` (its surface handed out), stage 0 :=
// `source`, pixel shader := `shader`. False when the target's surface cannot be had.
bool BeginPass(IDirect3DDevice9* device, IDirect3DTexture9* target, IDirect3DTexture9* source,
               IDirect3DPixelShader9* shader, IDirect3DSurface9** surface) {
  if (!TargetTexture(device, target, surface)) return false;
  device->SetTexture(0, source);
  device->SetPixelShader(shader);
  return true;
}

// One direction of the bloom over a target `size` texels long: nine taps one texel apart with their
// weights, then the quad.
void BloomPass(IDirect3DDevice9* device, ID3DXConstantTable* table, const char* weightsName, const char* offsetsName,
               const float weights[9], UINT size) {
  float offsets[9];
  for (int k = 0; k < 9; ++k) offsets[k] = size ? float(k - 4) / float(size) : 0.0f;
  table->SetFloatArray(device, weightsName, weights, 9);
  table->SetFloatArray(device, offsetsName, offsets, 9);
  DrawFullScreenQuad(device);
}

// The four-tap offsets of half a texel around the sample (bright pass, luminance).
void FourTapOffsets(UINT w, UINT h, D3DXVECTOR4 out[4]) {
  const float dx = 0.5f / float(w), dy = 0.5f / float(h);
  out[0] = D3DXVECTOR4(-dx, dy, 0.0f, 0.0f);
  out[1] = D3DXVECTOR4(dx, dy, 0.0f, 0.0f);
  out[2] = D3DXVECTOR4(-dx, -dy, 0.0f, 0.0f);
  out[3] = D3DXVECTOR4(dx, -dy, 0.0f, 0.0f);
}

HRESULT SceneEnd(IDirect3DDevice9* device) {
  if (g_plainScene) {
    g_plainScene = false;
    return device ? device->EndScene() : E_FAIL;
  }
  HRESULT hr = S_OK;
  if (R.savedTarget && device && FAILED(device->SetRenderTarget(0, R.savedTarget.get()))) {
    S_ConsolePrintfE("HDRScene::RenderSceneEnd() - RENDER THE HDR CUBE.\n");
    hr = E_FAIL;
  }
  // Released on every path: a held reference would leak and keep the device from resetting.
  R.hdrSurface.Reset();
  R.savedTarget.Reset();
  return hr;
}

// The getters' out-parameter: what *out held is released, then `held` is stored with a reference of
// the caller's. E_FAIL when there is nothing to hand out.
HRESULT HandOut(const TextureRef& held, IDirect3DTexture9** out) {
  if (!out) return E_FAIL;
  TextureRef::Adopt(*out).Reset();
  *out = TextureRef(held).Detach();
  return *out ? S_OK : E_FAIL;
}

}  // namespace

// ---- helpers --------------------------------------------------------------------------------------

HRESULT CompileShaderFromSearch(const WCHAR* fileName, const char* entry, const char* profile, ID3DXBuffer** shader,
                                ID3DXConstantTable** table) {
  const WCHAR* path = nullptr;
  CMultiFile* archive = nullptr;
  DWORD size = 0;
  const int where = fileName ? FileSearch().Resolve(fileName, &path, &archive, &size) : 0;
  if (where == 1)
    return D3DXCompileShaderFromFileW(path, nullptr, nullptr, entry, profile, 0, shader, nullptr, table);
  if (where == 2 && archive) {
    void* data = nullptr;
    DWORD length = 0;
    if (!archive->Load(fileName, &data, &length)) return 1;
    const HRESULT hr = D3DXCompileShader(static_cast<const char*>(data), length, nullptr, nullptr, entry, profile, 0,
                                         shader, nullptr, table);
    CMultiFile::FreeData(&data);
    return hr;
  }
  return 1;
}

namespace {

bool CurrentSettings(IDirect3D9** d3d, DXUTDeviceSettings* settings) {
  hdw_framework_s& fw = G_HdwFramework();
  *d3d = fw.GetD3DObject ? fw.GetD3DObject() : nullptr;
  *settings = DXUTDeviceSettings{};
  return *d3d && fw.GetDeviceSettings && fw.GetDeviceSettings(settings);
}

}  // namespace

HRESULT FindBestHDRFormat(D3DFORMAT* format) {
  IDirect3D9* d3d;
  DXUTDeviceSettings s;
  if (!format || !CurrentSettings(&d3d, &s)) return E_FAIL;
  const D3DFORMAT f = D3DFMT_A16B16G16R16F;
  if (SUCCEEDED(d3d->CheckDeviceFormat(
          s.AdapterOrdinal, s.DeviceType, s.AdapterFormat,
          D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, f)) ||
      SUCCEEDED(d3d->CheckDeviceFormat(s.AdapterOrdinal, s.DeviceType, s.AdapterFormat,
                                       D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                       D3DRTYPE_TEXTURE, f))) {
    *format = f;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT FindBestLuminanceFormat(D3DFORMAT* format) {
  IDirect3D9* d3d;
  DXUTDeviceSettings s;
  if (!format || !CurrentSettings(&d3d, &s)) return E_FAIL;
  const D3DFORMAT f = D3DFMT_G16R16F;
  if (SUCCEEDED(d3d->CheckDeviceFormat(s.AdapterOrdinal, s.DeviceType, s.AdapterFormat,
                                       D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE, f)) ||
      SUCCEEDED(d3d->CheckDeviceFormat(s.AdapterOrdinal, s.DeviceType, s.AdapterFormat, D3DUSAGE_RENDERTARGET,
                                       D3DRTYPE_TEXTURE, f))) {
    *format = f;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT DrawFullScreenQuad(IDirect3DDevice9* device) {
  if (!device) return E_FAIL;
  ComRef<IDirect3DSurface9> target;
  D3DSURFACE_DESC d{};
  if (FAILED(device->GetRenderTarget(0, target.Put())) || !target) return E_FAIL;
  target->GetDesc(&d);
  target.Reset();
  const float w = float(d.Width) - 0.5f, h = float(d.Height) - 0.5f;
  const quad_vertex_s quad[4] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
      {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
      {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f},
      {w, h, 0.0f, 1.0f, 1.0f, 1.0f},
  };
  device->SetVertexShader(nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad_vertex_s));
}

float HdrBloomWeight(float x) {
  const float mean = g_hdr_tuning.gauss_mean, dev = g_hdr_tuning.gauss_deviation;
  const float d = x - mean;
  const float g = std::exp(-(d * d) / (2.0f * dev * dev)) / std::sqrt(2.0f * 3.14159265f * dev * dev);
  return g_hdr_tuning.gauss_multiplier * g;
}

// ---- HDRScene -------------------------------------------------------------------------------------

namespace HDRScene {

bool CheckHdrSupport(const D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat) {
  g_hdw_caps.hdr_support = 0;
  g_hdw_caps.hdr_cubemap = 0;
  if (!caps) return false;
  if ((caps->PixelShaderVersion & 0xFFFF) < 0x0200) return false;
  hdw_framework_s& fw = G_HdwFramework();
  IDirect3D9* d3d = fw.GetD3DObject ? fw.GetD3DObject() : nullptr;
  if (!d3d) return false;
  auto ok = [&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT f) {
    return SUCCEEDED(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, adapterFormat, usage, type, f));
  };
  if (!ok(D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, backBufferFormat) ||
      !ok(D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_SURFACE, backBufferFormat))
    return false;
  if (!ok(D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F)) {
    S_ConsolePrintfI("no FP texture blending\n");
    return false;
  }
  if (!ok(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F) &&
      !ok(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F))
    return false;
  if (ok(0, D3DRTYPE_CUBETEXTURE, D3DFMT_A16B16G16R16F) || ok(0, D3DRTYPE_CUBETEXTURE, D3DFMT_A32B32G32R32F))
    g_hdw_caps.hdr_cubemap = 1;
  g_hdw_caps.hdr_support = 1;
  return true;
}

HRESULT OnCreateDevice(IDirect3DDevice9*, const D3DSURFACE_DESC*) {
  plat::Journal("hdr:OnCreateDevice");
  D3DFORMAT format = D3DFMT_UNKNOWN;
  FindBestHDRFormat(&format);  // nothing depends on the outcome
  return S_OK;
}

namespace {

// A chain without its shaders draws no HDR: the scene goes to the back buffer as it is. The log says
// so once, as the missing "FinalPass.psh" has no line of its own.
HRESULT TellWhenShadersFailed(HRESULT hr) {
  if (FAILED(hr) && g_shaderFailed && S_ConsoleFirstTime("HDR not drawn")) {
    S_ConsolePrintfI(
        "HDRScene::CreateResources() - HDR is not drawn: its shaders (FinalPass.psh, Luminance.psh, "
        "PostProcessing.psh in common\\) were not found or did not compile\n");
  }
  return hr;
}

HRESULT CreateResourcesSteps(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  // A reset without a loss before it: nothing of the last chain may leak.
  R.sceneCopy.Reset();
  R.finalShader.Reset();
  R.finalTable.Reset();
  R.hdrTexture.Reset();
  Luminance::DestroyResources();
  PostProcess::DestroyResources();
  const UINT w = backBuffer->Width, h = backBuffer->Height;
  HRESULT hr = CreateTarget(device, w, h, backBuffer->Format, R.sceneCopy.Put());
  if (FAILED(hr)) return hr;
  hr = MakeShader(device, u"FinalPass.psh", "main", R.finalShader.Put(), R.finalTable.Put(), nullptr, nullptr);
  if (FAILED(hr)) return hr;
  hr = FindBestHDRFormat(&g_hdr_texture_format);
  if (FAILED(hr)) {
    S_ConsolePrintfI("HDRScene::CreateResources() - Current hardware does not support HDR rendering!\n");
    return hr;
  }
  hr = CreateTarget(device, w, h, g_hdr_texture_format, R.hdrTexture.Put());
  if (FAILED(hr)) {
    S_ConsolePrintfI(
        "HDRScene::CreateResources() - Could not create floating point render target. Examine D3D Debug Output for "
        "details.\n");
    return hr;
  }
  S_ConsolePrintfI("HDRScene::CreateResources() - Texture Created %dx%d\n", int(w), int(h));
  hr = Luminance::CreateResources(device, backBuffer);
  if (FAILED(hr)) return hr;
  return PostProcess::CreateResources(device, backBuffer);
}

}  // namespace

HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  plat::Journal("hdr:CreateResources");
  if (!device || !backBuffer) return E_FAIL;
  g_shaderFailed = false;
  return TellWhenShadersFailed(CreateResourcesSteps(device, backBuffer));
}

HRESULT DestroyResources() {
  plat::Journal("hdr:DestroyResources");
  R.sceneCopy.Reset();
  R.finalShader.Reset();
  R.finalTable.Reset();
  R.hdrTexture.Reset();
  // A loss between scene begin and end: the held surfaces go too, or the device could not reset.
  R.hdrSurface.Reset();
  R.savedTarget.Reset();
  g_plainScene = false;
  g_queueScene = false;
  Luminance::DestroyResources();
  PostProcess::DestroyResources();
  return S_OK;
}

bool ResourcesReady() {
  return R.sceneCopy && R.hdrTexture && R.finalShader && R.finalTable && Luminance::ResourcesReady() &&
         PostProcess::ResourcesReady();
}

HRESULT RenderScene(IDirect3DDevice9* device) {
  plat::Journal("hdr:RenderScene");
  if (!device) return E_FAIL;
  if (!ResourcesReady()) {
    // HDR asked for without its resources: a plain scene, composed by nobody.
    if (g_plainScene) return S_OK;
    g_plainScene = true;
    return device->BeginScene();
  }
  // A scene begin without an end before it: what the last one held is let go first.
  R.hdrSurface.Reset();
  R.savedTarget.Reset();
  if (FAILED(device->GetRenderTarget(0, R.savedTarget.Put()))) {
    S_ConsolePrintfE("HDRScene::RenderScene() - Could not retrieve a reference to the previous render target.\n");
    return E_FAIL;
  }
  if (FAILED(R.hdrTexture->GetSurfaceLevel(0, R.hdrSurface.Put()))) {
    S_ConsolePrintfE("HDRScene::RenderScene() - Could not get the top level surface for the HDR render target\n");
    return E_FAIL;
  }
  if (FAILED(device->SetRenderTarget(0, R.hdrSurface.get()))) {
    S_ConsolePrintfE("HDRScene::RenderScene() - Could not set the HDR texture as a new render target.\n");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RenderSceneEnd(IDirect3DDevice9* device) {
  plat::Journal("hdr:RenderSceneEnd");
  return SceneEnd(device);
}

HRESULT QueueSceneBegin(IDirect3DDevice9* device) {
  const HRESULT hr = RenderScene(device);
  // Without the resources RenderScene began a plain scene already.
  if (device && ResourcesReady() && !g_queueScene && SUCCEEDED(device->BeginScene())) g_queueScene = true;
  return hr;
}

HRESULT QueueSceneEnd(IDirect3DDevice9* device) {
  const HRESULT hr = RenderSceneEnd(device);
  if (g_queueScene) {
    g_queueScene = false;
    if (device) device->EndScene();
  }
  return hr;
}

HRESULT DrawFinalQuad(IDirect3DDevice9* device) {
  if (!device) return E_FAIL;
  SetLinearFilters(device);
  return DrawFullScreenQuad(device);
}

HRESULT GetSourceTexture(IDirect3DTexture9** texture) {
  return HandOut(R.hdrTexture, texture);
}

HRESULT ComposeFinalImage(IDirect3DDevice9* device) {
  plat::Journal("hdr:ComposeFinalImage");
  if (!device) return E_FAIL;
  SceneEnd(device);
  if (!ResourcesReady()) return S_OK;  // nothing was drawn into the chain
  ComRef<IDirect3DSurface9> previous;
  if (FAILED(device->GetRenderTarget(0, previous.Put())) || !previous) return E_FAIL;
  // Inside an open scene BeginScene fails: the chain then draws in that scene, which its owner ends.
  const bool ownScene = SUCCEEDED(device->BeginScene());

  // Every pass of the chain draws unblended and untested; blending stays off afterwards. The
  // luminance targets keep their contents from frame to frame: blending or a depth test left on by
  // the layers before would add each frame's average onto the last ones' (or drop it), and the tone
  // mapping would wash the picture out. The depth test comes back as the scene had it: left off, the
  // next frame's scene would draw untested (what is drawn last would cover what stands in front),
  // which without HDR it does not. A state block recorded with ZENABLE alone keeps the value, as a
  // pure device cannot be asked for it.
  // The scene's stencil and alpha tests (a shadow pass leaves the stencil test on) and its colour
  // mask would cut holes into every pass: the depth-stencil buffer stays bound to the chain's
  // targets, so the passes would keep last frame's pixels wherever the scene's stencil was counted.
  // They are off for the chain and come back afterwards.
  // The samplers of the three stages the chain reads clamp at the edges (a wrapping blur carries the
  // light of one edge over to the other) and filter linearly (the bloom, an eighth of the size, is
  // stretched back over the picture); the states the scene left come back afterwards, with the depth
  // test.
  ComRef<IDirect3DStateBlock9> kept;
  if (SUCCEEDED(device->BeginStateBlock())) {
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);  // recorded, not applied
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    for (D3DRENDERSTATETYPE state : kChainTests) device->SetRenderState(state, 0);
    for (DWORD stage = 0; stage < 3; ++stage)
      for (D3DSAMPLERSTATETYPE type : kChainSamplerStates) device->SetSamplerState(stage, type, 0);
    if (FAILED(device->EndStateBlock(kept.Put())) || !kept || FAILED(kept->Capture())) kept.Reset();
  }
  for (DWORD stage = 0; stage < 3; ++stage) {
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  for (D3DRENDERSTATETYPE state : kChainTests) device->SetRenderState(state, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  D3DPERF_BeginEvent(kLuminanceEvent, u"Luminance Rendering");
  Luminance::MeasureLuminance(device);
  D3DPERF_EndEvent();

  D3DPERF_BeginEvent(kPostEvent, u"Post-Processing Rendering");
  PostProcess::PerformPostProcessing(device);
  D3DPERF_EndEvent();

  D3DPERF_BeginEvent(kFinalEvent, u"Final Image Composition");
  ComRef<IDirect3DSurface9> copy;
  ComRef<IDirect3DTexture9> luminance, bloom;
  if (SUCCEEDED(R.sceneCopy->GetSurfaceLevel(0, copy.Put()))) device->SetRenderTarget(0, copy.get());
  Luminance::GetLuminanceTexture(luminance.Put());
  PostProcess::GetBloomTexture(bloom.Put());
  device->SetTexture(0, R.hdrTexture.get());
  device->SetTexture(1, luminance.get());
  device->SetTexture(2, bloom.get());
  device->SetPixelShader(R.finalShader.get());
  UINT bw = 0, bh = 0;
  TextureSize(bloom.get(), &bw, &bh);
  if (bw) R.finalTable->SetFloat(device, "g_rcp_bloom_tex_w", 1.0f / float(bw));
  if (bh) R.finalTable->SetFloat(device, "g_rcp_bloom_tex_h", 1.0f / float(bh));
  R.finalTable->SetFloat(device, "fExposure", g_hdr_tuning.exposure);
  R.finalTable->SetFloat(device, "fGaussianScalar", PostProcess::GetGaussianMultiplier());
  DrawFinalQuad(device);
  device->SetPixelShader(nullptr);
  device->SetTexture(2, nullptr);
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
  device->SetRenderTarget(0, previous.get());
  copy.Reset();
  luminance.Reset();
  bloom.Reset();
  D3DPERF_EndEvent();

  // The composed copy onto the previous target, through the fixed-function pipeline.
  device->SetTexture(0, R.sceneCopy.get());
  SetLinearFilters(device);
  DrawFullScreenQuad(device);

  if (ownScene) device->EndScene();
  if (kept) kept->Apply();
  kept.Reset();
  previous.Reset();
  return S_OK;
}

}  // namespace HDRScene

// ---- Luminance ------------------------------------------------------------------------------------

namespace Luminance {

HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC*) {
  HRESULT hr = FindBestLuminanceFormat(&g_lumFormat);
  if (FAILED(hr)) {
    S_ConsolePrintfI("Luminance::CreateResources() - Current hardware does not support HDR rendering!\n");
    return hr;
  }
  UINT size = 1;
  for (int i = 0; i < kLuminanceTextures; ++i, size *= 3) {
    hr = CreateTarget(device, size, size, g_lumFormat, R.lumTextures[i].Put());
    if (FAILED(hr)) {
      S_ConsolePrintfI(
          "Luminance::CreateResources() - Could not create luminance render target %d (%ux%u). Examine D3D Debug "
          "Output for details.\n",
          i, size, size);
      return hr;
    }
  }
  hr = MakeShader(device, u"Luminance.psh", "LuminanceDisplay", R.lumDisplayShader.Put(), nullptr,
                  "Luminance::CreateResources() - Compiling of 'LuminanceDisplay' from 'Luminance.psh' failed!\n",
                  "Luminance::CreateResources() - Could not create a pixel shader object for 'LuminanceDisplay'.\n");
  if (FAILED(hr)) return hr;
  hr = MakeShader(device, u"Luminance.psh", "GreyScaleDownSample", R.lumGreyShader.Put(), R.lumGreyTable.Put(),
                  "Luminance::CreateResources() - Compiling of 'GreyScaleDownSample' from 'Luminance.psh' failed!\n",
                  "Luminance::CreateResources() - Could not create a pixel shader object for 'GreyScaleDownSample'.\n");
  if (FAILED(hr)) return hr;
  return MakeShader(device, u"Luminance.psh", "DownSample", R.lumDownShader.Put(), R.lumDownTable.Put(),
                    "Luminance::CreateResources() - Compiling of 'DownSample' from 'Luminance.psh' failed!\n",
                    "Luminance::CreateResources() : Could not create a pixel shader object for 'DownSample'.\n");
}

HRESULT DestroyResources() {
  for (TextureRef& t : R.lumTextures) t.Reset();
  R.lumDisplayShader.Reset();
  R.lumGreyShader.Reset();
  R.lumGreyTable.Reset();
  R.lumDownShader.Reset();
  R.lumDownTable.Reset();
  return S_OK;
}

bool ResourcesReady() {
  for (const TextureRef& t : R.lumTextures)
    if (!t) return false;
  return R.lumDisplayShader && R.lumGreyShader && R.lumGreyTable && R.lumDownShader && R.lumDownTable;
}

HRESULT GetLuminanceTexture(IDirect3DTexture9** texture) {
  return HandOut(R.lumTextures[0], texture);
}

HRESULT MeasureLuminance(IDirect3DDevice9* device) {
  ComRef<IDirect3DSurface9> surface;
  if (!TargetTexture(device, R.lumTextures[kLuminanceTextures - 1].get(), surface.Put())) {
    S_ConsolePrintfI("Luminance::MeasureLuminance( ) : Couldn't acquire surface level for hi-res luminance map!\n");
    return E_FAIL;
  }
  ComRef<IDirect3DTexture9> source;
  HDRScene::GetSourceTexture(source.Put());
  device->SetTexture(0, source.get());
  SetLinearFilters(device);
  device->SetPixelShader(R.lumGreyShader.get());
  UINT w = 0, h = 0;
  if (TextureSize(source.get(), &w, &h) && w && h) {
    D3DXVECTOR4 offsets[4];
    FourTapOffsets(w, h, offsets);
    R.lumGreyTable->SetVectorArray(device, "tcLumOffsets", offsets, 4);
  }
  DrawFullScreenQuad(device);
  source.Reset();
  surface.Reset();

  for (int i = kLuminanceTextures - 1; i > 0; --i) {
    if (!TargetTexture(device, R.lumTextures[i - 1].get(), surface.Put())) {
      S_ConsolePrintfI("Luminance::MeasureLuminance( ) : Couldn't acquire surface level for luminance map!\n");
      return E_FAIL;
    }
    device->SetTexture(0, R.lumTextures[i].get());
    SetLinearFilters(device);
    device->SetPixelShader(R.lumDownShader.get());
    if (TextureSize(R.lumTextures[i].get(), &w, &h) && w && h) {
      D3DXVECTOR4 offsets[9];
      int k = 0;
      for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y) offsets[k++] = D3DXVECTOR4(float(x) / float(w), float(y) / float(h), 0.0f, 0.0f);
      R.lumDownTable->SetVectorArray(device, "tcDSOffsets", offsets, 9);
    }
    DrawFullScreenQuad(device);
    surface.Reset();
  }
  return S_OK;
}

}  // namespace Luminance

// ---- PostProcess ----------------------------------------------------------------------------------

namespace PostProcess {

HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  HRESULT hr = FindBestHDRFormat(&g_postFormat);
  if (FAILED(hr)) {
    S_ConsolePrintfI("PostProcess::CreateResources() - Current hardware does not allow HDR rendering!\n");
    return hr;
  }
  const UINT w = backBuffer->Width, h = backBuffer->Height;
  struct step_s {
    UINT w, h;
    TextureRef* texture;
    const char* textureLine;
    const char* entry;
    ShaderRef* shader;
    TableRef* table;
    const char* compileLine;
    const char* objectLine;
  };
  const step_s steps[] = {
      {w / 2, h / 2, &R.brightTexture,
       "PostProcess::CreateResources() - Could not create bright-pass render target. Examine D3D Debug Output for "
       "details.\n",
       "BrightPass", &R.brightShader, &R.brightTable,
       "PostProcess::CreateResources() - Compiling of 'BrightPass' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'BrightPass'.\n"},
      {w / 8, h / 8, &R.downTexture,
       "PostProcess::CreateResources() - Could not create downsampling render target. Examine D3D Debug Output for "
       "details.\n",
       "DownSample", &R.downShader, &R.downTable,
       "PostProcess::CreateResources() - Compiling of 'DownSample' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'DownSample'.\n"},
      {w / 8, h / 8, &R.hBloomTexture,
       "PostProcess::CreateResources() - Could not create horizontal bloom render target. Examine D3D Debug Output "
       "for details.\n",
       "HorizontalBlur", &R.hBlurShader, &R.hBlurTable,
       "PostProcess::CreateResources() - Compiling of 'HorizontalBlur' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'HorizontalBlur'.\n"},
      {w / 8, h / 8, &R.vBloomTexture,
       "PostProcess::CreateResources() - Could not create vertical bloom render target. Examine D3D Debug Output for "
       "details.\n",
       "VerticalBlur", &R.vBlurShader, &R.vBlurTable,
       "PostProcess::CreateResources() - Compiling of 'VerticalBlur' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'VerticalBlur'.\n"},
  };
  for (const step_s& s : steps) {
    hr = CreateTarget(device, s.w, s.h, g_postFormat, s.texture->Put());
    if (FAILED(hr)) {
      S_ConsolePrintfI("%s", s.textureLine);
      return hr;
    }
    hr = MakeShader(device, u"PostProcessing.psh", s.entry, s.shader->Put(), s.table->Put(), s.compileLine,
                    s.objectLine);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT DestroyResources() {
  R.brightTexture.Reset();
  R.downTexture.Reset();
  R.hBloomTexture.Reset();
  R.vBloomTexture.Reset();
  R.brightShader.Reset();
  R.brightTable.Reset();
  R.downShader.Reset();
  R.downTable.Reset();
  R.hBlurShader.Reset();
  R.hBlurTable.Reset();
  R.vBlurShader.Reset();
  R.vBlurTable.Reset();
  return S_OK;
}

bool ResourcesReady() {
  return R.brightTexture && R.downTexture && R.hBloomTexture && R.vBloomTexture && R.brightShader && R.brightTable &&
         R.downShader && R.downTable && R.hBlurShader && R.hBlurTable && R.vBlurShader && R.vBlurTable;
}

HRESULT GetBloomTexture(IDirect3DTexture9** texture) {
  return HandOut(R.vBloomTexture, texture);
}

float GetGaussianMultiplier() { return g_hdr_tuning.gauss_multiplier; }

// Draws with blending and the depth test off, as the composition switched them before measuring.
HRESULT PerformPostProcessing(IDirect3DDevice9* device) {
  ComRef<IDirect3DTexture9> source;
  if (FAILED(HDRScene::GetSourceTexture(source.Put()))) {
    S_ConsolePrintfI("PostProcess::PerformPostProcessing() - Unable to retrieve source HDR information!\n");
    return E_FAIL;
  }
  ComRef<IDirect3DSurface9> surface;
  auto fail = [&](const char* line) {
    S_ConsolePrintfI("%s", line);
    source.Reset();
    return E_FAIL;
  };

  // Bright pass.
  if (!BeginPass(device, R.brightTexture.get(), source.get(), R.brightShader.get(), surface.Put()))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for bright pass render target.\n");
  R.brightTable->SetFloat(device, "fBrightPassThreshold", g_hdr_tuning.bright_threshold);
  UINT w = 0, h = 0;
  if (TextureSize(source.get(), &w, &h) && w && h) {
    D3DXVECTOR4 offsets[4];
    FourTapOffsets(w, h, offsets);
    R.brightTable->SetVectorArray(device, "tcDownSampleOffsets", offsets, 4);
  }
  DrawFullScreenQuad(device);
  surface.Reset();

  // Downsample to an eighth.
  if (!BeginPass(device, R.downTexture.get(), R.brightTexture.get(), R.downShader.get(), surface.Put()))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for down sample render target.\n");
  UINT wd = 0, hd = 0;
  if (TextureSize(R.downTexture.get(), &wd, &hd) && wd && hd) {
    D3DXVECTOR4 offsets[16];
    int k = 0;
    for (int i = -2; i < 2; ++i)
      for (int j = -2; j < 2; ++j)
        offsets[k++] = D3DXVECTOR4((float(i) + 0.5f) / float(wd), (float(j) + 0.5f) / float(hd), 0.0f, 0.0f);
    R.downTable->SetVectorArray(device, "tcDownSampleOffsets", offsets, 16);
  }
  DrawFullScreenQuad(device);
  surface.Reset();

  float weights[9];
  for (int k = 0; k < 9; ++k) weights[k] = HdrBloomWeight(float(k - 4) * 0.25f);

  // Horizontal bloom.
  if (!BeginPass(device, R.hBloomTexture.get(), R.downTexture.get(), R.hBlurShader.get(), surface.Put()))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for horizontal bloom render "
        "target.\n");
  BloomPass(device, R.hBlurTable.get(), "HBloomWeights", "HBloomOffsets", weights, wd);
  surface.Reset();

  // Vertical bloom: the bloom image.
  if (!BeginPass(device, R.vBloomTexture.get(), R.hBloomTexture.get(), R.vBlurShader.get(), surface.Put()))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for vertical bloom render "
        "target.\n");
  BloomPass(device, R.vBlurTable.get(), "VBloomWeights", "VBloomOffsets", weights, hd);
  surface.Reset();

  source.Reset();
  return S_OK;
}

}  // namespace PostProcess
