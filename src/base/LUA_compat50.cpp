// The sizes of Lua 5.0's tables on top of the 5.1 base. Scripts written for 5.0 count an array by
// table.getn: the field "n" when it holds a number, else a size that table.setn, table.insert or
// table.remove recorded outside the table, else the elements up to the first nil. 5.1 counts by the
// length operator instead (any border of the array), which gives other answers for arrays with
// holes and ignores "n". The functions that take that size (unpack, table.concat, table.foreachi,
// table.sort, table.insert, table.remove) are replaced here by ones that use 5.0's count.
//
// string.gsub with a replacement function: 5.0 put nothing for a match whose function returned
// anything but a string or a number (nil and false included), where 5.1 keeps the match (or raises
// an error for a value of another type).
#include <lua.hpp>

#include <climits>
#include <cmath>

#include "base/LUA_paths.h"

namespace {

// Sizes reach at most this, so a size plus one (table.insert) is still an int.
constexpr int kMaxSize = INT_MAX - 1;

// The registry key of the table of sizes kept outside their tables (weak keys: a table that is
// gone takes its size with it).
const char kSizesKey = 0;

void PushSizes(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kSizesKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, const_cast<char*>(&kSizesKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// A value read as a size the way 5.0 did: a number (or a numeric string) truncated toward zero;
// -1 for anything else and for negative values. NaN is no size; larger values stop at kMaxSize.
int SizeValue(lua_State* L, int index) {
  if (!lua_isnumber(L, index)) return -1;
  const lua_Number d = lua_tonumber(L, index);
  if (!(d > -1)) return -1;  // negative or NaN
  if (d >= lua_Number(kMaxSize)) return kMaxSize;
  return int(d);
}

int Absolute(lua_State* L, int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1; }

// A count argument (position, index) in int range; anything beyond is an argument error.
int IntArg(lua_State* L, int arg) {
  const lua_Number d = luaL_checknumber(L, arg);
  luaL_argcheck(L, d >= lua_Number(-kMaxSize) && d <= lua_Number(kMaxSize), arg, "out of range");
  return int(d);
}
int OptIntArg(lua_State* L, int arg, int otherwise) { return lua_isnoneornil(L, arg) ? otherwise : IntArg(L, arg); }

int GetN(lua_State* L, int t) {
  t = Absolute(L, t);
  lua_pushliteral(L, "n");
  lua_rawget(L, t);
  int n = SizeValue(L, -1);
  lua_pop(L, 1);
  if (n >= 0) return n;
  PushSizes(L);
  lua_pushvalue(L, t);
  lua_rawget(L, -2);
  n = SizeValue(L, -1);
  lua_pop(L, 2);
  if (n >= 0) return n;
  for (n = 0; n < kMaxSize; ++n) {
    lua_rawgeti(L, t, n + 1);
    const bool end = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (end) break;
  }
  return n;
}

void SetN(lua_State* L, int t, int n) {
  t = Absolute(L, t);
  lua_pushliteral(L, "n");
  lua_rawget(L, t);
  const bool field = SizeValue(L, -1) >= 0;
  lua_pop(L, 1);
  if (field) {
    lua_pushliteral(L, "n");
    lua_pushnumber(L, n);
    lua_rawset(L, t);
    return;
  }
  // A table that does not keep its size in "n" does not get the field: pairs sees no new key.
  PushSizes(L);
  lua_pushvalue(L, t);
  lua_pushnumber(L, n);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

int CheckedGetN(lua_State* L, int arg) {
  luaL_checktype(L, arg, LUA_TTABLE);
  return GetN(L, arg);
}

int TableGetn(lua_State* L) {
  lua_pushnumber(L, CheckedGetN(L, 1));
  return 1;
}

int TableSetn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Kept as given (a negative size makes getn count again), within int range.
  const lua_Number d = luaL_checknumber(L, 2);
  SetN(L, 1, std::isnan(d) ? 0 : d >= lua_Number(kMaxSize) ? kMaxSize : d <= lua_Number(-kMaxSize) ? -kMaxSize : int(d));
  return 0;
}

int TableInsert(lua_State* L) {
  int v = lua_gettop(L);
  int n = CheckedGetN(L, 1) + 1;
  int pos = n;
  if (v != 2) {
    pos = IntArg(L, 2);
    // 5.0 moved elements down to any position; one below 1 would walk the whole int range.
    luaL_argcheck(L, pos >= 1, 2, "position out of bounds");
    if (pos > n) n = pos;
    v = 3;
  }
  SetN(L, 1, n);
  while (--n >= pos) {
    lua_rawgeti(L, 1, n);
    lua_rawseti(L, 1, n + 1);
  }
  lua_pushvalue(L, v);
  lua_rawseti(L, 1, pos);
  return 0;
}

int TableRemove(lua_State* L) {
  const int n = CheckedGetN(L, 1);
  int pos = OptIntArg(L, 2, n);
  if (n <= 0) return 0;
  luaL_argcheck(L, pos >= 1, 2, "position out of bounds");
  SetN(L, 1, n - 1);
  lua_rawgeti(L, 1, pos);
  for (; pos < n; ++pos) {
    lua_rawgeti(L, 1, pos + 1);
    lua_rawseti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_rawseti(L, 1, n);
  return 1;
}

int TableForeachi(lua_State* L) {
  const int n = CheckedGetN(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, 2);
    lua_pushnumber(L, i);
    lua_rawgeti(L, 1, i);
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

// table.concat (t, sep, i, j): j missing or 0 stands for the size, as in 5.0.
int TableConcat(lua_State* L) {
  size_t lsep = 0;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = OptIntArg(L, 3, 1);
  int last = OptIntArg(L, 4, 0);
  if (last == 0) last = GetN(L, 1);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i <= last; ++i) {
    lua_rawgeti(L, 1, i);
    luaL_argcheck(L, lua_isstring(L, -1), 1, "table contains non-strings");
    luaL_addvalue(&b);
    if (i != last) luaL_addlstring(&b, sep, lsep);
  }
  luaL_pushresult(&b);
  return 1;
}

// unpack (t [, i [, j]]): j defaults to the size. (5.0 took the table only; the range arguments
// of 5.1 stay for scripts that use them.)
int Unpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const int i = OptIntArg(L, 2, 1);
  const int e = lua_isnoneornil(L, 3) ? GetN(L, 1) : IntArg(L, 3);
  if (i > e) return 0;
  const long long n = static_cast<long long>(e) - i + 1;
  if (n >= INT_MAX || !lua_checkstack(L, int(n))) return luaL_error(L, "too many results to unpack");
  for (int k = i; k <= e; ++k) lua_rawgeti(L, 1, k);
  return int(n);
}

// ---- table.sort with 5.0's size: the quicksort of the Lua libraries, over t[1 .. n] -----------

void Set2(lua_State* L, int i, int j) {
  lua_rawseti(L, 1, i);
  lua_rawseti(L, 1, j);
}

bool SortLess(lua_State* L, int a, int b) {
  if (!lua_isnil(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    const bool less = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return less;
  }
  return lua_lessthan(L, a, b) != 0;
}

void AuxSort(lua_State* L, int l, int u) {
  while (l < u) {
    lua_rawgeti(L, 1, l);
    lua_rawgeti(L, 1, u);
    if (SortLess(L, -1, -2)) Set2(L, l, u);
    else lua_pop(L, 2);
    if (u - l == 1) break;
    int i = l + (u - l) / 2;
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, l);
    if (SortLess(L, -2, -1)) {
      Set2(L, i, l);
    } else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, u);
      if (SortLess(L, -1, -2)) Set2(L, i, u);
      else lua_pop(L, 2);
    }
    if (u - l == 2) break;
    lua_rawgeti(L, 1, i);  // the pivot
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, u - 1);
    Set2(L, i, u - 1);
    i = l;
    int j = u - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), SortLess(L, -1, -2)) {
        if (i > u) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), SortLess(L, -3, -1)) {
        if (j < l) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3);
        break;
      }
      Set2(L, i, j);
    }
    lua_rawgeti(L, 1, u - 1);
    lua_rawgeti(L, 1, i);
    Set2(L, u - 1, i);
    // The smaller part is sorted by recursion, the larger by the loop, so the depth stays small.
    if (i - l < u - i) {
      j = l;
      i = i - 1;
      l = i + 2;
    } else {
      j = i + 1;
      i = u;
      u = j - 2;
    }
    AuxSort(L, j, i);
  }
}

int TableSort(lua_State* L) {
  const int n = CheckedGetN(L, 1);
  luaL_checkstack(L, 40, "");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  AuxSort(L, 1, n);
  return 0;
}

// ---- string.gsub ----------------------------------------------------------------------------

// Upvalue 1: the script's replacement function. Its first result when that is a string or a
// number, else "" (the match is deleted).
int GsubReplacement(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  if (!lua_isstring(L, -1)) lua_pushliteral(L, "");
  return 1;
}

// Upvalue 1: 5.1's string.gsub.
int Gsub(lua_State* L) {
  if (lua_type(L, 3) == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    lua_pushcclosure(L, GsubReplacement, 1);
    lua_replace(L, 3);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// collectgarbage of Lua 5.0 took a number (a threshold in KB; 0 collected at once): a number
// collects now; anything else goes to 5.1's function as it is.
int CollectGarbage(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void SetFunctions(lua_State* L, const char* table, const luaL_Reg* functions) {
  lua_getglobal(L, table);
  if (lua_istable(L, -1)) {
    for (const luaL_Reg* f = functions; f->name; ++f) {
      lua_pushcfunction(L, f->func);
      lua_setfield(L, -2, f->name);
    }
  }
  lua_pop(L, 1);
}

}  // namespace

void LUA_Compat50Base(lua_State* L) {
  if (!L) return;
  lua_getglobal(L, "collectgarbage");
  if (lua_isfunction(L, -1)) {
    lua_pushcclosure(L, CollectGarbage, 1);
    lua_setglobal(L, "collectgarbage");
  } else {
    lua_pop(L, 1);
  }
  lua_register(L, "unpack", Unpack);
}

void LUA_Compat50Table(lua_State* L) {
  if (!L) return;
  static const luaL_Reg kTable[] = {
      {"getn", TableGetn},     {"setn", TableSetn},       {"insert", TableInsert}, {"remove", TableRemove},
      {"concat", TableConcat}, {"foreachi", TableForeachi}, {"sort", TableSort},     {nullptr, nullptr}};
  SetFunctions(L, LUA_TABLIBNAME, kTable);
}

void LUA_Compat50String(lua_State* L) {
  if (!L) return;
  lua_getglobal(L, LUA_STRLIBNAME);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "gsub");
    if (lua_isfunction(L, -1)) {
      lua_pushcclosure(L, Gsub, 1);
      lua_setfield(L, -2, "gsub");
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}
