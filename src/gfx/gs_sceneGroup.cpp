/*
 * Implements scene groups over index lists. SelectNamed appends the indices of named records whose
 * name contains the text. At turns a stored index back into a record of the scene's current array,
 * or none once it is out of range. Create and Select record each text, so SetScene can empty the
 * lists and select every text again against another scene. FrameMove and Render then walk cameras,
 * lights and meshes through At.
 */
#include "gfx/gs_sceneGroup.h"

#include <cstring>

#include "gfx/gs_scene.h"

namespace {

template <class Node>
int SelectNamed(const TCArray<Node*>& nodes, const char* text, TCArray<int>* out) {
  int added = 0;
  for (int i = 0; i < nodes.Count(); ++i) {
    const TCString& n = nodes[i]->name;
    // strstr with an empty text matches every named record, so a null or empty selection text
    // lists every named camera, light and mesh.
    if (n.IsEmpty() || !std::strstr(n.c_str(), text)) continue;
    out->Add(i);
    ++added;
  }
  return added;
}

// The record an index names in the scene's current array, or none when the scene was rebuilt with
// fewer records.
template <class Node>
Node* At(const TCArray<Node*>& nodes, int index) {
  return index >= 0 && index < nodes.Count() ? nodes[index] : nullptr;
}

}  // namespace

// Reserve(0) drops the index arrays' storage; the scene itself is not owned and is left alone.
CSceneGroup::~CSceneGroup() {
  time = 0.f;
  cameras.Reserve(0);
  lights.Reserve(0);
  meshes.Reserve(0);
}

void CSceneGroup::Create(const char* groupName, CScene* groupScene, const char* text) {
  time = 0.f;
  name = groupName ? groupName : "";
  scene = groupScene;
  Select(groupScene, text);
}

int CSceneGroup::Select(CScene* from, const char* text) {
  if (!text) text = "";
  selections.emplace_back(text);
  return SelectFrom(from, text);
}

int CSceneGroup::SelectFrom(CScene* from, const char* text) {
  if (!from) return 0;
  int added = SelectNamed(from->cameras, text, &cameras);
  added += SelectNamed(from->lights, text, &lights);
  added += SelectNamed(from->meshes, text, &meshes);
  return added;
}

void CSceneGroup::SetScene(CScene* to) {
  scene = to;
  // Only the counts are reset, so the arrays keep their storage for the reselection that follows.
  cameras.m_count = 0;
  lights.m_count = 0;
  meshes.m_count = 0;
  for (const std::string& text : selections) SelectFrom(to, text.c_str());
}

void CSceneGroup::AddTime(float dt) {
  time += dt;
  FrameMove(time);
}

void CSceneGroup::FrameMove(float t) {
  if (!scene) return;
  // One pass: the parents the listed nodes share are moved once (they need not be listed).
  const uint64_t pass = CSceneNode::NewPass();
  for (int i = 0; i < cameras.Count(); ++i)
    if (CSceneCamera* c = At(scene->cameras, cameras[i])) c->FrameMove(t);
  for (int i = 0; i < lights.Count(); ++i)
    if (CSceneLight* l = At(scene->lights, lights[i])) l->FrameMove(t, pass);
  for (int i = 0; i < meshes.Count(); ++i)
    if (CSceneMesh* m = At(scene->meshes, meshes[i])) m->MoveInPass(t, pass);
}

int CSceneGroup::Render() {
  if (!scene) return 0;
  for (int i = 0; i < cameras.Count(); ++i)
    if (CSceneCamera* c = At(scene->cameras, cameras[i])) c->Apply();
  for (int i = 0; i < lights.Count(); ++i)
    if (CSceneLight* l = At(scene->lights, lights[i])) l->AddShaderLight();
  for (int i = 0; i < meshes.Count(); ++i)
    if (CSceneMesh* m = At(scene->meshes, meshes[i]))
      m->Render(&m->anim.matrix, nullptr, nullptr, nullptr, 0, g_renderer.ctx, 0);
  return 0;
}
