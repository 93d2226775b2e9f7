// Test hooks of the headless D3DX: live sprites and fonts, and what the fonts were asked to draw.
// Forced results go through plat::d3d::ForceResult ("D3DXCreateSprite", "Sprite.Begin", ...;
// see d3d9/config.h).
#pragma once
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9core.h"

namespace plat::d3dx {

// Sprites and fonts the application holds, on any device (a font's own sprite not counted).
size_t LiveSprites();
size_t LiveFonts();
// Heap bytes of the effect handles made so far: they are never freed, so this grows with every
// effect made.
size_t KeptHandleBytes();

// One DrawText call a font accepted (measuring calls included), with its layout.
struct TextLine {
  LONG x = 0;  // top-left of the line's first character
  LONG y = 0;
  LONG width = 0;
  std::string text;  // UTF-8
};
struct TextDraw {
  std::string text;  // UTF-8, as given (Count applied)
  bool hasRect = false;
  RECT rect{};  // as given
  DWORD format = 0;
  D3DCOLOR color = 0;
  bool throughSprite = false;  // drawn through the caller's sprite
  bool measureOnly = false;    // DT_CALCRECT
  std::vector<TextLine> lines;
  INT result = 0;  // what DrawText returned
};
// The most recent DrawText calls (at most 1024), oldest first.
std::vector<TextDraw> TextDraws();
void ClearTextDraws();

}  // namespace plat::d3dx
