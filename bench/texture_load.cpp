// Texture creation from a PNG file in memory (decode, texture, full mip chain) against a bare libpng
// decode of the same bytes.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "bench_guard.h"

namespace {

const std::string& Png() {
  // The lambda runs once, on the first call, and every benchmark then shares the same encoded
  // bytes.
  static const std::string file = [] {
    const int w = 256, h = 256;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Each byte is derived from its index alone, so the image is the same on every run.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7) ^ (i >> 9));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only asks libpng for the size it needs. The second call
    // encodes into a string of that size, and resize trims it to the bytes actually written.
    png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
    std::string o(size, '\0');
    png_image_write_to_memory(&image, o.data(), &size, 0, px.data(), 0, nullptr);
    o.resize(size);
    return o;
  }();
  return file;
}

IDirect3DDevice9* Device() { return benchdev::NullDevice(); }

void BM_TextureFromPng(benchmark::State& state) {
  const std::string& f = Png();
  IDirect3DDevice9* dev = Device();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    IDirect3DTexture9* t = nullptr;
    // Width and height left at D3DX_DEFAULT take the file's own size. range(0) is the mip level
    // count: 1 makes a single level, D3DX_DEFAULT makes the full chain.
    D3DXCreateTextureFromFileInMemoryEx(dev, f.data(), UINT(f.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                        UINT(state.range(0)), 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                        D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    benchmark::DoNotOptimize(t);
    if (t) t->Release();
  }
}
// Two runs: one with a single level and one with the full mip chain.
BENCHMARK(BM_TextureFromPng)->Arg(1)->Arg(D3DX_DEFAULT);

// The decode into a fresh buffer, as every load needs one.
void BM_BareLibpngDecode(benchmark::State& state) {
  const std::string& f = Png();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    // A fresh vector on each iteration keeps the buffer allocation inside the timed work.
    std::vector<uint8_t> out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, f.data(), f.size());
    // begin_read fills in the width and height. The format is set only afterwards, so finish_read
    // converts to BGRA and PNG_IMAGE_SIZE counts four bytes per pixel.
    image.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareLibpngDecode);

}  // namespace
