/*
 * Reads the device's capabilities into g_hdw_caps, builds the quality ladder of device-settings
 * presets, probes memory, processor speed and video cards, and checks or changes the current
 * settings for stencil and resolution. Every settings search goes through FindValid and the
 * framework's callbacks, which G_HdwFramework makes on first use; an absent callback makes its
 * step fail or be skipped. G_HdwChangeResolution sets g_size_named, which
 * G_HdwApplyCurrentSettings reads to decide whose back-buffer size wins. G_HdwReadCaps records the
 * adapter that G_HdwCheckVideoCard names when there are no recorded capabilities.
 */
#include "gfx/g_hdwcaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dbg_console.h"
#include "platform/cpu_speed.h"
#include "platform/d3d9/ddraw.h"
#include "platform/dxut/dxut_enum.h"
#include "platform/text.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winuser.h"

hdw_caps_s g_hdw_caps;

namespace {

const char kSource[] = ".\\g_hdwcaps";
// Passed to S_ConsoleLocation as the line when G_HdwReadCaps gets no device.
constexpr int kLineNoDevice = 286;

// Made by G_HdwFramework on first use and never freed; read it only through that function.
hdw_framework_s* g_framework = nullptr;

// The current settings name a back-buffer size of their own (a resolution change asked for one);
// otherwise applying them keeps the device's mode and size, which the game chose.
bool g_size_named = false;

// Adapter ordinal of the capabilities the last capability read saw (the probe names the card in use
// by it when no recorded capabilities are available).
UINT g_last_caps_adapter = 0;

// Each of the fifteen match fields asks for the valid value nearest the input; the ladder and the
// stored settings start from this and preserve single fields where needed.
const DXUTMatchOptions kAllClosest = {
    DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT,
    DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT,
    DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT,
    DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT, DXUTMT_CLOSEST_TO_INPUT,
};

// The stencil switch, the resolution change and the current-settings check keep the device, the
// adapter format, the vertex processing, the resolution, the multisampling and the depth format.
DXUTMatchOptions SettingsChangeMatch() {
  DXUTMatchOptions m{};  // every field ignored ...
  m.eAdapterOrdinal = DXUTMT_PRESERVE_INPUT;
  m.eDeviceType = DXUTMT_PRESERVE_INPUT;
  m.eWindowed = DXUTMT_PRESERVE_INPUT;
  m.eAdapterFormat = DXUTMT_PRESERVE_INPUT;
  m.eVertexProcessing = DXUTMT_PRESERVE_INPUT;
  m.eResolution = DXUTMT_PRESERVE_INPUT;
  m.eMultiSample = DXUTMT_PRESERVE_INPUT;
  m.eDepthFormat = DXUTMT_PRESERVE_INPUT;
  return m;  // ... but these
}

// The search gets copies, so `in` and `match` stay as given; *out changes only when the search
// succeeds. E_FAIL when the framework offers no search. Callers test `< 0` for failure, while the
// settings checks want exactly S_OK.
HRESULT FindValid(DXUTDeviceSettings* out, const DXUTDeviceSettings& in, const DXUTMatchOptions& match) {
  const auto& find = G_HdwFramework().FindValidDeviceSettings;
  if (!find) return E_FAIL;
  DXUTDeviceSettings request = in;
  DXUTMatchOptions options = match;
  DXUTDeviceSettings found{};
  HRESULT hr = find(&found, &request, &options);
  if (SUCCEEDED(hr)) *out = found;
  return hr;
}

// False, with *out zeroed (AdapterFormat reads D3DFMT_UNKNOWN and no auto depth stencil is
// enabled), when there is no getter or it has no settings to give.
bool FrameworkSettings(DXUTDeviceSettings* out) {
  *out = DXUTDeviceSettings{};
  const auto& get = G_HdwFramework().GetDeviceSettings;
  if (!get || !get(out)) {
    *out = DXUTDeviceSettings{};
    return false;
  }
  return true;
}

IDirect3D9* FrameworkD3D() {
  const auto& get = G_HdwFramework().GetD3DObject;
  return get ? get() : nullptr;
}

// A depth format alone is not enough: D24S8 counts (8 stencil bits), D24X8 and D16 do not, and no
// format counts while the auto depth stencil is off.
bool StencilOn(const DXUTDeviceSettings& s) {
  return s.pp.EnableAutoDepthStencil && DXUTStencilBits(s.pp.AutoDepthStencilFormat) > 0;
}

// Format checks take the adapter's display format; a back-buffer format with alpha is no display
// format, so it stands for its display twin.
D3DFORMAT DisplayTwin(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
      return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
      return D3DFMT_X1R5G5B5;
    default:
      return f;
  }
}

// Adapter 0 and the HAL only: the depth-stencil format must be usable as one, the back-buffer
// format as a render target, and the two must match; false without a Direct3D object.
bool StencilShadow(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, D3DFORMAT dsFormat) {
  if (!d3d) return false;
  return SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                          dsFormat)) &&
         SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                          backBufferFormat)) &&
         SUCCEEDED(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, adapterFormat, backBufferFormat, dsFormat));
}

// Preference on a 16-bit back buffer is L6V5U5, V8U8, X8L8V8U8; otherwise X8L8V8U8, V8U8, L6V5U5.
// 0 when none is usable. E.g. R5G6B5 with all three usable gives L6V5U5.
int32_t ChooseBumpFormat(bool v8u8, bool l6v5u5, bool x8l8v8u8, D3DFORMAT backBufferFormat) {
  const bool sixteenBit = backBufferFormat == D3DFMT_R5G6B5 || backBufferFormat == D3DFMT_X1R5G5B5 ||
                          backBufferFormat == D3DFMT_A1R5G5B5;
  if (sixteenBit) {
    if (l6v5u5) return D3DFMT_L6V5U5;
    if (v8u8) return D3DFMT_V8U8;
    if (x8l8v8u8) return D3DFMT_X8L8V8U8;
    return 0;
  }
  if (x8l8v8u8) return D3DFMT_X8L8V8U8;
  if (v8u8) return D3DFMT_V8U8;
  if (l6v5u5) return D3DFMT_L6V5U5;
  return 0;
}

// Walks from the last mode down, so a removal shifts only modes already checked. Modes narrower
// than 600 or lower than 399 are dropped; the whole step is skipped unless all three mode
// callbacks exist.
void TrimDisplayModes(UINT adapter) {
  hdw_framework_s& fw = G_HdwFramework();
  if (!fw.DisplayModeCount || !fw.DisplayModeAt || !fw.DisplayModeRemove) return;
  for (int i = fw.DisplayModeCount(adapter) - 1; i >= 0; --i) {
    D3DDISPLAYMODE mode{};
    if (!fw.DisplayModeAt(adapter, i, &mode)) continue;
    if (mode.Width < 600 || mode.Height < 399) fw.DisplayModeRemove(adapter, i);
  }
}

// The two smaller ladder sizes for a desktop of w x h.
struct LadderSizes {
  double aspect;
  int lowX, lowY, midX, midY;
};

// Picks by the ratio of the longer to the shorter side, so a portrait desktop reads like its
// landscape twin. E.g. 1920x1080 gives 1.78 and 848x480 for both; 1280x800 gives 1.6 and 640x400;
// 1024x768 gives 1.33, low 640x480 and mid 800x600, while an 800x600 desktop takes 640x480 for mid
// as well.
LadderSizes SizesFor(int w, int h) {
  LadderSizes s{};
  const int longer = std::max(w, h), shorter = std::min(w, h);
  // A desktop without size reads as 4:3.
  s.aspect = shorter > 0 ? double(longer) / double(shorter) : 4.0 / 3.0;
  if (s.aspect < 1.55) {
    s.lowX = 640, s.lowY = 480;
    if (w == 800 && h == 600)
      s.midX = 640, s.midY = 480;
    else
      s.midX = 800, s.midY = 600;
  } else if (s.aspect < 1.7) {
    s.lowX = s.midX = 640;
    s.lowY = s.midY = 400;
  } else {
    s.lowX = s.midX = 848;
    s.lowY = s.midY = 480;
  }
  return s;
}

// Asks for the total video memory under each of four surface-cap sets and keeps the smallest
// non-zero total; 0 when every query fails or reports none.
DWORD SmallestVideoMemory(IDirectDraw7* dd) {
  static const DWORD kCaps[4] = {0x4200, 0x10007000, 0x10005000, 0x10004040};
  DWORD smallest = 0;
  for (DWORD caps : kCaps) {
    DDSCAPS2 c{};
    c.dwCaps = caps;
    DWORD total = 0, avail = 0;
    if (FAILED(dd->GetAvailableVidMem(&c, &total, &avail)) || total == 0) continue;
    if (smallest == 0 || total < smallest) smallest = total;
  }
  return smallest;
}

// Frees each slot's name and forgets its GUID and memory, so a new enumeration fills the table
// from slot 0.
void ClearCards(hdw_card_table_s& t) {
  for (hdw_card_s& c : t.cards) {
    c.guid = GUID{};
    c.name.Free();
    c.video_memory = 0;
  }
  t.count = 0;
}

}  // namespace

// The record is made and handed to G_HdwUseFramework once, on the first call; later calls return
// the same record.
hdw_framework_s& G_HdwFramework() {
  if (!g_framework) {
    g_framework = new hdw_framework_s;
    G_HdwUseFramework(*g_framework);
  }
  return *g_framework;
}

hdw_card_table_s& G_HdwCards() {
  // Never destroyed: the names live on the string pool, which is released at shutdown.
  static hdw_card_table_s* table = new hdw_card_table_s();
  return *table;
}

// ---- quality ladder --------------------------------------------------------------------------------

int32_t G_HdwBuildPresets() {
  // Fills g_hdw_presets in order and returns how many were built: the first preset the search
  // cannot satisfy stops the ladder, so a return of i means presets 0 to i-1 exist. Clearing
  // g_size_named makes a later apply keep the device's size until a resolution change names one.
  g_size_named = false;
  bool storedValid = false;
  // With a configuration file the stored index is taken over; the stored settings count only if
  // the search accepts them, and then no preset replaces g_hdw_accepted.
  if (g_hdw_set.no_config_file == 0) {
    g_hdw_preset_index = g_hdw_set.preset_index;
    storedValid = FindValid(&g_hdw_accepted, g_hdw_set.settings, kAllClosest) >= 0;
  }

  // The desktop window's rectangle gives the full size used by the presets from 4 on and by the
  // aspect.
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  const int w = desktop.right, h = desktop.bottom;

  // Device type and window mode stay as asked (HAL, full screen); the other fields may move to the
  // nearest valid value.
  DXUTMatchOptions match = kAllClosest;
  match.eDeviceType = DXUTMT_PRESERVE_INPUT;
  match.eWindowed = DXUTMT_PRESERVE_INPUT;

  // The framework's current settings, or zeroed ones without a device, are the base; changes made
  // here and in the loop accumulate, so each preset inherits what the earlier ones set.
  DXUTDeviceSettings in{};
  FrameworkSettings(&in);
  in.DeviceType = D3DDEVTYPE_HAL;
  in.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  in.pp.AutoDepthStencilFormat = D3DFMT_D16;
  in.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  in.pp.Windowed = FALSE;

  const LadderSizes sizes = SizesFor(w, h);
  // Desktop width over height, 0 for a desktop of no height; 1920x1080 gives about 1.78.
  g_hdw_caps.aspect_mul = h != 0 ? float(w) / float(h) : 0.0f;
  S_ConsolePrintfI("aspect(%f),screen::max(%d,%d)::mid(%d,%d)::min(%d,%d)\n", sizes.aspect, w, h, sizes.midX,
                   sizes.midY, sizes.lowX, sizes.lowY);

  int32_t result = HDW_PRESET_COUNT;
  // The sizes of the ladder make one line, printed once: every message is a line of its own.
  std::string sizesLine;
  // Changes by index: 0 is software vertex processing, R5G6B5 and D16 at the low size; 1 moves to
  // X8R8G8B8 and D24X8 at the mid size; 2 turns on hardware vertex processing and keeps it in the
  // match from then on; 3 sets 2's depth format again; 4 and later ask for D24S8 with the stencil
  // kept, at the desktop size.
  for (int i = 0; i < HDW_PRESET_COUNT; ++i) {
    UINT bw = UINT(sizes.midX), bh = UINT(sizes.midY);
    switch (i) {
      case 0:
        in.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        in.pp.BackBufferFormat = D3DFMT_R5G6B5;
        bw = UINT(sizes.lowX), bh = UINT(sizes.lowY);
        break;
      case 1:
        in.pp.AutoDepthStencilFormat = D3DFMT_D24X8;
        in.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        break;
      case 2:
        in.pp.AutoDepthStencilFormat = D3DFMT_D24X8;
        in.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        match.eVertexProcessing = DXUTMT_PRESERVE_INPUT;
        break;
      case 3:
        in.pp.AutoDepthStencilFormat = D3DFMT_D24X8;
        break;
      default:  // 4 and 5
        in.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        match.eStencilFormat = DXUTMT_PRESERVE_INPUT;
        bw = UINT(w), bh = UINT(h);
        break;
    }
    in.pp.BackBufferWidth = bw;
    in.pp.BackBufferHeight = bh;

    // On failure the sizes collected so far are printed before the error, and result takes the
    // failing index.
    if (FindValid(&g_hdw_presets[i], in, match) < 0) {
      S_ConsolePrintfI("%s", sizesLine.c_str());
      sizesLine.clear();
      S_ConsolePrintfE("LastQuality = %d,", i);
      result = i;
      break;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%ux%u,", g_hdw_presets[i].pp.BackBufferWidth,
                  g_hdw_presets[i].pp.BackBufferHeight);
    sizesLine += size;
    // Without valid stored settings, the last built preset below 4 becomes the accepted one,
    // together with its index.
    if (!storedValid && i < 4) {
      g_hdw_accepted = g_hdw_presets[i];
      g_hdw_preset_index = i;
    }
  }
  if (!sizesLine.empty()) S_ConsolePrintfI("%s", sizesLine.c_str());

  // The index names a preset that exists: a stored index may be anything, and a ladder that
  // stopped early leaves the later presets unbuilt.
  if (g_hdw_preset_index > result - 1) g_hdw_preset_index = result - 1;
  // When no preset was built the upper clamp leaves -1, which this raises to 0.
  if (g_hdw_preset_index < 0) g_hdw_preset_index = 0;
  return result;
}

// ---- capability read ----------------------------------------------------------------------------------

int32_t G_HdwReadCaps(IDirect3DDevice9* device, DWORD, D3DFORMAT backBufferFormat) {
  // Always returns 0; a missing device is only logged. The second argument is not read.
  if (!device) {
    S_ConsoleLocation(kLineNoDevice, "G_HdwReadCaps", kSource);
    S_ConsolePrintfE("no device\n");
    return 0;
  }
  hdw_framework_s& fw = G_HdwFramework();
  D3DCAPS9 local{};
  device->GetDeviceCaps(&local);
  DXUTDeviceSettings settings{};
  const bool hasSettings = FrameworkSettings(&settings);

  // Texture limits and shader versions come from the framework's recorded capabilities when there
  // are any, else from the device; the other device fields always come from the device itself.
  const D3DCAPS9* recorded = fw.RecordedCaps ? fw.RecordedCaps() : nullptr;
  if (!recorded) recorded = &local;
  D3DSURFACE_DESC backBuffer{};
  // The back buffer likewise: the recorded description, else the device's first back buffer; with
  // neither it stays zeroed and the screen size reads 0x0.
  const D3DSURFACE_DESC* recordedBackBuffer = fw.RecordedBackBuffer ? fw.RecordedBackBuffer() : nullptr;
  if (recordedBackBuffer) {
    backBuffer = *recordedBackBuffer;
  } else {
    ComRef<IDirect3DSurface9> surface;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface.Put())) && surface)
      surface->GetDesc(&backBuffer);
  }

  // The framework's Direct3D object, else the device's, whose reference `own` holds until the end;
  // without either every format check reads as unsupported.
  IDirect3D9* d3d = FrameworkD3D();
  ComRef<IDirect3D9> own;
  if (!d3d && SUCCEEDED(device->GetDirect3D(own.Put()))) d3d = own.get();

  hdw_caps_s& caps = g_hdw_caps;
  caps.texture_max_x = int32_t(recorded->MaxTextureWidth);
  caps.texture_max_y = int32_t(recorded->MaxTextureHeight);
  caps.video_memory_texture = device->GetAvailableTextureMem();

  // The adapter format of a format check must be a display format: the device's adapter format,
  // else (no framework settings) the display twin of the back buffer's format.
  const D3DFORMAT checkAdapterFormat =
      settings.AdapterFormat != D3DFMT_UNKNOWN ? settings.AdapterFormat : DisplayTwin(backBuffer.Format);
  auto usable = [&](UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype,
                    D3DFORMAT format) {
    return d3d && SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, rtype, format));
  };
  // The DXT checks use adapter 0 and the HAL, whatever the device's own adapter.
  caps.texture_dxt1 = usable(0, D3DDEVTYPE_HAL, checkAdapterFormat, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1) ? 1 : 0;
  caps.texture_dxt5 = usable(0, D3DDEVTYPE_HAL, checkAdapterFormat, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5) ? 1 : 0;

  caps.screen_x = int32_t(backBuffer.Width);
  caps.screen_y = int32_t(backBuffer.Height);
  // 1 only for a back buffer wider than 1.45 times its height: 1280x720 (1.78) gives 1, 1024x768
  // (1.33) gives 0, a zero height gives 0.
  caps.screen_aspect =
      (backBuffer.Height != 0 && float(backBuffer.Width) / float(backBuffer.Height) > 1.45f) ? 1 : 0;

  caps.hdw_TandL = (local.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 1 : 0;
  caps.shader_vertex = int32_t(D3DSHADER_VERSION_MAJOR(recorded->VertexShaderVersion));
  caps.shader_pixel = int32_t(D3DSHADER_VERSION_MAJOR(recorded->PixelShaderVersion));
  caps.max_anisotropy = int32_t(local.MaxAnisotropy);
  caps.hdw_lights_max = int32_t(local.MaxActiveLights);
  caps.texture_size_shift = 0;

  // A bump format counts only with the texture op it needs: V8U8 needs the plain bump op, L6V5U5
  // and X8L8V8U8 the luminance one.
  const bool bump = local.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP;
  const bool bumpLuminance = local.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE;
  auto bumpUsable = [&](D3DFORMAT f) {
    return usable(local.AdapterOrdinal, local.DeviceType, checkAdapterFormat, 0, D3DRTYPE_TEXTURE, f);
  };
  const bool v8u8 = bumpUsable(D3DFMT_V8U8) && bump;
  const bool l6v5u5 = bumpUsable(D3DFMT_L6V5U5) && bumpLuminance;
  const bool x8l8v8u8 = bumpUsable(D3DFMT_X8L8V8U8) && bumpLuminance;
  caps.bump_format = ChooseBumpFormat(v8u8, l6v5u5, x8l8v8u8, backBufferFormat);

  caps.texture_cube_map = (local.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ? 1 : 0;
  // Whether A8R8G8B8 cube textures can be render targets on the device's own adapter and type.
  caps.texture_cube_map_rendertarget = usable(local.AdapterOrdinal, local.DeviceType, checkAdapterFormat,
                                              D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8)
                                           ? 1
                                           : 0;

  // What the device has, not what the settings ask for: a clear of a stencil the device lacks
  // would fail, and one it has but the record does not name must not be skipped.
  caps.stencil_present = StencilOn(hasSettings ? settings : *G_HdwCurrentSettings()) ? 1 : 0;

  // Shadow volumes need an enabled auto depth stencil in the framework settings, two-sided stencil
  // and the stencil-shadow format check; without framework settings the zeroed record leaves this
  // 0.
  caps.hdw_shadow = 0;
  if (settings.pp.EnableAutoDepthStencil && (local.StencilCaps & D3DSTENCILCAPS_TWOSIDED))
    caps.hdw_shadow =
        StencilShadow(d3d, settings.AdapterFormat, backBufferFormat, settings.pp.AutoDepthStencilFormat) ? 1 : 0;

  // Cleared first, so without the HDR callback both read 0 and not a value from an earlier read.
  caps.hdr_support = 0;
  caps.hdr_cubemap = 0;
  if (fw.CheckHdrSupport) fw.CheckHdrSupport(&local, checkAdapterFormat, backBufferFormat);

  // The adapter is kept for the card probe, and that adapter's display modes below the minimum
  // size are removed.
  g_last_caps_adapter = local.AdapterOrdinal;
  TrimDisplayModes(local.AdapterOrdinal);

  own.Reset();
  return 0;
}

// ---- machine and video-card probe ----------------------------------------------------------------

DWORD G_HdwMemoryMB(uint64_t bytes) {
  // 64-bit arithmetic: the 32-bit figures of old wrapped to about 0 on machines with 4 GB or more.
  uint64_t mb = ((bytes + 0xFFFFFFull) >> 20) & ~uint64_t(0xF);
  // Adding 16 MB less one byte before the shift and clearing the low four bits rounds up to whole
  // 16 MB, given in MB: 1000 MB gives 1015, then 1008; exactly 1024 MB stays 1024. Results beyond
  // 32 bits saturate.
  return mb > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(mb);
}

// Above 1000 MHz the value is first rounded to the nearest 100 (2394 becomes 2400), leaving a
// remainder of 0. Otherwise the last two digits snap to 00, 33, 50, 66 or the next 100: from 200
// up every remainder moves (733 stays 733, 990 becomes 1000, 210 becomes 200), while below 200
// only remainders near those marks move (166 stays 166, 120 stays 120).
DWORD G_HdwRoundProcessorMHz(DWORD mhz) {
  DWORD v = mhz > 1000 ? (mhz + 50) / 100 * 100 : mhz;
  const DWORD r = v % 100;
  if (v >= 200) {
    if (r >= 85) return v - r + 100;
    if (r >= 59) return v - r + 66;
    if (r >= 43) return v - r + 50;
    if (r >= 17) return v - r + 33;
    return v - r;
  }
  if (r >= 96) return v - r + 100;
  if (r >= 62 && r <= 70) return v - r + 66;
  if (r >= 46 && r <= 54) return v - r + 50;
  if (r >= 29 && r <= 37) return v - r + 33;
  return v;
}

// Rounds up in 8 MB steps up to 16 MB, 32 MB steps up to 64 MB and 64 MB steps above: 12 MB gives
// 16 MB, 60 MB gives 64 MB, 125 MB gives 128 MB. Results beyond 32 bits saturate.
DWORD G_HdwRoundVideoMemory(DWORD bytes) {
  const uint64_t mb = 1u << 20;
  const uint64_t step = bytes <= 16 * mb ? 8 * mb : bytes <= 64 * mb ? 32 * mb : 64 * mb;
  // In 64 bits, so a card near 4 GB does not round to 0.
  const uint64_t rounded = (uint64_t(bytes) + step - 1) / step * step;
  return rounded > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(rounded);
}

// Stores one enumerated device per call and returns FALSE to stop once the table is full,
// including right after the last slot is filled. The first entry keeps a zero GUID, matching the
// probe, which creates entry 0 with a null GUID. A missing driver name is stored as empty.
BOOL G_HdwCardEnumCallback(GUID* guid, LPSTR, LPSTR driverName, LPVOID, HMONITOR) {
  hdw_card_table_s& t = G_HdwCards();
  if (t.count < 0 || t.count >= HDW_CARD_MAX) return FALSE;
  hdw_card_s& card = t.cards[t.count];
  if (t.count != 0 && guid) card.guid = *guid;
  card.name.Set(driverName ? driverName : "");
  ++t.count;
  return t.count != HDW_CARD_MAX;
}

void G_HdwCheckVideoCard(DWORD* cpuCount, DWORD* memoryTotalMB, DWORD* memoryFreeMB, DWORD* cpuMHz,
                         DWORD* videoMemory) {
  // A failed memory query leaves zeroed figures, so both memory outputs read 0. Every output
  // pointer may be null.
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (!GlobalMemoryStatusEx(&memory)) memory = MEMORYSTATUSEX{};
  if (memoryTotalMB) *memoryTotalMB = G_HdwMemoryMB(memory.ullTotalPhys);
  if (memoryFreeMB) *memoryFreeMB = G_HdwMemoryMB(memory.ullAvailPhys);

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  if (cpuCount) *cpuCount = info.dwNumberOfProcessors;

  // The platform measures the speed; no busy wait at real-time priority here.
  if (cpuMHz) *cpuMHz = G_HdwRoundProcessorMHz(plat::MeasureProcessorMHz());

  S_ConsolePrintfI("---------------------------------------------Check video card\n");
  hdw_card_table_s& table = G_HdwCards();
  // The table is rebuilt on each probe.
  ClearCards(table);

  // The DirectDraw entry points are looked up at run time; without either no card is listed and
  // the result is 0.
  auto create = reinterpret_cast<LPDIRECTDRAWCREATEEX>(plat::ddraw::Export("DirectDrawCreateEx"));
  auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(plat::ddraw::Export("DirectDrawEnumerateExA"));
  if (create && enumerate) {
    enumerate(G_HdwCardEnumCallback, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES);
    for (int i = 0; i < table.count; ++i) {
      hdw_card_s& card = table.cards[i];
      ComRef<IDirectDraw7> dd;
      // A card whose DirectDraw object cannot be made keeps a video memory of 0.
      if (FAILED(create(i == 0 ? nullptr : &card.guid, dd.PutVoid(), IID_IDirectDraw7, nullptr)) || !dd) continue;
      dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
      card.video_memory = G_HdwRoundVideoMemory(SmallestVideoMemory(dd.get()));
    }
  }

  // The first card's memory is the default; a card whose name matches the Direct3D adapter's
  // device name, compared case-folded, replaces it, the last match winning.
  DWORD result = table.count > 0 ? table.cards[0].video_memory : 0;
  if (IDirect3D9* d3d = FrameworkD3D()) {
    const auto& recordedCaps = G_HdwFramework().RecordedCaps;
    const D3DCAPS9* caps = recordedCaps ? recordedCaps() : nullptr;
    // The adapter comes from the recorded capabilities, else from the last capability read (0
    // before any).
    const UINT adapter = caps ? caps->AdapterOrdinal : g_last_caps_adapter;
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(d3d->GetAdapterIdentifier(adapter, 0, &id))) {
      S_ConsolePrintfI("\tCardInUse:\n\t\tname:%s\n\t\tdriver:%s\n\t\tdesc:%s\n", id.DeviceName, id.Driver,
                       id.Description);
      for (int i = 0; i < table.count; ++i)
        if (plat::FoldCompare(table.cards[i].name.c_str(), id.DeviceName) == 0) result = table.cards[i].video_memory;
      // Memory is printed in whole MB (shifted right by 20).
      for (int i = 0; i < table.count; ++i)
        S_ConsolePrintfI("\tGFXCard no.%d videomemory:%dMB name:%s \n", i, int(table.cards[i].video_memory >> 20),
                         table.cards[i].name.c_str());
    }
  }
  if (videoMemory) *videoMemory = result;
  S_ConsolePrintfI("---------------------------------------------Check video card END\n");
}

// ---- device-settings checks ----------------------------------------------------------------------

bool G_HdwCheckStencilShadow(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, D3DFORMAT depthStencilFormat) {
  // The same check the shadow capability uses, on the framework's Direct3D object; false without
  // one.
  return StencilShadow(FrameworkD3D(), adapterFormat, backBufferFormat, depthStencilFormat);
}

namespace {
// The valid settings nearest `request` with a stencil: D24S8 asked for, the depth format left to the
// search and the stencil kept. False when there are none.
bool FindStencilOn(DXUTDeviceSettings request, DXUTMatchOptions match, DXUTDeviceSettings* found) {
  request.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  match.eDepthFormat = DXUTMT_IGNORE_INPUT;
  match.eStencilFormat = DXUTMT_PRESERVE_INPUT;
  return FindValid(found, request, match) >= 0;
}
}  // namespace

// Changes only the current settings record, not the device; true when there is nothing to do (no
// record, or the stencil already agrees with `shadow`). Turning off asks for D16; turning on asks
// for full screen and a stencil format, and its failure also sets g_gfx_detail.shadow to 0.
bool G_HdwSetStencil(int32_t shadow) {
  DXUTDeviceSettings* current = G_HdwCurrentSettings();
  if (!current) return true;
  DXUTMatchOptions match = SettingsChangeMatch();
  DXUTDeviceSettings request = *current;
  DXUTDeviceSettings found{};
  if (StencilOn(*current)) {
    if (shadow > 0) return true;
    request.pp.AutoDepthStencilFormat = D3DFMT_D16;
    if (FindValid(&found, request, match) < 0) {
      S_ConsolePrintfE("STENCIL:TurnOff FAILED\n");
      return false;
    }
    S_ConsolePrintfI("STENCIL:TurnOff SUCCESS\n");
    *current = found;
    return true;
  }
  if (shadow <= 0) return true;
  request.pp.Windowed = FALSE;
  if (!FindStencilOn(request, match, &found)) {
    g_gfx_detail.shadow = 0;
    S_ConsolePrintfE("STENCIL:TurnOn FAILED\n");
    return false;
  }
  S_ConsolePrintfI("STENCIL:TurnOn SUCCESS\n");
  *current = found;
  return true;
}

bool G_HdwSetDeviceStencil(int32_t shadow) {
  if (shadow <= 0) return G_HdwSetStencil(shadow);
  DXUTDeviceSettings device{};
  auto fail = [](const char* why) {
    g_gfx_detail.shadow = 0;
    S_ConsolePrintfE("STENCIL:TurnOn FAILED: %s; no shadow volumes are drawn\n", why);
    return false;
  };
  if (!FrameworkSettings(&device)) return fail("there is no device yet");
  DXUTDeviceSettings* current = G_HdwCurrentSettings();
  // The record asks for the stencil the device has, so that applying it later keeps it.
  auto keep = [current](const DXUTDeviceSettings& d) {
    current->pp.EnableAutoDepthStencil = TRUE;
    current->pp.AutoDepthStencilFormat = d.pp.AutoDepthStencilFormat;
  };
  if (StencilOn(device)) {
    keep(device);
    return true;
  }
  // The device as it is (window or full screen, size, formats) with a depth format that has a stencil.
  DXUTMatchOptions match = SettingsChangeMatch();
  match.eBackBufferFormat = DXUTMT_PRESERVE_INPUT;
  DXUTDeviceSettings found{};
  // The found settings are also tested with StencilOn, so a search result without stencil bits
  // counts as a failure.
  if (!FindStencilOn(device, match, &found) || !StencilOn(found))
    return fail("the device offers no depth format with a stencil");
  const auto& change = G_HdwFramework().ChangeDevice;
  if (!change || FAILED(change(&found))) return fail("the device could not be reset with a stencil buffer");
  // The reset counts only if the device then reports a stencil.
  if (!FrameworkSettings(&device) || !StencilOn(device)) return fail("the device came back without a stencil buffer");
  keep(device);
  S_ConsolePrintfI("STENCIL:TurnOn SUCCESS: the device was reset with a stencil buffer (%ux%u)\n",
                   device.pp.BackBufferWidth, device.pp.BackBufferHeight);
  return true;
}

// Returns the number of failed steps, 0 to 2. A zero width or height, or no record, skips the
// resolution step; a negative shadow skips the stencil step. A non-zero format replaces the
// adapter format; the back-buffer format is always set to `format`. The stencil step works on the
// record as the resolution step left it.
int32_t G_HdwChangeResolution(int32_t format, int32_t width, int32_t height, int32_t shadow) {
  int32_t failures = 0;
  DXUTDeviceSettings* current = G_HdwCurrentSettings();
  if (width != 0 && height != 0 && current) {
    DXUTDeviceSettings request = *current;
    if (format != 0) request.AdapterFormat = static_cast<D3DFORMAT>(format);
    request.pp.BackBufferWidth = static_cast<UINT>(width);
    request.pp.BackBufferHeight = static_cast<UINT>(height);
    request.pp.BackBufferFormat = static_cast<D3DFORMAT>(format);
    request.pp.Windowed = FALSE;
    DXUTDeviceSettings found{};
    if (FindValid(&found, request, SettingsChangeMatch()) < 0) {
      S_ConsolePrintfE("Resolution change FAILED\n");
      ++failures;
    } else {
      S_ConsolePrintfI("Resolution change OK\n");
      *current = found;
      // Marks the record's size as named, so G_HdwApplyCurrentSettings applies it instead of the
      // device's size.
      g_size_named = true;
    }
  }
  if (shadow >= 0 && !G_HdwSetStencil(shadow)) ++failures;
  return failures;
}

// Applies a copy of the current record, which itself is not changed. Unless the size is named, the
// device's window mode, back-buffer size and, in full screen, refresh rate replace the record's,
// so applying keeps the present mode. E_FAIL without the apply callback; a size change is logged
// after success.
HRESULT G_HdwApplyCurrentSettings() {
  DXUTDeviceSettings apply = *G_HdwCurrentSettings();
  DXUTDeviceSettings device{};
  const bool hasDevice = FrameworkSettings(&device);
  // The confirmed video dialog names its size too (the working settings are then the current ones).
  const bool named = g_size_named || G_HdwCurrentSettings() == &g_hdw_working;
  if (hasDevice && !named) {
    apply.pp.Windowed = device.pp.Windowed;
    apply.pp.BackBufferWidth = device.pp.BackBufferWidth;
    apply.pp.BackBufferHeight = device.pp.BackBufferHeight;
    if (!device.pp.Windowed) apply.pp.FullScreen_RefreshRateInHz = device.pp.FullScreen_RefreshRateInHz;
  }
  const auto& change = G_HdwFramework().ApplySettings;
  const HRESULT hr = change ? change(&apply) : E_FAIL;
  DXUTDeviceSettings after{};
  if (hasDevice && SUCCEEDED(hr) && FrameworkSettings(&after) &&
      (after.pp.BackBufferWidth != device.pp.BackBufferWidth ||
       after.pp.BackBufferHeight != device.pp.BackBufferHeight))
    S_ConsolePrintfI("Device settings applied: the back buffer changes from %ux%u to %ux%u%s\n",
                     device.pp.BackBufferWidth, device.pp.BackBufferHeight, after.pp.BackBufferWidth,
                     after.pp.BackBufferHeight, named ? "" : " (the nearest the settings allow)");
  return hr;
}

// Reports the record's size even when it is invalid; true only when the search returns exactly
// S_OK, so a positive success code reads as false. The record is not changed.
bool G_HdwCheckCurrentSettings(int32_t* width, int32_t* height) {
  DXUTDeviceSettings* current = G_HdwCurrentSettings();
  if (!current) return false;
  if (width) *width = int32_t(current->pp.BackBufferWidth);
  if (height) *height = int32_t(current->pp.BackBufferHeight);
  DXUTDeviceSettings found{};
  return FindValid(&found, *current, SettingsChangeMatch()) == 0;
}

// Every match field is ignored except resolution, window mode and present interval, which are
// kept. *settings is replaced whenever the search succeeds, yet the result is true only for
// exactly S_OK; on failure *settings stays as it was.
bool G_HdwCheckDeviceSettings(DXUTDeviceSettings* settings) {
  if (!settings) return false;
  DXUTMatchOptions match{};
  match.eResolution = DXUTMT_PRESERVE_INPUT;
  match.eWindowed = DXUTMT_PRESERVE_INPUT;
  match.ePresentInterval = DXUTMT_PRESERVE_INPUT;
  return FindValid(settings, *settings, match) == 0;
}
