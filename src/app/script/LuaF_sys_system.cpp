// The system functions of _Sys. Each reads its arguments by position and never raises a script
// error; arguments a function cannot use are refused with a log line.
#include "app/script/LuaF_sys_system.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/LUA_tablereader.h"
#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "platform/clock.h"
#include "platform/dxut/dxut.h"
#include "framework/dxut_engine.h"
#include "base/engine_host.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_interpolator.h"
#include "sound/snd_main.h"
#include "app/input/Input_dx.h"
#include "app/state/app_state.h"
#include "platform/text.h"
#include "platform/win32/shell.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winuser.h"

// SetInitParticleSize writes the particle sizes. ClipCursor writes the clip state, and
// SCR_Sys_ClipCursorWrap reads it back.
sys_particle_sizes_s g_sys_particle_sizes;
sys_cursor_clip_s g_sys_cursor_clip;

namespace {

// Counts code units up to the first zero but never past max, so a fixed buffer without a
// terminator is read only to its end.
size_t Utf16Length(const WCHAR* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

// ---- clock, command line, desktop, language -----------------------------------------------------

int luaF_Sys_GetFrameTime(lua_State* L) {
  lua_pushnumber(L, g_frame_time);
  return 1;
}

int luaF_Sys_GetGlobalTime(lua_State* L) {
  lua_pushnumber(L, g_global_time);
  return 1;
}

int luaF_Sys_GetCurrentTimeString(lua_State* L) {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  char text[64];
  // Month, day, hour, minute and second with no year, ending in an underscore. 3 February at
  // 14:05:09 gives "02-03_14-05-09_".
  std::snprintf(text, sizeof text, "%02d-%02d_%02d-%02d-%02d_", st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  lua_pushstring(L, text);
  return 1;
}

int luaF_Sys_GetCommandLine(lua_State* L) {
  const WCHAR* line = GetCommandLineW();
  // The line is pushed as UTF-16 bytes, and a null line gives the empty string.
  LUA_PushUtf16(L, line ? line : u"", line ? Utf16Length(line, SIZE_MAX) : 0);
  return 1;
}

int luaF_Sys_GetDesktopSize(lua_State* L) {
  RECT r{0, 0, 1, 1};
  HWND desktop = GetDesktopWindow();
  // A missing desktop window or an unreadable rectangle falls back to 1 x 1. The right and bottom
  // edges are pushed as the two results.
  if (!desktop || !GetWindowRect(desktop, &r)) r = RECT{0, 0, 1, 1};
  lua_pushnumber(L, r.right);
  lua_pushnumber(L, r.bottom);
  return 2;
}

int luaF_Sys_GetLang(lua_State* L) {
  // The low word of the layout handle is the language identifier. Its low 10 bits are the primary
  // language and the upper 6 bits the sublanguage.
  const auto lang = static_cast<WORD>(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)) & 0xFFFF);
  lua_pushnumber(L, lang & 0x3FF);
  lua_pushnumber(L, lang >> 10);
  return 2;
}

// ---- sound settings and device ------------------------------------------------------------------

int luaF_Sys_GetSndInit(lua_State* L) {
  // The results are stored in the global uc_snd_init rather than returned. Device names go under
  // dev0, dev1 and so on as raw UTF-16 bytes.
  lua_newtable(L);
  LUA_SetFieldFloat(L, "fx_vol", g_hdw_set.fx_vol);
  LUA_SetFieldFloat(L, "fx", g_hdw_set.fx);
  LUA_SetFieldFloat(L, "music_vol", g_hdw_set.music_vol);
  LUA_SetFieldFloat(L, "music", g_hdw_set.music);
  LUA_SetFieldInt(L, "device", g_hdw_set.device);
  // Clamping the count keeps a bad count from reading past the device name array. Each name is
  // likewise bounded by its own array size.
  const int count = std::clamp(g_snd.m_deviceCount, 0, SND_MAX_DEVICES);
  for (int i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "dev%d", i);
    const WCHAR* name = g_snd.m_deviceNames[i];
    const size_t n = Utf16Length(name, sizeof g_snd.m_deviceNames[i] / sizeof(WCHAR));
    LUA_SetFieldLString(L, key, reinterpret_cast<const char*>(name), n * sizeof(WCHAR));
  }
  lua_setglobal(L, "uc_snd_init");
  return 0;
}

// The settings are stored in "hdw3.set" and read back at the next start, so nothing is stored
// that a later run could not use: a volume is held in 0..100, and a NaN or infinite value, a
// negative switch or a device number outside the list is refused with a log line (the field
// keeps its value).
void StoreSndVolume(const char* key, double v, float* field) {
  if (!std::isfinite(v)) {
    S_ConsolePrintfE("_Sys.SetSndInit: %s = %g refused\n", key, v);
    return;
  }
  // 150 is stored as 100 with a log line, and -5 as 0. NaN returned above and left the field
  // unchanged.
  const double c = std::clamp(v, 0.0, 100.0);
  if (c != v) S_ConsolePrintfE("_Sys.SetSndInit: %s = %g out of range 0..100, %g stored\n", key, v, c);
  *field = float(c);
}

// A switch is on when it is not 0: values above 1 are kept as 1.
void StoreSndSwitch(const char* key, double v, float* field) {
  if (!std::isfinite(v) || v < 0.0) {
    S_ConsolePrintfE("_Sys.SetSndInit: %s = %g refused\n", key, v);
    return;
  }
  // 3 is stored as 1 with a log line, while 0.5 is kept as 0.5. -1 and NaN were refused above.
  if (v > 1.0) S_ConsolePrintfE("_Sys.SetSndInit: %s = %g out of range 0..1, 1 stored\n", key, v);
  *field = float(std::min(v, 1.0));
}

// Compilation fails if the settings file and the sound code allow different device counts.
static_assert(HDW_SET_SOUND_DEVICES == SND_MAX_DEVICES, "the settings file checks the device as the setter does");

void StoreSndDevice(double v) {
  // 0 is the default device, 1..SND_MAX_DEVICES the enumerated ones.
  if (!(v >= 0.0 && v < double(SND_MAX_DEVICES + 1))) {
    S_ConsolePrintfE("_Sys.SetSndInit: device = %g refused\n", v);
    return;
  }
  g_hdw_set.device = LUA_NumberToInt(v);
}

// The sound fields of the settings record from the table at argument 1.
void ReadSndTable(lua_State* L) {
  const int top = lua_gettop(L);
  LUA_CTableReader r;
  r.Init(L, 1, top);
  if (r.Begin() == 0) {
    while (r.NextKey(0) == 1) {
      const char* key = r.Key();
      if (!std::strcmp(key, "fx_vol")) StoreSndVolume(key, r.PopNumber(), &g_hdw_set.fx_vol);
      else if (!std::strcmp(key, "fx")) StoreSndSwitch(key, r.PopNumber(), &g_hdw_set.fx);
      else if (!std::strcmp(key, "music_vol")) StoreSndVolume(key, r.PopNumber(), &g_hdw_set.music_vol);
      else if (!std::strcmp(key, "music")) StoreSndSwitch(key, r.PopNumber(), &g_hdw_set.music);
      else if (!std::strcmp(key, "device")) StoreSndDevice(r.PopNumber());
      else r.Skip();
    }
  }
  // Restores the saved height, dropping anything the reader left pushed.
  lua_settop(L, top);
}

int luaF_Sys_SetSndInit(lua_State* L) {
  // An argument that is not a table is ignored without a log line.
  if (lua_istable(L, 1)) ReadSndTable(L);
  return 0;
}

int luaF_Sys_CreateSndDevice(lua_State* L) {
  if (!lua_istable(L, 1)) return 0;
  // The table is stored first, so the device and the volumes use the values just checked. Refused
  // fields keep the values they had before.
  ReadSndTable(L);
  g_snd.CreateDevice(g_main_hwnd, g_hdw_set.device);
  g_snd.SetGlobalVolume(g_hdw_set.fx_vol, g_hdw_set.music_vol);
  return 0;
}

int luaF_Sys_SetInitParticleSize(lua_State* L) {
  const int systems = LUA_IntArg(L, 1), particles = LUA_IntArg(L, 2);
  // The pool is reserved whole at the next device creation: sizes beyond the bounds are refused
  // before they can ask for more memory than a game ever needs.
  if (systems < 0 || particles < 0 || systems > PRT_MAX_SYSTEMS || particles > PRT_MAX_PARTICLES ||
      int64_t(systems) * particles > PRT_MAX_POOL_PARTICLES) {
    S_ConsolePrintfE("_Sys.SetInitParticleSize: %d systems of %d particles refused\n", systems, particles);
    return 0;
  }
  g_sys_particle_sizes.systems = systems;
  g_sys_particle_sizes.particles = particles;
  return 0;
}

// ---- cursor -------------------------------------------------------------------------------------

int luaF_Sys_ShowCursor(lua_State* L) {
  const bool show = LUA_IntArg(L, 1) != 0;
  // The flag records the request. Windows ShowCursor adjusts a display counter rather than setting
  // a state, so repeated calls stack.
  g_cursor_visible = show ? 1 : 0;
  ShowCursor(show ? TRUE : FALSE);
  return 0;
}

int luaF_Sys_SetCursorPos(lua_State* L) {
  SetCursorPos(LUA_IntArg(L, 1), LUA_IntArg(L, 2));
  return 0;
}

int luaF_Sys_ClipCursor(lua_State* L) {
  HWND main = DXUTGetHWND();
  RECT client{}, window{};
  // Clipping needs a nonzero argument, windowed mode, a window and both rectangles. Any failure
  // falls to the unclip path, which also moves the cursor to (300, 300).
  if (LUA_IntArg(L, 1) != 0 && DXUTIsWindowed() && main && GetClientRect(main, &client) &&
      GetWindowRect(main, &window)) {
    g_sys_cursor_clip.clip = 1;
    const LONG width = client.right - client.left, height = client.bottom - client.top;
    // The window origin plus the client size, inset by 50 on each side. A window at (100, 100)
    // with an 800 x 600 client gives {150, 150, 850, 650}.
    g_sys_cursor_clip.wrap =
        RECT{window.left + 50, window.top + 50, window.left + width - 50, window.top + height - 50};
    ClipCursor(&window);
    return 0;
  }
  ClipCursor(nullptr);
  g_sys_cursor_clip.clip = 0;
  SetCursorPos(300, 300);
  return 0;
}

// ---- window -------------------------------------------------------------------------------------

// A window position or size argument held inside what window messages carry (16 bits), with a log
// line when it was not.
int WindowArg(lua_State* L, int i, int lo, int hi, const char* fn, const char* what) {
  const int v = LUA_IntArg(L, i);
  // x = 40000 comes back as 32767 with a log line, and a negative width as 0.
  if (v >= lo && v <= hi) return v;
  const int held = std::clamp(v, lo, hi);
  S_ConsolePrintfE("_Sys.%s: %s %d is clamped to %d\n", fn, what, v, held);
  return held;
}

int luaF_Sys_WindowMaxiRestore(lua_State* L) {
  const int mode = LUA_IntArg(L, 1);
  HWND main = DXUTGetHWND();
  // Only mode 0, which sends SIZE_MAXIMIZED, and mode 1, which sends SIZE_RESTORED, act, and only
  // with a window. Any other mode does nothing.
  if ((mode != 0 && mode != 1) || !main) return 0;
  const char* fn = "WindowMaxiRestore";
  const int x = WindowArg(L, 2, SHRT_MIN, SHRT_MAX, fn, "x"), y = WindowArg(L, 3, SHRT_MIN, SHRT_MAX, fn, "y");
  const int width = WindowArg(L, 4, 0, SHRT_MAX, fn, "width"), height = WindowArg(L, 5, 0, SHRT_MAX, fn, "height");
  SetWindowPos(main, HWND_NOTOPMOST, x, y, width, height, 0);
  const WPARAM kind = mode == 0 ? SIZE_MAXIMIZED : SIZE_RESTORED;
  SendMessageW(main, WM_SIZE, kind, LPARAM(kind));
  return 0;
}

int luaF_Sys_WindowFullScreenRestore(lua_State* L) {
  const int mode = LUA_IntArg(L, 1);
  DXUTDeviceSettings s{};
  // Presentation does not wait for the vertical retrace, in both modes. Negative sizes become 0.
  s.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (mode == 0) {
    s.pp.BackBufferWidth = UINT(std::max(0, LUA_IntArg(L, 2)));
    s.pp.BackBufferHeight = UINT(std::max(0, LUA_IntArg(L, 3)));
    s.pp.Windowed = FALSE;
    // Full screen (mode 0, size from arguments 2 and 3) recreates the device only when the
    // settings check finds a match, and returns that result. Windowed (mode 1, size from arguments
    // 4 and 5) is not checked.
    const bool found = G_HdwCheckDeviceSettings(&s);
    if (found) DXUTCreateDeviceFromSettings(&s);
    LUA_PushFlag(L, found);
    return 1;
  }
  if (mode == 1) {
    s.pp.BackBufferWidth = UINT(std::max(0, LUA_IntArg(L, 4)));
    s.pp.BackBufferHeight = UINT(std::max(0, LUA_IntArg(L, 5)));
    s.pp.Windowed = TRUE;
    DXUTCreateDeviceFromSettings(&s);
    lua_pushnumber(L, 1);
    return 1;
  }
  // Any other mode creates no device and returns the last argument unchanged.
  lua_pushvalue(L, lua_gettop(L));
  return 1;
}

// ---- curves -------------------------------------------------------------------------------------

int luaF_Sys_InterpLoad(lua_State* L) {
  if (!lua_istable(L, 1)) return 0;
  const int top = lua_gettop(L);
  std::string name, type;
  bool hasName = false, hasType = false;
  LUA_CTableReader r;
  r.Init(L, 1, top);
  if (r.Begin() == 0) {
    while (r.NextKey(0) == 1) {
      // Only string or number values count for name and type. A name with a zero byte abandons the
      // call, and restoring the stack first keeps it balanced.
      const bool isText = r.ValueType() == LUA_TSTRING || r.ValueType() == LUA_TNUMBER;
      if (!std::strcmp(r.Key(), "name") && isText) {
        size_t n = 0;
        const char* s = r.PopStringLen(&n);
        if (LUA_RefuseZeroName("_Sys.InterpLoad", s, n)) {
          lua_settop(L, top);
          return 0;
        }
        name = s ? s : "";
        hasName = true;
      } else if (!std::strcmp(r.Key(), "type") && isText) {
        type = r.PopString();
        hasType = true;
      } else {
        r.Skip();
      }
    }
  }
  lua_settop(L, top);
  if (!hasName) return 0;
  const std::u16string path = plat::Utf8ToUtf16(name);
  int tagged = 0;
  // A file without curves loads as nothing; the script would otherwise only find its curves missing.
  if (G_InterpolatorTabs().Load(path.c_str(), SCR_Sys_InterpTypeIndex(hasType ? type.c_str() : nullptr), &tagged) &&
      tagged == 0)
    S_ConsolePrintfE("_Sys.InterpLoad: %s holds no curves (no object's name begins with f1, f2, f3, f4, col or mat)\n",
                     name.c_str());
  return 0;
}

int luaF_Sys_InterpFind(lua_State* L) {
  // Only a true string is looked up, so a number gives the null pointer. A name that is not found
  // also pushes null light userdata.
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  lua_pushlightuserdata(L, name ? G_InterpolatorTabs().Find(name) : nullptr);
  return 1;
}

// The curve argument as a curve of type T: a null pointer or nil is no curve without a word; a
// pointer that is not a curve of the maps, or a curve of another type, is refused with a log line.
template <class T>
const G_CInterpolator<T>* CurveArg(lua_State* L, const char* fn) {
  const int t = lua_type(L, 1);
  // The cases are: none or nil give no curve silently, as does null light userdata. Any other
  // type, a pointer not owned by the maps, or a curve of the wrong value type logs a line and
  // gives no curve.
  if (t == LUA_TNONE || t == LUA_TNIL) return nullptr;
  const void* p = t == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 1) : nullptr;
  if (t == LUA_TLIGHTUSERDATA && !p) return nullptr;
  if (!p || !G_InterpolatorTabs().Owns(p)) {
    S_ConsolePrintfE("_Sys.%s: not a curve of the engine\n", fn);
    return nullptr;
  }
  const G_CInterpolator<T>* curve = G_InterpAs<T>(static_cast<const G_CInterpolatorHead*>(p));
  if (!curve) S_ConsolePrintfE("_Sys.%s: the curve holds another type of value\n", fn);
  return curve;
}

int PushVec3(lua_State* L, const D3DXVECTOR3& v) {
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  lua_pushnumber(L, v.z);
  return 3;
}

int luaF_Sys_InterpGet(lua_State* L) {
  const auto* c = CurveArg<float>(L, "InterpGet");
  // No curve pushes 0, so a bad argument still yields one number.
  lua_pushnumber(L, c ? c->GetStep(LUA_FloatArg(L, 2)) : 0.f);
  return 1;
}

int luaF_Sys_InterpGetLoop(lua_State* L) {
  const auto* c = CurveArg<float>(L, "InterpGetLoop");
  lua_pushnumber(L, c ? c->GetLoop(LUA_FloatArg(L, 2)) : 0.f);
  return 1;
}

int luaF_Sys_InterpGet3(lua_State* L) {
  const auto* c = CurveArg<D3DXVECTOR3>(L, "InterpGet3");
  // No curve gives the zero vector, so three numbers always come back.
  return PushVec3(L, c ? c->GetStep(LUA_FloatArg(L, 2)) : D3DXVECTOR3(0, 0, 0));
}

int luaF_Sys_InterpGetLoop3(lua_State* L) {
  const auto* c = CurveArg<D3DXVECTOR3>(L, "InterpGetLoop3");
  return PushVec3(L, c ? c->GetLoop(LUA_FloatArg(L, 2)) : D3DXVECTOR3(0, 0, 0));
}

// One global table: curve name = its position in the map's index ("1", "2", ...).
template <class T>
void PublishCurveNames(lua_State* L, const TCMap<TCString, G_CInterpolator<T>>& map, const char* global) {
  // Values are position strings, not numbers, so keys "a" and "b" give {a = "1", b = "2"}. Each
  // call replaces the global with a fresh table.
  lua_newtable(L);
  for (int i = 0; i < map.Count(); ++i) {
    char position[16];
    std::snprintf(position, sizeof position, "%d", i + 1);
    LUA_SetFieldString(L, map.KeyAt(i).c_str(), position);
  }
  lua_setglobal(L, global);
}

int luaF_Sys_InitInterpolatorsTabs(lua_State* L) {
  G_CInterpolatorTabs& tabs = G_InterpolatorTabs();
  PublishCurveNames(L, tabs.f1, "uc_interp_f1");
  PublishCurveNames(L, tabs.f2, "uc_interp_f2");
  PublishCurveNames(L, tabs.f3, "uc_interp_f3");
  PublishCurveNames(L, tabs.f4, "uc_interp_f4");
  PublishCurveNames(L, tabs.m, "uc_interp_m");
  PublishCurveNames(L, tabs.c, "uc_interp_c");
  return 0;
}

// ---- memory, loading screen ---------------------------------------------------------------------

int luaF_Sys_MemInfoStatus(lua_State* L) {
  // Texture memory is 0 when no device exists. Free physical memory goes through
  // SCR_Sys_MemInfoMegabytes.
  lua_pushnumber(L, g_d3d_device ? double(g_d3d_device->GetAvailableTextureMem()) : 0.0);
  MEMORYSTATUS ms{};
  ms.dwLength = sizeof ms;
  GlobalMemoryStatus(&ms);
  lua_pushnumber(L, SCR_Sys_MemInfoMegabytes(ms.dwAvailPhys));
  return 2;
}

int luaF_Sys_LoadingScreenInfo(lua_State*) {
  G_LoadingScreenInfo();
  return 0;
}

int luaF_Sys_MemoryManger(lua_State* L) {
  (void)lua_tonumber(L, 1);
  (void)lua_tostring(L, 2);
  return 0;
}

int luaF_Sys_InfoMemAllocClear(lua_State*) {
  MemScript().ClearStats(1);
  return 0;
}

int luaF_Sys_InfoMemAllocShow(lua_State*) {
  (void)MemScript().InfoPass();
  return 0;
}

// ---- shell --------------------------------------------------------------------------------------

// The text argument (UTF-16 code units, up to the first zero) stored as the deferred shell text;
// false, with a log line, when it does not fit (259 characters and the terminator).
bool StoreShellText(lua_State* L, const char* fn) {
  size_t bytes = 0;
  // A non-string argument gives an empty text. The bytes are read as little-endian UTF-16 pairs,
  // an odd last byte is ignored and reading stops at the first zero, so "a\0b\0" gives "ab".
  const char* s = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &bytes) : nullptr;
  std::u16string text;
  size_t i = 0;
  for (; s && i + 1 < bytes; i += 2) {
    const WCHAR c = WCHAR(uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  // What follows a zero character would be lost: the text names something else than was asked.
  if (LUA_Utf16HasZeroInside(s, bytes)) {
    S_ConsolePrintfE(u"_Sys.%s: name with a zero byte refused: %s\n", plat::Utf8ToUtf16(fn).c_str(), text.c_str());
    return false;
  }
  if (text.size() >= size_t(MAX_PATH)) {
    S_ConsolePrintfE("_Sys.%s: text of %u characters refused (at most %d)\n", fn, unsigned(text.size()),
                     MAX_PATH - 1);
    return false;
  }
  // The buffer is zeroed before the copy, so a shorter text never keeps characters from an earlier
  // one and always ends in a zero.
  std::fill(std::begin(g_app.deferred_shell), std::end(g_app.deferred_shell), WCHAR(0));
  std::copy(text.begin(), text.end(), g_app.deferred_shell);
  return true;
}

int luaF_Sys_ShellExecute(lua_State* L) {
  // The text is only stored for later, and the script gets 0 whether or not it was refused.
  StoreShellText(L, "ShellExecute");
  lua_pushnumber(L, 0);
  return 1;
}

int luaF_Sys_ShellExecuteNow(lua_State* L) {
  size_t bytes = 0;
  if (lua_type(L, 1) == LUA_TSTRING) lua_tolstring(L, 1, &bytes);
  // The byte size of the argument is logged before and after the text is stored, capped to fit an
  // int.
  S_ConsolePrintfE("1execnow size %d\n", int(std::min<size_t>(bytes, INT_MAX)));
  if (StoreShellText(L, "ShellExecuteNow")) {
    S_ConsolePrintfE("2execnow size %d\n", int(std::min<size_t>(bytes, INT_MAX)));
    S_ConsolePrintfE(u"shellexexnow [[%s]]\n", g_app.deferred_shell);
    RunDeferredShellExecute();
    // Opened now: nothing is left to open at exit.
    std::fill(std::begin(g_app.deferred_shell), std::end(g_app.deferred_shell), WCHAR(0));
  }
  lua_pushnumber(L, 0);
  return 1;
}

const luaL_Reg kSystemFunctions[] = {
    {"GetFrameTime", luaF_Sys_GetFrameTime},
    {"GetGlobalTime", luaF_Sys_GetGlobalTime},
    {"GetCurrentTimeString", luaF_Sys_GetCurrentTimeString},
    {"GetCommandLine", luaF_Sys_GetCommandLine},
    {"GetDesktopSize", luaF_Sys_GetDesktopSize},
    {"GetLang", luaF_Sys_GetLang},
    {"GetSndInit", luaF_Sys_GetSndInit},
    {"SetSndInit", luaF_Sys_SetSndInit},
    {"CreateSndDevice", luaF_Sys_CreateSndDevice},
    {"SetInitParticleSize", luaF_Sys_SetInitParticleSize},
    {"ShowCursor", luaF_Sys_ShowCursor},
    {"SetCursorPos", luaF_Sys_SetCursorPos},
    {"ClipCursor", luaF_Sys_ClipCursor},
    {"WindowMaxiRestore", luaF_Sys_WindowMaxiRestore},
    {"WindowFullScreenRestore", luaF_Sys_WindowFullScreenRestore},
    {"InterpLoad", luaF_Sys_InterpLoad},
    {"InterpFind", luaF_Sys_InterpFind},
    {"InterpGet", luaF_Sys_InterpGet},
    {"InterpGetLoop", luaF_Sys_InterpGetLoop},
    {"InterpGet3", luaF_Sys_InterpGet3},
    {"InterpGetLoop3", luaF_Sys_InterpGetLoop3},
    {"InitInterpolatorsTabs", luaF_Sys_InitInterpolatorsTabs},
    {"MemInfoStatus", luaF_Sys_MemInfoStatus},
    {"LoadingScreenInfo", luaF_Sys_LoadingScreenInfo},
    {"ShellExecute", luaF_Sys_ShellExecute},
    {"ShellExecuteNow", luaF_Sys_ShellExecuteNow},
    {"MemoryManger", luaF_Sys_MemoryManger},
    {"InfoMemAllocClear", luaF_Sys_InfoMemAllocClear},
    {"InfoMemAllocShow", luaF_Sys_InfoMemAllocShow},
    {nullptr, nullptr},
};

}  // namespace

// With a null name luaL_register fills the table at the top of the stack. That is why
// luaF_Sys_Open calls this between registering _Sys and popping it.
void luaF_Sys_OpenSystem(lua_State* L) { luaL_register(L, nullptr, kSystemFunctions); }

void SCR_Sys_ClipCursorWrap() {
  const sys_cursor_clip_s& c = g_sys_cursor_clip;
  // Acts only while clipping is on and the game is either windowed or not in di_mode.
  if (!c.clip || !(DXUTIsWindowed() || !g_input.di_mode)) return;
  POINT p{};
  if (!GetCursorPos(&p)) return;
  const RECT& w = c.wrap;
  LONG x = p.x;
  bool moved = true;
  // Within 30 pixels of an edge the cursor jumps to 40 inside the opposite one. With wrap {150,
  // 150, 850, 650}, x = 170 moves to 810. The cursor is set only when x or y crossed.
  if (x <= w.left + 30) x = w.right - 40;
  else if (x >= w.right - 30) x = w.left + 40;
  else moved = false;
  if (p.y <= w.top + 30) SetCursorPos(x, w.bottom - 40);
  else if (p.y >= w.bottom - 30) SetCursorPos(x, w.top + 40);
  else if (moved) SetCursorPos(x, p.y);
}

int SCR_Sys_InterpTypeIndex(const char* type) {
  static const char* const kNames[] = {"f1", "f2", "f3", "f4", "color", "matrix"};
  // Substrings are tested in the order of kNames, so "color3" gives 4 and "f12" gives 0. Null or
  // no match gives 6.
  if (!type) return 6;
  for (int i = 0; i < 6; ++i)
    if (std::strstr(type, kNames[i])) return i;
  return 6;
}

uint32_t SCR_Sys_MemInfoMegabytes(uint64_t available) {
  // 64-bit sum: with more than 4 GB free the 32-bit sum would wrap to a tiny figure.
  uint64_t mb = (available > UINT64_MAX - 0xFFFFFF ? UINT64_MAX : available + 0xFFFFFF) >> 20;
  if (mb > 0xFFF) mb = 0xFFF;
  // The result is a multiple of 16 no larger than 4080. 0 gives 0, and 104857600 bytes gives 115
  // before the mask and 112 after it.
  return uint32_t(mb) & 0xFF0;
}

int RunDeferredShellExecute() {
  size_t n = 0;
  while (n < MAX_PATH && g_app.deferred_shell[n]) ++n;
  // The stored text is measured up to MAX_PATH, and one of three characters or fewer runs nothing.
  if (n <= 3) return 0;
  WCHAR text[MAX_PATH + 1] = {};
  // The copy goes into a zeroed buffer one unit longer than MAX_PATH, so the text passed on always
  // ends in a zero.
  std::memcpy(text, g_app.deferred_shell, n * sizeof(WCHAR));
  // shell32 is loaded only for this call and freed afterwards. The result is 0 on every path,
  // whether or not ShellExecuteW was found.
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  if (!shell) return 0;
  typedef HINSTANCE (*ShellExecuteFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  auto fn = reinterpret_cast<ShellExecuteFn>(GetProcAddress(shell, "ShellExecuteW"));
  if (fn) fn(DXUTGetHWNDFocus(), u"open", text, nullptr, nullptr, 3);
  FreeLibrary(shell);
  return 0;
}
