/*
 * Reads a tagged binary scene file of little-endian words into a bmf_scene_s. BmfSceneLoadStatus
 * finds the path on disk or in an archive, loads its bytes and hands them to CBmfRead::Read,
 * either directly or after appending them to a caller's stream. Read checks the start tag and
 * header, then passes each top-level tag to Section. Section adds a record to the scene array for
 * that tag and removes it again when its reader (Objects, Materials, Lights, Cams, Raw, Notes)
 * fails. Each reader takes a fixed block and then tag/size elements up to an end tag. Fits marks
 * the whole read damaged when a claimed size overruns the stream.
 */
#include "gfx/gs_bmf.h"

#include <algorithm>
#include <cstring>

#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "base/s_file.h"

namespace {

constexpr const char* kFile = "gs_epc_meshloader";
constexpr int kLineNone = 0;

// A block of little-endian words into its record, word by word (every block field is 4 bytes).
void DecodeWords(void* record, const BYTE* bytes, int count) {
  // The word is built from the bytes explicitly, so the result does not depend on host byte order:
  // bytes 01 02 00 00 give 0x0201.
  for (int i = 0; i < count; i += 4) {
    const uint32_t w = uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8) | (uint32_t(bytes[i + 2]) << 16) |
                       (uint32_t(bytes[i + 3]) << 24);
    std::memcpy(static_cast<BYTE*>(record) + i, &w, 4);
  }
}

// Each record struct must be exactly the size of its on-disk block, with no padding, because
// DecodeWords fills it word for word from offset 0.
static_assert(sizeof(bmf_header_s) == BMF_HEADER_SIZE && sizeof(bmf_object_block_s) == BMF_OBJECT_SIZE &&
              sizeof(bmf_material_block_s) == BMF_MATERIAL_SIZE && sizeof(bmf_light_block_s) == BMF_LIGHT_SIZE &&
              sizeof(bmf_cam_block_s) == BMF_CAMERA_SIZE && sizeof(bmf_raw_block_s) == BMF_RAW_SIZE);

// Sets the console location so that the error printed next names the function; the line is always
// reported as kLineNone.
void Where(const char* func) { S_ConsoleLocation(kLineNone, func, kFile); }

// A fresh record at the end of its array (which grows by doubling from 16), read in place and taken
// out again when its section is dropped; none when the array cannot grow.
template <class T>
T* Fresh(TCArray<T>& array) {
  if (!array.Add(T(), uint32_t(array.Count()) < 16 ? 16 : 0)) return nullptr;
  return &array[array.Count() - 1];
}
template <class T>
void Drop(TCArray<T>& array) {
  // Used only straight after Fresh, so it removes the record that Fresh just added.
  array.RemoveAt(array.Count() - 1);
}

// One section read by `read` into a fresh record of `list`; a section that fails to read is dropped.
// False only when the list cannot grow.
template <class T>
bool Section(CBmfRead& reader, bool (CBmfRead::*read)(T&), TCArray<T>& list) {
  T* r = Fresh(list);
  if (!r) return false;
  // A record whose reader failed, or whose read left the reader damaged, is removed. True is still
  // returned, and Read then checks Damaged itself to decide whether to stop.
  if (!(reader.*read)(*r) || reader.Damaged()) Drop(list);
  return true;
}

}  // namespace

// ---- records -------------------------------------------------------------------------------------

bmf_raw_s::bmf_raw_s(const bmf_raw_s& o) { *this = o; }

// The old buffer is freed before copying. If the copy's allocation fails, b.size is set to 0 so
// the size never claims bytes that data does not hold. The self-check keeps a self-assignment from
// freeing its own source.
bmf_raw_s& bmf_raw_s::operator=(const bmf_raw_s& o) {
  if (this == &o) return *this;
  if (data) MemGeneral().Free(data);
  data = nullptr;
  b = o.b;
  name = o.name;
  if (o.data && o.b.size) {
    data = static_cast<BYTE*>(MemGeneral().Malloc(o.b.size));
    if (data) std::memcpy(data, o.data, o.b.size);
    else b.size = 0;
  }
  return *this;
}

// Takes over o's buffer and nulls o.data so that o's destructor does not free it a second time.
bmf_raw_s& bmf_raw_s::operator=(bmf_raw_s&& o) noexcept {
  if (this == &o) return *this;
  if (data) MemGeneral().Free(data);
  b = o.b;
  name = std::move(o.name);
  data = o.data;
  o.data = nullptr;
  return *this;
}

bmf_raw_s::~bmf_raw_s() {
  if (data) MemGeneral().Free(data);
}

// The id index is built lazily and kept in the scene. Id 0 is never looked up. A record with an id
// but no data answers null with size 0.
const BYTE* BmfFindRaw(const bmf_scene_s& scene, uint32_t id, uint32_t* size) {
  if (size) *size = 0;
  if (id == 0) return nullptr;
  auto& index = scene.raw_index;
  // The index is rebuilt whenever the number of raws differs from the number present at the last
  // build.
  if (scene.raws_indexed != scene.raws.Count()) {
    index.clear();
    index.reserve(size_t(scene.raws.Count()));
    for (int i = 0; i < scene.raws.Count(); ++i) index.emplace_back(scene.raws[i].b.id, i);
    std::sort(index.begin(), index.end());  // the first record of an id comes first
    scene.raws_indexed = scene.raws.Count();
  }
  // Pairs sort by id and then by array index, so (id, 0) finds the earliest record of that id. For
  // ids [7, 3, 7] the index is [(3,1), (7,0), (7,2)], and id 7 yields raws[0].
  const auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(id, 0));
  if (it == index.end() || it->first != id) return nullptr;
  const bmf_raw_s& r = scene.raws[it->second];
  if (!r.data) return nullptr;
  if (size) *size = r.b.size;
  return r.data;
}

// ---- stream --------------------------------------------------------------------------------------

bool CIOMemory::Read(uint32_t count, void* destination) {
  // Written as a subtraction so that m_pos + count cannot overflow, provided m_pos never exceeds
  // m_size. A failed read consumes nothing.
  if (count > m_size - m_pos) return false;
  const BYTE* base = m_view ? m_view : m_own.Data();
  if (count) std::memcpy(destination, base + m_pos, count);
  m_pos += count;
  return true;
}

bool CIOMemory::Write(uint32_t count, const void* source) {
  // Grow extends the end of the data, so a write always appends after the last byte, whatever the
  // read position is.
  BYTE* p = Grow(count);
  if (!p) return false;
  if (count) std::memcpy(p, source, count);
  return true;
}

BYTE* CIOMemory::Grow(uint32_t n) {
  if (m_view) {  // a view becomes an owned copy before it grows
    TCArray<BYTE> copy;
    if (!copy.Reserve(m_size + n)) return nullptr;
    for (uint32_t i = 0; i < m_size; ++i) copy.Add(m_view[i]);
    m_own = copy;
    m_view = nullptr;
  }
  if (!m_own.Reserve(m_size + n + 1)) return nullptr;
  for (uint32_t i = 0; i < n; ++i) m_own.Add(0);
  // The pointer is taken only after the Adds, because growing can move the storage.
  BYTE* p = m_own.Data() + m_size;
  m_size += n;
  return p;
}

void CIOMemory::Free() {
  m_own.Reserve(0);
  m_view = nullptr;
  // Drops the view and resets size and position, so the stream reads as empty afterwards.
  m_size = m_pos = 0;
}

// ---- primitives ----------------------------------------------------------------------------------

bool CBmfRead::Type(tag_s& tag) {
  // A tag is two words, its type and its data size. A failure here is logged, and the callers
  // treat it as the end of the data.
  BYTE b[8];
  if (!m_io->Read(8, b)) {
    Where("CBmfRead::Type");
    S_ConsolePrintfE("CBmfRead Type\n");
    return false;
  }
  DecodeWords(&tag, b, 8);
  return true;
}

// Consumes the tag just as Type does, but prints nothing on failure. A caller that does not want
// the tag seeks back to where it started, as Notes does.
bool CBmfRead::PeekTag(tag_s& tag) {
  BYTE b[8];
  if (!m_io->Read(8, b)) return false;
  DecodeWords(&tag, b, 8);
  return true;
}

bool CBmfRead::Data(void* destination, uint32_t count) {
  if (!m_io->Read(count, destination)) {
    Where("CBmfRead::Data");
    S_ConsolePrintfE("CBmfRead Type\n");
    return false;
  }
  return true;
}

bool CBmfRead::Fits(uint32_t type, uint32_t size) {
  // The claimed size is compared with the bytes left. For example, 100 claimed with 40 left sets
  // m_damaged, which stays set until the next Read.
  const uint32_t left = m_io->Size() - m_io->Position();
  if (size <= left) return true;
  // Whatever follows such an element cannot be told apart from its data: the file is damaged.
  m_damaged = true;
  Where(m_where);
  S_ConsolePrintfE("Damaged element %d: %u bytes claimed, %u left\n", int(type), unsigned(size), unsigned(left));
  return false;
}

bool CBmfRead::Skip(uint32_t type, uint32_t size) {
  if (!Fits(type, size)) return false;
  m_io->Seek(m_io->Position() + size);
  return true;
}

// Reads a size-byte text element and adds a terminating zero.
bool CBmfRead::Name(TCString& out, uint32_t size, uint32_t type) {
  // The size is checked against what is left before anything is allocated; short names need no block.
  char small[256];
  const bool fits = Fits(type, size);
  // A name below 256 bytes uses the stack buffer, so 255 bytes plus the terminator still fit. A
  // size that fails Fits allocates nothing and counts as a failure.
  char* buf = !fits ? nullptr : size < sizeof small ? small : static_cast<char*>(MemGeneral().Malloc(size_t(size) + 1));
  if (!buf || !m_io->Read(size, buf)) {
    if (buf && buf != small) MemGeneral().Free(buf);
    Where("CBmfRead::Name");
    S_ConsolePrintfE("CBmfRead Name\n");
    return false;
  }
  buf[size] = 0;
  out = TCString(buf);
  if (buf != small) MemGeneral().Free(buf);
  return true;
}

// ---- sections ------------------------------------------------------------------------------------

namespace {

// An element a section does not take: reported, its data stepped over (so the section's other
// elements and its end tag are still read as such), and the section is dropped at its end.
bool Unexpected(const char* func, uint32_t type, bool notes) {
  // Always returns false: the caller's ok flag turns false, but reading continues to the end tag,
  // and Section then drops the record.
  Where(func);
  if (notes) S_ConsolePrintfE("Not expected type %d[0x%x]\n", int(type), unsigned(type));
  else S_ConsolePrintfE("Not expected type %d\n", int(type));
  return false;
}

}  // namespace

// Unlike the other readers, a block that cannot be read leaves a zeroed block and the elements are
// still read. Running out of tags returns ok, so the record is kept.
bool CBmfRead::Objects(bmf_object_s& r) {
  m_where = "CBmfRead::Objects";
  BYTE block[BMF_OBJECT_SIZE];
  if (Data(block, BMF_OBJECT_SIZE)) DecodeWords(&r.b, block, BMF_OBJECT_SIZE);
  else r.b = bmf_object_block_s{};  // kept with a zero block
  bool ok = true;
  for (tag_s t;;) {
    if (!Type(t)) {
      Where("CBmfRead::Objects");
      S_ConsolePrintfE("Reading Type\n");
      return ok;
    }
    if (t.type == BMF_END) return ok;
    if (t.type == BMF_NAME) {
      if (!Name(r.name, t.size)) return false;
    } else if (t.type == BMF_U32_ARRAY) {
      // The claimed size is checked before allocating, so a bogus size cannot cause an allocation
      // larger than the data left.
      if (!Fits(t.type, t.size)) return false;
      BYTE small[256];
      BYTE* tmp = t.size <= sizeof small ? small : static_cast<BYTE*>(MemGeneral().Malloc(t.size));
      if (!tmp || !Data(tmp, t.size)) {
        if (tmp && tmp != small) MemGeneral().Free(tmp);
        return false;
      }
      r.subset_ids.Reserve(uint32_t(r.subset_ids.Count()) + t.size / 4 + 1);
      // Only whole words are decoded: a 10-byte array gives two ids, and its last 2 bytes are
      // ignored.
      for (uint32_t i = 0; i + 4 <= t.size; i += 4) {
        uint32_t id;
        DecodeWords(&id, tmp + i, 4);
        r.subset_ids.Add(id);
      }
      if (tmp != small) MemGeneral().Free(tmp);
    } else {
      ok = Unexpected("CBmfRead::Objects", t.type, false);
      if (!Skip(t.type, t.size)) return false;
    }
  }
}

// Elements come in pairs: a map key, then a name holding its value. Only exact matches of the five
// keys below pick a field.
bool CBmfRead::Materials(bmf_material_s& r) {
  m_where = "CBmfRead::Materials";
  BYTE block[BMF_MATERIAL_SIZE];
  if (!Data(block, BMF_MATERIAL_SIZE)) return false;
  DecodeWords(&r.b, block, BMF_MATERIAL_SIZE);
  bool ok = true;
  for (tag_s t;;) {
    if (!Type(t)) {
      Where("CBmfRead::Materials");
      S_ConsolePrintfE("Reading Type\n");
      return ok;
    }
    if (t.type == BMF_END) return ok;
    if (t.type != BMF_MAP_KEY) {
      ok = Unexpected("CBmfRead::Materials", t.type, false);
      if (!Skip(t.type, t.size)) return false;
      continue;
    }
    TCString key;
    if (!Name(key, t.size, BMF_MAP_KEY)) return false;
    TCString* field = nullptr;
    // The key is the compared side, so an empty key matches nothing.
    if (!key.IsEmpty()) {
      if (key.Compare("_NamE_") == 0) field = &r.name;
      else if (key.Compare("_DiifF_mAp_") == 0) field = &r.diffuse;
      else if (key.Compare("_sPECUlar_maP_") == 0) field = &r.specular;
      else if (key.Compare("_DISplacement_MaP_") == 0) field = &r.displacement;
      else if (key.Compare("_Bump_MaP_") == 0) field = &r.bump;
    }
    if (!field) S_ConsolePrintfI("MAP TYPE NOT FOUND\n");
    // The value's tag must directly follow the key. A value of any other type is reported and
    // skipped, which drops the material.
    if (!Type(t)) {
      Where("CBmfRead::Materials");
      S_ConsolePrintfE("Reading Type\n");
      return ok;
    }
    if (t.type != BMF_NAME) {
      ok = Unexpected("CBmfRead::Materials", t.type, false);
      if (!Skip(t.type, t.size)) return false;
      continue;
    }
    if (!field) {
      if (!Skip(t.type, t.size)) return false;  // the unknown key's text is passed over; the material stays
      continue;
    }
    if (!Name(*field, t.size)) return false;
  }
}

// Shared by Lights and Cams. The stack buffer fits the larger of their two blocks, and a larger
// size is refused before anything is read.
bool CBmfRead::NamedBlock(const char* func, void* block, int size, TCString& name) {
  m_where = func;
  BYTE bytes[BMF_LIGHT_SIZE > BMF_CAMERA_SIZE ? BMF_LIGHT_SIZE : BMF_CAMERA_SIZE];
  if (size > int(sizeof bytes) || !Data(bytes, uint32_t(size))) return false;
  DecodeWords(block, bytes, size);
  bool ok = true;
  for (tag_s t;;) {
    if (!Type(t)) {  // the data ended: the record as read so far is kept
      Where(func);
      S_ConsolePrintfE("Reading Type\n");
      return ok;
    }
    if (t.type == BMF_END) return ok;
    if (t.type == BMF_NAME) {
      if (!Name(name, t.size)) return false;
    } else {
      ok = Unexpected(func, t.type, false);
      if (!Skip(t.type, t.size)) return false;
    }
  }
}

bool CBmfRead::Lights(bmf_light_s& r) { return NamedBlock("CBmfRead::Lights", &r.b, BMF_LIGHT_SIZE, r.name); }

bool CBmfRead::Cams(bmf_cam_s& r) { return NamedBlock("CBmfRead::Cams", &r.b, BMF_CAMERA_SIZE, r.name); }

// The record is cleared first, so a reused record keeps no old name or buffer. b.size stays 0
// until a data element arrives.
bool CBmfRead::Raw(bmf_raw_s& r) {
  m_where = "CBmfRead::Raw";
  r.name = TCString();
  if (r.data) MemGeneral().Free(r.data);
  r.data = nullptr;
  BYTE block[BMF_RAW_SIZE];
  if (!Data(block, BMF_RAW_SIZE)) return false;
  DecodeWords(&r.b, block, BMF_RAW_SIZE);
  const uint32_t declared = r.b.size;
  r.b.size = 0;
  bool ok = true;
  for (tag_s t;;) {
    // Here, unlike in Objects, running out of tags is a failure, so the raw record is dropped.
    if (!Type(t)) {
      Where("CBmfRead::Raw");
      S_ConsolePrintfE("Reading Type\n");
      return false;
    }
    if (t.type == BMF_END) return ok;
    if (t.type == BMF_NAME) {
      if (!Name(r.name, t.size)) return false;
    } else if (t.type == BMF_DATA) {
      if (!Fits(t.type, t.size)) return false;
      // A zero-size element still gets a 1-byte block, so data is never null after a successful
      // data element.
      BYTE* data = static_cast<BYTE*>(MemGeneral().Malloc(t.size ? t.size : 1));
      if (!data || !Data(data, t.size)) {
        if (data) MemGeneral().Free(data);
        return false;
      }
      if (r.data) MemGeneral().Free(r.data);  // a second data element replaces the first
      r.data = data;
      // The size is capped at the block's declared size. Declared 100 with a 60-byte element gives
      // 60; declared 40 with 60 bytes gives 40, and the extra 20 bytes stay in the buffer
      // uncounted.
      r.b.size = t.size < declared ? t.size : declared;
    } else {
      ok = Unexpected("CBmfRead::Raw", t.type, false);
      if (!Skip(t.type, t.size)) return false;
    }
  }
}

// After the fixed block, each value element of at least 4 bytes gives one key from its first word;
// its remaining bytes are skipped. An optional name element straight after it supplies the key's
// text.
bool CBmfRead::Notes(bmf_note_s& r) {
  m_where = "CBmfRead::Notes";
  BYTE block[BMF_NOTES_SIZE];
  if (!Data(block, BMF_NOTES_SIZE)) return false;
  DecodeWords(&r.object_id, block, BMF_NOTES_SIZE);
  bool ok = true;
  for (tag_s t;;) {
    if (!Type(t)) {
      Where("CBmfRead::Notes");
      S_ConsolePrintfE("Reading Type\n");
      return false;
    }
    if (t.type == BMF_END) return ok;
    if (t.type != BMF_NOTE_VALUE || t.size < 4) {
      ok = Unexpected("CBmfRead::Notes", t.type, true);
      if (!Skip(t.type, t.size)) return false;
      continue;
    }
    BYTE v[4];
    if (!Fits(t.type, t.size) || !Data(v, 4) || !Skip(t.type, t.size - 4)) return false;
    bmf_note_key_s key;
    DecodeWords(&key.value, v, 4);
    // The position is saved so that a tag that is not the key's text can be given back to the
    // loop.
    const uint32_t at = m_io->Position();
    tag_s text;
    if (PeekTag(text)) {
      if (text.type == BMF_NAME) {
        if (!Name(key.text, text.size)) return false;
      } else {
        m_io->Seek(at);  // no text: the tag belongs to what follows
      }
    }
    // A key is kept even when it has no text.
    r.keys.Add(key);
  }
}

// ---- the file ------------------------------------------------------------------------------------

bool CBmfRead::Read(bmf_scene_s& scene, CIOBase* stream) {
  // The stream must be positioned at the start tag. The damage flag is cleared here, so each Read
  // judges only its own data.
  m_io = stream;
  m_damaged = false;
  m_where = "CBmfRead::Read";
  tag_s t;
  BYTE b[8];
  if (!stream->Read(8, b)) {
    S_ConsolePrintfE("Wrong Header\n");
    return false;
  }
  DecodeWords(&t, b, 8);
  if (t.type != BMF_START) {
    S_ConsolePrintfE("Wrong Header 0x%x != 0x%x\n", unsigned(BMF_START), unsigned(t.type));
    return false;
  }
  BYTE header[BMF_HEADER_SIZE];
  if (!Data(header, BMF_HEADER_SIZE)) return false;
  DecodeWords(&scene.header, header, BMF_HEADER_SIZE);
  for (;;) {
    // Running out of data without an end tag still counts as a successful read.
    if (!Type(t)) {
      Where("CBmfRead::Read");
      S_ConsolePrintfE("Reading Type\n");
      return true;
    }
    bool ok = true;  // false ends the read: a list could not grow
    switch (t.type) {
      case BMF_END:
        return true;
      case BMF_OBJECTS:
        ok = Section(*this, &CBmfRead::Objects, scene.objects);
        break;
      case BMF_MATERIALS:
        ok = Section(*this, &CBmfRead::Materials, scene.materials);
        break;
      case BMF_LIGHTS:
        ok = Section(*this, &CBmfRead::Lights, scene.lights);
        break;
      case BMF_CAMERAS:
        ok = Section(*this, &CBmfRead::Cams, scene.cams);
        break;
      case BMF_RAW:
        ok = Section(*this, &CBmfRead::Raw, scene.raws);
        break;
      case BMF_NOTES:
        ok = Section(*this, &CBmfRead::Notes, scene.notes);
        break;
      default:
        // An unknown type above BMF_NAME ends the read as a failure without marking damage.
        if (t.type > BMF_NAME) return false;
        // Only the tag is consumed: what follows it is read as further elements, so an element of
        // such a type may wrap sections that are then read as usual.
        S_ConsolePrintfI("Skip type %d\n", int(t.type));
        break;
    }
    if (!ok) return false;
    if (m_damaged) {
      // The records before the damaged section stay; nothing after it can be trusted.
      Where("CBmfRead::Read");
      S_ConsolePrintfE("Damaged section %d: the file is refused\n", int(t.type));
      return false;
    }
  }
}

// True only when the file was found and read without failure or damage.
bool BmfSceneLoad(bmf_scene_s& scene, const WCHAR* path, CIOBase* stream) {
  return BmfSceneLoadStatus(scene, path, stream) == bmf_load_e::read;
}

bmf_load_e BmfSceneLoadStatus(bmf_scene_s& scene, const WCHAR* path, CIOBase* stream) {
  const WCHAR* disk = nullptr;
  CMultiFile* archive = nullptr;
  DWORD size = 0;
  // Resolve answers 0 when the path is not found, 1 for a file on disk, and any other value for an
  // archive entry. A null path counts as not found.
  const int where = path ? FileSearch().Resolve(path, &disk, &archive, &size) : 0;
  if (where == 0) {
    S_ConsolePrintfE(u"BmfSceneLoad NOT FOUND: %s\n", path ? path : u"");
    return bmf_load_e::not_found;
  }
  void* block = nullptr;
  DWORD got = 0;
  if (where == 1) {
    // A failed disk load leaves 0 bytes, so Read fails at the header and the result is damaged.
    if (SYS_FileLoad(disk, &block, &got, 0) != 0) got = 0;
  } else {
    if (size == 0) {
      scene.file_name = TCString(path);
      return bmf_load_e::read;  // an empty entry holds no records
    }
    if (!archive->Load(path, &block, &got)) {
      S_ConsolePrintfE(u"From MULTI FILE Load%s  sssize%d size%d\n", path, int(got), int(size));
      CMultiFile::FreeData(&block);
      return bmf_load_e::damaged;
    }
  }
  // The reader parses a local view of the loaded bytes, unless a stream is given.
  CIOMemory local(block, got);
  CIOBase* io = &local;
  if (stream) {
    // The bytes are appended at the end of the caller's stream, and the stream is placed at their
    // start so that the reader parses them from there.
    const uint32_t start = stream->Size();
    stream->Write(got, block);
    stream->Seek(start);
    io = stream;
  }
  CBmfRead reader;
  const bool ok = reader.Read(scene, io);
  // The file name is set even for a damaged file, and the records read before the failure stay in
  // the scene.
  scene.file_name = TCString(path);
  CMultiFile::FreeData(&block);
  return ok ? bmf_load_e::read : bmf_load_e::damaged;
}
