// The dialog, the shared dialog resources, the skin table and the element records. The controls
// are in dxut_controls.cpp and dxut_editbox.cpp.
#include "platform/dxut/dxut_gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui_internal.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/dxut/dxut_state.h"

// ---- Skin rectangles -----------------------------------------------------------------------------
RECT DlgSkinRects[DLG_SKIN_ROWS * DLG_SKIN_ELEMENTS];

// Fills the skin table from scratch. Every entry is first zeroed, then the source rectangles are
// set by row and element, where the element number matches the default-element index that
// InitDefaultElements gives the same piece. Any entry not set here stays {0,0,0,0}, and DrawSprite
// draws an element with such an empty source rectangle as a flat rectangle in its colour.
void DlgSkinRectsInit() {
  for (RECT& r : DlgSkinRects) r = RECT{0, 0, 0, 0};
  // The table is flat and row-major, so entry (row, element) lives at row * DLG_SKIN_ELEMENTS +
  // element; for example, (2, 1) is at 2 * DLG_SKIN_ELEMENTS + 1.
  const auto set = [](int row, int element, LONG l, LONG t, LONG r, LONG b) {
    DlgSkinRects[row * DLG_SKIN_ELEMENTS + element] = RECT{l, t, r, b};
  };
  set(0, 0, 0, 160, 127, 191);
  set(2, 0, 0, 0, 127, 31);
  set(2, 1, 128, 0, 255, 31);
  set(3, 0, 0, 64, 31, 95);
  set(3, 1, 32, 64, 61, 95);
  set(4, 0, 64, 64, 95, 95);
  set(4, 1, 96, 64, 127, 95);
  set(5, 0, 0, 32, 255, 63);
  set(5, 1, 224, 64, 255, 96);
  set(5, 2, 0, 96, 127, 159);
  set(5, 3, 0, 160, 127, 191);
  set(6, 0, 0, 222, 255, 255);
  set(6, 1, 132, 64, 160, 96);
  set(7, 0, 224, 128, 255, 159);
  set(7, 1, 224, 96, 255, 127);
  set(7, 2, 224, 160, 255, 192);
  set(7, 3, 196, 64, 224, 95);
  // The edit boxes' nine-part border from its base values.
  const LONG x0 = 0, b = 8, R = 255, T = 32, B = 64;
  // Rows 8 and 9 get the same nine pieces, which tile the rectangle {0,32,255,64} without overlap.
  // With b = 8, the text area is {8,40,247,56}, the top-left corner is {0,32,8,40} and the
  // bottom-right corner is {247,56,255,64}. Row 9 then gains an extra tenth element below.
  for (int row : {8, 9}) {
    set(row, 0, x0 + b, T + b, R - b, B - b);  // text area
    set(row, 1, x0, T, x0 + b, T + b);          // top-left
    set(row, 2, x0 + b, T, R - b, T + b);       // top
    set(row, 3, R - b, T, R, T + b);            // top-right
    set(row, 4, x0, T + b, x0 + b, B - b);      // left
    set(row, 5, R - b, T + b, R, B - b);        // right
    set(row, 6, x0, B - b, x0 + b, B);          // bottom-left
    set(row, 7, x0 + b, B - b, R - b, B);       // bottom
    set(row, 8, R - b, B - b, R, B);            // bottom-right
  }
  set(9, 9, 0, 128, 32, 255);
  set(10, 0, 0, 96, 127, 159);
  set(10, 1, 0, 160, 127, 191);
}

namespace {
// The table holds its initial values before any code can build a dialog.
struct SkinRectsAtLoad {
  // The constructor of this namespace-scope object runs during the dynamic initialisation of this
  // file, so the table is filled by a call of the same function that can refill it later.
  SkinRectsAtLoad() { DlgSkinRectsInit(); }
} g_skinRectsAtLoad;
}  // namespace

// ---- Elements --------------------------------------------------------------------------------------
void DXUTBlendColor::Init(D3DCOLOR defaultColor, D3DCOLOR disabledColor, D3DCOLOR hiddenColor) {
  // Every state starts at the default colour; only the disabled and hidden states are then given
  // their own colours.
  for (D3DCOLOR& c : States) c = defaultColor;
  States[DXUT_STATE_DISABLED] = disabledColor;
  States[DXUT_STATE_HIDDEN] = hiddenColor;
  // Current starts at the hidden colour, so an element that has just been set up fades from hidden
  // toward its state's colour through Blend rather than jumping there.
  Current = D3DXCOLOR(hiddenColor);
}

// Moves Current toward the colour of the given state; a state index outside the table is ignored.
void DXUTBlendColor::Blend(UINT iState, float fElapsedTime, float fRate) {
  if (iState >= MAX_CONTROL_STATES) return;
  const D3DXCOLOR dest(States[iState]);
  // This is an exponential approach that does not depend on frame rate. With fRate 0.7 and 1/30 s
  // elapsed, t = 1 - 0.7 = 0.3. With 1/60 s, t ≈ 0.163, and two such frames also close 30% of the
  // gap. Zero or negative elapsed time gives t = 0, so nothing changes. A rate above 1 makes t
  // negative, and the clamp turns it into 0.
  const float t = fElapsedTime > 0.0f ? 1.0f - std::pow(fRate, 30.0f * fElapsedTime) : 0.0f;
  D3DXColorLerp(&Current, &Current, &dest, std::clamp(t, 0.0f, 1.0f));
}

// A null rectangle gives an empty source, which DrawSprite draws as flat colour. Init resets all
// texture state colours to the new default, so any per-state colours must be set after this call,
// as InitDefaultElements does.
void CDXUTElement::SetTexture(UINT texture, const RECT* prcTexture, D3DCOLOR defaultTextureColor) {
  iTexture = texture;
  rcTexture = prcTexture ? *prcTexture : RECT{0, 0, 0, 0};
  TextureColor.Init(defaultTextureColor);
}

// As with SetTexture, this resets every font state colour to the given default, so disabled or
// other state colours have to be set afterwards.
void CDXUTElement::SetFont(UINT font, D3DCOLOR defaultFontColor, DWORD textFormat) {
  iFont = font;
  dwTextFormat = textFormat;
  FontColor.Init(defaultFontColor);
}

// Snaps both current colours back to their hidden values, so the following Blend calls fade in
// again from there.
void CDXUTElement::Refresh() {
  TextureColor.Current = D3DXCOLOR(TextureColor.States[DXUT_STATE_HIDDEN]);
  FontColor.Current = D3DXCOLOR(FontColor.States[DXUT_STATE_HIDDEN]);
}

// ---- Shared dialog resources -------------------------------------------------------------------------
namespace {

// The framework's shared manager, created lazily by DXUTGetGlobalDialogResourceManager.
// CreateTexture compares against it to choose how a texture is loaded.
CDXUTDialogResourceManager* g_manager = nullptr;

// Copies at most capacity - 1 characters and always writes the terminator; a null source yields an
// empty string. With capacity MAX_PATH, the stored name equals the MAX_PATH - 1 prefix that
// AddFont and AddTexture compare against, so a long name still matches its own node the next time
// it is added.
void CopyText(WCHAR* dest, size_t capacity, const WCHAR* src) {
  size_t n = 0;
  if (src)
    while (src[n] && n + 1 < capacity) {
      dest[n] = src[n];
      ++n;
    }
  dest[n] = 0;
}

// Releases the object and nulls the pointer, so a second call on the same pointer does nothing.
// The destructor and OnDestroyDevice rely on this when they run OnLostDevice and then release
// again.
template <class T>
void ReleaseObject(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

CDXUTDialogResourceManager::CDXUTDialogResourceManager() = default;

// OnLostDevice and OnDestroyDevice each return at once when no device is attached. The cache nodes
// belong to the manager and are deleted only here.
CDXUTDialogResourceManager::~CDXUTDialogResourceManager() {
  OnLostDevice();
  OnDestroyDevice();
  for (DXUTFontNode* f : m_FontCache) delete f;
  for (DXUTTextureNode* t : m_TextureCache) delete t;
}

// Attaches to a device, dropping the objects of any earlier device first. Fonts and textures are
// remade in index order, so the indices that AddFont and AddTexture already returned keep naming
// the same resources. A failed sprite returns the error before the white texture is made. A failed
// font or texture does not.
HRESULT CDXUTDialogResourceManager::OnCreateDevice(IDirect3DDevice9* pd3dDevice) {
  if (!pd3dDevice) return E_INVALIDARG;
  if (m_pd3dDevice) OnDestroyDevice();
  m_pd3dDevice = pd3dDevice;
  HRESULT result = S_OK;
  for (UINT i = 0; i < m_FontCache.size(); ++i) {
    const HRESULT hr = CreateFont(i);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  for (UINT i = 0; i < m_TextureCache.size(); ++i) {
    const HRESULT hr = CreateTexture(i);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  // The single sprite that OnRender begins and ends around all the drawing of a dialog.
  HRESULT hr = D3DXCreateSprite(pd3dDevice, &m_pSprite);
  if (FAILED(hr)) return hr;
  // A 1x1 managed-pool texture that DrawRect stretches to draw flat colours. Being in the managed
  // pool, it needs no handling in OnLostDevice or OnResetDevice.
  hr = D3DXCreateTexture(pd3dDevice, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pWhiteTexture);
  if (SUCCEEDED(hr)) {
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(m_pWhiteTexture->LockRect(0, &lr, nullptr, 0))) {
      // Opaque white, so the sprite's colour modulation yields exactly the colour that was asked
      // for.
      const DWORD white = 0xFFFFFFFF;
      std::memcpy(lr.pBits, &white, sizeof white);
      m_pWhiteTexture->UnlockRect(0);
    }
  }
  // A font or texture that cannot be made leaves its elements without text or as flat colour;
  // the dialogs still work.
  (void)result;
  return S_OK;
}

HRESULT CDXUTDialogResourceManager::OnResetDevice() {
  if (!m_pd3dDevice) return E_FAIL;
  if (m_bReset) return S_OK;  // made during a device callback: reset already
  for (DXUTFontNode* f : m_FontCache)
    if (f->pFont) f->pFont->OnResetDevice();
  if (m_pSprite) m_pSprite->OnResetDevice();
  ReleaseObject(m_pStateBlock);
  // D3DSBT_ALL captures the complete device state. OnRender captures into this block before
  // drawing and applies it afterwards, so the application's render states come back unchanged.
  const HRESULT hr = m_pd3dDevice->CreateStateBlock(D3DSBT_ALL, &m_pStateBlock);
  // This stays set until OnLostDevice, so a second reset without a loss in between returns early.
  m_bReset = true;
  return hr;
}

void CDXUTDialogResourceManager::OnLostDevice() {
  // Whether or not a reset was seen: a sprite or font made since holds device objects too.
  if (!m_pd3dDevice) return;
  // Clearing the flag lets the next OnResetDevice do its work again.
  m_bReset = false;
  for (DXUTFontNode* f : m_FontCache)
    if (f->pFont) f->pFont->OnLostDevice();
  if (m_pSprite) m_pSprite->OnLostDevice();
  ReleaseObject(m_pStateBlock);
}

// Runs the lost-device step first, then releases every device object. The nodes keep their names,
// sizes and weights, so a later OnCreateDevice can rebuild them at the same indices.
void CDXUTDialogResourceManager::OnDestroyDevice() {
  if (!m_pd3dDevice) return;
  OnLostDevice();
  for (DXUTFontNode* f : m_FontCache) ReleaseObject(f->pFont);
  for (DXUTTextureNode* t : m_TextureCache) ReleaseObject(t->pTexture);
  ReleaseObject(m_pSprite);
  ReleaseObject(m_pWhiteTexture);
  m_pd3dDevice = nullptr;
}

// Finds or adds a font keyed by face (compared over its first MAX_PATH - 1 characters), height and
// weight; a null face gives -1. The cache only grows, so a returned index stays valid for the
// manager's life.
int CDXUTDialogResourceManager::AddFont(LPCWSTR strFaceName, LONG height, LONG weight) {
  if (!strFaceName) return -1;
  for (size_t i = 0; i < m_FontCache.size(); ++i) {
    const DXUTFontNode* f = m_FontCache[i];
    if (std::u16string_view(f->strFace) == std::u16string_view(strFaceName).substr(0, MAX_PATH - 1) &&
        f->nHeight == height && f->nWeight == weight)
      return int(i);
  }
  auto* node = new DXUTFontNode{};
  CopyText(node->strFace, MAX_PATH, strFaceName);
  node->nHeight = height;
  node->nWeight = weight;
  m_FontCache.push_back(node);
  const int index = int(m_FontCache.size()) - 1;
  // The font is made at once only if a device exists; otherwise OnCreateDevice makes it. If
  // creation fails, the index is still returned and the node's pFont stays null.
  if (m_pd3dDevice) CreateFont(UINT(index));
  return index;
}

// Works like AddFont, but the key is the file name alone. An empty name is a valid key and gets
// its own node.
int CDXUTDialogResourceManager::AddTexture(LPCWSTR strFilename) {
  if (!strFilename) return -1;
  for (size_t i = 0; i < m_TextureCache.size(); ++i)
    if (std::u16string_view(m_TextureCache[i]->strFilename) ==
        std::u16string_view(strFilename).substr(0, MAX_PATH - 1))
      return int(i);
  auto* node = new DXUTTextureNode{};
  CopyText(node->strFilename, MAX_PATH, strFilename);
  m_TextureCache.push_back(node);
  const int index = int(m_TextureCache.size()) - 1;
  if (m_pd3dDevice) CreateTexture(UINT(index));
  return index;
}

// Both lookups are bounds-checked: a negative index or one past the end gives null instead of
// touching the vector.
DXUTFontNode* CDXUTDialogResourceManager::GetFontNode(int iIndex) {
  return iIndex >= 0 && size_t(iIndex) < m_FontCache.size() ? m_FontCache[size_t(iIndex)] : nullptr;
}

DXUTTextureNode* CDXUTDialogResourceManager::GetTextureNode(int iIndex) {
  return iIndex >= 0 && size_t(iIndex) < m_TextureCache.size() ? m_TextureCache[size_t(iIndex)] : nullptr;
}

// Releases any earlier font in the node before making a new one, so repeated calls hold only one.
// Width 0 lets the font derive its width from the height, and it has one mip level and is not
// italic.
HRESULT CDXUTDialogResourceManager::CreateFont(UINT index) {
  DXUTFontNode* f = GetFontNode(int(index));
  if (!f || !m_pd3dDevice) return E_FAIL;
  ReleaseObject(f->pFont);
  return D3DXCreateFontW(m_pd3dDevice, f->nHeight, 0, UINT(f->nWeight), 1, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, f->strFace, &f->pFont);
}

HRESULT CDXUTDialogResourceManager::CreateTexture(UINT index) {
  DXUTTextureNode* t = GetTextureNode(int(index));
  if (!t || !m_pd3dDevice) return E_FAIL;
  ReleaseObject(t->pTexture);
  // For the shared manager, loading is passed to the engine by cache index; an empty file name
  // does not short-circuit this path.
  if (this == g_manager) return EngineCreateDialogTexture(index);
  // A manager of its own (not the framework's): the file straight from disk.
  if (!t->strFilename[0]) return S_OK;
  HRESULT hr = D3DXCreateTextureFromFileW(m_pd3dDevice, t->strFilename, &t->pTexture);
  if (FAILED(hr)) return hr;
  D3DSURFACE_DESC desc{};
  // The node records the size of mip level 0 as the texture's width and height.
  t->pTexture->GetLevelDesc(0, &desc);
  t->dwWidth = desc.Width;
  t->dwHeight = desc.Height;
  return S_OK;
}

// Never creates the manager. Rendering and drawing use this function, so drawing alone never
// brings a manager into being.
CDXUTDialogResourceManager* DXUTFindGlobalDialogResourceManager() { return g_manager; }

// Creates the shared manager on first use and brings it to the device's current state: created,
// and also reset unless the device is lost. When the framework's own reset call arrives later, the
// m_bReset guard in OnResetDevice turns it into a no-op.
CDXUTDialogResourceManager* DXUTGetGlobalDialogResourceManager() {
  if (!g_manager) {
    g_manager = new CDXUTDialogResourceManager();
    // Made while the device is up: the device objects now, as the framework would have.
    // (Also from inside a device callback: a later reset step finds it reset already.)
    const DXUTState& s = GetDXUTState();
    if (s.device) {
      g_manager->OnCreateDevice(s.device);
      if (!s.deviceLost) g_manager->OnResetDevice();
    }
  }
  return g_manager;
}

void DXUTDeleteGlobalDialogResourceManager() {
  CDXUTDialogResourceManager* m = g_manager;
  // The global is cleared before the delete, so Find returns null from then on and a later Get
  // builds a fresh manager.
  g_manager = nullptr;
  delete m;
}

// These four forward the framework's device events, and each does nothing while no manager has
// been made.
void DXUTDialogResourcesOnCreateDevice(IDirect3DDevice9* pd3dDevice) {
  if (g_manager) g_manager->OnCreateDevice(pd3dDevice);
}
void DXUTDialogResourcesOnResetDevice() {
  if (g_manager) g_manager->OnResetDevice();
}
void DXUTDialogResourcesOnLostDevice() {
  if (g_manager) g_manager->OnLostDevice();
}
void DXUTDialogResourcesOnDestroyDevice() {
  if (g_manager) g_manager->OnDestroyDevice();
}

// ---- Modifier keys ------------------------------------------------------------------------------------
namespace dxutgui {

namespace {
// Modifier state as seen in window messages; ShiftDown and ControlDown combine it with
// GetKeyState.
bool g_shiftSeen = false;
bool g_controlSeen = false;
}  // namespace

// Key-down messages set the flag for a matching Shift or Control key, and key-up messages clear
// it. Losing activation or focus clears both, since the matching key-up may be delivered to
// another window.
void TrackModifiers(UINT uMsg, WPARAM wParam) {
  if (uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN || uMsg == WM_KEYUP || uMsg == WM_SYSKEYUP) {
    const bool down = uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN;
    if (wParam == VK_SHIFT || wParam == VK_LSHIFT || wParam == VK_RSHIFT) g_shiftSeen = down;
    if (wParam == VK_CONTROL || wParam == VK_LCONTROL || wParam == VK_RCONTROL) g_controlSeen = down;
  } else if (uMsg == WM_ACTIVATEAPP || uMsg == WM_KILLFOCUS) {
    g_shiftSeen = g_controlSeen = false;
  }
}

// GetKeyState sets the high bit (0x8000) while the key is down. Either source being down counts as
// pressed.
bool ShiftDown() { return g_shiftSeen || (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
bool ControlDown() { return g_controlSeen || (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Half-open test: right and bottom are outside. For example, {0,0,10,10} contains (9,9) but not
// (10,5).
bool InRect(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }

RECT Offset(RECT r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  return r;
}

// Grows each side by the given amount, so the width grows by 2 * dx; negative values shrink the
// rectangle.
RECT Inflate(RECT r, int dx, int dy) {
  r.left -= dx;
  r.right += dx;
  r.top -= dy;
  r.bottom += dy;
  return r;
}

}  // namespace dxutgui

using dxutgui::InRect;
using dxutgui::Offset;

// ---- Dialog ---------------------------------------------------------------------------------------------
CDXUTControl* CDXUTDialog::s_pControlFocus = nullptr;
// These pointers are shared by all dialogs, so there is at most one focused and one pressed
// control in the program. Code that acts on them for one dialog first compares m_pDialog with
// this.
CDXUTControl* CDXUTDialog::s_pControlPressed = nullptr;
float CDXUTDialog::s_fTimeRefresh = 0.0f;

// Controls added after construction receive these default elements through InitControl.
CDXUTDialog::CDXUTDialog() { InitDefaultElements(); }

// RemoveAllControls also clears the shared focus and pressed pointers when they refer to this
// dialog's controls.
CDXUTDialog::~CDXUTDialog() { RemoveAllControls(); }

// Setting font slot 0 goes through DXUTGetGlobalDialogResourceManager, so building any dialog
// creates the shared manager.
void CDXUTDialog::InitDefaultElements() {
  SetFont(0, u"Arial", 14, FW_NORMAL);
  SetTexture(0, u"");

  const auto skin = [](int row, int element) { return &DlgSkinRects[row * DLG_SKIN_ELEMENTS + element]; };
  const D3DCOLOR white = D3DCOLOR_ARGB(255, 255, 255, 255);
  const D3DCOLOR disabledText = D3DCOLOR_ARGB(200, 200, 200, 200);
  // One element is reused for every entry. Each SetTexture or SetFont resets the matching colour
  // states, but a part that is not set again carries over. For example, the slider and scroll bar
  // entries keep the font that was last set for the combo box selection.
  CDXUTElement e;

  // Static text: text only.
  e.SetTexture(0, skin(0, 0));
  e.SetFont(0, white, DT_LEFT | DT_VCENTER);
  e.FontColor.States[DXUT_STATE_DISABLED] = disabledText;
  SetDefaultElement(DXUT_CONTROL_STATIC, 0, &e);

  // Button: the face and a fill layer that lights up under the mouse and darkens when pressed.
  e.SetTexture(0, skin(2, 0), D3DCOLOR_ARGB(200, 70, 84, 120));
  e.TextureColor.States[DXUT_STATE_FOCUS] = D3DCOLOR_ARGB(220, 86, 104, 150);
  e.TextureColor.States[DXUT_STATE_MOUSEOVER] = D3DCOLOR_ARGB(230, 96, 116, 168);
  e.TextureColor.States[DXUT_STATE_PRESSED] = D3DCOLOR_ARGB(240, 50, 60, 92);
  e.SetFont(0, white, DT_CENTER | DT_VCENTER);
  e.FontColor.States[DXUT_STATE_DISABLED] = disabledText;
  SetDefaultElement(DXUT_CONTROL_BUTTON, 0, &e);
  // The button's second layer is fully transparent by default, so only the mouse-over, pressed and
  // focus tints show over the face.
  e.SetTexture(0, skin(2, 1), D3DCOLOR_ARGB(0, 255, 255, 255));
  e.TextureColor.States[DXUT_STATE_MOUSEOVER] = D3DCOLOR_ARGB(48, 255, 255, 255);
  e.TextureColor.States[DXUT_STATE_PRESSED] = D3DCOLOR_ARGB(48, 0, 0, 0);
  e.TextureColor.States[DXUT_STATE_FOCUS] = D3DCOLOR_ARGB(24, 255, 255, 255);
  SetDefaultElement(DXUT_CONTROL_BUTTON, 1, &e);

  // Check box and radio button: the box and the mark.
  for (UINT type : {UINT(DXUT_CONTROL_CHECKBOX), UINT(DXUT_CONTROL_RADIOBUTTON)}) {
    // Check box pieces come from skin row 3 and radio button pieces from row 4; the element
    // numbers are the same for both.
    const int row = type == DXUT_CONTROL_CHECKBOX ? 3 : 4;
    e.SetTexture(0, skin(row, 0), D3DCOLOR_ARGB(200, 70, 84, 120));
    e.TextureColor.States[DXUT_STATE_FOCUS] = D3DCOLOR_ARGB(230, 96, 116, 168);
    e.TextureColor.States[DXUT_STATE_PRESSED] = D3DCOLOR_ARGB(240, 50, 60, 92);
    e.SetFont(0, white, DT_LEFT | DT_VCENTER);
    e.FontColor.States[DXUT_STATE_DISABLED] = disabledText;
    SetDefaultElement(type, 0, &e);
    // The mark gets one colour for every state, since SetTexture has just reset the per-state
    // overrides made for the box.
    e.SetTexture(0, skin(row, 1), D3DCOLOR_ARGB(255, 240, 220, 120));
    SetDefaultElement(type, 1, &e);
  }

  // Combo box: main, button, drop-down, selection.
  e.SetTexture(0, skin(5, 0), D3DCOLOR_ARGB(200, 60, 72, 104));
  e.TextureColor.States[DXUT_STATE_FOCUS] = D3DCOLOR_ARGB(230, 76, 92, 132);
  e.TextureColor.States[DXUT_STATE_MOUSEOVER] = D3DCOLOR_ARGB(230, 86, 104, 150);
  e.TextureColor.States[DXUT_STATE_PRESSED] = D3DCOLOR_ARGB(240, 50, 60, 92);
  e.SetFont(0, white, DT_LEFT | DT_VCENTER);
  e.FontColor.States[DXUT_STATE_DISABLED] = disabledText;
  SetDefaultElement(DXUT_CONTROL_COMBOBOX, 0, &e);
  e.SetTexture(0, skin(5, 1), D3DCOLOR_ARGB(220, 110, 130, 180));
  e.TextureColor.States[DXUT_STATE_PRESSED] = D3DCOLOR_ARGB(255, 140, 160, 210);
  e.TextureColor.States[DXUT_STATE_FOCUS] = D3DCOLOR_ARGB(230, 120, 140, 190);
  SetDefaultElement(DXUT_CONTROL_COMBOBOX, 1, &e);
  e.SetTexture(0, skin(5, 2), D3DCOLOR_ARGB(240, 40, 48, 70));
  e.SetFont(0, white, DT_LEFT | DT_TOP);
  SetDefaultElement(DXUT_CONTROL_COMBOBOX, 2, &e);
  e.SetTexture(0, skin(5, 3), D3DCOLOR_ARGB(255, 90, 120, 200));
  e.SetFont(0, white, DT_LEFT | DT_TOP);
  SetDefaultElement(DXUT_CONTROL_COMBOBOX, 3, &e);

  // Slider: track and thumb.
  e.SetTexture(0, skin(6, 0), D3DCOLOR_ARGB(150, 60, 72, 104));
  e.TextureColor.States[DXUT_STATE_FOCUS] = D3DCOLOR_ARGB(200, 76, 92, 132);
  e.TextureColor.States[DXUT_STATE_MOUSEOVER] = D3DCOLOR_ARGB(200, 76, 92, 132);
  SetDefaultElement(DXUT_CONTROL_SLIDER, 0, &e);
  e.SetTexture(0, skin(6, 1), D3DCOLOR_ARGB(255, 150, 170, 220));
  e.TextureColor.States[DXUT_STATE_PRESSED] = D3DCOLOR_ARGB(255, 200, 215, 255);
  SetDefaultElement(DXUT_CONTROL_SLIDER, 1, &e);

  // Scroll bar: track, up, down, thumb.
  e.SetTexture(0, skin(7, 0), D3DCOLOR_ARGB(255, 50, 58, 84));
  e.TextureColor.States[DXUT_STATE_DISABLED] = D3DCOLOR_ARGB(255, 40, 40, 40);
  SetDefaultElement(DXUT_CONTROL_SCROLLBAR, 0, &e);
  e.SetTexture(0, skin(7, 1), D3DCOLOR_ARGB(255, 110, 130, 180));
  e.TextureColor.States[DXUT_STATE_DISABLED] = D3DCOLOR_ARGB(255, 60, 60, 60);
  SetDefaultElement(DXUT_CONTROL_SCROLLBAR, 1, &e);
  e.SetTexture(0, skin(7, 2), D3DCOLOR_ARGB(255, 110, 130, 180));
  e.TextureColor.States[DXUT_STATE_DISABLED] = D3DCOLOR_ARGB(255, 60, 60, 60);
  SetDefaultElement(DXUT_CONTROL_SCROLLBAR, 2, &e);
  e.SetTexture(0, skin(7, 3), D3DCOLOR_ARGB(255, 150, 170, 220));
  SetDefaultElement(DXUT_CONTROL_SCROLLBAR, 3, &e);

  // Edit boxes: the text area and the eight border pieces; the IME edit box adds its indicator.
  for (UINT type : {UINT(DXUT_CONTROL_EDITBOX), UINT(DXUT_CONTROL_IMEEDITBOX)}) {
    // Element 0 is the text area, and elements 1 to 8 are the border pieces, in the same order
    // that DlgSkinRectsInit lays them out in rows 8 and 9.
    const int row = type == DXUT_CONTROL_EDITBOX ? 8 : 9;
    e.SetTexture(0, skin(row, 0), D3DCOLOR_ARGB(255, 236, 236, 240));
    e.SetFont(0, D3DCOLOR_ARGB(255, 0, 0, 0), DT_LEFT | DT_TOP);
    SetDefaultElement(type, 0, &e);
    // The border pieces share one colour and keep the black text font from element 0.
    for (UINT i = 1; i <= 8; ++i) {
      e.SetTexture(0, skin(row, int(i)), D3DCOLOR_ARGB(255, 90, 104, 140));
      SetDefaultElement(type, i, &e);
    }
  }
  // Element 9 exists only for the IME edit box, and its rectangle is the one set as row 9, element
  // 9 of the skin table.
  e.SetTexture(0, skin(9, 9), D3DCOLOR_ARGB(255, 60, 72, 104));
  e.SetFont(0, white, DT_CENTER | DT_VCENTER);
  SetDefaultElement(DXUT_CONTROL_IMEEDITBOX, 9, &e);

  // List box: main and selection.
  e.SetTexture(0, skin(10, 0), D3DCOLOR_ARGB(220, 40, 48, 70));
  e.SetFont(0, white, DT_LEFT | DT_TOP);
  e.FontColor.States[DXUT_STATE_DISABLED] = disabledText;
  SetDefaultElement(DXUT_CONTROL_LISTBOX, 0, &e);
  e.SetTexture(0, skin(10, 1), D3DCOLOR_ARGB(255, 90, 120, 200));
  e.SetFont(0, white, DT_LEFT | DT_TOP);
  SetDefaultElement(DXUT_CONTROL_LISTBOX, 1, &e);
}

// Replaces the entry with the same control type and element index, or appends a new one; the entry
// stores its own copy of *pElement.
HRESULT CDXUTDialog::SetDefaultElement(UINT nControlType, UINT iElement, CDXUTElement* pElement) {
  if (!pElement) return E_INVALIDARG;
  for (DefaultElement& d : m_DefaultElements)
    if (d.nControlType == nControlType && d.iElement == iElement) {
      d.Element = *pElement;
      return S_OK;
    }
  m_DefaultElements.push_back(DefaultElement{nControlType, iElement, *pElement});
  return S_OK;
}

// Returns a pointer into the table, which changes the stored default in place; it returns null
// when no entry matches.
CDXUTElement* CDXUTDialog::GetDefaultElement(UINT nControlType, UINT iElement) {
  for (DefaultElement& d : m_DefaultElements)
    if (d.nControlType == nControlType && d.iElement == iElement) return &d.Element;
  return nullptr;
}

HRESULT CDXUTDialog::InitControl(CDXUTControl* pControl) {
  if (!pControl) return E_INVALIDARG;
  // The index is the control's future position, since AddControl appends it right after.
  // GetNextControl and GetPrevControl rely on m_Index matching that position.
  pControl->m_Index = UINT(m_Controls.size());
  for (DefaultElement& d : m_DefaultElements)
    if (d.nControlType == pControl->GetType()) pControl->SetElement(d.iElement, &d.Element);
  return pControl->OnInit();
}

// The dialog owns the control from this call on. If initialisation fails, the control is deleted,
// so the caller must not use its pointer after a failed return.
HRESULT CDXUTDialog::AddControl(CDXUTControl* pControl) {
  if (!pControl) return E_INVALIDARG;
  const HRESULT hr = InitControl(pControl);
  if (FAILED(hr)) {
    delete pControl;
    return hr;
  }
  m_Controls.push_back(pControl);
  return S_OK;
}

namespace {
// On failure the out pointer gets null rather than the control, which AddControl has already
// deleted.
template <class T>
HRESULT Created(HRESULT hr, T* control, T** out) {
  if (out) *out = SUCCEEDED(hr) ? control : nullptr;
  return hr;
}
}  // namespace

// Each Add function sets the properties before AddControl, so they are already in place when
// InitControl and OnInit run.
HRESULT CDXUTDialog::AddStatic(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault,
                               CDXUTStatic** ppCreated) {
  auto* c = new CDXUTStatic(this);
  c->SetID(ID);
  c->SetText(strText);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->m_bIsDefault = bIsDefault;
  return Created(AddControl(c), c, ppCreated);
}

HRESULT CDXUTDialog::AddButton(int ID, LPCWSTR strText, int x, int y, int width, int height, UINT nHotkey,
                               bool bIsDefault, CDXUTButton** ppCreated) {
  auto* c = new CDXUTButton(this);
  c->SetID(ID);
  c->SetText(strText);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->SetHotkey(nHotkey);
  c->m_bIsDefault = bIsDefault;
  return Created(AddControl(c), c, ppCreated);
}

HRESULT CDXUTDialog::AddCheckBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bChecked,
                                 UINT nHotkey, bool bIsDefault, CDXUTCheckBox** ppCreated) {
  auto* c = new CDXUTCheckBox(this);
  c->SetID(ID);
  c->SetText(strText);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->SetHotkey(nHotkey);
  c->m_bIsDefault = bIsDefault;
  c->SetChecked(bChecked);
  return Created(AddControl(c), c, ppCreated);
}

HRESULT CDXUTDialog::AddRadioButton(int ID, UINT nButtonGroup, LPCWSTR strText, int x, int y, int width,
                                    int height, bool bChecked, UINT nHotkey, bool bIsDefault,
                                    CDXUTRadioButton** ppCreated) {
  auto* c = new CDXUTRadioButton(this);
  c->SetID(ID);
  c->SetText(strText);
  c->SetButtonGroup(nButtonGroup);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->SetHotkey(nHotkey);
  c->m_bIsDefault = bIsDefault;
  // Not in the list yet, so the group's other buttons are cleared by hand.
  if (bChecked) ClearRadioButtonGroup(nButtonGroup);
  // ClearRadioButtonGroup only reaches buttons already in the list, which is why it is called
  // before this button is added.
  c->SetChecked(bChecked, false);
  return Created(AddControl(c), c, ppCreated);
}

HRESULT CDXUTDialog::AddComboBox(int ID, int x, int y, int width, int height, UINT nHotkey, bool bIsDefault,
                                 CDXUTComboBox** ppCreated) {
  auto* c = new CDXUTComboBox(this);
  c->SetID(ID);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->SetHotkey(nHotkey);
  c->m_bIsDefault = bIsDefault;
  return Created(AddControl(c), c, ppCreated);
}

HRESULT CDXUTDialog::AddSlider(int ID, int x, int y, int width, int height, int min, int max, int value,
                               bool bIsDefault, CDXUTSlider** ppCreated) {
  auto* c = new CDXUTSlider(this);
  c->SetID(ID);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->m_bIsDefault = bIsDefault;
  // The range is set before the value, so SetValue works against the new range.
  c->SetRange(min, max);
  c->SetValue(value);
  return Created(AddControl(c), c, ppCreated);
}

// The edit boxes take text only when some is given, so a null string leaves whatever text the new
// control starts with.
HRESULT CDXUTDialog::AddEditBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault,
                                CDXUTEditBox** ppCreated) {
  auto* c = new CDXUTEditBox(this);
  c->SetID(ID);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->m_bIsDefault = bIsDefault;
  if (strText) c->SetText(strText);
  return Created(AddControl(c), c, ppCreated);
}

HRESULT CDXUTDialog::AddIMEEditBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault,
                                   CDXUTIMEEditBox** ppCreated) {
  auto* c = new CDXUTIMEEditBox(this);
  c->SetID(ID);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->m_bIsDefault = bIsDefault;
  if (strText) c->SetText(strText);
  return Created(AddControl(c), c, ppCreated);
}

// There is no bIsDefault parameter here, so a list box keeps the value the control starts with.
HRESULT CDXUTDialog::AddListBox(int ID, int x, int y, int width, int height, DWORD dwStyle,
                                CDXUTListBox** ppCreated) {
  auto* c = new CDXUTListBox(this);
  c->SetID(ID);
  c->SetLocation(x, y);
  c->SetSize(width, height);
  c->SetStyle(dwStyle);
  return Created(AddControl(c), c, ppCreated);
}

// Indexes controls lazily. m_controlsById counts how many have been entered, so each call adds
// only those appended since the last one. emplace never overwrites, so the first control with an
// ID wins. For example, with IDs [5,7,5], 5 maps to index 0 and 7 to index 1.
const CDXUTDialog::FirstOfId* CDXUTDialog::FirstWithId(int ID) {
  for (; m_controlsById < m_Controls.size(); ++m_controlsById) {
    CDXUTControl* c = m_Controls[m_controlsById];
    m_controlById.emplace(c->GetID(), FirstOfId{m_controlsById, c, c->GetType()});  // an earlier one stays
  }
  const auto it = m_controlById.find(ID);
  return it == m_controlById.end() ? nullptr : &it->second;
}

CDXUTControl* CDXUTDialog::GetControl(int ID) {
  const FirstOfId* first = FirstWithId(ID);
  return first ? first->control : nullptr;
}

// When the first control with the ID has a different type, the search continues after it. For
// example, with [static 5, button 5], asking for a button with ID 5 finds the first entry, sees
// the wrong type, and returns the control at index 1.
CDXUTControl* CDXUTDialog::GetControl(int ID, UINT nControlType) {
  const FirstOfId* first = FirstWithId(ID);
  if (!first) return nullptr;
  if (first->type == nControlType) return first->control;
  for (size_t i = first->index + 1; i < m_Controls.size(); ++i) {
    CDXUTControl* c = m_Controls[i];
    if (c->GetID() == ID && c->GetType() == nControlType) return c;
  }
  return nullptr;
}

CDXUTControl* CDXUTDialog::GetControlByIndex(int index) const {
  return index >= 0 && size_t(index) < m_Controls.size() ? m_Controls[size_t(index)] : nullptr;
}

// Controls are tested in list order and the first hit wins. Disabled and hidden controls are
// passed over, so they do not block a control beneath them.
CDXUTControl* CDXUTDialog::GetControlAtPoint(POINT pt) {
  for (CDXUTControl* c : m_Controls)
    if (c->GetEnabled() && c->GetVisible() && c->ContainsPoint(pt)) return c;
  return nullptr;
}

bool CDXUTDialog::GetControlEnabled(int ID) {
  CDXUTControl* c = GetControl(ID);
  return c && c->GetEnabled();
}

void CDXUTDialog::SetControlEnabled(int ID, bool bEnabled) {
  if (CDXUTControl* c = GetControl(ID)) c->SetEnabled(bEnabled);
}

// The static_cast is backed by the type check on the line above.
void CDXUTDialog::ClearRadioButtonGroup(UINT nButtonGroup) {
  for (CDXUTControl* c : m_Controls)
    if (c->GetType() == DXUT_CONTROL_RADIOBUTTON) {
      auto* radio = static_cast<CDXUTRadioButton*>(c);
      if (radio->GetButtonGroup() == nButtonGroup) radio->SetChecked(false, false);
    }
}

// The shared focus and pressed pointers are cleared if they refer to a control of this dialog.
void CDXUTDialog::RemoveAllControls() {
  for (CDXUTControl* c : m_Controls) {
    if (s_pControlFocus == c) s_pControlFocus = nullptr;
    if (s_pControlPressed == c) s_pControlPressed = nullptr;
  }
  m_pControlMouseOver = nullptr;
  // The list is swapped out and the ID index forgotten before any delete, so lookups made while
  // controls are being destroyed see an empty dialog.
  std::vector<CDXUTControl*> controls;
  controls.swap(m_Controls);
  ForgetControlIds();
  for (CDXUTControl* c : controls) delete c;
}

void CDXUTDialog::SetBackgroundColors(D3DCOLOR colorTopLeft, D3DCOLOR colorTopRight, D3DCOLOR colorBottomLeft,
                                      D3DCOLOR colorBottomRight) {
  m_colorTopLeft = colorTopLeft;
  m_colorTopRight = colorTopRight;
  m_colorBottomLeft = colorBottomLeft;
  m_colorBottomRight = colorBottomRight;
}

void CDXUTDialog::GetBackgroundColors(D3DCOLOR* topLeft, D3DCOLOR* topRight, D3DCOLOR* bottomLeft,
                                      D3DCOLOR* bottomRight) const {
  if (topLeft) *topLeft = m_colorTopLeft;
  if (topRight) *topRight = m_colorTopRight;
  if (bottomLeft) *bottomLeft = m_colorBottomLeft;
  if (bottomRight) *bottomRight = m_colorBottomRight;
}

// Nothing happens without a callback or a control. Events not caused by the user reach the
// callback only when m_bNonUserEvents is set.
void CDXUTDialog::SendEvent(UINT nEvent, bool bTriggeredByUser, CDXUTControl* pControl) {
  if (!m_pCallbackEvent || !pControl) return;
  if (!bTriggeredByUser && !m_bNonUserEvents) return;
  m_pCallbackEvent(nEvent, pControl->GetID(), pControl);
}

// Ignored for null, for the control that already has focus, and for a control that cannot take
// focus. The old control gets OnFocusOut before the pointer moves.
void CDXUTDialog::RequestFocus(CDXUTControl* pControl) {
  if (!pControl || s_pControlFocus == pControl || !pControl->CanHaveFocus()) return;
  if (s_pControlFocus) s_pControlFocus->OnFocusOut();
  s_pControlFocus = pControl;
  pControl->OnFocusIn();
}

// The pointer is cleared before OnFocusOut, so the control is already unfocused when it is told.
// Mouse capture is released as well.
void CDXUTDialog::ClearFocus() {
  CDXUTControl* c = s_pControlFocus;
  s_pControlFocus = nullptr;
  if (c) c->OnFocusOut();
  ReleaseCapture();
}

// The first control in list order with m_bIsDefault set takes the focus; when there is none, the
// focus is left unchanged.
void CDXUTDialog::FocusDefaultControl() {
  for (CDXUTControl* c : m_Controls)
    if (c->m_bIsDefault) {
      ClearFocus();
      RequestFocus(c);
      return;
    }
}

// Wraps around using the control's own dialog and m_Index. With 3 controls, index 2 gives index 0.
CDXUTControl* CDXUTDialog::GetNextControl(CDXUTControl* pControl) {
  if (!pControl || !pControl->m_pDialog) return nullptr;
  CDXUTDialog* d = pControl->m_pDialog;
  if (d->m_Controls.empty()) return nullptr;
  const size_t next = (size_t(pControl->m_Index) + 1) % d->m_Controls.size();
  return d->m_Controls[next];
}

CDXUTControl* CDXUTDialog::GetPrevControl(CDXUTControl* pControl) {
  if (!pControl || !pControl->m_pDialog) return nullptr;
  CDXUTDialog* d = pControl->m_pDialog;
  if (d->m_Controls.empty()) return nullptr;
  const size_t n = d->m_Controls.size();
  // Adding n before subtracting 1 keeps index 0 from wrapping below zero in unsigned arithmetic:
  // (0 + 3 - 1) % 3 = 2.
  const size_t prev = (size_t(pControl->m_Index) + n - 1) % n;
  return d->m_Controls[prev];
}

bool CDXUTDialog::OnCycleFocus(bool bForward) {
  if (m_Controls.empty()) return false;
  // From the focused control of this dialog, else from the end that comes before the first.
  CDXUTControl* start = (s_pControlFocus && s_pControlFocus->m_pDialog == this)
                            ? s_pControlFocus
                            : (bForward ? m_Controls.back() : m_Controls.front());
  // At most one full lap is taken. Starting from back when moving forward means the first step
  // lands on index 0, and starting from front when moving backward means the first step lands on
  // the last control. The function returns false when no control can take focus, and true without
  // any focus events when the lap comes back to the control that already has focus.
  CDXUTControl* c = start;
  for (size_t i = 0; i < m_Controls.size(); ++i) {
    c = bForward ? GetNextControl(c) : GetPrevControl(c);
    if (c->CanHaveFocus()) {
      if (c != s_pControlFocus) {
        if (s_pControlFocus) s_pControlFocus->OnFocusOut();
        s_pControlFocus = c;
        c->OnFocusIn();
      }
      return true;
    }
  }
  return false;
}

// Enter and leave notifications are sent only when the control under the point changes.
void CDXUTDialog::OnMouseMove(POINT pt) {
  CDXUTControl* c = GetControlAtPoint(pt);
  if (c == m_pControlMouseOver) return;
  if (m_pControlMouseOver) m_pControlMouseOver->OnMouseLeave();
  m_pControlMouseOver = c;
  if (c) c->OnMouseEnter();
}

namespace {
bool IsKeyMessage(UINT m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP; }
bool IsMouseMessage(UINT m) {
  switch (m) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Order of handling: modifier tracking, the focused control's raw handler, activation, keys (the
// focused control, then hotkeys, then navigation), and finally mouse messages. The return value
// tells the caller whether the message was consumed.
bool CDXUTDialog::MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  dxutgui::TrackModifiers(uMsg, wParam);
  CDXUTControl* focus = s_pControlFocus;
  // Focus held by another dialog, or by a disabled or hidden control, gets nothing from this
  // dialog.
  const bool focusHere = focus && focus->m_pDialog == this && focus->GetEnabled() && focus->GetVisible();

  // The focused control sees every message first (characters for the edit boxes).
  if (focusHere && focus->MsgProc(uMsg, wParam, lParam)) return true;

  if (uMsg == WM_ACTIVATEAPP) {
    // Losing the application's activation takes the focus look away; regaining gives it back.
    if (focusHere) {
      if (wParam) focus->OnFocusIn();
      else focus->OnFocusOut();
    }
    return false;
  }

  // Of the key messages, only WM_KEYDOWN goes on to hotkeys and navigation once the focused
  // control has declined it.
  if (IsKeyMessage(uMsg)) {
    if (focusHere && focus->HandleKeyboard(uMsg, wParam, lParam)) return true;
    if (uMsg != WM_KEYDOWN) return false;
    // Hotkeys, unless an edit box holds the focus (the key is text there).
    const bool editing = s_pControlFocus && (s_pControlFocus->GetType() == DXUT_CONTROL_EDITBOX ||
                                             s_pControlFocus->GetType() == DXUT_CONTROL_IMEEDITBOX);
    // The first enabled, visible control in list order whose hotkey equals the virtual key fires.
    if (!editing)
      for (CDXUTControl* c : m_Controls)
        if (c->GetHotkey() != 0 && c->GetHotkey() == UINT(wParam) && c->GetEnabled() && c->GetVisible()) {
          c->OnHotkey();
          return true;
        }
    // Arrow keys move the focus only when some control already has it. Tab works even with no
    // focus, starting from the end that comes before the first control.
    if (!m_bKeyboardInput) return false;
    switch (wParam) {
      case VK_RIGHT:
      case VK_DOWN:
        return s_pControlFocus ? OnCycleFocus(true) : false;
      case VK_LEFT:
      case VK_UP:
        return s_pControlFocus ? OnCycleFocus(false) : false;
      case VK_TAB:
        // Shift+Tab moves backward.
        return OnCycleFocus(!dxutgui::ShiftDown());
      default:
        return false;
    }
  }

  // The point is made relative to the dialog, matching the control rectangles, which the drawing
  // code offsets by m_x and m_y.
  if (IsMouseMessage(uMsg)) {
    if (!m_bMouseInput) return false;
    // GET_X_LPARAM and GET_Y_LPARAM sign-extend, so positions left of or above the window stay
    // negative.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The wheel reports the screen position; a window makes it a client one.
    if (uMsg == WM_MOUSEWHEEL && hWnd) ScreenToClient(hWnd, &pt);
    pt.x -= m_x;
    pt.y -= m_y;
    focus = s_pControlFocus;
    // The focused control is offered every mouse message before any hit test, wherever the point
    // lies.
    if (focus && focus->m_pDialog == this && focus->GetEnabled() && focus->GetVisible() &&
        focus->HandleMouse(uMsg, pt, wParam, lParam))
      return true;
    // Only a control that is enabled, visible and under the point gets the message next.
    CDXUTControl* c = GetControlAtPoint(pt);
    if (c && c->HandleMouse(uMsg, pt, wParam, lParam)) return true;
    // A click on no control of this dialog takes the focus away from its control.
    if (uMsg == WM_LBUTTONDOWN && !c && s_pControlFocus && s_pControlFocus->m_pDialog == this) {
      CDXUTControl* old = s_pControlFocus;
      s_pControlFocus = nullptr;
      old->OnFocusOut();
    }
    // Hover tracking runs only for moves that no control consumed.
    if (uMsg == WM_MOUSEMOVE) OnMouseMove(pt);
    return false;
  }
  return false;
}

// Clears focus and hover state for this dialog, refreshes each control, and then puts the focus on
// the default control when keyboard input is on.
void CDXUTDialog::Refresh() {
  if (s_pControlFocus && s_pControlFocus->m_pDialog == this) s_pControlFocus->OnFocusOut();
  if (m_pControlMouseOver) m_pControlMouseOver->OnMouseLeave();
  m_pControlMouseOver = nullptr;
  if (s_pControlFocus && s_pControlFocus->m_pDialog == this) s_pControlFocus = nullptr;
  for (CDXUTControl* c : m_Controls) c->Refresh();
  if (m_bKeyboardInput) FocusDefaultControl();
}

// Needs the shared manager with a device and a sprite; without them it fails without drawing
// anything.
HRESULT CDXUTDialog::OnRender(float fElapsedTime) {
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  if (!m || !m->GetD3DDevice() || !m->m_pSprite) return E_FAIL;
  IDirect3DDevice9* device = m->GetD3DDevice();
  // When s_fTimeRefresh has moved past this dialog's last refresh, the dialog refreshes once and
  // records the current time.
  if (m_fTimeLastRefresh < s_fTimeRefresh) {
    m_fTimeLastRefresh = float(DXUTGetTime());
    Refresh();
  }
  // D3DXSPRITE_DONOTSAVESTATE leaves saving to this state block. The block is applied again on the
  // failure path below and after End.
  if (m->m_pStateBlock) m->m_pStateBlock->Capture();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  HRESULT hr = m->m_pSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_DONOTSAVESTATE);
  if (FAILED(hr)) {
    if (m->m_pStateBlock) m->m_pStateBlock->Apply();
    return hr;
  }
  // DrawRect, DrawSprite and DrawText do nothing unless this flag is set, which holds only between
  // Begin and End.
  m_bRendering = true;
  // The background: four corner colours; a flat rectangle when they agree (the sprite has no
  // per-corner colours), else a gradient of horizontal bands.
  if ((m_colorTopLeft | m_colorTopRight | m_colorBottomLeft | m_colorBottomRight) >> 24) {
    // Reached only when at least one corner's alpha is non-zero: OR-ing the four colours and
    // shifting by 24 leaves their combined alpha bits.
    RECT all{0, 0, m_width, m_height};
    if (m_colorTopLeft == m_colorTopRight && m_colorTopLeft == m_colorBottomLeft &&
        m_colorTopLeft == m_colorBottomRight) {
      DrawRect(&all, m_colorTopLeft);
    } else {
      // The band count is at most 32 and at least 1. With a height of 100, band 0 covers rows 0 to
      // 3 and band 31 covers rows 96 to 100.
      const int bands = std::max(1, std::min(m_height, 32));
      for (int i = 0; i < bands; ++i) {
        RECT r{0, m_height * i / bands, m_width, m_height * (i + 1) / bands};
        // Each band uses the colour at its vertical centre; for band 0 of 32, t = 0.5 / 32 ≈
        // 0.016.
        const float t = (float(i) + 0.5f) / float(bands);
        D3DXCOLOR left, right, c;
        const D3DXCOLOR tl(m_colorTopLeft), tr(m_colorTopRight), bl(m_colorBottomLeft), br(m_colorBottomRight);
        D3DXColorLerp(&left, &tl, &bl, t);
        D3DXColorLerp(&right, &tr, &br, t);
        // The left and right edge colours are averaged, so each band is one flat colour across its
        // width.
        D3DXColorLerp(&c, &left, &right, 0.5f);
        DrawRect(&r, D3DCOLOR(c));
      }
    }
  }
  // The focused combo box last, so that its open list lies over the others.
  CDXUTControl* last = nullptr;
  for (CDXUTControl* c : m_Controls) {
    if (c == s_pControlFocus && c->GetType() == DXUT_CONTROL_COMBOBOX) {
      last = c;
      continue;
    }
    c->Render(device, fElapsedTime);
  }
  // Drawn after every other control, so its open list lies on top.
  if (last) last->Render(device, fElapsedTime);
  m_bRendering = false;
  hr = m->m_pSprite->End();
  if (m->m_pStateBlock) m->m_pStateBlock->Apply();
  return hr;
}

// ---- Fonts and textures of the dialog ---------------------------------------------------------------
HRESULT CDXUTDialog::SetFont(UINT index, LPCWSTR strFaceName, LONG height, LONG weight) {
  if (!strFaceName || index >= DXUT_MAX_DIALOG_SLOTS) return E_INVALIDARG;
  // Slots between the old size and index are created unused, and the fallback in ResolveFont skips
  // them.
  if (index >= m_Fonts.size()) m_Fonts.resize(index + 1);
  FontSlot& slot = m_Fonts[index];
  // The face is cut to the same MAX_PATH - 1 characters that the manager stores and compares.
  slot.face = std::u16string(strFaceName).substr(0, MAX_PATH - 1);
  slot.height = height;
  slot.weight = weight;
  slot.used = true;
  // A font operation: the manager exists from now on, and the font is made at once.
  return DXUTGetGlobalDialogResourceManager()->AddFont(slot.face.c_str(), height, weight) >= 0 ? S_OK : E_FAIL;
}

HRESULT CDXUTDialog::SetTexture(UINT index, LPCWSTR strFilename) {
  if (!strFilename || index >= DXUT_MAX_DIALOG_SLOTS) return E_INVALIDARG;
  if (index >= m_Textures.size()) m_Textures.resize(index + 1);
  TextureSlot& slot = m_Textures[index];
  slot.file = std::u16string(strFilename).substr(0, MAX_PATH - 1);
  slot.used = true;
  CDXUTDialogResourceManager* m = DXUTGetGlobalDialogResourceManager();
  const int i = m->AddTexture(slot.file.c_str());
  if (i < 0) return E_FAIL;
  // Without a device, no texture is expected yet; OnCreateDevice makes it later.
  const DXUTTextureNode* node = m->GetTextureNode(i);
  // A texture that could not be made is reported (an empty file name makes none and is fine).
  if (m->GetD3DDevice() && !slot.file.empty() && !node->pTexture) return E_FAIL;
  return S_OK;
}

// Maps a dialog font slot to a manager index by calling AddFont again, which finds the existing
// node. Because it goes by name each time, the lookup keeps working after the manager has been
// deleted and rebuilt.
int CDXUTDialog::ResolveFont(UINT index) {
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  if (!m || m_Fonts.empty()) return -1;
  // An element may name a slot the dialog never set: it draws with slot 0 rather than not at all.
  if (index >= m_Fonts.size() || !m_Fonts[index].used) index = 0;
  // When even slot 0 was never set, there is no font to use.
  if (!m_Fonts[index].used) return -1;
  const FontSlot& s = m_Fonts[index];
  return m->AddFont(s.face.c_str(), s.height, s.weight);
}

// Unlike fonts, there is no fallback to slot 0: an unset slot gives -1, and DrawSprite then draws
// a flat rectangle.
int CDXUTDialog::ResolveTexture(UINT index) {
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  if (!m || index >= m_Textures.size() || !m_Textures[index].used) return -1;
  return m->AddTexture(m_Textures[index].file.c_str());
}

DXUTFontNode* CDXUTDialog::GetFont(UINT index) {
  const int i = ResolveFont(index);
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  return m && i >= 0 ? m->GetFontNode(i) : nullptr;
}

DXUTTextureNode* CDXUTDialog::GetTexture(UINT index) {
  const int i = ResolveTexture(index);
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  return m && i >= 0 ? m->GetTextureNode(i) : nullptr;
}

bool CDXUTDialog::HasTexture(UINT index) {
  const DXUTTextureNode* t = GetTexture(index);
  return t && t->pTexture;
}

// The height is taken from the live font if there is one, otherwise from the slot's stored height
// (with the same fallback to slot 0), otherwise 16. The absolute value is used, so a height of -14
// gives 14.
int CDXUTDialog::GetFontHeight(UINT index) {
  if (const DXUTFontNode* f = GetFont(index); f && f->pFont) {
    D3DXFONT_DESCW d{};
    if (SUCCEEDED(f->pFont->GetDescW(&d))) return d.Height != 0 ? std::abs(d.Height) : 16;
  }
  if (index >= m_Fonts.size() || !m_Fonts[index].used) index = 0;
  if (index < m_Fonts.size() && m_Fonts[index].used && m_Fonts[index].height != 0)
    return std::abs(int(m_Fonts[index].height));
  return 16;
}

int CDXUTDialog::GetFontAdvance(UINT index) {
  if (const DXUTFontNode* f = GetFont(index); f && f->pFont) {
    D3DXFONT_DESCW d{};
    if (SUCCEEDED(f->pFont->GetDescW(&d)) && d.Width != 0) return int(d.Width);
  }
  // Without a usable width from the font, the advance is half the height, rounded up, and at least
  // 1: height 14 gives 7, and 15 gives 8.
  return std::max(1, (GetFontHeight(index) + 1) / 2);
}

// ---- Drawing ------------------------------------------------------------------------------------------
HRESULT CDXUTDialog::DrawRect(const RECT* pRect, D3DCOLOR color) {
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  if (!pRect || !m || !m->m_pSprite || !m->m_pWhiteTexture || !m_bRendering) return E_FAIL;
  const RECT r = Offset(*pRect, m_x, m_y);
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // An empty rectangle or a colour with zero alpha succeeds without drawing anything.
  if (w <= 0 || h <= 0 || (color >> 24) == 0) return S_OK;
  D3DXMATRIX scale, move, transform;
  // Scale multiplied by translation applies the scale first, so the unit texel grows to the
  // rectangle's size and is then moved into place.
  D3DXMatrixScaling(&scale, FLOAT(w), FLOAT(h), 1.0f);
  D3DXMatrixTranslation(&move, FLOAT(r.left), FLOAT(r.top), 0.0f);
  D3DXMatrixMultiply(&transform, &scale, &move);
  m->m_pSprite->SetTransform(&transform);
  const RECT texel{0, 0, 1, 1};
  const HRESULT hr = m->m_pSprite->Draw(m->m_pWhiteTexture, &texel, nullptr, nullptr, color);
  // The identity transform is restored so that later sprite draws, including text, are not
  // affected by this one.
  D3DXMatrixIdentity(&transform);
  m->m_pSprite->SetTransform(&transform);
  return hr;
}

HRESULT CDXUTDialog::DrawSprite(CDXUTElement* pElement, const RECT* prcDest) {
  if (!pElement || !prcDest) return E_INVALIDARG;
  const D3DCOLOR color = D3DCOLOR(pElement->TextureColor.Current);
  if ((color >> 24) == 0) return S_OK;  // fully transparent: nothing to draw
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  if (!m || !m->m_pSprite || !m_bRendering) return E_FAIL;
  DXUTTextureNode* t = GetTexture(pElement->iTexture);
  const RECT& src = pElement->rcTexture;
  const LONG sw = src.right - src.left, sh = src.bottom - src.top;
  // Without a texture, or with an empty source rectangle, the element is drawn as a flat rectangle
  // in the same colour.
  if (!t || !t->pTexture || sw <= 0 || sh <= 0) return DrawRect(prcDest, color);
  const RECT r = Offset(*prcDest, m_x, m_y);
  D3DXMATRIX scale, move, transform;
  // The scale is destination size over source size; a 32x32 source drawn into 64x16 scales by 2
  // and 0.5.
  D3DXMatrixScaling(&scale, FLOAT(r.right - r.left) / FLOAT(sw), FLOAT(r.bottom - r.top) / FLOAT(sh), 1.0f);
  D3DXMatrixTranslation(&move, FLOAT(r.left), FLOAT(r.top), 0.0f);
  D3DXMatrixMultiply(&transform, &scale, &move);
  m->m_pSprite->SetTransform(&transform);
  const HRESULT hr = m->m_pSprite->Draw(t->pTexture, &src, nullptr, nullptr, color);
  D3DXMatrixIdentity(&transform);
  m->m_pSprite->SetTransform(&transform);
  return hr;
}

HRESULT CDXUTDialog::CalcTextRect(LPCWSTR strText, CDXUTElement* pElement, RECT* prcDest, int nCount) {
  if (!strText || !pElement || !prcDest) return E_INVALIDARG;
  DXUTFontNode* f = GetFont(pElement->iFont);
  if (!f || !f->pFont) return E_FAIL;
  // DT_CALCRECT makes the font adjust *prcDest in place without drawing. The dialog offset is not
  // added, so the result is in the same coordinates as the input.
  f->pFont->DrawTextW(nullptr, strText, nCount, prcDest, DT_CALCRECT | pElement->dwTextFormat, 0);
  return S_OK;
}

HRESULT CDXUTDialog::DrawText(LPCWSTR strText, CDXUTElement* pElement, const RECT* prcDest, bool bShadow,
                              int nCount) {
  if (!strText || !pElement || !prcDest) return E_INVALIDARG;
  const D3DCOLOR color = D3DCOLOR(pElement->FontColor.Current);
  // An empty string, a count of 0 or a fully transparent colour succeeds without drawing anything.
  if ((color >> 24) == 0 || !strText[0] || nCount == 0) return S_OK;
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  if (!m || !m->m_pSprite || !m_bRendering) return E_FAIL;
  DXUTFontNode* f = GetFont(pElement->iFont);
  if (!f || !f->pFont) return E_FAIL;
  RECT r = Offset(*prcDest, m_x, m_y);
  if (bShadow) {
    RECT s = Offset(r, 1, 1);
    // The shadow is drawn first, one pixel right and down, in black with the text's alpha (the
    // mask keeps only the alpha byte).
    f->pFont->DrawTextW(m->m_pSprite, strText, nCount, &s, pElement->dwTextFormat, color & 0xFF000000);
  }
  // DrawTextW returns the height of the text it drew, so a result of 0 is reported as a failure.
  return f->pFont->DrawTextW(m->m_pSprite, strText, nCount, &r, pElement->dwTextFormat, color) > 0 ? S_OK : E_FAIL;
}
