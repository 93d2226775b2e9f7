// The engine's texture record G_CTexture (a device texture plus groups of frame rectangles that
// particle systems animate through), the loader that finds a texture file by base name through the
// search list and creates it with the size and format policy of the capability record and the
// detail block, the bump-to-normal-map filter, and screenshots. The table of named texture records
// is gfx/g_textureTable.h.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <ctime>

#include "base/T_array.h"
#include "base/T_string.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"

// ---- parameters and frame groups -----------------------------------------------------------------

constexpr int32_t TEX_TYPE_DIFFUSE = 0;
constexpr int32_t TEX_TYPE_BUMP = 1;
constexpr int32_t TEX_TYPE_CUBE = 2;

// The texture parameter block of a declaration (24 bytes).
struct tex_params_s {
  uint32_t color_key;   // ARGB passed to D3DX as the colour key; 0 for none
  int32_t type;         // TEX_TYPE_*
  float width;          // size of a texture created empty (no file)
  float height;
  BYTE use_normal_map;  // accepted from scripts; not read by the texture code
  float bumpiness;      // normal-map strength of bump maps; 0 turns the conversion off
};
static_assert(sizeof(tex_params_s) == 24);

// One frame rectangle in the script's texture units.
struct tex_frame_s {
  float w, h, left, top, right, bottom;
};
typedef TCArray<tex_frame_s> tex_frame_group_t;

// The HRESULT of a texture that could not be created (the framework's media-not-found code).
constexpr HRESULT TEX_E_MEDIANOTFOUND = HRESULT(0x80040903);
// The result of a name that no item of the search list holds.
constexpr HRESULT TEX_E_NOTFOUND = 1;
// Longest base name (file name without folder and extension) the loader takes.
constexpr int TEX_BASENAME_MAX = 251;
// The largest picture file the loader reads: 512 MiB, room for an 8192 x 8192 32-bit picture with
// all its smaller levels. A larger file is refused, by its size, before any of it is read.
constexpr uint64_t TEX_FILE_MAX_BYTES = uint64_t(512) << 20;

class G_CTexture {
 public:
  G_CTexture() = default;
  ~G_CTexture();
  G_CTexture(const G_CTexture&) = delete;
  G_CTexture& operator=(const G_CTexture&) = delete;

  // Loads the file (path) or, without one, creates an empty texture of the block's size reduced by
  // the detail block's size change. 0 on success; TEX_E_MEDIANOTFOUND when the file gives nothing.
  HRESULT InitDeviceObjects(const WCHAR* path, const tex_params_s* params, IDirect3DTexture9* source);
  // Releases the device texture; frame groups stay. 0.
  int ReleaseTexture();
  // Releases the device texture and frees every frame group: what is left draws as "no texture".
  void Empty();
  // Appends a frame group with room for n rectangles and makes it current.
  void AddGroup(int n);
  void AddFrameWHXY(float w, float h, float x, float y);
  void AddFrameXYXY(float x1, float y1, float x2, float y2);

  tex_frame_group_t* current = nullptr;        // the group AddGroup made last
  IDirect3DTexture9* texture = nullptr;        // the device texture, none until loaded
  TCArray<tex_frame_group_t*> groups;          // owned
};

// Finds `file` by its base name with the extensions ".dds", ".bmp", ".tga", ".jpg", ".png" (in that
// order) and creates it; bump maps (type 1, bumpiness not 0) become normal maps, of the file or,
// when no file is found, of `source`. 0 on success, else the failure code of the last attempt.
HRESULT G_LoadTexture(const WCHAR* file, IDirect3DTexture9** out, const tex_params_s* params,
                      IDirect3DTexture9* source);
HRESULT G_LoadTextureSimple(const WCHAR* file, IDirect3DTexture9** out);
// The normal map of a texture: a new managed A8R8G8B8 texture with a full chain, none on failure.
IDirect3DTexture9* G_MakeNormalMap(IDirect3DTexture9* texture, float bumpiness);
// The screenshot folder: the given one, or the folder logs\pics\ of the current directory.
TCStringW G_ScreenShotFolder(const WCHAR* folder);
// The screenshot file name for a folder and a local time: "%s%02d-%02d_%02d-%02d-%02d.bmp" with
// month, day, hour, minute, second, and for the number-th shot of that second (2 and on) "_<number>"
// before ".bmp"; bounded to 260 characters. The one-argument form: the first name of the time now.
TCStringW G_ScreenShotName(const WCHAR* folder, const std::tm& localTime, int number);
TCStringW G_ScreenShotName(const WCHAR* folder);
// Creates the folder when missing, writes the back buffer as a BMP under a temporary of the folder
// and gives it the first name of its second no file has (logged as an information line).
void G_SaveScreenShotTo(const WCHAR* folder);
