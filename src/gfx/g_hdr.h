// The high-dynamic-range chain: a scene rendered into a floating-point target, its luminance measured
// by downsampling to one texel, its bright parts extracted and blurred into a bloom image, and a
// final pass that combines scene, luminance and bloom under an exposure into a copy in the
// back-buffer format, which is then drawn onto the target that was current before the HDR scene.
//
// Three groups of functions with module-level state: HDRScene (format check, resources, scene begin
// and end, composition), Luminance and PostProcess. Every shader is a ps_2_0 pixel shader compiled at
// run time from "FinalPass.psh", "PostProcessing.psh" or "Luminance.psh", found through the search
// list. Resources exist from CreateResources (device reset) to DestroyResources (loss, destruction).
//
// When a script asks for HDR while the resources are missing (quality too low, no floating-point
// cube textures, a failed creation), the scene begin and end fall back to a plain BeginScene and
// EndScene and the composition is skipped: there is nothing to draw into.
//
// Journal entries: "hdr:OnCreateDevice", "hdr:CreateResources", "hdr:DestroyResources",
// "hdr:RenderScene", "hdr:RenderSceneEnd", "hdr:ComposeFinalImage".
//
// Main thread only.
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"

// The HDR texture format chosen by the last HDRScene::CreateResources; D3DFMT_UNKNOWN before the
// first one. The texture loader reads it for floating-point image files.
extern D3DFORMAT g_hdr_texture_format;

namespace HDRScene {
// The format check of the capability read: writes the capability record's hdr_support and
// hdr_cubemap; true when floating-point rendering with blending is usable.
bool CheckHdrSupport(const D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat);
HRESULT OnCreateDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
// Creates every resource in order, stopping at the first failure (its code is returned; what was
// made stays until DestroyResources).
HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
HRESULT DestroyResources();
// Scene begin: render target 0 is saved and the HDR texture takes its place (no Direct3D scene
// is begun). Scene end: the saved target returns; the held surfaces are released on every path.
HRESULT RenderScene(IDirect3DDevice9* device);
HRESULT RenderSceneEnd(IDirect3DDevice9* device);
// The render queue's HDR scene steps (`_Gfx.AddSceneBegin(1)`, `_Gfx.AddSceneEnd(1)`): RenderScene,
// and with the chain's resources a Direct3D scene begun when none is open, so that the HDR scene
// draws on its own as well as inside a plain scene; the end step ends only a scene its begin began.
HRESULT QueueSceneBegin(IDirect3DDevice9* device);
HRESULT QueueSceneEnd(IDirect3DDevice9* device);
// Scene end, then luminance, post-processing and the final pass, in a scene of its own or, when a
// scene is open (a Direct3D scene cannot be begun inside one), in that scene; the result is drawn
// onto the previous target. The chain draws without the depth, stencil and alpha tests and with
// every colour channel, its samplers clamp at the edges and filter linearly; those states are given
// back afterwards (blending stays off).
HRESULT ComposeFinalImage(IDirect3DDevice9* device);
HRESULT DrawFinalQuad(IDirect3DDevice9* device);
// Releases what *texture held and stores the HDR texture with a reference of the caller's.
HRESULT GetSourceTexture(IDirect3DTexture9** texture);
// Every resource of the chain exists.
bool ResourcesReady();
}  // namespace HDRScene

namespace Luminance {
HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
HRESULT DestroyResources();
HRESULT MeasureLuminance(IDirect3DDevice9* device);
HRESULT GetLuminanceTexture(IDirect3DTexture9** texture);  // the 1x1 one
bool ResourcesReady();
}  // namespace Luminance

namespace PostProcess {
HRESULT CreateResources(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
HRESULT DestroyResources();
HRESULT PerformPostProcessing(IDirect3DDevice9* device);
HRESULT GetBloomTexture(IDirect3DTexture9** texture);
float GetGaussianMultiplier();
bool ResourcesReady();
}  // namespace PostProcess

// Compiles an entry of a shader file found through the search list (a disk file by path, an archive
// entry from memory). The compiler's result, or 1 when the name is not found or the entry cannot be
// read. `table` may be null.
HRESULT CompileShaderFromSearch(const WCHAR* fileName, const char* entry, const char* profile,
                                ID3DXBuffer** shader, ID3DXConstantTable** table);
// A16B16G16R16F when the current device settings allow it as a filtered, blended render-target
// texture (or at least a blended one); else E_FAIL.
HRESULT FindBestHDRFormat(D3DFORMAT* format);
// G16R16F as a filtered render-target texture, or a plain one; else E_FAIL.
HRESULT FindBestLuminanceFormat(D3DFORMAT* format);
// A pre-transformed quad over render target 0 (two-triangle strip, vertex shader none).
HRESULT DrawFullScreenQuad(IDirect3DDevice9* device);
// The bloom weight of a tap: multiplier x the normal density with the tuning's mean and deviation.
float HdrBloomWeight(float x);
