// Real scenes and effects for the tests that draw meshes: a BMF scene of several meshes whose draws
// tell them apart, and an effect made from source text.
#pragma once
#include <string>
#include <vector>

#include "gfx/g_effect.h"
#include "gfx/gs_scene.h"

namespace rqtest {

// A scene of `count` meshes: mesh i is a fan of i + 1 triangles (its draws journal "faces=<i+1>")
// with one subset of material i, named names[i] (default "mat_<i>") with the diffuse colour
// (i / 10, 0.5, 0.25, 1). Built with the given creation flags; none when it cannot be.
CScene* MakeMeshScene(int count, const std::vector<std::string>& names = {}, int flags = 0);

// The mesh index a DrawSubset journal entry drew ("d3dx:Mesh.DrawSubset 0 faces=<n>" -> n - 1), -1
// for other entries.
int DrawnMesh(const std::string& journalEntry);

// Creates `fx`'s effect from source text on the device and initialises it (as a load from a file
// would); true when it has a technique.
bool MakeEffect(CEffect& fx, IDirect3DDevice9* device, const char* source);

// An effect created from source text on the device and initialised (its first valid technique is
// the binding's choice).
class TestEffect {
 public:
  ~TestEffect();
  bool Make(IDirect3DDevice9* device, const char* source);
  // A new binding over this effect (owned by the caller).
  CMaterialEffect* Bind() const;
  ID3DXEffect* d3dx() const { return fx.effect; }

  CEffect fx;
};

// The technique a mesh draw can select: one pass of ps_2_0 using the world and view-projection
// matrices, a texture and the material colour.
extern const char* const kMeshEffect;

}  // namespace rqtest
