// The script library _Io. Arguments are read by position and never raise script errors: a missing
// text reads as no text and leads to the failure result. File results are 0 for success and 1 for
// failure unless a function says otherwise.
#include "app/script/LuaF_io.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "base/s_registry.h"
#include "platform/text.h"
#include "platform/win32/fs.h"

namespace {

enum class Arg { None, Live, Refused };

// Reads argument i as a handle of the given kind: *out is the block's or listing's address. None: nil,
// missing or the null light userdata of a failed call. Refused (logged): anything else that is not a
// live handle of that kind; a handle of one the script closed is told apart, since it never reaches
// the one made since, whatever its address.
Arg ArgHandle(lua_State* L, int i, LUA_IoKind kind, const char* function, void** out, const LUA_IoHandle** rec) {
  *out = nullptr;
  const int t = lua_type(L, i);
  if (t == LUA_TNONE || t == LUA_TNIL) return Arg::None;
  void* p = t == LUA_TLIGHTUSERDATA ? lua_touserdata(L, i) : nullptr;
  if (t == LUA_TLIGHTUSERDATA && !p) return Arg::None;
  const LUA_IoHandle* found = LUA_IoLiveHandle(p, kind);
  const char* what = kind == LUA_IoKind::Block ? "block" : "listing";
  if (!found) {
    if (LUA_IoStale(p))
      S_ConsolePrintfE("_Io.%s: a handle of _Io already closed (a %s was needed)\n", function, what);
    else
      S_ConsolePrintfE("_Io.%s: not a %s of _Io (%s)\n", function, what, lua_typename(L, t));
    return Arg::Refused;
  }
  *out = found->at;
  if (rec) *rec = found;
  return Arg::Live;
}

// ---- arguments ---------------------------------------------------------------------------------

// Whether argument i is a text that does not fit a path of the engine (MAX_PATH - 1 characters).
bool ArgPathTooLong(lua_State* L, int i) {
  const char* s = LUA_TextArg(L, i);
  if (!s) return false;
  WCHAR probe[MAX_PATH + 1];
  SYS_AnsiToWide(probe, s, MAX_PATH + 1);
  return plat::WLen(probe) >= MAX_PATH;
}

// Whether argument i is a text with a zero byte: the path would end there and name another file.
bool ArgHasZero(lua_State* L, int i) {
  if (!lua_isstring(L, i)) return false;
  size_t n = 0;
  const char* s = lua_tolstring(L, i, &n);
  return std::memchr(s, 0, n) != nullptr;
}

// A script path in UTF-16; "" (and false) when there is no text. A path that does not fit, or that
// holds a zero byte, is refused with a log line ("" and false) rather than cut: the cut text would
// name another file or folder.
bool ArgPath(lua_State* L, int i, WCHAR* out) {
  out[0] = 0;
  const char* s = LUA_TextArg(L, i);
  if (!s) return false;
  if (LUA_RefuseZeroName("_Io", s, lua_objlen(L, i))) return false;
  if (ArgPathTooLong(L, i)) {
    S_ConsolePrintfE("_Io: path of more than %d characters refused: %.64s...\n", MAX_PATH - 1, s);
    return false;
  }
  SYS_AnsiToWide(out, s, MAX_PATH);
  return true;
}

// The all-users data folder followed by the script's name; false (logged) when it does not fit.
bool AllUsersPath(lua_State* L, int i, WCHAR* out, const char* function) {
  WCHAR name[MAX_PATH];
  if (ArgHasZero(L, i)) return ArgPath(L, i, out);  // refused, logged
  const bool tooLong = ArgPathTooLong(L, i);
  if (!tooLong) ArgPath(L, i, name);
  std::u16string full = std::u16string(SYS_GetAllUsersDir()) + (tooLong ? u"" : name);
  if (tooLong || full.size() >= MAX_PATH) {
    S_ConsolePrintfE("_Io.%s: path too long\n", function);
    out[0] = 0;
    return false;
  }
  std::memcpy(out, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
  return true;
}

// The destination of a save: the script's name as given, or inside the all-users data folder. A
// missing name stays empty, so the file layer refuses it with its own report.
bool ScriptSavePath(lua_State* L, bool allUsers, WCHAR* out, const char* function) {
  if (!allUsers && (ArgPathTooLong(L, 1) || ArgHasZero(L, 1))) return ArgPath(L, 1, out);  // refused, logged
  if (allUsers) return AllUsersPath(L, 1, out, function);
  ArgPath(L, 1, out);
  return true;
}

bool FoldContains(const WCHAR* hay, const WCHAR* needle) {
  const size_t h = plat::WLen(hay), n = plat::WLen(needle);
  if (n == 0 || n > h) return false;
  for (size_t i = 0; i + n <= h; ++i)
    if (plat::WFoldCompareN(hay + i, needle, n) == 0) return true;
  return false;
}

// ---- directories -------------------------------------------------------------------------------

int luaF_Io_Dir_UserInit(lua_State* L) {
  WCHAR name[MAX_PATH];
  if (!ArgPath(L, 1, name) || !name[0]) {
    S_ConsolePrintfE("_Io.Dir_UserInit: no application folder name\n");
    return 0;
  }
  SYS_InitUserDirs(name);
  S_ConsolePrintfI(u"%s\n", SYS_GetUserDir());
  S_ConsolePrintfI(u"%s\n", SYS_GetAllUsersDir());
  return 0;
}

int luaF_Io_Dir_Create(lua_State* L) {
  WCHAR path[MAX_PATH];
  ArgPath(L, 1, path);
  LUA_PushFlag(L, path[0] && SYS_DirCreate(path));
  return 1;
}

// 1 when the directory was removed, 0 when it was not.
int luaF_Io_Dir_Delete(lua_State* L) {
  WCHAR path[MAX_PATH];
  ArgPath(L, 1, path);
  LUA_PushFlag(L, SYS_DirDelete(path) == 0);
  return 1;
}

int luaF_Io_Dir_GetUser(lua_State* L) {
  LUA_PushUtf16(L, SYS_GetUserDir());
  LUA_PushUtf16(L, SYS_GetAllUsersDir());
  return 2;
}

int luaF_Io_Dir_GetCurrent(lua_State* L) {
  LUA_PushNarrow(L, SYS_GetCurrentDir());
  return 1;
}

int luaF_Io_Dir_GetMain(lua_State* L) {
  LUA_PushNarrow(L, SYS_GetMainDir());
  return 1;
}

int luaF_Io_Dir_InitCurrent(lua_State* L) {
  WCHAR path[MAX_PATH];
  if (!ArgPath(L, 1, path)) {
    S_ConsolePrintfE("_Io.Dir_InitCurrent: no path\n");
    return 0;
  }
  SYS_DirInitCurrent(path);
  return 0;
}

int luaF_Io_Dir_SetCurrent(lua_State* L) {
  WCHAR path[MAX_PATH];
  if (!ArgPath(L, 1, path)) {
    S_ConsolePrintfE("_Io.Dir_SetCurrent: no path\n");
    return 0;
  }
  SYS_DirSetCurrent(path);
  return 0;
}

// ---- files -------------------------------------------------------------------------------------

int luaF_Io_FileClose(lua_State* L) {
  void* block = nullptr;
  if (ArgHandle(L, 1, LUA_IoKind::Block, "FileClose", &block, nullptr) == Arg::Live) LUA_StateMemFree(block);
  return 0;
}

int luaF_Io_FileGetSize(lua_State* L) {
  WCHAR path[MAX_PATH];
  ArgPath(L, 1, path);
  lua_pushnumber(L, SYS_FileGetSize(path));
  return 1;
}

int luaF_Io_FileIsPresent(lua_State* L) {
  WCHAR path[MAX_PATH];
  ArgPath(L, 1, path);
  LUA_PushFlag(L, path[0] && SYS_FileIsPresent(path));
  return 1;
}

int luaF_Io_FileLoadRaw(lua_State* L) {
  WCHAR path[MAX_PATH];
  ArgPath(L, 1, path);
  void* block = nullptr;
  DWORD size = 0;
  if (!path[0] || SYS_FileLoad(path, &block, &size, -1) != 0 || !block) {
    lua_pushnumber(L, 0);
    lua_pushlightuserdata(L, nullptr);
    return 2;
  }
  void* value = LUA_IoTrack(L, block, LUA_IoKind::Block, size);
  if (!value) {
    CMultiFile::FreeData(&block);
    lua_pushnumber(L, 0);
    lua_pushlightuserdata(L, nullptr);
    return 2;
  }
  lua_pushnumber(L, size);
  lua_pushlightuserdata(L, value);
  return 2;
}

// FileSaveRaw and FileSaveToAllUsrRaw: name, block, size. The size never goes past the block.
int SaveRaw(lua_State* L, bool allUsers, const char* function) {
  void* block = nullptr;
  const LUA_IoHandle* rec = nullptr;
  if (ArgHandle(L, 2, LUA_IoKind::Block, function, &block, &rec) != Arg::Live) {
    lua_pushnumber(L, 1);
    return 1;
  }
  const double wanted = std::trunc(lua_tonumber(L, 3));
  if (wanted < 0) {
    lua_pushnumber(L, 1);
    return 1;
  }
  DWORD size = std::isnan(wanted) ? 0 : (wanted > rec->size ? rec->size : static_cast<DWORD>(wanted));
  if (wanted > rec->size)
    S_ConsolePrintfE("_Io.%s: %.0f bytes asked, the block holds %u\n", function, wanted, unsigned(rec->size));
  WCHAR path[MAX_PATH];
  if (!ScriptSavePath(L, allUsers, path, function)) {
    lua_pushnumber(L, 1);
    return 1;
  }
  lua_pushnumber(L, SYS_FileSaveRaw(path, block, size));
  return 1;
}

int luaF_Io_FileSaveRaw(lua_State* L) { return SaveRaw(L, false, "FileSaveRaw"); }
int luaF_Io_FileSaveToAllUsrRaw(lua_State* L) { return SaveRaw(L, true, "FileSaveToAllUsrRaw"); }

// FileSaveString and FileSaveToAllUsrString: name, string (its Lua length, no terminator).
int SaveString(lua_State* L, bool allUsers, const char* function) {
  size_t n = 0;
  const char* text = lua_isstring(L, 2) ? lua_tolstring(L, 2, &n) : nullptr;
  if (!text || n > 0xFFFFFFFFu) {
    lua_pushnumber(L, 1);
    return 1;
  }
  WCHAR path[MAX_PATH];
  int result = 1;
  if (ScriptSavePath(L, allUsers, path, function)) result = SYS_FileSaveRaw(path, text, static_cast<DWORD>(n));
  if (result != 0) {
    const char* name = LUA_TextArg(L, 1);
    S_ConsolePrintfE("_Io.%s: %s not saved\n", function, name ? name : "");
  }
  lua_pushnumber(L, result);
  return 1;
}

int luaF_Io_FileSaveString(lua_State* L) { return SaveString(L, false, "FileSaveString"); }
int luaF_Io_FileSaveToAllUsrString(lua_State* L) { return SaveString(L, true, "FileSaveToAllUsrString"); }

int luaF_Io_FileCompareTime(lua_State* L) {
  WCHAR a[MAX_PATH], b[MAX_PATH];
  ArgPath(L, 1, a);
  ArgPath(L, 2, b);
  lua_pushnumber(L, a[0] && b[0] ? SYS_FileCompareTime(b, a) : -1000);
  return 1;
}

// Destination, source; the source is looked up through the search list (disk or archive).
// 1 when the source was read and the destination written.
int luaF_Io_FileCopy(lua_State* L) {
  WCHAR dst[MAX_PATH], src[MAX_PATH];
  const bool refused = ArgHasZero(L, 1) || ArgHasZero(L, 2);
  ArgPath(L, 1, dst);  // each refusal logged
  ArgPath(L, 2, src);
  if (refused) src[0] = 0;  // nothing is read for a destination that cannot be written
  const WCHAR* found = nullptr;
  CMultiFile* archive = nullptr;
  DWORD size = 0;
  int result = 0;
  const int where = src[0] ? FileSearch().Resolve(src, &found, &archive, &size) : 0;
  void* block = nullptr;
  DWORD n = 0;
  if (where == 1) {
    WCHAR from[MAX_PATH];
    std::memcpy(from, found, (plat::WLen(found) + 1) * sizeof(WCHAR));  // the resolver's buffer is shared
    if (size == 0) {
      // An empty file has no block to load; its copy is an empty file.
      static const char kNothing = 0;
      result = SYS_FileSaveRaw(dst, &kNothing, 0) == 0 ? 1 : 0;
    } else if (SYS_FileLoad(from, &block, &n, -1) == 0) {
      result = SYS_FileSaveRaw(dst, block, n) == 0 ? 1 : 0;
    }
  } else if (where == 2 && archive->Load(src, &block, &n) && block) {
    result = SYS_FileSaveRaw(dst, block, n) == 0 ? 1 : 0;
  }
  CMultiFile::FreeData(&block);
  lua_pushnumber(L, result);
  return 1;
}

// ---- listings ----------------------------------------------------------------------------------

// Destination folder, source folder, pattern, kind, recursion; 0 when every file was copied.
int luaF_Io_DirCopy(lua_State* L) {
  WCHAR dst[MAX_PATH], src[MAX_PATH], pattern[MAX_PATH];
  if (!ArgPath(L, 1, dst) || !ArgPath(L, 2, src) || !ArgPath(L, 3, pattern)) {
    S_ConsolePrintfE("_Io.DirCopy: folders and pattern are needed\n");
    lua_pushnumber(L, 1);
    return 1;
  }
  lua_pushnumber(L, SYS_DirCopy(dst, src, pattern, SCR_Io_ListKind(LUA_IntArg(L, 4)), LUA_IntArg(L, 5) != 0 ? 1 : 0));
  return 1;
}

// Folder, pattern, kind, recursion -> count, listing (0 and a null light userdata when none is made).
int luaF_Io_DirOpen(lua_State* L) {
  WCHAR dir[MAX_PATH], pattern[MAX_PATH];
  file_list_s* list = nullptr;
  if (ArgPath(L, 1, dir) && ArgPath(L, 2, pattern)) list = new (std::nothrow) file_list_s{0, nullptr};
  if (!list) {
    lua_pushnumber(L, 0);
    lua_pushlightuserdata(L, nullptr);
    return 2;
  }
  SYS_CFileList lister;
  lister.ProcessDirIn(dir, pattern, list, SCR_Io_ListKind(LUA_IntArg(L, 3)), LUA_IntArg(L, 4) != 0 ? 1 : 0);
  SYS_CFileList::SortList(list, 1);
  void* value = LUA_IoTrack(L, list, LUA_IoKind::Listing, 0);
  if (!value) {
    SYS_CFileList::FreeList(list);
    delete list;
    lua_pushnumber(L, 0);
    lua_pushlightuserdata(L, nullptr);
    return 2;
  }
  lua_pushnumber(L, list->count);
  lua_pushlightuserdata(L, value);
  return 2;
}

// Listing, index (from 1, clamped to the listing) -> path. Without a listing nothing is looked up
// and the last argument comes back unchanged.
int luaF_Io_DirGet(lua_State* L) {
  void* p = nullptr;
  if (ArgHandle(L, 1, LUA_IoKind::Listing, "DirGet", &p, nullptr) != Arg::Live) {
    const int top = lua_gettop(L);
    if (top == 0) return 0;
    lua_pushvalue(L, top);
    return 1;
  }
  const file_list_s* list = static_cast<const file_list_s*>(p);
  if (list->count <= 0) {
    lua_pushstring(L, "");
    return 1;
  }
  int index = LUA_IntArg(L, 2);
  if (index < 1) index = 1;
  if (index > list->count) index = list->count;
  char path[MAX_PATH];
  SYS_WideToAnsi(path, SYS_CFileList::GetName(list, index - 1), MAX_PATH);
  lua_pushstring(L, path);
  return 1;
}

int luaF_Io_DirClose(lua_State* L) {
  void* list = nullptr;
  if (ArgHandle(L, 1, LUA_IoKind::Listing, "DirClose", &list, nullptr) == Arg::Live) LUA_StateMemFree(list);
  return 0;
}

// ---- the search list ---------------------------------------------------------------------------

int luaF_Io_FileSearchAddMultiFile(lua_State* L) {
  WCHAR name[MAX_PATH];
  ArgPath(L, 1, name);
  const WCHAR* found = nullptr;
  if (name[0] && FileSearch().Resolve(name, &found, nullptr, nullptr) == 1) {
    WCHAR path[MAX_PATH];
    std::memcpy(path, found, (plat::WLen(found) + 1) * sizeof(WCHAR));
    LUA_PushFlag(L, FileSearch().AddMultiFile(path));
    return 1;
  }
  const char* text = LUA_TextArg(L, 1);
  S_ConsolePrintfE("Multi file not found %s\n", text ? text : "");
  lua_pushnumber(L, 0);
  return 1;
}

int luaF_Io_FileSearchAddPath(lua_State* L) {
  WCHAR path[MAX_PATH];
  ArgPath(L, 1, path);
  // No text would add the current directory under a name the script never gave.
  LUA_PushFlag(L, path[0] && FileSearch().AddPath(path));
  return 1;
}

int luaF_Io_FileSearchClear(lua_State* L) {
  FileSearch().CloseArchives();
  lua_pushnumber(L, 1);
  return 1;
}

// Removes the item with exactly the path the text names (absolute as given, else below the current
// directory); failing that, every item whose path contains the text (A-Z folded). No text removes
// nothing: it is contained in every path.
int luaF_Io_FileSearchRemove(lua_State* L) {
  WCHAR text[MAX_PATH];
  if (!ArgPath(L, 1, text) || !text[0]) {
    lua_pushnumber(L, 0);
    return 1;
  }
  std::u16string path = plat::IsAbsoluteWinPath(text) ? std::u16string(text)
                                                      : std::u16string(SYS_GetCurrentDir()) + u"\\" + text;
  SYS_PathCollapseSlashes(path.data());
  path.resize(plat::WLen(path.c_str()));
  SYS_CFileSearch& search = FileSearch();
  // A path longer than any stored one matches none exactly.
  for (int i = 0; path.size() < MAX_PATH && i < search.ItemCount(); ++i) {
    WCHAR stored[MAX_PATH];
    std::memcpy(stored, search.Item(i).path, sizeof stored);
    SYS_PathCollapseSlashes(stored);
    if (plat::WFoldCompare(stored, path.c_str()) == 0) {
      LUA_PushFlag(L, search.RemovePath(path.c_str()));
      return 1;
    }
  }
  bool removed = false;
  for (int i = 0; i < search.ItemCount();) {
    if (!FoldContains(search.Item(i).path, text)) {
      ++i;
      continue;
    }
    WCHAR stored[MAX_PATH];
    std::memcpy(stored, search.Item(i).path, sizeof stored);
    if (!search.RemovePath(stored)) break;
    removed = true;
    i = 0;  // removal moves the last item into the gap
  }
  LUA_PushFlag(L, removed);
  return 1;
}

int luaF_Io_FileSearchFind(lua_State* L) {
  WCHAR f1[MAX_PATH], f2[MAX_PATH];
  if (ArgPathTooLong(L, 1) || ArgPathTooLong(L, 2) || ArgHasZero(L, 1) || ArgHasZero(L, 2)) {
    ArgPath(L, 1, f1);  // each refused one is logged
    ArgPath(L, 2, f2);
    lua_pushnumber(L, 0);
    return 1;
  }
  ArgPath(L, 1, f1);
  ArgPath(L, 2, f2);
  lua_pushnumber(L, FileSearch().FindFiles(f1[0] ? f1 : nullptr, f2[0] ? f2 : nullptr));
  return 1;
}

int luaF_Io_FileSearchGetFounded(lua_State* L) {
  const WCHAR* name = FileSearch().GetFound(LUA_IntArg(L, 1));
  if (!name) {
    lua_pushnil(L);
    return 1;
  }
  LUA_PushNarrow(L, name);
  return 1;
}

const luaL_Reg kIo[] = {
    {"Dir_UserInit", luaF_Io_Dir_UserInit},
    {"Dir_Create", luaF_Io_Dir_Create},
    {"Dir_Delete", luaF_Io_Dir_Delete},
    {"Dir_GetUser", luaF_Io_Dir_GetUser},
    {"Dir_GetCurrent", luaF_Io_Dir_GetCurrent},
    {"Dir_GetMain", luaF_Io_Dir_GetMain},
    {"Dir_InitCurrent", luaF_Io_Dir_InitCurrent},
    {"Dir_SetCurrent", luaF_Io_Dir_SetCurrent},
    {"FileClose", luaF_Io_FileClose},
    {"FileGetSize", luaF_Io_FileGetSize},
    {"FileIsPresent", luaF_Io_FileIsPresent},
    {"FileLoadRaw", luaF_Io_FileLoadRaw},
    {"FileSaveRaw", luaF_Io_FileSaveRaw},
    {"FileSaveString", luaF_Io_FileSaveString},
    {"FileSaveToAllUsrRaw", luaF_Io_FileSaveToAllUsrRaw},
    {"FileSaveToAllUsrString", luaF_Io_FileSaveToAllUsrString},
    {"FileSearchAddMultiFile", luaF_Io_FileSearchAddMultiFile},
    {"FileSearchAddPath", luaF_Io_FileSearchAddPath},
    {"FileSearchClear", luaF_Io_FileSearchClear},
    {"FileSearchRemove", luaF_Io_FileSearchRemove},
    {"FileCompareTime", luaF_Io_FileCompareTime},
    {"FileCopy", luaF_Io_FileCopy},
    {"DirCopy", luaF_Io_DirCopy},
    {"DirOpen", luaF_Io_DirOpen},
    {"DirGet", luaF_Io_DirGet},
    {"DirClose", luaF_Io_DirClose},
    {"FileSearchFind", luaF_Io_FileSearchFind},
    {"FileSearchGetFounded", luaF_Io_FileSearchGetFounded},
    {nullptr, nullptr},
};

}  // namespace

int SCR_Io_ListKind(int scriptKind) {
  if (scriptKind == 1) return SYS_FILELIST_FILES;
  if (scriptKind == 2) return SYS_FILELIST_DIRS;
  return SYS_FILELIST_ALL;
}

void luaF_Io_Open(lua_State* L) {
  if (!L) return;
  luaL_register(L, "_Io", kIo);
  lua_pop(L, 1);
}
