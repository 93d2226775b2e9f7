#include "app/world/GO_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gfx/g_particleSystem.h"
#include "platform/journal.h"
#include "app/state/app_state.h"
#include "app/world/GO_scriptCalls.h"

namespace {

int LowestBit(uint32_t mask) {
  for (int i = 0; i < 32; ++i)
    if (mask & (1u << i)) return i;
  return -1;
}

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// An object whose volume or motion holds a NaN or an infinity takes part in no contact, so the
// fault stays with that object.
bool Sound(const CGameObject* o) {
  return Finite(o->bounding.vObjectCenter) && std::isfinite(o->bounding.fObjectRadius) && Finite(o->nxt->position) &&
         Finite(o->nxt->velocity);
}

void EngineInputTurn() { AppRoomsInputTurn(); }

// The parent an object in the world counts for: none for itself (a self-parented object is nobody's
// child, not even its own).
CGameObject* CountedParent(const CGameObject* o) {
  return o->in_world && o->parent && o->parent != o ? o->parent : nullptr;
}

}  // namespace

GO_CObjectList& GO_Objects() {
  static GO_CObjectList list;
  return list;
}

GO_CObjectList::~GO_CObjectList() = default;

CGameObject* GO_CObjectList::NewObject() {
  CGameObject* obj;
  if (!m_free.empty()) {
    obj = m_free.front();
    m_free.pop_front();
  } else {
    if (m_made == m_slabs.size() * kSlabObjects) {
      m_slabs.push_back(std::make_unique<CGameObject[]>(kSlabObjects));
      const auto at = std::make_pair(reinterpret_cast<uintptr_t>(m_slabs.back().get()), m_slabs.size() - 1);
      m_slabAt.insert(std::upper_bound(m_slabAt.begin(), m_slabAt.end(), at), at);
    }
    obj = &m_slabs[m_made / kSlabObjects][m_made % kSlabObjects];
    obj->made_index = uint32_t(m_made);
    ++m_made;
  }
  obj->Clear();
  obj->in_world = false;
  NotePlaced();  // a pooled object may still sit in a bucket of the running pass
  return obj;
}

void GO_CObjectList::PushFree(CGameObject* obj) {
  obj->in_world = false;
  m_free.push_back(obj);
}

void GO_CObjectList::AddActive(CGameObject* obj) {
  obj->in_world = true;
  ++obj->stay;  // handles of the object's earlier stays no longer name it
  obj->list_slot = m_active.size();
  m_active.push_back(obj);
  Count(obj);
  ListId(obj);
  m_childrenLinked = false;
}

void GO_CObjectList::Count(CGameObject* obj) {
  CGameObject* now = CountedParent(obj);
  if (now == obj->counted_parent) return;
  if (obj->counted_parent) --obj->counted_parent->live_children;
  if (now) {
    ++now->live_children;
    m_childrenLinked = false;  // a new child the links do not show
  }
  obj->counted_parent = now;
}

void GO_CObjectList::ListId(CGameObject* obj) {
  IdList& l = m_byId[obj->id];
  obj->indexed_id = obj->id;
  obj->id_prev = l.last;
  obj->id_next = nullptr;
  (l.last ? l.last->id_next : l.first) = obj;
  l.last = obj;
}

void GO_CObjectList::UnlistId(CGameObject* obj) {
  auto it = m_byId.find(obj->indexed_id);
  if (it == m_byId.end()) return;
  IdList& l = it->second;
  if (!obj->id_prev && l.first != obj) return;  // not listed
  (obj->id_prev ? obj->id_prev->id_next : l.first) = obj->id_next;
  (obj->id_next ? obj->id_next->id_prev : l.last) = obj->id_prev;
  obj->id_prev = obj->id_next = nullptr;
  if (!l.first) m_byId.erase(it);
}

void GO_CObjectList::Reindex(CGameObject* obj) {
  if (!obj || !obj->in_world) return;
  Count(obj);
  if (obj->indexed_id != obj->id) {
    UnlistId(obj);
    // Among the objects of its new id in list order, as a walk of the whole list meets them.
    ListId(obj);
    IdList& l = m_byId[obj->id];
    while (obj->id_prev && obj->id_prev->list_slot > obj->list_slot) {
      CGameObject* before = obj->id_prev;
      CGameObject* bp = before->id_prev;
      CGameObject* on = obj->id_next;
      (bp ? bp->id_next : l.first) = obj;
      obj->id_prev = bp;
      obj->id_next = before;
      before->id_prev = obj;
      before->id_next = on;
      (on ? on->id_prev : l.last) = before;
    }
  }
}

void GO_CObjectList::Compact() const {
  if (m_holes == 0) return;
  size_t n = 0;
  for (CGameObject* o : m_active) {
    if (!o) continue;
    o->list_slot = n;
    m_active[n++] = o;
  }
  m_active.resize(n);
  m_holes = 0;
}

void GO_CObjectList::DeleteAll() {
  plat::Journal("go:DeleteAll");
  m_slabs.clear();
  m_slabAt.clear();
  m_made = 0;
  m_free.clear();
  m_active.clear();
  m_holes = 0;
  m_byId.clear();
  m_childrenLinked = false;
  for (auto& b : m_buckets) b.clear();
  ++m_bucketFill;
}

void GO_CObjectList::Detach(CGameObject* obj) {
  // Out already (a parent cycle removed it first), or an object the list never took in.
  if (!obj->in_world || obj->list_slot >= m_active.size() || m_active[obj->list_slot] != obj) return;
  m_active[obj->list_slot] = nullptr;
  ++m_holes;
  obj->in_world = false;
  Count(obj);
  UnlistId(obj);
  m_free.push_back(obj);
  // Holes at the end (a chain leaves from its last child up) go at once, touching no object.
  while (!m_active.empty() && !m_active.back()) {
    m_active.pop_back();
    --m_holes;
  }
  // Filled once the holes are as many as the objects: each removal pays for one step of it.
  if (m_holes > 16 && m_holes * 2 > m_active.size()) Compact();
}

void GO_CObjectList::RemoveAll() {
  Compact();
  std::vector<CGameObject*> all;
  all.swap(m_active);
  m_byId.clear();
  m_childrenLinked = false;
  for (CGameObject* o : all) {
    o->SetUnactive();
    o->in_world = false;
    Count(o);
    o->id_prev = o->id_next = nullptr;
    m_free.push_back(o);
  }
}

void GO_CObjectList::LinkChildren() {
  if (m_childrenLinked) return;
  const uint64_t stamp = ++m_childStamp;
  // Backwards, so that each parent's children come out in list order.
  for (size_t i = m_active.size(); i-- > 0;) {
    CGameObject* o = m_active[i];
    if (!o) continue;
    CGameObject* p = CountedParent(o);
    if (!p) continue;
    if (p->child_stamp != stamp) {
      p->child_stamp = stamp;
      p->first_child = nullptr;
    }
    o->next_sibling = p->first_child;
    p->first_child = o;
  }
  m_childrenLinked = true;
}

namespace {

constexpr size_t kFetchAhead = 6;

// Asks the cache for the parts of an object its removal reads and writes.
void Fetch(const CGameObject* o) {
  __builtin_prefetch(o);  // the type's table, for the virtual calls
  __builtin_prefetch(&o->active);
  __builtin_prefetch(&o->entry_id);
  __builtin_prefetch(&o->kind);
  __builtin_prefetch(&o->in_world);
  __builtin_prefetch(&o->seen_stamp);
}

}  // namespace

// Depth first, each object's children in list order, every child's own children before it: the
// order the removal always had. The links stay valid through the walk: it only takes objects out
// (skipped as they are met) and lets children go of their parent (checked as they are met). The walk
// keeps one step per level on its own stack, so a chain of any length takes memory in proportion to
// itself and no call depth.
void GO_CObjectList::RemoveChildren(CGameObject* root) {
  const uint64_t seen = ++m_seenStamp;
  if (!root || root->parent == root) return;
  root->seen_stamp = seen;
  if (root->live_children == 0) return;
  LinkChildren();
  auto firstChild = [this](const CGameObject* o) { return o->child_stamp == m_childStamp ? o->first_child : nullptr; };
  struct Step {
    CGameObject* obj;
    CGameObject* current;  // the child whose own children are being removed
    CGameObject* next;     // the next child to look at
  };
  std::vector<Step> stack;
  stack.push_back({root, nullptr, firstChild(root)});
  while (!stack.empty()) {
    Step& step = stack.back();
    if (CGameObject* child = step.current) {
      // Back from the child's children: the child itself. The objects of the levels above are the
      // next to leave when their own children are gone (the whole way up, in a chain): a long walk
      // has pushed them out of the cache by now, so a few levels up are fetched meanwhile.
      if (stack.size() > kFetchAhead) Fetch(stack[stack.size() - 1 - kFetchAhead].obj);
      step.current = nullptr;
      if (!child->in_world) continue;
      G_CParticleSystem* system = child->kind == GO_KIND_PARTICLE && child->kd.particle_template
                                      ? g_particleManager.System(child->kd.particle_idx)
                                      : nullptr;
      if (system && system->EndEmission()) {
        child->parent = nullptr;
        Count(child);
        continue;
      }
      child->SetUnactive();
      Detach(child);
      continue;
    }
    CGameObject* child = step.next;
    if (!child) {
      stack.pop_back();
      continue;
    }
    step.next = child->next_sibling;
    if (!child->in_world || child->parent != step.obj || child == step.obj) continue;
    step.current = child;
    // A cycle of parents leads back to an object already walked: it is not walked again.
    if (child->seen_stamp == seen) continue;
    child->seen_stamp = seen;
    if (child->live_children > 0) stack.push_back({child, nullptr, firstChild(child)});
  }
}

void GO_CObjectList::Remove(CGameObject* obj) {
  RemoveChildren(obj);
  obj->SetUnactive();
  Detach(obj);
}

int GO_CObjectList::RemoveId(int32_t id) {
  int count = 0;
  auto it = m_byId.find(id);
  if (it == m_byId.end()) return 0;
  // The objects of the id as the call starts, in list order; removing one may take others.
  std::vector<CGameObject*> ofId;
  for (CGameObject* o = it->second.first; o; o = o->id_next) ofId.push_back(o);
  for (CGameObject* o : ofId) {
    if (!o->in_world || o->id != id) continue;
    o->active = 0;
    // As any removal: the object's children leave (or, when they can, end by themselves) with it.
    Remove(o);
    ++count;
  }
  return count;
}

void GO_CObjectList::SwapAll() {
  Compact();
  for (CGameObject* o : m_active) o->SwapPhysicState();
}

void GO_CObjectList::CalcBBox(bounding_s* out, int32_t id) {
  bool first = true;
  Compact();
  for (const CGameObject* o : m_active) {
    if (id != 0 && (uint32_t(o->id) >> 16) != (uint32_t(id) >> 16)) continue;
    const bounding_s& b = o->bounding;
    if (first) {
      out->vBBoxMin = b.vBBoxMin;
      out->vBBoxMax = b.vBBoxMax;
      first = false;
      continue;
    }
    out->vBBoxMin.x = std::min(out->vBBoxMin.x, b.vBBoxMin.x);
    out->vBBoxMin.y = std::min(out->vBBoxMin.y, b.vBBoxMin.y);
    out->vBBoxMin.z = std::min(out->vBBoxMin.z, b.vBBoxMin.z);
    out->vBBoxMax.x = std::max(out->vBBoxMax.x, b.vBBoxMax.x);
    out->vBBoxMax.y = std::max(out->vBBoxMax.y, b.vBBoxMax.y);
    out->vBBoxMax.z = std::max(out->vBBoxMax.z, b.vBBoxMax.z);
  }
  out->vBBoxSize = out->vBBoxMax - out->vBBoxMin;
  out->vObjectCenter = out->vBBoxMin + out->vBBoxSize / 2.f;
}

void GO_CObjectList::FrameMove(float dt, int subStep) {
  GO_AnimPassScope animPass;
  Compact();
  const std::vector<CGameObject*> snapshot = m_active;
  if (subStep == 0) {
    for (CGameObject* o : snapshot) {
      if (!o->in_world) continue;
      if (o->FrameMove(dt) == GO_REMOVE)
        Remove(o);
      else
        o->SwapPhysicState();
    }
    return;
  }
  for (auto& b : m_buckets) b.clear();
  ++m_bucketFill;
  std::vector<CGameObject*> moved;
  moved.reserve(snapshot.size());
  for (CGameObject* o : snapshot) {
    if (!o->in_world || o->collide == 0) continue;
    if (o->FrameMove(dt) == GO_REMOVE) {
      Remove(o);
      continue;
    }
    moved.push_back(o);
    m_buckets[LowestBit(o->collide)].push_back(o);
  }
  CheckCollisions();
  // Only the objects this sub-step moved take their new state: the others were moved and swapped
  // once for the whole frame, and swapping them again would hand them back their old state.
  for (CGameObject* o : moved)
    if (o->in_world) o->SwapPhysicState();
}

void GO_CObjectList::FrameMoveAll(float dt, int mode) {
  if (mode == 0) {
    FrameMove(dt, 0);
    return;
  }
  Compact();
  const std::vector<CGameObject*> snapshot = m_active;
  {
    GO_AnimPassScope animPass;
    for (CGameObject* o : snapshot) {
      if (!o->in_world || o->collide != 0) continue;
      if (o->FrameMove(dt) == GO_REMOVE)
        Remove(o);
      else
        o->SwapPhysicState();
    }
  }
  float T = dt;
  for (;;) {
    T = T - GO_SUBSTEP;
    if (!(T > 0.f)) break;
    FrameMove(GO_SUBSTEP, 1);
    (m_inputTurn ? m_inputTurn : EngineInputTurn)();
  }
  const float r = T + GO_SUBSTEP;
  if (r > 0.f) FrameMove(r, 1);
}

void GO_CObjectList::AddCheck(int32_t kind, const char* funct) {
  lvl_coll_check_s c;
  c.kind = kind;
  std::strncpy(c.funct, funct ? funct : "", sizeof(c.funct) - 1);
  m_checks.push_back(c);
}

bool GO_CObjectList::Owns(const void* p) const {
  // Integer arithmetic only: p may be any address, of no object at all.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  auto it = std::upper_bound(m_slabAt.begin(), m_slabAt.end(), std::make_pair(at, SIZE_MAX));
  if (!p || it == m_slabAt.begin()) return false;
  --it;
  const uintptr_t into = at - it->first;
  if (into >= kSlabObjects * sizeof(CGameObject) || into % sizeof(CGameObject) != 0) return false;
  return it->second * kSlabObjects + into / sizeof(CGameObject) < m_made;
}

bool GO_CObjectList::IsLive(const void* p) const {
  return Owns(p) && static_cast<const CGameObject*>(p)->in_world;
}

// A handle: the object's stay in the high 32 bits, its number among the objects made plus one above
// the handle space's bits in the low 32 (so no handle is null, and objects and their matrices have
// handles of spaces of their own, which no other value a script holds shares). Stays count from 1
// and would take 2^32 entries of one object into the world to come round; a list makes far fewer
// than 2^29 objects (memory runs out long before).
static_assert(sizeof(void*) >= sizeof(uint64_t), "a handle holds 64 bits");
constexpr uint64_t kMaxNumber = (uint64_t(1) << (32 - LUA_HANDLE_SPACE_BITS)) - 1;

namespace {

void* MakeHandle(const CGameObject* obj, LUA_HandleSpace space) {
  if (!obj || !obj->in_world || uint64_t(obj->made_index) + 1 > kMaxNumber) return nullptr;
  const uint64_t h = uint64_t(obj->stay) << 32 | (uint64_t(obj->made_index) + 1) << LUA_HANDLE_SPACE_BITS | space;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(h));
}

}  // namespace

void* GO_CObjectList::Handle(const CGameObject* obj) const { return MakeHandle(obj, LUA_HS_OBJECT); }

void* GO_CObjectList::MatrixHandle(const CGameObject* obj) const { return MakeHandle(obj, LUA_HS_MATRIX); }

// The object a handle of that space numbers (in the world or pooled), or none.
CGameObject* GO_CObjectList::Numbered(const void* handle, LUA_HandleSpace space) const {
  if (!LUA_HandleIn(handle, space)) return nullptr;
  const uint64_t number = (reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFFu) >> LUA_HANDLE_SPACE_BITS;
  if (number == 0 || number > m_made) return nullptr;
  return &m_slabs[(number - 1) / kSlabObjects][(number - 1) % kSlabObjects];
}

static bool SameStay(const CGameObject* o, const void* handle) {
  return o->in_world && o->stay == uint32_t(reinterpret_cast<uintptr_t>(handle) >> 32);
}

CGameObject* GO_CObjectList::FromHandle(const void* handle) const {
  CGameObject* o = Numbered(handle, LUA_HS_OBJECT);
  return o && SameStay(o, handle) ? o : nullptr;
}

CGameObject* GO_CObjectList::FromMatrixHandle(const void* handle) const {
  CGameObject* o = Numbered(handle, LUA_HS_MATRIX);
  return o && SameStay(o, handle) ? o : nullptr;
}

bool GO_CObjectList::IsStaleMatrixHandle(const void* handle) const {
  const CGameObject* o = Numbered(handle, LUA_HS_MATRIX);
  return o && !SameStay(o, handle) && uint32_t(reinterpret_cast<uintptr_t>(handle) >> 32) != 0;
}

void GO_CObjectList::CheckCollisions() {
  // The script may replace the checks from inside a collision function.
  const std::deque<lvl_coll_check_s> checks = m_checks;
  for (const lvl_coll_check_s& c : checks) {
    const uint32_t kind = uint32_t(c.kind);
    const int ia = LowestBit(kind);
    if (ia < 0) continue;
    const int next = LowestBit(kind & ~(1u << ia));
    const int ib = next < 0 ? ia : next;
    const std::vector<CGameObject*> bucketA = m_buckets[ia];
    if (m_broadPhase)
      CheckNearPairs(c, ia, ib, bucketA);
    else
      CheckAllPairs(c, ib, bucketA, 0, 0);
  }
}

void GO_CObjectList::CheckAllPairs(const lvl_coll_check_s& c, int ib, const std::vector<CGameObject*>& bucketA,
                                   size_t i0, size_t j0) {
  for (size_t i = i0; i < bucketA.size(); ++i) {
    CGameObject* a = bucketA[i];
    // A row taken up in its middle was let in at its start.
    if ((i != i0 || j0 == 0) && (!a->in_world || !a->active)) continue;
    std::vector<CGameObject*>& B = m_buckets[ib];
    for (size_t j = i == i0 ? j0 : 0; j < B.size(); ++j) {
      CGameObject* b = B[j];
      if (!b->in_world || !b->active || !a->active) continue;
      if ((b->collide_with & a->type) == 0 || (b->type & a->collide_with) == 0) continue;
      TestPair(c, a, b);
    }
  }
}

// The pairs of every row are those the grid names, in bucket order. Pairs it leaves out are too far
// apart to touch, and testing them would change nothing. A pair that touched may have moved its two
// objects (the answer moves them apart) and, through the collision function, any other: a look at
// the two, or at every object of the second bucket when anything else was placed, finds those that
// left their cells; they are set aside and named to every later row, and the rest of the row is
// asked for again. A collision function that ran a frame move refilled the buckets: the pass goes on
// over every pair.
void GO_CObjectList::CheckNearPairs(const lvl_coll_check_s& c, int ia, int ib,
                                    const std::vector<CGameObject*>& bucketA) {
  const uint64_t fill = m_bucketFill;
  uint64_t placed = m_placed;
  {
    const std::vector<CGameObject*>& B = m_buckets[ib];
    m_spheres.resize(B.size());
    for (size_t j = 0; j < B.size(); ++j) m_spheres[j] = {B[j]->bounding.vObjectCenter, B[j]->bounding.fObjectRadius};
    m_grid.Build(m_spheres.data(), int(m_spheres.size()));
  }
  std::vector<int>& row = m_row;
  for (size_t i = 0; i < bucketA.size(); ++i) {
    CGameObject* a = bucketA[i];
    if (!a->in_world || !a->active) continue;
    // The row from index `after` on, for a where it is now.
    D3DXVECTOR3 at;
    float radius;
    auto ask = [&](int after) {
      at = a->bounding.vObjectCenter;
      radius = a->bounding.fObjectRadius;
      row.clear();
      m_grid.Query(at, radius, &row);
      std::sort(row.begin(), row.end());
      row.erase(std::unique(row.begin(), row.end()), row.end());
      row.erase(row.begin(), std::upper_bound(row.begin(), row.end(), after));
    };
    ask(-1);
    for (size_t k = 0; k < row.size(); ++k) {
      const int j = row[k];
      std::vector<CGameObject*>& B = m_buckets[ib];
      CGameObject* b = B[size_t(j)];
      if (!b->in_world || !b->active || !a->active) continue;
      if ((b->collide_with & a->type) == 0 || (b->type & a->collide_with) == 0) continue;
      if (!TestPair(c, a, b)) continue;
      if (m_bucketFill != fill) {
        CheckAllPairs(c, ib, bucketA, i, size_t(j) + 1);
        return;
      }
      bool again = std::memcmp(&at, &a->bounding.vObjectCenter, sizeof at) != 0 ||
                   std::memcmp(&radius, &a->bounding.fObjectRadius, sizeof radius) != 0;
      auto look = [&](size_t q) {
        if (m_grid.Aside(int(q)) || m_grid.Holds(int(q), B[q]->bounding.vObjectCenter, B[q]->bounding.fObjectRadius))
          return;
        m_grid.SetAside(int(q));
        again = true;
      };
      if (m_placed != placed) {
        placed = m_placed;
        for (size_t q = 0; q < B.size(); ++q) look(q);
      } else {
        look(size_t(j));
        if (ia == ib) look(i);  // a is the bucket's object i
      }
      if (again) {
        ask(j);
        k = size_t(-1);  // the new row from its start
      }
    }
  }
}

namespace {

// The responses take a body's lever arm from its rigid-body position, which is its place relative to
// its local translation (and parent), not in the world: a world point is handed to them moved by what
// lies between the body's centre and that position.
D3DXVECTOR3 InStateFrame(const CGameObject* o, const D3DXVECTOR3& world) {
  return world - (o->bounding.vObjectCenter - o->nxt->position);
}

}  // namespace

bool GO_CObjectList::SphereMesh(CGameObject* s, CGameObject* m, coll_contact_s* contact) {
  const coll_tri_list_s* list = m->CollisionTris();
  if (!list) return false;
  D3DXMATRIX W;
  if (!D3DXMatrixInverse(&W, nullptr, &m->world)) return false;
  const D3DXVECTOR3 sc = s->bounding.vObjectCenter;
  const float sr = s->bounding.fObjectRadius;
  D3DXVECTOR3 c, top;
  D3DXVec3TransformCoord(&c, &sc, &W);
  const D3DXVECTOR3 up = sc + D3DXVECTOR3(0.f, sr, 0.f);
  D3DXVec3TransformCoord(&top, &up, &W);
  const D3DXVECTOR3 rv = top - c;
  const float radius = D3DXVec3Length(&rv);
  D3DXVECTOR3 dir = m->bounding.vObjectCenter - sc;
  D3DXVec3Normalize(&dir, &dir);
  D3DXVec3TransformNormal(&dir, &dir, &W);
  if (!G_CollideSphereTriList(c, radius, &dir, list, contact)) return false;
  D3DXVECTOR3 p, n;
  D3DXVec3TransformCoord(&p, &contact->point, &m->world);
  D3DXVec3TransformNormal(&n, &contact->normal, &m->world);
  D3DXVec3Normalize(&n, &n);
  contact->point = p;
  contact->normal = n;
  D3DXVECTOR3 a = p - sc;
  if (!s->CollideStatic(InStateFrame(s, p), n, &a)) return false;
  // The centre goes one radius from the contact, along the line it came in on; the body's place
  // follows by the same shift (its rigid-body position is not its place in the world).
  D3DXVECTOR3 away = sc - p;
  D3DXVec3Normalize(&away, &away);
  s->MoveBy(p + away * sr - sc);
  return true;
}

namespace {

// Overlapping spheres are moved apart along n until they touch: left overlapping, a pair meets
// again at every sub-step, and every meeting's impulse (restitution above 1) adds energy. Each
// body moves by its share of the inverse masses; only bodies that physics places can move (others
// are placed anew from their matrices). True when something moved.
bool Separate(CGameObject* a, CGameObject* b, const D3DXVECTOR3& n, float depth) {
  if (!(depth > 0.f) || (n.x == 0.f && n.y == 0.f && n.z == 0.f)) return false;
  auto share = [](const CGameObject* o) {
    return (o->move_flags & GO_MOVE_PHYSICS) && !o->parent && o->mass > 0.f ? 1.f / o->mass : 0.f;
  };
  const float wa = share(a), wb = share(b);
  if (!(wa + wb > 0.f)) return false;
  a->MoveBy(n * (depth * wa / (wa + wb)));
  b->MoveBy(n * (-depth * wb / (wa + wb)));
  return true;
}

}  // namespace

bool GO_CObjectList::TestPair(const lvl_coll_check_s& check, CGameObject* a, CGameObject* b) {
  // An object paired with itself (a check of one bucket) has one centre: the zero normal gives no
  // impulse and no separation, so nothing would happen.
  if (a == b) return false;
  const bool sa = a->bounding_kind == 1, sb = b->bounding_kind == 1;
  if (!sa && !sb) return false;
  const D3DXVECTOR3 diff = a->bounding.vObjectCenter - b->bounding.vObjectCenter;
  const float reach = a->bounding.fObjectRadius + b->bounding.fObjectRadius;
  // Most pairs are far apart: they leave on the squared distance (a NaN goes on to the checks).
  if (diff.x * diff.x + diff.y * diff.y + diff.z * diff.z > reach * reach) return false;
  if (!Sound(a) || !Sound(b)) return false;
  coll_contact_s contact{};
  bool hit = false, moved = false;
  const float dist = D3DXVec3Length(&diff);
  if (sa && sb) {
    if (dist > reach) return false;
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &diff);
    const D3DXVECTOR3 P = a->bounding.vObjectCenter + a->bounding.fObjectRadius * n;
    const D3DXVECTOR3 Q = b->bounding.vObjectCenter - b->bounding.fObjectRadius * n;
    hit = GO_CObjectPosPhysic::CollideBodies(InStateFrame(a, P), n, a, b, InStateFrame(b, Q)) != 0;
    if (hit) {
      // The point midway between the two near surfaces, and the normal from the second to the first.
      const D3DXVECTOR3 nearA = a->bounding.vObjectCenter - a->bounding.fObjectRadius * n;
      const D3DXVECTOR3 nearB = b->bounding.vObjectCenter + b->bounding.fObjectRadius * n;
      contact.point = (nearA + nearB) * 0.5f;
      contact.normal = n;
      contact.distance = dist;
    }
    moved = Separate(a, b, n, reach - dist);
  } else if (sa != sb) {
    if (!(dist <= reach)) return false;
    hit = sa ? SphereMesh(a, b, &contact) : SphereMesh(b, a, &contact);
  }
  if (!hit) return moved;
  if (GO_ScriptCallCollide(check.funct, contact, a, b) != 0.f) {
    b->active = 0;
    // b's own bucket entry stays (the walks skip inactive objects); it leaves the list at the next
    // frame move.
  }
  return true;
}
