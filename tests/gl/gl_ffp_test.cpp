// The fixed-function pipeline drawn by the OpenGL back end off screen, pixel by pixel against
// values this file computes from Direct3D 9's documented formulas: the lighting equations (light
// Range, 1 / (a0 + a1 d + a2 d^2), the spot cone from Theta, Phi and Falloff, material sources,
// the half vector with a local or distant viewer), the fog factors (linear, exp, exp2 of eye z,
// range, w or device z, the specular alpha of pre-transformed vertices) and the texture-stage
// operations. Tolerance 2/255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3dx9/d3dx9.h"
#include "picture.h"

namespace {

using plat::d3d::FormatName;

// Checks the OpenGL back end's fixed-function emulation by drawing small cells on a 64x64 A8R8G8B8
// target. Chosen pixels are compared with colours a CPU model here computes: Light for lighting,
// FogFactor and Fogged for fog, and ArgValue, OpChannel and RunStages for the texture stages. Each
// test sets device state and draws through Quad or Draw, which pack Vtx records with PackVertices
// for the given FVF. It records the expected C4 of each cell as it goes, then captures the target
// once with Frame and checks each cell's centre with ExpectPixel. The GlFixedFunction fixture
// holds the device, the target and the textures made by Texture, and releases them in TearDown
// after ending the scene. GlStages adds DrawCell, which programs up to three stages and returns
// RunStages' prediction for them.
constexpr UINT kSize = 64;
// The largest difference ExpectPixel accepts in any one channel, in 0..255 units. It absorbs
// rounding between the float model and the 8-bit target.
constexpr int kTolerance = 2;

// A colour as four floats, 1 meaning full intensity. The operators work channel by channel, alpha
// included, and nothing is clamped until Clamp or Pack is called, so intermediate sums may exceed
// 1 or go negative.
struct C4 {
  float r = 0, g = 0, b = 0, a = 0;
};
C4 operator+(C4 x, C4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
C4 operator*(C4 x, C4 y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
C4 operator*(float k, C4 x) { return {k * x.r, k * x.g, k * x.b, k * x.a}; }
C4 Clamp(C4 c) {
  const auto f = [](float v) { return std::clamp(v, 0.f, 1.f); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}
// Unpacks an ARGB D3DCOLOR, so 0x80C06020 becomes r 0.753, g 0.376, b 0.125, a 0.502.
C4 Of(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.f, float((c >> 8) & 0xFF) / 255.f, float(c & 0xFF) / 255.f,
          float(c >> 24) / 255.f};
}
C4 Of(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
D3DCOLORVALUE Value(C4 c) { return {c.r, c.g, c.b, c.a}; }
// Clamps, then rounds each channel to the nearest byte rather than truncating: 0.5 gives
// lround(127.5) = 128, and 1.2 clamps to 255. The bytes are repacked as ARGB.
D3DCOLOR Pack(C4 c) {
  c = Clamp(c);
  const auto b = [](float v) { return DWORD(std::lround(v * 255.f)); };
  return b(c.a) << 24 | b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}
// The float's bit pattern as a DWORD. Render and stage states that take floats (FOGSTART, FOGEND,
// FOGDENSITY, BUMPENVMAT00, BUMPENVLSCALE) are passed this way.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(float k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Normalize(V3 a) { return (1.f / Length(a)) * a; }
V3 Of(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

// "Mathematics of Lighting": the colours of one vertex in camera space (view = identity here).
struct Lit {
  // diffuse carries the material diffuse alpha. specular is the clamped specular sum, which the
  // caller adds to the RGB only when SPECULARENABLE is on.
  C4 diffuse, specular;
};
// The inputs Light needs, mirroring device state. globalAmbient is D3DRS_AMBIENT, power is the
// material's Power, specular mirrors SPECULARENABLE and localViewer mirrors LOCALVIEWER.
struct LightingInputs {
  std::vector<D3DLIGHT9> lights;
  C4 globalAmbient;
  C4 cd, ca, cs, ce;  // the material's colours after the material sources
  float power = 0;
  bool specular = false, localViewer = false;
};
// Sums each light's ambient, diffuse and specular terms at the camera-space point p with normal n,
// then combines them with the material colours. The eye is at the origin looking along +z. n is
// used exactly as passed, so a caller must give a unit normal to get the documented result.
Lit Light(const LightingInputs& in, V3 p, V3 n) {
  C4 ambient = in.globalAmbient, diffuse, specular;
  for (const D3DLIGHT9& l : in.lights) {
    V3 ldir;
    float atten = 1, spot = 1;
    // A directional light shines along Direction, so the vector towards it is the negated,
    // normalised direction.
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
      ldir = Normalize(-1.f * Of(l.Direction));
    } else {
      const V3 to = Of(l.Position) - p;
      const float d = Length(to);
      ldir = (1.f / d) * to;
      // Beyond Range a light contributes nothing. Otherwise it divides by the quadratic
      // attenuation: for the attenuated case, d = sqrt(3*3 + 2*2 + 10*10) = 10.63, so 1 / (0.4 +
      // 0.05 * 10.63 + 0.004 * 113) = 0.72.
      atten = d > l.Range ? 0.f : 1.f / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
      if (l.Type == D3DLIGHT_SPOT) {
        const float rho = Dot(-1.f * ldir, Normalize(Of(l.Direction)));
        const float cosTheta = std::cos(l.Theta / 2), cosPhi = std::cos(l.Phi / 2);
        // Theta and Phi are full cone angles, hence the halving. Take Theta 0.4, Phi 1.0, and the
        // light 3 to the left of and 10 in front of the vertex: rho = 10 / 10.44 = 0.958, between
        // cos 0.2 = 0.980 and cos 0.5 = 0.878. That gives ((0.958 - 0.878) / 0.102)^Falloff = 0.78
        // for Falloff 1 and 0.48 for Falloff 3.
        spot = rho > cosTheta ? 1.f : rho <= cosPhi ? 0.f : std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.Falloff);
      }
    }
    // Light ambient is added before the facing test, so a light behind the surface still adds its
    // ambient. It is scaled by atten * spot, so a light out of Range or outside its cone adds no
    // ambient either.
    ambient = ambient + (atten * spot) * Of(l.Ambient);
    const float nl = Dot(n, ldir);
    // A light at or beyond 90 degrees from the normal adds no diffuse and no specular.
    if (nl <= 0) continue;
    diffuse = diffuse + (atten * spot * nl) * Of(l.Diffuse);
    if (in.specular) {
      // With a distant viewer the direction to the eye is the fixed (0, 0, -1). With a local
      // viewer it points from the vertex back to the origin, so it changes across the screen.
      const V3 toEye = in.localViewer ? Normalize(-1.f * p) : V3{0, 0, -1};
      const float nh = Dot(n, Normalize(toEye + ldir));
      // The half vector between eye and light directions is raised to Power. The "above 128" case
      // passes 300 straight to pow.
      if (nh > 0) specular = specular + (atten * spot * std::pow(nh, in.power)) * Of(l.Specular);
    }
  }
  Lit out;
  // Ambient is weighted by the material's ambient colour and diffuse by its diffuse colour, then
  // emissive is added and the sum clamped. The alpha is replaced by the diffuse source's alpha, so
  // the lights never change it.
  out.diffuse = Clamp(in.ca * ambient + in.cd * diffuse + in.ce);
  out.diffuse.a = in.cd.a;
  // Specular is clamped separately, after being weighted by the material's specular colour.
  out.specular = Clamp(in.cs * specular);
  return out;
}

// Fog factors.
float FogFactor(DWORD mode, float d, float start, float end, float density) {
  // d is the fog distance in whatever unit the caller uses, and a factor of 1 means no fog. Any
  // mode other than EXP and EXP2 is treated as linear. Example: linear from 10 to 60 at 35 gives
  // 0.5, EXP of density 0.02 at 35 gives e^-0.7 = 0.497, and EXP2 of 0.03 at 35 gives e^-1.1025 =
  // 0.332.
  switch (mode) {
    case D3DFOG_EXP: return std::clamp(std::exp(-d * density), 0.f, 1.f);
    case D3DFOG_EXP2: return std::clamp(std::exp(-(d * density) * (d * density)), 0.f, 1.f);
    default: return std::clamp((end - d) / (end - start), 0.f, 1.f);
  }
}
// The factor weights the object colour and (1 - f) weights the fog colour. Alpha keeps the
// object's value.
C4 Fogged(C4 c, C4 fog, float f) {
  return {f * c.r + (1 - f) * fog.r, f * c.g + (1 - f) * fog.g, f * c.b + (1 - f) * fog.b, c.a};
}

// One vertex of every kind the draws here need, packed as an FVF says.
struct Vtx {
  // The defaults are a mid-depth vertex with rhw 1, a normal facing the viewer, opaque white
  // diffuse, black transparent specular and zero texture coordinates, so a test sets only what it
  // checks.
  float x = 0, y = 0, z = 0.5f, rhw = 1;
  V3 n{0, 0, -1};
  D3DCOLOR diffuse = 0xFFFFFFFF, specular = 0;
  float t[4] = {0, 0, 0, 0};
};

// Appends each vertex's fields in FVF order: position, rhw for XYZRHW, normal, diffuse, specular,
// then one coordinate set. The set's width comes from D3DFVF_TEXCOORDSIZE of set 0 (bits 16-17),
// mapped by kFloats: 0 gives 2 floats, 1 gives 3, 2 gives 4 and 3 gives 1. stride receives the
// byte size of one vertex and is left untouched when vs is empty.
std::vector<BYTE> PackVertices(DWORD fvf, const std::vector<Vtx>& vs, UINT* stride) {
  std::vector<BYTE> out;
  const auto put = [&out](const void* p, size_t n) {
    out.insert(out.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
  };
  for (const Vtx& v : vs) {
    const size_t before = out.size();
    put(&v.x, 12);
    // The position mask is compared, not a single bit, because XYZRHW is a distinct value of that
    // field rather than a flag.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) put(&v.rhw, 4);
    if (fvf & D3DFVF_NORMAL) put(&v.n, 12);
    if (fvf & D3DFVF_DIFFUSE) put(&v.diffuse, 4);
    if (fvf & D3DFVF_SPECULAR) put(&v.specular, 4);
    if ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) {
      static const size_t kFloats[4] = {2, 3, 4, 1};
      put(v.t, 4 * kFloats[(fvf >> 16) & 3]);
    }
    *stride = UINT(out.size() - before);
  }
  return out;
}

// Carries a normal and both vertex colours, so lighting tests can switch COLORVERTEX and the
// material sources without changing the layout.
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
constexpr DWORD kTexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

class GlFixedFunction : public ::testing::Test {
 protected:
  // Each test starts on a fresh 64x64 device whose own target is an A8R8G8B8 surface, cleared to
  // transparent black with culling and depth testing off. It also gets a pixel-space camera and
  // stage 0 showing the vertex diffuse.
  void SetUp() override {
    dev = device_.Open(kSize, kSize);
    ASSERT_NE(dev, nullptr);
    // An A8R8G8B8 target keeps the alpha the pipeline computes.
    ASSERT_EQ(dev->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, target_), D3D_OK);
    // Clearing to 0 makes untouched pixels (0, 0, 0, 0), which the clipped and alpha-test-fails
    // checks expect.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    // With culling off the winding of Quad's triangles does not matter.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Depth testing off lets later cells draw over earlier ones whatever their z.
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    PixelCamera(0.f, 1.f);
    // Untextured draws show the vertex colours, alpha included (a stage without a texture reads
    // white as its texture).
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // The scene stays open for the whole test. Captures happen inside it, and TearDown ends it.
    dev->BeginScene();
  }
  void TearDown() override {
    // dev is null when SetUp failed to open the device, and then no device call is made.
    if (dev) {
      dev->EndScene();
      gltest::TargetBackBuffer(dev);
      // All eight stages are unbound before the fixture's textures are released below, so no stage
      // still refers to a released texture.
      for (DWORD i = 0; i < 8; ++i) dev->SetTexture(i, nullptr);
    }
    for (IDirect3DBaseTexture9* t : textures_) t->Release();
    if (target_) target_->Release();
  }

  // Eye space is pixel space: x right, y down, z in [zn, zf] (affine).
  void PixelCamera(float zn, float zf) { gltest::PixelCamera(dev, kSize, zn, zf); }
  // A 90-degree perspective from the origin along +z, w = eye z; near 1, far 100.
  void PerspectiveCamera() {
    // A 90-degree field of view with aspect 1 maps x / z and y / z in [-1, 1] onto the whole
    // target, and w equals eye z. The fog test places its vertices with that mapping.
    D3DXMATRIX identity, proj;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.f, 1.f, 100.f);
    dev->SetTransform(D3DTS_WORLD, &identity);
    dev->SetTransform(D3DTS_VIEW, &identity);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
  }

  // Two triangles over the pixels [x0, x1) x [y0, y1), both starting at the corner (x0, y0), so
  // flat shading takes that corner's colours; `each` fills a corner's other attributes.
  void Quad(DWORD fvf, float x0, float y0, float x1, float y1, const std::function<void(Vtx&)>& each) {
    Vtx a, b, c, d;
    a.x = x0, a.y = y0, b.x = x1, b.y = y0, c.x = x1, c.y = y1, d.x = x0, d.y = y1;
    // each runs after the positions are set, so a callback can read v.x and v.y, as the DXT test
    // does to derive coordinates.
    for (Vtx* v : {&a, &b, &c, &d}) each(*v);
    // Both triangles start at a, the corner (x0, y0), which is why flat shading gives the whole
    // quad that corner's colour.
    Draw(fvf, {a, b, c, a, c, d});
  }
  // Packs the list and draws it as list.size() / 3 triangles from user memory. Leftover vertices
  // beyond a multiple of three are not drawn.
  void Draw(DWORD fvf, const std::vector<Vtx>& list) {
    UINT stride = 0;
    const std::vector<BYTE> data = PackVertices(fvf, list, &stride);
    ASSERT_EQ(dev->SetFVF(fvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(list.size() / 3), data.data(), stride), D3D_OK);
  }

  // Reads target_, the fixture's A8R8G8B8 surface, not the back buffer, so the captured alpha is
  // what the pipeline wrote.
  gltest::Picture Frame() { return gltest::Capture(target_); }

  // Lighting on with one light (light 0) and a material.
  void LitBy(const D3DLIGHT9& light, const D3DMATERIAL9& material) {
    // Uses light 0 only. A test wanting more lights enables them itself.
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    dev->SetMaterial(&material);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  }

  // Solid or patterned A8R8G8B8 textures (texel (x, y) from `texel`).
  IDirect3DTexture9* Texture(UINT w, UINT h, const std::function<D3DCOLOR(UINT, UINT)>& texel,
                             D3DFORMAT format = D3DFMT_A8R8G8B8) {
    // One level in the managed pool. The texture joins textures_, which TearDown releases, so
    // callers never release it themselves.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // After a failed creation the EXPECT has already failed the test, and nullptr lets the caller
    // carry on.
    if (!t) return nullptr;
    textures_.push_back(t);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Each texel takes the low bytes of the D3DCOLOR in memory order: 2 bytes for V8U8, otherwise
    // 4. On a little-endian host 0xE040 therefore stores U = 0x40 and V = 0xE0.
    const size_t bytes = format == D3DFMT_V8U8 ? 2 : 4;
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const D3DCOLOR c = texel(x, y);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bytes, &c, bytes);
      }
    t->UnlockRect(0);
    return t;
  }
  // A 1x1 texture samples the same texel at any coordinate.
  IDirect3DTexture9* Solid(D3DCOLOR c) { return Texture(1, 1, [c](UINT, UINT) { return c; }); }
  // Point sampling with mipmapping off makes each pixel show exactly one texel, so an expected
  // colour can name that texel.
  void PointSampling(DWORD stage) {
    dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }

  // Public to the tests: each test body issues its own device calls through it.
  IDirect3DDevice9* dev = nullptr;

 private:
  gltest::OffscreenDevice device_;
  IDirect3DSurface9* target_ = nullptr;
  std::vector<IDirect3DBaseTexture9*> textures_;
};

// Packs the expected colour and compares byte by byte, failing if any channel differs by more than
// kTolerance. With alpha false only the three colour bytes count, for cases whose alpha the model
// does not predict.
void ExpectPixel(const gltest::Picture& p, unsigned x, unsigned y, C4 expected, const std::string& what,
                 bool alpha = true) {
  const uint32_t got = p.At(x, y), want = Pack(expected);
  int worst = 0;
  for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
    worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
  EXPECT_LE(worst, kTolerance) << what << std::hex << ": got 0x" << got << ", want 0x" << want << " at " << std::dec
                               << x << "," << y;
}

// l{} zeroes every other field, so Range and the attenuations stay 0 unless Point sets them. v
// goes into Direction for a directional light and into Position otherwise.
D3DLIGHT9 MakeLight(D3DLIGHTTYPE type, V3 v, C4 diffuse, C4 specular, C4 ambient) {
  D3DLIGHT9 l{};
  l.Type = type;
  (type == D3DLIGHT_DIRECTIONAL ? l.Direction : l.Position) = {v.x, v.y, v.z};
  l.Diffuse = Value(diffuse);
  l.Specular = Value(specular);
  l.Ambient = Value(ambient);
  return l;
}
D3DLIGHT9 Directional(V3 dir, C4 diffuse, C4 specular = {}, C4 ambient = {}) {
  return MakeLight(D3DLIGHT_DIRECTIONAL, dir, diffuse, specular, ambient);
}
D3DLIGHT9 Point(V3 pos, C4 diffuse, float range, float a0, float a1, float a2, C4 specular = {}, C4 ambient = {}) {
  D3DLIGHT9 l = MakeLight(D3DLIGHT_POINT, pos, diffuse, specular, ambient);
  l.Range = range;
  l.Attenuation0 = a0, l.Attenuation1 = a1, l.Attenuation2 = a2;
  return l;
}
// Built on a point light of range 1000 with attenuation (1, 0, 0), so at the distances used only
// the cone scales it. Theta is the inner and Phi the outer full angle, in radians.
D3DLIGHT9 Spot(V3 pos, V3 dir, float theta, float phi, float falloff, C4 diffuse, C4 ambient = {}) {
  D3DLIGHT9 l = Point(pos, diffuse, 1000.f, 1.f, 0.f, 0.f, {}, ambient);
  l.Type = D3DLIGHT_SPOT;
  l.Direction = {dir.x, dir.y, dir.z};
  l.Theta = theta, l.Phi = phi, l.Falloff = falloff;
  return l;
}

// ---------------------------------------------------------------------------------------------
// Lighting
// ---------------------------------------------------------------------------------------------

struct LightCase {
  // One cell of the lighting test. Light positions are relative to the cell's corner, and the
  // flags and power feed both the device states and the model.
  const char* name;
  std::vector<D3DLIGHT9> lights;
  V3 normal;
  bool specular;
  bool localViewer;
  float power;
};

TEST_F(GlFixedFunction, LightKindsRangeAttenuationConeAndSpecular) {
  // tilted is a unit normal leaning away from the view axis, so specular and the diffuse term
  // change with it.
  const C4 white{1, 1, 1, 1}, warm{0.9f, 0.6f, 0.3f, 1};
  const V3 facing{0, 0, -1}, tilted = Normalize({0.3f, -0.2f, -1});
  // Each case is one 8x8 cell; its lights are placed relative to the cell's first corner.
  const std::vector<LightCase> cases = {
      {"directional", {Directional({0.2f, 0.3f, 1}, warm, white, {0.1f, 0.1f, 0.1f, 1})}, facing, false, false, 0},
      {"directional specular distant viewer", {Directional({0.4f, 0.1f, 1}, warm, white)}, tilted, true, false, 12},
      {"directional specular local viewer", {Directional({0.4f, 0.1f, 1}, warm, white)}, tilted, true, true, 12},
      {"specular power above 128",
       {Directional({0.05f, 0.02f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0.3f, 0.3f, 0.3f, 1})}, facing, true, false, 300},
      {"point constant", {Point({3, -2, -10}, warm, 100, 1, 0, 0)}, facing, false, false, 0},
      {"point attenuated", {Point({3, -2, -10}, white, 100, 0.4f, 0.05f, 0.004f)}, tilted, false, false, 0},
      {"point inside range", {Point({0, 0, -10}, white, 10.5f, 1, 0, 0, {}, {0.2f, 0.2f, 0.2f, 1})}, facing, false,
       false, 0},
      {"point beyond range", {Point({0, 0, -10}, white, 9.5f, 1, 0, 0, {}, {0.2f, 0.2f, 0.2f, 1})}, facing, false,
       false, 0},
      {"point specular", {Point({4, 4, -6}, warm, 100, 1, 0, 0, white)}, facing, true, true, 8},
      {"spot umbra", {Spot({0, 0, -10}, {0, 0, 1}, 0.5f, 1.0f, 1, warm)}, facing, false, false, 0},
      {"spot penumbra", {Spot({-3.f, 0, -10}, {0, 0, 1}, 0.4f, 1.0f, 1, warm)}, facing, false, false, 0},
      {"spot penumbra falloff", {Spot({-3.f, 0, -10}, {0, 0, 1}, 0.4f, 1.0f, 3, warm)}, facing, false, false, 0},
      {"spot outside", {Spot({-6.f, 0, -10}, {0, 0, 1}, 0.4f, 1.0f, 1, warm, {0.3f, 0.3f, 0.3f, 1})}, facing, false,
       false, 0},
      {"two lights", {Directional({0, 0, 1}, {0.3f, 0.2f, 0.1f, 1}), Point({2, 2, -8}, {0.2f, 0.4f, 0.3f, 1}, 50, 1, 0.01f, 0)},
       facing, false, false, 0},
  };
  // The diffuse alpha 0.5 shows up in the output alpha, because Light takes the alpha from the
  // diffuse source.
  D3DMATERIAL9 m{};
  m.Diffuse = {0.8f, 0.7f, 0.6f, 0.5f};
  m.Ambient = {0.5f, 0.6f, 0.7f, 1};
  m.Specular = {0.9f, 0.8f, 1.0f, 1};
  m.Emissive = {0.05f, 0.0f, 0.1f, 1};
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  // Flat shading gives the whole cell the lighting of its first corner, exactly the point Light
  // evaluates. That keeps the cell uniform even under point lights, which vary from vertex to
  // vertex.
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF101820);
  // With COLORVERTEX off, the vertex colours kLitFvf carries are ignored and the material colours
  // apply.
  dev->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  std::vector<C4> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    const LightCase& c = cases[i];
    // Cells run eight to a row, so the 14 cases fill row 0 and six cells of row 1.
    const float x0 = float(i % 8) * 8, y0 = float(i / 8) * 8;
    const V3 corner{x0, y0, 0.5f};
    m.Power = c.power;
    dev->SetMaterial(&m);
    dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
    dev->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer);
    LightingInputs in;
    in.globalAmbient = Of(D3DCOLOR(0xFF101820));
    in.cd = Of(m.Diffuse), in.ca = Of(m.Ambient), in.cs = Of(m.Specular), in.ce = Of(m.Emissive);
    in.power = c.power, in.specular = c.specular, in.localViewer = c.localViewer;
    // Lights 0 to 2 are switched off first, so the second light of an earlier case cannot shine on
    // this one.
    for (DWORD l = 0; l < 3; ++l) dev->LightEnable(l, FALSE);
    for (size_t l = 0; l < c.lights.size(); ++l) {
      D3DLIGHT9 light = c.lights[l];
      // Moving the position onto the corner keeps each light in the same place relative to its
      // cell. A directional light ignores Position, so the shift has no effect on it.
      light.Position.x += corner.x, light.Position.y += corner.y, light.Position.z += corner.z;
      ASSERT_EQ(dev->SetLight(DWORD(l), &light), D3D_OK) << c.name;
      dev->LightEnable(DWORD(l), TRUE);
      in.lights.push_back(light);
    }
    const Lit lit = Light(in, corner, c.normal);
    C4 e = lit.diffuse;
    // The specular sum is added to RGB only, as the pipeline adds it after lighting, and the total
    // is clamped.
    if (c.specular) e = Clamp(e + C4{lit.specular.r, lit.specular.g, lit.specular.b, 0});
    expected.push_back(e);
    // Every corner gets the case's normal. The vertex colours keep their defaults and are unused
    // with COLORVERTEX off.
    Quad(kLitFvf, x0, y0, x0 + 8, y0 + 8, [&](Vtx& v) { v.n = c.normal; });
  }
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectPixel(p, unsigned(i % 8) * 8 + 4, unsigned(i / 8) * 8 + 4, expected[i], cases[i].name);
  // The range and cone cases differ from their neighbours (they test something).
  EXPECT_NE(Pack(expected[6]), Pack(expected[7]));
  // The pairs must differ or the checks would prove nothing: inside against beyond Range (cells 6
  // and 7), Falloff 1 against 3 (cells 10 and 11), and distant against local viewer (cells 1 and
  // 2).
  EXPECT_NE(Pack(expected[10]), Pack(expected[11]));
  EXPECT_NE(Pack(expected[1]), Pack(expected[2]));
}

// Draws one after another that change the material sources: each draw's material is its own
// (a colour-material mode left over from the draw before must not swallow the material).
TEST_F(GlFixedFunction, MaterialSourcesChangeFromDrawToDraw) {
  // One draw's choice for each of the four material sources, plus COLORVERTEX.
  struct Sources {
    DWORD diffuse, ambient, specular, emissive;
    bool colorVertex;
  };
  const std::vector<Sources> draws = {
      {D3DMCS_COLOR1, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, true},
      {D3DMCS_MATERIAL, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, true},
      {D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_MATERIAL, true},
      {D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR2, D3DMCS_MATERIAL, true},
      {D3DMCS_COLOR2, D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_COLOR1, true},
      {D3DMCS_COLOR1, D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_COLOR2, false},  // COLORVERTEX FALSE: the material
      {D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_COLOR2, D3DMCS_MATERIAL, true},
      {D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_COLOR2, true},
  };
  // color1 is the vertex diffuse and color2 the vertex specular. Their alphas differ, so the
  // output alpha shows which colour the diffuse source picked.
  const D3DCOLOR color1 = 0xBF4080C0, color2 = 0x80C06020;
  D3DMATERIAL9 m{};
  m.Diffuse = {0.6f, 0.5f, 0.3f, 0.75f};
  m.Ambient = {0.3f, 0.7f, 0.5f, 1};
  m.Specular = {0.5f, 0.5f, 0.9f, 1};
  m.Emissive = {0.1f, 0.05f, 0.0f, 1};
  m.Power = 6;
  const D3DLIGHT9 light = Directional({0.3f, 0.2f, 1}, {0.7f, 0.6f, 0.5f, 1}, {1, 1, 1, 1}, {0.2f, 0.2f, 0.2f, 1});
  LitBy(light, m);
  dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  dev->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  const V3 n = Normalize({0.2f, 0.1f, -1});
  std::vector<C4> expected;
  for (size_t i = 0; i < draws.size(); ++i) {
    const Sources& s = draws[i];
    // All five states are set before each draw. A draw must take them as they are now, not as the
    // previous draw left them.
    dev->SetRenderState(D3DRS_COLORVERTEX, s.colorVertex);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, s.diffuse);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, s.ambient);
    dev->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, s.specular);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, s.emissive);
    // The model of the sources: the material colour when COLORVERTEX is off or the source is
    // MATERIAL, otherwise the vertex diffuse for COLOR1 and the vertex specular for COLOR2.
    const auto pick = [&](DWORD src, const D3DCOLORVALUE& material) {
      if (!s.colorVertex || src == D3DMCS_MATERIAL) return Of(material);
      return Of(src == D3DMCS_COLOR1 ? color1 : color2);
    };
    LightingInputs in;
    in.lights = {light};
    in.globalAmbient = Of(D3DCOLOR(0xFF202020));
    in.cd = pick(s.diffuse, m.Diffuse), in.ca = pick(s.ambient, m.Ambient);
    in.cs = pick(s.specular, m.Specular), in.ce = pick(s.emissive, m.Emissive);
    in.power = m.Power, in.specular = true;
    const float x0 = float(i) * 8;
    const Lit lit = Light(in, {x0, 0, 0.5f}, n);
    // Specular is added to RGB only. The alpha stays that of the chosen diffuse source.
    expected.push_back(Clamp(lit.diffuse + C4{lit.specular.r, lit.specular.g, lit.specular.b, 0}));
    Quad(kLitFvf, x0, 0, x0 + 8, 8, [&](Vtx& v) {
      v.n = n;
      v.diffuse = color1;
      v.specular = color2;
    });
  }
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < draws.size(); ++i) ExpectPixel(p, unsigned(i) * 8 + 4, 4, expected[i], "draw " + std::to_string(i));
}

TEST_F(GlFixedFunction, NormalsAreNormalizedOnlyWhenAsked) {
  // A world matrix that halves: its normals come out twice as long.
  D3DXMATRIX half;
  // A world matrix scaling by 0.5 transforms normals by its inverse transpose, which scales them
  // by 2.
  D3DXMatrixScaling(&half, 0.5f, 0.5f, 0.5f);
  dev->SetTransform(D3DTS_WORLD, &half);
  const D3DLIGHT9 light = Directional({0, 0, 1}, {0.3f, 0.25f, 0.2f, 1});
  D3DMATERIAL9 m{};
  m.Diffuse = {1, 1, 1, 1};
  LitBy(light, m);
  // COLORVERTEX off makes the white material diffuse the only colour source.
  dev->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  for (int normalize = 0; normalize < 2; ++normalize) {
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, normalize);
    const float x0 = float(normalize) * 32;
    // Object coordinates are doubled so that, after the halving world, the two quads cover pixels
    // 0 to 16 and 32 to 48.
    Quad(kLitFvf, 2 * x0, 0, 2 * x0 + 32, 32, [](Vtx&) {});
  }
  const gltest::Picture p = Frame();
  // The light shines straight at the quad, so N.L is 2 with the doubled normal: 2 * (0.3, 0.25,
  // 0.2). Normalising brings N.L back to 1.
  ExpectPixel(p, 8, 8, {0.6f, 0.5f, 0.4f, 1}, "NORMALIZENORMALS FALSE: the long normal as it is");
  ExpectPixel(p, 40, 8, {0.3f, 0.25f, 0.2f, 1}, "NORMALIZENORMALS TRUE");
}

// ---------------------------------------------------------------------------------------------
// Shading, blending, alpha test, targets
// ---------------------------------------------------------------------------------------------

TEST_F(GlFixedFunction, FlatShadingTakesTheFirstVertex) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  Vtx a, b, c;
  a.x = 0, a.y = 0, a.diffuse = 0xFFFF0000;
  b.x = 64, b.y = 0, b.diffuse = 0xFF00FF00;
  c.x = 0, c.y = 64, c.diffuse = 0xFF0000FF;
  // The first triangle's first vertex is a, red, so flat shading colours all of it red.
  Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, {a, b, c});
  // A second triangle whose first vertex is the last of the first one's.
  Vtx d = c, e = b, f;
  // With d = c, the second triangle starts at the blue vertex, so flat shading should make it
  // blue.
  f.x = 64, f.y = 64, f.diffuse = 0xFFFFFFFF;
  Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, {d, e, f});
  const gltest::Picture p = Frame();
  ExpectPixel(p, 10, 10, Of(D3DCOLOR(0xFFFF0000)), "first triangle");
  ExpectPixel(p, 40, 10, Of(D3DCOLOR(0xFFFF0000)), "first triangle, near its second vertex");
  ExpectPixel(p, 50, 50, Of(D3DCOLOR(0xFF0000FF)), "second triangle");
  // Gouraud: the middle of the first triangle's long side mixes its two ends.
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  // The same triangle is drawn again over the first, now Gouraud shaded.
  Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, {a, b, c});
  // At (16, 16) the barycentric weights are 0.5 for a, 0.25 for b and 0.25 for c, so red is 0.5
  // and green and blue are 0.25 each.
  ExpectPixel(Frame(), 16, 16, {0.5f, 0.25f, 0.25f, 1}, "Gouraud", false);
}

TEST_F(GlFixedFunction, BlendingAndAlphaTest) {
  // expected takes the source (vertex) colour and the destination (cleared) colour and returns the
  // blended result.
  struct Case {
    const char* name;
    DWORD src, dst, op;
    D3DCOLOR source, dest;
    std::function<C4(C4, C4)> expected;
  };
  const std::vector<Case> cases = {
      {"src alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x40FF8000, 0xFF0040C0,
       [](C4 s, C4 d) { return s.a * s + (1 - s.a) * d; }},
      {"add", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x40604020, 0x80204060,
       [](C4 s, C4 d) { return Clamp(s + d); }},
      {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x40204060, 0x80806040,
       [](C4 s, C4 d) { return Clamp(d + (-1.f) * s); }},
      {"dest colour", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF80C040, 0x80FF8080,
       [](C4 s, C4 d) { return s * d; }},
      {"dest alpha", D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 0xFF80C040, 0x40204060,
       [](C4 s, C4 d) { return d.a * s + (1 - d.a) * d; }},
  };
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The i-th 8x8 cell along row 0.
    const D3DRECT cell{LONG(i) * 8, 0, LONG(i) * 8 + 8, 8};
    // Clearing only the cell sets its destination colour, alpha included, which the DESTALPHA case
    // reads as 0x40 / 255.
    dev->Clear(1, &cell, D3DCLEAR_TARGET, c.dest, 1.f, 0);
    dev->SetRenderState(D3DRS_SRCBLEND, c.src);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
    dev->SetRenderState(D3DRS_BLENDOP, c.op);
    // Example for the first case: source alpha 0x40 / 255 = 0.25 gives red 0.25 * 1 + 0.75 * 0 =
    // 0.25 and blue 0.75 * 0.75 = 0.56.
    Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, float(i) * 8, 0, float(i) * 8 + 8, 8, [&](Vtx& v) { v.diffuse = c.source; });
  }
  // Alpha test: GREATER 0x80 keeps 0x81 and drops 0x80.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  // With GREATER the test is strict, so a reference of 0x80 rejects alpha 0x80 itself.
  dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, 16, 8, 24, [](Vtx& v) { v.diffuse = 0x81FFFFFF; });
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, 8, 16, 16, 24, [](Vtx& v) { v.diffuse = 0x80FFFFFF; });
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectPixel(p, unsigned(i) * 8 + 4, 4, cases[i].expected(Of(cases[i].source), Of(cases[i].dest)), cases[i].name,
                false);
  ExpectPixel(p, 4, 20, Of(D3DCOLOR(0x81FFFFFF)), "alpha test passes");
  // The dropped quad leaves the cleared (0, 0, 0, 0), alpha included.
  ExpectPixel(p, 12, 20, {}, "alpha test fails");
}

// ---------------------------------------------------------------------------------------------
// Fog
// ---------------------------------------------------------------------------------------------

struct FogCase {
  // table picks FOGTABLEMODE rather than FOGVERTEXMODE, and range sets RANGEFOGENABLE. start and
  // end serve linear fog and density serves the exponential modes.
  const char* name;
  bool table;
  DWORD mode;
  bool range;
  float start, end, density;
};

TEST_F(GlFixedFunction, FogVertexAndTableModesFromEyeDistance) {
  PerspectiveCamera();
  // Both colours are opaque, and the object alpha passes through fog unchanged.
  const C4 object = Of(D3DCOLOR(0xFF2040C0)), fog = Of(D3DCOLOR(0xFFE0A060));
  const std::vector<FogCase> cases = {
      {"vertex linear", false, D3DFOG_LINEAR, false, 10, 60, 0},
      {"vertex exp", false, D3DFOG_EXP, false, 0, 0, 0.02f},
      {"vertex exp2", false, D3DFOG_EXP2, false, 0, 0, 0.03f},
      {"vertex linear range", false, D3DFOG_LINEAR, true, 10, 30, 0},
      {"vertex exp range", false, D3DFOG_EXP, true, 0, 0, 0.05f},
      {"table linear (w)", true, D3DFOG_LINEAR, false, 10, 60, 0},
      {"table exp (w)", true, D3DFOG_EXP, false, 0, 0, 0.02f},
      {"table exp2 (w)", true, D3DFOG_EXP2, false, 0, 0, 0.03f},
  };
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFE0A060);
  std::vector<C4> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    const FogCase& c = cases[i];
    // Only one of the two fog modes is active per case, the other is NONE, so each cell tests one
    // path.
    dev->SetRenderState(D3DRS_FOGTABLEMODE, c.table ? c.mode : D3DFOG_NONE);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, c.table ? D3DFOG_NONE : c.mode);
    dev->SetRenderState(D3DRS_RANGEFOGENABLE, c.range);
    // Fog start, end and density are float states, passed as their bit patterns.
    dev->SetRenderState(D3DRS_FOGSTART, Bits(c.start));
    dev->SetRenderState(D3DRS_FOGEND, Bits(c.end));
    dev->SetRenderState(D3DRS_FOGDENSITY, Bits(c.density));
    // A quad in the cell's 8x8 pixels whose four corners lie at eye distance 20 (range fog) or
    // at eye z 35: the factor is the same over the whole quad.
    const float cx = float(i % 4) * 16 + 8, cy = float(i / 4) * 16 + 8;
    // Builds a vertex at pixel (px, py). z is chosen so that z itself equals r, or, for range fog,
    // so that the distance from the eye equals r. Multiplying the screen ratios by z then puts the
    // vertex on that pixel.
    const auto at = [&](float px, float py, float r, bool sphere) {
      const float sx = (px - 32) / 32, sy = (32 - py) / 32;  // x / z and y / z on the screen
      // For a point (sx z, sy z, z) the distance is z sqrt(1 + sx^2 + sy^2), so dividing r by that
      // root gives distance r.
      const float z = sphere ? r / std::sqrt(1 + sx * sx + sy * sy) : r;
      Vtx v;
      v.x = sx * z, v.y = sy * z, v.z = z;
      v.diffuse = 0xFF2040C0;
      return v;
    };
    // Range cases sit 20 from the eye: linear from 10 to 30 gives 0.5, and EXP of 0.05 gives e^-1.
    // The others sit at eye z 35, which for table fog is also w under this projection.
    const float depth = c.range ? 20.f : 35.f;
    const Vtx a = at(cx - 5, cy - 5, depth, c.range), b = at(cx + 5, cy - 5, depth, c.range),
              cc = at(cx + 5, cy + 5, depth, c.range), d = at(cx - 5, cy + 5, depth, c.range);
    // Corners 5 pixels from the centre keep the quad inside its 16x16 cell.
    Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, {a, b, cc, a, cc, d});
    expected.push_back(Fogged(object, fog, FogFactor(c.mode, depth, c.start, c.end, c.density)));
  }
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectPixel(p, unsigned(i % 4) * 16 + 8, unsigned(i / 4) * 16 + 8, expected[i], cases[i].name, false);
}

TEST_F(GlFixedFunction, TableFogOfAffineProjectionsAndPretransformedVerticesUsesDeviceZ) {
  // Eye z 4 of [0, 10]: device z 0.4.
  PixelCamera(0.f, 10.f);
  const C4 object = Of(D3DCOLOR(0xFF2040C0)), fog = Of(D3DCOLOR(0xFFE0A060));
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFE0A060);
  // FOGSTART and FOGEND here are in device z, since table fog with this camera reads device z.
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGSTART, Bits(0.2f));
  dev->SetRenderState(D3DRS_FOGEND, Bits(0.8f));
  // Eye z 4 gives device z 0.4, so the factor is (0.8 - 0.4) / (0.8 - 0.2) = 0.667.
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, 0, 16, 16, [](Vtx& v) {
    v.z = 4;
    v.diffuse = 0xFF2040C0;
  });
  // Pre-transformed: z is device z already.
  Quad(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 16, 0, 32, 16, [](Vtx& v) {
    // z 0.65 gives a factor of (0.8 - 0.65) / 0.6 = 0.25.
    v.z = 0.65f;
    v.rhw = 1;
    v.diffuse = 0xFF2040C0;
  });
  // Pre-transformed with vertex fog: the specular alpha is the factor.
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  // Vertex fog for pre-transformed vertices takes the factor from the specular alpha, here 0x60 /
  // 255 = 0.376, whatever start and end say.
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  Quad(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 32, 0, 48, 16, [](Vtx& v) {
    v.z = 0.5f;
    v.diffuse = 0xFF2040C0;
    // Only the alpha carries meaning here; the specular RGB is black.
    v.specular = 0x60000000;
  });
  const gltest::Picture p = Frame();
  ExpectPixel(p, 8, 8, Fogged(object, fog, FogFactor(D3DFOG_LINEAR, 0.4f, 0.2f, 0.8f, 0)), "affine table fog", false);
  ExpectPixel(p, 24, 8, Fogged(object, fog, FogFactor(D3DFOG_LINEAR, 0.65f, 0.2f, 0.8f, 0)), "pre-transformed table fog",
              false);
  ExpectPixel(p, 40, 8, Fogged(object, fog, float(0x60) / 255.f), "pre-transformed vertex fog", false);
}

// ---------------------------------------------------------------------------------------------
// Texture stages
// ---------------------------------------------------------------------------------------------

// What one stage reads: the colours an argument names.
struct StageInputs {
  // current and temp are the registers RunStages updates from stage to stage. The other fields are
  // fixed inputs, and texture and constant are set per stage.
  C4 diffuse, specular, factor, texture, constant, current, temp;
};
// Chooses the register by the selector bits and ignores unknown selectors, which read as zero.
// COMPLEMENT is applied before ALPHAREPLICATE, so T | REP | INV on texture alpha 0xC0 gives 1 -
// 0.753 = 0.247 in all four channels.
C4 ArgValue(DWORD a, const StageInputs& in) {
  C4 v;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = in.diffuse; break;
    case D3DTA_CURRENT: v = in.current; break;
    case D3DTA_TEXTURE: v = in.texture; break;
    case D3DTA_TFACTOR: v = in.factor; break;
    case D3DTA_SPECULAR: v = in.specular; break;
    case D3DTA_TEMP: v = in.temp; break;
    case D3DTA_CONSTANT: v = in.constant; break;
    default: break;
  }
  if (a & D3DTA_COMPLEMENT) v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
  if (a & D3DTA_ALPHAREPLICATE) v = {v.a, v.a, v.a, v.a};
  return v;
}
// The documented operations, channel by channel (x1, x2, x0 the arguments' channel, a1 the first
// argument's alpha).
float OpChannel(DWORD op, float x1, float x2, float x0, float a1, const StageInputs& in) {
  // Results are left unclamped, and RunStages clamps each stage's output. The blend operations
  // take their weight from the named register's alpha, not from an argument. a1 is the first
  // argument's alpha, used by the MODULATE..._ADD operations.
  switch (op) {
    case D3DTOP_SELECTARG1: return x1;
    case D3DTOP_SELECTARG2: return x2;
    case D3DTOP_MODULATE: return x1 * x2;
    case D3DTOP_MODULATE2X: return 2 * x1 * x2;
    case D3DTOP_MODULATE4X: return 4 * x1 * x2;
    case D3DTOP_ADD: return x1 + x2;
    case D3DTOP_ADDSIGNED: return x1 + x2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return 2 * (x1 + x2 - 0.5f);
    case D3DTOP_SUBTRACT: return x1 - x2;
    case D3DTOP_ADDSMOOTH: return x1 + x2 - x1 * x2;
    case D3DTOP_BLENDDIFFUSEALPHA: return x1 * in.diffuse.a + x2 * (1 - in.diffuse.a);
    case D3DTOP_BLENDTEXTUREALPHA: return x1 * in.texture.a + x2 * (1 - in.texture.a);
    case D3DTOP_BLENDFACTORALPHA: return x1 * in.factor.a + x2 * (1 - in.factor.a);
    case D3DTOP_BLENDTEXTUREALPHAPM: return x1 + x2 * (1 - in.texture.a);
    case D3DTOP_BLENDCURRENTALPHA: return x1 * in.current.a + x2 * (1 - in.current.a);
    // The colour of argument 1 plus its alpha times argument 2.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return x1 + a1 * x2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return x1 * x2 + a1;
    // The inverted-alpha variant weights argument 2 by 1 - a1 before adding argument 1.
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1 - a1) * x2 + x1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1 - x1) * x2 + a1;
    // Argument 0 is the addend for MULTIPLYADD and the weight of argument 1 for LERP.
    case D3DTOP_MULTIPLYADD: return x0 + x1 * x2;
    case D3DTOP_LERP: return x0 * x1 + (1 - x0) * x2;
    // Any operation not listed gives 0.
    default: return 0;
  }
}

// Field order matches the case initialisers: colour op and arguments 1, 2, 0, then alpha op and
// arguments 1, 2, 0. result names the register the stage writes and defaults to CURRENT.
struct StageSetup {
  DWORD colorOp, colorArg1, colorArg2, colorArg0;
  DWORD alphaOp, alphaArg1, alphaArg2, alphaArg0;
  DWORD result = D3DTA_CURRENT;
};

// The stages in order; returns CURRENT after the last.
C4 RunStages(const std::vector<StageSetup>& stages, StageInputs in, const std::vector<C4>& textures,
             const std::vector<C4>& constants) {
  // CURRENT starts as the diffuse colour and TEMP as zero, which the CURRENT and TEMP cases rely
  // on.
  in.current = in.diffuse;
  in.temp = {};
  for (size_t i = 0; i < stages.size(); ++i) {
    const StageSetup& s = stages[i];
    // textures and constants need an entry for each stage, indexed by stage number.
    in.texture = textures[i];
    in.constant = constants[i];
    const C4 c1 = ArgValue(s.colorArg1, in), c2 = ArgValue(s.colorArg2, in), c0 = ArgValue(s.colorArg0, in);
    // Treats each channel as signed around 0.5, sums the products times 4 and clamps to [0, 1].
    // Two white colours give 4 * 0.75 = 3, which clamps to 1, and opposite colours clamp to 0.
    const auto dot3 = [](C4 x, C4 y) {
      return std::clamp(4 * ((x.r - 0.5f) * (y.r - 0.5f) + (x.g - 0.5f) * (y.g - 0.5f) + (x.b - 0.5f) * (y.b - 0.5f)),
                        0.f, 1.f);
    };
    C4 r;
    // DOTPRODUCT3 as the colour operation writes its result into all four channels, so the stage's
    // alpha operation is not evaluated.
    if (s.colorOp == D3DTOP_DOTPRODUCT3) {
      const float d = dot3(c1, c2);
      r = {d, d, d, d};
    } else {
      r.r = OpChannel(s.colorOp, c1.r, c2.r, c0.r, c1.a, in);
      r.g = OpChannel(s.colorOp, c1.g, c2.g, c0.g, c1.a, in);
      r.b = OpChannel(s.colorOp, c1.b, c2.b, c0.b, c1.a, in);
      // A disabled alpha operation passes CURRENT's alpha on, so on the first stage the diffuse
      // alpha survives.
      if (s.alphaOp == D3DTOP_DISABLE) {
        r.a = in.current.a;
      } else {
        const C4 a1 = ArgValue(s.alphaArg1, in), a2 = ArgValue(s.alphaArg2, in), a0 = ArgValue(s.alphaArg0, in);
        // The dot product reads the colour channels of the registers the alpha arguments name.
        r.a = s.alphaOp == D3DTOP_DOTPRODUCT3 ? dot3(a1, a2) : OpChannel(s.alphaOp, a1.a, a2.a, a0.a, a1.a, in);
      }
    }
    // Each stage's result is clamped before the next stage reads it.
    r = Clamp(r);
    // RESULTARG chooses the register written. The returned CURRENT ignores anything last written
    // only to TEMP.
    if (s.result == D3DTA_TEMP)
      in.temp = r;
    else
      in.current = r;
  }
  return in.current;
}

class GlStages : public GlFixedFunction {
 protected:
  // Draws `stages` in the 8x8 cell `cell` with fixed inputs; returns the expected colour.
  C4 DrawCell(int cell, const std::vector<StageSetup>& stages) {
    // One colour per stage, so a cell can use at most three stages. Each texture alpha differs, so
    // the alpha-blend operations can be told apart.
    const std::vector<D3DCOLOR> textureColors = {0xC0B06030, 0x7030A0E0, 0xE0F0D010};
    const std::vector<D3DCOLOR> constantColors = {0x90205080, 0x30C0C040, 0x6080E0A0};
    std::vector<C4> textures, constants;
    for (size_t i = 0; i < stages.size(); ++i) {
      const StageSetup& s = stages[i];
      // A new 1x1 texture per stage per call. textures_ keeps them all until TearDown, so stages
      // bound by earlier cells stay valid.
      dev->SetTexture(DWORD(i), Solid(textureColors[i]));
      dev->SetTextureStageState(DWORD(i), D3DTSS_COLOROP, s.colorOp);
      dev->SetTextureStageState(DWORD(i), D3DTSS_COLORARG1, s.colorArg1);
      dev->SetTextureStageState(DWORD(i), D3DTSS_COLORARG2, s.colorArg2);
      dev->SetTextureStageState(DWORD(i), D3DTSS_COLORARG0, s.colorArg0);
      dev->SetTextureStageState(DWORD(i), D3DTSS_ALPHAOP, s.alphaOp);
      dev->SetTextureStageState(DWORD(i), D3DTSS_ALPHAARG1, s.alphaArg1);
      dev->SetTextureStageState(DWORD(i), D3DTSS_ALPHAARG2, s.alphaArg2);
      dev->SetTextureStageState(DWORD(i), D3DTSS_ALPHAARG0, s.alphaArg0);
      dev->SetTextureStageState(DWORD(i), D3DTSS_RESULTARG, s.result);
      dev->SetTextureStageState(DWORD(i), D3DTSS_CONSTANT, constantColors[i]);
      textures.push_back(Of(textureColors[i]));
      constants.push_back(Of(constantColors[i]));
    }
    // Disabling the stage after the last ends the cascade, so stages programmed by an earlier cell
    // with more stages do not run.
    dev->SetTextureStageState(DWORD(stages.size()), D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTextureStageState(DWORD(stages.size()), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Cells run eight to a row.
    const float x0 = float(cell % 8) * 8, y0 = float(cell / 8) * 8;
    Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, x0, y0, x0 + 8, y0 + 8, [](Vtx& v) {
      v.diffuse = kDiffuse;
      v.specular = kSpecular;
      // 0.5 is the centre of the 1x1 textures, though any coordinate samples the same texel.
      v.t[0] = 0.5f, v.t[1] = 0.5f;
    });
    StageInputs in;
    in.diffuse = Of(kDiffuse), in.specular = Of(kSpecular), in.factor = Of(kFactor);
    // The model gets the same inputs as the draw, so the returned colour is the one the cell
    // should show.
    return RunStages(stages, in, textures, constants);
  }
  // Fixed per-vertex colours and texture factor for every cell. Each channel differs, so a swapped
  // argument shows.
  static constexpr D3DCOLOR kDiffuse = 0xA0C08040, kSpecular = 0x50306090, kFactor = 0x6050A0F0;
};

// Short argument names keep the case tables one line each.
constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, S = D3DTA_SPECULAR, F = D3DTA_TFACTOR, K = D3DTA_CONSTANT,
                CUR = D3DTA_CURRENT, TMP = D3DTA_TEMP, INV = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE;

TEST_F(GlStages, EveryOperationOnOneStage) {
  struct Case {
    const char* name;
    StageSetup stage;
  };
  // Example for MODULATE: texture red 0xB0 / 255 = 0.690 times diffuse red 0xC0 / 255 = 0.753
  // gives 0.520. The alpha is 0.753 * 0.627 = 0.472.
  const std::vector<Case> cases = {
      {"SELECTARG1", {D3DTOP_SELECTARG1, T, D, S, D3DTOP_SELECTARG1, T, D, S}},
      {"SELECTARG2", {D3DTOP_SELECTARG2, T, D, S, D3DTOP_SELECTARG2, T, D, S}},
      {"MODULATE", {D3DTOP_MODULATE, T, D, S, D3DTOP_MODULATE, T, D, S}},
      {"MODULATE2X", {D3DTOP_MODULATE2X, T, S, D, D3DTOP_MODULATE2X, T, S, D}},
      {"MODULATE4X", {D3DTOP_MODULATE4X, S, F, D, D3DTOP_MODULATE4X, S, F, D}},
      {"ADD", {D3DTOP_ADD, S, F, D, D3DTOP_ADD, S, F, D}},
      {"ADDSIGNED", {D3DTOP_ADDSIGNED, T, D, S, D3DTOP_ADDSIGNED, T, D, S}},
      {"ADDSIGNED2X", {D3DTOP_ADDSIGNED2X, S, D, T, D3DTOP_ADDSIGNED2X, S, F, T}},
      {"SUBTRACT", {D3DTOP_SUBTRACT, T, S, D, D3DTOP_SUBTRACT, D, S, T}},
      {"ADDSMOOTH", {D3DTOP_ADDSMOOTH, T, D, S, D3DTOP_ADDSMOOTH, T, S, D}},
      {"BLENDDIFFUSEALPHA", {D3DTOP_BLENDDIFFUSEALPHA, T, S, D, D3DTOP_BLENDDIFFUSEALPHA, T, S, D}},
      {"BLENDTEXTUREALPHA", {D3DTOP_BLENDTEXTUREALPHA, F, D, S, D3DTOP_BLENDTEXTUREALPHA, F, D, S}},
      {"BLENDFACTORALPHA", {D3DTOP_BLENDFACTORALPHA, T, D, S, D3DTOP_BLENDFACTORALPHA, T, D, S}},
      {"BLENDTEXTUREALPHAPM", {D3DTOP_BLENDTEXTUREALPHAPM, S, D, T, D3DTOP_BLENDTEXTUREALPHAPM, S, D, T}},
      {"BLENDCURRENTALPHA", {D3DTOP_BLENDCURRENTALPHA, T, S, D, D3DTOP_BLENDCURRENTALPHA, T, S, D}},
      {"MODULATEALPHA_ADDCOLOR", {D3DTOP_MODULATEALPHA_ADDCOLOR, S, T, D, D3DTOP_MODULATE, T, D, S}},
      {"MODULATECOLOR_ADDALPHA", {D3DTOP_MODULATECOLOR_ADDALPHA, S, T, D, D3DTOP_MODULATE, T, D, S}},
      {"MODULATEINVALPHA_ADDCOLOR", {D3DTOP_MODULATEINVALPHA_ADDCOLOR, S, T, D, D3DTOP_SELECTARG2, T, D, S}},
      {"MODULATEINVCOLOR_ADDALPHA", {D3DTOP_MODULATEINVCOLOR_ADDALPHA, S, T, D, D3DTOP_SELECTARG1, T, D, S}},
      {"DOTPRODUCT3", {D3DTOP_DOTPRODUCT3, T, D, S, D3DTOP_SELECTARG1, T, D, S}},
      {"DOTPRODUCT3 as the alpha operation", {D3DTOP_MODULATE, T, D, S, D3DTOP_DOTPRODUCT3, T, D, S}},
      {"DOTPRODUCT3 as the alpha operation, clamped at zero",
       {D3DTOP_SELECTARG1, D, T, S, D3DTOP_DOTPRODUCT3, T | INV, D, S}},
      {"DOTPRODUCT3 as the alpha operation of replicated alphas",
       {D3DTOP_SELECTARG1, S, T, D, D3DTOP_DOTPRODUCT3, T | REP, D | REP, S}},
      {"MULTIPLYADD", {D3DTOP_MULTIPLYADD, T, S, F, D3DTOP_MULTIPLYADD, T, S, F}},
      {"LERP", {D3DTOP_LERP, T, D, S, D3DTOP_LERP, T, D, S}},
      {"alpha DISABLE keeps the diffuse alpha", {D3DTOP_MODULATE, T, D, S, D3DTOP_DISABLE, T, D, S}},
      // Arguments and their modifiers
      {"TFACTOR and CONSTANT", {D3DTOP_MODULATE, F, K, S, D3DTOP_ADD, F, K, S}},
      {"SPECULAR", {D3DTOP_SELECTARG1, S, D, T, D3DTOP_SELECTARG1, S, D, T}},
      {"COMPLEMENT", {D3DTOP_MODULATE, T | INV, D, S, D3DTOP_MODULATE, T | INV, D | INV, S}},
      {"ALPHAREPLICATE", {D3DTOP_MODULATE, T | REP, D, S, D3DTOP_SELECTARG1, T | REP, D, S}},
      {"COMPLEMENT and ALPHAREPLICATE", {D3DTOP_ADD, T | REP | INV, S, D, D3DTOP_SELECTARG1, T | INV, D, S}},
      {"CURRENT on the first stage is the diffuse", {D3DTOP_MODULATE, CUR, T, S, D3DTOP_MODULATE, CUR, T, S}},
      {"TEMP starts at zero", {D3DTOP_ADD, TMP, T, S, D3DTOP_ADD, TMP | INV, T, S}},
  };
  std::vector<C4> expected;
  // Each case is a single stage in its own cell. The 33 cases fill five rows of eight.
  for (size_t i = 0; i < cases.size(); ++i) expected.push_back(DrawCell(int(i), {cases[i].stage}));
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectPixel(p, unsigned(i % 8) * 8 + 4, unsigned(i / 8) * 8 + 4, expected[i], cases[i].name);
}

TEST_F(GlStages, TwoAndThreeStagesWithTheTempRegister) {
  struct Case {
    const char* name;
    std::vector<StageSetup> stages;
  };
  // In the last case, texture red 0.690 plus diffuse red 0.753 clamps to 1 at stage 0, and stage 1
  // subtracts 0.753 to give 0.247. Without the clamp it would give 0.690.
  const std::vector<Case> cases = {
      {"texture times diffuse, then plus specular",
       {{D3DTOP_MODULATE, T, D, S, D3DTOP_MODULATE, T, D, S}, {D3DTOP_ADD, CUR, S, D, D3DTOP_SELECTARG1, CUR, S, D}}},
      {"the engine's two-stage modulate (stage 1 disabled)", {{D3DTOP_MODULATE, T, D, S, D3DTOP_MODULATE, T, D, S}}},
      {"blend by factor alpha over the first stage",
       {{D3DTOP_SELECTARG1, T, D, S, D3DTOP_DISABLE, T, D, S}, {D3DTOP_BLENDFACTORALPHA, T, CUR, S, D3DTOP_DISABLE, T, CUR, S}}},
      {"ADDSMOOTH over a second texture",
       {{D3DTOP_SELECTARG1, T, D, S, D3DTOP_SELECTARG1, T, D, S}, {D3DTOP_ADDSMOOTH, T, CUR, S, D3DTOP_MODULATE, T, CUR, S}}},
      {"TEMP, then CURRENT, then both",
       {{D3DTOP_MODULATE, T, D, S, D3DTOP_MODULATE, T, D, S, TMP},
        {D3DTOP_SELECTARG1, F, D, S, D3DTOP_SELECTARG1, K, D, S},
        {D3DTOP_ADD, TMP, CUR, S, D3DTOP_SUBTRACT, TMP, CUR, S}}},
      {"three stages: lerp, premultiplied blend, multiply-add",
       {{D3DTOP_LERP, T, D, S, D3DTOP_LERP, T, D, S},
        {D3DTOP_BLENDTEXTUREALPHAPM, CUR, T | INV, S, D3DTOP_BLENDTEXTUREALPHAPM, CUR, T, S},
        {D3DTOP_MULTIPLYADD, CUR, K, T, D3DTOP_MULTIPLYADD, CUR, K, T}}},
      {"three stages: dot product, modulate-alpha-add-colour, blend by current alpha",
       {{D3DTOP_DOTPRODUCT3, T, D, S, D3DTOP_SELECTARG1, T, D, S},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, K, CUR, S, D3DTOP_MODULATE, K, D, S},
        {D3DTOP_BLENDCURRENTALPHA, T, D, S, D3DTOP_SELECTARG1, CUR, D, S}}},
      {"stage results are clamped before the next stage reads them",
       {{D3DTOP_ADD, T, D, S, D3DTOP_ADD, T, D, S}, {D3DTOP_SUBTRACT, CUR, D, S, D3DTOP_SUBTRACT, CUR, D, S}}},
  };
  std::vector<C4> expected;
  // A case may list one, two or three stages. DrawCell disables the stage after its last.
  for (size_t i = 0; i < cases.size(); ++i) expected.push_back(DrawCell(int(i), cases[i].stages));
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectPixel(p, unsigned(i % 8) * 8 + 4, unsigned(i / 8) * 8 + 4, expected[i], cases[i].name);
}

TEST_F(GlStages, SpecularIsAddedAfterTheStagesWhenEnabled) {
  dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // Cell 0 draws with SPECULARENABLE on and cell 1 with it off, both with the same single modulate
  // stage.
  const C4 stages = DrawCell(0, {{D3DTOP_MODULATE, T, D, S, D3DTOP_MODULATE, T, D, S}});
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  const C4 plain = DrawCell(1, {{D3DTOP_MODULATE, T, D, S, D3DTOP_MODULATE, T, D, S}});
  const C4 s = Of(kSpecular);
  const gltest::Picture p = Frame();
  // The vertex specular RGB is added after the stage result and the sum is clamped. The alpha
  // stays the stage's.
  ExpectPixel(p, 4, 4, Clamp({stages.r + s.r, stages.g + s.g, stages.b + s.b, stages.a}), "SPECULARENABLE TRUE");
  ExpectPixel(p, 12, 4, plain, "SPECULARENABLE FALSE");
}

// ---------------------------------------------------------------------------------------------
// Texture coordinates
// ---------------------------------------------------------------------------------------------

// A 4x4 texture of 16 colours, point-sampled.
D3DCOLOR Texel16(UINT x, UINT y) { return 0xFF000000u | (x * 0x50 + 0x10) << 16 | (y * 0x50 + 0x10) << 8 | 0x80; }

TEST_F(GlFixedFunction, ProjectedTransformedAndGeneratedCoordinates) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Each texel has its own colour, computed from its x and y by Texel16, and point sampling picks
  // out exactly one of them.
  dev->SetTexture(0, Texture(4, 4, Texel16));
  PointSampling(0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  D3DXMATRIX m;
  // Projected: (u, v, q) = (1.4, 0.6, 2) samples (0.7, 0.3).
  D3DXMatrixIdentity(&m);
  dev->SetTransform(D3DTS_TEXTURE0, &m);
  // COUNT3 | PROJECTED divides by the third coordinate: (1.4, 0.6) / 2 = (0.7, 0.3), which is
  // texel (2, 1).
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  // TEXCOORDSIZE3 makes PackVertices write three floats per vertex for set 0.
  Quad(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 0, 0, 16, 16, [](Vtx& v) {
    v.t[0] = 1.4f, v.t[1] = 0.6f, v.t[2] = 2.f;
  });
  // Two coordinates through a matrix: its third row moves them.
  D3DXMatrixIdentity(&m);
  // Two coordinates are extended with a 1, so the third row acts as a translation: (0.1 + 0.5, 0.1
  // + 0.25) = (0.6, 0.35).
  m._31 = 0.5f, m._32 = 0.25f;
  dev->SetTransform(D3DTS_TEXTURE0, &m);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  Quad(D3DFVF_XYZ | D3DFVF_TEX1, 16, 0, 32, 16, [](Vtx& v) { v.t[0] = 0.1f, v.t[1] = 0.1f; });
  // Camera-space position scaled to the target: each pixel samples its own place.
  D3DXMatrixScaling(&m, 1.f / 64, 1.f / 64, 1);
  dev->SetTransform(D3DTS_TEXTURE0, &m);
  // TEXTURETRANSFORMFLAGS is still COUNT2 from the draw above, so the first two transformed
  // components are used: eye x / 64 and y / 64, which with the pixel camera is the pixel's own
  // place.
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  Quad(D3DFVF_XYZ, 0, 32, 64, 64, [](Vtx&) {});
  // Camera-space normal and reflection vector, (x, y) from [-1, 1] to [0, 1].
  D3DXMatrixScaling(&m, 0.5f, 0.5f, 1);
  // The fourth row adds 0.5 to the scaled x and y. The texture index set below also applies to the
  // reflection-vector draw until it is changed.
  m._41 = 0.5f, m._42 = 0.5f;
  dev->SetTransform(D3DTS_TEXTURE0, &m);
  // A unit normal: 0.36 + 0.2304 + 0.4096 = 1.
  const V3 n{0.6f, 0.48f, -0.64f};
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  Quad(D3DFVF_XYZ | D3DFVF_NORMAL, 32, 0, 48, 16, [&](Vtx& v) { v.n = n; });
  // With a distant viewer the eye vector is the fixed (0, 0, -1) that the model's e uses.
  dev->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  Quad(D3DFVF_XYZ | D3DFVF_NORMAL, 48, 0, 64, 16, [&](Vtx& v) { v.n = n; });
  const gltest::Picture p = Frame();
  // The clamp to 0.999 keeps a coordinate of exactly 1 in the last of the four texels.
  const auto texel = [](float u, float v) {
    return Of(Texel16(UINT(std::clamp(u, 0.f, 0.999f) * 4), UINT(std::clamp(v, 0.f, 0.999f) * 4)));
  };
  ExpectPixel(p, 8, 8, texel(0.7f, 0.3f), "projected");
  ExpectPixel(p, 24, 8, texel(0.6f, 0.35f), "COUNT2 with the third row");
  for (unsigned x : {4u, 20u, 36u, 60u})
    for (unsigned y : {36u, 60u}) ExpectPixel(p, x, y, texel(float(x) / 64, float(y) / 64), "camera-space position");
  // The normal maps to (0.8, 0.74), which is texel (3, 2).
  ExpectPixel(p, 40, 8, texel(0.5f * n.x + 0.5f, 0.5f * n.y + 0.5f), "camera-space normal");
  const V3 e{0, 0, -1};
  // e.n = 0.64, so r = (0.768, 0.614, 0.181), which maps to (0.884, 0.807), texel (3, 3).
  const V3 r = 2 * Dot(e, n) * n - e;
  ExpectPixel(p, 56, 8, texel(0.5f * r.x + 0.5f, 0.5f * r.y + 0.5f), "reflection vector");
  // The two generated vectors must land on different texels, or the reflection check could pass on
  // the normal's coordinates.
  EXPECT_NE(Pack(texel(0.5f * n.x + 0.5f, 0.5f * n.y + 0.5f)), Pack(texel(0.5f * r.x + 0.5f, 0.5f * r.y + 0.5f)));
}

TEST_F(GlFixedFunction, DxtTexturesDrawnSmallKeepTheirColour) {
  // ImageMagick's 64 x 64 DXT files of #3060C0 (alpha one half for DXT5), with their own levels
  // and without, drawn at 64 x 64 and at 8 x 8 through the whole chain.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Linear filtering across and between levels makes the small quad sample the texture's smaller
  // levels.
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  for (const char* name : {"dxt1_levels.dds", "dxt1_one.dds", "dxt5_one.dds"}) {
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/platform/pictures/" + name, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IDirect3DTexture9* t = nullptr;
    // Size, mip count and format are left to D3DX and the file.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK)
        << name;
    dev->SetTexture(0, t);
    // Clearing between files keeps one file's draw from showing through in the next one's checks.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    // The whole texture over [x0, x0 + side) x [0, side).
    const auto whole = [this](float x0, float side) {
      // The coordinates span 0 to 1 over the quad, computed from the vertex position that Quad has
      // already set.
      Quad(D3DFVF_XYZ | D3DFVF_TEX1, x0, 0, x0 + side, side, [x0, side](Vtx& v) {
        v.t[0] = (v.x - x0) / side, v.t[1] = v.y / side;
      });
    };
    whole(0, 32);  // a level of 32 x 32
    whole(32, 8);  // a level of 8 x 8
    const gltest::Picture p = Frame();
    // (16, 16) lies in the 32-pixel quad and (36, 4) in the 8-pixel one.
    const uint32_t big = p.At(16, 16), small = p.At(36, 4);
    EXPECT_NE(big & 0xFFFFFF, 0u) << name;
    // All four channels of the small draw must be within 3 of the large one, so the smaller levels
    // keep the texture's colour and alpha.
    for (int k = 0; k < 32; k += 8)
      EXPECT_NEAR(int((small >> k) & 0xFF), int((big >> k) & 0xFF), 3) << name << std::hex << " " << big << " " << small;
    // The stage lets go of the texture before it is released.
    dev->SetTexture(0, nullptr);
    t->Release();
  }
}

TEST_F(GlFixedFunction, SphereMapCoordinatesLookAtTheDiscFromTheViewer) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  // A 3x3 map, so the centre texel is (1, 1).
  dev->SetTexture(0, Texture(3, 3, Texel16));
  PointSampling(0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP);
  // A 3x3 map. Facing the viewer, turned right, turned up: the centre, right of it, above it.
  const V3 normals[] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, 0.6f, -0.8f}};
  for (int i = 0; i < 3; ++i)
    Quad(D3DFVF_XYZ | D3DFVF_NORMAL, float(i) * 16, 0, float(i) * 16 + 16, 16, [&](Vtx& v) { v.n = normals[i]; });
  const gltest::Picture p = Frame();
  // A normal facing the viewer samples the middle of the map. Turning it right moves to column 2,
  // and turning it up moves to row 0.
  ExpectPixel(p, 8, 8, Of(Texel16(1, 1)), "facing the viewer");
  ExpectPixel(p, 24, 8, Of(Texel16(2, 1)), "turned right");
  ExpectPixel(p, 40, 8, Of(Texel16(1, 0)), "turned up");
}

TEST_F(GlFixedFunction, BumpEnvironmentMapMovesTheNextStagesCoordinates) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Stage 0 the diffuse colour; stage 1 the bump map, (du, dv) = (64, -32) / 127 everywhere; stage 2
  // the texture it moves, through the coordinates of set 0.
  dev->SetTexture(1, Texture(1, 1, [](UINT, UINT) { return D3DCOLOR(0xE040); }, D3DFMT_V8U8));
  dev->SetTexture(2, Texture(4, 4, Texel16));
  // Point sampling on both the bump map and the moved texture makes the expected texel exact.
  PointSampling(1);
  PointSampling(2);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Stage 1 perturbs the next stage's coordinates and writes no colour of its own. Stage 0 set
  // CURRENT to the white diffuse, so stage 2's modulate shows the moved texel unchanged.
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // The 2x2 bump matrix maps (du, dv) to the coordinate offsets: m10 mixes dv into u, and m01 = 0
  // keeps du out of v.
  const float m00 = 1.f, m01 = 0.f, m10 = 0.5f, m11 = 1.f;
  dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, Bits(m00));
  dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, Bits(m01));
  dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, Bits(m10));
  dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, Bits(m11));
  // Stage 2 reads coordinate set 0, the only set the vertices carry.
  dev->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 0, 0, 16, 16, [](Vtx& v) {
    v.diffuse = 0xFFFFFFFF;
    v.t[0] = 0.2f, v.t[1] = 0.6f;
  });
  const float du = 64.f / 127, dv = -32.f / 127;
  // u = 0.2 + 0.504 - 0.126 = 0.578 and v = 0.6 - 0.252 = 0.348, which is texel (2, 1). Unmoved,
  // (0.2, 0.6) would be texel (0, 2).
  const float u = 0.2f + du * m00 + dv * m10, v = 0.6f + du * m01 + dv * m11;
  const C4 expected = Of(Texel16(UINT(u * 4), UINT(v * 4)));
  // With a luminance: (du, dv, l) = (64 / 127, -32 / 127, 200 / 255), scaled and offset, times the
  // moved texel.
  dev->SetTexture(1, Texture(1, 1, [](UINT, UINT) { return D3DCOLOR(0x00C8E040); }, D3DFMT_X8L8V8U8));
  // The luminance variant also scales the stage result by L * BUMPENVLSCALE + BUMPENVLOFFSET,
  // clamped to [0, 1].
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE);
  dev->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, Bits(0.8f));
  dev->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, Bits(0.1f));
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 16, 0, 32, 16, [](Vtx& v) {
    v.diffuse = 0xFFFFFFFF;
    v.t[0] = 0.2f, v.t[1] = 0.6f;
  });
  // 200 / 255 * 0.8 + 0.1 = 0.727.
  const float luminance = std::clamp(200.f / 255 * 0.8f + 0.1f, 0.f, 1.f);
  // Sixteen-bit (du, dv) = (16384, -8192) / 32767.
  dev->SetTexture(1, Texture(1, 1, [](UINT, UINT) { return D3DCOLOR(0xE0004000); }, D3DFMT_V16U16));
  // Back to BUMPENVMAP with a 16-bit U of 0x4000 and a V of 0xE000, which read as signed is -8192.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 32, 0, 48, 16, [](Vtx& v) {
    v.diffuse = 0xFFFFFFFF;
    v.t[0] = 0.2f, v.t[1] = 0.6f;
  });
  const float du16 = 16384.f / 32767, dv16 = -8192.f / 32767;
  // (0.2 + 0.5 - 0.125, 0.6 - 0.25) = (0.575, 0.35), the same texel (2, 1) as the 8-bit case.
  const C4 expected16 =
      Of(Texel16(UINT((0.2f + du16 * m00 + dv16 * m10) * 4), UINT((0.6f + du16 * m01 + dv16 * m11) * 4)));
  const gltest::Picture p = Frame();
  ExpectPixel(p, 8, 8, expected, "BUMPENVMAP", false);
  ExpectPixel(p, 24, 8, luminance * expected, "BUMPENVMAPLUMINANCE", false);
  ExpectPixel(p, 40, 8, expected16, "BUMPENVMAP of V16U16", false);
  // The moved texels must differ from the unmoved one at (0, 2), or the bump checks would prove
  // nothing.
  EXPECT_NE(Pack(expected16), Pack(Of(Texel16(0, 2)))) << "the unmoved texel differs";
  EXPECT_NE(Pack(expected), Pack(Of(Texel16(0, 2)))) << "the unmoved texel differs";
}

// ---------------------------------------------------------------------------------------------
// Texture formats
// ---------------------------------------------------------------------------------------------

// Bytes of little-endian words and floats, for texels written by hand.
std::vector<BYTE> Le(std::initializer_list<uint64_t> words, size_t size) {
  std::vector<BYTE> out;
  // Each word contributes its low size bytes, least significant first, so Le({0xF800}, 2) gives 00
  // F8.
  for (uint64_t w : words)
    for (size_t i = 0; i < size; ++i) out.push_back(BYTE(w >> (8 * i)));
  return out;
}
// Each float's IEEE bytes, least significant first.
std::vector<BYTE> Floats(std::initializer_list<float> fs) {
  std::vector<BYTE> out;
  for (float f : fs) {
    const DWORD d = Bits(f);
    for (size_t i = 0; i < 4; ++i) out.push_back(BYTE(d >> (8 * i)));
  }
  return out;
}
// Joins byte runs, so a compressed block can be written as alpha block + colour block.
std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One texel of a format (one 4x4 block of a compressed one) and what a stage samples from it as
// Direct3D defines the format: channels a format lacks read 1 (alpha-only formats read black),
// signed channels -1..1 (a stage clamps what it writes).
struct FormatCase {
  // texel is one texel, or one 4x4 block for a compressed format. sampled is what stage 0 should
  // read from it, before the target clamps it.
  D3DFORMAT format;
  std::vector<BYTE> texel;
  C4 sampled;
};

std::vector<FormatCase> FormatCases() {
  // Scales an integer channel by its maximum, so n(26, 31) = 0.839.
  const auto n = [](float v, float max) { return v / max; };
  // A solid DXT colour block: colour 0 = red (565), every index 0.
  const std::vector<BYTE> red = Le({0xF800, 0x001F}, 2) + Le({0}, 4);
  // A4L4 0xA5 widens its 4-bit alpha 0xA to 0xAA and its luminance 5 to 0x55. A1R5G5B5's clear top
  // bit reads as alpha 0.
  return {
      {D3DFMT_A8R8G8B8, {0x30, 0x60, 0xB0, 0xC0}, Of(D3DCOLOR(0xC0B06030))},
      {D3DFMT_X8R8G8B8, {0x30, 0x60, 0xB0, 0x00}, Of(D3DCOLOR(0xFFB06030))},
      {D3DFMT_R5G6B5, Le({26u << 11 | 44u << 5 | 12u}, 2), {n(26, 31), n(44, 63), n(12, 31), 1}},
      {D3DFMT_X1R5G5B5, Le({26u << 10 | 22u << 5 | 12u}, 2), {n(26, 31), n(22, 31), n(12, 31), 1}},
      {D3DFMT_A1R5G5B5, Le({26u << 10 | 22u << 5 | 12u}, 2), {n(26, 31), n(22, 31), n(12, 31), 0}},
      {D3DFMT_A4R4G4B4, Le({0xA5C3}, 2), {n(5, 15), n(12, 15), n(3, 15), n(10, 15)}},
      {D3DFMT_X4R4G4B4, Le({0xA5C3}, 2), {n(5, 15), n(12, 15), n(3, 15), 1}},
      {D3DFMT_A2R10G10B10, Le({2u << 30 | 700u << 20 | 300u << 10 | 900u}, 4),
       {n(700, 1023), n(300, 1023), n(900, 1023), n(2, 3)}},
      {D3DFMT_A2B10G10R10, Le({2u << 30 | 700u << 20 | 300u << 10 | 900u}, 4),
       {n(900, 1023), n(300, 1023), n(700, 1023), n(2, 3)}},
      {D3DFMT_A16B16G16R16, Le({0x8000, 0x4000, 0xC000, 0xF000}, 2),
       {n(0x8000, 65535), n(0x4000, 65535), n(0xC000, 65535), n(0xF000, 65535)}},
      {D3DFMT_G16R16, Le({0x9000, 0x3000}, 2), {n(0x9000, 65535), n(0x3000, 65535), 1, 1}},
      {D3DFMT_A8, {0x90}, {0, 0, 0, n(0x90, 255)}},
      {D3DFMT_L8, {0x70}, {n(0x70, 255), n(0x70, 255), n(0x70, 255), 1}},
      {D3DFMT_A8L8, {0x60, 0x90}, {n(0x60, 255), n(0x60, 255), n(0x60, 255), n(0x90, 255)}},
      {D3DFMT_A4L4, {0xA5}, Of(D3DCOLOR(0xAA555555))},
      {D3DFMT_L16, Le({0x7000}, 2), {n(0x7000, 65535), n(0x7000, 65535), n(0x7000, 65535), 1}},
      {D3DFMT_V8U8, {0x40, 0x20}, {n(64, 127), n(32, 127), 1, 1}},
      {D3DFMT_L6V5U5, Le({40u << 10 | 5u << 5 | 10u}, 2), {n(10, 15), n(5, 15), n(40, 63), 1}},
      {D3DFMT_X8L8V8U8, {0x40, 0x20, 0xC8, 0x00}, {n(64, 127), n(32, 127), n(200, 255), 1}},
      {D3DFMT_Q8W8V8U8, {0x40, 0x20, 0x60, 0x70}, {n(64, 127), n(32, 127), n(96, 127), n(112, 127)}},
      {D3DFMT_V16U16, Le({0x4000, 0x2000}, 2), {n(0x4000, 32767), n(0x2000, 32767), 1, 1}},
      {D3DFMT_A2W10V10U10, Le({1u << 30 | 400u << 20 | 100u << 10 | 300u}, 4),
       {n(300, 511), n(100, 511), n(400, 511), n(1, 3)}},
      {D3DFMT_Q16W16V16U16, Le({0x4000, 0x2000, 0x6000, 0x7000}, 2),
       {n(0x4000, 32767), n(0x2000, 32767), n(0x6000, 32767), n(0x7000, 32767)}},
      {D3DFMT_R16F, Le({0x3800}, 2), {0.5f, 1, 1, 1}},
      {D3DFMT_G16R16F, Le({0x3800, 0x3400}, 2), {0.5f, 0.25f, 1, 1}},
      {D3DFMT_A16B16G16R16F, Le({0x3800, 0x3400, 0x3A00, 0x3C00}, 2), {0.5f, 0.25f, 0.75f, 1}},
      {D3DFMT_R32F, Floats({0.5f}), {0.5f, 1, 1, 1}},
      {D3DFMT_G32R32F, Floats({0.5f, 0.25f}), {0.5f, 0.25f, 1, 1}},
      {D3DFMT_A32B32G32R32F, Floats({0.5f, 0.25f, 0.75f, 0.375f}), {0.5f, 0.25f, 0.75f, 0.375f}},
      {D3DFMT_DXT1, red, {1, 0, 0, 1}},
      // Explicit 4-bit alphas of 8, then the colours.
      {D3DFMT_DXT2, Le({0x8888888888888888ull}, 8) + red, {1, 0, 0, n(0x88, 255)}},
      {D3DFMT_DXT3, Le({0x8888888888888888ull}, 8) + red, {1, 0, 0, n(0x88, 255)}},
      // Alpha 0 = 0x80, alpha 1 = 0x20, every index 0.
      {D3DFMT_DXT4, Le({0x2080}, 8) + red, {1, 0, 0, n(0x80, 255)}},
      {D3DFMT_DXT5, Le({0x2080}, 8) + red, {1, 0, 0, n(0x80, 255)}},
  };
}

// Every value a format can have: the small numbers and the four-character codes.
std::vector<D3DFORMAT> EveryFormatValue() {
  // Every small format value from 1 to 255, plus the four-character formats, so accepted formats
  // outside the table would show up.
  std::vector<D3DFORMAT> out;
  for (DWORD f = 1; f < 256; ++f) out.push_back(D3DFORMAT(f));
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_UYVY, D3DFMT_YUY2,
                      D3DFMT_R8G8_B8G8, D3DFMT_G8R8_G8B8, D3DFMT_MULTI2_ARGB8})
    out.push_back(f);
  return out;
}

TEST_F(GlFixedFunction, EveryTextureFormatTheDeviceAcceptsIsSampledAsItsDefinitionSays) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  PointSampling(0);
  const std::vector<FormatCase> cases = FormatCases();
  // The grid holds 64 cells of 8x8, eight to a row.
  ASSERT_LE(cases.size(), 64u);
  // stderr is captured during the draws so the test can fail if the back end reports a texture
  // format problem.
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < cases.size(); ++i) {
    const FormatCase& c = cases[i];
    const plat::d3d::FormatInfo* info = plat::d3d::GetFormatInfo(c.format);
    ASSERT_NE(info, nullptr);
    // A compressed 4x4 texture is one block, so a single block fills it. Other formats get their
    // texel copied into all 16 places.
    const bool block = info->kind == plat::d3d::FormatKind::Compressed;
    // The table's bytes must match the format's stated size per texel or per block, or the copy
    // below would be misaligned.
    ASSERT_EQ(c.texel.size(), info->bytes) << FormatName(c.format);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK) << FormatName(c.format);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < (block ? 1u : 4u); ++y)
      for (UINT x = 0; x < (block ? 1u : 4u); ++x)
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * c.texel.size(), c.texel.data(), c.texel.size());
    t->UnlockRect(0);
    dev->SetTexture(0, t);
    t->Release();  // the stage keeps it
    const float x0 = float(i % 8) * 8, y0 = float(i / 8) * 8;
    // Sampling the centre with point filtering reads exactly the texel the case wrote.
    Quad(D3DFVF_XYZ | D3DFVF_TEX1, x0, y0, x0 + 8, y0 + 8, [](Vtx& v) { v.t[0] = 0.5f, v.t[1] = 0.5f; });
  }
  const gltest::Picture p = Frame();
  const std::string log = testing::internal::GetCapturedStderr();
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectPixel(p, unsigned(i % 8) * 8 + 4, unsigned(i / 8) * 8 + 4, cases[i].sampled, FormatName(cases[i].format));
  // Nothing logged mentioning a texture format is allowed.
  EXPECT_EQ(log.find("texture format"), std::string::npos) << log;
}

// What the device says of a format, it does: a texture format it accepts is one the table above
// draws, and CreateTexture agrees with CheckDeviceFormat on every format value.
TEST_F(GlFixedFunction, TextureFormatsTheDeviceAcceptsAreTheOnesItDraws) {
  IDirect3D9* d3d = nullptr;
  ASSERT_EQ(dev->GetDirect3D(&d3d), D3D_OK);
  const std::vector<FormatCase> cases = FormatCases();
  for (D3DFORMAT f : EveryFormatValue()) {
    // Asks whether the format can be a texture when the display mode is X8R8G8B8.
    const HRESULT check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f);
    IDirect3DTexture9* t = nullptr;
    const HRESULT create = dev->CreateTexture(4, 4, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr);
    if (t) t->Release();
    // What CheckDeviceFormat says and what CreateTexture does must agree on each value.
    EXPECT_EQ(SUCCEEDED(check), SUCCEEDED(create)) << FormatName(f) << " (" << f << ")";
    const bool drawn = std::any_of(cases.begin(), cases.end(), [f](const FormatCase& c) { return c.format == f; });
    // A format is accepted exactly when FormatCases has a row for it, so each accepted format is
    // sampled by the test above.
    EXPECT_EQ(SUCCEEDED(check), drawn) << FormatName(f) << " (" << f << ")";
  }
  d3d->Release();
}

TEST_F(GlFixedFunction, SamplerAddressModes) {
  // Red, green, blue and yellow, so each of the four texels is distinct.
  const D3DCOLOR texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, Texture(2, 2, [&](UINT x, UINT y) { return texels[y * 2 + x]; }));
  PointSampling(0);
  // Border grey shows where BORDER addressing leaves the texture.
  dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF808080);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct Coord {
    float u, v;
  };
  // Coordinates outside [0, 1] on one or both axes, each drawn under all four modes.
  const Coord coords[] = {{1.25f, 0.25f}, {1.75f, -0.75f}, {-0.3f, 0.6f}, {0.3f, 2.6f}};
  const DWORD modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
  // Where a coordinate lands in [0, 1], or -1 outside (the border).
  const auto address = [](DWORD mode, float x) {
    // WRAP keeps the fraction. CLAMP stops at 0.999 so 1 stays in the last texel. BORDER returns
    // -1 outside [0, 1].
    switch (mode) {
      case D3DTADDRESS_WRAP: return x - std::floor(x);
      case D3DTADDRESS_MIRROR: {
        // The mirror period is 2: -0.75 becomes 1.25 and reflects to 0.75, and 1.75 reflects to
        // 0.25.
        const float t = x - 2 * std::floor(x / 2);
        return t < 1 ? t : 2 - t;
      }
      case D3DTADDRESS_CLAMP: return std::clamp(x, 0.f, 0.999f);
      default: return x < 0 || x > 1 ? -1.f : x;
    }
  };
  std::vector<C4> expected;
  for (size_t m = 0; m < 4; ++m)
    for (size_t c = 0; c < 4; ++c) {
      // Both axes use the same mode.
      dev->SetSamplerState(0, D3DSAMP_ADDRESSU, modes[m]);
      dev->SetSamplerState(0, D3DSAMP_ADDRESSV, modes[m]);
      const float x0 = float(c) * 8, y0 = float(m) * 8;
      Quad(D3DFVF_XYZ | D3DFVF_TEX1, x0, y0, x0 + 8, y0 + 8, [&](Vtx& v) { v.t[0] = coords[c].u, v.t[1] = coords[c].v; });
      const float u = address(modes[m], coords[c].u), v = address(modes[m], coords[c].v);
      // A -1 on either axis picks the border colour. Otherwise the row and column of the 2x2
      // texture are v * 2 and u * 2, capped at 1.
      expected.push_back(u < 0 || v < 0 ? Of(D3DCOLOR(0xFF808080))
                                        : Of(texels[std::min(1, int(v * 2)) * 2 + std::min(1, int(u * 2))]));
    }
  const gltest::Picture p = Frame();
  for (size_t i = 0; i < expected.size(); ++i)
    ExpectPixel(p, unsigned(i % 4) * 8 + 4, unsigned(i / 4) * 8 + 4, expected[i],
                "mode " + std::to_string(modes[i / 4]) + " coordinate " + std::to_string(i % 4), false);
}

TEST_F(GlFixedFunction, UserClipPlanesCutTheGeneratedVertexStage) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // A point is kept when x - 32 >= 0.
  const float plane[4] = {1, 0, 0, -32};  // keeps x >= 32
  ASSERT_EQ(dev->SetClipPlane(0, plane), D3D_OK);
  // Bit 0 enables plane 0.
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, 0, 64, 16, [](Vtx& v) { v.diffuse = 0xFF40C080; });
  // The second row draws with no plane enabled, as a control.
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, 16, 64, 32, [](Vtx& v) { v.diffuse = 0xFF40C080; });
  const gltest::Picture p = Frame();
  // The clipped half keeps the cleared (0, 0, 0, 0).
  ExpectPixel(p, 16, 8, {}, "clipped");
  ExpectPixel(p, 48, 8, Of(D3DCOLOR(0xFF40C080)), "kept");
  ExpectPixel(p, 16, 24, Of(D3DCOLOR(0xFF40C080)), "no plane");
}

// ---------------------------------------------------------------------------------------------
// Targets without alpha, copies
// ---------------------------------------------------------------------------------------------

TEST_F(GlFixedFunction, TargetsWithoutAlphaBlendWithAlphaOne) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // The back buffer is X8R8G8B8, a target without an alpha channel.
  dev->SetRenderTarget(0, back);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00406080, 1.f, 0);  // X8R8G8B8: the 00 is not an alpha
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The result is src * (1 - dest alpha) + dest * dest alpha. With dest alpha read as 1, the red
  // quad leaves the cleared colour unchanged.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
  Quad(D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, 0, 16, 16, [](Vtx& v) { v.diffuse = 0xFFFF0000; });
  const gltest::Picture p = gltest::Capture(back);
  back->Release();
  ExpectPixel(p, 8, 8, Of(D3DCOLOR(0xFF406080)), "DESTALPHA of X8R8G8B8 is 1", false);
}

TEST_F(GlFixedFunction, StretchRectWithoutFilterTakesNearestPixels) {
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), D3D_OK);
  const D3DCOLOR colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (LONG i = 0; i < 4; ++i) {
    // Each colour fills one pixel of the 2x2 surface, in reading order.
    const RECT r{i % 2, i / 2, i % 2 + 1, i / 2 + 1};
    ASSERT_EQ(dev->ColorFill(small, &r, colors[i]), D3D_OK);
  }
  IDirect3DSurface9* target = nullptr;
  // GetRenderTarget adds a reference, released after the loop.
  dev->GetRenderTarget(0, &target);
  // Both filters must give the same nearest-pixel result.
  for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_NONE, D3DTEXF_POINT}) {
    ASSERT_EQ(dev->StretchRect(small, nullptr, target, nullptr, filter), D3D_OK);
    const gltest::Picture p = Frame();
    for (unsigned y : {1u, 20u, 40u, 62u})
      for (unsigned x : {1u, 20u, 40u, 62u})
        ExpectPixel(p, x, y, Of(colors[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)]), "filter " + std::to_string(filter));
  }
  target->Release();
  small->Release();
}

TEST_F(GlFixedFunction, StretchRectIntoSixteenBitTargetsRounds) {
  // Each channel sits where rounding and truncating to five bits differ: 0x0E, 0x16 and 0x46 give
  // 2, 3 and 9 (truncated 1, 2 and 8).
  const D3DCOLOR colour = 0xFF0E1646;
  IDirect3DSurface9* src = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &src, nullptr), D3D_OK);
  ASSERT_EQ(dev->ColorFill(src, nullptr, colour), D3D_OK);
  for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}) {
    IDirect3DSurface9 *dst = nullptr, *mem = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(8, 8, f, D3DMULTISAMPLE_NONE, 0, FALSE, &dst, nullptr), D3D_OK);
    // A system-memory copy lets the 16-bit target be locked and read.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, f, D3DPOOL_SYSTEMMEM, &mem, nullptr), D3D_OK);
    // Everything outside the stretched rectangle must keep this zero fill.
    ASSERT_EQ(dev->ColorFill(dst, nullptr, 0), D3D_OK);
    // The destination covers x 2 to 7 and y 2 to 5, so pixels with x < 2, y < 2 or y >= 6 stay
    // zero.
    const RECT part{2, 2, 8, 6};
    ASSERT_EQ(dev->StretchRect(src, nullptr, dst, &part, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(dst, mem), D3D_OK);
    BYTE want[16], none[16];
    // PackColor gives the expected 16-bit word for the colour and for zero in format f.
    plat::d3d::PackColor(f, colour, want);
    plat::d3d::PackColor(f, 0, none);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        WORD got, w, n;
        std::memcpy(&got, static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * 2, 2);
        std::memcpy(&w, want, 2);
        std::memcpy(&n, none, 2);
        const bool inside = x >= 2 && y >= 2 && y < 6;
        EXPECT_EQ(got, inside ? w : n) << FormatName(f) << " at " << x << "," << y;
      }
    mem->UnlockRect();
    mem->Release();
    dst->Release();
  }
  src->Release();
}

// ---------------------------------------------------------------------------------------------
// A script's shader for one stage, the generated program for the other
// ---------------------------------------------------------------------------------------------

TEST_F(GlFixedFunction, ScriptShadersPairWithTheGeneratedStage) {
  // A vertex shader alone: its colours and coordinates go through two generated texture stages.
  const char* vertexSource =
      "float4x4 wvp;\n"
      "struct Out { float4 p : POSITION; float4 c : COLOR0; float4 s : COLOR1; float2 t : TEXCOORD0; };\n"
      "Out main(float4 p : POSITION) {\n"
      "  Out o; o.p = mul(p, wvp); o.c = float4(0.2, 0.4, 0.6, 0.8); o.s = float4(0.1, 0.3, 0.05, 0.0);\n"
      "  o.t = float2(0.5, 0.5); return o;\n}\n";
  // The helper builds the shader so that its wvp maps pixel coordinates to the 64-pixel target.
  IDirect3DVertexShader9* vs = gltest::PixelVertexShader(dev, vertexSource, kSize, 1.f);
  ASSERT_NE(vs, nullptr);
  const D3DCOLOR texel = 0xC0A06040;
  dev->SetTexture(0, Solid(texel));
  // The shader writes no texture stages, so the generated stages still run on its outputs: COLOR0
  // times the texel, then COLOR1 added.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_SPECULAR);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  // The alpha comes from stage 0's product, since stage 1 selects CURRENT.
  dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  dev->SetVertexShader(vs);
  Quad(D3DFVF_XYZ, 0, 0, 16, 16, [](Vtx&) {});
  // The stages go back to the fixture's diffuse-only setup, so the pixel-shader draw uses none of
  // them.
  dev->SetVertexShader(nullptr);
  vs->Release();
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);

  // A pixel shader alone: it reads the generated vertex stage's lit colour.
  const char* pixelSource = "float4 main(float4 c : COLOR0) : COLOR0 { return c * 0.5; }\n";
  ID3DXBuffer* code = nullptr;
  // Compiled as ps_2_0 from source at run time.
  ASSERT_EQ(D3DXCompileShader(pixelSource, UINT(std::strlen(pixelSource)), nullptr, nullptr, "main", "ps_2_0", 0,
                              &code, nullptr, nullptr),
            D3D_OK);
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps), D3D_OK);
  code->Release();
  const D3DLIGHT9 light = Directional({0.2f, -0.1f, 1}, {0.9f, 0.7f, 0.5f, 1}, {}, {0.1f, 0.1f, 0.1f, 1});
  D3DMATERIAL9 m{};
  m.Diffuse = {0.8f, 0.9f, 0.6f, 0.6f};
  m.Ambient = {0.5f, 0.5f, 0.5f, 1};
  LitBy(light, m);
  // With COLORVERTEX off the lighting uses the material, whose diffuse alpha is 0.6.
  dev->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  dev->SetPixelShader(ps);
  // The quad keeps the default normal (0, 0, -1). The pixel shader halves the lit COLOR0, alpha
  // included.
  Quad(D3DFVF_XYZ | D3DFVF_NORMAL, 16, 0, 32, 16, [](Vtx&) {});
  dev->SetPixelShader(nullptr);
  ps->Release();

  const C4 t = Of(texel), c{0.2f, 0.4f, 0.6f, 0.8f}, sp{0.1f, 0.3f, 0.05f, 0};
  LightingInputs in;
  in.lights = {light};
  in.globalAmbient = Of(D3DCOLOR(0xFF202020));
  in.cd = Of(m.Diffuse), in.ca = Of(m.Ambient);
  const gltest::Picture p = Frame();
  // The texel times COLOR0 plus COLOR1's RGB, clamped. The alpha is 0xC0 / 255 * 0.8.
  ExpectPixel(p, 8, 8, Clamp(t * c + C4{sp.r, sp.g, sp.b, 0}), "script vertex shader, generated stages");
  // The model's lit colour halved, alpha 0.6 becoming 0.3. The light is directional, so the point
  // passed does not affect it.
  ExpectPixel(p, 24, 8, 0.5f * Light(in, {24, 8, 0.5f}, {0, 0, -1}).diffuse, "generated lighting, script pixel shader");
}

// ---------------------------------------------------------------------------------------------
// Program cache
// ---------------------------------------------------------------------------------------------

TEST_F(GlFixedFunction, ProgramsAreMadeOncePerDistinctState) {
  const D3DLIGHT9 light = Directional({0, 0, 1}, {1, 1, 1, 1});
  D3DMATERIAL9 m{};
  m.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  LitBy(light, m);
  // The first draw makes or finds the program for this state, so the counters are read after it.
  Quad(kLitFvf, 0, 0, 8, 8, [](Vtx&) {});
  const size_t misses = plat::d3d::gl::ProgramCacheMisses(), hits = plat::d3d::gl::ProgramCacheHits();
  // Values only: the same program.
  for (int i = 0; i < 4; ++i) {
    m.Diffuse.r = 0.1f * float(i);
    dev->SetMaterial(&m);
    D3DLIGHT9 moved = light;
    moved.Direction.x = 0.1f * float(i);
    dev->SetLight(0, &moved);
    // The material, light direction and texture factor change value only, which must not change
    // the program.
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x01010101u * DWORD(i));
    Quad(kLitFvf, float(i) * 8, 0, float(i) * 8 + 8, 8, [](Vtx&) {});
  }
  EXPECT_EQ(plat::d3d::gl::ProgramCacheMisses(), misses);
  // Each of the four draws is a cache hit.
  EXPECT_EQ(plat::d3d::gl::ProgramCacheHits(), hits + 4);
  // Another kind of light: one new program, then found again.
  const D3DLIGHT9 point = Point({0, 0, -5}, {1, 1, 1, 1}, 100, 1, 0, 0);
  // A point light is another kind of program: the first draw below misses and the second hits.
  dev->SetLight(0, &point);
  Quad(kLitFvf, 0, 8, 8, 16, [](Vtx&) {});
  Quad(kLitFvf, 8, 8, 16, 16, [](Vtx&) {});
  EXPECT_EQ(plat::d3d::gl::ProgramCacheMisses(), misses + 1);
  dev->SetLight(0, &light);
  // The directional program made before is found again, so the miss count stays at one more than
  // the start.
  Quad(kLitFvf, 16, 8, 24, 16, [](Vtx&) {});
  EXPECT_EQ(plat::d3d::gl::ProgramCacheMisses(), misses + 1);
}

}  // namespace
