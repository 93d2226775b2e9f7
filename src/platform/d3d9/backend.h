// What the Direct3D stand-in asks of a back end that turns its state into pixels. The stand-in
// keeps, checks and journals everything; a back end only draws. Every device has one: OpenGL
// (gl/gl_backend.cpp) or the null back end (null_backend.cpp), which draws nothing, holds no
// pixels and accepts every shader, so a headless device is the stand-in alone.
//
// Which memory is true: for the surfaces a back end owns (OwnsPixels: OpenGL's render targets and
// depth buffers; none of the null back end's) the back end's copy is, and the stand-in asks for a
// read-back before it lets anyone see their memory; for every other surface and for buffers the
// stand-in's memory is, and the back end uploads it when its version moved.
#pragma once
#include <memory>
#include <string>
#include <string_view>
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

enum class ShaderStage { Vertex, Pixel };

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether the device's pixels are drawn at all: what only matters to pixels (an effect pass's
  // states and shaders, a font's glyph pages) is left out where they are not.
  virtual bool DrawsPixels() const = 0;
  // True for surfaces whose pixels the back end holds, not the stand-in's memory (see above).
  virtual bool OwnsPixels(const SurfaceImpl* surface) const = 0;
  // Whether `entry` of the HLSL `source` compiles for `stage` as this back end would draw it, as
  // an effect's shaders are checked when the effect is made; false with the compiler's message in
  // *error (which may stay empty) when it does not.
  virtual bool CheckShader(std::string_view source, const std::string& entry, ShaderStage stage,
                           std::string* error) = 0;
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

// The back ends. A device takes the one ENGINE_VIDEO chooses: OpenGL, or the null back end in
// null mode and where OpenGL cannot be had (then the log says so once).
std::unique_ptr<Backend> CreateNullBackend();
// OpenGL on the device's window; none when no context can be made there.
std::unique_ptr<Backend> CreateGlBackend(DeviceImpl* device, HWND window);

}  // namespace plat::d3d::detail
