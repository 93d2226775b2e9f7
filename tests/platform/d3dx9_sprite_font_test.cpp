/*
 * Exercises the headless D3DX sprite and font against a device created by the fixture, checking
 * three kinds of evidence: journal entries filtered by prefix through Entries, draw calls the
 * device records (decoded vertex by vertex through VertexAt into BatchVertex), and the font's own
 * layout records from d3dx::TextDraws. Sprites queue quads until End or Flush, then hand them to
 * the device as one triangle-list draw per run of a texture. Fonts lay text out on a fixed cell
 * grid and draw one quad per visible character, either through their own sprite or through a
 * caller's begun sprite. Anything that reaches the device must sit between BeginScene and
 * EndScene, and TearDown requires every sprite, font and device reference to be released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/d3dx9_config.h"
#include "platform/journal.h"
#include "support/d3d_params.h"

namespace {

namespace d3d = plat::d3d;
namespace d3dx = plat::d3dx;

// Every device in this file is created on this one window, including the second device in the
// forced-failure test.
const HWND kWindow = testsupport::TestDeviceWindow();

D3DPRESENT_PARAMETERS Windowed() { return testsupport::WindowedParams(); }

// The vertex the sprite batches draw: position, colour, texture coordinates.
struct BatchVertex {
  // Field order and types must match the XYZ | DIFFUSE | TEX1 layout byte for byte, because
  // VertexAt copies raw draw-call bytes into this struct: 12 bytes of position, 4 of colour and 8
  // of texture coordinates, 24 in all.
  float x, y, z;
  DWORD color;
  float u, v;
};

// Keeps the journal entries that begin with prefix, in journal order; an entry shorter than the
// prefix compares unequal and is dropped.
std::vector<std::string> Entries(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : plat::JournalEntries())
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  return out;
}

// Decodes vertex i of a recorded draw, whose vertices are kept as raw bytes; if the draw holds
// fewer than i + 1 vertices the EXPECT fails and a zeroed vertex comes back instead of a read past
// the buffer.
BatchVertex VertexAt(const d3d::DrawCall& d, size_t i) {
  BatchVertex v{};
  EXPECT_LE((i + 1) * sizeof v, d.vertices.size());
  if ((i + 1) * sizeof v <= d.vertices.size()) std::memcpy(&v, d.vertices.data() + i * sizeof v, sizeof v);
  return v;
}

class SpriteFont : public ::testing::Test {
 protected:
  // Every test starts from a reset configuration with draw-call recording on and the journal off
  // and empty, so only tests that enable the journal see entries; earlier text-layout records are
  // cleared as well.
  void SetUp() override {
    d3d::ResetConfiguration();
    d3d::RecordDrawCalls(true);
    plat::JournalEnable(false);
    plat::JournalClear();
    d3dx::ClearTextDraws();
    d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    D3DPRESENT_PARAMETERS pp = Windowed();
    ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
  }
  // Runs even when an ASSERT cut the test short; the counts catch a sprite or font left
  // unreleased, and a device Release above 0 means some object still holds a device reference. dev
  // stays null if SetUp failed to create it.
  void TearDown() override {
    EXPECT_EQ(d3dx::LiveSprites(), 0u);
    EXPECT_EQ(d3dx::LiveFonts(), 0u);
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u) << "the test leaked device references";
    }
    EXPECT_EQ(d3d9->Release(), 0u);
  }
  // One-level managed A8R8G8B8 texture; the caller owns the returned reference and must Release
  // it, and on failure the EXPECT records it and null comes back.
  IDirect3DTexture9* Texture(UINT w, UINT h) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    return t;
  }
  // The engine's system font: 10 high, bold.
  ID3DXFont* SystemFont() {
    // Made through the wide entry point; the tests below expect it to report height 10, FW_BOLD
    // and face name System, and DrawText to return 10 per line.
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3DXCreateFontW(dev, 10, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, u"System", &font),
              D3D_OK);
    return font;
  }
  // A 16-high font: characters 8 wide.
  ID3DXFont* GridFont() {
    // The 8-pixel cell follows from the layout results below, e.g. Hello measures 5 × 8 = 40; each
    // line is 16 high, so DrawText returns 16 per line.
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3DXCreateFontA(dev, 16, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH, "Grid", &font),
              D3D_OK);
    return font;
  }

  // SetUp creates both and TearDown releases both, requiring the device's count to reach zero.
  IDirect3D9* d3d9 = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Sprites
// ---------------------------------------------------------------------------------------------

TEST_F(SpriteFont, SpriteDrawsQuadsThroughTheDeviceAndJournalsThem) {
  // Enabled before CreateSprite so the creation is the first d3dx entry compared below.
  plat::JournalEnable(true);
  IDirect3DTexture9* tex = Texture(64, 32);
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  EXPECT_EQ(d3dx::LiveSprites(), 1u);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  const RECT src{0, 0, 32, 32};
  const D3DXVECTOR3 center(16, 16, 0), position(100, 50, 0);
  // The source rectangle covers the left half of the 64-wide texture; Draw records every argument
  // in the journal.
  ASSERT_EQ(sprite->Draw(tex, &src, &center, &position, 0x80FFFFFF), D3D_OK);
  // Null src, center and position mean the whole texture with its top-left at the origin,
  // journaled as all and none.
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
  EXPECT_TRUE(d3d::DrawCalls(dev).empty()) << "queued until the flush";
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);

  const std::vector<std::string> expected = {
      "d3dx:CreateSprite",
      "d3dx:Sprite.Begin 0x10",
      "d3dx:Sprite.Draw texture 64x32 D3DFMT_A8R8G8B8 pool=1 src=0,0,32,32 center=16,16,0 pos=100,50,0 "
      "color=0x80FFFFFF",
      "d3dx:Sprite.Draw texture 64x32 D3DFMT_A8R8G8B8 pool=1 src=all center=none pos=none color=0xFFFFFFFF",
      "d3dx:Sprite.End"};
  // The Begin entry gives the flags in hex; each Draw entry gives the texture's size, format and
  // pool as a number.
  EXPECT_EQ(Entries("d3dx:"), expected);
  EXPECT_TRUE(Entries("d3d:SetRenderState").empty()) << "the sprite's own device calls stay out of the journal";

  const auto draws = d3d::DrawCalls(dev);
  // Both quads use one texture, so End emits a single triangle list of 2 quads × 2 triangles = 4
  // primitives.
  ASSERT_EQ(draws.size(), 1u) << "one texture, one draw";
  const d3d::DrawCall& d = draws[0];
  // internal marks a draw issued by the d3dx layer rather than by the application.
  EXPECT_TRUE(d.internal);
  EXPECT_EQ(d.method, "DrawPrimitive");
  EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(d.primitiveCount, 4u);
  EXPECT_EQ(d.fvf, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(d.texture0, static_cast<IDirect3DBaseTexture9*>(tex));
  // Quad 1: centre (16, 16) of the 32x32 source placed at (100, 50); triangles tl tr bl, tr br bl.
  const BatchVertex tl = VertexAt(d, 0), br = VertexAt(d, 4);
  // Worked: top-left = position − center = (100 − 16, 50 − 16) = (84, 34); bottom-right adds the
  // 32 × 32 source, (116, 66), with u = 32 / 64 = 0.5 and v = 32 / 32 = 1. Vertex 4 is the
  // bottom-right because each quad's six vertices run tl tr bl, tr br bl.
  EXPECT_EQ(tl.x, 84.f);
  EXPECT_EQ(tl.y, 34.f);
  EXPECT_EQ(tl.u, 0.f);
  EXPECT_EQ(br.x, 116.f);
  EXPECT_EQ(br.y, 66.f);
  EXPECT_EQ(br.u, 0.5f);
  EXPECT_EQ(br.v, 1.f);
  EXPECT_EQ(tl.color, 0x80FFFFFFu);
  // Quad 2: the whole texture at the origin.
  const BatchVertex br2 = VertexAt(d, 10);
  // Vertex 10 is the second quad's bottom-right (6 + 4); the whole 64 × 32 texture at the origin
  // puts it at (64, 32) with u = 1.
  EXPECT_EQ(br2.x, 64.f);
  EXPECT_EQ(br2.y, 32.f);
  EXPECT_EQ(br2.u, 1.f);

  // The last Release destroys the sprite, which journals DestroySprite as the final d3dx entry.
  EXPECT_EQ(sprite->Release(), 0u);
  EXPECT_EQ(Entries("d3dx:").back(), "d3dx:DestroySprite");
  tex->Release();
}

TEST_F(SpriteFont, SpriteRestoresTheDeviceStateUnlessToldNotTo) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  IDirect3DTexture9* tex = Texture(8, 8);
  // A diagonal of 5 tells a kept world matrix apart from the identity the sprite sets, where _11
  // is 1.
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 5.f;
  // Lighting, cull mode, an FVF unlike the sprite's and a scaled world are set first, so the
  // sprite has non-default state to save and restore.
  ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
  ASSERT_EQ(dev->SetFVF(0x112), D3D_OK);
  ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  struct Case {
    DWORD flags;
    DWORD lightingDuring, lightingAfter, fvfAfter;
  };
  // Each row gives Begin flags, lighting expected while begun, then lighting and FVF expected
  // after End: flags 0 switch lighting off and restore it; DONOTMODIFY_RENDERSTATE leaves the
  // caller's state alone; DONOTSAVESTATE applies the sprite's state and leaves it behind,
  // including its XYZ | DIFFUSE | TEX1 FVF.
  const Case cases[] = {
      {0, FALSE, TRUE, 0x112},
      {D3DXSPRITE_DONOTMODIFY_RENDERSTATE, TRUE, TRUE, 0x112},
      {D3DXSPRITE_DONOTSAVESTATE, FALSE, FALSE, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1},
  };
  for (const Case& c : cases) {
    // Set again on every pass so no row depends on what an earlier row left behind.
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
    ASSERT_EQ(dev->SetFVF(0x112), D3D_OK);
    ASSERT_EQ(sprite->Begin(c.flags), D3D_OK);
    DWORD v = 0;
    ASSERT_EQ(dev->GetRenderState(D3DRS_LIGHTING, &v), D3D_OK);
    EXPECT_EQ(v, c.lightingDuring) << "flags " << c.flags;
    // One queued quad gives End something to flush.
    ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    ASSERT_EQ(dev->GetRenderState(D3DRS_LIGHTING, &v), D3D_OK);
    EXPECT_EQ(v, c.lightingAfter) << "flags " << c.flags;
    ASSERT_EQ(dev->GetFVF(&v), D3D_OK);
    EXPECT_EQ(v, c.fvfAfter) << "flags " << c.flags;
  }
  // Screen-space sprites set the transforms while begun; the saved state brings them back.
  ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  // The world transform is set again just above, so this check starts from the scaled matrix
  // whatever the loop left.
  ASSERT_EQ(sprite->Begin(0), D3D_OK);
  D3DMATRIX m{};
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  EXPECT_EQ(m._11, 1.f);
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  EXPECT_EQ(m._11, 5.f);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_OBJECTSPACE), D3D_OK);
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  EXPECT_EQ(m._11, 5.f) << "object space leaves the transforms";
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  tex->Release();
  sprite->Release();
}

TEST_F(SpriteFont, SpriteCallsAreCheckedInOrder) {
  plat::JournalEnable(true);
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  IDirect3DTexture9* tex = Texture(8, 8);
  EXPECT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL) << "before Begin";
  EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
  // This pre-Begin Flush is still journaled, the first of the two Flush entries counted below.
  EXPECT_EQ(sprite->Flush(), D3DERR_INVALIDCALL);
  ASSERT_EQ(sprite->Begin(0), D3D_OK);
  EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL) << "no nesting";
  EXPECT_EQ(sprite->Draw(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0), D3D_OK);
  // This test never calls BeginScene, so the device rejects the flushed draw; the journal records
  // the queued count 1 and the error in hex.
  EXPECT_EQ(sprite->Flush(), D3DERR_INVALIDCALL) << "the device draws only inside a scene";
  EXPECT_EQ(sprite->End(), D3D_OK) << "the failed flush emptied the queue";
  EXPECT_TRUE(d3d::DrawCalls(dev).empty());
  const auto j = Entries("d3dx:Sprite.Flush");
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1], "d3dx:Sprite.Flush 1 -> 0x8876086C");
  // Preset to a non-null value so the check below shows a failed create writes null to the
  // out-pointer.
  ID3DXSprite* none = reinterpret_cast<ID3DXSprite*>(1);
  EXPECT_EQ(D3DXCreateSprite(nullptr, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
  tex->Release();
  sprite->Release();
}

TEST_F(SpriteFont, SpriteTransformAndTextureSorting) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  IDirect3DTexture9* a = Texture(8, 8);
  IDirect3DTexture9* b = Texture(16, 16);
  D3DXMATRIX scale;
  // Scaling x by 2 and y by 3 makes the sprite transform visible in the output vertices.
  D3DXMatrixScaling(&scale, 2, 3, 1);
  ASSERT_EQ(sprite->SetTransform(&scale), D3D_OK);
  D3DXMATRIX back;
  ASSERT_EQ(sprite->GetTransform(&back), D3D_OK);
  EXPECT_EQ(back, scale);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // Unsorted, the texture sequence a, b, a forms three runs and three draws; sorting by texture
  // merges the two a quads, leaving two.
  for (DWORD flags : {DWORD(0), DWORD(D3DXSPRITE_SORT_TEXTURE)}) {
    // Cleared per pass so each pass counts only its own draws.
    d3d::ClearDrawCalls(dev);
    ASSERT_EQ(sprite->Begin(flags), D3D_OK);
    const D3DXVECTOR3 at(10, 10, 0);
    ASSERT_EQ(sprite->Draw(a, nullptr, nullptr, &at, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->Draw(b, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->Draw(a, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    const auto draws = d3d::DrawCalls(dev);
    EXPECT_EQ(draws.size(), flags ? 2u : 3u) << "sorting by texture joins the runs";
    if (!flags) {
      ASSERT_FALSE(draws.empty());
      // Unsorted runs keep submission order, so draw 0 is texture a and vertex 4 its first quad's
      // bottom-right.
      const BatchVertex br = VertexAt(draws[0], 4);
      EXPECT_EQ(br.x, 36.f) << "(10 + 8) * 2";
      EXPECT_EQ(br.y, 54.f) << "(10 + 8) * 3";
    }
  }
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  a->Release();
  b->Release();
  sprite->Release();
}

TEST_F(SpriteFont, QueuedTexturesAreHeldUntilDrawnUnlessAskedNotTo) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  IDirect3DTexture9* tex = Texture(8, 8);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Begin(0), D3D_OK);
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0), D3D_OK);
  // While queued, the sprite holds its own reference, so the count is the caller's one plus one;
  // End drops it after drawing.
  EXPECT_EQ(d3d::RefCount(tex), 2u);
  ASSERT_EQ(sprite->End(), D3D_OK);
  EXPECT_EQ(d3d::RefCount(tex), 1u);
  // With D3DXSPRITE_DO_NOT_ADDREF_TEXTURE the queue holds no reference, so the caller must keep
  // the texture alive until End.
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_DO_NOT_ADDREF_TEXTURE), D3D_OK);
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0), D3D_OK);
  EXPECT_EQ(d3d::RefCount(tex), 1u);
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  tex->Release();
  sprite->Release();
}

// ---------------------------------------------------------------------------------------------
// Device loss
// ---------------------------------------------------------------------------------------------

TEST_F(SpriteFont, SpriteAndFontReleaseTheirDefaultPoolObjectsOnLoss) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  ID3DXFont* font = SystemFont();
  ASSERT_NE(font, nullptr);
  // The font counts too because it draws through a sprite of its own.
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 4u) << "a vertex buffer and a state block each";
  D3DPRESENT_PARAMETERS pp = Windowed();
  // Reset is refused while default-pool objects live, which is why every OnLostDevice must run
  // before Reset.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL) << "the application forgot OnLostDevice";

  plat::JournalEnable(true);
  // From here the journal records the order of loss, release, reset and restore compared at the
  // end.
  d3d::LoseDevice(dev);
  ASSERT_EQ(sprite->OnLostDevice(), D3D_OK);
  // Each OnLostDevice releases its owner's two objects: 4 → 2 → 0.
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 2u);
  ASSERT_EQ(font->OnLostDevice(), D3D_OK);
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 0u);
  EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL) << "nothing to draw with until reset";
  RECT r{0, 0, 100, 20};
  // A lost font draws nothing and returns 0.
  EXPECT_EQ(font->DrawTextW(nullptr, u"lost", -1, &r, 0, 0xFFFFFFFF), 0);
  // Marks the lost device as ready, after which Reset recreates the 640 × 480 windowed back buffer
  // journaled below.
  d3d::MakeDeviceResettable(dev);
  pp = Windowed();
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  // Each OnResetDevice recreates its two objects, back to four.
  ASSERT_EQ(sprite->OnResetDevice(), D3D_OK);
  ASSERT_EQ(font->OnResetDevice(), D3D_OK);
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 4u);

  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // One line of the 10-high system font gives 10.
  EXPECT_EQ(font->DrawTextW(nullptr, u"back", -1, &r, 0, 0xFFFFFFFF), 10);
  ASSERT_EQ(sprite->Begin(0), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);

  std::vector<std::string> order;
  // Keeps only loss and reset entries; rfind(prefix, 0) == 0 matches a prefix at position 0.
  for (const std::string& e : plat::JournalEntries())
    if (e.rfind("d3dx:Sprite.On", 0) == 0 || e.rfind("d3dx:Font.On", 0) == 0 || e.rfind("d3d:Reset", 0) == 0 ||
        e == "d3d:DeviceLost")
      order.push_back(e);
  const std::vector<std::string> expected = {"d3d:DeviceLost",          "d3dx:Sprite.OnLostDevice",
                                             "d3dx:Font.OnLostDevice",  "d3d:Reset 640x480 windowed",
                                             "d3dx:Sprite.OnResetDevice", "d3dx:Font.OnResetDevice"};
  EXPECT_EQ(order, expected);
  font->Release();
  sprite->Release();
}

TEST_F(SpriteFont, ForcedFailuresOfCreationAndReset) {
  // ForceResult makes the named call return the given code; the out-pointers are preset to
  // non-null to show a failed create writes null.
  d3d::ForceResult("D3DXCreateSprite", E_OUTOFMEMORY);
  ID3DXSprite* sprite = reinterpret_cast<ID3DXSprite*>(1);
  EXPECT_EQ(D3DXCreateSprite(dev, &sprite), E_OUTOFMEMORY);
  EXPECT_EQ(sprite, nullptr);
  d3d::ForceResult("D3DXCreateFont", D3DERR_OUTOFVIDEOMEMORY);
  ID3DXFont* font = reinterpret_cast<ID3DXFont*>(1);
  EXPECT_EQ(D3DXCreateFontW(dev, 10, 0, 0, 1, 0, 0, 0, 0, 0, u"System", &font), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 0u) << "nothing left behind";

  // A sprite that cannot be made again stays lost.
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  ASSERT_EQ(sprite->OnLostDevice(), D3D_OK);
  // The forced code applies to this one call: the retry below succeeds.
  d3d::ForceResult("Sprite.OnResetDevice", E_OUTOFMEMORY);
  EXPECT_EQ(sprite->OnResetDevice(), E_OUTOFMEMORY);
  // Until a reset succeeds the sprite has nothing to draw with, so Begin is refused.
  EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL);
  ASSERT_EQ(sprite->OnResetDevice(), D3D_OK);
  EXPECT_EQ(sprite->Begin(0), D3D_OK);
  EXPECT_EQ(sprite->End(), D3D_OK);
  // Without video memory for its buffer the sprite is not made at all.
  d3d::Profile tiny;
  // The profile is set before small is created, giving that device only 1024 bytes of texture
  // memory, too little for the sprite's vertex buffer.
  tiny.textureMemory = 1024;
  d3d::SetProfile(tiny);
  IDirect3DDevice9* small = nullptr;
  D3DPRESENT_PARAMETERS pp = Windowed();
  ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &small), D3D_OK);
  ID3DXSprite* none = nullptr;
  EXPECT_EQ(D3DXCreateSprite(small, &none), D3DERR_OUTOFVIDEOMEMORY);
  // A failed create leaves no half-made resource on the device.
  EXPECT_TRUE(d3d::LiveResources(small).empty());
  EXPECT_EQ(small->Release(), 0u);
  sprite->Release();
}

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------

TEST_F(SpriteFont, FontDescriptionAndJournal) {
  plat::JournalEnable(true);
  ID3DXFont* font = SystemFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(d3dx::LiveFonts(), 1u);
  EXPECT_EQ(d3dx::LiveSprites(), 0u) << "the font's own sprite is not the application's";
  D3DXFONT_DESCW w{};
  ASSERT_EQ(font->GetDescW(&w), D3D_OK);
  EXPECT_EQ(w.Height, 10);
  EXPECT_EQ(w.Weight, UINT(FW_BOLD));
  EXPECT_EQ(std::u16string(w.FaceName), u"System");
  D3DXFONT_DESCA a{};
  // GetDescA gives the same face name as a narrow string.
  ASSERT_EQ(font->GetDescA(&a), D3D_OK);
  EXPECT_STREQ(a.FaceName, "System");
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  RECT r{384, 0, 640, 15};
  // Two lines of the 10-high font return 20; the journal records the rect, format flags in hex,
  // colour and text with the newline escaped.
  EXPECT_EQ(font->DrawTextW(nullptr, u"60.00 fps\n(vsync off)", -1, &r, DT_NOCLIP, 0xFFFF00FF), 20);
  ASSERT_EQ(font->PreloadTextW(u"0123456789", -1), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(font->Release(), 0u);
  const std::vector<std::string> expected = {
      "d3dx:CreateFont 10 0 700 System",
      "d3dx:Font.DrawText 384 0 640 15 0x100 0xFFFF00FF 60.00 fps\\n(vsync off)",
      "d3dx:Font.PreloadText 0123456789", "d3dx:DestroyFont"};
  EXPECT_EQ(Entries("d3dx:"), expected);
  // A null out-pointer is refused and nothing is created, so TearDown's font count stays 0.
  EXPECT_EQ(D3DXCreateFontW(dev, 10, 0, 0, 1, 0, 0, 0, 0, 0, u"x", nullptr), D3DERR_INVALIDCALL);
}

TEST_F(SpriteFont, TextLayoutFollowsTheFormat) {
  ID3DXFont* font = GridFont();  // 16 high, 8 wide
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  struct Line {
    LONG x, y, width;
    std::string text;
  };
  struct Case {
    const char* name;
    std::u16string text;
    INT count;
    DWORD format;
    INT result;
    std::vector<Line> lines;
  };
  // Each case draws into {10, 20, 200, 40}: 190 wide, which holds 23 whole cells of 8, and 20
  // high. Worked: centred x = 10 + (190 − 40) / 2 = 85; right x = 200 − 40 = 160; vertical centre
  // y = 20 + (20 − 16) / 2 = 22, and the return is that offset plus the line, 2 + 16 = 18; bottom
  // gives y = 40 − 16 = 24 and 4 + 16 = 20. DT_BOTTOM without DT_SINGLELINE is ignored.
  const Case cases[] = {
      {"top left", u"Hello", -1, DT_LEFT | DT_TOP, 16, {{10, 20, 40, "Hello"}}},
      {"centred", u"Hello", -1, DT_CENTER, 16, {{85, 20, 40, "Hello"}}},
      {"right", u"Hello", -1, DT_RIGHT, 16, {{160, 20, 40, "Hello"}}},
      {"vertically centred", u"Hello", -1, DT_SINGLELINE | DT_VCENTER, 18, {{10, 22, 40, "Hello"}}},
      {"bottom", u"Hello", -1, DT_SINGLELINE | DT_BOTTOM, 20, {{10, 24, 40, "Hello"}}},
      {"bottom needs single line", u"Hello", -1, DT_BOTTOM, 16, {{10, 20, 40, "Hello"}}},
      {"two lines", u"a\nbc", -1, 0, 32, {{10, 20, 8, "a"}, {10, 36, 16, "bc"}}},
      {"CR LF", u"a\r\nb", -1, 0, 32, {{10, 20, 8, "a"}, {10, 36, 8, "b"}}},
      {"single line joins", u"a\nb", -1, DT_SINGLELINE, 16, {{10, 20, 16, "ab"}}},
      {"word break at 23 cells", u"one two three four five six", -1, DT_WORDBREAK, 32,
       {{10, 20, 184, "one two three four five"}, {10, 36, 24, "six"}}},
      {"a long word keeps its line", u"abcdefghijklmnopqrstuvwxy", -1, DT_WORDBREAK, 16,
       {{10, 20, 200, "abcdefghijklmnopqrstuvwxy"}}},
      {"tabs expanded", u"a\tb", -1, DT_EXPANDTABS, 16, {{10, 20, 72, "a\tb"}}},
      {"tab as a character", u"a\tb", -1, 0, 16, {{10, 20, 24, "a\tb"}}},
      {"count", u"Hello", 3, 0, 16, {{10, 20, 24, "Hel"}}},
      {"surrogate pair is one character", u"\U0001F600!", -1, 0, 16, {{10, 20, 16, "\U0001F600!"}}},
  };
  // Word break fills the 23 cells with one two three four five (23 characters, 184 pixels) and
  // moves six down; a 25-character word is not split though its 200 pixels overrun 190. The
  // expanded tab advances b to pixel 64, so a\tb spans 72; unexpanded, the tab is one cell, 24. A
  // surrogate pair takes one cell.
  for (const Case& c : cases) {
    // Layout records accumulate, so each case clears them to leave exactly one.
    d3dx::ClearTextDraws();
    RECT r{10, 20, 200, 40};
    EXPECT_EQ(font->DrawTextW(nullptr, c.text.c_str(), c.count, &r, c.format, 0xFFFFFFFF), c.result) << c.name;
    const auto draws = d3dx::TextDraws();
    ASSERT_EQ(draws.size(), 1u) << c.name;
    ASSERT_EQ(draws[0].lines.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(draws[0].lines[i].x, c.lines[i].x) << c.name << " line " << i;
      EXPECT_EQ(draws[0].lines[i].y, c.lines[i].y) << c.name << " line " << i;
      EXPECT_EQ(draws[0].lines[i].width, c.lines[i].width) << c.name << " line " << i;
      EXPECT_EQ(draws[0].lines[i].text, c.lines[i].text) << c.name << " line " << i;
    }
    EXPECT_EQ(draws[0].result, c.result);
  }
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  font->Release();
}

TEST_F(SpriteFont, MeasuringWritesTheExtentAndDrawsNothing) {
  ID3DXFont* font = GridFont();
  // DT_CALCRECT grows right and bottom from the rect's left and top: the widest line cde is 3 × 8
  // = 24, so right = 5 + 24 = 29, and two lines give bottom = 5 + 32 = 37.
  RECT r{5, 5, 5, 5};
  EXPECT_EQ(font->DrawTextW(nullptr, u"ab\ncde", -1, &r, DT_CALCRECT, 0), 32) << "no scene needed to measure";
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 29);
  EXPECT_EQ(r.bottom, 37);
  RECT utf8{0, 0, 0, 0};
  // The narrow entry point reads UTF-8: the seven bytes hold two two-byte sequences, so they count
  // as five characters, 5 × 8 = 40.
  EXPECT_EQ(font->DrawTextA(nullptr, "Gr\xC3\xBC\xC3\x9F" "e", -1, &utf8, DT_CALCRECT | DT_SINGLELINE, 0), 16);
  EXPECT_EQ(utf8.right, 40) << "five characters";
  // Measuring makes a layout record but no device draw.
  EXPECT_TRUE(d3d::DrawCalls(dev).empty());
  const auto draws = d3dx::TextDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].measureOnly);
  // The narrow call's record keeps the original UTF-8 bytes.
  EXPECT_EQ(draws[1].text, "Gr\xC3\xBC\xC3\x9F" "e");
  RECT none{0, 0, 100, 100};
  EXPECT_EQ(font->DrawTextW(nullptr, u"", -1, &none, 0, 0), 0) << "no text, nothing drawn";
  EXPECT_EQ(font->DrawTextW(nullptr, nullptr, -1, &none, 0, 0), 0);
  font->Release();
}

TEST_F(SpriteFont, FontDrawsOneQuadPerVisibleCharacter) {
  ID3DXFont* font = GridFont();
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  RECT r{100, 200, 300, 300};
  // One line of the 16-high font returns 16.
  ASSERT_EQ(font->DrawTextW(nullptr, u"ab c", -1, &r, 0, 0xFF00FF00), 16);
  const auto draws = d3d::DrawCalls(dev);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].internal);
  EXPECT_EQ(draws[0].primitiveCount, 6u) << "a, b and c; the space has no quad";
  const BatchVertex c = VertexAt(draws[0], 12);  // top-left of the third quad
  // Cells run from x = 100: a at 100, b at 108, the space at 116 and c at 124; the space takes a
  // cell but no quad, so c's quad is third and starts at vertex 2 × 6 = 12.
  EXPECT_EQ(c.x, 124.f);
  EXPECT_EQ(c.y, 200.f);
  EXPECT_EQ(c.color, 0xFF00FF00u);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(font->DrawTextW(nullptr, u"out of scene", -1, &r, 0, 0), 0) << "the device refuses the draw";
  font->Release();
}

TEST_F(SpriteFont, FontDrawsThroughTheCallersSprite) {
  ID3DXFont* font = GridFont();
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
  RECT r{0, 0, 100, 20};
  // DrawText returns 0, but the attempt still makes a layout record, the first of the three
  // counted below.
  EXPECT_EQ(font->DrawTextW(sprite, u"ab", -1, &r, 0, 0), 0) << "the sprite is not begun";
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // Sorting by texture lets End merge the quads of both strings into one draw: 2 strings × 2 quads
  // × 2 triangles = 8.
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
  EXPECT_EQ(font->DrawTextW(sprite, u"ab", -1, &r, 0, 0), 16);
  EXPECT_EQ(font->DrawTextW(sprite, u"cd", -1, &r, 0, 0), 16);
  EXPECT_TRUE(d3d::DrawCalls(dev).empty()) << "queued in the caller's sprite";
  ASSERT_EQ(sprite->End(), D3D_OK);
  const auto draws = d3d::DrawCalls(dev);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitiveCount, 8u);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const auto texts = d3dx::TextDraws();
  ASSERT_EQ(texts.size(), 3u);
  // texts[1] is the first successful draw, ab.
  EXPECT_TRUE(texts[1].throughSprite);
  sprite->Release();
  font->Release();
}

TEST_F(SpriteFont, ForcedDrawTextReturnsZero) {
  plat::JournalEnable(true);
  ID3DXFont* font = GridFont();
  // Even a measure-only call then returns 0; the journal records the rect, format in hex, colour,
  // text and the forced result.
  d3d::ForceResult("Font.DrawText", E_FAIL);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(font->DrawTextW(nullptr, u"x", -1, &r, DT_CALCRECT, 0), 0);
  EXPECT_EQ(Entries("d3dx:Font.DrawText"),
            std::vector<std::string>{"d3dx:Font.DrawText 0 0 10 10 0x400 0x00000000 x -> 0x80004005"});
  font->Release();
}

}  // namespace
