// Presentation parameters the Direct3D tests create their devices with, and the framework's settings
// record of such a device.
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/dxut/dxut.h"

namespace testsupport {

// The window the test devices present to (any non-null handle will do for the stand-in).
inline HWND TestDeviceWindow() { return reinterpret_cast<HWND>(uintptr_t(0x1234)); }

// A windowed X8R8G8B8 back buffer with a D24S8 depth buffer, lockable, presented at once.
inline D3DPRESENT_PARAMETERS WindowedParams(UINT w = 640, UINT h = 480, bool depth = true) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = TestDeviceWindow();
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = depth;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return pp;
}

// The framework's settings of a device on adapter 0: HAL, hardware vertex processing, one back
// buffer (an A8R8G8B8 one on an X8R8G8B8 adapter), discard, an automatic depth-stencil, presented
// at once; no window and no refresh rate named.
inline DXUTDeviceSettings DeviceSettings(UINT w, UINT h, bool windowed, D3DFORMAT backBuffer = D3DFMT_X8R8G8B8,
                                         D3DFORMAT depth = D3DFMT_D16) {
  DXUTDeviceSettings s{};
  s.AdapterOrdinal = 0;
  s.DeviceType = D3DDEVTYPE_HAL;
  s.AdapterFormat = backBuffer == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : backBuffer;
  s.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  s.pp.BackBufferWidth = w;
  s.pp.BackBufferHeight = h;
  s.pp.BackBufferFormat = backBuffer;
  s.pp.BackBufferCount = 1;
  s.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  s.pp.Windowed = windowed;
  s.pp.EnableAutoDepthStencil = TRUE;
  s.pp.AutoDepthStencilFormat = depth;
  s.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return s;
}

}  // namespace testsupport
