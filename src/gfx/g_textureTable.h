// The texture table SYS_CResourceTexture with its records (CResTexture): textures declared by name
// and loaded, released and deleted by load group.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "gfx/g_loadWindow.h"
#include "gfx/g_texture.h"

constexpr int32_t RES_texture = 2;

// A texture record: the resource record head, then the texture's own fields.
//
// The texture object is the record's object slot: materials, bump maps, particle templates and
// running particle systems keep its address beyond the call that looked it up. Deleting the record
// empties the object (no device texture, no frame groups) and keeps it for the rest of the run, so
// whatever still holds it draws "no texture" instead of reading freed memory.
struct CResTexture : res_head_s {
  CResTexture() { kind = RES_texture; }
  CResTexture* fake_target = nullptr;
  TCString name;               // its key in the name index, kept with it for its removal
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
  RES_GroupIndex<CResTexture> m_groups;
  // The records that stand for another (their fake byte is set when they are declared): a deletion
  // takes its records away from these alone.
  std::vector<CResTexture*> m_fakes;
};

// The process-wide table (built on first use, never destroyed).
SYS_CResourceTexture& G_TextureTable();
