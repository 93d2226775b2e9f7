#include "gfx/g_textureTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/journal.h"
#include "platform/win32/com_ref.h"
#include "platform/wformat.h"

namespace {
constexpr const char* kFileRes = ".\\g_texturRES";
constexpr int kLineResNotFound = 406;
constexpr int kLineResFake = 396;
constexpr int kLineResLoad = 215;

// Texture objects of deleted records: empty, and never freed while the program runs, because
// materials, bump maps and particle systems may still hold them (built on first use, never
// destroyed; one small object per deleted record).
TCArray<G_CTexture*>& Retired() {
  static auto* kept = new TCArray<G_CTexture*>();
  return *kept;
}
}  // namespace

SYS_CResourceTexture& G_TextureTable() {
  static SYS_CResourceTexture* t = new SYS_CResourceTexture;
  return *t;
}

SYS_CResourceTexture::~SYS_CResourceTexture() {
  for (int i = 0; i < m_map.m_index1.Count(); ++i) {
    CResTexture* r = m_map.m_index1[i].value ? *m_map.m_index1[i].value : nullptr;
    if (r) Dispose(r);
  }
}

void SYS_CResourceTexture::Dispose(CResTexture* r) {
  if (r->obj) {
    r->obj->Empty();
    Retired().Add(r->obj);
  }
  delete r;
}

uint32_t SYS_CResourceTexture::Add(const char* name, const WCHAR* file, const CResTexture* tmpl,
                                   IDirect3DTexture9** source) {
  if (!name || !name[0] || m_map.GetK2(name)) return 0;
  auto* r = new CResTexture();
  if (tmpl) {
    r->fake = tmpl->fake;
    r->fake_name = tmpl->fake_name;
    r->obj = tmpl->obj;
    r->params = tmpl->params;
  }
  r->source = source;
  // The current directory record has no closing separator: one is put in, or the folder's last name
  // would run into the file's base name. Without a file the path stays empty (an empty texture).
  if (file && file[0]) {
    const WCHAR* dir = SYS_GetCurrentDir();
    const int n = dir ? int(std::char_traits<WCHAR>::length(dir)) : 0;
    const bool sep = n > 0 && dir[n - 1] != u'\\' && dir[n - 1] != u'/';
    WFormat(r->path, 260, sep ? u"%s\\%s" : u"%s%s", dir, file);
  }
  r->group = g_res_window.first;
  r->id = ++g_res_id_serial;
  r->name = TCString(name);
  if (!m_map.Insert(r->id, r->name, r)) {
    delete r;  // the template's object stays the caller's
    return 0;
  }
  m_groups.Add(r);
  if (r->fake) m_fakes.push_back(r);
  if (r->fake) S_ConsolePrintfE("!!!!!!!ID%d jest fake %s w %s \n", int(r->id), r->fake_name.c_str(), name);
  return r->id;
}

CResTexture* SYS_CResourceTexture::Find(const char* name, bool report) {
  CResTexture* r = nullptr;
  if (name && name[0]) {
    CResTexture** p = m_map.GetK2(TCString(name));
    r = p ? *p : nullptr;
    if (r && r->fake) r = r->fake_target;
  }
  if (!r && report) S_ConsolePrintfE(":Can't find resource texture! [name:%s]\n", name ? name : "");
  return r;
}

G_CTexture* SYS_CResourceTexture::GetObj(const char* name, bool report) {
  CResTexture** p = name && name[0] ? m_map.GetK2(TCString(name)) : nullptr;
  if (!p) {
    if (report) {
      S_ConsoleLocation(kLineResNotFound, "SYS_CResourceTexture::GetObj", kFileRes);
      S_ConsolePrintfE("res::GetObj(%s)\n", name ? name : "");
    }
    return nullptr;
  }
  CResTexture* r = *p;
  // A fake is followed to its target and, when that is a fake too, once more.
  for (int hop = 0; hop < 2 && r && r->fake; ++hop) r = r->fake_target;
  if (!r || r->fake) {
    if (report) {
      S_ConsoleLocation(kLineResFake, "SYS_CResourceTexture::GetObj", kFileRes);
      S_ConsolePrintfE("res::GetObj(%s) fake not assigned\n", name);
    }
    return nullptr;
  }
  return r->obj;
}

int SYS_CResourceTexture::LoadDeviceObjects(const res_select_s* selection) {
  const res_select_s sel = selection ? *selection : RES_Selection();
  RES_LoadWalkScope walk;
  int result = 0;
  // By id, looking each record up again: the loader ticks the loading screen, whose script may
  // delete records (this one too), declare new ones or load others.
  uint32_t after = 0;
  for (std::vector<uint32_t> ids; !(ids = RES_IdsAfter(m_map, after)).empty();) {
    after = ids.back();
    int place = 0;
    for (const uint32_t id : ids) {
      CResTexture** p = RES_WalkFind(m_map, id, &place);
      CResTexture* r = p ? *p : nullptr;
      if (!r || !sel.Load(r->group) || r->loaded || r->fake || r->building) continue;
      if (!r->obj) r->obj = new G_CTexture();
      // The source (a bump map's diffuse texture) is held for the load: the loader's tick may delete
      // the record it belongs to before the normal map is made from it.
      ComRef<IDirect3DTexture9> source = ComRef<IDirect3DTexture9>::Share(r->source ? *r->source : nullptr);
      ++r->building;
      const HRESULT hr = r->obj->InitDeviceObjects(r->path, &r->params, source.get());
      --r->building;
      source.Reset();
      if (r->doomed) {
        // Deleted while it loaded: it has left the indices already.
        Dispose(r);
        continue;
      }
      if (hr != 0) {
        S_ConsoleLocation(kLineResLoad, "SYS_CResourceTexture::LoadDeviceObjects", kFileRes);
        S_ConsolePrintfE(u"res can't load texture %s\n", r->path);
        result = 1;
        // The object stays with its frame groups: materials and particle systems hold it, and the
        // next load of the group tries the file again.
        continue;
      }
      r->loaded = 1;
    }
  }
  for (int i = 0; i < m_map.m_index1.Count(); ++i) {
    CResTexture* r = *m_map.m_index1[i].value;
    if (!r->fake || r->loaded || r->fake_name.IsEmpty()) continue;
    // The first other record in id order whose name matches, loaded or not.
    CResTexture* best = nullptr;
    const auto& names = m_map.Index2();
    for (int k = 0; k < names.Count(); ++k) {
      CResTexture* o = *names[k].value;
      if (o != r && names[k].key.Compare(r->fake_name) == 0 && (!best || o->id < best->id)) best = o;
    }
    if (best) {
      r->fake_target = best;
      r->loaded = 1;
    }
  }
  return result;
}

int SYS_CResourceTexture::ReleaseDeviceObjects(bool deleteRecords) {
  // The window's records in id order; those deleted leave the indices together after the walk.
  std::vector<CResTexture*> doomed;
  for (CResTexture* r : m_groups.InReleaseWindow()) {
    // A record a load walk is creating keeps its object until the walk returns.
    if (r->obj && !r->building) r->obj->ReleaseTexture();
    r->loaded = 0;
    if (deleteRecords) doomed.push_back(r);
  }
  if (doomed.empty()) return 0;
  RES_RemoveRecords(m_map, doomed);
  m_groups.Remove(doomed);
  // A fake whose target went stands for nothing until a load finds it another.
  std::vector<CResTexture*> gone = doomed;
  std::sort(gone.begin(), gone.end());
  const auto isGone = [&gone](const CResTexture* r) { return std::binary_search(gone.begin(), gone.end(), r); };
  std::erase_if(m_fakes, isGone);
  for (CResTexture* o : m_fakes) {
    if (o->fake_target && isGone(o->fake_target)) {
      o->fake_target = nullptr;
      o->loaded = 0;
    }
  }
  for (CResTexture* r : doomed) {
    if (r->building) r->doomed = 1;  // the walk frees it when the creation returns
    else Dispose(r);
  }
  return 0;
}

bool SYS_CResourceTexture::HoldsDeviceTexture(const void* p) const {
  for (int i = 0; i < m_map.m_index1.Count(); ++i) {
    const CResTexture* r = *m_map.m_index1[i].value;
    if (r->obj && r->obj->texture && static_cast<const void*>(r->obj->texture) == p) return true;
  }
  return false;
}

int SYS_CResourceTexture::DeleteAll() {
  plat::Journal("tex:DeleteAll");
  RES_AllGroups all;
  return ReleaseDeviceObjects(true);
}
