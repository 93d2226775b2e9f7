#include "app/script/lua_modules.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/script/LuaF_dbg.h"
#include "app/script/LuaF_io.h"
#include "base/LUA_args.h"
#include "base/LUA_newstate.h"
#include "base/LUA_paths.h"
#include "base/LUA_state.h"
#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "platform/clock.h"
#include "app/script/LuaF_app.h"
#include "app/script/LuaF_gfx.h"
#include "app/script/LuaF_go.h"
#include "app/script/LuaF_snd.h"
#include "app/script/LuaF_inp.h"
#include "app/script/LuaF_net.h"
#include "app/script/LuaF_sys.h"
#include "app/script/LuaF_ud.h"
#include "app/state/app_state.h"
#include "platform/text.h"

namespace {

void OpenStd(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

void OpenString(lua_State* L) {
  OpenStd(L, luaopen_string, LUA_STRLIBNAME);
  LUA_Compat50String(L);
}
void OpenTable(lua_State* L) {
  OpenStd(L, luaopen_table, LUA_TABLIBNAME);
  LUA_Compat50Table(L);
}
void OpenMath(lua_State* L) { OpenStd(L, luaopen_math, LUA_MATHLIBNAME); }
// Lua 5.0's io library brought os with it. Scripts name files the engine's way, so the functions
// that take file names get them as host paths.
void OpenIo(lua_State* L) {
  OpenStd(L, luaopen_io, LUA_IOLIBNAME);
  OpenStd(L, luaopen_os, LUA_OSLIBNAME);
  LUA_WrapPathArgs(L, LUA_IOLIBNAME, "open", 1);
  LUA_WrapPathArgs(L, LUA_IOLIBNAME, "lines", 1);
  LUA_WrapPathArgs(L, LUA_IOLIBNAME, "input", 1);
  LUA_WrapPathArgs(L, LUA_IOLIBNAME, "output", 1);
  LUA_WrapPathArgs(L, LUA_OSLIBNAME, "remove", 1);
  LUA_WrapPathArgs(L, LUA_OSLIBNAME, "rename", 2);
}
void OpenDebug(lua_State* L) { OpenStd(L, luaopen_debug, LUA_DBLIBNAME); }

void OpenCommon(lua_State* L) { RunScriptFile(L, "common\\cmn.lua", 0); }

struct ModuleEntry {
  const char* name;
  LuaModuleOpener open;
};

const ModuleEntry kModules[] = {
    {"string_lua", OpenString}, {"table_lua", OpenTable}, {"math_lua", OpenMath},     {"io_lua", OpenIo},
    {"debug_lua", OpenDebug},   {"Sys", luaF_Sys_Open},     {"UD", luaF_UD_Open},         {"NewState", LUA_OpenNewState},
    {"Dbg", luaF_Dbg_Open},       {"Snd", luaF_Snd_Open},     {"Input", luaF_Inp_Open},     {"Gfx", luaF_Gfx_Open},
    {"GfxSb", luaF_GfxSb_Open},   {"Net", luaF_Net_Open},     {"GoL", luaF_GoL_Open},       {"GO", luaF_GO_Open},
    {"App", luaF_App_Open},       {"Io", luaF_Io_Open},       {"Single", luaF_Single_Open}, {"Common", OpenCommon},
};

// Module names are separated by blanks, commas, double quotes, tabs, line feeds (and zero bytes).
constexpr std::string_view kModuleDelimiters(" ,\"\t\n\0", 6);

// Whether the argument truncates to an int other than 0: exactly the numbers of magnitude 1 or
// more (NaN is not one of them), tested without the conversion.
bool NonZeroFlag(lua_State* L, int index) { return std::fabs(lua_tonumber(L, index)) >= 1.0; }

int luaF_FrameMove_Update(lua_State* L) {
  int flags = 0;
  if (NonZeroFlag(L, 1)) flags |= FRAME_INPUT;
  if (NonZeroFlag(L, 2)) flags |= FRAME_SOUND;
  if (NonZeroFlag(L, 3)) flags |= FRAME_RENDER;
  lua_pushnumber(L, AppRoomsFrameStep(flags));
  return 1;
}

int luaF_AskEngine(lua_State* L) {
  if (!lua_isstring(L, 1)) return 0;
  const char* key = lua_tostring(L, 1);
  if (plat::FoldCompare(key, "_DEBUG_") == 0) {
    LUA_PushFlag(L, g_app.start_record[0]);
  } else if (plat::FoldCompare(key, "_ADVENCEDVIDEO_") == 0) {
    LUA_PushFlag(L, g_app_flags.advanced_video[0]);
  } else {
    lua_pushnumber(L, -1);
  }
  return 1;
}

// _DoFileSearch (name [, keep going]): runs a script file through the search list in the calling
// state. A failed run never ends the program or the state: the script that called is still running.
// Without the keep-going value a failure (or a missing name) is reported on the log as well.
int luaF_DoFileSearch(lua_State* L) {
  const bool keepGoing = lua_gettop(L) == 2 && lua_tonumber(L, 2) == 1;
  bool refused = false;
  const char* name = LUA_NameArg(L, 1, "_DoFileSearch", &refused);
  if (refused) {
    lua_pushnumber(L, 0);
    return 1;
  }
  if (!name) {
    if (!keepGoing) S_ConsolePrintfE("_DoFileSearch: no file name\n");
    lua_pushnumber(L, 0);
    return 1;
  }
  const std::string file = name;
  const int result = RunScriptFile(L, file.c_str(), 1);
  if (result == 0 && !keepGoing) S_ConsolePrintfE("_DoFileSearch: %s failed\n", file.c_str());
  lua_pushnumber(L, result);
  return 1;
}

// Vector normalisation as D3DX does it: a zero vector stays zero.
template <size_t N>
void Normalize(float (&v)[N]) {
  float sum = 0.0f;
  for (float c : v) sum += c * c;
  const float length = std::sqrt(sum);
  for (float& c : v) c = length != 0.0f ? c / length : 0.0f;
}

int luaF_Calc(lua_State* L) {
  const int op = LUA_IntArg(L, 1);
  const float x = LUA_FloatArg(L, 2);
  const float y = LUA_FloatArg(L, 3);
  const float z = LUA_FloatArg(L, 4);
  switch (op) {
    case 1:
      lua_pushnumber(L, std::sqrt(x * x + y * y));
      return 1;
    case 2:
      lua_pushnumber(L, std::sqrt(x * x + y * y + z * z));
      return 1;
    case 3: {
      float v[2] = {x, y};
      Normalize(v);
      lua_pushnumber(L, v[0]);
      lua_pushnumber(L, v[1]);
      return 2;
    }
    case 4: {
      float v[3] = {x, y, z};
      Normalize(v);
      lua_pushnumber(L, v[0]);
      lua_pushnumber(L, v[1]);
      lua_pushnumber(L, v[2]);
      return 3;
    }
    default:
      return 0;
  }
}

int luaF_TOW(lua_State* L) {
  const std::u16string w = LUA_WideArg(L, 1);
  return LUA_PushUtf16(L, w.data(), w.size());
}

int luaF_TOS(lua_State* L) {
  const std::string s = plat::Utf16ToUtf8(LUA_Utf16Arg(L, 1));
  if (s.empty()) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, s.data(), s.size());
  }
  return 1;
}

// TOU8 (UTF-16 bytes): the UTF-8 form followed by its zero byte. The diagnostic lines name only the
// units and bytes that exist.
int luaF_TOU8(lua_State* L) {
  bool present = false;
  const std::u16string w = LUA_Utf16Arg(L, 1, &present);
  if (!present) return 0;
  const std::string utf8 = plat::Utf16ToUtf8(w);
  const size_t n = utf8.size() + 1;  // with the terminating zero
  std::string units;
  for (size_t k = std::min<size_t>(w.size(), 3); k-- > 0;) units += std::to_string(int(w[k])) + ",";
  S_ConsolePrintfE(u"len %d string:%s inny:%s  kodu:%S\n", int(n), w.c_str(), w.c_str(), units.c_str());
  char* block = static_cast<char*>(MemGeneral().Malloc(n + 1));
  if (!block) return 0;
  std::memcpy(block, utf8.c_str(), n);
  block[n] = 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(block);
  std::string bytes;
  for (size_t k = 0; k < std::min<size_t>(n, 3); ++k) {
    if (k) bytes += ',';
    bytes += std::to_string(int(b[k]));
  }
  S_ConsolePrintfE("result:%s num%s\n", block, bytes.c_str());
  if (n >= 2) {
    S_ConsolePrintfI("num1:&#%d;\n", (b[0] << 8) | b[1]);
    S_ConsolePrintfI("num2:&#%d;\n", (b[1] << 8) | b[0]);
  }
  lua_pushlstring(L, block, n);
  MemGeneral().Free(block);
  return 1;
}

// ---- _Test: a timing run of integer sorts -------------------------------------------------------

// The framework timer as _Test reads it: seconds since the previous reading, on the platform clock.
class SortTimer {
 public:
  SortTimer() : m_last(plat::ClockNow()) {}
  double Elapsed() {
    const double now = plat::ClockNow();
    const double e = now - m_last;
    m_last = now;
    return e;
  }

 private:
  double m_last;
};

int CompareInts(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

void InsertionSort(int* a, int n) {
  for (int i = 1; i < n; ++i) {
    const int v = a[i];
    int j = i - 1;
    for (; j >= 0 && a[j] > v; --j) a[j + 1] = a[j];
    a[j + 1] = v;
  }
}

// Pivot a[lo]; one index gathers the smaller elements.
void QuickSortOneIndex(int* a, int lo, int hi) {
  if (lo >= hi) return;
  const int p = a[lo];
  int m = lo;
  for (int i = lo + 1; i <= hi; ++i)
    if (a[i] < p) std::swap(a[++m], a[i]);
  std::swap(a[lo], a[m]);
  QuickSortOneIndex(a, lo, m - 1);
  QuickSortOneIndex(a, m + 1, hi);
}

// Pivot a[lo]; two indices meet from both ends. Returns the pivot's final place.
int PartitionTwoIndex(int* a, int lo, int hi) {
  const int p = a[lo];
  int i = lo, j = hi + 1;
  for (;;) {
    while (a[++i] < p)
      if (i == hi) break;
    while (p < a[--j]) {
    }
    if (i >= j) break;
    std::swap(a[i], a[j]);
  }
  std::swap(a[lo], a[j]);
  return j;
}

void QuickSortTwoIndex(int* a, int lo, int hi) {
  if (lo >= hi) return;
  const int j = PartitionTwoIndex(a, lo, hi);
  QuickSortTwoIndex(a, lo, j - 1);
  QuickSortTwoIndex(a, j + 1, hi);
}

// Moves a pivot drawn from the run-time library's rand to the front of the range.
void RandomPivotToFront(int* a, int lo, int hi) {
  const long long r1 = std::rand(), r2 = std::rand();
  const int k = lo + static_cast<int>((r1 * 32767 + r2) % (hi - lo + 1));
  std::swap(a[lo], a[k]);
}

// Quicksort of the ranges of 50 elements or more; an insertion sort finishes the shorter ones.
void QuickSortLarge(int* a, int lo, int hi) {
  if (hi - lo + 1 < 50) return;
  RandomPivotToFront(a, lo, hi);
  const int j = PartitionTwoIndex(a, lo, hi);
  QuickSortLarge(a, lo, j - 1);
  QuickSortLarge(a, j + 1, hi);
}

void QuickSelect(int* a, int lo, int hi, int k) {
  while (lo < hi) {
    RandomPivotToFront(a, lo, hi);
    const int j = PartitionTwoIndex(a, lo, hi);
    if (j == k) return;
    if (k < j) {
      hi = j - 1;
    } else {
      lo = j + 1;
    }
  }
}

void SiftDown(int* a, int root, int n) {
  for (;;) {
    int child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && a[child] < a[child + 1]) ++child;
    if (a[root] >= a[child]) return;
    std::swap(a[root], a[child]);
    root = child;
  }
}

void HeapSort(int* a, int n) {
  for (int i = n / 2 - 1; i >= 0; --i) SiftDown(a, i, n);
  for (int end = n - 1; end > 0; --end) {
    std::swap(a[0], a[end]);
    SiftDown(a, 0, end);
  }
}

int luaF_Test(lua_State*) {
  constexpr int kCount = 49;
  constexpr int kMiddle = kCount / 2;
  int a[kCount];
  SortTimer timer;
  for (int pass = 1; pass <= 16; ++pass) {
    for (int& v : a) {
      (void)std::rand();
      (void)std::rand();
      v = 0;
    }
    timer.Elapsed();
    switch (pass) {
      case 1: std::qsort(a, kCount, sizeof(int), CompareInts); break;
      case 2: std::sort(a, a + kCount); break;
      case 5: InsertionSort(a, kCount); break;
      case 6: QuickSortOneIndex(a, 0, kCount - 1); break;
      case 8: QuickSortTwoIndex(a, 0, kCount - 1); break;
      case 9:
        QuickSortLarge(a, 0, kCount - 1);
        InsertionSort(a, kCount);
        break;
      case 10: QuickSelect(a, 0, kCount - 1, kMiddle); break;
      case 14: HeapSort(a, kCount); break;
      default: continue;
    }
    const double t = timer.Elapsed();
    if (pass == 10) {
      for (int i = 0; i < kCount; ++i)
        if ((i < kMiddle && a[i] > a[kMiddle]) || (i > kMiddle && a[i] < a[kMiddle]))
          S_ConsolePrintfI("  SELECT BUG i=%d\n", i);
    } else {
      for (int i = 0; i + 1 < kCount; ++i)
        if (a[i] > a[i + 1]) S_ConsolePrintfI("  SORT BUG i=%d\n", i);
    }
    S_ConsolePrintfI("%d\t%d\t%d\t%f\t%g\n", pass, kCount, 1, t, t * 1e9 / (kCount * 1e3));
  }
  return 0;
}

}  // namespace

void OpenLuaModule(lua_State* L, const char* name) {
  for (const ModuleEntry& m : kModules) {
    if (plat::FoldCompare(name, m.name) == 0) {
      m.open(L);
      return;
    }
  }
}

void luaF_Single_Open(lua_State* L) {
  lua_register(L, "_FrameMove_Update", luaF_FrameMove_Update);
  lua_register(L, "_AskEngine", luaF_AskEngine);
  lua_register(L, "_DoFileSearch", luaF_DoFileSearch);
  lua_register(L, "_Test", luaF_Test);
  lua_register(L, "_Calc", luaF_Calc);
  lua_register(L, "TOW", luaF_TOW);
  lua_register(L, "TOU8", luaF_TOU8);
  lua_register(L, "TOS", luaF_TOS);
}

int luaF_LibraryRegister(lua_State* L) {
  if (!lua_isstring(L, 1)) return 0;  // neither a string nor a number
  size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  // The script's own string stays untouched: the tokens are copies.
  for (const std::string& name : plat::SplitTokens(std::string_view(text, n), kModuleDelimiters))
    OpenLuaModule(L, name.c_str());
  lua_pushvalue(L, 1);
  return 1;
}
