#include "gfx/gs_matmap.h"

#include <cstring>
#include <unordered_set>

#include "base/T_map.h"
#include "base/dbg_console.h"
#include "gfx/g_effect.h"

namespace {

struct matmap_s {
  TCMap<TCString, CMeshMaterial*> map;  // records on the heap: their addresses never move
  TCArray<CMeshMaterial*> retired;
  // Every record, live or retired: scripts hand materials to the render queue once per queued
  // object, and each is checked here.
  std::unordered_set<const CMeshMaterial*> records;

  ~matmap_s() { Clear(); }
  void Clear() {
    for (int i = 0; i < map.Count(); ++i) {
      CMeshMaterial* m = *map.ValueAt(i);
      delete m->effect;
      delete m;
    }
    while (map.Count() > 0) {
      const TCString key = map.KeyAt(0);
      map.Remove(key);
    }
    for (int i = 0; i < retired.Count(); ++i) delete retired[i];
    retired.Reserve(0);
    records.clear();
  }
};

matmap_s& MatMap() {
  // Built on first use and never destroyed: its names live in the string pool, which the shutdown
  // releases before static objects go. MatMapClear frees the entries.
  static matmap_s* m = new matmap_s;
  return *m;
}

// Deletes the binding a stored material owns.
void DropBinding(CMeshMaterial* m) {
  delete m->effect;
  m->effect = nullptr;
}

}  // namespace

CMeshMaterial* MatMapFindInName(const TCString& name) {
  auto& map = MatMap().map;
  if (!name.IsEmpty()) {
    for (int i = 0; i < map.Count(); ++i) {
      const TCString& key = map.KeyAt(i);
      if (!key.IsEmpty() && std::strncmp(name.c_str(), key.c_str(), std::strlen(key.c_str())) == 0)
        return *map.ValueAt(i);
    }
  }
  S_ConsolePrintfE("material:[%s] NOT found in matmap \n", name.c_str());
  return nullptr;
}

CMeshMaterial* MatMapFind(const char* name) {
  if (!name) return nullptr;
  CMeshMaterial** m = MatMap().map.Get(name);
  return m ? *m : nullptr;
}

CMeshMaterial* MatMapSet(const char* name, const CMeshMaterial& material) {
  if (!name) return nullptr;
  if (CMeshMaterial* stored = MatMapFind(name)) {
    // The material may be the stored record itself: its binding is then the one it keeps.
    if (stored->effect != material.effect) DropBinding(stored);
    *stored = material;
    return stored;
  }
  auto* copy = new CMeshMaterial(material);
  copy->name = name;
  if (!MatMap().map.Insert(TCString(name), copy)) {
    copy->effect = nullptr;  // still the caller's
    delete copy;
    return nullptr;
  }
  MatMap().records.insert(copy);
  return MatMapFind(name);
}

bool MatMapRemove(const char* name) {
  CMeshMaterial* stored = MatMapFind(name);
  if (!stored) return false;
  MatMap().map.Remove(TCString(name));
  DropBinding(stored);
  *stored = CMeshMaterial{};
  stored->retired = true;
  MatMap().retired.Add(stored);
  return true;
}

bool MatMapOwns(const CMeshMaterial* material) {
  return material && MatMap().records.count(material) != 0;
}

int MatMapCount() { return MatMap().map.Count(); }

void MatMapClear() { MatMap().Clear(); }
