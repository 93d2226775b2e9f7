// The image readers of the headless D3DX (PNG, JPEG, BMP, TGA, DDS) and its BMP writer. The texture
// functions of d3dx9tex.h are built on them; tests and fuzz targets call them directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9tex.h"

namespace plat::d3dx {

// Images larger than this on either side are refused as malformed; images of more pixels than
// kImageMaxPixels are refused for their size (LastImageRefusal says so).
constexpr UINT kImageMaxSide = 65535;
constexpr uint64_t kImageMaxPixels = uint64_t(8192) * 8192;

struct DecodedImage {
  D3DXIMAGE_INFO info{};
  // The first level (first face of a cube map) in `format`, rows of `pitch` bytes: A8R8G8B8 for
  // PNG, JPEG, BMP and TGA; the file's own layout for DDS (compressed rows are rows of 4x4 blocks).
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT pitch = 0;
  std::vector<BYTE> bits;
  // When set before a decode with pixels, the first level goes straight into this memory (rows of
  // targetPitch bytes, room for the image's size) and `bits` stays empty.
  BYTE* target = nullptr;
  UINT targetPitch = 0;
  BYTE* Pixels() { return target ? target : bits.data(); }
};

// Reads an image from memory; with `pixels` false only the information is filled in. A target set in
// `out` is kept.
// D3DXERR_INVALIDDATA for data that is no image of the five kinds or is damaged.
HRESULT DecodeImage(const void* data, size_t size, bool pixels, DecodedImage* out);

// Level `level` of the first face of a DDS file: its bytes and row pitch as the file packs them;
// false when the data is no DDS or the file holds no such level whole.
bool DdsLevel(const void* data, size_t size, UINT level, const BYTE** bits, UINT* pitch);

// Why the last DecodeImage of this thread refused its data when that was for the picture's size
// ("<w> x <h> pixels (at most ... pixels are read)"); empty after a success or other refusals.
std::string LastImageRefusal();

// A 24-bit bottom-up BMP of w x h ARGB pixels (alpha dropped), rows top to bottom in `argb`.
std::vector<BYTE> EncodeBmp24(UINT width, UINT height, const DWORD* argb);

}  // namespace plat::d3dx
