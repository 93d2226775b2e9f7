#include "gfx/g_primParticles.h"

#include <cmath>

#include "base/dbg_console.h"
#include "base/engine_host.h"
#include "gfx/gs_renderLayer.h"
#include "platform/journal.h"

G_CPrimParticles& g_primParticles = *new G_CPrimParticles;

namespace {

// The camera's right and up directions in the particles' space: T's first two columns, unnormalised.
struct axes_s {
  D3DXVECTOR3 r, u;
};

axes_s Columns(const D3DXMATRIX& t) {
  return {D3DXVECTOR3(t._11, t._21, t._31), D3DXVECTOR3(t._12, t._22, t._32)};
}

D3DXVECTOR3 Normal(const D3DXVECTOR3& v) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &v);
  return n;
}

// Four corners of the square standing on one corner: p - sR, p + sU, p + sR, p - sU, with the
// rectangle's (left, top), (right, top), (right, bottom), (left, bottom).
inline void WriteQuad(G_prim_particle_vertex_s* out, const D3DXVECTOR3& p, const D3DXVECTOR3& sr,
                      const D3DXVECTOR3& su, DWORD color, const G_particle_vertex_s& rect) {
  out[0] = {p.x - sr.x, p.y - sr.y, p.z - sr.z, color, rect.left, rect.top, 0.f, 0.f};
  out[1] = {p.x + su.x, p.y + su.y, p.z + su.z, color, rect.right, rect.top, 0.f, 0.f};
  out[2] = {p.x + sr.x, p.y + sr.y, p.z + sr.z, color, rect.right, rect.bottom, 0.f, 0.f};
  out[3] = {p.x - su.x, p.y - su.y, p.z - su.z, color, rect.left, rect.bottom, 0.f, 0.f};
}

}  // namespace

HRESULT G_CPrimParticles::Create(int32_t particles) {
  plat::Journal("prt:Create %d", particles);
  ReleaseBuffers();
  IDirect3DDevice9* d = g_d3d_device;
  if (!d) return E_FAIL;  // nothing to create on: no buffers, nothing drawn
  const UINT quads = UINT(m_capacity);
  HRESULT hr = d->CreateVertexBuffer(quads * 4 * G_PARTICLE_STRIDE, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                     G_PARTICLE_FVF, D3DPOOL_DEFAULT, m_vb.Put(), nullptr);
  if (FAILED(hr)) {
    // Without a vertex buffer nothing could be drawn; the index buffer is not worth keeping.
    S_ConsolePrintfE("Particle: CreateVertexBuffer error:%d\n", int(hr));
    return hr;
  }
  hr = d->CreateIndexBuffer(quads * 6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, m_ib.Put(),
                            nullptr);
  if (FAILED(hr)) {
    S_ConsolePrintfE("Particle: CreateIndexBuffer error:%d\n", int(hr));
    ReleaseBuffers();
    return hr;
  }
  WORD* idx = nullptr;
  hr = m_ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
  if (FAILED(hr) || !idx) {
    // Indices left unfilled would draw garbage triangles: no buffers, no drawing.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    S_ConsolePrintfE("Particle: index Lock error:%d\n", int(hr));
    ReleaseBuffers();
    return hr;
  }
  for (UINT q = 0; q < quads; ++q) {
    const WORD b = WORD(4 * q);
    *idx++ = b;
    *idx++ = WORD(b + 1);
    *idx++ = WORD(b + 2);
    *idx++ = WORD(b + 3);
    *idx++ = b;
    *idx++ = WORD(b + 2);
  }
  m_ib->Unlock();
  return 0;
}

void G_CPrimParticles::Release() {
  plat::Journal("prt:Release");
  ReleaseBuffers();
}

void G_CPrimParticles::ReleaseBuffers() {
  m_vb.Reset();
  m_ib.Reset();
}

HRESULT G_CPrimParticles::Render(int32_t mode, const D3DXMATRIX* world, const G_particle_vertex_s* vertices,
                                 int32_t count) {
  IDirect3DDevice9* d = g_d3d_device;
  if (!d || !m_vb || !m_ib || count <= 0 || !vertices) return 0;

  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetFVF(G_PARTICLE_FVF);
  d->SetStreamSource(0, m_vb.get(), 0, G_PARTICLE_STRIDE);
  d->SetIndices(m_ib.get());
  D3DXMATRIX t = g_renderer.view;
  if (world) {
    d->SetTransform(D3DTS_WORLD, world);
    D3DXMatrixMultiply(&t, world, &g_renderer.view);
  }
  const axes_s raw = Columns(t);
  const D3DXVECTOR3 r = Normal(raw.r), u = Normal(raw.u);
  struct {
    float rr, uu, ru;
  } const dots = {D3DXVec3Dot(&raw.r, &raw.r), D3DXVec3Dot(&raw.u, &raw.u), D3DXVec3Dot(&raw.r, &raw.u)};

  // Mode 0 shares the first particle's size, so its corner offsets are the same for every quad.
  const G_particle_vertex_s& first = vertices[0];
  const D3DXVECTOR3 sr0 = r * first.size, su0 = u * first.size;

  int32_t remaining = count;
  const G_particle_vertex_s* src = vertices;
  while (remaining > 0) {
    const int32_t batch = remaining < m_capacity ? remaining : m_capacity;
    G_prim_particle_vertex_s* out = nullptr;
    HRESULT hr = m_vb->Lock(0, 0, reinterpret_cast<void**>(&out), D3DLOCK_DISCARD);
    if (FAILED(hr) || !out) {
      if (SUCCEEDED(hr)) hr = E_FAIL;
      S_ConsolePrintfE("Particle: Lock error:%d\n", int(hr));
      return hr;
    }
    switch (mode) {
      case PRT_RENDER_FIRST:
        for (int32_t i = 0; i < batch; ++i, out += 4) WriteQuad(out, src[i].pos, sr0, su0, first.color, first);
        break;
      case PRT_RENDER_OWN:
        for (int32_t i = 0; i < batch; ++i, out += 4) {
          const G_particle_vertex_s& v = src[i];
          WriteQuad(out, v.pos, r * v.size, u * v.size, v.color, first);
        }
        break;
      case PRT_RENDER_ROTATED:
        // T x RotationZ(a) turns the first two columns: R' = cos a R - sin a U, U' = sin a R + cos a U.
        // Their lengths follow from the dot products of R and U, taken once per call.
        for (int32_t i = 0; i < batch; ++i, out += 4) {
          const G_particle_vertex_s& v = src[i];
          float s, c;
          ::sincosf(v.rot, &s, &c);
          const float cs2 = 2.f * c * s;
          const float lr = c * c * dots.rr + s * s * dots.uu - cs2 * dots.ru;
          const float lu = s * s * dots.rr + c * c * dots.uu + cs2 * dots.ru;
          // A zero axis stays zero, as normalising a zero vector gives.
          const float kr = lr > 0.f ? v.size / std::sqrt(lr) : 0.f, ku = lu > 0.f ? v.size / std::sqrt(lu) : 0.f;
          WriteQuad(out, v.pos, (raw.r * c - raw.u * s) * kr, (raw.r * s + raw.u * c) * ku, v.color, v);
        }
        break;
      default:  // 2, and any other mode: each particle's own values
        for (int32_t i = 0; i < batch; ++i, out += 4) {
          const G_particle_vertex_s& v = src[i];
          WriteQuad(out, v.pos, r * v.size, u * v.size, v.color, v);
        }
        break;
    }
    hr = m_vb->Unlock();
    if (FAILED(hr)) {
      S_ConsolePrintfE("Particle: Unlock error:%d\n", int(hr));
      return hr;
    }
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * batch), 0, UINT(2 * batch));
    src += batch;
    remaining -= batch;
  }
  return 0;
}
