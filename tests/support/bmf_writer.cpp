/*
 * Builds test input files in memory as byte strings: one small scene through the project's BMF
 * writer, and images in five formats. BMP, TGA and DDS are laid out by hand, with each ARGB pixel
 * stored as a little-endian word, so its bytes come out as blue, green, red, alpha. PNG and JPEG
 * go through libpng's simplified API and libjpeg, which first repack the pixels into the byte
 * order each library expects.
 */
#include "support/bmf_writer.h"

#include <jpeglib.h>
#include <png.h>

#include <cstring>

#include "platform/d3d9/d3d9_types.h"

namespace testsupport {
namespace {

// Little-endian: 0x11223344 is appended as the bytes 44 33 22 11.
void Put32(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(char(v >> (8 * i)));
}
void Put16(std::string& o, uint16_t v) {
  o.push_back(char(v));
  o.push_back(char(v >> 8));
}

}  // namespace

// ---- images ----------------------------------------------------------------------------------------

std::string FloorSceneBmf() {
  // The floor's corners are (-2,0,-2), (-2,0,2), (2,0,-2) and (2,0,2), given as 12 floats with a
  // 12-byte stride. Indices {0,1,2, 2,1,3} split the square into two triangles, and End comes
  // before Str.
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
  // The file size is the 54 header bytes plus 4 bytes a pixel, so a 2 x 2 image gives 70.
  Put32(o, uint32_t(54 + w * h * 4));
  Put32(o, 0);
  // The pixel data starts right after the 14-byte file header and the 40-byte info header.
  Put32(o, 54);
  Put32(o, 40);
  Put32(o, uint32_t(w));
  Put32(o, uint32_t(-h));  // top-down
  Put16(o, 1);
  Put16(o, 32);
  // Compression, image size, the two resolutions and both colour counts are left zero.
  for (int i = 0; i < 6; ++i) Put32(o, 0);
  for (uint32_t c : argb) Put32(o, c);
  return o;
}

std::string WriteTga32(int w, int h, const std::vector<uint32_t>& argb) {
  std::string o(18, '\0');
  o[2] = 2;
  // Width and height are stored as 16-bit little-endian values, so only their low 16 bits are
  // kept.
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
  // The pitch is four bytes a pixel.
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
    // Without a fourCC the header describes 32-bit pixels whose red, green, blue and alpha masks
    // select the bytes of the ARGB words.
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
  // A cube map repeats the same pixels for all six faces.
  for (int face = 0; face < (cube ? 6 : 1); ++face)
    for (uint32_t c : argb) Put32(o, c);
  return o;
}

std::string WritePng(int w, int h, const std::vector<uint32_t>& argb, bool alpha) {
  png_image image;
  // libpng's simplified API needs the structure zeroed, apart from the version, before any call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<uint8_t> px;
  for (uint32_t c : argb) {
    // The bytes are taken low to high (blue, green, red, then alpha), which is the order
    // PNG_FORMAT_BGRA asks for.
    px.push_back(uint8_t(c));
    px.push_back(uint8_t(c >> 8));
    px.push_back(uint8_t(c >> 16));
    if (alpha) px.push_back(uint8_t(c >> 24));
  }
  png_alloc_size_t size = 0;
  // A first pass with no buffer only reports the encoded size. The second pass writes into a
  // string of that size, and resize trims it to the size actually written.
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
  // libjpeg allocates buf itself and sets size once compression is finished. That is why the
  // string is copied before the buffer is freed.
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
      // Each row is repacked as red, green, blue, and alpha is dropped.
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
