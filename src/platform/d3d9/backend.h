// What the Direct3D stand-in asks of a back end that turns its state into pixels. The stand-in
// keeps, checks and journals everything; a back end (OpenGL in gl/) only draws. Without one
// (the null back end) nothing changes: the hooks are skipped.
//
// Which memory is true: for render targets and depth buffers the back end's copy is, and the
// stand-in asks for a read-back before it lets anyone see their memory; for every other surface
// and for buffers the stand-in's memory is, and the back end uploads it when its version moved.
#pragma once
#include <memory>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace plat::d3d::detail {

class DeviceImpl;
class SurfaceImpl;

// What a back end keeps for one device child (a texture name, a buffer name); freed with it.
class BackendObject {
 public:
  virtual ~BackendObject() = default;
};

// One accepted draw call. Buffer draws read the bound streams and indices of the device state;
// user-memory draws carry their own vertices (and indices).
struct DrawRequest {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT vertexCount = 0;      // vertices (or indices) the primitives take
  bool indexed = false;
  UINT startVertex = 0;      // DrawPrimitive
  INT baseVertexIndex = 0;   // DrawIndexedPrimitive
  UINT minVertexIndex = 0;   // indexed draws
  UINT numVertices = 0;      // indexed draws
  UINT startIndex = 0;       // DrawIndexedPrimitive
  const BYTE* userVertices = nullptr;  // user-memory draws: vertex 0 of the caller's memory
  UINT userStride = 0;
  const void* userIndices = nullptr;
  D3DFORMAT userIndexFormat = D3DFMT_INDEX16;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The device was reset: its implicit surfaces are new.
  virtual void Reset() = 0;
  // Clear of the bound targets, inside the rectangles (already clipped to the viewport).
  virtual void Clear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual void Draw(const DrawRequest& request) = 0;
  virtual void Present() = 0;
  // Copies a render target's or depth buffer's pixels into its memory.
  virtual void ReadBack(SurfaceImpl* surface) = 0;
  // A copy into a render target (the source may be any default-pool surface).
  virtual void StretchRect(SurfaceImpl* src, const RECT& srcRect, SurfaceImpl* dst, const RECT& dstRect,
                           D3DTEXTUREFILTERTYPE filter) = 0;
  virtual void ColorFill(SurfaceImpl* surface, const RECT& rect, D3DCOLOR color) = 0;
  // A copy of a rectangle of a surface's memory (same format) into a surface whose pixels the
  // back end holds, at (x, y); the rest of the destination keeps what it holds.
  virtual void Upload(SurfaceImpl* src, const RECT& srcRect, SurfaceImpl* dst, LONG x, LONG y) = 0;
};

// True for surfaces whose pixels the back end holds (render targets and depth buffers).
bool BackendOwnsPixels(const SurfaceImpl* surface);

// The back end ENGINE_VIDEO chooses for a new device, or none (null mode, or no OpenGL here:
// then the log says so once and the device stays headless).
std::unique_ptr<Backend> CreateBackend(DeviceImpl* device, HWND window);

}  // namespace plat::d3d::detail
