// Frames drawn off screen compared with reference pictures kept beside the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace gltest {

// A picture as 0xAARRGGBB pixels, row by row from the top.
struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(unsigned x, unsigned y) const { return pixels[size_t(y) * width + x]; }
};

// The surface's pixels (read back from the back end first); alpha forced opaque when the
// format has none.
Picture Capture(IDirect3DSurface9* surface);
bool WritePng(const std::string& path, const Picture& picture);
bool ReadPng(const std::string& path, Picture* picture);

// The back buffer's pixels (Capture of back buffer 0); an empty picture when there is none.
Picture BackBuffer(IDirect3DDevice9* device);

// Eye space as pixel space for a square target of `size`: x right, y down, z from `zn` to `zf`
// (identity world and view, an orthographic projection).
void PixelCamera(IDirect3DDevice9* device, unsigned size, float zn, float zf);
// A script's vertex shader (entry "main", vs_2_0) whose float4x4 `wvp` is that same pixel space
// (z from 0 to `zf`); null, with a failure, when it does not compile.
IDirect3DVertexShader9* PixelVertexShader(IDirect3DDevice9* device, const char* source, unsigned size, float zf);
// Points render target 0 at the back buffer again (a fixture's end, after drawing into its own).
void TargetBackBuffer(IDirect3DDevice9* device);

// A windowed device on the off-screen OpenGL back end for the length of a test: Open makes it (null
// when that fails); the end of the scope checks that drawing raised no GL error and that the device
// and its Direct3D object are released to nothing, and puts the video mode back to null.
class OffscreenDevice {
 public:
  OffscreenDevice() = default;
  OffscreenDevice(const OffscreenDevice&) = delete;
  OffscreenDevice& operator=(const OffscreenDevice&) = delete;
  ~OffscreenDevice();
  IDirect3DDevice9* Open(UINT width, UINT height);

 private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  size_t errorsBefore_ = 0;
};

// Compares with tests/gl/ref/<name>.png, each channel within `tolerance`, at most `allowedPixels`
// pixels outside it. A missing reference is written there (to be looked at and committed) and the
// comparison fails; a mismatch writes the frame beside the test program as <name>.actual.png.
// Empty: alike.
//
// Every reference matches its frame exactly on Mesa's software renderer, also with one rasterizer
// thread (LP_NUM_THREADS=1) and with 128-bit vectors (LP_NATIVE_VECTOR_WIDTH=128, as a machine
// without AVX draws): the comparisons allow no difference at all. A picture that needs slack on
// some machine says why where it allows it.
std::string CompareWithReference(const std::string& name, const Picture& picture, int tolerance = 0,
                                 size_t allowedPixels = 0);

}  // namespace gltest
