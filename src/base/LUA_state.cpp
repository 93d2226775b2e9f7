// The state stack, the allocator hooks, script running and the memory registry.
#include "base/LUA_state.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/T_array.h"
#include "base/T_map.h"
#include "base/T_memalloc.h"
#include "base/T_string.h"
#include "platform/wformat.h"
#include "base/engine_host.h"
#include "base/LUA_args.h"
#include "base/LUA_paths.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/fs.h"

namespace {

constexpr int kLineFreeKind = 116;

}  // namespace

namespace {

TCArray<lua_State*>& StateStack() {
  static TCArray<lua_State*>* s = new TCArray<lua_State*>;  // outlives every other static
  return *s;
}

// The memory registry: each block's record, and each owner's blocks in a list of its own (a record
// knows its place there), so that registering and freeing a block cost the same however many blocks
// live, and closing a state walks only its own blocks.
struct MemRecord {
  LUA_state_mem_s rec;
  size_t pos;  // index in the owner's list
};
class MemTable {
 public:
  bool Insert(void* block, const LUA_state_mem_s& rec) {
    auto [it, fresh] = m_records.try_emplace(block, MemRecord{rec, 0});
    if (!fresh) return false;
    std::vector<void*>& mine = m_owned[rec.owner];
    it->second.pos = mine.size();
    mine.push_back(block);
    return true;
  }
  LUA_state_mem_s* Get(const void* block) {
    auto it = m_records.find(block);
    return it == m_records.end() ? nullptr : &it->second.rec;
  }
  void Remove(const void* block) {
    auto it = m_records.find(block);
    if (it == m_records.end()) return;
    auto owned = m_owned.find(it->second.rec.owner);
    std::vector<void*>& mine = owned->second;
    const size_t pos = it->second.pos;
    if (pos + 1 != mine.size()) {
      mine[pos] = mine.back();
      m_records.find(mine[pos])->second.pos = pos;
    }
    mine.pop_back();
    if (mine.empty()) m_owned.erase(owned);
    m_records.erase(it);
  }
  // The owner's blocks, last registered first.
  std::vector<void*> OwnedBy(lua_State* owner) const {
    auto it = m_owned.find(owner);
    if (it == m_owned.end()) return {};
    return std::vector<void*>(it->second.rbegin(), it->second.rend());
  }

 private:
  std::unordered_map<const void*, MemRecord> m_records;
  std::unordered_map<const lua_State*, std::vector<void*>> m_owned;
};

MemTable& MemRegistry() {
  static MemTable* m = new MemTable;
  return *m;
}

BYTE g_debugFlag = 0;
LUA_OpenHook g_openHook = nullptr;
// Registry key (its address) under which every state records itself; coroutines share the registry.
const char g_mainStateKey = 0;

// Lua's single allocation entry, routed to the script pool: a request of size 0 frees, every other
// request reallocates (blocks never shrink, so a shrink cannot fail).
void* LuaAlloc(void*, void* block, size_t, size_t nsize) {
  if (nsize == 0) {
    LUA_Free(block);
    return nullptr;
  }
  return LUA_Realloc(block, nsize);
}

// An error that nothing catches (a script error while main runs in non-debug mode) ends the process
// with exit code 1, without shutdown, as the Lua core does. The message goes to the log and stderr
// first so the failure can be read.
int LuaPanic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  LUA_EndOnUncaughtError(msg ? msg : "(error object is not a string)");
}

// Lua 5.0's lua_dofile and lua_dobuffer reported a failure through the global _ALERT when the script
// defined one, else on stderr; 5.1 no longer does, so the host does it.
void ReportThroughAlert(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  lua_getglobal(L, "_ALERT");
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, msg ? msg : "(error object is not a string)");
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
    std::fprintf(stderr, "%s\n", msg ? msg : "(error object is not a string)");
  }
}

// Runs an already loaded chunk (or the load error on the stack) the 5.0 way; 0 on success.
int FinishChunk(lua_State* L, int loadStatus, int top) {
  int status = loadStatus;
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status != 0) {
    ReportThroughAlert(L);
  }
  lua_settop(L, top);
  return status;
}

// The engine's message handler for debug mode: the error's own text (which the core has already
// prefixed with "file:line:") followed by the stack of Lua and C calls it came through.
int EngineErrorHandler(lua_State* L) {
  std::string text;
  if (const char* m = lua_tostring(L, 1)) {
    text = m;
  } else {
    text = "(error object is a ";
    text += luaL_typename(L, 1);
    text += " value)";
  }
  text += "\nstack traceback:";
  lua_Debug ar;
  // Level 0 is this handler; level 1 is where the error was raised (error() itself for a script
  // error), so the listing starts there as the core's own traceback does.
  constexpr int kMaxLevels = 22;
  int level = 1;
  for (; level <= kMaxLevels && lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "Snl", &ar);
    char line[512];
    if (*ar.what == 'C') {
      std::snprintf(line, sizeof line, "\n\t[C]: in %s%s%s", ar.name ? "function '" : "?",
                    ar.name ? ar.name : "", ar.name ? "'" : "");
    } else if (*ar.what == 'm') {
      std::snprintf(line, sizeof line, "\n\t%s:%d: in main chunk", ar.short_src, ar.currentline);
    } else if (ar.name) {
      std::snprintf(line, sizeof line, "\n\t%s:%d: in function '%s'", ar.short_src, ar.currentline, ar.name);
    } else {
      std::snprintf(line, sizeof line, "\n\t%s:%d: in function <%s:%d>", ar.short_src, ar.currentline,
                    ar.short_src, ar.linedefined);
    }
    text += line;
  }
  if (lua_getstack(L, level, &ar)) text += "\n\t...";
  lua_pushstring(L, text.c_str());
  return 1;
}

}  // namespace

int LUA_PushErrorHandler(lua_State* L) {
  lua_getglobal(L, "_ERRORMESSAGE");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, EngineErrorHandler);
  }
  return lua_gettop(L);
}

void LUA_EndOnUncaughtError(const char* message) {
  // Once, where a person reads it: the log (which mirrors to standard error when it is on), else
  // standard error itself.
  S_ConsolePrintfE("%s\n", message);
  if (!S_ConsoleReachesStderr()) std::fprintf(stderr, "%s\n", message);
  plat::ExitProcess(1);
}

BYTE LUA_DebugFlag() { return g_debugFlag; }
void LUA_SetOpenHook(LUA_OpenHook hook) { g_openHook = hook; }

bool LUA_Open(BYTE debug) {
  if (StateStack().Count() >= LUA_MAX_STATES) {
    S_ConsolePrintfE("LUA_Open: %d states are open, no more are opened\n", StateStack().Count());
    return false;
  }
  g_debugFlag = debug;
  lua_State* L = lua_newstate(LuaAlloc, nullptr);
  if (!L) {
    S_ConsolePrintfE("LUA_Open initialization error\n");
    return false;
  }
  lua_atpanic(L, LuaPanic);
  StateStack().Add(L, 0);
  lua_pushcfunction(L, luaopen_base);  // the base library includes the coroutine functions
  lua_pushstring(L, "");
  lua_call(L, 1, 0);
  // Scripts written for Lua 5.0 find require where 5.0 had it, limited to Lua files.
  LUA_OpenRequire(L);
  LUA_Compat50Base(L);
  LUA_WrapPathArgs(L, nullptr, "dofile", 1);
  LUA_WrapPathArgs(L, nullptr, "loadfile", 1);
  lua_pushlightuserdata(L, const_cast<char*>(&g_mainStateKey));
  lua_pushlightuserdata(L, L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // The application's module loader (base's upcall table); a state opened before it is registered
  // has no such global.
  if (lua_CFunction loader = EngineHostLibraryRegister()) lua_register(L, "_LibraryRegister", loader);
  S_ConsolePrintfI("LUA INFO: Open Lua state no.%d \n", StateStack().Count());
  if (debug) S_ConsolePrintfI("LUA IN DEBUGMODE\n");
  if (g_openHook) g_openHook(L);
  return true;
}

lua_State* CurrentLuaState() {
  TCArray<lua_State*>& s = StateStack();
  return s.Count() > 0 ? *s.Get(s.Count() - 1) : nullptr;
}

int LUA_StateCount() { return StateStack().Count(); }

lua_State* LUA_MainState(lua_State* L) {
  if (!L) return nullptr;
  lua_pushlightuserdata(L, const_cast<char*>(&g_mainStateKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_State* main = static_cast<lua_State*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return main ? main : L;
}

void LUA_Close(lua_State* L) {
  if (L) lua_close(L);
}

void CloseCurrentLuaState() {
  TCArray<lua_State*>& s = StateStack();
  if (s.Count() <= 0) return;
  lua_State* L = *s.Get(s.Count() - 1);
  LUA_StateMemFreeAll(L);
  // Closing runs the state's finalizers, and they may open states (pushed above this one) or make
  // blocks: exactly this state leaves the stack, and what its finalizers made goes with it.
  LUA_Close(L);
  for (int i = s.Count() - 1; i >= 0; --i) {
    if (*s.Get(i) == L) {
      s.RemoveAt(i);
      break;
    }
  }
  LUA_StateMemFreeAll(L);
}

void CloseAllLuaStates() {
  while (StateStack().Count() > 0) CloseCurrentLuaState();
}

void LUA_WriteLastError(const char* text) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, " %s", text ? text : "");
  WCHAR path[MAX_PATH + 32];
  WFormat(path, MAX_PATH + 32, u"%s_lasterror.err", SYS_GetMainDir());
  SYS_FileSaveRaw(path, buf, static_cast<DWORD>(std::strlen(buf)));
}

int RunScriptFile(lua_State* L, const char* name, int noExit) {
  if (!L || !name) return 1;
  TCStringW wname(name);
  WCHAR wide[MAX_PATH + 1] = {};
  std::u16string w = wname.c_str();
  if (w.size() > MAX_PATH) w.resize(MAX_PATH);
  std::memcpy(wide, w.data(), w.size() * sizeof(WCHAR));

  void* where = nullptr;
  DWORD size = 0;
  int found = FileSearch().Resolve(wide, &where, &size);
  if (found == 2) {
    CMultiFile* archive = static_cast<CMultiFile*>(where);
    void* data = nullptr;
    DWORD n = 0;
    if (!archive->Load(wide, &data, &n) || !data) return 1;
    int top = lua_gettop(L);
    int status = luaL_loadbuffer(L, static_cast<const char*>(data), n, name);
    std::string err;
    if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0) {
      const char* m = lua_tostring(L, -1);
      err = m ? m : "";
      ReportThroughAlert(L);
    }
    lua_settop(L, top);
    CMultiFile::FreeData(&data);
    if (status == 0) return 1;
    S_ConsolePrintfE("lua_dobuffer filename:%s :%s\n", name, err.c_str());
    S_ConsolePrintfE(u"lua_dobuffer filename:%s\n", wname.c_str());
    return 0;
  }
  if (found != 1) return 1;

  // The resolved path is an engine path; Lua opens files itself, so it gets the host path.
  std::string hostPath = plat::HostPath(static_cast<const WCHAR*>(where));
  int top = lua_gettop(L);
  if (g_debugFlag) {
    const int handler = LUA_PushErrorHandler(L);
    lua_getglobal(L, "dofile");
    lua_pushstring(L, hostPath.c_str());
    if (lua_pcall(L, 1, 1, handler) == 0) {
      lua_settop(L, top);
      return 1;
    }
    const char* m = lua_tostring(L, -1);
    std::string err = m ? m : "(error object is not a string)";
    lua_settop(L, top);
    S_ConsolePrintfE("\n-=DoFILE %s ERROR=-\n\t\t%s\n\n", name, err.c_str());
    if (noExit == 0) {
      LUA_WriteLastError(err.c_str());
      // A script that failed to run is a failure of the program: the exit code says so.
      plat::ExitProcess(1);
    }
    return 0;
  }
  return FinishChunk(L, luaL_loadfile(L, hostPath.c_str()), top) == 0 ? 1 : 0;
}

int CallScriptMain(lua_State* L) {
  if (!L) return 1;
  int top = lua_gettop(L);
  int result = 0;
  if (g_debugFlag) {
    const int handler = LUA_PushErrorHandler(L);
    lua_getglobal(L, "main");
    if (!lua_isfunction(L, -1)) {
      S_ConsolePrintfE("function main() not defined\n");
      result = 1;
    } else if (lua_pcall(L, 0, 1, handler) != 0) {
      const char* m = lua_tostring(L, -1);
      std::string err = m ? m : "(error object is not a string)";
      S_ConsolePrintfE("CALL main()\t%s\n", err.c_str());
      LUA_WriteLastError(err.c_str());
      result = 1;
    }
  } else {
    lua_getglobal(L, "main");
    if (!lua_isfunction(L, -1)) {
      S_ConsolePrintfE("function main() not defined\n");
      result = 1;
    } else {
      lua_call(L, 0, 1);
      if (lua_isnumber(L, -1)) {
        result = LUA_IntArg(L, -1);
      } else {
        S_ConsolePrintfI("function main(); noret  \n");
        result = 0;
      }
    }
  }
  lua_settop(L, top);
  return result;
}

// ---- memory registry -------------------------------------------------------------------------

namespace {

void FreeByKind(void* block, const LUA_state_mem_s& rec) {
  if (rec.kind == LUA_StateMemKind::Pool) {
    MemGeneral().Free(block);
  } else if (rec.kind == LUA_StateMemKind::Block || rec.kind == LUA_StateMemKind::Listing) {
    if (block && rec.deleter) rec.deleter(block);
  } else {
    S_ConsoleLocation(kLineFreeKind, "LUA_StateMemFreeAll", ".\\LUA_state");
    S_ConsolePrintfE("mem???\n");
  }
}

}  // namespace

void* LUA_StateMemAlloc(size_t size, lua_State* owner) {
  void* block = MemGeneral().Malloc(size);
  if (!block) return nullptr;
  LUA_state_mem_s rec{owner, LUA_StateMemKind::Pool, nullptr};
  if (!MemRegistry().Insert(block, rec)) {
    MemGeneral().Free(block);
    return nullptr;
  }
  return block;
}

bool LUA_StateMemRegister(void* block, lua_State* owner, LUA_StateMemKind kind, LUA_StateMemDeleter deleter) {
  if (!block) return false;
  LUA_state_mem_s rec{owner, kind, deleter};
  return MemRegistry().Insert(block, rec);
}

int LUA_StateMemFree(void* block) {
  auto& reg = MemRegistry();
  LUA_state_mem_s* rec = reg.Get(block);
  if (!rec) return 0;
  LUA_state_mem_s copy = *rec;
  reg.Remove(block);
  FreeByKind(block, copy);
  return 1;
}

lua_State* LUA_StateMemOwner(const void* block) {
  LUA_state_mem_s* rec = MemRegistry().Get(const_cast<void*>(block));
  return rec ? rec->owner : nullptr;
}

void LUA_StateMemFreeAll(lua_State* owner) {
  // The owner's blocks are collected before any is freed: a deleter may free or register others.
  auto& reg = MemRegistry();
  for (void* block : reg.OwnedBy(owner)) {
    LUA_state_mem_s* rec = reg.Get(block);
    if (!rec || rec->owner != owner) continue;
    LUA_state_mem_s copy = *rec;
    reg.Remove(block);
    FreeByKind(block, copy);
  }
}
