#include "gfx/s_modificatorParam.h"

#include <lua.hpp>

#include <cstring>

#include "base/s_random.h"

namespace {

// Letter `pos` (0-based) of a key; 0 past its end.
char At(const char* key, size_t pos) { return std::strlen(key) > pos ? key[pos] : 0; }

// The numbers of the array at the index, up to n; the count read.
int Numbers(lua_State* L, int index, float* out, int n) {
  if (!lua_istable(L, index)) return 0;
  int got = 0;
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, i);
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

template <class T>
constexpr int Components() {
  return std::is_same_v<T, D3DXVECTOR3> ? 3 : 4;
}

// {{...}, {...}}: the value and its range; the second array is the first when missing.
template <class T>
void ValuePair(lua_State* L, int index, T* value, T* range) {
  if (!lua_istable(L, index)) return;
  const int top = lua_gettop(L);
  float first[4] = {}, second[4] = {};
  lua_rawgeti(L, index, 1);
  const int n1 = Numbers(L, top + 1, first, Components<T>());
  lua_rawgeti(L, index, 2);
  const int n2 = Numbers(L, top + 2, second, Components<T>());
  lua_settop(L, top);
  if (n1 == 0) return;
  std::memcpy(value, first, sizeof(float) * Components<T>());
  std::memcpy(range, n2 ? second : first, sizeof(float) * Components<T>());
}

template <class T>
bool NonZero(const T& v) {
  const float* f = reinterpret_cast<const float*>(&v);
  for (int i = 0; i < Components<T>(); ++i)
    if (f[i] != 0.f) return true;
  return false;
}

template <class T>
TCInterpolator<T>* FindValueCurve(const char* name);
template <>
TCInterpolator<D3DXVECTOR3>* FindValueCurve<D3DXVECTOR3>(const char* name) {
  return G_InterpolatorTabs().FindF3(name);
}
template <>
TCInterpolator<D3DXCOLOR>* FindValueCurve<D3DXCOLOR>(const char* name) {
  return G_InterpolatorTabs().FindColor(name);
}

}  // namespace

template <class T>
void TCModificatorParam<T>::Read(lua_State* L, int index) {
  if (!lua_istable(L, index)) return;
  bool loop = false;
  const int top = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const int v = lua_gettop(L);
    if (lua_type(L, -2) == LUA_TSTRING) {
      const char* key = lua_tostring(L, -2);
      const char* text = lua_type(L, v) == LUA_TSTRING ? lua_tostring(L, v) : nullptr;
      if (std::strcmp(key, "time") == 0) {
        float d[2] = {};
        const int n = Numbers(L, v, d, 2);
        if (n >= 1) {
          duration_min = d[0];
          duration_max = n >= 2 ? d[1] : d[0];
        }
      } else if (key[0] == 't' && At(key, 5) == 'i') {
        time_curve = text ? G_InterpolatorTabs().FindF1(text) : nullptr;
      } else if (key[0] == 't' && At(key, 5) == 'l') {
        loop = lua_tonumber(L, v) != 0;
      } else if (key[0] == 's' && At(key, 1) == 't' && At(key, 6) == 'r') {
        if (text && text[0] == 'c') strategy = 1;
        else if (text && text[0] == 'l') strategy = 0;
      } else if (key[0] == 'v' && At(key, 7) == 't') {
        ValuePair(L, v, &start, &start_range);
      } else if (key[0] == 'v' && At(key, 7) == 'i') {
        ValuePair(L, v, &end, &end_range);
      } else if (key[0] == 'v' && At(key, 7) == 'n') {
        value_curve = text ? FindValueCurve<T>(text) : nullptr;
      }
    }
    lua_settop(L, v - 1);  // the key stays for the next step
  }
  lua_settop(L, top);
  if (loop) loop_flags |= MODIF_LOOP;
}

template <class T>
void TCModificatorParam<T>::Finish() {
  active = 1;
  if (duration_max != 0.f) random_flags |= 1;
  if (NonZero(start_range)) random_flags |= 4;
  if (NonZero(end_range)) random_flags |= 8;
  mode = ((random_flags & 1) || duration_min != 0.f) ? (value_curve ? 4 : 2) : ((random_flags & 4) ? 1 : 0);
}

template <class T>
T TCModificatorParam<T>::Draw(const T& value, const T& range, int32_t strat) const {
  return strat == 1 ? SYS_RingRandomEach(value, range) : SYS_RingRandom(value, range);
}

template <class T>
void TCModificatorParam<T>::StartModificator(TCModificator<T>* a) const {
  a->flags = loop_flags;
  if (mode == 0 || mode == 1) {
    a->start = mode == 0 ? start : Draw(start, start_range, strategy);
    a->value_curve = nullptr;
    a->mode = 0;
    return;
  }
  const T e = (random_flags & 8) ? Draw(end, end_range, end_strategy) : end;
  const T s = (random_flags & 4) ? Draw(start, start_range, strategy) : start;
  float duration = duration_min;
  if (random_flags & 1) duration = duration_min + float(SYS_RandRaw()) * (duration_max - duration_min) / 32767.f;
  if (mode == 2)
    a->Start(duration, s, e, time_curve);
  else if (mode == 3)
    a->Start(duration, value_curve, time_curve);
  else
    a->Start(duration, s, e, value_curve, time_curve);
}

template struct TCModificatorParam<D3DXVECTOR3>;
template struct TCModificatorParam<D3DXCOLOR>;

bool ReadPrsModifParam(const char* key, lua_State* L, int index, TCModificatorParam<D3DXVECTOR3>* position,
                       TCModificatorParam<D3DXVECTOR3>* rotation, TCModificatorParam<D3DXVECTOR3>* scale) {
  const char letter = At(key, 10);
  if (letter == 'p') {
    *position = TCModificatorParam<D3DXVECTOR3>{};
    position->Read(L, index);
    position->Finish();
    return true;
  }
  if (letter == 'r') {
    *rotation = TCModificatorParam<D3DXVECTOR3>{};
    rotation->Read(L, index);
    const float k = 0.017453292f;
    rotation->start *= k;
    rotation->start_range *= k;
    rotation->end *= k;
    rotation->end_range *= k;
    rotation->Finish();
    return true;
  }
  if (letter == 's') {
    *scale = TCModificatorParam<D3DXVECTOR3>{};
    scale->start = D3DXVECTOR3(1.f, 1.f, 1.f);
    scale->Read(L, index);
    scale->Finish();
    return true;
  }
  return false;
}

bool ReadColorModifParam(const char* key, const char* wanted, lua_State* L, int index,
                         TCModificatorParam<D3DXCOLOR>* record) {
  *record = TCModificatorParam<D3DXCOLOR>{};
  if (std::strcmp(key, wanted) != 0) return false;
  record->Read(L, index);
  record->Finish();
  return true;
}
