// Direct3D 9's rules the OpenGL back end must keep where OpenGL's own differ, drawn off screen and
// checked pixel by pixel against values this file computes from the documented rules: copies into
// render targets, vertex element types in every fixed-function usage, a managed texture's LOD,
// coordinate wrapping (D3DRS_WRAPn), the last pixel of a line (D3DRS_LASTPIXEL), and how GL
// errors are reported.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "picture.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/video.h"
#include "support/d3d_params.h"

namespace {

constexpr UINT kSize = 32;

// Channels within 2/255 (alpha too).
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) {
      char text[48];
      std::snprintf(text, sizeof text, "got 0x%08X, want 0x%08X", unsigned(got), unsigned(want));
      return ::testing::AssertionFailure() << text;
    }
  return ::testing::AssertionSuccess();
}

D3DCOLOR Rgba(float r, float g, float b, float a) {
  const auto c = [](float v) { return DWORD(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

class GlRules : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = device_.Open(kSize, kSize);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Eye space is pixel space: x right, y down.
    gltest::PixelCamera(dev, kSize, 0.f, 1.f);
    Stage(D3DTA_DIFFUSE);
    dev->BeginScene();
  }
  void TearDown() override {
    if (dev) {
      dev->EndScene();
      gltest::TargetBackBuffer(dev);
      dev->SetTexture(0, nullptr);
      dev->SetVertexDeclaration(nullptr);
    }
    if (target) target->Release();
  }

  // Stage 0 shows one argument, colour and alpha.
  void Stage(DWORD arg) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg);
  }
  void PointSampling() {
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  }

  // Pre-transformed, coloured vertices.
  struct Tl {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  void Rect(float x0, float y0, float x1, float y1, D3DCOLOR c) {
    const Tl v[6] = {{x0, y0, 0.5f, 1, c}, {x1, y0, 0.5f, 1, c}, {x1, y1, 0.5f, 1, c},
                     {x0, y0, 0.5f, 1, c}, {x1, y1, 0.5f, 1, c}, {x0, y1, 0.5f, 1, c}};
    dev->SetVertexDeclaration(nullptr);
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Tl)), D3D_OK);
  }

  // Six vertices of a quad over pixels [x0, x1) x [y0, y1) through a declaration: each vertex
  // is `bytes` (its position filled in by `place` when given, else a FLOAT3 at offset 0).
  void DeclQuad(const std::vector<D3DVERTEXELEMENT9>& elements, const std::vector<BYTE>& bytes, float x0, float y0,
                float x1, float y1,
                const std::function<void(std::vector<BYTE>&, float, float)>& place = nullptr) {
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements.data(), &decl), D3D_OK);
    const float corners[6][2] = {{x0 - 0.5f, y0 - 0.5f}, {x1 - 0.5f, y0 - 0.5f}, {x1 - 0.5f, y1 - 0.5f},
                                 {x0 - 0.5f, y0 - 0.5f}, {x1 - 0.5f, y1 - 0.5f}, {x0 - 0.5f, y1 - 0.5f}};
    std::vector<BYTE> all;
    for (const auto& c : corners) {
      std::vector<BYTE> v = bytes;
      if (place) {
        place(v, c[0], c[1]);
      } else {
        const float p[3] = {c[0], c[1], 0.5f};
        std::memcpy(v.data(), p, sizeof p);
      }
      all.insert(all.end(), v.begin(), v.end());
    }
    ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, all.data(), UINT(bytes.size())), D3D_OK);
    dev->SetVertexDeclaration(nullptr);
    decl->Release();
  }

  gltest::Picture Frame() { return gltest::Capture(target); }

  IDirect3DDevice9* dev = nullptr;
  IDirect3DSurface9* target = nullptr;

 private:
  gltest::OffscreenDevice device_;
};

template <class T>
void Put(std::vector<BYTE>& v, size_t at, const T& value) {
  if (v.size() < at + sizeof value) v.resize(at + sizeof value);
  std::memcpy(v.data() + at, &value, sizeof value);
}

// ---------------------------------------------------------------------------------------------
// UpdateSurface and UpdateTexture into render targets
// ---------------------------------------------------------------------------------------------

TEST_F(GlRules, UpdateSurfaceIntoARenderTargetCopiesItsRectangleAndKeepsWhatWasDrawn) {
  constexpr D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;
  IDirect3DSurface9* source = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &kGreen, 4);
  source->UnlockRect();
  IDirect3DTexture9* sourceTexture = nullptr;
  ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sourceTexture, nullptr),
            D3D_OK);
  ASSERT_EQ(sourceTexture->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &kGreen, 4);
  sourceTexture->UnlockRect(0);

  enum Into { kSurface, kTextureLevel, kWholeTexture };
  for (Into into : {kSurface, kTextureLevel, kWholeTexture}) {
    SCOPED_TRACE(into == kSurface        ? "render-target surface"
                 : into == kTextureLevel ? "texture level"
                                         : "UpdateTexture");
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* rt = nullptr;
    if (into == kSurface) {
      ASSERT_EQ(dev->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr),
                D3D_OK);
    } else {
      ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                   nullptr),
                D3D_OK);
      ASSERT_EQ(texture->GetSurfaceLevel(0, &rt), D3D_OK);
    }
    // Filled, then drawn on while it is the bound target.
    ASSERT_EQ(dev->ColorFill(rt, nullptr, kRed), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, rt), D3D_OK);
    Rect(20, 20, 28, 28, kBlue);
    if (into == kWholeTexture) {
      ASSERT_EQ(dev->UpdateTexture(sourceTexture, texture), D3D_OK);
    } else {
      const RECT from{1, 1, 3, 3};
      const POINT to{10, 10};
      ASSERT_EQ(dev->UpdateSurface(source, &from, rt, &to), D3D_OK);
    }
    // Drawn on after the copy: that shows too.
    Rect(0, 0, 4, 4, kYellow);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(rt, copy), D3D_OK);
    const gltest::Picture p = gltest::Capture(copy);
    copy->Release();
    const auto expected = [into](unsigned x, unsigned y) {
      if (x < 4 && y < 4) return kYellow;
      if (into == kWholeTexture) return kGreen;
      if (x >= 10 && x < 12 && y >= 10 && y < 12) return kGreen;
      if (x >= 20 && x < 28 && y >= 20 && y < 28) return kBlue;
      return kRed;
    };
    for (unsigned y = 0; y < kSize; ++y)
      for (unsigned x = 0; x < kSize; ++x) ASSERT_TRUE(Near(p.At(x, y), expected(x, y))) << x << "," << y;
    ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
    rt->Release();
    if (texture) texture->Release();
  }
  sourceTexture->Release();
  source->Release();
}

// ---------------------------------------------------------------------------------------------
// Vertex element types
// ---------------------------------------------------------------------------------------------

// Texel (x, y) of a 16 x 16 texture: its numbers in red and green.
D3DCOLOR CoordinateTexel(UINT x, UINT y) { return 0xFF000000u | (x * 16 + 8) << 16 | (y * 16 + 8) << 8 | 0x40; }

// A 16x16 texture whose every texel is CoordinateTexel of its place; none when the device refuses it.
IDirect3DTexture9* CoordinateTexture(IDirect3DDevice9* dev) {
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))) return nullptr;
  D3DLOCKED_RECT lr;
  if (FAILED(texture->LockRect(0, &lr, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) {
      const D3DCOLOR c = CoordinateTexel(x, y);
      std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
    }
  texture->UnlockRect(0);
  return texture;
}

struct TypeCase {
  const char* name;
  BYTE type;
  std::vector<BYTE> bytes;  // the element's bytes
  float x, y, z, w;         // Direct3D's expansion of them, from the type's documented rule
};

std::vector<BYTE> Bytes(std::initializer_list<int> b) {
  std::vector<BYTE> out;
  for (int v : b) out.push_back(BYTE(v));
  return out;
}
template <class T>
std::vector<BYTE> Of(std::initializer_list<T> values) {
  std::vector<BYTE> out(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values) std::memcpy(out.data() + sizeof(T) * i++, &v, sizeof(T));
  return out;
}
// Three 10-bit fields, x lowest.
uint32_t Ten(int x, int y, int z) {
  return uint32_t(x & 0x3FF) | uint32_t(y & 0x3FF) << 10 | uint32_t(z & 0x3FF) << 20;
}

// Every type the device takes, with values that tell a right reading from a wrong one. Normalised
// shorts and 10-bit fields carry negative values; unnormalised types numbers above one.
std::vector<TypeCase> TypeCases() {
  const uint16_t half0p34 = 0x3570, half0p78 = 0x3A3D;  // 0.34 and 0.78 (nearest halves)
  return {
      {"FLOAT1", D3DDECLTYPE_FLOAT1, Of<float>({0.34f}), 0.34f, 0, 0, 1},
      {"FLOAT2", D3DDECLTYPE_FLOAT2, Of<float>({0.34f, 0.78f}), 0.34f, 0.78f, 0, 1},
      {"FLOAT3", D3DDECLTYPE_FLOAT3, Of<float>({0.34f, 0.78f, 0.2f}), 0.34f, 0.78f, 0.2f, 1},
      {"FLOAT4", D3DDECLTYPE_FLOAT4, Of<float>({0.34f, 0.78f, 0.2f, 0.6f}), 0.34f, 0.78f, 0.2f, 0.6f},
      // Bytes B, G, R, A expanded to (R, G, B, A).
      {"D3DCOLOR", D3DDECLTYPE_D3DCOLOR, Bytes({51, 200, 88, 150}), 88 / 255.f, 200 / 255.f, 51 / 255.f, 150 / 255.f},
      {"UBYTE4", D3DDECLTYPE_UBYTE4, Bytes({11, 25, 0, 1}), 11, 25, 0, 1},
      {"UBYTE4N", D3DDECLTYPE_UBYTE4N, Bytes({88, 200, 51, 150}), 88 / 255.f, 200 / 255.f, 51 / 255.f, 150 / 255.f},
      {"SHORT2", D3DDECLTYPE_SHORT2, Of<int16_t>({11, 25}), 11, 25, 0, 1},
      {"SHORT4", D3DDECLTYPE_SHORT4, Of<int16_t>({11, 25, 0, 1}), 11, 25, 0, 1},
      {"SHORT2N", D3DDECLTYPE_SHORT2N, Of<int16_t>({11300, -7200}), 11300 / 32767.f, -7200 / 32767.f, 0, 1},
      {"SHORT4N", D3DDECLTYPE_SHORT4N, Of<int16_t>({11300, 25600, -7200, 32767}), 11300 / 32767.f, 25600 / 32767.f,
       -7200 / 32767.f, 1},
      {"USHORT2N", D3DDECLTYPE_USHORT2N, Of<uint16_t>({22600, 51200}), 22600 / 65535.f, 51200 / 65535.f, 0, 1},
      {"USHORT4N", D3DDECLTYPE_USHORT4N, Of<uint16_t>({22600, 51200, 13000, 39000}), 22600 / 65535.f,
       51200 / 65535.f, 13000 / 65535.f, 39000 / 65535.f},
      {"UDEC3", D3DDECLTYPE_UDEC3, Of<uint32_t>({Ten(11, 25, 1) | 3u << 30}), 11, 25, 1, 1},
      {"DEC3N", D3DDECLTYPE_DEC3N, Of<uint32_t>({Ten(176, -100, 400) | 1u << 30}), 176 / 511.f, -100 / 511.f,
       400 / 511.f, 1},
      {"FLOAT16_2", D3DDECLTYPE_FLOAT16_2, Of<uint16_t>({half0p34, half0p78}), 0.34f, 0.78f, 0, 1},
      {"FLOAT16_4", D3DDECLTYPE_FLOAT16_4, Of<uint16_t>({half0p34, half0p78, 0x0000, 0x3C00}), 0.34f, 0.78f, 0, 1},
  };
}

D3DVERTEXELEMENT9 Element(WORD offset, BYTE type, BYTE usage, BYTE index = 0) {
  return D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}

TEST_F(GlRules, EveryVertexElementTypeIsReadAsTextureCoordinatesAsDirect3DExpandsIt) {
  D3DCAPS9 caps;
  ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.DeclTypes, 0x3FFu) << "every type of the caps is drawn below";
  IDirect3DTexture9* texture = CoordinateTexture(dev);
  ASSERT_NE(texture, nullptr);
  dev->SetTexture(0, texture);
  Stage(D3DTA_TEXTURE);
  PointSampling();
  // Coordinates above one are brought into the texture by the stage's matrix (the matrix takes
  // them as the type gives them): u' = u / 32.
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 1.f / 32.f, 1.f / 32.f, 1.f);
  const std::vector<TypeCase> cases = TypeCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const bool large = c.x > 1.f;
    dev->SetTransform(D3DTS_TEXTURE0, &scale);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, large ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    std::vector<BYTE> vertex(12);
    vertex.insert(vertex.end(), c.bytes.begin(), c.bytes.end());
    const float x0 = float(i % 8) * 4, y0 = float(i / 8) * 4;
    DeclQuad({Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), Element(12, c.type, D3DDECLUSAGE_TEXCOORD),
              D3DDECL_END()},
             vertex, x0, y0, x0 + 4, y0 + 4);
  }
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // The texel the expanded (u, v) points at, wrapped.
    const bool large = c.x > 1.f;
    const float u = large ? c.x / 32.f : c.x, v = large ? c.y / 32.f : c.y;
    const auto texel = [](float t) { return UINT(std::floor((t - std::floor(t)) * 16.f)) & 15; };
    EXPECT_TRUE(Near(p.At(UINT(i % 8) * 4 + 2, UINT(i / 8) * 4 + 2), CoordinateTexel(texel(u), texel(v)), 0));
  }
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  texture->Release();
}

// The largest magnitude of a normalised signed type reads exactly 1 (and -1): DEC3N's 511 and
// SHORTnN's 32767. The stage's matrix multiplies the coordinates so that one part in 512 (or 32768)
// moves them by a whole texel: u' = u (n + 0.5) / 16 falls in texel 0 for u = 1 and in texel 15
// for u = 1 - 1/n, in texel 15 for u = -1 and in texel 0 for u = -(1 - 1/n).
TEST_F(GlRules, TheLargestNormalisedValuesReadExactlyOne) {
  IDirect3DTexture9* texture = CoordinateTexture(dev);
  ASSERT_NE(texture, nullptr);
  dev->SetTexture(0, texture);
  Stage(D3DTA_TEXTURE);
  PointSampling();
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  const struct {
    const char* name;
    BYTE type;
    std::vector<BYTE> bytes;
    float n;
  } cases[] = {
      {"DEC3N", D3DDECLTYPE_DEC3N, Of<uint32_t>({Ten(511, -511, 0)}), 512},
      {"SHORT2N", D3DDECLTYPE_SHORT2N, Of<int16_t>({32767, -32767}), 32768},
      {"SHORT4N", D3DDECLTYPE_SHORT4N, Of<int16_t>({32767, -32767, 0, 32767}), 32768},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, (c.n + 0.5f) / 16.f, (c.n + 0.5f) / 16.f, 1.f);
    dev->SetTransform(D3DTS_TEXTURE0, &scale);
    std::vector<BYTE> vertex(12);
    vertex.insert(vertex.end(), c.bytes.begin(), c.bytes.end());
    const float x0 = float(i) * 4;
    DeclQuad({Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), Element(12, c.type, D3DDECLUSAGE_TEXCOORD),
              D3DDECL_END()},
             vertex, x0, 0, x0 + 4, 4);
    const gltest::Picture p = Frame();
    EXPECT_TRUE(Near(p.At(UINT(i) * 4 + 2, 2), CoordinateTexel(0, 15), 0)) << std::hex << p.At(UINT(i) * 4 + 2, 2);
  }
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  dev->SetTransform(D3DTS_TEXTURE0, &identity);
  texture->Release();
}

TEST_F(GlRules, EveryVertexElementTypeIsReadAsDiffuseAndSpecularColourAsDirect3DExpandsIt) {
  // The diffuse colour alone, then black diffuse with the specular colour added (its alpha is
  // not drawn: the diffuse alpha shows).
  const std::vector<TypeCase> cases = TypeCases();
  for (int specular = 0; specular < 2; ++specular) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    dev->SetRenderState(D3DRS_SPECULARENABLE, specular);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    for (size_t i = 0; i < cases.size(); ++i) {
      const TypeCase& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + (specular ? " as COLOR1" : " as COLOR0"));
      std::vector<BYTE> vertex(16);
      Put(vertex, 12, D3DCOLOR(0x80000000));  // diffuse for the specular case
      vertex.insert(vertex.end(), c.bytes.begin(), c.bytes.end());
      std::vector<D3DVERTEXELEMENT9> elements = {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION)};
      if (specular) elements.push_back(Element(12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
      elements.push_back(Element(16, c.type, D3DDECLUSAGE_COLOR, BYTE(specular)));
      elements.push_back(D3DDECL_END());
      const float x0 = float(i % 8) * 4, y0 = float(i / 8) * 4;
      DeclQuad(elements, vertex, x0, y0, x0 + 4, y0 + 4);
    }
    const gltest::Picture p = Frame();
    for (size_t i = 0; i < cases.size(); ++i) {
      const TypeCase& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + (specular ? " as COLOR1" : " as COLOR0"));
      const D3DCOLOR want = specular ? Rgba(c.x, c.y, c.z, 0x80 / 255.f) : Rgba(c.x, c.y, c.z, c.w);
      EXPECT_TRUE(Near(p.At(UINT(i % 8) * 4 + 2, UINT(i / 8) * 4 + 2), want));
    }
  }
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

TEST_F(GlRules, EveryVertexElementTypeIsReadAsPositionAndNormalAsDirect3DExpandsIt) {
  // Positions: one point per type, its element the case's bytes, moved by the world matrix from
  // the expanded (x, y, z, w) to pixel (8, 8): a misread moves or loses it.
  const std::vector<TypeCase> cases = TypeCases();
  Stage(D3DTA_DIFFUSE);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " as POSITION");
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    std::vector<BYTE> vertex = c.bytes;
    vertex.resize(std::max<size_t>(vertex.size(), 8));
    const WORD colourAt = WORD(vertex.size());
    Put(vertex, colourAt, D3DCOLOR(0xFF20C040));
    IDirect3DVertexDeclaration9* decl = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {Element(0, c.type, D3DDECLUSAGE_POSITION),
                                          Element(colourAt, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR), D3DDECL_END()};
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
    // Row vectors: x' = x _11, y' = y _22 + w _42, z' = w _43, w' = w; x' / w' = y' / w' = 8.
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    world._11 = 8.f * c.w / c.x;
    if (c.y != 0.f)
      world._22 = 8.f * c.w / c.y;
    else
      world._42 = 8.f;  // FLOAT1: y is 0 (and w 1)
    world._33 = 0.f;
    world._43 = 0.5f;
    dev->SetTransform(D3DTS_WORLD, &world);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex.data(), UINT(vertex.size())), D3D_OK);
    D3DXMatrixIdentity(&world);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetVertexDeclaration(nullptr);
    decl->Release();
    const gltest::Picture p = Frame();
    EXPECT_TRUE(Near(p.At(8, 8), 0xFF20C040)) << "the point lands on pixel (8, 8)";
    EXPECT_TRUE(Near(p.At(7, 8), 0)) << "and on no other";
    EXPECT_TRUE(Near(p.At(9, 8), 0));
    EXPECT_TRUE(Near(p.At(8, 9), 0));
  }

  // Normals: one directional light along +z, the diffuse term N.L with N as the type expands it
  // (not normalised: NORMALIZENORMALS is off). The light's direction is chosen per case so that
  // N.L is the expanded x alone: the light shines along -x.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {-1.f, 0.f, 0.f};
  light.Diffuse = {1.f, 1.f, 1.f, 1.f};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = {1.f, 1.f, 1.f, 1.f};
  dev->SetMaterial(&material);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " as NORMAL");
    std::vector<BYTE> vertex(12);
    vertex.insert(vertex.end(), c.bytes.begin(), c.bytes.end());
    const float x0 = float(i % 8) * 4, y0 = float(i / 8) * 4;
    DeclQuad({Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), Element(12, c.type, D3DDECLUSAGE_NORMAL),
              D3DDECL_END()},
             vertex, x0, y0, x0 + 4, y0 + 4);
  }
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " as NORMAL");
    const float nl = std::clamp(c.x, 0.f, 1.f);
    EXPECT_TRUE(Near(p.At(UINT(i % 8) * 4 + 2, UINT(i / 8) * 4 + 2), Rgba(nl, nl, nl, 1.f)));
  }
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// ---------------------------------------------------------------------------------------------
// SetLOD
// ---------------------------------------------------------------------------------------------

TEST_F(GlRules, TheMostDetailedLevelOfAManagedTextureIsTheLargerOfSetLodAndMaxMipLevel) {
  constexpr D3DCOLOR kLevels[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  for (UINT level = 0; level < 3; ++level) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(level, &lr, nullptr, 0), D3D_OK);
    const UINT side = 4u >> level;
    for (UINT y = 0; y < side; ++y)
      for (UINT x = 0; x < side; ++x)
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &kLevels[level], 4);
    texture->UnlockRect(level);
  }
  dev->SetTexture(0, texture);
  Stage(D3DTA_TEXTURE);
  PointSampling();
  struct Case {
    DWORD lod, maxMipLevel;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 2}, {2, 1}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("SetLOD " + std::to_string(c.lod) + ", MAXMIPLEVEL " + std::to_string(c.maxMipLevel));
    texture->SetLOD(c.lod);
    dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel);
    // One texel to a pixel: level 0 unless a level limit says otherwise.
    struct V {
      float x, y, z, rhw, u, v;
    };
    const V v[6] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {3.5f, -0.5f, 0.5f, 1, 1, 0}, {3.5f, 3.5f, 0.5f, 1, 1, 1},
                    {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {3.5f, 3.5f, 0.5f, 1, 1, 1}, {-0.5f, 3.5f, 0.5f, 1, 0, 1}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(V)), D3D_OK);
    const DWORD lod = std::min<DWORD>(c.lod, 2);  // SetLOD keeps it within the levels
    EXPECT_EQ(texture->GetLOD(), lod);
    EXPECT_TRUE(Near(Frame().At(1, 1), kLevels[std::max(lod, c.maxMipLevel)], 0));
  }
  // A texture of the default pool has no LOD: SetLOD changes nothing.
  IDirect3DTexture9* plain = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
  EXPECT_EQ(plain->SetLOD(2), 0u);
  EXPECT_EQ(plain->GetLOD(), 0u);
  plain->Release();
  dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  dev->SetTexture(0, nullptr);
  texture->Release();
}

// ---------------------------------------------------------------------------------------------
// D3DRS_WRAPn
// ---------------------------------------------------------------------------------------------

TEST_F(GlRules, WrappedCoordinatesAreInterpolatedTheShortWayRound) {
  // A 16-texel strip, texel i = i * 16 in red, sampled along a quad 16 pixels wide whose u goes
  // from u0 on the left to u1 on the right (v likewise along a second quad, 16 pixels high).
  IDirect3DTexture9* texture = CoordinateTexture(dev);
  ASSERT_NE(texture, nullptr);
  dev->SetTexture(0, texture);
  Stage(D3DTA_TEXTURE);
  PointSampling();
  struct Case {
    const char* name;
    DWORD wrap;
    float u0, u1, v0, v1;
  };
  const Case cases[] = {
      {"u across 1, wrapped", D3DWRAPCOORD_0, 0.84f, 0.09f, 0.28f, 0.28f},
      {"u across 1, not wrapped", 0, 0.84f, 0.09f, 0.28f, 0.28f},
      {"u within half, wrapped (no change)", D3DWRAPCOORD_0, 0.09f, 0.47f, 0.28f, 0.28f},
      {"v across 0, wrapped", D3DWRAPCOORD_1, 0.28f, 0.28f, 0.16f, 0.91f},
      {"v wrapped does not bend u", D3DWRAPCOORD_1, 0.84f, 0.09f, 0.28f, 0.28f},
      {"u and v, far apart", D3DWRAPCOORD_0 | D3DWRAPCOORD_1, 2.84f, 0.09f, 0.16f, -1.09f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev->SetRenderState(D3DRS_WRAP0, c.wrap);
    // The quad's left corners carry (u0, v0), its right ones (u1, v1): along x both vary.
    struct V {
      float x, y, z, rhw, u, v;
    };
    const float y0 = 0, y1 = 4;
    const V v[6] = {{-0.5f, y0 - 0.5f, 0.5f, 1, c.u0, c.v0}, {15.5f, y0 - 0.5f, 0.5f, 1, c.u1, c.v1},
                    {15.5f, y1 - 0.5f, 0.5f, 1, c.u1, c.v1}, {-0.5f, y0 - 0.5f, 0.5f, 1, c.u0, c.v0},
                    {15.5f, y1 - 0.5f, 0.5f, 1, c.u1, c.v1}, {-0.5f, y1 - 0.5f, 0.5f, 1, c.u0, c.v0}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(V)), D3D_OK);
    // Direct3D's rule: a wrapped coordinate goes from one vertex to the next the shorter way
    // round the unit circle, the other as it is.
    const auto shortWay = [](float from, float to) { return to - std::round(to - from); };
    const float u1 = c.wrap & D3DWRAPCOORD_0 ? shortWay(c.u0, c.u1) : c.u1;
    const float v1 = c.wrap & D3DWRAPCOORD_1 ? shortWay(c.v0, c.v1) : c.v1;
    const gltest::Picture p = Frame();
    for (UINT x = 0; x < 16; ++x) {
      const float t = (float(x) + 0.5f) / 16.f;
      const float u = c.u0 + (u1 - c.u0) * t, v = c.v0 + (v1 - c.v0) * t;
      const float fu = (u - std::floor(u)) * 16.f, fv = (v - std::floor(v)) * 16.f;
      // Texel edges are left out: where a pixel falls on one is a matter of rounding.
      if (std::abs(fu - std::round(fu)) < 0.1f || std::abs(fv - std::round(fv)) < 0.1f) continue;
      EXPECT_TRUE(Near(p.At(x, 2), CoordinateTexel(UINT(fu) & 15, UINT(fv) & 15), 0)) << "pixel " << x;
    }
  }
  dev->SetRenderState(D3DRS_WRAP0, 0);
  dev->SetTexture(0, nullptr);
  texture->Release();
}

// ---------------------------------------------------------------------------------------------
// D3DRS_LASTPIXEL
// ---------------------------------------------------------------------------------------------

TEST_F(GlRules, LastPixelTrueDrawsTheLastPixelOfALineOnceAndFalseLeavesItOut) {
  // Lines from x = 2 to x = 10 (pixel centres) in half-bright grey, added to black: a pixel a line
  // covers twice would be brighter.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  constexpr D3DCOLOR kGrey = 0xFF606060;
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    bool indexed;
  };
  const Case cases[] = {{"line list", D3DPT_LINELIST, false},
                        {"line strip", D3DPT_LINESTRIP, false},
                        {"indexed line list", D3DPT_LINELIST, true}};
  for (const Case& c : cases)
    for (DWORD last : {TRUE, FALSE}) {
      SCOPED_TRACE(std::string(c.name) + (last ? ", LASTPIXEL TRUE" : ", LASTPIXEL FALSE"));
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
      dev->SetRenderState(D3DRS_LASTPIXEL, last);
      // Row 3: one line (2, 3)-(10, 3). Row 6 (lists only): two lines, (2, 6)-(6, 6) and (20, 6)-(26, 6).
      const Tl v[4] = {
          {2, 3, 0.5f, 1, kGrey}, {10, 3, 0.5f, 1, kGrey}, {20, 6, 0.5f, 1, kGrey}, {26, 6, 0.5f, 1, kGrey}};
      const Tl strip[3] = {{2, 3, 0.5f, 1, kGrey}, {6, 3, 0.5f, 1, kGrey}, {10, 3, 0.5f, 1, kGrey}};
      dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
      if (c.type == D3DPT_LINESTRIP) {
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, strip, sizeof(Tl)), D3D_OK);
      } else if (!c.indexed) {
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 2, v, sizeof(Tl)), D3D_OK);
      } else {
        const WORD indices[4] = {2, 3, 0, 1};
        ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v, sizeof(Tl)), D3D_OK);
      }
      const gltest::Picture p = Frame();
      for (UINT x = 0; x < kSize; ++x) {
        const bool on = x >= 2 && (x < 10 || (last && x == 10));
        EXPECT_TRUE(Near(p.At(x, 3), on ? kGrey : 0)) << "row 3, pixel " << x;
        if (c.type != D3DPT_LINESTRIP) {
          const bool on2 = x >= 20 && (x < 26 || (last && x == 26));
          EXPECT_TRUE(Near(p.At(x, 6), on2 ? kGrey : 0)) << "row 6, pixel " << x;
        }
      }
    }
  dev->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// ---------------------------------------------------------------------------------------------
// GL errors
// ---------------------------------------------------------------------------------------------

// A device of its own: the errors here are made on purpose (the fixture's device checks that none
// are raised).
// ---------------------------------------------------------------------------------------------
// The stencil of a depth format
// ---------------------------------------------------------------------------------------------

// A depth buffer holds a stencil only when its format has stencil bits. On D24X8 (no stencil) the
// stencil test passes and stencil operations change nothing, as in Direct3D: a square drawn only
// where an earlier draw put 1 into the stencil covers the whole target; on D24S8 only that place.
TEST_F(GlRules, OnlyADepthFormatWithStencilBitsHasAStencil) {
  const struct {
    D3DFORMAT format;
    bool stencil;
  } cases[] = {{D3DFMT_D24S8, true}, {D3DFMT_D24X8, false}, {D3DFMT_D16, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(kSize, kSize, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 0),
              c.stencil ? D3D_OK : D3DERR_INVALIDCALL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // Count 1 into the stencil over the left half, writing no colour.
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILREF, 1);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Rect(0, 0, kSize / 2, kSize, 0xFFFFFFFF);
    // Green only where the stencil holds 1.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    Rect(0, 0, kSize, kSize, 0xFF00FF00);
    dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    const gltest::Picture p = Frame();
    EXPECT_TRUE(Near(p.At(4, 16), 0xFF00FF00));
    EXPECT_TRUE(Near(p.At(kSize - 4, 16), c.stencil ? 0xFF000000 : 0xFF00FF00));
    dev->SetDepthStencilSurface(nullptr);
    depth->Release();
  }
}

TEST(GlErrors, RepeatedErrorsAreLoggedOncePerKindAndFrameWithTheirCount) {
  plat::d3d::ResetConfiguration();
  plat::video::SetMode(plat::video::Mode::Offscreen);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(16, 16);
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                              &pp, &dev),
            D3D_OK);
  const size_t before = plat::d3d::gl::ErrorCount();
  testing::internal::CaptureStderr();
  // The device's context is current on this thread after each of its calls: an invalid enum
  // before each of three clears, and one invalid value.
  for (int i = 0; i < 3; ++i) {
    glEnable(0x1234);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
  }
  glLineWidth(-1.f);
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
  dev->Present(nullptr, nullptr, nullptr, nullptr);  // a frame without errors says nothing
  const std::string log = testing::internal::GetCapturedStderr();
  // The sanitizer build looks after each step: three invalid enums at the clears, counted on one
  // line, and an invalid value found at the frame's end. Other builds look once a frame, and GL
  // keeps the first error alone until it is asked.
  const size_t errors = plat::d3d::gl::ErrorCount() - before;
  size_t lines = 0;
  for (size_t at = log.find("GL error"); at != std::string::npos; at = log.find("GL error", at + 1)) ++lines;
  if (errors == 4) {
    EXPECT_NE(log.find("[gl] GL error 0x0500 after Clear: 3 times in frame 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[gl] GL error 0x0501 in a step of the frame: 1 time in frame 1\n"), std::string::npos) << log;
    EXPECT_EQ(lines, 2u) << log;
  } else {
    EXPECT_EQ(errors, 1u);
    EXPECT_NE(log.find("[gl] GL error 0x0500 in a step of the frame: 1 time in frame 1\n"), std::string::npos) << log;
    EXPECT_EQ(lines, 1u) << log;
  }
  EXPECT_EQ(log.find("frame 2"), std::string::npos) << "a frame without errors says nothing\n" << log;
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  plat::video::SetMode(plat::video::Mode::Null);
}

}  // namespace
