#include "app/resources/res_mngr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/dsound/dsound.h"
#include "base/engine_host.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_primParticles.h"
#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_scene.h"
#include "platform/journal.h"
#include "sound/snd_main.h"
#include "app/resources/res_payload.h"
#include "app/resources/res_scriptCalls.h"
#include "platform/text.h"
#include "platform/win32/com_ref.h"
#include "platform/wformat.h"

namespace {

constexpr const char* kFile = ".\\res_mngr";
constexpr int kLineFontInit = 377;
constexpr int kLineFontScene = 390;
constexpr int kLineTexture = 402;
constexpr int kLineStateBlock = 340;
constexpr const char* kLoadFunc = "SYS_CResource::LoadDeviceObjects";

// Object slots are handed out once per record and never freed: render-queue entries and game
// objects may still hold one after its record is gone (built on first use, never destroyed).
std::deque<res_slots_s>& SlotStore() {
  static auto* store = new std::deque<res_slots_s>();
  return *store;
}

int StrLenW(const WCHAR* s) {
  int n = 0;
  while (s && s[n]) ++n;
  return n;
}

// The record path of sounds, meshes and effects: the current directory, a separator when the
// directory has none at its end, and the declared file; a path that does not fit is cut and logged.
void DirPath(WCHAR (&out)[260], const WCHAR* file) {
  out[0] = 0;
  if (!file || !file[0]) return;
  const WCHAR* dir = SYS_GetCurrentDir();
  const int n = StrLenW(dir);
  const bool sep = n > 0 && dir[n - 1] != u'\\' && dir[n - 1] != u'/';
  const int need = n + (sep ? 1 : 0) + StrLenW(file);
  WFormat(out, 260, sep ? u"%s\\%s" : u"%s%s", dir ? dir : u"", file);
  if (need > 259) S_ConsolePrintfE(u"resource path too long, cut: %s\n", out);
}

void PlainPath(WCHAR (&out)[260], const WCHAR* file) {
  out[0] = 0;
  if (!file) return;
  WFormat(out, 260, u"%s", file);
  if (StrLenW(file) > 259) S_ConsolePrintfE(u"resource path too long, cut: %s\n", out);
}

// The state-block slot holds its reference as a plain pointer: queue entries and materials keep the
// slot's address (IDirect3DStateBlock9**), and tests put stand-in blocks of their own into it. Its
// reference is given up here only, the slot reading empty before the block's release runs.
void DropStateBlock(res_slots_s* o) {
  if (IDirect3DStateBlock9* sb = std::exchange(o->state_block, nullptr)) sb->Release();
}

std::string Ansi(const WCHAR* s) { return plat::Utf16ToUtf8(s ? std::u16string_view(s) : std::u16string_view()); }

// One piece of the listing, cut at 1024 bytes.
void Append(TCString& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(TCString& text, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  text += buf;
}

}  // namespace

SYS_CResource& G_ResourceTable() {
  static SYS_CResource* t = new SYS_CResource;
  return *t;
}

SYS_CResource::~SYS_CResource() {
  RES_AllGroups all;
  ReleaseDeviceObjects(true);
}

// ---- declarations --------------------------------------------------------------------------------

CRes* SYS_CResource::NewRecord(int32_t kind, const char* name) {
  if (!name || !name[0] || Find(name)) return nullptr;
  auto* r = new CRes();
  r->kind = kind;
  r->group = g_res_window.first;
  SlotStore().emplace_back();
  r->obj = &SlotStore().back();
  return r;
}

uint32_t SYS_CResource::Insert(CRes* r, const char* name) {
  r->id = ++g_res_id_serial;
  r->name = TCString(name);
  if (!m_map.Insert(r->id, r->name, r, 16)) {
    FreeRecord(r, false);
    return 0;
  }
  m_groups.Add(r);
  if (r->kind == RES_scene_group) ++m_sceneGroups;
  return r->id;
}

uint32_t SYS_CResource::AddSound(const char* flagWords, const char* name, const WCHAR* file, int buffers,
                                 float minDistance, float maxDistance) {
  if (name && std::strlen(name) > size_t(SND_MAX_NAME_LENGTH)) {
    // The sound device and its notes hold no longer name: such a sample could never be found again.
    S_ConsolePrintfE("sound resource name of %zu characters refused (at most %d): %.32s...\n", std::strlen(name),
                     SND_MAX_NAME_LENGTH, name);
    return 0;
  }
  CRes* r = NewRecord(RES_sound, name);
  if (!r) return 0;
  DirPath(r->path, file);
  r->buffers = buffers;
  r->min_distance = minDistance;
  r->max_distance = maxDistance;
  const char* w = flagWords ? flagWords : "";
  auto has = [w](const char* word) { return std::strstr(w, word) != nullptr; };
  if (has("use3d")) {
    r->buffer_flags |= DSBCAPS_CTRL3D;
    r->use3d = 1;
  }
  if (has("cfreq")) r->buffer_flags |= DSBCAPS_CTRLFREQUENCY;
  if (has("cpan")) r->buffer_flags |= DSBCAPS_CTRLPAN;
  if (has("cvol")) r->buffer_flags |= DSBCAPS_CTRLVOLUME;
  if (has("buff_alloc_soft")) r->buffer_flags |= DSBCAPS_LOCSOFTWARE;
  if (has("buff_alloc_hdw")) r->buffer_flags |= DSBCAPS_LOCHARDWARE;
  if (has("stream")) r->stream = 1;
  if (has("music")) r->music = 1;
  if (has("virt_null")) r->virtualisation = 0;
  if (has("virt_no")) r->virtualisation = 1;
  if (has("virt_easy")) r->virtualisation = 2;
  if (has("virt_full")) r->virtualisation = 3;
  return Insert(r, name);
}

uint32_t SYS_CResource::AddFont(const char* alphabet, const char* name, const WCHAR* sceneName, float spaceWidth,
                                float letterSpacing) {
  CRes* r = NewRecord(RES_font, name);
  if (!r) return 0;
  PlainPath(r->path, sceneName);
  r->space_width = spaceWidth;
  r->letter_spacing = letterSpacing;
  // At most 255 characters: a longer script text is cut, never copied past the field.
  std::snprintf(r->alphabet, sizeof r->alphabet, "%s", alphabet ? alphabet : "");
  return Insert(r, name);
}

uint32_t SYS_CResource::AddMesh(const char* name, const WCHAR* file, float time) {
  CRes* r = NewRecord(RES_mesh, name);
  if (!r) return 0;
  DirPath(r->path, file);
  r->time = time;
  return Insert(r, name);
}

uint32_t SYS_CResource::AddStateBlock(const char* name, const char* functionName) {
  CRes* r = NewRecord(RES_state_block, name);
  if (!r) return 0;
  r->function_name = TCString(functionName ? functionName : "");
  return Insert(r, name);
}

uint32_t SYS_CResource::AddEffect(const char* name, const WCHAR* file) {
  CRes* r = NewRecord(RES_effect, name);
  if (!r) return 0;
  DirPath(r->path, file);
  return Insert(r, name);
}

uint32_t SYS_CResource::AddScene(const char* name, const WCHAR* file, uint32_t sceneFlags) {
  CRes* r = NewRecord(RES_scene, name);
  if (!r) return 0;
  PlainPath(r->path, file);
  r->scene_flags = sceneFlags;
  return Insert(r, name);
}

uint32_t SYS_CResource::AddSceneGroup(const char* name, const char* sceneName, const char* selection) {
  res_head_s* scene = FindResourceByName(sceneName);
  if (!scene) return 0;
  CRes* r = NewRecord(RES_scene_group, name);
  if (!r) return 0;
  r->loaded = 1;
  r->scene_name = TCString(sceneName);
  CScene* current = scene->kind == RES_scene ? static_cast<CRes*>(scene)->obj->scene : nullptr;
  r->obj->scene_group = RES_NewSceneGroup(name, current, selection ? selection : "");
  return Insert(r, name);
}

const char* SYS_CResource::NameOf(const CRes* r) const { return r && !r->doomed ? r->name.c_str() : ""; }

// ---- lookups -------------------------------------------------------------------------------------

CRes* SYS_CResource::Find(const char* name) {
  if (!name || !name[0]) return nullptr;
  CRes** p = m_map.GetK2(name);
  return p ? *p : nullptr;
}

CRes* SYS_CResource::FindById(uint32_t id) {
  CRes** p = m_map.GetK1(id);
  return p ? *p : nullptr;
}

res_head_s* FindResourceByName(const char* name) {
  if (CRes* r = G_ResourceTable().Find(name)) return r;
  if (CResTexture* t = G_TextureTable().Find(name, false)) return t;
  S_ConsolePrintfE(":Can't find resource! [name:%s]\n", name ? name : "");
  return nullptr;
}

namespace res {

void* GetObj(const char* name, int32_t kind) {
  res_head_s* h = FindResourceByName(name);
  if (!h) return nullptr;
  if (kind != 0 && kind != h->kind) {
    S_ConsolePrintfE("res::GetObj(%s) different resorce type!!!\n", name);
    return nullptr;
  }
  if (h->kind == RES_texture) return static_cast<CResTexture*>(h)->obj;
  res_slots_s* o = static_cast<CRes*>(h)->obj;
  switch (h->kind) {
    case RES_font: return o->font;
    case RES_state_block: return o->state_block;
    case RES_effect: return &o->effect;
    case RES_scene: return o->scene;
    case RES_scene_group: return o->scene_group;
    default: return nullptr;
  }
}

}  // namespace res

namespace {

// The record of a name in the resource table when it is of `kind`; none (logged as the lookup
// does) otherwise.
CRes* RecordOfKind(const char* name, int32_t kind) {
  res_head_s* h = FindResourceByName(name);
  return h && h->kind == kind ? static_cast<CRes*>(h) : nullptr;
}

}  // namespace

CScene** RES_SceneSlot(const char* name) {
  CRes* r = RecordOfKind(name, RES_scene);
  return r ? &r->obj->scene : nullptr;
}

CSceneGroup** RES_SceneGroupSlot(const char* name) {
  CRes* r = RecordOfKind(name, RES_scene_group);
  return r ? &r->obj->scene_group : nullptr;
}

CMeshFont** RES_FontSlot(const char* name) {
  CRes* r = RecordOfKind(name, RES_font);
  return r ? &r->obj->font : nullptr;
}

int RES_StateBlockSlot(const char* name, IDirect3DStateBlock9*** slot) {
  res_head_s* h = FindResourceByName(name);
  if (!h) return RES_SLOT_NONE;
  if (h->kind != RES_state_block) return RES_SLOT_OTHER;
  if (slot) *slot = &static_cast<CRes*>(h)->obj->state_block;
  return RES_SLOT_OK;
}

IDirect3DBaseTexture9* RES_DeviceTexture(const char* name) {
  if (G_CTexture* t = G_TextureTable().GetObj(name, false)) return t->texture;
  // Names of the resource table are not textures; every other name is unknown.
  S_ConsolePrintfE(":Can't find resource! [name:%s]\n", name ? name : "");
  return nullptr;
}

bool RES_IsTexture(const void* p) { return p && G_TextureTable().HoldsDeviceTexture(p); }

// ---- loading -------------------------------------------------------------------------------------

int SYS_CResource::LoadFont(CRes* r) {
  res_slots_s* o = r->obj;
  if (!o->font) o->font = RES_NewMeshFont();
  const std::string sceneName = Ansi(r->path);
  CRes* scene = Find(sceneName.c_str());
  CScene* s = scene && scene->kind == RES_scene ? scene->obj->scene : nullptr;
  // A scene record whose scene is not built (loss, failed load) has an emptied scene object.
  if (s && scene->loaded) {
    if (RES_MeshFontInit(o->font, s, r->space_width, r->letter_spacing, r->alphabet) == 0) {
      r->loaded = 1;
      return 0;
    }
    S_ConsoleLocation(kLineFontInit, kLoadFunc, kFile);
    S_ConsolePrintfE(u"Res Load  %s\n", r->path);
  } else {
    S_ConsoleLocation(kLineFontScene, kLoadFunc, kFile);
    S_ConsolePrintfE(u"Resorce FONT SCENE NOTFOUND [%s]\n", r->path);
  }
  RES_DeleteMeshFont(o->font);
  o->font = nullptr;
  return 1;
}

// Creates one record's object. 1 when it failed (a skipped record is no failure).
int SYS_CResource::LoadOne(CRes* r, const char* name, bool* fontsPending) {
  res_slots_s* o = r->obj;
  switch (r->kind) {
    case RES_sound: {
      const float on = r->music ? g_hdw_set.music : g_hdw_set.fx;
      const float volume = r->music ? g_hdw_set.music_vol : g_hdw_set.fx_vol;
      if (volume < 1.0f || on == 0.0f) {
        // Not a failure (the player switched the group off), but a game that hears nothing must be
        // able to tell why.
        const char* group = r->music ? "music" : "fx";
        S_ConsolePrintfI("Sound %s not loaded: %s is off in the settings (%s = %g, %s_vol = %g)\n", name, group, group,
                         double(on), group, double(volume));
        return 0;
      }
      int slot = r->sample_slot;
      const int res = g_snd.LoadSample(&slot, name, r->buffers, r->path, r->buffer_flags, r->music != 0,
                                       r->stream != 0, r->min_distance, r->max_distance, r->virtualisation);
      // The slot that holds the sample now, whether this was a first load or a reload.
      r->sample_slot = g_snd.FindSampleExact(name);
      if (res != 0) {
        S_ConsolePrintfE(u"ERROR Loading sound file %s\n", r->path);
        return 1;
      }
      r->loaded = 1;
      return 0;
    }
    case RES_texture:
      S_ConsoleLocation(kLineTexture, kLoadFunc, kFile);
      S_ConsolePrintfE("texture tutaj!!!?\n");
      return 0;
    case RES_font:
      // Fonts build after the rest of the walk (their scenes may come later in id order).
      *fontsPending = true;
      return 0;
    case RES_mesh: return 0;
    case RES_state_block: {
      if (r->function_name.IsEmpty() || !g_d3d_device) return 0;
      g_d3d_device->BeginStateBlock();
      G_SetBestTextureFilter(0);
      RES_ScriptCallStateBlock(r->function_name.c_str());
      ComRef<IDirect3DStateBlock9> sb;
      const HRESULT hr = g_d3d_device->EndStateBlock(sb.Put());
      if (FAILED(hr) || !sb) {
        S_ConsoleLocation(kLineStateBlock, kLoadFunc, kFile);
        S_ConsolePrintfE("res: State block  <%s LINE:%d>\n", kFile, kLineStateBlock);
        return 1;
      }
      o->state_block = sb.Detach();  // the slot's one reference (see DropStateBlock)
      r->loaded = 1;
      return 0;
    }
    case RES_effect: {
      if (g_gfx_detail.quality < 2) {
        // No failure (the setting asks for no effects), but a game whose effects draw nothing must
        // be able to tell why: once per effect, not at every load.
        if (!r->quality_skip_said)
          S_ConsolePrintfI("Effect %s (%s) not loaded: effects need graphics quality 2 or more (the quality is %d)\n",
                           name, Ansi(r->path).c_str(), int(g_gfx_detail.quality));
        r->quality_skip_said = 1;
        return 0;
      }
      if (!g_d3d_device) return 0;
      if (o->effect.CreateEffect(g_d3d_device, r->path) == 0) {
        o->effect.Init(g_d3d_device);
        r->loaded = 1;
        return 0;
      }
      S_ConsolePrintfE(u"ERROR Loading effect file %s\n", r->path);
      G_GfxDetailLowerQualityForRun();
      return 1;
    }
    case RES_scene: {
      bmf_scene_s bmf;
      if (!BmfSceneLoad(bmf, r->path, nullptr)) return 1;
      // The scene is built out of its slot: the loading screen draws frames from inside the build,
      // and the render queue must not meet a half-made scene.
      CScene* scene = o->scene ? o->scene : new CScene;
      o->scene = nullptr;
      uint32_t flags = r->scene_flags;
      if (g_gfx_detail.mesh_detail) flags |= 0x1u;
      else flags &= ~0x1u;
      if (g_gfx_detail.shadow >= 1 && g_gfx_detail.shadow <= 4) flags |= 0x12u;
      else if (g_gfx_detail.shadow == 0) flags &= ~0x12u;
      if (scene->Create(bmf, int(flags))) {
        o->scene = scene;
        r->loaded = 1;
        return 0;
      }
      delete scene;
      return 1;
    }
    case RES_scene_group: r->loaded = 1; return 0;
    default: return 0;
  }
}

void SYS_CResource::FixSceneGroups() {
  // Every load ends here: a table without groups is not walked record by record for nothing.
  if (m_sceneGroups == 0) return;
  for (int i = 0; i < m_map.m_index1.Count(); ++i) {
    CRes* r = At(i);
    if (r->kind != RES_scene_group) continue;
    CRes* scene = Find(r->scene_name.c_str());
    if (!scene) {
      S_ConsolePrintfE("update scene_group ptrs NOT FOUND:%s\n", r->scene_name.c_str());
      // The scene record was deleted: the group must not keep its freed scene.
      RES_SceneGroupSetScene(r->obj->scene_group, nullptr);
      continue;
    }
    if (scene->kind == RES_scene) RES_SceneGroupSetScene(r->obj->scene_group, scene->loaded ? scene->obj->scene : nullptr);
  }
}

int SYS_CResource::LoadDeviceObjects() {
  G_LoadingScreenClear();
  for (T_CMemAlloc* pool : {&MemGeneral(), &MemScript()}) {
    pool->Trim(0, 4096, 524288);
    pool->Trim(4096, 65536, 2097152);
    pool->Trim(65536, 67108864, 4194304);
  }
  // The selection as the load starts: the loading screen's script may move the window meanwhile.
  const res_select_s sel = RES_Selection();
  RES_LoadWalkScope walk;
  int result = G_TextureTable().LoadDeviceObjects(&sel);
  bool fonts = false;
  // By id, looking each record up again after every callback: the loading screen's tick and a state
  // block's recording function run script code that may delete records (the one being created too),
  // declare new ones or start a load of their own.
  uint32_t after = 0;
  for (std::vector<uint32_t> ids; !(ids = RES_IdsAfter(m_map, after)).empty();) {
    after = ids.back();
    int place = 0;
    for (const uint32_t id : ids) {
      CRes** p = RES_WalkFind(m_map, id, &place);
      CRes* r = p ? *p : nullptr;
      if (!r || !sel.Load(r->group) || r->loaded || r->fake || r->building) continue;
      G_LoadingScreenInfo();
      // Looked up again (the loading screen's tick may have changed the table): the place just found
      // first, which its key confirms, so a large table is not searched anew for every record.
      int again = place - 1;
      p = RES_WalkFind(m_map, id, &again);
      r = p ? *p : nullptr;
      if (!r || r->loaded || r->building) continue;
      // The record lives on through the creation (a deleted one is doomed, not freed): so does its name.
      ++r->building;
      const int failed = LoadOne(r, r->name.c_str(), &fonts);
      --r->building;
      if (r->doomed) {
        // Deleted while it was being created: it has left the indices already.
        FreeRecord(r, r->loaded != 0);
        continue;
      }
      if (failed != 0) result = 1;
    }
  }
  if (fonts) {
    for (int i = 0; i < m_map.m_index1.Count(); ++i) {
      CRes* r = At(i);
      if (r->kind != RES_font || !sel.Load(r->group) || r->loaded || r->fake || r->building) continue;
      if (LoadFont(r) != 0) result = 1;
    }
  }
  FixSceneGroups();
  g_snd.RestorePlayPositions();
  return result;
}

// ---- release and deletion ------------------------------------------------------------------------

void SYS_CResource::FreeRecord(CRes* r, bool wasLoaded) {
  (void)wasLoaded;
  res_slots_s* o = r->obj;
  if (o) {
    // A sample stays in its slot across device loss, so it is freed whether or not the record is
    // loaded at this moment.
    if (r->kind == RES_sound && r->sample_slot >= 0) g_snd.FreeSample(r->sample_slot);
    RES_DeleteMeshFont(o->font);
    o->font = nullptr;
    DropStateBlock(o);
    o->effect.Release();
    delete o->scene;
    o->scene = nullptr;
    RES_DeleteSceneGroup(o->scene_group);
    o->scene_group = nullptr;
  }
  delete r;
}

int SYS_CResource::ReleaseDeviceObjects(bool deleteRecords) {
  G_TextureTable().ReleaseDeviceObjects(deleteRecords);
  // One walk in id order over the window's records; the records deleted leave the indices together
  // after it (nothing the walk calls looks the table up), and are freed in that order once the table
  // no longer lists them.
  std::vector<std::pair<CRes*, bool>> freed;  // with whether it was loaded
  std::vector<CRes*> doomed;  // in id order; what leaves the indices
  bool sceneGone = false;  // fonts are built over scenes: only a deleted scene can leave one without
  auto Doom = [this, &doomed, &sceneGone](CRes* r) {
    r->doomed = 1;
    doomed.push_back(r);
    if (r->kind == RES_scene_group) --m_sceneGroups;
    if (r->kind == RES_scene) sceneGone = true;
  };
  for (CRes* r : m_groups.InReleaseWindow()) {
    if (r->building) {
      // A load walk is creating its object: the walk frees the record when the creation returns.
      r->loaded = 0;
      if (deleteRecords) Doom(r);
      continue;
    }
    const bool wasLoaded = r->loaded != 0;
    res_slots_s* o = r->obj;
    if (wasLoaded) {
      switch (r->kind) {
        case RES_state_block:
          DropStateBlock(o);
          break;
        case RES_effect:
          if (deleteRecords) o->effect.Release();
          else o->effect.OnLostDevice();
          break;
        case RES_scene:
          if (o->scene) o->scene->Clear();
          break;
        case RES_texture: S_ConsolePrintfE("texture tutaj!!!?\n"); break;
        default: break;
      }
    }
    r->loaded = 0;
    if (deleteRecords) {
      Doom(r);
      freed.emplace_back(r, wasLoaded);
    }
  }
  if (!doomed.empty()) {
    RES_RemoveRecords(m_map, doomed);
    m_groups.Remove(doomed);
  }
  for (const auto& [r, wasLoaded] : freed) FreeRecord(r, wasLoaded);
  if (!deleteRecords) g_snd.SavePlayPositions();
  else if (sceneGone) DropDeletedScenes();
  else FixSceneGroups();
  return 0;
}

void SYS_CResource::DropDeletedScenes() {
  // Groups and fonts of other load groups may have been built over a scene that is gone now.
  FixSceneGroups();
  for (int i = 0; i < m_map.m_index1.Count(); ++i) {
    CRes* r = At(i);
    if (r->kind != RES_font || !r->obj->font) continue;
    const std::string sceneName = Ansi(r->path);
    CRes* scene = Find(sceneName.c_str());
    if (scene && scene->kind == RES_scene && scene->obj->scene) continue;
    RES_DeleteMeshFont(r->obj->font);
    r->obj->font = nullptr;
    r->loaded = 0;
  }
}

int SYS_CResource::OnLostDevice() {
  g_primSprite.InvalidateDeviceObjects();
  g_primParticles.Release();
  g_stateblocks.InvalidateDeviceObjects();
  RES_AllGroups all;
  ReleaseDeviceObjects(false);
  plat::Journal("res:OnLostDevice");
  return 0;
}

int SYS_CResource::OnResetDevice() {
  g_stateblocks.RestoreDeviceObjects();
  g_primParticles.Create(1024);
  g_primSprite.Create(1, 1);
  RES_AllGroups all;
  // Frames drawn from inside the reset would meet objects that are still being made.
  G_LoadingScreenHold(true);
  LoadDeviceObjects();
  G_LoadingScreenHold(false);
  plat::Journal("res:OnResetDevice");
  return 0;
}

int SYS_CResource::DeleteAll() {
  plat::Journal("res:DeleteAll");
  RES_AllGroups all;
  return ReleaseDeviceObjects(true);
}

// ---- listing -------------------------------------------------------------------------------------

const char* SYS_CResource::DbgFullInfo() {
  m_info.Set("");
  Append(m_info, "SYS_CResource::DbgFullInfo() %d\n", m_map.Count());
  for (int i = 0; i < m_map.m_index1.Count(); ++i) {
    CRes* r = At(i);
    Append(m_info, "%2d:ResId:%4d [%s]", r->group, i + 1, NameOf(r));
    if (!r->loaded) Append(m_info, "!NOT LOADED! ");
    switch (r->kind) {
      case RES_sound:
        Append(m_info, "%s", r->use3d ? "SND 3D:" : "SND 2D:");
        Append(m_info, "PosInHdw:%d NumBuf:%d CreateFlag:0x%x music:%d stream:%d ", r->sample_slot, r->buffers,
               unsigned(r->buffer_flags), r->music, r->stream);
        if (r->use3d) Append(m_info, "dminmax(%.02f,%.02f) ", double(r->min_distance), double(r->max_distance));
        break;
      case RES_texture:
        S_ConsolePrintfE("texture tutaj!!!?\n");
        Append(m_info, "TEXTUR:");
        break;
      case RES_font: Append(m_info, "FONT  :"); break;
      case RES_mesh: Append(m_info, "MESH  :"); break;
      case RES_state_block: Append(m_info, "StateB:"); break;
      default: break;
    }
    Append(m_info, "filename>>%s\n", Ansi(r->path).c_str());
  }
  return m_info.c_str();
}
