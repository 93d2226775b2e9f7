// What the graphics-settings code needs from the sample framework: its device-settings record,
// the match options of its search for valid device settings, and the few framework services the
// quality ladder, the capability read and the settings checks call.
//
// The services are reached through hooks so that this code does not depend on how the framework
// is built: the framework installs its functions at start-up (G_HdwFramework()), tests install
// their own. A hook left empty gives the neutral answer documented beside it.
#pragma once
#include <functional>

#include "platform/d3d9/d3d9.h"
#include "platform/dxut/dxut.h"

struct hdw_framework_s {
  // The framework's search for valid device settings: fills `out` with the valid settings that
  // best match `in` under `match`; a negative result when none exist. Empty: every search fails.
  std::function<HRESULT(DXUTDeviceSettings* out, DXUTDeviceSettings* in, DXUTMatchOptions* match)>
      FindValidDeviceSettings;
  // A copy of the framework's current device settings; false (and `out` zeroed by the caller)
  // when the framework has none. Empty: none.
  std::function<bool(DXUTDeviceSettings* out)> GetDeviceSettings;
  // The framework's Direct3D object (not AddRef'd). Empty or null: the capability read asks the
  // device for its own, the other checks answer "not supported" and the probe skips the card in use.
  std::function<IDirect3D9*()> GetD3DObject;
  // The display-mode list of an adapter in the framework's enumeration: its size, one entry, and
  // the removal of one entry (later entries move up). Empty: there is no list to trim.
  std::function<int(UINT adapter)> DisplayModeCount;
  std::function<bool(UINT adapter, int index, D3DDISPLAYMODE* mode)> DisplayModeAt;
  std::function<void(UINT adapter, int index)> DisplayModeRemove;
  // The capabilities and back-buffer description that the device callbacks recorded at the last
  // create or reset. Empty or null: read from the device handed to the capability read.
  std::function<const D3DCAPS9*()> RecordedCaps;
  std::function<const D3DSURFACE_DESC*()> RecordedBackBuffer;
  // The HDR format check (device capabilities, adapter format, back-buffer format); it writes the
  // capability record's hdr_support and hdr_cubemap. Empty: both stay 0.
  std::function<bool(const D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat)> CheckHdrSupport;
  // Gives the device these settings (a reset, or a new device), running the device callbacks; a
  // failure code when it could not. Empty: every change fails.
  std::function<HRESULT(const DXUTDeviceSettings* settings)> ChangeDevice;
  // The same with the valid settings closest to these (every field closest to the input). Empty:
  // every change fails.
  std::function<HRESULT(const DXUTDeviceSettings* settings)> ApplySettings;
};

// The process-wide hooks (built on first use, never destroyed). They start out connected to the
// sample framework (G_HdwUseFramework); tests may install their own.
hdw_framework_s& G_HdwFramework();
// Connects every hook to the sample framework.
void G_HdwUseFramework(hdw_framework_s& hooks);
