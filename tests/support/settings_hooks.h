// The graphics-settings code asks the framework for its Direct3D object and the current device
// settings; tests without the framework answer through its hooks.
#pragma once
#include "platform/d3d9/d3d9.h"

namespace testsupport {

// Fills the hooks for the test's device: the Direct3D object that `*d3d` holds (read at each call,
// so an object made again is the one seen) and the settings of a HAL device on adapter 0 with an
// X8R8G8B8 desktop.
void HookTestDeviceSettings(IDirect3D9* const* d3d);

}  // namespace testsupport
