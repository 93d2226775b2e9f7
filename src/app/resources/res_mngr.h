// The resource table: every named resource of the game other than textures (sounds, mesh fonts,
// meshes, recorded state blocks, effects, BMF scenes and scene groups). Scripts declare a resource
// once, by name, tagged with the current load group; the objects behind the records are created and
// released a load group at a time, and across device loss. Textures live in the texture table
// (gfx/g_textureTable.h), which shares the id serial and the load-group window with this one.
//
// Render-queue entries and game objects reach a record's object through the address of its object
// slot (CRes::obj). The slots of a record outlive the record: deleting a record empties its slots
// and leaves them in place, so whatever still holds a slot sees "no object" instead of freed memory.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "gfx/g_effect.h"
#include "gfx/g_loadWindow.h"
#include "platform/win32/win_types.h"

class CScene;
class CSceneGroup;
class CMeshFont;
struct IDirect3DStateBlock9;

constexpr int32_t RES_sound = 1;
// RES_texture (2) is the texture table's (gfx/g_textureTable.h).
constexpr int32_t RES_font = 3;
constexpr int32_t RES_mesh = 4;
constexpr int32_t RES_state_block = 5;
constexpr int32_t RES_effect = 6;
constexpr int32_t RES_scene = 7;
constexpr int32_t RES_scene_group = 8;

// Scene creation flags as declared (cleared by "no_hidet", "no_shadow", "no_optimize", "no_bbox").
constexpr uint32_t RES_SCENE_HIDET = 0x1;
constexpr uint32_t RES_SCENE_SHADOW = 0x2;
constexpr uint32_t RES_SCENE_OPTIMIZE = 0x4;
constexpr uint32_t RES_SCENE_BBOX = 0x8;

// The object slots of one record. Never freed while the program runs (see above); every slot is
// empty while the record's object does not exist. They are plain pointers, not owning holders: the
// render queue, materials and tests keep a slot's address as a T** and read it (tests also put
// stand-in state blocks into theirs); the table creates and frees what they hold.
struct res_slots_s {
  CScene* scene = nullptr;            // RES_scene, owned
  CSceneGroup* scene_group = nullptr;  // RES_scene_group, owned
  CMeshFont* font = nullptr;           // RES_font, owned
  IDirect3DStateBlock9* state_block = nullptr;  // RES_state_block, one reference
  CEffect effect;                      // RES_effect
};

// One record: the head shared with texture records, then the payload of every kind.
struct CRes : res_head_s {
  // First, beside the head's load-walk flags at its end: a load over a large table reads them for
  // every record, and each line more is one more wait on memory per record.
  res_slots_s* obj = nullptr;  // the object slots, never null for a record of the table
  TCString name;               // its key in the name index, kept with it so that a load need not look

  void* fake_target = nullptr;  // always none in this table

  // RES_sound
  int32_t buffers = 0;       // "NumBuf"
  int32_t sample_slot = -1;  // "PosInHdw": the sample slot while a sample is held, else -1
  BYTE use3d = 0;
  DWORD buffer_flags = 0;    // "CreateFlag": DirectSound buffer capability bits
  float min_distance = 0.f;
  float max_distance = 0.f;
  BYTE stream = 0;
  BYTE music = 0;
  int32_t virtualisation = 0;  // 0 virt_null, 1 virt_no, 2 virt_easy, 3 virt_full
  // RES_font
  float space_width = 0.f;
  float letter_spacing = 0.f;
  char alphabet[256] = {};
  // RES_mesh
  float time = 0.f;
  // RES_effect: its skip at a quality below the effects' has been logged
  BYTE quality_skip_said = 0;
  // RES_state_block: the script function that records the block (empty: none)
  TCString function_name;
  // RES_scene_group: the scene resource the group selects from
  TCString scene_name;
};

class SYS_CResource {
 public:
  SYS_CResource() = default;
  ~SYS_CResource();
  SYS_CResource(const SYS_CResource&) = delete;
  SYS_CResource& operator=(const SYS_CResource&) = delete;

  // Declarations: the new record's id, 0 when nothing was registered (empty or known name).
  uint32_t AddSound(const char* flagWords, const char* name, const WCHAR* file, int buffers, float minDistance,
                    float maxDistance);
  uint32_t AddFont(const char* alphabet, const char* name, const WCHAR* sceneName, float spaceWidth,
                   float letterSpacing);
  uint32_t AddMesh(const char* name, const WCHAR* file, float time);
  uint32_t AddStateBlock(const char* name, const char* functionName);
  uint32_t AddEffect(const char* name, const WCHAR* file);
  uint32_t AddScene(const char* name, const WCHAR* file, uint32_t sceneFlags);
  uint32_t AddSceneGroup(const char* name, const char* sceneName, const char* selection);

  // This table's record of that name, none when it holds none (nothing logged).
  CRes* Find(const char* name);
  CRes* FindById(uint32_t id);

  // Creates the objects of the window's records (textures first); 1 when any resource of the window
  // failed to load, else 0.
  int LoadDeviceObjects();
  // Releases the objects of the window's records (textures first); with `deleteRecords` the records
  // go too. 0.
  int ReleaseDeviceObjects(bool deleteRecords);
  // The device steps act on every load group, whatever the script's window, which they keep.
  int OnLostDevice();
  int OnResetDevice();
  // Shutdown: every record of every group (textures included) is deleted.
  int DeleteAll();

  // The table listing (valid until the next call).
  const char* DbgFullInfo();
  int Count() const { return m_map.Count(); }

  // Records in the order of the id index (tests and the listing), and a record's name ("" once it
  // has left the table).
  CRes* At(int i) { return *m_map.m_index1[i].value; }
  const char* NameOf(const CRes* r) const;

 private:
  CRes* NewRecord(int32_t kind, const char* name);
  uint32_t Insert(CRes* r, const char* name);
  void FreeRecord(CRes* r, bool wasLoaded);
  void FixSceneGroups();
  void DropDeletedScenes();
  int LoadOne(CRes* r, const char* name, bool* fontsPending);
  int LoadFont(CRes* r);

  TCMapK2<uint32_t, TCString, CRes*> m_map;
  RES_GroupIndex<CRes> m_groups;
  int m_sceneGroups = 0;  // scene-group records in the indices
  TCString m_info;
};

// The process-wide table (built on first use, never destroyed).
SYS_CResource& G_ResourceTable();

// The record of a name: this table first, then the texture table (its records read kind
// RES_texture). An unknown or empty name logs ":Can't find resource! [name:%s]".
res_head_s* FindResourceByName(const char* name);

namespace res {
// The object of a named resource, none when unknown or of another kind than `kind` (0: any kind).
// Texture: the G_CTexture; font: the CMeshFont; state block: the IDirect3DStateBlock9; effect: the
// CEffect; scene: the CScene; scene group: the CSceneGroup; sound and mesh: none.
void* GetObj(const char* name, int32_t kind);
}  // namespace res

// Object slots by name for the render queue: the address of the slot of that kind, none (logged by
// the lookup) for an unknown name or a record of another kind.
CScene** RES_SceneSlot(const char* name);
CSceneGroup** RES_SceneGroupSlot(const char* name);
CMeshFont** RES_FontSlot(const char* name);
// What a state-block lookup found.
constexpr int RES_SLOT_NONE = 0;   // no record of that name
constexpr int RES_SLOT_OK = 1;     // a scripted state-block record; its slot is handed back
constexpr int RES_SLOT_OTHER = 2;  // a record of another kind: it holds no state block
// RES_SLOT_*; *slot is set only for RES_SLOT_OK.
int RES_StateBlockSlot(const char* name, IDirect3DStateBlock9*** slot);
// The device texture of a named texture record; none when unknown or not created.
IDirect3DBaseTexture9* RES_DeviceTexture(const char* name);
// Whether a pointer is the device texture of a texture record.
bool RES_IsTexture(const void* p);
