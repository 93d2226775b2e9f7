#include "example_scenes.h"

#include <cmath>
#include <cstdint>

#include "bmf_write.h"
#include "platform/d3d9/d3d9_types.h"

namespace example_scenes {
namespace {

using bmf_tool::BmfWriter;

constexpr uint32_t kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

bmf_material_block_s Material(uint32_t id, float r, float g, float b) {
  bmf_material_block_s m{};
  m.id = id;
  m.material.diffuse = {r, g, b, 1.f};
  m.material.ambient = {r * 0.15f, g * 0.15f, b * 0.15f, 1.f};
  m.material.specular = {0.f, 0.f, 0.f, 1.f};
  m.material.power = 1.f;
  return m;
}

void BoxObject(BmfWriter& w, uint32_t id, const std::string& name, uint32_t material, const float lo[3],
               const float hi[3]) {
  std::vector<float> v;
  std::vector<uint32_t> idx;
  BmfWriter::BoxMesh(lo, hi, &v, &idx);
  bmf_object_block_s o{};
  o.id = id;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(kLitFvf, 32, v, idx, std::vector<uint32_t>(12, 0));
  w.Object(o, name, {material});
}

// Block letters on a grid of 3 x 5 cells, top row first; '#' is a filled cell.
struct Glyph {
  char c;
  const char* rows[5];
};
const Glyph kGlyphs[] = {
    {'A', {"###", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {"###", "#..", "#..", "#..", "###"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {"###", "#..", "#.#", "#.#", "###"}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", "###"}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {"###", "#.#", "#.#", "#.#", "###"}}, {'P', {"###", "#.#", "###", "#..", "#.."}},
    {'Q', {"###", "#.#", "#.#", "###", "..#"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {"###", "#..", "###", "..#", "###"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}}, {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", "###", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", "..#", "..#"}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'!', {".#.", ".#.", ".#.", "...", ".#."}}, {'?', {"###", "..#", ".#.", "...", ".#."}},
    {'.', {"...", "...", "...", "...", ".#."}}, {':', {"...", ".#.", "...", ".#.", "..."}},
    {'-', {"...", "...", "###", "...", "..."}},
};

// One letter: each horizontal run of filled cells a flat quad at z = 0, its front towards -z and its
// back towards +z, so that it shows from either side. Cells are 0.2 wide; the letter stands on y = 0
// with its left edge at `left`.
void LetterMesh(const Glyph& g, float left, std::vector<float>* v, std::vector<uint32_t>* idx) {
  constexpr float kCell = 0.2f;
  for (int row = 0; row < 5; ++row) {
    const char* r = g.rows[row];
    for (int col = 0; col < 3;) {
      if (r[col] != '#') {
        ++col;
        continue;
      }
      int end = col;
      while (end < 3 && r[end] == '#') ++end;
      const float x0 = left + float(col) * kCell, x1 = left + float(end) * kCell;
      const float y1 = float(5 - row) * kCell, y0 = y1 - kCell;
      for (const float nz : {-1.f, 1.f}) {
        const uint32_t base = uint32_t(v->size() / 8);
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (const auto& c : corners)
          v->insert(v->end(), {c[0], c[1], 0.f, 0.f, 0.f, nz, (c[0] - left) / (3 * kCell), 1.f - c[1] / (5 * kCell)});
        // Clockwise as seen from the side the normal points to.
        if (nz < 0)
          idx->insert(idx->end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        else
          idx->insert(idx->end(), {base, base + 2, base + 1, base, base + 3, base + 2});
      }
      col = end;
    }
  }
}

}  // namespace

const char kDemoAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!?.:-";

std::string DemoScene() {
  BmfWriter w(0.5f);
  bmf_material_block_s m{};
  m.id = 100;
  m.material.diffuse = {0.9f, 0.4f, 0.1f, 1.f};
  m.material.ambient = {0.2f, 0.1f, 0.05f, 1.f};
  m.material.specular = {1.f, 0.85f, 0.7f, 1.f};
  m.material.power = 10.f;
  w.Material(m, {{"_NamE_", "copper"}, {"_DiifF_mAp_", "demo_copper.bmp"}});

  // A cube of 24 vertices (position, normal, texture coordinates), two faces per side.
  std::vector<float> v;
  std::vector<uint32_t> idx;
  const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
  BmfWriter::BoxMesh(lo, hi, &v, &idx);
  bmf_object_block_s cube{};
  cube.id = 1;
  cube.note_link = 1;
  cube.scale = {1, 1, 1};
  cube.main = w.Mesh(kLitFvf, 32, v, idx, std::vector<uint32_t>(12, 0));
  // One turn about y in 4 s: quaternion keys every 0.5 s.
  std::vector<float> rot;
  for (int k = 0; k <= 8; ++k) {
    const float a = float(k) * 3.14159265f / 8.f;  // half the angle
    rot.insert(rot.end(), {0.f, std::sin(a), 0.f, std::cos(a)});
  }
  cube.rot_keys = w.nextId++;
  w.Raw(cube.rot_keys, "cube_rot", BmfWriter::Floats(rot));
  w.Object(cube, "Cube_main", {100});
  // The cube's note track: a text and a number per note, as an artist marks moments of the turn.
  w.Notes(1, {{0.f, "turn start"}, {2.f, "half turn"}, {4.f, "turn end"}});

  w.Light(BmfWriter::PointLamp(2, 1, {3, 4, -4}, 0.2f, 50), "Lamp");
  w.Camera(BmfWriter::AimedCamera(3, 1, {0, 2.5f, -6}, 60, 0.5f, 100), "Camera");
  w.End();
  return w.Str();
}

std::string DemoCurves() {
  BmfWriter w(1.f);
  uint32_t id = 1;
  // An object without a mesh whose key tracks are the curve's keys.
  const auto curve = [&](const std::string& name, const std::vector<float>& pos, const std::vector<float>& rot,
                         const std::vector<float>& scale) {
    bmf_object_block_s o{};
    o.id = id++;
    o.scale = {1, 1, 1};
    if (!pos.empty()) w.Raw(o.pos_keys = w.nextId++, name + "_pos", BmfWriter::Floats(pos));
    if (!rot.empty()) w.Raw(o.rot_keys = w.nextId++, name + "_rot", BmfWriter::Floats(rot));
    if (!scale.empty()) w.Raw(o.scale_keys = w.nextId++, name + "_scale", BmfWriter::Floats(scale));
    w.Object(o, name);
  };
  // f1: the x of each position key: 0, 10, 20, 10, 0 (a rise and fall).
  curve("f1_height", {0, 0, 0, 10, 0, 0, 20, 0, 0, 10, 0, 0, 0, 0, 0}, {}, {});
  // f3: a path over the ground (x, z) rising in y; keys read as (x, z, y) of each position.
  curve("f3_path", {0, 0, 0, 1, 2, 0.5f, 2, 0, 1, 3, 2, 1.5f}, {}, {});
  // col: position as red, green, blue, 100 x scale x as alpha: from opaque orange to clear red.
  curve("col_fade", {1, 0.5f, 0, 1, 0, 0}, {}, {0.01f, 1, 1, 0, 1, 1});
  // mat: a quarter turn about y in two keys, at unit scale.
  const float s = std::sin(3.14159265f / 4.f), c = std::cos(3.14159265f / 4.f);
  curve("mat_spin", {}, {0, 0, 0, 1, 0, s, 0, c}, {1, 1, 1});
  w.End();
  return w.Str();
}

std::string DemoLetters() {
  BmfWriter w(1.f);
  bmf_material_block_s m = Material(100, 1.f, 0.85f, 0.3f);
  w.Material(m, {{"_NamE_", "letters"}});
  const std::string alphabet = kDemoAlphabet;
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const Glyph* g = nullptr;
    for (const Glyph& k : kGlyphs)
      if (k.c == alphabet[i]) g = &k;
    if (!g) continue;
    std::vector<float> v;
    std::vector<uint32_t> idx;
    LetterMesh(*g, float(i) * 1.f, &v, &idx);
    bmf_object_block_s o{};
    o.id = uint32_t(i + 1);
    o.scale = {1, 1, 1};
    o.main = w.Mesh(kLitFvf, 32, v, idx, std::vector<uint32_t>(idx.size() / 3, 0));
    w.Object(o, std::string(1, alphabet[i]), {100});
  }
  w.End();
  return w.Str();
}

// The level: a green floor of 10 x 10 at y = 0, an orange pillar in the middle, a point lamp above
// and to the left, and a camera looking down at the pillar from the front.
std::string LevelScene() {
  BmfWriter w(1.f);
  w.Material(Material(100, 0.35f, 0.7f, 0.3f), {{"_NamE_", "grass"}});
  w.Material(Material(101, 0.95f, 0.55f, 0.2f), {{"_NamE_", "stone"}});
  const float floorLo[3] = {-5, -0.2f, -5}, floorHi[3] = {5, 0, 5};
  BoxObject(w, 1, "Floor", 100, floorLo, floorHi);
  const float pillarLo[3] = {-0.5f, 0, -0.5f}, pillarHi[3] = {0.5f, 1.6f, 0.5f};
  BoxObject(w, 2, "Pillar", 101, pillarLo, pillarHi);

  w.Light(BmfWriter::PointLamp(3, 2, {-3, 6, -5}, 0.2f, 60), "Lamp");
  w.Camera(BmfWriter::AimedCamera(4, 2, {0, 4.5f, -9}, 55, 0.5f, 100), "Camera");
  w.End();
  return w.Str();
}

// The ball: one blue box of 0.6 on a side around its own origin.
std::string BallScene() {
  BmfWriter w(1.f);
  w.Material(Material(100, 0.2f, 0.45f, 1.f), {{"_NamE_", "paint"}});
  const float lo[3] = {-0.3f, -0.3f, -0.3f}, hi[3] = {0.3f, 0.3f, 0.3f};
  BoxObject(w, 1, "Ball", 100, lo, hi);
  w.End();
  return w.Str();
}

std::vector<File> All() {
  return {{"demo/common/demo_scene.bmf", DemoScene()},
          {"demo/common/demo_curves.bmf", DemoCurves()},
          {"demo/common/demo_abecadlo.bmf", DemoLetters()},
          {"first_game/level.bmf", LevelScene()},
          {"first_game/ball.bmf", BallScene()}};
}

}  // namespace example_scenes
