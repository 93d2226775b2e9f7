// Presentation parameters the Direct3D tests create their devices with.
#pragma once
#include "platform/d3d9/d3d9.h"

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

}  // namespace testsupport
