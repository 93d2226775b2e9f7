// The device side of the framework: the search for valid settings, device creation, reset and
// change, full-screen toggling and following the window's size.
#include <algorithm>
#include <cstdlib>

#include "platform/d3d9/back_buffer_limit.h"
#include "platform/dxut/dxut_enum.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_state.h"
#include "platform/journal.h"
#include "platform/win32/windows_lite.h"

// Called before each device creation and reset.
void DXUTInstallClientSizeProvider();  // dxut_state.cpp

namespace {

// Isolates the three vertex-processing bits of the input's behaviour flags. BuildValidSettings
// then reduces them to exactly one.
constexpr DWORD kVertexProcessingMask =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;
// The other creation flags a found setting may carry over from its input. Anything else (unknown
// bits, a multi-head adapter group) cannot be made to work by this search and is dropped.
constexpr DWORD kKeptBehaviorFlags = D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED |
                                     D3DCREATE_DISABLE_DRIVER_MANAGEMENT | D3DCREATE_DISABLE_DRIVER_MANAGEMENT_EX |
                                     D3DCREATE_NOWINDOWCHANGES;
// Present flags that may pass through from the input when they are not ignored; any other bit is
// dropped.
constexpr DWORD kKnownPresentFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                                     D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO;
// The largest back-buffer side the device takes (DXUT_MAX_BACKBUFFER_SIDE unless a test lowers it).
UINT MaxBackBufferSide() { return std::min(plat::d3d::MaxBackBufferSide(), DXUT_MAX_BACKBUFFER_SIDE); }

// Hardware or mixed vertex processing, and a pure device, are only allowed where this cap is
// present.
bool HasHardwareTnL(const D3DCAPS9& caps) { return (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

// Without a Direct3D object, this fallback of 640 x 480 in X8R8G8B8 with refresh 0 is returned.
D3DDISPLAYMODE DesktopMode(UINT adapter) {
  D3DDISPLAYMODE mode{640, 480, 0, D3DFMT_X8R8G8B8};
  if (IDirect3D9* d3d = DXUTGetD3DObject()) d3d->GetAdapterDisplayMode(adapter, &mode);
  return mode;
}

// ---- The settings search --------------------------------------------------------------------

// What the input asks for, with the framework's defaults for every ignored field.
DXUTDeviceSettings BuildOptimalSettings(const DXUTDeviceSettings& in, const DXUTMatchOptions& o) {
  // Each field comes from the input only when its option is not DXUTMT_IGNORE_INPUT; otherwise it
  // takes the default shown. Later defaults read earlier fields: the adapter picks the desktop
  // mode, the adapter format becomes the back-buffer format, and the windowed flag picks the size,
  // refresh and interval.
  DXUTDeviceSettings opt{};
  opt.AdapterOrdinal = o.eAdapterOrdinal == DXUTMT_IGNORE_INPUT ? D3DADAPTER_DEFAULT : in.AdapterOrdinal;
  opt.DeviceType = o.eDeviceType == DXUTMT_IGNORE_INPUT ? D3DDEVTYPE_HAL : in.DeviceType;
  opt.pp.Windowed = o.eWindowed == DXUTMT_IGNORE_INPUT ? TRUE : (in.pp.Windowed ? TRUE : FALSE);
  const D3DDISPLAYMODE desktop = DesktopMode(opt.AdapterOrdinal);
  opt.AdapterFormat = o.eAdapterFormat == DXUTMT_IGNORE_INPUT ? desktop.Format : in.AdapterFormat;

  // An ignored vertex-processing option asks for hardware only when the caps query succeeds and
  // reports hardware transform and lighting. Any failure along the way falls back to software.
  if (o.eVertexProcessing == DXUTMT_IGNORE_INPUT) {
    D3DCAPS9 caps{};
    bool hw = DXUTGetD3DObject() &&
              SUCCEEDED(DXUTGetD3DObject()->GetDeviceCaps(opt.AdapterOrdinal, opt.DeviceType, &caps)) &&
              HasHardwareTnL(caps);
    opt.BehaviorFlags = hw ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  } else {
    opt.BehaviorFlags = in.BehaviorFlags;
  }

  if (o.eResolution == DXUTMT_IGNORE_INPUT) {
    // The ignored size defaults to 640 x 480 in a window and to the desktop's own size full
    // screen.
    opt.pp.BackBufferWidth = opt.pp.Windowed ? 640 : desktop.Width;
    opt.pp.BackBufferHeight = opt.pp.Windowed ? 480 : desktop.Height;
  } else {
    opt.pp.BackBufferWidth = in.pp.BackBufferWidth;
    opt.pp.BackBufferHeight = in.pp.BackBufferHeight;
  }
  opt.pp.BackBufferFormat = o.eBackBufferFormat == DXUTMT_IGNORE_INPUT ? opt.AdapterFormat : in.pp.BackBufferFormat;
  opt.pp.BackBufferCount = o.eBackBufferCount == DXUTMT_IGNORE_INPUT ? 1 : in.pp.BackBufferCount;
  if (o.eMultiSample == DXUTMT_IGNORE_INPUT) {
    opt.pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    opt.pp.MultiSampleQuality = 0;
  } else {
    opt.pp.MultiSampleType = in.pp.MultiSampleType;
    opt.pp.MultiSampleQuality = in.pp.MultiSampleQuality;
  }
  opt.pp.SwapEffect = o.eSwapEffect == DXUTMT_IGNORE_INPUT ? D3DSWAPEFFECT_DISCARD : in.pp.SwapEffect;
  opt.pp.EnableAutoDepthStencil = TRUE;
  // Only when both depth and stencil are ignored is the depth format derived: D24X8 for back
  // buffers with at least 8 bits per colour channel, D16 below that.
  if (o.eDepthFormat == DXUTMT_IGNORE_INPUT && o.eStencilFormat == DXUTMT_IGNORE_INPUT)
    opt.pp.AutoDepthStencilFormat = DXUTColorChannelBits(opt.pp.BackBufferFormat) >= 8 ? D3DFMT_D24X8 : D3DFMT_D16;
  else
    opt.pp.AutoDepthStencilFormat = in.pp.AutoDepthStencilFormat;
  opt.pp.Flags = o.ePresentFlags == DXUTMT_IGNORE_INPUT ? D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL : in.pp.Flags;
  // A window has no refresh rate of its own (0); full screen defaults to the desktop's rate.
  if (o.eRefreshRate == DXUTMT_IGNORE_INPUT)
    opt.pp.FullScreen_RefreshRateInHz = opt.pp.Windowed ? 0 : desktop.RefreshRate;
  else
    opt.pp.FullScreen_RefreshRateInHz = in.pp.FullScreen_RefreshRateInHz;
  // A window presents immediately; full screen defaults to D3DPRESENT_INTERVAL_DEFAULT.
  if (o.ePresentInterval == DXUTMT_IGNORE_INPUT)
    opt.pp.PresentationInterval = opt.pp.Windowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
  else
    opt.pp.PresentationInterval = in.pp.PresentationInterval;
  return opt;
}

// A refresh of 0 matches a mode of any rate; otherwise the rate must match exactly, as must
// format, width and height.
bool HasMode(const CD3DEnumAdapterInfo& a, D3DFORMAT format, UINT w, UINT h, UINT refresh) {
  for (const D3DDISPLAYMODE& m : a.displayModeList)
    if (m.Format == format && m.Width == w && m.Height == h && (refresh == 0 || m.RefreshRate == refresh))
      return true;
  return false;
}

bool DepthStencilFits(D3DFORMAT candidate, D3DFORMAT wanted, const DXUTMatchOptions& o) {
  // Preserving depth or stencil compares bit counts only, so a different format with the same
  // counts still fits.
  if (o.eDepthFormat == DXUTMT_PRESERVE_INPUT && DXUTDepthBits(candidate) != DXUTDepthBits(wanted)) return false;
  if (o.eStencilFormat == DXUTMT_PRESERVE_INPUT && DXUTStencilBits(candidate) != DXUTStencilBits(wanted))
    return false;
  return true;
}

// Whether a combination keeps every field the options ask to keep.
bool ComboKeepsInput(const CD3DEnumAdapterInfo& adapter, const CD3DEnumDeviceInfo& device,
                     const CD3DEnumDeviceSettingsCombo& c, const DXUTDeviceSettings& in, const DXUTMatchOptions& o) {
  // A window shows in the display's current format.
  if (c.Windowed && c.AdapterFormat != DesktopMode(c.AdapterOrdinal).Format) return false;
  // Only PRESERVE options reject a combination here; CLOSEST and IGNORE fields only affect the
  // rank and the built settings.
  if (o.eAdapterOrdinal == DXUTMT_PRESERVE_INPUT && c.AdapterOrdinal != in.AdapterOrdinal) return false;
  if (o.eDeviceType == DXUTMT_PRESERVE_INPUT && c.DeviceType != in.DeviceType) return false;
  if (o.eWindowed == DXUTMT_PRESERVE_INPUT && (c.Windowed != FALSE) != (in.pp.Windowed != FALSE)) return false;
  if (o.eAdapterFormat == DXUTMT_PRESERVE_INPUT && c.AdapterFormat != in.AdapterFormat) return false;
  // Software vertex processing fits any device. Only an input asking for hardware or mixed
  // processing rejects a device without hardware transform and lighting.
  if (o.eVertexProcessing == DXUTMT_PRESERVE_INPUT &&
      (in.BehaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
      !HasHardwareTnL(device.Caps))
    return false;
  // Full screen, a preserved size must exist as a display mode in the combination's adapter
  // format, at any refresh rate. A window takes any size up to the side limit checked next.
  if (o.eResolution == DXUTMT_PRESERVE_INPUT && !c.Windowed &&
      !HasMode(adapter, c.AdapterFormat, in.pp.BackBufferWidth, in.pp.BackBufferHeight, 0))
    return false;
  // A request for a window larger than the adapter takes has no valid setting (settings read back
  // from a damaged file must never come out as found).
  if (o.eResolution != DXUTMT_IGNORE_INPUT && c.Windowed &&
      (in.pp.BackBufferWidth > MaxBackBufferSide() || in.pp.BackBufferHeight > MaxBackBufferSide()))
    return false;
  if (o.eBackBufferFormat == DXUTMT_PRESERVE_INPUT && c.BackBufferFormat != in.pp.BackBufferFormat) return false;
  // A preserved back-buffer count is only checked against the maximum; the count itself is kept
  // later by clamping.
  if (o.eBackBufferCount == DXUTMT_PRESERVE_INPUT && in.pp.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return false;
  // The quality must be below the level count listed for that type. For example, quality 2 fits a
  // type with 3 levels but not one with 2.
  if (o.eMultiSample == DXUTMT_PRESERVE_INPUT) {
    bool found = false;
    for (size_t i = 0; i < c.multiSampleTypeList.size(); ++i)
      if (c.multiSampleTypeList[i] == in.pp.MultiSampleType && in.pp.MultiSampleQuality < c.multiSampleQualityList[i])
        found = true;
    if (!found) return false;
  }
  // Preserving either depth or stencil needs at least one listed format that keeps the preserved
  // bit counts.
  if (o.eDepthFormat == DXUTMT_PRESERVE_INPUT || o.eStencilFormat == DXUTMT_PRESERVE_INPUT) {
    bool found = false;
    for (D3DFORMAT ds : c.depthStencilFormatList)
      if (DepthStencilFits(ds, in.pp.AutoDepthStencilFormat, o)) found = true;
    if (!found) return false;
  }
  if (o.eRefreshRate == DXUTMT_PRESERVE_INPUT && !c.Windowed &&
      !HasMode(adapter, c.AdapterFormat, in.pp.BackBufferWidth, in.pp.BackBufferHeight,
               in.pp.FullScreen_RefreshRateInHz))
    return false;
  // A preserved presentation interval must be listed for the combination exactly.
  if (o.ePresentInterval == DXUTMT_PRESERVE_INPUT &&
      std::find(c.presentIntervalList.begin(), c.presentIntervalList.end(), in.pp.PresentationInterval) ==
          c.presentIntervalList.end())
    return false;
  return true;
}

// Identical formats score 1.0. Otherwise the score is 0.5 less 0.05 per bit of channel difference:
// 8 against 5 bits scores 0.35, and equal bit counts in different formats score 0.5.
float FormatCloseness(D3DFORMAT a, D3DFORMAT b) {
  if (a == b) return 1.0f;
  int da = int(DXUTColorChannelBits(a)), db = int(DXUTColorChannelBits(b));
  return 0.5f - 0.05f * float(std::abs(da - db));
}

// How well a combination suits the optimal settings; the adapter, device type and windowed mode
// weigh most, in that order.
float RankCombo(const CD3DEnumAdapterInfo& adapter, const CD3DEnumDeviceInfo& device,
                const CD3DEnumDeviceSettingsCombo& c, const DXUTDeviceSettings& opt) {
  float rank = 0.0f;
  // The small terms below add up to at most about 8.2, less than 10. So a windowed match always
  // outweighs them, the device type (100) outweighs windowed plus the rest, and the adapter (1000)
  // outweighs everything.
  if (c.AdapterOrdinal == opt.AdapterOrdinal) rank += 1000.0f;
  if (c.DeviceType == opt.DeviceType) rank += 100.0f;
  // This 0.1 only breaks ties in favour of a hardware device when the wanted type differs.
  if (c.DeviceType == D3DDEVTYPE_HAL) rank += 0.1f;
  if ((c.Windowed != FALSE) == (opt.pp.Windowed != FALSE)) rank += 10.0f;
  rank += FormatCloseness(c.AdapterFormat, opt.AdapterFormat);
  rank += FormatCloseness(c.BackBufferFormat, opt.pp.BackBufferFormat);
  if (c.BackBufferFormat == c.AdapterFormat) rank += 0.1f;
  if ((opt.BehaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && HasHardwareTnL(device.Caps)) rank += 1.0f;
  // Only full-screen combinations earn the mode-size and refresh points, since a window has no
  // display mode.
  if (!c.Windowed && HasMode(adapter, c.AdapterFormat, opt.pp.BackBufferWidth, opt.pp.BackBufferHeight, 0))
    rank += 1.0f;
  if (std::find(c.multiSampleTypeList.begin(), c.multiSampleTypeList.end(), opt.pp.MultiSampleType) !=
      c.multiSampleTypeList.end())
    rank += 1.0f;
  if (std::find(c.depthStencilFormatList.begin(), c.depthStencilFormatList.end(), opt.pp.AutoDepthStencilFormat) !=
      c.depthStencilFormatList.end())
    rank += 1.0f;
  if (!c.Windowed && HasMode(adapter, c.AdapterFormat, opt.pp.BackBufferWidth, opt.pp.BackBufferHeight,
                             opt.pp.FullScreen_RefreshRateInHz))
    rank += 1.0f;
  if (std::find(c.presentIntervalList.begin(), c.presentIntervalList.end(), opt.pp.PresentationInterval) !=
      c.presentIntervalList.end())
    rank += 1.0f;
  return rank;
}

// The window's client size, or 640 x 480 without a window.
void WindowClientSize(UINT* w, UINT* h) {
  *w = 640;
  *h = 480;
  RECT rc;
  HWND wnd = DXUTGetHWNDDeviceWindowed();
  // A missing window, a failing call, or an empty or inverted rectangle keeps the 640 x 480
  // default.
  if (wnd && GetClientRect(wnd, &rc) && rc.right > rc.left && rc.bottom > rc.top) {
    *w = UINT(rc.right - rc.left);
    *h = UINT(rc.bottom - rc.top);
  }
}

// Fills the settings a combination gives, as close to the input as the options ask.
void BuildValidSettings(DXUTDeviceSettings* out, const CD3DEnumAdapterInfo& adapter, const CD3DEnumDeviceInfo& device,
                        const CD3DEnumDeviceSettingsCombo& c, const DXUTDeviceSettings& in,
                        const DXUTDeviceSettings& opt, const DXUTMatchOptions& o) {
  // Adapter, device type, adapter format, windowed flag and back-buffer format come from the
  // chosen combination unchanged; the other fields are derived below.
  DXUTDeviceSettings v{};
  v.AdapterOrdinal = c.AdapterOrdinal;
  v.DeviceType = c.DeviceType;
  v.AdapterFormat = c.AdapterFormat;
  v.pp.Windowed = c.Windowed;
  v.pp.BackBufferFormat = c.BackBufferFormat;

  // Vertex processing: hardware only where the device has it; pure only on top of hardware.
  const bool hwtl = HasHardwareTnL(device.Caps);
  if (o.eVertexProcessing == DXUTMT_IGNORE_INPUT) {
    v.BehaviorFlags = hwtl ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  } else {
    // When the input sets several vertex-processing bits, hardware wins over mixed and mixed wins
    // over software. Without hardware transform and lighting the result drops to software.
    DWORD vp = in.BehaviorFlags & kVertexProcessingMask;
    if (vp & D3DCREATE_HARDWARE_VERTEXPROCESSING)
      vp = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else if (vp & D3DCREATE_MIXED_VERTEXPROCESSING)
      vp = D3DCREATE_MIXED_VERTEXPROCESSING;
    else
      vp = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !hwtl) vp = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    DWORD other = in.BehaviorFlags & kKeptBehaviorFlags;
    // The two driver-management switches exclude each other; the plain one stays.
    if (other & D3DCREATE_DISABLE_DRIVER_MANAGEMENT) other &= ~DWORD(D3DCREATE_DISABLE_DRIVER_MANAGEMENT_EX);
    // A pure device is kept only when it was asked for, vertex processing ended up as hardware,
    // and the device reports the pure-device cap.
    if ((in.BehaviorFlags & D3DCREATE_PUREDEVICE) && vp == D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        (device.Caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
      other |= D3DCREATE_PUREDEVICE;
    v.BehaviorFlags = vp | other;
  }

  // Resolution: any size in a window; the nearest display mode full screen.
  if (c.Windowed) {
    // An ignored size in a window is 640 x 480. A kept size with a zero side takes the window's
    // current client size instead.
    if (o.eResolution == DXUTMT_IGNORE_INPUT) {
      v.pp.BackBufferWidth = 640;
      v.pp.BackBufferHeight = 480;
    } else if (in.pp.BackBufferWidth == 0 || in.pp.BackBufferHeight == 0) {
      WindowClientSize(&v.pp.BackBufferWidth, &v.pp.BackBufferHeight);
    } else {
      v.pp.BackBufferWidth = in.pp.BackBufferWidth;
      v.pp.BackBufferHeight = in.pp.BackBufferHeight;
    }
  } else {
    // Full screen aims at the optimal size, which is the desktop's when the size is ignored. A
    // zero side is replaced by the desktop size.
    UINT wantW = opt.pp.BackBufferWidth, wantH = opt.pp.BackBufferHeight;
    if (o.eResolution == DXUTMT_IGNORE_INPUT || wantW == 0 || wantH == 0) {
      const D3DDISPLAYMODE desktop = DesktopMode(c.AdapterOrdinal);
      if (wantW == 0 || wantH == 0) {
        wantW = desktop.Width;
        wantH = desktop.Height;
      }
    }
    long best = -1;
    for (const D3DDISPLAYMODE& m : adapter.displayModeList) {
      if (m.Format != c.AdapterFormat) continue;
      // Distance is the sum of width and height differences. For example, wanting 1366 x 768, the
      // mode 1280 x 720 scores 134 and 1360 x 768 scores 6, so 1360 x 768 wins. Ties keep the
      // earlier listed mode. With no mode in the adapter format the size stays 0 x 0.
      long d = std::labs(long(m.Width) - long(wantW)) + std::labs(long(m.Height) - long(wantH));
      if (best < 0 || d < best) {
        best = d;
        v.pp.BackBufferWidth = m.Width;
        v.pp.BackBufferHeight = m.Height;
      }
    }
  }

  // A kept count is clamped into 1 to D3DPRESENT_BACK_BUFFERS_MAX, so an input of 0 becomes 1.
  v.pp.BackBufferCount = o.eBackBufferCount == DXUTMT_IGNORE_INPUT
                             ? 1
                             : std::clamp<UINT>(in.pp.BackBufferCount, 1, D3DPRESENT_BACK_BUFFERS_MAX);

  // Multisampling: the highest supported type not above the input, quality clamped.
  v.pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  v.pp.MultiSampleQuality = 0;
  if (o.eMultiSample != DXUTMT_IGNORE_INPUT) {
    for (size_t i = 0; i < c.multiSampleTypeList.size(); ++i) {
      D3DMULTISAMPLE_TYPE t = c.multiSampleTypeList[i];
      // Picks the highest listed type not above the input, and on an equal type the later entry.
      // For example, input type 4 at quality 5, with types 0 (1 level), 2 (4 levels) and 4 (2
      // levels), ends at type 4, quality min(5, 1) = 1.
      if (t <= in.pp.MultiSampleType && t >= v.pp.MultiSampleType) {
        v.pp.MultiSampleType = t;
        DWORD levels = c.multiSampleQualityList[i];
        v.pp.MultiSampleQuality = levels == 0 ? 0 : std::min<DWORD>(in.pp.MultiSampleQuality, levels - 1);
      }
    }
  }

  v.pp.SwapEffect = o.eSwapEffect == DXUTMT_IGNORE_INPUT ? D3DSWAPEFFECT_DISCARD : in.pp.SwapEffect;
  // A swap effect outside the discard-to-copy range becomes discard.
  if (v.pp.SwapEffect < D3DSWAPEFFECT_DISCARD || v.pp.SwapEffect > D3DSWAPEFFECT_COPY)
    v.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  // Direct3D 9 needs the discard swap effect with multisampling, and a single back buffer with
  // copy.
  if (v.pp.MultiSampleType != D3DMULTISAMPLE_NONE) v.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  if (v.pp.SwapEffect == D3DSWAPEFFECT_COPY) v.pp.BackBufferCount = 1;

  // Depth and stencil: the listed format nearest in depth bits, then in stencil bits, among those
  // that keep what must be kept; the first of equals wins.
  const D3DFORMAT wanted = opt.pp.AutoDepthStencilFormat;
  // Depth counts unless it is ignored while stencil is not, and stencil likewise. When both are
  // ignored, both count against the derived format.
  const bool depthMatters = o.eDepthFormat != DXUTMT_IGNORE_INPUT ||
                            (o.eDepthFormat == DXUTMT_IGNORE_INPUT && o.eStencilFormat == DXUTMT_IGNORE_INPUT);
  const bool stencilMatters = o.eStencilFormat != DXUTMT_IGNORE_INPUT ||
                              (o.eDepthFormat == DXUTMT_IGNORE_INPUT && o.eStencilFormat == DXUTMT_IGNORE_INPUT);
  long bestScore = -1;
  for (D3DFORMAT ds : c.depthStencilFormatList) {
    if (!DepthStencilFits(ds, in.pp.AutoDepthStencilFormat, o)) continue;
    long score = 0;
    // Depth differences weigh 100 times stencil ones. Wanting D24S8, D24S8 scores 0, D24X8 scores
    // 8 and D16 scores 808. With no fitting format, the zero-initialised format stays.
    if (depthMatters) score += 100 * std::labs(long(DXUTDepthBits(ds)) - long(DXUTDepthBits(wanted)));
    if (stencilMatters) score += std::labs(long(DXUTStencilBits(ds)) - long(DXUTStencilBits(wanted)));
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      v.pp.AutoDepthStencilFormat = ds;
    }
  }
  v.pp.EnableAutoDepthStencil = TRUE;

  v.pp.Flags = o.ePresentFlags == DXUTMT_IGNORE_INPUT ? D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL
                                                      : in.pp.Flags & kKnownPresentFlags;
  // A lockable back buffer cannot be combined with multisampling, so that flag is cleared whenever
  // a sample type was chosen.
  if (v.pp.MultiSampleType != D3DMULTISAMPLE_NONE) v.pp.Flags &= ~DWORD(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);

  // Refresh rate: none in a window; full screen the mode's rate nearest to the wanted one.
  v.pp.FullScreen_RefreshRateInHz = 0;
  if (!c.Windowed) {
    // The wanted rate is the optimal one, or the desktop's when that is 0. Only modes of exactly
    // the chosen size and format compete, and with none the rate stays 0.
    const UINT want = opt.pp.FullScreen_RefreshRateInHz ? opt.pp.FullScreen_RefreshRateInHz
                                                        : DesktopMode(c.AdapterOrdinal).RefreshRate;
    long best = -1;
    for (const D3DDISPLAYMODE& m : adapter.displayModeList) {
      if (m.Format != c.AdapterFormat || m.Width != v.pp.BackBufferWidth || m.Height != v.pp.BackBufferHeight)
        continue;
      long d = std::labs(long(m.RefreshRate) - long(want));
      if (best < 0 || d < best) {
        best = d;
        v.pp.FullScreen_RefreshRateInHz = m.RefreshRate;
      }
    }
  }

  const UINT interval = opt.pp.PresentationInterval;
  // The wanted interval is kept only if the combination lists it; otherwise
  // D3DPRESENT_INTERVAL_DEFAULT is used.
  v.pp.PresentationInterval =
      std::find(c.presentIntervalList.begin(), c.presentIntervalList.end(), interval) != c.presentIntervalList.end()
          ? interval
          : D3DPRESENT_INTERVAL_DEFAULT;
  *out = v;
}

void UpdateBackBufferDesc() {
  DXUTState& s = GetDXUTState();
  // The description is cleared first, so a failed back-buffer lookup leaves zeros rather than the
  // previous device's size.
  s.backBufferDesc = D3DSURFACE_DESC{};
  IDirect3DSurface9* bb = nullptr;
  if (s.device && SUCCEEDED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb) {
    bb->GetDesc(&s.backBufferDesc);
    bb->Release();
  }
}

// Refreshes what other code reads after a device is created or reset: the back-buffer description,
// the caps, the cursor clip and the statistics text.
void UpdateDeviceFacts() {
  DXUTState& s = GetDXUTState();
  UpdateBackBufferDesc();
  if (s.device) s.device->GetDeviceCaps(&s.caps);
  // Full screen, the cursor stays in the window when asked to; a window leaves the clip alone.
  if (!DXUTIsWindowed() && s.clipCursorWhenFullScreen) {
    RECT rc;
    if (GetWindowRect(DXUTGetHWNDDeviceFullScreen(), &rc)) ClipCursor(&rc);
  }
  EngineUpdateFrameStatsText();
}

// A reset keeps the adapter, device type and behaviour flags, so any change to these three needs a
// new device.
bool CanDeviceBeReset(const DXUTDeviceSettings& oldSettings, const DXUTDeviceSettings& newSettings) {
  return oldSettings.AdapterOrdinal == newSettings.AdapterOrdinal &&
         oldSettings.DeviceType == newSettings.DeviceType && oldSettings.BehaviorFlags == newSettings.BehaviorFlags;
}

// Makes the window's client area the back buffer's size (windowed devices only).
void FitWindowToBackBuffer() {
  DXUTState& s = GetDXUTState();
  HWND wnd = s.hwndDeviceWindowed;
  // Only a windowed device with settings and a window is fitted; full screen leaves the window to
  // SetWindowFullScreen.
  if (!wnd || !s.hasSettings || !s.settings.pp.Windowed) return;
  RECT client;
  if (!GetClientRect(wnd, &client)) return;
  const UINT w = s.settings.pp.BackBufferWidth, h = s.settings.pp.BackBufferHeight;
  // When the client area already matches, nothing is moved.
  if (UINT(client.right - client.left) == w && UINT(client.bottom - client.top) == h) return;
  RECT rc{0, 0, LONG(w), LONG(h)};
  // The client size is widened to the outer window size for the window's current style and menu.
  // SWP_NOMOVE keeps its position.
  AdjustWindowRect(&rc, DWORD(GetWindowLongW(wnd, GWL_STYLE)), GetMenu(wnd) != nullptr);
  SetWindowPos(wnd, HWND_NOTOPMOST, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
}

void RunLostCallback(DXUTState& s) {
  if (!s.deviceLostFunc) return;
  DXUTDeviceCallbackScope inside(s);
  s.deviceLostFunc();
}

// Runs the reset callback. Whatever it made before it failed, or before a script error raised inside
// it unwound it, is released again through the lost callback, on a new device as on a reset one.
HRESULT RunResetCallback(DXUTState& s, IDirect3DDevice9* device) {
  // Having no reset callback counts as success.
  if (!s.deviceResetFunc) return S_OK;
  HRESULT hr = S_OK;
  try {
    DXUTDeviceCallbackScope inside(s);
    hr = s.deviceResetFunc(device, &s.backBufferDesc);
  } catch (...) {
    RunLostCallback(s);
    throw;
  }
  // After a failed return, the lost callback only runs while a device remains.
  if (FAILED(hr) && s.device) RunLostCallback(s);
  return hr;
}

}  // namespace

HRESULT DXUTFindValidDeviceSettings(DXUTDeviceSettings* output, const DXUTDeviceSettings* input,
                                    const DXUTMatchOptions* options) {
  // A null input or null options stand for value-initialised settings and options.
  if (!output) return E_INVALIDARG;
  if (!DXUTGetD3DObject()) return DXUTERR_NODIRECT3D;
  const DXUTDeviceSettings in = input ? *input : DXUTDeviceSettings{};
  const DXUTMatchOptions o = options ? *options : DXUTMatchOptions{};
  const DXUTDeviceSettings opt = BuildOptimalSettings(in, o);

  CD3DEnumeration* e = DXUTGetEnumeration();
  const CD3DEnumAdapterInfo* bestAdapter = nullptr;
  const CD3DEnumDeviceInfo* bestDevice = nullptr;
  const CD3DEnumDeviceSettingsCombo* bestCombo = nullptr;
  float bestRank = -1.0f;
  // Every adapter, device and combination is tried. A strictly greater rank is needed to replace
  // the best, so among equal ranks the first in enumeration order is kept.
  for (const CD3DEnumAdapterInfo& a : e->GetAdapterInfoList())
    for (const CD3DEnumDeviceInfo& d : a.deviceInfoList)
      for (const CD3DEnumDeviceSettingsCombo& c : d.deviceSettingsComboList) {
        if (!ComboKeepsInput(a, d, c, in, o)) continue;
        float rank = RankCombo(a, d, c, opt);
        if (rank > bestRank) {
          bestRank = rank;
          bestAdapter = &a;
          bestDevice = &d;
          bestCombo = &c;
        }
      }
  // No combination keeps the preserved fields: no settings are written and no device change
  // starts.
  if (!bestCombo) return DXUTERR_NOCOMPATIBLEDEVICES;
  BuildValidSettings(output, *bestAdapter, *bestDevice, *bestCombo, in, opt, o);
  return S_OK;
}

HRESULT DXUTCreateDevice(UINT adapterOrdinal, bool windowed, int suggestedWidth, int suggestedHeight,
                         LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS modifyDeviceSettings) {
  DXUTState& s = GetDXUTState();
  // Creation is refused from inside a device callback.
  if (s.insideDeviceCallback) return E_FAIL;
  // This is set before initialisation and window creation, so a failed attempt still counts as
  // tried.
  s.deviceCreateCalled = true;
  if (!s.inited) {
    HRESULT hr = DXUTInit();
    if (FAILED(hr)) return hr;
  }
  if (!s.windowCreated) {
    HRESULT hr = EngineCreateWindow();
    if (FAILED(hr)) return hr;
  }
  s.isDeviceAcceptableFunc = isDeviceAcceptable;
  s.modifyDeviceSettingsFunc = modifyDeviceSettings;
  // The acceptability callback may differ from the last enumeration's: enumerate again.
  if (!s.enumeration) s.enumeration = std::make_unique<CD3DEnumeration>();
  s.enumeration->Enumerate(s.d3d, isDeviceAcceptable);

  DXUTMatchOptions o{};
  o.eAdapterOrdinal = DXUTMT_PRESERVE_INPUT;
  o.eWindowed = DXUTMT_PRESERVE_INPUT;
  // No size given: a window keeps its client size, full screen takes the desktop's.
  o.eResolution = (suggestedWidth > 0 && suggestedHeight > 0) || windowed ? DXUTMT_CLOSEST_TO_INPUT
                                                                          : DXUTMT_IGNORE_INPUT;
  DXUTDeviceSettings in{};
  in.AdapterOrdinal = adapterOrdinal;
  in.pp.Windowed = windowed ? TRUE : FALSE;
  in.pp.BackBufferWidth = suggestedWidth > 0 ? UINT(suggestedWidth) : 0;
  in.pp.BackBufferHeight = suggestedHeight > 0 ? UINT(suggestedHeight) : 0;
  DXUTDeviceSettings settings{};
  HRESULT hr = DXUTFindValidDeviceSettings(&settings, &in, &o);
  if (FAILED(hr)) {
    EngineErrorBox(hr);
    return hr;
  }
  return DXUTChangeDevice(&settings, nullptr, false, true);
}

HRESULT DXUTCreateDeviceFromSettings(const DXUTDeviceSettings* settings, bool preserveInput,
                                     bool clipWindowToSingleAdapter) {
  DXUTState& s = GetDXUTState();
  if (!settings) return E_INVALIDARG;
  if (s.insideDeviceCallback) return E_FAIL;
  s.deviceCreateCalled = true;
  if (!s.inited) {
    HRESULT hr = DXUTInit();
    if (FAILED(hr)) return hr;
  }
  if (!s.windowCreated) {
    HRESULT hr = EngineCreateWindow();
    if (FAILED(hr)) return hr;
  }
  DXUTDeviceSettings chosen = *settings;
  // With preserveInput true, the given settings go to DXUTChangeDevice without any search.
  if (!preserveInput) {
    // Every field is matched closest to the given settings, so none can make the search fail; only
    // an absent Direct3D object or no acceptable combination can.
    DXUTMatchOptions o;
    o.eAdapterOrdinal = o.eDeviceType = o.eWindowed = o.eAdapterFormat = o.eVertexProcessing = o.eResolution =
        o.eBackBufferFormat = o.eBackBufferCount = o.eMultiSample = o.eSwapEffect = o.eDepthFormat =
            o.eStencilFormat = o.ePresentFlags = o.eRefreshRate = o.ePresentInterval = DXUTMT_CLOSEST_TO_INPUT;
    HRESULT hr = DXUTFindValidDeviceSettings(&chosen, settings, &o);
    if (FAILED(hr)) {
      EngineErrorBox(hr);
      return hr;
    }
  }
  return DXUTChangeDevice(&chosen, nullptr, false, clipWindowToSingleAdapter);
}

HRESULT DXUTCreate3DEnvironment(IDirect3DDevice9* deviceFromApp) {
  DXUTState& s = GetDXUTState();
  // Both the Direct3D object and current settings must exist, since the creation reads s.settings.
  if (!s.d3d || !s.hasSettings) return DXUTERR_NODIRECT3D;
  DXUTInstallClientSizeProvider();
  // The object flags are cleared first, so any early return leaves the objects marked as not made.
  s.deviceObjectsCreated = false;
  s.deviceObjectsReset = false;

  IDirect3DDevice9* device = deviceFromApp;
  if (device) {
    // The framework takes its own reference to a device handed in by the application.
    device->AddRef();
  } else {
    D3DPRESENT_PARAMETERS pp = s.settings.pp;
    pp.hDeviceWindow = pp.Windowed ? s.hwndDeviceWindowed : s.hwndDeviceFullScreen;
    HRESULT hr = s.d3d->CreateDevice(s.settings.AdapterOrdinal, s.settings.DeviceType, s.hwndFocus,
                                     s.settings.BehaviorFlags, &pp, &device);
    // A device lost at creation returns success with deviceLost set and no device stored.
    if (hr == D3DERR_DEVICELOST) {
      s.deviceLost = true;
      return S_OK;
    }
    if (FAILED(hr) || !device) return DXUTERR_CREATINGDEVICE;
    // Direct3D may fill in fields such as a zero back-buffer size; the filled parameters become
    // the current settings.
    s.settings.pp = pp;  // with what Direct3D filled in
  }
  s.device = device;
  s.deviceLost = false;
  UpdateDeviceFacts();

  HRESULT hr = S_OK;
  // The dialog resources are created before the application's callback and reset before its reset
  // callback.
  DXUTDialogResourcesOnCreateDevice(device);
  if (s.deviceCreatedFunc) {
    DXUTDeviceCallbackScope inside(s);
    hr = s.deviceCreatedFunc(device, &s.backBufferDesc);
  }
  // The callback can leave the framework without a device; the creation then stops without marking
  // objects.
  if (!s.device) return E_FAIL;  // a callback shut the framework down
  // A missing-media error passes through unchanged; every other callback failure maps to a
  // framework error code.
  if (FAILED(hr)) return hr == DXUTERR_MEDIANOTFOUND ? hr : DXUTERR_CREATINGDEVICEOBJECTS;
  s.deviceObjectsCreated = true;

  DXUTDialogResourcesOnResetDevice();
  hr = RunResetCallback(s, device);
  if (!s.device) return E_FAIL;
  if (FAILED(hr)) return hr == DXUTERR_MEDIANOTFOUND ? hr : DXUTERR_RESETTINGDEVICEOBJECTS;
  s.deviceObjectsReset = true;
  return S_OK;
}

// Runs in order: the lost callback if objects were reset, the dialog resources' lost step, the
// Reset, the device facts, the dialog resources' reset step, then the reset callback.
HRESULT DXUTReset3DEnvironment() {
  DXUTState& s = GetDXUTState();
  IDirect3DDevice9* device = s.device;
  if (!device || !s.hasSettings) return E_FAIL;
  DXUTInstallClientSizeProvider();
  if (s.deviceObjectsReset) {
    s.deviceObjectsReset = false;
    RunLostCallback(s);
  }
  DXUTDialogResourcesOnLostDevice();
  D3DPRESENT_PARAMETERS pp = s.settings.pp;
  pp.hDeviceWindow = pp.Windowed ? s.hwndDeviceWindowed : s.hwndDeviceFullScreen;
  HRESULT hr = device->Reset(&pp);
  // A device that is still lost keeps D3DERR_DEVICELOST so the caller can try again. Any other
  // failure becomes DXUTERR_RESETTINGDEVICE.
  if (FAILED(hr)) return hr == D3DERR_DEVICELOST ? D3DERR_DEVICELOST : DXUTERR_RESETTINGDEVICE;
  s.settings.pp = pp;
  // The device works again from here on, also for a frame its objects' reload may render.
  s.deviceLost = false;
  UpdateDeviceFacts();

  DXUTDialogResourcesOnResetDevice();
  try {
    hr = RunResetCallback(s, device);
  } catch (...) {
    // The reset's objects are gone again: the next render step resets once more.
    s.deviceLost = true;
    throw;
  }
  if (FAILED(hr)) return hr == DXUTERR_MEDIANOTFOUND ? hr : DXUTERR_RESETTINGDEVICEOBJECTS;
  s.deviceObjectsReset = true;
  return S_OK;
}

HRESULT DXUTChangeDevice(const DXUTDeviceSettings* newSettings, IDirect3DDevice9* deviceFromApp, bool forceRecreate,
                         bool clipWindowToSingleAdapter) {
  DXUTState& s = GetDXUTState();
  if (!s.d3d) return DXUTERR_NODIRECT3D;
  if (!newSettings) return E_INVALIDARG;
  if (s.insideDeviceCallback) return E_FAIL;
  DXUTDeviceSettings settings = *newSettings;
  // The modify callback sees the caps for the requested adapter and device type, and may change
  // the settings before they are compared or stored.
  if (s.modifyDeviceSettingsFunc) {
    D3DCAPS9 caps{};
    s.d3d->GetDeviceCaps(settings.AdapterOrdinal, settings.DeviceType, &caps);
    s.modifyDeviceSettingsFunc(&settings, &caps);
  }

  // During the change, time and rendering are paused and size changes are ignored.
  // DXUTCheckForWindowSizeChange then returns early while the window is resized or shown below.
  DXUTPause(true, true);
  s.ignoreSizeChange = true;
  const bool hadSettings = s.hasSettings;
  const DXUTDeviceSettings oldSettings = s.settings;

  // Remember the sizes of both modes, so a toggle can go back to them.
  if (hadSettings && oldSettings.pp.Windowed && !settings.pp.Windowed) {
    s.windowedWidthAtModeChange = oldSettings.pp.BackBufferWidth;
    s.windowedHeightAtModeChange = oldSettings.pp.BackBufferHeight;
  } else if (hadSettings && !oldSettings.pp.Windowed && settings.pp.Windowed) {
    s.fullScreenWidthAtModeChange = oldSettings.pp.BackBufferWidth;
    s.fullScreenHeightAtModeChange = oldSettings.pp.BackBufferHeight;
  }
  // The settings are stored before the reset or creation, because both read s.settings.
  s.settings = settings;
  s.hasSettings = true;

  // Undoes the pause and the ignore flag on every early return.
  auto fail = [&](HRESULT hr) {
    DXUTPause(false, false);
    s.ignoreSizeChange = false;
    return hr;
  };

  HRESULT hr = S_OK;
  try {
    // A reset is tried only on an existing device with previous settings, no forced recreation,
    // and the same adapter, device type and behaviour flags.
    if (hadSettings && s.device && !forceRecreate && CanDeviceBeReset(oldSettings, settings)) {
      hr = DXUTReset3DEnvironment();
      if (FAILED(hr)) {
        if (hr == D3DERR_DEVICELOST) {
          // Still lost: the render step resets it once the device can be reset.
          s.deviceLost = true;
        } else if (hr == DXUTERR_RESETTINGDEVICEOBJECTS || hr == DXUTERR_MEDIANOTFOUND) {
          // The objects failed to come back after the reset, so the framework shuts down rather
          // than running without them.
          EngineErrorBox(hr);
          DXUTShutdown();
          return fail(hr);
        } else {
          // Any other reset failure replaces the device: the old one is cleaned up and a new one
          // created.
          EngineCleanup3DEnvironment(false);
          hr = DXUTCreate3DEnvironment(deviceFromApp);
          if (FAILED(hr)) {
            EngineCleanup3DEnvironment(false);
            EngineErrorBox(hr);
            return fail(hr);
          }
        }
      }
    } else {
      // A new device is made: any existing one is cleaned up first.
      if (s.device) EngineCleanup3DEnvironment(false);
      hr = DXUTCreate3DEnvironment(deviceFromApp);
      if (FAILED(hr)) {
        EngineCleanup3DEnvironment(false);
        EngineErrorBox(hr);
        return fail(hr);
      }
    }
  } catch (...) {
    // A script error raised inside a device callback: the device and what its callbacks made go,
    // and the framework is left unpaused with no device, so a later creation starts afresh.
    EngineCleanup3DEnvironment(false);
    // Only the lambda's unpause and flag reset are wanted here; its return value is dropped.
    fail(S_OK);
    throw;
  }

  // Full screen, the device window covers the desktop; back in a window it gets its place back.
  if (s.hwndDeviceFullScreen) plat::SetWindowFullScreen(s.hwndDeviceFullScreen, !settings.pp.Windowed);
  // A hidden window is shown once a device exists.
  HWND wnd = DXUTGetHWND();
  if (wnd && !IsWindowVisible(wnd)) ShowWindow(wnd, SW_SHOW);
  // This runs while ignoreSizeChange is still set, so the resize it causes does not start another
  // device change.
  FitWindowToBackBuffer();
  s.deviceCreated = true;
  DXUTPause(false, false);
  s.ignoreSizeChange = false;
  return S_OK;
}

HRESULT DXUTToggleFullScreen() {
  DXUTState& s = GetDXUTState();
  // Toggling needs both settings and a live device.
  if (!s.hasSettings || !s.device) return E_FAIL;
  plat::Journal("dxut:ToggleFullScreen");
  DXUTDeviceSettings in = s.settings;
  const bool toWindowed = !in.pp.Windowed;
  in.pp.Windowed = toWindowed ? TRUE : FALSE;
  DXUTMatchOptions o;
  o.eAdapterOrdinal = o.eDeviceType = o.eWindowed = DXUTMT_PRESERVE_INPUT;
  // Going to a window ignores the adapter format; the search only accepts windowed combinations in
  // the desktop's format.
  o.eAdapterFormat = toWindowed ? DXUTMT_IGNORE_INPUT : DXUTMT_CLOSEST_TO_INPUT;
  o.eVertexProcessing = o.eBackBufferFormat = o.eBackBufferCount = o.eMultiSample = o.eSwapEffect =
      o.eDepthFormat = o.eStencilFormat = o.ePresentFlags = DXUTMT_CLOSEST_TO_INPUT;
  // Refresh rate and interval are ignored, so they fall back to the new mode's defaults.
  o.eRefreshRate = o.ePresentInterval = DXUTMT_IGNORE_INPUT;
  if (toWindowed) {
    in.pp.BackBufferWidth = s.windowedWidthAtModeChange;
    in.pp.BackBufferHeight = s.windowedHeightAtModeChange;
    o.eResolution = DXUTMT_CLOSEST_TO_INPUT;  // 0 x 0 takes the window's client size
  } else {
    in.pp.BackBufferWidth = s.fullScreenWidthAtModeChange;
    in.pp.BackBufferHeight = s.fullScreenHeightAtModeChange;
    // Without a remembered full-screen size (either side 0), the size is ignored and the desktop
    // size is used.
    o.eResolution = in.pp.BackBufferWidth && in.pp.BackBufferHeight ? DXUTMT_CLOSEST_TO_INPUT : DXUTMT_IGNORE_INPUT;
  }
  DXUTDeviceSettings found{};
  HRESULT hr = DXUTFindValidDeviceSettings(&found, &in, &o);
  if (FAILED(hr)) return hr;
  return DXUTChangeDevice(&found, nullptr, false, false);
}

void DXUTCheckForWindowSizeChange() {
  DXUTState& s = GetDXUTState();
  // Only a windowed device with settings is followed, and never while DXUTChangeDevice is running.
  if (s.ignoreSizeChange || !s.device || !s.hasSettings || !s.settings.pp.Windowed) return;
  RECT rc;
  if (!GetClientRect(s.hwndDeviceWindowed, &rc)) return;
  // A client area the device cannot take (a window the window system does not hold to its tracking
  // size, such as a pop-up) gets the largest back buffer it can: the game goes on.
  const UINT w = std::min(UINT(rc.right - rc.left), MaxBackBufferSide());
  const UINT h = std::min(UINT(rc.bottom - rc.top), MaxBackBufferSide());
  // A zero side, as when the window is minimized, leaves the device as it is.
  if (w == 0 || h == 0) return;
  // The comparison is with the actual back buffer, not the stored settings.
  if (w == s.backBufferDesc.Width && h == s.backBufferDesc.Height) return;
  DXUTDeviceSettings settings = s.settings;
  settings.pp.BackBufferWidth = w;
  settings.pp.BackBufferHeight = h;
  // The result is not checked; a failing change has already handled its own error.
  DXUTChangeDevice(&settings, nullptr, false, false);
}
