// The benchmarks' Direct3D device: one 64 x 64 windowed device on the null back end, made on first use
// and kept for the program's life.
#pragma once
#include <cstdint>

#include "d3d9/d3d9.h"

namespace benchdev {

inline IDirect3DDevice9* NullDevice() {
  static IDirect3DDevice9* device = [] {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = reinterpret_cast<HWND>(uintptr_t(0x1234));
    pp.Windowed = TRUE;
    IDirect3DDevice9* d = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    return d;
  }();
  return device;
}

}  // namespace benchdev
