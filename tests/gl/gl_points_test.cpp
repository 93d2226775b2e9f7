// Points drawn by the OpenGL back end off screen, pixel by pixel against Direct3D 9's rules computed
// here: a point of size S at (x, y) covers the square [x - S/2, x + S/2) x [y - S/2, y + S/2) under
// the triangle rules (a pixel centre on the left or top edge is in, on the right or bottom edge
// out); S is the vertex's size or POINTSIZE, with POINTSCALEENABLE viewport height * S *
// sqrt(1 / (A + B De + C De^2)) for the eye distance De, then clamped to [POINTSIZE_MIN,
// min(POINTSIZE_MAX, MaxPointSize)]; a point sprite's stages read (0, 0) at its top left corner to
// (1, 1) at its bottom right one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "picture.h"

namespace {

constexpr UINT kSize = 96;
constexpr D3DCOLOR kBackground = 0xFF000000;

DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Whether Direct3D's point of size `size` at (x, y) covers the pixel (i, j) (centre (i, j)).
bool Covers(float x, float y, float size, int i, int j) {
  return x - size / 2 <= float(i) && float(i) < x + size / 2 && y - size / 2 <= float(j) && float(j) < y + size / 2;
}

struct Point {
  float x, y, z;
  float size;  // written only when the vertex format has PSIZE
  D3DCOLOR color;
  float u = 0, v = 0;
};

class GlPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = device_.Open(kSize, kSize);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, target_), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.f, 0);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Eye space is pixel space: x right, y down, z in [0, 100] (affine).
    gltest::PixelCamera(dev, kSize, 0.f, 100.f);
    dev->BeginScene();
  }
  void TearDown() override {
    if (dev) {
      dev->EndScene();
      gltest::TargetBackBuffer(dev);
      dev->SetTexture(0, nullptr);
    }
    if (texture_) texture_->Release();
    if (target_) target_->Release();
  }

  // Draws the points as a point list; `fvf` says what each vertex brings (position, then PSIZE,
  // DIFFUSE, TEX1 as it asks).
  void Draw(DWORD fvf, const std::vector<Point>& points) {
    std::vector<BYTE> data;
    const auto put = [&data](const void* p, size_t n) {
      data.insert(data.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
    };
    UINT stride = 0;
    for (const Point& p : points) {
      const size_t before = data.size();
      put(&p.x, 12);
      if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) {
        const float rhw = 1.f;
        put(&rhw, 4);
      }
      if (fvf & D3DFVF_PSIZE) put(&p.size, 4);
      if (fvf & D3DFVF_DIFFUSE) put(&p.color, 4);
      if (fvf & D3DFVF_TEX1) put(&p.u, 8);
      stride = UINT(data.size() - before);
    }
    ASSERT_EQ(dev->SetFVF(fvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(points.size()), data.data(), stride), D3D_OK);
  }

  gltest::Picture Frame() { return gltest::Capture(target_); }

  // Every pixel is the colour of the point covering it (by `sizes`), or the background.
  void ExpectCoverage(const std::vector<Point>& points, const std::vector<float>& sizes, const std::string& what) {
    const gltest::Picture p = Frame();
    int wrong = 0;
    for (int j = 0; j < int(kSize); ++j)
      for (int i = 0; i < int(kSize); ++i) {
        D3DCOLOR want = kBackground;
        for (size_t k = 0; k < points.size(); ++k)
          if (Covers(points[k].x, points[k].y, sizes[k], i, j)) want = points[k].color;
        const uint32_t got = p.At(unsigned(i), unsigned(j));
        if (got != want && wrong++ < 8)
          ADD_FAILURE() << what << ": pixel " << i << "," << j << std::hex << " is 0x" << got << ", want 0x" << want;
      }
    EXPECT_EQ(wrong, 0) << what;
  }

  // A w x h A8R8G8B8 texture, texel (x, y) from `texel`, on stage 0 with point sampling.
  void Texture(UINT w, UINT h, const std::function<D3DCOLOR(UINT, UINT)>& texel) {
    ASSERT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture_->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const D3DCOLOR c = texel(x, y);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
      }
    texture_->UnlockRect(0);
    dev->SetTexture(0, texture_);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  }

  IDirect3DDevice9* dev = nullptr;

 private:
  gltest::OffscreenDevice device_;
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
};

constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Odd and even sizes on pixel centres and between them: even sizes have their edges on centres,
// where the left and top ones are in and the right and bottom ones out.
TEST_F(GlPoints, ASizeCoversItsSquareUnderTheTriangleRules) {
  struct Case {
    float x, y, size;
  } cases[] = {{8, 8, 1}, {20, 8, 2}, {34, 8, 3}, {50, 9, 4}, {70, 10, 7}, {10, 30, 8},
               {30.5f, 30.5f, 2}, {50.5f, 30, 3}, {70.25f, 30.75f, 5}, {12, 60, 16}, {48, 60, 13}};
  std::vector<Point> points;
  std::vector<float> sizes;
  DWORD colour = 0xFF204080;
  for (const Case& c : cases) {
    dev->SetRenderState(D3DRS_POINTSIZE, Bits(c.size));
    const Point p{c.x, c.y, 0.5f, 0, colour};
    Draw(kScreenFvf, {p});
    points.push_back(p);
    sizes.push_back(c.size);
    colour += 0x00101010;
  }
  ExpectCoverage(points, sizes, "POINTSIZE");
}

// A size in the vertex wins over POINTSIZE; POINTSIZE_MIN and POINTSIZE_MAX clamp either, and no
// point is larger than the caps' MaxPointSize.
TEST_F(GlPoints, TheVertexSizeWinsAndTheLimitsClampIt) {
  D3DCAPS9 caps;
  ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
  ASSERT_EQ(caps.MaxPointSize, 64.f);
  ASSERT_TRUE(caps.FVFCaps & D3DFVFCAPS_PSIZE);
  struct Case {
    const char* what;
    float renderSize, vertexSize, min, max;
    float x, y;
    float drawn;
  } cases[] = {
      {"the vertex's size", 9, 4, 1, 64, 10, 10, 4},
      {"clamped to the maximum", 1, 12, 1, 6, 30, 10, 6},
      {"clamped to the minimum", 1, 2, 5, 64, 50, 10, 5},
      {"the minimum above the render state", 1, 0.5f, 3, 64, 70, 10, 3},
      {"no larger than MaxPointSize", 1, 90, 1, 100, 48, 60, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.f, 0);
    dev->SetRenderState(D3DRS_POINTSIZE, Bits(c.renderSize));
    dev->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(c.min));
    dev->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(c.max));
    const Point p{c.x, c.y, 0.5f, c.vertexSize, 0xFF80C040};
    Draw(kScreenFvf | D3DFVF_PSIZE, {p});
    ExpectCoverage({p}, {c.drawn}, c.what);
  }
  // Without a size in the vertex the render state's size is clamped too.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.f, 0);
  dev->SetRenderState(D3DRS_POINTSIZE, Bits(20.f));
  dev->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(1.f));
  dev->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(6.f));
  const Point p{40, 40, 0.5f, 0, 0xFF4080C0};
  Draw(kScreenFvf, {p});
  ExpectCoverage({p}, {6}, "POINTSIZE clamped");
}

// A script's vertex shader without a size output leaves the size to the render states, clamped by
// POINTSIZE_MIN and POINTSIZE_MAX as for the fixed function.
TEST_F(GlPoints, AScriptsVertexShaderWithoutASizeTakesTheClampedRenderStateSize) {
  const char* vertexSource =
      "float4x4 wvp;\n"
      "struct Out { float4 p : POSITION; float4 c : COLOR0; };\n"
      "Out main(float4 p : POSITION, float4 c : COLOR0) { Out o; o.p = mul(p, wvp); o.c = c; return o; }\n";
  IDirect3DVertexShader9* vs = gltest::PixelVertexShader(dev, vertexSource, kSize, 100.f);
  ASSERT_NE(vs, nullptr);
  dev->SetVertexShader(vs);
  struct Case {
    const char* what;
    float size, min, max, drawn;
  } cases[] = {
      {"raised to the minimum", 2, 6, 64, 6},
      {"lowered to the maximum", 20, 1, 5, 5},
      {"as set", 7, 1, 64, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.f, 0);
    dev->SetRenderState(D3DRS_POINTSIZE, Bits(c.size));
    dev->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(c.min));
    dev->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(c.max));
    const Point p{30, 40, 0.5f, 0, 0xFF40C080};
    Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, {p});
    ExpectCoverage({p}, {c.drawn}, c.what);
  }
  dev->SetVertexShader(nullptr);
  vs->Release();
  dev->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(1.f));
  dev->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(64.f));
}

// POINTSCALEENABLE: the size shrinks with the eye distance by A, B and C, scaled by the viewport's
// height; pre-transformed points are not scaled.
TEST_F(GlPoints, ScaledPointsShrinkWithTheirEyeDistance) {
  struct Case {
    float a, b, c, size;
    float x, y, z;
  } cases[] = {
      {1, 0, 0, 0.05f, 12, 12, 10},      // 96 * 0.05 = 4.8
      {0, 0.02f, 0, 0.05f, 40, 12, 30},  // sqrt(1 / (0.02 De))
      {0, 0, 1, 3.f, 70, 14, 20},        // 96 * 3 / De
      {1, 0.5f, 0.01f, 0.2f, 30, 60, 5},
      {4, 0, 0, 0.25f, 66, 66, 50},      // 96 * 0.25 / 2 = 12
  };
  dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  std::vector<Point> points;
  std::vector<float> sizes;
  DWORD colour = 0xFFC04020;
  for (const Case& c : cases) {
    dev->SetRenderState(D3DRS_POINTSCALE_A, Bits(c.a));
    dev->SetRenderState(D3DRS_POINTSCALE_B, Bits(c.b));
    dev->SetRenderState(D3DRS_POINTSCALE_C, Bits(c.c));
    dev->SetRenderState(D3DRS_POINTSIZE, Bits(c.size));
    const Point p{c.x, c.y, c.z, 0, colour};
    Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, {p});
    const float de = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const float size = float(kSize) * c.size * std::sqrt(1.f / (c.a + c.b * de + c.c * de * de));
    points.push_back(p);
    sizes.push_back(std::fmin(std::fmax(size, 1.f), 64.f));
    colour += 0x00080810;
  }
  // Pre-transformed: the size as it stands, whatever the scale.
  dev->SetRenderState(D3DRS_POINTSIZE, Bits(5.f));
  const Point screen{86, 40, 0.5f, 0, 0xFF10E010};
  Draw(kScreenFvf, {screen});
  points.push_back(screen);
  sizes.push_back(5.f);
  ExpectCoverage(points, sizes, "POINTSCALEENABLE");
}

// A point sprite's stage reads the texture across the point, (0, 0) at its top left corner: a
// 7 x 7 texture on a point of size 7 shows each texel on one pixel, the right way up. Without
// POINTSPRITEENABLE the point reads the vertex's coordinates alone.
TEST_F(GlPoints, ASpriteSpreadsTheTextureOverThePoint) {
  const auto texel = [](UINT x, UINT y) { return D3DCOLOR(0xFF000000 | (x * 36) << 16 | (y * 36) << 8 | 0x40); };
  Texture(7, 7, texel);
  dev->SetRenderState(D3DRS_POINTSIZE, Bits(7.f));
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  Point sprite{20, 30, 0.5f, 0, 0xFFFFFFFF};
  Draw(kScreenFvf | D3DFVF_TEX1, {sprite});
  // A scaled sprite of the same size, through the vertex pipeline.
  dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  dev->SetRenderState(D3DRS_POINTSCALE_A, Bits(1.f));
  dev->SetRenderState(D3DRS_POINTSIZE, Bits(7.f / float(kSize)));
  Point scaled{50, 30, 0.5f, 0, 0xFFFFFFFF};
  Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, {scaled});
  dev->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_POINTSIZE, Bits(7.f));
  Point plain{80, 30, 0.5f, 0, 0xFFFFFFFF, 5.5f / 7.f, 1.5f / 7.f};
  Draw(kScreenFvf | D3DFVF_TEX1, {plain});
  const gltest::Picture p = Frame();
  for (int m = 0; m < 7; ++m)
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(p.At(unsigned(17 + k), unsigned(27 + m)), texel(UINT(k), UINT(m))) << "sprite texel " << k << "," << m;
      EXPECT_EQ(p.At(unsigned(47 + k), unsigned(27 + m)), texel(UINT(k), UINT(m))) << "scaled sprite texel " << k << ","
                                                                                  << m;
      EXPECT_EQ(p.At(unsigned(77 + k), unsigned(27 + m)), texel(5, 1)) << "plain point pixel " << k << "," << m;
    }
  EXPECT_EQ(p.At(16, 30), kBackground);
  EXPECT_EQ(p.At(24, 30), kBackground);
}

// A script's pixel shader on a sprite reads the sprite's coordinates as its TEXCOORDn, with the
// generated vertex stage and with a vertex shader of the script; on other primitives its own.
TEST_F(GlPoints, AScriptsPixelShaderReadsTheSpritesCoordinates) {
  const auto texel = [](UINT x, UINT y) { return D3DCOLOR(0xFF000000 | (y * 36) << 16 | 0x3000 | (x * 36)); };
  Texture(7, 7, texel);
  const char* pixelSource =
      "sampler s0 : register(s0);\n"
      "float4 main(float2 t : TEXCOORD0) : COLOR0 { return tex2D(s0, t); }\n";
  const char* vertexSource =
      "float4x4 wvp;\n"
      "struct Out { float4 p : POSITION; float2 t : TEXCOORD0; float s : PSIZE; };\n"
      "Out main(float4 p : POSITION, float2 t : TEXCOORD0) {\n"
      "  Out o; o.p = mul(p, wvp); o.t = t; o.s = 7.0; return o;\n}\n";
  ID3DXBuffer* code = nullptr;
  ASSERT_EQ(D3DXCompileShader(pixelSource, UINT(std::strlen(pixelSource)), nullptr, nullptr, "main", "ps_2_0", 0,
                              &code, nullptr, nullptr),
            D3D_OK);
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps), D3D_OK);
  code->Release();
  IDirect3DVertexShader9* vs = gltest::PixelVertexShader(dev, vertexSource, kSize, 100.f);
  ASSERT_NE(vs, nullptr);

  dev->SetPixelShader(ps);
  dev->SetRenderState(D3DRS_POINTSIZE, Bits(7.f));
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  Draw(kScreenFvf | D3DFVF_TEX1, {Point{20, 30, 0.5f, 0, 0xFFFFFFFF}});
  dev->SetVertexShader(vs);
  Draw(D3DFVF_XYZ | D3DFVF_TEX1, {Point{50, 30, 0.5f, 0, 0xFFFFFFFF}});
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  Draw(D3DFVF_XYZ | D3DFVF_TEX1, {Point{80, 30, 0.5f, 0, 0xFFFFFFFF, 2.5f / 7.f, 4.5f / 7.f}});
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
  const gltest::Picture p = Frame();
  for (int m = 0; m < 7; ++m)
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(p.At(unsigned(17 + k), unsigned(27 + m)), texel(UINT(k), UINT(m))) << "generated vertex stage " << k
                                                                                  << "," << m;
      EXPECT_EQ(p.At(unsigned(47 + k), unsigned(27 + m)), texel(UINT(k), UINT(m))) << "script's vertex shader " << k
                                                                                  << "," << m;
      EXPECT_EQ(p.At(unsigned(77 + k), unsigned(27 + m)), texel(2, 4)) << "no sprite " << k << "," << m;
    }
}

}  // namespace
