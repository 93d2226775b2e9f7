/*
 * Checks the plat::d3d format helpers against fixed expectations: packing a D3DCOLOR into each
 * format's bytes and reading it back, DXT block decoding and encoding, half-float conversion, row
 * pitch and surface size, format classification, and the numeric values and struct sizes of the
 * Direct3D 9 declarations. Table-driven cases put FormatName into their failure messages, so a bad
 * row names its format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/d3d9/d3d9_format.h"

namespace {

namespace d3d = plat::d3d;

// The out column is what survives the format's bits: X8 and R8G8B8 read back alpha 0xFF, A8 keeps
// only alpha, and in R5G6B5 green 0x80 becomes 6-bit 0x20 and reads back as 0x82, its top bits
// repeated into the low ones.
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
    // PackColor returns the bytes it wrote, which must match both the table and GetFormatInfo; the
    // 16-byte buffer fits the widest case, A32B32G32R32F.
    ASSERT_EQ(d3d::PackColor(c.format, c.in, buf), c.bytes) << d3d::FormatName(c.format);
    ASSERT_EQ(d3d::GetFormatInfo(c.format)->bytes, c.bytes);
    D3DCOLOR out = 0;
    ASSERT_TRUE(d3d::ReadPixel(c.format, buf, &out)) << d3d::FormatName(c.format);
    EXPECT_EQ(out, c.out) << d3d::FormatName(c.format);
  }
  BYTE buf[16];
  // Block-compressed and depth formats have no single-pixel form: PackColor writes nothing and
  // returns 0, and ReadPixel refuses DXT5.
  EXPECT_EQ(d3d::PackColor(D3DFMT_DXT1, 0, buf), 0u);
  EXPECT_EQ(d3d::PackColor(D3DFMT_D24S8, 0, buf), 0u);
  D3DCOLOR c;
  EXPECT_FALSE(d3d::ReadPixel(D3DFMT_DXT5, buf, &c));
}

// The colours of DXT blocks laid out by hand, and pictures written into blocks and read back.
TEST(D3D9Format, DxtBlocksReadAndWrite) {
  const auto decode = [](D3DFORMAT f, const std::vector<BYTE>& block) {
    std::vector<D3DCOLOR> px(16);
    EXPECT_TRUE(d3d::DecodeBlocks(f, block.data(), UINT(block.size()), 4, 4, reinterpret_cast<BYTE*>(px.data()), 16));
    return px;
  };
  // Red over blue: four colours, the first row indices 0, 1, 2, 3.
  std::vector<D3DCOLOR> px = decode(D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0});
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[1], 0xFF0000FFu);
  // Four-colour mode mixes the endpoints in thirds: index 2 is two thirds red and one third blue,
  // 0xAA and 0x55, and index 3 the reverse.
  EXPECT_EQ(px[2], 0xFFAA0055u);
  EXPECT_EQ(px[3], 0xFF5500AAu);
  EXPECT_EQ(px[4], 0xFFFF0000u);
  // Blue over red: three colours and transparent black.
  px = decode(D3DFMT_DXT1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0});
  // With the endpoints swapped the block is in three-colour mode: index 2 is the halfway colour,
  // 255 / 2 truncated to 0x7F, and index 3 is transparent black.
  EXPECT_EQ(px[2], 0xFF7F007Fu);
  EXPECT_EQ(px[3], 0x00000000u);
  // DXT3: four bits of alpha a pixel; DXT5: two alphas and six between them.
  std::vector<BYTE> dxt3 = {0x08, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  px = decode(D3DFMT_DXT3, dxt3);
  EXPECT_EQ(px[0], 0x88FF0000u);
  EXPECT_EQ(px[3], 0xFFFF0000u);
  EXPECT_EQ(px[2] >> 24, 0u);
  std::vector<BYTE> dxt5 = {255, 0, 0x88, 0x06, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  px = decode(D3DFMT_DXT5, dxt5);  // indices 0, 1, 2, 3, then 0
  EXPECT_EQ(px[0] >> 24, 255u);
  EXPECT_EQ(px[1] >> 24, 0u);
  // Between alpha endpoints 255 and 0, index 2 is (6 * 255) / 7 = 218.57 and index 3 is (5 * 255)
  // / 7 = 182.14, so the expected values show truncation.
  EXPECT_EQ(px[2] >> 24, 218u);
  EXPECT_EQ(px[3] >> 24, 182u);
  // Only compressed formats decode as blocks; an uncompressed format returns false.
  EXPECT_FALSE(d3d::DecodeBlocks(D3DFMT_A8R8G8B8, dxt5.data(), 16, 4, 4, reinterpret_cast<BYTE*>(px.data()), 16));

  // A 6 x 5 picture (blocks cut at the edges): a blue gradient, half of it transparent.
  std::vector<D3DCOLOR> picture(30);
  // Columns 0 to 2 are opaque and 3 to 5 transparent, and blue is 40 times the column (0 to 200)
  // over red 0x20 and green 0x40, so the blocks carry both a gradient and an alpha edge.
  for (UINT i = 0; i < 30; ++i) picture[i] = (i % 6 < 3 ? 0xFF000000u : 0u) | 0x204000u | (i % 6) * 40;
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    const UINT bytes = d3d::GetFormatInfo(f)->bytes;
    std::vector<BYTE> blocks(size_t(bytes) * 4);
    // Six by five pixels need two by two blocks, some cut at the edges; the picture's pitch is 24
    // bytes (6 pixels of 4) and the block pitch two blocks' bytes.
    ASSERT_TRUE(d3d::EncodeBlocks(f, reinterpret_cast<const BYTE*>(picture.data()), 24, 6, 5, blocks.data(), bytes * 2));
    std::vector<D3DCOLOR> back(30);
    ASSERT_TRUE(d3d::DecodeBlocks(f, blocks.data(), bytes * 2, 6, 5, reinterpret_cast<BYTE*>(back.data()), 24));
    for (UINT i = 0; i < 30; ++i) {
      const D3DCOLOR a = picture[i], b = back[i];
      // Alpha is only 0 or 255, which each of the three formats stores exactly, so it must match;
      // colour may drift by up to 16 a channel, and DXT1 decodes its transparent pixels as black,
      // so their colour is skipped.
      EXPECT_EQ(b >> 24, a >> 24) << d3d::FormatName(f) << " pixel " << i;
      if (f == D3DFMT_DXT1 && !(a >> 24)) continue;  // transparent black
      for (int k = 0; k < 24; k += 8)
        EXPECT_NEAR(int((b >> k) & 0xFF), int((a >> k) & 0xFF), 16) << d3d::FormatName(f) << " pixel " << i;
    }
  }
  // One colour is kept as its 16-bit form gives it.
  const std::vector<D3DCOLOR> solid(16, 0xFF3060C0);
  std::vector<BYTE> block(8);
  ASSERT_TRUE(d3d::EncodeBlocks(D3DFMT_DXT1, reinterpret_cast<const BYTE*>(solid.data()), 16, 4, 4, block.data(), 8));
  BYTE packed[16];
  d3d::PackColor(D3DFMT_R5G6B5, 0xFF3060C0, packed);
  D3DCOLOR expected = 0;
  d3d::ReadPixel(D3DFMT_R5G6B5, packed, &expected);
  // A single-colour block must decode to the colour's own R5G6B5 round trip, so the expected value
  // is made with PackColor and ReadPixel rather than written out.
  for (D3DCOLOR c : decode(D3DFMT_DXT1, block)) EXPECT_EQ(c, expected);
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
      // 1e6 overflows to infinity, 0x7C00, which has no round trip; the other values are exact
      // halves, including the largest finite one and the smallest subnormal and normal ones.
      EXPECT_FLOAT_EQ(d3d::HalfToFloat(c.h), c.f) << c.f;
    }
  }
  EXPECT_TRUE(std::isinf(d3d::HalfToFloat(0x7C00)));
  EXPECT_TRUE(std::isnan(d3d::HalfToFloat(d3d::FloatToHalf(NAN))));
  // 1 + 2^-10 + 2^-11 lies halfway between halves 0x3C01 and 0x3C02, and the conversion must pick
  // 0x3C02.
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
    // Rows are padded to four bytes (three R5G6B5 pixels take 6, pitch 8) and DXT rows count
    // blocks: 10 x 5 DXT1 is three 8-byte blocks across and two block rows; an unknown format
    // gives pitch 0.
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
  // ColorBits counts padding bits: X8R8G8B8 gives 32, A1R5G5B5 16.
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
  // The sizes pin the Direct3D 9 layouts: a light is a type, three colours, two vectors and seven
  // floats, 4 + 48 + 24 + 28 = 104 bytes; a material is four colours and a power, 68.
  EXPECT_EQ(sizeof(D3DLIGHT9), 104u);
  EXPECT_EQ(sizeof(D3DMATERIAL9), 68u);
  EXPECT_EQ(sizeof(D3DVIEWPORT9), 24u);
  EXPECT_EQ(sizeof(D3DMATRIX), 64u);
}

}  // namespace
