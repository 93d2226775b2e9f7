// The particle template: what a script's particle table describes, read once by
// _UD.ParticleCreateTab (app/script/LuaF_ud_particle.cpp) into a block that the calling script state
// owns, and copied by every particle system started from it. The template is never changed after it
// is built.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <type_traits>

#include "platform/d3dx9/d3dx9math.h"
#include "gfx/g_modificatorParam.h"

class G_CTexture;

// Template types.
constexpr int32_t PRT_TYPE_NONE = 0;
constexpr int32_t PRT_TYPE_BLAST = 1;
constexpr int32_t PRT_TYPE_CONTINUOUS = 2;

// Kill flags: the particle dies when ...
constexpr uint32_t PRT_KILL_SPEED = 1;   // its speed animator finished
constexpr uint32_t PRT_KILL_SIZE = 2;    // its size animator finished
constexpr uint32_t PRT_KILL_ROT = 4;     // its rotation animator finished
constexpr uint32_t PRT_KILL_COL = 8;     // its colour animator finished
constexpr uint32_t PRT_KILL_ANIM = 16;   // its frame animator finished
constexpr uint32_t PRT_KILL_TIME = 32;   // its age exceeds a positive lifetime
constexpr uint32_t PRT_KILL_DIST = 64;   // kept; a positive distance budget applies without it

// The number of emission points and shape vectors.
constexpr int PRT_SHAPE_POINTS = 6;

struct G_particle_params_s {
  int32_t type = PRT_TYPE_NONE;     // PRT_TYPE_*
  BYTE matrix_depend = 0;           // particles live in the owner's space and follow its matrix
  BYTE matrix_affect_emiter = 0;    // the owner's matrix places the emitter
  BYTE matrix_only_pos = 0;         // only the owner's position is taken, not its rotation
  int32_t shape_kind = 0;           // 0 emission points; 1 to 5 triangles of the owner's mesh
  BYTE assign_parrent = 0;          // scale the emission points by the parent's bounding radius
  D3DXVECTOR3 shape[PRT_SHAPE_POINTS];  // emission points (kind 0); shape[0] scales normals (1 to 5)
  G_CModificatorParam<float> emiter_time;        // seconds during which the system emits
  G_CModificatorParam<int> emiter_particles;     // particles after which emission ends
  G_CModificatorParam<float> emit_per_sec;       // particles per second over the system's life
  G_CModificatorParam<int> emit_at_once;         // groups emitted at once by a blast
  G_CModificatorParam<D3DXVECTOR3> emiter_pos;   // offset of each emission
  G_CModificatorParam<D3DXVECTOR3> emiter_direction;  // x elevation, y azimuth (radians)
  G_CTexture* texture = nullptr;                // frame table of the particles; none without texture
  G_CModificatorParam<int> anim_num;             // group of the texture's frame table
  int32_t veltype = 0;                          // velocity type 0 to 3
  uint32_t kill = 0;                            // PRT_KILL_*
  uint32_t depend = 0;                          // depend word (timing of the animators)
  G_CModificatorParam<float> kill_time;          // seconds a particle lives
  G_CModificatorParam<float> kill_dist;          // distance a particle may travel
  G_CModificatorParam<int> anim_frame;           // frame within the group, animated
  G_CModificatorParam<float> size;               // half-diagonal of a particle's quad
  G_CModificatorParam<float> speed;              // speed factor, animated
  G_CModificatorParam<float> rot;                // quad rotation (radians)
  G_CModificatorParam<DWORD> color;              // packed ARGB colour, animated
  G_CModificatorParam<D3DXVECTOR3> gravity;      // per-particle acceleration
};
// Templates live in script-state blocks that are freed without running destructors, and systems
// copy them whole.
static_assert(std::is_trivially_destructible_v<G_particle_params_s>);
static_assert(std::is_trivially_copyable_v<G_particle_params_s>);

// The depend word's values, one per word of a "depend" text. They share bits ("col_on_size" and
// "col_on_time" are one value), so a system reads the timing from the bits, not from the words.
constexpr uint32_t PRT_DEPEND_SIZE_ON_SPEED = 0xC;
constexpr uint32_t PRT_DEPEND_ROT_ON_SPEED = 0x50;
constexpr uint32_t PRT_DEPEND_ROT_ON_SIZE = 0xC0;
constexpr uint32_t PRT_DEPEND_COL_ON_SPEED = 0x480;
constexpr uint32_t PRT_DEPEND_COL_ON_SIZE = 0xA00;
constexpr uint32_t PRT_DEPEND_COL_ON_ROT = 0x1800;
constexpr uint32_t PRT_DEPEND_ANIM_ON_SPEED = 0x8800;
constexpr uint32_t PRT_DEPEND_ANIM_ON_SIZE = 0x12000;
constexpr uint32_t PRT_DEPEND_ANIM_ON_ROT = 0x28000;
constexpr uint32_t PRT_DEPEND_ANIM_ON_COL = 0x60000;
constexpr uint32_t PRT_DEPEND_KILL_TIME_ALL = 0xCB65;
constexpr uint32_t PRT_DEPEND_SPEED_ON_TIME = 0x21;
constexpr uint32_t PRT_DEPEND_SIZE_ON_TIME = 0x44;
constexpr uint32_t PRT_DEPEND_ANIM_ON_TIME = 0xC000;
constexpr uint32_t PRT_DEPEND_COL_ON_TIME = 0xA00;
constexpr uint32_t PRT_DEPEND_ROT_ON_TIME = 0x120;
// The depend word of a "depend" text: the bits of every word it contains, ORed.
uint32_t G_ParticleDependFromText(const char* text);
// The kill bits of a "kill" text (substring tests).
uint32_t G_ParticleKillFromText(const char* text);
