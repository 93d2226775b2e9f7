// The framework brought up as the engine's start-up does it, for tests that drive it without a
// script: the engine's callbacks registered, its window, and a device the engine's acceptability
// check and settings hook agree to (as _App.DXUTCreateDevice makes it).
#pragma once
#include "platform/win32/win_types.h"

namespace testsupport {

// A manual clock at 5 s, the Direct3D stand-in configured afresh, the journal on, the engine's
// framework callbacks registered, the framework started and its window made with this title.
// Fatal failures: call inside ASSERT_NO_FATAL_FAILURE.
void StartEngineFramework(const WCHAR* title);
// A windowed device of this size on the default adapter, through the engine's IsDeviceAcceptable
// and ModifyDeviceSettings.
void CreateEngineDevice(UINT width = 640, UINT height = 480);

}  // namespace testsupport
