// Flat textured grids of quads in the XY plane, centred on the origin and drawn with a world matrix:
// the render queue's sprites and the GUI's software cursor. The same unit sets the fog states of the
// render queue's fog entry.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/com_ref.h"

// Vertex of a plane: position, normal, one texture coordinate pair (32 bytes).
struct G_prim2d_vertex_s {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(G_prim2d_vertex_s) == 32);
constexpr DWORD G_PRIM2D_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112

class G_CPrim2dPlane {
 public:
  // The buffers are released at device loss, never by the destructor: the static instances outlive
  // the device.
  G_CPrim2dPlane() = default;
  G_CPrim2dPlane(const G_CPrim2dPlane&) = delete;
  G_CPrim2dPlane& operator=(const G_CPrim2dPlane&) = delete;

  // Builds w x h cells on the current device (managed pool). 0; 1 when the vertex buffer cannot be
  // created; E_FAIL when the index buffer cannot be created or locked.
  HRESULT Create(int32_t w, int32_t h);
  // Positions span size x by size y around the origin; texture scale u and v. Returns 0.
  HRESULT FillVertices(float sizeX, float sizeY, float scaleU, float scaleV);
  // Draws the plane with the world matrix (FVF, world transform, stream, indices, triangle list).
  // Returns 0; a failed draw is logged.
  HRESULT Render(const D3DXMATRIX* world);
  // Releases both buffers. Returns 0.
  HRESULT InvalidateDeviceObjects();

  ComRef<IDirect3DVertexBuffer9> m_vb;
  ComRef<IDirect3DIndexBuffer9> m_ib;
  int32_t m_vertexCount = 0;  // (w + 1) x (h + 1)
  int32_t m_indexCount = 0;   // w x h x 6
  int32_t m_w = 0;
  int32_t m_h = 0;
};

// The shared sprite plane (built 1 x 1 at every device reset) and the plane of RQT_plane entries,
// which is never built.
// Never destroyed: their buffers go with the device's loss and destruction steps, not with the
// process's exit.
extern G_CPrim2dPlane& g_primSprite;
extern G_CPrim2dPlane& g_primPlane;

// Fog states of a fog entry: enable, table fog (else vertex fog), colour, Direct3D fog mode, range fog,
// start and end (linear mode), density (other modes).
void G_SetFog(int32_t enable, int32_t table, DWORD color, int32_t mode, int32_t range, float start, float end,
              float density);
