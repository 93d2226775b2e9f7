/*
 * Brings the engine's framework up in-process the way start-up does: a manual clock, a fresh
 * Direct3D configuration, the journal, the engine callbacks, then init and the window. A device is
 * created afterwards with the engine's own acceptability and settings hooks.
 */
#include "support/engine_framework.h"

#include <gtest/gtest.h>

#include "framework/dxut_engine.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "platform/journal.h"
#include "app/shell/app_callbacks.h"

namespace testsupport {

void StartEngineFramework(const WCHAR* title) {
  plat::ClockSetManual(true, 5.0);
  plat::d3d::ResetConfiguration();
  plat::JournalEnable(true);
  RegisterFrameworkCallbacks();
  // ASSERT_EQ returns from this function on failure, so no window is made when init fails.
  ASSERT_EQ(DXUTInit(false, true, false), S_OK);
  ASSERT_EQ(DXUTCreateWindow(title), S_OK);
}

void CreateEngineDevice(UINT width, UINT height) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, width, height, IsDeviceAcceptable, ModifyDeviceSettings),
            S_OK);
}

}  // namespace testsupport
