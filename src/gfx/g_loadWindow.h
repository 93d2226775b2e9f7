// The resources' load window: which load groups a load, a release or a deletion selects, the id
// serial, the head every resource record begins with (texture records and the resource table's
// alike) and the walk over a table by id that the loads share.
//
// Main thread only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/T_string.h"
#include "platform/win32/win_types.h"

// The load-group window and the id serial, shared with the resource table: loading takes the groups
// first to last inclusive, release and deletion first to last - 1; last == -1 means the group first
// alone. Ids are never reused. The device steps (loss, reset, shutdown) select every group, whatever
// the window, through RES_AllGroups.
struct res_window_s {
  int32_t first;
  int32_t last;
};
extern res_window_s g_res_window;
extern uint32_t g_res_id_serial;
bool RES_InReleaseWindow(int32_t group);
// The selection as it stands now. A load walk keeps the one it started with: a callback that moves
// the window (or deletes a group) does not change which records the running walk creates.
struct res_select_s {
  res_window_s window;
  bool all;
  bool Load(int32_t group) const;
};
res_select_s RES_Selection();
// While one lives, both rules select every load group; the script's window is kept and comes back
// when it ends.
class RES_AllGroups {
 public:
  RES_AllGroups();
  ~RES_AllGroups();
  RES_AllGroups(const RES_AllGroups&) = delete;
  RES_AllGroups& operator=(const RES_AllGroups&) = delete;

 private:
  bool m_was;
};

// The head every resource record begins with, texture records and the resource table's alike, so a
// lookup over both tables hands out one type (the kinds are the resource table's RES_*).
struct res_head_s {
  int32_t kind = 0;
  uint32_t id = 0;
  int32_t group = 0;           // load group
  BYTE loaded = 0;
  WCHAR path[260] = {};        // current directory + file, for the loader and the logs
  uint32_t scene_flags = 0;    // scenes only
  BYTE fake = 0;               // stands for the record named fake_name (textures only)
  TCString fake_name;
  // A load walk is creating the record's object. Callbacks run inside the creation (the loading
  // screen's tick, a state block's recording function) may delete the record: it then leaves the
  // table at once but lives on, doomed, until the walk lets go of it and frees it.
  int32_t building = 0;
  BYTE doomed = 0;
  // The table's group index (RES_GroupIndex) filed the record under filed_group.
  BYTE filed = 0;
  int32_t filed_group = 0;
};

// A table's records by load group, so that releasing or deleting a window visits the records of its
// groups, not every record of the table (a game may hold thousands of groups and delete them one by
// one). A declared record is filed under its group when a release of part of the groups first meets
// it (the group it holds then: a caller may still move a record it has just declared), and stays filed
// there until it leaves the table. Each group's records are kept in id order; declarations come in id
// order, so filing one is an append.
template <class R>
class RES_GroupIndex {
 public:
  void Add(R* r) { m_pending.push_back(r); }
  // Takes the records out, wherever they are filed (InReleaseWindow hands them out in id order).
  void Remove(const std::vector<R*>& gone) {
    if (!std::is_sorted(gone.begin(), gone.end(), ById)) {
      std::vector<R*> sorted = gone;
      std::sort(sorted.begin(), sorted.end(), ById);
      return Remove(sorted);
    }
    const auto isGone = [&gone](const R* r) {
      const auto it = std::lower_bound(gone.begin(), gone.end(), r, ById);
      return it != gone.end() && *it == r;
    };
    std::vector<int32_t> groups;
    bool pending = false;
    for (const R* r : gone) {
      if (!r->filed) pending = true;
      else if (groups.empty() || groups.back() != r->filed_group) groups.push_back(r->filed_group);
    }
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (const int32_t g : groups) {
      const auto it = m_groups.find(g);
      if (it == m_groups.end()) continue;
      std::erase_if(it->second, isGone);
      if (it->second.empty()) m_groups.erase(it);
    }
    if (pending) std::erase_if(m_pending, isGone);
    for (R* r : gone) r->filed = 0;
  }
  // The records the release rule selects now (RES_InReleaseWindow), in id order.
  std::vector<R*> InReleaseWindow() {
    std::vector<R*> out;
    const res_select_s sel = RES_Selection();
    if (sel.all) {
      for (const auto& [group, records] : m_groups) out.insert(out.end(), records.begin(), records.end());
      out.insert(out.end(), m_pending.begin(), m_pending.end());
    } else {
      FilePending();
      const int32_t first = sel.window.first, last = sel.window.last;
      for (auto it = m_groups.lower_bound(first); it != m_groups.end(); ++it) {
        if (last == -1 ? it->first != first : it->first >= last) break;
        out.insert(out.end(), it->second.begin(), it->second.end());
      }
    }
    if (!std::is_sorted(out.begin(), out.end(), ById)) std::sort(out.begin(), out.end(), ById);
    return out;
  }

 private:
  static bool ById(const R* a, const R* b) { return a->id < b->id; }
  void FilePending() {
    std::vector<R*>* records = nullptr;  // the last record's group: runs of one group are common
    int32_t group = 0;
    for (R* r : m_pending) {
      if (!records || r->group != group) records = &m_groups[group = r->group];
      r->filed_group = r->group;
      r->filed = 1;
      // Ids only grow, but a record out of order still goes to its place.
      if (records->empty() || records->back()->id < r->id)
        records->push_back(r);
      else
        records->insert(std::lower_bound(records->begin(), records->end(), r, ById), r);
    }
    m_pending.clear();
  }
  std::map<int32_t, std::vector<R*>> m_groups;  // each in id order
  std::vector<R*> m_pending;                    // declared, not yet filed; in declaration order
};

// Takes records out of a table's indices (each is there once, under its id and name). A few of many
// go one by one, each found by its keys; many go in one pass over the indices, which visits every
// record of the table.
template <class Map, class R>
void RES_RemoveRecords(Map& map, const std::vector<R*>& records) {
  if (records.size() * 16 <= size_t(map.Count())) {
    for (const R* r : records) map.RemoveK1(r->id, r->name);
    return;
  }
  // Asked by address: the name index meets the records in name order, and reading each of them
  // there would wait on memory at every step of a large table.
  std::vector<const R*> sorted(records.begin(), records.end());
  std::sort(sorted.begin(), sorted.end());
  map.RemoveIf([&sorted](const R* r) { return std::binary_search(sorted.begin(), sorted.end(), r); });
}

// The ids of a table's records above `after`, in id order: load walks go by id and look each record
// up again, since the callbacks they run may delete and declare records.
template <class Map>
std::vector<uint32_t> RES_IdsAfter(const Map& map, uint32_t after) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < map.m_index1.Count(); ++i)
    if (map.m_index1[i].key > after) ids.push_back(map.m_index1[i].key);
  // The index is kept in key order (but for a pair just added): sorting is only needed when it is not.
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
}

// The record of an id met in a walk by id, or none. The walk's ids come in index order, so the place
// after the last record found is tried first (checked by its key, so a changed index costs only the
// search). Every record lives in its own block: those a few places on are fetched meanwhile, so that a
// walk over a large table does not wait on each record in turn.
template <class Map>
auto RES_WalkFind(Map& map, uint32_t id, int* place) -> decltype(map.m_index1[0].value) {
  auto& index = map.m_index1;
  const int n = index.Count();
  int i = *place;
  if (i < 0 || i >= n || index[i].key != id) i = map.FindK1(id);
  if (i < 0) return nullptr;
  *place = i + 1;
  constexpr int kAhead = 8;
  if (i + 2 * kAhead < n) __builtin_prefetch(index[i + 2 * kAhead].value);
  if (i + kAhead < n) {
    if (const auto* r = *index[i + kAhead].value) {
      __builtin_prefetch(&r->group);
      __builtin_prefetch(&r->loaded);
      __builtin_prefetch(&r->building);
    }
  }
  return index[i].value;
}

// Marks the span of a load walk: the framework leaves a lost device alone until the walk returns
// (its reset would release and create again, from inside the walk, what the walk is creating), and
// device changes are refused meanwhile. The first frame after the walk resets the device.
class RES_LoadWalkScope {
 public:
  RES_LoadWalkScope();
  ~RES_LoadWalkScope();
  RES_LoadWalkScope(const RES_LoadWalkScope&) = delete;
  RES_LoadWalkScope& operator=(const RES_LoadWalkScope&) = delete;

 private:
  bool m_was;
};
