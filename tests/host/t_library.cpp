// _T: what an end-to-end script needs to drive the engine from inside: inject time, window messages
// and device events, and read the journal.
#include "host/t_library.h"

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "base/LUA_args.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/journal.h"
#include "base/s_random.h"
#include "app/shell/app_callbacks.h"
#include "app/resources/lang.h"
#include "app/script/LuaF_rescalls.h"
#include "base/message_table.h"
#include "app/shell/app_main.h"
#include "platform/dxut/dxut_state.h"
#include "framework/dxut_engine.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

int T_Journal(lua_State* L) {
  auto entries = plat::JournalEntries();
  lua_newtable(L);
  for (size_t i = 0; i < entries.size(); ++i) {
    lua_pushnumber(L, static_cast<double>(i + 1));
    lua_pushstring(L, entries[i].c_str());
    lua_settable(L, -3);
  }
  return 1;
}

int T_Mark(lua_State* L) {
  const char* text = lua_tostring(L, 1);
  plat::Journal("script:%s", text ? text : "");
  return 0;
}

int T_Advance(lua_State* L) {
  plat::ClockAdvance(lua_tonumber(L, 1));
  return 0;
}

int T_Now(lua_State* L) {
  lua_pushnumber(L, plat::ClockNow());
  return 1;
}

// The random ring as the turn left it: its write index, and the value at the index given (0 to 2047).
int T_Ring(lua_State* L) {
  RandomRingSettle();  // the ring as a reader sees it
  lua_pushnumber(L, SYS_RandomRing.writeIndex);
  const int i = LUA_IntArg(L, 1);
  lua_pushnumber(L, i >= 0 && i < SYS_RANDOM_RING_SIZE ? SYS_RandomRing.values[i] : -1.0);
  return 2;
}

// Sets the frame time the turn reads, standing in for the frame-move callback.
int T_SetFrameTime(lua_State* L) {
  g_frame_time = LUA_FloatArg(L, 1);
  return 0;
}

// Post(message, wParam, lParam): each a 32-bit word, as MAKEWPARAM and MAKELPARAM make them (a wheel
// turned back is -120 * 65536).
int T_Post(lua_State* L) {
  HWND wnd = DXUTGetHWND();
  BOOL ok = PostMessageW(wnd, LUA_WordArg(L, 1), WPARAM(LUA_WordArg(L, 2)), LPARAM(LUA_WordArg(L, 3)));
  lua_pushnumber(L, ok ? 1 : 0);
  return 1;
}

int T_Close(lua_State* L) {
  lua_pushnumber(L, PostMessageW(DXUTGetHWND(), WM_CLOSE, 0, 0) ? 1 : 0);
  return 1;
}

int T_Activate(lua_State* L) {
  lua_pushnumber(L, PostMessageW(DXUTGetHWND(), WM_ACTIVATEAPP, lua_tonumber(L, 1) != 0 ? 1 : 0, 0) ? 1 : 0);
  return 1;
}

// Creates the main window through the engine's window creation (the script library _App does this
// in a full game).
int T_CreateWindow(lua_State* L) {
  const char* title = lua_tostring(L, 1);
  std::u16string w = plat::Utf8ToUtf16(title ? title : "test");
  lua_pushnumber(L, SUCCEEDED(DXUTCreateWindow(w.c_str(), nullptr, nullptr, nullptr, 0, 0)) ? 1 : 0);
  return 1;
}

int T_WindowExists(lua_State* L) {
  lua_pushnumber(L, DXUTGetHWND() && IsWindow(DXUTGetHWND()) ? 1 : 0);
  return 1;
}

// Loads a language file as the script library _Sys does (its SetLang results: 1, name, extension).
int T_SetLang(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  std::u16string w = plat::Utf8ToUtf16(name ? name : "");
  return SCR_Sys_PushSetLang(L, w.c_str());
}

// A text of the message table, as UTF-8.
int T_Message(lua_State* L) {
  lua_pushstring(L, plat::Utf16ToUtf8(GetMessageTable().Get(LUA_IntArg(L, 1))).c_str());
  return 1;
}

int T_ExitRequested(lua_State* L) {
  lua_pushnumber(L, IsExitRequested() ? 1 : 0);
  return 1;
}

// Creates the device through the framework with the engine's acceptability and settings hooks, as
// _App.DXUTCreateDevice does: 1 on success, -1 on failure.
int T_CreateDevice(lua_State* L) {
  HRESULT hr = DXUTCreateDevice(D3DADAPTER_DEFAULT, lua_tonumber(L, 1) != 0, LUA_IntArg(L, 2), LUA_IntArg(L, 3),
                                IsDeviceAcceptable, ModifyDeviceSettings);
  lua_pushnumber(L, SUCCEEDED(hr) ? 1 : -1);
  return 1;
}

// The device goes lost: presents fail and it cannot be reset until _T.DeviceResettable().
int T_LoseDevice(lua_State*) {
  if (IDirect3DDevice9* device = DXUTGetD3DDevice()) plat::d3d::LoseDevice(device);
  return 0;
}

int T_DeviceResettable(lua_State*) {
  if (IDirect3DDevice9* device = DXUTGetD3DDevice()) plat::d3d::MakeDeviceResettable(device);
  return 0;
}

// Results are 32-bit words: 0x8876086C and -2005530516 are the same result.
// The next device Reset (or Present) returns this result (a number such as 0x8876086C).
int T_ResetResult(lua_State* L) {
  plat::d3d::ForceResult("Reset", HRESULT(LUA_WordArg(L, 1)), 1);
  return 0;
}

// The next `count` (default 1; negative: every) calls of a Direct3D or D3DX method return this result
// (_T.Force('D3DXCreateFont', 0x8007000E)); method names as plat::d3d::ForceResult takes them.
int T_Force(lua_State* L) {
  const char* method = lua_tostring(L, 1);
  plat::d3d::ForceResult(method ? method : "", HRESULT(LUA_WordArg(L, 2)), lua_isnumber(L, 3) ? LUA_IntArg(L, 3) : 1);
  return 0;
}

int T_PresentResult(lua_State* L) {
  plat::d3d::ForceResult("Present", HRESULT(LUA_WordArg(L, 1)), 1);
  return 0;
}

// Posts a key press (down 1) or release (down 0) to the main window.
int T_Key(lua_State* L) {
  BOOL ok = plat::PostKey(DXUTGetHWND(), LUA_WordArg(L, 1), lua_tonumber(L, 2) != 0);
  lua_pushnumber(L, ok ? 1 : 0);
  return 1;
}

// Moves the mouse to a client position of the main window.
int T_MouseMove(lua_State* L) {
  BOOL ok = plat::PostMouse(DXUTGetHWND(), WM_MOUSEMOVE, LUA_IntArg(L, 1), LUA_IntArg(L, 2));
  lua_pushnumber(L, ok ? 1 : 0);
  return 1;
}

// The framework's main-loop start; its result code as an unsigned number (0 on success).
int T_MainLoopStart(lua_State* L) {
  lua_pushnumber(L, double(DWORD(DXUTMainLoopStart())));
  return 1;
}

// The capability profile of every adapter: "modern", "sm2" or "fixed" (plat::d3d::Profile); call it
// before the device is created. 1 when the name is known, else 0 and nothing changes.
int T_Profile(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  const std::string n = name ? name : "";
  int known = 1;
  if (n == "modern") {
    plat::d3d::SetProfile(plat::d3d::Profile::Modern());
  } else if (n == "sm2") {
    plat::d3d::SetProfile(plat::d3d::Profile::ShaderModel2());
  } else if (n == "fixed") {
    plat::d3d::SetProfile(plat::d3d::Profile::FixedFunction());
  } else {
    known = 0;
  }
  lua_pushnumber(L, known);
  return 1;
}

// The desktop of the machine, w x h, as both the window system and Direct3D's adapter 0 see it, with
// the standard display modes up to that size; call it before anything of Direct3D exists. A side
// below 0 is 0.
int T_Desktop(lua_State* L) {
  const UINT w = UINT(std::max(0, LUA_IntArg(L, 1))), h = UINT(std::max(0, LUA_IntArg(L, 2)));
  std::vector<plat::d3d::Adapter> adapters = plat::d3d::Adapters();
  if (!adapters.empty()) {
    adapters[0].desktop.Width = w;
    adapters[0].desktop.Height = h;
    adapters[0].modes = plat::d3d::StandardModes(w, h);
    plat::d3d::SetAdapters(adapters);
  }
  plat::SetDesktopSize(int(w), int(h));
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"Journal", T_Journal},   {"Mark", T_Mark},       {"Advance", T_Advance},
    {"Now", T_Now},           {"SetFrameTime", T_SetFrameTime},
    {"Post", T_Post},         {"Close", T_Close},     {"Activate", T_Activate},
    {"ExitRequested", T_ExitRequested}, {"CreateWindow", T_CreateWindow},
    {"WindowExists", T_WindowExists}, {"SetLang", T_SetLang}, {"Message", T_Message},
    {"CreateDevice", T_CreateDevice}, {"LoseDevice", T_LoseDevice},
    {"DeviceResettable", T_DeviceResettable}, {"ResetResult", T_ResetResult},
    {"PresentResult", T_PresentResult}, {"Force", T_Force}, {"Key", T_Key},
    {"MouseMove", T_MouseMove}, {"MainLoopStart", T_MainLoopStart},
    {"Profile", T_Profile},   {"Desktop", T_Desktop},
    {"Ring", T_Ring},
    {nullptr, nullptr},
};

}  // namespace

void InstallInputTestFunctions(lua_State* L);  // t_input.cpp
void InstallMemoryTestFunctions(lua_State* L);  // t_memory.cpp

void LUA_OpenT(lua_State* L) {
  luaL_register(L, "_T", kFunctions);
  lua_pop(L, 1);
  InstallInputTestFunctions(L);
  InstallMemoryTestFunctions(L);
}
