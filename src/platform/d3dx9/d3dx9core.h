// D3DX sprites and fonts, headless: they draw through the device (their quads reach it as
// draw calls marked internal) and journal what they were asked to draw.
//
// Device-loss discipline as D3DX has it: a sprite holds a default-pool vertex buffer and a
// state block, a font holds a sprite of its own; OnLostDevice releases them (a device with
// them alive refuses Reset) and OnResetDevice makes them again. Between the two the object
// draws nothing (Begin and DrawText fail).
//
// Journal entries (plat::Journal, when on), one per call; a failure appends " -> 0x<HRESULT>":
//   "d3dx:CreateSprite"  "d3dx:DestroySprite"
//   "d3dx:Sprite.Begin <flags hex>"  "d3dx:Sprite.End"  "d3dx:Sprite.Flush <quads>"
//   "d3dx:Sprite.Draw <texture kind WxH format pool=n> src=<l>,<t>,<r>,<b> center=<x>,<y>,<z>
//                     pos=<x>,<y>,<z> color=0x<argb>"   (one line; "src=all", "center=none", "pos=none"
//                     when those are NULL)
//   "d3dx:Sprite.OnLostDevice"  "d3dx:Sprite.OnResetDevice"
//   "d3dx:CreateFont <height> <width> <weight> <face>"  "d3dx:DestroyFont"
//   "d3dx:Font.DrawText <l> <t> <r> <b> <format hex> 0x<colour> <text>"   (the rectangle as given,
//                     "null" without one; line breaks in the text as \n)
//   "d3dx:Font.PreloadText <text>"  "d3dx:Font.OnLostDevice"  "d3dx:Font.OnResetDevice"
// The calls a font makes on its own sprite, and both make on the device, leave no entry.
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_base.h"
#include "platform/d3dx9/d3dx9math.h"

struct ID3DXSprite;
struct ID3DXFont;
typedef ID3DXSprite* LPD3DXSPRITE;
typedef ID3DXFont* LPD3DXFONT;

inline constexpr IID IID_ID3DXSprite = {0xba0b762d, 0x7d28, 0x43ec, {0xb9, 0xdc, 0x2f, 0x84, 0x44, 0x3b, 0x06, 0x14}};
inline constexpr IID IID_ID3DXFont = {0xd79dbb70, 0x5f21, 0x4d36, {0xbb, 0xc2, 0xff, 0x52, 0x5c, 0x21, 0x3c, 0xdc}};

// Sprite Begin flags.
#define D3DXSPRITE_DONOTSAVESTATE (1 << 0)
#define D3DXSPRITE_DONOTMODIFY_RENDERSTATE (1 << 1)
#define D3DXSPRITE_OBJECTSPACE (1 << 2)
#define D3DXSPRITE_BILLBOARD (1 << 3)
#define D3DXSPRITE_ALPHABLEND (1 << 4)
#define D3DXSPRITE_SORT_TEXTURE (1 << 5)
#define D3DXSPRITE_SORT_DEPTH_FRONTTOBACK (1 << 6)
#define D3DXSPRITE_SORT_DEPTH_BACKTOFRONT (1 << 7)
#define D3DXSPRITE_DO_NOT_ADDREF_TEXTURE (1 << 8)

// Text formats (DrawText).
#ifndef DT_TOP
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#endif

// Font creation values.
#ifndef FW_DONTCARE
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE (0 << 4)
#define FF_SWISS (2 << 4)
#define LF_FACESIZE 32
#endif

struct D3DXFONT_DESCA {
  INT Height;
  UINT Width;
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  CHAR FaceName[LF_FACESIZE];
};

struct D3DXFONT_DESCW {
  INT Height;
  UINT Width;
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  WCHAR FaceName[LF_FACESIZE];
};

struct ID3DXSprite : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  virtual HRESULT GetTransform(D3DXMATRIX* pTransform) = 0;
  // Applied to every sprite drawn after it (identity at creation).
  virtual HRESULT SetTransform(const D3DXMATRIX* pTransform) = 0;
  virtual HRESULT SetWorldViewRH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) = 0;
  virtual HRESULT SetWorldViewLH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) = 0;
  // Saves the device state (unless DONOTSAVESTATE) and sets the sprite's render, stage and
  // sampler states (unless DONOTMODIFY_RENDERSTATE) and screen-space transforms (unless
  // OBJECTSPACE). D3DERR_INVALIDCALL when begun already or lost.
  virtual HRESULT Begin(DWORD Flags) = 0;
  // Queues a quad of the texture's source rectangle (NULL: all of it) with its centre at the
  // position, modulated by the colour.
  virtual HRESULT Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter,
                       const D3DXVECTOR3* pPosition, D3DCOLOR Color) = 0;
  // Draws the queue through the device (which must be in a scene).
  virtual HRESULT Flush() = 0;
  // Flush, then the saved device state back.
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

struct ID3DXFont : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  virtual HRESULT GetDescA(D3DXFONT_DESCA* pDesc) = 0;
  virtual HRESULT GetDescW(D3DXFONT_DESCW* pDesc) = 0;
  virtual HDC GetDC() = 0;  // no GDI here: NULL
  virtual HRESULT PreloadCharacters(UINT First, UINT Last) = 0;
  virtual HRESULT PreloadGlyphs(UINT First, UINT Last) = 0;
  virtual HRESULT PreloadTextA(LPCSTR pString, INT Count) = 0;
  virtual HRESULT PreloadTextW(LPCWSTR pString, INT Count) = 0;
  // Lays the text out in the rectangle by the DT_* format and draws it (through pSprite when
  // given, which must be begun; else through the font's own sprite). Count -1: up to the
  // terminating zero. Returns the height of the text, or with DT_VCENTER/DT_BOTTOM the offset
  // from the rectangle's top to the text's bottom; 0 on failure. DT_CALCRECT only measures,
  // writing the text's extent into *pRect. The narrow form reads UTF-8.
  virtual INT DrawTextA(ID3DXSprite* pSprite, LPCSTR pString, INT Count, RECT* pRect, DWORD Format,
                        D3DCOLOR Color) = 0;
  virtual INT DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, RECT* pRect, DWORD Format,
                        D3DCOLOR Color) = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);

// The headless font is a fixed grid: every character is as wide as Width (when 0: half the
// character height, rounded up) and every line as high as |Height| (when 0: 16). Drawn glyphs come
// from the monospaced face fontconfig finds at the size whose line fits that height (a proportional
// face, where that is what fontconfig gives, is sized by the height alone, each glyph centred in
// its cell).
HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                        DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily, LPCWSTR pFaceName,
                        ID3DXFont** ppFont);
HRESULT D3DXCreateFontA(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                        DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily, LPCSTR pFaceName,
                        ID3DXFont** ppFont);
HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9* pDevice, const D3DXFONT_DESCW* pDesc, ID3DXFont** ppFont);
HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* pDevice, const D3DXFONT_DESCA* pDesc, ID3DXFont** ppFont);
