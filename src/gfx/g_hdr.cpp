#include "gfx/g_hdr.h"

#include <cmath>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "gfx/g_hdrTuning.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwframework.h"
#include "platform/journal.h"

D3DFORMAT g_hdr_texture_format = D3DFMT_UNKNOWN;

namespace {

constexpr int kLuminanceTextures = 6;
constexpr D3DCOLOR kLuminanceEvent = 0xFF0000FF;
constexpr D3DCOLOR kPostEvent = 0xFFFF0000;
constexpr D3DCOLOR kFinalEvent = 0xFFFF00FF;

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

struct quad_vertex_s {
  float x, y, z, rhw;
  float u, v;
};
static_assert(sizeof(quad_vertex_s) == 24);

// HDRScene
IDirect3DTexture9* g_sceneCopy = nullptr;
IDirect3DTexture9* g_hdrTexture = nullptr;
IDirect3DPixelShader9* g_finalShader = nullptr;
ID3DXConstantTable* g_finalTable = nullptr;
IDirect3DSurface9* g_savedTarget = nullptr;
IDirect3DSurface9* g_hdrSurface = nullptr;
bool g_plainScene = false;  // the scene begin fell back to a plain BeginScene

// Luminance
IDirect3DTexture9* g_lumTextures[kLuminanceTextures] = {};
D3DFORMAT g_lumFormat = D3DFMT_UNKNOWN;
IDirect3DPixelShader9* g_lumDisplayShader = nullptr;
IDirect3DPixelShader9* g_lumGreyShader = nullptr;
ID3DXConstantTable* g_lumGreyTable = nullptr;
IDirect3DPixelShader9* g_lumDownShader = nullptr;
ID3DXConstantTable* g_lumDownTable = nullptr;

// PostProcess
D3DFORMAT g_postFormat = D3DFMT_UNKNOWN;
IDirect3DTexture9* g_brightTexture = nullptr;
IDirect3DTexture9* g_downTexture = nullptr;
IDirect3DTexture9* g_hBloomTexture = nullptr;
IDirect3DTexture9* g_vBloomTexture = nullptr;
IDirect3DPixelShader9* g_brightShader = nullptr;
ID3DXConstantTable* g_brightTable = nullptr;
IDirect3DPixelShader9* g_downShader = nullptr;
ID3DXConstantTable* g_downTable = nullptr;
IDirect3DPixelShader9* g_hBlurShader = nullptr;
ID3DXConstantTable* g_hBlurTable = nullptr;
IDirect3DPixelShader9* g_vBlurShader = nullptr;
ID3DXConstantTable* g_vBlurTable = nullptr;

HRESULT CreateTarget(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, IDirect3DTexture9** out) {
  return device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, out, nullptr);
}

// Compiles one entry and creates its pixel shader; the compiled code is released. 0 on success,
// else the failure with its line ("<owner>::CreateResources() - ..." from `compileLine` or
// `objectLine`).
HRESULT MakeShader(IDirect3DDevice9* device, const WCHAR* file, const char* entry, IDirect3DPixelShader9** shader,
                   ID3DXConstantTable** table, const char* compileLine, const char* objectLine) {
  ID3DXBuffer* code = nullptr;
  HRESULT hr = CompileShaderFromSearch(file, entry, "ps_2_0", &code, table);
  if (FAILED(hr) || hr == 1 || !code) {
    if (code) code->Release();
    if (compileLine) S_ConsolePrintfI("%s", compileLine);
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
  code->Release();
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
  if (g_savedTarget && device && FAILED(device->SetRenderTarget(0, g_savedTarget))) {
    S_ConsolePrintfE("HDRScene::RenderSceneEnd() - RENDER THE HDR CUBE.\n");
    hr = E_FAIL;
  }
  // Released on every path: a held reference would leak and keep the device from resetting.
  SafeRelease(g_hdrSurface);
  SafeRelease(g_savedTarget);
  return hr;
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
  IDirect3DSurface9* target = nullptr;
  D3DSURFACE_DESC d{};
  if (FAILED(device->GetRenderTarget(0, &target)) || !target) return E_FAIL;
  target->GetDesc(&d);
  target->Release();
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

HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  plat::Journal("hdr:CreateResources");
  if (!device || !backBuffer) return E_FAIL;
  // A reset without a loss before it: nothing of the last chain may leak.
  SafeRelease(g_sceneCopy);
  SafeRelease(g_finalShader);
  SafeRelease(g_finalTable);
  SafeRelease(g_hdrTexture);
  Luminance::DestroyResources();
  PostProcess::DestroyResources();
  const UINT w = backBuffer->Width, h = backBuffer->Height;
  HRESULT hr = CreateTarget(device, w, h, backBuffer->Format, &g_sceneCopy);
  if (FAILED(hr)) return hr;
  hr = MakeShader(device, u"FinalPass.psh", "main", &g_finalShader, &g_finalTable, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  hr = FindBestHDRFormat(&g_hdr_texture_format);
  if (FAILED(hr)) {
    S_ConsolePrintfI("HDRScene::CreateResources() - Current hardware does not support HDR rendering!\n");
    return hr;
  }
  hr = CreateTarget(device, w, h, g_hdr_texture_format, &g_hdrTexture);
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

HRESULT DestroyResources() {
  plat::Journal("hdr:DestroyResources");
  SafeRelease(g_sceneCopy);
  SafeRelease(g_finalShader);
  SafeRelease(g_finalTable);
  SafeRelease(g_hdrTexture);
  // A loss between scene begin and end: the held surfaces go too, or the device could not reset.
  SafeRelease(g_hdrSurface);
  SafeRelease(g_savedTarget);
  g_plainScene = false;
  Luminance::DestroyResources();
  PostProcess::DestroyResources();
  return S_OK;
}

bool ResourcesReady() {
  return g_sceneCopy && g_hdrTexture && g_finalShader && g_finalTable && Luminance::ResourcesReady() &&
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
  SafeRelease(g_hdrSurface);
  SafeRelease(g_savedTarget);
  if (FAILED(device->GetRenderTarget(0, &g_savedTarget))) {
    g_savedTarget = nullptr;
    S_ConsolePrintfE("HDRScene::RenderScene() - Could not retrieve a reference to the previous render target.\n");
    return E_FAIL;
  }
  if (FAILED(g_hdrTexture->GetSurfaceLevel(0, &g_hdrSurface))) {
    g_hdrSurface = nullptr;
    S_ConsolePrintfE("HDRScene::RenderScene() - Could not get the top level surface for the HDR render target\n");
    return E_FAIL;
  }
  if (FAILED(device->SetRenderTarget(0, g_hdrSurface))) {
    S_ConsolePrintfE("HDRScene::RenderScene() - Could not set the HDR texture as a new render target.\n");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RenderSceneEnd(IDirect3DDevice9* device) {
  plat::Journal("hdr:RenderSceneEnd");
  return SceneEnd(device);
}

HRESULT DrawFinalQuad(IDirect3DDevice9* device) {
  if (!device) return E_FAIL;
  SetLinearFilters(device);
  return DrawFullScreenQuad(device);
}

HRESULT GetSourceTexture(IDirect3DTexture9** texture) {
  if (!texture) return E_FAIL;
  SafeRelease(*texture);
  *texture = g_hdrTexture;
  if (!*texture) return E_FAIL;
  (*texture)->AddRef();
  return S_OK;
}

HRESULT ComposeFinalImage(IDirect3DDevice9* device) {
  plat::Journal("hdr:ComposeFinalImage");
  if (!device) return E_FAIL;
  SceneEnd(device);
  if (!ResourcesReady()) return S_OK;  // nothing was drawn into the chain
  IDirect3DSurface9* previous = nullptr;
  if (FAILED(device->GetRenderTarget(0, &previous)) || !previous) return E_FAIL;
  if (FAILED(device->BeginScene())) {
    previous->Release();
    return E_FAIL;
  }

  // Every pass of the chain draws unblended and untested, and both stay off afterwards. The luminance
  // targets keep their contents from frame to frame: blending or a depth test left on by the layers
  // before would add each frame's average onto the last ones' (or drop it), and the tone mapping
  // would wash the picture out.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  D3DPERF_BeginEvent(kLuminanceEvent, u"Luminance Rendering");
  Luminance::MeasureLuminance(device);
  D3DPERF_EndEvent();

  D3DPERF_BeginEvent(kPostEvent, u"Post-Processing Rendering");
  PostProcess::PerformPostProcessing(device);
  D3DPERF_EndEvent();

  D3DPERF_BeginEvent(kFinalEvent, u"Final Image Composition");
  IDirect3DSurface9* copy = nullptr;
  IDirect3DTexture9* luminance = nullptr;
  IDirect3DTexture9* bloom = nullptr;
  if (SUCCEEDED(g_sceneCopy->GetSurfaceLevel(0, &copy))) device->SetRenderTarget(0, copy);
  Luminance::GetLuminanceTexture(&luminance);
  PostProcess::GetBloomTexture(&bloom);
  device->SetTexture(0, g_hdrTexture);
  device->SetTexture(1, luminance);
  device->SetTexture(2, bloom);
  device->SetPixelShader(g_finalShader);
  UINT bw = 0, bh = 0;
  TextureSize(bloom, &bw, &bh);
  if (bw) g_finalTable->SetFloat(device, "g_rcp_bloom_tex_w", 1.0f / float(bw));
  if (bh) g_finalTable->SetFloat(device, "g_rcp_bloom_tex_h", 1.0f / float(bh));
  g_finalTable->SetFloat(device, "fExposure", g_hdr_tuning.exposure);
  g_finalTable->SetFloat(device, "fGaussianScalar", PostProcess::GetGaussianMultiplier());
  DrawFinalQuad(device);
  device->SetPixelShader(nullptr);
  device->SetTexture(2, nullptr);
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
  device->SetRenderTarget(0, previous);
  SafeRelease(copy);
  SafeRelease(luminance);
  SafeRelease(bloom);
  D3DPERF_EndEvent();

  // The composed copy onto the previous target, through the fixed-function pipeline.
  device->SetTexture(0, g_sceneCopy);
  SetLinearFilters(device);
  DrawFullScreenQuad(device);

  device->EndScene();
  previous->Release();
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
    hr = CreateTarget(device, size, size, g_lumFormat, &g_lumTextures[i]);
    if (FAILED(hr)) {
      S_ConsolePrintfI(
          "Luminance::CreateResources() - Could not create luminance render target %d (%ux%u). Examine D3D Debug "
          "Output for details.\n",
          i, size, size);
      return hr;
    }
  }
  hr = MakeShader(device, u"Luminance.psh", "LuminanceDisplay", &g_lumDisplayShader, nullptr,
                  "Luminance::CreateResources() - Compiling of 'LuminanceDisplay' from 'Luminance.psh' failed!\n",
                  "Luminance::CreateResources() - Could not create a pixel shader object for 'LuminanceDisplay'.\n");
  if (FAILED(hr)) return hr;
  hr = MakeShader(device, u"Luminance.psh", "GreyScaleDownSample", &g_lumGreyShader, &g_lumGreyTable,
                  "Luminance::CreateResources() - Compiling of 'GreyScaleDownSample' from 'Luminance.psh' failed!\n",
                  "Luminance::CreateResources() - Could not create a pixel shader object for 'GreyScaleDownSample'.\n");
  if (FAILED(hr)) return hr;
  return MakeShader(device, u"Luminance.psh", "DownSample", &g_lumDownShader, &g_lumDownTable,
                    "Luminance::CreateResources() - Compiling of 'DownSample' from 'Luminance.psh' failed!\n",
                    "Luminance::CreateResources() : Could not create a pixel shader object for 'DownSample'.\n");
}

HRESULT DestroyResources() {
  for (IDirect3DTexture9*& t : g_lumTextures) SafeRelease(t);
  SafeRelease(g_lumDisplayShader);
  SafeRelease(g_lumGreyShader);
  SafeRelease(g_lumGreyTable);
  SafeRelease(g_lumDownShader);
  SafeRelease(g_lumDownTable);
  return S_OK;
}

bool ResourcesReady() {
  for (IDirect3DTexture9* t : g_lumTextures)
    if (!t) return false;
  return g_lumDisplayShader && g_lumGreyShader && g_lumGreyTable && g_lumDownShader && g_lumDownTable;
}

HRESULT GetLuminanceTexture(IDirect3DTexture9** texture) {
  if (!texture) return E_FAIL;
  SafeRelease(*texture);
  *texture = g_lumTextures[0];
  if (!*texture) return E_FAIL;
  (*texture)->AddRef();
  return S_OK;
}

HRESULT MeasureLuminance(IDirect3DDevice9* device) {
  IDirect3DSurface9* surface = nullptr;
  if (!TargetTexture(device, g_lumTextures[kLuminanceTextures - 1], &surface)) {
    S_ConsolePrintfI("Luminance::MeasureLuminance( ) : Couldn't acquire surface level for hi-res luminance map!\n");
    return E_FAIL;
  }
  IDirect3DTexture9* source = nullptr;
  HDRScene::GetSourceTexture(&source);
  device->SetTexture(0, source);
  SetLinearFilters(device);
  device->SetPixelShader(g_lumGreyShader);
  UINT w = 0, h = 0;
  if (TextureSize(source, &w, &h) && w && h) {
    D3DXVECTOR4 offsets[4];
    FourTapOffsets(w, h, offsets);
    g_lumGreyTable->SetVectorArray(device, "tcLumOffsets", offsets, 4);
  }
  DrawFullScreenQuad(device);
  SafeRelease(source);
  SafeRelease(surface);

  for (int i = kLuminanceTextures - 1; i > 0; --i) {
    if (!TargetTexture(device, g_lumTextures[i - 1], &surface)) {
      S_ConsolePrintfI("Luminance::MeasureLuminance( ) : Couldn't acquire surface level for luminance map!\n");
      return E_FAIL;
    }
    device->SetTexture(0, g_lumTextures[i]);
    SetLinearFilters(device);
    device->SetPixelShader(g_lumDownShader);
    if (TextureSize(g_lumTextures[i], &w, &h) && w && h) {
      D3DXVECTOR4 offsets[9];
      int k = 0;
      for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y) offsets[k++] = D3DXVECTOR4(float(x) / float(w), float(y) / float(h), 0.0f, 0.0f);
      g_lumDownTable->SetVectorArray(device, "tcDSOffsets", offsets, 9);
    }
    DrawFullScreenQuad(device);
    SafeRelease(surface);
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
    IDirect3DTexture9** texture;
    const char* textureLine;
    const char* entry;
    IDirect3DPixelShader9** shader;
    ID3DXConstantTable** table;
    const char* compileLine;
    const char* objectLine;
  };
  const step_s steps[] = {
      {w / 2, h / 2, &g_brightTexture,
       "PostProcess::CreateResources() - Could not create bright-pass render target. Examine D3D Debug Output for "
       "details.\n",
       "BrightPass", &g_brightShader, &g_brightTable,
       "PostProcess::CreateResources() - Compiling of 'BrightPass' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'BrightPass'.\n"},
      {w / 8, h / 8, &g_downTexture,
       "PostProcess::CreateResources() - Could not create downsampling render target. Examine D3D Debug Output for "
       "details.\n",
       "DownSample", &g_downShader, &g_downTable,
       "PostProcess::CreateResources() - Compiling of 'DownSample' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'DownSample'.\n"},
      {w / 8, h / 8, &g_hBloomTexture,
       "PostProcess::CreateResources() - Could not create horizontal bloom render target. Examine D3D Debug Output "
       "for details.\n",
       "HorizontalBlur", &g_hBlurShader, &g_hBlurTable,
       "PostProcess::CreateResources() - Compiling of 'HorizontalBlur' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'HorizontalBlur'.\n"},
      {w / 8, h / 8, &g_vBloomTexture,
       "PostProcess::CreateResources() - Could not create vertical bloom render target. Examine D3D Debug Output for "
       "details.\n",
       "VerticalBlur", &g_vBlurShader, &g_vBlurTable,
       "PostProcess::CreateResources() - Compiling of 'VerticalBlur' from 'PostProcessing.psh' failed!\n",
       "PostProcess::CreateResources() - Could not create a pixel shader object for 'VerticalBlur'.\n"},
  };
  for (const step_s& s : steps) {
    hr = CreateTarget(device, s.w, s.h, g_postFormat, s.texture);
    if (FAILED(hr)) {
      S_ConsolePrintfI("%s", s.textureLine);
      return hr;
    }
    hr = MakeShader(device, u"PostProcessing.psh", s.entry, s.shader, s.table, s.compileLine, s.objectLine);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT DestroyResources() {
  SafeRelease(g_brightTexture);
  SafeRelease(g_downTexture);
  SafeRelease(g_hBloomTexture);
  SafeRelease(g_vBloomTexture);
  SafeRelease(g_brightShader);
  SafeRelease(g_brightTable);
  SafeRelease(g_downShader);
  SafeRelease(g_downTable);
  SafeRelease(g_hBlurShader);
  SafeRelease(g_hBlurTable);
  SafeRelease(g_vBlurShader);
  SafeRelease(g_vBlurTable);
  return S_OK;
}

bool ResourcesReady() {
  return g_brightTexture && g_downTexture && g_hBloomTexture && g_vBloomTexture && g_brightShader && g_brightTable &&
         g_downShader && g_downTable && g_hBlurShader && g_hBlurTable && g_vBlurShader && g_vBlurTable;
}

HRESULT GetBloomTexture(IDirect3DTexture9** texture) {
  if (!texture) return E_FAIL;
  SafeRelease(*texture);
  *texture = g_vBloomTexture;
  if (!*texture) return E_FAIL;
  (*texture)->AddRef();
  return S_OK;
}

float GetGaussianMultiplier() { return g_hdr_tuning.gauss_multiplier; }

// Draws with blending and the depth test off, as the composition switched them before measuring.
HRESULT PerformPostProcessing(IDirect3DDevice9* device) {
  IDirect3DTexture9* source = nullptr;
  if (FAILED(HDRScene::GetSourceTexture(&source))) {
    S_ConsolePrintfI("PostProcess::PerformPostProcessing() - Unable to retrieve source HDR information!\n");
    return E_FAIL;
  }
  IDirect3DSurface9* surface = nullptr;
  auto fail = [&](const char* line) {
    S_ConsolePrintfI("%s", line);
    SafeRelease(source);
    return E_FAIL;
  };

  // Bright pass.
  if (!BeginPass(device, g_brightTexture, source, g_brightShader, &surface))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for bright pass render target.\n");
  g_brightTable->SetFloat(device, "fBrightPassThreshold", g_hdr_tuning.bright_threshold);
  UINT w = 0, h = 0;
  if (TextureSize(source, &w, &h) && w && h) {
    D3DXVECTOR4 offsets[4];
    FourTapOffsets(w, h, offsets);
    g_brightTable->SetVectorArray(device, "tcDownSampleOffsets", offsets, 4);
  }
  DrawFullScreenQuad(device);
  SafeRelease(surface);

  // Downsample to an eighth.
  if (!BeginPass(device, g_downTexture, g_brightTexture, g_downShader, &surface))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for down sample render target.\n");
  UINT wd = 0, hd = 0;
  if (TextureSize(g_downTexture, &wd, &hd) && wd && hd) {
    D3DXVECTOR4 offsets[16];
    int k = 0;
    for (int i = -2; i < 2; ++i)
      for (int j = -2; j < 2; ++j)
        offsets[k++] = D3DXVECTOR4((float(i) + 0.5f) / float(wd), (float(j) + 0.5f) / float(hd), 0.0f, 0.0f);
    g_downTable->SetVectorArray(device, "tcDownSampleOffsets", offsets, 16);
  }
  DrawFullScreenQuad(device);
  SafeRelease(surface);

  float weights[9];
  for (int k = 0; k < 9; ++k) weights[k] = HdrBloomWeight(float(k - 4) * 0.25f);

  // Horizontal bloom.
  if (!BeginPass(device, g_hBloomTexture, g_downTexture, g_hBlurShader, &surface))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for horizontal bloom render "
        "target.\n");
  BloomPass(device, g_hBlurTable, "HBloomWeights", "HBloomOffsets", weights, wd);
  SafeRelease(surface);

  // Vertical bloom: the bloom image.
  if (!BeginPass(device, g_vBloomTexture, g_hBloomTexture, g_vBlurShader, &surface))
    return fail(
        "PostProcess::PerformPostProcessing() - Couldn't retrieve top level surface for vertical bloom render "
        "target.\n");
  BloomPass(device, g_vBlurTable, "VBloomWeights", "VBloomOffsets", weights, hd);
  SafeRelease(surface);

  SafeRelease(source);
  return S_OK;
}

}  // namespace PostProcess
