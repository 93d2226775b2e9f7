/*
 * Runs each game object's life: rigid-body stepping between two swapped states, collision
 * impulses, timers, script callbacks, particle systems and the composition of the world matrix
 * that its render entry points at. Init copies a template's motion and description, places the
 * object and registers one render entry. FrameMove animates the mesh, integrates, advances
 * animators, timers and scripts, then recomposes the world matrix; SwapPhysicState makes the next
 * state current. Integrate and both collision responses write only the next state. A file-level
 * pass number, set by GO_AnimPassScope, is renewed after every script call so later objects walk
 * their scene-node chains again.
 */
#include "app/world/GO_object.h"

#include <algorithm>
#include <cmath>

#include "base/dbg_console.h"
#include "base/log_once.h"
#include "base/engine_host.h"
#include "gfx/g_particleSystem.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/g_geometry.h"
#include "app/world/GO_list.h"
#include "app/resources/res_mngr.h"
#include "app/world/GO_scriptCalls.h"

namespace {

// The scene-node pass of the running frame move (GO_AnimPassScope); 0: none, each object its own.
uint64_t g_animPass = 0;

// A script ran (an object's function, called through GO_CallObjectFunc or GO_CallTimerFunc): the
// nodes may stand elsewhere now, so the objects after it move their chains anew.
void ScriptRan() {
  // The pass is renewed only while a GO_AnimPassScope is open; outside one it stays 0 and each
  // object keeps walking its own chain.
  if (g_animPass != 0) g_animPass = CSceneNode::NewPass();
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

// Upper 3 x 3 of m applied to v (row vector).
D3DXVECTOR3 Apply3(const D3DXMATRIX& m, const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  // TransformNormal skips the translation row, so only the rotation and scale of m reach v.
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// Reads the first two columns of the upper 3 x 3 as axes x and y and keeps x's direction. It
// rebuilds z = x cross y and then y = z cross x so all three are at right angles, normalises them
// and writes them back as columns, with a zero translation and a corner of 1. Integrate calls it
// every step because adding dt times a rate skews and stretches the axes.
void Orthonormalise(D3DXMATRIX* m) {
  D3DXVECTOR3 x(m->_11, m->_21, m->_31), y(m->_12, m->_22, m->_32);
  x = Normalised(x);
  D3DXVECTOR3 z = Cross(x, y);
  y = Cross(z, x);
  y = Normalised(y);
  z = Normalised(z);
  *m = D3DXMATRIX(x.x, y.x, z.x, 0.f, x.y, y.y, z.y, 0.f, x.z, y.z, z.z, 0.f, 0.f, 0.f, 0.f, 1.f);
}


}  // namespace

// ---- rigid-body motion -----------------------------------------------------------------------------

void GO_CObjectPosPhysic::ResetPhysic() {
  mass = 25.f;
  linear_drag = -0.1f;
  angular_drag = -0.8f;
  restitution = 1.001f;
  integrate = 1;
  cur = &stateA;
  nxt = &stateB;
  stateA = GO_phys_state_s{};
  stateB = GO_phys_state_s{};
  D3DXMatrixIdentity(&stateA.orientation);
  D3DXMatrixIdentity(&stateA.world_inv_inertia);
  D3DXMatrixIdentity(&body_inv_inertia);
  // B takes A's identity matrices, so whichever state becomes current first holds a well-formed
  // orientation.
  stateB = stateA;
}

void GO_CObjectPosPhysic::CopyPhysicFrom(const GO_CObjectPosPhysic& o) {
  world = o.world;
  local = o.local;
  stateA = o.stateA;
  stateB = o.stateB;
  // The choice follows which of o's states is current rather than copying o's pointers, so cur and
  // nxt point into this object's own stateA and stateB and stay valid after o is reused.
  cur = o.cur == &o.stateB ? &stateB : &stateA;
  nxt = cur == &stateA ? &stateB : &stateA;
  body_inv_inertia = o.body_inv_inertia;
  mass = o.mass;
  linear_drag = o.linear_drag;
  angular_drag = o.angular_drag;
  restitution = o.restitution;
  integrate = o.integrate;
}

void GO_CObjectPosPhysic::SetBoxInertia(const D3DXVECTOR3& s) {
  // The factor is mass / 12, and each diagonal entry is that factor times the sum of two squared
  // sizes. Example: mass 25 and size (2, 2, 2) give k of about 2.083, each entry about 16.67 and
  // an inverse diagonal of about 0.06.
  const float k = 0.083333336f * mass;
  D3DXMATRIX inertia;
  D3DXMatrixIdentity(&inertia);
  inertia._11 = k * (s.x * s.x + s.z * s.z);
  inertia._22 = k * (s.x * s.x + s.y * s.y);
  inertia._33 = k * (s.y * s.y + s.z * s.z);
  D3DXMATRIX inverse;
  // When two sizes are zero an entry becomes 0 and the inversion fails; the body then keeps its
  // earlier inverse inertia.
  if (D3DXMatrixInverse(&inverse, nullptr, &inertia)) body_inv_inertia = inverse;
}

// Reads only *cur and writes only *nxt, so the step can be redone from the same current state
// until SwapPhysicState exchanges them. Force and torque are cleared every step, and the drags are
// the only forces.
void GO_CObjectPosPhysic::Integrate(float dt) {
  const GO_phys_state_s& c = *cur;
  GO_phys_state_s& n = *nxt;
  n.force = D3DXVECTOR3(0.f, 0.f, 0.f);
  n.torque = D3DXVECTOR3(0.f, 0.f, 0.f);
  const D3DXVECTOR3 f = linear_drag * c.velocity;
  // Example: linear_drag -0.1, mass 25 and velocity (10, 0, 0) give acceleration (-0.04, 0, 0).
  // With dt 0.1 the next velocity is (9.996, 0, 0).
  n.acceleration = f / mass;
  n.velocity = c.velocity + dt * n.acceleration;
  // Position advances with the old velocity. With integrate 0, position and orientation stay put
  // while velocity and angular momentum still change.
  n.position = integrate ? c.position + dt * c.velocity : c.position;
  if (integrate) {
    const D3DXVECTOR3& w = c.angular_velocity;
    // S is the cross-product matrix of the angular velocity, so orientation times S is the
    // orientation's rate of change. The loop adds dt times it to all 16 entries, and
    // Orthonormalise below restores the axes and the fourth row and column.
    const D3DXMATRIX S(0.f, w.z, -w.y, 0.f, -w.z, 0.f, w.x, 0.f, w.y, -w.x, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
    D3DXMATRIX os;
    D3DXMatrixMultiply(&os, &c.orientation, &S);
    for (int i = 0; i < 16; ++i) n.orientation.m[i / 4][i % 4] = c.orientation.m[i / 4][i % 4] + dt * os.m[i / 4][i % 4];
  } else {
    n.orientation = c.orientation;
  }
  Orthonormalise(&n.orientation);
  n.torque += angular_drag * c.angular_momentum;
  n.angular_momentum = c.angular_momentum + dt * n.torque;
  D3DXMATRIX t, bt;
  D3DXMatrixTranspose(&t, &n.orientation);
  D3DXMatrixMultiply(&bt, &body_inv_inertia, &t);
  // The world inverse inertia is R * Ib^-1 * R transposed, taken from the new orientation, so the
  // angular velocity below matches both the new pose and the new momentum.
  D3DXMatrixMultiply(&n.world_inv_inertia, &n.orientation, &bt);
  n.angular_velocity = Apply3(n.world_inv_inertia, n.angular_momentum);
}

int GO_CObjectPosPhysic::CollideStatic(const D3DXVECTOR3& P, D3DXVECTOR3 n, D3DXVECTOR3* a) {
  GO_phys_state_s& s = *nxt;
  const D3DXVECTOR3 d = P - s.position;
  const D3DXVECTOR3 v = s.velocity;
  n = Normalised(n);
  const float vn = D3DXVec3Dot(&n, &v);
  // Not approaching (vn >= 0): when the normalised direction to the contact points against the
  // motion, nothing changes and 0 is returned. Otherwise the whole velocity is reversed.
  if (vn >= 0.f) {
    const D3DXVECTOR3 vv = Normalised(v);
    D3DXVec3Normalize(a, a);
    if (D3DXVec3Dot(a, &vv) < 0.f) return 0;
    s.velocity = -s.velocity;
    return 1;
  }
  if (!(vn < 0.f)) return 0;  // NaN
  const D3DXVECTOR3 u = Apply3(s.world_inv_inertia, Cross(d, n));
  const D3DXVECTOR3 ud = Cross(u, d);
  const float k = D3DXVec3Dot(&ud, &n) + 1.f / mass;
  if (std::fabs(k) <= 0.001f) return 0;
  // Example: with d parallel to n the rotational term is 0, so k = 1 / 25 = 0.04. A vn of -2 with
  // restitution 1.001 gives j = 100.05 and a normal speed change of 4.002, so the body leaves at
  // 2.002.
  const float j = -(1.f + restitution) * vn / k;
  s.velocity += j * n / mass;
  // The spin comes from a quarter of the impulse applied along the unit sum of the current
  // velocity and the normal. The angular velocity is then refreshed from the new momentum.
  const D3DXVECTOR3 w = Normalised(cur->velocity + n);
  s.angular_momentum += Cross(d, 0.25f * j * w);
  s.angular_velocity = Apply3(s.world_inv_inertia, s.angular_momentum);
  return 1;
}

int GO_CObjectPosPhysic::CollideBodies(const D3DXVECTOR3& P, const D3DXVECTOR3& n, GO_CObjectPosPhysic* B,
                                       GO_CObjectPosPhysic* A, const D3DXVECTOR3& Q) {
  GO_phys_state_s& b = *B->nxt;
  GO_phys_state_s& a = *A->nxt;
  const D3DXVECTOR3 d = P - b.position;
  const D3DXVECTOR3 dA = Q - a.position;
  // Both bodies' motion at the contact: a moving body running into a resting one meets it as surely
  // as the other way round.
  const D3DXVECTOR3 vp = (b.velocity + Cross(b.angular_velocity, d)) - (a.velocity + Cross(a.angular_velocity, dA));
  // Only a negative vn, meaning the contact points are closing along n, gets an impulse.
  // Separating, resting or NaN relative speed returns 0.
  const float vn = D3DXVec3Dot(&vp, &n);
  if (!(vn < 0.f)) return 0;
  const D3DXVECTOR3 uB = Cross(Apply3(b.world_inv_inertia, Cross(d, n)), d);
  const D3DXVECTOR3 uA = Cross(Apply3(a.world_inv_inertia, Cross(dA, n)), dA);
  // k sums both bodies' inverse masses and rotational terms. Example: two bodies of mass 25
  // meeting head-on give k = 0.08, and vn -2 with restitution clamped to 1 gives j = 50. B gains 2
  // along n, A loses 2, and they separate at 2.
  const float k = D3DXVec3Dot(&uB, &n) + 1.f / B->mass + D3DXVec3Dot(&uA, &n) + 1.f / A->mass;
  if (!(std::fabs(k) > 0.001f)) return 0;
  // A restitution above 1 (every body's is 1.001) would hand back more normal speed than the
  // bodies brought: in a dense pile every meeting adds to the energy and the pile heats up without
  // end. Bodies meet at most elastically; overlaps are undone by moving them apart (the pass).
  const float j = -(1.f + std::min(B->restitution, 1.f)) * vn / k;
  const D3DXVECTOR3 J = j * n;
  b.angular_momentum += Cross(d, J);
  b.velocity += J / B->mass;
  b.angular_velocity = Apply3(b.world_inv_inertia, b.angular_momentum);
  // A receives the opposite impulse, so the pair's total momentum is unchanged.
  const D3DXVECTOR3 Jn = -J;
  a.angular_momentum += Cross(dA, Jn);
  a.velocity += Jn / A->mass;
  a.angular_velocity = Apply3(a.world_inv_inertia, a.angular_momentum);
  return 1;
}

// ---- timer -----------------------------------------------------------------------------------------

void GO_timer_s::Set(float time, float tick, int32_t count) {
  // The mode follows which of time and tick are non-zero. (2, 0, x) runs out once after 2; (2,
  // 0.5, x) runs out after 2 and ticks every 0.5 until then; (0, 0.5, 3) only ticks, with count 3.
  // Fields the chosen mode does not use keep their old values.
  if (time + tick == 0.f) return;
  if (tick == 0.f) {
    mode = GO_TIMER_ONCE;
    time_left = time;
  } else if (time != 0.f) {
    mode = GO_TIMER_BOTH;
    time_left = time;
    tick_period = tick_left = tick;
  } else {
    mode = GO_TIMER_TICK;
    tick_period = tick_left = tick;
    tick_count = count;
  }
}

// Each call reports at most one event, so a dt that spans several periods still gives a single
// tick.
int GO_timer_s::Step(float dt) {
  switch (mode) {
    case GO_TIMER_ONCE:
      time_left -= dt;
      if (time_left < 0.f) {
        mode = GO_TIMER_OFF;  // a run-out happens once
        return 1;
      }
      return 0;
    case GO_TIMER_TICK:
      tick_left -= dt;
      if (tick_left < 0.f) {
        tick_count -= 1;
        // TICK mode carries the overshoot over: tick_left -0.1 with period 0.5 becomes 0.4.
        // tick_count goes down by one per tick.
        tick_left += tick_period;
        return 2;
      }
      return 0;
    case GO_TIMER_BOTH:
      time_left -= dt;
      if (time_left < 0.f) {
        mode = GO_TIMER_OFF;
        return 1;
      }
      tick_left -= dt;
      if (tick_left < 0.f) {
        // BOTH mode wraps the overshoot instead: tick_left -0.7 with period 0.5 gives an fmod of
        // -0.2, plus 0.5 is 0.3. The run-out is tested first, so the step that runs out fires no
        // tick.
        tick_left = std::fmod(tick_left, tick_period) + tick_period;
        return 2;
      }
      return 0;
    default:
      return 0;
  }
}

// ---- script calls ----------------------------------------------------------------------------------

float GO_CallObjectFunc(const char* name, CGameObject* obj, double number) {
  const float result = GO_ScriptCallObject(name, obj, number);
  ScriptRan();
  return result;
}

float GO_CallTimerFunc(const char* name, CGameObject* obj) {
  const float result = GO_ScriptCallTimer(name, obj);
  ScriptRan();
  return result;
}

// A null or empty name returns null without asking the resource manager.
CScene** GO_FindSceneSlot(const char* name) { return name && *name ? RES_SceneSlot(name) : nullptr; }

// ---- game objects ----------------------------------------------------------------------------------

void CGameObject::Clear() {
  active = 0;
  id = 0;
  table_num = 0;
  entry_id = 0;
  bounding_kind = 0;
  type = collide = collide_with = 0;
  material = nullptr;
  parent = nullptr;
  kd = GO_kind_data_s{};
  world_bound = nullptr;
  world_bound_mask = 0;
  shadow_pass = 0;
  dir_mode = 0;
  dir_target = D3DXVECTOR3(0.f, 0.f, 0.f);
  remove_when_finished = 0;
  remove_at_timer = 0;
  prs.Reset();
  colour.active = colour.applied = colour.start_from_material = colour.end_from_material = colour.keep =
      colour.keep_alpha = 0;
  // Empty names mean no layer and no callbacks: AddToRender tests the layer name's length, and
  // FrameMove tests the lengths of the tick, timer and frame names.
  layer_name = "";
  world_bound_func = "";
  timer_func = "";
  tick_func = "";
  frame_func = "";
  kind = GO_KIND_NONE;
  move_flags = 0;
  timer = GO_timer_s{};
  // A reused object starts without its previous life's volume.
  bounding = bounding_s{};
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&local);
}

namespace {

// The triangles a particle system carried by an object emits from: those of its parent's scene mesh
// (or of the mesh it shares its geometry with); none for any other parent.
const coll_tri_list_s* EmitterSurface(const CGameObject* parent) {
  if (!parent || parent->kind != GO_KIND_SCENE_MESH) return nullptr;
  const CSceneMesh* mesh = parent->Mesh();
  if (!mesh) return nullptr;
  return mesh->shared ? &mesh->shared->main_tris : &mesh->main_tris;
}

}  // namespace

// Deactivation also releases what the object holds outside itself. Its render entry is found
// through its layer by entry id and removed, and a running particle system is stopped with its
// index cleared.
void CGameObject::SetUnactive() {
  active = 0;
  if (g_renderLayerList.Count() > 0 && entry_id != 0 && layer_name.Length() > 0) {
    if (G_CRenderLayer* layer = g_renderLayerList.FindLayer(layer_name.c_str())) layer->RemoveObj(entry_id);
  }
  entry_id = 0;
  if (kind == GO_KIND_PARTICLE && kd.particle_template && kd.particle_idx != -1) {
    if (G_CParticleSystem* system = g_particleManager.System(kd.particle_idx)) system->Stop();
    kd.particle_idx = -1;
  }
}

// An object holds the scene's slot rather than the scene, so it follows the scene across reloads.
// An empty slot or an index outside the scene's mesh count gives null.
CSceneMesh* CGameObject::Mesh() const {
  if (kind != GO_KIND_SCENE_MESH || !kd.scene_slot || !*kd.scene_slot) return nullptr;
  CScene* scene = *kd.scene_slot;
  if (kd.mesh_idx < 0 || kd.mesh_idx >= scene->MeshCount()) return nullptr;
  return scene->meshes[kd.mesh_idx];
}

// A mesh that shares geometry hands over to the shared one. That mesh's collision list is used
// when it has any triangles, and its drawn triangles otherwise.
const coll_tri_list_s* CGameObject::CollisionTris() const {
  const CSceneMesh* mesh = Mesh();
  if (!mesh) return nullptr;
  if (mesh->shared) mesh = mesh->shared;
  return mesh->collision.count ? &mesh->collision : &mesh->main_tris;
}

// Only the kind-specific data of the template's kind is copied (all of it for text); the other kd
// fields keep this object's values.
void CGameObject::CopyDescription(const CGameObject& t) {
  id = t.id;
  table_num = t.table_num;
  bounding = t.bounding;
  bounding_kind = t.bounding_kind;
  type = t.type;
  collide = t.collide;
  collide_with = t.collide_with;
  layer_name = t.layer_name;
  entry_id = t.entry_id;
  move_flags = t.move_flags;
  parent = t.parent;
  world_bound = t.world_bound;
  world_bound_mask = t.world_bound_mask;
  world_bound_func = t.world_bound_func;
  remove_at_timer = t.remove_at_timer;
  timer_func = t.timer_func;
  tick_func = t.tick_func;
  frame_func = t.frame_func;
  remove_when_finished = t.remove_when_finished;
  prs = t.prs;
  prs.UpdateFlags();
  dir_mode = t.dir_mode;
  dir_target = t.dir_target;
  material = t.material;
  shadow_pass = t.shadow_pass;
  kind = t.kind;
  if (kind == GO_KIND_SCENE_MESH) {
    kd.scene_slot = t.kd.scene_slot;
    kd.mesh_idx = t.kd.mesh_idx;
  } else if (kind == GO_KIND_TEXT) {
    kd = t.kd;
  } else if (kind == GO_KIND_PARTICLE) {
    kd.particle_idx = t.kd.particle_idx;
    kd.particle_template = t.kd.particle_template;
    kd.emit_offset = t.kd.emit_offset;
    kd.emit_dir = t.kd.emit_dir;
  }
}

// A non-zero copy keeps the template's physics and, for objects that are neither physical nor
// animated, takes the template's world as local. A copy of 0 restarts physics, sizes the inertia
// from the volume and places local from matrix plus offset. A particle object whose system cannot
// start returns GO_REMOVE before it gets a render entry.
int CGameObject::Init(int copy, CGameObject* tmpl, const D3DXVECTOR3* offset, const D3DXMATRIX* matrix) {
  if (tmpl) {
    CopyPhysicFrom(*tmpl);
    active = 1;
    CopyDescription(*tmpl);
  }
  if (!copy) {
    ResetPhysic();
    const bool firstWord = (kind == GO_KIND_SCENE_MESH && kd.scene_slot) || kind == GO_KIND_PARTICLE;
    if (firstWord) {
      // Mesh() is null for particle objects, so they size their inertia from the volume copied
      // from the template.
      if (const CSceneMesh* mesh = Mesh()) bounding = mesh->bounding;
      SetBoxInertia(bounding.vBBoxSize);
    }
    if (matrix)
      local = *matrix;
    else
      D3DXMatrixIdentity(&local);
    // Example: no matrix and offset (1, 0, 2) place the object at (1, 0, 2) in its parent's frame,
    // or in the world when it has no parent.
    if (offset) {
      local._41 += offset->x;
      local._42 += offset->y;
      local._43 += offset->z;
    }
  } else if (tmpl && (move_flags & (GO_MOVE_PHYSICS | GO_MOVE_ANIMATION)) == 0) {
    local = tmpl->world;
  }
  if (tmpl) colour = tmpl->colour;
  if (kind == GO_KIND_TEXT) {
    if (!copy) ComposeWorld();
    cur->position = kd.text_position;
  } else if (kind == GO_KIND_PARTICLE) {
    if (!kd.particle_template) return GO_REMOVE;
    nxt->position = kd.emit_offset;
    ComposeWorld();
    // The system is started with this world matrix and with the owner's world, volume and
    // velocity, where the owner is the parent when there is one.
    CGameObject* owner = parent ? parent : this;
    kd.particle_idx = g_particleManager.Start(kd.particle_template.get(), &world, world_bound.get(), EmitterSurface(parent),
                                              &kd.emit_dir, &owner->world, &owner->bounding, &owner->nxt->velocity);
    if (kd.particle_idx == -1) {
      S_ConsolePrintfI("parti.arr_num == -1\n");
      return GO_REMOVE;
    }
    // The material's texture is this object's: its own system takes it (its frame table must be the
    // one of the texture the quads are drawn with). The script's template stays as it was built, so
    // later systems from it do not inherit another object's texture.
    if (material) g_particleManager.System(kd.particle_idx)->texture = material->textures[0];
  } else if (!copy) {
    ComposeWorld();
  }
  AddToRender(&entry_id);
  return 0;
}

void CGameObject::DropParticleSystem() {
  // A second call returns at once because the index is already -1.
  if (kd.particle_idx == -1) return;
  if (G_CParticleSystem* system = g_particleManager.System(kd.particle_idx)) system->Stop();
  kd.particle_idx = -1;
  if (entry_id != 0 && layer_name.Length() > 0 && g_renderLayerList.Count() > 0)
    if (G_CRenderLayer* layer = g_renderLayerList.FindLayer(layer_name.c_str())) layer->RemoveObj(entry_id);
  entry_id = 0;
}

void CGameObject::MoveBy(const D3DXVECTOR3& d) {
  // The rigid-body position lies in the parent's frame, which the parent's matrix takes to the world
  // (a particle object's translations only add up).
  D3DXVECTOR3 shift = d;
  D3DXMATRIX toParent;
  if (parent && kind != GO_KIND_PARTICLE) {
    if (D3DXMatrixInverse(&toParent, nullptr, &parent->world))
      D3DXVec3TransformNormal(&shift, &d, &toParent);
    else
      shift = D3DXVECTOR3(0.f, 0.f, 0.f);
  }
  // The volume moves by d as given in world space, while the rigid-body position moves by its
  // parent-frame form. With a parent whose world cannot be inverted, only the volume moves.
  nxt->position += shift;
  bounding.vObjectCenter += d;
  bounding.vBBoxMin += d;
  bounding.vBBoxMax += d;
  for (D3DXVECTOR3& c : bounding.vBBoxCorners) c += d;
}

// The product order is local (times the mesh animation for physical or animated objects), then
// orientation and position, then animators, then facing, then parent. A child reads its parent's
// world as it stands when the child composes.
void CGameObject::ComposeWorld() {
  D3DXMATRIX W = local;
  CSceneMesh* mesh = Mesh();
  if (mesh && (move_flags & (GO_MOVE_PHYSICS | GO_MOVE_ANIMATION)))
    MatMulKeepTranslationTo(&local, &mesh->anim.matrix, &W);
  if (move_flags & GO_MOVE_PHYSICS) {
    MatMulKeepTranslationTo(&nxt->orientation, &W, &W);
    W._41 += nxt->position.x;
    W._42 += nxt->position.y;
    W._43 += nxt->position.z;
  }
  if (prs.active_flags) {
    D3DXMATRIX animated = prs.GetMatrix();
    MatMulKeepTranslationTo(&animated, &W, &W);
  }
  // Modes 1 to 9 turn W toward a direction in the x-z plane built from the x and y of a position
  // difference. Mode 1 uses this step's movement and stores it in dir_target; the others use the
  // current position minus dir_target.
  if (dir_mode >= 1 && dir_mode <= 9) {
    D3DXVECTOR3 d;
    if (dir_mode == 1) {
      const D3DXVECTOR3 delta = nxt->position - cur->position;
      d = D3DXVECTOR3(delta.x, 0.f, delta.y);
      dir_target = d;
    } else {
      d = D3DXVECTOR3(cur->position.x - dir_target.x, 0.f, cur->position.y - dir_target.y);
    }
    D3DXMATRIX F;
    G_MatrixFromDirection(&F, &d);
    D3DXMatrixMultiply(&W, &F, &W);
  } else if (dir_mode == 11) {
    // Aim: the object keeps its place and turns to face the target.
    const D3DXVECTOR3 d = dir_target - Translation(W);
    D3DXMATRIX F;
    G_MatrixFromDirection(&F, &d);
    const D3DXVECTOR3 t = Translation(W);
    D3DXMatrixMultiply(&W, &F, &W);
    W._41 = t.x;
    W._42 = t.y;
    W._43 = t.z;
  }
  if (parent) {
    if (kind == GO_KIND_PARTICLE)
      MatMulKeepTranslationTo(&parent->world, &W, &W);
    else
      D3DXMatrixMultiply(&W, &W, &parent->world);
  } else if (!(move_flags & GO_MOVE_PHYSICS)) {
    // Without a parent or physics, the next state takes the place this matrix puts the object at.
    nxt->position = Translation(W);
  }
  world = W;
  // Example for a meshless object: a centre at (0, 0, 0) and a world translation of (3, 0, 1)
  // shift the centre, the box and every corner by (3, 0, 1).
  if (mesh) {
    bounding.TransformSphere(&mesh->bounding, mesh->bounding.fObjectRadius, &world);
    bounding.TransformBox(&mesh->bounding, &world);
  } else {
    // An object without a mesh is its own volume: the sphere and box go where the object goes.
    const D3DXVECTOR3 shift = Translation(world) - bounding.vObjectCenter;
    bounding.vObjectCenter += shift;
    bounding.vBBoxMin += shift;
    bounding.vBBoxMax += shift;
    for (D3DXVECTOR3& c : bounding.vBBoxCorners) c += shift;
  }
}

// Saves the pass in effect and restores it on destruction, so scopes nest and an inner frame move
// leaves the outer pass as it was.
GO_AnimPassScope::GO_AnimPassScope() : m_was(g_animPass) { g_animPass = CSceneNode::NewPass(); }
GO_AnimPassScope::~GO_AnimPassScope() { g_animPass = m_was; }

// Steps run in order: mesh animation, physics step, animators, particle system, colour, timer,
// frame script, composition, world-bound test. A removal request does not stop the later steps,
// and the result stays GO_REMOVE once any step asks for it. An inactive object asks for removal at
// once.
int CGameObject::FrameMove(float dt) {
  if (!active) return GO_REMOVE;
  int result = 0;
  if ((move_flags & GO_MOVE_ANIMATION) && kind == GO_KIND_SCENE_MESH)
    if (CSceneMesh* mesh = Mesh()) mesh->FrameMove(g_global_time, nullptr, g_animPass);
  if (move_flags & GO_MOVE_PHYSICS) Integrate(dt);
  if (prs.active_flags) {
    prs.AdvanceTime(dt);
    if (remove_when_finished && prs.IsFinished()) result = GO_REMOVE;
  }
  if (kind == GO_KIND_PARTICLE && kd.particle_idx != -1) {
    // A system index that a smaller pool (after the device was made again) no longer holds ends the
    // object as an ended system does.
    G_CParticleSystem* system = g_particleManager.System(kd.particle_idx);
    if (system) {
      // The parent's mesh may have been rebuilt (device loss): its triangles are looked up anew.
      system->SetTriangleList(EmitterSurface(parent));
      system->Update(dt, &nxt->velocity, parent ? &parent->world : nullptr, parent ? &parent->bounding : nullptr);
    }
    if (!system || system->state != 0) {
      if (system) system->Stop();
      kd.particle_idx = -1;
      result = GO_REMOVE;
    }
  }
  colour.FrameMove(dt);
  if (timer.mode != GO_TIMER_OFF) {
    const int step = timer.Step(dt);
    if (step == 2) {
      if (tick_func.Length() > 0) GO_CallTimerFunc(tick_func.c_str(), this);
    } else if (step == 1) {
      if (remove_at_timer) result = GO_REMOVE;
      if (timer_func.Length() > 2) GO_CallTimerFunc(timer_func.c_str(), this);
    }
  }
  if (frame_func.Length() > 0 && GO_CallObjectFunc(frame_func.c_str(), this, dt) != 0.f) result = GO_REMOVE;
  const D3DXVECTOR3 kept = Translation(world);
  ComposeWorld();
  // Non-physical and particle objects take as velocity this frame's change of world translation,
  // not divided by dt. A move from (0, 0, 0) to (0.5, 0, 0) gives velocity (0.5, 0, 0).
  if (!(move_flags & GO_MOVE_PHYSICS) || kind == GO_KIND_PARTICLE) nxt->velocity = Translation(world) - kept;
  if (world_bound) {
    // Any non-zero side is passed to world_bound_func, and a non-zero answer removes the object.
    const int side = world_bound->TestSphereSides(world_bound_mask, bounding.vObjectCenter, bounding.fObjectRadius);
    if (side != 0 && GO_CallObjectFunc(world_bound_func.c_str(), this, side) != 0.f) result = GO_REMOVE;
  }
  return result;
}

// The next state becomes current, and the old current state is overwritten by the following
// Integrate. The return value is always 0.
int CGameObject::SwapPhysicState() {
  GO_phys_state_s* t = cur;
  cur = nxt;
  nxt = t;
  return 0;
}

void CGameObject::AddToRender(uint32_t* out) {
  // No entry is made when the layer is missing, and *out then keeps its value. The message is
  // printed once per layer name.
  G_CRenderLayer* layer = layer_name.Length() > 0 ? g_renderLayerList.FindLayer(layer_name.c_str()) : nullptr;
  if (!layer) {
    if (layer_name.Length() > 0 && S_ConsoleFirstTime(std::string("GO layer\n") + layer_name.c_str()))
      S_ConsolePrintfE("_GO: layer %s names no render layer; objects of that layer are not drawn\n", layer_name.c_str());
    return;
  }
  if (kind == GO_KIND_PARTICLE) {
    // A particle object without a running system is not queued.
    if (kd.particle_idx == -1) return;
    *out = RQ_AddParticle(layer, kd.particle_idx, &world, material);
  } else if (kind == GO_KIND_SCENE_MESH && Mesh()) {
    *out = RQ_AddSceneMesh(layer, kd.scene_slot, kd.mesh_idx, &world, shadow_pass, material, &colour, &bounding);
  }
}
