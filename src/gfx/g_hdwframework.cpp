/*
 * Connects each framework hook to the sample framework's own functions. Hooks that depend on a
 * device (current settings, recorded caps, back-buffer description) return false or null while no
 * device exists. The three display-mode hooks share one lookup that goes from the enumeration to
 * that adapter's info.
 */
#include "gfx/g_hdwframework.h"

#include "platform/dxut/dxut_enum.h"
#include "gfx/g_hdr.h"

void G_HdwUseFramework(hdw_framework_s& hooks) {
  hooks.FindValidDeviceSettings = [](DXUTDeviceSettings* out, DXUTDeviceSettings* in, DXUTMatchOptions* match) {
    return DXUTFindValidDeviceSettings(out, in, match);
  };
  hooks.GetDeviceSettings = [](DXUTDeviceSettings* out) {
    if (!DXUTGetD3DDevice()) return false;
    *out = DXUTGetDeviceSettings();
    return true;
  };
  hooks.GetD3DObject = [] { return DXUTGetD3DObject(); };
  // Null when the enumeration or the adapter's info is missing, so the count reads 0 and every
  // lookup fails.
  auto modes = [](UINT adapter) -> std::vector<D3DDISPLAYMODE>* {
    CD3DEnumeration* e = DXUTGetEnumeration();
    CD3DEnumAdapterInfo* info = e ? e->GetAdapterInfo(adapter) : nullptr;
    return info ? &info->displayModeList : nullptr;
  };
  hooks.DisplayModeCount = [modes](UINT adapter) {
    auto* list = modes(adapter);
    return list ? static_cast<int>(list->size()) : 0;
  };
  hooks.DisplayModeAt = [modes](UINT adapter, int index, D3DDISPLAYMODE* mode) {
    auto* list = modes(adapter);
    // An index of -1 or of the list's size returns false and leaves the mode as it was.
    if (!list || index < 0 || index >= static_cast<int>(list->size())) return false;
    *mode = (*list)[index];
    return true;
  };
  // Removed through the enumeration, which keeps the mode out of every later enumeration too.
  hooks.DisplayModeRemove = [](UINT adapter, int index) {
    CD3DEnumeration* e = DXUTGetEnumeration();
    // A negative index is skipped because size_t(-1) would wrap to a huge position.
    if (e && index >= 0) e->RemoveDisplayMode(adapter, size_t(index));
  };
  hooks.RecordedCaps = [] { return DXUTGetD3DDevice() ? DXUTGetDeviceCaps() : nullptr; };
  hooks.RecordedBackBuffer = [] { return DXUTGetD3DDevice() ? DXUTGetBackBufferSurfaceDesc() : nullptr; };
  hooks.CheckHdrSupport = HDRScene::CheckHdrSupport;
  hooks.ChangeDevice = [](const DXUTDeviceSettings* settings) {
    return DXUTCreateDeviceFromSettings(settings, true, false);
  };
  hooks.ApplySettings = [](const DXUTDeviceSettings* settings) {
    return DXUTCreateDeviceFromSettings(settings, false, true);
  };
}
