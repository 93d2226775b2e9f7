/*
 * Brings the engine and a device up for each test, then gives tests a Lua state with _Gfx through
 * which they drive dialogs, read results back as text and feed window messages straight to the
 * dialog container. Script opens the state on first use, so SetUp's prelude run creates it.
 * Dialogs, cursor, focus and focus state all live in globals that outlive a test, which is why
 * TearDown resets them before closing Lua and shutting the framework down.
 */
#include "gui/gui_fixture.h"

#include <lua.hpp>

#include <cstdio>

#include "base/LUA_state.h"
#include "framework/dxut_engine.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/gs_dxdlg.h"
#include "platform/journal.h"
#include "support/engine_framework.h"
#include "support/journal_filter.h"
#include "app/script/LuaF_dlg.h"
#include "app/script/LuaF_gfx.h"
#include "app/shell/app_callbacks.h"
#include "platform/win32/windows_lite.h"

namespace guitest {

namespace {
// Script helpers: W turns ASCII into the UTF-16 byte strings GUI texts are; Calls records handler
// calls as text.
const char* kPrelude = R"(
function W(s) return (string.gsub(s, ".", "%0\0")) end
calls = {}
function OnGui(event, id, control)
  table.insert(calls, event .. ":" .. id .. ":" .. (control and "c" or "-"))
  return 1
end
)";
}  // namespace

void GuiTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(testsupport::StartEngineFramework(u"gui"));
  ASSERT_NO_FATAL_FAILURE(testsupport::CreateEngineDevice());
  // Clears the shared text buffer, so a test's first command without text reads back "not init"
  // whatever earlier tests left in it.
  SCR_Dlg_ResetText();
  plat::JournalClear();
  // The journal was just cleared, so a mark of 0 means every entry is counted.
  mark_ = 0;
  log_.Mark();
  Run(kPrelude);
}

void GuiTest::TearDown() {
  g_dlgContainer.RemoveAll();
  g_dlgContainer.CursorShow(false);
  g_dlgContainer.CursorSetPos(0, 0);
  g_dlgContainer.CursorButtons(0, 0);
  CDXUTDialog::ClearFocus();
  CloseAllLuaStates();
  DXUTShutdown();
  plat::JournalEnable(false);
}

lua_State* GuiTest::Script() {
  if (!CurrentLuaState()) {
    EXPECT_TRUE(LUA_Open(0));
    luaL_openlibs(CurrentLuaState());
    luaF_Gfx_Open(CurrentLuaState());
  }
  return CurrentLuaState();
}

void GuiTest::Run(const std::string& chunk) {
  lua_State* L = Script();
  // A failed chunk leaves its error message on the stack. It is reported and popped, and settop
  // then drops any results.
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1) << "\nin: " << chunk;
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
}

std::vector<std::string> GuiTest::Results(const std::string& chunk) {
  lua_State* L = Script();
  // The stack is emptied first, so only this chunk's returns are counted.
  lua_settop(L, 0);
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    std::string e = lua_tostring(L, -1);
    lua_settop(L, 0);
    return {"error: " + e};
  }
  std::vector<std::string> out;
  for (int i = 1; i <= lua_gettop(L); ++i) {
    switch (lua_type(L, i)) {
      case LUA_TNUMBER: {
        char b[64];
        // %.14g prints whole numbers without a fraction, so 30 becomes "30" and -1 becomes "-1".
        std::snprintf(b, sizeof b, "%.14g", lua_tonumber(L, i));
        out.push_back(b);
        break;
      }
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out.emplace_back(s, n);
        break;
      }
      // Light userdata comes out as "ud" or "ud:0". Booleans, tables and full userdata all fall to
      // "nil".
      case LUA_TLIGHTUSERDATA: out.push_back(lua_touserdata(L, i) ? "ud" : "ud:0"); break;
      default: out.push_back("nil"); break;
    }
  }
  lua_settop(L, 0);
  return out;
}

std::string GuiTest::One(const std::string& chunk) {
  auto r = Results(chunk);
  // A chunk returning nothing gives "<0 results>", which the tests compare against.
  if (r.size() != 1) return "<" + std::to_string(r.size()) + " results>";
  return r[0];
}

double GuiTest::Num(const std::string& expression) {
  const std::string r = One("return " + expression);
  char* end = nullptr;
  const double v = std::strtod(r.c_str(), &end);
  // Text that strtod cannot read at all, such as "nil" or "<0 results>", fails the test, and 0 is
  // returned.
  if (end == r.c_str()) ADD_FAILURE() << expression << " gave " << r;
  return v;
}

std::vector<std::string> GuiTest::Journal(std::initializer_list<const char*> prefixes) const {
  return testsupport::EntriesWith(plat::JournalEntries(), prefixes, mark_);
}

void GuiTest::Mark() { mark_ = plat::JournalEntries().size(); }

void GuiTest::Message(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  g_dlgContainer.MsgProc(DXUTGetHWND(), msg, wParam, lParam, &handled);
}

void GuiTest::Click(int x, int y) {
  // The move comes first, so the press lands on the control under the point.
  Message(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  Message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  Message(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void GuiTest::Frame() {
  plat::ClockAdvance(0.02);
  DXUTRenderFrame();
}

}  // namespace guitest
