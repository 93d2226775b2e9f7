// Parameter records of animators: the parsed form of a script sub-table that describes how an
// animated value starts (constant, random, linear or along a curve, with a time curve and looping),
// for the 3-vector and colour animators of game objects.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <type_traits>

#include "d3dx9/d3dx9math.h"
#include "gfx/s_interpolator.h"
#include "gfx/s_modificator.h"

struct lua_State;

template <class T>
struct TCModificatorParam {
  static_assert(std::is_same_v<T, D3DXVECTOR3> || std::is_same_v<T, D3DXCOLOR>, "vector and colour records");

  // Reads the sub-table at the stack index (its keys tested letter by letter; others skipped).
  void Read(lua_State* L, int index);
  // Random flags and mode from what was read.
  void Finish();
  // Starts the animator as the record describes.
  void StartModificator(TCModificator<T>* animator) const;

  BYTE active = 0;
  uint32_t random_flags = 0;  // 1 random duration, 4 random start, 8 random end
  uint32_t mode = 0;          // 0 constant, 1 random constant, 2 linear, 4 curve with offset and scale
  float duration_min = 0.f;
  float duration_max = 0.f;
  TCInterpolator<float>* time_curve = nullptr;
  uint32_t loop_flags = 0;
  int32_t strategy = 0;  // 1: one random factor per component
  T start{};
  T start_range{};
  int32_t end_strategy = 0;
  T end{};
  T end_range{};
  TCInterpolator<T>* value_curve = nullptr;

 private:
  T Draw(const T& value, const T& range, int32_t strat) const;
};

extern template struct TCModificatorParam<D3DXVECTOR3>;
extern template struct TCModificatorParam<D3DXCOLOR>;

// The position, rotation or scale record by the eleventh letter of the key ('p', 'r', 's'): cleared,
// read from the sub-table at the index (rotations in degrees become radians; scale starts at 1) and
// finished. False for any other key.
bool ReadPrsModifParam(const char* key, lua_State* L, int index, TCModificatorParam<D3DXVECTOR3>* position,
                       TCModificatorParam<D3DXVECTOR3>* rotation, TCModificatorParam<D3DXVECTOR3>* scale);
// The colour record: cleared; read and finished when the key equals `wanted`.
bool ReadColorModifParam(const char* key, const char* wanted, lua_State* L, int index,
                         TCModificatorParam<D3DXCOLOR>* record);
