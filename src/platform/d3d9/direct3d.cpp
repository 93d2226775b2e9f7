// The Direct3D object: adapters, display modes, format and device checks, device creation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/back_buffer_limit.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d::detail {
namespace {

// Returns null when the index names no configured adapter. Callers that first passed
// CheckDeviceTypeSupport can dereference the result, because that check already fails with
// D3DERR_INVALIDCALL on the same null.
const Profile* ProfileOf(UINT adapter) {
  const Adapter* a = AdapterAt(adapter);
  return a ? &a->profile : nullptr;
}

// A refresh of 0 matches any rate, so a full-screen request left at 0 Hz only needs width, height
// and format to match a listed mode. For example, 1024x768 at 0 Hz matches a 1024x768 75 Hz mode
// of the same format.
bool HasMode(const Adapter& a, UINT width, UINT height, D3DFORMAT format, UINT refresh) {
  for (const D3DDISPLAYMODE& m : a.modes)
    if (m.Width == width && m.Height == height && m.Format == format && (refresh == 0 || m.RefreshRate == refresh))
      return true;
  return false;
}

// Full-screen checks use this to refuse an adapter format for which the adapter lists no mode at
// all.
bool HasModeInFormat(const Adapter& a, D3DFORMAT format) {
  return std::any_of(a.modes.begin(), a.modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == format; });
}

// The display format that carries a back-buffer format full screen.
D3DFORMAT DisplayFormatFor(D3DFORMAT backBuffer) {
  // Alpha back buffers are shown through the matching X format, so A8R8G8B8 needs an X8R8G8B8
  // display mode. Every other format must be a display format itself.
  switch (backBuffer) {
    case D3DFMT_A8R8G8B8:
      return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
      return D3DFMT_X1R5G5B5;
    default:
      return backBuffer;
  }
}

// These are the color formats accepted as render targets. CheckFormatSupport also uses this list
// to decide post-pixel-shader blending.
bool IsIntegerRenderTargetFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_G16R16:
      return true;
    default:
      return false;
  }
}

// These are the render-target formats plus formats usable only as textures. A Color-kind format
// outside both lists is reported unavailable.
bool IsTextureColorFormat(D3DFORMAT f) {
  if (IsIntegerRenderTargetFormat(f)) return true;
  switch (f) {
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_L16:
      return true;
    default:
      return false;
  }
}

// These query bits ask about extra abilities such as filtering, blending, sRGB and vertex fetch.
// No depth format is granted any of them, so any one of these bits makes DepthFormatSupport fail.
constexpr DWORD kQueryUsages = D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_FILTER |
                               D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                               D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_WRAPANDMIP;

// Which depth formats exist depends on the profile: the plain ones always, the stencil ones only
// with p.stencil, and D32 only with p.depth32.
HRESULT DepthFormatSupport(const Profile& p, DWORD usage, D3DRESOURCETYPE rtype, D3DFORMAT f) {
  bool exists = false;
  switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D24X8:
      exists = true;
      break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D15S1:
      exists = p.stencil;
      break;
    case D3DFMT_D32:
      exists = p.depth32;
      break;
    default:
      break;
  }
  // A depth format is usable only as a surface created with DEPTHSTENCIL usage and no query bits.
  // As a texture, or without that usage, it is unavailable.
  if (!exists || rtype != D3DRTYPE_SURFACE || !(usage & D3DUSAGE_DEPTHSTENCIL) || (usage & kQueryUsages))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

}  // namespace

// HAL is always offered, REF and NULLREF only when the profile has a reference device, and SW
// never. An unknown adapter or device type is an invalid call rather than merely unavailable.
HRESULT CheckDeviceTypeSupport(UINT adapter, D3DDEVTYPE type) {
  const Profile* p = ProfileOf(adapter);
  if (!p) return D3DERR_INVALIDCALL;
  switch (type) {
    case D3DDEVTYPE_HAL:
      return D3D_OK;
    case D3DDEVTYPE_REF:
    case D3DDEVTYPE_NULLREF:
      return p->referenceDevice ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DDEVTYPE_SW:
      return D3DERR_NOTAVAILABLE;
    default:
      return D3DERR_INVALIDCALL;
  }
}

HRESULT CheckFormatSupport(const Profile& p, DWORD usage, D3DRESOURCETYPE rtype, D3DFORMAT f) {
  // Profile rules are consulted first and must match format, resource type and usage exactly. A
  // rule can therefore grant or refuse any combination, even D3DFMT_UNKNOWN, before the built-in
  // logic runs.
  for (const FormatRule& r : p.formatRules)
    if (r.format == f && r.resourceType == rtype && r.usage == usage) return r.result;
  if (f == D3DFMT_UNKNOWN) return D3DERR_INVALIDCALL;
  const FormatInfo* info = GetFormatInfo(f);
  // A format missing from the format table is unavailable rather than invalid.
  if (!info) return D3DERR_NOTAVAILABLE;

  switch (rtype) {
    case D3DRTYPE_VERTEXBUFFER:
      return f == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
      return f == D3DFMT_INDEX16 || f == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
    case D3DRTYPE_VOLUME:
    case D3DRTYPE_VOLUMETEXTURE:
      break;
    default:
      return D3DERR_INVALIDCALL;
  }
  const bool rt = usage & D3DUSAGE_RENDERTARGET;
  const bool ds = usage & D3DUSAGE_DEPTHSTENCIL;
  const bool cube = rtype == D3DRTYPE_CUBETEXTURE;
  const bool volume = rtype == D3DRTYPE_VOLUME || rtype == D3DRTYPE_VOLUMETEXTURE;
  const bool blending = usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING;
  const bool filter = usage & D3DUSAGE_QUERY_FILTER;
  // Asking for render target and depth stencil at once is a contradictory request, so it is
  // invalid, not unsupported.
  if (rt && ds) return D3DERR_INVALIDCALL;
  if (cube && !p.cubeTextures) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_DMAP) || ((usage & D3DUSAGE_QUERY_LEGACYBUMPMAP) && info->kind != FormatKind::Bump))
    return D3DERR_NOTAVAILABLE;
  // Depth formats are decided here, before the depth-stencil test below. That test then refuses
  // DEPTHSTENCIL usage for every other kind of format.
  if (info->kind == FormatKind::Depth) return DepthFormatSupport(p, usage, rtype, f);
  if (ds) return D3DERR_NOTAVAILABLE;
  if (volume) return D3DERR_NOTAVAILABLE;  // no volume textures (see CapsFor)
  if (usage & D3DUSAGE_QUERY_VERTEXTEXTURE) {
    // Vertex texture fetch is granted only for R32F and A32B32G32R32F. It also needs vertex shader
    // major version 3 or higher and float textures.
    bool ok = D3DSHADER_VERSION_MAJOR(p.vertexShaderVersion) >= 3 &&
              (f == D3DFMT_R32F || f == D3DFMT_A32B32G32R32F) && p.floatTextures;
    if (!ok) return D3DERR_NOTAVAILABLE;
  }
  // No format reads or writes as sRGB: SRGBTEXTURE and SRGBWRITEENABLE are kept as states but
  // convert nothing, so the device claims neither, as a card without the conversions does.
  if (usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE)) return D3DERR_NOTAVAILABLE;

  switch (info->kind) {
    case FormatKind::Compressed:
      // DXT data can be sampled but never rendered to or blended into.
      return p.dxtTextures && !rt && !blending ? D3D_OK : D3DERR_NOTAVAILABLE;
    case FormatKind::Float:
      if (!p.floatTextures) return D3DERR_NOTAVAILABLE;
      // A float cube render target needs both the float render-target and the float cube
      // render-target flags; a non-cube one needs only the first.
      if (rt && !(cube ? p.floatCubeRenderTargets && p.floatRenderTargets : p.floatRenderTargets))
        return D3DERR_NOTAVAILABLE;
      if (blending && !p.floatBlending) return D3DERR_NOTAVAILABLE;
      if (filter && !p.floatFiltering) return D3DERR_NOTAVAILABLE;
      return D3D_OK;
    case FormatKind::Bump: {
      if (rt || blending) return D3DERR_NOTAVAILABLE;
      // CxV8U8's third channel is made by the sampler from the filtered (u, v), which no stored
      // texel can give: this device, like many, does without the format.
      if (f == D3DFMT_CxV8U8) return D3DERR_NOTAVAILABLE;
      bool luminance = f == D3DFMT_L6V5U5 || f == D3DFMT_X8L8V8U8;
      // L6V5U5 and X8L8V8U8 carry a luminance channel, so they depend on the luminance bump-map
      // flag. All other bump formats need plain bump mapping.
      return (luminance ? p.bumpEnvMapLuminance : p.bumpEnvMap) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    case FormatKind::Video:
      // Only the two packed YUV formats are offered, and only as plain surfaces that are neither
      // render targets nor blended.
      return (f == D3DFMT_UYVY || f == D3DFMT_YUY2) && rtype == D3DRTYPE_SURFACE && !rt && !blending
                 ? D3D_OK
                 : D3DERR_NOTAVAILABLE;
    case FormatKind::Color:
      if (!IsTextureColorFormat(f)) return D3DERR_NOTAVAILABLE;
      if (rt && !IsIntegerRenderTargetFormat(f)) return D3DERR_NOTAVAILABLE;
      if (rt && cube && !p.cubeRenderTargets) return D3DERR_NOTAVAILABLE;
      // Blending needs both an integer render-target format and the profile's blending flag.
      // A4R4G4B4, for instance, is only a texture format here, so it fails even when the flag is
      // set.
      if (blending && !(IsIntegerRenderTargetFormat(f) && p.postPixelShaderBlending)) return D3DERR_NOTAVAILABLE;
      return D3D_OK;
    default:
      return D3DERR_NOTAVAILABLE;
  }
}

// Windowed devices cannot use an A2R10G10B10 desktop, while full-screen devices need the adapter
// to list modes in the adapter format.
HRESULT CheckBackBufferPair(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed) {
  const Adapter* a = AdapterAt(adapter);
  if (!a) return D3DERR_INVALIDCALL;
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  if (windowed && adapterFormat == D3DFMT_A2R10G10B10) return D3DERR_NOTAVAILABLE;
  if (!windowed && !HasModeInFormat(*a, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // D3DFMT_UNKNOWN stands for the desktop format, which only a windowed device can inherit.
  if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
  if (backBufferFormat == adapterFormat) return D3D_OK;
  // Apart from identical formats, an alpha back buffer may sit over its X display format. A8R8G8B8
  // on X8R8G8B8 passes, but A8R8G8B8 on R5G6B5 does not.
  if (adapterFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8) return D3D_OK;
  if (adapterFormat == D3DFMT_X1R5G5B5 && backBufferFormat == D3DFMT_A1R5G5B5) return D3D_OK;
  return D3DERR_NOTAVAILABLE;
}

HRESULT CheckMultiSampleSupport(const Profile& p, D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels) {
  // Zeroed first so the caller sees 0 levels on every failure path.
  if (qualityLevels) *qualityLevels = 0;
  if (type > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
  // A format counts as multisample-capable when it can be either a render-target or a
  // depth-stencil surface.
  bool surfaceOk = SUCCEEDED(CheckFormatSupport(p, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format)) ||
                   SUCCEEDED(CheckFormatSupport(p, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format));
  if (!surfaceOk) return D3DERR_NOTAVAILABLE;
  DWORD levels = 0;
  // NONE reports one level, NONMASKABLE reports the profile's quality-level count, and each sample
  // count the profile lists reports exactly one. An unlisted count gets 0 and is refused.
  if (type == D3DMULTISAMPLE_NONE)
    levels = 1;
  else if (type == D3DMULTISAMPLE_NONMASKABLE)
    levels = p.nonMaskableQualityLevels;
  else if (std::find(p.multiSampleTypes.begin(), p.multiSampleTypes.end(), type) != p.multiSampleTypes.end())
    levels = 1;
  if (levels == 0) return D3DERR_NOTAVAILABLE;
  if (qualityLevels) *qualityLevels = levels;
  return D3D_OK;
}

HRESULT CheckDepthStencilPair(const Profile& p, D3DFORMAT renderTarget, D3DFORMAT depthStencil) {
  const FormatInfo* ds = GetFormatInfo(depthStencil);
  // A depth-stencil argument that is not a depth format is a bad call; a depth format the profile
  // lacks is only unavailable.
  if (!ds || ds->kind != FormatKind::Depth) return D3DERR_INVALIDCALL;
  if (FAILED(CheckFormatSupport(p, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthStencil))) return D3DERR_NOTAVAILABLE;
  const FormatInfo* rt = GetFormatInfo(renderTarget);
  if (!rt || (rt->kind != FormatKind::Color && rt->kind != FormatKind::Float)) return D3DERR_NOTAVAILABLE;
  // Without mixed bit depths, 16-bit color must go with 16-bit depth and the reverse. A 2-byte
  // color with a 2-byte depth passes, but a 2-byte color with a 4-byte depth fails.
  if (!p.mixedDepthBitDepths) {
    UINT colorBits = rt->bytes * 8;
    UINT depthBits = ds->bytes * 8;
    if ((colorBits == 16) != (depthBits == 16)) return D3DERR_NOTAVAILABLE;
  }
  return D3D_OK;
}

HRESULT ValidatePresentParameters(UINT adapter, D3DDEVTYPE type, const Profile& p, HWND focusWindow,
                                  D3DPRESENT_PARAMETERS* pp) {
  const Adapter* a = AdapterAt(adapter);
  if (!a || !pp) return D3DERR_INVALIDCALL;
  // The device window falls back to the focus window. With neither, there is nothing to present
  // to.
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
  if (!window) return D3DERR_INVALIDCALL;
  // Zero back buffers means one. A count above the maximum is clamped and still refused;
  // CreateDevice writes the parameters back even on failure, so the caller sees the clamped value.
  if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
  if (pp->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) {
    pp->BackBufferCount = D3DPRESENT_BACK_BUFFERS_MAX;
    return D3DERR_INVALIDCALL;
  }
  // Only DISCARD, FLIP and COPY lie in this range, and COPY also requires exactly one back buffer.
  if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  if (pp->SwapEffect == D3DSWAPEFFECT_COPY && pp->BackBufferCount != 1) return D3DERR_INVALIDCALL;

  if (pp->Windowed) {
    // A windowed device cannot choose a refresh rate.
    if (pp->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
      // A zero side is taken from the window's client area when a provider is configured and
      // answers; otherwise it becomes 640x480. A reported 0 becomes 1, so a 0x300 client area
      // gives 1x300. Only sides that were zero are replaced.
      UINT w = 640, h = 480;
      auto& provider = Config().clientSize;
      if (provider) {
        UINT cw = 0, ch = 0;
        if (provider(window, &cw, &ch)) {
          w = cw ? cw : 1;
          h = ch ? ch : 1;
        }
      }
      if (pp->BackBufferWidth == 0) pp->BackBufferWidth = w;
      if (pp->BackBufferHeight == 0) pp->BackBufferHeight = h;
    }
    // A windowed back buffer must pair with the current desktop format, which also replaces an
    // unknown back-buffer format.
    D3DFORMAT desktop = CurrentDisplayMode(adapter).Format;
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = desktop;
    if (FAILED(CheckBackBufferPair(adapter, desktop, pp->BackBufferFormat, TRUE))) return D3DERR_INVALIDCALL;
    // Windowed presentation allows only the default, one-per-refresh and immediate intervals.
    if (pp->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
        pp->PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
        pp->PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
      return D3DERR_INVALIDCALL;
  } else {
    // Full screen has no desktop format to inherit, so the back-buffer format must be given.
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) return D3DERR_INVALIDCALL;
    D3DFORMAT display = DisplayFormatFor(pp->BackBufferFormat);
    if (FAILED(CheckBackBufferPair(adapter, display, pp->BackBufferFormat, FALSE))) return D3DERR_INVALIDCALL;
    // The requested size, display format and refresh rate must form one of the adapter's listed
    // modes, where a rate of 0 matches any rate.
    if (!HasMode(*a, pp->BackBufferWidth, pp->BackBufferHeight, display, pp->FullScreen_RefreshRateInHz))
      return D3DERR_INVALIDCALL;
    DWORD interval = pp->PresentationInterval;
    // Default and immediate are always allowed. Any other interval must be a bit set in the caps'
    // PresentationIntervals.
    if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_IMMEDIATE &&
        !(interval & CapsFor(p, adapter, type).PresentationIntervals))
      return D3DERR_INVALIDCALL;
  }

  // Checked after the windowed defaults are filled in, so a size taken from the client area is
  // bounded as well.
  if (pp->BackBufferWidth > MaxBackBufferSide() || pp->BackBufferHeight > MaxBackBufferSide()) return D3DERR_INVALIDCALL;
  if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) {
    DWORD levels = 0;
    // Multisampling needs a supported type and a quality below the level count, so one level
    // allows only quality 0. It also needs DISCARD swapping and a back buffer that is not
    // lockable.
    if (FAILED(CheckMultiSampleSupport(p, pp->BackBufferFormat, pp->MultiSampleType, &levels)) ||
        pp->MultiSampleQuality >= levels || pp->SwapEffect != D3DSWAPEFFECT_DISCARD ||
        (pp->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
      return D3DERR_INVALIDCALL;
  } else if (pp->MultiSampleQuality != 0) {
    // A nonzero quality is refused when no sample type is chosen.
    return D3DERR_INVALIDCALL;
  }
  if (pp->EnableAutoDepthStencil) {
    // The automatic depth buffer must exist as a depth-stencil surface and must pass the bit-depth
    // pairing with the back-buffer format.
    if (FAILED(CheckFormatSupport(p, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, pp->AutoDepthStencilFormat)) ||
        FAILED(CheckDepthStencilPair(p, pp->BackBufferFormat, pp->AutoDepthStencilFormat)))
      return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// IDirect3D9
// ---------------------------------------------------------------------------------------------

void Direct3D9Impl::LastReleased() {
  // The journal entry is written before the delete; nothing may touch members afterwards.
  JournalCall(D3D_OK, "d3d:DestroyDirect3D");
  delete this;
}

// The count is simply the length of the configured adapter list.
UINT Direct3D9Impl::GetAdapterCount() { return UINT(Config().adapters.size()); }

HRESULT Direct3D9Impl::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* id) {
  const plat::d3d::Adapter* a = AdapterAt(Adapter);
  if (!a || !id) return D3DERR_INVALIDCALL;
  // Zeroing first leaves every field not set below at 0. Each snprintf truncates its string to the
  // field size and keeps it terminated.
  std::memset(id, 0, sizeof *id);
  std::snprintf(id->Driver, sizeof id->Driver, "%s", a->driver.c_str());
  std::snprintf(id->Description, sizeof id->Description, "%s", a->description.c_str());
  std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", a->deviceName.c_str());
  id->DriverVersion.QuadPart = a->driverVersion;
  id->VendorId = a->vendorId;
  id->DeviceId = a->deviceId;
  id->SubSysId = a->subSysId;
  id->Revision = a->revision;
  id->DeviceIdentifier = a->deviceIdentifier;
  // The WHQL level is reported only when the caller asks for it with D3DENUM_WHQL_LEVEL.
  id->WHQLLevel = (Flags & D3DENUM_WHQL_LEVEL) ? a->whqlLevel : 0;
  return D3D_OK;
}

UINT Direct3D9Impl::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
  const plat::d3d::Adapter* a = AdapterAt(Adapter);
  // An unknown adapter reports zero modes, since a count has no error channel.
  if (!a) return 0;
  return UINT(std::count_if(a->modes.begin(), a->modes.end(),
                            [&](const D3DDISPLAYMODE& m) { return m.Format == Format; }));
}

HRESULT Direct3D9Impl::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
  const plat::d3d::Adapter* a = AdapterAt(Adapter);
  if (!a || !pMode) return D3DERR_INVALIDCALL;
  // A format with no modes is unavailable, while an index past the last mode of a listed format is
  // an invalid call.
  if (!HasModeInFormat(*a, Format)) return D3DERR_NOTAVAILABLE;
  UINT i = 0;
  // Mode numbers count only modes in the requested format, in stored order. With stored modes
  // X8R8G8B8, R5G6B5, X8R8G8B8 and a request for X8R8G8B8, Mode 1 returns the third entry.
  for (const D3DDISPLAYMODE& m : a->modes) {
    if (m.Format != Format) continue;
    if (i++ == Mode) {
      *pMode = m;
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Direct3D9Impl::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
  if (!AdapterAt(Adapter) || !pMode) return D3DERR_INVALIDCALL;
  *pMode = CurrentDisplayMode(Adapter);
  return D3D_OK;
}

HRESULT Direct3D9Impl::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                       D3DFORMAT BackBufferFormat, BOOL bWindowed) {
  // Every check method vets adapter and device type first, so an unknown adapter or unsupported
  // type fails before any format logic runs.
  HRESULT hr = CheckDeviceTypeSupport(Adapter, DevType);
  if (FAILED(hr)) return hr;
  return CheckBackBufferPair(Adapter, AdapterFormat, BackBufferFormat, bWindowed);
}

HRESULT Direct3D9Impl::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                         D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
  HRESULT hr = CheckDeviceTypeSupport(Adapter, DeviceType);
  if (FAILED(hr)) return hr;
  // The adapter format must be one a display can have (a back-buffer format with alpha is not).
  if (!IsDisplayFormat(AdapterFormat)) return D3DERR_INVALIDCALL;
  // ProfileOf cannot return null here, because CheckDeviceTypeSupport already failed for an
  // unknown adapter.
  hr = CheckFormatSupport(*ProfileOf(Adapter), Usage, RType, CheckFormat);
  // The format is usable, but no level below the first is ever made for it.
  const bool texture = RType == D3DRTYPE_TEXTURE || RType == D3DRTYPE_CUBETEXTURE;
  // D3DOK_NOAUTOGEN is a success code, so callers that only test SUCCEEDED still accept the
  // format.
  if (hr == D3D_OK && texture && (Usage & D3DUSAGE_AUTOGENMIPMAP)) return D3DOK_NOAUTOGEN;
  return hr;
}

HRESULT Direct3D9Impl::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                  BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                                  DWORD* pQualityLevels) {
  HRESULT hr = CheckDeviceTypeSupport(Adapter, DeviceType);
  if (FAILED(hr)) return hr;
  // Windowed is not consulted; the answer depends only on profile, surface format and sample type.
  return CheckMultiSampleSupport(*ProfileOf(Adapter), SurfaceFormat, MultiSampleType, pQualityLevels);
}

HRESULT Direct3D9Impl::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                              D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
  HRESULT hr = CheckDeviceTypeSupport(Adapter, DeviceType);
  if (FAILED(hr)) return hr;
  // AdapterFormat is only checked to be a display format. The pairing itself depends on the
  // render-target and depth-stencil formats.
  if (!IsDisplayFormat(AdapterFormat)) return D3DERR_INVALIDCALL;
  return CheckDepthStencilPair(*ProfileOf(Adapter), RenderTargetFormat, DepthStencilFormat);
}

HRESULT Direct3D9Impl::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                                   D3DFORMAT TargetFormat) {
  HRESULT hr = CheckDeviceTypeSupport(Adapter, DeviceType);
  if (FAILED(hr)) return hr;
  const Profile& p = *ProfileOf(Adapter);
  // The source may be any render-target surface format or one of the two packed YUV formats. The
  // target must be a render-target surface format.
  bool source = SUCCEEDED(CheckFormatSupport(p, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, SourceFormat)) ||
                SourceFormat == D3DFMT_UYVY || SourceFormat == D3DFMT_YUY2;
  bool target = SUCCEEDED(CheckFormatSupport(p, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, TargetFormat));
  return source && target ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9Impl::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
  // The output pointer is checked before the adapter, so a null pCaps is an invalid call even for
  // an unknown adapter.
  if (!pCaps) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckDeviceTypeSupport(Adapter, DeviceType);
  if (FAILED(hr)) return hr;
  *pCaps = CapsFor(*ProfileOf(Adapter), Adapter, DeviceType);
  return D3D_OK;
}

HMONITOR Direct3D9Impl::GetAdapterMonitor(UINT Adapter) {
  const plat::d3d::Adapter* a = AdapterAt(Adapter);
  if (!a) return nullptr;
  // An adapter without a configured monitor gets a made-up non-null handle. It is a fixed base
  // plus the adapter index, so each adapter gets a distinct value.
  if (a->monitor) return a->monitor;
  return reinterpret_cast<HMONITOR>(uintptr_t(0x4D0000 + Adapter));
}

HRESULT Direct3D9Impl::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                    D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppDevice) {
  HRESULT hr = D3D_OK;
  // Cleared first so every failure leaves the caller's pointer null.
  if (ppDevice) *ppDevice = nullptr;
  // Builds the journal suffix when called, reading pp at that moment, so successful calls log the
  // size after validation filled in defaults.
  auto size = [&] {
    char buf[64];
    if (pp)
      std::snprintf(buf, sizeof buf, " %ux%u %s", pp->BackBufferWidth, pp->BackBufferHeight,
                    pp->Windowed ? "windowed" : "fullscreen");
    else
      buf[0] = 0;
    return std::string(buf);
  };
  // A forced result replaces all checking and is returned as is, with no device made.
  if (TakeForced("CreateDevice", &hr)) {
    JournalCall(hr, "d3d:CreateDevice%s", size().c_str());
    return hr;
  }
  hr = CheckDeviceTypeSupport(Adapter, DeviceType);
  // profile is dereferenced only inside success branches, where the adapter is known to exist.
  if (SUCCEEDED(hr) && (!pp || !ppDevice)) hr = D3DERR_INVALIDCALL;
  const Profile* profile = ProfileOf(Adapter);
  if (SUCCEEDED(hr)) {
    // Exactly one vertex-processing flag must be set. With none, or two together, the masked value
    // matches none of the three allowed ones.
    const DWORD vp = BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING);
    const D3DCAPS9 caps = CapsFor(*profile, Adapter, DeviceType);
    const bool hwtl = caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // Hardware and mixed processing need hardware transform and lighting in the caps. A pure
    // device additionally needs hardware processing and the pure-device cap.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
      hr = D3DERR_INVALIDCALL;
    else if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !hwtl)
      hr = D3DERR_INVALIDCALL;
    else if ((BehaviorFlags & D3DCREATE_PUREDEVICE) &&
             (vp != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
      hr = D3DERR_INVALIDCALL;
  }
  if (SUCCEEDED(hr)) {
    // Validation fills in defaults on a copy, and the copy is written back whether or not
    // validation passes.
    D3DPRESENT_PARAMETERS local = *pp;
    hr = ValidatePresentParameters(Adapter, DeviceType, *profile, hFocusWindow, &local);
    *pp = local;  // Direct3D writes back what it filled in
  }
  if (FAILED(hr)) {
    JournalCall(hr, "d3d:CreateDevice%s", size().c_str());
    return hr;
  }
  if (!pp->Windowed) {
    // Full screen switches the display to the validated mode before the device exists, using the
    // matching display format. A8R8G8B8 at 800x600, for example, sets an X8R8G8B8 800x600 mode.
    D3DDISPLAYMODE mode{pp->BackBufferWidth, pp->BackBufferHeight, pp->FullScreen_RefreshRateInHz,
                        DisplayFormatFor(pp->BackBufferFormat)};
    // A refresh of 0, which matched any listed rate, is set as 60.
    if (mode.RefreshRate == 0) mode.RefreshRate = 60;
    SetFullscreenMode(Adapter, &mode);
  }
  // The device is built from the validated parameters, and the caller's pointer receives it only
  // on this path.
  auto* device = new DeviceImpl(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags, *profile, *pp);
  *ppDevice = device;
  JournalCall(D3D_OK, "d3d:CreateDevice%s", size().c_str());
  return D3D_OK;
}

}  // namespace plat::d3d::detail

IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
  using namespace plat::d3d::detail;
  HRESULT hr = D3D_OK;
  // Only the low 31 bits of SDKVersion are compared, so the top bit may be set either way. Any
  // forced result makes creation return null; a forced code that is not a failure is journaled as
  // E_FAIL.
  if (TakeForced("Direct3DCreate9", &hr) || (SDKVersion & 0x7fffffff) != D3D_SDK_VERSION) {
    JournalCall(FAILED(hr) ? hr : E_FAIL, "d3d:Direct3DCreate9");
    return nullptr;
  }
  JournalCall(D3D_OK, "d3d:Direct3DCreate9");
  return new Direct3D9Impl;
}
