// The dialog resources' texture creation, the engine's way: skin textures are found through the
// file search list and archives like every other texture.
#include "framework/dxut_engine.h"
#include "gfx/g_texture.h"
#include "platform/dxut/dxut_gui.h"

HRESULT DXUTDlgCreateTexture(UINT iTexture) {
  CDXUTDialogResourceManager* manager = DXUTFindGlobalDialogResourceManager();
  DXUTTextureNode* node = manager ? manager->GetTextureNode(int(iTexture)) : nullptr;
  if (!node) return E_INVALIDARG;
  if (node->pTexture) {
    node->pTexture->Release();
    node->pTexture = nullptr;
  }
  if (!node->strFilename[0]) return S_OK;
  IDirect3DTexture9* texture = nullptr;
  const HRESULT hr = G_LoadTextureSimple(node->strFilename, &texture);
  // The loader's own codes are not all negative ("not found" is 1): anything but 0 failed.
  if (hr != S_OK || !texture) {
    if (texture) texture->Release();
    return hr != S_OK ? hr : E_FAIL;
  }
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  node->pTexture = texture;
  node->dwWidth = desc.Width;
  node->dwHeight = desc.Height;
  return S_OK;
}
