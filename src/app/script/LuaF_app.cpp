// The script library _App.
#include "app/script/LuaF_app.h"

#include <lua.hpp>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "base/s_registry.h"
#include "platform/dxut/dxut.h"
#include "framework/dxut_engine.h"
#include "gfx/g_hdwcaps.h"
#include "platform/journal.h"
#include "platform/process.h"
#include "app/input/Input_dx.h"
#include "app/state/app_state.h"
#include "app/script/instance_lock.h"
#include "platform/text.h"
#include "platform/win32/fs.h"
#include "platform/win32/registry.h"
#include "platform/win32/windows_lite.h"

namespace {

// ---- state ---------------------------------------------------------------------------------------

struct app_lib_s {
  WCHAR reg_subkey[APP_SUBKEY_CHARS];
  // Set while the last sub-key the script gave did not fit: registry calls then reach no key at all
  // rather than one the script did not name.
  bool reg_subkey_refused;
};

app_lib_s g_app_lib = {};

// ---- arguments -----------------------------------------------------------------------------------

bool SwitchArg(lua_State* L, int index) { return LUA_IntArg(L, index) != 0; }

// A window position from a script: CW_USEDEFAULT stays, anything else is held to the coordinates
// the window layer works with, so no sum of position and size overflows.
int WindowCoordArg(lua_State* L, int index) {
  const int v = LUA_IntArg(L, index);
  if (v == CW_USEDEFAULT) return v;
  return v < -S_CONSOLE_COORD_MAX ? -S_CONSOLE_COORD_MAX : (v > S_CONSOLE_COORD_MAX ? S_CONSOLE_COORD_MAX : v);
}

// The host path a path leads to once every link on it is followed; "" when it cannot be resolved.
std::string Resolved(const std::string& host) {
  char* real = realpath(host.c_str(), nullptr);
  if (!real) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

// The log name a script gives is kept inside the game's folders: a relative name is taken below the
// main directory, and the file must lie inside the main directory or the per-user folder. The text of
// the path is not enough: a folder on it may be a link to somewhere else, so the folder that will
// hold the file is resolved (links followed), and so is the name when it is a link itself, and the
// result is compared with the two folders resolved the same way. Anything else gives "" (no log); a
// log that can be opened gets the resolved path, so the file opened is the one checked.
std::u16string ConfinedLogName(const std::u16string& name) {
  if (name.empty()) return name;
  const bool absolute = name[0] == u'\\' || name[0] == u'/' || (name.size() > 1 && name[1] == u':');
  const std::u16string joined = absolute ? name : std::u16string(SYS_GetMainDir()) + name;
  WCHAR full[MAX_PATH];
  const DWORD n = GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return std::u16string();
  auto textInside = [&](const WCHAR* dir) {
    const size_t len = dir ? plat::WLen(dir) : 0;
    return len > 0 && n > len && plat::WFoldCompareN(full, dir, len) == 0 &&
           (dir[len - 1] == u'\\' || full[len] == u'\\');
  };
  if (!textInside(SYS_GetMainDir()) && !textInside(SYS_GetUserDir())) return std::u16string();
  const std::string host = plat::HostPath(std::u16string_view(full, n));
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash + 1 >= host.size()) return std::u16string();
  const std::string leaf = host.substr(slash + 1);
  const std::string folder = Resolved(slash == 0 ? std::string("/") : host.substr(0, slash));
  // A folder that does not exist holds no file: the log cannot be created there, and says so.
  if (folder.empty()) return std::u16string(full, n);
  std::string file = (folder == "/" ? std::string() : folder) + "/" + leaf;
  struct stat st;
  if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    file = Resolved(file);  // a link that leads nowhere cannot be checked: refused
    if (file.empty()) return std::u16string();
  }
  auto inside = [&](const WCHAR* dir) {
    if (!dir || !dir[0]) return false;
    const std::string root = Resolved(plat::HostPath(dir));
    if (root.empty()) return false;
    const std::string prefix = root == "/" ? root : root + "/";
    return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
  };
  if (inside(SYS_GetMainDir()) || inside(SYS_GetUserDir())) return plat::WinPath(file);
  return std::u16string();
}

// ---- the command line ----------------------------------------------------------------------------

// The tokens the command-line functions read (see APP_CMDLINE_COPY).
std::vector<std::string> CommandTokens() { return APP_CommandTokens(g_app.command_line, APP_CMDLINE_COPY - 1); }

// ---- registry ------------------------------------------------------------------------------------

// Opens (creating when missing) the script's sub-key below the root the first argument selects:
// 0 the current user, anything else the local machine. Null when it cannot be opened.
HKEY OpenScriptKey(lua_State* L) {
  if (g_app_lib.reg_subkey_refused) return nullptr;
  HKEY root = LUA_IntArg(L, 1) == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, g_app_lib.reg_subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Stores a script text as a sub-key; a text that does not fit is refused (logged) and leaves the
// key empty. False when refused.
bool SetSubKey(lua_State* L, WCHAR* out, const char* function) {
  const char* text = LUA_TextArg(L, 1);
  if (SYS_AnsiToWide(out, text ? text : "", APP_SUBKEY_CHARS) == S_OK) return true;
  S_ConsolePrintfE("_App.%s: the sub-key is longer than %d characters and was not set\n", function,
                   APP_SUBKEY_CHARS - 1);
  out[0] = 0;
  return false;
}

// ---- framework -----------------------------------------------------------------------------------

int luaF_App_DXUTInit(lua_State* L) {
  DXUTInit(SwitchArg(L, 1), SwitchArg(L, 2), SwitchArg(L, 3));
  return 0;
}

int luaF_App_DXUTSetCursorSettings(lua_State* L) {
  DXUTSetCursorSettings(SwitchArg(L, 1), SwitchArg(L, 2));
  SetCursor(nullptr);
  return 0;
}

// Only one instance of a game runs: a window with the same title, or another engine holding the
// title's lock, ends this process before anything else is created.
// The engine's own main window is not another instance: asking again for a window this engine has
// already made changes nothing.
void EndIfAlreadyRunning(const std::u16string& title) {
  HWND other = FindWindowW(nullptr, title.c_str());
  if (other && other != DXUTGetHWNDFocus()) {
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    SetForegroundWindow(other);
    plat::Journal("app:AlreadyRunning window");
    plat::ExitProcess(0);
  }
  // The lock is taken only with the window it stands for; once the framework has its window, no
  // other is made.
  if (DXUTGetHWNDFocus()) return;
  switch (APP_TakeInstanceLock(title)) {
    case InstanceLock::Taken:
      break;
    case InstanceLock::HeldElsewhere:
      // The running engine's window lives in another process and cannot be raised from here.
      S_ConsolePrintfI(u"%s is running already\n", title.c_str());
      plat::Journal("app:AlreadyRunning lock");
      plat::ExitProcess(0);
    case InstanceLock::Unavailable:
      // Without a lock the game still starts: a second instance is better than none.
      S_ConsolePrintfE("single-instance lock not available: %s\n", APP_InstanceLockPath(title).c_str());
      break;
  }
}

int luaF_App_DXUTCreateWindow(lua_State* L) {
  // The framework keeps at most 255 characters of a title; the search uses the same text.
  WCHAR title[256];
  const char* text = LUA_TextArg(L, 1);
  SYS_AnsiToWide(title, text ? text : "", 256);
  const int x = WindowCoordArg(L, 2);
  const int y = WindowCoordArg(L, 3);
  const DWORD style = LUA_WordArg(L, 4);

  EndIfAlreadyRunning(title);
  APP_InputInitRawMice();
  g_window_style = style;
  DXUTCreateWindow(title, nullptr, nullptr, nullptr, x, y);
  return 0;
}

int luaF_App_DXUTCreateDevice(lua_State* L) {
  const bool windowed = SwitchArg(L, 1);
  const int width = LUA_IntArg(L, 2);
  const int height = LUA_IntArg(L, 3);
  int result = -1;
  if (SUCCEEDED(DXUTCreateDevice(D3DADAPTER_DEFAULT, windowed, width, height, AppRooms().is_device_acceptable,
                                 AppRooms().modify_device_settings)) &&
      G_HdwBuildPresets() > 0)
    result = 1;
  lua_pushnumber(L, result);
  return 1;
}

int luaF_App_DXUTMainLoopStart(lua_State*) {
  DXUTMainLoopStart();
  return 0;
}

int luaF_App_DXUTMainLoopEnd(lua_State*) {
  DXUTMainLoopEnd(nullptr);
  return 0;
}

int luaF_App_GetScreenSize(lua_State* L) {
  lua_pushnumber(L, g_backbuffer_desc.Width);
  lua_pushnumber(L, g_backbuffer_desc.Height);
  return 2;
}

// ---- console -------------------------------------------------------------------------------------

int luaF_App_ConsoleInit(lua_State* L) {
  const char* title = LUA_TextArg(L, 1);
  bool named = false, cut = false;
  const std::u16string given = LUA_Utf16Arg(L, 2, &named, &cut);
  const std::u16string logName = cut ? std::u16string() : ConfinedLogName(given);
  const bool refused = !cut && !given.empty() && logName.empty();
  S_ConsoleInit(LUA_WordArg(L, 7), DXUTGetHWND(), title ? title : "",
                named && !refused && !cut ? logName.c_str() : nullptr, LUA_IntArg(L, 3), LUA_IntArg(L, 4),
                LUA_IntArg(L, 5), LUA_IntArg(L, 6));
  // Reported once the console is there, so the line reaches the log's window too.
  if (cut) S_ConsolePrintfE(u"_App.ConsoleInit: name with a zero byte refused: %s\n", given.c_str());
  if (refused) S_ConsolePrintfE(u"log file outside the game's folders refused: %s\n", given.c_str());
  S_ConsoleShow();
  return 0;
}

int luaF_App_ConsoleShow(lua_State*) {
  S_ConsoleShow();
  return 0;
}

int luaF_App_ConsoleHide(lua_State*) {
  S_ConsoleHide();
  return 0;
}

int luaF_App_ConsoleActive(lua_State*) {
  S_ConsoleActivate();
  return 0;
}

int luaF_App_ActiveMainWindow(lua_State*) {
  SetForegroundWindow(DXUTGetHWND());
  return 0;
}

int luaF_App_Command(lua_State* L) {
  const char* text = LUA_TextArg(L, 1);
  if (text && std::strstr(text, "consoleshow")) {
    S_ConsoleShow();
    SetForegroundWindow(DXUTGetHWND());
  } else if (text && std::strstr(text, "consolehide")) {
    S_ConsoleHide();
  } else {
    S_ConsolePrintfE("_App.Command - Lvl: nie znaleziono komendy: %s \n", text ? text : "");
    return 0;
  }
  lua_pushvalue(L, 1);
  return 1;
}

int luaF_App_ServerStart(lua_State* L) {
  (void)lua_tonumber(L, 1);
  return 0;
}

// ---- command line and start time -----------------------------------------------------------------

int luaF_App_CommandLineSize(lua_State* L) {
  lua_pushnumber(L, static_cast<double>(CommandTokens().size()));
  return 1;
}

int luaF_App_CommandLineGet(lua_State* L) {
  const int index = LUA_IntArg(L, 1);
  const std::vector<std::string> tokens = CommandTokens();
  if (index < 1 || static_cast<size_t>(index) > tokens.size()) {
    lua_pushnil(L);
  } else {
    const std::string& t = tokens[static_cast<size_t>(index) - 1];
    lua_pushlstring(L, t.data(), t.size());
  }
  return 1;
}

int luaF_App_CommandLineCheck(lua_State* L) {
  const char* wanted = LUA_TextArg(L, 1);
  int position = 0;
  if (wanted) {
    const std::vector<std::string> tokens = CommandTokens();
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (plat::FoldCompare(tokens[i].c_str(), wanted) == 0) {
        position = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  lua_pushnumber(L, position);
  return 1;
}

int luaF_App_GetStartTime(lua_State* L) {
  lua_pushstring(L, g_app.start_time);
  return 1;
}

// ---- application identity ------------------------------------------------------------------------

int luaF_App_SetAppGUID(lua_State* L) {
  const std::u16string text = LUA_WideArg(L, 1);
  lua_pushnumber(L, SYS_GuidFromString(text.c_str(), &g_app_identity.guid) == S_OK ? 0 : 1);
  return 1;
}

int luaF_App_RegSetAppSubKey(lua_State* L) {
  SetSubKey(L, g_app_identity.subkey, "RegSetAppSubKey");
  return 0;
}

int luaF_App_RegSetSubKey(lua_State* L) {
  g_app_lib.reg_subkey_refused = !SetSubKey(L, g_app_lib.reg_subkey, "RegSetSubKey");
  return 0;
}

// ---- registry values -----------------------------------------------------------------------------

int luaF_App_RegWriteInt(lua_State* L) {
  if (HKEY key = OpenScriptKey(L)) {
    const std::u16string name = LUA_WideArg(L, 2);
    SYS_RegWriteDword(key, name.c_str(), LUA_WordArg(L, 3));
    RegCloseKey(key);
  }
  return 0;
}

int luaF_App_RegReadInt(lua_State* L) {
  DWORD value = 0;
  if (HKEY key = OpenScriptKey(L)) {
    const std::u16string name = LUA_WideArg(L, 2);
    SYS_RegReadDword(key, name.c_str(), &value, 0);
    RegCloseKey(key);
  }
  lua_pushnumber(L, static_cast<double>(value));
  return 1;
}

int luaF_App_RegWriteFloat(lua_State* L) {
  if (HKEY key = OpenScriptKey(L)) {
    const std::u16string name = LUA_WideArg(L, 2);
    SYS_RegWriteFloat(key, name.c_str(), LUA_FloatArg(L, 3));
    RegCloseKey(key);
  }
  return 0;
}

int luaF_App_RegReadFloat(lua_State* L) {
  float value = 0.0f;
  if (HKEY key = OpenScriptKey(L)) {
    const std::u16string name = LUA_WideArg(L, 2);
    SYS_RegReadFloat(key, name.c_str(), &value, 0.0f);
    RegCloseKey(key);
  }
  lua_pushnumber(L, value);
  return 1;
}

int luaF_App_RegWriteString(lua_State* L) {
  if (HKEY key = OpenScriptKey(L)) {
    const std::u16string name = LUA_WideArg(L, 2);
    if (const char* text = LUA_TextArg(L, 3)) SYS_RegWriteString(key, name.c_str(), plat::Utf8ToUtf16(text).c_str());
    RegCloseKey(key);
  }
  return 0;
}

int luaF_App_RegReadString(lua_State* L) {
  HKEY key = OpenScriptKey(L);
  if (!key) {
    lua_pushnil(L);
    return 1;
  }
  WCHAR def[APP_REG_STRING_CHARS + 1];
  for (int i = 0; i < APP_REG_STRING_CHARS; ++i) def[i] = u'0';
  def[APP_REG_STRING_CHARS] = 0;
  WCHAR buffer[APP_REG_STRING_CHARS + 1];
  std::memcpy(buffer, def, sizeof buffer);
  const std::u16string name = LUA_WideArg(L, 2);
  SYS_RegReadString(key, name.c_str(), buffer, APP_REG_STRING_CHARS + 1, def);
  RegCloseKey(key);
  LUA_PushNarrow(L, buffer);
  return 1;
}

const luaL_Reg kAppFunctions[] = {
    {"DXUTInit", luaF_App_DXUTInit},
    {"DXUTSetCursorSettings", luaF_App_DXUTSetCursorSettings},
    {"DXUTCreateWindow", luaF_App_DXUTCreateWindow},
    {"DXUTCreateDevice", luaF_App_DXUTCreateDevice},
    {"DXUTMainLoopStart", luaF_App_DXUTMainLoopStart},
    {"DXUTMainLoopEnd", luaF_App_DXUTMainLoopEnd},
    {"GetScreenSize", luaF_App_GetScreenSize},
    {"ConsoleInit", luaF_App_ConsoleInit},
    {"ConsoleShow", luaF_App_ConsoleShow},
    {"ConsoleHide", luaF_App_ConsoleHide},
    {"ConsoleActive", luaF_App_ConsoleActive},
    {"ActiveMainWindow", luaF_App_ActiveMainWindow},
    {"Command", luaF_App_Command},
    {"ServerStart", luaF_App_ServerStart},
    {"CommandLineSize", luaF_App_CommandLineSize},
    {"CommandLineGet", luaF_App_CommandLineGet},
    {"CommandLineCheck", luaF_App_CommandLineCheck},
    {"GetStartTime", luaF_App_GetStartTime},
    {"SetAppGUID", luaF_App_SetAppGUID},
    {"RegSetAppSubKey", luaF_App_RegSetAppSubKey},
    {"RegSetSubKey", luaF_App_RegSetSubKey},
    {"RegWriteInt", luaF_App_RegWriteInt},
    {"RegReadInt", luaF_App_RegReadInt},
    {"RegWriteFloat", luaF_App_RegWriteFloat},
    {"RegReadFloat", luaF_App_RegReadFloat},
    {"RegWriteString", luaF_App_RegWriteString},
    {"RegReadString", luaF_App_RegReadString},
    {nullptr, nullptr},
};

}  // namespace

void luaF_App_Open(lua_State* L) {
  luaL_register(L, "_App", kAppFunctions);
  lua_pop(L, 1);
}

void SCR_App_ConsoleCommand(const char* line) { luacall_ExecuteString(CurrentLuaState(), line); }
