/*
 * Captures rendered surfaces as 0xAARRGGBB pictures, saves and loads them as RGBA PNG files
 * through libpng, and compares them channel by channel with reference pictures under the source
 * tree. Capture reads a surface through the platform's surface memory and format table, and
 * BackBuffer applies it to back buffer 0. CompareWithReference reads the reference with ReadPng
 * and writes the frame with WritePng when the reference is absent or differs. The camera helpers
 * map pixel coordinates to clip space for a square target. OffscreenDevice opens a device in the
 * off-screen video mode and, when it goes out of scope, checks the GL error count and that both
 * COM objects end with no reference left.
 */
#include "picture.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "support/d3d_params.h"
#include "platform/video.h"
#include "platform/d3d9/d3d9_format.h"

namespace gltest {

// For size 256, pixel x 128 lands at clip x 0, pixel y 0 at the top edge (clip +1) and y 256 at
// the bottom (clip -1), since bottom and top are passed as size and 0; depth zn maps to 0 and zf
// to 1.
void PixelCamera(IDirect3DDevice9* device, unsigned size, float zn, float zf) {
  D3DXMATRIX identity, proj;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixOrthoOffCenterLH(&proj, 0, float(size), float(size), 0, zn, zf);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &proj);
}

IDirect3DVertexShader9* PixelVertexShader(IDirect3DDevice9* device, const char* source, unsigned size, float zf) {
  ID3DXBuffer* code = nullptr;
  ID3DXConstantTable* table = nullptr;
  if (D3DXCompileShader(source, UINT(std::strlen(source)), nullptr, nullptr, "main", "vs_2_0", 0, &code, nullptr,
                        &table) != D3D_OK) {
    ADD_FAILURE() << "the vertex shader does not compile";
    return nullptr;
  }
  IDirect3DVertexShader9* vs = nullptr;
  EXPECT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vs), D3D_OK);
  code->Release();
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterLH(&proj, 0, float(size), float(size), 0, 0.f, zf);
  // SetMatrix writes the device's constant registers for wvp at once, so the projection is in
  // place before the shader is bound and holds until those registers are written again.
  EXPECT_EQ(table->SetMatrix(device, "wvp", &proj), D3D_OK);
  table->Release();
  return vs;
}

void TargetBackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* back = nullptr;
  // GetBackBuffer adds a reference and SetRenderTarget keeps its own, so releasing here is
  // balanced; if the call fails, the render target is left as it was.
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
    device->SetRenderTarget(0, back);
    back->Release();
  }
}

Picture Capture(IDirect3DSurface9* surface) {
  Picture p;
  plat::d3d::SurfaceMemory m;
  // An unreadable surface gives a 0 by 0 picture, which fails the size check against any non-empty
  // reference.
  if (!plat::d3d::GetSurfaceMemory(surface, &m)) return p;
  p.width = m.width;
  p.height = m.height;
  p.pixels.resize(size_t(m.width) * m.height);
  const plat::d3d::FormatInfo* f = plat::d3d::GetFormatInfo(m.format);
  for (unsigned y = 0; y < m.height; ++y)
    for (unsigned x = 0; x < m.width; ++x) {
      D3DCOLOR c = 0;
      // Rows step by the surface pitch, not width times bytes per pixel, so any padding at a row's
      // end is skipped.
      plat::d3d::ReadPixel(m.format, m.bits + size_t(y) * m.pitch + size_t(x) * f->bytes, &c);
      // Without an alpha channel the pixel is made opaque, so it matches a reference saved with
      // alpha 255 whatever the top byte held.
      if (!f->alpha) c |= 0xFF000000u;
      p.pixels[size_t(y) * m.width + x] = c;
    }
  return p;
}

bool WritePng(const std::string& path, const Picture& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the structs and the file are released and the
  // write fails.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(picture.width) * 4);
  for (unsigned y = 0; y < picture.height; ++y) {
    for (unsigned x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      // 0xAARRGGBB is split into the R, G, B, A byte order of the row: 0x80FF2010 becomes FF 20 10
      // 80.
      row[x * 4 + 0] = png_byte(c >> 16);
      row[x * 4 + 1] = png_byte(c >> 8);
      row[x * 4 + 2] = png_byte(c);
      row[x * 4 + 3] = png_byte(c >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return true;
}

bool ReadPng(const std::string& path, Picture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
  picture->width = image.width;
  picture->height = image.height;
  picture->pixels.assign(size_t(image.width) * image.height, 0);
  // A row stride of 0 makes libpng use packed width*4 byte rows, which matches the pixel vector;
  // on failure the size stays set with zero pixels.
  if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

std::string CompareWithReference(const std::string& name, const Picture& picture, int tolerance,
                                 size_t allowedPixels) {
  const std::string ref = std::string(ENGINE_SOURCE_DIR) + "/tests/gl/ref/" + name + ".png";
  Picture expected;
  // Any read failure, not only an absent file, writes the current frame as the new reference and
  // fails the comparison.
  if (!ReadPng(ref, &expected)) {
    WritePng(ref, picture);
    return "no reference picture: written to " + ref + " (look at it, then commit it)";
  }
  // The size check comes first because At indexes both pictures with this picture's width.
  if (expected.width != picture.width || expected.height != picture.height) return "size differs from " + ref;
  size_t differing = 0;
  int worst = 0;
  unsigned firstX = 0, firstY = 0;
  for (unsigned y = 0; y < picture.height; ++y)
    for (unsigned x = 0; x < picture.width; ++x) {
      const uint32_t a = picture.At(x, y), b = expected.At(x, y);
      int d = 0;
      // d is the largest per-channel difference, alpha included: 0xFF102030 against 0xFF10202A
      // gives 6, from the blue byte.
      for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
      if (d > tolerance) {
        if (differing == 0) firstX = x, firstY = y;
        ++differing;
      }
      // worst covers every pixel, including those within tolerance.
      worst = std::max(worst, d);
    }
  if (differing <= allowedPixels) return "";
  const std::string actual = name + ".actual.png";
  WritePng(actual, picture);
  char buf[256];
  // snprintf cuts the message at 255 characters, so a long name can truncate the path.
  std::snprintf(buf, sizeof buf, "%zu pixels differ (worst channel by %d, first at %u,%u); frame written to %s",
                differing, worst, firstX, firstY, actual.c_str());
  return buf;
}

Picture BackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* back = nullptr;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back) return {};
  Picture p = Capture(back);
  back->Release();
  return p;
}

IDirect3DDevice9* OffscreenDevice::Open(UINT width, UINT height) {
  plat::d3d::ResetConfiguration();
  plat::video::SetMode(plat::video::Mode::Offscreen);
  // The count is taken here so the destructor counts only GL errors raised after Open.
  errorsBefore_ = plat::d3d::gl::ErrorCount();
  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d_) return nullptr;
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(width, height);
  if (d3d_->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                         &device_) != D3D_OK)
    device_ = nullptr;
  return device_;
}

OffscreenDevice::~OffscreenDevice() {
  EXPECT_EQ(plat::d3d::gl::ErrorCount(), errorsBefore_) << "GL errors while drawing";
  if (device_) {
    // Release returns the references left, so 0 means nothing else still holds the device.
    EXPECT_EQ(device_->Release(), 0u);
  }
  if (d3d_) {
    EXPECT_EQ(d3d_->Release(), 0u);
  }
  // The mode returns to null only after both releases.
  plat::video::SetMode(plat::video::Mode::Null);
}

}  // namespace gltest
