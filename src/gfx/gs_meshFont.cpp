/*
 * Turns a letter scene into a mesh font and draws text with it. CScene::CalcFontMetrics reorders
 * the letter meshes from left to right and rescales their geometry in place. Init reads the
 * meshes' order and sizes, so running it after CalcFontMetrics makes alphabet positions follow the
 * letters' left-to-right order. Render unescapes the text, lets Layout place each letter's centre
 * along x, and draws every letter with the state prepared from the first mesh's subset 0.
 */
#include "gfx/gs_meshFont.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_effect.h"
#include "gfx/gs_scene.h"

// ---- letter scenes ---------------------------------------------------------------------------------

int CScene::CalcFontMetrics() {
  const int n = meshes.Count();
  if (n == 0) return 0;
  // Equal minima keep their file order: the result must not depend on the sort's whims.
  std::vector<CSceneMesh*> order;
  for (int i = 0; i < n; ++i) order.push_back(meshes[i]);
  // Sorting by left edge puts the letters in the order they were modelled side by side, and the
  // order is written back into meshes, so mesh i is the i-th letter from the left.
  std::stable_sort(order.begin(), order.end(),
                   [](const CSceneMesh* a, const CSceneMesh* b) { return a->bounding.vBBoxMin.x < b->bounding.vBBoxMin.x; });
  for (int i = 0; i < n; ++i) meshes[i] = order[size_t(i)];
  // One scale for the whole font: the largest extent on any axis of any letter, so the letters
  // keep their sizes relative to each other.
  float size = 0.f;
  for (const CSceneMesh* m : order)
    size = std::max({size, m->bounding.vBBoxSize.x, m->bounding.vBBoxSize.y, m->bounding.vBBoxSize.z});
  if (!(size > 0.f)) return 0;  // no letter has any extent: nothing to scale by
  // A letter that is an instance of another shares its geometry: each mesh is normalised once.
  std::vector<std::pair<ID3DXMesh*, const CSceneMesh*>> done;
  for (CSceneMesh* m : order) {
    if (!m->main) continue;
    // Letters sharing one ID3DXMesh must not be scaled twice, so later ones copy the bounds
    // computed for the first.
    auto seen = std::find_if(done.begin(), done.end(), [&](const auto& d) { return d.first == m->main; });
    if (seen != done.end()) {
      m->bounding.SetBox(seen->second->bounding.vBBoxMin, seen->second->bounding.vBBoxMax);
      m->bounding.vObjectCenter = seen->second->bounding.vObjectCenter;
      m->bounding.fObjectRadius = seen->second->bounding.fObjectRadius;
      continue;
    }
    void* p = nullptr;
    HRESULT hr = m->main->LockVertexBuffer(0, &p);
    // A failed lock returns its HRESULT, leaving the meshes sorted and those already visited
    // normalised.
    if (FAILED(hr)) return hr;
    const DWORD count = m->main->GetNumVertices(), stride = m->main->GetNumBytesPerVertex();
    // Each letter is centred on its own box along x. For example, size 2 and a box from 4 to 6
    // give centre 5, so a vertex at x 6 becomes 0.5.
    const float centre = m->bounding.vBBoxMax.x - m->bounding.vBBoxSize.x * 0.5f;
    for (DWORD v = 0; v < count; ++v) {
      float xyz[3];
      BYTE* at = static_cast<BYTE*>(p) + size_t(v) * stride;
      std::memcpy(xyz, at, sizeof xyz);
      xyz[0] = (xyz[0] - centre) / size;
      xyz[1] = xyz[1] / size;
      xyz[2] = 0.f;
      std::memcpy(at, xyz, sizeof xyz);
    }
    D3DXVECTOR3 lo, hi, c;
    float r = 0.f;
    const auto* first = static_cast<const D3DXVECTOR3*>(p);
    // Bounds are recomputed from the rewritten positions before unlocking, so Init's widest and
    // later culling see the normalised sizes.
    hr = D3DXComputeBoundingBox(first, count, stride, &lo, &hi);
    if (SUCCEEDED(hr)) hr = D3DXComputeBoundingSphere(first, count, stride, &c, &r);
    m->main->UnlockVertexBuffer();
    if (FAILED(hr)) return hr;
    m->bounding.SetBox(lo, hi);
    m->bounding.vObjectCenter = c;
    m->bounding.fObjectRadius = r;
    done.emplace_back(m->main, m);
  }
  return 0;
}

// ---- the font --------------------------------------------------------------------------------------

int CMeshFont::Init(CScene* letters, float spaceWidth, float letterSpacing, const char* alphabet) {
  scene = letters;
  spacing = letterSpacing;
  space_width = spaceWidth;
  std::memset(glyph, 0, sizeof glyph);
  // Bytes index the map as unsigned: characters from 0x80 up have their own entries.
  const auto* a = reinterpret_cast<const unsigned char*>(alphabet ? alphabet : "");
  for (size_t i = 0; a[i]; ++i) glyph[a[i]] = BYTE(i);
  // When both cases are mapped, each keeps its own index; only an unmapped case takes the other's.
  for (int c = 'A'; c <= 'Z'; ++c) {
    const int small = c - 'A' + 'a';
    if (!glyph[c]) glyph[c] = glyph[small];
    else if (!glyph[small]) glyph[small] = glyph[c];
  }
  monospace = 1;
  widest = 0.f;
  for (int c = 0; c < 256; ++c) {
    // Zero entries and indices past the scene's meshes do not count toward widest.
    if (!glyph[c] || !scene || glyph[c] >= scene->meshes.Count()) continue;
    widest = std::max(widest, scene->meshes[glyph[c]]->bounding.vBBoxSize.x);
  }
  return 0;
}

float CMeshFont::GetTextWidth(float scale, const char* text) const {
  const size_t n = text ? std::strlen(text) : 0;
  if (n == 0) return 0.f;
  // For example, widest 0.5, scale 2, spacing 0.1 and three characters give 3 + 2 x 0.2 = 3.4.
  return scale * widest * float(n) + float(n - 1) * spacing * scale;
}

void CMeshFont::Unescape(const char* text, char out[4096]) {
  size_t o = 0;
  for (const char* p = text ? text : ""; *p && o < 4095; ++p) {
    out[o++] = *p;
    // The first % is written and the second skipped, so "%%%" yields "%%".
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  out[o] = 0;
}

std::vector<mesh_font_letter_s> CMeshFont::Layout(const D3DXMATRIX& world, float scale, int alignment,
                                                  const char* text) const {
  std::vector<mesh_font_letter_s> out;
  float x = world._41;
  const float width = GetTextWidth(scale, text);
  // The width is measured on the text being laid out, which Render has already unescaped.
  if (alignment & 1) x -= width / 2.f;
  else if (alignment & 2) x -= width;
  const float cell = widest * scale, half = cell / 2.f, gap = spacing * scale;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if (*p == ' ') {
      x += cell + gap;
      continue;
    }
    // Letters are placed by their centres. With cell 1 and gap 0.2 starting at 0, the centres fall
    // at 0.5, 1.7 and 2.9.
    x += half;
    const int mesh = glyph[*p];
    // A glyph the scene has no letter for, or a letter without geometry (hidden, failed), keeps its
    // place and draws nothing.
    if (scene && mesh < scene->meshes.Count() && scene->meshes[mesh]->main) out.push_back({mesh, x});
    x += half + gap;
  }
  return out;
}

int CMeshFont::Render(D3DXMATRIX* world, const float* scale, CMeshMaterial* material, int alignment, const char* text) {
  if (!scene || scene->meshes.Count() == 0 || !world) return 0;
  G_target_ctx_s* ctx = g_renderer.ctx;
  mesh_subset_state_s state{}, none{};
  // The first letter's subset 0 sets the material, texture and effect every letter is drawn with.
  if (!scene->meshes[0]->PrepareSubset(0, nullptr, material, nullptr, ctx, 0, &state)) return 0;
  // An effect recorded in none by this call is ended after the loop with EndPass and End.
  CSceneMesh::SetSubsetState(&none, &state, world);
  // The buffer is static, so every call shares it.
  static char buffer[4096];
  Unescape(text, buffer);
  ID3DXEffect* effect = none.effect;
  CMaterialEffect* binding = none.effect_binding;
  for (const mesh_font_letter_s& l : Layout(*world, scale ? *scale : 1.f, alignment, buffer)) {
    // Only the translation's x changes, and the caller's matrix is left at the last letter's x.
    // Callers that need their matrix unchanged pass a copy, as RQ_ProcessWrite does.
    world->_41 = l.x;
    // With an effect, the new world reaches the shader through the binding and CommitChanges;
    // without one, it goes to the fixed-function world transform.
    if (effect) {
      if (binding) binding->ApplyWorldParams(world);
      effect->CommitChanges();
    } else if (g_d3d_device) {
      g_d3d_device->SetTransform(D3DTS_WORLD, world);
    }
    scene->meshes[l.mesh]->main->DrawSubset(0);
  }
  if (effect) {
    effect->EndPass();
    effect->End();
  }
  return 0;
}
