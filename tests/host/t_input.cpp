// _T functions for input and HTTP: DirectInput devices and their events, raw-input mice and their
// packets, the registry values of device ownership, the raw-mouse records and the HTTP worker.
#include <lua.hpp>

#include <string>
#include <thread>

#include "base/LUA_args.h"
#include "base/s_registry.h"
#include "platform/dinput/dinput.h"
#include "platform/dxut/dxut.h"
#include "base/s_http.h"
#include "app/input/raw_mice.h"
#include "platform/text.h"
#include "platform/win32/rawinput.h"
#include "platform/win32/registry.h"
#include "platform/win32/winuser.h"

void InstallInputTestFunctions(lua_State* L);

namespace {

std::string Str(lua_State* L, int index) {
  const char* s = lua_tostring(L, index);
  return s ? s : "";
}

// DIDevice(type, name [, noPriority1 [, refuseNoWinKey [, instance GUID text]]]) -> device number (from 0).
int T_DIDevice(lua_State* L) {
  plat::dinput::DeviceConfig c;
  c.type = LUA_WordArg(L, 1);
  c.name = plat::Utf8ToUtf16(Str(L, 2));
  c.noPriority1 = lua_toboolean(L, 3) != 0;
  c.refuseNoWinKey = lua_toboolean(L, 4) != 0;
  if ((c.type & 0xFF) == DI8DEVTYPE_MOUSE) c.buttons = 3;
  if (lua_isstring(L, 5)) SYS_GuidFromString(plat::Utf8ToUtf16(Str(L, 5)).c_str(), &c.instance);
  lua_pushnumber(L, plat::dinput::AddDevice(c));
  return 1;
}

// DIInput(device, object, value) -> 1 when the device and object exist.
int T_DIInput(lua_State* L) {
  lua_pushnumber(L, plat::dinput::Input(LUA_IntArg(L, 1), Str(L, 2), LUA_IntArg(L, 3)) ? 1 : 0);
  return 1;
}

int T_DIDataResult(lua_State* L) {
  plat::dinput::SetDataResult(LUA_IntArg(L, 1), HRESULT(LUA_WordArg(L, 2)));
  return 0;
}

// DIConfigure(result, {[device] = user, ...}): what the next configure-devices dialog does.
int T_DIConfigure(lua_State* L) {
  plat::dinput::SetConfigureResult(HRESULT(LUA_WordArg(L, 1)));
  if (lua_istable(L, 2)) {
    lua_pushnil(L);
    while (lua_next(L, 2)) {
      plat::dinput::SetConfigureChoice(LUA_IntArg(L, -2), plat::Utf8ToUtf16(Str(L, -1)));
      lua_pop(L, 1);
    }
  }
  return 0;
}

int T_DIUser(lua_State* L) {
  lua_pushstring(L, plat::Utf16ToUtf8(plat::dinput::DeviceUser(LUA_IntArg(L, 1))).c_str());
  return 1;
}

int T_DILive(lua_State* L) {
  lua_pushnumber(L, plat::dinput::LiveObjects());
  return 1;
}

int T_WindowEnabled(lua_State* L) {
  lua_pushnumber(L, IsWindowEnabled(DXUTGetHWND()) ? 1 : 0);
  return 1;
}

// RawDevice(type, name) -> handle (a number).
int T_RawDevice(lua_State* L) {
  HANDLE h = plat::rawinput::AddDevice(LUA_WordArg(L, 1), Str(L, 2));
  lua_pushnumber(L, double(reinterpret_cast<uintptr_t>(h)));
  return 1;
}

// RawInput(handle, flags, buttonFlags, buttonData, x, y): a packet to the main window. The flags and
// the button data are the low 16 bits of their words (-120 is a wheel turned back); a handle that is
// no handle's number names none.
int T_RawInput(lua_State* L) {
  const double n = lua_tonumber(L, 1);
  HANDLE h = n >= 0 && n < 18446744073709551616.0 ? reinterpret_cast<HANDLE>(uintptr_t(n)) : nullptr;
  BOOL ok = plat::rawinput::Inject(DXUTGetHWND(), h, USHORT(LUA_WordArg(L, 2)), USHORT(LUA_WordArg(L, 3)),
                                   SHORT(LUA_WordArg(L, 4)), LUA_IntArg(L, 5), LUA_IntArg(L, 6));
  lua_pushnumber(L, ok ? 1 : 0);
  return 1;
}

int T_RawFail(lua_State* L) {
  plat::rawinput::FailStep(Str(L, 1), LUA_IntArg(L, 2));
  return 0;
}

int T_RawRegistered(lua_State* L) {
  lua_pushnumber(L, plat::rawinput::MiceRegistered() ? 1 : 0);
  return 1;
}

// RawRecord(i) -> x, y, wheel, absolute, virtual desktop, left, right, middle; nothing without one.
int T_RawRecord(lua_State* L) {
  const RAWMOUSE_RECORD_s* r = RawMouseRecord(LUA_IntArg(L, 1));
  if (!r) return 0;
  const int values[] = {r->x, r->y, r->wheel, r->absolute, r->virtual_desktop, r->buttons[0], r->buttons[1],
                        r->buttons[2]};
  for (int v : values) lua_pushnumber(L, v);
  return 8;
}

int T_RawRecordCount(lua_State* L) {
  lua_pushnumber(L, RawMiceRecordCount());
  return 1;
}

// RegGet(subKey, valueName) -> the REG_SZ text under HKEY_CURRENT_USER, or nil.
int T_RegGet(lua_State* L) {
  HKEY key = nullptr;
  const std::u16string sub = plat::Utf8ToUtf16(Str(L, 1)), name = plat::Utf8ToUtf16(Str(L, 2));
  if (RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  WCHAR value[512] = {};
  DWORD type = 0, size = sizeof value - sizeof(WCHAR);
  const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return 0;
  lua_pushstring(L, plat::Utf16ToUtf8(value).c_str());
  return 1;
}

// RegSet(subKey, valueName, text): a REG_SZ value under HKEY_CURRENT_USER.
int T_RegSet(lua_State* L) {
  HKEY key = nullptr;
  const std::u16string sub = plat::Utf8ToUtf16(Str(L, 1)), name = plat::Utf8ToUtf16(Str(L, 2)),
                       text = plat::Utf8ToUtf16(Str(L, 3));
  if (RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 DWORD((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return 0;
}

// Gives the HTTP worker the processor while a script waits for a job.
int T_Idle(lua_State*) {
  std::this_thread::yield();
  return 0;
}

int T_NetWorkerRunning(lua_State* L) {
  lua_pushnumber(L, SYS_HttpWorkerRunning() ? 1 : 0);
  return 1;
}

const luaL_Reg kInputFunctions[] = {
    {"DIDevice", T_DIDevice},       {"DIInput", T_DIInput},       {"DIDataResult", T_DIDataResult},
    {"DIConfigure", T_DIConfigure}, {"DIUser", T_DIUser},         {"DILive", T_DILive},
    {"WindowEnabled", T_WindowEnabled}, {"RawDevice", T_RawDevice}, {"RawInput", T_RawInput},
    {"RawFail", T_RawFail},         {"RawRegistered", T_RawRegistered}, {"RawRecord", T_RawRecord},
    {"RawRecordCount", T_RawRecordCount}, {"RegGet", T_RegGet}, {"RegSet", T_RegSet},
    {"Idle", T_Idle},               {"NetWorkerRunning", T_NetWorkerRunning},
    {nullptr, nullptr},
};

}  // namespace

void InstallInputTestFunctions(lua_State* L) {
  luaL_register(L, "_T", kInputFunctions);
  lua_pop(L, 1);
}
