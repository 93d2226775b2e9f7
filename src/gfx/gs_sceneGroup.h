// A scene group: the cameras, lights and meshes of one scene whose names contain a piece of text,
// animated by the group's own clock and drawn on their own. The group keeps indices into its
// scene's arrays, not copies, so the resource table can point it at a rebuilt scene; an index the
// current scene no longer has is skipped.
//
// Main thread only.
#pragma once
#include <string>
#include <vector>

#include "base/T_array.h"
#include "base/T_string.h"

class CScene;

class CSceneGroup {
 public:
  CSceneGroup() = default;
  CSceneGroup(const CSceneGroup&) = delete;
  CSceneGroup& operator=(const CSceneGroup&) = delete;
  ~CSceneGroup();

  // Time 0, name and scene set, then Select(scene, text).
  void Create(const char* name, CScene* scene, const char* text);
  // Appends the index of every camera, then every light, then every mesh of the scene whose name
  // holds `text` (case-sensitive; nameless records are skipped). The lists are not cleared first.
  // Returns how many were appended; 0 without a scene. The text is kept: SetScene selects it again.
  int Select(CScene* scene, const char* text);
  // Points the group at a scene (none: the scene is gone) and makes its lists again from every text
  // selected so far, in order, so a group declared before its scene was loaded, or over a scene
  // rebuilt since, lists what that scene holds now.
  void SetScene(CScene* scene);
  // time += dt, then FrameMove(time).
  void AddTime(float dt);
  // Listed cameras, then lights, then meshes, each in list order.
  void FrameMove(float t);
  // Listed cameras applied, lights added, meshes drawn with their own transforms. Returns 0.
  int Render();

  CScene* scene = nullptr;
  TCString name;
  float time = 0.f;
  TCArray<int> meshes;
  TCArray<int> lights;
  TCArray<int> cameras;
  std::vector<std::string> selections;  // every text selected, in order

 private:
  int SelectFrom(CScene* scene, const char* text);
};
