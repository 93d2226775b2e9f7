/*
 * Runs particle systems and the fixed pool that lends them out. G_CParticleManager::Init sizes the
 * pool, and each system gets the same particle capacity. Start hands a template to the first
 * system not in use. A system copies the template into its own base part and keeps parallel vertex
 * and particle arrays, where entry i of one belongs to entry i of the other. Update moves each
 * particle's speed, size, rotation, colour and frame animators, removes dead particles by swapping
 * the last one in, emits groups from emission points or the owner's triangles, and sets state once
 * the limits are used up.
 */
#include "gfx/g_particleSystem.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/dbg_console.h"
#include "base/s_random.h"
#include "gfx/g_texture.h"
#include "gfx/gs_scene.h"
#include "gfx/g_geometry.h"
#include "platform/journal.h"

G_CParticleManager g_particleManager;

namespace {

const D3DXVECTOR3 kZero(0.f, 0.f, 0.f);
const D3DXVECTOR3 kUp(0.f, 1.f, 0.f);

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}
// Current returns this by reference, so it must stay valid for every system.
const D3DXMATRIX kIdentity = Identity();

// Writes only the row-vector translation, so the rotation part stays as it was.
void SetTranslation(D3DXMATRIX* m, const D3DXVECTOR3& p) {
  m->_41 = p.x;
  m->_42 = p.y;
  m->_43 = p.z;
}

// Point codes of the triangle shape kinds 1 to 5: 0 corner a, 1 corner b, 2 corner c, 3 centroid.
struct shape_cycle_s {
  int divisor;
  int codes[4];
};
// The index is shape_kind. A particle's code is codes[triangle index % divisor], so kind 4 takes
// corner a of triangle 0, b of triangle 1, c of triangle 2 and a of triangle 3. Entry 0 is never
// read because triangle emission needs kinds 1 to 5.
const shape_cycle_s kShapeCycles[6] = {
    {0, {0, 0, 0, 0}}, {1, {0, 0, 0, 0}}, {1, {3, 0, 0, 0}}, {2, {0, 3, 0, 0}}, {3, {0, 1, 2, 0}}, {4, {0, 1, 2, 3}},
};

// Lifetime timing of a particle's animator: from the start, at one over the lifetime.
template <class A>
void TimeByLifetime(A& a, float lifetime) {
  a.t = 0.f;
  a.time_curve = nullptr;
  // A lifetime of 4 gives speed 0.25, so t reaches 1 at age 4 s. A zero lifetime runs the animator
  // over one second.
  a.speed = lifetime != 0.f ? 1.f / lifetime : 1.f;
}
// The timing of another animator as it is now.
template <class A, class B>
void TakeTiming(A& a, const B& from) {
  // The timing is copied once, at birth, so the two animators step alike from then on without
  // being linked.
  a.t = from.t;
  a.speed = from.speed;
  a.flags = from.flags;
  a.time_curve = from.time_curve;
}

// The animators' time step, and their constant and plain linear float values, done here inline: the
// update runs for every particle in every frame, and these are what nearly every template asks for.
// Everything else is the animator's own evaluation.
template <class T>
inline void StepTime(G_CModificator<T>& a, float dt) {
  float t = a.t + a.speed * dt;
  // A looping animator keeps the fraction, so 0.9 plus 0.3 gives about 0.2. A non-looping or
  // non-finite time stays at 1.
  if (t >= 1.f) t = (a.flags & MODIF_LOOP) && std::isfinite(t) ? t - std::trunc(t) : 1.f;
  a.t = t;
}
inline float ValueOf(const G_CModificator<float>& a) {
  if (a.mode == 0) return a.start;
  // Here end is the change, not the target. For example, start 2, end 3 and t 0.5 give 3.5. A time
  // curve sends the value to GetValue instead.
  if (a.mode == 1 && !a.time_curve) return a.start + a.end * a.t;
  return a.GetValue();
}
template <class T>
inline T ValueOf(const G_CModificator<T>& a) {
  return a.mode == 0 ? a.start : a.GetValue();
}

}  // namespace

// A missing texture, a bad group or an empty group gives the whole texture, 0, 0, 1, 1. A frame
// out of range takes the last one, so frame 7 of a 5-frame group uses frame 4.
void G_ParticleFrameRect(const G_CTexture* texture, int group, int frame, float out[4]) {
  out[0] = 0.f;
  out[1] = 0.f;
  out[2] = 1.f;
  out[3] = 1.f;
  if (!texture || group < 0 || group >= int(texture->groups.Count())) return;
  const tex_frame_group_t* g = texture->groups[group];
  if (!g || g->Count() == 0) return;
  const int n = int(g->Count());
  if (frame < 0 || frame >= n) frame = n - 1;
  const tex_frame_s& f = (*g)[frame];
  out[0] = f.left;
  out[1] = f.top;
  out[2] = f.left + f.w;
  out[3] = f.top + f.h;
}

// ---- one system ------------------------------------------------------------------------------------

G_CParticleSystem::G_CParticleSystem() : G_particle_params_s() {
  // Identity matrices and zero points keep Current and Render defined before the first Start.
  D3DXMatrixIdentity(&base);
  D3DXMatrixIdentity(&emitter);
  D3DXMatrixIdentity(&vel_frame);
  for (int i = 0; i < PRT_SHAPE_POINTS; ++i) {
    point_dir[i] = kZero;
    D3DXMatrixIdentity(&point_frame[i]);
    cur_points[i] = kZero;
    prev_points[i] = kZero;
  }
}

// The frame that shape points and triangle normals are turned by. UpdateMatrices chooses it: the
// emitter when the owner places it at start, identity once a dependent system takes the owner's
// matrix into base, and base otherwise.
const D3DXMATRIX& G_CParticleSystem::Current() const {
  switch (current) {
    case CUR_EMITTER: return emitter;
    case CUR_IDENTITY: return kIdentity;
    default: return base;
  }
}

void G_CParticleSystem::Start(const G_particle_params_s* tmpl, const D3DXMATRIX* owner, const coll_tri_list_s* list,
                              const D3DXVECTOR3* velocity, bounding_s* parentBounding) {
  // The system is its own template copy. A null template leaves it cleared.
  static_cast<G_particle_params_s&>(*this) = tmpl ? *tmpl : G_particle_params_s();
  in_use_ = true;
  parent_bounding = parentBounding;
  // The animators begin with this template: the blast's first emission reads the position animator
  // before any group restarts it, and nothing may come from the template that ran here before. They
  // hold the records' start values; no random value is drawn (every group draws its own).
  pos_anim = G_CModificator<D3DXVECTOR3>();
  pos_anim.start = emiter_pos.start;
  dir_anim = G_CModificator<D3DXVECTOR3>();
  dir_anim.start = emiter_direction.start;
  // A system taken over from a started empty template may still hold particles.
  vertices.clear();
  particles.clear();
  UpdateMatrices(true, velocity, owner, parentBounding ? &parentBounding->vObjectCenter : nullptr);
  // Points end at the first zero vector after shape[0], and shape[0] always counts. For example,
  // {p0, p1, 0, p3} gives two points.
  point_count = 1;
  for (int i = 1; i < PRT_SHAPE_POINTS; ++i) {
    if (shape[i] == kZero) break;
    ++point_count;
  }
  // Continuous groups are placed between the previous and current points, so both start equal and
  // the first update does not spread particles from the origin.
  if (type == PRT_TYPE_CONTINUOUS && shape_kind == 0) {
    for (int i = 0; i < point_count; ++i) BuildShapePoint(i);
    std::copy(cur_points, cur_points + PRT_SHAPE_POINTS, prev_points);
  }
  tris = list;
  // The time limit, count limit and burst size are sampled once per start and are fixed for the
  // system's life.
  emitter_time_limit = emiter_time.SampleStart();
  emission_limit = emiter_particles.SampleStart();
  burst_count = emit_at_once.SampleStart();
  emit_per_sec.StartModificator(&rate);
  time = 0.f;
  accum = 0.f;
  tri_cursor = 0;
  state = 0;
  emitted = 0;
  // The first of rotation (animated or non-zero), frame (animated or non-zero) and animated colour
  // that applies chooses mode 3, 2 or 1.
  if (rot.mode != 0 || rot.start != 0.f)
    render_mode = 3;
  else if (anim_frame.mode != 0 || anim_frame.start != 0)
    render_mode = 2;
  else if (color.mode != 0)
    render_mode = 1;
  else
    render_mode = 0;
  burst_count = std::min(burst_count, capacity);
  // A blast emits its first burst here, at start.
  if (type == PRT_TYPE_BLAST) Emit(1);
}

void G_CParticleSystem::UpdateMatrices(bool first, const D3DXVECTOR3* velocity, const D3DXMATRIX* matrix,
                                       const D3DXVECTOR3* position) {
  // On the first call everything returns to identity. When the system follows the owner, the
  // emitter takes the owner's matrix, or only the position. Velocity type 1 gets its frame from
  // the reversed velocity.
  const bool followsOwner = matrix_depend || matrix_affect_emiter;
  if (first) {
    D3DXMatrixIdentity(&base);
    D3DXMatrixIdentity(&emitter);
    D3DXMatrixIdentity(&vel_frame);
    if (matrix && followsOwner) {
      emitter = matrix_only_pos ? kIdentity : *matrix;
      if (position) SetTranslation(&emitter, *position);
      current = CUR_EMITTER;
    } else {
      current = CUR_BASE;
    }
    if (veltype == 1 && velocity && !matrix_only_pos) {
      D3DXVECTOR3 back = -*velocity;
      G_MatrixFromDirectionUp(&vel_frame, &back, &kZero, &kUp);
    }
  } else if (matrix) {
    // A dependent system draws through base, which holds the owner's matrix. Current becomes
    // identity because the particles then live in owner space.
    if (matrix_depend) {
      if (matrix_only_pos) {
        D3DXMatrixIdentity(&base);
      } else {
        current = CUR_IDENTITY;
        base = *matrix;
      }
      if (position) SetTranslation(&base, *position);
    }
    if (matrix_affect_emiter) {
      emitter = matrix_only_pos ? kIdentity : *matrix;
      if (position) SetTranslation(&emitter, *position);
    }
  }
  // Types above 3 are logged and leave vel_frame as it was.
  if (veltype > 3) {
    S_ConsolePrintfE("wrong velocity type\n");
    return;
  }
  // Types 1 and 3 re-aim the velocity frame on every call while the owner places the emitter.
  if ((veltype == 1 || veltype == 3) && matrix_affect_emiter && velocity && !matrix_only_pos) {
    D3DXVECTOR3 back = -*velocity;
    G_MatrixFromDirectionUp(&vel_frame, &back, &kZero, &kUp);
  }
}

// A point is the frame's translation, or zero in owner space, plus shape[i]. That offset is turned
// by the velocity frame for type 3 and by the current frame, then scaled by the parent's radius
// when asked. For example, shape (0,1,0), a frame at (5,0,0) and radius 2 give the point (5,2,0)
// and the direction (0,1,0).
void G_CParticleSystem::BuildShapePoint(int i) {
  const D3DXMATRIX& m = Current();
  cur_points[i] = matrix_depend ? kZero : D3DXVECTOR3(m._41, m._42, m._43);
  D3DXVECTOR3 v = shape[i];
  if (veltype == 3) D3DXVec3TransformNormal(&v, &v, &vel_frame);
  D3DXVec3TransformNormal(&v, &v, &m);
  if (assign_parrent && parent_bounding) v *= parent_bounding->fObjectRadius;
  cur_points[i] += v;
  D3DXVec3Normalize(&point_dir[i], &v);
  G_MatrixFromDirectionUp(&point_frame[i], &point_dir[i], &kZero, &kUp);
}

void G_CParticleSystem::Update(float dt, const D3DXVECTOR3* velocity, const D3DXMATRIX* matrix,
                               const bounding_s* parentBounding) {
  // time is the system's age. accum is emission time not yet spent.
  time += dt;
  accum += dt;
  for (size_t i = 0; i < vertices.size();) {
    if (UpdateParticle(int(i), dt)) {
      ++i;
      continue;
    }
    // Dead: the last one moves into its slot, which is tested again.
    vertices[i] = vertices.back();
    particles[i] = particles.back();
    vertices.pop_back();
    particles.pop_back();
  }
  // Emission goes on while time is under the limit, and without end when the limit is 0 or
  // negative.
  if (emitter_time_limit > time || emitter_time_limit <= 0.f) {
    UpdateMatrices(false, velocity, matrix, parentBounding ? &parentBounding->vObjectCenter : nullptr);
    float r;
    if (rate.mode == 0) {
      r = rate.start;
    } else {
      // The rate animator advances by the unspent time accum, not by dt.
      rate.AdvanceTime(accum);
      r = rate.GetValue();
    }
    // Worked in double, so that whole seconds' worth of particles are not lost to the rounding of
    // the float accumulator (rate 10 over 0.25 s and 0.25 s again gives 2, then 3 groups). A
    // negative rate emits nothing (a NaN neither). However large the count, the time it stands for
    // is used up: what the capacity cannot take is dropped, never owed to later updates.
    const double want = double(r) * double(accum);
    if (want >= 1.0) {
      const double n = std::floor(want);
      const double left = double(accum) - n / double(r);
      accum = std::isfinite(left) && left > 0.0 ? float(left) : 0.f;
      // The count is held at 1e15 before conversion so int64 cannot overflow, and Emit then holds
      // it at capacity + 1.
      Emit(n < 1e15 ? int64_t(n) : int64_t(1e15));
    }
  }
  UpdateState();
  // prev_points takes these points only after emission, so the next update's groups are placed
  // between them.
  if (type == PRT_TYPE_CONTINUOUS) std::copy(cur_points, cur_points + PRT_SHAPE_POINTS, prev_points);
}

namespace {

// a x b, held at the int64 bounds.
int64_t MulSat(int64_t a, int64_t b) {
  int64_t out;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  // On overflow, the result is held at the bound that matches the sign of the true product, so
  // INT64_MAX * 2 gives INT64_MAX.
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

}  // namespace

void G_CParticleSystem::CountEmitted(int32_t n) {
  // Summed in 64 bits and held at INT32_MAX, so a long-running count stops instead of turning
  // negative.
  emitted = int32_t(std::min<int64_t>(int64_t(emitted) + n, INT32_MAX));
}

void G_CParticleSystem::Emit(int64_t n) {
  if (n <= 0) return;
  // Every group that does not fail adds a particle, and emission stops at the first failure: more
  // than capacity + 1 groups can never make a difference.
  const int64_t most = int64_t(std::max(capacity, 0)) + 1;
  if (shape_kind == 0) {
    for (int i = 0; i < point_count; ++i) BuildShapePoint(i);
    // A blast's factor goes 0, 1/n, 2/n and so on, so 4 groups use 0, 0.25, 0.5 and 0.75 to spread
    // their directions across the record's range. Continuous groups draw a ring value each.
    float factor = 0.f, step = 0.f;
    bool spread = false;
    if (type == PRT_TYPE_BLAST) {
      // A blast asks for burst_count groups per unit of n.
      n = MulSat(burst_count, n);
      spread = true;
      if (n != 0) step = 1.f / float(n);
    }
    D3DXVECTOR3 p;
    // p holds the position animator as the previous group left it, and blast groups place their
    // extra points from it.
    if (pos_anim.mode == 0) {
      p = pos_anim.start;
    } else {
      pos_anim.AdvanceTime(time);
      p = pos_anim.GetValue();
    }
    const int64_t groups = std::min(n, most);
    if (type == PRT_TYPE_CONTINUOUS) {
      // x falls from 1 by 1/n per group, so with n 4 the groups sit at fractions 1, 0.75, 0.5 and
      // 0.25 of the way back toward the previous update's points.
      float x = 1.f;
      const float dx = 1.f / float(n);
      for (int64_t k = 0; k < groups; ++k) {
        if (!EmitGroup(false, factor, p, x)) break;
        CountEmitted(point_count);
        x -= dx;
      }
    } else {
      for (int64_t k = 0; k < groups; ++k) {
        if (!EmitGroup(spread, factor, p, 1.f)) break;
        CountEmitted(point_count);
        factor += step;
      }
    }
    return;
  }
  // Triangle kinds need a non-empty list.
  if (!tris || shape_kind < 1 || shape_kind > 5 || tris->count == 0 || !tris->tris) return;
  const shape_cycle_s& cycle = kShapeCycles[shape_kind];
  const int count = int(std::min<uint32_t>(tris->count, 0x7FFFFFFF));
  // For example, kind 5, one emission and 10 triangles give 4 * 1 * 10 = 40 particles.
  if (type == PRT_TYPE_BLAST) n = MulSat(MulSat(cycle.divisor, n), count);
  // The list may have been handed in anew with fewer triangles than the cursor had reached.
  if (tri_cursor < 0 || tri_cursor >= count) tri_cursor = 0;
  const int64_t particles = std::min(n, most);
  for (int64_t k = 0; k < particles; ++k) {
    if (!EmitFromTriangle(tri_cursor, cycle.codes[tri_cursor % cycle.divisor])) break;
    CountEmitted(1);
    if (++tri_cursor >= count) tri_cursor = 0;
  }
}

bool G_CParticleSystem::Append() {
  // capacity is the hard limit. Below it, reserved room doubles from 0 to 2, 4, 8 and so on, and a
  // failed reserve ends the emission instead of throwing.
  if (int(vertices.size()) >= capacity) return false;
  if (int(vertices.size()) >= array_cap_) {
    const int grown = array_cap_ == 0 ? 2 : array_cap_ * 2;
    try {
      vertices.reserve(size_t(grown));
      particles.reserve(size_t(grown));
    } catch (const std::exception&) {
      return false;
    }
    array_cap_ = grown;
  }
  vertices.emplace_back();
  particles.emplace_back();
  return true;
}

bool G_CParticleSystem::EmitGroup(bool spread, float factor, const D3DXVECTOR3& p, float x) {
  // The first particle of a group is fully built here. Its position record restarts pos_anim for a
  // new offset, and dir_anim restarts with the spread factor or a fresh ring value.
  if (!Append()) return false;
  {
    G_particle_s& pt = particles.back();
    G_particle_vertex_s& v = vertices.back();
    InitParticle(&pt);
    pt.gravity = gravity.SampleStart();
    FillVertex(&v, &pt);
    emiter_pos.StartModificator(&pos_anim);
    D3DXVECTOR3 p0;
    if (pos_anim.mode == 0) {
      p0 = pos_anim.start;
    } else {
      pos_anim.AdvanceTime(time);
      p0 = pos_anim.GetValue();
    }
    const D3DXVECTOR3 a =
        type == PRT_TYPE_CONTINUOUS ? cur_points[0] - x * (cur_points[0] - prev_points[0]) : cur_points[0];
    v.pos = p0 + a;
    emiter_direction.StartModificator(&dir_anim, spread ? factor : SYS_RandomRing.Next());
    SetParticleDirection(&pt, 0);
  }
  if (int(vertices.size()) + point_count >= array_cap_) return false;
  for (int i = 1; i < point_count; ++i) {
    if (!Append()) return false;
    const size_t last = vertices.size() - 1;
    // The other points copy the first particle and its vertex, so a group shares its random draws
    // and differs only in position and direction.
    vertices[last] = vertices[last - 1];
    particles[last] = particles[last - 1];
    G_particle_vertex_s& v = vertices[last];
    if (type == PRT_TYPE_CONTINUOUS) {
      pos_anim.AdvanceTime(time);
      v.pos = pos_anim.GetValue() + cur_points[i] - x * (cur_points[i] - prev_points[i]);
    } else {
      v.pos = p + cur_points[i];
    }
    SetParticleDirection(&particles[last], i);
  }
  return true;
}

bool G_CParticleSystem::EmitFromTriangle(int t, int code) {
  // The triangle normal, scaled per axis by shape[0] and turned into the current frame, becomes
  // the unit velocity. The corner or centroid chosen by code is moved by the frame unless the
  // particle lives in owner space.
  if (!tris || t < 0 || uint32_t(t) >= tris->count) return false;
  if (!Append()) return false;
  G_particle_s& pt = particles.back();
  G_particle_vertex_s& v = vertices.back();
  InitParticle(&pt);
  pt.gravity = gravity.SampleStart();
  FillVertex(&v, &pt);
  const coll_tri_s& tri = tris->tris[t];
  const D3DXMATRIX& m = Current();
  D3DXVECTOR3 n(tri.normal.x * shape[0].x, tri.normal.y * shape[0].y, tri.normal.z * shape[0].z);
  D3DXVec3TransformNormal(&n, &n, &m);
  D3DXVec3Normalize(&pt.velocity, &n);
  D3DXVECTOR3 pos;
  switch (code) {
    case 0: pos = tri.a; break;
    case 1: pos = tri.b; break;
    case 2: pos = tri.c; break;
    case 3: pos = (tri.a + tri.b + tri.c) * 0.33333334f; break;
    default: pos = pt.velocity; break;
  }
  if (!matrix_depend) D3DXVec3TransformCoord(&pos, &pos, &m);
  v.pos = pos;
  return true;
}

void G_CParticleSystem::InitParticle(G_particle_s* p) {
  // Each particle draws its own distance budget and lifetime and starts its own animators.
  p->dist = kill_dist.SampleStart();
  p->lifetime = kill_time.SampleStart();
  p->age = 0.f;
  speed.StartModificator(&p->speed);
  size.StartModificator(&p->size);
  rot.StartModificator(&p->rot);
  color.StartModificator(&p->color);
  // Frames are set up only for a texture with groups. For example, a group of 8 frames with start
  // 2 and end 20 keeps start 2 and sets end to 6.
  if (texture && texture->groups.Count() > 0) {
    p->frame_group = anim_num.SampleStart();
    anim_frame.StartModificator(&p->frame);
    const int fg = p->frame_group;
    int g = 0;
    if (fg >= 0 && fg < int(texture->groups.Count()) && texture->groups[fg]) g = int(texture->groups[fg]->Count());
    if (p->frame.start >= g) p->frame.start = 0;
    // A template's start frame may be far below 0: the difference is held inside the range.
    if (p->frame.end >= g) p->frame.end = int(std::clamp<int64_t>(int64_t(g) - p->frame.start, INT32_MIN, INT32_MAX));
  }
  const uint32_t d = depend;
  const float life = p->lifetime;
  // Each animator is timed by the particle's lifetime or takes the timing of one before it, the
  // first word present in this order deciding; "kill_time_all" alone times them all by lifetime.
  if (d == PRT_DEPEND_KILL_TIME_ALL) {
    TimeByLifetime(p->speed, life);
    TimeByLifetime(p->size, life);
    TimeByLifetime(p->rot, life);
    TimeByLifetime(p->color, life);
    TimeByLifetime(p->frame, life);
    return;
  }
  // The tests run speed, size, rotation, colour and frame in that order, so a copied timing is
  // already final. An animator with no bits keeps the timing its record gave it.
  if (d & PRT_DEPEND_SPEED_ON_TIME) TimeByLifetime(p->speed, life);
  if (d & (PRT_DEPEND_SIZE_ON_TIME | PRT_DEPEND_SIZE_ON_SPEED)) {
    if (d & PRT_DEPEND_SIZE_ON_TIME)
      TimeByLifetime(p->size, life);
    else if (d & PRT_DEPEND_SIZE_ON_SPEED)
      TakeTiming(p->size, p->speed);
  }
  if (d & (PRT_DEPEND_ROT_ON_TIME | PRT_DEPEND_ROT_ON_SPEED | PRT_DEPEND_ROT_ON_SIZE)) {
    if (d & PRT_DEPEND_ROT_ON_TIME)
      TimeByLifetime(p->rot, life);
    else if (d & PRT_DEPEND_ROT_ON_SPEED)
      TakeTiming(p->rot, p->speed);
    else if (d & PRT_DEPEND_ROT_ON_SIZE)
      TakeTiming(p->rot, p->size);
  }
  if (d & (PRT_DEPEND_COL_ON_TIME | PRT_DEPEND_COL_ON_SPEED | PRT_DEPEND_COL_ON_ROT)) {
    if (d & PRT_DEPEND_COL_ON_TIME)
      TimeByLifetime(p->color, life);
    else if (d & PRT_DEPEND_COL_ON_SPEED)
      TakeTiming(p->color, p->speed);
    else if (d & PRT_DEPEND_COL_ON_ROT)
      TakeTiming(p->color, p->rot);
  }
  if (d & (PRT_DEPEND_ANIM_ON_TIME | PRT_DEPEND_ANIM_ON_SPEED | PRT_DEPEND_ANIM_ON_SIZE | PRT_DEPEND_ANIM_ON_ROT |
           PRT_DEPEND_ANIM_ON_COL)) {
    if (d & PRT_DEPEND_ANIM_ON_TIME)
      TimeByLifetime(p->frame, life);
    else if (d & PRT_DEPEND_ANIM_ON_SPEED)
      TakeTiming(p->frame, p->speed);
    else if (d & PRT_DEPEND_ANIM_ON_SIZE)
      TakeTiming(p->frame, p->size);
    else if (d & PRT_DEPEND_ANIM_ON_ROT)
      TakeTiming(p->frame, p->rot);
    else if (d & PRT_DEPEND_ANIM_ON_COL)
      TakeTiming(p->frame, p->color);
  }
}

void G_CParticleSystem::FillVertex(G_particle_vertex_s* v, const G_particle_s* p) const {
  float r[4];
  // The frame is read only with a texture. Otherwise G_ParticleFrameRect falls back to the whole
  // texture.
  G_ParticleFrameRect(texture, p->frame_group, texture ? p->frame.GetValue() : 0, r);
  v->left = r[0];
  v->top = r[1];
  v->right = r[2];
  v->bottom = r[3];
  v->size = p->size.GetValue();
  v->rot = p->rot.GetValue();
  v->color = p->color.GetValue();
}

// x is elevation and y is azimuth. For example, 0, 0 gives (0,1,0) and azimuth pi/2 gives
// (-1,0,0). Types 2 and 3 turn the direction by point i's frame, so it aims around that emission
// point's direction.
void G_CParticleSystem::SetParticleDirection(G_particle_s* p, int i) {
  D3DXVECTOR3 ea;
  if (dir_anim.mode == 0) {
    ea = dir_anim.start;
  } else {
    dir_anim.AdvanceTime(time);
    ea = dir_anim.GetValue();
  }
  const float e = ea.x, a = ea.y;
  D3DXVECTOR3 d(-std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e));
  switch (veltype) {
    case 0: D3DXVec3Normalize(&d, &d); break;
    case 1:
      D3DXVec3Normalize(&d, &d);
      D3DXVec3TransformNormal(&d, &d, &vel_frame);
      break;
    case 2:
    case 3:
      D3DXVec3TransformNormal(&d, &d, &point_frame[i]);
      D3DXVec3Normalize(&d, &d);
      break;
    default: S_ConsolePrintfE("wrong velocity type\n"); break;
  }
  p->velocity = d;
}

// Returns false for a dead particle, which Update then removes.
bool G_CParticleSystem::UpdateParticle(int i, float dt) {
  G_particle_s& p = particles[size_t(i)];
  G_particle_vertex_s& v = vertices[size_t(i)];
  p.age += dt;
  if (p.lifetime > 0.f && p.lifetime < p.age && (kill & PRT_KILL_TIME)) return false;
  // Gravity times age squared is added to the velocity on every update.
  p.velocity += p.gravity * (p.age * p.age);
  StepTime(p.speed, dt);
  // The step is velocity times dt times the speed animator's value.
  const D3DXVECTOR3 step = p.velocity * (dt * ValueOf(p.speed));
  v.pos += step;
  // Only a positive budget counts down. For example, a budget of 10 with steps of 3 kills the
  // particle on the fourth step, when it reaches -2.
  if (p.dist > 0.f) {
    p.dist -= std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    if (p.dist < 0.f) return false;
  }
  StepTime(p.rot, dt);
  v.rot = ValueOf(p.rot);
  StepTime(p.color, dt);
  v.color = ValueOf(p.color);
  StepTime(p.size, dt);
  v.size = ValueOf(p.size);
  if (texture) {
    StepTime(p.frame, dt);
    float r[4];
    G_ParticleFrameRect(texture, p.frame_group, ValueOf(p.frame), r);
    v.left = r[0];
    v.top = r[1];
    v.right = r[2];
    v.bottom = r[3];
  }
  // Kill tests look for t at 1, which a finite looping animator never keeps.
  if ((kill & PRT_KILL_ANIM) && p.frame.t >= 1.f) return false;
  if ((kill & PRT_KILL_COL) && p.color.t >= 1.f) return false;
  if ((kill & PRT_KILL_SPEED) && p.speed.t >= 1.f) return false;
  if ((kill & PRT_KILL_SIZE) && p.size.t >= 1.f) return false;
  if ((kill & PRT_KILL_ROT) && p.rot.t >= 1.f) return false;
  return true;
}

// state is rebuilt on each update. When the count and time limits sum to zero or less, the system
// never ends. With kill flags, the limits count only once no particle is left, and only then does
// the count set ENDED.
void G_CParticleSystem::UpdateState() {
  state = 0;
  if (float(emission_limit) + emitter_time_limit <= 0.f) return;
  const bool none = vertices.empty();
  if (kill == 0) {
    if (emitter_time_limit < time) state = PRT_STATE_TIME_OVER;
    if (emitted >= emission_limit) state |= PRT_STATE_LIMIT_REACHED;
  } else {
    if (emitter_time_limit < time && none) state = PRT_STATE_TIME_OVER;
    if (emitted >= emission_limit && none) state |= PRT_STATE_LIMIT_REACHED | PRT_STATE_ENDED;
  }
}

void G_CParticleSystem::Render(const D3DXMATRIX* world) {
  D3DXMATRIX m = base;
  // Only a system that neither follows nor is placed by the owner draws through base times world.
  if (!matrix_depend && !matrix_affect_emiter && !matrix_only_pos && world) D3DXMatrixMultiply(&m, &base, world);
  g_primParticles.Render(render_mode, &m, vertices.data(), int(vertices.size()));
}

void G_CParticleSystem::Stop() {
  // Type 0 and not in use, so the manager's Start can hand the system out again.
  type = 0;
  in_use_ = false;
  vertices.clear();
  particles.clear();
}

// Drops this system's particles and resizes its room to the new capacity.
void G_CParticleSystem::SetMaxParticles(int m) {
  capacity = std::max(m, 0);
  vertices.clear();
  particles.clear();
  // A smaller pool gives the room of the larger one back.
  if (array_cap_ > capacity) {
    std::vector<G_particle_vertex_s>().swap(vertices);
    std::vector<G_particle_s>().swap(particles);
  }
  try {
    vertices.reserve(size_t(capacity));
    particles.reserve(size_t(capacity));
    array_cap_ = capacity;
  } catch (const std::exception&) {
    // Without room reserved emission grows the arrays one doubling at a time, or fails.
    std::vector<G_particle_vertex_s>().swap(vertices);
    std::vector<G_particle_s>().swap(particles);
    array_cap_ = 0;
  }
}

void G_CParticleSystem::Finish() {
  // Past the limit; a limit at the top of the range is reached by the count itself.
  emitted = emission_limit < INT32_MAX ? emission_limit + 1 : INT32_MAX;
  time = 2.f;
  emitter_time_limit = 1.f;
}

bool G_CParticleSystem::EndEmission() {
  // Refused under the same no-limit test as UpdateState.
  if (float(emission_limit) + emitter_time_limit <= 0.f) return false;
  time = emitter_time_limit + 1.f;
  return true;
}

void G_CParticleSystem::SetTriangleList(const coll_tri_list_s* list) { tris = list; }

// ---- the pool --------------------------------------------------------------------------------------

void G_CParticleManager::Init(int systems, int particles) {
  plat::Journal("prt:Init");
  // The sizes come from scripts (_Sys.SetInitParticleSize refuses what is out of bounds; this holds
  // the pool inside them whoever calls).
  const int count = int(std::min<int64_t>(int64_t(count_) + std::max(systems, 0), PRT_MAX_SYSTEMS));
  const int most = int(std::min<int64_t>(PRT_MAX_PARTICLES, PRT_MAX_POOL_PARTICLES / std::max(count, 1)));
  if (count != int64_t(count_) + std::max(systems, 0) || particles > most) {
    S_ConsolePrintfE("Particle: a pool of %d systems of %d particles is held at %d x %d\n", systems, particles,
                     count - count_, std::min(particles, most));
    particles = std::min(particles, most);
  }
  particles_ = particles;
  count_ = count;
  try {
    while (int(systems_.size()) < count_) systems_.push_back(std::make_unique<G_CParticleSystem>());
  } catch (const std::exception&) {
    // A size no memory can hold (the sizes come from scripts): the pool is what could be made.
    S_ConsolePrintfE("Particle: no room for %d systems\n", count_);
    count_ = int(systems_.size());
  }
  for (int i = 0; i < count_; ++i) systems_[size_t(i)]->SetMaxParticles(particles);
  // Systems beyond the active count are stopped and given no room.
  for (size_t i = size_t(count_); i < systems_.size(); ++i) {
    systems_[i]->Stop();
    systems_[i]->SetMaxParticles(0);
  }
}

void G_CParticleManager::Clear() {
  plat::Journal("prt:ClearInUse");
  // The systems stay allocated for a later Init.
  count_ = 0;
}

int G_CParticleManager::Start(const G_particle_params_s* tmpl, const D3DXMATRIX* ownerMatrix, const bounding_s*,
                              const coll_tri_list_s* list, const D3DXVECTOR3* velocity, const D3DXMATRIX*,
                              bounding_s* parentBounding, const D3DXVECTOR3*) {
  // Returns the first free active system, or -1 when there is no template or no free system. The
  // unnamed arguments are not used.
  if (!tmpl) return -1;
  for (int i = 0; i < count_; ++i) {
    G_CParticleSystem& s = *systems_[size_t(i)];
    if (s.InUse()) continue;
    s.Start(tmpl, ownerMatrix, list, velocity, parentBounding);
    return i;
  }
  return -1;
}

G_CParticleSystem* G_CParticleManager::System(int index) {
  // An index outside the active count gives null.
  if (index < 0 || index >= count_) return nullptr;
  return systems_[size_t(index)].get();
}

void G_CParticleManager::Render(int index, const D3DXMATRIX* world) {
  G_CParticleSystem* s = System(index);
  if (!s) return;
  plat::Journal("prt:Render %d", index);
  s->Render(world);
}
