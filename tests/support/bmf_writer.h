// The tests' scene files are written with the project's BMF writer (tools/bmf_write.h); the floor
// scene and the image files are the tests' own.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bmf_write.h"
#include "gfx/gs_bmf.h"

namespace testsupport {

using bmf_tool::BmfWriter;

// A scene file with one object "floor": a 4 x 4 floor at y = 0 facing up (two triangles).
std::string FloorSceneBmf();

// Image files written by the tests' own code: 32-bit top-down BMP, uncompressed 32-bit TGA,
// A8R8G8B8 DDS (optionally a cube map), and PNG / JPEG through their libraries. Pixels are ARGB,
// rows top to bottom.
std::string WriteBmp32(int w, int h, const std::vector<uint32_t>& argb);
std::string WriteTga32(int w, int h, const std::vector<uint32_t>& argb);
std::string WriteDds(int w, int h, const std::vector<uint32_t>& argb, bool cube = false, uint32_t fourCC = 0);
std::string WritePng(int w, int h, const std::vector<uint32_t>& argb, bool alpha = true);
std::string WriteJpeg(int w, int h, const std::vector<uint32_t>& argb);

}  // namespace testsupport
