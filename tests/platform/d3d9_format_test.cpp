#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3d9/d3d9_format.h"

namespace {

namespace d3d = plat::d3d;

TEST(D3D9Format, PackedColoursReadBackAsTheFormatAllows) {
  struct Case {
    D3DFORMAT format;
    D3DCOLOR in, out;
    UINT bytes;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x80402010, 0x80402010, 4},
      {D3DFMT_X8R8G8B8, 0x80402010, 0xFF402010, 4},
      {D3DFMT_A8B8G8R8, 0x80402010, 0x80402010, 4},
      {D3DFMT_R8G8B8, 0x80402010, 0xFF402010, 3},
      {D3DFMT_R5G6B5, 0xFFFF8000, 0xFFFF8200, 2},
      {D3DFMT_A1R5G5B5, 0x80FFFFFF, 0xFFFFFFFF, 2},
      {D3DFMT_X1R5G5B5, 0x00000000, 0xFF000000, 2},
      {D3DFMT_A4R4G4B4, 0x88FF0000, 0x88FF0000, 2},
      {D3DFMT_A8, 0x7F123456, 0x7F000000, 1},
      {D3DFMT_L8, 0xFFFFFFFF, 0xFFFFFFFF, 1},
      {D3DFMT_A2R10G10B10, 0xFFFF0000, 0xFFFF0000, 4},
      {D3DFMT_A16B16G16R16, 0x80402010, 0x80402010, 8},
      {D3DFMT_R16F, 0xFFFF0000, 0xFFFF0000, 2},
      {D3DFMT_G16R16F, 0xFF00FF00, 0xFF00FF00, 4},
      {D3DFMT_A16B16G16R16F, 0x00FF00FF, 0x00FF00FF, 8},
      {D3DFMT_R32F, 0xFF800000, 0xFF800000, 4},
      {D3DFMT_A32B32G32R32F, 0x11223344, 0x11223344, 16},
  };
  for (const Case& c : cases) {
    BYTE buf[16] = {};
    ASSERT_EQ(d3d::PackColor(c.format, c.in, buf), c.bytes) << d3d::FormatName(c.format);
    ASSERT_EQ(d3d::GetFormatInfo(c.format)->bytes, c.bytes);
    D3DCOLOR out = 0;
    ASSERT_TRUE(d3d::ReadPixel(c.format, buf, &out)) << d3d::FormatName(c.format);
    EXPECT_EQ(out, c.out) << d3d::FormatName(c.format);
  }
  BYTE buf[16];
  EXPECT_EQ(d3d::PackColor(D3DFMT_DXT1, 0, buf), 0u);
  EXPECT_EQ(d3d::PackColor(D3DFMT_D24S8, 0, buf), 0u);
  D3DCOLOR c;
  EXPECT_FALSE(d3d::ReadPixel(D3DFMT_DXT5, buf, &c));
}

TEST(D3D9Format, HalfFloatConversions) {
  struct Case {
    float f;
    WORD h;
  } cases[] = {{0.f, 0x0000}, {1.f, 0x3C00}, {0.5f, 0x3800}, {-2.f, 0xC000}, {65504.f, 0x7BFF},
               {1e6f, 0x7C00}, {5.9604645e-8f, 0x0001}, {6.1035156e-5f, 0x0400}, {0.33325195f, 0x3555}};
  for (const Case& c : cases) {
    EXPECT_EQ(d3d::FloatToHalf(c.f), c.h) << c.f;
    if (c.h != 0x7C00) {
      EXPECT_FLOAT_EQ(d3d::HalfToFloat(c.h), c.f) << c.f;
    }
  }
  EXPECT_TRUE(std::isinf(d3d::HalfToFloat(0x7C00)));
  EXPECT_TRUE(std::isnan(d3d::HalfToFloat(d3d::FloatToHalf(NAN))));
  EXPECT_EQ(d3d::FloatToHalf(1.0009765625f + 0.00048828125f), 0x3C02);  // tie rounds to even
}

TEST(D3D9Format, MemoryLayout) {
  struct Case {
    D3DFORMAT format;
    UINT width, height;
    UINT pitch, rows;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 3, 2, 12, 2}, {D3DFMT_R5G6B5, 3, 2, 8, 2}, {D3DFMT_L8, 5, 1, 8, 1},
      {D3DFMT_DXT1, 10, 5, 24, 2},    {D3DFMT_DXT5, 4, 4, 16, 1},  {D3DFMT_DXT3, 1, 1, 16, 1},
      {D3DFMT_A32B32G32R32F, 2, 2, 32, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d3d::RowPitch(c.format, c.width), c.pitch) << d3d::FormatName(c.format);
    EXPECT_EQ(d3d::RowCount(c.format, c.height), c.rows) << d3d::FormatName(c.format);
    EXPECT_EQ(d3d::SurfaceBytes(c.format, c.width, c.height), size_t(c.pitch) * c.rows);
  }
  EXPECT_EQ(d3d::RowPitch(D3DFORMAT(12345), 4), 0u);
}

TEST(D3D9Format, Classification) {
  EXPECT_STREQ(d3d::FormatName(D3DFMT_A16B16G16R16F), "D3DFMT_A16B16G16R16F");
  EXPECT_STREQ(d3d::FormatName(D3DFORMAT(12345)), "D3DFMT_UNKNOWN");
  EXPECT_EQ(DWORD(D3DFMT_DXT1), 0x31545844u);
  EXPECT_EQ(DWORD(D3DFMT_DXT5), 0x35545844u);
  EXPECT_TRUE(d3d::IsDepthFormat(D3DFMT_D24S8));
  EXPECT_EQ(d3d::GetFormatInfo(D3DFMT_D24S8)->stencilBits, 8u);
  EXPECT_TRUE(d3d::IsCompressedFormat(D3DFMT_DXT3));
  EXPECT_TRUE(d3d::IsFloatFormat(D3DFMT_R32F));
  EXPECT_TRUE(d3d::IsDisplayFormat(D3DFMT_R5G6B5));
  EXPECT_FALSE(d3d::IsDisplayFormat(D3DFMT_A8R8G8B8));
  EXPECT_EQ(d3d::ColorBits(D3DFMT_A1R5G5B5), 16u);
  EXPECT_EQ(d3d::ColorBits(D3DFMT_X8R8G8B8), 32u);
}

TEST(D3D9Format, ColourMacrosAndResultCodes) {
  EXPECT_EQ(D3DCOLOR_ARGB(0x12, 0x34, 0x56, 0x78), 0x12345678u);
  EXPECT_EQ(D3DCOLOR_XRGB(1, 2, 3), 0xFF010203u);
  EXPECT_EQ(D3DCOLOR_RGBA(1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(D3DCOLOR_COLORVALUE(1.f, 0.f, 0.f, 1.f), 0xFFFF0000u);
  EXPECT_EQ(DWORD(D3DERR_DEVICELOST), 0x88760868u);
  EXPECT_EQ(DWORD(D3DERR_DEVICENOTRESET), 0x88760869u);
  EXPECT_EQ(DWORD(D3DERR_INVALIDCALL), 0x8876086Cu);
  EXPECT_EQ(DWORD(D3DERR_NOTAVAILABLE), 0x8876086Au);
  EXPECT_EQ(DWORD(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
  EXPECT_EQ(DWORD(D3DERR_DRIVERINTERNALERROR), 0x88760827u);
  EXPECT_EQ(DWORD(D3DERR_NOTFOUND), 0x88760866u);
  EXPECT_EQ(DWORD(D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING), 0x80000u);
  EXPECT_EQ(DWORD(D3DTS_WORLD), 256u);
  EXPECT_EQ(sizeof(D3DLIGHT9), 104u);
  EXPECT_EQ(sizeof(D3DMATERIAL9), 68u);
  EXPECT_EQ(sizeof(D3DVIEWPORT9), 24u);
  EXPECT_EQ(sizeof(D3DMATRIX), 64u);
}

}  // namespace
