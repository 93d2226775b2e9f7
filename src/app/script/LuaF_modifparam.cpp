/*
 * Reads animator parameter records from script tables. It walks every string key and picks the
 * field from one to three letters at fixed positions, not from the whole key, so keys that differ
 * elsewhere still match. Value pairs are read through Numbers, which stops at the first nil entry,
 * and a missing second part copies the first. ReadPrsModifParam and ReadColorModifParam clear a
 * record, fill it through SCR_UD_ReadModifParam and then call Finish, which is the order the
 * reader expects of its callers.
 */
#include "app/script/LuaF_modifparam.h"

#include <lua.hpp>

#include <cstring>
#include <type_traits>

namespace {

// Letter `pos` (0-based) of a key; 0 past its end, so a short key never matches a later position.
char At(const char* key, size_t pos) {
  // Scans the letters before pos for the terminator, so key[pos] is never read past the string's
  // end; At("time", 5) meets the 0 at index 4 and returns 0.
  for (size_t i = 0; i < pos; ++i)
    if (key[i] == 0) return 0;
  return key[pos];
}

// The numbers of the array at the index, up to n; the count read.
int Numbers(lua_State* L, int index, float* out, int n) {
  // A value that is not a table reads as no numbers, and every caller treats that as leaving its
  // fields alone.
  if (!lua_istable(L, index)) return 0;
  int got = 0;
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, i);
    // The first nil ends the read, so {1, nil, 3} gives a count of 1. An entry that is not a
    // number reads as 0 through lua_tonumber and still counts.
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    out[i - 1] = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    ++got;
  }
  return got;
}

// Floats per value: 3 for vectors and 4 for colours. DWORD colours also take 4, packed from four
// channels. Scalars take 1.
template <class T>
constexpr int Components() {
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return 3;
  else if constexpr (std::is_same_v<T, D3DXCOLOR> || std::is_same_v<T, DWORD>) return 4;
  else return 1;
}

// A value pair: scalars {value[, range]}, vectors and colours {{...}, {...}}; the second part is the
// first when missing. Nothing changes when the first part holds no number.
template <class T>
void ValuePair(lua_State* L, int index, T* value, T* range) {
  if (!lua_istable(L, index)) return;
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) {
    float d[2] = {};
    const int n = Numbers(L, index, d, 2);
    if (n == 0) return;
    // {5} reads as value 5 and range 5.
    if (n == 1) d[1] = d[0];
    if constexpr (std::is_same_v<T, int>) {
      // Truncate the numbers as Lua gives them, not their float roundings.
      lua_rawgeti(L, index, 1);
      lua_rawgeti(L, index, 2);
      const int32_t a = G_TruncToInt32(lua_tonumber(L, -2));
      *value = a;
      *range = lua_isnil(L, -1) ? a : G_TruncToInt32(lua_tonumber(L, -1));
      lua_pop(L, 2);
    } else {
      *value = d[0];
      *range = d[1];
    }
  } else {
    // Both sub-tables are pushed above the old top, so they sit at the known absolute indices
    // top+1 and top+2. The settop below drops both, whatever Numbers found.
    const int top = lua_gettop(L);
    float first[4] = {}, second[4] = {};
    lua_rawgeti(L, index, 1);
    const int n1 = Numbers(L, top + 1, first, Components<T>());
    lua_rawgeti(L, index, 2);
    const int n2 = Numbers(L, top + 2, second, Components<T>());
    lua_settop(L, top);
    if (n1 == 0) return;
    // A missing or empty second table makes the range repeat the first: {{1,2,3}} gives start and
    // range both 1,2,3. Entries past the first nil stay 0, so {{1,2}} read as a vector has z 0.
    const float* b = n2 ? second : first;
    if constexpr (std::is_same_v<T, DWORD>) {
      *value = G_PackColorChannels(first);
      *range = G_PackColorChannels(b);
    } else {
      std::memcpy(static_cast<void*>(value), first, sizeof(float) * Components<T>());
      std::memcpy(static_cast<void*>(range), b, sizeof(float) * Components<T>());
    }
  }
}

// The curve table searched follows the record's type: three-component, colour, or one-component
// for int, float and DWORD.
template <class T>
typename G_CModificatorParam<T>::curve_t* FindValueCurve(const char* name) {
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return G_InterpolatorTabs().FindF3(name);
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return G_InterpolatorTabs().FindColor(name);
  else return G_InterpolatorTabs().FindF1(name);
}

}  // namespace

template <class T>
void SCR_UD_ReadModifParam(lua_State* L, int index, G_CModificatorParam<T>* record) {
  if (!lua_istable(L, index)) return;
  // Made absolute because the walk pushes keys and values, which would shift a negative index.
  if (index < 0) index = lua_gettop(L) + index + 1;
  G_CModificatorParam<T>& r = *record;
  bool loop = false;
  const int top = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // v is the absolute index of the current value; its key sits at v-1.
    const int v = lua_gettop(L);
    // lua_tostring would turn a number key into a string in place and confuse lua_next.
    if (lua_type(L, -2) == LUA_TSTRING) {
      const char* key = lua_tostring(L, -2);
      const char* text = lua_type(L, v) == LUA_TSTRING ? lua_tostring(L, v) : nullptr;
      if (std::strcmp(key, "time") == 0) {
        float d[2] = {};
        const int n = Numbers(L, v, d, 2);
        // {2} gives a duration of 2 to 2 and {1, 3} one of 1 to 3. No number leaves both bounds as
        // they were.
        if (n >= 1) {
          r.duration_min = d[0];
          r.duration_max = n >= 2 ? d[1] : d[0];
        }
      } else if (key[0] == 't' && At(key, 5) == 'i') {
        // A value that is not a string clears the curve rather than keeping the old one.
        r.time_curve = text ? G_InterpolatorTabs().FindF1(text) : nullptr;
      } else if (key[0] == 't' && At(key, 5) == 'l') {
        // The flag is applied only after the walk, and it can only set MODIF_LOOP: a zero value
        // does not clear a flag already set.
        loop = lua_tonumber(L, v) != 0;
      } else if (key[0] == 's' && At(key, 1) == 't' && At(key, 6) == 'r') {
        // Only the value's first letter counts. Any other text, or a value that is not a string,
        // leaves the strategy unchanged.
        if (text && text[0] == 'c') r.strategy = 1;
        else if (text && text[0] == 'l') r.strategy = 0;
      } else if (key[0] == 'v' && At(key, 7) == 't') {
        ValuePair(L, v, &r.start, &r.start_range);
      } else if (key[0] == 'v' && At(key, 7) == 'i') {
        ValuePair(L, v, &r.end, &r.end_range);
      } else if (key[0] == 'v' && At(key, 7) == 'n') {
        r.value_curve = text ? FindValueCurve<T>(text) : nullptr;
      }
    }
    lua_settop(L, v - 1);  // the key stays for the next step
  }
  lua_settop(L, top);
  if (loop) r.loop_flags |= MODIF_LOOP;
}

template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<int>*);
template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<DWORD>*);
template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<float>*);
template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<D3DXVECTOR3>*);
template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<D3DXCOLOR>*);

bool ReadPrsModifParam(const char* key, lua_State* L, int index, G_CModificatorParam<D3DXVECTOR3>* position,
                       G_CModificatorParam<D3DXVECTOR3>* rotation, G_CModificatorParam<D3DXVECTOR3>* scale) {
  // A null key reads as letter 0 and matches none of the three.
  const char letter = key ? At(key, 10) : 0;
  if (letter == 'p') {
    position->Clear();
    SCR_UD_ReadModifParam(L, index, position);
    position->Finish();
    return true;
  }
  if (letter == 'r') {
    rotation->Clear();
    SCR_UD_ReadModifParam(L, index, rotation);
    // The degree-to-radian factor. It is applied after the read to start, end and both ranges, so
    // those four fields are in radians when Finish runs.
    const float k = 0.017453292f;
    rotation->start *= k;
    rotation->start_range *= k;
    rotation->end *= k;
    rotation->end_range *= k;
    rotation->Finish();
    return true;
  }
  if (letter == 's') {
    scale->Clear();
    // Set between Clear and the read, so a table without a start value keeps a scale of 1,1,1. The
    // end is not preset.
    scale->start = D3DXVECTOR3(1.f, 1.f, 1.f);
    SCR_UD_ReadModifParam(L, index, scale);
    scale->Finish();
    return true;
  }
  return false;
}

bool ReadColorModifParam(const char* key, const char* wanted, lua_State* L, int index,
                         G_CModificatorParam<D3DXCOLOR>* record) {
  // Cleared before the key test, so a key that does not match still leaves the record empty.
  record->Clear();
  if (!key || std::strcmp(key, wanted) != 0) return false;
  SCR_UD_ReadModifParam(L, index, record);
  record->Finish();
  return true;
}
