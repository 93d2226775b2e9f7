// Frames drawn off screen compared with reference pictures kept beside the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"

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

// Compares with tests/gl/ref/<name>.png, each channel within `tolerance`. A missing
// reference is written there (to be looked at and committed) and the comparison fails; a
// mismatch writes the frame beside the test program as <name>.actual.png. Empty: alike.
std::string CompareWithReference(const std::string& name, const Picture& picture, int tolerance = 8,
                                 size_t allowedPixels = 0);

}  // namespace gltest
