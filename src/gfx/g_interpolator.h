// Curves: evenly spaced keys read at a normalised time between 0 and 1 (G_CInterpolator), and the
// six maps by name that hold every curve of the program (G_CInterpolatorTabs), filled from the
// tagged objects of BMF files.
//
// A curve knows its value type: the untyped view that name lookups hand out (G_CInterpolatorHead)
// turns back into a typed curve only through G_InterpAs, which refuses a curve of another type, so a
// float curve is never read as a vector curve.
//
// Main thread only.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "base/T_array.h"
#include "base/T_map.h"
#include "base/T_string.h"
#include "platform/d3dx9/d3dx9math.h"
#include "gfx/gs_bmf.h"

// Value types in the order of the maps.
enum interp_type_e : int {
  INTERP_NONE = 0,
  INTERP_F1 = 1,
  INTERP_F2 = 2,
  INTERP_F3 = 3,
  INTERP_F4 = 4,
  INTERP_MATRIX = 5,
  INTERP_COLOR = 6,
};

template <class T>
constexpr interp_type_e G_InterpTypeOf() {
  if constexpr (std::is_same_v<T, float>) return INTERP_F1;
  else if constexpr (std::is_same_v<T, D3DXVECTOR2>) return INTERP_F2;
  else if constexpr (std::is_same_v<T, D3DXVECTOR3>) return INTERP_F3;
  else if constexpr (std::is_same_v<T, D3DXVECTOR4>) return INTERP_F4;
  else if constexpr (std::is_same_v<T, D3DXMATRIX>) return INTERP_MATRIX;
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return INTERP_COLOR;
  else return INTERP_NONE;
}

struct G_CInterpolatorHead {
  interp_type_e type = INTERP_NONE;
  float last_index = 0.f;     // number of keys - 1
  float inverse_count = 0.f;  // 1 / number of keys
};

template <class T>
class G_CInterpolator : public G_CInterpolatorHead {
  static_assert(G_InterpTypeOf<T>() != INTERP_NONE, "curves hold float, vector, matrix or colour keys");
  // The types that are read blended (the others are only listed and looked up).
  static constexpr bool kBlended =
      std::is_same_v<T, float> || std::is_same_v<T, D3DXVECTOR3> || std::is_same_v<T, D3DXCOLOR>;

 public:
  G_CInterpolator() { type = G_InterpTypeOf<T>(); }

  // Appends a key; a full key array grows by the hint (the number of keys still to come) so that a
  // loader allocates once, else doubles.
  bool AddKey(const T& value, UINT room = 0) {
    if (!keys.Add(value, room)) return false;
    last_index = float(keys.Count() - 1);
    inverse_count = 1.f / float(keys.Count());
    return true;
  }
  int Count() const { return keys.Count(); }

  // Linear reading; t >= 1 gives the last key, t below 0 (or not a number) the first.
  T Get(float t) const
    requires kBlended
  {
    const int n = keys.Count();
    if (n == 0) return T{};
    if (n == 1 || t >= 1.f) return keys[n - 1];
    if (!(t > 0.f)) return keys[0];
    return Blend(t * float(n - 1));
  }

  // The key at or below t, without blending.
  T GetStep(float t) const
    requires(std::is_same_v<T, float> || std::is_same_v<T, D3DXVECTOR3>)
  {
    const int n = keys.Count();
    if (n == 0) return T{};
    if (!(t > 0.f)) return keys[0];
    if (t > 1.f) t = 1.f;
    int i = int(t * float(n - 1));
    if (i > n - 1) i = n - 1;
    return keys[i];
  }

  // Linear reading that repeats with period 1; t below 0 (or not a number) gives the first key.
  T GetLoop(float t) const
    requires(std::is_same_v<T, float> || std::is_same_v<T, D3DXVECTOR3>)
  {
    const int n = keys.Count();
    if (n == 0) return T{};
    if (n == 1 || !(t >= 0.f)) return keys[0];
    float m = std::fmod(t, 2.f);
    if (!(m >= 0.f)) return keys[0];  // an infinite time
    if (m >= 1.f) m -= 1.f;
    return Blend(m * float(n - 1));
  }

  TCArray<T> keys;

 private:
  // Key i = floor(x), kept inside the array however x rounds, blended towards key i + 1.
  T Blend(float x) const {
    const int n = keys.Count();
    int i = int(x);
    if (i > n - 2) i = n - 2;
    if (i < 0) i = 0;
    const T& a = keys[i];
    const T& b = keys[i + 1];
    return a + (b - a) * (x - float(i));
  }
};

// The typed curve behind an untyped one; none when the curve is none or of another type.
template <class T>
G_CInterpolator<T>* G_InterpAs(G_CInterpolatorHead* curve) {
  return curve && curve->type == G_InterpTypeOf<T>() ? static_cast<G_CInterpolator<T>*>(curve) : nullptr;
}
template <class T>
const G_CInterpolator<T>* G_InterpAs(const G_CInterpolatorHead* curve) {
  return curve && curve->type == G_InterpTypeOf<T>() ? static_cast<const G_CInterpolator<T>*>(curve) : nullptr;
}

class G_CInterpolatorTabs {
 public:
  G_CInterpolatorTabs() = default;
  G_CInterpolatorTabs(const G_CInterpolatorTabs&) = delete;
  G_CInterpolatorTabs& operator=(const G_CInterpolatorTabs&) = delete;

  // Reads a BMF file through the search list and makes curves from its tagged objects. False only
  // when the file is not found; a damaged file gives the curves of the objects read before the
  // fault. The type is not used.
  // `tagged` (when given) receives the number of the file's objects whose names begin with a tag,
  // so that a caller can tell a file without curves from one whose curves are all there already.
  bool Load(const WCHAR* path, int type, int* tagged = nullptr);
  // Makes curves from the objects of a record set already read; returns how many were made.
  int LoadFromScene(const bmf_scene_s& bmf);
  // The index of the tag ("f1", "f2", "f3", "f4", "col", "mat") the name begins with; -1 for none.
  static int TagOf(const char* name);

  // The first curve of this name, searching float, 2-, 3-, 4-vector, matrix and colour curves in
  // this order; none when absent. The head tells the type.
  G_CInterpolatorHead* Find(const char* name);
  // True when the address is a curve of these maps (script-held addresses are checked with it).
  bool Owns(const void* curve) const;

  G_CInterpolator<float>* FindF1(const char* name) { return f1.Get(TCString(name)); }
  G_CInterpolator<D3DXVECTOR2>* FindF2(const char* name) { return f2.Get(TCString(name)); }
  G_CInterpolator<D3DXVECTOR3>* FindF3(const char* name) { return f3.Get(TCString(name)); }
  G_CInterpolator<D3DXVECTOR4>* FindF4(const char* name) { return f4.Get(TCString(name)); }
  G_CInterpolator<D3DXMATRIX>* FindMatrix(const char* name) { return m.Get(TCString(name)); }
  G_CInterpolator<D3DXCOLOR>* FindColor(const char* name) { return c.Get(TCString(name)); }

  TCMap<TCString, G_CInterpolator<float>> f1;
  TCMap<TCString, G_CInterpolator<D3DXVECTOR2>> f2;
  TCMap<TCString, G_CInterpolator<D3DXVECTOR3>> f3;
  TCMap<TCString, G_CInterpolator<D3DXVECTOR4>> f4;
  TCMap<TCString, G_CInterpolator<D3DXMATRIX>> m;
  TCMap<TCString, G_CInterpolator<D3DXCOLOR>> c;

 private:
  bool LoadObject(const bmf_scene_s& bmf, const bmf_object_s& object);
};

// The program's curve maps, built before first use and kept until exit.
G_CInterpolatorTabs& G_InterpolatorTabs();
