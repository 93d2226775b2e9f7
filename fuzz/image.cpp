// The image readers (PNG, JPEG, BMP, TGA, DDS) on arbitrary bytes: information and pixels.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx9/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::d3dx::DecodedImage image;
  plat::d3dx::DecodeImage(data, size, false, &image);
  if (SUCCEEDED(plat::d3dx::DecodeImage(data, size, true, &image))) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < image.bits.size(); i += 61) sink = uint8_t(sink + image.bits[i]);
  }
  return 0;
}
