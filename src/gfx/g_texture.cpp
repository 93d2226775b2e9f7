#include "gfx/g_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3dx9/image.h"
#include "platform/dxut/dxut.h"
#include "gfx/g_hdr.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_loadingScreen.h"
#include "base/engine_host.h"
#include "platform/text.h"
#include "platform/win32/fs.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/last_error.h"
#include "platform/wformat.h"

namespace {

constexpr const char* kFileTex = ".\\g_textur";
constexpr int kLineNotCreated = 1042;

// Size shifts come from scripts and "hdw3.set": a shift outside 0..31 is undefined for 32-bit
// values, so it is clamped, and a size never drops to 0.
int ClampShift(int s) { return std::clamp(s, 0, 31); }
UINT ShiftSize(UINT v, int change, int shift) {
  UINT r;
  if (shift >= 0) r = v >> ClampShift(change + shift);
  else r = v << ClampShift(change - shift);
  return r ? r : 1;
}

int StrLen(const WCHAR* s) {
  int n = 0;
  while (s && s[n]) ++n;
  return n;
}

D3DFORMAT BackBufferFormat() {
  const D3DSURFACE_DESC* d = DXUTGetBackBufferSurfaceDesc();
  return d ? d->Format : g_backbuffer_desc.Format;
}

// Whether a picture file of `bytes` is too large to read; logged when it is.
bool RefuseFileSize(const WCHAR* name, uint64_t bytes) {
  if (bytes <= TEX_FILE_MAX_BYTES) return false;
  S_ConsolePrintfE("Texture file [%s] of %llu bytes refused (at most %llu)\n", plat::Utf16ToUtf8(name).c_str(),
                   static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(TEX_FILE_MAX_BYTES));
  return true;
}

// A picture refused for what it is rather than for damage says why.
void ReportRefusal(const WCHAR* name) {
  const std::string why = plat::d3dx::LastImageRefusal();
  if (!why.empty()) S_ConsolePrintfE("Texture file [%s] refused: %s\n", plat::Utf16ToUtf8(name).c_str(), why.c_str());
}

// An empty texture's size from its parameter: truncated toward zero, NaN and what is not above 0
// giving 0, what is beyond 32 bits stopping there.
UINT EmptySize(float v) {
  if (!(v > 0.f)) return 0;
  if (v >= 4294967295.f) return 0xFFFFFFFFu;
  return UINT(v);
}

// One file of the extension search: 0 created, 1 not found, else the failure.
HRESULT LoadOneFile(const WCHAR* name, const tex_params_s& p, IDirect3DTexture9** out) {
  const WCHAR* path = nullptr;
  CMultiFile* archive = nullptr;
  DWORD size = 0;
  const int where = FileSearch().Resolve(name, &path, &archive, &size);
  if (where == 0) return TEX_E_NOTFOUND;
  // The size is checked before anything is read: a file on disk by its own size (which may pass
  // what the search list's 32-bit size holds), an archive entry by its table's.
  if (where == 1) {
    uint64_t bytes = 0;
    if (SYS_FileSizeOnDisk(path, &bytes) && RefuseFileSize(path, bytes)) return E_OUTOFMEMORY;
  } else if (RefuseFileSize(name, size)) {
    return E_OUTOFMEMORY;
  }
  D3DXIMAGE_INFO info{};
  void* block = nullptr;
  HRESULT hr;
  if (where == 1) {
    hr = D3DXGetImageInfoFromFileW(path, &info);
    if (FAILED(hr)) {
      ReportRefusal(path);
      S_ConsolePrintfE("\t....Texture not created !!!\n");
      return hr;
    }
  } else {
    if (!archive->Load(name, &block, &size)) return D3DERR_NOTAVAILABLE;
    hr = D3DXGetImageInfoFromFileInMemory(block, size, &info);
    if (FAILED(hr)) {
      ReportRefusal(name);
      CMultiFile::FreeData(&block);
      return hr;
    }
  }
  // The detail block's size change reduces file textures as it does empty ones; the device's
  // maximum is the last word.
  UINT w = ShiftSize(info.Width, g_gfx_detail.texture_size_change, g_hdw_caps.texture_size_shift);
  UINT h = ShiftSize(info.Height, g_gfx_detail.texture_size_change, g_hdw_caps.texture_size_shift);
  if (g_hdw_caps.texture_max_x > 0) w = std::min(w, UINT(g_hdw_caps.texture_max_x));
  if (g_hdw_caps.texture_max_y > 0) h = std::min(h, UINT(g_hdw_caps.texture_max_y));
  UINT mips = D3DX_DEFAULT;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DPOOL pool = D3DPOOL_MANAGED;
  if (info.Format >= D3DFMT_R16F && info.Format <= D3DFMT_A32B32G32R32F)
    format = g_hdw_caps.hdr_cubemap ? g_hdr_texture_format : BackBufferFormat();
  if (p.type == TEX_TYPE_BUMP) {
    mips = 0;
    format = D3DFMT_X8R8G8B8;
    pool = D3DPOOL_SYSTEMMEM;  // the pixels are read back for the conversion
  }
  if (where == 1) {
    hr = D3DXCreateTextureFromFileExW(g_d3d_device, path, w, h, mips, 0, format, pool, D3DX_DEFAULT, D3DX_DEFAULT,
                                      p.color_key, nullptr, nullptr, out);
  } else {
    hr = D3DXCreateTextureFromFileInMemoryEx(g_d3d_device, block, size, w, h, mips, 0, format, pool, D3DX_DEFAULT,
                                             D3DX_DEFAULT, p.color_key, nullptr, nullptr, out);
    CMultiFile::FreeData(&block);
  }
  return hr;
}

}  // namespace

// ---- G_CTexture ------------------------------------------------------------------------------------

G_CTexture::~G_CTexture() { Empty(); }

int G_CTexture::ReleaseTexture() {
  if (texture) texture->Release();
  texture = nullptr;
  return 0;
}

void G_CTexture::Empty() {
  ReleaseTexture();
  for (int i = 0; i < groups.Count(); ++i) delete groups[i];
  groups.Reserve(0);
  current = nullptr;
}

void G_CTexture::AddGroup(int n) {
  auto* g = new tex_frame_group_t();
  if (n > 0) g->Reserve(UINT(n));
  groups.Add(g);
  current = g;
}

void G_CTexture::AddFrameWHXY(float w, float h, float x, float y) {
  if (!current) AddGroup(8);
  current->Add({w, h, x, y, x + w, y + h});
}

void G_CTexture::AddFrameXYXY(float x1, float y1, float x2, float y2) {
  S_ConsolePrintfI("w%f,h%f,x%f,y%f\n", double(x2 - x1), double(y2 - y1), double(x1), double(y1));
  if (!current) AddGroup(8);
  current->Add({x2 - x1, y2 - y1, x1, y1, x2, y2});
}

HRESULT G_CTexture::InitDeviceObjects(const WCHAR* path, const tex_params_s* params, IDirect3DTexture9* source) {
  const tex_params_s p = params ? *params : tex_params_s{};
  ReleaseTexture();
  if (path && path[0]) {
    // The loader ticks the loading screen, which draws a frame: the object shows no texture until the
    // finished one (a bump map's normal map, not its system-memory source) is put in.
    ComRef<IDirect3DTexture9> made;
    const HRESULT hr = G_LoadTexture(path, made.Put(), &p, source);
    if (FAILED(hr) || hr == TEX_E_NOTFOUND || !made) {
      made.Reset();
      S_ConsoleLocation(kLineNotCreated, "G_CTexture::InitDeviceObjects", kFileTex);
      S_ConsolePrintfE(u"Texture [%s] not created\n", path);
      return TEX_E_MEDIANOTFOUND;
    }
    ReleaseTexture();
    texture = made.Detach();
    return 0;
  }
  if (!g_d3d_device) return D3DERR_INVALIDCALL;
  UINT w = ShiftSize(EmptySize(p.width), g_gfx_detail.texture_size_change, g_hdw_caps.texture_size_shift);
  UINT h = ShiftSize(EmptySize(p.height), g_gfx_detail.texture_size_change, g_hdw_caps.texture_size_shift);
  if (g_hdw_caps.texture_max_x > 0) w = std::min(w, UINT(g_hdw_caps.texture_max_x));
  if (g_hdw_caps.texture_max_y > 0) h = std::min(h, UINT(g_hdw_caps.texture_max_y));
  return D3DXCreateTexture(g_d3d_device, w, h, 0, 0, p.type == TEX_TYPE_BUMP ? D3DFMT_X8R8G8B8 : D3DFMT_UNKNOWN,
                           D3DPOOL_MANAGED, &texture);
}

// ---- loader ----------------------------------------------------------------------------------------

HRESULT G_LoadTexture(const WCHAR* file, IDirect3DTexture9** out, const tex_params_s* params,
                      IDirect3DTexture9* source) {
  const tex_params_s p = params ? *params : tex_params_s{};
  *out = nullptr;
  // The base name: after the last folder separator, cut at the last '.'.
  const int len = StrLen(file);
  int start = 0, end = len;
  for (int i = 0; i < len; ++i)
    if (file[i] == u'\\' || file[i] == u'/') start = i + 1;
  for (int i = len; i-- > start;)
    if (file[i] == u'.') {
      end = i;
      break;
    }
  if (end - start > TEX_BASENAME_MAX) {
    S_ConsolePrintfE(u"Texture name too long [%s]\n", file ? file : u"");
    return D3DERR_INVALIDCALL;
  }
  WCHAR base[TEX_BASENAME_MAX + 1];
  std::memcpy(base, file + start, sizeof(WCHAR) * size_t(end - start));
  base[end - start] = 0;

  static const WCHAR* const kForms[] = {u"%s.dds", u"%s.bmp", u"%s.tga", u"%s.jpg", u"%s.png"};
  HRESULT hr = TEX_E_NOTFOUND;
  for (const WCHAR* form : kForms) {
    WCHAR name[TEX_BASENAME_MAX + 8];
    WFormat(name, sizeof name / sizeof name[0], form, base);
    hr = LoadOneFile(name, p, out);
    if (hr == 0 && *out) break;
  }
  if (hr == 0 && *out && p.type == TEX_TYPE_CUBE && (*out)->GetType() == D3DRTYPE_CUBETEXTURE)
    S_ConsolePrintfE("env texture is CUBE\n");
  G_LoadingScreenInfo();
  if (p.type == TEX_TYPE_BUMP && p.bumpiness != 0.f) {
    IDirect3DTexture9* normal = nullptr;
    if (hr == 0 && *out) {
      // The loaded image only feeds the normal map: it goes once that is made.
      ComRef<IDirect3DTexture9> loaded = ComRef<IDirect3DTexture9>::Adopt(std::exchange(*out, nullptr));
      normal = G_MakeNormalMap(loaded.get(), p.bumpiness);
      loaded.Reset();
    } else if (source) {
      normal = G_MakeNormalMap(source, p.bumpiness);
    }
    G_LoadingScreenInfo();
    if (normal) {
      *out = normal;
      return 0;
    }
    return hr;
  }
  return hr;
}

HRESULT G_LoadTextureSimple(const WCHAR* file, IDirect3DTexture9** out) {
  return G_LoadTexture(file, out, nullptr, nullptr);
}

IDirect3DTexture9* G_MakeNormalMap(IDirect3DTexture9* t, float bumpiness) {
  D3DSURFACE_DESC desc{};
  if (!t || !g_d3d_device || FAILED(t->GetLevelDesc(0, &desc))) return nullptr;
  IDirect3DTexture9* n = nullptr;
  if (FAILED(D3DXCreateTexture(g_d3d_device, desc.Width, desc.Height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &n)))
    return nullptr;
  ComRef<IDirect3DSurface9> src;
  t->GetSurfaceLevel(0, src.Put());
  for (UINT level = 0; level < n->GetLevelCount(); ++level) {
    ComRef<IDirect3DSurface9> dst;
    n->GetSurfaceLevel(level, dst.Put());
    if (!dst || !src ||
        FAILED(D3DXLoadSurfaceFromSurface(dst.get(), nullptr, nullptr, src.get(), nullptr, nullptr, D3DX_DEFAULT, 0)))
      S_ConsolePrintfE("Error Copy Texture\n");
  }
  src.Reset();

  const float s = 10000.f - 1000.f * bumpiness;
  auto* heights = static_cast<BYTE*>(MemGeneral().Malloc(size_t(desc.Width) * desc.Height));
  if (!heights) return n;
  static const int kEdge[5] = {1, 2, 0, -2, -1};
  static const int kSmooth[5] = {1, 4, 6, 4, 1};
  for (UINT level = n->GetLevelCount(); level-- > 0;) {
    D3DSURFACE_DESC ld{};
    D3DLOCKED_RECT lr{};
    if (FAILED(n->GetLevelDesc(level, &ld)) || FAILED(n->LockRect(level, &lr, nullptr, 0))) continue;
    const int w = int(ld.Width), h = int(ld.Height);
    BYTE* bits = static_cast<BYTE*>(lr.pBits);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const BYTE* px = bits + size_t(y) * lr.Pitch + size_t(x) * 4;
        const int g = (65408 - 28 * px[0] - 151 * px[1] - 77 * px[2]) >> 8;
        heights[size_t(y) * w + x] = BYTE(int(float(BYTE(g)) * 0.65f + 12.75f));
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float gv = 0.f, gh = 0.f;
        for (int dy = 0; dy < 5; ++dy) {
          const int row = (y + dy - 2) & (h - 1);
          for (int dx = 0; dx < 5; ++dx) {
            const float v = heights[size_t(row) * w + ((x + dx - 2) & (w - 1))];
            gv += float(kEdge[dy] * kSmooth[dx]) * v;
            gh += float(kSmooth[dy] * kEdge[dx]) * v;
          }
        }
        BYTE* px = bits + size_t(y) * lr.Pitch + size_t(x) * 4;
        const float l = std::sqrt(gv * gv + gh * gh + s * s);
        // A flat area with strength 0 has no direction: it gets the straight-up normal.
        const float nz = l > 0.f ? s / l : 1.f, ny = l > 0.f ? gv / l : 0.f, nx = l > 0.f ? gh / l : 0.f;
        px[0] = BYTE(int((nz + 1.f) * 127.5f));
        px[1] = BYTE(int((ny + 1.f) * 127.5f));
        px[2] = BYTE(256 - heights[size_t(y) * w + x]);
        px[3] = BYTE(int((nx + 1.f) * 127.5f));
      }
    }
    n->UnlockRect(level);
  }
  MemGeneral().Free(heights);
  return n;
}

// ---- screenshots -----------------------------------------------------------------------------------

namespace {

// Writes back buffer 0 of swap chain 0 to the file; false (logged with `shown`) when it failed.
bool WriteBackBuffer(const WCHAR* file, D3DXIMAGE_FILEFORMAT format, const WCHAR* shown) {
  ComRef<IDirect3DSurface9> surface;
  if (!g_d3d_device || FAILED(g_d3d_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface.Put())) ||
      FAILED(D3DXSaveSurfaceToFileW(file, format, surface.get(), nullptr, nullptr))) {
    S_ConsolePrintfE(u"Screenshot not saved [%s]\n", shown ? shown : u"");
    return false;
  }
  return true;
}

// How many shots one second can name: "MM-DD_hh-mm-ss.bmp", then "MM-DD_hh-mm-ss_2.bmp" and so on.
constexpr int kShotsPerSecond = 1000;

}  // namespace

TCStringW G_ScreenShotFolder(const WCHAR* folder) {
  if (folder && folder[0]) return TCStringW(folder);
  TCStringW dir = SYS_GetCurrentDir();
  if (!dir.IsEmpty()) dir += u"\\";
  dir += u"logs\\pics\\";
  return dir;
}

TCStringW G_ScreenShotName(const WCHAR* folder, const std::tm& t, int number) {
  WCHAR name[260];
  WFormat(name, 260, u"%s%02d-%02d_%02d-%02d-%02d", G_ScreenShotFolder(folder).c_str(), t.tm_mon + 1, t.tm_mday,
          t.tm_hour, t.tm_min, t.tm_sec);
  TCStringW shot(name);
  if (number > 1) {
    WFormat(name, 260, u"_%d", number);
    shot += name;
  }
  shot += u".bmp";
  return shot;
}

TCStringW G_ScreenShotName(const WCHAR* folder) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return G_ScreenShotName(folder, t, 1);
}

void G_SaveScreenShotTo(const WCHAR* folder) {
  const TCStringW dir = G_ScreenShotFolder(folder);
  // The folders on the way are created when missing, so a first screenshot does not fail silently.
  const WCHAR* s = dir.c_str();
  for (int i = 1; s[i]; ++i) {
    if (s[i] != u'\\' && s[i] != u'/') continue;
    TCStringW part;
    part.Set(s, i);
    SYS_DirCreate(part.c_str());
  }
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The picture is written whole under one temporary of the folder ("screenshot.bmp.~<pid>.save",
  // which also takes away those of killed runs) and only then given the first free name of its
  // second: a kill never leaves a torn picture, and a second shot in one second replaces nothing.
  TCStringW base = dir;
  base += u"screenshot.bmp";
  const std::u16string temp = SYS_FileSaveTempName(base.c_str());
  const TCStringW first = G_ScreenShotName(folder, t, 1);
  if (!WriteBackBuffer(temp.c_str(), D3DXIFF_BMP, first.c_str())) {
    DeleteFileW(temp.c_str());
    return;
  }
  for (int number = 1; number <= kShotsPerSecond; ++number) {
    const TCStringW name = G_ScreenShotName(folder, t, number);
    if (SYS_FileRenameNew(temp.c_str(), name.c_str())) {
      S_ConsolePrintfI(u"%s\n", name.c_str());
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  DeleteFileW(temp.c_str());
  S_ConsolePrintfE(u"Screenshot not saved [%s]\n", first.c_str());
}
