// The kinds of render-queue entries: one table that names each kind, says whether it is a helper step
// or a visible object and which executor runs it; then for each kind one builder that queues it
// (RQ_Add<Kind>) and the named readers its executor and the tests go through, side by side, so where a
// kind keeps each of its values is written in this one place.
//
// The builders are the only code that writes an entry's words. Each writes the layer's scratch entry
// (the type and the fields its kind uses; every other field keeps what the entries before left in it,
// as scripts have always seen: the world matrix a helper carries along is what the sort reads for it,
// and the readers below say where a kind reads more than its own) and appends a copy of it
// (AddRenderQueueEntry). Each returns the new entry's id, 0 without a layer. What an entry points to
// stays the caller's: the script bindings keep the blocks they hand over alive themselves.
//
// Inline: scripts call them for every object they queue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "gfx/gs_renderLayer.h"

class G_CPrim2dPlane;

// ---- the kinds -------------------------------------------------------------------------------------

// Type codes, as scripts' queues have always held them.
constexpr int32_t RQT_scene = 1;             // a scene resource
constexpr int32_t RQT_scene_group = 2;       // a scene group resource
constexpr int32_t RQT_scene_mesh = 3;        // one mesh of a scene resource
constexpr int32_t RQT_write = 4;             // a text in a mesh font
constexpr int32_t RQT_sprite = 5;            // the shared sprite plane
constexpr int32_t RQT_plane = 6;             // the plane that is never built; draws nothing
constexpr int32_t RQT_particle = 7;          // a particle system of the pool
constexpr int32_t RQT_render_state = 9;      // one render state
constexpr int32_t RQT_state_block_res = 10;  // a recorded state block
constexpr int32_t RQT_textures_null = 12;    // preset "null_texture"
constexpr int32_t RQT_material = 13;         // a Direct3D material
constexpr int32_t RQT_lights_clear = 14;
constexpr int32_t RQT_light = 15;            // a Direct3D light
constexpr int32_t RQT_clear_screen = 16;     // a clear, in a rectangle's viewport or not
constexpr int32_t RQT_scene_begin = 17;
constexpr int32_t RQT_scene_end = 18;
constexpr int32_t RQT_transform = 21;        // a transform (view: a camera), with its matrix
constexpr int32_t RQT_viewport = 23;
constexpr int32_t RQT_fog = 24;
constexpr int32_t RQT_nop = 25;              // no builder makes it
constexpr int32_t RQT_dbg_texts = 26;        // draws nothing
constexpr int32_t RQT_hdr_to_surf = 28;

// Where an entry of a kind runs. A layer executes its leading run of helpers in queue order, then
// walks the rest as visible entries; a helper behind a visible entry is reported, not executed.
enum class RQ_side : uint8_t {
  helper,   // in the leading run
  visible,  // in the visible walk; the first one with a world matrix starts the sorted range
  either,   // continues the leading run, and runs in the visible walk too
};

// Executes one entry of its kind. firstUse: the layer's first use this frame (scenes move their clock
// on then). Returns true when it changed device state behind the state-block cache's back.
using RQ_executor = bool (*)(RQ_entry_s* entry, int firstUse);

// The executors (gs_renderLayer.cpp). The leading run calls them only while a device is set.
bool RQ_ProcessScene(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessSceneGroup(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessWrite(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessSprite(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessParticle(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessRenderState(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessStateBlock(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessTexturesNull(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessMaterial(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessLightsClear(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessLightEntry(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessClearScreen(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessSceneBegin(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessSceneEnd(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessTransform(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessViewport(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessFog(RQ_entry_s* entry, int firstUse);
bool RQ_ProcessHdrToSurf(RQ_entry_s* entry, int firstUse);
// Does nothing and says nothing.
bool RQ_ProcessNothing(RQ_entry_s* entry, int firstUse);

struct RQ_kind_s {
  int32_t type;       // RQT_*
  const char* name;   // as the script that queues it knows it; none for a kind no builder makes
  RQ_side side;
  RQ_executor execute;  // none: scene meshes, drawn in runs (RenderMeshGroup), never one by one
};

inline constexpr RQ_kind_s RQ_KINDS[] = {
    {RQT_scene, "scene (_Gfx.AddObjScene)", RQ_side::visible, RQ_ProcessScene},
    {RQT_scene_group, "scene group (_Gfx.AddObjSceneGroup)", RQ_side::visible, RQ_ProcessSceneGroup},
    {RQT_scene_mesh, "scene mesh (_Gfx.AddObjSceneMesh)", RQ_side::visible, nullptr},
    {RQT_write, "text (_Gfx.AddObjWrite)", RQ_side::visible, RQ_ProcessWrite},
    {RQT_sprite, "sprite (_Gfx.AddObjSprite)", RQ_side::visible, RQ_ProcessSprite},
    {RQT_plane, "plane (_Gfx.AddObjPlane)", RQ_side::visible, RQ_ProcessNothing},
    {RQT_particle, "particles (_Gfx.AddObjParticle)", RQ_side::visible, RQ_ProcessParticle},
    {RQT_render_state, "render state (_Gfx.AddStateBlock)", RQ_side::helper, RQ_ProcessRenderState},
    {RQT_state_block_res, "state block (_Gfx.AddStateBlock with a name)", RQ_side::helper, RQ_ProcessStateBlock},
    {RQT_textures_null, "textures null (_Gfx.AddTexturesNull)", RQ_side::helper, RQ_ProcessTexturesNull},
    {RQT_material, "material (_Gfx.AddMaterial)", RQ_side::helper, RQ_ProcessMaterial},
    {RQT_lights_clear, "lights clear (_Gfx.AddAllLightsClear)", RQ_side::helper, RQ_ProcessLightsClear},
    {RQT_light, "light (_Gfx.AddLight)", RQ_side::helper, RQ_ProcessLightEntry},
    {RQT_clear_screen, "clear screen (_Gfx.AddClearScreen)", RQ_side::helper, RQ_ProcessClearScreen},
    {RQT_scene_begin, "scene begin (_Gfx.AddSceneBegin)", RQ_side::helper, RQ_ProcessSceneBegin},
    {RQT_scene_end, "scene end (_Gfx.AddSceneEnd)", RQ_side::helper, RQ_ProcessSceneEnd},
    {RQT_transform, "transform (_Gfx.AddSetWorld, AddCamera, AddSetProjection)", RQ_side::helper,
     RQ_ProcessTransform},
    {RQT_viewport, "viewport (_Gfx.AddSetViewPort)", RQ_side::helper, RQ_ProcessViewport},
    {RQT_fog, "fog (_Gfx.AddFog)", RQ_side::helper, RQ_ProcessFog},
    {RQT_nop, nullptr, RQ_side::helper, RQ_ProcessNothing},
    // Draws nothing, as documented: no line every frame, wherever it stands.
    {RQT_dbg_texts, "debug texts (_Gfx.AddDbgTexts)", RQ_side::either, RQ_ProcessNothing},
    {RQT_hdr_to_surf, "HDR to surface (_Gfx.AddSceneHdrToSurf)", RQ_side::helper, RQ_ProcessHdrToSurf},
};

// A code no kind has (none of the builders writes one) keeps the side its number gave it before the
// kinds had this table: above this one it continues the leading run, below it it counts as visible;
// this one itself is walked but starts no sorted range. Each is reported where it runs.
constexpr int32_t RQT_UNKNOWN_HELPER_ABOVE = 8;

namespace rq_detail {
constexpr int32_t kTypeLimit = 32;  // every code is below it
// The table's row of each code, -1 where no kind has the code.
struct KindIndex {
  int8_t row[kTypeLimit];
};
constexpr KindIndex MakeKindIndex() {
  KindIndex x{};
  for (int8_t& r : x.row) r = -1;
  for (size_t i = 0; i < std::size(RQ_KINDS); ++i) {
    const int32_t type = RQ_KINDS[i].type;
    // A code out of range or taken twice stops the compile here.
    if (type <= 0 || type >= kTypeLimit || x.row[type] != -1) throw "render-queue kind codes: out of range or twice";
    x.row[type] = int8_t(i);
  }
  return x;
}
inline constexpr KindIndex kKindIndex = MakeKindIndex();
}  // namespace rq_detail

// The row of an entry's type code; none for a code no kind has.
constexpr const RQ_kind_s* RQ_KindOf(int32_t type) {
  if (type < 0 || type >= rq_detail::kTypeLimit) return nullptr;
  const int row = rq_detail::kKindIndex.row[type];
  return row < 0 ? nullptr : &RQ_KINDS[row];
}
// True when an entry of this type continues the layer's leading run of helpers.
constexpr bool RQ_RunsWithHelpers(int32_t type) {
  const RQ_kind_s* k = RQ_KindOf(type);
  return k ? k->side != RQ_side::visible : type > RQT_UNKNOWN_HELPER_ABOVE;
}
// True when an entry of this type is a visible object: the first with a world matrix starts the
// range the layer sorts.
constexpr bool RQ_IsVisible(int32_t type) {
  const RQ_kind_s* k = RQ_KindOf(type);
  return k ? k->side == RQ_side::visible : type < RQT_UNKNOWN_HELPER_ABOVE;
}

namespace rq_detail {
// The fields every visible kind writes besides its words: no object data comes from a builder but
// the scene mesh's.
inline void SetObject(RQ_entry_s& e, int32_t type, D3DXMATRIX* world, CMeshMaterial* material) {
  e.type = type;
  e.world = world;
  e.material = material;
  e.obj_data = nullptr;
}
inline uint32_t AddType(G_CRenderLayer* layer, int32_t type) {
  if (!layer) return 0;
  layer->scratch.type = type;
  return AddRenderQueueEntry(layer);
}
// A viewport in six words from `first` on: x, y, width, height, minimum and maximum depth.
inline void PutViewport(RQ_entry_s& e, int first, const D3DVIEWPORT9& vp) {
  e.p[first].u = vp.X;
  e.p[first + 1].u = vp.Y;
  e.p[first + 2].u = vp.Width;
  e.p[first + 3].u = vp.Height;
  e.p[first + 4].f = vp.MinZ;
  e.p[first + 5].f = vp.MaxZ;
}
inline D3DVIEWPORT9 GetViewport(const RQ_entry_s& e, int first) {
  D3DVIEWPORT9 vp;
  vp.X = e.p[first].u;
  vp.Y = e.p[first + 1].u;
  vp.Width = e.p[first + 2].u;
  vp.Height = e.p[first + 3].u;
  vp.MinZ = e.p[first + 4].f;
  vp.MaxZ = e.p[first + 5].f;
  return vp;
}
}  // namespace rq_detail

// ---- visible entries -------------------------------------------------------------------------------

// RQT_scene: a scene resource's slot, drawn with nothing else.
struct RQ_SceneEntry {
  static CScene** Slot(const RQ_entry_s& e) { return static_cast<CScene**>(e.p[0].p); }
};
inline uint32_t RQ_AddScene(G_CRenderLayer* layer, CScene** slot) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  rq_detail::SetObject(e, RQT_scene, nullptr, nullptr);
  e.p[0].p = slot;
  return AddRenderQueueEntry(layer);
}

// RQT_scene_group: a scene group resource's slot.
struct RQ_SceneGroupEntry {
  static CSceneGroup** Slot(const RQ_entry_s& e) { return static_cast<CSceneGroup**>(e.p[0].p); }
};
inline uint32_t RQ_AddSceneGroup(G_CRenderLayer* layer, CSceneGroup** slot) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  rq_detail::SetObject(e, RQT_scene_group, nullptr, nullptr);
  e.p[0].p = slot;
  return AddRenderQueueEntry(layer);
}

// RQT_scene_mesh: one mesh of the scene a resource's slot holds, by index; drawn in the shadow and
// ambient passes when its shadow-pass flag is set. Game objects give their colour block and box.
struct RQ_SceneMeshEntry {
  static CScene** Slot(const RQ_entry_s& e) { return static_cast<CScene**>(e.p[0].p); }
  static int32_t MeshIndex(const RQ_entry_s& e) { return e.p[1].i; }
  // Read by the pass walk from whatever entry follows a mesh in the run (the word where a mesh keeps
  // its flag), not only from meshes.
  static int32_t ShadowPass(const RQ_entry_s& e) { return e.p[2].i; }
};
// `material` none (nullopt, not a null pointer): the entry keeps the material word as the entry
// before left it, as a script's call without a material does.
inline uint32_t RQ_AddSceneMesh(G_CRenderLayer* layer, CScene** slot, int32_t meshIndex, D3DXMATRIX* world,
                                int32_t shadowPass, std::optional<CMeshMaterial*> material, modif_color_s* objData,
                                bounding_s* bounding) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_scene_mesh;
  e.p[0].p = slot;
  e.p[1].i = meshIndex;
  e.p[2].i = shadowPass;
  e.world = world;
  if (material) e.material = *material;
  e.obj_data = objData;
  e.bounding = bounding;
  return AddRenderQueueEntry(layer);
}

// RQT_write: a text (read to its terminator at every draw) in a mesh font resource's slot, with its
// alignment (1 centred, 2 ending at the position) and letter scale (a float, none: 1).
struct RQ_WriteEntry {
  static const char* Text(const RQ_entry_s& e) { return static_cast<const char*>(e.p[0].p); }
  static CMeshFont** Font(const RQ_entry_s& e) { return static_cast<CMeshFont**>(e.p[1].p); }
  static int32_t Alignment(const RQ_entry_s& e) { return e.p[2].i; }
  static float* Scale(const RQ_entry_s& e) { return static_cast<float*>(e.p[4].p); }
};
inline uint32_t RQ_AddWrite(G_CRenderLayer* layer, const char* text, CMeshFont** font, int32_t alignment,
                            D3DXMATRIX* world, float* scale, CMeshMaterial* material) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  rq_detail::SetObject(e, RQT_write, world, material);
  e.p[0].p = const_cast<char*>(text);
  e.p[1].p = font;
  e.p[2].i = alignment;
  e.p[4].p = scale;
  return AddRenderQueueEntry(layer);
}

// RQT_sprite and RQT_plane: a 2D plane object (the plane entry's is never built: it draws nothing).
struct RQ_PlaneEntry {
  static G_CPrim2dPlane* Plane(const RQ_entry_s& e) { return static_cast<G_CPrim2dPlane*>(e.p[0].p); }
};
namespace rq_detail {
inline uint32_t AddPlane(G_CRenderLayer* layer, int32_t type, G_CPrim2dPlane* plane, D3DXMATRIX* world,
                         CMeshMaterial* material) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  SetObject(e, type, world, material);
  e.p[0].p = plane;
  return AddRenderQueueEntry(layer);
}
}  // namespace rq_detail
inline uint32_t RQ_AddSprite(G_CRenderLayer* layer, G_CPrim2dPlane* plane, D3DXMATRIX* world,
                             CMeshMaterial* material) {
  return rq_detail::AddPlane(layer, RQT_sprite, plane, world, material);
}
inline uint32_t RQ_AddPlane(G_CRenderLayer* layer, G_CPrim2dPlane* plane, D3DXMATRIX* world,
                            CMeshMaterial* material) {
  return rq_detail::AddPlane(layer, RQT_plane, plane, world, material);
}

// RQT_particle: a particle system of the pool by index (negative: nothing).
struct RQ_ParticleEntry {
  static int32_t System(const RQ_entry_s& e) { return e.p[0].i; }
};
inline uint32_t RQ_AddParticle(G_CRenderLayer* layer, int32_t system, D3DXMATRIX* world, CMeshMaterial* material) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  rq_detail::SetObject(e, RQT_particle, world, material);
  e.bounding = nullptr;
  e.p[0].i = system;
  return AddRenderQueueEntry(layer);
}

// ---- helper steps ----------------------------------------------------------------------------------

// RQT_render_state: a render state and its value; the third word is carried along, never read.
struct RQ_RenderStateEntry {
  static uint32_t State(const RQ_entry_s& e) { return e.p[0].u; }
  static uint32_t Value(const RQ_entry_s& e) { return e.p[1].u; }
  static uint32_t Third(const RQ_entry_s& e) { return e.p[2].u; }
};
inline uint32_t RQ_AddRenderState(G_CRenderLayer* layer, uint32_t state, uint32_t value, uint32_t third) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_render_state;
  e.p[0].u = state;
  e.p[1].u = value;
  e.p[2].u = third;
  return AddRenderQueueEntry(layer);
}

// RQT_state_block_res: a recorded state block's slot (a resource's or a preset's).
struct RQ_StateBlockEntry {
  static IDirect3DStateBlock9** Slot(const RQ_entry_s& e) { return static_cast<IDirect3DStateBlock9**>(e.p[0].p); }
};
inline uint32_t RQ_AddStateBlock(G_CRenderLayer* layer, IDirect3DStateBlock9** slot) {
  if (!layer) return 0;
  layer->scratch.type = RQT_state_block_res;
  layer->scratch.p[0].p = slot;
  return AddRenderQueueEntry(layer);
}

// RQT_material: a Direct3D material.
struct RQ_MaterialEntry {
  static const D3DMATERIAL9* Material(const RQ_entry_s& e) { return static_cast<const D3DMATERIAL9*>(e.p[0].p); }
};
inline uint32_t RQ_AddMaterial(G_CRenderLayer* layer, D3DMATERIAL9* material) {
  if (!layer) return 0;
  layer->scratch.type = RQT_material;
  layer->scratch.p[0].p = material;
  return AddRenderQueueEntry(layer);
}

// RQT_light: a Direct3D light, after two flag bytes (both 1) that nothing reads.
struct RQ_LightEntry {
  static uint32_t Flags(const RQ_entry_s& e) { return e.p[0].u; }  // the two flag bytes in its low half
  static const D3DLIGHT9* Light(const RQ_entry_s& e) { return static_cast<const D3DLIGHT9*>(e.p[2].p); }
};
inline uint32_t RQ_AddLightEntry(G_CRenderLayer* layer, D3DLIGHT9* light) {
  if (!layer) return 0;
  layer->scratch.type = RQT_light;
  layer->scratch.p[0].u = 0x0101;
  layer->scratch.p[2].p = light;
  return AddRenderQueueEntry(layer);
}

// RQT_clear_screen: clear flags (D3DCLEAR_*), colour, depth, stencil value, and a rectangle of six
// floats {x, y, width, height, minimum depth, maximum depth} or none. The viewport the rectangle
// makes is kept in the entry's later words when it runs.
struct RQ_ClearScreenEntry {
  static uint32_t Flags(const RQ_entry_s& e) { return e.p[0].u; }
  static uint32_t Colour(const RQ_entry_s& e) { return e.p[1].u; }
  static float Depth(const RQ_entry_s& e) { return e.p[2].f; }
  static uint32_t Stencil(const RQ_entry_s& e) { return e.p[3].u; }
  static const float* Rect(const RQ_entry_s& e) { return static_cast<const float*>(e.p[4].p); }
  static void KeepViewport(RQ_entry_s& e, const D3DVIEWPORT9& vp) { rq_detail::PutViewport(e, 5, vp); }
  // What KeepViewport kept; what the entry held before it first ran with a rectangle.
  static D3DVIEWPORT9 KeptViewport(const RQ_entry_s& e) { return rq_detail::GetViewport(e, 5); }
};
inline uint32_t RQ_AddClearScreen(G_CRenderLayer* layer, uint32_t flags, uint32_t colour, float depth,
                                  uint32_t stencil, float* rect) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_clear_screen;
  e.p[0].u = flags;
  e.p[1].u = colour;
  e.p[2].f = depth;
  e.p[3].u = stencil;
  e.p[4].p = rect;
  return AddRenderQueueEntry(layer);
}

// RQT_scene_begin and RQT_scene_end: the HDR flag (non-zero: through the HDR chain when it applies).
struct RQ_SceneStepEntry {
  static int32_t Hdr(const RQ_entry_s& e) { return e.p[0].i; }
};
namespace rq_detail {
inline uint32_t AddSceneStep(G_CRenderLayer* layer, int32_t type, int32_t hdr) {
  if (!layer) return 0;
  layer->scratch.type = type;
  layer->scratch.p[0].i = hdr;
  return AddRenderQueueEntry(layer);
}
}  // namespace rq_detail
inline uint32_t RQ_AddSceneBegin(G_CRenderLayer* layer, int32_t hdr) {
  return rq_detail::AddSceneStep(layer, RQT_scene_begin, hdr);
}
inline uint32_t RQ_AddSceneEnd(G_CRenderLayer* layer, int32_t hdr) {
  return rq_detail::AddSceneStep(layer, RQT_scene_end, hdr);
}

// RQT_transform: a transform state (D3DTS_VIEW, D3DTS_PROJECTION, 256 the world, ...) and its matrix;
// a view (a camera) also the eye or none, the number of the light that follows the camera (0 none)
// and a fourth number carried along, never read.
struct RQ_TransformEntry {
  static uint32_t State(const RQ_entry_s& e) { return e.p[0].u; }
  static const D3DXMATRIX* Matrix(const RQ_entry_s& e) { return static_cast<const D3DXMATRIX*>(e.p[1].p); }
  static const D3DXVECTOR3* Eye(const RQ_entry_s& e) { return static_cast<const D3DXVECTOR3*>(e.p[2].p); }
  static int32_t CameraLight(const RQ_entry_s& e) { return e.p[3].i; }
  static int32_t Fourth(const RQ_entry_s& e) { return e.p[4].i; }
};
inline uint32_t RQ_AddTransform(G_CRenderLayer* layer, uint32_t state, D3DXMATRIX* matrix) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_transform;
  e.p[0].u = state;
  e.p[1].p = matrix;
  return AddRenderQueueEntry(layer);
}
inline uint32_t RQ_AddCamera(G_CRenderLayer* layer, D3DXMATRIX* view, D3DXVECTOR3* eye, int32_t cameraLight,
                             int32_t fourth) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_transform;
  e.p[0].u = D3DTS_VIEW;
  e.p[1].p = view;
  e.p[2].p = eye;
  e.p[3].i = cameraLight;
  e.p[4].i = fourth;
  return AddRenderQueueEntry(layer);
}

// RQT_viewport: a Direct3D viewport.
struct RQ_ViewportEntry {
  static D3DVIEWPORT9 Viewport(const RQ_entry_s& e) { return rq_detail::GetViewport(e, 0); }
};
inline uint32_t RQ_AddViewport(G_CRenderLayer* layer, const D3DVIEWPORT9& vp) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_viewport;
  rq_detail::PutViewport(e, 0, vp);
  return AddRenderQueueEntry(layer);
}

// RQT_fog: what G_SetFog takes, in its order.
struct RQ_fog_s {
  int32_t enable;  // 0 or 1
  int32_t table;   // non-zero: table fog, 0: vertex fog
  uint32_t colour;
  int32_t mode;    // D3DFOG_*
  int32_t range;   // 0 or 1
  float start;
  float end;
  float density;
};
struct RQ_FogEntry {
  static RQ_fog_s Fog(const RQ_entry_s& e) {
    return {e.p[0].i, e.p[1].i, e.p[2].u, e.p[3].i, e.p[4].i, e.p[5].f, e.p[6].f, e.p[7].f};
  }
};
inline uint32_t RQ_AddFog(G_CRenderLayer* layer, const RQ_fog_s& fog) {
  if (!layer) return 0;
  RQ_entry_s& e = layer->scratch;
  e.type = RQT_fog;
  e.p[0].i = fog.enable;
  e.p[1].i = fog.table;
  e.p[2].u = fog.colour;
  e.p[3].i = fog.mode;
  e.p[4].i = fog.range;
  e.p[5].f = fog.start;
  e.p[6].f = fog.end;
  e.p[7].f = fog.density;
  return AddRenderQueueEntry(layer);
}

// The steps that carry only their type.
inline uint32_t RQ_AddTexturesNull(G_CRenderLayer* layer) { return rq_detail::AddType(layer, RQT_textures_null); }
inline uint32_t RQ_AddLightsClear(G_CRenderLayer* layer) { return rq_detail::AddType(layer, RQT_lights_clear); }
// Draws nothing and logs nothing.
inline uint32_t RQ_AddDbgTexts(G_CRenderLayer* layer) { return rq_detail::AddType(layer, RQT_dbg_texts); }
inline uint32_t RQ_AddHdrToSurf(G_CRenderLayer* layer) { return rq_detail::AddType(layer, RQT_hdr_to_surf); }
