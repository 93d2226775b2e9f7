#include "gfx/gs_renderLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/LUA_args.h"
#include "base/dbg_console.h"
#include "base/log_once.h"
#include "gfx/g_effect.h"
#include "gfx/g_hdr.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "gfx/gs_scene.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_sceneGroup.h"

G_renderer_state_s g_renderer = [] {
  G_renderer_state_s s{};
  D3DXMatrixIdentity(&s.view);
  D3DXMatrixIdentity(&s.projection);
  D3DXMatrixIdentity(&s.view_proj);
  return s;
}();

namespace {

constexpr const char* kFile = ".\\gs_renderLayer";
constexpr int kLineNoGroup = 828;

// What a visible entry without a world matrix is drawn with.
const D3DXMATRIX& Identity() {
  static const D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return m;
}

// Sort keys with NaN ordered after every number, so the order stays strict and weak.
float KeyOf(float k) { return std::isnan(k) ? std::numeric_limits<float>::infinity() : k; }

IDirect3DDevice9* Device() { return g_d3d_device; }

}  // namespace

// ---- entries ---------------------------------------------------------------------------------------

uint32_t rq_detail::AppendGrowing(G_CRenderLayer* layer) {
  return layer->entries.Add(layer->scratch) ? layer->scratch.id : 0;
}

uint32_t rq_detail::entryCounter = 0;

uint32_t RQ_LastEntryId() { return rq_detail::entryCounter; }

void G_CRenderLayer::IndexAll() {
  ForgetPlaces();
  const int n = entries.Count();
  // Backwards, so that of two entries with one id (none, short of the counter wrapping) the first wins.
  for (int i = n - 1; i >= 0; --i) id_index_[entries[i].id] = i;
  indexed_ = n;
}

int G_CRenderLayer::IndexOf(uint32_t id) {
  const int n = entries.Count();
  if (indexed_ > n || id_index_.size() > 2 * size_t(n) + 64) IndexAll();
  for (; indexed_ < n; ++indexed_) id_index_.emplace(entries[indexed_].id, indexed_);
  auto it = id_index_.find(id);
  if (it == id_index_.end()) return -1;
  if (it->second < n && entries[it->second].id == id) return it->second;
  IndexAll();
  it = id_index_.find(id);
  return it == id_index_.end() ? -1 : it->second;
}

RQ_entry_s* G_CRenderLayer::FindObj(uint32_t id) {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : &entries[i];
}

void G_CRenderLayer::HoldMoved(D3DXMATRIX* matrix, LUA_BlockRef* taken) {
  if (!matrix) return;
  auto it = moved.find(matrix);
  if (it != moved.end()) {
    ++it->second.entries;
    return;
  }
  MovedHold h;
  if (taken && taken->get() == matrix) h.ud = std::move(*taken);
  if (!h.ud) h.ud = LUA_BlockRef(matrix);
  if (!h.ud) h.io = LUA_IoBlockRef(matrix);
  if (!h.ud && !h.io) return;  // no script block (an object's matrix): nothing to keep
  h.entries = 1;
  moved.emplace(matrix, std::move(h));
}

void G_CRenderLayer::LetGoMoved(const D3DXMATRIX* matrix) {
  if (!matrix) return;
  auto it = moved.find(matrix);
  if (it != moved.end() && --it->second.entries == 0) moved.erase(it);
}

int32_t G_CRenderLayer::SetObjMatrix(uint32_t id, D3DXMATRIX* matrix, LUA_BlockRef* taken) {
  RQ_entry_s* e = FindObj(id);
  if (!e) return 1;
  D3DXMATRIX* old = e->world;
  if (old == matrix) return 0;
  e->world = matrix;
  HoldMoved(matrix, taken);
  LetGoMoved(old);
  return 0;
}

int32_t G_CRenderLayer::SetObjMaterialEx(uint32_t id, CMeshMaterial* material) {
  RQ_entry_s* e = FindObj(id);
  if (!e) return 1;
  e->material = material;
  return 0;
}

int32_t G_CRenderLayer::RemoveObj(uint32_t id) {
  const int i = IndexOf(id);
  if (i < 0) return 1;
  LetGoMoved(entries[i].world);
  id_index_.erase(id);
  entries.RemoveAtSwapLast(i);
  // The last entry took the place (IndexOf indexed every entry).
  indexed_ = entries.Count();
  if (i < indexed_) id_index_[entries[i].id] = i;
  removed = 1;
  return 0;
}

// ---- matrix helpers --------------------------------------------------------------------------------

D3DXMATRIX* MatMulKeepTranslation(D3DXMATRIX* a, D3DXMATRIX* b) {
  const float ta[3] = {a->_41, a->_42, a->_43};
  const float tb[3] = {b->_41, b->_42, b->_43};
  a->_41 = a->_42 = a->_43 = 0.f;
  b->_41 = b->_42 = b->_43 = 0.f;
  D3DXMatrixMultiply(a, a, b);
  b->_41 = tb[0];
  b->_42 = tb[1];
  b->_43 = tb[2];
  a->_41 = ta[0] + tb[0];
  a->_42 = ta[1] + tb[1];
  a->_43 = ta[2] + tb[2];
  return a;
}

void MatMulKeepTranslationTo(D3DXMATRIX* b, D3DXMATRIX* a, D3DXMATRIX* out) {
  D3DXMATRIX ma = *a, mb = *b;
  ma._41 = ma._42 = ma._43 = 0.f;
  mb._41 = mb._42 = mb._43 = 0.f;
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, &ma, &mb);
  r._41 = b->_41 + a->_41;
  r._42 = b->_42 + a->_42;
  r._43 = b->_43 + a->_43;
  *out = r;
}

// ---- sort ------------------------------------------------------------------------------------------

namespace {

// A float key as an unsigned word in the same order (negative numbers below positive ones).
uint32_t OrderedBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Sorts {key in the high word, entry index in the low word} by key: three counting passes of 11 bits
// over the key for large ranges, a comparison sort for small ones.
void SortKeyed(std::vector<uint64_t>& keyed, std::vector<uint64_t>& scratch) {
  const size_t n = keyed.size();
  if (n < 256) {
    std::sort(keyed.begin(), keyed.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
    return;
  }
  scratch.resize(n);
  uint64_t* from = keyed.data();
  uint64_t* to = scratch.data();
  for (int shift = 32; shift < 64; shift += 11) {
    size_t count[2049] = {};
    for (size_t i = 0; i < n; ++i) ++count[((from[i] >> shift) & 2047u) + 1];
    for (size_t d = 1; d < 2049; ++d) count[d] += count[d - 1];
    for (size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 2047u]++] = from[i];
    std::swap(from, to);
  }
  if (from != keyed.data()) std::memcpy(keyed.data(), from, n * sizeof(uint64_t));
}

constexpr int kPrefetchSteps = 8;

// Starts fetching the record at `at` (it spans up to three cache lines); the next step of its cycle.
uint32_t Prefetch(const RQ_entry_s* range, const std::vector<uint64_t>& keyed, uint32_t at) {
  const char* p = reinterpret_cast<const char*>(range + at);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
  __builtin_prefetch(p + sizeof(RQ_entry_s) - 1);
  return uint32_t(keyed[at]);
}

}  // namespace

// Each entry's key is computed once and the keys are sorted with their entry indices; then every
// record is moved once, straight to its place (cycle by cycle), instead of being swapped around by
// a sort over the records themselves.
void G_CRenderLayer::Sort() {
  ForgetPlaces();
  const int n = entries.Count();
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const RQ_entry_s& e = entries[i];
    if (RQ_IsVisible(e.type) && e.world) {
      first = i;
      break;
    }
  }
  if (first < 0) return;
  RQ_entry_s* range = entries.Data() + first;
  const uint32_t count = uint32_t(n - first);
  const bool ascending = sort_type == RQ_SORT_ASC;
  // The layer sort runs on the main thread only; its buffers are kept from frame to frame.
  static std::vector<uint64_t> keyed, scratch;
  keyed.resize(count);
  const D3DXVECTOR3* eye = g_renderer.eye;
  const float ex = eye ? eye->x * 10.0f : 0.f, ey = eye ? eye->y * 10.0f : 0.f, ez = eye ? eye->z * 10.0f : 0.f;
  for (uint32_t i = 0; i < count; ++i) {
    RQ_entry_s& e = range[i];
    // An entry of the range without a world matrix counts as standing at the origin.
    const float tx = e.world ? e.world->_41 : 0.f;
    const float ty = e.world ? e.world->_42 : 0.f;
    const float tz = e.world ? e.world->_43 : 0.f;
    float key;
    if (eye) {
      e.sort_key = (ex - tx) * (ex - tx) + (ey - ty) * (ey - ty) + (ez - tz) * (ez - tz);
      key = KeyOf(e.sort_key);
    } else {
      key = KeyOf(tz);
    }
    const uint32_t bits = ascending ? OrderedBits(key) : ~OrderedBits(key);
    keyed[i] = uint64_t(bits) << 32 | i;
  }
  SortKeyed(keyed, scratch);
  // Place i takes the record that stood at keyed[i]'s index; a placed slot is marked by pointing at
  // itself.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t src = uint32_t(keyed[i]);
    if (src == i) continue;
    const RQ_entry_s held = range[i];
    uint32_t j = i;
    // A large queue does not fit the caches and a cycle visits it in random order: the records a few
    // steps ahead on the cycle are fetched while the current one moves.
    uint32_t ahead = src;
    for (int k = 0; k < kPrefetchSteps && ahead != i; ++k) ahead = Prefetch(range, keyed, ahead);
    while (src != i) {
      if (ahead != i) ahead = Prefetch(range, keyed, ahead);
      range[j] = range[src];
      keyed[j] = j;
      j = src;
      src = uint32_t(keyed[j]);
    }
    range[j] = held;
    keyed[j] = j;
  }
}

// ---- renderer state --------------------------------------------------------------------------------

void G_UpdateViewProj() { D3DXMatrixMultiply(&g_renderer.view_proj, &g_renderer.view, &g_renderer.projection); }

void G_RendererStateReset() {
  g_renderer = G_renderer_state_s{};
  D3DXMatrixIdentity(&g_renderer.view);
  D3DXMatrixIdentity(&g_renderer.projection);
  D3DXMatrixIdentity(&g_renderer.view_proj);
}

// ---- kept blocks -----------------------------------------------------------------------------------

bool RQ_KeptBlock::Hold(const void* p) {
  if (p && p == get()) return true;  // dropping it first could free it: it may be held here only
  Reset();
  if (!p) return false;
  void* block = const_cast<void*>(p);
  ud_ = LUA_BlockRef(block);
  if (ud_) return true;
  io_ = LUA_IoBlockRef(block);
  return bool(io_);
}

void RQ_KeptLight::Set(const D3DLIGHT9* light) {
  copied_ = false;
  if (!light || block_.Hold(light)) return;
  copy_ = *light;
  copied_ = true;
}

void G_SetEye(const D3DXVECTOR3* eye) {
  if (!eye) {
    g_renderer.eye_block.Reset();
    g_renderer.eye = nullptr;
  } else if (g_renderer.eye_block.Hold(eye)) {
    g_renderer.eye = static_cast<const D3DXVECTOR3*>(g_renderer.eye_block.get());
  } else {
    g_renderer.eye_copy = *eye;
    g_renderer.eye = &g_renderer.eye_copy;
  }
}

// ---- steps -----------------------------------------------------------------------------------------

bool RQ_ProcessTransform(RQ_entry_s* entry, int) {
  const DWORD state = RQ_TransformEntry::State(*entry);
  const D3DXMATRIX* m = RQ_TransformEntry::Matrix(*entry);
  if (!m) return true;  // a transform entry without its matrix has nothing to set
  if (state == D3DTS_VIEW) {
    g_renderer.view = *m;
    G_SetEye(RQ_TransformEntry::Eye(*entry));
    g_renderer.camera_light = RQ_TransformEntry::CameraLight(*entry);
    G_UpdateViewProj();
  } else if (state == D3DTS_PROJECTION) {
    g_renderer.projection = *m;
    G_UpdateViewProj();
  }
  if (IDirect3DDevice9* dev = Device()) dev->SetTransform(D3DTRANSFORMSTATETYPE(state), m);
  return true;
}

bool RQ_ProcessClearScreen(RQ_entry_s* entry, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return true;
  if (const float* r = RQ_ClearScreenEntry::Rect(*entry)) {
    // The rectangle is a script's block: its numbers become words by the scripts' one rule.
    const uint32_t width = LUA_NumberToWord(r[2]);
    const uint32_t height = LUA_NumberToWord(r[3]);
    if (width == 0 || height == 0) return true;
    D3DVIEWPORT9 vp;
    vp.X = LUA_NumberToWord(r[0]);
    vp.Y = LUA_NumberToWord(r[1]);
    vp.Width = width;
    vp.Height = height;
    vp.MinZ = r[4];
    vp.MaxZ = r[5];
    RQ_ClearScreenEntry::KeepViewport(*entry, vp);
    dev->SetViewport(&vp);
    g_renderer.viewport = vp;
  }
  const G_target_ctx_s* ctx = g_renderer.ctx;
  if (ctx && ctx->clrs_locked) return true;
  DWORD flags = RQ_ClearScreenEntry::Flags(*entry);
  if (ctx && ctx->clrs_stencil_only) flags &= D3DCLEAR_STENCIL;
  if (!g_hdw_caps.stencil_present) flags &= ~DWORD(D3DCLEAR_STENCIL);
  if (flags)
    dev->Clear(0, nullptr, flags, RQ_ClearScreenEntry::Colour(*entry), RQ_ClearScreenEntry::Depth(*entry),
               RQ_ClearScreenEntry::Stencil(*entry));
  return true;
}

void RQ_SetShadowVolumeStates(RQ_entry_s* entry) {
  const G_target_ctx_s* ctx = g_renderer.ctx;
  IDirect3DDevice9* dev = Device();
  if (!ctx || !ctx->render_with_volume_shadow || !dev) return;
  if (RQ_SceneMeshEntry::ShadowPass(*entry) != 0) {
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  } else {
    dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  G_StateBlocksTouched();
}

bool RQ_IsCulled(const D3DXVECTOR3& m, const D3DXVECTOR3& M) {
  unsigned all = 0x3F;
  for (int c = 0; c < 8; ++c) {
    const D3DXVECTOR4 corner((c & 1) ? M.x : m.x, (c & 2) ? M.y : m.y, (c & 4) ? M.z : m.z, 1.0f);
    D3DXVECTOR4 t;
    D3DXVec4Transform(&t, &corner, &g_renderer.view_proj);
    unsigned code = 0;
    if (t.x < -t.w) code |= 1;
    else if (t.x > t.w) code |= 2;
    if (t.y < -t.w) code |= 4;
    else if (t.y > t.w) code |= 8;
    if (t.z < -t.w) code |= 16;
    else if (t.z > t.w) code |= 32;
    all &= code;
  }
  return all != 0;
}

namespace {

// The normalised eye direction times the length of a position.
void TowardsEye(float* x, float* y, float* z) {
  D3DXVECTOR3 pos(*x, *y, *z);
  const float len = D3DXVec3Length(&pos);
  D3DXVECTOR3 dir;
  D3DXVec3Normalize(&dir, g_renderer.eye);
  *x = dir.x * len;
  *y = dir.y * len;
  *z = dir.z * len;
}

void CopyColor(float* out, const D3DCOLORVALUE& c, float rgbScale) {
  out[0] = c.r * rgbScale;
  out[1] = c.g * rgbScale;
  out[2] = c.b * rgbScale;
  out[3] = c.a;
}

}  // namespace

void RQ_ProcessLight(const D3DLIGHT9* light) {
  G_target_ctx_s* ctx = g_renderer.ctx;
  if (!ctx || !light) return;
  const int n = ctx->light_count;
  if (n < 0 || n >= RQ_LIGHTS_MAX) return;
  const bool cameraLight = g_renderer.camera_light == n + 1 && g_renderer.eye;
  if (!ctx->shader_light_only) {
    D3DLIGHT9 copy = *light;
    if (cameraLight) TowardsEye(&copy.Position.x, &copy.Position.y, &copy.Position.z);
    g_renderer.lights[n] = copy;
    if (IDirect3DDevice9* dev = Device()) {
      dev->SetLight(DWORD(n), &g_renderer.lights[n]);
      dev->LightEnable(DWORD(n), TRUE);
    }
  }
  if (n == ctx->active_light) ctx->active_light_kept.Set(light);
  G_shader_light_s& s = ctx->shader_lights[n];
  const float scale = ctx->only_ambient ? 0.2315f : 1.0f;
  CopyColor(s.diffuse, light->Diffuse, scale);
  CopyColor(s.specular, light->Specular, scale);
  CopyColor(s.ambient, light->Ambient, 1.0f);
  s.position[0] = light->Position.x;
  s.position[1] = light->Position.y;
  s.position[2] = light->Position.z;
  s.position[3] = 1.0f;
  s.attenuation0 = light->Attenuation0;
  s.attenuation1 = light->Attenuation1;
  s.attenuation2 = light->Attenuation2;
  s.range = light->Range;
  if (cameraLight) {
    s.attenuation1 *= 1.09f;
    TowardsEye(&s.position[0], &s.position[1], &s.position[2]);
  }
  ctx->light_count = n + 1;
}

// ---- the kinds' executors ---------------------------------------------------------------------------

namespace {

bool HdrOn() { return g_hdw_caps.hdr_apply != 0 && g_hdw_caps.hdr_support != 0; }

// What a visible entry is drawn with.
const D3DXMATRIX* WorldOf(const RQ_entry_s& entry) { return entry.world ? entry.world : &Identity(); }

}  // namespace

bool RQ_ProcessNothing(RQ_entry_s*, int) { return false; }

bool RQ_ProcessRenderState(RQ_entry_s* entry, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  dev->SetRenderState(D3DRENDERSTATETYPE(RQ_RenderStateEntry::State(*entry)), RQ_RenderStateEntry::Value(*entry));
  return true;
}

bool RQ_ProcessStateBlock(RQ_entry_s* entry, int) {
  IDirect3DStateBlock9** slot = RQ_StateBlockEntry::Slot(*entry);
  if (slot && *slot)
    (*slot)->Apply();
  else
    S_ConsolePrintfE(" RenderLayer RQT_state_block_res\n");
  return true;
}

bool RQ_ProcessTexturesNull(RQ_entry_s*, int) {
  g_stateblocks.Apply(SB_null_texture);
  return false;  // through the preset cache only: nothing else touched the device
}

bool RQ_ProcessMaterial(RQ_entry_s* entry, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  if (const D3DMATERIAL9* material = RQ_MaterialEntry::Material(*entry)) dev->SetMaterial(material);
  return true;
}

bool RQ_ProcessLightsClear(RQ_entry_s*, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  if (G_target_ctx_s* ctx = g_renderer.ctx) {
    ctx->light_count = 0;
    ctx->active_light_kept.Reset();
  }
  g_stateblocks.Apply(SB_all_lights_off);
  for (DWORD i = 0; i < 8; ++i) dev->LightEnable(i, FALSE);
  return true;
}

bool RQ_ProcessLightEntry(RQ_entry_s* entry, int) {
  RQ_ProcessLight(RQ_LightEntry::Light(*entry));
  return true;
}

bool RQ_ProcessSceneBegin(RQ_entry_s* entry, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  if (RQ_SceneStepEntry::Hdr(*entry) != 0 && HdrOn())
    HDRScene::QueueSceneBegin(dev);
  else
    dev->BeginScene();
  return true;
}

bool RQ_ProcessSceneEnd(RQ_entry_s* entry, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  if (RQ_SceneStepEntry::Hdr(*entry) != 0 && HdrOn())
    HDRScene::QueueSceneEnd(dev);
  else
    dev->EndScene();
  return true;
}

bool RQ_ProcessViewport(RQ_entry_s* entry, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  const D3DVIEWPORT9 vp = RQ_ViewportEntry::Viewport(*entry);
  dev->SetViewport(&vp);
  g_renderer.viewport = vp;
  return true;
}

bool RQ_ProcessFog(RQ_entry_s* entry, int) {
  const RQ_fog_s f = RQ_FogEntry::Fog(*entry);
  G_SetFog(f.enable, f.table, f.colour, f.mode, f.range, f.start, f.end, f.density);
  return true;
}

bool RQ_ProcessHdrToSurf(RQ_entry_s*, int) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return false;
  if (HdrOn()) HDRScene::ComposeFinalImage(dev);
  return true;
}

bool RQ_ProcessScene(RQ_entry_s* entry, int firstUse) {
  CScene** slot = RQ_SceneEntry::Slot(*entry);
  CScene* scene = slot ? *slot : nullptr;
  if (!scene) return false;
  if (firstUse) scene->AddTime(g_frame_time);
  scene->Render();
  return true;
}

bool RQ_ProcessSceneGroup(RQ_entry_s* entry, int firstUse) {
  CSceneGroup** slot = RQ_SceneGroupEntry::Slot(*entry);
  CSceneGroup* group = slot ? *slot : nullptr;
  if (!group) {
    S_ConsoleLocation(kLineNoGroup, "RQ_ProcessVisible", kFile);
    S_ConsolePrintfE("Scene group NULL POINTER!!!!\n");
    return false;
  }
  if (firstUse) group->AddTime(g_frame_time);
  group->Render();
  return true;
}

bool RQ_ProcessWrite(RQ_entry_s* entry, int) {
  CMeshFont** slot = RQ_WriteEntry::Font(*entry);
  CMeshFont* font = slot ? *slot : nullptr;
  if (!font) return false;
  D3DXMATRIX copy = *WorldOf(*entry);
  font->Render(&copy, RQ_WriteEntry::Scale(*entry), entry->material, RQ_WriteEntry::Alignment(*entry),
               RQ_WriteEntry::Text(*entry));
  return true;
}

bool RQ_ProcessSprite(RQ_entry_s* entry, int) {
  G_CPrim2dPlane* plane = RQ_PlaneEntry::Plane(*entry);
  if (!plane) return false;
  if (entry->material) entry->material->Apply();
  plane->Render(WorldOf(*entry));
  return true;
}

bool RQ_ProcessParticle(RQ_entry_s* entry, int) {
  if (entry->material) entry->material->Apply();
  D3DXMATRIX copy = *WorldOf(*entry);
  const int32_t system = RQ_ParticleEntry::System(*entry);
  if (system >= 0) g_particleManager.Render(system, &copy);
  return true;
}

// ---- the run and the walk --------------------------------------------------------------------------

namespace {

// The line after "RenderVisible not found" for a helper queued behind a visible entry says what to
// do, once per kind of entry: the skip itself is reported every frame.
void HelperAfterVisibleHint(const RQ_kind_s& kind) {
  if (!kind.name || !S_ConsoleFirstTime(std::string("helper after visible\n") + kind.name)) return;
  S_ConsolePrintfE(
      "a %s entry queued after a visible entry of its layer is skipped: queue it before the layer's first "
      "visible entry (scene, mesh, text, sprite, particles), or in a layer drawn before or after this one\n",
      kind.name);
}

}  // namespace

void RQ_ProcessHelpers(RQ_entry_s* entry) {
  if (!Device()) return;
  const RQ_kind_s* kind = RQ_KindOf(entry->type);
  if (!kind || kind->side == RQ_side::visible) {
    S_ConsolePrintfE("RQ - ProcessHelpers not found:%d\n", entry->type);
    return;
  }
  if (kind->execute(entry, 0)) G_StateBlocksTouched();
}

void RQ_ProcessVisible(RQ_entry_s* entry, int firstUse) {
  const RQ_kind_s* kind = RQ_KindOf(entry->type);
  if (kind && kind->side != RQ_side::helper && kind->execute) {
    if (kind->execute(entry, firstUse)) G_StateBlocksTouched();
    return;
  }
  S_ConsolePrintfE("RenderVisible not found:%d\n", entry->type);
  if (kind && kind->side == RQ_side::helper) HelperAfterVisibleHint(*kind);
}

int RenderMeshGroup(RQ_entry_s* entry, RQ_mesh_run_s* run) {
  if (entry->type != RQT_scene_mesh) {
    if (run->applied.effect) S_ConsolePrintfE("RenderMeshGroup type%d\n", entry->type);
    return -1;
  }
  if (entry->bounding && RQ_IsCulled(entry->bounding->vBBoxMin, entry->bounding->vBBoxMax)) return 0;
  CScene** slot = RQ_SceneMeshEntry::Slot(*entry);
  CScene* scene = slot ? *slot : nullptr;
  if (!scene) return 0;
  // The slot may hold a scene other than the one the entry was made for (reloaded, reset): an index it
  // does not have is skipped.
  const int meshIdx = RQ_SceneMeshEntry::MeshIndex(*entry);
  if (meshIdx < 0 || meshIdx >= scene->MeshCount()) return 0;
  G_target_ctx_s* ctx = g_renderer.ctx;
  CMeshMaterial* material = ctx && ctx->materialEx ? ctx->materialEx : entry->material;
  if (!scene->meshes[meshIdx]->PrepareSubset(0, nullptr, material, entry->obj_data, ctx, 0, &run->prepared)) return 0;
  const D3DXMATRIX* world = entry->world ? entry->world : &Identity();
  CSceneMesh::SetSubsetState(&run->applied, &run->prepared, world);
  run->applied = run->prepared;
  if (ID3DXMesh* mesh = run->applied.mesh) mesh->DrawSubset(0);
  return 1;
}

void RQ_EndMeshRun(RQ_mesh_run_s* run) {
  if (ID3DXEffect* effect = run->applied.effect) {
    effect->EndPass();
    effect->End();
  }
  G_StateBlocksTouched();
}

// ---- the layer -------------------------------------------------------------------------------------

namespace {

// In the ambient and shadow passes colour writes stay off while alpha blending is on.
bool MaskColorWrites(IDirect3DDevice9* dev) {
  DWORD blend = 0;
  if (FAILED(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend)) || blend == 0) return false;
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  G_StateBlocksTouched();
  return true;
}

}  // namespace

int32_t G_CRenderLayer::Render(int locked, int reverse, int firstUse) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return 0;
  dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  G_StateBlocksTouched();
  G_target_ctx_s* ctx = g_renderer.ctx;
  if (!ctx) return 0;
  Sort();

  const bool passMode = ctx->only_ambient || ctx->use_shadow_mesh || ctx->render_with_volume_shadow;
  const bool shadowFlagOnly = ctx->only_ambient || ctx->use_shadow_mesh;
  bool restoreColorWrites = false;
  if (passMode) {
    if (locked == 1 && !ctx->only_ambient && ctx->materialEx && ctx->materialEx->effect)
      ctx->materialEx->effect->SetTechnique();
    if (ctx->render_with_volume_shadow) {
      dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
      dev->SetRenderState(D3DRS_STENCILREF, 1);
      dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
      dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
      dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
  }

  // Helper run: the leading helpers in queue order.
  int first = 0;
  while (first < entries.Count() && RQ_RunsWithHelpers(entries[first].type)) {
    RQ_ProcessHelpers(&entries[first]);
    ++first;
  }

  if (passMode) {
    if (ctx->render_with_volume_shadow) {
      dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
      G_StateBlocksTouched();
    }
    if (shadowFlagOnly && MaskColorWrites(dev)) restoreColorWrites = true;
  }

  // Visible walk. The entries are addressed by index and the count is read at every step, so nothing
  // a visible entry does to the queue can make the walk leave it.
  const int step = reverse ? -1 : 1;
  int i = reverse ? entries.Count() - 1 : first;
  auto inside = [&](int k) { return k >= first && k < entries.Count(); };
  while (inside(i)) {
    if (entries[i].type == RQT_scene_mesh) {
      RQ_mesh_run_s run{};
      if (passMode) RQ_SetShadowVolumeStates(&entries[i]);
      while (inside(i)) {
        RQ_entry_s* e = &entries[i];
        if (passMode && shadowFlagOnly && RQ_SceneMeshEntry::ShadowPass(*e) == 0) {
          i += step;
          continue;
        }
        if (RenderMeshGroup(e, &run) == -1) break;
        i += step;
      }
      RQ_EndMeshRun(&run);
      continue;  // the entry that ended the run, if any, is drawn next
    }
    RQ_ProcessVisible(&entries[i], firstUse);
    if (passMode && shadowFlagOnly && MaskColorWrites(dev)) restoreColorWrites = true;
    i += step;
  }

  if (restoreColorWrites) {
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
    G_StateBlocksTouched();
  }
  return 0;
}
