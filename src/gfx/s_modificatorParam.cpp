/*
 * Reads a particle modificator's parameters from a Lua table and turns them into running
 * modificators, for int, packed colour, float, vector and colour values. A caller clears a
 * parameter record, lets Read fill it from the table's keys, then calls Finish, which sets the
 * random flags and picks the mode. Start then uses that mode: it gives a modificator a constant, a
 * possibly random start and end, a duration and curves. ReadPrsModifParam and ReadColorModifParam
 * pick which record a key fills and run that sequence; rotation values are turned from degrees
 * into radians on the way.
 */
#include "gfx/s_modificatorParam.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/s_random.h"

namespace {

// Letter `pos` (0-based) of a key; 0 past its end, so a short key never matches a later position.
char At(const char* key, size_t pos) {
  // Checks each letter before pos for the terminator, so a key shorter than pos is never read past
  // its end.
  for (size_t i = 0; i < pos; ++i)
    if (key[i] == 0) return 0;
  return key[pos];
}

// The numbers of the array at the index, up to n; the count read.
int Numbers(lua_State* L, int index, float* out, int n) {
  if (!lua_istable(L, index)) return 0;
  int got = 0;
  // Stops at the first nil, so {5} yields one number; a value that is not a number is read through
  // lua_tonumber and comes out as 0.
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

// Float to integer by truncation toward zero, held inside the integer's range (not a number: 0):
// a script's 1e30 must not turn into undefined behaviour.
int32_t TruncInt(double f) {
  // NaN is the only value not equal to itself. Examples: -3.7 gives -3, and 1e30 gives INT32_MAX.
  if (!(f == f)) return 0;
  const double d = std::trunc(f);
  if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(d);
}

// A colour channel from 0..1 to a byte: x 255, truncated; outside 0..255 held at the bounds.
uint32_t ChannelByte(float f) {
  // Example: 0.5 gives 127.5, truncated to 127; 1.2 gives 306, which is held at 255.
  const int32_t v = TruncInt(double(f) * 255.0);
  return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

DWORD Pack(const float* c) {
  // Packs as alpha, red, green, blue from the high byte down: {1, 0, 0, 1} gives 0xFFFF0000.
  return ChannelByte(c[3]) << 24 | ChannelByte(c[0]) << 16 | ChannelByte(c[1]) << 8 | ChannelByte(c[2]);
}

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
    // With one number, the range equals the value.
    if (n == 1) d[1] = d[0];
    if constexpr (std::is_same_v<T, int>) {
      // Truncate the numbers as Lua gives them, not their float roundings.
      lua_rawgeti(L, index, 1);
      lua_rawgeti(L, index, 2);
      const int32_t a = TruncInt(lua_tonumber(L, -2));
      *value = a;
      *range = lua_isnil(L, -1) ? a : TruncInt(lua_tonumber(L, -1));
      lua_pop(L, 2);
    } else {
      *value = d[0];
      *range = d[1];
    }
  } else {
    const int top = lua_gettop(L);
    float first[4] = {}, second[4] = {};
    lua_rawgeti(L, index, 1);
    // Absolute indices top+1 and top+2 point at the pushed first and second elements. A second
    // element that is not a table reads zero numbers, and the range then falls back to the first
    // part.
    const int n1 = Numbers(L, top + 1, first, Components<T>());
    lua_rawgeti(L, index, 2);
    const int n2 = Numbers(L, top + 2, second, Components<T>());
    lua_settop(L, top);
    if (n1 == 0) return;
    const float* b = n2 ? second : first;
    if constexpr (std::is_same_v<T, DWORD>) {
      *value = Pack(first);
      *range = Pack(b);
    } else {
      std::memcpy(static_cast<void*>(value), first, sizeof(float) * Components<T>());
      std::memcpy(static_cast<void*>(range), b, sizeof(float) * Components<T>());
    }
  }
}

template <class T>
bool NonZero(const T& v) {
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return v.x != 0.f || v.y != 0.f || v.z != 0.f;
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return v.r != 0.f || v.g != 0.f || v.b != 0.f || v.a != 0.f;
  else return v != T(0);
}

template <class T>
typename TCModificatorParam<T>::curve_t* FindValueCurve(const char* name) {
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return G_InterpolatorTabs().FindF3(name);
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return G_InterpolatorTabs().FindColor(name);
  else return G_InterpolatorTabs().FindF1(name);
}

// One random value from a value and its range (mode 1, and the random ends of modes 2 and 4).
template <class T>
T Draw(const T& value, const T& range, int32_t strategy, const float* factor) {
  if constexpr (std::is_same_v<T, float>) {
    return SYS_RingRandom(value, range);
  } else if constexpr (std::is_same_v<T, int>) {
    // The sum is done in unsigned arithmetic, so a large value plus its offset wraps instead of
    // overflowing a signed int.
    return int(uint32_t(value) + uint32_t(TruncInt(double(SYS_RandomRing.Next()) * double(range))));
  } else if constexpr (std::is_same_v<T, DWORD>) {
    return SYS_PackedColorBetween(value, range, strategy);
  } else if constexpr (std::is_same_v<T, D3DXVECTOR3>) {
    if (strategy == 1) return SYS_RingRandomEach(value, range);
    // With a factor, the vector comes from that fixed point along the range rather than from a
    // random draw.
    if (factor) return value + range * *factor;
    return SYS_RingRandom(value, range);
  } else {
    return strategy == 1 ? SYS_RingRandomEach(value, range) : SYS_RingRandom(value, range);
  }
}

}  // namespace

DWORD SYS_PackedColorBetween(DWORD a, DWORD b, int32_t strategy) {
  uint32_t r[3];
  // The weight runs from 0 to 999, out of 1000.
  r[0] = uint32_t(SYS_RandRaw() % 1000);
  if (strategy == 1) {
    r[1] = uint32_t(SYS_RandRaw() % 1000);
    r[2] = uint32_t(SYS_RandRaw() % 1000);
  } else {
    // Outside strategy 1, one shared weight moves all three channels together, so the result lies
    // on the line between the two colours.
    r[1] = r[2] = r[0];
  }
  // Alpha comes from b alone and is not blended.
  DWORD out = b & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    // Example: x=0, y=200, r=500 gives 100. At most 1000*255, so the sum cannot overflow.
    out |= (((1000 - r[c]) * x + r[c] * y) / 1000) << shift;
  }
  return out;
}

template <class T>
void TCModificatorParam<T>::Read(lua_State* L, int index) {
  if (!lua_istable(L, index)) return;
  // Made absolute because the pushes below shift every relative index.
  if (index < 0) index = lua_gettop(L) + index + 1;
  bool loop = false;
  const int top = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const int v = lua_gettop(L);
    // lua_tostring would turn a number key into a string in place and confuse lua_next.
    if (lua_type(L, -2) == LUA_TSTRING) {
      const char* key = lua_tostring(L, -2);
      const char* text = lua_type(L, v) == LUA_TSTRING ? lua_tostring(L, v) : nullptr;
      // One number fixes the duration; two give its minimum and maximum.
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
        // Only the first letter of the text counts; any other text leaves the strategy unchanged.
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
    // Pops the value and anything the branches pushed, so lua_next finds its key on top.
    lua_settop(L, v - 1);  // the key stays for the next step
  }
  lua_settop(L, top);
  // Applied after the walk, and only ever set here, so a record Read fills again keeps an earlier
  // loop flag.
  if (loop) loop_flags |= MODIF_LOOP;
}

template <class T>
void TCModificatorParam<T>::Finish() {
  active = 1;
  // A single "time" number also sets this flag, because max then equals min; the drawn duration
  // still equals min.
  if (duration_max != 0.f) random_flags |= MODIFP_RANDOM_DURATION;
  if (NonZero(start_range)) random_flags |= MODIFP_RANDOM_START;
  if (NonZero(end_range)) random_flags |= MODIFP_RANDOM_END;
  // Example: no duration, zero durations and a nonzero start range give MODIFP_RANDOM_CONSTANT;
  // duration_min 2 with a value curve gives MODIFP_CURVE_OFFSET_SCALE.
  mode = ((random_flags & MODIFP_RANDOM_DURATION) || duration_min != 0.f)
             ? (value_curve ? MODIFP_CURVE_OFFSET_SCALE : MODIFP_LINEAR)
             : ((random_flags & MODIFP_RANDOM_START) ? MODIFP_RANDOM_CONSTANT : MODIFP_CONSTANT);
}

template <class T>
T TCModificatorParam<T>::SampleStart() const {
  if (!(random_flags & MODIFP_RANDOM_START)) return start;
  return Draw(start, start_range, strategy, nullptr);
}

template <class T>
void TCModificatorParam<T>::StartModificator(TCModificator<T>* a) const {
  Start(a, nullptr);
}

template <class T>
void TCModificatorParam<T>::StartModificator(TCModificator<T>* a, float factor) const {
  Start(a, &factor);
}

template <class T>
void TCModificatorParam<T>::Start(TCModificator<T>* a, const float* factor) const {
  a->flags = loop_flags;
  // Constant modes clear the curve and set mode 0, so the modificator holds one value and never
  // interpolates.
  if (mode == MODIFP_CONSTANT || mode == MODIFP_RANDOM_CONSTANT) {
    a->start = mode == MODIFP_CONSTANT ? start : Draw(start, start_range, strategy, factor);
    a->value_curve = nullptr;
    a->mode = 0;
    return;
  }
  const bool curveOnly = mode == MODIFP_CURVE;
  T e = end, s = start;
  if (!curveOnly) {
    // The end is drawn with end_strategy, which Read never sets.
    if (random_flags & MODIFP_RANDOM_END) e = Draw(end, end_range, end_strategy, factor);
    if (random_flags & MODIFP_RANDOM_START) s = Draw(start, start_range, strategy, factor);
  }
  float duration = duration_min;
  if (random_flags & MODIFP_RANDOM_DURATION)
    duration = duration_min + float(SYS_RandRaw()) * (duration_max - duration_min) / 32767.f;
  if (mode == MODIFP_LINEAR)
    a->Start(duration, s, e, time_curve);
  else if (curveOnly)
    a->Start(duration, value_curve, time_curve);
  else
    a->Start(duration, s, e, value_curve, time_curve);
}

// Read, Finish and Start are compiled only for these five types.
template struct TCModificatorParam<int>;
template struct TCModificatorParam<DWORD>;
template struct TCModificatorParam<float>;
template struct TCModificatorParam<D3DXVECTOR3>;
template struct TCModificatorParam<D3DXCOLOR>;

bool ReadPrsModifParam(const char* key, lua_State* L, int index, TCModificatorParam<D3DXVECTOR3>* position,
                       TCModificatorParam<D3DXVECTOR3>* rotation, TCModificatorParam<D3DXVECTOR3>* scale) {
  // The eleventh letter of the key chooses the record; a null or shorter key matches none and
  // returns false, leaving all three records untouched.
  const char letter = key ? At(key, 10) : 0;
  if (letter == 'p') {
    position->Clear();
    position->Read(L, index);
    position->Finish();
    return true;
  }
  if (letter == 'r') {
    rotation->Clear();
    rotation->Read(L, index);
    // Degrees to radians, applied before Finish so its range tests and the stored values use
    // radians: 90 becomes about 1.5708.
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
    // Set before Read, so a table without a start value leaves a unit scale rather than zero.
    scale->start = D3DXVECTOR3(1.f, 1.f, 1.f);
    scale->Read(L, index);
    scale->Finish();
    return true;
  }
  return false;
}

bool ReadColorModifParam(const char* key, const char* wanted, lua_State* L, int index,
                         TCModificatorParam<D3DXCOLOR>* record) {
  // Clears even when the key does not match, so a mismatch still leaves the record cleared.
  record->Clear();
  if (!key || std::strcmp(key, wanted) != 0) return false;
  record->Read(L, index);
  record->Finish();
  return true;
}
