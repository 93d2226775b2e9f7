// Render layers and their queues of entries, the execution of one layer, and the renderer state the
// execution keeps (view, projection, eye, camera light, viewport, the light bookkeeping of the render
// target being drawn).
//
// A queue entry is a fixed record: a helper step (render states, lights, transforms, clears, scene
// begin and end, ...) or a visible object (scenes, meshes, text, sprites, particles); the table of
// kinds in gs_renderQueue.h says which each kind is and what executes it. The builders there fill a
// layer's scratch entry and append a copy of it (AddRenderQueueEntry); a layer executes its leading
// helpers in queue order and draws the rest as visible entries.
//
// Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/LUA_blocks.h"
#include "base/LUA_iohandles.h"
#include "base/T_array.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/win_types.h"

class CMeshMaterial;
class CScene;
class CSceneGroup;
class CMeshFont;
class CMaterialEffect;
struct bounding_s;
struct mesh_subset_state_s;
struct modif_color_s;
struct ID3DXEffect;
struct ID3DXMesh;

// ---- queue entries ---------------------------------------------------------------------------------

// One parameter word of an entry: an integer, the bits of a float or a pointer, by the entry's type
// (gs_renderQueue.h says which: its builders write the words and its readers read them); a word a
// type does not use keeps what it held.
union RQ_param_u {
  int32_t i;
  uint32_t u;
  float f;
  void* p;
};
static_assert(sizeof(RQ_param_u) == sizeof(void*));

constexpr int RQ_PARAM_COUNT = 11;

// One render-queue entry, copied by value. Pointer words are full pointers; the entry owns nothing
// it points to.
struct RQ_entry_s {
  uint32_t id;               // from the process-wide entry counter; 0 never names an entry
  uint32_t spare;            // carried along, never read
  int32_t type;              // RQT_* (gs_renderQueue.h)
  D3DXMATRIX* world;         // world transform, owned by the caller; may be none
  CMeshMaterial* material;   // material of a visible entry; none: the object's own
  modif_color_s* obj_data;   // a game object's colour block for the mesh renderer
  float sort_key;            // written by the sort: squared distance to the eye
  bounding_s* bounding;      // box for culling meshes; none: never culled
  RQ_param_u p[RQ_PARAM_COUNT];
};

// ---- layers ----------------------------------------------------------------------------------------

// Sort types of a layer: ascending, descending, unspecified (sorts descending).
constexpr int32_t RQ_SORT_NONE = 0;
constexpr int32_t RQ_SORT_ASC = 1;
constexpr int32_t RQ_SORT_DESC = 2;

class G_CRenderLayer {
 public:
  G_CRenderLayer() = default;
  explicit G_CRenderLayer(int32_t sortType) : sort_type(sortType) {}

  uint32_t list_id = 0;  // its id in the layer list (G_CRenderLayerList), which sets it

  // Patch or remove the first entry with this id: 0, or 1 when no entry has it.
  // SetObjMatrix holds a script block it puts in an entry (through `taken` when the caller's check
  // already took a reference to it) and lets go of the block it replaces (see `moved`); giving the
  // entry the matrix it already reads changes nothing.
  int32_t SetObjMatrix(uint32_t id, D3DXMATRIX* matrix, LUA_BlockRef* taken = nullptr);
  int32_t SetObjMaterialEx(uint32_t id, CMeshMaterial* material);
  // The last entry takes the removed one's place.
  int32_t RemoveObj(uint32_t id);
  // The entry with this id, or none.
  RQ_entry_s* FindObj(uint32_t id);
  // Entry count to 0, capacity kept; the script blocks held for the entries go.
  void Clear() {
    entries.m_count = 0;
    held.clear();
    held_io.clear();
    moved.clear();
    // The holds' lists keep their room as the queue does, unless they outgrew what a queue of this
    // room can hold (three blocks an entry at most).
    if (held.capacity() > 4 * size_t(entries.m_capacity) + 16) std::vector<LUA_BlockRef>().swap(held);
    if (held_io.capacity() > 4 * size_t(entries.m_capacity) + 16) std::vector<LUA_IoBlockRef>().swap(held_io);
    ForgetPlaces();
  }
  int Count() const { return entries.Count(); }

  // Sorts the range from the first visible entry with a world matrix to the end by distance from the
  // eye (by the translation's z without one): ascending for RQ_SORT_ASC, else descending.
  void Sort();
  // Executes the layer for the current target context (plain or pass mode). Returns 0.
  int32_t Render(int locked, int reverse, int firstUse);

  TCArray<RQ_entry_s> entries;  // the queue
  RQ_entry_s scratch{};         // filled by the builders (RQ_Add<Kind>), appended by copy
  uint32_t spare = 0;
  BYTE changed = 1;             // set at creation and by every append
  BYTE removed = 1;             // set at creation and by every removal by id
  int32_t sort_type = RQ_SORT_NONE;
  // Script blocks of _UD that entries read at draw time (world matrices, texts, scales, materials,
  // lights, rectangles, cameras): kept alive until the layer is cleared, whatever the script does with
  // them meanwhile.
  std::vector<LUA_BlockRef> held;
  std::vector<LUA_IoBlockRef> held_io;  // blocks of _Io read the same way
  // Blocks that SetObjMatrix put in entries as their world matrices: each held once, with the number
  // of entries moved to it; the last entry moved away from one (or removed) lets it go. The holds
  // taken at the appends stay until the layer is cleared: the entries appended after one carry its
  // matrix as well, and the sort reads it from every entry of its range.
  struct MovedHold {
    LUA_BlockRef ud;
    LUA_IoBlockRef io;
    uint32_t entries = 0;
  };
  std::unordered_map<const void*, MovedHold> moved;

 private:
  // The place of the entry with this id, or -1. Entries are found by id through an index of their
  // places that follows appends lazily; what reorders or empties the queue (the sort, a clear)
  // forgets it, and a place found that no longer holds the id makes it build itself again.
  int IndexOf(uint32_t id);
  void IndexAll();
  void ForgetPlaces() {
    id_index_.clear();
    indexed_ = 0;
  }
  void HoldMoved(D3DXMATRIX* matrix, LUA_BlockRef* taken);
  void LetGoMoved(const D3DXMATRIX* matrix);
  std::unordered_map<uint32_t, int> id_index_;
  int indexed_ = 0;  // entries below this place are in the index
};

namespace rq_detail {
extern uint32_t entryCounter;  // the last id handed out
// The append when the queue's block is full: grows it, then copies.
uint32_t AppendGrowing(G_CRenderLayer* layer);
}  // namespace rq_detail

// Appends a copy of the layer's scratch entry under a fresh id; returns the id (0 without a layer).
// Inline: scripts call it for every object they queue, and the common case is one copy.
inline uint32_t AddRenderQueueEntry(G_CRenderLayer* layer) {
  if (!layer) return 0;
  if (++rq_detail::entryCounter == 0) ++rq_detail::entryCounter;  // 0 never names an entry, not even after a wrap
  layer->scratch.id = rq_detail::entryCounter;
  layer->changed = 1;
  TCArray<RQ_entry_s>& q = layer->entries;
  if (UINT(q.m_count) >= q.m_capacity) return rq_detail::AppendGrowing(layer);
  std::memcpy(static_cast<void*>(q.m_data + q.m_count), &layer->scratch, sizeof(RQ_entry_s));
  ++q.m_count;
  return layer->scratch.id;
}

// The last id handed out (0 before the first append). Ids are never reused.
uint32_t RQ_LastEntryId();

// World-matrix helpers for game objects (row-major, translation in the fourth row).
// A := A3x3 * B3x3 with translation A.t + B.t; B unchanged. Returns A.
D3DXMATRIX* MatMulKeepTranslation(D3DXMATRIX* a, D3DXMATRIX* b);
// out := A3x3 * B3x3 with translation B.t + A.t; A and B unchanged.
void MatMulKeepTranslationTo(D3DXMATRIX* b, D3DXMATRIX* a, D3DXMATRIX* out);

// ---- what the renderer keeps beyond one entry --------------------------------------------------------

// A script block (of _UD or _Io) that the renderer reads after the entry that named it has run: held
// by a reference while kept, so neither the script destroying it, nor the layer that queued it being
// cleared or removed, nor its state closing frees what the renderer reads next.
class RQ_KeptBlock {
 public:
  // Drops what was held; then holds p when it is a live block. False (and empty) otherwise.
  bool Hold(const void* p);
  void Reset() {
    ud_.Reset();
    io_ = LUA_IoBlockRef();
  }
  const void* get() const { return ud_ ? ud_.get() : io_.get(); }

 private:
  LUA_BlockRef ud_;
  LUA_IoBlockRef io_;
};

// A light kept by a target as its active light. A light block is kept itself, so a later change of it
// by the script is seen until a lights-clear entry; any other light (a scene's, whose scene may be
// released) is kept as a copy taken when it was added.
class RQ_KeptLight {
 public:
  void Set(const D3DLIGHT9* light);
  void Reset() {
    block_.Reset();
    copied_ = false;
  }
  const D3DLIGHT9* get() const {
    if (const void* p = block_.get()) return static_cast<const D3DLIGHT9*>(p);
    return copied_ ? &copy_ : nullptr;
  }

 private:
  RQ_KeptBlock block_;
  D3DLIGHT9 copy_{};
  bool copied_ = false;
};

// ---- the render target being drawn ----------------------------------------------------------------

// One light as the effect parameters read it (20 floats).
struct G_shader_light_s {
  float diffuse[4];
  float specular[4];
  float ambient[4];
  float position[4];  // w = 1
  float attenuation0;
  float attenuation1;
  float attenuation2;
  float range;
};
static_assert(sizeof(G_shader_light_s) == 20 * sizeof(float));

constexpr int RQ_LIGHTS_MAX = 3;

// The options and working state of one render target (all zero when the target is added, except what
// the script sets). The frame render makes each target's record the current one.
struct G_target_ctx_s {
  BYTE clrs_stencil_only;          // clear entries clear only the stencil
  BYTE clrs_locked;                // clear entries clear nothing (their viewport still applies)
  BYTE fixed_function_only;        // mesh subsets are prepared without effects
  BYTE shader_light_only;          // lights go only to the shader-light slots
  BYTE use_shadow_mesh;            // pass mode: only entries with the shadow flag, shadow variants
  BYTE spare;
  BYTE render_with_volume_shadow;  // pass mode with the volume-shadow stencil and blend states
  BYTE only_ambient;               // pass mode for the ambient pass
  float* present_hidden_scr;       // present targets: statistics line when *value >= 1
  int32_t active_light;            // index of the light that becomes the active light
  CMeshMaterial* materialEx;       // override material for every scene mesh on this target
  int32_t light_count;             // lights added since the last lights-clear entry (at most 3)
  RQ_KeptLight active_light_kept;  // set by RQ_ProcessLight, dropped by a lights-clear entry
  G_shader_light_s shader_lights[RQ_LIGHTS_MAX];
  // Mesh state, written while meshes are prepared and drawn, read by the effect parameters.
  CMeshMaterial* mesh_material;
  float mesh_diffuse[4];
  float mesh_ambient[4];
  float mesh_specular[4];
  float mesh_power;
  float mesh_shading[2];
};

// ---- renderer state -------------------------------------------------------------------------------

// Process-wide; kept across layers, targets and frames until an entry changes it.
struct G_renderer_state_s {
  D3DXMATRIX view;
  D3DXMATRIX projection;
  D3DXMATRIX view_proj;            // view x projection (G_UpdateViewProj)
  // Eye of the last camera entry; none at start and after a camera without one. It points into the
  // held block (eye_block) or, for an eye that is no script block, at eye_copy.
  const D3DXVECTOR3* eye;
  int32_t camera_light;            // 0 none, n: the light at index n - 1
  D3DVIEWPORT9 viewport;           // last viewport set by a viewport or clear entry
  D3DLIGHT9 lights[RQ_LIGHTS_MAX]; // copies handed to the device by RQ_ProcessLight
  G_target_ctx_s* ctx;             // the context of the target being drawn; none before the first frame
  RQ_KeptBlock eye_block;
  D3DXVECTOR3 eye_copy;
};
// Sets the eye as a camera entry does (none: no eye).
void G_SetEye(const D3DXVECTOR3* eye);
extern G_renderer_state_s g_renderer;

// view_proj := view x projection.
void G_UpdateViewProj();
// Back to the start state (tests and device creation): identity matrices, no eye, no context.
void G_RendererStateReset();

// ---- execution ------------------------------------------------------------------------------------

// The two subset states of a mesh run: the one applied last (its effect is the run's open effect) and
// the one prepared for the next mesh. Zeroed at the start of each run.
struct mesh_subset_state_s {
  ID3DXEffect* effect;            // none on the fixed-function path
  CMaterialEffect* effect_binding;
  const D3DMATERIAL9* material;
  IDirect3DBaseTexture9* texture0;
  IDirect3DBaseTexture9* texture_normal;
  IDirect3DBaseTexture9* texture5;
  ID3DXMesh* mesh;                // to draw
};
struct RQ_mesh_run_s {
  mesh_subset_state_s applied;
  mesh_subset_state_s prepared;
};

// Executes one entry of the layer's leading run through its kind's executor (gs_renderQueue.h);
// a visible kind or a code no kind has is reported.
void RQ_ProcessHelpers(RQ_entry_s* entry);
// Draws one entry of the visible walk other than a scene mesh through its kind's executor; a helper
// kind behind a visible entry, or a code no kind has, is reported.
void RQ_ProcessVisible(RQ_entry_s* entry, int firstUse);
// One scene mesh inside a run: 1 drawn, 0 skipped, -1 not a scene mesh (the run ends).
int RenderMeshGroup(RQ_entry_s* entry, RQ_mesh_run_s* run);
// Ends the run's open effect (EndPass, End) when it has one.
void RQ_EndMeshRun(RQ_mesh_run_s* run);
// True when the box lies wholly outside the view volume of view_proj.
bool RQ_IsCulled(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
// Executes a light: adds it to the current target (at most three until a lights-clear entry). Run
// for a light entry and for a scene's lights.
void RQ_ProcessLight(const D3DLIGHT9* light);
void RQ_SetShadowVolumeStates(RQ_entry_s* entry);
