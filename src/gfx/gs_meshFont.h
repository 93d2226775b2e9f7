// The mesh font: 3D text whose letters are the meshes of a letter scene (a BMF file whose name holds
// "abecadlo", modelled side by side and normalised by CScene::CalcFontMetrics). A 256-entry glyph
// map gives each character code its letter mesh; letters stand in cells of the widest letter's width.
//
// Script text is drawn as it is: "%%" becomes "%", and nothing else in it is read as a format.
//
// Main thread only.
#pragma once
#include <vector>

#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/win_types.h"

class CScene;
class CMeshMaterial;

// One letter of a laid-out text: the scene mesh it draws and where its centre stands on x.
struct mesh_font_letter_s {
  int mesh;
  float x;
};

class CMeshFont {
 public:
  // Builds the glyph map: alphabet[i] draws mesh i (a repeated character keeps its last place);
  // a letter missing in one case takes the other case's mesh. Returns 0.
  int Init(CScene* letters, float spaceWidth, float letterSpacing, const char* alphabet);
  // scale x widest x n + (n - 1) x spacing x scale for a text of n characters; 0 when empty.
  float GetTextWidth(float scale, const char* text) const;
  // The letters of an already formatted text as Render places them: alignment 1 centres the text
  // on the world position's x, 2 ends it there, else it starts there. Blanks take a cell and draw
  // nothing; characters whose mesh the scene lacks, or whose mesh has no geometry, are left out.
  std::vector<mesh_font_letter_s> Layout(const D3DXMATRIX& world, float scale, int alignment, const char* text) const;
  // Draws the text with the material (none: the first letter's own) through the current render
  // target's context. The letters keep the world matrix's rotation and scale; only its translation
  // moves along x. A null scale counts as 1. Returns 0.
  int Render(D3DXMATRIX* world, const float* scale, CMeshMaterial* material, int alignment, const char* text);

  // The text as drawn: "%%" read as "%", cut to 4095 bytes.
  static void Unescape(const char* text, char out[4096]);

  CScene* scene = nullptr;
  float spacing = 0.f;
  float space_width = 0.f;
  BYTE glyph[256] = {};
  BYTE monospace = 0;
  float widest = 0.f;
};
