/*
 * Describes pixel formats in one constant table and converts texels and vertex layouts using it.
 * GetFormatInfo looks a format up in the table, and the kind tests, RowPitch, RowCount and
 * SurfaceBytes all build on that lookup. PackColor and ReadPixel convert between a D3DCOLOR and
 * the packed bytes of one texel, sharing the 8-to-n-bit scaling helpers and the half-float
 * conversions. FvfVertexSize and DeclTypeSize work out vertex strides from FVF codes and
 * declaration types. No state is shared apart from the read-only table, so the functions can be
 * called in any order.
 */
#include "platform/d3d9/d3d9_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace plat::d3d {
namespace {

using K = FormatKind;

// Each entry gives the format, its printable name, its kind, and its bytes per texel; for
// compressed formats the byte count is per 4x4 block, which is how RowPitch uses it. Lookup scans
// the table from the top, so if a format were listed twice only the first entry would be seen, and
// a format not listed makes every lookup return null.
constexpr FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8", K::Color, 3, false, 0, 0},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", K::Color, 4, true, 0, 0},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", K::Color, 4, false, 0, 0},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", K::Color, 2, false, 0, 0},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", K::Color, 2, false, 0, 0},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", K::Color, 2, true, 0, 0},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", K::Color, 2, true, 0, 0},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2", K::Color, 1, false, 0, 0},
    {D3DFMT_A8, "D3DFMT_A8", K::Color, 1, true, 0, 0},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2", K::Color, 2, true, 0, 0},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", K::Color, 2, false, 0, 0},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", K::Color, 4, true, 0, 0},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", K::Color, 4, true, 0, 0},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", K::Color, 4, false, 0, 0},
    {D3DFMT_G16R16, "D3DFMT_G16R16", K::Color, 4, false, 0, 0},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", K::Color, 4, true, 0, 0},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", K::Color, 8, true, 0, 0},
    {D3DFMT_A8P8, "D3DFMT_A8P8", K::Color, 2, true, 0, 0},
    {D3DFMT_P8, "D3DFMT_P8", K::Color, 1, false, 0, 0},
    {D3DFMT_L8, "D3DFMT_L8", K::Color, 1, false, 0, 0},
    {D3DFMT_A8L8, "D3DFMT_A8L8", K::Color, 2, true, 0, 0},
    {D3DFMT_A4L4, "D3DFMT_A4L4", K::Color, 1, true, 0, 0},
    {D3DFMT_L16, "D3DFMT_L16", K::Color, 2, false, 0, 0},
    {D3DFMT_A1, "D3DFMT_A1", K::Color, 1, true, 0, 0},  // one bit a pixel; a byte keeps it simple
    {D3DFMT_V8U8, "D3DFMT_V8U8", K::Bump, 2, false, 0, 0},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5", K::Bump, 2, false, 0, 0},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8", K::Bump, 4, false, 0, 0},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8", K::Bump, 4, false, 0, 0},
    {D3DFMT_V16U16, "D3DFMT_V16U16", K::Bump, 4, false, 0, 0},
    {D3DFMT_A2W10V10U10, "D3DFMT_A2W10V10U10", K::Bump, 4, true, 0, 0},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16", K::Bump, 8, false, 0, 0},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8", K::Bump, 2, false, 0, 0},
    {D3DFMT_UYVY, "D3DFMT_UYVY", K::Video, 2, false, 0, 0},
    {D3DFMT_R8G8_B8G8, "D3DFMT_R8G8_B8G8", K::Video, 2, false, 0, 0},
    {D3DFMT_YUY2, "D3DFMT_YUY2", K::Video, 2, false, 0, 0},
    {D3DFMT_G8R8_G8B8, "D3DFMT_G8R8_G8B8", K::Video, 2, false, 0, 0},
    {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8", K::Video, 4, true, 0, 0},
    {D3DFMT_DXT1, "D3DFMT_DXT1", K::Compressed, 8, true, 0, 0},
    {D3DFMT_DXT2, "D3DFMT_DXT2", K::Compressed, 16, true, 0, 0},
    {D3DFMT_DXT3, "D3DFMT_DXT3", K::Compressed, 16, true, 0, 0},
    {D3DFMT_DXT4, "D3DFMT_DXT4", K::Compressed, 16, true, 0, 0},
    {D3DFMT_DXT5, "D3DFMT_DXT5", K::Compressed, 16, true, 0, 0},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", K::Depth, 2, false, 16, 0},
    {D3DFMT_D32, "D3DFMT_D32", K::Depth, 4, false, 32, 0},
    {D3DFMT_D15S1, "D3DFMT_D15S1", K::Depth, 2, false, 15, 1},
    {D3DFMT_D24S8, "D3DFMT_D24S8", K::Depth, 4, false, 24, 8},
    {D3DFMT_D24X8, "D3DFMT_D24X8", K::Depth, 4, false, 24, 0},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4", K::Depth, 4, false, 24, 4},
    {D3DFMT_D16, "D3DFMT_D16", K::Depth, 2, false, 16, 0},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", K::Depth, 4, false, 32, 0},
    {D3DFMT_D24FS8, "D3DFMT_D24FS8", K::Depth, 4, false, 24, 8},
    {D3DFMT_D32_LOCKABLE, "D3DFMT_D32_LOCKABLE", K::Depth, 4, false, 32, 0},
    {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE", K::Depth, 1, false, 0, 8},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA", K::Vertex, 1, false, 0, 0},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16", K::Index, 2, false, 0, 0},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32", K::Index, 4, false, 0, 0},
    {D3DFMT_R16F, "D3DFMT_R16F", K::Float, 2, false, 0, 0},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", K::Float, 4, false, 0, 0},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", K::Float, 8, true, 0, 0},
    {D3DFMT_R32F, "D3DFMT_R32F", K::Float, 4, false, 0, 0},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", K::Float, 8, false, 0, 0},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", K::Float, 16, true, 0, 0},
    {D3DFMT_A2B10G10R10_XR_BIAS, "D3DFMT_A2B10G10R10_XR_BIAS", K::Color, 4, true, 0, 0},
    {D3DFMT_BINARYBUFFER, "D3DFMT_BINARYBUFFER", K::Vertex, 1, false, 0, 0},
};

// These helpers copy through memcpy so they can read and write at any byte offset without
// alignment or aliasing trouble. Values are stored in the host's byte order.
void Put16(BYTE* out, WORD v) { std::memcpy(out, &v, 2); }
void Put32(BYTE* out, DWORD v) { std::memcpy(out, &v, 4); }
void PutF(BYTE* out, float v) { std::memcpy(out, &v, 4); }
WORD Get16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
DWORD Get32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
float GetF(const BYTE* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Channel scaling between 8 bits and n bits, rounding to nearest.
DWORD Down(DWORD c8, int bits) { return (c8 * ((1u << bits) - 1) + 127) / 255; }
// Reverses Down and rounds to nearest. For 5 bits, Up(31) = (7905 + 15) / 31 = 255 and Up(16) =
// 4095 / 31 = 132; going the other way, Down(255, 5) = 8032 / 255 = 31.
DWORD Up(DWORD cn, int bits) { return (cn * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); }
// Clamps the value to the range 0 to 1 before scaling, so out-of-range floats saturate instead of
// wrapping. For example, 0.5 becomes lround(127.5) = 128.
BYTE UnitToByte(float f) {
  if (!(f > 0.f)) return 0;  // also NaN
  if (f >= 1.f) return 255;
  return (BYTE)std::lround(f * 255.f);
}

}  // namespace

// Returns a pointer into the static table, which stays valid for the whole program, or null for an
// unlisted format.
const FormatInfo* GetFormatInfo(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

// Unlisted formats get the fixed name D3DFMT_UNKNOWN rather than null, so callers can always print
// the result.
const char* FormatName(D3DFORMAT format) {
  const FormatInfo* f = GetFormatInfo(format);
  return f ? f->name : "D3DFMT_UNKNOWN";
}

// All three kind tests return false for a format that is not in the table.
bool IsCompressedFormat(D3DFORMAT format) {
  const FormatInfo* f = GetFormatInfo(format);
  return f && f->kind == FormatKind::Compressed;
}

bool IsDepthFormat(D3DFORMAT format) {
  const FormatInfo* f = GetFormatInfo(format);
  return f && f->kind == FormatKind::Depth;
}

bool IsFloatFormat(D3DFORMAT format) {
  const FormatInfo* f = GetFormatInfo(format);
  return f && f->kind == FormatKind::Float;
}

// Only these four formats count as display formats; every other format, including A8R8G8B8,
// returns false.
bool IsDisplayFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A2R10G10B10:
      return true;
    default:
      return false;
  }
}

// Returns 0 for any format outside this list, so callers must treat 0 as "not supported here".
UINT ColorBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 16;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A2R10G10B10:
      return 32;
    default:
      return 0;
  }
}

// Compressed widths are counted in 4-texel blocks, and every pitch is rounded up to a multiple of
// 4 bytes. DXT1 at width 10 gives 3 blocks × 8 = 24 bytes; R8G8B8 at width 5 gives 15 bytes, which
// rounds to 16. The arithmetic is done in 64 bits so a large width cannot wrap. The result is 0
// for an unknown format or a pitch above 0x7fffffff.
UINT RowPitch(D3DFORMAT format, UINT width) {
  const FormatInfo* f = GetFormatInfo(format);
  if (!f) return 0;
  uint64_t bytes = f->kind == FormatKind::Compressed ? uint64_t((width + 3) / 4) * f->bytes : uint64_t(width) * f->bytes;
  bytes = (bytes + 3) & ~uint64_t(3);
  return bytes > 0x7fffffff ? 0 : (UINT)bytes;
}

// Compressed surfaces store one row per 4 texel rows, so a height of 5 gives 2 rows.
UINT RowCount(D3DFORMAT format, UINT height) {
  return IsCompressedFormat(format) ? (height + 3) / 4 : height;
}

// Returns 0 whenever RowPitch rejects the format or the size.
size_t SurfaceBytes(D3DFORMAT format, UINT width, UINT height) {
  return size_t(RowPitch(format, width)) * RowCount(format, height);
}

// Converts a float to a half, rounding to nearest with ties to even. For 1.0f (bits 0x3f800000)
// the exponent is 127, which rebiases to 15, giving 15 << 10 = 0x3c00 with nothing left over to
// round.
WORD FloatToHalf(float value) {
  DWORD bits = std::bit_cast<DWORD>(value);
  DWORD sign = (bits >> 16) & 0x8000;
  int exp = int((bits >> 23) & 0xff);
  DWORD mant = bits & 0x7fffff;
  // A NaN keeps mantissa bit 0x200 so it cannot collapse into infinity, which has a zero mantissa.
  if (exp == 255) return WORD(sign | 0x7c00 | (mant ? 0x200 : 0));  // inf / nan
  int e = exp - 127 + 15;
  if (e >= 31) return WORD(sign | 0x7c00);                         // overflow: inf
  // For e = 0 the shift is 14, which moves the 24-bit mantissa, implicit bit included, down to a
  // 10-bit subnormal. Below e = -10 even the largest value rounds to zero, so only the sign is
  // kept.
  if (e <= 0) {                                                    // subnormal or zero
    if (e < -10) return WORD(sign);
    mant |= 0x800000;
    int shift = 14 - e;
    DWORD half = mant >> shift;
    DWORD rest = mant & ((1u << shift) - 1);
    DWORD halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;
    return WORD(sign | half);
  }
  DWORD half = sign | (DWORD(e) << 10) | (mant >> 13);
  DWORD rest = mant & 0x1fff;
  // A mantissa of 0x3ff that rounds up carries into the exponent field. That gives the next power
  // of two, or infinity at the top exponent.
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into the exponent: correct
  return WORD(half);
}

// Every half value converts to a float exactly, so no rounding is needed in this direction.
float HalfToFloat(WORD half) {
  DWORD sign = DWORD(half & 0x8000) << 16;
  int exp = (half >> 10) & 0x1f;
  DWORD mant = half & 0x3ff;
  DWORD bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // The loop counts the shifts needed to reach the implicit bit. For half 0x0001 it shifts ten
      // times, leaving e = 9, so the exponent is 127 - 15 - 9 = 103, which is 2^-24, the value of
      // that half.
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while (!(mant & 0x400));
      bits = sign | (DWORD(127 - 15 - e) << 23) | ((mant & 0x3ff) << 13);
    }
  } else if (exp == 31) {
    // Infinity and NaN map to the float's all-ones exponent, with the payload widened by 13 bits.
    bits = sign | 0x7f800000 | (mant << 13);
  } else {
    bits = sign | (DWORD(exp - 15 + 127) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(bits);
}

// Writes one texel of the format into out and returns its size in bytes, at most 16. It returns 0
// without writing anything for formats it cannot pack, such as compressed, depth, bump and video
// formats. Channels missing from the format are dropped.
UINT PackColor(D3DFORMAT format, D3DCOLOR color, BYTE* out) {
  DWORD a = color >> 24, r = (color >> 16) & 0xff, g = (color >> 8) & 0xff, b = color & 0xff;
  float fa = a / 255.f, fr = r / 255.f, fg = g / 255.f, fb = b / 255.f;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      Put32(out, color);
      return 4;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      Put32(out, (a << 24) | (b << 16) | (g << 8) | r);
      return 4;
    case D3DFMT_R8G8B8:
      out[0] = BYTE(b);
      out[1] = BYTE(g);
      out[2] = BYTE(r);
      return 3;
    case D3DFMT_R5G6B5:
      Put16(out, WORD((Down(r, 5) << 11) | (Down(g, 6) << 5) | Down(b, 5)));
      return 2;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      Put16(out, WORD(((a >> 7) << 15) | (Down(r, 5) << 10) | (Down(g, 5) << 5) | Down(b, 5)));
      return 2;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      Put16(out, WORD((Down(a, 4) << 12) | (Down(r, 4) << 8) | (Down(g, 4) << 4) | Down(b, 4)));
      return 2;
    case D3DFMT_R3G3B2:
      out[0] = BYTE((Down(r, 3) << 5) | (Down(g, 3) << 2) | Down(b, 2));
      return 1;
    case D3DFMT_A8R3G3B2:
      Put16(out, WORD((a << 8) | (Down(r, 3) << 5) | (Down(g, 3) << 2) | Down(b, 2)));
      return 2;
    case D3DFMT_A8:
      out[0] = BYTE(a);
      return 1;
    case D3DFMT_A1:
      out[0] = BYTE(a >> 7);
      return 1;
    case D3DFMT_L8:
      // Luminance weights 77 + 150 + 29 add up to 256, so white gives (255 × 256 + 128) >> 8 = 255
      // and black gives 0.
      out[0] = BYTE((r * 77 + g * 150 + b * 29 + 128) >> 8);
      return 1;
    case D3DFMT_A8L8:
      Put16(out, WORD((a << 8) | ((r * 77 + g * 150 + b * 29 + 128) >> 8)));
      return 2;
    case D3DFMT_A4L4:
      // Luminance is computed at 8 bits first and only then scaled down to 4 bits, just as alpha
      // is.
      out[0] = BYTE((Down(a, 4) << 4) | Down((r * 77 + g * 150 + b * 29 + 128) >> 8, 4));
      return 1;
    case D3DFMT_L16:
      // Multiplying by 257 spreads the 8-bit range over 16 bits, so 255 becomes 65535. ReadPixel's
      // >> 8 then gives back the same byte.
      Put16(out, WORD(((r * 77 + g * 150 + b * 29 + 128) >> 8) * 257));
      return 2;
    case D3DFMT_A2R10G10B10:
      Put32(out, (Down(a, 2) << 30) | (Down(r, 10) << 20) | (Down(g, 10) << 10) | Down(b, 10));
      return 4;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2B10G10R10_XR_BIAS:
      Put32(out, (Down(a, 2) << 30) | (Down(b, 10) << 20) | (Down(g, 10) << 10) | Down(r, 10));
      return 4;
    case D3DFMT_G16R16:
      // Multiplication binds tighter than the shift, so green is scaled to 16 bits before it is
      // moved into the high half.
      Put32(out, (g * 257 << 16) | (r * 257));
      return 4;
    case D3DFMT_A16B16G16R16:
      Put16(out, WORD(r * 257));
      Put16(out + 2, WORD(g * 257));
      Put16(out + 4, WORD(b * 257));
      Put16(out + 6, WORD(a * 257));
      return 8;
    case D3DFMT_R16F:
      Put16(out, FloatToHalf(fr));
      return 2;
    case D3DFMT_G16R16F:
      Put16(out, FloatToHalf(fr));
      Put16(out + 2, FloatToHalf(fg));
      return 4;
    case D3DFMT_A16B16G16R16F:
      Put16(out, FloatToHalf(fr));
      Put16(out + 2, FloatToHalf(fg));
      Put16(out + 4, FloatToHalf(fb));
      Put16(out + 6, FloatToHalf(fa));
      return 8;
    case D3DFMT_R32F:
      PutF(out, fr);
      return 4;
    case D3DFMT_G32R32F:
      PutF(out, fr);
      PutF(out + 4, fg);
      return 8;
    case D3DFMT_A32B32G32R32F:
      PutF(out, fr);
      PutF(out + 4, fg);
      PutF(out + 8, fb);
      PutF(out + 12, fa);
      return 16;
    default:
      return 0;
  }
}

// Decodes one texel into a D3DCOLOR. Channels the format lacks read as alpha 255 and colour 0.
// Float channels are clamped to the range 0 to 1. For formats not handled here it returns false
// and leaves *color unchanged.
bool ReadPixel(D3DFORMAT format, const BYTE* p, D3DCOLOR* color) {
  DWORD a = 255, r = 0, g = 0, b = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      *color = Get32(p);
      return true;
    case D3DFMT_X8R8G8B8:
      *color = Get32(p) | 0xff000000;
      return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
      DWORD v = Get32(p);
      a = format == D3DFMT_A8B8G8R8 ? v >> 24 : 255;
      r = v & 0xff;
      g = (v >> 8) & 0xff;
      b = (v >> 16) & 0xff;
      break;
    }
    case D3DFMT_R8G8B8:
      b = p[0];
      g = p[1];
      r = p[2];
      break;
    case D3DFMT_R5G6B5: {
      DWORD v = Get16(p);
      r = Up(v >> 11, 5);
      g = Up((v >> 5) & 0x3f, 6);
      b = Up(v & 0x1f, 5);
      break;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      DWORD v = Get16(p);
      // The single alpha bit reads as either fully transparent or fully opaque.
      a = format == D3DFMT_A1R5G5B5 ? ((v >> 15) ? 255 : 0) : 255;
      r = Up((v >> 10) & 0x1f, 5);
      g = Up((v >> 5) & 0x1f, 5);
      b = Up(v & 0x1f, 5);
      break;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      DWORD v = Get16(p);
      a = format == D3DFMT_A4R4G4B4 ? Up(v >> 12, 4) : 255;
      r = Up((v >> 8) & 0xf, 4);
      g = Up((v >> 4) & 0xf, 4);
      b = Up(v & 0xf, 4);
      break;
    }
    case D3DFMT_R3G3B2:
      r = Up(p[0] >> 5, 3);
      g = Up((p[0] >> 2) & 7, 3);
      b = Up(p[0] & 3, 2);
      break;
    case D3DFMT_A8R3G3B2: {
      DWORD v = Get16(p);
      a = v >> 8;
      r = Up((v >> 5) & 7, 3);
      g = Up((v >> 2) & 7, 3);
      b = Up(v & 3, 2);
      break;
    }
    case D3DFMT_A8:
      a = p[0];
      break;
    case D3DFMT_A1:
      a = p[0] ? 255 : 0;
      break;
    case D3DFMT_L8:
      r = g = b = p[0];
      break;
    case D3DFMT_A8L8: {
      DWORD v = Get16(p);
      a = v >> 8;
      r = g = b = v & 0xff;
      break;
    }
    case D3DFMT_A4L4:
      a = Up(p[0] >> 4, 4);
      r = g = b = Up(p[0] & 0xf, 4);
      break;
    case D3DFMT_L16:
      // Keeping the high byte undoes PackColor's × 257 exactly: (v × 256 + v) >> 8 = v for any v
      // up to 255.
      r = g = b = Get16(p) >> 8;
      break;
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2B10G10R10_XR_BIAS: {
      DWORD v = Get32(p);
      a = Up(v >> 30, 2);
      // The three 10-bit layouts differ only in which end holds red, so the fields are decoded
      // once and then assigned by format.
      DWORD hi = Up((v >> 20) & 0x3ff, 10), mid = Up((v >> 10) & 0x3ff, 10), lo = Up(v & 0x3ff, 10);
      g = mid;
      if (format == D3DFMT_A2R10G10B10) {
        r = hi;
        b = lo;
      } else {
        b = hi;
        r = lo;
      }
      break;
    }
    // Only the high byte of each 16-bit channel is kept.
    case D3DFMT_G16R16: {
      DWORD v = Get32(p);
      r = (v & 0xffff) >> 8;
      g = v >> 24;
      break;
    }
    case D3DFMT_A16B16G16R16:
      r = Get16(p) >> 8;
      g = Get16(p + 2) >> 8;
      b = Get16(p + 4) >> 8;
      a = Get16(p + 6) >> 8;
      break;
    case D3DFMT_R16F:
      r = UnitToByte(HalfToFloat(Get16(p)));
      break;
    case D3DFMT_G16R16F:
      r = UnitToByte(HalfToFloat(Get16(p)));
      g = UnitToByte(HalfToFloat(Get16(p + 2)));
      break;
    case D3DFMT_A16B16G16R16F:
      r = UnitToByte(HalfToFloat(Get16(p)));
      g = UnitToByte(HalfToFloat(Get16(p + 2)));
      b = UnitToByte(HalfToFloat(Get16(p + 4)));
      a = UnitToByte(HalfToFloat(Get16(p + 6)));
      break;
    case D3DFMT_R32F:
      r = UnitToByte(GetF(p));
      break;
    case D3DFMT_G32R32F:
      r = UnitToByte(GetF(p));
      g = UnitToByte(GetF(p + 4));
      break;
    case D3DFMT_A32B32G32R32F:
      r = UnitToByte(GetF(p));
      g = UnitToByte(GetF(p + 4));
      b = UnitToByte(GetF(p + 8));
      a = UnitToByte(GetF(p + 12));
      break;
    default:
      return false;
  }
  *color = D3DCOLOR_ARGB(a, r, g, b);
  return true;
}

// Adds up the bytes of each component the FVF code asks for. It returns 0 for an unknown position
// type or more than eight texture sets; an FVF with no position bits still counts its other
// components.
UINT FvfVertexSize(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
      break;
    case D3DFVF_XYZ:
      size = 12;
      break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
      size = 16;
      break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    // For example, XYZB3 gives 12 + 4 × 3 = 24 bytes.
    case D3DFVF_XYZB5:
      // Three floats and one 4-byte value per blend weight (the last may hold indices).
      size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);  // XYZB1 = 6 ... XYZB5 = 14
      break;
    default:
      return 0;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return 0;
  for (UINT i = 0; i < sets; ++i) {
    // Each set's two format bits sit at bit 16 + 2i. In Direct3D 9 a value of 0 means two floats,
    // so sets with no format bits count 8 bytes. D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 gives
    // 12 + 4 + 8 = 24 bytes.
    switch ((fvf >> (16 + 2 * i)) & 3) {
      case D3DFVF_TEXTUREFORMAT1:
        size += 4;
        break;
      case D3DFVF_TEXTUREFORMAT2:
        size += 8;
        break;
      case D3DFVF_TEXTUREFORMAT3:
        size += 12;
        break;
      case D3DFVF_TEXTUREFORMAT4:
        size += 16;
        break;
    }
  }
  return size;
}

// Returns 0 for types not listed here, including D3DDECLTYPE_UNUSED, so callers can detect an
// unsupported element.
UINT DeclTypeSize(DWORD type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
      return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
      return 8;
    case D3DDECLTYPE_FLOAT3:
      return 12;
    case D3DDECLTYPE_FLOAT4:
      return 16;
    default:
      return 0;
  }
}

}  // namespace plat::d3d
