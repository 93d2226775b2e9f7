// D3DX vertex-format and geometry helpers, and meshes.
//
// Meshes are memory-backed: a vertex buffer and an index buffer of the device (real memory, in the
// pool the options name), an attribute buffer (one DWORD per face) and an attribute table. DrawSubset
// draws the faces of one attribute through the device (the device calls are marked internal: set
// vertex format, stream 0, indices, DrawIndexedPrimitive per run of faces).
//
// Journal entries (plat::Journal, when on); a failure appends " -> 0x<HRESULT>":
//   "d3dx:CreateMesh <faces> <vertices> <options hex> fvf=<hex>|decl=<elements>"
//   "d3dx:Mesh.CloneMesh <options hex> decl=<elements>"  "d3dx:Mesh.OptimizeInplace <flags hex>"
//   "d3dx:Mesh.DrawSubset <subset> faces=<n>"  "d3dx:ComputeTangent"  "d3dx:DestroyMesh"
// Forced results (plat::d3d::ForceResult): "D3DXCreateMesh" (both creation functions),
// "Mesh.CloneMesh", "Mesh.DrawSubset", "Mesh.OptimizeInplace", "D3DXComputeTangent",
// "Mesh.LockVertexBuffer", "Mesh.LockIndexBuffer", "Mesh.GenerateAdjacency",
// "Mesh.ConvertAdjacencyToPointReps".
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_types.h"
#include "platform/d3dx9/d3dx9math.h"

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

// ---- meshes ---------------------------------------------------------------------------------

struct ID3DXBuffer;
struct ID3DXMesh;
typedef ID3DXMesh* LPD3DXMESH;

inline constexpr IID IID_ID3DXMesh = {0x4020e5c2, 0x1403, 0x4929, {0x88, 0x3f, 0xe2, 0xe8, 0x49, 0xfa, 0xc1, 0x95}};

// Mesh options.
#define D3DXMESH_32BIT 0x001
#define D3DXMESH_DONOTCLIP 0x002
#define D3DXMESH_POINTS 0x004
#define D3DXMESH_RTPATCHES 0x008
#define D3DXMESH_NPATCHES 0x4000
#define D3DXMESH_VB_SYSTEMMEM 0x010
#define D3DXMESH_VB_MANAGED 0x020
#define D3DXMESH_VB_WRITEONLY 0x040
#define D3DXMESH_VB_DYNAMIC 0x080
#define D3DXMESH_IB_SYSTEMMEM 0x100
#define D3DXMESH_IB_MANAGED 0x200
#define D3DXMESH_IB_WRITEONLY 0x400
#define D3DXMESH_IB_DYNAMIC 0x800
#define D3DXMESH_SYSTEMMEM 0x110
#define D3DXMESH_MANAGED 0x220
#define D3DXMESH_WRITEONLY 0x440
#define D3DXMESH_DYNAMIC 0x880

// OptimizeInplace flags.
#define D3DXMESHOPT_COMPACT 0x01000000
#define D3DXMESHOPT_ATTRSORT 0x02000000
#define D3DXMESHOPT_VERTEXCACHE 0x04000000
#define D3DXMESHOPT_STRIPREORDER 0x08000000
#define D3DXMESHOPT_IGNOREVERTS 0x10000000
#define D3DXMESHOPT_DONOTSPLIT 0x20000000
#define D3DXMESHOPT_DEVICEINDEPENDENT 0x00400000

// One run of faces and vertices of one attribute.
struct D3DXATTRIBUTERANGE {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
};

struct ID3DXMesh : IUnknown {
  virtual HRESULT DrawSubset(DWORD AttribId) = 0;
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 Declaration[MAX_FVF_DECL_SIZE]) = 0;
  virtual DWORD GetNumBytesPerVertex() = 0;
  virtual DWORD GetOptions() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  virtual HRESULT CloneMeshFVF(DWORD Options, DWORD FVF, IDirect3DDevice9* pDevice, ID3DXMesh** ppCloneMesh) = 0;
  // Vertices are converted element by element (matched by usage and usage index; missing ones
  // are zero); faces, indices and attributes are kept.
  virtual HRESULT CloneMesh(DWORD Options, const D3DVERTEXELEMENT9* pDeclaration, IDirect3DDevice9* pDevice,
                            ID3DXMesh** ppCloneMesh) = 0;
  virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** ppVB) = 0;
  virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** ppIB) = 0;
  virtual HRESULT LockVertexBuffer(DWORD Flags, LPVOID* ppData) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD Flags, LPVOID* ppData) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) = 0;
  // Adjacency from shared vertex indices (pPRep NULL) or from point representatives: three
  // DWORDs per face, the neighbour across edges (0,1), (1,2), (2,0), 0xFFFFFFFF for none.
  virtual HRESULT ConvertPointRepsToAdjacency(const DWORD* pPRep, DWORD* pAdjacency) = 0;
  virtual HRESULT ConvertAdjacencyToPointReps(const DWORD* pAdjacency, DWORD* pPRep) = 0;
  // Adjacency of faces whose edges join vertices at positions no further apart than Epsilon.
  virtual HRESULT GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) = 0;
  virtual HRESULT LockAttributeBuffer(DWORD Flags, DWORD** ppData) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  // COMPACT drops vertices no face uses; ATTRSORT orders faces by attribute (stable) and builds
  // the attribute table; VERTEXCACHE renumbers vertices in first-use order. Adjacency and remaps
  // out are filled when given.
  virtual HRESULT OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                                  ID3DXBuffer** ppVertexRemap) = 0;
  virtual HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* pAttribTable, DWORD cAttribTableSize) = 0;
};

HRESULT D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF, IDirect3DDevice9* pDevice,
                          ID3DXMesh** ppMesh);
HRESULT D3DXCreateMesh(DWORD NumFaces, DWORD NumVertices, DWORD Options, const D3DVERTEXELEMENT9* pDeclaration,
                       IDirect3DDevice9* pDevice, ID3DXMesh** ppMesh);
// Per-vertex tangents and binormals from texture set TexStage, written into the mesh's TANGENT and
// BINORMAL elements of the given usage indices (an index of D3DX_DEFAULT skips that output).
HRESULT D3DXComputeTangent(ID3DXMesh* Mesh, DWORD TexStage, DWORD TangentIndex, DWORD BinormIndex, DWORD Wrap,
                           const DWORD* pAdjacency);
// The nearest face the ray hits (positions: the first three floats of each vertex).
HRESULT D3DXIntersect(ID3DXMesh* pMesh, const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir, BOOL* pHit,
                      DWORD* pFaceIndex, FLOAT* pU, FLOAT* pV, FLOAT* pDist, ID3DXBuffer** ppAllHits,
                      DWORD* pCountOfHits);

namespace plat::d3dx {
// Meshes alive (any device).
size_t LiveMeshes();
// The creation call after `successes` more successful ones (D3DXCreateMesh or D3DXCreateMeshFVF)
// returns `hr` and makes no mesh; once.
void FailMeshCreationAfter(int successes, HRESULT hr);
}  // namespace plat::d3dx
