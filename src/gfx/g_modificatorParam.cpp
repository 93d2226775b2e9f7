/*
 * Builds and applies animator parameter records. Finish derives the random flags and the record
 * mode from the fields a reader filled in. SampleStart draws a single start value, and
 * StartModificator writes the loop flags, draws the random ends and duration, and calls the
 * matching G_CModificator::Start. Draw and G_PackedColorBetween pick how each type is drawn, while
 * G_TruncToInt32 and ChannelByte keep float-to-integer conversions inside range. Within this file
 * only Finish sets mode and random_flags, so a record not finished samples and starts as a plain
 * constant.
 */
#include "gfx/g_modificatorParam.h"

#include <cmath>
#include <limits>

#include "base/s_random.h"

namespace {

// A colour channel from 0..1 to a byte: x 255, truncated; outside 0..255 held at the bounds.
uint32_t ChannelByte(float f) {
  // Multiplying in double and converting through G_TruncToInt32 keeps NaN and huge inputs defined.
  // For example, 0.5 gives 127.5, truncated to 127, and -0.2 gives -51, held at 0.
  const int32_t v = G_TruncToInt32(double(f) * 255.0);
  return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

template <class T>
bool NonZero(const T& v) {
  // -0.f compares equal to 0, so a negative-zero range sets no random flag.
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return v.x != 0.f || v.y != 0.f || v.z != 0.f;
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return v.r != 0.f || v.g != 0.f || v.b != 0.f || v.a != 0.f;
  else return v != T(0);
}

// One random value from a value and its range (mode 1, and the random ends of modes 2 and 4).
template <class T>
T Draw(const T& value, const T& range, int32_t strategy, const float* factor) {
  if constexpr (std::is_same_v<T, float>) {
    return G_RingRandom(value, range);
  } else if constexpr (std::is_same_v<T, int>) {
    // The sum is done in unsigned arithmetic so that passing INT32_MAX wraps instead of
    // overflowing. For example, value 5, ring value 0.5 and range 3 give 5 + trunc(1.5) = 6.
    return int(uint32_t(value) + uint32_t(G_TruncToInt32(double(SYS_RandomRing.Next()) * double(range))));
  } else if constexpr (std::is_same_v<T, DWORD>) {
    return G_PackedColorBetween(value, range, strategy);
  } else if constexpr (std::is_same_v<T, D3DXVECTOR3>) {
    // Strategy 1 draws one ring value per component. Otherwise the caller's factor, when given,
    // replaces the ring value for all three components.
    if (strategy == 1) return G_RingRandomEach(value, range);
    if (factor) return value + range * *factor;
    return G_RingRandom(value, range);
  } else {
    // Colours never use the caller's factor.
    return strategy == 1 ? G_RingRandomEach(value, range) : G_RingRandom(value, range);
  }
}

}  // namespace

int32_t G_TruncToInt32(double f) {
  // NaN is the only value that compares unequal to itself.
  if (!(f == f)) return 0;
  const double d = std::trunc(f);
  // Both int32 bounds are exact in double, so the comparisons after trunc are exact: 3e9 gives
  // INT32_MAX and -3e9 gives INT32_MIN.
  if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(d);
}

DWORD G_PackColorChannels(const float* c) {
  // The input order is red, green, blue, alpha, but alpha goes to the top byte. For example, {1,
  // 0, 0, 1} packs to 0xFFFF0000.
  return ChannelByte(c[3]) << 24 | ChannelByte(c[0]) << 16 | ChannelByte(c[1]) << 8 | ChannelByte(c[2]);
}

DWORD G_PackedColorBetween(DWORD a, DWORD b, int32_t strategy) {
  uint32_t r[3];
  // With strategy 0, all three channels share r[0], so the result lies on the line between the two
  // colours.
  r[0] = uint32_t(SYS_RandRaw() % 1000);
  if (strategy == 1) {
    r[1] = uint32_t(SYS_RandRaw() % 1000);
    r[2] = uint32_t(SYS_RandRaw() % 1000);
  } else {
    r[1] = r[2] = r[0];
  }
  DWORD out = b & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    // Integer mix per channel. For example, x 0, y 200 and r 250 give (750 * 0 + 250 * 200) / 1000
    // = 50.
    out |= (((1000 - r[c]) * x + r[c] * y) / 1000) << shift;
  }
  return out;
}

template <class T>
void G_CModificatorParam<T>::Finish() {
  active = 1;
  // Any non-zero maximum marks the duration as random, even when it equals the minimum.
  if (duration_max != 0.f) random_flags |= MODIFP_RANDOM_DURATION;
  if (NonZero(start_range)) random_flags |= MODIFP_RANDOM_START;
  if (NonZero(end_range)) random_flags |= MODIFP_RANDOM_END;
  // Any duration, fixed or random, makes the record animated: offset and scale along the curve
  // when one exists, linear otherwise. Without a duration, only a random start changes a constant
  // into a random constant. For example, min 0, max 2 and no curve gives MODIFP_LINEAR.
  mode = ((random_flags & MODIFP_RANDOM_DURATION) || duration_min != 0.f)
             ? (value_curve ? MODIFP_CURVE_OFFSET_SCALE : MODIFP_LINEAR)
             : ((random_flags & MODIFP_RANDOM_START) ? MODIFP_RANDOM_CONSTANT : MODIFP_CONSTANT);
}

template <class T>
T G_CModificatorParam<T>::SampleStart() const {
  if (!(random_flags & MODIFP_RANDOM_START)) return start;
  return Draw(start, start_range, strategy, nullptr);
}

template <class T>
void G_CModificatorParam<T>::StartModificator(G_CModificator<T>* a) const {
  Start(a, nullptr);
}

template <class T>
void G_CModificatorParam<T>::StartModificator(G_CModificator<T>* a, float factor) const {
  Start(a, &factor);
}

template <class T>
void G_CModificatorParam<T>::Start(G_CModificator<T>* a, const float* factor) const {
  // Loop flags are written in every mode, the constant modes included.
  a->flags = loop_flags;
  // Constant modes write only start, value_curve and mode, so the animator's t, speed and
  // time_curve stay as they were.
  if (mode == MODIFP_CONSTANT || mode == MODIFP_RANDOM_CONSTANT) {
    a->start = mode == MODIFP_CONSTANT ? start : Draw(start, start_range, strategy, factor);
    a->value_curve = nullptr;
    a->mode = 0;
    return;
  }
  const bool curveOnly = mode == MODIFP_CURVE;
  T e = end, s = start;
  if (!curveOnly) {
    // End is drawn before start, so when both are random they take ring values in that order. The
    // curve-only Start takes neither, so neither is drawn for it.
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

// The five instantiations match the extern declarations in the header.
template struct G_CModificatorParam<int>;
template struct G_CModificatorParam<DWORD>;
template struct G_CModificatorParam<float>;
template struct G_CModificatorParam<D3DXVECTOR3>;
template struct G_CModificatorParam<D3DXCOLOR>;
