// D3DX's byte buffer: compiled shader code, compiler messages.
#pragma once
#include "platform/d3d9/d3d9.h"

struct ID3DXBuffer;
typedef ID3DXBuffer* LPD3DXBUFFER;

inline constexpr IID IID_ID3DXBuffer = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};

struct ID3DXBuffer : IUnknown {
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};

// A zero-filled buffer of `NumBytes` bytes.
HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer);

namespace plat::d3dx {
// Buffers alive (made by D3DXCreateBuffer or handed out by the compilers).
size_t LiveBuffers();
}  // namespace plat::d3dx
