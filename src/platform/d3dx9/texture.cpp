// D3DX texture creation from image files, empty textures, surface copies and BMP saving.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/d3dx9/image.h"
#include "platform/text.h"
#include "platform/win32/fs.h"

namespace {

using plat::d3d::detail::InternalCalls;
using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

// A null name becomes an empty string in the journal.
std::string Utf8(LPCWSTR s) { return s ? plat::Utf16ToUtf8(s) : std::string(); }

// Sizes as requested, for the journal line; D3DX_DEFAULT is shown as "default".
std::string Req(UINT v) { return v == D3DX_DEFAULT ? "default" : std::to_string(v); }

// The whole file in one block of its size (no buffer that grows as it is read); false when it
// cannot be opened, sized, held or read whole.
bool ReadHostFile(LPCWSTR path, std::vector<BYTE>* out) {
  if (!path) return false;
  // The Win32-style path is mapped to a host path before it is opened.
  FILE* f = std::fopen(plat::HostPath(path).c_str(), "rb");
  if (!f) return false;
  out->clear();
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    // ftell returns -1 on failure, which the size >= 0 test rejects.
    const long size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      try {
        // A huge size may throw bad_alloc, which is caught and reported as false.
        out->resize(size_t(size));
        ok = std::fread(out->data(), 1, out->size(), f) == out->size();
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
  }
  std::fclose(f);
  // A failed read never leaves partial data behind.
  if (!ok) out->clear();
  return ok;
}

// The format a texture takes when the caller leaves it to the file.
D3DFORMAT TextureFormatFor(D3DFORMAT file) {
  // 24-bit and palette files widen to X8R8G8B8. Compressed formats and any format PackColor can
  // write are kept, and every other format becomes A8R8G8B8.
  switch (file) {
    case D3DFMT_R8G8B8:
    case D3DFMT_P8:
      return D3DFMT_X8R8G8B8;
    default: {
      BYTE probe[16];
      if (plat::d3d::IsCompressedFormat(file) || plat::d3d::PackColor(file, 0, probe) > 0) return file;
      return D3DFMT_A8R8G8B8;
    }
  }
}

// A view of one level's memory.
struct Plane {
  // Top-left byte of the area, which may lie inside a larger surface.
  BYTE* bits;
  // pitch is bytes per row, or per row of 4×4 blocks for compressed formats.
  UINT pitch, width, height;
  D3DFORMAT format;
};

// PackColor writes more than zero bytes only for formats with a colour layout. Sixteen bytes hold
// one pixel of any format it packs.
bool ColourFormat(D3DFORMAT f) {
  BYTE probe[16];
  return !plat::d3d::IsCompressedFormat(f) && plat::d3d::PackColor(f, 0, probe) > 0;
}

// The byte offset is y * pitch + x * bytes: x = 3, y = 2, pitch 1024 and 4 bytes give 2060.
D3DCOLOR ReadAt(const Plane& p, UINT x, UINT y) {
  D3DCOLOR c = 0;
  const UINT bytes = plat::d3d::GetFormatInfo(p.format)->bytes;
  plat::d3d::ReadPixel(p.format, p.bits + size_t(y) * p.pitch + size_t(x) * bytes, &c);
  return c;
}

void WriteAt(const Plane& p, UINT x, UINT y, D3DCOLOR c) {
  BYTE px[16];
  // The packed length doubles as the pixel size for the address.
  const UINT n = plat::d3d::PackColor(p.format, c, px);
  std::memcpy(p.bits + size_t(y) * p.pitch + size_t(x) * n, px, n);
}

// Copies src into dst, scaling (point sampling, or averaging the source pixels that fall into each
// destination pixel for box) and converting through colours, compressed formats through their
// decoded pixels. Key: matching pixels become 0.
bool Blit(const Plane& dst, const Plane& src, bool box, D3DCOLOR key) {
  // Same format and size with no key copies rows as they are. Only the bytes both pitches cover
  // are copied.
  if (src.format == dst.format && src.width == dst.width && src.height == dst.height && !key) {
    // Compressed rows are block rows, so a height of 10 gives 3.
    const UINT rows = plat::d3d::IsCompressedFormat(src.format) ? (src.height + 3) / 4 : src.height;
    const UINT bytes = std::min(src.pitch, dst.pitch);
    for (UINT y = 0; y < rows; ++y) std::memcpy(dst.bits + size_t(y) * dst.pitch, src.bits + size_t(y) * src.pitch, bytes);
    return true;
  }
  // The decoded copy is A8R8G8B8, so the recursive call does not come back to this branch.
  if (plat::d3d::IsCompressedFormat(src.format)) {
    std::vector<BYTE> argb(size_t(src.width) * src.height * 4);
    plat::d3d::DecodeBlocks(src.format, src.bits, src.pitch, src.width, src.height, argb.data(), src.width * 4);
    return Blit(dst, Plane{argb.data(), src.width * 4, src.width, src.height, D3DFMT_A8R8G8B8}, box, key);
  }
  // Scaling and keying happen in an ARGB scratch image, which is then encoded into dst.
  if (plat::d3d::IsCompressedFormat(dst.format)) {
    std::vector<BYTE> argb(size_t(dst.width) * dst.height * 4);
    if (!Blit(Plane{argb.data(), dst.width * 4, dst.width, dst.height, D3DFMT_A8R8G8B8}, src, box, key)) return false;
    return plat::d3d::EncodeBlocks(dst.format, argb.data(), dst.width * 4, dst.width, dst.height, dst.bits, dst.pitch);
  }
  if (!ColourFormat(src.format) || !ColourFormat(dst.format)) return false;
  for (UINT y = 0; y < dst.height; ++y) {
    for (UINT x = 0; x < dst.width; ++x) {
      // uint64_t keeps x * src.width from overflowing. For a 100-pixel source and a 40-pixel
      // destination, x = 10 maps to 25.
      const UINT x0 = UINT(uint64_t(x) * src.width / dst.width), y0 = UINT(uint64_t(y) * src.height / dst.height);
      D3DCOLOR c;
      if (box) {
        // The covered source span is [x0, x1), at least one pixel wide. With 100 to 40, x = 10
        // gives x1 = 27, so 25 and 26 are averaged. With 40 to 100, x1 stays x0 + 1.
        const UINT x1 = std::max(x0 + 1, UINT(uint64_t(x + 1) * src.width / dst.width));
        const UINT y1 = std::max(y0 + 1, UINT(uint64_t(y + 1) * src.height / dst.height));
        uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
        for (UINT sy = y0; sy < y1; ++sy) {
          for (UINT sx = x0; sx < x1; ++sx, ++n) {
            D3DCOLOR s = ReadAt(src, sx, sy);
            // Keyed pixels become zero before averaging, so they pull the average towards
            // transparent black.
            if (key && s == key) s = 0;
            for (int k = 0; k < 4; ++k) sum[k] += (s >> (8 * k)) & 0xFF;
          }
        }
        c = 0;
        // Rounded mean of each 8-bit channel. n is at least 1 because both spans are non-empty.
        for (int k = 0; k < 4; ++k) c |= D3DCOLOR((sum[k] + n / 2) / n) << (8 * k);
      } else {
        c = ReadAt(src, x0, y0);
        if (key && c == key) c = 0;
      }
      WriteAt(dst, x, y, c);
    }
  }
  return true;
}

// Reads face 0 of the texture's own storage, so the texture must be this platform's TextureImpl.
Plane LevelPlane(IDirect3DTexture9* texture, UINT level) {
  auto* t = static_cast<plat::d3d::detail::TextureImpl*>(texture);
  auto* s = t->storage().Surface(0, level);
  return {s->bits(), s->pitch(), s->width(), s->height(), s->format()};
}

// The file is decoded twice: first the header only, to size the texture, then the pixels, possibly
// written straight into level 0.
HRESULT CreateFromImage(IDirect3DDevice9* device, const BYTE* file, size_t fileSize, UINT width, UINT height,
                        UINT mips, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, D3DCOLOR key,
                        D3DXIMAGE_INFO* info, IDirect3DTexture9** out, std::string* made) {
  plat::d3dx::DecodedImage image;
  HRESULT hr = plat::d3dx::DecodeImage(file, fileSize, false, &image);
  if (FAILED(hr)) return hr;
  // A size left to the loader is the picture's, scaled down to what the device takes.
  D3DCAPS9 caps{};
  {
    InternalCalls internal;
    device->GetDeviceCaps(&caps);
  }
  // A cap of zero means no limit.
  const auto fitted = [](UINT side, DWORD max) { return max ? std::min<UINT>(side, max) : side; };
  // Only sizes left to the loader are capped. A 4096-wide picture on a device capped at 2048
  // becomes 2048 and is scaled by Blit. An explicit width is kept.
  const UINT w = width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE
                     ? fitted(image.info.Width, caps.MaxTextureWidth) : width;
  const UINT h = height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE
                     ? fitted(image.info.Height, caps.MaxTextureHeight) : height;
  const D3DFORMAT f = format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? TextureFormatFor(image.info.Format)
                                                                             : format;
  // FROM_FILE takes the file's level count, 0 or DEFAULT takes the full chain, and every count is
  // capped at the full chain for w × h.
  UINT levels = mips == D3DX_FROM_FILE ? image.info.MipLevels
                : (mips == 0 || mips == D3DX_DEFAULT) ? plat::d3d::detail::FullMipCount(w, h) : mips;
  levels = std::min(levels, plat::d3d::detail::FullMipCount(w, h));
  IDirect3DTexture9* texture = nullptr;
  {
    InternalCalls internal;
    hr = device->CreateTexture(w, h, levels, usage, f, pool, &texture, nullptr);
  }
  if (FAILED(hr)) return hr;
  // The pixels go straight into level 0 when nothing is to be scaled, converted or keyed.
  const Plane level0 = LevelPlane(texture, 0);
  const bool dds = image.info.ImageFileFormat == D3DXIFF_DDS;
  // DDS pixels decode in the file's own format, and every other file decodes to A8R8G8B8.
  const D3DFORMAT decoded = dds ? image.info.Format : D3DFMT_A8R8G8B8;
  const bool direct = w == image.info.Width && h == image.info.Height && f == decoded && !key;
  if (direct) {
    // The decoder writes into the texture's memory instead of its own buffer.
    image.target = level0.bits;
    image.targetPitch = level0.pitch;
  }
  hr = plat::d3dx::DecodeImage(file, fileSize, true, &image);
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  // In the direct case the pixels are already in level 0, so this plane is not used.
  const Plane src = {image.Pixels(), image.pitch, image.info.Width, image.info.Height, image.format};
  // The filter's low byte decides: NONE or POINT means point sampling, and anything else,
  // including D3DX_DEFAULT's low byte, means box.
  const bool box = (filter & 0xFF) != D3DX_FILTER_NONE && (filter & 0xFF) != D3DX_FILTER_POINT;
  if (!direct && !Blit(level0, src, box, key)) {
    texture->Release();
    return D3DXERR_INVALIDDATA;  // a format without a colour layout (depth, video)
  }
  // Each level below the first is the file's own when it holds one as the texture lays it out,
  // else the level above filtered down.
  const bool ownLevels = dds && direct;
  for (UINT level = 1; level < texture->GetLevelCount(); ++level) {
    const Plane to = LevelPlane(texture, level);
    const BYTE* bits = nullptr;
    UINT pitch = 0;
    // A file level with the same format and size takes Blit's plain row copy.
    const bool copied = ownLevels && plat::d3dx::DdsLevel(file, fileSize, level, &bits, &pitch) &&
                        Blit(to, Plane{const_cast<BYTE*>(bits), pitch, to.width, to.height, f}, false, 0);
    // The level count comes from the texture, which may differ from the one requested.
    if (!copied && !Blit(to, LevelPlane(texture, level - 1), true, 0)) {
      texture->Release();
      return D3DXERR_INVALIDDATA;
    }
  }
  // The file's own dimensions and format, not the texture's.
  if (info) *info = image.info;
  *made = std::to_string(w) + "x" + std::to_string(h) + " levels=" + std::to_string(texture->GetLevelCount()) + " " +
          plat::d3d::FormatName(f) + " pool=" + std::to_string(int(pool));
  *out = texture;
  return D3D_OK;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
  HRESULT hr;
  // A forced result comes before any check of the arguments.
  if (TakeForced("D3DXGetImageInfoFromFileInMemory", &hr)) return hr;
  if (!pSrcData || !SrcDataSize) return D3DERR_INVALIDCALL;
  plat::d3dx::DecodedImage image;
  hr = plat::d3dx::DecodeImage(pSrcData, SrcDataSize, false, &image);
  // pSrcInfo is optional; the decode still validates the data.
  if (SUCCEEDED(hr) && pSrcInfo) *pSrcInfo = image.info;
  return hr;
}

HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
  HRESULT hr;
  if (TakeForced("D3DXGetImageInfoFromFile", &hr)) return hr;
  std::vector<BYTE> file;
  // A null path or an unreadable file both give D3DERR_NOTAVAILABLE.
  if (!ReadHostFile(pSrcFile, &file)) return D3DERR_NOTAVAILABLE;
  plat::d3dx::DecodedImage image;
  hr = plat::d3dx::DecodeImage(file.data(), file.size(), false, &image);
  if (SUCCEEDED(hr) && pSrcInfo) *pSrcInfo = image.info;
  return hr;
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture) {
  HRESULT hr = D3D_OK;
  // Starts as the request so the journal shows it on failure; CreateFromImage replaces it with
  // what was made.
  std::string made = Req(Width) + "x" + Req(Height) + " levels=" + Req(MipLevels) + " " +
                     plat::d3d::FormatName(Format) + " pool=" + std::to_string(int(Pool));
  std::vector<BYTE> file;
  if (!TakeForced("D3DXCreateTextureFromFileEx", &hr)) {
    if (!pDevice || !ppTexture) hr = D3DERR_INVALIDCALL;
    else if (!ReadHostFile(pSrcFile, &file)) hr = D3DERR_NOTAVAILABLE;
    else hr = CreateFromImage(pDevice, file.data(), file.size(), Width, Height, MipLevels, Usage, Format, Pool, Filter,
                              ColorKey, pSrcInfo, ppTexture, &made);
  }
  // On failure *ppTexture is null, forced results included.
  if (FAILED(hr) && ppTexture) *ppTexture = nullptr;
  char key[16];
  // The key in hex, for the journal.
  std::snprintf(key, sizeof key, "0x%08X", unsigned(ColorKey));
  JournalCall(hr, "d3dx:CreateTextureFromFile %s %s key=%s", Utf8(pSrcFile).c_str(), made.c_str(), key);
  return hr;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            IDirect3DTexture9** ppTexture) {
  HRESULT hr = D3D_OK;
  std::string made = Req(Width) + "x" + Req(Height) + " levels=" + Req(MipLevels) + " " +
                     plat::d3d::FormatName(Format) + " pool=" + std::to_string(int(Pool));
  if (!TakeForced("D3DXCreateTextureFromFileInMemoryEx", &hr)) {
    if (!pDevice || !ppTexture || !pSrcData || !SrcDataSize) {
      hr = D3DERR_INVALIDCALL;
    } else {
      hr = CreateFromImage(pDevice, static_cast<const BYTE*>(pSrcData), SrcDataSize, Width, Height, MipLevels, Usage,
                           Format, Pool, Filter, ColorKey, pSrcInfo, ppTexture, &made);
    }
  }
  if (FAILED(hr) && ppTexture) *ppTexture = nullptr;
  char key[16];
  std::snprintf(key, sizeof key, "0x%08X", unsigned(ColorKey));
  JournalCall(hr, "d3dx:CreateTextureFromFileInMemory %u %s key=%s", SrcDataSize, made.c_str(), key);
  return hr;
}

HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, IDirect3DTexture9** ppTexture) {
  // Everything is left to the file, in a managed pool, with the default filter and no colour key.
  return D3DXCreateTextureFromFileExW(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                      nullptr, ppTexture);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture) {
  HRESULT hr = D3D_OK;
  // The defaults are resolved before the forced-result check, so the journal shows them in either
  // case. Sizes are not capped by the device.
  const UINT w = Width == 0 || Width == D3DX_DEFAULT ? 256 : Width;
  const UINT h = Height == 0 || Height == D3DX_DEFAULT ? 256 : Height;
  const D3DFORMAT f = Format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : Format;
  const UINT levels = MipLevels == 0 || MipLevels == D3DX_DEFAULT ? plat::d3d::detail::FullMipCount(w, h) : MipLevels;
  if (!TakeForced("D3DXCreateTexture", &hr)) {
    if (!pDevice || !ppTexture) {
      hr = D3DERR_INVALIDCALL;
    } else {
      InternalCalls internal;
      hr = pDevice->CreateTexture(w, h, levels, Usage, f, Pool, ppTexture, nullptr);
    }
  }
  if (FAILED(hr) && ppTexture) *ppTexture = nullptr;
  JournalCall(hr, "d3dx:CreateTexture %ux%u levels=%u %s pool=%d", w, h, levels, plat::d3d::FormatName(f), int(Pool));
  return hr;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                   IDirect3DSurface9* pSrcSurface, const PALETTEENTRY*, const RECT* pSrcRect,
                                   DWORD Filter, D3DCOLOR ColorKey) {
  HRESULT hr = D3D_OK;
  if (!TakeForced("D3DXLoadSurfaceFromSurface", &hr)) {
    plat::d3d::SurfaceMemory d, s;
    if (!plat::d3d::GetSurfaceMemory(pDestSurface, &d) || !plat::d3d::GetSurfaceMemory(pSrcSurface, &s)) {
      hr = D3DERR_INVALIDCALL;
    } else {
      const RECT dr = pDestRect ? *pDestRect : RECT{0, 0, LONG(d.width), LONG(d.height)};
      const RECT sr = pSrcRect ? *pSrcRect : RECT{0, 0, LONG(s.width), LONG(s.height)};
      // A rectangle must be non-empty and lie within its surface.
      const auto inside = [](const RECT& r, UINT w, UINT h) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w && UINT(r.bottom) <= h;
      };
      const bool compressed = plat::d3d::IsCompressedFormat(d.format) || plat::d3d::IsCompressedFormat(s.format);
      if (!inside(dr, d.width, d.height) || !inside(sr, s.width, s.height) ||
          (compressed && (pDestRect || pSrcRect))) {
        hr = D3DERR_INVALIDCALL;
      } else {
        const UINT db = compressed ? 0 : plat::d3d::GetFormatInfo(d.format)->bytes;
        const UINT sb = compressed ? 0 : plat::d3d::GetFormatInfo(s.format)->bytes;
        // The plane starts at the rectangle's corner and keeps the surface's pitch. Compressed
        // planes start at offset 0.
        const Plane dst = {d.bits + size_t(dr.top) * d.pitch + size_t(dr.left) * db, UINT(d.pitch),
                           UINT(dr.right - dr.left), UINT(dr.bottom - dr.top), d.format};
        const Plane src = {s.bits + size_t(sr.top) * s.pitch + size_t(sr.left) * sb, UINT(s.pitch),
                           UINT(sr.right - sr.left), UINT(sr.bottom - sr.top), s.format};
        const DWORD f = Filter & 0xFF;
        // D3DX_DEFAULT counts as box, like any filter other than NONE or POINT.
        const bool box = Filter == D3DX_DEFAULT || (f != D3DX_FILTER_NONE && f != D3DX_FILTER_POINT);
        // Blit fails for formats with no colour layout.
        if (!Blit(dst, src, box, ColorKey)) hr = D3DERR_INVALIDCALL;
      }
    }
  }
  JournalCall(hr, "d3dx:LoadSurfaceFromSurface");
  return hr;
}

HRESULT D3DXSaveSurfaceToFileW(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY*, const RECT* pSrcRect) {
  HRESULT hr = D3D_OK;
  if (!TakeForced("D3DXSaveSurfaceToFile", &hr)) {
    plat::d3d::SurfaceMemory m;
    // Only BMP output and surfaces with a colour layout are accepted.
    if (!pDestFile || DestFormat != D3DXIFF_BMP || !plat::d3d::GetSurfaceMemory(pSrcSurface, &m) ||
        !ColourFormat(m.format)) {
      hr = D3DERR_INVALIDCALL;
    } else {
      RECT r = pSrcRect ? *pSrcRect : RECT{0, 0, LONG(m.width), LONG(m.height)};
      if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || UINT(r.right) > m.width ||
          UINT(r.bottom) > m.height) {
        hr = D3DERR_INVALIDCALL;
      } else {
        const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
        // The plane covers the whole surface, and the rectangle's offset is applied in each read.
        const Plane src = {m.bits, UINT(m.pitch), m.width, m.height, m.format};
        std::vector<DWORD> argb(size_t(w) * h);
        for (UINT y = 0; y < h; ++y)
          for (UINT x = 0; x < w; ++x) argb[size_t(y) * w + x] = ReadAt(src, UINT(r.left) + x, UINT(r.top) + y);
        // Pixels are gathered as ARGB and written as a 24-bit BMP.
        const std::vector<BYTE> bmp = plat::d3dx::EncodeBmp24(w, h, argb.data());
        FILE* f = std::fopen(plat::HostPath(pDestFile).c_str(), "wb");
        if (!f) {
          hr = D3DERR_INVALIDCALL;
        } else {
          // A short write or a failed close both report D3DERR_INVALIDCALL.
          if (std::fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size()) hr = D3DERR_INVALIDCALL;
          if (std::fclose(f) != 0) hr = D3DERR_INVALIDCALL;
        }
      }
    }
  }
  JournalCall(hr, "d3dx:SaveSurfaceToFile %s %d", Utf8(pDestFile).c_str(), int(DestFormat));
  return hr;
}
