/*
 * Builds a BMF file as one growing byte string, m_out, in which every record opens with a tag of
 * two little-endian 32-bit words: type and size. Object, Material, Light and Camera each write
 * their tag, the block's fields, optional name or key records, and close with an End tag. Mesh
 * first writes raw data records (header, vertices, indices, attributes) under ids taken from
 * nextId and returns their descriptor, which the caller places in an object block before calling
 * Object. The static helpers only build geometry, blocks or byte strings and write nothing.
 */
#include "bmf_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_types.h"

namespace bmf_tool {
namespace {

// Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
void Put32(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(char(v >> (8 * i)));
}
void Put16(std::string& o, uint16_t v) {
  o.push_back(char(v));
  o.push_back(char(v >> 8));
}
// memcpy copies the float's bit pattern without breaking aliasing rules; 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

// With start false nothing is written, so the caller can write its own header. Otherwise the
// header is the start tag, the words 0x11111111 to 0x44444444, then the key interval.
BmfWriter::BmfWriter(float keyInterval, bool start) {
  if (!start) return;
  Tag(BMF_START, 0);
  for (uint32_t i = 0; i < 4; ++i) U32(0x11111111u * (i + 1));
  F32(keyInterval);
}

void BmfWriter::Tag(uint32_t type, uint32_t size) {
  Put32(m_out, type);
  Put32(m_out, size);
}
void BmfWriter::U32(uint32_t v) { Put32(m_out, v); }
void BmfWriter::F32(float v) { Put32(m_out, Bits(v)); }
void BmfWriter::Bytes(const std::string& s) { m_out += s; }
// The size is the text's byte count; no terminator is written.
void BmfWriter::Name(const std::string& s, uint32_t type) {
  Tag(type, uint32_t(s.size()));
  m_out += s;
}

// Every block field is a 32-bit word (integer or float bits): written one by one, little-endian.
void BmfWriter::Block(const void* record, int size) {
  for (int i = 0; i < size; i += 4) {
    uint32_t w;
    std::memcpy(&w, static_cast<const char*>(record) + i, 4);
    U32(w);
  }
}

// The object tag's size covers only the fixed block. The name and subset array follow as their own
// records until End; one subset such as {100} gives an array tag of size 4.
void BmfWriter::Object(const bmf_object_block_s& b, const std::string& name, const std::vector<uint32_t>& subsets) {
  Tag(BMF_OBJECTS, BMF_OBJECT_SIZE);
  Block(&b, BMF_OBJECT_SIZE);
  if (!name.empty()) Name(name);
  if (!subsets.empty()) {
    Tag(BMF_U32_ARRAY, uint32_t(subsets.size() * 4));
    for (uint32_t s : subsets) U32(s);
  }
  End();
}

void BmfWriter::Material(const bmf_material_block_s& b, const std::vector<std::pair<std::string, std::string>>& maps) {
  Tag(BMF_MATERIALS, BMF_MATERIAL_SIZE);
  Block(&b, BMF_MATERIAL_SIZE);
  // Each map becomes a pair of records: a BMF_MAP_KEY record with the key, then the text as a
  // BMF_NAME record.
  for (const auto& [key, text] : maps) {
    Name(key, BMF_MAP_KEY);
    Name(text);
  }
  End();
}

void BmfWriter::Light(const bmf_light_block_s& b, const std::string& name) {
  Tag(BMF_LIGHTS, BMF_LIGHT_SIZE);
  Block(&b, BMF_LIGHT_SIZE);
  if (!name.empty()) Name(name);
  End();
}

void BmfWriter::Camera(const bmf_cam_block_s& b, const std::string& name) {
  Tag(BMF_CAMERAS, BMF_CAMERA_SIZE);
  Block(&b, BMF_CAMERA_SIZE);
  if (!name.empty()) Name(name);
  End();
}

void BmfWriter::BoxMesh(const float lo[3], const float hi[3], std::vector<float>* v, std::vector<uint32_t>* idx) {
  const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& nn : n) {
    // Two axes across the side.
    const float u[3] = {nn[1] != 0 ? 1.f : nn[2] != 0 ? 1.f : 0.f, 0.f, nn[0] != 0 ? 1.f : 0.f};
    const float t[3] = {nn[1] * u[2] - nn[2] * u[1], nn[2] * u[0] - nn[0] * u[2], nn[0] * u[1] - nn[1] * u[0]};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Each vertex is 8 floats (position, normal, texture coordinates), so base is the vertex count
    // so far.
    const uint32_t base = uint32_t(v->size() / 8);
    for (const auto& c : corners) {
      for (int k = 0; k < 3; ++k) {
        // For side +x, u = (0, 0, 1) and t = (0, -1, 0), so corner (-1, -1) gives unit (1, 1, -1).
        const float unit = nn[k] + c[0] * u[k] + c[1] * t[k];  // -1..1 on the unit cube
        v->push_back(lo[k] + (unit + 1.f) * 0.5f * (hi[k] - lo[k]));
      }
      for (int k = 0; k < 3; ++k) v->push_back(nn[k]);
      // The texture u runs from 0 to 1 with c[0]; v is flipped, so c[1] = -1 gives v = 1.
      v->push_back((c[0] + 1.f) * 0.5f);
      v->push_back((1.f - c[1]) * 0.5f);
    }
    // Two triangles per side, 0-1-2 and 0-2-3.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx->push_back(base + i);
  }
}

bmf_light_block_s BmfWriter::PointLamp(uint32_t id, uint32_t target, bmf_vec3_s position, float ambient,
                                       float range) {
  bmf_light_block_s light{};
  light.id = id;
  light.target = target;
  light.light.type = 1;  // point
  light.light.diffuse = {1, 1, 1, 1};
  light.light.ambient = {ambient, ambient, ambient, 1};
  light.light.position = position;
  light.light.range = range;
  light.light.attenuation0 = 1;
  return light;
}

bmf_cam_block_s BmfWriter::AimedCamera(uint32_t id, uint32_t target, bmf_vec3_s position, float fov, float znear,
                                       float zfar) {
  bmf_cam_block_s cam{};
  cam.id = id;
  cam.target = target;
  cam.position = position;
  cam.fov = fov;
  cam.znear = znear;
  cam.zfar = zfar;
  return cam;
}

// Layout: the raw tag, then the words 0, id, 0 and the block size, an optional name, and the data
// in its own record.
void BmfWriter::Raw(uint32_t id, const std::string& name, const std::string& data, uint32_t blockSize) {
  Tag(BMF_RAW, BMF_RAW_SIZE);
  U32(0);
  U32(id);
  U32(0);
  U32(blockSize == 0xFFFFFFFF ? uint32_t(data.size()) : blockSize);
  if (!name.empty()) Name(name);
  Tag(BMF_DATA, uint32_t(data.size()));
  m_out += data;
  End();
}

// The object id comes first. Each key is a value record of 4 bytes, followed by a name record only
// when its text is not empty.
void BmfWriter::Notes(uint32_t objectId, const std::vector<std::pair<float, std::string>>& keys) {
  Tag(BMF_NOTES, BMF_NOTES_SIZE);
  U32(objectId);
  for (const auto& [value, text] : keys) {
    Tag(BMF_NOTE_VALUE, 4);
    F32(value);
    if (!text.empty()) Name(text);
  }
  End();
}

std::string BmfWriter::Floats(const std::vector<float>& v) {
  std::string o;
  for (float f : v) Put32(o, Bits(f));
  return o;
}
std::string BmfWriter::Words(const std::vector<uint32_t>& v) {
  std::string o;
  for (uint32_t w : v) Put32(o, w);
  return o;
}
std::string BmfWriter::Shorts(const std::vector<uint16_t>& v) {
  std::string o;
  for (uint16_t w : v) Put16(o, w);
  return o;
}
// 48 bytes: fvf, stride, six box floats and four sphere floats.
std::string BmfWriter::MeshHeader(uint32_t fvf, uint32_t stride, const float box[6], const float sphere[4]) {
  std::string o;
  Put32(o, fvf);
  Put32(o, stride);
  for (int i = 0; i < 6; ++i) Put32(o, Bits(box[i]));
  for (int i = 0; i < 4; ++i) Put32(o, Bits(sphere[i]));
  return o;
}

void BmfWriter::Bounds(uint32_t stride, const std::vector<float>& vertices, float box[6], float sphere[4]) {
  // Zeroing first means an early return leaves all zeros. step counts floats per vertex: stride 32
  // gives 8.
  std::fill(box, box + 6, 0.f);
  std::fill(sphere, sphere + 4, 0.f);
  const size_t step = stride / 4;
  if (step < 3 || vertices.size() < step) return;
  for (int k = 0; k < 3; ++k) box[k] = box[k + 3] = vertices[size_t(k)];
  for (size_t v = 0; v + step <= vertices.size(); v += step)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], vertices[v + size_t(k)]);
      box[k + 3] = std::max(box[k + 3], vertices[v + size_t(k)]);
    }
  // The centre is the box's centre, not the mean of the vertices. With x running from -1 to 3, the
  // centre is 1 and the radius is 2 along that axis.
  for (int k = 0; k < 3; ++k) sphere[k] = (box[k] + box[k + 3]) * 0.5f;
  float far2 = 0.f;
  for (size_t v = 0; v + step <= vertices.size(); v += step) {
    float d2 = 0.f;
    for (int k = 0; k < 3; ++k) d2 += (vertices[v + size_t(k)] - sphere[k]) * (vertices[v + size_t(k)] - sphere[k]);
    far2 = std::max(far2, d2);
  }
  sphere[3] = std::sqrt(far2);
}

bmf_mesh_desc_s BmfWriter::Mesh(uint32_t fvf, uint32_t stride, const std::vector<float>& vertices,
                                const std::vector<uint32_t>& indices, const std::vector<uint32_t>& attributes,
                                bool wide) {
  bmf_mesh_desc_s d{};
  float box[6], sphere[4];
  Bounds(stride, vertices, box, sphere);
  // Ids are taken in order. From 1000, a 16-bit mesh with attributes gets header 1000, vertices
  // 1001, idx16 1002 and attributes 1003.
  d.header = nextId++;
  Raw(d.header, "header", MeshHeader(fvf, stride, box, sphere));
  d.vertices = nextId++;
  Raw(d.vertices, "vertices", Floats(vertices));
  if (wide) {
    d.idx32 = nextId++;
    Raw(d.idx32, "idx32", Words(indices));
  } else {
    d.idx16 = nextId++;
    // The 16-bit form holds indices up to 65535; larger meshes are passed with wide.
    std::vector<uint16_t> s(indices.begin(), indices.end());
    Raw(d.idx16, "idx16", Shorts(s));
  }
  if (!attributes.empty()) {
    d.attributes = nextId++;
    Raw(d.attributes, "attributes", Words(attributes));
  }
  return d;
}

}  // namespace bmf_tool
