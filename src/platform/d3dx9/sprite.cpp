// The sprite: queues textured quads between Begin and End and draws them through the device
// in batches from a default-pool vertex buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/internal.h"
#include "platform/d3dx9/d3dx9_config.h"
#include "platform/d3dx9/internal.h"

namespace plat::d3dx {
namespace {

// Counts only sprites created with own set to false, as D3DXCreateSprite does.
size_t g_liveSprites = 0;

}  // namespace

size_t LiveSprites() { return g_liveSprites; }

}  // namespace plat::d3dx

namespace plat::d3dx::detail {

using plat::d3d::detail::InternalCalls;
using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

namespace {

// The batch vertex: screen or object position, colour, texture coordinates.
struct BatchVertex {
  // Field order matches kBatchFvf: position, diffuse colour, one 2D coordinate set, 24 bytes per
  // vertex.
  FLOAT x, y, z;
  D3DCOLOR color;
  FLOAT u, v;
};
constexpr DWORD kBatchFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Quads per vertex-buffer fill. Each quad is 6 vertices (two triangles, no index buffer), so the
// buffer holds 1536 vertices, 36864 bytes.
constexpr UINT kBatchQuads = 256;

// Any texture that is not a Resource, null included, is journaled as "null".
std::string TextureName(IDirect3DTexture9* texture) {
  auto* r = dynamic_cast<plat::d3d::detail::Resource*>(texture);
  return r ? r->Describe() : std::string("null");
}

}  // namespace

// The sprite holds a device reference for its whole life; all three matrices start as identity.
SpriteImpl::SpriteImpl(IDirect3DDevice9* device, bool own) : device_(device), own_(own) {
  device_->AddRef();
  D3DXMatrixIdentity(&transform_);
  D3DXMatrixIdentity(&world_);
  D3DXMatrixIdentity(&view_);
  if (!own_) ++g_liveSprites;
}

// Queued texture references go first, then the device objects, and the device reference last
// because those objects belong to it.
SpriteImpl::~SpriteImpl() {
  DropQueue();
  ReleaseDeviceObjects();
  if (!own_) --g_liveSprites;
  device_->Release();
}

// Device objects are made before the sprite is handed out. On failure the sprite is deleted and
// *out is null.
HRESULT SpriteImpl::Create(IDirect3DDevice9* device, bool own, SpriteImpl** out) {
  auto* sprite = new SpriteImpl(device, own);
  const HRESULT hr = sprite->MakeDeviceObjects();
  if (FAILED(hr)) {
    delete sprite;  // never handed out
    *out = nullptr;
    return hr;
  }
  *out = sprite;
  return D3D_OK;
}

HRESULT SpriteImpl::MakeDeviceObjects() {
  InternalCalls internal;
  // A dynamic, write-only default-pool buffer, which is why OnLostDevice releases it and
  // OnResetDevice recreates it.
  HRESULT hr = device_->CreateVertexBuffer(kBatchQuads * 6 * sizeof(BatchVertex),
                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kBatchFvf, D3DPOOL_DEFAULT,
                                           &vertices_, nullptr);
  // The state block is made only after the buffer succeeds. Any failure releases what was made and
  // sets lost_, so Begin refuses until a reset succeeds.
  if (SUCCEEDED(hr)) hr = device_->CreateStateBlock(D3DSBT_ALL, &saved_);
  if (FAILED(hr)) {
    ReleaseDeviceObjects();
    lost_ = true;
    return hr;
  }
  lost_ = false;
  return D3D_OK;
}

// Both pointers are nulled, so running it again, after OnLostDevice and then from the destructor,
// does nothing more.
void SpriteImpl::ReleaseDeviceObjects() {
  InternalCalls internal;
  if (vertices_) vertices_->Release();
  if (saved_) saved_->Release();
  vertices_ = nullptr;
  saved_ = nullptr;
}

void SpriteImpl::LastReleased() {
  JournalCall(D3D_OK, "d3dx:DestroySprite");
  delete this;
}

HRESULT SpriteImpl::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and must release it.
  device_->AddRef();
  *ppDevice = device_;
  return D3D_OK;
}

HRESULT SpriteImpl::GetTransform(D3DXMATRIX* pTransform) {
  if (!pTransform) return D3DERR_INVALIDCALL;
  *pTransform = transform_;
  return D3D_OK;
}

HRESULT SpriteImpl::SetTransform(const D3DXMATRIX* pTransform) {
  if (!pTransform) return D3DERR_INVALIDCALL;
  transform_ = *pTransform;
  return D3D_OK;
}

HRESULT SpriteImpl::SetWorldViewRH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) {
  // A null matrix keeps the current one; SetWorldViewLH stores through here too.
  if (pWorld) world_ = *pWorld;
  if (pView) view_ = *pView;
  return D3D_OK;
}

HRESULT SpriteImpl::SetWorldViewLH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) {
  return SetWorldViewRH(pWorld, pView);
}

// The forced result wins, and an already begun or lost sprite is refused. flags_ is kept so that
// Draw, DrawQueue and End follow Begin's flags. State is captured for End to restore unless
// DONOTSAVESTATE is set.
HRESULT SpriteImpl::Begin(DWORD Flags) {
  HRESULT hr = D3D_OK;
  if (TakeForced("Sprite.Begin", &hr)) {
  } else if (begun_ || lost_) {
    hr = D3DERR_INVALIDCALL;
  } else {
    InternalCalls internal;
    flags_ = Flags;
    begun_ = true;
    if (!(Flags & D3DXSPRITE_DONOTSAVESTATE)) saved_->Capture();
    if (!(Flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE)) {
      D3DCAPS9 caps{};
      device_->GetDeviceCaps(&caps);
      // ALPHABLEND turns on both blending and an alpha test that passes alpha > 0, so fully
      // transparent texels write nothing.
      const BOOL blend = (Flags & D3DXSPRITE_ALPHABLEND) ? TRUE : FALSE;
      const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
      } states[] = {{D3DRS_ALPHABLENDENABLE, DWORD(blend)},
                    {D3DRS_ALPHATESTENABLE, DWORD(blend)},
                    {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                    {D3DRS_ALPHAREF, 0},
                    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
                    {D3DRS_CLIPPING, TRUE},
                    {D3DRS_CLIPPLANEENABLE, 0},
                    {D3DRS_COLORWRITEENABLE, 0xF},
                    {D3DRS_CULLMODE, D3DCULL_NONE},
                    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
                    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
                    {D3DRS_FILLMODE, D3DFILL_SOLID},
                    {D3DRS_FOGENABLE, FALSE},
                    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
                    {D3DRS_LIGHTING, FALSE},
                    {D3DRS_RANGEFOGENABLE, FALSE},
                    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                    {D3DRS_SPECULARENABLE, FALSE},
                    {D3DRS_SRGBWRITEENABLE, FALSE},
                    {D3DRS_STENCILENABLE, FALSE},
                    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
                    {D3DRS_WRAP0, 0}};
      // Stage 0 multiplies texture by vertex colour for both colour and alpha. Stage 1 is disabled
      // and shaders are cleared, so the fixed pipeline draws.
      for (const auto& s : states) device_->SetRenderState(s.state, s.value);
      device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
      device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      // Anisotropic filtering is chosen when the device reports the min-anisotropic cap, with the
      // device's maximum anisotropy.
      const bool aniso = (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) != 0;
      device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      device_->SetSamplerState(0, D3DSAMP_MAGFILTER, aniso ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR);
      device_->SetSamplerState(0, D3DSAMP_MINFILTER, aniso ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR);
      device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
      device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
      device_->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, caps.MaxAnisotropy);
      device_->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
      device_->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
      device_->SetVertexShader(nullptr);
      device_->SetPixelShader(nullptr);
    }
    if (!(Flags & D3DXSPRITE_OBJECTSPACE)) {
      // Screen space: x right and y down in viewport pixels, moved by half a pixel so that a
      // sprite's texels fall on pixel centres (one texel to a pixel stays sharp).
      D3DVIEWPORT9 vp{};
      device_->GetViewport(&vp);
      D3DXMATRIX identity, projection;
      D3DXMatrixIdentity(&identity);
      // For a viewport 0,0,800,600 the edges are left 0.5, right 800.5, top 0.5 and bottom 600.5,
      // so y grows downward.
      D3DXMatrixOrthoOffCenterLH(&projection, FLOAT(vp.X) + 0.5f, FLOAT(vp.X + vp.Width) + 0.5f,
                                 FLOAT(vp.Y + vp.Height) + 0.5f, FLOAT(vp.Y) + 0.5f, 0.f, 1.f);
      // World and view are identity because each corner was already multiplied by transform_ when
      // queued.
      device_->SetTransform(D3DTS_WORLD, &identity);
      device_->SetTransform(D3DTS_VIEW, &identity);
      device_->SetTransform(D3DTS_PROJECTION, &projection);
    }
  }
  JournalCall(hr, "d3dx:Sprite.Begin 0x%X", unsigned(Flags));
  return hr;
}

// Corners are transformed when queued, so changing the transform later does not move queued quads.
// Corner order is top-left, top-right, bottom-left, bottom-right, which DrawQueue relies on.
void SpriteImpl::Queue(SpriteQuad quad, const D3DXVECTOR3 local[4]) {
  for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&quad.corners[i], &local[i], &transform_);
  queue_.push_back(quad);
}

HRESULT SpriteImpl::Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter,
                         const D3DXVECTOR3* pPosition, D3DCOLOR Color) {
  HRESULT hr = D3D_OK;
  D3DSURFACE_DESC desc{};
  IDirect3DDevice9* owner = nullptr;
  // Beyond the forced result, the texture's level 0 must be readable and the texture must belong
  // to this sprite's device. GetDevice adds a reference, which is released at once.
  if (TakeForced("Sprite.Draw", &hr)) {
  } else if (!begun_ || !pTexture || FAILED(pTexture->GetLevelDesc(0, &desc)) ||
             FAILED(pTexture->GetDevice(&owner))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    owner->Release();
    if (owner != device_) hr = D3DERR_INVALIDCALL;
  }
  // By default the whole level 0 is used; the rectangle is also journaled when one was passed.
  const RECT src = pSrcRect ? *pSrcRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
  if (SUCCEEDED(hr)) {
    const D3DXVECTOR3 c = pCenter ? *pCenter : D3DXVECTOR3();
    const D3DXVECTOR3 p = pPosition ? *pPosition : D3DXVECTOR3();
    // One unit per texel, offset by the centre. Position (10,20), centre (4,4) and an 8x8 source
    // give corners from (6,16) to (14,24).
    const FLOAT w = FLOAT(src.right - src.left), h = FLOAT(src.bottom - src.top);
    const D3DXVECTOR3 local[4] = {{p.x - c.x, p.y - c.y, p.z - c.z},
                                  {p.x - c.x + w, p.y - c.y, p.z - c.z},
                                  {p.x - c.x, p.y - c.y + h, p.z - c.z},
                                  {p.x - c.x + w, p.y - c.y + h, p.z - c.z}};
    SpriteQuad quad;
    quad.texture = pTexture;
    // DropQueue releases only quads marked referenced, so DO_NOT_ADDREF_TEXTURE leaves the
    // texture's count alone.
    quad.referenced = !(flags_ & D3DXSPRITE_DO_NOT_ADDREF_TEXTURE);
    if (quad.referenced) pTexture->AddRef();
    // Texel edges divided by the level size: left 16 in a 64-wide texture gives u0 = 0.25.
    quad.u0 = FLOAT(src.left) / FLOAT(desc.Width);
    quad.v0 = FLOAT(src.top) / FLOAT(desc.Height);
    quad.u1 = FLOAT(src.right) / FLOAT(desc.Width);
    quad.v1 = FLOAT(src.bottom) / FLOAT(desc.Height);
    quad.color = Color;
    Queue(quad, local);
  }
  char where[256];
  char center[64] = "none", position[64] = "none", source[64] = "all";
  if (pSrcRect)
    std::snprintf(source, sizeof source, "%d,%d,%d,%d", int(src.left), int(src.top), int(src.right),
                  int(src.bottom));
  if (pCenter) std::snprintf(center, sizeof center, "%g,%g,%g", double(pCenter->x), double(pCenter->y), double(pCenter->z));
  if (pPosition)
    std::snprintf(position, sizeof position, "%g,%g,%g", double(pPosition->x), double(pPosition->y),
                  double(pPosition->z));
  std::snprintf(where, sizeof where, "src=%s center=%s pos=%s", source, center, position);
  // Every call is journaled, refused or not, with the arguments as passed.
  JournalCall(hr, "d3dx:Sprite.Draw %s %s color=0x%08X", TextureName(pTexture).c_str(), where, unsigned(Color));
  return hr;
}

// No texture, so its run draws with texture null. begun_ is not checked here.
void SpriteImpl::QueueRect(FLOAT x, FLOAT y, FLOAT w, FLOAT h, D3DCOLOR color) {
  const D3DXVECTOR3 local[4] = {{x, y, 0.f}, {x + w, y, 0.f}, {x, y + h, 0.f}, {x + w, y + h, 0.f}};
  SpriteQuad quad;
  quad.color = color;
  Queue(quad, local);
}

// Always adds a reference, whatever the flags, and DropQueue releases it. A null texture or
// unreadable level queues nothing.
void SpriteImpl::QueueTexels(IDirect3DTexture9* texture, const RECT& src, FLOAT x, FLOAT y, D3DCOLOR color) {
  D3DSURFACE_DESC desc{};
  if (!texture || FAILED(texture->GetLevelDesc(0, &desc))) return;
  const FLOAT w = FLOAT(src.right - src.left), h = FLOAT(src.bottom - src.top);
  const D3DXVECTOR3 local[4] = {{x, y, 0.f}, {x + w, y, 0.f}, {x, y + h, 0.f}, {x + w, y + h, 0.f}};
  SpriteQuad quad;
  quad.texture = texture;
  quad.referenced = true;
  texture->AddRef();
  quad.u0 = FLOAT(src.left) / FLOAT(desc.Width);
  quad.v0 = FLOAT(src.top) / FLOAT(desc.Height);
  quad.u1 = FLOAT(src.right) / FLOAT(desc.Width);
  quad.v1 = FLOAT(src.bottom) / FLOAT(desc.Height);
  quad.color = color;
  Queue(quad, local);
}

void SpriteImpl::DropQueue() {
  for (SpriteQuad& q : queue_)
    if (q.referenced && q.texture) q.texture->Release();
  queue_.clear();
}

// Stable sorts keep submission order among ties. The depth sort runs after the texture sort, so
// depth decides and texture order survives only among equal depths. Depth is corner 0's z after
// the transform.
HRESULT SpriteImpl::DrawQueue() {
  if (queue_.empty()) return D3D_OK;
  if (flags_ & D3DXSPRITE_SORT_TEXTURE)
    std::stable_sort(queue_.begin(), queue_.end(),
                     [](const SpriteQuad& a, const SpriteQuad& b) { return a.texture < b.texture; });
  const auto depth = [](const SpriteQuad& q) { return q.corners[0].z; };
  if (flags_ & D3DXSPRITE_SORT_DEPTH_FRONTTOBACK)
    std::stable_sort(queue_.begin(), queue_.end(),
                     [&](const SpriteQuad& a, const SpriteQuad& b) { return depth(a) < depth(b); });
  else if (flags_ & D3DXSPRITE_SORT_DEPTH_BACKTOFRONT)
    std::stable_sort(queue_.begin(), queue_.end(),
                     [&](const SpriteQuad& a, const SpriteQuad& b) { return depth(a) > depth(b); });

  InternalCalls internal;
  HRESULT hr = D3D_OK;
  // Keeps the first failure. Later calls in the current batch still run, but no further batch
  // starts.
  const auto keep = [&hr](HRESULT h) {
    if (FAILED(h) && SUCCEEDED(hr)) hr = h;
  };
  keep(device_->SetFVF(kBatchFvf));
  keep(device_->SetStreamSource(0, vertices_, 0, sizeof(BatchVertex)));
  // 600 quads give batches of 256, 256 and 88; each DISCARD lock refills the buffer from the
  // start.
  for (size_t first = 0; first < queue_.size() && SUCCEEDED(hr); first += kBatchQuads) {
    const size_t count = std::min<size_t>(kBatchQuads, queue_.size() - first);
    BatchVertex* v = nullptr;
    keep(vertices_->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD));
    // Nothing is written or unlocked after a failed lock.
    if (FAILED(hr)) break;
    for (size_t i = 0; i < count; ++i) {
      const SpriteQuad& q = queue_[first + i];
      const BatchVertex tl{q.corners[0].x, q.corners[0].y, q.corners[0].z, q.color, q.u0, q.v0};
      const BatchVertex tr{q.corners[1].x, q.corners[1].y, q.corners[1].z, q.color, q.u1, q.v0};
      const BatchVertex bl{q.corners[2].x, q.corners[2].y, q.corners[2].z, q.color, q.u0, q.v1};
      const BatchVertex br{q.corners[3].x, q.corners[3].y, q.corners[3].z, q.color, q.u1, q.v1};
      // Two triangles, top-left, top-right, bottom-left and top-right, bottom-right, bottom-left;
      // Begin sets culling off unless the flags forbid it.
      const BatchVertex six[6] = {tl, tr, bl, tr, br, bl};
      std::memcpy(v + i * 6, six, sizeof six);
    }
    vertices_->Unlock();
    // One draw per run of quads sharing a texture.
    for (size_t run = 0; run < count;) {
      IDirect3DTexture9* texture = queue_[first + run].texture;
      size_t end = run;
      while (end < count && queue_[first + end].texture == texture) ++end;
      keep(device_->SetTexture(0, texture));
      keep(device_->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(run * 6), UINT((end - run) * 2)));
      run = end;
    }
  }
  // The queue is emptied and its texture references released even when drawing failed.
  DropQueue();
  return hr;
}

HRESULT SpriteImpl::Flush() {
  HRESULT hr = D3D_OK;
  // The count is taken before drawing so the journal shows how many quads were flushed.
  const size_t quads = queue_.size();
  if (TakeForced("Sprite.Flush", &hr)) {
  } else if (!begun_) {
    hr = D3DERR_INVALIDCALL;
  } else {
    hr = DrawQueue();
  }
  JournalCall(hr, "d3dx:Sprite.Flush %zu", quads);
  return hr;
}

HRESULT SpriteImpl::End() {
  HRESULT hr = D3D_OK;
  if (TakeForced("Sprite.End", &hr)) {
  } else if (!begun_) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // State is restored and begun_ cleared even when drawing failed.
    hr = DrawQueue();
    if (!(flags_ & D3DXSPRITE_DONOTSAVESTATE)) {
      InternalCalls internal;
      saved_->Apply();
    }
    begun_ = false;
  }
  JournalCall(hr, "d3dx:Sprite.End");
  return hr;
}

HRESULT SpriteImpl::OnLostDevice() {
  // Ends any Begin without drawing or restoring state, then releases the default-pool objects.
  DropQueue();
  begun_ = false;
  ReleaseDeviceObjects();
  lost_ = true;
  JournalCall(D3D_OK, "d3dx:Sprite.OnLostDevice");
  return D3D_OK;
}

HRESULT SpriteImpl::OnResetDevice() {
  HRESULT hr = D3D_OK;
  if (TakeForced("Sprite.OnResetDevice", &hr)) {
  } else if (lost_) {
    // Only a lost sprite recreates its objects; otherwise the call succeeds doing nothing.
    hr = MakeDeviceObjects();
  }
  JournalCall(hr, "d3dx:Sprite.OnResetDevice");
  return hr;
}

}  // namespace plat::d3dx::detail

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
  using namespace plat::d3d::detail;
  HRESULT hr = D3D_OK;
  // Cleared first, so every failure leaves it null.
  if (ppSprite) *ppSprite = nullptr;
  if (TakeForced("D3DXCreateSprite", &hr)) {
  } else if (!pDevice || !ppSprite) {
    hr = D3DERR_INVALIDCALL;
  } else {
    plat::d3dx::detail::SpriteImpl* sprite = nullptr;
    // own is false, so the sprite counts toward LiveSprites.
    hr = plat::d3dx::detail::SpriteImpl::Create(pDevice, false, &sprite);
    if (SUCCEEDED(hr)) *ppSprite = sprite;
  }
  JournalCall(hr, "d3dx:CreateSprite");
  return hr;
}
