// Scenes built from BMF files: the common node head with its key tracks (CSceneNode), lights and
// cameras, scene meshes with their materials, and the scene that owns them all and animates and
// draws them by one time. Also the bounding record and collision triangle list that meshes keep.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/LUA_blocks.h"
#include "base/T_array.h"
#include "base/T_string.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_renderLayer.h"

class G_CTexture;
class CMaterialEffect;
struct modif_color_s;

// ---- geometry records ----------------------------------------------------------------------------

struct bounding_s {
  D3DXVECTOR3 vObjectCenter;
  float fObjectRadius;
  D3DXVECTOR3 vBBoxMin;
  D3DXVECTOR3 vBBoxMax;
  D3DXVECTOR3 vBBoxSize;
  D3DXVECTOR3 vBBoxCorners[8];
  // Min, max, size and the eight corners (corner i takes max on the axes whose bit is set).
  void SetBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max);
  // Centre and radius of the source's sphere (with this radius) carried through the matrix.
  void TransformSphere(const bounding_s* source, float radius, const D3DXMATRIX* matrix);
  // The source's corners carried through the matrix, and the axis-aligned box around them.
  void TransformBox(const bounding_s* source, const D3DXMATRIX* matrix);
  // The first side of the box (in mask) that the sphere crosses: 1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z
  // (the z sides only when the sphere lies wholly beyond); 0 for none.
  int TestSphereSides(int mask, const D3DXVECTOR3& centre, float radius) const;
};
static_assert(sizeof(bounding_s) == 37 * sizeof(float), "scripts edit the record as 37 floats");

struct coll_tri_s {
  D3DXVECTOR3 a, b, c, normal;
  D3DXPLANE plane;
};
struct coll_tri_list_s {
  uint32_t count = 0;
  coll_tri_s* tris = nullptr;  // general pool
  void Free();
};
// One triangle per face of the mesh (16- or 32-bit indices); faces naming a vertex the mesh does not
// have are left out. Empty when the mesh has no usable faces.
void CollisionTriListFromMesh(coll_tri_list_s* list, ID3DXMesh* mesh);

// ---- key tracks ----------------------------------------------------------------------------------

template <class T>
struct anim_track_s {
  TCArray<float> times;
  TCArray<T> values;
  float last_time = 0.f;
  float step = 0.f;
  // The value at time t (linear between evenly spaced keys, wrapping at the last key's time): the
  // key index used, 0 for one key, -1 for none (out unchanged). Tracks without a usable step (a key
  // interval of 0 or less) read their first key.
  int Sample(float t, T* out) const;
  void Append(float time, const T& value, UINT room);
  int Count() const { return values.Count(); }
};

struct node_anim_s {
  D3DXMATRIX matrix;        // world matrix after FrameMove
  D3DXQUATERNION rotation;
  D3DXVECTOR3 position;
  float time = 0.f;
  D3DXVECTOR3 scale;
  anim_track_s<D3DXMATRIX> matrix_track;
  anim_track_s<D3DXQUATERNION> rotation_track;
  anim_track_s<D3DXVECTOR3> scale_track;
  anim_track_s<D3DXVECTOR3> position_track;
};

struct note_key_s {
  float value = 0.f;
  TCString text;
};

class CSceneNode {
 public:
  CSceneNode();
  virtual ~CSceneNode() = default;

  // Appends the current matrix, rotation, position and scale to the four tracks at this time.
  void AddKey(float time, UINT room);
  // Samples the matrix track (a node without one keeps its local matrix), applies the parents and
  // leaves the world matrix in anim.matrix. With W: W = W x world, returned; else the world matrix.
  // Every node of one pass (a scene's or group's frame, FrameMovePass) is moved once: its parents
  // first, and a node already moved in the pass is taken as it stands. A call without a pass moves
  // the node's whole chain.
  D3DXMATRIX* FrameMove(float t, D3DXMATRIX* w, uint64_t pass = 0);
  // A number no pass has had yet, for one frame over many nodes.
  static uint64_t NewPass();
  // Moves this node and those above it that the pass has not moved yet, top first, without
  // recursion (a chain may be as long as the file).
  void MoveInPass(float t, uint64_t pass);
  // scale, then rotation (when x, y or z is non-zero), then translation.
  static D3DXMATRIX Compose(const D3DXVECTOR3& scale, const D3DXQUATERNION& rotation, const D3DXVECTOR3& position);
  static D3DXQUATERNION EulerToQuaternion(const bmf_vec3_s& euler);

  uint32_t id = 0;
  TCString name;
  CSceneNode* parent = nullptr;
  uint32_t parent_id = 0;  // provisional link until the scene resolves it
  node_anim_s anim;
  D3DXMATRIX local;        // the fixed local matrix of a node without a matrix track
  TCArray<note_key_s> notes;

 protected:
  // The node's own matrix at time t when it has no matrix track: the fixed local matrix. Lights
  // and cameras build theirs from their tracks, so that children placed under them follow them.
  virtual const D3DXMATRIX& LocalAt(float /*t*/) { return local; }
  // Whether FrameMove puts the parent chain under LocalAt. A camera is not moved by its parent, and
  // a light takes its parent into its position itself.
  virtual bool AppliesParent() const { return true; }
  // The node whose world matrix this one's is built on (its parent, when it uses it), none else.
  virtual CSceneNode* Above() const { return parent; }

 private:
  // The node's world matrix at t from its own key or local matrix and its parent's world matrix,
  // which is current.
  void MoveSelf(float t);

  uint64_t moved_pass_ = 0;  // the last pass that moved the node
};

class CSceneLight : public CSceneNode {
 public:
  bool Create(const bmf_scene_s& bmf, int index);
  // Also leaves the light's node matrix in anim.matrix: its rotation (keyed or base) at its
  // position, the position being the one the light shines from.
  void FrameMove(float t, uint64_t pass = 0);
  int AddShaderLight();

  D3DLIGHT9 light{};
  D3DXVECTOR3 target_pos;
  CSceneNode* target = nullptr;
  uint32_t target_id = 0;
  anim_track_s<D3DXQUATERNION> diffuse_track, specular_track, ambient_track;
  anim_track_s<float> range_track, falloff_track;
  anim_track_s<D3DXVECTOR3> attenuation_track;
  anim_track_s<float> theta_track, phi_track;

 protected:
  const D3DXMATRIX& LocalAt(float t) override;
  bool AppliesParent() const override { return false; }
  // Only a keyed position goes through the parent.
  CSceneNode* Above() const override { return anim.position_track.Count() ? parent : nullptr; }
};

class CSceneCamera : public CSceneNode {
 public:
  bool Create(const bmf_scene_s& bmf, int index);
  void FrameMove(float t);
  int Apply();

  BYTE ortho = 0;
  D3DXVECTOR3 target_pos;
  float fov = 0.f, znear = 0.f, zfar = 0.f;
  CSceneNode* target = nullptr;
  uint32_t target_id = 0;
  anim_track_s<float> fov_track, near_track, far_track;

 protected:
  const D3DXMATRIX& LocalAt(float t) override;
  bool AppliesParent() const override { return false; }
  CSceneNode* Above() const override { return nullptr; }
};

// ---- materials and meshes ------------------------------------------------------------------------

class CMeshMaterial : public CSceneNode {
 public:
  CMeshMaterial() = default;
  CMeshMaterial(const CMeshMaterial& o) : CSceneNode() { *this = o; }
  // Copies the render fields, not the node head (id, name).
  CMeshMaterial& operator=(const CMeshMaterial& o);
  bool CreateFromBmf(const bmf_scene_s& bmf, D3DMATERIAL9* colour, int index);
  // Fills one texture slot through the texture table (registers and loads a name it lacks).
  bool LoadTextureSlot(int slot, const char* name, int32_t type, float bumpiness, IDirect3DTexture9** source);
  // SetMaterial (4), the state block (1) and stage-0 texture (256), as far as they are there.
  int Apply();

  IDirect3DStateBlock9** state_block = nullptr;
  const D3DMATERIAL9* material = nullptr;
  CMaterialEffect* effect = nullptr;   // effect binding; materials with one draw through it
  CMeshMaterial* matmap = nullptr;     // the material map's override
  G_CTexture* textures[5] = {};        // 0 diffuse, 1 normal map, 4 the fifth map
  uint32_t shading_kind = 0;
  float shading[2] = {0.f, 0.f};
  // A material-map record whose entry was removed: kept readable for the pointers still held to it,
  // never used as an override. Not copied by assignment.
  bool retired = false;
  // The script block that `material` points into when a script gave it, kept alive while held.
  LUA_BlockRef material_block;
};

// Creation flags of scene meshes.
constexpr int MESH_CREATE_MAIN = 0x01;
constexpr int MESH_CREATE_SHADOW = 0x02;
constexpr int MESH_CREATE_OPTIMISE = 0x04;
constexpr int MESH_CREATE_COLLISION = 0x08;
constexpr int MESH_CREATE_SHADOW_FROM_MAIN = 0x10;

class CScene;

class CSceneMesh : public CSceneNode {
 public:
  CSceneMesh() = default;
  CSceneMesh(const CSceneMesh&) = delete;
  CSceneMesh& operator=(const CSceneMesh&) = delete;
  ~CSceneMesh() override;

  // `instanceSource`: the first mesh before this one in the scene with the id the object is an
  // instance of, if any.
  bool Create(const bmf_scene_s& bmf, int index, int flags, CScene* scene, CSceneMesh* instanceSource);
  // Geometry of one descriptor: none for a missing or damaged header, vertex data or indices.
  static ID3DXMesh* BuildMesh(const bmf_scene_s& bmf, const bmf_mesh_desc_s& desc, int flags, DWORD options,
                              bounding_s* bounding);
  static ID3DXMesh* MakeTangentMesh(ID3DXMesh* mesh);
  // False (with a log line) when the descriptor has a mesh header whose vertex format has no
  // position: every user of scene geometry reads a position from each vertex.
  static bool CheckPosition(const bmf_scene_s& bmf, const bmf_mesh_desc_s& desc, const char* object);
  HRESULT Render(const D3DXMATRIX* world, CMeshMaterial* override, modif_color_s* colour,
                 TCArray<CMeshMaterial>* subsets, int variant, G_target_ctx_s* ctx, int passMode);
  bool PrepareSubset(int i, TCArray<CMeshMaterial>* subsets, CMeshMaterial* override, modif_color_s* colour,
                     G_target_ctx_s* ctx, int variant, mesh_subset_state_s* out);
  static bool SetSubsetState(mesh_subset_state_s* previous, mesh_subset_state_s* next, const D3DXMATRIX* world);
  // The stencil shadow volume of `source`: every face with its own three vertices and a flat normal,
  // every shared edge joined by a degenerate quad, open edges closed with extra faces (position and
  // normal, 24 bytes a vertex). `out` gets the mesh, none on failure: D3DERR_INVALIDCALL for a null
  // `out` or source, E_OUTOFMEMORY, or the result of the failing D3DX call.
  static HRESULT CreateShadowVolumeMesh(IDirect3DDevice9* device, ID3DXMesh* source, ID3DXMesh** out);

  uint32_t hidden = 0;
  uint32_t spare[3] = {};
  TCArray<CMeshMaterial> subsets;
  CSceneMesh* shared = nullptr;
  ID3DXMesh* main = nullptr;
  ID3DXMesh* low = nullptr;
  ID3DXMesh* shadow = nullptr;
  coll_tri_list_s collision;
  coll_tri_list_s main_tris;
  bounding_s bounding{};
};

// One edge of the shadow builder's table: the edge in point representatives of the source, and the
// two copies of it in the new mesh (from the face that met it first, and from its neighbour). -1 is
// unset.
struct shadow_edge_s {
  int32_t old_edge[2];
  int32_t new_edge0[2];
  int32_t new_edge1[2];
};
static_assert(sizeof(shadow_edge_s) == 24);
// The first entry of the table that is free or holds the edge (b, a), the same edge the other way
// round; -1 when none of the `count` entries is.
int FindEdgeEntry(int32_t a, int32_t b, const shadow_edge_s* table, int count);

// ---- the scene -----------------------------------------------------------------------------------

class CScene {
 public:
  CScene() = default;
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;
  ~CScene() { Clear(); }

  // False, with nothing built, when an object's geometry has no position in its vertex format.
  bool Create(const bmf_scene_s& bmf, int flags);
  void Clear();
  void AddTime(float dt);
  void FrameMove(float t);
  int Render();
  int FindMeshIdx(const char* name) const;
  CSceneNode* FindNode(const char* name);
  CSceneNode* FindNodeById(uint32_t id);
  TCString* GetFirstGroupName();
  TCString* GetNextGroupName();
  int MeshCount() const { return meshes.Count(); }
  // Letter scenes: puts the meshes in left-to-right order (by their boxes' minimum x) and makes each
  // letter flat (z 0), centred on x = 0 and scaled so that the largest box size of the alphabet is 1;
  // boxes and spheres follow. 0, or the failing lock's or computation's result.
  int CalcFontMetrics();

  TCArray<CMeshMaterial*> materials;
  TCArray<CSceneMesh*> meshes;
  TCArray<CSceneLight*> lights;
  TCArray<CSceneCamera*> cameras;
  TCArray<D3DMATERIAL9*> colours;
  bmf_header_s header{};
  float time = 0.f;
  TCArray<TCString> group_names;
  int cursor = 0;

 private:
  void BuildGroupNames();
  void ResolveLinks();
  void BreakParentCycles(const std::vector<CSceneNode*>& nodes);
};
