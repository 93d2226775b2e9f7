// Script arguments and results, read and pushed one way by every script library. A library function
// reads its arguments by position and never raises a script error for a bad one, so every reader
// here gives a defined value for every Lua value (nil, none, a table, a function ...) and every
// number (NaN, the infinities, numbers far beyond the target's range). Readers are named
// LUA_<what>Arg (one stack slot), converters of a number already read LUA_NumberTo<what>.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "platform/win32/win_types.h"

// The readers and pushers that every queued entry and every turn goes through are inline: a call into
// another object file would cost as much as some of the library functions themselves.

// ---- text ------------------------------------------------------------------------------------------

// The argument's text: a string, or a number's text (Lua converts the number in its slot); null for
// anything else. The pointer lives as long as the value stays in its slot.
inline const char* LUA_TextArg(lua_State* L, int index) {
  return lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
}
// The same text's bytes, copied (zero bytes kept); empty for anything else.
std::string LUA_BytesArg(lua_State* L, int index);
// The text (UTF-8, the engine's narrow encoding) as UTF-16; empty for anything else.
std::u16string LUA_WideArg(lua_State* L, int index);
// A UTF-16 byte string (2 bytes a character, as TOW makes them) up to its first zero character; an odd
// last byte is left out. The bytes are copied, so nothing past the string is read whatever its length
// or alignment. *present (when given) tells whether there was a text at all; *cut (when given) is set
// when characters other than zeros follow that first zero: the text is not all there.
std::u16string LUA_Utf16Arg(lua_State* L, int index, bool* present = nullptr, bool* cut = nullptr);

// File and folder names from scripts. A Lua string may hold zero bytes, and the engine's names end at
// the first one, so such a name would silently name another file: it is refused, with the log line
// "<function>: name with a zero byte refused: <the text before the zero>".
// True (and logged) when the n bytes hold a zero.
bool LUA_RefuseZeroName(const char* function, const char* bytes, size_t n);
// The same for a UTF-16 name (2 bytes a character): true when a zero character has others after it
// (trailing zeros only end the name).
bool LUA_Utf16HasZeroInside(const char* bytes, size_t n);
// The argument as a name: its text (a number reads as its text); null when it is neither, and null
// (logged, *refused set when given) when it holds a zero byte.
const char* LUA_NameArg(lua_State* L, int index, const char* function, bool* refused = nullptr);

// ---- numbers ---------------------------------------------------------------------------------------
// Every reader takes what lua_tonumber gives: a number, a string that reads as one (" 12 ", "0x10",
// "1e3"), and 0 for anything else (nil, none, "abc", a table).

// An int: truncated toward zero; NaN is 0 and out-of-range values stop at the int limits (a plain
// cast of those would be undefined).
inline int LUA_NumberToInt(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(d);
}
inline int LUA_IntArg(lua_State* L, int index) { return LUA_NumberToInt(lua_tonumber(L, index)); }
// Whether truncating d toward zero gives an int (false for NaN, the infinities and everything beyond),
// for numbers that are refused rather than clamped when they do not fit.
bool LUA_NumberFitsInt(double d);

// A float: the number as the nearest float (beyond the float range, an infinity).
inline float LUA_FloatArg(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// A 32-bit word (colours, masks, flags, styles, registry values). The one rule: the number is
// truncated toward zero and taken modulo 2^32, as the C conversion of a 64-bit integer gives it
// (-1 is 0xFFFFFFFF, 4278190080 and -16777216 are both 0xFF000000, 4294967301 is 5); NaN is 0; a
// number beyond the 64-bit integers (2^63 or more, -2^63 or less, the infinities) stops at the
// nearest end: 0xFFFFFFFF above, 0 below.
inline uint32_t LUA_NumberToWord(double d) {
  if (!(d == d)) return 0;
  if (d >= 9223372036854775808.0) return 0xFFFFFFFFu;
  if (d <= -9223372036854775808.0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}
inline uint32_t LUA_WordArg(lua_State* L, int index) { return LUA_NumberToWord(lua_tonumber(L, index)); }

// An id the engine handed out (a note, a job): a number from 0 to 4294967295, truncated toward zero;
// anything else (negative, NaN, beyond) is 0, which names nothing, rather than wrapping onto another
// id.
uint32_t LUA_IdArg(lua_State* L, int index);

// ---- results ---------------------------------------------------------------------------------------
// Each push gives the count of values pushed, so a library function can end with `return LUA_Push...`.

inline int LUA_PushNumber(lua_State* L, double v) {
  lua_pushnumber(L, v);
  return 1;
}
// Flags are published as the numbers 1 and 0, as every engine function does.
inline int LUA_PushFlag(lua_State* L, bool flag) { return LUA_PushNumber(L, flag ? 1.0 : 0.0); }
// UTF-16 text as narrow (UTF-8) text; a null text as "".
int LUA_PushNarrow(lua_State* L, const WCHAR* text);
// UTF-16 text as the Lua string of its code units (2 bytes each, no terminator): the first n units,
// or up to the first zero without n. A null text is "".
int LUA_PushUtf16(lua_State* L, const WCHAR* text);
int LUA_PushUtf16(lua_State* L, const WCHAR* text, size_t n);
