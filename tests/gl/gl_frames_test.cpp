// Frames drawn by the OpenGL back end off screen (EGL with Mesa: no display needed) and
// compared with reference pictures.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/journal.h"
#include "picture.h"
#include "support/d3d_params.h"
#include "platform/video.h"

namespace {

// Side of the square back buffer made in SetUp and by the tests that recreate the device; pixel
// coordinates in the tests assume it, for example 32 as the middle and 63 as the last column or
// row.
constexpr UINT kSize = 64;

// Fields follow D3D9's fixed FVF order, position then diffuse colour, so this layout matches
// kColorFvf; the draws pass sizeof as the stride.
struct ColorVertex {
  float x, y, z;
  D3DCOLOR color;
};
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Same order as kTexFvf: position, diffuse, then one 2D texture coordinate, where u and v run from
// 0 to 1 across the texture.
struct TexVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kTexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Pretransformed vertices: x and y are pixel coordinates and rhw is 1, so the world, view and
// projection transforms and lighting are skipped.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// No colour of its own: with lighting on, the colour comes from the material and the light; the
// sphere test stores the normal equal to the position on the unit sphere.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// Each test gets a fresh device drawing off screen. TearDown expects both Release calls to return
// zero, so a test must release every texture, surface, buffer, shader or state block it obtained.
class GlFrames : public ::testing::Test {
 protected:
  // The configuration is reset before the mode is set and the device created, so settings left by
  // an earlier test do not reach this one.
  void SetUp() override {
    plat::d3d::ResetConfiguration();
    plat::video::SetMode(plat::video::Mode::Offscreen);
    // Taken before device creation, so GL errors raised while creating the device also fail the
    // TearDown check.
    errorsBefore_ = plat::d3d::gl::ErrorCount();
    d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(kSize, kSize);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use dev without
    // checking it.
    ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(),
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
  }
  void TearDown() override {
    EXPECT_EQ(plat::d3d::gl::ErrorCount(), errorsBefore_) << "GL errors while drawing";
    // dev can be null when a test released it and recreating it failed.
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d9) {
      EXPECT_EQ(d3d9->Release(), 0u);
    }
    // Set back to the null mode so code that runs after the suite does not inherit the off-screen
    // mode.
    plat::video::SetMode(plat::video::Mode::Null);
  }

  // Reads the back buffer as it stands, without presenting. GetBackBuffer adds a reference, which
  // is released after the capture to keep TearDown's zero count.
  gltest::Picture Frame() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    gltest::Picture p = gltest::Capture(back);
    back->Release();
    return p;
  }

  // Eye at z -3 looking at the origin, 60-degree vertical field, aspect 1 for the square target.
  // Worked: a point at x 1 on the z 0 plane lands at 1 / (3 * tan 30°) ≈ 0.577 in clip space,
  // which is pixel 32 + 0.577 * 32 ≈ 50.5.
  void Camera() {
    D3DXMATRIX view, proj;
    const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Near plane 0.5 and far plane 20 keep the whole scene, which lies about 2 to 4 units from the
    // eye, inside the depth range.
    D3DXMatrixPerspectiveFovLH(&proj, 3.14159f / 3, 1.f, 0.5f, 20.f);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
  }

  // Fills a size-by-size A8R8G8B8 texture with a 4-by-4 checkerboard. Light squares are opaque
  // 0xFFE040 and dark squares 0x208020 with the given alpha. size must be at least 4, because size
  // / 4 is a divisor.
  IDirect3DTexture9* Checker(UINT size, BYTE alpha) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x) {
        // Worked for size 16: texel (5, 1) gives 5/4 + 1/4 = 1 + 0, which is odd, so it is dark;
        // texel (4, 4) gives 1 + 1, which is even, so it is light.
        const bool light = ((x / (size / 4)) + (y / (size / 4))) % 2 == 0;
        const DWORD c = light ? 0x00FFE040u : 0x00208020u;
        // Writes the colour with a zero top byte in native order. In A8R8G8B8 on a little-endian
        // machine the fourth byte is alpha, and the next line then overwrites it. Rows step by
        // Pitch because a locked row may be longer than size * 4.
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
        static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + x * 4 + 3] = light ? 0xFF : alpha;
      }
    tex->UnlockRect(0);
    return tex;
  }

  // CompareWithReference returns an empty string when the captured frame matches the reference of
  // that name, or otherwise a description that is printed on failure.
  void ExpectLike(const std::string& name) {
    const std::string diff = gltest::CompareWithReference(name, Frame());
    EXPECT_TRUE(diff.empty()) << diff;
  }

  IDirect3D9* d3d9 = nullptr;
  IDirect3DDevice9* dev = nullptr;
  // GL error count when the device was about to be made; TearDown compares against it.
  size_t errorsBefore_ = 0;
};

// The first clear fills the whole target and the second is limited to one rectangle. Each edge of
// that rectangle is probed from both sides.
TEST_F(GlFrames, ClearedFrameHasTheClearColourEverywhere) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.f, 0), D3D_OK);
  // Only the inner rectangle: the second clear is clipped to it.
  const D3DRECT r{16, 8, 48, 24};
  // A D3DRECT includes x1 and y1 but not x2 and y2. Pixels 16..47 across and 8..23 down are
  // therefore cleared, which is why (47, 23) is red and (48, 23) and (47, 24) keep the first
  // colour.
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFCC2020, 1.f, 0), D3D_OK);
  const gltest::Picture p = Frame();
  // The 0xFFFFFF mask drops the top byte of the captured 0xAARRGGBB value, so only red, green and
  // blue are compared.
  EXPECT_EQ(p.At(0, 0) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(p.At(16, 8) & 0xFFFFFF, 0xCC2020u);
  EXPECT_EQ(p.At(47, 23) & 0xFFFFFF, 0xCC2020u);
  EXPECT_EQ(p.At(48, 23) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(p.At(47, 24) & 0xFFFFFF, 0x336699u);
  ExpectLike("cleared");
}

// Draws one triangle through world, view and projection, with culling on, and checks each vertex
// colour near its corner.
TEST_F(GlFrames, ColouredTriangleThroughWorldViewProjection) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.f, 0);
  dev->BeginScene();
  Camera();
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 0.25f, 0.f, 0.f);  // moved right on screen (left-handed, +x right)
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // D3DCULL_CCW drops triangles that wind counter-clockwise on screen. The first triangle goes
  // top, bottom right, bottom left, which is clockwise, so it is kept.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetFVF(kColorFvf);
  // Clockwise on screen: drawn with counter-clockwise culling.
  const ColorVertex tri[3] = {{0.f, 1.f, 0.f, 0xFFFF0000}, {1.f, -1.f, 0.f, 0xFF0000FF}, {-1.f, -1.f, 0.f, 0xFF00FF00}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ColorVertex)), D3D_OK);
  // The same triangle wound the other way is culled.
  const ColorVertex back[3] = {{0.f, 1.f, 0.5f, 0xFFFFFFFF}, {-1.f, -1.f, 0.5f, 0xFFFFFFFF}, {1.f, -1.f, 0.5f, 0xFFFFFFFF}};
  // Top, bottom left, bottom right winds counter-clockwise, so D3DCULL_CCW drops this triangle
  // before it can draw.
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, back, sizeof(ColorVertex)), D3D_OK);
  dev->EndScene();
  const gltest::Picture p = Frame();
  // Top vertex red, bottom right blue, bottom left green; centre shifted right of the middle.
  const uint32_t top = p.At(36, 16), left = p.At(22, 48), right = p.At(50, 48);
  // Bits 16-23 hold red, 8-15 green and 0-7 blue. Only more than half is required, because colours
  // interpolate towards the other vertices away from each corner.
  EXPECT_GT((top >> 16) & 0xFF, 0x80u);
  EXPECT_GT((left >> 8) & 0xFF, 0x80u);
  EXPECT_GT(right & 0xFF, 0x80u);
  // (2, 2) lies outside the triangle and still shows the clear colour.
  EXPECT_EQ(p.At(2, 2) & 0xFFFFFF, 0x202020u);
  ExpectLike("triangle_wvp");
}

TEST_F(GlFrames, TexturedQuadBlendsItsAlphaOverTheBackground) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF2040C0, 1.f, 0);
  // 16 texels with 4-texel squares. Dark texels have alpha 0x40, about a quarter, and light texels
  // are opaque.
  IDirect3DTexture9* tex = Checker(16, 0x40);
  dev->BeginScene();
  Camera();
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Standard alpha blending: result = source * alpha + destination * (1 − alpha).
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTexture(0, tex);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  // Alpha is the texture's alpha times the diffuse alpha. With the vertices' diffuse at 0xFF, the
  // texture's alpha passes through unchanged.
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetFVF(kTexFvf);
  // Corners at ±1 on the z 0 plane cover about pixels 13.5 to 50.5 through Camera, so each texel
  // spans a little over two pixels. The strip order top left, top right, bottom left, bottom right
  // gives two triangles.
  const TexVertex quad[4] = {{-1.f, 1.f, 0.f, 0xFFFFFFFF, 0.f, 0.f},
                             {1.f, 1.f, 0.f, 0xFFFFFFFF, 1.f, 0.f},
                             {-1.f, -1.f, 0.f, 0xFFFFFFFF, 0.f, 1.f},
                             {1.f, -1.f, 0.f, 0xFFFFFFFF, 1.f, 1.f}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
  dev->EndScene();
  // Unbinding before Release leaves the device no reference to the texture.
  dev->SetTexture(0, nullptr);
  tex->Release();
  const gltest::Picture p = Frame();
  // Opaque light texels are the texture's colour; the see-through ones a quarter of it over
  // the background.
  EXPECT_EQ(p.At(32 - 9, 32 - 9) & 0xFFFFFF, 0xFFE040u);
  // (35, 23) falls about at texel (9, 4): 9/4 + 4/4 = 2 + 1, which is odd, so it is a dark,
  // see-through texel.
  const uint32_t mixed = p.At(32 + 3, 32 - 9);
  // Worked for red: texture 0x20 and background 0x20, so (32 * 64 + 32 * 191) / 255 = 32. 0xBF is
  // 255 − 0x40, the destination's weight. The tolerance of 3 allows for rounding in the blend.
  EXPECT_NEAR(int((mixed >> 16) & 0xFF), (0x20 * 0x40 + 0x20 * 0xBF) / 255, 3);
  // Worked for blue: texture 0x20 over background 0xC0, so (32 * 64 + 192 * 191) / 255 ≈ 151.
  EXPECT_NEAR(int(mixed & 0xFF), (0x20 * 0x40 + 0xC0 * 0xBF) / 255, 3);
  ExpectLike("textured_blend");
}

TEST_F(GlFrames, LitMeshWithFog) {
  // A sphere of quads, drawn indexed from buffers, lit by a directional light from the upper
  // left, in linear fog that swallows the far side.
  const int rings = 12, segments = 16;
  // The grid has (rings + 1) × (segments + 1) = 13 × 17 = 221 vertices. The seam column and the
  // pole rows are duplicated so each quad can index its own corners.
  std::vector<LitVertex> vertices;
  std::vector<WORD> indices;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      // theta runs from 0 at the top pole, where y is 1, to π at the bottom; phi runs once around.
      const float theta = 3.14159f * float(r) / rings, phi = 2 * 3.14159f * float(s) / segments;
      const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
      vertices.push_back({x, y, z, x, y, z});
    }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // a is vertex (r, s) and b the one directly below it in the next ring, so each quad becomes
      // two triangles. 12 × 16 × 6 = 1152 indices, and every index is below 221, so 16-bit indices
      // are enough.
      const WORD a = WORD(r * (segments + 1) + s), b = WORD(a + segments + 1);
      for (WORD i : {a, WORD(a + 1), b, WORD(a + 1), WORD(b + 1), b}) indices.push_back(i);
    }
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(UINT(vertices.size() * sizeof(LitVertex)), D3DUSAGE_WRITEONLY, kLitFvf,
                                    D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  // Two bytes per index, to match D3DFMT_INDEX16.
  ASSERT_EQ(dev->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                   nullptr),
            D3D_OK);
  // In D3D9, a Lock with offset 0 and size 0 locks the whole buffer.
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, vertices.data(), vertices.size() * sizeof(LitVertex));
  vb->Unlock();
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices.data(), indices.size() * 2);
  ib->Unlock();

  // Cleared to the fog colour, so fully fogged parts of the sphere merge into the background.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808890, 1.f, 0);
  dev->BeginScene();
  Camera();
  D3DXMATRIX world;
  D3DXMatrixScaling(&world, 1.1f, 1.1f, 1.1f);
  dev->SetTransform(D3DTS_WORLD, &world);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.f, 1.f, 0.9f, 1.f};
  // The light travels right, down and away from the eye, so it strikes the faces turned towards
  // the upper left and front.
  light.Direction = {1.f, -1.f, 1.f};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.9f, 0.3f, 0.2f, 1.f};
  material.Ambient = {0.9f, 0.3f, 0.2f, 1.f};
  dev->SetMaterial(&material);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  // The ambient level, together with the material's ambient, keeps the unlit side from going
  // black.
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF808890);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  // Fog is linear over distances 2 to 4.2, with f = (end − d) / (end − start). The scaled sphere
  // spans about 1.9 to 4.1 from the eye: its near face stays clear, its centre at 3 gets f ≈ 0.55,
  // and its far side is nearly all fog.
  const float start = 2.f, end = 4.2f;
  DWORD bits;
  // Render-state values are DWORDs, so the float fog limits are passed as their bit patterns;
  // memcpy copies the bits without a cast between types.
  std::memcpy(&bits, &start, 4);
  dev->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  dev->SetRenderState(D3DRS_FOGEND, bits);
  dev->SetFVF(kLitFvf);
  dev->SetStreamSource(0, vb, 0, sizeof(LitVertex));
  dev->SetIndices(ib);
  // Base vertex 0, minimum index 0, all vertices in use, start index 0, and one primitive for
  // every three indices (384 triangles).
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertices.size()), 0, UINT(indices.size() / 3)),
            D3D_OK);
  dev->EndScene();
  // Unbinding the stream and indices first leaves the device holding no reference to either
  // buffer.
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  vb->Release();
  ib->Release();
  const gltest::Picture frame = Frame();
  // Lit from the upper left: that side is brighter than the lower right.
  const uint32_t lit = frame.At(24, 22), dark = frame.At(42, 44);
  EXPECT_GT((lit >> 16) & 0xFF, (dark >> 16) & 0xFF);
  ExpectLike("lit_fog");
}

TEST_F(GlFrames, PretransformedVerticesCoverExactlyTheirPixels) {
  // Depth is not cleared here because this test turns the depth test off.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  dev->BeginScene();
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // With no depth test, both shapes draw whatever the depth buffer holds.
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetFVF(kScreenFvf);
  // A rectangle from (8, 8) to (24, 40): pixels 8..23 across, 8..39 down.
  const ScreenVertex rect[4] = {{8, 8, 0.5f, 1, 0xFFFFFFFF},
                                {24, 8, 0.5f, 1, 0xFFFFFFFF},
                                {24, 40, 0.5f, 1, 0xFFFFFFFF},
                                {8, 40, 0.5f, 1, 0xFFFFFFFF}};
  // A fan of two triangles, (0, 1, 2) and (0, 2, 3). D3D9 puts pixel centres on integer
  // coordinates and fills a pixel whose centre lies on a top or left edge, so pixels 8 to 23 are
  // filled and pixel 24 is not.
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, rect, sizeof(ScreenVertex)), D3D_OK);
  // A gradient quad: red top left, green top right, blue bottom right, yellow bottom left.
  const ScreenVertex grad[4] = {{32, 8, 0.5f, 1, 0xFFFF0000},
                                {60, 8, 0.5f, 1, 0xFF00FF00},
                                {60, 56, 0.5f, 1, 0xFF0000FF},
                                {32, 56, 0.5f, 1, 0xFFFFFF00}};
  // The same two triangles as the fan, given as a list through indices.
  const WORD fan[6] = {0, 1, 2, 0, 2, 3};
  // Minimum vertex index 0, 4 vertices, 2 primitives, and 16-bit indices read from user memory.
  ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, fan, D3DFMT_INDEX16, grad, sizeof(ScreenVertex)),
            D3D_OK);
  dev->EndScene();
  const gltest::Picture p = Frame();
  // The first and last covered pixels, then one pixel beyond each edge of the rectangle.
  EXPECT_EQ(p.At(8, 8) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(p.At(23, 39) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(p.At(7, 8) & 0xFFFFFF, 0u);
  EXPECT_EQ(p.At(24, 8) & 0xFFFFFF, 0u);
  EXPECT_EQ(p.At(8, 7) & 0xFFFFFF, 0u);
  EXPECT_EQ(p.At(8, 40) & 0xFFFFFF, 0u);
  // Sampled one pixel inside the corners, where the interpolated colour is still almost the
  // corner's own.
  EXPECT_GT((p.At(33, 9) >> 16) & 0xFF, 0xE0u);  // red corner
  EXPECT_GT(p.At(59, 55) & 0xFF, 0xD0u);          // blue corner
  ExpectLike("pretransformed_2d");
}

TEST_F(GlFrames, RenderTargetTextureDrawnOntoTheBackBuffer) {
  IDirect3DTexture9* target = nullptr;
  // Render-target textures must be in D3DPOOL_DEFAULT.
  ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* back = nullptr;
  // Both calls add a reference; all of these are released at the end of the test.
  target->GetSurfaceLevel(0, &level);
  dev->GetRenderTarget(0, &back);
  // Into the texture: a yellow background with a red triangle in its top half.
  ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
  // The clear and draw reach the texture's level, because it is the bound render target now.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFD000, 1.f, 0);
  dev->BeginScene();
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetFVF(kScreenFvf);
  // Apex at (16, 2) and base from (2, 16) to (30, 16) within the 32 × 32 texture.
  const ScreenVertex tri[3] = {{16, 2, 0.5f, 1, 0xFFE00000}, {30, 16, 0.5f, 1, 0xFFE00000}, {2, 16, 0.5f, 1, 0xFFE00000}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex));
  dev->EndScene();
  // Onto the back buffer: the texture on a quad, twice as large, over grey.
  ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.f, 0);
  dev->BeginScene();
  struct V {
    float x, y, z, rhw;
    float u, v;
  };
  // The quad maps the whole texture, u and v from 0 to 1, onto pixels 0 to 64, so each texel
  // covers two pixels.
  const V quad[4] = {{0, 0, 0.5f, 1, 0, 0}, {64, 0, 0.5f, 1, 1, 0}, {64, 64, 0.5f, 1, 1, 1}, {0, 64, 0.5f, 1, 0, 1}};
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev->SetTexture(0, target);
  // The colour is the texture alone; the FVF has no diffuse colour to mix in.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
  dev->EndScene();
  dev->SetTexture(0, nullptr);
  const gltest::Picture p = Frame();
  // The triangle's texture rows 2..16 land on back-buffer rows about 4..32. A texture read upside
  // down would put them at about rows 32..60, leaving (32, 20) yellow.
  EXPECT_EQ(p.At(32, 20) & 0xFFFFFF, 0xE00000u);  // the triangle, upright
  EXPECT_EQ(p.At(32, 50) & 0xFFFFFF, 0xFFD000u);  // below it the background
  EXPECT_EQ(p.At(2, 2) & 0xFFFFFF, 0xFFD000u);
  ExpectLike("render_target_texture");
  // StretchRect copies the texture onto the back buffer's top-left quarter, and
  // GetRenderTargetData reads the target back.
  const RECT corner{0, 0, 32, 32};
  // A null source rectangle copies the whole 32 × 32 level into a 32 × 32 corner, one to one, so
  // the triangle lands in rows 2..16 there.
  ASSERT_EQ(dev->StretchRect(level, nullptr, back, &corner, D3DTEXF_POINT), D3D_OK);
  const gltest::Picture copied = Frame();
  EXPECT_EQ(copied.At(16, 10) & 0xFFFFFF, 0xE00000u);
  EXPECT_EQ(copied.At(16, 24) & 0xFFFFFF, 0xFFD000u);
  // (40, 50) reads texel (20, 25) of the quad drawn earlier, which is yellow background.
  EXPECT_EQ(copied.At(40, 50) & 0xFFFFFF, 0xFFD000u);  // the quad drawn before, outside the copy
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData copies into a system-memory surface of the same size and format.
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetRenderTargetData(level, copy), D3D_OK);
  D3DCOLOR c = 0;
  // Reads the full ARGB value, alpha included, from the copy.
  ASSERT_TRUE(plat::d3d::ReadSurfacePixel(copy, 16, 10, &c));
  EXPECT_EQ(c, 0xFFE00000u);
  copy->Release();
  level->Release();
  back->Release();
  target->Release();
}

TEST_F(GlFrames, DrawingGoesOnAfterALostDeviceIsReset) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
  // After LoseDevice, Present must report the device as lost.
  plat::d3d::LoseDevice(dev);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Once the device is made resettable, Reset must succeed.
  plat::d3d::MakeDeviceResettable(dev);
  // A different size, 32 × 16, lets the checks below confirm that Reset resized the back buffer.
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(32, 16);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.f, 0);
  dev->BeginScene();
  dev->SetFVF(kScreenFvf);
  // A red square over the left half of the 32 × 16 buffer. (15, 15) is its last pixel and (16, 0)
  // the first pixel outside it.
  const ScreenVertex rect[4] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {16, 0, 0.5f, 1, 0xFFFF0000},
                                {16, 16, 0.5f, 1, 0xFFFF0000}, {0, 16, 0.5f, 1, 0xFFFF0000}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, rect, sizeof(ScreenVertex)), D3D_OK);
  dev->EndScene();
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const gltest::Picture p = Frame();
  ASSERT_EQ(p.width, 32u);
  ASSERT_EQ(p.height, 16u);
  EXPECT_EQ(p.At(15, 15) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(p.At(16, 0) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(GlFrames, TheNullBackEndDrawsNothing) {
  // The off-screen device is released before the mode changes. dev is set to null so TearDown
  // skips it if recreating the device fails.
  dev->Release();
  dev = nullptr;
  // The mode must be set before CreateDevice, so that the new device uses the null back end.
  plat::video::SetMode(plat::video::Mode::Null);
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(kSize, kSize);
  ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &pp, &dev),
            D3D_OK);
  // If draw calls reached GL, this counter would grow.
  const size_t before = plat::d3d::gl::DrawCallsIssued();
  dev->BeginScene();
  dev->SetFVF(kScreenFvf);
  const ScreenVertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {16, 0, 0.5f, 1, 0xFFFF0000}, {0, 16, 0.5f, 1, 0xFFFF0000}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
  dev->EndScene();
  EXPECT_EQ(plat::d3d::gl::DrawCallsIssued(), before);
  EXPECT_EQ(Frame().At(1, 1), 0xFF000000u);  // memory untouched by the draw
}

}  // namespace

namespace {

TEST_F(GlFrames, SpriteAndTextLine) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF183048, 1.f, 0);
  // Alpha 0 on the dark texels, so the alpha-blended sprite leaves the background showing through
  // them.
  IDirect3DTexture9* tex = Checker(16, 0x00);
  ID3DXSprite* sprite = nullptr;
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  // A 14-pixel bold font in the face named "System".
  ASSERT_EQ(D3DXCreateFontW(dev, 14, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, u"System", &font),
            D3D_OK);
  dev->BeginScene();
  // D3DXSPRITE_ALPHABLEND turns on alpha blending for the sprites drawn until End.
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  const D3DXVECTOR3 at(4, 4, 0);
  // Null source rectangle and centre: the whole 16 × 16 texture is drawn with its top-left corner
  // at (4, 4), covering pixels 4..19.
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  RECT line{2, 30, 62, 46};
  // A count of −1 means the string ends at its null character. DrawText returns the height of the
  // drawn text, here the font's 14.
  EXPECT_EQ(font->DrawTextW(nullptr, u"Hi 42", -1, &line, DT_LEFT | DT_TOP, 0xFFFFFF80), 14);
  dev->EndScene();
  const gltest::Picture p = Frame();
  // The sprite: one texel to a pixel, its see-through texels leaving the background.
  EXPECT_EQ(p.At(4, 4) & 0xFFFFFF, 0xFFE040u);
  EXPECT_EQ(p.At(19, 19) & 0xFFFFFF, 0xFFE040u);
  // (8, 4) is texel (4, 0): 1 + 0 is odd, so it is a dark, see-through texel. (20, 20) lies just
  // past the sprite.
  EXPECT_EQ(p.At(8, 4) & 0xFFFFFF, 0x183048u);
  EXPECT_EQ(p.At(20, 20) & 0xFFFFFF, 0x183048u);
  // The text: glyph pixels in the text colour inside the line's rectangle, none outside it.
  size_t inside = 0, outside = 0;
  // Counts pixels that differ from the clear colour. inside covers rows 30..45 from column 2 on;
  // outside covers everything else except the sprite's square.
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      const bool text = (p.At(x, y) & 0xFFFFFF) != 0x183048u;
      const bool inLine = y >= 30 && y < 46 && x >= 2;
      const bool inSprite = x >= 4 && x < 20 && y >= 4 && y < 20;
      if (text && inLine) ++inside;
      if (text && !inLine && !inSprite) ++outside;
    }
  // More than 40 glyph pixels shows the text was actually drawn.
  EXPECT_GT(inside, 40u);
  EXPECT_EQ(outside, 0u);
  ExpectLike("sprite_text");
  font->Release();
  sprite->Release();
  tex->Release();
}

// Rows of the frame that hold a pixel other than the background, from the first such row to the
// last.
int TextRows(const gltest::Picture& p, uint32_t background) {
  // For each row, the scan stops at the first pixel that differs from background. The result is
  // the span from the first such row to the last: rows 12..31 give 20. A frame with no such pixel
  // gives 0.
  int first = -1, last = -1;
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x)
      if ((p.At(x, y) & 0xFFFFFF) != background) {
        if (first < 0) first = int(y);
        last = int(y);
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

// Where the monospaced face is a proportional one, the font is still sized by the height asked: the
// capitals of a 32-pixel font stand about 20 pixels high in either face (fitting a proportional
// face's widest glyph into a 16-pixel cell left them 6 high).
TEST_F(GlFrames, AProportionalFaceIsSizedByTheHeightAsked) {
  // The font is created on each call, so it is matched under whatever fontconfig configuration is
  // current at the time. "HEH" is drawn from row 8, and the height of its ink is returned.
  const auto capitals = [this]() {
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3DXCreateFontW(dev, 32, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, u"System", &font),
              D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    RECT line{0, 8, 64, 40};
    // DrawText returns the font's height of 32.
    EXPECT_EQ(font->DrawTextW(nullptr, u"HEH", -1, &line, DT_LEFT | DT_TOP, 0xFFFFFFFF), 32);
    dev->EndScene();
    font->Release();
    return TextRows(Frame(), 0);
  };
  // Measured under the configuration in effect before this test changes it.
  const int mono = capitals();
  // The same files, "monospace" now naming the proportional face.
  FcConfig* proportional = FcConfigCreate();
  const std::string conf = "<fontconfig><include>" ENGINE_SOURCE_DIR
                           "/tests/support/fonts.conf</include><match target=\"pattern\"><test name=\"family\">"
                           "<string>monospace</string></test><edit name=\"family\" mode=\"prepend_first\" "
                           "binding=\"strong\"><string>DejaVu Sans</string></edit></match></fontconfig>";
  // ENGINE_SOURCE_DIR must be a string literal, because it is joined to the literals next to it at
  // compile time.
  ASSERT_TRUE(FcConfigParseAndLoadFromMemory(proportional, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(proportional));
  // Holds an extra reference to the current configuration, so it can be made current again and the
  // reference dropped afterwards.
  FcConfig* before = FcConfigReference(nullptr);
  ASSERT_TRUE(FcConfigSetCurrent(proportional));
  // Before measuring, this checks that "monospace" now resolves to the DejaVu Sans file under the
  // current configuration, which a null config argument selects.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  ASSERT_NE(match, nullptr);
  FcPatternGetString(match, FC_FILE, 0, &file);
  EXPECT_STREQ(reinterpret_cast<const char*>(file), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  const int sans = capitals();
  // The earlier configuration is restored before the new one is destroyed, so fontconfig is never
  // left with a destroyed current configuration.
  FcConfigSetCurrent(before);
  FcConfigDestroy(before);
  FcConfigDestroy(proportional);
  // Both faces must give capitals at least 18 rows high, and the proportional one at most 26.
  EXPECT_GE(mono, 18);
  EXPECT_GE(sans, 18);
  EXPECT_LE(sans, 26);
}

}  // namespace

namespace {

// Pipeline states that decide which pixels a draw reaches, one case each: a red square drawn
// over a blue clear, then one pixel inside and one outside the state's effect are read.
TEST_F(GlFrames, StatesDecideWhichPixelsADrawReaches) {
  // One row per render state under test: the states to set, the red square to draw, and the two
  // pixels expected.
  struct Case {
    const char* name;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    D3DCOLOR color;        // the square's colour (alpha for the alpha test)
    float z;               // the square's depth; a green square at z 0.5 is drawn first
    uint32_t at16x16;      // expected pixel inside the square's upper left quarter
    uint32_t at40x40;      // expected pixel in its lower right quarter
  };
  // Worked cases. "Plain" draws after depth testing is turned off. Depth: red at 0.75 is behind
  // the green square's 0.5, so the default less-or-equal test rejects it. Alpha: 0x40 is not
  // greater than 0x80. Scissor: the rectangle is 0..32. Write mask: 0xC enables blue and alpha, so
  // red adds nothing to green; 0x3 enables red and green, writing 0xFF0000. Additive: green plus
  // red gives yellow. Stencil: only the upper left holds 1.
  const Case cases[] = {
      {"plain", {}, 0xFFFF0000, 0.25f, 0xFF0000, 0xFF0000},
      {"depth test hides a farther square", {{D3DRS_ZENABLE, TRUE}}, 0xFFFF0000, 0.75f, 0x00FF00, 0x00FF00},
      {"depth test lets a nearer one through", {{D3DRS_ZENABLE, TRUE}}, 0xFFFF0000, 0.25f, 0xFF0000, 0xFF0000},
      {"alpha test", {{D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x80}},
       0x40FF0000, 0.25f, 0x00FF00, 0x00FF00},
      {"scissor", {{D3DRS_SCISSORTESTENABLE, TRUE}}, 0xFFFF0000, 0.25f, 0xFF0000, 0x00FF00},
      {"colour write mask: blue only", {{D3DRS_COLORWRITEENABLE, 0xC}}, 0xFFFF0000, 0.25f, 0x00FF00, 0x00FF00},
      {"colour write mask: red and green", {{D3DRS_COLORWRITEENABLE, 0x3}}, 0xFFFF0000, 0.25f, 0xFF0000,
       0xFF0000},
      {"additive blending", {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}},
       0xFFFF0000, 0.25f, 0xFFFF00, 0xFFFF00},
      {"stencil", {{D3DRS_STENCILENABLE, TRUE}, {D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 1}},
       0xFFFF0000, 0.25f, 0xFF0000, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF0000FF, 1.f, 0), D3D_OK);
    // Stencil 1 in the upper left only.
    const D3DRECT upperLeft{0, 0, 32, 32};
    // Sets stencil to 1 inside the 0..32 rectangle; the rest keeps the 0 from the full clear.
    dev->Clear(1, &upperLeft, D3DCLEAR_STENCIL, 0, 1.f, 1);
    IDirect3DStateBlock9* saved = nullptr;
    // Captures all device state before the case changes anything. Apply after the draw puts it
    // back, so each case starts from the same state.
    dev->CreateStateBlock(D3DSBT_ALL, &saved);
    const RECT scissor{0, 0, 32, 32};
    dev->SetScissorRect(&scissor);
    dev->BeginScene();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The green square is drawn with depth on, so it writes 0.5 into the depth buffer for the
    // depth cases. Depth is then turned off, so only cases that turn it back on test it.
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetFVF(kScreenFvf);
    const ScreenVertex green[4] = {{4, 4, 0.5f, 1, 0xFF00FF00}, {60, 4, 0.5f, 1, 0xFF00FF00},
                                   {60, 60, 0.5f, 1, 0xFF00FF00}, {4, 60, 0.5f, 1, 0xFF00FF00}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, green, sizeof(ScreenVertex));
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The vertex alpha, not the (absent) texture's.
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (const auto& [state, value] : c.states) dev->SetRenderState(state, value);
    const ScreenVertex red[4] = {{4, 4, c.z, 1, c.color}, {60, 4, c.z, 1, c.color}, {60, 60, c.z, 1, c.color},
                                 {4, 60, c.z, 1, c.color}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, red, sizeof(ScreenVertex));
    dev->EndScene();
    // Restores the captured state, including the states this case set.
    saved->Apply();
    saved->Release();
    const gltest::Picture p = Frame();
    EXPECT_EQ(p.At(16, 16) & 0xFFFFFF, c.at16x16);
    EXPECT_EQ(p.At(40, 40) & 0xFFFFFF, c.at40x40);
    // (1, 1) is outside both squares, which start at 4, so it keeps the blue clear.
    EXPECT_EQ(p.At(1, 1) & 0xFFFFFF, 0x0000FFu);
  }
}


// Between two draws the back end sets again only the GL state whose render states moved: each
// state changed alone after a first (green) draw must still decide the second (red) one.
TEST_F(GlFrames, AStateChangedAloneBetweenTwoDrawsTakesEffect) {
  using States = std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>>;
  // Each case sets base states, draws a green square, changes one state, then draws a red square
  // over it and reads a single pixel.
  struct Case {
    const char* name;
    States base;     // set before both draws
    States changed;  // set between them
    D3DCOLOR red;    // the second square's colour
    float redZ;
    uint32_t at40x20;  // inside both squares, off their diagonal and the scissor rectangle
  };
  // Worked cases. Alpha: reference 0 lets green (alpha 0xFF) pass, then 0x80 rejects red's 0x40.
  // Depth: GREATER lets red at 0.75 pass over green's 0.5. Stencil: reference 0 fails green and 1
  // passes red. Blend: ONE/ZERO replaces, then ONE/ONE adds to give yellow. Write mask 0: red
  // writes nothing. Cull CW: red's fan winds clockwise on screen, so it is dropped. Wireframe: the
  // inside is not filled. Scissor: (40, 20) lies outside 0..8.
  const Case cases[] = {
      {"alpha reference", {{D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0}},
       {{D3DRS_ALPHAREF, 0x80}}, 0x40FF0000, 0.5f, 0x00FF00},
      {"depth function", {{D3DRS_ZENABLE, TRUE}}, {{D3DRS_ZFUNC, D3DCMP_GREATER}}, 0xFFFF0000, 0.75f, 0xFF0000},
      {"stencil reference", {{D3DRS_STENCILENABLE, TRUE}, {D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 0}},
       {{D3DRS_STENCILREF, 1}}, 0xFFFF0000, 0.5f, 0xFF0000},
      {"destination blend", {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}},
       {{D3DRS_DESTBLEND, D3DBLEND_ONE}}, 0xFFFF0000, 0.5f, 0xFFFF00},
      {"colour write mask", {}, {{D3DRS_COLORWRITEENABLE, 0}}, 0xFFFF0000, 0.5f, 0x00FF00},
      {"cull mode", {{D3DRS_CULLMODE, D3DCULL_NONE}}, {{D3DRS_CULLMODE, D3DCULL_CW}}, 0xFFFF0000, 0.5f, 0x00FF00},
      {"fill mode", {}, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}, 0xFFFF0000, 0.5f, 0x00FF00},
      {"scissor test", {}, {{D3DRS_SCISSORTESTENABLE, TRUE}}, 0xFFFF0000, 0.5f, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stencil holds 1 everywhere: the green square fails the stencil case's test.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF0000FF, 1.f, 1), D3D_OK);
    IDirect3DStateBlock9* saved = nullptr;
    // Captured before any state changes and applied after the draws, so each case starts from the
    // same state.
    dev->CreateStateBlock(D3DSBT_ALL, &saved);
    const RECT corner{0, 0, 8, 8};
    // The scissor rectangle only matters once the scissor case enables scissor testing.
    dev->SetScissorRect(&corner);
    dev->BeginScene();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetFVF(kScreenFvf);
    for (const auto& [state, value] : c.base) dev->SetRenderState(state, value);
    const ScreenVertex green[4] = {{4, 4, 0.5f, 1, 0xFF00FF00}, {60, 4, 0.5f, 1, 0xFF00FF00},
                                   {60, 60, 0.5f, 1, 0xFF00FF00}, {4, 60, 0.5f, 1, 0xFF00FF00}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, green, sizeof(ScreenVertex));
    // Only these states change between the two draws, so the second draw shows whether each change
    // took effect.
    for (const auto& [state, value] : c.changed) dev->SetRenderState(state, value);
    const ScreenVertex red[4] = {{4, 4, c.redZ, 1, c.red}, {60, 4, c.redZ, 1, c.red}, {60, 60, c.redZ, 1, c.red},
                                 {4, 60, c.redZ, 1, c.red}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, red, sizeof(ScreenVertex));
    dev->EndScene();
    saved->Apply();
    saved->Release();
    // (40, 20) lies in the triangle above the squares' diagonal, away from the wireframe edges and
    // outside the 0..8 scissor rectangle.
    EXPECT_EQ(Frame().At(40, 20) & 0xFFFFFF, c.at40x20);
  }
}

// A pixel shader compiled from source draws with its own program: it reads the samplers it names
// whatever the texture stages say, and its globals from the constant table's registers. Without
// it the stages draw again.
TEST_F(GlFrames, PixelShaderDrawsWithItsProgram) {
  // sUnused is declared first, so sColour must go to sampler register 1. The tex2D(sUnused) term
  // is multiplied by zero and adds nothing to the colour.
  const char* source =
      "sampler2D sUnused;\n"
      "sampler2D sColour;\n"
      "float4 tint;\n"
      "float4 main(float2 t : TEXCOORD0) : COLOR0 { return tex2D(sColour, t) * tint + tex2D(sUnused, t) * 0.0f; }\n";
  ID3DXBuffer* code = nullptr;
  ID3DXConstantTable* table = nullptr;
  ASSERT_EQ(D3DXCompileShader(source, UINT(std::strlen(source)), nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr,
                              &table),
            D3D_OK);
  IDirect3DPixelShader9* ps = nullptr;
  // The compiled bytecode is copied into the shader object, so the buffer can be released right
  // after.
  ASSERT_EQ(dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps), D3D_OK);
  code->Release();
  // The texture is bound at the index the constant table reports, not at stage 0.
  const UINT colourSampler = table->GetSamplerIndex("sColour");
  ASSERT_EQ(colourSampler, 1u);
  const D3DXVECTOR4 tint(1.f, 0.5f, 1.f, 1.f);
  // Writes tint into the constant registers the table assigns to it, on the device.
  ASSERT_EQ(table->SetVector(dev, "tint", &tint), D3D_OK);

  IDirect3DTexture9* solid = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &solid, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(solid->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF80FF40u;
  solid->UnlockRect(0);
  dev->SetTexture(colourSampler, solid);
  // With the shader bound, the fixed-function stages are ignored, so stage 0 being disabled must
  // not matter.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);  // the program does not care

  struct V {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  // Both quads have blue vertex colour. The left one covers x 0..32 and the right one, shifted by
  // 32, covers x 32..64.
  const V left[] = {{0, 0, 0, 1, 0xFF0000FF, 0, 0}, {32, 0, 0, 1, 0xFF0000FF, 1, 0},
                    {0, 64, 0, 1, 0xFF0000FF, 0, 1}, {32, 64, 0, 1, 0xFF0000FF, 1, 1}};
  V right[4];
  // Copies the left quad and moves it 32 pixels to the right.
  for (int i = 0; i < 4; ++i) right[i] = left[i], right[i].x += 32;
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev->SetPixelShader(ps);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof(V)), D3D_OK);
  dev->SetPixelShader(nullptr);
  // Without a shader, stage 0 selects the diffuse colour, so the right half must come out as the
  // vertices' blue.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof(V)), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const gltest::Picture p = Frame();
  // True when the red, green and blue bytes each differ by at most 2; alpha is ignored.
  auto near = [](DWORD a, DWORD b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
  };
  EXPECT_TRUE(near(p.At(10, 10), 0x808040u)) << std::hex << p.At(10, 10);
  EXPECT_TRUE(near(p.At(50, 50), 0x0000FFu)) << std::hex << p.At(50, 50);
  ps->Release();
  table->Release();
  solid->Release();
}

// A material drawn with an effect: a lit, textured quad through a pass of vertex and pixel
// functions with its own states and sampler. On a drawing back end `drawn` checks that the pass
// set its pixel shader and that End gave the device its state back.
void DrawLitTexturedMaterial(IDirect3DDevice9* dev, IDirect3DTexture9* tex, bool drawn) {
  // The helper reads the device's view and projection transforms, so Camera must be called before
  // it.
  const char* source = R"(
float4x4 matWorldViewProj : WORLDVIEWPROJECTION;
float4x4 matWorld : WORLD;
float3 lightDir : DIRECTION = {0.0f, 0.0f, 1.0f};
float4 materialDiffuse : DIFFUSE = {1, 1, 1, 1};
float4 ambient = {0.1f, 0.1f, 0.1f, 1.0f};
texture tex0 : TEXTURE0;
sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };

VS_OUT VS(float4 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0)
{
  VS_OUT o;
  o.pos = mul(pos, matWorldViewProj);
  float3 wn = normalize(mul(n, (float3x3)matWorld));
  o.col = materialDiffuse * saturate(dot(wn, -normalize(lightDir))) + ambient;
  o.uv = uv;
  return o;
}

float4 PS(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR0 { return tex2D(s0, uv) * col; }

technique Lit
{
  pass P0
  {
    ZEnable = true;
    CullMode = None;
    AlphaBlendEnable = false;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
)";
  ID3DXEffect* fx = nullptr;
  // Compiles the technique and its passes from the source string; failure stops the helper.
  ASSERT_EQ(D3DXCreateEffect(dev, source, UINT(std::strlen(source)), nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
  D3DXMATRIX world, view, proj, wvp;
  D3DXMatrixRotationY(&world, 0.6f);
  // The view and projection come from the device, so wvp matches the fixed-function camera set
  // before.
  dev->GetTransform(D3DTS_VIEW, &view);
  dev->GetTransform(D3DTS_PROJECTION, &proj);
  // Row vectors times matrices, as in mul(pos, M), so the order is world, then view, then
  // projection.
  wvp = world * view * proj;
  ASSERT_EQ(fx->SetMatrix("matWorldViewProj", &wvp), D3D_OK);
  ASSERT_EQ(fx->SetMatrix("matWorld", &world), D3D_OK);
  ASSERT_EQ(fx->SetTexture("tex0", tex), D3D_OK);
  const D3DXVECTOR4 diffuse(1.f, 0.9f, 0.8f, 1.f);
  ASSERT_EQ(fx->SetVector("materialDiffuse", &diffuse), D3D_OK);
  ASSERT_EQ(fx->SetTechnique("Lit"), D3D_OK);

  struct V {
    float x, y, z, nx, ny, nz, u, v;
  };
  // Normals face the eye. Worked: rotating (0, 0, −1) by 0.6 about Y gives z = −cos 0.6 ≈ −0.825.
  // The light term is therefore 0.825, and the colour is diffuse * 0.825 + 0.1, about (0.93, 0.84,
  // 0.76).
  const V quad[] = {{-1, 1, 0, 0, 0, -1, 0, 0}, {1, 1, 0, 0, 0, -1, 1, 0}, {-1, -1, 0, 0, 0, -1, 0, 1},
                    {1, -1, 0, 0, 0, -1, 1, 1}};
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  UINT passes = 0;
  // In D3DX, flags 0 save the device state at Begin and restore it at End. The checks after End
  // rely on that.
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(passes, 1u);
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  // GetPixelShader adds a reference when it returns a shader, hence the Release below.
  IDirect3DPixelShader9* bound = nullptr;
  dev->GetPixelShader(&bound);
  if (drawn) {
    EXPECT_NE(bound, nullptr) << "the pass sets its pixel shader";
  }
  // bound is then reused for the second query after End.
  if (bound) bound->Release();
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  ASSERT_EQ(fx->EndPass(), D3D_OK);
  ASSERT_EQ(fx->End(), D3D_OK);
  dev->GetPixelShader(&bound);
  // No pixel shader was bound before Begin, so End must leave none bound.
  EXPECT_EQ(bound, nullptr) << "End gives the device its state back";
  DWORD cull = 0;
  dev->GetRenderState(D3DRS_CULLMODE, &cull);
  // The pass set CullMode to None; End must restore D3D9's default, counter-clockwise.
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  fx->Release();
}

TEST_F(GlFrames, EffectDrawsALitTexturedMaterial) {
  // Alpha 0xFF makes every texel opaque.
  IDirect3DTexture9* tex = Checker(16, 0xFF);
  Camera();
  DrawLitTexturedMaterial(dev, tex, true);
  tex->Release();
  ExpectLike("effect_lit_textured");
}

// The same frame on the null back end: nothing is drawn, and its journal is the one the drawing
// back end left (the pass's shaders, states and constants are the back end's own calls).
TEST_F(GlFrames, TheLitTexturedMaterialKeepsItsJournalOnTheNullBackEnd) {
  // Index 0 is the off-screen drawing back end and index 1 the null back end. The same helper runs
  // on each, and their journals are compared.
  std::vector<std::string> journals[2];
  for (int headless = 0; headless < 2; ++headless) {
    if (headless) {
      EXPECT_EQ(dev->Release(), 0u);
      plat::video::SetMode(plat::video::Mode::Null);
      D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(kSize, kSize);
      // The off-screen device is released first, expecting no other references, and then recreated
      // in the null mode.
      ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
                D3D_OK);
    }
    // On the null pass, the number of draw calls must stay the same.
    const size_t drawsBefore = plat::d3d::gl::DrawCallsIssued();
    IDirect3DTexture9* tex = Checker(16, 0xFF);
    Camera();
    // Enabled and cleared after Checker and Camera, so only the helper's calls are recorded.
    plat::JournalEnable(true);
    plat::JournalClear();
    DrawLitTexturedMaterial(dev, tex, !headless);
    // Entries are copied before the journal is disabled, so the next pass starts empty.
    journals[headless] = plat::JournalEntries();
    plat::JournalEnable(false);
    tex->Release();
    if (headless) {
      EXPECT_EQ(plat::d3d::gl::DrawCallsIssued(), drawsBefore);
    }
  }
  // Both back ends must record the same sequence of calls.
  EXPECT_EQ(journals[1], journals[0]);
  // The journal must contain the pass's BeginPass entry, so the comparison above is not between
  // two empty journals.
  EXPECT_NE(std::find(journals[1].begin(), journals[1].end(), "d3dx:Effect.BeginPass 0"), journals[1].end());
}

}  // namespace
