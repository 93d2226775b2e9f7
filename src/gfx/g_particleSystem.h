// Particle systems: one global pool of systems, each started from a particle template, emitting
// groups of particles from its emission points or from the triangles of an owner's mesh, moving,
// ageing and killing them, and handing their vertices to the particle renderer. Game objects of
// kind particle own a system by its index in the pool; render entries of the particle type draw a
// system by that index.
//
// Main thread only. Emitting within a system's capacity never allocates.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"
#include "gfx/g_particleParams.h"
#include "gfx/g_primParticles.h"
#include "gfx/g_modificator.h"

struct bounding_s;
struct coll_tri_list_s;

// One live particle; its vertex sits at the same index of the system's vertex array.
struct G_particle_s {
  float age = 0.f;
  float lifetime = 0.f;
  float dist = 0.f;  // distance budget; the particle dies when a positive budget runs out
  int32_t frame_group = 0;
  G_CModificator<int> frame;
  G_CModificator<DWORD> color;
  G_CModificator<float> size;
  G_CModificator<float> rot;
  G_CModificator<float> speed;
  D3DXVECTOR3 gravity{0.f, 0.f, 0.f};
  D3DXVECTOR3 velocity{0.f, 0.f, 0.f};
};

// Pool sizes that _Sys.SetInitParticleSize accepts: far above what a game uses (45 systems of 1000
// particles by default), and small enough that the pool, reserved whole at device creation, stays
// within a few hundred megabytes (a particle and its vertex take about 300 bytes).
constexpr int PRT_MAX_SYSTEMS = 4096;
constexpr int PRT_MAX_PARTICLES = 65536;           // per system
constexpr int64_t PRT_MAX_POOL_PARTICLES = 1 << 20;  // systems x particles

// Bits of a system's state word: what has ended. The owner decides to stop.
constexpr uint32_t PRT_STATE_ENDED = 0x1;
constexpr uint32_t PRT_STATE_TIME_OVER = 0x2;
constexpr uint32_t PRT_STATE_LIMIT_REACHED = 0x4;

class G_CParticleSystem : public G_particle_params_s {
 public:
  G_CParticleSystem();

  // Copies the template and starts emitting; a blast emits its burst at once. The system is in use
  // from now on, whatever the template's type, until Stop.
  void Start(const G_particle_params_s* tmpl, const D3DXMATRIX* owner, const coll_tri_list_s* tris,
             const D3DXVECTOR3* velocity, bounding_s* parentBounding);
  // One step of dt: particles move and die, the emitter follows the matrix (and the centre of the
  // bounding record as position) and emits what the rate gives, the state word is renewed.
  void Update(float dt, const D3DXVECTOR3* velocity, const D3DXMATRIX* matrix, const bounding_s* parentBounding);
  void UpdateMatrices(bool first, const D3DXVECTOR3* velocity, const D3DXMATRIX* matrix, const D3DXVECTOR3* position);
  void BuildShapePoint(int i);
  // n groups (a blast: n bursts); never more than the capacity can take, whatever n is.
  void Emit(int64_t n);
  bool EmitGroup(bool spread, float factor, const D3DXVECTOR3& p, float x);
  bool EmitFromTriangle(int t, int code);
  void InitParticle(G_particle_s* p);
  void FillVertex(G_particle_vertex_s* v, const G_particle_s* p) const;
  void SetParticleDirection(G_particle_s* p, int i);
  // False when the particle at i died in this step.
  bool UpdateParticle(int i, float dt);
  void UpdateState();
  // Draws the vertices with the base matrix (times the world matrix unless the particles live in
  // their owner's space).
  void Render(const D3DXMATRIX* world);
  // Free again; the particles are dropped.
  void Stop();
  // The capacity; both arrays are reserved for it and emptied (the running state stays).
  void SetMaxParticles(int m);
  // Told to finish (_GO.ParticleStop): emission ends at once and the system ends by itself.
  void Finish();
  // Its parent went away: a system with an emission or emitter time limit stops emitting and ends
  // by itself (true); any other cannot end by itself (false).
  bool EndEmission();
  // The triangles surface emission reads from now on (none stops surface emission). Owners hand the
  // list in anew before every update, since the mesh that holds it may have been rebuilt.
  void SetTriangleList(const coll_tri_list_s* list);

  int VertexCount() const { return int(vertices.size()); }
  // Started and not stopped: it belongs to whoever started it.
  bool InUse() const { return in_use_; }
  const D3DXMATRIX& Current() const;

  // ---- running state ----
  float emitter_time_limit = 0.f;
  int32_t emission_limit = 0;
  G_CModificator<float> rate;
  int32_t burst_count = 0;
  G_CModificator<D3DXVECTOR3> pos_anim;
  G_CModificator<D3DXVECTOR3> dir_anim;
  D3DXMATRIX base;
  D3DXMATRIX emitter;
  D3DXMATRIX vel_frame;
  enum CurrentMatrix : int32_t { CUR_BASE, CUR_EMITTER, CUR_IDENTITY };
  CurrentMatrix current = CUR_BASE;
  int32_t render_mode = 0;
  int32_t capacity = 0;
  uint32_t state = 0;
  const coll_tri_list_s* tris = nullptr;  // not owned
  int32_t tri_cursor = 0;
  int32_t emitted = 0;
  float time = 0.f;
  float accum = 0.f;
  bounding_s* parent_bounding = nullptr;  // not owned
  int32_t point_count = 1;
  D3DXVECTOR3 point_dir[PRT_SHAPE_POINTS];
  D3DXMATRIX point_frame[PRT_SHAPE_POINTS];
  D3DXVECTOR3 cur_points[PRT_SHAPE_POINTS];
  D3DXVECTOR3 prev_points[PRT_SHAPE_POINTS];
  std::vector<G_particle_vertex_s> vertices;
  std::vector<G_particle_s> particles;

 private:
  // Appends a vertex and a particle, growing both arrays (doubling, 2 when empty); false at the
  // capacity or when they cannot grow.
  bool Append();
  // The emitted count, which saturates instead of wrapping.
  void CountEmitted(int32_t n);
  int32_t array_cap_ = 0;  // room both arrays hold
  bool in_use_ = false;
};

class G_CParticleManager {
 public:
  // Appends `systems` free systems and gives every system of the pool the capacity `particles`
  // (held within the PRT_MAX_* bounds, logged when they are exceeded).
  // Systems that an earlier, larger pool held beyond the new count are stopped: nothing can reach
  // them by index any more.
  void Init(int systems, int particles);
  // No system in use (device destruction); the systems keep their templates and state, and the next
  // Init hands the same ones out again.
  void Clear();
  // Starts the first system not in use and returns its index; -1 when all are busy (or no template).
  // A system started from an empty template (type 0) is in use too: every index has one owner.
  int Start(const G_particle_params_s* tmpl, const D3DXMATRIX* ownerMatrix, const bounding_s* ownerBound,
            const coll_tri_list_s* tris, const D3DXVECTOR3* velocity, const D3DXMATRIX* parentMatrix,
            bounding_s* parentBounding, const D3DXVECTOR3* unused);
  // The system at an index of the pool; none outside it (indices come from scripts and from objects
  // that outlived a smaller pool).
  G_CParticleSystem* System(int index);
  // A render entry of the particle type: the system at the index draws itself.
  void Render(int index, const D3DXMATRIX* world);
  int Count() const { return count_; }

 private:
  std::vector<std::unique_ptr<G_CParticleSystem>> systems_;  // every system ever made; [0, count_) in use
  int count_ = 0;
  int particles_ = 0;
};

extern G_CParticleManager g_particleManager;

// The rectangle (left, top, right, bottom) of a frame of a texture's frame table: (0, 0, 1, 1) for
// no texture, a group outside the table or a group without frames; a frame outside its group gives
// the group's last frame.
void G_ParticleFrameRect(const G_CTexture* texture, int group, int frame, float out[4]);
