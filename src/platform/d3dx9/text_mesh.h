// Text meshes: D3DXCreateText makes a mesh of the letters of a text, extruded along +z.
//
// The device context's selected font is not consulted (the Win32 stand-in has no GDI fonts): the
// outlines come from the proportional face fontconfig finds for "sans-serif", read by FreeType in
// its own units and scaled so that one em is 1. Letters stand side by side from x = 0 along +x on
// the base line y = 0, by their advances. The front faces lie at z = 0 facing -z, the back faces at
// z = Extrusion facing +z, the sides join them with outward normals; every face has its own vertices
// (flat normals). Curves are flattened so that no chord strays further than Deviation from the curve
// (Deviation 0 or less: eight segments a curve). Vertex format D3DFVF_XYZ | D3DFVF_NORMAL, managed,
// 32-bit indices only when the vertices need them.
//
// Journal: "d3dx:CreateText <characters> faces=<n>" (a failure appends " -> 0x<HRESULT>").
// Forced result: "D3DXCreateText".
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/effect_buffer.h"

struct POINTFLOAT {
  FLOAT x;
  FLOAT y;
};
struct GLYPHMETRICSFLOAT {
  FLOAT gmfBlackBoxX;
  FLOAT gmfBlackBoxY;
  POINTFLOAT gmfptGlyphOrigin;
  FLOAT gmfCellIncX;
  FLOAT gmfCellIncY;
};
typedef GLYPHMETRICSFLOAT* LPGLYPHMETRICSFLOAT;

// D3DERR_INVALIDCALL without a device, text or mesh pointer, or for a text with no character to
// draw (blanks only); E_FAIL when no face can be read. pAdjacency (optional) gets three DWORDs a
// face; pGlyphMetrics (optional) one record per character.
HRESULT D3DXCreateTextW(IDirect3DDevice9* pDevice, HDC hDC, const WCHAR* pText, FLOAT Deviation, FLOAT Extrusion,
                        ID3DXMesh** ppMesh, ID3DXBuffer** ppAdjacency, LPGLYPHMETRICSFLOAT pGlyphMetrics);
// The text's bytes taken as Latin-1 characters.
HRESULT D3DXCreateTextA(IDirect3DDevice9* pDevice, HDC hDC, const char* pText, FLOAT Deviation, FLOAT Extrusion,
                        ID3DXMesh** ppMesh, ID3DXBuffer** ppAdjacency, LPGLYPHMETRICSFLOAT pGlyphMetrics);
