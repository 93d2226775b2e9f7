/*
 * Sets up a test's main directory and the fixture for tests that open engine Lua states in it.
 * Every state is closed after each test.
 */
#include "support/main_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <lua.hpp>

#include "base/LUA_state.h"
#include "base/s_file.h"

namespace testsupport {

void EnterMainDir(const TempDir& dir) {
  // The directory change must come first, because SYS_DirInitMain runs after it.
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  SYS_DirInitMain();
}

void KeepUserStoresIn(const TempDir& dir) {
  // Overwrite is set to 1, so a value that is already set is replaced.
  setenv("ENGINE_REGISTRY_DIR", (dir.Path() + "/registry").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir.Path() + "/userdata").c_str(), 1);
}

void MainDirTest::TearDown() { CloseAllLuaStates(); }

lua_State* MainDirTest::Open(BYTE debug) {
  EXPECT_TRUE(LUA_Open(debug));
  L = CurrentLuaState();
  return L;
}

double MainDirTest::Global(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  // lua_tonumber gives 0 for a value that is not a number.
  double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

}  // namespace testsupport
