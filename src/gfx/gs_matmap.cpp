#include "gfx/gs_matmap.h"

#include <cstring>
#include <string>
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
    // A key that begins the name is one of the name's prefixes: each prefix is looked up (the map
    // ignores case) and kept when the key matches it byte for byte. Of those, the one first in the
    // index order wins, as a walk of the index finds it, without a scene of many materials walking
    // every key for each of them.
    const char* text = name.c_str();
    const size_t length = std::strlen(text);
    std::string prefix;
    int first = -1;
    for (size_t n = 1; n <= length; ++n) {
      prefix.assign(text, n);
      const int i = map.Find(prefix.c_str());
      if (i == -1 || (first != -1 && i > first)) continue;
      const char* key = map.KeyAt(i).c_str();
      if (std::strlen(key) == n && std::memcmp(key, text, n) == 0) first = i;
    }
    if (first != -1) return *map.ValueAt(first);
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

CMeshMaterial* MatMapAt(int i) {
  auto& map = MatMap().map;
  return i >= 0 && i < map.Count() ? *map.ValueAt(i) : nullptr;
}

const char* MatMapKeyAt(int i) {
  auto& map = MatMap().map;
  return i >= 0 && i < map.Count() ? map.KeyAt(i).c_str() : "";
}
