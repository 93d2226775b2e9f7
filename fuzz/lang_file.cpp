// Language files: the UTF-16 text reader on its own, then the language parser with a script
// handler for the application texts.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>

#include "base/LUA_state.h"
#include "support/fuzz_env.h"
#include "app/resources/lang.h"
#include "platform/wtextfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = [] {
    fuzzenv::Enter();
    LUA_Open(0);
    lua_State* s = CurrentLuaState();
    luaL_dostring(s, "function uc_LangSet(key, text) return #key - 3 end");
    return s;
  }();
  (void)L;
  fuzzenv::WriteInput("fuzz.lng", data, size);
  {
    plat::WTextFile reader;
    if (reader.Open(u"fuzz.lng")) {
      WCHAR line[512];
      while (reader.ReadLine(line, 512)) {
      }
    }
  }
  LANG_SetLang(u"fuzz.lng");
  return 0;
}
