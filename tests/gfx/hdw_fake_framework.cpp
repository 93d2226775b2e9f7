/*
 * Builds a fake device-settings framework on top of the headless Direct3D object and installs it
 * in the global hook table that the graphics code calls. FindValidSettings walks every adapter,
 * device type, windowed flag, adapter format, back-buffer format, vertex-processing mode, depth
 * format and size. It drops candidates that break a preserved field, scores the rest field by
 * field and keeps the lowest score. The constructor fills the hooks with lambdas capturing this,
 * so the object must outlive every hooked call; the destructor empties the hooks and releases the
 * Direct3D object. The hooks record every search and device change, and can be made to fail on
 * request.
 */
#include "gfx/hdw_fake_framework.h"

#include <algorithm>
#include <cstdlib>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9_format.h"
#include "support/d3d_params.h"

namespace hdwtest {
namespace {

// Only these flags are compared as the vertex-processing mode; other behaviour flags in the input
// are ignored.
constexpr DWORD kVpMask =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;

// An unknown format counts as 0 bits, so it sits 32 bits away from a 32-bit candidate.
UINT Bits(D3DFORMAT f) {
  const plat::d3d::FormatInfo* info = plat::d3d::GetFormatInfo(f);
  return info ? info->bytes * 8 : 0;
}
UINT DepthBits(D3DFORMAT f) {
  const plat::d3d::FormatInfo* info = plat::d3d::GetFormatInfo(f);
  return info ? info->depthBits : 0;
}
UINT StencilBits(D3DFORMAT f) {
  const plat::d3d::FormatInfo* info = plat::d3d::GetFormatInfo(f);
  return info ? info->stencilBits : 0;
}
// Absolute difference in 64 bits, so unsigned widths and rates promoted here never wrap.
long long Diff(long long a, long long b) { return a > b ? a - b : b - a; }

struct Candidate {
  DXUTDeviceSettings s;
  // Distances in priority order; std::vector compares them lexicographically, so an earlier field
  // always outweighs every later one.
  std::vector<long long> score;
};

}  // namespace

HRESULT FindValidSettings(IDirect3D9* d3d, DXUTDeviceSettings* out, const DXUTDeviceSettings& in,
                          const DXUTMatchOptions& m) {
  // Null object or output fails at once.
  if (!d3d || !out) return E_FAIL;
  const auto P = DXUTMT_PRESERVE_INPUT;
  const auto I = DXUTMT_IGNORE_INPUT;
  std::optional<Candidate> best;
  const DWORD inVp = in.BehaviorFlags & kVpMask;
  const bool inWindowed = in.pp.Windowed != 0;
  for (UINT a = 0; a < d3d->GetAdapterCount(); ++a) {
    if (m.eAdapterOrdinal == P && a != in.AdapterOrdinal) continue;
    for (D3DDEVTYPE t : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
      D3DCAPS9 caps{};
      // A device type whose caps cannot be read is skipped, so a missing REF device only narrows
      // the search.
      if (FAILED(d3d->GetDeviceCaps(a, t, &caps))) continue;
      if (m.eDeviceType == P && t != in.DeviceType) continue;
      D3DDISPLAYMODE desktop{};
      d3d->GetAdapterDisplayMode(a, &desktop);
      for (bool windowed : {true, false}) {
        if (m.eWindowed == P && windowed != inWindowed) continue;
        for (D3DFORMAT af : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10}) {
          // Windowed candidates must use the desktop format; full-screen ones need at least one
          // mode in that format.
          if (windowed ? af != desktop.Format : d3d->GetAdapterModeCount(a, af) == 0) continue;
          if (m.eAdapterFormat == P && af != in.AdapterFormat) continue;
          std::vector<D3DFORMAT> backBuffers = {af};
          // Alpha back buffers are offered only next to their matching display formats.
          if (af == D3DFMT_X8R8G8B8) backBuffers.push_back(D3DFMT_A8R8G8B8);
          if (af == D3DFMT_X1R5G5B5) backBuffers.push_back(D3DFMT_A1R5G5B5);
          for (D3DFORMAT bf : backBuffers) {
            if (FAILED(d3d->CheckDeviceType(a, t, af, bf, windowed))) continue;
            if (m.eBackBufferFormat == P && bf != in.pp.BackBufferFormat) continue;
            for (DWORD vp : {DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING), DWORD(D3DCREATE_MIXED_VERTEXPROCESSING),
                             DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING)}) {
              // Hardware and mixed processing are offered only when the caps report hardware
              // transform and lighting.
              if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
                continue;
              if (m.eVertexProcessing == P && vp != inVp) continue;
              for (D3DFORMAT ds : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
                if (FAILED(d3d->CheckDeviceFormat(a, t, af, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, ds)) ||
                    FAILED(d3d->CheckDepthStencilMatch(a, t, af, bf, ds)))
                  continue;
                // Preserving compares bit counts, not exact formats: a D24S8 request keeps D24X8
                // on depth alone, while a preserved stencil count then rules it out.
                if (m.eDepthFormat == P && DepthBits(ds) != DepthBits(in.pp.AutoDepthStencilFormat)) continue;
                if (m.eStencilFormat == P && StencilBits(ds) != StencilBits(in.pp.AutoDepthStencilFormat)) continue;
                std::vector<D3DDISPLAYMODE> sizes;
                if (windowed) {
                  // A windowed candidate takes the requested size, using 640x480 for a zero width
                  // or height.
                  sizes.push_back({in.pp.BackBufferWidth ? in.pp.BackBufferWidth : 640,
                                   in.pp.BackBufferHeight ? in.pp.BackBufferHeight : 480, 0, af});
                } else {
                  for (UINT i = 0; i < d3d->GetAdapterModeCount(a, af); ++i) {
                    D3DDISPLAYMODE mode{};
                    if (SUCCEEDED(d3d->EnumAdapterModes(a, af, i, &mode))) sizes.push_back(mode);
                  }
                }
                for (const D3DDISPLAYMODE& size : sizes) {
                  if (m.eResolution == P &&
                      (size.Width != in.pp.BackBufferWidth || size.Height != in.pp.BackBufferHeight))
                    continue;
                  // Refresh rate is checked only full-screen; windowed candidates carry 0.
                  if (!windowed && m.eRefreshRate == P && size.RefreshRate != in.pp.FullScreen_RefreshRateInHz)
                    continue;
                  const DWORD iv = in.pp.PresentationInterval;
                  // Default and immediate always pass; windowed allows only ONE in addition;
                  // full-screen needs any bit shared with the caps' intervals.
                  const bool intervalOk =
                      iv == D3DPRESENT_INTERVAL_DEFAULT || iv == D3DPRESENT_INTERVAL_IMMEDIATE ||
                      (windowed ? iv == D3DPRESENT_INTERVAL_ONE : (iv & caps.PresentationIntervals) != 0);
                  if (m.ePresentInterval == P && !intervalOk) continue;

                  Candidate c{};
                  c.s.AdapterOrdinal = a;
                  c.s.DeviceType = t;
                  c.s.AdapterFormat = af;
                  c.s.BehaviorFlags = vp;
                  c.s.pp.BackBufferWidth = size.Width;
                  c.s.pp.BackBufferHeight = size.Height;
                  c.s.pp.BackBufferFormat = bf;
                  // Back-buffer count is clamped to 1..3: a request of 0 gives 1, a request of 5
                  // gives 3.
                  c.s.pp.BackBufferCount = std::clamp<UINT>(in.pp.BackBufferCount, 1, 3);
                  c.s.pp.MultiSampleType = D3DMULTISAMPLE_NONE;
                  // A swap effect outside DISCARD..COPY falls back to DISCARD.
                  c.s.pp.SwapEffect =
                      in.pp.SwapEffect >= D3DSWAPEFFECT_DISCARD && in.pp.SwapEffect <= D3DSWAPEFFECT_COPY
                          ? in.pp.SwapEffect
                          : D3DSWAPEFFECT_DISCARD;
                  c.s.pp.hDeviceWindow = in.pp.hDeviceWindow;
                  c.s.pp.Windowed = windowed;
                  c.s.pp.EnableAutoDepthStencil = TRUE;
                  c.s.pp.AutoDepthStencilFormat = ds;
                  c.s.pp.Flags = in.pp.Flags;
                  c.s.pp.FullScreen_RefreshRateInHz = windowed ? 0 : size.RefreshRate;
                  // An interval the device cannot take is replaced by DEFAULT.
                  c.s.pp.PresentationInterval = intervalOk ? iv : D3DPRESENT_INTERVAL_DEFAULT;

                  // Distances in the framework's field order, except that the back-buffer format
                  // weighs more than the adapter format (a full-screen request names its colour
                  // depth there); ignored fields only break ties.
                  const std::pair<DXUTMatchType, long long> fields[] = {
                      {m.eAdapterOrdinal, a != in.AdapterOrdinal},
                      {m.eDeviceType, t != in.DeviceType},
                      {m.eWindowed, windowed != inWindowed},
                      {m.eBackBufferFormat,
                       Diff(Bits(bf), Bits(in.pp.BackBufferFormat)) * 10 + (bf != in.pp.BackBufferFormat)},
                      {m.eAdapterFormat, Diff(Bits(af), Bits(in.AdapterFormat)) * 10 + (af != in.AdapterFormat)},
                      {m.eVertexProcessing, vp != inVp},
                      {m.eResolution,
                       Diff(size.Width, in.pp.BackBufferWidth) + Diff(size.Height, in.pp.BackBufferHeight)},
                      {m.eDepthFormat, Diff(DepthBits(ds), DepthBits(in.pp.AutoDepthStencilFormat)) * 10 +
                                           (ds != in.pp.AutoDepthStencilFormat)},
                      {m.eStencilFormat, Diff(StencilBits(ds), StencilBits(in.pp.AutoDepthStencilFormat))},
                      {m.eRefreshRate, windowed ? 0 : Diff(size.RefreshRate, in.pp.FullScreen_RefreshRateInHz)},
                      {m.ePresentInterval, !intervalOk},
                  };
                  // Preserved and closest fields go first in field order; ignored fields are
                  // appended after them, so they only decide ties.
                  for (const auto& f : fields)
                    if (f.first != I) c.score.push_back(f.second);
                  for (const auto& f : fields)
                    if (f.first == I) c.score.push_back(f.second);
                  // Strict less-than keeps the first of equal scores, so enumeration order
                  // (adapter 0, HAL before REF, windowed first) breaks full ties.
                  if (!best || c.score < best->score) best = c;
                }
              }
            }
          }
        }
      }
    }
  }
  // The same code is returned for searches forced to fail in the constructor's hook.
  if (!best) return HRESULT(0x80040902);  // no compatible device
  *out = best->s;
  return S_OK;
}

FakeFramework::FakeFramework() {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ReloadModes();
  hdw_framework_s& fw = G_HdwFramework();
  fw.FindValidDeviceSettings = [this](DXUTDeviceSettings* out, DXUTDeviceSettings* in, DXUTMatchOptions* match) {
    // Index taken before the push, so failCalls entries are 0-based positions in calls.
    const int index = int(calls.size());
    HRESULT hr = std::find(failCalls.begin(), failCalls.end(), index) != failCalls.end()
                     ? HRESULT(0x80040902)
                     : FindValidSettings(d3d, out, *in, *match);
    // Failed and forced-to-fail searches are recorded too, with the result they returned.
    calls.push_back({*in, *match, hr});
    return hr;
  };
  fw.GetDeviceSettings = [this](DXUTDeviceSettings* out) {
    // With no current settings the hook returns false and leaves out untouched.
    if (!current) return false;
    *out = *current;
    return true;
  };
  // exposeD3D false makes the framework report no Direct3D object while the fake keeps its own.
  fw.GetD3DObject = [this]() { return exposeD3D ? d3d : nullptr; };
  // An adapter outside the mode lists has 0 modes.
  fw.DisplayModeCount = [this](UINT adapter) { return adapter < modes.size() ? int(modes[adapter].size()) : 0; };
  fw.DisplayModeAt = [this](UINT adapter, int i, D3DDISPLAYMODE* mode) {
    // Out-of-range adapter or index returns false without touching mode.
    if (adapter >= modes.size() || i < 0 || i >= int(modes[adapter].size())) return false;
    *mode = modes[adapter][size_t(i)];
    return true;
  };
  fw.DisplayModeRemove = [this](UINT adapter, int i) {
    // Out-of-range removals are ignored; erasing shifts later modes down one index.
    if (adapter < modes.size() && i >= 0 && i < int(modes[adapter].size()))
      modes[adapter].erase(modes[adapter].begin() + i);
  };
  // Returns a pointer into the member, valid only while this object lives and the optional stays
  // filled.
  fw.RecordedCaps = [this]() -> const D3DCAPS9* { return recordedCaps ? &*recordedCaps : nullptr; };
  fw.RecordedBackBuffer = [this]() -> const D3DSURFACE_DESC* {
    return recordedBackBuffer ? &*recordedBackBuffer : nullptr;
  };
  // A device change takes the settings as given (the framework's own search is not run again), or
  // fails as asked, leaving the device as it was.
  auto change = [this](const DXUTDeviceSettings* s) {
    // Recorded before the failure check, so refused changes appear in changes too.
    changes.push_back(*s);
    if (failChanges) return E_FAIL;
    current = *s;
    return S_OK;
  };
  fw.ChangeDevice = change;
  // Both hooks share one lambda, so applying settings and changing the device behave alike.
  fw.ApplySettings = change;
}

FakeFramework::~FakeFramework() {
  // Emptying the hooks first keeps later code from calling lambdas that capture the destroyed
  // object.
  G_HdwFramework() = hdw_framework_s{};
  if (d3d) d3d->Release();
}

void FakeFramework::ReloadModes() {
  modes.clear();
  // Each adapter's mode list is copied in, so the trim edits only this object's lists, not the
  // configured adapters.
  for (const plat::d3d::Adapter& a : plat::d3d::Adapters()) modes.push_back(a.modes);
}

DXUTDeviceSettings Settings(UINT width, UINT height, bool windowed, D3DFORMAT backBuffer, D3DFORMAT depth) {
  DXUTDeviceSettings s = testsupport::DeviceSettings(width, height, windowed, backBuffer, depth);
  s.pp.hDeviceWindow = testsupport::TestDeviceWindow();
  // Full-screen records ask for 60 Hz; windowed ones must carry 0.
  s.pp.FullScreen_RefreshRateInHz = windowed ? 0 : 60;
  return s;
}

// Every option in the brace list gets the same match type, e.g. AllMatch(DXUTMT_PRESERVE_INPUT)
// preserves each of them.
DXUTMatchOptions AllMatch(DXUTMatchType t) { return {t, t, t, t, t, t, t, t, t, t, t, t, t, t, t}; }

}  // namespace hdwtest
