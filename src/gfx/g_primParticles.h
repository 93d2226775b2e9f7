// The particle renderer: one dynamic vertex buffer and one fixed index buffer of quads, filled anew
// for every particle system drawn. Each particle vertex becomes a camera-facing square standing on
// one corner, in batches of up to 1024 quads. The buffers live in the default pool: created at
// device reset, released at device loss, device destruction and shutdown.
//
// Main thread only, inside the frame render.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/com_ref.h"

// One live particle as its system keeps it and the renderer reads it (40 bytes).
struct G_particle_vertex_s {
  D3DXVECTOR3 pos;
  DWORD color;                     // packed ARGB
  float left, top, right, bottom;  // texture rectangle
  float size;                      // half-diagonal of the quad
  float rot;                       // rotation within the view plane, radians
};
static_assert(sizeof(G_particle_vertex_s) == 40);

// A corner of a drawn quad (32 bytes): position, colour, texture coordinates and a second pair that
// the format carries but the fixed-function stage never samples.
struct G_prim_particle_vertex_s {
  float x, y, z;
  DWORD color;
  float u, v;
  float u2, v2;
};
static_assert(sizeof(G_prim_particle_vertex_s) == 32);

// XYZ | DIFFUSE | two texture coordinate sets: the value that matches a 32-byte stride.
constexpr DWORD G_PARTICLE_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;  // 0x242
static_assert(G_PARTICLE_FVF == 0x242);
constexpr UINT G_PARTICLE_STRIDE = 32;
// Quads per batch.
constexpr int32_t G_PARTICLE_BATCH = 1024;

// Render modes: which values come from each particle.
constexpr int32_t PRT_RENDER_FIRST = 0;     // size, colour and rectangle of the first particle
constexpr int32_t PRT_RENDER_OWN = 1;       // own size and colour, rectangle of the first
constexpr int32_t PRT_RENDER_OWN_RECT = 2;  // own size, colour and rectangle
constexpr int32_t PRT_RENDER_ROTATED = 3;   // as 2, each quad turned by its rotation

class G_CPrimParticles {
 public:
  G_CPrimParticles() = default;
  G_CPrimParticles(const G_CPrimParticles&) = delete;
  G_CPrimParticles& operator=(const G_CPrimParticles&) = delete;

  // Creates both buffers on the current device for the fixed capacity (the argument has no effect)
  // and fills the index buffer. 0; a creation's or the index lock's failing code (logged), after
  // which both buffers are gone and Render draws nothing.
  HRESULT Create(int32_t particles);
  // Releases both buffers and forgets them.
  void Release();
  // Draws count particle quads with the render mode and, when given, the world matrix. 0, or the
  // failing code of a lock or unlock (logged; earlier batches stay drawn). Without buffers or a
  // device nothing is drawn and 0 is returned (a failed creation was logged when it happened).
  HRESULT Render(int32_t mode, const D3DXMATRIX* world, const G_particle_vertex_s* vertices, int32_t count);

  bool HasBuffers() const { return m_vb && m_ib; }

  int32_t m_capacity = G_PARTICLE_BATCH;
  ComRef<IDirect3DVertexBuffer9> m_vb;
  ComRef<IDirect3DIndexBuffer9> m_ib;

 private:
  void ReleaseBuffers();
};

// The one renderer of every particle system.
// Never destroyed, like the sprite plane.
extern G_CPrimParticles& g_primParticles;
