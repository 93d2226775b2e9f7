/*
 * Binds the _Inp functions to the input object g_input and the hardware settings g_hdw_set.
 * CheckDevices publishes device counts through the global uc_inp_init, SetActiveDevice stores the
 * chosen start device, and Start reads that device to pick the input mode. The player and slot
 * readers check their indices first and answer 0 or -1 with a log line rather than read outside
 * the arrays. Repeat and sensitivity values are range-checked before they are narrowed to float.
 */
#include "app/script/LuaF_inp.h"

#include <lua.hpp>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/LUA_tablereader.h"
#include "base/dbg_console.h"
#include "platform/dxut/dxut.h"
#include "gfx/g_hdwset.h"
#include "app/input/Input_dx.h"
#include "app/input/key_state.h"

namespace {

// Sensitivities scale key and mouse values into the players' slots: any real device's scale lies far
// inside this, and the slots stay finite floats.
constexpr double kSensitivityLimit = 1e6;

// A stored float from a script: false, with a log line, for a value that is not a finite number
// within +-limit.
bool StoredFloat(double v, double limit, const char* what, float* out) {
  // With limit FLT_MAX, the narrowing below can never produce an infinity. NaN fails the isfinite
  // test and is refused.
  if (!std::isfinite(v) || std::fabs(v) > limit) {
    S_ConsolePrintfE("_Inp.%s: %g refused (a number within +-%g)\n", what, v, limit);
    return false;
  }
  *out = float(v);
  return true;
}

bool ValidPlayer(int player, const char* function) {
  if (player >= 0 && player < APP_PLAYERS) return true;
  S_ConsolePrintfE("_Inp.%s: no player %d (players are 0 to 3)\n", function, player);
  return false;
}

bool ValidSlot(int slot, const char* function) {
  if (slot >= 0 && slot < APP_PLAYER_SLOTS) return true;
  S_ConsolePrintfE("_Inp.%s: no slot %d (slots are 0 to 22)\n", function, slot);
  return false;
}

int luaF_Inp_CheckDevices(lua_State* L) {
  g_input.CheckDevices();
  lua_newtable(L);
  // The counts are set as fields of a new table that becomes the global uc_inp_init. Nothing is
  // returned to the caller.
  LUA_SetFieldInt(L, "di_devices", g_input.di_device_count);
  LUA_SetFieldInt(L, "rawi_devices", g_input.raw_mouse_count);
  LUA_SetFieldInt(L, "start_device", g_hdw_set.start_device);
  lua_setglobal(L, "uc_inp_init");
  return 0;
}

int luaF_Inp_SetActiveDevice(lua_State* L) {
  LUA_CTableReader r;
  r.Init(L, 1, lua_gettop(L));
  if (r.Begin() != 0) return 0;
  while (r.NextKey(0) == 1) {
    if (!std::strcmp(r.Key(), "start_device")) {
      // Stored with the settings: a value that is no whole-number range is refused, not stored.
      const double d = r.PopNumber();
      // A number that does not fit an int is logged and leaves the stored device unchanged.
      if (LUA_NumberFitsInt(d)) g_hdw_set.start_device = int(d);
      else S_ConsolePrintfE("_Inp.SetActiveDevice: start_device %g refused\n", d);
    } else if (!std::strcmp(r.Key(), "di_devices") || !std::strcmp(r.Key(), "rawi_devices")) {
      // The two counts are consumed and dropped. CheckDevices is their only source.
      r.PopNumber();
    } else {
      r.Skip();
    }
  }
  return 0;
}

int luaF_Inp_Start(lua_State*) {
  g_input.ClearMouse();
  const int d = g_hdw_set.start_device;
  bool standard = false, raw = false, di = false;
  // For example, d = 1 without a DirectInput object but with raw mice falls through to raw. An
  // unknown d such as 3, with DirectInput created, leaves all three modes false.
  if (d == 0) standard = true;
  else if (d == 1 && g_input.di_created) di = true;
  else if (g_input.raw_mice_present && (d == 2 || !g_input.di_created)) raw = true;
  g_input.Start(standard, raw, di);
  return 0;
}

int luaF_Inp_DestroyDev(lua_State*) {
  KeyTableClear();
  S_ConsolePrintfI("INPUT Lost device\n");
  // Devices are dropped only when there are objects to drop. The key table is cleared either way.
  if (g_input.di_objects_exist) g_input.DropDevices();
  return 0;
}

int luaF_Inp_DI_Dialog(lua_State*) {
  // The dialog needs a window, so without one the call does nothing.
  if (DXUTGetHWND()) g_input.ConfigureDevices();
  return 0;
}

int luaF_Inp_IsKeyDown(lua_State* L) {
  // Only the low byte is kept: 0x141 becomes 0x41.
  const BYTE vk = BYTE(unsigned(LUA_IntArg(L, 1)) & 0xFF);
  return LUA_PushNumber(L, DXUTIsKeyDown(vk) ? 1 : 0);
}

int luaF_Inp_IsKeyDownNow(lua_State* L) {
  const int code = LUA_IntArg(L, 1);
  // Only the entries this turn filled: an empty entry is no key 0.
  const int count = KeyQueueCount();
  // At most KEY_QUEUE_SIZE - 1 entries are scanned, even when the count is higher.
  const int n = count < KEY_QUEUE_SIZE - 1 ? count : KEY_QUEUE_SIZE - 1;
  for (int i = 0; i < n; ++i)
    if (int(KeyQueueEntry(i)) == code) return LUA_PushNumber(L, 1);
  return LUA_PushNumber(L, 0);
}

int luaF_Inp_Map_State(lua_State* L) {
  const int player = LUA_IntArg(L, 1), slot = LUA_IntArg(L, 2);
  if (!ValidPlayer(player, "Map_State") || !ValidSlot(slot, "Map_State")) return LUA_PushNumber(L, 0);
  return LUA_PushNumber(L, g_input.players[player].slot[slot]);
}

int luaF_Inp_Map_Pressed(lua_State* L) {
  const int player = LUA_IntArg(L, 1), slot = LUA_IntArg(L, 2);
  if (!ValidPlayer(player, "Map_Pressed") || !ValidSlot(slot, "Map_Pressed")) return LUA_PushNumber(L, 0);
  return LUA_PushNumber(L, g_input.hold[player][slot]);
}

int luaF_Inp_Map_PressedAll(lua_State* L) {
  int count = LUA_IntArg(L, 1);
  const int slot = LUA_IntArg(L, 2);
  if (!ValidSlot(slot, "Map_PressedAll")) return LUA_PushNumber(L, 0);
  // Capped at APP_PLAYERS. A count of zero or below scans no player and answers 0.
  if (count > APP_PLAYERS) count = APP_PLAYERS;
  for (int p = 0; p < count; ++p)
    if (g_input.hold[p][slot] != 0.0f) return LUA_PushNumber(L, g_input.hold[p][slot]);
  return LUA_PushNumber(L, 0);
}

int luaF_Inp_Map_AnyPressed(lua_State* L) {
  const int player = LUA_IntArg(L, 1);
  if (!ValidPlayer(player, "Map_AnyPressed")) return LUA_PushNumber(L, -1);
  for (int s = 0; s < APP_PLAYER_SLOTS; ++s)
    if (g_input.hold[player][s] == 1.0f) return LUA_PushNumber(L, s);
  return LUA_PushNumber(L, -1);
}

int luaF_Inp_Dev_Sensitivity(lua_State* L) {
  LUA_CTableReader r;
  r.Init(L, 1, lua_gettop(L));
  if (r.Begin() != 0) return 0;
  for (;;) {
    const int step = r.NextKey(1);
    if (step != 1) {
      // A step of -1 skips the current value before leaving. Any step other than 1 ends the loop.
      if (step == -1) r.Skip();
      break;
    }
    if (!std::strcmp(r.Key(), "key_repeat_long")) {
      StoredFloat(r.PopNumber(), FLT_MAX, "Dev_Sensitivity key_repeat_long", &g_input.key_repeat_long);
    } else if (!std::strcmp(r.Key(), "key_repeat_short")) {
      StoredFloat(r.PopNumber(), FLT_MAX, "Dev_Sensitivity key_repeat_short", &g_input.key_repeat_short);
    } else if (!std::strcmp(r.Key(), "dev_sensitivity") && r.ValueType() == LUA_TTABLE) {
      r.Enter();
      double num = 0, sens = 0;
      while (r.NextKey(1) == 1) {
        if (!std::strcmp(r.Key(), "num")) num = r.PopNumber();
        else if (!std::strcmp(r.Key(), "sens")) sens = r.PopNumber();
        else r.Skip();
      }
      r.End(false);
      // num and sens default to 0 when absent. A missing num becomes device 0 and is refused
      // below.
      const int device = LUA_NumberToInt(num);
      if (device >= 1 && device <= 4)
        StoredFloat(sens * 0.4, kSensitivityLimit, "Dev_Sensitivity sens x 0.4", &g_input.sensitivity[device - 1]);
      else
        S_ConsolePrintfE("_Inp.Dev_Sensitivity: no device %d (devices are 1 to 4)\n", device);
    } else {
      // This branch also takes a dev_sensitivity value that is not a table.
      r.Skip();
    }
  }
  return 0;
}

int luaF_Inp_MenuOn(lua_State*) {
  g_input.menu_mode = 1;
  return 0;
}

int luaF_Inp_MenuOff(lua_State*) {
  g_input.menu_mode = 0;
  return 0;
}

int luaF_Inp_SetPlayers(lua_State* L) {
  int n = LUA_IntArg(L, 1);
  // Zero is read as one player. A negative count or one above max_players becomes max_players, and
  // the result is then capped at APP_PLAYERS and raised to at least 1. For example, 9 with
  // max_players 2 gives 2.
  if (n == 0) n = 1;
  if (n < 0 || n > g_input.max_players) n = g_input.max_players;
  if (n > APP_PLAYERS) n = APP_PLAYERS;
  if (n < 1) n = 1;
  g_input.player_count = n;
  return 0;
}

int luaF_Inp_GetMaxPlayers(lua_State* L) { return LUA_PushNumber(L, g_input.max_players); }

const luaL_Reg kInpFunctions[] = {
    {"CheckDevices", luaF_Inp_CheckDevices},   {"SetActiveDevice", luaF_Inp_SetActiveDevice},
    {"Start", luaF_Inp_Start},                 {"DestroyDev", luaF_Inp_DestroyDev},
    {"DI_Dialog", luaF_Inp_DI_Dialog},         {"IsKeyDown", luaF_Inp_IsKeyDown},
    {"IsKeyDownNow", luaF_Inp_IsKeyDownNow},   {"Map_State", luaF_Inp_Map_State},
    {"Map_Pressed", luaF_Inp_Map_Pressed},     {"Map_PressedAll", luaF_Inp_Map_PressedAll},
    {"Map_AnyPressed", luaF_Inp_Map_AnyPressed}, {"Dev_Sensitivity", luaF_Inp_Dev_Sensitivity},
    {"MenuOn", luaF_Inp_MenuOn},               {"MenuOff", luaF_Inp_MenuOff},
    {"SetPlayers", luaF_Inp_SetPlayers},       {"GetMaxPlayers", luaF_Inp_GetMaxPlayers},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Inp_Open(lua_State* L) {
  // luaL_register leaves the library table on the stack, so it is popped to keep the stack
  // balanced.
  luaL_register(L, "_Inp", kInpFunctions);
  lua_pop(L, 1);
}
