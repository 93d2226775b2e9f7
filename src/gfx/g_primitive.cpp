/*
 * Builds, fills, draws and releases flat grid planes, and sets the device's fog states. Create
 * releases any old buffers, sizes a (w + 1) x (h + 1) vertex grid with six 16-bit indices per
 * cell, and fills the positions through FillVertices. Render binds both buffers, draws the
 * triangle list and marks the state-block cache stale. Both shared planes are heap objects that
 * are never freed, so no buffer release runs at process exit.
 */
#include "gfx/g_primitive.h"

#include <bit>

#include "base/dbg_console.h"
#include "base/engine_host.h"
#include "gfx/g_stateblocks.h"

namespace {

constexpr int kLineDraw = 326;

}  // namespace

G_CPrim2dPlane& g_primSprite = *new G_CPrim2dPlane;
G_CPrim2dPlane& g_primPlane = *new G_CPrim2dPlane;

HRESULT G_CPrim2dPlane::Create(int32_t w, int32_t h) {
  // Releasing first means neither a rebuild nor a refused size leaves the previous grid's buffers
  // behind.
  InvalidateDeviceObjects();
  IDirect3DDevice9* d = g_d3d_device;
  // No device, no cells, or more vertices than 16-bit indices reach: nothing is built.
  if (!d || w <= 0 || h <= 0 || (int64_t(w) + 1) * (int64_t(h) + 1) > 65536) {
    // The limit is computed in 64 bits so huge sizes cannot wrap: 255 x 255 cells give 256 x 256 =
    // 65536 vertices and pass, while 256 x 255 cells give 65792 and land here.
    m_w = m_h = m_vertexCount = m_indexCount = 0;
    return 1;
  }
  m_w = w;
  m_h = h;
  m_vertexCount = (w + 1) * (h + 1);
  m_indexCount = w * h * 6;
  if (FAILED(d->CreateVertexBuffer(UINT(m_vertexCount) * sizeof(G_prim2d_vertex_s), D3DUSAGE_WRITEONLY,
                                   G_PRIM2D_FVF, D3DPOOL_MANAGED, m_vb.Put(), nullptr))) {
    return 1;
  }
  FillVertices(1.f, 1.f, 1.f, 1.f);
  if (FAILED(d->CreateIndexBuffer(UINT(m_indexCount) * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                  D3DPOOL_MANAGED, m_ib.Put(), nullptr))) {
    return E_FAIL;
  }
  WORD* idx = nullptr;
  if (FAILED(m_ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0)) || !idx) return E_FAIL;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // d0 is the cell's top-left vertex in row-major order; for a 1 x 1 grid (w = 1) the two
      // triangles are 1,0,2 and 1,2,3, sharing the diagonal from vertex 1 to vertex 2.
      const int d0 = i * (w + 1) + j;
      *idx++ = WORD(d0 + 1);
      *idx++ = WORD(d0);
      *idx++ = WORD(d0 + w + 1);
      *idx++ = WORD(d0 + 1);
      *idx++ = WORD(d0 + w + 1);
      *idx++ = WORD(d0 + w + 2);
    }
  }
  m_ib->Unlock();
  return 0;
}

HRESULT G_CPrim2dPlane::FillVertices(float sx, float sy, float su, float sv) {
  if (!m_vb || m_w <= 0 || m_h <= 0) return 0;
  G_prim2d_vertex_s* v = nullptr;
  if (FAILED(m_vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0)) || !v) return 0;
  const float w = float(m_w), h = float(m_h);
  for (int y = 0; y <= m_h; ++y) {
    for (int x = 0; x <= m_w; ++x) {
      // x / w runs from 0 to 1 across a row and the half-size shift centres it: with sx = 4 and w
      // = 2 the columns land at -2, 0 and 2.
      v->x = sx * (float(x) / w) - 0.5f * sx;
      v->y = sy * (float(y) / h) - 0.5f * sy;
      v->z = 0.f;
      v->nx = 0.f;
      v->ny = 0.f;
      v->nz = -1.f;
      v->u = float(x) * su / w;
      // v is flipped, so row 0 takes v = 1 and the last row takes v = 1 - sv; the normal points
      // along -Z.
      v->v = 1.f - float(y) * sv / h;
      ++v;
    }
  }
  m_vb->Unlock();
  return 0;
}

HRESULT G_CPrim2dPlane::Render(const D3DXMATRIX* world) {
  IDirect3DDevice9* d = g_d3d_device;
  HRESULT hr = E_FAIL;
  if (d) {
    G_StateBlocksTouched();  // callers outside the render queue (the GUI cursor) need not remember it
    d->SetFVF(G_PRIM2D_FVF);
    if (world) d->SetTransform(D3DTS_WORLD, world);
    d->SetStreamSource(0, m_vb.get(), 0, sizeof(G_prim2d_vertex_s));
    d->SetIndices(m_ib.get());
    // A plane whose buffers were never made (or failed) has nothing to draw from: that is a failed draw.
    if (m_vb && m_ib)
      hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_vertexCount), 0, UINT(m_indexCount / 3));
  }
  // With no device, hr stays E_FAIL, so a missing device is logged like a failed draw; the return
  // is 0 either way.
  if (FAILED(hr)) {
    S_ConsoleLocation(kLineDraw, "G_CPrim2dPlane::Render", ".\\g_primitive");
    S_ConsolePrintfE("Render:  G_CPrim2dPlane::Render(D3DXMATRIX *mat) failed %d\n", kLineDraw);
  }
  return 0;
}

HRESULT G_CPrim2dPlane::InvalidateDeviceObjects() {
  m_vb.Reset();
  m_ib.Reset();
  return 0;
}

void G_SetFog(int32_t enable, int32_t table, DWORD color, int32_t mode, int32_t range, float start, float end,
              float density) {
  IDirect3DDevice9* d = g_d3d_device;
  if (!d) return;
  G_StateBlocksTouched();
  if (!enable) {
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    return;
  }
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGCOLOR, color);
  if (table) {
    d->SetRenderState(D3DRS_FOGTABLEMODE, DWORD(mode));
  } else {
    d->SetRenderState(D3DRS_FOGVERTEXMODE, DWORD(mode));
    if (range) d->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  }
  if (mode == D3DFOG_LINEAR) {
    // Float render states take the float's bits in a DWORD, hence bit_cast rather than a numeric
    // conversion.
    d->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    d->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
  } else {
    d->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(density));
  }
}
