// Text meshes from FreeType outlines: each contour flattened to a polygon, the polygons of a letter
// filled by GLU's tessellator (non-zero winding, as outline fonts are filled), the fill put at the
// front and the back, and every polygon edge extruded into a side.
#include "platform/d3dx9/text_mesh.h"

#include <GL/glu.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <freetype/freetype.h>
#include <freetype/ftoutln.h>

#include "platform/d3d9/internal.h"
#include "platform/journal.h"

namespace {

using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

// Field order and types must match D3DFVF_XYZ | D3DFVF_NORMAL, because Build copies the array of
// these into the vertex buffer with memcpy.
struct Vertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
};

// The face is made once, by a function-local static initialised from the lambda. A failure also
// yields a null that is kept, so later calls do not try again.
FT_Face SansFace() {
  static FT_Face face = [] {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return FT_Face(nullptr);
    std::string file;
    // When fontconfig cannot start or matches nothing, file stays empty and the face is null.
    if (FcInit()) {
      if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"))) {
        // The substitution steps fill in the pattern's defaults so that FcFontMatch can settle on
        // one concrete font file.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* path = nullptr;
        // The path belongs to the match pattern, so it is copied into the string before the
        // pattern is destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
      }
    }
    FT_Face f = nullptr;
    if (file.empty() || FT_New_Face(library, file.c_str(), 0, &f) != 0) f = nullptr;
    return f;
  }();
  return face;
}

// Flattening of one glyph's outline into closed polygons (em units, pen offset applied).
struct Flattener {
  // One polygon per move_to, in em units; a closing point equal to the first is removed by Build
  // after decomposition.
  std::vector<std::vector<D3DXVECTOR2>> contours;
  // scale turns font units into ems, penX shifts x to the letter's place on the line, and
  // deviation is the largest chord error allowed.
  float scale = 1.f, penX = 0.f, deviation = 0.f;
  // End of the previous segment, which is the start point of the next curve.
  D3DXVECTOR2 last{0, 0};

  D3DXVECTOR2 P(const FT_Vector* v) const { return D3DXVECTOR2(penX + float(v->x) * scale, float(v->y) * scale); }
  // Consecutive equal points are dropped, such as a zero-length line, but last is updated either
  // way. MoveTo must have opened a contour first.
  void Add(const D3DXVECTOR2& p) {
    auto& c = contours.back();
    if (c.empty() || c.back() != p) c.push_back(p);
    last = p;
  }
  // One chord's error shrinks with the square of the segment count, so n = ceil(sqrt(error /
  // deviation)). For example, an error of 0.1 em with deviation 0.001 gives sqrt(100) = 10
  // segments. A straight curve gives 0, which is raised to 1. A deviation of zero, below zero or
  // NaN fails the test and gives 8.
  int Segments(float secondDifference) const {
    if (!(deviation > 0.f)) return 8;
    const float n = std::ceil(std::sqrt(secondDifference / deviation));
    return std::clamp(int(n), 1, 64);
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->contours.emplace_back();
    f->Add(f->P(to));
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->Add(f->P(to));
    return 0;
  }
  // Quadratic Bézier from last through control to to. |p0 - 2p1 + p2| / 4 is how far one chord can
  // stray from the curve. The points t = i/n are added for i = 1..n, because the start point is
  // already in the contour.
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const D3DXVECTOR2 p0 = f->last, p1 = f->P(control), p2 = f->P(to);
    const D3DXVECTOR2 d = p0 - 2.f * p1 + p2;
    const int n = f->Segments(D3DXVec2Length(&d) / 4.f);
    for (int i = 1; i <= n; ++i) {
      const float t = float(i) / float(n), u = 1.f - t;
      f->Add(u * u * p0 + 2.f * u * t * p1 + t * t * p2);
    }
    return 0;
  }
  // Cubic Bézier. Three quarters of the larger second difference bounds how far one chord can
  // stray. Returning 0 tells FreeType to go on decomposing.
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const D3DXVECTOR2 p0 = f->last, p1 = f->P(c1), p2 = f->P(c2), p3 = f->P(to);
    const D3DXVECTOR2 a = p0 - 2.f * p1 + p2, b = p1 - 2.f * p2 + p3;
    const int n = f->Segments(0.75f * std::max(D3DXVec2Length(&a), D3DXVec2Length(&b)));
    for (int i = 1; i <= n; ++i) {
      const float t = float(i) / float(n), u = 1.f - t;
      f->Add(u * u * u * p0 + 3.f * u * u * t * p1 + 3.f * u * t * t * p2 + t * t * t * p3);
    }
    return 0;
  }
};

// GLU hands back the vertices of triangles (the edge-flag callback keeps it to plain triangles).
struct Tessellation {
  // A deque, because push_back in Combine does not move existing elements, and GLU keeps pointers
  // into them. An element's index doubles as its vertex id.
  std::deque<std::array<GLdouble, 3>> coords;
  // Three entries make one triangle, each an index into coords.
  std::vector<size_t> triangles;
  bool failed = false;

  // data is the index given to gluTessVertex or returned by Combine, carried in a pointer.
  static void Vertex(void* data, void* user) {
    static_cast<Tessellation*>(user)->triangles.push_back(reinterpret_cast<size_t>(data));
  }
  // A new vertex where edges cross. The weights are not needed because vertices carry only a
  // position. Its index is the last slot of coords.
  static void Combine(GLdouble c[3], void*[4], GLfloat[4], void** out, void* user) {
    auto* t = static_cast<Tessellation*>(user);
    t->coords.push_back({c[0], c[1], 0.0});
    *out = reinterpret_cast<void*>(t->coords.size() - 1);
  }
  static void EdgeFlag(GLboolean, void*) {}
  // Only triangles arrive, so there is no primitive start or end to track.
  static void Begin(GLenum, void*) {}
  static void End(void*) {}
  // Build drops the whole glyph when this fires.
  static void Error(GLenum, void* user) { static_cast<Tessellation*>(user)->failed = true; }
};

// GLU takes every callback through one generic function-pointer type, whatever its real signature.
template <class F>
_GLUfuncptr Callback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

// All of a glyph's contours go into one polygon, so that holes such as the inside of "o" are cut
// out by the winding rule. Results are appended to t.
void FillTriangles(const std::vector<std::vector<D3DXVECTOR2>>& contours, Tessellation* t) {
  GLUtesselator* tess = gluNewTess();
  if (!tess) {
    t->failed = true;
    return;
  }
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, Callback(&Tessellation::Begin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, Callback(&Tessellation::Vertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, Callback(&Tessellation::End));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, Callback(&Tessellation::Combine));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, Callback(&Tessellation::EdgeFlag));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, Callback(&Tessellation::Error));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  // Fixing the normal to +z keeps every input in the z = 0 plane and spares GLU from estimating
  // it.
  gluTessNormal(tess, 0, 0, 1);
  // The coordinates must stay where they are until the polygon ends: all of them first.
  std::vector<size_t> first;
  for (const auto& c : contours) {
    first.push_back(t->coords.size());
    for (const D3DXVECTOR2& p : c) t->coords.push_back({p.x, p.y, 0.0});
  }
  gluTessBeginPolygon(tess, t);
  for (size_t k = 0; k < contours.size(); ++k) {
    // A contour of fewer than three points bounds no area. Its points are still in coords, but no
    // triangle uses them.
    if (contours[k].size() < 3) continue;
    gluTessBeginContour(tess);
    for (size_t i = 0; i < contours[k].size(); ++i) {
      const size_t at = first[k] + i;
      gluTessVertex(tess, t->coords[at].data(), reinterpret_cast<void*>(at));
    }
    gluTessEndContour(tess);
  }
  // The tessellation runs here, and the Vertex and Combine callbacks fire during this call.
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
}

// Appends a triangle whose face (by D3D's clockwise rule) looks along n.
void Triangle(std::vector<DWORD>* idx, const std::vector<Vertex>& v, DWORD a, DWORD b, DWORD c, const D3DXVECTOR3& n) {
  // The cross product of the two edges gives the triangle's facing. When it points against n,
  // swapping b and c reverses the winding.
  D3DXVECTOR3 e1 = v[b].position - v[a].position, e2 = v[c].position - v[a].position, x;
  D3DXVec3Cross(&x, &e1, &e2);
  if (D3DXVec3Dot(&x, &n) < 0.f) std::swap(b, c);
  idx->insert(idx->end(), {a, b, c});
}

// Characters are laid out along the pen position. Each one that loads adds its advance, even if it
// adds no faces.
HRESULT Build(IDirect3DDevice9* device, const std::u32string& text, float deviation, float extrusion, ID3DXMesh** out,
              ID3DXBuffer** adjacency, GLYPHMETRICSFLOAT* metrics) {
  FT_Face face = SansFace();
  if (!face) return E_FAIL;
  // Font units become ems. A face that reports 0 units per em is taken as 2048, so an advance of
  // 1229 units becomes about 0.6.
  const float scale = 1.f / float(face->units_per_EM ? face->units_per_EM : 2048);
  std::vector<Vertex> verts;
  std::vector<DWORD> idx;
  float pen = 0.f;
  for (size_t ci = 0; ci < text.size(); ++ci) {
    // NO_SCALE keeps coordinates in font units and NO_BITMAP asks for the outline. A character
    // that fails to load gets no metrics record and no advance.
    if (FT_Load_Char(face, FT_ULong(text[ci]), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const float advance = float(g->metrics.horiAdvance) * scale;
    if (metrics) {
      // Records are indexed by character, so a UTF-16 surrogate pair takes one record.
      GLYPHMETRICSFLOAT& m = metrics[ci];
      m.gmfBlackBoxX = float(g->metrics.width) * scale;
      m.gmfBlackBoxY = float(g->metrics.height) * scale;
      m.gmfptGlyphOrigin = {float(g->metrics.horiBearingX) * scale, float(g->metrics.horiBearingY) * scale};
      m.gmfCellIncX = advance;
      m.gmfCellIncY = 0.f;
    }
    // Blanks and glyphs that are not outlines only move the pen.
    if (g->format != FT_GLYPH_FORMAT_OUTLINE || g->outline.n_contours == 0) {
      pen += advance;
      continue;
    }
    Flattener f;
    f.scale = scale;
    f.penX = pen;
    f.deviation = deviation;
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Flattener::MoveTo;
    funcs.line_to = &Flattener::LineTo;
    funcs.conic_to = &Flattener::ConicTo;
    funcs.cubic_to = &Flattener::CubicTo;
    FT_Outline_Decompose(&g->outline, &funcs, &f);
    // The decomposition ends each contour back at its start point, so the repeated point is
    // removed. Otherwise the polygon would have a zero-length closing edge.
    for (auto& c : f.contours)
      if (c.size() > 1 && c.front() == c.back()) c.pop_back();
    // Outline fonts fill on one side of their contours' travel: the outward side is the other.
    const float side = FT_Outline_Get_Orientation(&g->outline) == FT_ORIENTATION_POSTSCRIPT ? -1.f : 1.f;
    // The pen moves before tessellation, so a glyph that fails to tessellate still keeps its
    // width.
    pen += advance;

    Tessellation t;
    FillTriangles(f.contours, &t);
    if (t.failed) continue;
    // Pass 0 is the front at z = 0 facing -z, and pass 1 is the back at z = Extrusion facing +z.
    // Each pass adds its own copy of every coordinate, Combine vertices included, and base offsets
    // the indices into that copy.
    for (int back = 0; back < 2; ++back) {
      const float z = back ? extrusion : 0.f;
      const D3DXVECTOR3 n(0, 0, back ? 1.f : -1.f);
      const DWORD base = DWORD(verts.size());
      for (const auto& c : t.coords) verts.push_back({D3DXVECTOR3(float(c[0]), float(c[1]), z), n});
      // The k + 2 test ignores a trailing partial triangle.
      for (size_t k = 0; k + 2 < t.triangles.size(); k += 3)
        Triangle(&idx, verts, base + DWORD(t.triangles[k]), base + DWORD(t.triangles[k + 1]),
                 base + DWORD(t.triangles[k + 2]), n);
    }
    // Every edge becomes a side quad, including the closing edge from the last point to the first
    // through the modulo. For an edge along +x, (1, 0), with side 1, the normal is (0, 1).
    for (const auto& c : f.contours) {
      if (c.size() < 3) continue;
      for (size_t i = 0; i < c.size(); ++i) {
        const D3DXVECTOR2 p = c[i], q = c[(i + 1) % c.size()];
        D3DXVECTOR3 n(-(q.y - p.y) * side, (q.x - p.x) * side, 0.f);
        D3DXVec3Normalize(&n, &n);
        // Four vertices for each side, so its normal is flat and not shared with the neighbouring
        // sides.
        const DWORD base = DWORD(verts.size());
        verts.push_back({D3DXVECTOR3(p.x, p.y, 0.f), n});
        verts.push_back({D3DXVECTOR3(q.x, q.y, 0.f), n});
        verts.push_back({D3DXVECTOR3(q.x, q.y, extrusion), n});
        verts.push_back({D3DXVECTOR3(p.x, p.y, extrusion), n});
        Triangle(&idx, verts, base, base + 1, base + 2, n);
        Triangle(&idx, verts, base, base + 2, base + 3, n);
      }
    }
  }
  // No faces at all: only blanks, or every glyph failed.
  if (idx.empty()) return D3DERR_INVALIDCALL;
  // WORD indices reach only 65535, so a larger vertex count needs 32-bit indices.
  const bool wide = verts.size() > 0xFFFF;
  ID3DXMesh* mesh = nullptr;
  HRESULT hr = D3DXCreateMeshFVF(DWORD(idx.size() / 3), DWORD(verts.size()), D3DXMESH_MANAGED | (wide ? D3DXMESH_32BIT : 0),
                                 D3DFVF_XYZ | D3DFVF_NORMAL, device, &mesh);
  if (FAILED(hr)) return hr;
  void* p = nullptr;
  if (SUCCEEDED(hr = mesh->LockVertexBuffer(0, &p))) {
    // Safe only while Vertex keeps the FVF's layout.
    std::memcpy(p, verts.data(), sizeof(Vertex) * verts.size());
    mesh->UnlockVertexBuffer();
  }
  // Indices are written only if the vertex copy succeeded. Narrowing to WORD loses nothing when
  // wide is false.
  if (SUCCEEDED(hr) && SUCCEEDED(hr = mesh->LockIndexBuffer(0, &p))) {
    for (size_t i = 0; i < idx.size(); ++i) {
      if (wide) static_cast<DWORD*>(p)[i] = idx[i];
      else static_cast<WORD*>(p)[i] = WORD(idx[i]);
    }
    mesh->UnlockIndexBuffer();
  }
  if (SUCCEEDED(hr) && adjacency) {
    // Three DWORDs a face, which equals the index count.
    if (SUCCEEDED(hr = D3DXCreateBuffer(DWORD(idx.size() * sizeof(DWORD)), adjacency))) {
      hr = mesh->GenerateAdjacency(0.f, static_cast<DWORD*>((*adjacency)->GetBufferPointer()));
      if (FAILED(hr)) {
        (*adjacency)->Release();
        *adjacency = nullptr;
      }
    }
  }
  // Any failure after creation releases the mesh. *out then stays null, as Create set it.
  if (FAILED(hr)) {
    mesh->Release();
    return hr;
  }
  *out = mesh;
  return D3D_OK;
}

HRESULT Create(IDirect3DDevice9* device, const std::u32string& text, bool given, float deviation, float extrusion,
               ID3DXMesh** out, ID3DXBuffer** adjacency, GLYPHMETRICSFLOAT* metrics) {
  // Outputs are cleared first, so every failure path leaves them null.
  if (out) *out = nullptr;
  if (adjacency) *adjacency = nullptr;
  HRESULT hr = D3D_OK;
  // A forced result for this name lands in hr, and Build is skipped.
  if (!TakeForced("D3DXCreateText", &hr))
    hr = device && given && out ? Build(device, text, deviation, extrusion, out, adjacency, metrics) : D3DERR_INVALIDCALL;
  // The face count is read only from a mesh that was made.
  JournalCall(hr, "d3dx:CreateText %u faces=%u", unsigned(text.size()),
              unsigned(SUCCEEDED(hr) && out && *out ? (*out)->GetNumFaces() : 0));
  return hr;
}

}  // namespace

HRESULT D3DXCreateTextW(IDirect3DDevice9* pDevice, HDC, const WCHAR* pText, FLOAT Deviation, FLOAT Extrusion,
                        ID3DXMesh** ppMesh, ID3DXBuffer** ppAdjacency, LPGLYPHMETRICSFLOAT pGlyphMetrics) {
  std::u32string text;
  for (const WCHAR* p = pText; p && *p; ++p) {
    char32_t c = char32_t(*p);
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. p[1] can be read because the terminator fails the test. A lone
    // surrogate is kept as it is.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
      ++p;
    }
    text.push_back(c);
  }
  // given tells a null text from an empty one, since both yield an empty string.
  return Create(pDevice, text, pText != nullptr, Deviation, Extrusion, ppMesh, ppAdjacency, pGlyphMetrics);
}

HRESULT D3DXCreateTextA(IDirect3DDevice9* pDevice, HDC, const char* pText, FLOAT Deviation, FLOAT Extrusion,
                        ID3DXMesh** ppMesh, ID3DXBuffer** ppAdjacency, LPGLYPHMETRICSFLOAT pGlyphMetrics) {
  std::u32string text;
  // Each byte is its own code point, 0 to 255.
  for (const char* p = pText; p && *p; ++p) text.push_back(char32_t(static_cast<unsigned char>(*p)));
  return Create(pDevice, text, pText != nullptr, Deviation, Extrusion, ppMesh, ppAdjacency, pGlyphMetrics);
}
