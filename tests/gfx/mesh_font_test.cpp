// Text meshes of the D3DX stand-in, letter scenes and the mesh font on the headless device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/letter_scene.h"
#include "support/render_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Each vertex's position and normal sit in vertex order, and each face has three indices, widened
// to DWORD whatever width the index buffer uses.
struct TextMesh {
  std::vector<D3DXVECTOR3> positions, normals;
  std::vector<DWORD> indices;
};

// Reads the vertices as the D3DFVF_XYZ | D3DFVF_NORMAL layout gives them: 24 bytes each, a 12-byte
// position followed by a 12-byte normal. It then unlocks and reads the index buffer with its own
// lock.
TextMesh Read(ID3DXMesh* m) {
  TextMesh t;
  void* p = nullptr;
  m->LockVertexBuffer(D3DLOCK_READONLY, &p);
  for (DWORD v = 0; v < m->GetNumVertices(); ++v) {
    D3DXVECTOR3 a, b;
    std::memcpy(&a, static_cast<BYTE*>(p) + 24 * v, 12);
    std::memcpy(&b, static_cast<BYTE*>(p) + 24 * v + 12, 12);
    t.positions.push_back(a);
    t.normals.push_back(b);
  }
  m->UnlockVertexBuffer();
  m->LockIndexBuffer(D3DLOCK_READONLY, &p);
  // The D3DXMESH_32BIT option decides whether the buffer holds DWORD or WORD indices. There are
  // three indices for each face.
  for (DWORD i = 0; i < 3 * m->GetNumFaces(); ++i)
    t.indices.push_back(m->GetOptions() & D3DXMESH_32BIT ? static_cast<DWORD*>(p)[i] : static_cast<WORD*>(p)[i]);
  m->UnlockIndexBuffer();
  return t;
}

// Whether a point of the xy plane lies inside a front face (z 0) of the mesh.
bool FrontCovers(const TextMesh& t, float x, float y) {
  // Only faces lying on z = 0 whose first vertex has a -z normal count as front faces. The point
  // is inside a face when the three edge cross products share a sign, so either winding is
  // accepted, and a zero counts as inside. Example: triangle (0,0) (1,0) (0,1) and point (0.25,
  // 0.25) give 0.25, 0.5 and 0.25, so the point is covered.
  for (size_t f = 0; f < t.indices.size(); f += 3) {
    const D3DXVECTOR3 &a = t.positions[t.indices[f]], &b = t.positions[t.indices[f + 1]], &c = t.positions[t.indices[f + 2]];
    if (a.z != 0.f || b.z != 0.f || c.z != 0.f || t.normals[t.indices[f]].z != -1.f) continue;
    auto side = [&](const D3DXVECTOR3& p, const D3DXVECTOR3& q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
    const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
  }
  return false;
}

class MeshFont : public rqtest::SceneDrawTest {
 protected:
  void TearDown() override {
    // Clearing here stops the E_OUTOFMEMORY forced in one test from failing the text calls of
    // later tests.
    plat::d3d::ClearForcedResults();
    SceneDrawTest::TearDown();
  }
  // Builds the text of a draw as Draws() reports it, so expected draws can name a mesh by its face
  // count.
  static std::string Faces(const CScene& s, int mesh) { return "faces=" + std::to_string(s.meshes[mesh]->main->GetNumFaces()); }
};

// ---- text meshes ------------------------------------------------------------------------------------

TEST_F(MeshFont, TextMeshesHaveFrontBackAndSidesOfTheLetters) {
  // The extrusion is the depth of the letters: their z runs from 0 to this value.
  const float extrusion = 0.25f;
  struct Case {
    const char* text;
    bool hole;  // a point in the middle of the letter's box is not filled
  };
  // "O" leaves its middle empty. "8" is filled at its middle, where its strokes cross. "AB" gets
  // no coverage check, as its middle may fall between the two letters.
  for (const Case& c : {Case{"I", false}, Case{"O", true}, Case{"8", false}, Case{"AB", false}}) {
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    // There is one metrics entry for each character, so no text here is longer than two
    // characters.
    GLYPHMETRICSFLOAT metrics[2] = {};
    ASSERT_EQ(D3DXCreateTextA(dev_, nullptr, c.text, 0.001f, extrusion, &mesh, &adjacency, metrics), D3D_OK) << c.text;
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    ASSERT_NE(adjacency, nullptr);
    // Adjacency holds three DWORDs per face, which is 12 bytes.
    EXPECT_EQ(adjacency->GetBufferSize(), 12 * mesh->GetNumFaces());
    const TextMesh t = Read(mesh);
    D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (size_t v = 0; v < t.positions.size(); ++v) {
      D3DXVec3Minimize(&lo, &lo, &t.positions[v]);
      D3DXVec3Maximize(&hi, &hi, &t.positions[v]);
      EXPECT_NEAR(D3DXVec3Length(&t.normals[v]), 1.f, 1e-5f) << c.text;
    }
    float advance = 0.f;
    // The letters must fit in x between 0 and the summed cell advances of the text.
    for (size_t i = 0; i < std::strlen(c.text); ++i) advance += metrics[i].gmfCellIncX;
    EXPECT_GT(metrics[0].gmfBlackBoxY, 0.5f) << "capitals stand about three quarters of an em high";
    EXPECT_GE(lo.x, 0.f) << c.text;
    EXPECT_LE(hi.x, advance) << c.text;
    EXPECT_NEAR(lo.y, 0.f, 0.02f) << c.text << ": on the base line";
    EXPECT_NEAR(hi.y, metrics[0].gmfBlackBoxY, 0.02f) << c.text;
    EXPECT_EQ(lo.z, 0.f);
    EXPECT_EQ(hi.z, extrusion);
    // Every face is turned (by the clockwise rule) towards its normal: front faces to -z.
    int front = 0, back = 0;
    // A face passes when the cross product of its two edges does not point against its normal.
    // Every front face must be matched by a back face, so the two counts are equal.
    for (size_t f = 0; f < t.indices.size(); f += 3) {
      const D3DXVECTOR3 &a = t.positions[t.indices[f]], &b = t.positions[t.indices[f + 1]], &d = t.positions[t.indices[f + 2]];
      D3DXVECTOR3 e1 = b - a, e2 = d - a, x;
      D3DXVec3Cross(&x, &e1, &e2);
      EXPECT_GE(D3DXVec3Dot(&x, &t.normals[t.indices[f]]), 0.f) << c.text << " face " << f / 3;
      front += t.normals[t.indices[f]].z == -1.f;
      back += t.normals[t.indices[f]].z == 1.f;
    }
    EXPECT_GT(front, 0);
    EXPECT_EQ(front, back);
    const float mx = (lo.x + hi.x) / 2, my = (lo.y + hi.y) / 2;
    if (std::strcmp(c.text, "AB")) {
      EXPECT_EQ(FrontCovers(t, mx, my), !c.hole) << c.text;
    }
    adjacency->Release();
    mesh->Release();
  }
}

TEST_F(MeshFont, TextMeshesRefuseWhatTheyCannotDraw) {
  // The output starts as a non-null pointer, so the check below proves that a failed call writes
  // nullptr.
  ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(this);
  // Text made only of blanks has nothing to draw and is refused.
  EXPECT_EQ(D3DXCreateTextA(dev_, nullptr, "   ", 0.f, 0.1f, &mesh, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(D3DXCreateTextA(nullptr, nullptr, "A", 0.f, 0.1f, &mesh, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextW(dev_, nullptr, nullptr, 0.f, 0.1f, &mesh, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextA(dev_, nullptr, "A", 0.f, 0.1f, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  // The forced result makes the next create fail with that code.
  plat::d3d::ForceResult("D3DXCreateText", E_OUTOFMEMORY);
  EXPECT_EQ(D3DXCreateTextW(dev_, nullptr, u"A", 0.f, 0.1f, &mesh, nullptr, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(mesh, nullptr);
  Mark();
  ASSERT_EQ(D3DXCreateTextW(dev_, nullptr, u"A B", 0.f, 0.1f, &mesh, nullptr, nullptr), D3D_OK);
  // The journal holds exactly one create entry, and it ends with the face count of the mesh that
  // was returned.
  EXPECT_EQ(Journal("d3dx:CreateText"), (Strings{"d3dx:CreateText 3 faces=" + std::to_string(mesh->GetNumFaces())}));
  mesh->Release();
}

// ---- letter scenes ----------------------------------------------------------------------------------

TEST_F(MeshFont, LetterScenesAreSortedLeftToRightAndNormalised) {
  // Written to the file as C, A, B; standing A, B, C from the left, two em apart.
  const std::string bytes = lettertest::LetterSceneBmf(dev_, "ABC", 0.3f, 2.f, {2, 0, 1});
  CScene letters;
  letters.Create(lettertest::ParseScene(bytes, "fonts\\abecadlo_1.bmf"), 0);
  ASSERT_EQ(letters.MeshCount(), 3);
  float largest = 0.f;
  for (int i = 0; i < 3; ++i) {
    CSceneMesh* m = letters.meshes[i];
    EXPECT_STREQ(m->name.c_str(), std::string(1, "ABC"[i]).c_str());
    const TextMesh t = Read(m->main);
    D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const D3DXVECTOR3& p : t.positions) {
      EXPECT_EQ(p.z, 0.f);
      D3DXVec3Minimize(&lo, &lo, &p);
      D3DXVec3Maximize(&hi, &hi, &p);
    }
    // Every mesh in a letter scene is shifted so that it is centred on x = 0, and flattened to z =
    // 0.
    EXPECT_NEAR(lo.x, -hi.x, 1e-5f) << "centred on x = 0";
    EXPECT_EQ(m->bounding.vBBoxMin, lo);
    EXPECT_EQ(m->bounding.vBBoxMax, hi);
    EXPECT_GT(m->bounding.fObjectRadius, 0.f);
    largest = std::max({largest, hi.x - lo.x, hi.y - lo.y});
  }
  // Scaling is shared by the whole alphabet: its largest width or height becomes 1, not the
  // largest of each letter.
  EXPECT_NEAR(largest, 1.f, 1e-5f) << "the largest dimension of the alphabet";

  // Only names holding "abecadlo" in that case are letter scenes.
  CScene other;
  // A capital A makes this a plain scene: the meshes keep file order, so C comes first, and they
  // keep their depth.
  other.Create(lettertest::ParseScene(bytes, "Abecadlo.bmf"), 0);
  EXPECT_STREQ(other.meshes[0]->name.c_str(), "C");
  EXPECT_GT(other.meshes[0]->bounding.vBBoxMax.z, 0.f);
}

// ---- the font ---------------------------------------------------------------------------------------

TEST_F(MeshFont, TheGlyphMapFollowsTheAlphabetAndFillsTheOtherCase) {
  CScene letters;
  letters.Create(lettertest::ParseScene(lettertest::LetterSceneBmf(dev_, "WIL?x"), "abecadlo.bmf"), 0);
  CMeshFont font;
  // Alphabet bytes: '?' first, then "AbC", a byte above 0x7F, and 'b' again.
  const char alphabet[] = {'?', 'A', 'b', 'C', char(0xE9), 'b', 0};
  // Init returns 0 on success. A character's position in the alphabet is its glyph number, so the
  // later 'b' (5) replaces the earlier one (2). Each letter's other case takes the same glyph, and
  // any character not listed maps to glyph 0.
  ASSERT_EQ(font.Init(&letters, 0.5f, 0.1f, alphabet), 0);
  struct Case {
    unsigned char c;
    int glyph;
  };
  const Case cases[] = {{'?', 0}, {'A', 1}, {'a', 1}, {'b', 5}, {'B', 5}, {'C', 3}, {'c', 3},
                        {0xE9, 4}, {'Z', 0}, {'z', 0}, {0xFF, 0}, {'!', 0}};
  for (const Case& c : cases) EXPECT_EQ(font.glyph[c.c], c.glyph) << int(c.c);
  EXPECT_EQ(font.monospace, 1);
  EXPECT_EQ(font.space_width, 0.5f);
  EXPECT_EQ(font.spacing, 0.1f);
  // The letters stand W, I, L, ?, x. Mesh 0 (W, the widest) is glyph 0 and does not count; the
  // widest of the meshes the map names (1, 3, 4) does.
  float widest = 0.f;
  // Mesh 2 lost its glyph to the later 'b', and glyph 5 has no mesh among the five letters, so
  // only meshes 1, 3 and 4 count towards the widest.
  for (int m : {1, 3, 4}) widest = std::max(widest, letters.meshes[m]->bounding.vBBoxSize.x);
  EXPECT_FLOAT_EQ(font.widest, widest);
  EXPECT_LT(font.widest, letters.meshes[0]->bounding.vBBoxSize.x) << "W is widest, but it is glyph 0";
}

TEST_F(MeshFont, WidthAndLayoutOfMonospacedText) {
  CMeshFont font;
  CScene letters;
  letters.Create(lettertest::ParseScene(lettertest::LetterSceneBmf(dev_, "ABC"), "abecadlo.bmf"), 0);
  // Letters are monospaced at widest = 1. At scale 2 each cell is 2 wide and each gap is 0.1 * 2 =
  // 0.2, so "ABC" is 3 * 2 + 2 * 0.2 = 6.4 wide.
  font.Init(&letters, 0.f, 0.1f, "ABC");
  font.widest = 1.f;
  EXPECT_FLOAT_EQ(font.GetTextWidth(2.f, "ABC"), 6.4f);
  EXPECT_EQ(font.GetTextWidth(2.f, ""), 0.f);
  EXPECT_TRUE(font.Layout(rqtest::Translation(0, 0, 0), 2.f, 1, "").empty());
  struct Case {
    const char* text;
    int alignment;
    float worldX;
    std::vector<float> xs;
  };
  // Centres are 2.2 apart. Centred text starts at -3.2, so the first centre is -2.2. Ending at 10
  // starts the text at 3.6, so the first centre is 4.6. Starting at 10 puts the first centre at
  // 11.
  const Case cases[] = {
      {"ABC", 1, 0.f, {-2.2f, 0.f, 2.2f}},         // centred
      {"ABC", 3, 0.f, {-2.2f, 0.f, 2.2f}},         // centring wins
      {"ABC", 2, 10.f, {4.6f, 6.8f, 9.f}},         // ending at the position
      {"ABC", 0, 10.f, {11.f, 13.2f, 15.4f}},      // starting there
      {"A C", 0, 0.f, {1.f, 5.4f}},                // a blank takes a full cell
  };
  for (const Case& c : cases) {
    const auto letters2 = font.Layout(rqtest::Translation(c.worldX, 3, 4), 2.f, c.alignment, c.text);
    ASSERT_EQ(letters2.size(), c.xs.size()) << c.text << c.alignment;
    for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_NEAR(letters2[i].x, c.xs[i], 1e-5f) << c.text << c.alignment;
  }
  // Scale 1 and alignment 0 keep the mesh choice apart from placement: C is mesh 2, A is mesh 0,
  // and x falls back to mesh 0.
  const auto abc = font.Layout(rqtest::Translation(0, 0, 0), 1.f, 0, "CAx");
  ASSERT_EQ(abc.size(), 3u);
  EXPECT_EQ(abc[0].mesh, 2);
  EXPECT_EQ(abc[1].mesh, 0);
  EXPECT_EQ(abc[2].mesh, 0) << "a character outside the alphabet draws the first letter";
}

TEST_F(MeshFont, ScriptTextIsTextNeverAFormat) {
  struct Case {
    std::string in, out;
  };
  // "%%" becomes "%", and any other '%' sequence is copied as it stands. Input longer than the
  // buffer is cut to 4095 characters plus the terminator.
  const Case cases[] = {{"100%%", "100%"}, {"%s%n%d", "%s%n%d"}, {"%%%", "%%"}, {"", ""},
                        {std::string(5000, 'a'), std::string(4095, 'a')}};
  char out[4096];
  for (const Case& c : cases) {
    CMeshFont::Unescape(c.in.c_str(), out);
    EXPECT_EQ(std::string(out), c.out) << c.in.substr(0, 10);
  }
}

TEST_F(MeshFont, ATextEntryDrawsItsLettersAndLeavesTheEntryMatrixAlone) {
  CScene letters;
  letters.Create(lettertest::ParseScene(lettertest::LetterSceneBmf(dev_, "ABD"), "abecadlo.bmf"), 0);
  CMeshFont font;
  font.Init(&letters, 0.f, 0.1f, "ABD");
  CMeshFont* slot = &font;
  CMeshFont* none = nullptr;
  G_CRenderLayer layer;
  D3DXMATRIX world = rqtest::Translation(3, 4, 5);
  float scale = 2.f;
  auto text = [&](const char* t, CMeshFont** s, int align, D3DXMATRIX* w, float* k) {
    RQ_AddWrite(&layer, t, s, align, w, k, nullptr);
  };
  // After unescaping this is "BAD %": the blank draws nothing and '%' draws mesh 0. The entry with
  // no font adds no draws.
  text("BAD %%", &slot, 0, &world, &scale);
  text("none", &none, 0, nullptr, nullptr);
  // With no matrix and no scale, this entry draws at the origin with scale 1.
  text("DzA", &slot, 1, nullptr, nullptr);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  Mark();
  layer.Render(0, 0, 1);
  EXPECT_EQ(Draws(), (Strings{Faces(letters, 1), Faces(letters, 0), Faces(letters, 2), Faces(letters, 0),
                              Faces(letters, 2), Faces(letters, 0), Faces(letters, 0)}))
      << "'%' and 'z' draw the first letter";
  // Layout reads the entry's matrix into the device transform; the caller's matrix is not changed.
  EXPECT_EQ(world._41, 3.f);
  // The last letter of the centred text at the origin, scale 1: "DzA" is 3w + 0.2 wide.
  D3DXMATRIX last;
  dev_->GetTransform(D3DTS_WORLD, &last);
  const float w = font.widest;
  // The text is 3w + 0.2 wide and starts at half that to the left of the origin. The third centre
  // is two cells plus half a letter further on: 2 * (w + 0.1) + w / 2.
  EXPECT_NEAR(last._41, -(3 * w + 0.2f) / 2 + 2.5f * w + 0.2f, 1e-5f);
  EXPECT_EQ(last._42, 0.f);

  // A letter without geometry keeps its cell and draws nothing.
  ID3DXMesh* keep = letters.meshes[1]->main;
  // Without its geometry, B keeps its cell in the layout, but no draw is made for it.
  letters.meshes[1]->main = nullptr;
  Mark();
  layer.Render(0, 0, 0);
  dev_->EndScene();
  // The mesh is put back so the scene still holds it when the scene is destroyed.
  letters.meshes[1]->main = keep;
  // Six draws is the seven above minus the single B.
  EXPECT_EQ(Draws().size(), 6u) << "B was drawn once";
}

}  // namespace
