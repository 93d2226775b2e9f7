/*
 * Animates a value as normalised time t runs from 0 to 1, optionally reshaped by a time curve.
 * Start picks the mode: 1 is linear from start, 2 reads a value curve, 3 adds an offset, 4
 * multiplies by a scale, and 5 does both. SetTime rewinds t and sets the speed, AdvanceTime steps
 * t each frame, and GetValue reads the value for the current mode. Position, rotation and scale
 * blocks and a material-colour block are built on these animators, alongside random helpers
 * drawing from a shared ring. Int and DWORD animators truncate float readings and combine values
 * with wrapping 32-bit arithmetic.
 */
#include "gfx/g_modificator.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/dbg_console.h"
#include "base/s_random.h"

namespace {

// The location log lines give stays the one logs have always shown (log readers match on it).
constexpr const char* kFile = "d:\\prj\\src\\gfx\\s_modificator";
// Source locations passed to S_ConsoleLocation by the two Start overloads that report a missing
// curve.
constexpr int kLineStart = 316;
constexpr int kLineStartOffset = 383;

// Float to integer by truncation toward zero, held inside the integer's range (not a number: 0).
template <class I>
I Truncate(float f) {
  // NaN fails f == f. For int, 3e9 clamps to the largest int and -2.7 becomes -2; for uint32_t,
  // -2.7 clamps to 0.
  if (!(f == f)) return 0;
  const double lo = double(std::numeric_limits<I>::min()), hi = double(std::numeric_limits<I>::max());
  const double d = std::trunc(double(f));
  return d <= lo ? std::numeric_limits<I>::min() : d >= hi ? std::numeric_limits<I>::max() : I(d);
}

template <class T>
bool IsZero(const T& v) {
  // Exact comparison: -0 counts as zero, while any tiny nonzero component counts as set.
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return v.x == 0.f && v.y == 0.f && v.z == 0.f;
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return v.r == 0.f && v.g == 0.f && v.b == 0.f && v.a == 0.f;
  else return v == T(0);
}

// The curve's reading as the animator's type.
template <class T>
T FromCurve(const typename G_CModificator<T>::curve_t& curve, float u) {
  // A curve reading of 2.9 gives 2 for an int animator.
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, DWORD>) return Truncate<T>(curve.Get(u));
  else return curve.Get(u);
}

// Per-component product; integers and packed colours multiply in 32 bits as a whole, wrapping.
template <class T>
T Mul(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, D3DXVECTOR3>) return D3DXVECTOR3(a.x * b.x, a.y * b.y, a.z * b.z);
  else if constexpr (std::is_same_v<T, D3DXCOLOR>) return D3DXCOLOR(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
  else if constexpr (std::is_same_v<T, float>) return a * b;
  else return T(uint32_t(a) * uint32_t(b));
}
template <class T>
T Add(const T& a, const T& b) {
  // Adding through uint32_t keeps overflow defined: the largest int plus 1 wraps to the lowest
  // int.
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, DWORD>) return T(uint32_t(a) + uint32_t(b));
  else return a + b;
}

template <class T>
T Linear(const T& s, const T& e, float u) {
  if constexpr (std::is_same_v<T, int>) {
    // For int, e is a span added to s, not an end point: s 10, e 20, u 0.5 gives 10 + 10 = 20.
    return Add<int>(s, Truncate<int>(float(e) * u));
  } else if constexpr (std::is_same_v<T, DWORD>) {
    // Each of the four bytes blends in thousandths. With u 0.25, k is 250, so bytes 0x00 and 0xFF
    // give (0 * 750 + 255 * 250) / 1000 = 63. A negative u truncates to k 0, which gives the start
    // colour.
    const uint32_t k = Truncate<uint32_t>(u * 1000.f);
    const uint64_t kk = k > 1000 ? 1000 : k;  // a time curve may read outside 0..1
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint64_t a = (s >> shift) & 0xFF, b = (e >> shift) & 0xFF;
      out |= uint32_t(((a * (1000 - kk) + b * kk) / 1000) & 0xFF) << shift;
    }
    return out;
  } else if constexpr (std::is_same_v<T, D3DXCOLOR>) {
    // Only colours blend towards e as an end point, and they extrapolate when u leaves 0..1.
    return s + (e - s) * u;
  } else {
    // Float and vector animators treat e as a span too: s 1, e 4, u 0.5 gives 3.
    return s + e * u;
  }
}

}  // namespace

template <class T>
const char* G_CModificator<T>::Name() {
  if constexpr (std::is_same_v<T, int>) return "TCModificator<int>::Start";
  else if constexpr (std::is_same_v<T, DWORD>) return "TCModificator<unsigned long>::Start";
  else if constexpr (std::is_same_v<T, float>) return "TCModificator<float>::Start";
  else if constexpr (std::is_same_v<T, D3DXVECTOR3>) return "TCModificator<struct D3DXVECTOR3>::Start";
  else return "TCModificator<struct D3DXCOLOR>::Start";
}

template <class T>
void G_CModificator<T>::SetTime(float duration) {
  // Every Start and Restart passes through here, so each one begins at t 0. A duration of 0.5
  // gives speed 2, so t reaches 1 after 0.5 s of summed dt.
  t = 0.f;
  // A duration of zero, below zero or not a number runs in one second: a negative speed would move
  // the time away from its end and the animator would never finish.
  speed = duration > 0.f ? 1.f / duration : 1.f;
  // A tiny positive duration such as 1e-40 makes 1 / duration infinite, which also falls back to
  // 1.
  if (!std::isfinite(speed)) speed = 1.f;
}

template <class T>
void G_CModificator<T>::Start(float duration, const T& startValue, const T& endValue,
                              G_CInterpolator<float>* timeCurve) {
  start = startValue;
  end = endValue;
  time_curve = timeCurve;
  value_curve = nullptr;
  mode = 1;
  SetTime(duration);
}

template <class T>
void G_CModificator<T>::Start(float duration, curve_t* valueCurve, G_CInterpolator<float>* timeCurve) {
  // Without a curve the animator is switched off and GetValue returns start, which keeps its
  // previous value here; the offset overload sets start to the offset instead.
  if (!valueCurve) {
    S_ConsoleLocation(kLineStart, Name(), kFile);
    S_ConsolePrintfE("not active interpolator\n");
    mode = 0;
    return;
  }
  value_curve = valueCurve;
  time_curve = timeCurve;
  mode = 2;
  SetTime(duration);
}

template <class T>
void G_CModificator<T>::Start(float duration, const T& offset, const T& scale, curve_t* valueCurve,
                             G_CInterpolator<float>* timeCurve) {
  if (!valueCurve) {
    S_ConsoleLocation(kLineStartOffset, Name(), kFile);
    S_ConsolePrintfE("not active interpolator\n");
    start = offset;
    mode = 0;
    return;
  }
  value_curve = valueCurve;
  // A zero offset or scale stays out of the mode and leaves start or end untouched. For example,
  // offset 0 and scale 2 give mode 4, which reads the curve times 2.
  const bool hasOffset = !IsZero(offset), hasScale = !IsZero(scale);
  if (hasOffset) start = offset;
  if (hasScale) end = scale;
  mode = hasOffset ? (hasScale ? 5 : 3) : (hasScale ? 4 : 2);
  time_curve = timeCurve;
  SetTime(duration);
}

template <class T>
void G_CModificator<T>::Restart(float duration, G_CInterpolator<float>* timeCurve) {
  // Keeps the mode, value curve, start and end; only the time curve and speed change, and t
  // rewinds to 0.
  time_curve = timeCurve;
  SetTime(duration);
}

template <class T>
void G_CModificator<T>::AdvanceTime(float dt) {
  // Looping keeps the fraction: t 0.9 plus 0.3 gives 0.2, so a looping t never stays at 1. Without
  // MODIF_LOOP, or when t is not finite, t stops at exactly 1, which IsFinished and
  // modif_color_s::FrameMove test for.
  t += speed * dt;
  if (t >= 1.f) t = (flags & MODIF_LOOP) && std::isfinite(t) ? t - std::trunc(t) : 1.f;
}

template <class T>
T G_CModificator<T>::GetValue() const {
  // A time curve may read outside 0..1. The linear modes then extrapolate, except DWORD colours,
  // which clamp.
  const float u = time_curve ? time_curve->Get(t) : t;
  if (mode >= 2 && mode <= 5 && !value_curve) return start;  // a curve mode set by hand without a curve
  switch (mode) {
    case 1:
      return Linear(start, end, u);
    case 2:
      return FromCurve<T>(*value_curve, u);
    case 3:
      return Add(FromCurve<T>(*value_curve, u), start);
    case 4:
      return Mul(FromCurve<T>(*value_curve, u), end);
    case 5:
      return Add(Mul(FromCurve<T>(*value_curve, u), end), start);
    default:
      return start;
  }
}

// Only these five types are compiled, which are the ones Name and Linear are written for.
template class G_CModificator<int>;
template class G_CModificator<DWORD>;
template class G_CModificator<float>;
template class G_CModificator<D3DXVECTOR3>;
template class G_CModificator<D3DXCOLOR>;

// ---- blocks ----------------------------------------------------------------------------------------

D3DXMATRIX G_MatrixCompose(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale) {
  // Applies scale, then the yaw-pitch-roll rotation (yaw about Y, pitch about X, roll about Z) in
  // D3DX row-vector order, then writes the translation into the fourth row. A zero rotation skips
  // the rotation matrix.
  D3DXMATRIX m, r;
  D3DXMatrixScaling(&m, scale.x, scale.y, scale.z);
  if (rotation.x != 0.f || rotation.y != 0.f || rotation.z != 0.f) {
    D3DXMatrixRotationYawPitchRoll(&r, rotation.x, rotation.y, rotation.z);
    D3DXMatrixMultiply(&m, &m, &r);
  }
  m._41 = position.x;
  m._42 = position.y;
  m._43 = position.z;
  return m;
}

modif_prs_s::modif_prs_s() {
  // Scale starts at 1 so that an idle scale channel does not flatten the composed matrix.
  scale.start = D3DXVECTOR3(1.f, 1.f, 1.f);
  D3DXMatrixIdentity(&matrix);
}

void modif_prs_s::Reset() {
  for (G_CModificator<D3DXVECTOR3>* a : {&position, &rotation}) {
    a->start = D3DXVECTOR3(0.f, 0.f, 0.f);
    a->value_curve = nullptr;
    a->mode = 0;
  }
  scale.start = D3DXVECTOR3(1.f, 1.f, 1.f);
  scale.value_curve = nullptr;
  scale.mode = 0;
  active_flags = 0;
  D3DXMatrixIdentity(&matrix);
}

uint32_t modif_prs_s::UpdateFlags() {
  const D3DXVECTOR3 zero(0.f, 0.f, 0.f), one(1.f, 1.f, 1.f);
  active_flags = 0;
  // A channel counts as active when it is animated or when its rest value differs from neutral.
  // IsFinished waits only on active channels, so this must run after the channels are set.
  if (position.mode != 0 || position.start != zero) active_flags |= 0x1;
  if (rotation.mode != 0 || rotation.start != zero) active_flags |= 0x2;
  if (scale.mode != 0 || scale.start != one) active_flags |= 0x4;
  return active_flags;
}

void modif_prs_s::AdvanceTime(float dt) {
  position.AdvanceTime(dt);
  rotation.AdvanceTime(dt);
  scale.AdvanceTime(dt);
}

bool modif_prs_s::IsFinished() const {
  // A block with no active channel is finished at once; a looping channel never reaches t 1, so a
  // block holding one never finishes.
  if ((active_flags & 0x1) && position.t < 1.f) return false;
  if ((active_flags & 0x4) && scale.t < 1.f) return false;
  if ((active_flags & 0x2) && rotation.t < 1.f) return false;
  return true;
}

const D3DXMATRIX& modif_prs_s::GetMatrix() {
  // A channel in mode 0 contributes its rest value. The result is cached in matrix, and the
  // returned reference shows the next call's result.
  const D3DXVECTOR3 s = scale.mode ? scale.GetValue() : scale.start;
  const D3DXVECTOR3 r = rotation.mode ? rotation.GetValue() : rotation.start;
  const D3DXVECTOR3 p = position.mode ? position.GetValue() : position.start;
  matrix = G_MatrixCompose(p, r, s);
  return matrix;
}

void modif_color_s::FrameMove(float dt) {
  // Runs only after ApplyToMaterial has copied a material. Without keep, the frame that brings t
  // to 1 clears active and applied but still writes the final colour, and later ApplyToMaterial
  // calls return the source.
  if (!active || !applied) return;
  animator.AdvanceTime(dt);
  if (!keep && animator.t >= 1.f) active = applied = 0;
  const D3DXCOLOR c = animator.mode == 0 ? animator.start : animator.GetValue();
  material.Diffuse = D3DCOLORVALUE{c.r, c.g, c.b, c.a};
}

const D3DMATERIAL9* modif_color_s::ApplyToMaterial(const D3DMATERIAL9* source) {
  if (!active || !source) return source;
  // The first call while active copies the source material. It then takes the start and/or end
  // colour from the source's diffuse, keeping the animator's own alpha under keep_alpha, and
  // writes the current colour through FrameMove(0) without advancing time.
  if (!applied) {
    material = *source;
    applied = 1;
    const D3DXCOLOR diffuse(source->Diffuse);
    for (auto [from, colour] : {std::pair{start_from_material, &animator.start}, std::pair{end_from_material, &animator.end}}) {
      if (!from) continue;
      const float alpha = colour->a;
      *colour = diffuse;
      if (keep_alpha) colour->a = alpha;
    }
    FrameMove(0.f);
  }
  // FrameMove(0) can end the animation at once when t is already 1 and keep is off, so active is
  // tested again.
  return active ? &material : source;
}

// ---- random helpers --------------------------------------------------------------------------------

float G_RandRange(float a, float b) { return a + float(SYS_RandRaw()) * (b - a) * 3.0518509e-05f; }

// Each helper call moves the shared SYS_RandomRing on. The single-draw forms use one value for
// every component, so the result moves along range.
float G_RingRandom(float base, float range) { return base + SYS_RandomRing.Next() * range; }
D3DXVECTOR3 G_RingRandom(const D3DXVECTOR3& base, const D3DXVECTOR3& range) {
  const float v = SYS_RandomRing.Next();
  return D3DXVECTOR3(base.x + v * range.x, base.y + v * range.y, base.z + v * range.z);
}
D3DXCOLOR G_RingRandom(const D3DXCOLOR& base, const D3DXCOLOR& range) {
  const float v = SYS_RandomRing.Next();
  return D3DXCOLOR(base.r + v * range.r, base.g + v * range.g, base.b + v * range.b, base.a + v * range.a);
}
D3DXVECTOR3 G_RingRandomEach(const D3DXVECTOR3& base, const D3DXVECTOR3& range) {
  // Draws run in z, y, x order (a, b, g, r for colours); changing the order changes which
  // component receives which value from a given ring state.
  const float z = SYS_RandomRing.Next(), y = SYS_RandomRing.Next(), x = SYS_RandomRing.Next();
  return D3DXVECTOR3(base.x + x * range.x, base.y + y * range.y, base.z + z * range.z);
}
D3DXCOLOR G_RingRandomEach(const D3DXCOLOR& base, const D3DXCOLOR& range) {
  const float a = SYS_RandomRing.Next(), b = SYS_RandomRing.Next(), g = SYS_RandomRing.Next(),
              r = SYS_RandomRing.Next();
  return D3DXCOLOR(base.r + r * range.r, base.g + g * range.g, base.b + b * range.b, base.a + a * range.a);
}
