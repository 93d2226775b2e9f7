/*
 * Points the graphics framework's hooks at a test's Direct3D object and a fixed HAL, adapter 0,
 * X8R8G8B8 setting; the lambda captures the pointer's address, so each call reads *d3d afresh.
 */
#include "support/settings_hooks.h"

#include "gfx/g_hdwframework.h"

namespace testsupport {

void HookTestDeviceSettings(IDirect3D9* const* d3d) {
  hdw_framework_s& fw = G_HdwFramework();
  fw.GetD3DObject = [d3d] { return *d3d; };
  fw.GetDeviceSettings = [](DXUTDeviceSettings* out) {
    *out = DXUTDeviceSettings{};
    out->AdapterOrdinal = 0;
    out->DeviceType = D3DDEVTYPE_HAL;
    out->AdapterFormat = D3DFMT_X8R8G8B8;
    return true;
  };
}

}  // namespace testsupport
