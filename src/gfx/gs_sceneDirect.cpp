/*
 * Keeps a process-wide list of named scene declarations, each of which owns the scene built from
 * its file. G_SceneDirectAdd appends a declaration with a fresh id from the shared serial.
 * G_SceneDirectLoadAll builds the scene of every declaration that still has none.
 * G_SceneDirectSlot hands out the address of a declaration's scene pointer. G_SceneDirectRelease
 * and G_SceneDirectDeleteAll free the scenes, and DeleteAll also drops the declarations. Records
 * sit behind unique_ptr, so a handed-out slot keeps its address as the list grows.
 */
#include "gfx/gs_sceneDirect.h"

#include <memory>
#include <vector>

#include "base/T_string.h"
#include "base/dbg_console.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_scene.h"

namespace {

struct scene_direct_s {
  TCString name;
  TCStringW file;
  int flags = 0;
  uint32_t id = 0;
  CScene* scene = nullptr;
};

// Records never move once made: the render queue holds the address of their scene slot.
std::vector<std::unique_ptr<scene_direct_s>>& List() {
  // The list is allocated once and never destroyed, so it stays usable however late shutdown code
  // calls in; only DeleteAll empties it.
  static auto* list = new std::vector<std::unique_ptr<scene_direct_s>>();
  return *list;
}

}  // namespace

uint32_t G_SceneDirectAdd(const char* name, const WCHAR* file, int flags) {
  // A name already declared is refused here through the slot lookup, so each name maps to exactly
  // one record.
  if (!name || !name[0] || !file || !file[0] || G_SceneDirectSlot(name)) return 0;
  auto r = std::make_unique<scene_direct_s>();
  r->name = name;
  r->file = file;
  r->flags = flags;
  r->id = ++g_res_id_serial;
  List().push_back(std::move(r));
  return List().back()->id;
}

int G_SceneDirectLoadAll() {
  int result = 0;
  for (auto& r : List()) {
    if (r->scene) continue;
    bmf_scene_s bmf;
    if (!BmfSceneLoad(bmf, r->file.c_str(), nullptr)) {
      S_ConsolePrintfE(u"scene [%s] not loaded\n", r->file.c_str());
      result = 1;
      continue;
    }
    // Without the mesh-detail setting the low-detail meshes stand in for the main ones.
    const int flags = g_gfx_detail.mesh_detail ? r->flags : (r->flags & ~MESH_CREATE_MAIN);
    r->scene = new CScene;
    r->scene->Create(bmf, flags);
  }
  return result;
}

CScene** G_SceneDirectSlot(const char* name) {
  if (!name || !name[0]) return nullptr;
  const TCString n(name);
  for (auto& r : List())
    if (r->name.Compare(n) == 0) return &r->scene;
  return nullptr;
}

void G_SceneDirectRelease() {
  for (auto& r : List()) {
    delete r->scene;
    r->scene = nullptr;
  }
}

void G_SceneDirectDeleteAll() {
  G_SceneDirectRelease();
  List().clear();
}
