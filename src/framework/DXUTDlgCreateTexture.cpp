// The dialog resources' texture creation, the engine's way: skin textures are found through the
// file search list and archives like every other texture.
#include "framework/dxut_engine.h"

#include <utility>

#include "gfx/g_texture.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/win32/com_ref.h"

HRESULT DXUTDlgCreateTexture(UINT iTexture) {
  CDXUTDialogResourceManager* manager = DXUTFindGlobalDialogResourceManager();
  DXUTTextureNode* node = manager ? manager->GetTextureNode(int(iTexture)) : nullptr;
  if (!node) return E_INVALIDARG;
  // The node is the dialog manager's, which releases its texture by hand too: it stays a plain
  // pointer, and is given up here once, reading empty before the release runs.
  if (IDirect3DTexture9* old = std::exchange(node->pTexture, nullptr)) old->Release();
  if (!node->strFilename[0]) return S_OK;
  ComRef<IDirect3DTexture9> texture;
  const HRESULT hr = G_LoadTextureSimple(node->strFilename, texture.Put());
  // The loader's own codes are not all negative ("not found" is 1): anything but 0 failed.
  if (hr != S_OK || !texture) return hr != S_OK ? hr : E_FAIL;
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  node->pTexture = texture.Detach();
  node->dwWidth = desc.Width;
  node->dwHeight = desc.Height;
  return S_OK;
}
