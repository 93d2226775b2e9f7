// A test's own main directory: a fresh temporary folder made the current directory and the engine's
// main directory (as the engine takes the folder it starts in), and the fixture of the tests that
// run engine Lua states there.
#pragma once
#include <gtest/gtest.h>

#include "platform/win32/win_types.h"
#include "support/log_capture.h"

struct lua_State;

namespace testsupport {

// Makes `dir` the current directory and the engine's main directory. Fails the test (fatally, so
// call it through ASSERT_NO_FATAL_FAILURE) when the folder cannot be entered.
void EnterMainDir(const TempDir& dir);
// Keeps the registry store and the per-user data folder below `dir` ("registry", "userdata"), so
// that what a test writes there goes with the folder.
void KeepUserStoresIn(const TempDir& dir);

// Each test runs in its own process (one per test under ctest), in a temporary main directory, with
// what the engine prints captured; the Lua states it opened are closed after it.
class MainDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(EnterMainDir(dir)); }
  void TearDown() override;

  // Opens an engine state with this debug flag; it becomes the current state and L.
  lua_State* Open(BYTE debug = 0);
  // A global of the state as a number (0 when it is no number).
  static double Global(lua_State* L, const char* name);

  TempDir dir;
  LogCapture log;
  lua_State* L = nullptr;
};

}  // namespace testsupport
