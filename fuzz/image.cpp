// The image readers (PNG, JPEG, BMP with its run-length forms, TGA, DDS) on arbitrary bytes:
// information and pixels, a DDS file's levels and its blocks decoded and written again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3dx9/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::d3dx::DecodedImage image;
  plat::d3dx::DecodeImage(data, size, false, &image);
  if (FAILED(plat::d3dx::DecodeImage(data, size, true, &image))) return 0;
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < image.bits.size(); i += 61) sink = uint8_t(sink + image.bits[i]);
  if (image.info.ImageFileFormat != D3DXIFF_DDS) return 0;
  for (UINT level = 0; level <= image.info.MipLevels; ++level) {
    const BYTE* bits = nullptr;
    UINT pitch = 0;
    if (!plat::d3dx::DdsLevel(data, size, level, &bits, &pitch)) continue;
    const UINT w = std::max(1u, image.info.Width >> level), h = std::max(1u, image.info.Height >> level);
    // Small levels only: the blocks of a large one are the same work many times over.
    if (!plat::d3d::IsCompressedFormat(image.info.Format) || uint64_t(w) * h > 4096) continue;
    std::vector<BYTE> argb(size_t(w) * h * 4);
    plat::d3d::DecodeBlocks(image.info.Format, bits, pitch, w, h, argb.data(), w * 4);
    std::vector<BYTE> blocks(size_t(pitch) * ((h + 3) / 4));
    plat::d3d::EncodeBlocks(image.info.Format, argb.data(), w * 4, w, h, blocks.data(), pitch);
    sink = uint8_t(sink + blocks[0]);
  }
  return 0;
}
