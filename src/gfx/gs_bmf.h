// BMF scene files: the reader CBmfRead that turns a file image into the record set bmf_scene_s, and
// BmfSceneLoad that finds the file through the search list and reads it. Every number of the file
// is little-endian and decoded field by field.
//
// The layout: a start tag (0xBAC1C0DE), a 20-byte header (four stored words, the key interval),
// sections (a tag of type 2..7, the section's fixed block, sub-elements, an end tag 0xC0DEBAC1) and
// the end tag. Tags are {u32 type, u32 size}; the size counts only for sub-elements.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "base/T_array.h"
#include "base/T_string.h"
#include "platform/win32/win_types.h"

constexpr uint32_t BMF_START = 0xBAC1C0DE;
constexpr uint32_t BMF_END = 0xC0DEBAC1;
constexpr uint32_t BMF_OBJECTS = 2;
constexpr uint32_t BMF_MATERIALS = 3;
constexpr uint32_t BMF_LIGHTS = 4;
constexpr uint32_t BMF_CAMERAS = 5;
constexpr uint32_t BMF_RAW = 6;
constexpr uint32_t BMF_NOTES = 7;
constexpr uint32_t BMF_NOTE_VALUE = 8;
constexpr uint32_t BMF_DATA = 9;
constexpr uint32_t BMF_U32_ARRAY = 10;
constexpr uint32_t BMF_MAP_KEY = 33;
constexpr uint32_t BMF_NAME = 34;

// Block sizes of the sections.
constexpr int BMF_HEADER_SIZE = 20;
constexpr int BMF_OBJECT_SIZE = 148;
constexpr int BMF_MATERIAL_SIZE = 104;
constexpr int BMF_LIGHT_SIZE = 172;
constexpr int BMF_CAMERA_SIZE = 84;
constexpr int BMF_RAW_SIZE = 16;
constexpr int BMF_NOTES_SIZE = 4;
constexpr int BMF_MESH_HEADER_SIZE = 48;

struct bmf_vec3_s {
  float x, y, z;
};
struct bmf_quat_s {
  float x, y, z, w;
};
struct bmf_color_s {
  float r, g, b, a;
};
// The 68-byte Direct3D material and the 104-byte Direct3D light as the file stores them.
struct bmf_d3dmaterial_s {
  bmf_color_s diffuse, ambient, specular, emissive;
  float power;
};
struct bmf_d3dlight_s {
  uint32_t type;
  bmf_color_s diffuse, specular, ambient;
  bmf_vec3_s position, direction;
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
static_assert(sizeof(bmf_d3dmaterial_s) == 68 && sizeof(bmf_d3dlight_s) == 104);

// Five raw ids: 16-bit indices, 32-bit indices, face attributes, mesh header, vertices.
struct bmf_mesh_desc_s {
  uint32_t idx16, idx32, attributes, header, vertices;
};

struct bmf_header_s {
  uint32_t stored[4];  // kept, not read
  float key_interval;  // seconds between two keys of every track
};

struct bmf_object_block_s {
  uint32_t id, parent, note_link, unused12, pos_keys, rot_keys, scale_keys, unused28, instance_of;
  bmf_mesh_desc_s main, low, collision;
  uint32_t hidden;
  uint32_t spare[3];
  bmf_vec3_s position, rotation, scale;
};
struct bmf_material_block_s {
  uint32_t id;
  bmf_d3dmaterial_s material;
  uint32_t shading_kind;
  float shading[2];
  uint32_t unused[4];
  float bump;
};
struct bmf_light_block_s {
  uint32_t id, parent, target;
  bmf_d3dlight_s light;
  bmf_vec3_s target_pos;
  uint32_t diffuse_keys, specular_keys, ambient_keys, range_keys, falloff_keys, attenuation_keys, theta_keys,
      phi_keys, pos_keys, rot_keys, unused;
};
struct bmf_cam_block_s {
  uint32_t id, parent, target, fov_keys, near_keys, far_keys, pos_keys, rot_keys;
  bmf_vec3_s position, rotation, target_pos;
  uint32_t ortho;
  float fov, znear, zfar;
};
struct bmf_raw_block_s {
  uint32_t unused0, id, unused8, size;
};

// Arrays of records move their records when they grow; a move swaps the blocks of an array
// instead of copying its elements.
template <class T>
void BmfSwapArrays(TCArray<T>& a, TCArray<T>& b) noexcept {
  std::swap(a.m_capacity, b.m_capacity);
  std::swap(a.m_count, b.m_count);
  std::swap(a.m_data, b.m_data);
}

struct bmf_object_s {
  bmf_object_s() = default;
  bmf_object_s(const bmf_object_s&) = default;
  bmf_object_s& operator=(const bmf_object_s&) = default;
  bmf_object_s(bmf_object_s&& o) noexcept : b(o.b), name(std::move(o.name)) { BmfSwapArrays(subset_ids, o.subset_ids); }
  bmf_object_s& operator=(bmf_object_s&& o) noexcept {
    b = o.b;
    name = std::move(o.name);
    BmfSwapArrays(subset_ids, o.subset_ids);
    return *this;
  }
  bmf_object_block_s b{};
  TCString name;
  TCArray<uint32_t> subset_ids;
};
struct bmf_material_s {
  bmf_material_block_s b{};
  TCString name;
  TCString diffuse, specular, displacement, fifth, bump;  // map file names; no key sets the fifth
};
struct bmf_light_s {
  bmf_light_block_s b{};
  TCString name;
};
struct bmf_cam_s {
  bmf_cam_block_s b{};
  TCString name;
};
struct bmf_raw_s {
  bmf_raw_s() = default;
  bmf_raw_s(const bmf_raw_s& o);
  bmf_raw_s& operator=(const bmf_raw_s& o);
  // Moves hand the data block over (arrays move their records when they grow).
  bmf_raw_s(bmf_raw_s&& o) noexcept : b(o.b), name(std::move(o.name)), data(o.data) { o.data = nullptr; }
  bmf_raw_s& operator=(bmf_raw_s&& o) noexcept;
  ~bmf_raw_s();
  bmf_raw_block_s b{};
  TCString name;
  BYTE* data = nullptr;  // general pool, b.size bytes; none without a data element
};
struct bmf_note_key_s {
  float value = 0.f;
  TCString text;
};
struct bmf_note_s {
  bmf_note_s() = default;
  bmf_note_s(const bmf_note_s&) = default;
  bmf_note_s& operator=(const bmf_note_s&) = default;
  bmf_note_s(bmf_note_s&& o) noexcept : object_id(o.object_id) { BmfSwapArrays(keys, o.keys); }
  bmf_note_s& operator=(bmf_note_s&& o) noexcept {
    object_id = o.object_id;
    BmfSwapArrays(keys, o.keys);
    return *this;
  }
  uint32_t object_id = 0;
  TCArray<bmf_note_key_s> keys;
};

struct bmf_scene_s {
  bmf_header_s header{};
  TCString file_name;
  TCArray<bmf_object_s> objects;
  TCArray<bmf_material_s> materials;
  TCArray<bmf_light_s> lights;
  TCArray<bmf_cam_s> cams;
  TCArray<bmf_raw_s> raws;
  TCArray<bmf_note_s> notes;
  // BmfFindRaw's index: (id, place in raws) in order, made again whenever the raws are not as many
  // as it covers (a record read is not changed afterwards). A scene's build looks up several raws
  // for each of thousands of objects.
  mutable std::vector<std::pair<uint32_t, int>> raw_index;
  mutable int raws_indexed = -1;
};

// The data of the first raw record with this id and its size; none (size 0) for id 0, an absent id
// or a record without data.
const BYTE* BmfFindRaw(const bmf_scene_s& scene, uint32_t id, uint32_t* size);

// A byte stream with a read position.
class CIOBase {
 public:
  virtual ~CIOBase() = default;
  virtual bool Read(uint32_t count, void* destination) = 0;
  virtual bool Write(uint32_t count, const void* source) = 0;
  virtual void Seek(uint32_t position) = 0;
  virtual void Rewind() = 0;
  virtual void SeekEnd() = 0;
  virtual uint32_t Position() const = 0;
  virtual uint32_t Size() const = 0;
};

// A growable buffer: Write appends; a Read that would pass the end fails and reads nothing.
class CIOMemory : public CIOBase {
 public:
  CIOMemory() = default;
  // Reads the caller's bytes in place (no copy; the bytes must outlive the stream).
  CIOMemory(const void* data, uint32_t size) : m_view(static_cast<const BYTE*>(data)), m_size(size) {}
  bool Read(uint32_t count, void* destination) override;
  bool Write(uint32_t count, const void* source) override;
  void Seek(uint32_t position) override { m_pos = position > m_size ? m_size : position; }
  void Rewind() override { m_pos = 0; }
  void SeekEnd() override { m_pos = m_size; }
  uint32_t Position() const override { return m_pos; }
  uint32_t Size() const override { return m_size; }
  // Room for n more bytes at the end, filled by the caller through Tail() and Commit().
  BYTE* Grow(uint32_t n);
  void Free();

 private:
  TCArray<BYTE> m_own;
  const BYTE* m_view = nullptr;
  uint32_t m_size = 0;
  uint32_t m_pos = 0;
};

class CBmfRead {
 public:
  // Parses a whole image from the stream's position. False for a wrong start tag, a top-level type
  // above 34 or a damaged element; the records read before stay.
  bool Read(bmf_scene_s& scene, CIOBase* stream);

  bool Objects(bmf_object_s& r);
  bool Materials(bmf_material_s& r);
  bool Lights(bmf_light_s& r);
  bool Cams(bmf_cam_s& r);
  bool Raw(bmf_raw_s& r);
  bool Notes(bmf_note_s& r);

  struct tag_s {
    uint32_t type;
    uint32_t size;
  };
  bool Type(tag_s& tag);
  bool Data(void* destination, uint32_t count);
  // `type`: the element's type, for the report of a size past the data.
  bool Name(TCString& out, uint32_t size, uint32_t type = BMF_NAME);
  // Whether an element of the last section claimed more bytes than the file has left (reported;
  // the section is dropped and the read fails).
  bool Damaged() const { return m_damaged; }

 private:
  // Whether an element's data fits in what is left; when it does not, the file is damaged.
  bool Fits(uint32_t type, uint32_t size);
  // Steps over an element's data; false (damaged) when the data runs past the end.
  bool Skip(uint32_t type, uint32_t size);
  // Reads a tag without a message; false at the end of the data.
  bool PeekTag(tag_s& tag);
  // A section of a fixed block (`size` bytes decoded into `block`) followed by elements of which
  // only its name is expected, up to the end tag (lights and cameras).
  bool NamedBlock(const char* func, void* block, int size, TCString& name);

  CIOBase* m_io = nullptr;
  bool m_damaged = false;
  const char* m_where = "CBmfRead::Read";  // the reader whose location line a damage report names
};

// Finds the file through the search list and reads it. False when it is not found, cannot be read,
// or does not parse (the records read before stay in `scene`).
bool BmfSceneLoad(bmf_scene_s& scene, const WCHAR* path, CIOBase* stream);

// The same, telling a file that is not there from one that is there but did not read whole (its
// records read before the fault stay in `scene`).
enum class bmf_load_e { not_found, damaged, read };
bmf_load_e BmfSceneLoadStatus(bmf_scene_s& scene, const WCHAR* path, CIOBase* stream);
