/*
 * Implements the vertex-format and geometry helpers: it turns FVF codes into vertex declarations,
 * measures declarations, and bounds or ray-tests positions. The position functions read vertices
 * through PositionAt, so a caller passes the first position and a byte stride, and any vertex
 * layout whose first three floats are the position works.
 */
#include "platform/d3dx9/d3dx9mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"

namespace {

// Matches the D3DDECL_END marker, which has stream 0xFF and type UNUSED; every declaration walk
// stops here.
bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED; }

// The byte offset is widened to size_t so index times stride cannot wrap a DWORD, and memcpy reads
// the floats without assuming the stride keeps them aligned.
D3DXVECTOR3 PositionAt(const D3DXVECTOR3* first, DWORD index, DWORD stride) {
  D3DXVECTOR3 p;
  std::memcpy(&p.x, reinterpret_cast<const BYTE*>(first) + size_t(index) * stride, 3 * sizeof(FLOAT));
  return p;
}

}  // namespace

UINT D3DXGetFVFVertexSize(DWORD FVF) { return plat::d3d::FvfVertexSize(FVF); }

HRESULT D3DXDeclaratorFromFVF(DWORD FVF, D3DVERTEXELEMENT9 pDeclarator[MAX_FVF_DECL_SIZE]) {
  // An FVF of 0 is accepted and yields only the end marker; any other code whose vertex size is 0
  // has no valid layout.
  if (!pDeclarator || (FVF != 0 && plat::d3d::FvfVertexSize(FVF) == 0)) return D3DERR_INVALIDCALL;
  UINT n = 0;
  WORD offset = 0;
  const auto add = [&](BYTE type, BYTE usage, BYTE index) {
    pDeclarator[n++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    offset = WORD(offset + plat::d3d::DeclTypeSize(type));
  };
  const DWORD position = FVF & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZRHW) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
  } else if (position == D3DFVF_XYZW) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
  } else if (position != 0) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    // By the sequence in the trailing comment, XYZB3 is 10, giving (10 - 4) / 2 = 3 betas; with
    // LASTBETA_UBYTE4 set, the last beta becomes a UBYTE4 BLENDINDICES element, leaving a FLOAT2
    // BLENDWEIGHT.
    const UINT betas = position == D3DFVF_XYZ ? 0 : (position - D3DFVF_XYZRHW) / 2;  // XYZB1 = 6 ... XYZB5 = 14
    const bool indices = betas > 0 && (FVF & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
    const UINT weights = betas - (indices ? 1 : 0);
    if (weights > 4) return D3DERR_INVALIDCALL;
    // Relies on FLOAT1 to FLOAT4 being consecutive type codes, so two weights give FLOAT2.
    if (weights > 0) add(BYTE(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
    if (indices)
      add((FVF & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
  }
  if (FVF & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (FVF & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (FVF & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (FVF & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  const UINT sets = (FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (UINT i = 0; i < sets; ++i) {
    static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    // Each set's size is two bits starting at bit 16: 0 is FLOAT2, 1 FLOAT3, 2 FLOAT4 and 3
    // FLOAT1.
    add(kTypes[(FVF >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, BYTE(i));
  }
  // The caller's array must have room for every element plus this marker.
  pDeclarator[n] = D3DVERTEXELEMENT9 D3DDECL_END();
  return D3D_OK;
}

// A NULL declaration counts as empty.
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* pDecl) {
  UINT n = 0;
  while (pDecl && !IsEnd(pDecl[n])) ++n;
  return n;
}

// The size is the furthest end of any element in the stream, not the sum of the sizes, so gaps
// count: a FLOAT3 at 0 and a FLOAT2 at 16 give 24.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* pDecl, DWORD Stream) {
  UINT size = 0;
  for (UINT i = 0; pDecl && !IsEnd(pDecl[i]); ++i)
    if (pDecl[i].Stream == Stream) size = std::max(size, UINT(pDecl[i].Offset) + plat::d3d::DeclTypeSize(pDecl[i].Type));
  return size;
}

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* pFirstPosition, DWORD NumVertices, DWORD dwStride,
                               D3DXVECTOR3* pMin, D3DXVECTOR3* pMax) {
  if (!pFirstPosition || !pMin || !pMax || NumVertices == 0) return D3DERR_INVALIDCALL;
  // Seeding both bounds with the first vertex is why zero vertices are rejected above.
  D3DXVECTOR3 lo = PositionAt(pFirstPosition, 0, dwStride), hi = lo;
  for (DWORD i = 1; i < NumVertices; ++i) {
    const D3DXVECTOR3 p = PositionAt(pFirstPosition, i, dwStride);
    D3DXVec3Minimize(&lo, &lo, &p);
    D3DXVec3Maximize(&hi, &hi, &p);
  }
  *pMin = lo;
  *pMax = hi;
  return D3D_OK;
}

HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* pFirstPosition, DWORD NumVertices, DWORD dwStride,
                                  D3DXVECTOR3* pCenter, FLOAT* pRadius) {
  if (!pFirstPosition || !pCenter || !pRadius || NumVertices == 0) return D3DERR_INVALIDCALL;
  D3DXVECTOR3 sum;
  for (DWORD i = 0; i < NumVertices; ++i) sum += PositionAt(pFirstPosition, i, dwStride);
  // The centre is the plain average, not the smallest enclosing centre: points (0,0,0), (0,0,0)
  // and (3,0,0) give centre (1,0,0) and radius 2.
  const D3DXVECTOR3 center = sum / FLOAT(NumVertices);
  FLOAT radius = 0.f;
  for (DWORD i = 0; i < NumVertices; ++i) {
    const D3DXVECTOR3 d = PositionAt(pFirstPosition, i, dwStride) - center;
    radius = std::max(radius, D3DXVec3Length(&d));
  }
  *pCenter = center;
  *pRadius = radius;
  return D3D_OK;
}

BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir, FLOAT* pU, FLOAT* pV, FLOAT* pDist) {
  if (!p0 || !p1 || !p2 || !pRayPos || !pRayDir) return FALSE;
  const D3DXVECTOR3 e1 = *p1 - *p0, e2 = *p2 - *p0;
  D3DXVECTOR3 pvec, qvec;
  // Möller–Trumbore: det is e1 · (dir × e2), and near zero means the ray is parallel to the
  // triangle.
  D3DXVec3Cross(&pvec, pRayDir, &e2);
  const FLOAT det = D3DXVec3Dot(&e1, &pvec);
  if (std::fabs(det) < 1e-12f) return FALSE;  // the ray runs along the triangle's plane
  const FLOAT inv = 1.f / det;
  const D3DXVECTOR3 tvec = *pRayPos - *p0;
  const FLOAT u = D3DXVec3Dot(&tvec, &pvec) * inv;
  // Rejecting u here skips the second cross product for most misses.
  if (u < 0.f || u > 1.f) return FALSE;
  D3DXVec3Cross(&qvec, &tvec, &e1);
  const FLOAT v = D3DXVec3Dot(pRayDir, &qvec) * inv;
  if (v < 0.f || u + v > 1.f) return FALSE;
  const FLOAT t = D3DXVec3Dot(&e2, &qvec) * inv;
  // t is measured in multiples of pRayDir, so the direction need not be unit length.
  if (t < 0.f) return FALSE;
  // The outputs are optional and are written only on a hit.
  if (pU) *pU = u;
  if (pV) *pV = v;
  if (pDist) *pDist = t;
  return TRUE;
}
