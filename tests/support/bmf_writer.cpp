#include "support/bmf_writer.h"

#include <jpeglib.h>
#include <png.h>

#include <cstring>

#include "platform/d3d9/d3d9_types.h"

namespace testsupport {
namespace {

void Put32(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(char(v >> (8 * i)));
}
void Put16(std::string& o, uint16_t v) {
  o.push_back(char(v));
  o.push_back(char(v >> 8));
}
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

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
    const uint32_t base = uint32_t(v->size() / 8);
    for (const auto& c : corners) {
      for (int k = 0; k < 3; ++k) {
        const float unit = nn[k] + c[0] * u[k] + c[1] * t[k];  // -1..1 on the unit cube
        v->push_back(lo[k] + (unit + 1.f) * 0.5f * (hi[k] - lo[k]));
      }
      for (int k = 0; k < 3; ++k) v->push_back(nn[k]);
      v->push_back((c[0] + 1.f) * 0.5f);
      v->push_back((1.f - c[1]) * 0.5f);
    }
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
std::string BmfWriter::MeshHeader(uint32_t fvf, uint32_t stride, const float box[6], const float sphere[4]) {
  std::string o;
  Put32(o, fvf);
  Put32(o, stride);
  for (int i = 0; i < 6; ++i) Put32(o, Bits(box[i]));
  for (int i = 0; i < 4; ++i) Put32(o, Bits(sphere[i]));
  return o;
}

bmf_mesh_desc_s BmfWriter::Mesh(uint32_t fvf, uint32_t stride, const std::vector<float>& vertices,
                                const std::vector<uint32_t>& indices, const std::vector<uint32_t>& attributes,
                                bool wide) {
  bmf_mesh_desc_s d{};
  const float box[6] = {-1, -1, -1, 1, 1, 1}, sphere[4] = {0, 0, 0, 1.7f};
  d.header = nextId++;
  Raw(d.header, "header", MeshHeader(fvf, stride, box, sphere));
  d.vertices = nextId++;
  Raw(d.vertices, "vertices", Floats(vertices));
  if (wide) {
    d.idx32 = nextId++;
    Raw(d.idx32, "idx32", Words(indices));
  } else {
    d.idx16 = nextId++;
    std::vector<uint16_t> s(indices.begin(), indices.end());
    Raw(d.idx16, "idx16", Shorts(s));
  }
  if (!attributes.empty()) {
    d.attributes = nextId++;
    Raw(d.attributes, "attributes", Words(attributes));
  }
  return d;
}

// ---- images ----------------------------------------------------------------------------------------

std::string FloorSceneBmf() {
  BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ, 12, {-2, 0, -2, -2, 0, 2, 2, 0, -2, 2, 0, 2}, {0, 1, 2, 2, 1, 3}, {});
  w.Object(o, "floor", {0});
  w.End();
  return w.Str();
}

std::string WriteBmp32(int w, int h, const std::vector<uint32_t>& argb) {
  std::string o = "BM";
  Put32(o, uint32_t(54 + w * h * 4));
  Put32(o, 0);
  Put32(o, 54);
  Put32(o, 40);
  Put32(o, uint32_t(w));
  Put32(o, uint32_t(-h));  // top-down
  Put16(o, 1);
  Put16(o, 32);
  for (int i = 0; i < 6; ++i) Put32(o, 0);
  for (uint32_t c : argb) Put32(o, c);
  return o;
}

std::string WriteTga32(int w, int h, const std::vector<uint32_t>& argb) {
  std::string o(18, '\0');
  o[2] = 2;
  o[12] = char(w);
  o[13] = char(w >> 8);
  o[14] = char(h);
  o[15] = char(h >> 8);
  o[16] = 32;
  o[17] = 0x28;  // top-left origin, 8 alpha bits
  for (uint32_t c : argb) Put32(o, c);
  return o;
}

std::string WriteDds(int w, int h, const std::vector<uint32_t>& argb, bool cube, uint32_t fourCC) {
  std::string o = "DDS ";
  Put32(o, 124);
  Put32(o, 0x1007);
  Put32(o, uint32_t(h));
  Put32(o, uint32_t(w));
  Put32(o, uint32_t(w * 4));
  Put32(o, 0);
  Put32(o, 1);
  for (int i = 0; i < 11; ++i) Put32(o, 0);
  Put32(o, 32);
  if (fourCC) {
    Put32(o, 0x4);
    Put32(o, fourCC);
    for (int i = 0; i < 5; ++i) Put32(o, 0);
  } else {
    Put32(o, 0x41);
    Put32(o, 0);
    Put32(o, 32);
    Put32(o, 0x00FF0000);
    Put32(o, 0x0000FF00);
    Put32(o, 0x000000FF);
    Put32(o, 0xFF000000);
  }
  Put32(o, 0x1000);
  Put32(o, cube ? 0xFE00 : 0);
  for (int i = 0; i < 3; ++i) Put32(o, 0);
  for (int face = 0; face < (cube ? 6 : 1); ++face)
    for (uint32_t c : argb) Put32(o, c);
  return o;
}

std::string WritePng(int w, int h, const std::vector<uint32_t>& argb, bool alpha) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<uint8_t> px;
  for (uint32_t c : argb) {
    px.push_back(uint8_t(c));
    px.push_back(uint8_t(c >> 8));
    px.push_back(uint8_t(c >> 16));
    if (alpha) px.push_back(uint8_t(c >> 24));
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string o(size, '\0');
  png_image_write_to_memory(&image, o.data(), &size, 0, px.data(), 0, nullptr);
  o.resize(size);
  return o;
}

std::string WriteJpeg(int w, int h, const std::vector<uint32_t>& argb) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buf, &size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = argb[size_t(y) * w + x];
      row[3 * x] = uint8_t(c >> 16);
      row[3 * x + 1] = uint8_t(c >> 8);
      row[3 * x + 2] = uint8_t(c);
    }
    JSAMPROW r[1] = {row.data()};
    jpeg_write_scanlines(&info, r, 1);
  }
  jpeg_finish_compress(&info);
  std::string o(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&info);
  free(buf);
  return o;
}

}  // namespace testsupport
