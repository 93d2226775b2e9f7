#include "platform/dxut/dxut_text.h"

CDXUTTextHelper::CDXUTTextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight)
    : font_(font), sprite_(sprite), lineHeight_(lineHeight) {}

HRESULT CDXUTTextHelper::Begin() {
  if (!sprite_ || begun_) return S_OK;
  const HRESULT hr = sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
  begun_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CDXUTTextHelper::DrawTextLine(const WCHAR* text) {
  if (!font_ || !text) return E_FAIL;
  RECT rc{x_, y_, 0, 0};
  // A sprite that would not begin cannot take the text: the font's own sprite draws it then.
  const INT drawn = font_->DrawTextW(begun_ ? sprite_ : nullptr, text, -1, &rc, DT_NOCLIP, D3DCOLOR(color_));
  y_ += lineHeight_;
  return drawn == 0 && text[0] ? E_FAIL : S_OK;
}

HRESULT CDXUTTextHelper::End() {
  if (!begun_) return S_OK;
  begun_ = false;
  return sprite_->End();
}
