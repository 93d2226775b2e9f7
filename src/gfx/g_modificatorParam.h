// Parameter records of animators: the parsed form of a script sub-table that describes how an
// animated or randomised value starts (constant, random, linear or along a curve, with a time curve
// and looping). Particle templates hold float, integer, packed-colour and 3-vector records; game
// objects read 3-vector and colour records. The script room reads the sub-tables into records
// (app/script/LuaF_modifparam.h); here they are plain data.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <type_traits>

#include "platform/d3dx9/d3dx9math.h"
#include "gfx/g_interpolator.h"
#include "gfx/g_modificator.h"

// Random flags of a record.
constexpr uint32_t MODIFP_RANDOM_DURATION = 0x1;
constexpr uint32_t MODIFP_RANDOM_START = 0x4;
constexpr uint32_t MODIFP_RANDOM_END = 0x8;

// Record modes (not the animator's modes).
constexpr uint32_t MODIFP_CONSTANT = 0;
constexpr uint32_t MODIFP_RANDOM_CONSTANT = 1;
constexpr uint32_t MODIFP_LINEAR = 2;
constexpr uint32_t MODIFP_CURVE = 3;
constexpr uint32_t MODIFP_CURVE_OFFSET_SCALE = 4;

template <class T>
struct G_CModificatorParam {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, DWORD> || std::is_same_v<T, float> ||
                    std::is_same_v<T, D3DXVECTOR3> || std::is_same_v<T, D3DXCOLOR>,
                "records of integers, packed colours, floats, vectors and colours");
  // Integer and packed-colour records follow float curves, as their animators do.
  using curve_t = G_CInterpolator<modif_curve_t<T>>;

  // Random flags and mode from what was read; ORs into the flags, so a second reading adds bits.
  void Finish();
  // Back to the cleared record (every field 0).
  void Clear() { *this = G_CModificatorParam(); }
  // One value: the start value, plus ring value x start range when the start is random. Packed
  // colours draw between the two start colours.
  T SampleStart() const;
  // Starts the animator as the record describes.
  void StartModificator(G_CModificator<T>* animator) const;
  // The same, with the caller's random factor in place of a ring value for a 3-vector of strategy 0
  // (a blast spreads its groups' directions with it); other types ignore the factor.
  void StartModificator(G_CModificator<T>* animator, float factor) const;

  BYTE active = 0;
  uint32_t random_flags = 0;  // MODIFP_RANDOM_*
  uint32_t mode = 0;          // MODIFP_* (3 is never produced by Finish)
  float duration_min = 0.f;
  float duration_max = 0.f;
  G_CInterpolator<float>* time_curve = nullptr;
  uint32_t loop_flags = 0;    // MODIF_LOOP, copied into the animator's flags
  int32_t strategy = 0;       // 1: one random factor per component; 0: one for all
  T start{};
  T start_range{};            // packed colour: the second colour of the start interval
  int32_t end_strategy = 0;   // no key sets it
  T end{};
  T end_range{};
  curve_t* value_curve = nullptr;

 private:
  void Start(G_CModificator<T>* animator, const float* factor) const;
};

extern template struct G_CModificatorParam<int>;
extern template struct G_CModificatorParam<DWORD>;
extern template struct G_CModificatorParam<float>;
extern template struct G_CModificatorParam<D3DXVECTOR3>;
extern template struct G_CModificatorParam<D3DXCOLOR>;

// A packed colour between colours a and b (alpha from b): strategy 0 draws one factor for red,
// green and blue, strategy 1 one per channel (red, green, blue in that order), each from the
// engine generator as r mod 1000, mixed as ((1000 - r) a + r b) / 1000.
DWORD G_PackedColorBetween(DWORD a, DWORD b, int32_t strategy);

// A number as a record's integer: truncated toward zero and held inside the integer's range (not a
// number: 0), so a script's 1e30 never turns into undefined behaviour.
int32_t G_TruncToInt32(double f);
// A packed ARGB colour from four channels 0..1 in the order red, green, blue, alpha: each x 255,
// truncated and held at 0..255.
DWORD G_PackColorChannels(const float* rgba);
