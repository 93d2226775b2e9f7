// A stand-in for the framework services the graphics-settings code calls: a search for valid
// device settings over the headless Direct3D adapters (preserve = must match, closest = nearest,
// ignore = only breaks ties), the current device settings, the display-mode lists and the recorded
// capabilities. Installing it fills the hooks; destroying it empties them again.
#pragma once
#include <optional>
#include <vector>

#include "gfx/g_hdwframework.h"

namespace hdwtest {

struct SearchCall {
  DXUTDeviceSettings in;
  DXUTMatchOptions match;
  HRESULT result;
};

class FakeFramework {
 public:
  FakeFramework();
  ~FakeFramework();
  FakeFramework(const FakeFramework&) = delete;
  FakeFramework& operator=(const FakeFramework&) = delete;

  // Re-reads the display-mode lists from the configured adapters.
  void ReloadModes();

  IDirect3D9* d3d = nullptr;
  std::optional<DXUTDeviceSettings> current;                 // the framework's current settings
  std::vector<std::vector<D3DDISPLAYMODE>> modes;            // per adapter, editable by the trim
  std::optional<D3DCAPS9> recordedCaps;
  std::optional<D3DSURFACE_DESC> recordedBackBuffer;
  std::vector<SearchCall> calls;                             // every search, in order
  std::vector<int> failCalls;                                // 0-based search calls forced to fail
  bool exposeD3D = true;
  std::vector<DXUTDeviceSettings> changes;                   // every device change asked for, in order
  bool failChanges = false;                                  // device changes fail
};

// The search itself (also usable without the hooks).
HRESULT FindValidSettings(IDirect3D9* d3d, DXUTDeviceSettings* out, const DXUTDeviceSettings& in,
                          const DXUTMatchOptions& match);

// A settings record for a device on adapter 0 (HAL, hardware vertex processing, one back buffer,
// discard, immediate presentation, automatic depth-stencil).
DXUTDeviceSettings Settings(UINT width, UINT height, bool windowed, D3DFORMAT backBuffer = D3DFMT_X8R8G8B8,
                            D3DFORMAT depth = D3DFMT_D24S8);

DXUTMatchOptions AllMatch(DXUTMatchType type);

}  // namespace hdwtest
