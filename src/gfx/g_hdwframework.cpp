#include "gfx/g_hdwframework.h"

#include "dxut/dxut_enum.h"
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
    if (!list || index < 0 || index >= static_cast<int>(list->size())) return false;
    *mode = (*list)[index];
    return true;
  };
  hooks.DisplayModeRemove = [modes](UINT adapter, int index) {
    auto* list = modes(adapter);
    if (list && index >= 0 && index < static_cast<int>(list->size())) list->erase(list->begin() + index);
  };
  hooks.RecordedCaps = [] { return DXUTGetD3DDevice() ? DXUTGetDeviceCaps() : nullptr; };
  hooks.RecordedBackBuffer = [] { return DXUTGetD3DDevice() ? DXUTGetBackBufferSurfaceDesc() : nullptr; };
  hooks.CheckHdrSupport = HDRScene::CheckHdrSupport;
}
