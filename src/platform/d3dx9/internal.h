// Implementation classes of the headless D3DX sprite and font. Not for engine code.
#pragma once
#include <vector>

#include "platform/d3dx9/d3dx9core.h"

namespace plat::d3dx::detail {

// One queued quad: its four corners after the sprite transform (top-left, top-right,
// bottom-left, bottom-right), texture coordinates and colour.
struct SpriteQuad {
  IDirect3DTexture9* texture = nullptr;
  bool referenced = false;  // the sprite holds a reference on the texture
  D3DXVECTOR3 corners[4];
  FLOAT u0 = 0.f, v0 = 0.f, u1 = 1.f, v1 = 1.f;
  D3DCOLOR color = 0xFFFFFFFF;
};

class SpriteImpl final : public ComObject<ID3DXSprite, IID_IUnknown, IID_ID3DXSprite> {
 public:
  // `own`: a font's sprite, not counted among the application's sprites.
  static HRESULT Create(IDirect3DDevice9* device, bool own, SpriteImpl** out);

  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT GetTransform(D3DXMATRIX* pTransform) override;
  HRESULT SetTransform(const D3DXMATRIX* pTransform) override;
  HRESULT SetWorldViewRH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) override;
  HRESULT SetWorldViewLH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) override;
  HRESULT Begin(DWORD Flags) override;
  HRESULT Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter,
               const D3DXVECTOR3* pPosition, D3DCOLOR Color) override;
  HRESULT Flush() override;
  HRESULT End() override;
  HRESULT OnLostDevice() override;
  HRESULT OnResetDevice() override;

  bool begun() const { return begun_; }
  bool lost() const { return lost_; }
  // An untextured screen rectangle (a glyph cell), through the sprite transform.
  void QueueRect(FLOAT x, FLOAT y, FLOAT w, FLOAT h, D3DCOLOR color);
  // A textured screen rectangle (a glyph from a font's glyph texture): `src` in texels, drawn
  // one texel to a pixel at (x, y), through the sprite transform.
  void QueueTexels(IDirect3DTexture9* texture, const RECT& src, FLOAT x, FLOAT y, D3DCOLOR color);

 private:
  SpriteImpl(IDirect3DDevice9* device, bool own);
  ~SpriteImpl();
  void LastReleased() override;
  HRESULT MakeDeviceObjects();
  void ReleaseDeviceObjects();
  HRESULT DrawQueue();
  void DropQueue();
  void Queue(SpriteQuad quad, const D3DXVECTOR3 local[4]);

  IDirect3DDevice9* device_;
  bool own_;
  IDirect3DVertexBuffer9* vertices_ = nullptr;  // default pool: gone between lost and reset
  IDirect3DStateBlock9* saved_ = nullptr;       // the device state Begin saves and End restores
  bool lost_ = false;
  bool begun_ = false;
  DWORD flags_ = 0;
  D3DXMATRIX transform_;
  D3DXMATRIX world_;
  D3DXMATRIX view_;
  std::vector<SpriteQuad> queue_;
};

}  // namespace plat::d3dx::detail
