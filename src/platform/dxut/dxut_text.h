// The framework's text helper: draws lines of text one under the other with one font, batched
// through one sprite. Begin and End bracket the lines (the sprite is begun with alpha blending
// and sorted by texture); without a sprite the font draws each line through its own.
//
// The helper holds no references: font and sprite belong to whoever made them and must outlive
// the helper's use.
#pragma once
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9math.h"

class CDXUTTextHelper {
 public:
  CDXUTTextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight);

  void SetInsertionPos(int x, int y) {
    x_ = x;
    y_ = y;
  }
  void SetForegroundColor(D3DXCOLOR color) { color_ = color; }

  // Begins the sprite (when there is one); a failure is returned and the lines then draw
  // through the font's own sprite.
  HRESULT Begin();
  // Draws the text at the insertion point (no clipping, no wrapping) and moves the point one
  // line down, drawn or not. E_FAIL without a font or text, or when the font draws nothing.
  HRESULT DrawTextLine(const WCHAR* text);
  // Ends the sprite when Begin began it.
  HRESULT End();

  int x() const { return x_; }
  int y() const { return y_; }

 private:
  ID3DXFont* font_;
  ID3DXSprite* sprite_;
  int lineHeight_;
  int x_ = 0;
  int y_ = 0;
  D3DXCOLOR color_{1.0f, 1.0f, 1.0f, 1.0f};
  bool begun_ = false;
};
