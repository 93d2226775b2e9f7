// D3DX vertex-format and geometry helpers. Meshes join this header later.
#pragma once
#include "d3d9/d3d9_types.h"
#include "d3dx9/d3dx9math.h"

#define MAX_FVF_DECL_SIZE (MAXD3DDECLLENGTH + 1)

// Bytes of one vertex of an FVF (0 for a code no vertex has).
UINT D3DXGetFVFVertexSize(DWORD FVF);
// The declaration an FVF stands for: position (FLOAT3 for XYZ, FLOAT4 POSITIONT for XYZRHW,
// FLOAT4 for XYZW), blend weights and indices, normal, point size, colours 0 and 1, texture
// sets in their sizes; then the end marker. D3DERR_INVALIDCALL for a code no vertex has.
HRESULT D3DXDeclaratorFromFVF(DWORD FVF, D3DVERTEXELEMENT9 pDeclarator[MAX_FVF_DECL_SIZE]);
// Elements before the end marker.
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* pDecl);
// Bytes the elements of one stream reach into a vertex.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* pDecl, DWORD Stream);
// Smallest box around NumVertices positions, each the first three floats of a vertex of
// dwStride bytes. D3DERR_INVALIDCALL without positions or outputs.
HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* pFirstPosition, DWORD NumVertices, DWORD dwStride,
                               D3DXVECTOR3* pMin, D3DXVECTOR3* pMax);
// The sphere around the positions' average that holds them all.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* pFirstPosition, DWORD NumVertices, DWORD dwStride,
                                  D3DXVECTOR3* pCenter, FLOAT* pRadius);
// Where a ray meets a triangle: the hit is P0 + U * (P1 - P0) + V * (P2 - P0), at *pDist times
// the ray direction from its start. FALSE when the ray misses or the hit lies behind its start.
BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir, FLOAT* pU, FLOAT* pV, FLOAT* pDist);
