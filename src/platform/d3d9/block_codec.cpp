// The DXT block formats read into colours and written from them. Reading follows the formats'
// published layout; writing takes each block's colour and alpha ranges as end points and gives
// every pixel the nearest value between them, which keeps a block of one colour exact.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"

namespace plat::d3d {
namespace {

uint16_t U16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Repeats the top bits into the low ones so the largest field value maps to 255: r = 31 gives 248
// | 7 = 255, and g = 63 gives 252 | 3 = 255.
std::array<uint32_t, 3> Expand565(uint16_t c) {
  const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

uint16_t To565(uint32_t r, uint32_t g, uint32_t b) {
  // Rounds to the nearest level: for v = 255 and max = 31, (7905 + 127) / 255 = 31; for v = 128,
  // (3968 + 127) / 255 = 16.
  const auto down = [](uint32_t v, uint32_t max) { return (v * max + 127) / 255; };
  return uint16_t((down(r, 31) << 11) | (down(g, 63) << 5) | down(b, 31));
}

DWORD Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The four colours of a colour block; `threeColours` lets c0 <= c1 mean three colours and
// transparent black (DXT1 only).
std::array<DWORD, 4> Palette(uint16_t c0, uint16_t c1, bool threeColours) {
  const auto a = Expand565(c0), b = Expand565(c1);
  std::array<DWORD, 4> p{};
  p[0] = Argb(255, a[0], a[1], a[2]);
  p[1] = Argb(255, b[0], b[1], b[2]);
  // Formats other than DXT1 always take the four-colour mode, whatever the order of c0 and c1.
  if (c0 > c1 || !threeColours) {
    p[2] = Argb(255, (2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3);
    p[3] = Argb(255, (a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3);
  } else {
    p[2] = Argb(255, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
    // Index 3 of a three-colour block is fully transparent, with alpha and colour both 0.
    p[3] = 0;
  }
  return p;
}

// With a0 > a1 the six middle entries are interpolated: for a0 = 210 and a1 = 0, p[2] = 6 * 210 /
// 7 = 180. Otherwise only four are interpolated, and the last two are fixed at 0 and 255.
std::array<uint32_t, 8> AlphaPalette(uint32_t a0, uint32_t a1) {
  std::array<uint32_t, 8> p{a0, a1, 0, 0, 0, 0, 0, 255};
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) p[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (uint32_t i = 1; i < 5; ++i) p[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    p[6] = 0;
  }
  return p;
}

bool HasAlphaBlock(D3DFORMAT f) { return f != D3DFMT_DXT1; }
bool ExplicitAlpha(D3DFORMAT f) { return f == D3DFMT_DXT2 || f == D3DFMT_DXT3; }

void DecodeBlock(D3DFORMAT f, const BYTE* block, DWORD out[16]) {
  // In the alpha formats the first 8 bytes hold alpha and the colour block follows.
  const BYTE* colour = HasAlphaBlock(f) ? block + 8 : block;
  const auto palette = Palette(U16(colour), U16(colour + 2), f == D3DFMT_DXT1);
  // Each of the 4 bytes after the two end colours is one row, with 2 bits per pixel and the
  // leftmost pixel in the lowest bits.
  for (int i = 0; i < 16; ++i) out[i] = palette[(colour[4 + i / 4] >> (2 * (i % 4))) & 3];
  if (!HasAlphaBlock(f)) return;
  if (ExplicitAlpha(f)) {
    for (int i = 0; i < 16; ++i) {
      // Two pixels per byte, the left one in the low nibble; multiplying by 17 maps 0..15 onto
      // 0..255 exactly, because 15 * 17 = 255.
      const uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 0xF;
      out[i] = (out[i] & 0xFFFFFF) | ((a * 17) << 24);
    }
    return;
  }
  const auto alphas = AlphaPalette(block[0], block[1]);
  uint64_t bits = 0;
  // The 6 bytes after the two alpha ends form 48 bits, 3 bits per pixel, pixel 0 lowest.
  for (int k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
  for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xFFFFFF) | (alphas[(bits >> (3 * i)) & 7] << 24);
}

// Squared distance over the three low bytes (red, green, blue); alpha takes no part.
uint32_t Distance(DWORD a, DWORD b) {
  uint32_t d = 0;
  for (int k = 0; k < 3; ++k) {
    const int32_t x = int32_t((a >> (8 * k)) & 0xFF) - int32_t((b >> (8 * k)) & 0xFF);
    d += uint32_t(x * x);
  }
  return d;
}

void EncodeBlock(D3DFORMAT f, const DWORD in[16], BYTE* block) {
  BYTE* colour = HasAlphaBlock(f) ? block + 8 : block;
  // DXT1 keeps a pixel of alpha below one half as transparent black.
  bool transparent = false;
  // Per-channel bounds in the order red, green, blue. Transparent DXT1 pixels are left out of
  // them.
  uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    if (f == D3DFMT_DXT1 && (in[i] >> 24) < 128) {
      transparent = true;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = (in[i] >> (16 - 8 * k)) & 0xFF;
      lo[k] = std::min(lo[k], v);
      hi[k] = std::max(hi[k], v);
    }
  }
  // The brightest corner becomes c0 and the darkest c1. When every pixel was skipped, lo stays 255
  // and hi stays 0, which the next line detects.
  uint16_t c0 = To565(hi[0], hi[1], hi[2]), c1 = To565(lo[0], lo[1], lo[2]);
  if (hi[0] < lo[0]) c0 = c1 = 0;  // every pixel transparent
  // Four colours need c0 > c1, three colours and transparency c0 <= c1.
  if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  // When c0 equals c1 even an opaque DXT1 block ends in three-colour mode. Its three usable
  // entries then all hold that one colour.
  const bool three = f == D3DFMT_DXT1 && c0 <= c1;
  const auto palette = Palette(c0, c1, f == D3DFMT_DXT1);
  colour[0] = BYTE(c0), colour[1] = BYTE(c0 >> 8), colour[2] = BYTE(c1), colour[3] = BYTE(c1 >> 8);
  std::memset(colour + 4, 0, 4);
  for (int i = 0; i < 16; ++i) {
    uint32_t best = 0;
    // Only DXT1 blocks with a transparent pixel get here, and index 3 is that block's transparent
    // black.
    if (three && (in[i] >> 24) < 128) {
      best = 3;
    } else {
      // In three-colour mode the search stops before index 3, so an opaque pixel never takes the
      // transparent entry.
      for (uint32_t k = 1, n = three ? 3 : 4; k < n; ++k)
        if (Distance(in[i], palette[k]) < Distance(in[i], palette[best])) best = k;
    }
    colour[4 + i / 4] = BYTE(colour[4 + i / 4] | (best << (2 * (i % 4))));
  }
  if (!HasAlphaBlock(f)) return;
  if (ExplicitAlpha(f)) {
    std::memset(block, 0, 8);
    // Each alpha is rounded to 4 bits, (a * 15 + 127) / 255, so 255 becomes 15 and 128 becomes 8.
    for (int i = 0; i < 16; ++i) block[i / 2] = BYTE(block[i / 2] | ((((in[i] >> 24) * 15 + 127) / 255) << (4 * (i % 2))));
    return;
  }
  uint32_t a0 = 0, a1 = 255;
  // The largest alpha becomes a0 and the smallest a1. A block of one alpha gives a0 == a1 and the
  // second palette mode, whose entry 0 is still exact.
  for (int i = 0; i < 16; ++i) a0 = std::max(a0, in[i] >> 24), a1 = std::min(a1, in[i] >> 24);
  const auto alphas = AlphaPalette(a0, a1);
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    const uint32_t a = in[i] >> 24;
    uint32_t best = 0;
    for (uint32_t k = 1; k < 8; ++k) {
      const auto far = [a](uint32_t v) { return a > v ? a - v : v - a; };
      if (far(alphas[k]) < far(alphas[best])) best = k;
    }
    bits |= uint64_t(best) << (3 * i);
  }
  block[0] = BYTE(a0), block[1] = BYTE(a1);
  for (int k = 0; k < 6; ++k) block[2 + k] = BYTE(bits >> (8 * k));
}

}  // namespace

// The ARGB output is 4 bytes per pixel. Pitch is the byte step between rows of blocks, and pixels
// of edge blocks that fall past width or height are dropped.
bool DecodeBlocks(D3DFORMAT format, const BYTE* blocks, UINT pitch, UINT width, UINT height, BYTE* argb,
                  UINT argbPitch) {
  if (!IsCompressedFormat(format)) return false;
  const UINT bytes = GetFormatInfo(format)->bytes;
  DWORD texels[16];
  for (UINT by = 0; by < (height + 3) / 4; ++by)
    for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
      DecodeBlock(format, blocks + size_t(by) * pitch + size_t(bx) * bytes, texels);
      for (UINT i = 0; i < 16; ++i) {
        const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x < width && y < height) std::memcpy(argb + size_t(y) * argbPitch + size_t(x) * 4, &texels[i], 4);
      }
    }
  return true;
}

bool EncodeBlocks(D3DFORMAT format, const BYTE* argb, UINT argbPitch, UINT width, UINT height, BYTE* blocks,
                  UINT pitch) {
  if (!IsCompressedFormat(format)) return false;
  const UINT bytes = GetFormatInfo(format)->bytes;
  DWORD texels[16];
  for (UINT by = 0; by < (height + 3) / 4; ++by)
    for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
      // A block past the picture's edge repeats its last row and column.
      for (UINT i = 0; i < 16; ++i) {
        // A width or height of 0 makes a loop above run no times, so width - 1 or height - 1 is
        // never used.
        const UINT x = std::min(bx * 4 + i % 4, width - 1), y = std::min(by * 4 + i / 4, height - 1);
        std::memcpy(&texels[i], argb + size_t(y) * argbPitch + size_t(x) * 4, 4);
      }
      EncodeBlock(format, texels, blocks + size_t(by) * pitch + size_t(bx) * bytes);
    }
  return true;
}

}  // namespace plat::d3d
