// The benchmarks' Direct3D device: one 64 x 64 windowed device on the null back end, made on first use
// and kept for the program's life.
#pragma once
#include "d3d9/d3d9.h"
#include "support/d3d_params.h"

namespace benchdev {

inline IDirect3DDevice9* NullDevice() {
  static IDirect3DDevice9* device = [] {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(64, 64, false);
    IDirect3DDevice9* d = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    return d;
  }();
  return device;
}

}  // namespace benchdev
