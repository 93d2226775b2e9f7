// The benchmarks' devices, each made on first use and kept for the program's life: one 64 x 64
// windowed Direct3D device on the null back end, and one sound device on the null output (the
// manual clock, so nothing mixes but what a benchmark asks for).
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"
#include "platform/clock.h"
#include "support/d3d_params.h"
#include "platform/win32/winuser.h"

namespace benchdev {

inline IDirect3DDevice9* NullDevice() {
  static IDirect3DDevice9* device = [] {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(64, 64, false);
    IDirect3DDevice9* d = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    return d;
  }();
  return device;
}

// Null when the device cannot be made (the benchmark then stops with a message of its own).
inline LPDIRECTSOUND8 NullSoundDevice() {
  static LPDIRECTSOUND8 ds = [] {
    plat::ClockSetManual(true, 1.0);
    plat::ds::SetAudioMode(plat::ds::AudioMode::Null);
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); };
    wc.lpszClassName = u"bench_sound";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"bench_sound", u"bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    LPDIRECTSOUND8 d = nullptr;
    if (DirectSoundCreate8(nullptr, &d, nullptr) != DS_OK || d->SetCooperativeLevel(w, DSSCL_PRIORITY) != DS_OK)
      return static_cast<LPDIRECTSOUND8>(nullptr);
    return d;
  }();
  return ds;
}

}  // namespace benchdev
