// The engine's textures: the texture object G_CTexture (a device texture plus groups of frame
// rectangles that particle systems animate through), the loader that finds a texture file by base
// name through the search list and creates it with the size and format policy of the capability
// record and the detail block, the bump-to-normal-map filter, screenshots, and the texture table
// SYS_CResourceTexture with its records (CResTexture), declared by name and loaded, released and
// deleted by load group.
//
// Main thread only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "base/T_array.h"
#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"

// ---- parameters and frame groups -----------------------------------------------------------------

constexpr int32_t TEX_TYPE_DIFFUSE = 0;
constexpr int32_t TEX_TYPE_BUMP = 1;
constexpr int32_t TEX_TYPE_CUBE = 2;

// The texture parameter block of a declaration (24 bytes).
struct tex_params_s {
  uint32_t color_key;   // ARGB passed to D3DX as the colour key; 0 for none
  int32_t type;         // TEX_TYPE_*
  float width;          // size of a texture created empty (no file)
  float height;
  BYTE use_normal_map;  // accepted from scripts; not read by the texture code
  float bumpiness;      // normal-map strength of bump maps; 0 turns the conversion off
};
static_assert(sizeof(tex_params_s) == 24);

// One frame rectangle in the script's texture units.
struct tex_frame_s {
  float w, h, left, top, right, bottom;
};
typedef TCArray<tex_frame_s> tex_frame_group_t;

// The HRESULT of a texture that could not be created (the framework's media-not-found code).
constexpr HRESULT TEX_E_MEDIANOTFOUND = HRESULT(0x80040903);
// The result of a name that no item of the search list holds.
constexpr HRESULT TEX_E_NOTFOUND = 1;
// Longest base name (file name without folder and extension) the loader takes.
constexpr int TEX_BASENAME_MAX = 251;
// The largest picture file the loader reads: 512 MiB, room for an 8192 x 8192 32-bit picture with
// all its smaller levels. A larger file is refused, by its size, before any of it is read.
constexpr uint64_t TEX_FILE_MAX_BYTES = uint64_t(512) << 20;

class G_CTexture {
 public:
  G_CTexture() = default;
  ~G_CTexture();
  G_CTexture(const G_CTexture&) = delete;
  G_CTexture& operator=(const G_CTexture&) = delete;

  // Loads the file (path) or, without one, creates an empty texture of the block's size reduced by
  // the detail block's size change. 0 on success; TEX_E_MEDIANOTFOUND when the file gives nothing.
  HRESULT InitDeviceObjects(const WCHAR* path, const tex_params_s* params, IDirect3DTexture9* source);
  // Releases the device texture; frame groups stay. 0.
  int ReleaseTexture();
  // Releases the device texture and frees every frame group: what is left draws as "no texture".
  void Empty();
  // Appends a frame group with room for n rectangles and makes it current.
  void AddGroup(int n);
  void AddFrameWHXY(float w, float h, float x, float y);
  void AddFrameXYXY(float x1, float y1, float x2, float y2);

  tex_frame_group_t* current = nullptr;        // the group AddGroup made last
  IDirect3DTexture9* texture = nullptr;        // the device texture, none until loaded
  TCArray<tex_frame_group_t*> groups;          // owned
};

// Finds `file` by its base name with the extensions ".dds", ".bmp", ".tga", ".jpg", ".png" (in that
// order) and creates it; bump maps (type 1, bumpiness not 0) become normal maps, of the file or,
// when no file is found, of `source`. 0 on success, else the failure code of the last attempt.
HRESULT G_LoadTexture(const WCHAR* file, IDirect3DTexture9** out, const tex_params_s* params,
                      IDirect3DTexture9* source);
HRESULT G_LoadTextureSimple(const WCHAR* file, IDirect3DTexture9** out);
// The normal map of a texture: a new managed A8R8G8B8 texture with a full chain, none on failure.
IDirect3DTexture9* G_MakeNormalMap(IDirect3DTexture9* texture, float bumpiness);
// Saves back buffer 0 of swap chain 0 in the given image format, written under a temporary beside
// the file and renamed over it once whole; a failure is logged. True.
bool G_SaveScreenShot(const WCHAR* path, D3DXIMAGE_FILEFORMAT format);
// The screenshot folder: the given one, or the folder logs\pics\ of the current directory.
TCStringW G_ScreenShotFolder(const WCHAR* folder);
// The screenshot file name for a folder and a local time: "%s%02d-%02d_%02d-%02d-%02d.bmp" with
// month, day, hour, minute, second, and for the number-th shot of that second (2 and on) "_<number>"
// before ".bmp"; bounded to 260 characters. The one-argument form: the first name of the time now.
TCStringW G_ScreenShotName(const WCHAR* folder, const std::tm& localTime, int number);
TCStringW G_ScreenShotName(const WCHAR* folder);
// Creates the folder when missing, writes the back buffer as a BMP under a temporary of the folder
// and gives it the first name of its second no file has (logged as an information line).
void G_SaveScreenShotTo(const WCHAR* folder);

// ---- the texture table ---------------------------------------------------------------------------

constexpr int32_t RES_texture = 2;

// The load-group window and the id serial, shared with the resource table: loading takes the groups
// first to last inclusive, release and deletion first to last - 1; last == -1 means the group first
// alone. Ids are never reused. The device steps (loss, reset, shutdown) select every group, whatever
// the window, through RES_AllGroups.
struct res_window_s {
  int32_t first;
  int32_t last;
};
extern res_window_s g_res_window;
extern uint32_t g_res_id_serial;
bool RES_InLoadWindow(int32_t group);
bool RES_InReleaseWindow(int32_t group);
// The selection as it stands now. A load walk keeps the one it started with: a callback that moves
// the window (or deletes a group) does not change which records the running walk creates.
struct res_select_s {
  res_window_s window;
  bool all;
  bool Load(int32_t group) const;
};
res_select_s RES_Selection();
// While one lives, both rules select every load group; the script's window is kept and comes back
// when it ends.
class RES_AllGroups {
 public:
  RES_AllGroups();
  ~RES_AllGroups();
  RES_AllGroups(const RES_AllGroups&) = delete;
  RES_AllGroups& operator=(const RES_AllGroups&) = delete;

 private:
  bool m_was;
};

// The head every resource record begins with, texture records and the resource table's alike, so a
// lookup over both tables hands out one type (the kinds are the resource table's RES_*).
struct res_head_s {
  int32_t kind = 0;
  uint32_t id = 0;
  int32_t group = 0;           // load group
  BYTE loaded = 0;
  WCHAR path[260] = {};        // current directory + file, for the loader and the logs
  uint32_t scene_flags = 0;    // scenes only
  BYTE fake = 0;               // stands for the record named fake_name (textures only)
  TCString fake_name;
  // A load walk is creating the record's object. Callbacks run inside the creation (the loading
  // screen's tick, a state block's recording function) may delete the record: it then leaves the
  // table at once but lives on, doomed, until the walk lets go of it and frees it.
  int32_t building = 0;
  BYTE doomed = 0;
};

// The ids of a table's records above `after`, in id order: load walks go by id and look each record
// up again, since the callbacks they run may delete and declare records.
template <class Map>
std::vector<uint32_t> RES_IdsAfter(const Map& map, uint32_t after) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < map.m_index1.Count(); ++i)
    if (map.m_index1[i].key > after) ids.push_back(map.m_index1[i].key);
  // The index is kept in key order (but for a pair just added): sorting is only needed when it is not.
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
}

// The record of an id met in a walk by id, or none. The walk's ids come in index order, so the place
// after the last record found is tried first (checked by its key, so a changed index costs only the
// search). Every record lives in its own block: those a few places on are fetched meanwhile, so that a
// walk over a large table does not wait on each record in turn.
template <class Map>
auto RES_WalkFind(Map& map, uint32_t id, int* place) -> decltype(map.m_index1[0].value) {
  auto& index = map.m_index1;
  const int n = index.Count();
  int i = *place;
  if (i < 0 || i >= n || index[i].key != id) i = map.FindK1(id);
  if (i < 0) return nullptr;
  *place = i + 1;
  constexpr int kAhead = 8;
  if (i + 2 * kAhead < n) __builtin_prefetch(index[i + 2 * kAhead].value);
  if (i + kAhead < n) {
    if (const auto* r = *index[i + kAhead].value) {
      __builtin_prefetch(&r->group);
      __builtin_prefetch(&r->loaded);
      __builtin_prefetch(&r->building);
    }
  }
  return index[i].value;
}

// Marks the span of a load walk: the framework leaves a lost device alone until the walk returns
// (its reset would release and create again, from inside the walk, what the walk is creating), and
// device changes are refused meanwhile. The first frame after the walk resets the device.
class RES_LoadWalkScope {
 public:
  RES_LoadWalkScope();
  ~RES_LoadWalkScope();
  RES_LoadWalkScope(const RES_LoadWalkScope&) = delete;
  RES_LoadWalkScope& operator=(const RES_LoadWalkScope&) = delete;

 private:
  bool m_was;
};

// A texture record: the resource record head, then the texture's own fields.
//
// The texture object is the record's object slot: materials, bump maps, particle templates and
// running particle systems keep its address beyond the call that looked it up. Deleting the record
// empties the object (no device texture, no frame groups) and keeps it for the rest of the run, so
// whatever still holds it draws "no texture" instead of reading freed memory.
struct CResTexture : res_head_s {
  CResTexture() { kind = RES_texture; }
  CResTexture* fake_target = nullptr;
  G_CTexture* obj = nullptr;   // owned; emptied and kept when the record goes
  tex_params_s params{};
  IDirect3DTexture9** source = nullptr;  // bump maps of materials: the slot of the diffuse texture
};

class SYS_CResourceTexture {
 public:
  ~SYS_CResourceTexture();
  // Declares a record from a template (its fake byte, fake name, texture object and parameters are
  // taken over; the object then belongs to the table). The id, or 0 when the name exists (the
  // template's object is then not taken: the caller keeps it).
  uint32_t Add(const char* name, const WCHAR* file, const CResTexture* tmpl, IDirect3DTexture9** source);
  CResTexture* Find(const char* name, bool report);
  G_CTexture* GetObj(const char* name, bool report);
  // 1 when any texture of the window failed to load, else 0. The walk takes the selection as it is
  // when it starts (or the one given).
  int LoadDeviceObjects(const res_select_s* selection = nullptr);
  int ReleaseDeviceObjects(bool deleteRecords);
  int DeleteAll();
  int Count() const { return m_map.Count(); }
  // The name at a position of the name index (the index's order), 0 to Count() - 1.
  const char* NameAt(int i) { return m_map.Index2()[i].key.c_str(); }
  // Whether `p` is the device texture of one of the records.
  bool HoldsDeviceTexture(const void* p) const;

 private:
  // Frees a record that has left the indices; its texture object is emptied and kept.
  static void Dispose(CResTexture* r);

  TCMapK2<uint32_t, TCString, CResTexture*> m_map;
};

// The process-wide table (built on first use, never destroyed).
SYS_CResourceTexture& G_TextureTable();
