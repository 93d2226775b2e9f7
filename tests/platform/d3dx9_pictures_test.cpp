// Pictures other programs wrote (tests/platform/pictures, made by tools/make_test_pictures with
// ImageMagick and PIL) through the headless D3DX: what each file holds comes out of the texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/image.h"
#include "support/d3d_params.h"

namespace {

namespace d3d = plat::d3d;

std::string Picture(const std::string& name) {
  std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/platform/pictures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d::ResetConfiguration();
    d3d9_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams();
    ASSERT_EQ(d3d9_->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
              D3D_OK);
  }
  void TearDown() override {
    if (dev_) {
      EXPECT_EQ(dev_->Release(), 0u) << "a device object was leaked";
    }
    if (d3d9_) d3d9_->Release();
  }
  // The texture of a file as the engine asks for it (size, levels and format left to the loader).
  IDirect3DTexture9* Load(const std::string& bytes, HRESULT* result = nullptr) {
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(dev_, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT,
                                                           D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                           nullptr, &t);
    if (result) {
      *result = hr;
    } else {
      EXPECT_EQ(hr, D3D_OK);
    }
    return t;
  }
  IDirect3D9* d3d9_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
};

// Every pixel of a level as colours (compressed levels decoded).
std::vector<D3DCOLOR> LevelPixels(IDirect3DTexture9* t, UINT level, UINT* width = nullptr) {
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(level, &desc);
  D3DLOCKED_RECT lr{};
  std::vector<D3DCOLOR> out(size_t(desc.Width) * desc.Height);
  if (FAILED(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY))) return {};
  const BYTE* bits = static_cast<const BYTE*>(lr.pBits);
  if (d3d::IsCompressedFormat(desc.Format)) {
    d3d::DecodeBlocks(desc.Format, bits, UINT(lr.Pitch), desc.Width, desc.Height, reinterpret_cast<BYTE*>(out.data()),
                      desc.Width * 4);
  } else {
    const UINT bytes = d3d::GetFormatInfo(desc.Format)->bytes;
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        d3d::ReadPixel(desc.Format, bits + size_t(y) * UINT(lr.Pitch) + size_t(x) * bytes, &out[size_t(y) * desc.Width + x]);
  }
  t->UnlockRect(level);
  if (width) *width = desc.Width;
  return out;
}

D3DFORMAT FormatOf(IDirect3DTexture9* t) {
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(0, &desc);
  return desc.Format;
}

bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance) {
  for (int k = 0; k < 32; k += 8)
    if (std::abs(int((a >> k) & 0xFF) - int((b >> k) & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(Pictures, DxtFilesKeepTheirColourInEveryLevel) {
  struct Case {
    const char* file;
    D3DFORMAT format;
    D3DCOLOR colour;  // what ImageMagick was asked for
    bool ownLevels;
  };
  const Case cases[] = {
      {"dxt1_levels.dds", D3DFMT_DXT1, 0xFF3060C0, true},
      {"dxt1_one.dds", D3DFMT_DXT1, 0xFF3060C0, false},
      {"dxt5_levels.dds", D3DFMT_DXT5, 0x803060C0, true},
      {"dxt5_one.dds", D3DFMT_DXT5, 0x803060C0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = Picture(c.file);
    IDirect3DTexture9* t = Load(file);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FormatOf(t), c.format);
    ASSERT_EQ(t->GetLevelCount(), 7u);  // 64 x 64 down to 1 x 1
    const D3DCOLOR top = LevelPixels(t, 0)[0];
    EXPECT_TRUE(Near(top, c.colour, 8)) << std::hex << top;
    for (UINT level = 1; level < 7; ++level) {
      const std::vector<D3DCOLOR> pixels = LevelPixels(t, level);
      ASSERT_FALSE(pixels.empty());
      for (D3DCOLOR p : pixels) EXPECT_TRUE(Near(p, top, 4)) << "level " << level << ": " << std::hex << p;
      // A file's own level is taken as it is stored.
      const BYTE* bits = nullptr;
      UINT pitch = 0;
      ASSERT_EQ(plat::d3dx::DdsLevel(file.data(), file.size(), level, &bits, &pitch), c.ownLevels);
      if (c.ownLevels) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(lr.pBits, bits, pitch), 0) << "level " << level;
        t->UnlockRect(level);
      }
    }
    t->Release();
  }
}

TEST_F(Pictures, SixteenBitPngsWithoutColourInformationKeepTheirStoredValues) {
  struct Case {
    const char* file;
    D3DCOLOR first;
  };
  const Case cases[] = {
      {"grey16.png", 0xFF404040},   // PIL: grey 0x4040
      {"rgba16.png", 0x7F4080BF},   // ImageMagick: 0x4000, 0x8000, 0xBFFF, alpha 0x7FFF
  };
  for (const Case& c : cases) {
    const std::string file = Picture(c.file);
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(file.data(), file.size(), true, &image), D3D_OK) << c.file;
    for (size_t i = 0; i < 16; ++i) {
      DWORD p;
      std::memcpy(&p, image.bits.data() + i * 4, 4);
      EXPECT_EQ(p, c.first) << c.file << " pixel " << i;
    }
  }
  // A gAMA of 1.0 says the values are linear light: shown, 0x4041 is far brighter than 0x40.
  const std::string linear = Picture("grey16_linear.png");
  plat::d3dx::DecodedImage image;
  ASSERT_EQ(plat::d3dx::DecodeImage(linear.data(), linear.size(), true, &image), D3D_OK);
  EXPECT_GT(image.bits[0], 0x80);
}

TEST_F(Pictures, BmpAlphaMasksGiveFormatsWithAlpha) {
  struct Case {
    const char* file;
    D3DFORMAT format;
    D3DCOLOR topLeft, topRight, bottomRight;
  };
  // Quarters: opaque red, transparent green, half-transparent blue, opaque white.
  const Case cases[] = {
      {"argb1555.bmp", D3DFMT_A1R5G5B5, 0xFFFF0000, 0x0000FF00, 0xFFFFFFFF},
      {"argb4444.bmp", D3DFMT_A4R4G4B4, 0xFFFF0000, 0x0000FF00, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = Picture(c.file);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
    EXPECT_EQ(info.Format, c.format);
    IDirect3DTexture9* t = Load(file);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FormatOf(t), c.format);
    UINT w = 0;
    const std::vector<D3DCOLOR> p = LevelPixels(t, 0, &w);
    ASSERT_EQ(w, 4u);
    EXPECT_EQ(p[0], c.topLeft);
    EXPECT_EQ(p[3], c.topRight);
    EXPECT_EQ(p[15], c.bottomRight);
    const DWORD half = p[12] >> 24;  // 1 bit holds no half
    EXPECT_TRUE(c.format == D3DFMT_A1R5G5B5 ? half == 0 || half == 255 : half == 0x77 || half == 0x88) << half;
    t->Release();
  }
}

TEST_F(Pictures, RunLengthBmpsLoad) {
  // ImageMagick's RLE8: 13 x 5 of #204080, a #C02010 rectangle (3,1)-(9,2), #10E030 single pixels.
  const std::string file = Picture("rle8.bmp");
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
  EXPECT_EQ(info.Width, 13u);
  IDirect3DTexture9* t = Load(file);
  ASSERT_NE(t, nullptr);
  const std::vector<D3DCOLOR> p = LevelPixels(t, 0);
  for (UINT y = 0; y < 5; ++y)
    for (UINT x = 0; x < 13; ++x) {
      D3DCOLOR want = 0xFF204080;
      if (x >= 3 && x <= 9 && y >= 1 && y <= 2) want = 0xFFC02010;
      if ((x == 0 && y == 0) || (x == 12 && y == 4) || (x == 5 && y == 4)) want = 0xFF10E030;
      EXPECT_EQ(p[y * 13 + x], want) << x << "," << y;
    }
  t->Release();
}

// A 4-bit run-length BMP of 5 x 3 pixels over a palette of four colours.
std::string Rle4Bmp(const std::vector<BYTE>& runs) {
  std::string b(14 + 40 + 16, '\0');
  const auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(10, 14 + 40 + 16, 4);
  put(14, 40, 4);
  put(18, 5, 4);
  put(22, 3, 4);
  put(26, 1, 2);
  put(28, 4, 2);
  put(30, 2, 4);  // BI_RLE4
  put(46, 4, 4);
  const uint32_t palette[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  for (int i = 0; i < 4; ++i) put(54 + 4 * i, palette[i], 4);
  b.append(runs.begin(), runs.end());
  put(2, uint32_t(b.size()), 4);
  return b;
}

TEST_F(Pictures, RunLengthFourBitBmpsFollowRunsEscapesAndMoves) {
  // Bottom row: a run of 5 alternating 1, 2; line end. Middle row: 3 indices as they are (3, 1,
  // 2), a move of one right; line end. Top row: a run of one 3, then the picture's end.
  const std::string bmp = Rle4Bmp({5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 2, 1, 0, 0, 0, 1, 0x30, 0, 1});
  plat::d3dx::DecodedImage image;
  ASSERT_EQ(plat::d3dx::DecodeImage(bmp.data(), bmp.size(), true, &image), D3D_OK);
  const D3DCOLOR k = 0xFF000000, r = 0xFFFF0000, g = 0xFF00FF00, b = 0xFF0000FF;
  const D3DCOLOR want[15] = {b, k, k, k, k,  // top: one 3, the rest skipped (entry 0)
                             b, r, g, k, k,  // middle: 3, 1, 2, then moved over and ended
                             r, g, r, g, r};
  for (int i = 0; i < 15; ++i) {
    DWORD p;
    std::memcpy(&p, image.bits.data() + i * 4, 4);
    EXPECT_EQ(p, want[i]) << "pixel " << i;
  }
  // Runs cut short are refused, never read past the end.
  for (size_t cut : {size_t(1), size_t(5), size_t(10)}) {
    const std::string part = bmp.substr(0, bmp.size() - 18 + cut);
    plat::d3dx::DecodedImage partial;
    const HRESULT hr = plat::d3dx::DecodeImage(part.data(), part.size(), true, &partial);
    EXPECT_TRUE(hr == D3D_OK || hr == D3DXERR_INVALIDDATA) << cut;
  }
  // An escape whose bytes the file does not hold is refused: indices as they are, a move.
  for (const std::vector<BYTE>& cut : {std::vector<BYTE>{0, 8, 0x12}, std::vector<BYTE>{0, 2, 1}}) {
    const std::string part = Rle4Bmp(cut);
    plat::d3dx::DecodedImage partial;
    EXPECT_EQ(plat::d3dx::DecodeImage(part.data(), part.size(), true, &partial), D3DXERR_INVALIDDATA) << int(cut[1]);
  }
  // The 8-bit form with a 4-bit picture, and a picture stored top-down, are no run-length BMPs.
  std::string wrongDepth = bmp;
  wrongDepth[30] = 1;
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(wrongDepth.data(), UINT(wrongDepth.size()), nullptr), D3DXERR_INVALIDDATA);
  std::string topDown = bmp;
  topDown[22] = char(0xFD), topDown[23] = topDown[24] = topDown[25] = char(0xFF);
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(topDown.data(), UINT(topDown.size()), nullptr), D3DXERR_INVALIDDATA);
}

TEST_F(Pictures, CmykJpegsLoadAsTheInformationCallSays) {
  const std::string file = Picture("cmyk.jpg");
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);
  IDirect3DTexture9* t = Load(file);
  ASSERT_NE(t, nullptr);
  const std::vector<D3DCOLOR> p = LevelPixels(t, 0);
  // Left half #C02010, right half #204080 (ImageMagick's inverted CMYK with an Adobe marker).
  EXPECT_TRUE(Near(p[1 * 8 + 1], 0xFFC02010, 6)) << std::hex << p[9];
  EXPECT_TRUE(Near(p[6 * 8 + 6], 0xFF204080, 6)) << std::hex << p[54];
  t->Release();
}

TEST_F(Pictures, GreyAndAlphaTgasKeepBoth) {
  const std::string file = Picture("grey_alpha.tga");
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_A8L8);
  IDirect3DTexture9* t = Load(file);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FormatOf(t), D3DFMT_A8L8);
  const std::vector<D3DCOLOR> p = LevelPixels(t, 0);
  ASSERT_EQ(p.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(p[i], i == 1 ? 0x20C0C0C0u : 0x80404040u) << i;
  t->Release();
}

TEST_F(Pictures, PicturesWiderThanTheCardAreScaledToFitOrRefusedWithTheReason) {
  const std::string file = Picture("wide.png");
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
  EXPECT_EQ(info.Width, 9000u);
  D3DCAPS9 caps{};
  dev_->GetDeviceCaps(&caps);
  ASSERT_LT(caps.MaxTextureWidth, 9000u);
  IDirect3DTexture9* t = Load(file);
  ASSERT_NE(t, nullptr);
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, caps.MaxTextureWidth);
  EXPECT_EQ(desc.Height, 2u);
  const std::vector<D3DCOLOR> p = LevelPixels(t, 0);
  EXPECT_EQ(p[0] & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(p.back() & 0xFFFFFF, 0x336699u);
  t->Release();
  // A size asked for beyond the card is still refused.
  IDirect3DTexture9* big = nullptr;
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemoryEx(dev_, file.data(), UINT(file.size()), 9000, 2, 1, 0,
                                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                         0, nullptr, nullptr, &big)));
  // More pixels than are read: refused by the information call and the load alike, with why.
  std::string huge = Picture("argb1555.bmp");
  const uint32_t side = 10000;
  std::memcpy(&huge[18], &side, 4);
  std::memcpy(&huge[22], &side, 4);
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(huge.data(), UINT(huge.size()), &info), D3DXERR_INVALIDDATA);
  EXPECT_EQ(plat::d3dx::LastImageRefusal(), "10000 x 10000 pixels (at most 67108864 pixels are read)");
  HRESULT hr = D3D_OK;
  EXPECT_EQ(Load(huge, &hr), nullptr);
  EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
  EXPECT_NE(plat::d3dx::LastImageRefusal(), "");
  // A damaged file gives no such reason.
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(huge.data(), 20, &info), D3DXERR_INVALIDDATA);
  EXPECT_EQ(plat::d3dx::LastImageRefusal(), "");
}

}  // namespace
