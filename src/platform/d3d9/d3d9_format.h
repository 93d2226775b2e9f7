// Pixel-format facts and conversions shared by the device, the image loaders and the tests:
// memory layout of each format (bytes per pixel, or per 4x4 block for compressed formats),
// packing a colour into a format and reading one pixel back as a colour.
#pragma once
#include <cstddef>

#include "platform/d3d9/d3d9_types.h"

namespace plat::d3d {

enum class FormatKind {
  Unknown,
  Color,       // RGB(A), luminance and alpha formats
  Float,       // 16- and 32-bit floating-point colour formats
  Bump,        // signed bump-map formats (V8U8, L6V5U5, X8L8V8U8, ...)
  Depth,       // depth and depth-stencil formats
  Compressed,  // DXT1-5 (4x4 blocks)
  Video,       // YUV and packed formats
  Index,       // INDEX16 / INDEX32
  Vertex,      // VERTEXDATA
};

struct FormatInfo {
  D3DFORMAT format;
  const char* name;       // "D3DFMT_A8R8G8B8"
  FormatKind kind;
  UINT bytes;             // per pixel, or per 4x4 block for compressed formats
  bool alpha;             // carries an alpha channel
  UINT depthBits;         // depth formats only
  UINT stencilBits;       // depth formats only
};

// Facts about a format; NULL for a value that is no format.
const FormatInfo* GetFormatInfo(D3DFORMAT format);
// "D3DFMT_A8R8G8B8"; "D3DFMT_UNKNOWN" for values that are no format.
const char* FormatName(D3DFORMAT format);

bool IsCompressedFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsFloatFormat(D3DFORMAT format);
// Formats a display mode or back buffer can have.
bool IsDisplayFormat(D3DFORMAT format);
// Colour bits of a display or back-buffer format (16 for R5G6B5, 32 for X8R8G8B8, ...); 0 otherwise.
UINT ColorBits(D3DFORMAT format);

// Bytes of one row of pixels (of 4x4 blocks for compressed formats), rounded up to 4 bytes.
UINT RowPitch(D3DFORMAT format, UINT width);
// Rows of memory for a surface height (height / 4 rounded up for compressed formats).
UINT RowCount(D3DFORMAT format, UINT height);
// Bytes of a whole surface.
size_t SurfaceBytes(D3DFORMAT format, UINT width, UINT height);

// Writes `color` in the layout of `format` to `out` (at least 16 bytes); returns the bytes
// written, 0 for formats without a per-pixel colour layout (compressed, depth, video).
UINT PackColor(D3DFORMAT format, D3DCOLOR color, BYTE* out);
// Reads one pixel of `format` as a colour; false for formats without a per-pixel colour layout.
bool ReadPixel(D3DFORMAT format, const BYTE* pixel, D3DCOLOR* color);

// The pixels of a DXT1-5 surface (rows of 4x4 blocks, `pitch` bytes apart) as A8R8G8B8 words, rows
// `argbPitch` bytes apart, and back; false for a format that is not compressed. DXT2 and DXT4 keep
// their colours as stored (premultiplied).
bool DecodeBlocks(D3DFORMAT format, const BYTE* blocks, UINT pitch, UINT width, UINT height, BYTE* argb,
                  UINT argbPitch);
bool EncodeBlocks(D3DFORMAT format, const BYTE* argb, UINT argbPitch, UINT width, UINT height, BYTE* blocks,
                  UINT pitch);

// Bytes of one vertex of a flexible vertex format; 0 for a code no vertex has (more than 8
// texture sets, an unknown position kind).
UINT FvfVertexSize(DWORD fvf);
// Bytes of one vertex-declaration element type (D3DDECLTYPE); 0 for D3DDECLTYPE_UNUSED and
// values that are no type.
UINT DeclTypeSize(DWORD type);

// IEEE half-precision conversions used by the 16-bit float formats.
WORD FloatToHalf(float value);
float HalfToFloat(WORD half);

}  // namespace plat::d3d
