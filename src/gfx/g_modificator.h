// Value animators: G_CModificator drives one value over a normalised time that runs from 0 to 1 at
// one over a duration, holding a constant, moving linearly or following a curve (with an optional
// offset and scale), its time optionally reshaped by a float curve and looped. The position,
// rotation and scale block (modif_prs_s) and the colour block (modif_color_s) are what game
// objects and scene meshes carry; they hand back a matrix and a material, so their owners only read
// results. Also the small random helpers that parameter records draw animators' values with.
//
// Main thread only; nothing allocates.
#pragma once
#include <cstdint>
#include <type_traits>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "gfx/g_interpolator.h"

constexpr uint32_t MODIF_LOOP = 0x2;

// The curve an animator of type T follows: integers and packed colours follow float curves.
template <class T>
using modif_curve_t = std::conditional_t<std::is_same_v<T, int> || std::is_same_v<T, DWORD>, float, T>;

template <class T>
class G_CModificator {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, DWORD> || std::is_same_v<T, float> ||
                    std::is_same_v<T, D3DXVECTOR3> || std::is_same_v<T, D3DXCOLOR>,
                "animators drive integers, packed colours, floats, vectors and colours");

 public:
  using curve_t = G_CInterpolator<modif_curve_t<T>>;

  // Linear from start by end (the end's meaning depends on the type, see GetValue).
  void Start(float duration, const T& startValue, const T& endValue, G_CInterpolator<float>* timeCurve);
  // Follows the value curve; without one the animator logs and turns constant, keeping the rest.
  void Start(float duration, curve_t* valueCurve, G_CInterpolator<float>* timeCurve);
  // Follows the value curve scaled and offset; the zero offset or scale is left out.
  void Start(float duration, const T& offset, const T& scale, curve_t* valueCurve, G_CInterpolator<float>* timeCurve);
  // Restarts the time alone.
  void Restart(float duration, G_CInterpolator<float>* timeCurve);

  // Moves the time on; at 1 a looping animator keeps the fraction, any other stops at 1.
  void AdvanceTime(float dt);
  T GetValue() const;

  float t = 0.f;
  float speed = 0.f;
  uint32_t flags = 0;
  G_CInterpolator<float>* time_curve = nullptr;
  curve_t* value_curve = nullptr;
  T start{};
  T end{};
  int32_t mode = 0;  // 0 constant, 1 linear, 2 curve, 3 curve + offset, 4 curve x scale, 5 both

 private:
  void SetTime(float duration);
  static const char* Name();
};

extern template class G_CModificator<int>;
extern template class G_CModificator<DWORD>;
extern template class G_CModificator<float>;
extern template class G_CModificator<D3DXVECTOR3>;
extern template class G_CModificator<D3DXCOLOR>;

// Scaling, then yaw-pitch-roll rotation (x yaw, y pitch, z roll; none when all are 0), with the
// translation row set to the position.
D3DXMATRIX G_MatrixCompose(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale);

struct modif_prs_s {
  modif_prs_s();
  void Reset();
  // Which animators are at work: 0x1 position, 0x2 rotation, 0x4 scale.
  uint32_t UpdateFlags();
  void AdvanceTime(float dt);
  bool IsFinished() const;
  // The block's matrix at the current times (also kept in `matrix`).
  const D3DXMATRIX& GetMatrix();

  uint32_t active_flags = 0;
  G_CModificator<D3DXVECTOR3> position;
  G_CModificator<D3DXVECTOR3> rotation;  // radians: x yaw, y pitch, z roll
  G_CModificator<D3DXVECTOR3> scale;
  D3DXMATRIX matrix;
};

struct modif_color_s {
  // Advances the animator while active and applied, and writes its colour as the material's diffuse
  // colour; without keep, the block stops when its time reaches 1.
  void FrameMove(float dt);
  // The material a scene mesh draws with: on the first call while active, the block copies the
  // material (taking its start or end colour from the diffuse colour when asked) and writes its
  // colour into the copy; the copy is drawn while the block stays active.
  const D3DMATERIAL9* ApplyToMaterial(const D3DMATERIAL9* source);

  BYTE active = 0;
  BYTE applied = 0;  // set by the renderer once it copied its material into the block
  BYTE start_from_material = 0;
  BYTE end_from_material = 0;
  BYTE keep = 0;
  BYTE keep_alpha = 0;
  D3DMATERIAL9 material{};
  G_CModificator<D3DXCOLOR> animator;
};

// The engine generator's step scaled to [a, b] (no special case for a == b).
float G_RandRange(float a, float b);
// base + v x range per component, v the next value of the random ring.
float G_RingRandom(float base, float range);
D3DXVECTOR3 G_RingRandom(const D3DXVECTOR3& base, const D3DXVECTOR3& range);
D3DXCOLOR G_RingRandom(const D3DXCOLOR& base, const D3DXCOLOR& range);
// As above with one ring value per component; the first value read goes to the last component.
D3DXVECTOR3 G_RingRandomEach(const D3DXVECTOR3& base, const D3DXVECTOR3& range);
D3DXCOLOR G_RingRandomEach(const D3DXCOLOR& base, const D3DXCOLOR& range);
