// D3DX textures and images, headless: image files are decoded for real (PNG through libpng, JPEG
// through libjpeg, BMP, TGA and DDS by the stand-in's own readers) into textures of the device with
// real pixels; surfaces are copied with filtering and saved as BMP.
//
// Journal entries (plat::Journal, when on), one per call; a failure appends " -> 0x<HRESULT>":
//   "d3dx:CreateTextureFromFile <path> <w>x<h> levels=<n> <format> pool=<n> key=0x<argb>"
//   "d3dx:CreateTextureFromFileInMemory <bytes> <w>x<h> levels=<n> <format> pool=<n> key=0x<argb>"
//   "d3dx:CreateTexture <w>x<h> levels=<n> <format> pool=<n>"
//   "d3dx:LoadSurfaceFromSurface"  "d3dx:SaveSurfaceToFile <path> <file format>"
// (the requested size, levels and format as given: "default" for D3DX_DEFAULT). The device calls
// they make for themselves leave no entry. Forced results (plat::d3d::ForceResult):
// "D3DXGetImageInfoFromFile", "D3DXGetImageInfoFromFileInMemory", "D3DXCreateTextureFromFileEx",
// "D3DXCreateTextureFromFileInMemoryEx", "D3DXCreateTexture", "D3DXLoadSurfaceFromSurface",
// "D3DXSaveSurfaceToFile".
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_base.h"

#ifndef PALETTEENTRY_DEFINED
#define PALETTEENTRY_DEFINED
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
#endif

enum D3DXIMAGE_FILEFORMAT {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8,
  D3DXIFF_FORCE_DWORD = 0x7fffffff
};

struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Filters (only "none/point" versus "box" matter to the stand-in).
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)

HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);

// Width/Height: D3DX_DEFAULT or 0 the image's size, scaled down to the device's largest texture
// side; a size given larger than the device allows is refused. MipLevels: D3DX_DEFAULT or 0 a full
// chain, D3DX_FROM_FILE the file's. Format: D3DFMT_UNKNOWN the file's (24-bit and palette images
// become X8R8G8B8 / A8R8G8B8). ColorKey: pixels of exactly that ARGB value become transparent
// black (0 for none). Each level is a DDS file's own level when the texture keeps the file's size
// and format, else the one above filtered down by 2 x 2 averages (compressed levels through their
// decoded pixels, compressed again).
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, IDirect3DTexture9** ppTexture);
// An empty texture (zeroed pixels); D3DFMT_UNKNOWN makes A8R8G8B8.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);

// Copies (and scales, point or box) a rectangle of one surface into a rectangle of another,
// converting the format through ARGB colour (DXT surfaces, whole ones only, through their decoded
// pixels); same-format same-size copies are byte copies.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                   const RECT* pDestRect, IDirect3DSurface9* pSrcSurface,
                                   const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                   D3DCOLOR ColorKey);
// Writes the surface (any surface, lockable or not) as a 24-bit BMP; D3DXIFF_BMP only (other file
// formats: D3DERR_INVALIDCALL). A file that cannot be written gives D3DERR_INVALIDCALL.
HRESULT D3DXSaveSurfaceToFileW(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect);
