// Image readers: PNG and JPEG through their libraries, BMP, TGA and DDS by hand. Every size and
// offset read from a file is checked against the bytes that are there before anything is read or
// allocated, so damaged files are refused instead of read past their end.
#include "platform/d3dx9/image.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9_format.h"

namespace plat::d3dx {
namespace {

// Reads little-endian values one byte at a time, so host byte order and alignment do not matter;
// callers check that the 2 or 4 bytes exist first.
uint16_t U16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const BYTE* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Appends little-endian values, low byte first, as the BMP header fields written by EncodeBmp24
// need.
void Put16(std::vector<BYTE>& v, uint16_t x) {
  v.push_back(BYTE(x));
  v.push_back(BYTE(x >> 8));
}
void Put32(std::vector<BYTE>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}

// Why the last decode on this thread refused its data, when the reason is more than damage.
thread_local std::string t_refusal;

// Both sides must be between 1 and kImageMaxSide, and the product is taken in 64 bits. Only the
// pixel-count limit records a reason in t_refusal; a zero or oversized side is refused silently,
// as damage.
bool SideOk(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || w > kImageMaxSide || h > kImageMaxSide) return false;
  if (w * h <= kImageMaxPixels) return true;
  t_refusal = std::to_string(w) + " x " + std::to_string(h) + " pixels (at most " + std::to_string(kImageMaxPixels) +
              " pixels are read)";
  return false;
}

// The info gets the file's own format (`reported`), but decoded pixels are always A8R8G8B8. With a
// caller's target, its pitch is used and nothing is allocated. Otherwise rows are packed at w*4,
// and `bits` is sized only when pixels are wanted: for example, 10 x 3 gives pitch 40 and 120
// bytes.
void StartArgb(DecodedImage* out, UINT w, UINT h, D3DFORMAT reported, D3DXIMAGE_FILEFORMAT kind, bool pixels) {
  out->info = {w, h, 1, 1, reported, D3DRTYPE_TEXTURE, kind};
  out->format = D3DFMT_A8R8G8B8;
  out->pitch = out->target ? out->targetPitch : w * 4;
  if (pixels && !out->target) out->bits.resize(size_t(w) * h * 4);
}

// No bounds check: every caller keeps x below the width and y below the height. The word is copied
// in the host's DWORD byte order.
void SetPixel(DecodedImage* out, UINT x, UINT y, DWORD argb) {
  std::memcpy(out->Pixels() + size_t(y) * out->pitch + size_t(x) * 4, &argb, 4);
}

// Each channel must be 255 or less, or it spills into the next one.
DWORD Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// A channel of a packed pixel scaled to 8 bits (mask 0: absent).
uint32_t Channel(uint32_t pixel, uint32_t mask, uint32_t absent) {
  // A zero mask means the channel is not in the pixel, so `absent` stands for it (255 for alpha, 0
  // for colours). The loop below finds the lowest set bit and ends because the mask is nonzero.
  if (!mask) return absent;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  // Scales to 0..255 with rounding. For mask 0x7C00: shift 10 and max 31, so a value of 31 gives
  // (7905 + 15) / 31 = 255, and 16 gives 4095 / 31 = 132.
  return uint32_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// ---- PNG ------------------------------------------------------------------------------------

uint32_t Be32(const BYTE* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// A 16-bit PNG that says nothing of its colour space (no gAMA, sRGB or iCCP before its pixels)
// holds the values to show; libpng's simplified reader would take them as linear light.
bool PngStoredValues(const BYTE* d, size_t size) {
  // Byte 24 is the bit depth inside the IHDR chunk. 33 bytes is the signature plus a whole IHDR.
  // Depths other than 16 never take the stored-values path.
  if (size < 33 || d[24] != 16) return false;
  size_t at = 8;
  // Walks the chunks from just after the signature. Each needs 12 bytes of length, type and CRC.
  // The walk stops at the first IDAT or at a chunk that runs past the end, and both cases answer
  // true.
  while (size - at >= 12) {
    const uint32_t length = Be32(d + at);
    const BYTE* type = d + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    if (std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0)
      return false;
    // Cannot wrap: the loop condition keeps at least 12 bytes after `at`.
    if (length > size - at - 12) break;
    at += 12 + size_t(length);
  }
  return true;
}

// Read cursor over the caller's buffer, handed to libpng's custom read callback.
struct PngSource {
  const BYTE* data;
  size_t size, at;
};

void PngRead(png_structp png, png_bytep to, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // A read past the end raises png_error, which reaches PngFail and jumps back to the setjmp in
  // DecodePngStored.
  if (src->size - src->at < n) png_error(png, "truncated");
  std::memcpy(to, src->data + src->at, n);
  src->at += n;
}
// Errors jump straight back to the decoder's setjmp; warnings are dropped by PngQuiet.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

// The pixels of a PNG as stored, each 16-bit sample scaled to 8 bits, into `out` (sized already).
// Kept free of objects with destructors: the library leaves it by longjmp on bad data.
HRESULT DecodePngStored(const BYTE* data, size_t size, DecodedImage* out, std::vector<BYTE*>* rows) {
  // Called only after DecodePng has read the header, checked the sides and sized `out`, so this
  // pass must see the same image.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return D3DXERR_INVALIDDATA;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return D3DXERR_INVALIDDATA;
  }
  PngSource src{data, size, 0};
  // Every png_error from here on lands in this branch, which frees both structures. png and info
  // are not changed after this call, so their values are still valid when the jump arrives.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return D3DXERR_INVALIDDATA;
  }
  png_set_read_fn(png, &src, PngRead);
  png_read_info(png, info);
  // The rows and the buffer were sized from the simplified reader's header, and this second parse
  // must agree with it.
  if (png_get_image_width(png, info) != out->info.Width || png_get_image_height(png, info) != out->info.Height)
    png_error(png, "size");
  // These transforms bring every colour type to four bytes a pixel, in the order B, G, R, A.
  // Samples are scaled from 16 to 8 bits, palettes and low depths are expanded, grey is copied to
  // RGB, and opaque alpha is added where the file has none. Interlace handling lets png_read_image
  // run all passes.
  png_set_scale_16(png);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Refuses unless each row is exactly width*4 bytes, so the library never writes past a row in
  // `out`.
  if (png_get_rowbytes(png, info) != size_t(out->info.Width) * 4) png_error(png, "layout");
  // The row pointers go into a vector the caller owns, so this frame holds nothing with a
  // destructor when a longjmp crosses it.
  for (UINT y = 0; y < out->info.Height; ++y) (*rows)[y] = out->Pixels() + size_t(y) * out->pitch;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return D3D_OK;
}

// The simplified libpng API reads only the header here. Pixels are read later, once the size and
// length checks pass.
HRESULT DecodePng(const BYTE* data, size_t size, bool pixels, DecodedImage* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return D3DXERR_INVALIDDATA;
  if (!SideOk(image.width, image.height)) {
    png_image_free(&image);
    return D3DXERR_INVALIDDATA;
  }
  // Deflate expands at most about 1032 times: a file too small for its size is refused before the
  // pixels are allocated.
  if (uint64_t(image.width) * image.height / 8 > uint64_t(size) * 1032) {  // 1 bit a pixel at least
    // Refusal of the length check. For example, a 100-byte file claiming 10000 x 10000 pixels
    // needs 12,500,000, which is more than 103,200, so it ends here.
    png_image_free(&image);
    return D3DXERR_INVALIDDATA;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // The reported format follows whether the file carries alpha; the decoded pixels are A8R8G8B8
  // either way.
  StartArgb(out, image.width, image.height, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DXIFF_PNG, pixels);
  // Header-only request: the info is filled and no pixels are read.
  if (!pixels) {
    png_image_free(&image);
    return D3D_OK;
  }
  // The simplified image is freed before the low-level decoder parses the same bytes again. The
  // rows vector is built here, outside the longjmp frame.
  if (PngStoredValues(data, size)) {
    png_image_free(&image);
    std::vector<BYTE*> rows(out->info.Height);
    return DecodePngStored(data, size, out, &rows);
  }
  image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: one little-endian ARGB word
  // The row stride is out->pitch, so this writes the caller's target pitch or the packed w*4
  // alike.
  if (!png_image_finish_read(&image, nullptr, out->Pixels(), int(out->pitch), nullptr)) {
    png_image_free(&image);
    return D3DXERR_INVALIDDATA;
  }
  return D3D_OK;
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegError {
  // `mgr` must be the first member: JpegFail casts the error pointer libjpeg hands back into the
  // whole struct to reach `jump`.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// error_exit must not return, so it jumps to DecodeJpeg's setjmp instead. The other two handlers
// silence warnings and messages.
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// Kept free of objects with destructors: the library leaves it by longjmp on bad data.
HRESULT DecodeJpeg(const BYTE* data, size_t size, bool pixels, DecodedImage* out, std::vector<BYTE>* row) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  err.mgr.output_message = JpegNoMessage;
  // Every library error after this point lands here, and the decompressor is destroyed before the
  // refusal.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return D3DXERR_INVALIDDATA;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // The header must be complete, and its sides pass SideOk before any buffer is sized.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !SideOk(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return D3DXERR_INVALIDDATA;
  }
  // JPEG carries no alpha, so the reported format is always X8R8G8B8.
  StartArgb(out, info.image_width, info.image_height, D3DFMT_X8R8G8B8, D3DXIFF_JPG, pixels);
  if (pixels) {
    // Four-channel files come out as CMYK, each channel stored inverted when an Adobe marker is
    // there (as the programs that write that marker store them).
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = cmyk && info.saw_Adobe_marker;
    // Both four-channel spaces are asked for as CMYK. Everything else, grey included, is asked for
    // as RGB, so each scanline has 4 or 3 bytes a pixel.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const UINT channels = cmyk ? 4 : 3;
    // The scanline buffer belongs to the caller and is reused for every line.
    row->resize(size_t(info.output_width) * channels);
    while (info.output_scanline < info.output_height) {
      JSAMPROW rows[1] = {row->data()};
      // The row is taken before the read because jpeg_read_scanlines advances output_scanline.
      const UINT y = info.output_scanline;
      if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
      for (UINT x = 0; x < info.output_width; ++x) {
        const BYTE* p = row->data() + size_t(x) * channels;
        if (!cmyk) {
          SetPixel(out, x, y, Argb(255, p[0], p[1], p[2]));
          continue;
        }
        // Each colour is what its ink and the black leave: (1 - c)(1 - k).
        const auto left = [inverted](BYTE v) { return uint32_t(inverted ? v : 255 - v); };
        const uint32_t k = left(p[3]);
        // Worked example, inverted: c = 255 and k = 128 give (255*128 + 127) / 255 = 128 for that
        // channel, which is half-bright. The +127 rounds to nearest.
        SetPixel(out, x, y, Argb(255, (left(p[0]) * k + 127) / 255, (left(p[1]) * k + 127) / 255, (left(p[2]) * k + 127) / 255));
      }
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return D3D_OK;
}

// ---- BMP ------------------------------------------------------------------------------------

// Run-length pixels (RLE8 or RLE4) of a bottom-up BMP. Pixels the data skips (by a line end, a
// move or the picture's early end) take palette entry 0, as a background.
template <typename Colour>
HRESULT DecodeBmpRle(const BYTE* d, size_t size, uint32_t bpp, const Colour& colour, DecodedImage* out) {
  // Expects `d` to start at the pixel data and `size` to count only the bytes from there.
  const UINT w = out->info.Width, h = out->info.Height;
  // Every pixel is filled with palette entry 0 first, so skipped pixels keep it. If entry 0 is
  // outside the palette, colour() gives opaque black.
  const DWORD background = colour(0);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) SetPixel(out, x, y, background);
  // 64-bit positions let large moves run without wrapping; `put` silently drops anything outside
  // the picture.
  uint64_t x = 0, y = 0;  // y counts up from the bottom row
  const auto put = [&](uint32_t index) {
    if (x < w && y < h) SetPixel(out, UINT(x), UINT(h - 1 - y), colour(index));
    ++x;
  };
  size_t at = 0;
  // Each step needs a two-byte pair, and decoding stops once rows pass the top of the picture.
  while (size - at >= 2 && y < h) {
    const uint32_t count = d[at], value = d[at + 1];
    at += 2;
    // RLE4 runs alternate the high nibble, then the low nibble: count 5 with 0x12 gives 1, 2, 1,
    // 2, 1.
    if (count > 0) {  // a run of one index (RLE4: two alternating)
      for (uint32_t k = 0; k < count; ++k) put(bpp == 8 ? value : (k % 2 ? value & 0xF : value >> 4));
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up
      // A move needs two more bytes: columns right, then rows up.
      if (size - at < 2) return D3DXERR_INVALIDDATA;
      x += d[at];
      y += d[at + 1];
      at += 2;
    } else {  // `value` indices as they are, padded to a word
      // Absolute mode, worked for RLE4 with value 5: (5 + 1) / 2 = 3 bytes, plus one pad byte to
      // keep word alignment.
      const size_t bytes = bpp == 8 ? value : (value + 1) / 2;
      if (size - at < bytes) return D3DXERR_INVALIDDATA;
      for (uint32_t k = 0; k < value; ++k) put(bpp == 8 ? d[at + k] : (k % 2 ? d[at + k / 2] & 0xF : d[at + k / 2] >> 4));
      // Clamped so a missing final pad byte cannot push `at` past `size` and wrap `size - at` in
      // the loop test.
      at = std::min(size, at + bytes + (bytes & 1));
    }
  }
  return D3D_OK;
}

HRESULT DecodeBmp(const BYTE* data, size_t size, bool pixels, DecodedImage* out) {
  // 26 bytes hold the 14-byte file header and the 12-byte core header, which covers every field
  // read before the header size is checked.
  if (size < 26) return D3DXERR_INVALIDDATA;  // file header and the start of the info header
  // `offset` is where the pixel data starts in the file; `headerSize` picks between the core
  // layout and the longer ones.
  const uint32_t offset = U32(data + 10), headerSize = U32(data + 14);
  int64_t width, height;
  uint32_t bpp, compression = 0, colours = 0;
  // Core header: 16-bit sides, the height signed, and no compression or palette count.
  if (headerSize == 12) {
    width = U16(data + 18);
    height = int16_t(U16(data + 20));
    bpp = U16(data + 24);
  } else {
    // The whole longer header must be in the file; this also makes the masks at 54..69 readable
    // when headerSize is 56 or more.
    if (headerSize < 40 || size < 14 + size_t(headerSize)) return D3DXERR_INVALIDDATA;
    width = int32_t(U32(data + 18));
    height = int32_t(U32(data + 22));
    bpp = U16(data + 28);
    compression = U32(data + 30);
    colours = U32(data + 46);
  }
  // A negative height means rows are stored top first. A negative width reaches SideOk as 0 and is
  // refused there.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SideOk(uint64_t(width < 0 ? 0 : width), uint64_t(height))) return D3DXERR_INVALIDDATA;
  // Default masks: 8-8-8 for 24 and 32 bits, 5-5-5 for 16, with no alpha.
  uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (compression == 3 && (bpp == 16 || bpp == 32)) {
    // The masks follow the 40-byte header, inside longer headers or after the plain one.
    if (headerSize == 12 || size < 66) return D3DXERR_INVALIDDATA;
    for (int i = 0; i < 3; ++i) masks[i] = U32(data + 54 + 4 * i);
    // Only headers of 56 bytes or more hold an alpha mask at offset 66.
    masks[3] = headerSize >= 56 ? U32(data + 66) : 0;
  } else if (compression == 1 || compression == 2) {
    // Run-length: 8-bit or 4-bit indices, bottom-up only.
    if (bpp != (compression == 1 ? 8u : 4u) || topDown || headerSize == 12) return D3DXERR_INVALIDDATA;
  } else if (compression != 0) {
    return D3DXERR_INVALIDDATA;
  }
  const bool rle = compression == 1 || compression == 2;
  D3DFORMAT reported;
  switch (bpp) {
    case 1: case 4: case 8: reported = D3DFMT_P8; break;
    case 16: {
      const auto is = [&masks](uint32_t r, uint32_t g, uint32_t b) { return masks[0] == r && masks[1] == g && masks[2] == b; };
      // Known 16-bit mask sets report their matching format. Any other set with an alpha mask
      // reports A8R8G8B8, because that alpha is kept.
      if (is(0xF800, 0x07E0, 0x001F)) reported = D3DFMT_R5G6B5;
      else if (is(0x7C00, 0x03E0, 0x001F) && masks[3] == 0x8000) reported = D3DFMT_A1R5G5B5;
      else if (is(0x0F00, 0x00F0, 0x000F)) reported = masks[3] == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
      else reported = masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X1R5G5B5;  // a mask that holds alpha keeps it
      break;
    }
    case 24: reported = D3DFMT_R8G8B8; break;
    case 32: reported = masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8; break;
    default: return D3DXERR_INVALIDDATA;
  }
  const UINT w = UINT(width), h = UINT(height);
  // Rows are padded to 4 bytes: 5 pixels at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes.
  const uint64_t rowBytes = ((uint64_t(w) * bpp + 31) / 32) * 4;
  // Keeps `size - offset` from wrapping. For example, 100 x 100 at 24 bits needs 300 * 100 =
  // 30,000 bytes after the offset; as RLE it needs at least 79, since 78 * 128 is only 9,984.
  if (offset > size) return D3DXERR_INVALIDDATA;
  // A run of two bytes gives at most 255 pixels: run-length data of fewer bytes than one for 128
  // pixels cannot hold the picture, and is refused before the pixels are allocated.
  if (rle ? uint64_t(size - offset) * 128 < uint64_t(w) * h : uint64_t(size - offset) < rowBytes * h)
    return D3DXERR_INVALIDDATA;
  // The palette count in the header is used only when it is nonzero and below 2^bpp. For 8 bits, a
  // count of 16 gives 16 and a count of 0 gives 256.
  const uint32_t paletteMax = bpp <= 8 ? (colours && colours < (1u << bpp) ? colours : (1u << bpp)) : 0;
  // The palette follows the header, and also follows the three masks when a 40-byte header uses
  // bitfields.
  const size_t paletteAt = 14 + headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
  // Core-header palette entries are B, G, R; the others add a fourth byte that is not read.
  const uint32_t entryBytes = headerSize == 12 ? 3 : 4;
  // The whole palette must lie before the pixel data, which is inside the file, so every palette
  // read stays in bounds.
  if (bpp <= 8 && (paletteAt > offset || (offset - paletteAt) / entryBytes < paletteMax)) return D3DXERR_INVALIDDATA;
  StartArgb(out, w, h, reported, D3DXIFF_BMP, pixels);
  if (!pixels) return D3D_OK;
  const auto paletteColour = [&](uint32_t index) -> DWORD {
    // Indices past the palette give opaque black.
    if (index >= paletteMax) return 0xFF000000;
    const BYTE* e = data + paletteAt + size_t(index) * entryBytes;
    return Argb(255, e[2], e[1], e[0]);
  };
  if (rle) return DecodeBmpRle(data + offset, size - offset, bpp, paletteColour, out);
  for (UINT y = 0; y < h; ++y) {
    // Bottom-up files store the last row first, so row y of the picture lies h-1-y rows in.
    const BYTE* row = data + offset + rowBytes * (topDown ? y : h - 1 - y);
    for (UINT x = 0; x < w; ++x) {
      DWORD c;
      if (bpp <= 8) {
        // Pixels are packed high bits first. At 4 bits, x = 3 gives bit 12, which is byte 1 with
        // shift 8 - 4 - 4 = 0: the low nibble.
        const uint32_t bit = x * bpp;
        c = paletteColour((row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1));
      } else if (bpp == 24) {
        const BYTE* p = row + size_t(x) * 3;
        c = Argb(255, p[2], p[1], p[0]);
      } else {
        // 16- and 32-bit pixels go through the masks. With no alpha mask, alpha is 255.
        const uint32_t v = bpp == 16 ? U16(row + size_t(x) * 2) : U32(row + size_t(x) * 4);
        c = Argb(Channel(v, masks[3], 255), Channel(v, masks[0], 0), Channel(v, masks[1], 0), Channel(v, masks[2], 0));
      }
      SetPixel(out, x, y, c);
    }
  }
  return D3D_OK;
}

// ---- TGA ------------------------------------------------------------------------------------

bool LooksLikeTga(const BYTE* d, size_t size) {
  // TGA has no magic, so the header must look plausible: a known image type (1-3 plain, 9-11
  // run-length), a map type of 0 or 1, a known depth and nonzero sides.
  if (size < 18) return false;
  const BYTE type = d[2], bpp = d[16];
  const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool bppOk = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
  return typeOk && bppOk && d[1] <= 1 && U16(d + 12) > 0 && U16(d + 14) > 0;
}

HRESULT DecodeTga(const BYTE* d, size_t size, bool pixels, DecodedImage* out) {
  if (!LooksLikeTga(d, size)) return D3DXERR_INVALIDDATA;
  const BYTE idLength = d[0], mapType = d[1], type = d[2], bpp = d[16], descriptor = d[17];
  // Colour-map fields: the first index, the count of entries and the bits per entry.
  const UINT mapFirst = U16(d + 3), mapLength = U16(d + 5), mapBits = d[7];
  const UINT w = U16(d + 12), h = U16(d + 14);
  if (!SideOk(w, h)) return D3DXERR_INVALIDDATA;
  const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11, rle = type >= 9;
  // Mapped images need a map and 8-bit indices; grey needs 8 or 16 bits; true colour cannot be 8
  // bits.
  if ((mapped && (mapType != 1 || bpp != 8)) || (grey && bpp != 8 && bpp != 16) || (!mapped && !grey && bpp == 8))
    return D3DXERR_INVALIDDATA;
  // Bits to bytes: 15 or 16 gives 2, 24 gives 3 and 32 gives 4.
  const UINT mapEntry = mapType ? (mapBits + 7) / 8 : 0;
  if (mapType && mapEntry != 2 && mapEntry != 3 && mapEntry != 4) return D3DXERR_INVALIDDATA;
  // The ID field and any colour map are skipped and must both end inside the file.
  size_t at = 18 + size_t(idLength);
  const size_t mapAt = at;
  at += size_t(mapLength) * mapEntry;
  if (at > size) return D3DXERR_INVALIDDATA;
  D3DFORMAT reported = mapped ? D3DFMT_P8 : grey ? (bpp == 16 ? D3DFMT_A8L8 : D3DFMT_L8) : bpp == 32 ? D3DFMT_A8R8G8B8
                       : bpp == 24 ? D3DFMT_R8G8B8 : D3DFMT_X1R5G5B5;
  const UINT bytes = (bpp + 7) / 8;
  // Plain data must hold w*h pixels. The division keeps the product from overflowing.
  if (!rle && (size - at) / bytes < uint64_t(w) * h) return D3DXERR_INVALIDDATA;
  // A run packet covers at most 128 pixels: fewer bytes than that allows cannot hold the image, and
  // are refused before the pixels are allocated.
  if (rle && (size - at) / (1 + bytes) < (uint64_t(w) * h + 127) / 128) return D3DXERR_INVALIDDATA;
  StartArgb(out, w, h, reported, D3DXIFF_TGA, pixels);
  if (!pixels) return D3D_OK;
  // Index pixels are looked up in the map shifted by mapFirst; an index outside the map gives
  // opaque black. Grey bytes are spread to all three colours.
  auto colourOf = [&](const BYTE* p, UINT n, bool fromMap) -> DWORD {
    if (n == 1 && !fromMap) {
      if (grey) return Argb(255, p[0], p[0], p[0]);
      const UINT index = p[0];
      if (index < mapFirst || index - mapFirst >= mapLength) return 0xFF000000;
      const BYTE* e = d + mapAt + size_t(index - mapFirst) * mapEntry;
      // Two-byte map entries are 5-5-5 colours, scaled to 8 bits.
      if (mapEntry == 2) {
        const uint16_t v = U16(e);
        return Argb(255, Channel(v, 0x7C00, 0), Channel(v, 0x03E0, 0), Channel(v, 0x001F, 0));
      }
      return Argb(mapEntry == 4 ? e[3] : 255, e[2], e[1], e[0]);
    }
    if (n == 2 && grey) return Argb(p[1], p[0], p[0], p[0]);  // grey, then alpha
    if (n == 2) {
      const uint16_t v = U16(p);
      return Argb(255, Channel(v, 0x7C00, 0), Channel(v, 0x03E0, 0), Channel(v, 0x001F, 0));
    }
    return Argb(n == 4 ? p[3] : 255, p[2], p[1], p[0]);
  };
  // Bit 0x20 of the descriptor marks rows stored top first; otherwise the first row stored is the
  // bottom one.
  const bool topDown = (descriptor & 0x20) != 0;
  const uint64_t total = uint64_t(w) * h;
  uint64_t i = 0;
  // Maps the running pixel count to a place: with w = 4, i = 9 gives x 1 in stored row 2.
  auto put = [&](DWORD c) {
    const UINT x = UINT(i % w), row = UINT(i / w);
    SetPixel(out, x, topDown ? row : h - 1 - row, c);
    ++i;
  };
  while (i < total) {
    if (!rle) {
      put(colourOf(d + at, bytes, false));
      at += bytes;
      continue;
    }
    if (at >= size) return D3DXERR_INVALIDDATA;
    // Packet header: the high bit marks a run, and the low seven bits plus one give 1..128 pixels.
    const BYTE packet = d[at++];
    const UINT count = (packet & 0x7F) + 1u;
    if (packet & 0x80) {
      if (size - at < bytes) return D3DXERR_INVALIDDATA;
      const DWORD c = colourOf(d + at, bytes, false);
      at += bytes;
      // Runs are cut at the last pixel, so an overlong final packet writes nothing past the image.
      for (UINT k = 0; k < count && i < total; ++k) put(c);
    } else {
      // A raw packet must hold all `count` pixels before any is read.
      if ((size - at) / bytes < count) return D3DXERR_INVALIDDATA;
      for (UINT k = 0; k < count && i < total; ++k, at += bytes) put(colourOf(d + at, bytes, false));
    }
  }
  return D3D_OK;
}

// ---- DDS ------------------------------------------------------------------------------------

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "

// One uncompressed DDS pixel layout: its bit count and masks must all match exactly to pick
// `format`.
struct MaskFormat {
  uint32_t bits, r, g, b, a;
  D3DFORMAT format;
};
constexpr MaskFormat kMaskFormats[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, D3DFMT_A8R8G8B8},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, D3DFMT_X8R8G8B8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, D3DFMT_A8B8G8R8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, D3DFMT_X8B8G8R8},
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, D3DFMT_R8G8B8},
    {16, 0xF800, 0x07E0, 0x001F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0, D3DFMT_X1R5G5B5},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, D3DFMT_A4R4G4B4},
    {8, 0xFF, 0, 0, 0, D3DFMT_L8},
    {8, 0, 0, 0, 0xFF, D3DFMT_A8},
};

// Bytes of one row of a level as a DDS file packs it (no padding).
uint64_t DdsRowBytes(D3DFORMAT format, UINT width) {
  // Compressed formats are counted in blocks of four pixels across, each block info->bytes long:
  // width 10 gives 3 blocks.
  const auto* info = plat::d3d::GetFormatInfo(format);
  if (plat::d3d::IsCompressedFormat(format)) return uint64_t((width + 3) / 4) * info->bytes;
  return uint64_t(width) * info->bytes;
}
// Compressed formats count rows of blocks: height 10 gives 3.
UINT DdsRows(D3DFORMAT format, UINT height) { return plat::d3d::IsCompressedFormat(format) ? (height + 3) / 4 : height; }

HRESULT DecodeDds(const BYTE* d, size_t size, bool pixels, DecodedImage* out) {
  // A DDS file starts with the magic and a 124-byte header, 128 bytes in all, so every header
  // field read below is inside the file.
  if (size < 128 || U32(d) != kDdsMagic || U32(d + 4) != 124) return D3DXERR_INVALIDDATA;
  const uint32_t flags = U32(d + 8), h = U32(d + 12), w = U32(d + 16), mips = U32(d + 28);
  const BYTE* pf = d + 76;
  const uint32_t pfFlags = U32(pf + 4), fourCC = U32(pf + 8), bits = U32(pf + 12);
  const uint32_t caps2 = U32(d + 112);
  // Bit 0x200000 of caps2 marks a volume texture.
  if (!SideOk(w, h) || (caps2 & 0x200000)) return D3DXERR_INVALIDDATA;  // volume textures are not read
  D3DFORMAT format = D3DFMT_UNKNOWN;
  // With flag 0x4 the fourCC names the format directly. Only compressed, float and colour kinds
  // are accepted.
  if (pfFlags & 0x4) {
    format = D3DFORMAT(fourCC);
    const auto* info = plat::d3d::GetFormatInfo(format);
    const bool ok = info && (info->kind == plat::d3d::FormatKind::Compressed || info->kind == plat::d3d::FormatKind::Float ||
                             info->kind == plat::d3d::FormatKind::Color);
    if (!ok) return D3DXERR_INVALIDDATA;
  } else {
    const uint32_t r = U32(pf + 16), g = U32(pf + 20), b = U32(pf + 24);
    // The alpha mask counts only when flag 0x1 or 0x2 is set; otherwise it must match a table
    // entry with no alpha.
    const uint32_t a = (pfFlags & 0x3) ? U32(pf + 28) : 0;
    for (const MaskFormat& m : kMaskFormats)
      if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a) format = m.format;
    if (format == D3DFMT_UNKNOWN) return D3DXERR_INVALIDDATA;
  }
  // Bit 0x200 marks a cube map. It only changes the reported type; only the first level is checked
  // and copied.
  const bool cube = (caps2 & 0x200) != 0;
  // The mip count is used only with flag 0x20000 and a nonzero value, and is capped at 32.
  const UINT levels = (flags & 0x20000) && mips > 0 ? mips : 1;
  if (levels > 32) return D3DXERR_INVALIDDATA;
  const uint64_t rowBytes = DdsRowBytes(format, w);
  const uint64_t level0 = rowBytes * DdsRows(format, h);
  // The first level must be nonempty and entirely inside the file after the header.
  if (level0 == 0 || uint64_t(size - 128) < level0) return D3DXERR_INVALIDDATA;
  out->info = {w, h, 1, levels, format, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, D3DXIFF_DDS};
  out->format = format;
  // DDS pixels keep the file's format unconverted. Into a target they are copied row by row at the
  // target's pitch; otherwise the first level is copied packed.
  if (pixels && out->target) {
    out->pitch = out->targetPitch;
    for (UINT y = 0; y < DdsRows(format, h); ++y)
      std::memcpy(out->target + size_t(y) * out->pitch, d + 128 + rowBytes * y, size_t(rowBytes));
  } else {
    out->pitch = UINT(rowBytes);
    if (pixels) out->bits.assign(d + 128, d + 128 + level0);
  }
  return D3D_OK;
}

}  // namespace

// Reads the header only, then walks the levels from offset 128, each level half the size of the
// last but at least 1. For example, 8 x 8 at 4 bytes a pixel puts level 1 at 384 and level 2 at
// 448. The result points into `data` itself.
bool DdsLevel(const void* data, size_t size, UINT level, const BYTE** bits, UINT* pitch) {
  DecodedImage image;
  if (FAILED(DecodeImage(data, size, false, &image)) || image.info.ImageFileFormat != D3DXIFF_DDS ||
      level >= image.info.MipLevels)
    return false;
  const D3DFORMAT format = image.info.Format;
  uint64_t at = 128;
  for (UINT k = 0;; ++k) {
    const UINT w = std::max(1u, image.info.Width >> k), h = std::max(1u, image.info.Height >> k);
    const uint64_t rowBytes = DdsRowBytes(format, w), bytes = rowBytes * DdsRows(format, h);
    // The min keeps `size - at` from wrapping once the walk passes the end of the file.
    if (bytes > size - std::min<uint64_t>(at, size)) return false;  // the file stops before this level
    if (k == level) {
      *bits = static_cast<const BYTE*>(data) + at;
      *pitch = UINT(rowBytes);
      return true;
    }
    at += bytes;
  }
}

// Empty unless the last DecodeImage on this thread was refused for too many pixels.
std::string LastImageRefusal() { return t_refusal; }

// The caller's target and targetPitch survive both resets, on entry and on failure; every other
// field is cleared. The file kind is chosen from its first bytes.
HRESULT DecodeImage(const void* data, size_t size, bool pixels, DecodedImage* out) {
  t_refusal.clear();
  BYTE* const target = out->target;
  const UINT targetPitch = out->targetPitch;
  *out = DecodedImage{};
  out->target = target;
  out->targetPitch = targetPitch;
  // Four bytes cover every magic test below except the PNG one, which checks its own length.
  if (!data || size < 4) return D3DXERR_INVALIDDATA;
  const BYTE* d = static_cast<const BYTE*>(data);
  static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  HRESULT hr;
  if (size >= 8 && std::memcmp(d, kPng, 8) == 0) {
    hr = DecodePng(d, size, pixels, out);
  } else if (d[0] == 0xFF && d[1] == 0xD8) {
    // The scanline buffer lives here so that DecodeJpeg's longjmp frame holds nothing with a
    // destructor.
    std::vector<BYTE> row;
    hr = DecodeJpeg(d, size, pixels, out, &row);
  } else if (d[0] == 'B' && d[1] == 'M') {
    hr = DecodeBmp(d, size, pixels, out);
  } else if (U32(d) == kDdsMagic) {
    hr = DecodeDds(d, size, pixels, out);
  } else {
    hr = DecodeTga(d, size, pixels, out);  // no magic: the last kind tried
  }
  if (FAILED(hr)) {
    *out = DecodedImage{};
    out->target = target;
    out->targetPitch = targetPitch;
  }
  return hr;
}

// Writes a 14-byte file header and a 40-byte info header, 54 bytes in all, then B, G, R rows
// bottom first, each padded to 4 bytes. Alpha is dropped. Width 5 gives 15 bytes of colour plus 1
// pad byte a row.
std::vector<BYTE> EncodeBmp24(UINT width, UINT height, const DWORD* argb) {
  const uint32_t rowBytes = (width * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * height;
  std::vector<BYTE> v;
  v.reserve(54 + dataBytes);
  v.push_back('B');
  v.push_back('M');
  // The whole file size, followed by a reserved zero and the pixel offset 54.
  Put32(v, 54 + dataBytes);
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, width);
  // A positive height tells readers that rows run bottom first.
  Put32(v, height);
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);
  Put32(v, dataBytes);
  // Horizontal and vertical resolution in pixels per metre.
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  // Counts y down from height-1 to 0; testing `y-- > 0` avoids an unsigned wrap below zero.
  for (UINT y = height; y-- > 0;) {
    for (UINT x = 0; x < width; ++x) {
      const DWORD c = argb[size_t(y) * width + x];
      v.push_back(BYTE(c));
      v.push_back(BYTE(c >> 8));
      v.push_back(BYTE(c >> 16));
    }
    for (uint32_t pad = width * 3; pad < rowBytes; ++pad) v.push_back(0);
  }
  return v;
}

}  // namespace plat::d3dx
