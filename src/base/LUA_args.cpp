// Script arguments and results (see LUA_args.h).
#include "base/LUA_args.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstring>

#include "base/dbg_console.h"
#include "platform/text.h"

// ---- text ------------------------------------------------------------------------------------------

std::string LUA_BytesArg(lua_State* L, int index) {
  size_t n = 0;
  // The isstring test keeps other values away from lua_tolstring, and the length it reports lets
  // zero bytes inside the string be copied too.
  const char* s = lua_isstring(L, index) ? lua_tolstring(L, index, &n) : nullptr;
  return s ? std::string(s, n) : std::string();
}

std::u16string LUA_WideArg(lua_State* L, int index) {
  const char* text = LUA_TextArg(L, index);
  // An argument that is no text reads as the empty string, so the result is empty.
  return plat::Utf8ToUtf16(text ? text : "");
}

std::u16string LUA_Utf16Arg(lua_State* L, int index, bool* present, bool* cut) {
  size_t n = 0;
  const char* bytes = lua_isstring(L, index) ? lua_tolstring(L, index, &n) : nullptr;
  if (present) *present = bytes != nullptr;
  // n / 2 drops an odd last byte: 5 bytes give 2 units.
  std::u16string units(bytes ? n / 2 : 0, u'\0');
  // Copying into the string's own buffer means the Lua bytes are never read as char16_t, so their
  // alignment does not matter.
  if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t));
  const size_t len = std::char_traits<char16_t>::length(units.c_str());
  // Any non-zero unit after the first zero sets cut: units 'A',0,'B' give length 1 and cut true,
  // while 'A',0,0 give cut false.
  if (cut) *cut = units.find_first_not_of(u'\0', len) != std::u16string::npos;
  units.resize(len);
  return units;
}

bool LUA_RefuseZeroName(const char* function, const char* bytes, size_t n) {
  // Null bytes refuse nothing; the log shows the text only up to its first zero, at most 200
  // bytes.
  if (!bytes || !std::memchr(bytes, 0, n)) return false;
  S_ConsolePrintfE("%s: name with a zero byte refused: %.200s\n", function ? function : "", bytes);
  return true;
}

bool LUA_Utf16HasZeroInside(const char* bytes, size_t n) {
  bool zero = false;
  // Only whole 2-byte units are read. Once a zero unit is seen, any later non-zero unit answers
  // true: 'a',0,'b' is true and 'a',0,0 is false.
  for (size_t i = 0; bytes && i + 1 < n; i += 2) {
    const bool z = bytes[i] == 0 && bytes[i + 1] == 0;
    if (zero && !z) return true;
    zero = zero || z;
  }
  return false;
}

const char* LUA_NameArg(lua_State* L, int index, const char* function, bool* refused) {
  if (refused) *refused = false;
  if (!lua_isstring(L, index)) return nullptr;
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  if (!LUA_RefuseZeroName(function, s, n)) return s;
  if (refused) *refused = true;
  return nullptr;
}

// ---- numbers ---------------------------------------------------------------------------------------

bool LUA_NumberFitsInt(double d) {
  // Both bounds lie one past the int limits and are exclusive, because truncation still fits
  // values such as -2147483648.5.
  return d > static_cast<double>(INT_MIN) - 1.0 && d < static_cast<double>(INT_MAX) + 1.0;  // NaN: false
}

uint32_t LUA_IdArg(lua_State* L, int index) {
  const double d = lua_tonumber(L, index);
  // The negated range test also sends NaN to 0, since NaN fails every comparison; 12.9 gives 12,
  // and 4294967295.5 gives 0.
  if (!(d >= 0.0 && d <= 4294967295.0)) return 0;
  return static_cast<uint32_t>(d);
}

// ---- results ---------------------------------------------------------------------------------------

int LUA_PushNarrow(lua_State* L, const WCHAR* text) {
  const std::string s = plat::Utf16ToUtf8(text ? text : u"");
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int LUA_PushUtf16(lua_State* L, const WCHAR* text) { return LUA_PushUtf16(L, text, plat::WLen(text)); }

int LUA_PushUtf16(lua_State* L, const WCHAR* text, size_t n) {
  if (!text) n = 0;
  // The length is units times sizeof(WCHAR), so 3 units push 6 bytes.
  lua_pushlstring(L, text ? reinterpret_cast<const char*>(text) : "", n * sizeof(WCHAR));
  return 1;
}
