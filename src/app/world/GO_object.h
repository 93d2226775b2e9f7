// Game objects: one moving thing of the game world, placed by a world matrix composed every frame
// from its local matrix, its rigid-body state, its position/rotation/scale animators, a facing rule
// and an optional parent. Objects live in the object list (GO_list.h), are moved by _GoL.FrameMove,
// call the script functions they name and hand the renderer one queue entry that points at their own
// world matrix, bounding record and colour block.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "base/LUA_blocks.h"
#include "base/T_string.h"
#include "platform/d3dx9/d3dx9math.h"
#include "gfx/gs_scene.h"
#include "gfx/g_modificator.h"

struct G_particle_params_s;

// The result with which an object operation asks for the object's removal.
constexpr int GO_REMOVE = 108;

// Object kinds.
constexpr int32_t GO_KIND_NONE = 0;
constexpr int32_t GO_KIND_MESH_RAW = 1;
constexpr int32_t GO_KIND_MESH_WHOLE = 2;
constexpr int32_t GO_KIND_TEXT = 3;
constexpr int32_t GO_KIND_PLANE = 5;
constexpr int32_t GO_KIND_PARTICLE = 6;
constexpr int32_t GO_KIND_SCENE_MESH = 7;

// Move flags.
constexpr uint32_t GO_MOVE_PHYSICS = 0x1;
constexpr uint32_t GO_MOVE_ANIMATION = 0x2;

// One rigid-body state.
struct GO_phys_state_s {
  D3DXMATRIX orientation;
  D3DXMATRIX world_inv_inertia;
  D3DXVECTOR3 angular_velocity;
  D3DXVECTOR3 angular_momentum;
  D3DXVECTOR3 position;
  D3DXVECTOR3 velocity;
  D3DXVECTOR3 acceleration;
  D3DXVECTOR3 force;
  D3DXVECTOR3 torque;
};

class GO_CObjectState {
 public:
  D3DXMATRIX world;
  D3DXMATRIX local;
};

// Rigid-body motion: a step reads the current state and writes the next; a swap makes next current.
class GO_CObjectPosPhysic : public GO_CObjectState {
 public:
  GO_CObjectPosPhysic() { GO_CObjectPosPhysic::ResetPhysic(); }
  GO_CObjectPosPhysic(const GO_CObjectPosPhysic&) = delete;
  GO_CObjectPosPhysic& operator=(const GO_CObjectPosPhysic&) = delete;

  // Mass 25, drags -0.1 / -0.8, restitution 1.001, integrating; both states cleared with identity
  // orientation and inverse inertia; current = A, next = B.
  virtual void ResetPhysic();
  virtual ~GO_CObjectPosPhysic() = default;

  // Every field of the motion part copied from another object; current and next point into this one.
  void CopyPhysicFrom(const GO_CObjectPosPhysic& o);
  // Body inertia of a box of these sizes at the object's mass; its inverse becomes the body inverse
  // inertia (kept as it was when the box is flat and the inertia cannot be inverted).
  void SetBoxInertia(const D3DXVECTOR3& size);
  // One explicit Euler step of dt from current into next.
  void Integrate(float dt);
  // Response of the next state to a static surface at P with normal n; a is the direction from the
  // body's centre to P (normalised in place on the separating branch). 1 when the body changed.
  int CollideStatic(const D3DXVECTOR3& P, D3DXVECTOR3 n, D3DXVECTOR3* a);
  // Impulse between two bodies meeting with normal n (pointing from A to B), P on B and Q on A. The
  // relative velocity of both bodies at the contact decides, and both masses share the impulse.
  // 1 when an impulse was applied (the bodies were closing).
  static int CollideBodies(const D3DXVECTOR3& P, const D3DXVECTOR3& n, GO_CObjectPosPhysic* B, GO_CObjectPosPhysic* A,
                           const D3DXVECTOR3& Q);

  GO_phys_state_s stateA{}, stateB{};
  GO_phys_state_s* cur = &stateA;
  GO_phys_state_s* nxt = &stateB;
  D3DXMATRIX body_inv_inertia;
  float mass = 25.f;
  float linear_drag = -0.1f;
  float angular_drag = -0.8f;
  float restitution = 1.001f;
  int32_t integrate = 1;
};

// What a kind of object needs beside the common fields.
struct GO_kind_data_s {
  // scene mesh: the scene slot of the scene's record (the entry follows the record across reloads)
  CScene** scene_slot = nullptr;
  int32_t mesh_idx = -1;
  // particle: the index of the system this object started and owns; -1 none (also for objects
  // that were never particle objects, so no object can reach a system it did not start)
  int32_t particle_idx = -1;
  // the script's template, kept alive while the object holds it (its script side may end first)
  LUA_BlockPtr<G_particle_params_s> particle_template;
  D3DXVECTOR3 emit_offset{0.f, 0.f, 0.f};
  D3DXVECTOR3 emit_dir{0.f, 0.f, 0.f};
  // text: the position the text kind keeps
  D3DXVECTOR3 text_position{0.f, 0.f, 0.f};
};

// Timer modes.
constexpr int32_t GO_TIMER_OFF = 0;
constexpr int32_t GO_TIMER_ONCE = 1;
constexpr int32_t GO_TIMER_TICK = 2;
constexpr int32_t GO_TIMER_BOTH = 3;

struct GO_timer_s {
  int32_t mode = GO_TIMER_OFF;
  float time_left = 0.f;
  float tick_left = 0.f;
  float tick_period = 0.f;
  int32_t tick_count = 0;
  // (time, tick, count) as _GO.Create gives them; nothing when time + tick is 0.
  void Set(float time, float tick, int32_t count);
  // 0 nothing, 1 run-out, 2 tick. A run-out fires once: the timer is off afterwards.
  int Step(float dt);
};

// While one lives (an object list's frame move), the animated objects move their meshes' scene nodes
// in one pass: a node that one object moved is taken as it stands by the next object whose node hangs
// below it, instead of every object walking its node's whole parent chain. A script called by an
// object may change what the nodes stand on: the pass then starts again, so the objects after it
// move their chains anew.
class GO_AnimPassScope {
 public:
  GO_AnimPassScope();
  ~GO_AnimPassScope();
  GO_AnimPassScope(const GO_AnimPassScope&) = delete;
  GO_AnimPassScope& operator=(const GO_AnimPassScope&) = delete;

 private:
  uint64_t m_was;
};

class CGameObject : public GO_CObjectPosPhysic {
 public:
  CGameObject() { Clear(); }

  virtual void Clear();
  virtual void SetUnactive();
  // Initialises a fresh object from the template: 0, or GO_REMOVE when it cannot live.
  virtual int Init(int copy, CGameObject* tmpl, const D3DXVECTOR3* offset, const D3DXMATRIX* matrix);
  virtual int FrameMove(float dt);
  virtual int SwapPhysicState();
  virtual void AddToRender(uint32_t* entryId);

  // The description fields Init takes from a template (ids, masks, names, functions, animators,
  // facing, material, kind and its data, the volume).
  void CopyDescription(const CGameObject& t);
  // The mesh of a scene-mesh object, or none (no scene loaded, index out of range).
  CSceneMesh* Mesh() const;
  // The collision triangles of a scene-mesh object (those of the mesh it shares its geometry with).
  const coll_tri_list_s* CollisionTris() const;
  // Composes the world matrix from local, physics, animators, facing and parent.
  void ComposeWorld();
  // Stops the particle system this object owns and drops the render entry that drew it.
  void DropParticleSystem();
  // Moves the object's place (next state and volume) by d in the world, as a collision's answer does.
  void MoveBy(const D3DXVECTOR3& d);

  int32_t active = 0;
  int32_t id = 0;
  uint32_t table_num = 0;
  bounding_s bounding{};
  uint32_t bounding_kind = 0;
  uint32_t type = 0, collide = 0, collide_with = 0;
  TCString layer_name;
  uint32_t entry_id = 0;
  uint32_t move_flags = 0;
  CGameObject* parent = nullptr;
  LUA_BlockPtr<bounding_s> world_bound;  // the script's bounding record, kept alive while held
  int32_t world_bound_mask = 0;
  TCString world_bound_func;
  int32_t remove_when_finished = 0;
  modif_prs_s prs;
  int32_t dir_mode = 0;
  D3DXVECTOR3 dir_target{0.f, 0.f, 0.f};
  GO_timer_s timer;
  int32_t remove_at_timer = 0;
  TCString timer_func, tick_func, frame_func;
  int32_t shadow_pass = 0;
  CMeshMaterial* material = nullptr;
  modif_color_s colour;
  int32_t kind = GO_KIND_NONE;
  GO_kind_data_s kd;

  // Bookkeeping of the object list: in the active list, and moved in the running physics sub-step.
  bool in_world = false;
  bool moved = false;
  // The list's indices (GO_list.cpp), which Clear leaves alone: they describe the list, not the
  // object's description. A removal finds its object, the object's children and the objects of an
  // id through them without walking or copying the whole list.
  size_t list_slot = 0;                   // place in the active list while in the world
  CGameObject* counted_parent = nullptr;  // the parent whose live_children counts this object
  int32_t live_children = 0;              // objects in the world counted with this one as parent
  int32_t indexed_id = 0;                 // the id this object is listed under while in the world
  CGameObject* id_prev = nullptr;         // the objects of one id, in the order they entered
  CGameObject* id_next = nullptr;
  CGameObject* first_child = nullptr;     // children as of the removal walk's stamp
  CGameObject* next_sibling = nullptr;
  uint64_t child_stamp = 0;               // first_child belongs to the walk of this stamp
  uint64_t seen_stamp = 0;                // walked by the removal of this stamp (parent cycles)
  uint32_t made_index = 0;                // its place among the objects the list made
  uint32_t stay = 0;                      // counts its entries into the world (script handles)
};

// Script calls made by objects through the world's calls into scripts (GO_scriptCalls.h), after
// which the objects after this one move their node chains anew: an object's frame and world-bound
// functions (handle, table number and one number), and its timer and tick functions (handle, null,
// next position x, y, z, 0, 0, 0); the function's number, 0 when it is missing or gives none.
float GO_CallObjectFunc(const char* name, CGameObject* obj, double number);
float GO_CallTimerFunc(const char* name, CGameObject* obj);

// The scene slot of a loaded or declared scene by name; none when unknown.
CScene** GO_FindSceneSlot(const char* name);
