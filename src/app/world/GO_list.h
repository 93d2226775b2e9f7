// The one home of all game objects: the free pool of cleared objects (reused first in, first out),
// the active list in creation order, the collision checks the script declared, and the collision
// buckets refilled at every physics sub-step. Objects are never freed before shutdown.
//
// Script callbacks run inside the walks (frame, timer, world-bound and collision functions) and may
// remove objects, create objects or replace the checks: walks work on snapshots and skip whatever
// left the world meanwhile.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/LUA_handles.h"
#include "gfx/g_geometry.h"
#include "app/world/GO_grid.h"
#include "app/world/GO_object.h"

// One collision check: the two lowest set bits of kind name the two buckets paired; funct is the
// script function called on a contact.
struct lvl_coll_check_s {
  int32_t kind = 0;
  char funct[64] = {};
};

constexpr int GO_BUCKETS = 64;
// The physics sub-step of _GoL.FrameMove.
constexpr float GO_SUBSTEP = 0.01f;

class GO_CObjectList {
 public:
  GO_CObjectList() = default;
  GO_CObjectList(const GO_CObjectList&) = delete;
  GO_CObjectList& operator=(const GO_CObjectList&) = delete;
  ~GO_CObjectList();

  // A cleared object: the head of the free pool, else a new one.
  CGameObject* NewObject();
  // Puts an object that is not in the world back into the free pool (a template that was not used).
  void PushFree(CGameObject* obj);
  // Appends an initialised object to the active list.
  void AddActive(CGameObject* obj);
  // Shutdown: every object deleted, both lists emptied.
  void DeleteAll();
  // Every active object deactivated and pooled.
  void RemoveAll();
  // The object's children (and theirs) leave the world; a parent cycle is walked once.
  void RemoveChildren(CGameObject* obj);
  // Every active object with exactly this id leaves the world with its children; the count.
  int RemoveId(int32_t id);
  // An object in the world whose id or parent was written outside the list (a description applied
  // to a live object, a particle object let go of its parent) is listed anew under them.
  void Reindex(CGameObject* obj);
  // Current and next state swapped on every active object.
  void SwapAll();
  // The box around the objects of the id's group (upper 16 bits; 0: every object).
  void CalcBBox(bounding_s* out, int32_t id);
  // One plain step (subStep 0) or one physics sub-step of the colliding objects.
  void FrameMove(float dt, int subStep);
  // The collision pass over the buckets: every check pairs the objects of its buckets, each object
  // of the first with each of the second in bucket order. A grid finds the pairs close enough to
  // touch, so the pass reports the same contacts in the same order as testing every pair, which it
  // does when the broad phase is off (tests and benches compare the two).
  void CheckCollisions();
  void SetBroadPhase(bool on) { m_broadPhase = on; }
  // Every change of an object's volume made from outside the collision pass (the script library's
  // setters, a frame move it runs, an object made anew) is noted here, so that a pass running a
  // collision function knows whether to look at every object again or only at the pair's two.
  void NotePlaced() { ++m_placed; }
  // _GoL.FrameMove: mode 0 one plain step; else the non-colliding objects once and the colliding
  // ones in 0.01 s sub-steps with an input turn after each full one.
  void FrameMoveAll(float dt, int mode);

  // The checks, replaced by _GoL.SetCollideCheckFunc.
  void ClearChecks() { m_checks.clear(); }
  void AddCheck(int32_t kind, const char* funct);
  const std::deque<lvl_coll_check_s>& Checks() const { return m_checks; }

  // True for an object of this list (by its address) that is in the world.
  bool IsLive(const void* p) const;
  // The script handle of an object in the world (the light userdata scripts hold): it names this stay
  // of the object in the world only. Objects are pooled and given out again, so a handle kept after
  // its object left the world must not reach the next object the pool hands out at that address:
  // the handle is the object's number among those the list made with the count of its entries into
  // the world, not its address. Null for an object that is not in the world.
  void* Handle(const CGameObject* obj) const;
  // The object in the world a script handle names, or none: a handle of an object's earlier stay
  // (the object left the world, even when it has entered it again since), or any other value.
  CGameObject* FromHandle(const void* handle) const;
  // The script's value for the local matrix of an object in the world (what _GO.Get 58 hands out):
  // made as the object's handle is, in a space of its own, so it names the matrix of this stay of the
  // object only. Null for an object that is not in the world.
  void* MatrixHandle(const CGameObject* obj) const;
  // The object in the world whose matrix a matrix handle names, or none (a handle of an earlier stay,
  // or any other value).
  CGameObject* FromMatrixHandle(const void* handle) const;
  // Whether a value is a matrix handle of an object's stay that has ended: what refusals say of it.
  bool IsStaleMatrixHandle(const void* handle) const;
  // True for any object the list made (in the world or pooled).
  bool Owns(const void* p) const;

  // In the order the objects entered the world.
  const std::vector<CGameObject*>& Active() const {
    Compact();
    return m_active;
  }
  const std::deque<CGameObject*>& FreePool() const { return m_free; }

  // The input turn run between sub-steps (tests count it); the engine's by default.
  typedef void (*InputTurn)();
  void SetInputTurn(InputTurn turn) { m_inputTurn = turn; }

 private:
  CGameObject* Numbered(const void* handle, LUA_HandleSpace space) const;
  // Takes an object out of the world during a walk: its children, SetUnactive, back to the pool.
  void Remove(CGameObject* obj);
  void Detach(CGameObject* obj);
  // The bookkeeping of an object entering or leaving the world, or changing its id or parent.
  void Count(CGameObject* obj);
  void ListId(CGameObject* obj);
  void UnlistId(CGameObject* obj);
  // Fills the holes removals left in the active list (the order of the rest kept).
  void Compact() const;
  // Links every object in the world into its parent's children (in list order) for the removal walks.
  void LinkChildren();
  // True when the pair touched: bodies, places or (through the script) anything may have changed.
  bool TestPair(const lvl_coll_check_s& check, CGameObject* a, CGameObject* b);
  // One check over its buckets, every pair; from row i0 and, in that row, from j0 on.
  void CheckAllPairs(const lvl_coll_check_s& check, int ib, const std::vector<CGameObject*>& bucketA, size_t i0,
                     size_t j0);
  // The same pairs through the grid.
  void CheckNearPairs(const lvl_coll_check_s& check, int ia, int ib, const std::vector<CGameObject*>& bucketA);
  bool SphereMesh(CGameObject* s, CGameObject* m, coll_contact_s* contact);

  std::deque<CGameObject*> m_free;
  // In the world, in order of entry; a removal leaves a hole (none) that Compact fills later, so
  // that taking one object out costs the same however many stay.
  mutable std::vector<CGameObject*> m_active;
  mutable size_t m_holes = 0;
  struct IdList {
    CGameObject* first = nullptr;
    CGameObject* last = nullptr;
  };
  std::unordered_map<int32_t, IdList> m_byId;
  uint64_t m_childStamp = 0;      // the stamp of the last LinkChildren
  bool m_childrenLinked = false;  // until an object enters the world or takes a new parent
  uint64_t m_seenStamp = 0;       // one per removal
  // Every object the list made lives in a slab of objects made one after another, so that walks over
  // objects made in a row (a chain, a level's worth) read memory in order instead of blocks scattered
  // over the heap. Slabs go only with DeleteAll; the first m_made objects of the slabs (in slab
  // order) have been handed out, the rest wait, cleared, for NewObject.
  static constexpr size_t kSlabObjects = 128;
  std::vector<std::unique_ptr<CGameObject[]>> m_slabs;
  std::vector<std::pair<uintptr_t, size_t>> m_slabAt;  // (first byte, slab number), by address
  size_t m_made = 0;
  std::deque<lvl_coll_check_s> m_checks;
  std::vector<CGameObject*> m_buckets[GO_BUCKETS];
  uint64_t m_bucketFill = 0;  // counts the refills of the buckets
  uint64_t m_placed = 0;      // counts NotePlaced
  bool m_broadPhase = true;
  GO_CSphereGrid m_grid;
  std::vector<GO_sphere_s> m_spheres;
  std::vector<int> m_row;
  InputTurn m_inputTurn = nullptr;
};

GO_CObjectList& GO_Objects();
