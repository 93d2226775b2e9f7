// Surface and texture copies: StretchRect (default pool to default pool, scaled by nearest
// texel), UpdateSurface and UpdateTexture (system memory to default pool).
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d::detail {
namespace {

SurfaceImpl* AsSurface(IDirect3DSurface9* s) { return s ? dynamic_cast<SurfaceImpl*>(s) : nullptr; }

RECT Whole(const SurfaceImpl* s) { return RECT{0, 0, LONG(s->width()), LONG(s->height())}; }

bool Inside(const RECT& r, const SurfaceImpl* s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= s->width() &&
         UINT(r.bottom) <= s->height();
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Copies a rectangle between surfaces of one format, row by row (block rows for compressed
// formats, whose rectangles must then be block aligned).
// With `copy` false only the checks are made (the back end copies).
bool CopyRect(SurfaceImpl* src, const RECT& r, SurfaceImpl* dst, LONG dx, LONG dy, bool copy = true) {
  const FormatInfo* f = GetFormatInfo(src->format());
  if (!f || f->bytes == 0) return false;
  LONG x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  if (f->kind == FormatKind::Compressed) {
    const auto aligned = [](LONG v, UINT limit) { return v % 4 == 0 || UINT(v) == limit; };
    if (x % 4 || y % 4 || dx % 4 || dy % 4 || !aligned(r.right, src->width()) || !aligned(r.bottom, src->height()))
      return false;
    x /= 4, y /= 4, dx /= 4, dy /= 4;
    w = (w + 3) / 4, h = (h + 3) / 4;
  }
  if (!copy) return true;
  // A copy of a surface of one value is a fill (kept as one value when it covers the destination).
  UINT bytes = 0;
  if (const BYTE* pixel = src->UniformPixel(&bytes)) {
    BYTE value[16];
    std::memcpy(value, pixel, bytes);
    dst->Fill(RECT{dx, dy, dx + w, dy + h}, value, bytes);
    return true;
  }
  const BYTE* from = src->bits();
  BYTE* to = src == dst ? const_cast<BYTE*>(from) : dst->bits();
  for (LONG row = 0; row < h; ++row)
    std::memmove(to + size_t(dy + row) * dst->pitch() + size_t(dx) * f->bytes,
                 from + size_t(y + row) * src->pitch() + size_t(x) * f->bytes, size_t(w) * f->bytes);
  return true;
}

// The texture behind a base-texture interface, with its storage and kind.
struct TextureView {
  Resource* resource = nullptr;
  TextureStorage* storage = nullptr;
  UINT faces = 0;
};

TextureView ViewOf(IDirect3DBaseTexture9* t) {
  if (!t) return {};
  if (auto* tex = dynamic_cast<TextureImpl*>(t)) return {tex, &tex->storage(), 1};
  if (auto* cube = dynamic_cast<CubeTextureImpl*>(t)) return {cube, &cube->storage(), 6};
  return {};
}

}  // namespace

HRESULT DeviceImpl::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) {
  HRESULT hr = D3D_OK;
  SurfaceImpl* src = AsSurface(pSourceSurface);
  SurfaceImpl* dst = AsSurface(pDestSurface);
  const RECT sr = src && pSourceRect ? *pSourceRect : src ? Whole(src) : RECT{};
  const RECT dr = dst && pDestRect ? *pDestRect : dst ? Whole(dst) : RECT{};
  const bool depth = src && dst && (src->IsDepthStencil() || dst->IsDepthStencil());
  if (TakeForced("StretchRect", &hr)) {
  } else if (!src || !dst || src->device() != this || dst->device() != this || src->pool() != D3DPOOL_DEFAULT ||
             dst->pool() != D3DPOOL_DEFAULT || Filter > D3DTEXF_LINEAR) {
    hr = D3DERR_INVALIDCALL;
  } else if (depth) {
    // Depth buffers copy whole, alike, outside a scene.
    UINT bytes = 0;
    if (!src->IsDepthStencil() || !dst->IsDepthStencil() || pSourceRect || pDestRect || inScene ||
        src->format() != dst->format() || src->width() != dst->width() || src->height() != dst->height() ||
        src == dst)
      hr = D3DERR_INVALIDCALL;
    else if (const BYTE* pixel = src->UniformPixel(&bytes)) {
      dst->SetUniform(pixel, bytes);
    } else {
      std::memcpy(dst->bitsForOverwrite(), src->bits(), dst->Bytes());
    }
  } else if (!(dst->IsRenderTarget() || dst->kind() == SurfaceKind::OffscreenPlain) ||
             dst->multiSample() != D3DMULTISAMPLE_NONE || !Inside(sr, src) || !Inside(dr, dst) ||
             (src == dst && Overlap(sr, dr))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // Into a surface whose pixels the back end holds, the back end copies (below) and the memory
    // is left alone: only the checks are made here.
    const bool copy = !backend_->OwnsPixels(dst);
    if (copy && backend_->OwnsPixels(src)) backend_->ReadBack(src);
    const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (src->format() == dst->format() && sw == dw && sh == dh) {
      if (!CopyRect(src, sr, dst, dr.left, dr.top, copy)) hr = D3DERR_INVALIDCALL;
    } else if (IsCompressedFormat(src->format()) || IsCompressedFormat(dst->format())) {
      hr = D3DERR_INVALIDCALL;  // block formats neither scale nor convert
    } else {
      // Nearest source texel for each destination pixel, converted through a colour.
      const FormatInfo* sf = GetFormatInfo(src->format());
      const FormatInfo* df = GetFormatInfo(dst->format());
      BYTE probe[16];
      const BYTE zero[16] = {};
      UINT uniformBytes = 0;
      const BYTE* uniform = src->UniformPixel(&uniformBytes);
      D3DCOLOR c = 0;
      // The formats are checked on a texel of zero bytes when the memory is not to be read.
      if (!sf || !df || !ReadPixel(src->format(), !copy ? zero : uniform ? uniform : src->bits(), &c) ||
          !PackColor(dst->format(), c, probe)) {
        hr = D3DERR_INVALIDCALL;
      } else if (!copy) {
      } else if (uniform) {
        const UINT n = PackColor(dst->format(), c, probe);  // every texel is the one read above
        dst->Fill(dr, probe, n);
      } else {
        for (LONG y = 0; y < dh; ++y) {
          const LONG syy = sr.top + LONG(int64_t(y) * sh / dh);
          for (LONG x = 0; x < dw; ++x) {
            const LONG sxx = sr.left + LONG(int64_t(x) * sw / dw);
            ReadPixel(src->format(), src->bits() + size_t(syy) * src->pitch() + size_t(sxx) * sf->bytes, &c);
            BYTE pixel[16];
            const UINT n = PackColor(dst->format(), c, pixel);
            std::memcpy(dst->bits() + size_t(dr.top + y) * dst->pitch() + size_t(dr.left + x) * df->bytes, pixel, n);
          }
        }
      }
    }
  }
  if (SUCCEEDED(hr) && !depth) {
    if (backend_->OwnsPixels(dst))
      backend_->StretchRect(src, sr, dst, dr, Filter);
    else
      ++dst->version;
  }
  JournalCall(hr, "d3d:StretchRect %u", unsigned(Filter));
  return hr;
}

HRESULT DeviceImpl::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                  IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) {
  HRESULT hr = D3D_OK;
  SurfaceImpl* src = AsSurface(pSourceSurface);
  SurfaceImpl* dst = AsSurface(pDestinationSurface);
  const RECT sr = src && pSourceRect ? *pSourceRect : src ? Whole(src) : RECT{};
  const POINT dp = pDestPoint ? *pDestPoint : POINT{0, 0};
  if (TakeForced("UpdateSurface", &hr)) {
  } else if (!src || !dst || src->device() != this || dst->device() != this || src->pool() != D3DPOOL_SYSTEMMEM ||
             dst->pool() != D3DPOOL_DEFAULT || src->format() != dst->format() || IsDepthFormat(src->format()) ||
             src->multiSample() != D3DMULTISAMPLE_NONE || dst->multiSample() != D3DMULTISAMPLE_NONE ||
             !Inside(sr, src)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    const RECT target{dp.x, dp.y, dp.x + (sr.right - sr.left), dp.y + (sr.bottom - sr.top)};
    // Into a render target the back end copies the rectangle: its memory is not what was drawn.
    const bool copy = !backend_->OwnsPixels(dst);
    if (!Inside(target, dst) || !CopyRect(src, sr, dst, dp.x, dp.y, copy))
      hr = D3DERR_INVALIDCALL;
    else if (!copy)
      backend_->Upload(src, sr, dst, dp.x, dp.y);
    else
      ++dst->version;
  }
  JournalCall(hr, "d3d:UpdateSurface");
  return hr;
}

HRESULT DeviceImpl::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) {
  HRESULT hr = D3D_OK;
  const TextureView src = ViewOf(pSourceTexture);
  const TextureView dst = ViewOf(pDestinationTexture);
  UINT firstLevel = 0;
  if (TakeForced("UpdateTexture", &hr)) {
  } else if (!src.resource || !dst.resource || src.resource->device() != this || dst.resource->device() != this ||
             src.resource->pool() != D3DPOOL_SYSTEMMEM || dst.resource->pool() != D3DPOOL_DEFAULT ||
             src.faces != dst.faces || src.storage->format() != dst.storage->format()) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // The source level matching the destination's top level, and enough levels below it.
    while (firstLevel < src.storage->levels() &&
           (src.storage->Surface(0, firstLevel)->width() != dst.storage->width() ||
            src.storage->Surface(0, firstLevel)->height() != dst.storage->height()))
      ++firstLevel;
    const bool autoGen = (dst.resource->usage() & D3DUSAGE_AUTOGENMIPMAP) != 0;
    const UINT levels = autoGen ? 1 : dst.storage->levels();
    if (firstLevel + levels > src.storage->levels()) {
      hr = D3DERR_INVALIDCALL;
    } else {
      for (UINT face = 0; face < dst.faces; ++face)
        for (UINT level = 0; level < levels; ++level) {
          SurfaceImpl* s = src.storage->Surface(face, firstLevel + level);
          SurfaceImpl* d = dst.storage->Surface(face, level);
          if (d->IsRenderTarget() && backend_->OwnsPixels(d)) {
            backend_->Upload(s, Whole(s), d, 0, 0);
          } else {
            std::memcpy(d->bitsForOverwrite(), s->bits(), s->Bytes());
            ++d->version;
          }
        }
    }
  }
  JournalCall(hr, "d3d:UpdateTexture");
  return hr;
}

}  // namespace plat::d3d::detail
