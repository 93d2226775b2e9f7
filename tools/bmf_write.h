// Writes BMF scene files field by field, little-endian, from named block fields. The example games'
// scenes are made with it (tools/make_example_scenes) and so are the tests' scene files; the raw escape
// hatches (Tag, Bytes, Cut) write damaged files.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gs_bmf.h"

namespace bmf_tool {

class BmfWriter {
 public:
  explicit BmfWriter(float keyInterval = 1.f, bool start = true);
  void Tag(uint32_t type, uint32_t size);
  void U32(uint32_t v);
  void F32(float v);
  void Bytes(const std::string& s);
  void Name(const std::string& s, uint32_t type = BMF_NAME);
  void End() { Tag(BMF_END, 0); }

  void Object(const bmf_object_block_s& b, const std::string& name, const std::vector<uint32_t>& subsets = {});
  void Material(const bmf_material_block_s& b, const std::vector<std::pair<std::string, std::string>>& maps);
  void Light(const bmf_light_block_s& b, const std::string& name);
  void Camera(const bmf_cam_block_s& b, const std::string& name);
  // An axis-aligned box from lo to hi as 24 vertices (position, normal, texture coordinates; stride
  // 32) and 36 indices, two faces per side.
  static void BoxMesh(const float lo[3], const float hi[3], std::vector<float>* vertices,
                      std::vector<uint32_t>* indices);
  // A white point lamp aimed at object `target`, with a grey ambient part and constant attenuation 1.
  static bmf_light_block_s PointLamp(uint32_t id, uint32_t target, bmf_vec3_s position, float ambient, float range);
  // A perspective camera aimed at object `target`.
  static bmf_cam_block_s AimedCamera(uint32_t id, uint32_t target, bmf_vec3_s position, float fov, float znear,
                                     float zfar);
  // blockSize 0xFFFFFFFF: the data's size.
  void Raw(uint32_t id, const std::string& name, const std::string& data, uint32_t blockSize = 0xFFFFFFFF);
  void Notes(uint32_t objectId, const std::vector<std::pair<float, std::string>>& keys);

  // Raw data helpers.
  static std::string Floats(const std::vector<float>& v);
  static std::string Words(const std::vector<uint32_t>& v);
  static std::string Shorts(const std::vector<uint16_t>& v);
  static std::string MeshHeader(uint32_t fvf, uint32_t stride, const float box[6], const float sphere[4]);
  // The box (minimum, maximum) and sphere (centre, radius) of the positions that open each vertex of
  // `stride` bytes: the box's centre and the farthest position's distance from it. All 0 without a
  // whole vertex.
  static void Bounds(uint32_t stride, const std::vector<float>& vertices, float box[6], float sphere[4]);
  // A mesh: header (with the vertices' box and sphere), vertices (floats) and 16-bit indices (32-bit
  // with `wide`), attributes when given; returns its descriptor (raw ids from `nextId` on).
  bmf_mesh_desc_s Mesh(uint32_t fvf, uint32_t stride, const std::vector<float>& vertices,
                       const std::vector<uint32_t>& indices, const std::vector<uint32_t>& attributes, bool wide = false);

  std::string Str() const { return m_out; }
  std::vector<uint8_t> Data() const { return std::vector<uint8_t>(m_out.begin(), m_out.end()); }
  void Cut(size_t bytes) { m_out.resize(bytes < m_out.size() ? bytes : m_out.size()); }

  uint32_t nextId = 1000;

 private:
  void Block(const void* record, int size);
  std::string m_out;
};

}  // namespace bmf_tool
