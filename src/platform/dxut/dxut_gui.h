// The framework's dialogs and controls: a dialog holds controls (static text, button, check box,
// radio button, combo box, slider, scroll bar, list box, edit box, IME edit box), routes window
// messages to them by focus and hit-testing, raises GUI events through one callback and draws
// itself through the shared dialog resources (one sprite, cached fonts and textures).
//
// Coordinates: a dialog sits at its location in the back buffer; its controls' positions are
// relative to the dialog. Mouse messages carry client (back-buffer) coordinates in lParam.
//
// Text is UTF-16 (WCHAR = char16_t). Fixed text buffers (item texts, static texts) cut longer texts
// rather than overrun.
//
// Input method editors do not exist here: the IME edit box is an edit box of its own type with the
// extra indicator element; composition and candidate windows never appear.
//
// Events: every change a control makes goes through CDXUTDialog::SendEvent with a flag telling
// whether the user made it (a click, a key, the wheel) or code did (SetChecked, SetValue, ...).
// Changes made by code reach the callback only after EnableNonUserEvents(true). Raising an event
// is the last thing a control does with a message, so a callback may delete the dialog whose
// control raised it (the dialog's MsgProc then returns at once, touching nothing), as long as the
// dialog's non-user events are off (a radio button clearing its group raises several).
//
// Journal entries: none (the sprite and font record what is drawn).
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/winuser.h"

class CDXUTDialog;
class CDXUTControl;
class CDXUTStatic;
class CDXUTButton;
class CDXUTCheckBox;
class CDXUTRadioButton;
class CDXUTComboBox;
class CDXUTSlider;
class CDXUTScrollBar;
class CDXUTListBox;
class CDXUTEditBox;
class CDXUTIMEEditBox;
class CDXUTDialogResourceManager;

// ---- Codes ------------------------------------------------------------------------------------
// Control types (also the numbers scripts use).
enum DXUT_CONTROL_TYPE : UINT {
  DXUT_CONTROL_BUTTON = 0,
  DXUT_CONTROL_STATIC = 1,
  DXUT_CONTROL_CHECKBOX = 2,
  DXUT_CONTROL_RADIOBUTTON = 3,
  DXUT_CONTROL_COMBOBOX = 4,
  DXUT_CONTROL_SLIDER = 5,
  DXUT_CONTROL_EDITBOX = 6,
  DXUT_CONTROL_IMEEDITBOX = 7,
  DXUT_CONTROL_LISTBOX = 8,
  DXUT_CONTROL_SCROLLBAR = 9,
};

// The states a control draws in; element colours are kept per state in this order.
enum DXUT_CONTROL_STATE : UINT {
  DXUT_STATE_NORMAL = 0,
  DXUT_STATE_DISABLED = 1,
  DXUT_STATE_HIDDEN = 2,
  DXUT_STATE_FOCUS = 3,
  DXUT_STATE_MOUSEOVER = 4,
  DXUT_STATE_PRESSED = 5,
};
#define MAX_CONTROL_STATES 6

// GUI events (the callback's first argument).
#define EVENT_BUTTON_CLICKED 0x0101
#define EVENT_COMBOBOX_SELECTION_CHANGED 0x0201
#define EVENT_RADIOBUTTON_CHANGED 0x0301
#define EVENT_CHECKBOX_CHANGED 0x0401
#define EVENT_SLIDER_VALUE_CHANGED 0x0501
#define EVENT_EDITBOX_STRING 0x0601  // Enter typed
#define EVENT_EDITBOX_CHANGE 0x0602  // the text changed
#define EVENT_LISTBOX_ITEM_DBLCLK 0x0701
#define EVENT_LISTBOX_SELECTION 0x0702

// Longest text an edit box holds (UTF-16 units).
#define DXUT_MAX_EDITBOXLENGTH 0xFFFF
// Font and texture slots of a dialog: indexes 0 to DXUT_MAX_DIALOG_SLOTS - 1 (a slot index is the size
// the slot table grows to, so it is bounded like any other size).
#define DXUT_MAX_DIALOG_SLOTS 256

typedef void(CALLBACK* PCALLBACKDXUTGUIEVENT)(UINT nEvent, int nControlID, CDXUTControl* pControl);

// ---- Skin rectangles ----------------------------------------------------------------------------
// Where the default elements take their pieces of the skin texture: 14 rows of 12 rectangles,
// row-major (row r, element e is entry r * 12 + e). Rows by control: 0 static, 2 button, 3 check
// box, 4 radio button, 5 combo box, 6 slider, 7 scroll bar, 8 edit box, 9 IME edit box, 10 list
// box; rows 1 and 11 to 13 are not read. Dialogs read the table when they are built, so a rewrite
// changes dialogs made afterwards. Set to its initial values before main runs.
#define DLG_SKIN_ROWS 14
#define DLG_SKIN_ELEMENTS 12
extern RECT DlgSkinRects[DLG_SKIN_ROWS * DLG_SKIN_ELEMENTS];
void DlgSkinRectsInit();

// ---- Elements -------------------------------------------------------------------------------------
// A colour per state plus the colour being shown, which moves towards the state's colour over
// time (Blend) so that state changes fade.
struct DXUTBlendColor {
  void Init(D3DCOLOR defaultColor, D3DCOLOR disabledColor = D3DCOLOR_ARGB(200, 128, 128, 128),
            D3DCOLOR hiddenColor = 0);
  // Current moves towards States[state]: the remaining distance shrinks by rate per 1/30 s.
  void Blend(UINT iState, float fElapsedTime, float fRate = 0.7f);

  D3DCOLOR States[MAX_CONTROL_STATES];
  D3DXCOLOR Current;
};

// One drawable part of a control: a piece of a dialog texture and/or text in a dialog font.
class CDXUTElement {
 public:
  void SetTexture(UINT iTexture, const RECT* prcTexture, D3DCOLOR defaultTextureColor = D3DCOLOR_ARGB(255, 255, 255, 255));
  void SetFont(UINT iFont, D3DCOLOR defaultFontColor = D3DCOLOR_ARGB(255, 255, 255, 255),
               DWORD dwTextFormat = DT_CENTER | DT_VCENTER);
  // Current colours jump to the hidden state's colours (nothing shows until a blend).
  void Refresh();

  UINT iTexture = 0;  // the dialog's texture slot
  UINT iFont = 0;     // the dialog's font slot
  DWORD dwTextFormat = 0;
  RECT rcTexture{};
  DXUTBlendColor TextureColor{};
  DXUTBlendColor FontColor{};
};

// ---- Shared dialog resources ----------------------------------------------------------------------
struct DXUTTextureNode {
  WCHAR strFilename[MAX_PATH];
  IDirect3DTexture9* pTexture;
  DWORD dwWidth;
  DWORD dwHeight;
};

struct DXUTFontNode {
  WCHAR strFace[MAX_PATH];
  ID3DXFont* pFont;
  LONG nHeight;
  LONG nWeight;
};

// The one cache of dialog fonts and textures that every dialog shares, with the sprite and the
// state block the dialogs draw with. Fonts and textures are cached by description (face, height
// and weight; file name): adding one that is there returns its index.
//
// The framework tells the global manager about its device: created, reset, lost, destroyed.
// A manager made while a device is up creates and resets its device objects at once.
class CDXUTDialogResourceManager {
 public:
  CDXUTDialogResourceManager();
  ~CDXUTDialogResourceManager();

  HRESULT OnCreateDevice(IDirect3DDevice9* pd3dDevice);
  HRESULT OnResetDevice();
  void OnLostDevice();
  void OnDestroyDevice();

  // Index of the cached entry (added when new); its device object is made at once when the
  // device is up. -1 on failure.
  int AddFont(LPCWSTR strFaceName, LONG height, LONG weight);
  int AddTexture(LPCWSTR strFilename);

  DXUTFontNode* GetFontNode(int iIndex);  // NULL when out of range
  DXUTTextureNode* GetTextureNode(int iIndex);
  int GetFontCount() const { return int(m_FontCache.size()); }
  int GetTextureCount() const { return int(m_TextureCache.size()); }
  IDirect3DDevice9* GetD3DDevice() { return m_pd3dDevice; }

  // Made at reset, released at loss; the state block captures all device state.
  IDirect3DStateBlock9* m_pStateBlock = nullptr;
  ID3DXSprite* m_pSprite = nullptr;
  // One white texel: elements without a texture draw as flat colour through the sprite.
  IDirect3DTexture9* m_pWhiteTexture = nullptr;

 protected:
  HRESULT CreateFont(UINT index);
  HRESULT CreateTexture(UINT index);

  IDirect3DDevice9* m_pd3dDevice = nullptr;
  bool m_bReset = false;
  std::vector<DXUTTextureNode*> m_TextureCache;
  std::vector<DXUTFontNode*> m_FontCache;

  friend HRESULT DXUTDlgCreateTexture(UINT iTexture);
};

// The global manager: Get makes it on first use, Find answers NULL when there is none, Delete
// destroys it with its caches. Dialogs hold their fonts and textures by description, so after a
// Delete they take them again from the next manager (none refers into a deleted one).
CDXUTDialogResourceManager* DXUTGetGlobalDialogResourceManager();
CDXUTDialogResourceManager* DXUTFindGlobalDialogResourceManager();
void DXUTDeleteGlobalDialogResourceManager();

// The framework's device events for the dialog resources (no-ops without a manager).
void DXUTDialogResourcesOnCreateDevice(IDirect3DDevice9* pd3dDevice);
void DXUTDialogResourcesOnResetDevice();
void DXUTDialogResourcesOnLostDevice();
void DXUTDialogResourcesOnDestroyDevice();


// ---- Dialog -------------------------------------------------------------------------------------------
class CDXUTDialog {
 public:
  // A new dialog has the default elements (from DlgSkinRects), font slot 0 ("Arial", 14, normal)
  // and texture slot 0 (no file: elements then draw as flat colour).
  CDXUTDialog();
  virtual ~CDXUTDialog();

  // Window messages: keys and characters go to the focused control (then to hotkeys and, with
  // keyboard input, to arrow/tab focus moves); mouse messages to the focused control, then to the
  // control under the point. True when a control used the message.
  bool MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  // Control creation: the new control gets the dialog's default elements. E_INVALIDARG when a
  // control cannot be made; the new control through the last argument.
  HRESULT AddStatic(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault = false,
                    CDXUTStatic** ppCreated = nullptr);
  HRESULT AddButton(int ID, LPCWSTR strText, int x, int y, int width, int height, UINT nHotkey = 0,
                    bool bIsDefault = false, CDXUTButton** ppCreated = nullptr);
  HRESULT AddCheckBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bChecked = false,
                      UINT nHotkey = 0, bool bIsDefault = false, CDXUTCheckBox** ppCreated = nullptr);
  HRESULT AddRadioButton(int ID, UINT nButtonGroup, LPCWSTR strText, int x, int y, int width, int height,
                         bool bChecked = false, UINT nHotkey = 0, bool bIsDefault = false,
                         CDXUTRadioButton** ppCreated = nullptr);
  HRESULT AddComboBox(int ID, int x, int y, int width, int height, UINT nHotkey = 0, bool bIsDefault = false,
                      CDXUTComboBox** ppCreated = nullptr);
  HRESULT AddSlider(int ID, int x, int y, int width, int height, int min = 0, int max = 100, int value = 50,
                    bool bIsDefault = false, CDXUTSlider** ppCreated = nullptr);
  HRESULT AddEditBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault = false,
                     CDXUTEditBox** ppCreated = nullptr);
  HRESULT AddIMEEditBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault = false,
                        CDXUTIMEEditBox** ppCreated = nullptr);
  HRESULT AddListBox(int ID, int x, int y, int width, int height, DWORD dwStyle = 0,
                     CDXUTListBox** ppCreated = nullptr);
  // Takes ownership (also on failure).
  HRESULT AddControl(CDXUTControl* pControl);
  HRESULT InitControl(CDXUTControl* pControl);

  // Control retrieval: the first control with the ID (and type).
  CDXUTStatic* GetStatic(int ID) { return reinterpret_cast<CDXUTStatic*>(GetControl(ID, DXUT_CONTROL_STATIC)); }
  CDXUTButton* GetButton(int ID) { return reinterpret_cast<CDXUTButton*>(GetControl(ID, DXUT_CONTROL_BUTTON)); }
  CDXUTCheckBox* GetCheckBox(int ID) {
    return reinterpret_cast<CDXUTCheckBox*>(GetControl(ID, DXUT_CONTROL_CHECKBOX));
  }
  CDXUTRadioButton* GetRadioButton(int ID) {
    return reinterpret_cast<CDXUTRadioButton*>(GetControl(ID, DXUT_CONTROL_RADIOBUTTON));
  }
  CDXUTComboBox* GetComboBox(int ID) {
    return reinterpret_cast<CDXUTComboBox*>(GetControl(ID, DXUT_CONTROL_COMBOBOX));
  }
  CDXUTSlider* GetSlider(int ID) { return reinterpret_cast<CDXUTSlider*>(GetControl(ID, DXUT_CONTROL_SLIDER)); }
  CDXUTEditBox* GetEditBox(int ID) { return reinterpret_cast<CDXUTEditBox*>(GetControl(ID, DXUT_CONTROL_EDITBOX)); }
  CDXUTIMEEditBox* GetIMEEditBox(int ID) {
    return reinterpret_cast<CDXUTIMEEditBox*>(GetControl(ID, DXUT_CONTROL_IMEEDITBOX));
  }
  CDXUTListBox* GetListBox(int ID) { return reinterpret_cast<CDXUTListBox*>(GetControl(ID, DXUT_CONTROL_LISTBOX)); }

  // The first control (in the order added) with the id, and of the type.
  CDXUTControl* GetControl(int ID);
  CDXUTControl* GetControl(int ID, UINT nControlType);
  // A control of this dialog took another id (CDXUTControl::SetID).
  void OnControlIdChanged() { ForgetControlIds(); }
  // The first enabled, visible control (in the order added) whose area holds the point (dialog
  // coordinates).
  CDXUTControl* GetControlAtPoint(POINT pt);
  // The controls in the order they were added.
  int GetNumControls() const { return int(m_Controls.size()); }
  CDXUTControl* GetControlByIndex(int index) const;

  bool GetControlEnabled(int ID);
  void SetControlEnabled(int ID, bool bEnabled);

  // Unchecks every radio button of the group (as a change made by code).
  void ClearRadioButtonGroup(UINT nButtonGroup);

  // The element a new control of the type gets at that index (a copy is stored).
  HRESULT SetDefaultElement(UINT nControlType, UINT iElement, CDXUTElement* pElement);
  CDXUTElement* GetDefaultElement(UINT nControlType, UINT iElement);  // NULL when there is none

  // Called by controls.
  void SendEvent(UINT nEvent, bool bTriggeredByUser, CDXUTControl* pControl);
  void RequestFocus(CDXUTControl* pControl);

  // Drawing helpers (dialog coordinates; they draw only between the dialog's render begin and end).
  HRESULT DrawRect(const RECT* pRect, D3DCOLOR color);
  HRESULT DrawSprite(CDXUTElement* pElement, const RECT* prcDest);
  HRESULT CalcTextRect(LPCWSTR strText, CDXUTElement* pElement, RECT* prcDest, int nCount = -1);
  HRESULT DrawText(LPCWSTR strText, CDXUTElement* pElement, const RECT* prcDest, bool bShadow = false,
                   int nCount = -1);
  // Line height and character advance of a font slot (the fixed cell of the font; what the slot
  // asks for when its font is not made yet).
  int GetFontHeight(UINT index);
  int GetFontAdvance(UINT index);
  // Whether the texture slot has a device texture (else its elements draw as flat colour).
  bool HasTexture(UINT index);

  // Attributes.
  void SetBackgroundColors(D3DCOLOR colorAllCorners) {
    SetBackgroundColors(colorAllCorners, colorAllCorners, colorAllCorners, colorAllCorners);
  }
  void SetBackgroundColors(D3DCOLOR colorTopLeft, D3DCOLOR colorTopRight, D3DCOLOR colorBottomLeft,
                           D3DCOLOR colorBottomRight);
  void GetBackgroundColors(D3DCOLOR* topLeft, D3DCOLOR* topRight, D3DCOLOR* bottomLeft, D3DCOLOR* bottomRight) const;
  void GetLocation(POINT& Pt) const {
    Pt.x = m_x;
    Pt.y = m_y;
  }
  void SetLocation(int x, int y) {
    m_x = x;
    m_y = y;
  }
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

  void SetCallback(PCALLBACKDXUTGUIEVENT pCallback) { m_pCallbackEvent = pCallback; }
  void EnableNonUserEvents(bool bEnable) { m_bNonUserEvents = bEnable; }
  void EnableKeyboardInput(bool bEnable) { m_bKeyboardInput = bEnable; }
  void EnableMouseInput(bool bEnable) { m_bMouseInput = bEnable; }
  bool IsKeyboardInputEnabled() const { return m_bKeyboardInput; }

  void RemoveAllControls();

  // Every element's current colour jumps back (controls fade in again) and focus returns to the
  // default control when keyboard input is on.
  void Refresh();
  // Draws the background and every visible control (the focused combo box last, so
  // its drop-down lies on top). E_FAIL without a device or dialog resources.
  HRESULT OnRender(float fElapsedTime);

  // The dialog's font and texture slots, kept by description and taken from the global manager.
  // A font slot that was never set stands for slot 0.
  HRESULT SetFont(UINT index, LPCWSTR strFaceName, LONG height, LONG weight);
  DXUTFontNode* GetFont(UINT index);
  HRESULT SetTexture(UINT index, LPCWSTR strFilename);
  DXUTTextureNode* GetTexture(UINT index);

  // Dialogs that last refreshed before this time restart their fades at their next render.
  static void SetRefreshTime(float fTime) { s_fTimeRefresh = fTime; }

  // The focus and the pressed control are shared by every dialog.
  static CDXUTControl* GetNextControl(CDXUTControl* pControl);
  static CDXUTControl* GetPrevControl(CDXUTControl* pControl);
  static void ClearFocus();
  static CDXUTControl* GetFocusControl() { return s_pControlFocus; }
  void FocusDefaultControl();

  bool m_bNonUserEvents = false;
  bool m_bKeyboardInput = false;
  bool m_bMouseInput = true;

 private:
  struct FontSlot {
    std::u16string face;
    LONG height = 0;
    LONG weight = 0;
    bool used = false;
  };
  struct TextureSlot {
    std::u16string file;
    bool used = false;
  };
  struct DefaultElement {
    UINT nControlType;
    UINT iElement;
    CDXUTElement Element;
  };

  void InitDefaultElements();
  int ResolveFont(UINT index);
  int ResolveTexture(UINT index);
  bool OnCycleFocus(bool bForward);
  void OnMouseMove(POINT pt);

  static CDXUTControl* s_pControlFocus;
  static CDXUTControl* s_pControlPressed;
  static float s_fTimeRefresh;
  float m_fTimeLastRefresh = 0.0f;

  int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  D3DCOLOR m_colorTopLeft = 0, m_colorTopRight = 0, m_colorBottomLeft = 0, m_colorBottomRight = 0;

  PCALLBACKDXUTGUIEVENT m_pCallbackEvent = nullptr;
  CDXUTControl* m_pControlMouseOver = nullptr;
  std::vector<FontSlot> m_Fonts;
  std::vector<TextureSlot> m_Textures;
  std::vector<CDXUTControl*> m_Controls;
  // The first control of each id, where it is in m_Controls and its type, so a dialog of thousands
  // of controls is not walked for every command by id: filled as lookups need it, extended as
  // controls are added, forgotten when an id changes or the controls go. A lookup by id and type
  // answers from here without reading the control: in a dialog larger than the cache, that read is
  // what a command by id waited on.
  struct FirstOfId {
    size_t index;
    CDXUTControl* control;
    UINT type;
  };
  std::unordered_map<int, FirstOfId> m_controlById;
  size_t m_controlsById = 0;  // the first controls of m_Controls that m_controlById covers
  void ForgetControlIds() {
    m_controlById.clear();
    m_controlsById = 0;
  }
  // The first control with the id, or none.
  const FirstOfId* FirstWithId(int ID);
  std::vector<DefaultElement> m_DefaultElements;
  bool m_bRendering = false;
};

// ---- Controls -------------------------------------------------------------------------------------------
class CDXUTControl {
 public:
  explicit CDXUTControl(CDXUTDialog* pDialog = nullptr);
  virtual ~CDXUTControl();

  virtual HRESULT OnInit() { return S_OK; }
  virtual void Refresh();
  virtual void Render(IDirect3DDevice9*, float) {}

  // Messages: MsgProc sees every message first; keys reach HandleKeyboard of the focused control,
  // mouse messages HandleMouse with the point in dialog coordinates.
  virtual bool MsgProc(UINT, WPARAM, LPARAM) { return false; }
  virtual bool HandleKeyboard(UINT, WPARAM, LPARAM) { return false; }
  virtual bool HandleMouse(UINT, POINT, WPARAM, LPARAM) { return false; }

  virtual bool CanHaveFocus() { return false; }
  virtual void OnFocusIn() { m_bHasFocus = true; }
  virtual void OnFocusOut() { m_bHasFocus = false; }
  virtual void OnMouseEnter() { m_bMouseOver = true; }
  virtual void OnMouseLeave() { m_bMouseOver = false; }
  virtual void OnHotkey() {}
  virtual BOOL ContainsPoint(POINT pt);

  virtual void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
  virtual bool GetEnabled() { return m_bEnabled; }
  virtual void SetVisible(bool bVisible) { m_bVisible = bVisible; }
  virtual bool GetVisible() { return m_bVisible; }

  UINT GetType() const { return m_Type; }
  int GetID() const { return m_ID; }
  void SetID(int ID) {
    m_ID = ID;
    // Only a control already in its dialog changes what the dialog's lookups by id find.
    if (m_pDialog && m_pDialog->GetControlByIndex(int(m_Index)) == this) m_pDialog->OnControlIdChanged();
  }
  void SetLocation(int x, int y) {
    m_x = x;
    m_y = y;
    UpdateRects();
  }
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
    UpdateRects();
  }
  void SetHotkey(UINT nHotkey) { m_nHotkey = nHotkey; }
  UINT GetHotkey() const { return m_nHotkey; }
  void SetUserData(void* pUserData) { m_pUserData = pUserData; }
  void* GetUserData() const { return m_pUserData; }
  const RECT& GetBoundingBox() const { return m_rcBoundingBox; }

  // Font colour of element 0, all states.
  virtual void SetTextColor(D3DCOLOR Color);
  UINT GetNumElements() const { return UINT(m_Elements.size()); }
  CDXUTElement* GetElement(UINT iElement) { return iElement < m_Elements.size() ? m_Elements[iElement] : nullptr; }
  // Copies the element in at the index (the list grows as needed).
  HRESULT SetElement(UINT iElement, CDXUTElement* pElement);

  // The engine's element operations. Colour arrays hold the six state colours in state order;
  // NULL changes nothing, as does an element index outside the control's elements.
  void SetColorAll(float r, float g, float b, float a);
  void SetTextureColorStates(const D3DCOLOR* colors);
  void SetFontColorStates(const D3DCOLOR* colors);
  void SetElementTextFormat(int iElement, DWORD dwTextFormat);
  void SetElementTextureColors(int iElement, const D3DCOLOR* colors);
  void SetElementFontColors(int iElement, const D3DCOLOR* colors);

  bool m_bVisible = true;
  bool m_bMouseOver = false;
  bool m_bHasFocus = false;
  bool m_bIsDefault = false;
  int m_x = 0, m_y = 0;
  int m_width = 0, m_height = 0;
  CDXUTDialog* m_pDialog;
  UINT m_Index = 0;  // place in the dialog's control list
  std::vector<CDXUTElement*> m_Elements;

 protected:
  virtual void UpdateRects();
  // The state this control draws in now.
  UINT DrawState() const;

  int m_ID = 0;
  DXUT_CONTROL_TYPE m_Type = DXUT_CONTROL_BUTTON;
  UINT m_nHotkey = 0;
  void* m_pUserData = nullptr;
  bool m_bEnabled = true;
  RECT m_rcBoundingBox{};
};

// Text in the control's area (element 0), not clickable.
class CDXUTStatic : public CDXUTControl {
 public:
  explicit CDXUTStatic(CDXUTDialog* pDialog = nullptr);
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;
  BOOL ContainsPoint(POINT) override { return FALSE; }
  HRESULT GetTextCopy(LPWSTR strDest, UINT bufferCount);
  LPCWSTR GetText() const { return m_strText; }
  // NULL empties the text; texts longer than the buffer are cut.
  HRESULT SetText(LPCWSTR strText);

 protected:
  WCHAR m_strText[MAX_PATH] = {};
};

// Clicked by the mouse (press and release inside), by Space on focus, or by its hotkey.
// Elements: 0 the button, 1 the fill layer.
class CDXUTButton : public CDXUTStatic {
 public:
  explicit CDXUTButton(CDXUTDialog* pDialog = nullptr);
  bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
  void OnHotkey() override;
  BOOL ContainsPoint(POINT pt) override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

 protected:
  // What a click, Space or the hotkey does: a button sends its click event; check boxes and radio
  // buttons change their mark instead.
  virtual void Activate();
  // The drawing state (disabled, pressed, under the mouse, focused or normal) and the offset the
  // face is drawn at: pressed sinks by (1, 2), under the mouse rises by (-1, -2).
  UINT FaceState(int* dx, int* dy) const;

  bool m_bPressed = false;
};

// Elements: 0 the box, 1 the check mark.
class CDXUTCheckBox : public CDXUTButton {
 public:
  explicit CDXUTCheckBox(CDXUTDialog* pDialog = nullptr);
  BOOL ContainsPoint(POINT pt) override;
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

  bool GetChecked() const { return m_bChecked; }
  // A change made by code.
  void SetChecked(bool bChecked) { SetCheckedInternal(bChecked, false); }

 protected:
  void UpdateRects() override;
  void Activate() override { SetCheckedInternal(!m_bChecked, true); }
  virtual void SetCheckedInternal(bool bChecked, bool bFromInput);

  bool m_bChecked = false;
  RECT m_rcButton{};
  RECT m_rcText{};
};

// A check box of a group: checking one (by the user or with bClearGroup) unchecks the others.
class CDXUTRadioButton : public CDXUTCheckBox {
 public:
  explicit CDXUTRadioButton(CDXUTDialog* pDialog = nullptr);

  // A change made by code.
  void SetChecked(bool bChecked, bool bClearGroup = true) { SetCheckedInternal(bChecked, bClearGroup, false); }
  void SetButtonGroup(UINT nButtonGroup) { m_nButtonGroup = nButtonGroup; }
  UINT GetButtonGroup() const { return m_nButtonGroup; }

 protected:
  // The user's click checks it (never unchecks) and clears its group.
  void Activate() override { SetCheckedInternal(true, true, true); }
  // A radio button checked through the check box's interface clears its group.
  void SetCheckedInternal(bool bChecked, bool bFromInput) override { SetCheckedInternal(bChecked, true, bFromInput); }
  virtual void SetCheckedInternal(bool bChecked, bool bClearGroup, bool bFromInput);
  UINT m_nButtonGroup = 0;
};

// A vertical scroll bar over a range of positions with a page of them visible at once; part of
// list and combo boxes. Elements: 0 track, 1 up arrow, 2 down arrow, 3 thumb.
class CDXUTScrollBar : public CDXUTControl {
 public:
  explicit CDXUTScrollBar(CDXUTDialog* pDialog = nullptr);
  bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
  bool MsgProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

  void SetTrackRange(int nStart, int nEnd);
  int GetTrackPos() const { return m_nPosition; }
  void SetTrackPos(int nPosition);
  int GetPageSize() const { return m_nPageSize; }
  void SetPageSize(int nPageSize);
  // Moves by nDelta positions (kept in range).
  void Scroll(int nDelta);
  // Scrolls the least needed to show the position.
  void ShowItem(int nIndex);

 protected:
  enum ARROWSTATE { CLEAR, CLICKED_UP, CLICKED_DOWN, HELD_UP, HELD_DOWN };
  void UpdateRects() override;
  void Cap();
  void UpdateThumbRect();

  bool m_bShowThumb = true;
  bool m_bDrag = false;
  RECT m_rcUpButton{};
  RECT m_rcDownButton{};
  RECT m_rcTrack{};
  RECT m_rcThumb{};
  int m_nPosition = 0;
  int m_nPageSize = 1;
  int m_nStart = 0;
  int m_nEnd = 1;
  POINT m_LastMouse{};
  ARROWSTATE m_Arrow = CLEAR;
  double m_dArrowTS = 0.0;
  int m_nThumbOffsetY = 0;
};

struct DXUTListBoxItem {
  WCHAR strText[256];
  void* pData;
  RECT rcActive;
  bool bSelected;
};

// Items in rows with a scroll bar at the right. Single selection, or with MULTISELECTION any set
// of items (Ctrl toggles, Shift extends). Elements: 0 main, 1 selection.
class CDXUTListBox : public CDXUTControl {
 public:
  enum STYLE { MULTISELECTION = 1 };

  explicit CDXUTListBox(CDXUTDialog* pDialog = nullptr);
  ~CDXUTListBox() override;

  HRESULT OnInit() override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
  bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
  bool MsgProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

  DWORD GetStyle() const { return m_dwStyle; }
  int GetSize() const { return int(m_Items.size()); }
  void SetStyle(DWORD dwStyle) { m_dwStyle = dwStyle; }
  int GetScrollBarWidth() const { return m_nSBWidth; }
  void SetScrollBarWidth(int nWidth);
  void SetBorder(int nBorder, int nMargin);
  // E_INVALIDARG for an index outside 0..count (insert) and for NULL texts.
  HRESULT AddItem(const WCHAR* wszText, void* pData);
  HRESULT InsertItem(int nIndex, const WCHAR* wszText, void* pData);
  // Out of range: nothing. In range: the item goes, the selection is kept in range and a
  // selection event is raised as the user's.
  void RemoveItem(int nIndex);
  void RemoveAllItems();

  DXUTListBoxItem* GetItem(int nIndex);  // NULL out of range
  // Single selection: the selected index (-1 none). Multiple: the first selected item after
  // nPreviousSelected (-1 none); below -1 gives -1.
  int GetSelectedIndex(int nPreviousSelected = -1);
  DXUTListBoxItem* GetSelectedItem(int nPreviousSelected = -1) { return GetItem(GetSelectedIndex(nPreviousSelected)); }
  // Selects the index clamped into the items (nothing without items) and raises a selection
  // event as the user's.
  void SelectItem(int nNewIndex);

 protected:
  void UpdateRects() override;
  int ItemHeight();

  RECT m_rcText{};
  RECT m_rcSelection{};
  CDXUTScrollBar m_ScrollBar;
  int m_nSBWidth = 16;
  int m_nBorder = 6;
  int m_nMargin = 5;
  int m_nTextHeight = 0;
  DWORD m_dwStyle = 0;
  int m_nSelected = -1;
  int m_nSelStart = 0;
  bool m_bDrag = false;
  std::vector<DXUTListBoxItem*> m_Items;
};

struct DXUTComboBoxItem {
  WCHAR strText[256];
  void* pData;
  RECT rcActive;
  bool bVisible;
};

// A button showing the selected item that opens a drop-down list. Elements: 0 main, 1 button,
// 2 drop-down, 3 selection.
class CDXUTComboBox : public CDXUTButton {
 public:
  explicit CDXUTComboBox(CDXUTDialog* pDialog = nullptr);
  ~CDXUTComboBox() override;

  void SetTextColor(D3DCOLOR Color) override;
  HRESULT OnInit() override;
  bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
  void OnHotkey() override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
  void OnFocusOut() override;
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

  // The first item added is selected. E_INVALIDARG for NULL text; texts are cut to the item's
  // buffer.
  HRESULT AddItem(const WCHAR* strText, void* pData);
  void RemoveAllItems();
  void RemoveItem(UINT index);  // out of range: nothing
  bool ContainsItem(const WCHAR* strText, UINT iStart = 0);
  int FindItem(const WCHAR* strText, UINT iStart = 0);  // -1 when none, or iStart beyond the items
  void* GetItemData(const WCHAR* strText);
  void* GetItemData(int nIndex);
  void SetDropHeight(UINT nHeight) {
    m_nDropHeight = nHeight;
    UpdateRects();
  }
  int GetScrollBarWidth() const { return m_nSBWidth; }
  void SetScrollBarWidth(int nWidth);

  void* GetSelectedData();
  DXUTComboBoxItem* GetSelectedItem();
  int GetSelectedIndex() const { return m_iSelected; }
  UINT GetNumItems() const { return UINT(m_Items.size()); }
  DXUTComboBoxItem* GetItem(UINT index) { return index < m_Items.size() ? m_Items[index] : nullptr; }
  bool IsOpened() const { return m_bOpened; }

  // Changes made by code; E_INVALIDARG / E_FAIL when nothing matches.
  HRESULT SetSelectedByIndex(UINT index);
  HRESULT SetSelectedByText(const WCHAR* strText);
  HRESULT SetSelectedByData(void* pData);

 protected:
  void UpdateRects() override;

  int m_iSelected = -1;
  int m_iFocused = -1;
  int m_nDropHeight = 100;
  CDXUTScrollBar m_ScrollBar;
  int m_nSBWidth = 16;
  bool m_bOpened = false;
  RECT m_rcText{};
  RECT m_rcButton{};
  RECT m_rcDropdown{};
  RECT m_rcDropdownText{};
  std::vector<DXUTComboBoxItem*> m_Items;
};

// A thumb on a track between min and max: dragged, or moved one step towards a click on the
// track; the arrow keys, Home/End, Page Up/Down and the wheel move it too. Elements: 0 track, 1 button.
class CDXUTSlider : public CDXUTControl {
 public:
  explicit CDXUTSlider(CDXUTDialog* pDialog = nullptr);
  BOOL ContainsPoint(POINT pt) override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
  bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

  // A change made by code (kept in range).
  void SetValue(int nValue) { SetValueInternal(nValue, false); }
  int GetValue() const { return m_nValue; }
  void GetRange(int& nMin, int& nMax) const {
    nMin = m_nMin;
    nMax = m_nMax;
  }
  // Also puts the value back in range (a change made by code).
  void SetRange(int nMin, int nMax);

 protected:
  void SetValueInternal(int nValue, bool bFromInput);
  int ValueFromPos(int x);
  void UpdateRects() override;

  int m_nValue = 50;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nDragX = 0;
  int m_nDragOffset = 0;
  int m_nButtonX = 0;
  bool m_bPressed = false;
  RECT m_rcButton{};
};

// A one-line text field: caret, selection (Shift with movement keys, mouse drag), Home/End, Ctrl+arrows by word, Delete/Backspace, Ctrl+A, Ctrl+C/X/V (on the framework's
// own clipboard text), typed characters from WM_CHAR, Enter (EVENT_EDITBOX_STRING). The text
// scrolls horizontally to keep the caret visible and is clipped to the text area.
// Elements: 0 text area, 1-8 the border (top-left, top, top-right, left, right, bottom-left,
// bottom, bottom-right).
class CDXUTEditBox : public CDXUTControl {
 public:
  explicit CDXUTEditBox(CDXUTDialog* pDialog = nullptr);
  ~CDXUTEditBox() override;

  bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
  bool MsgProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void UpdateRects() override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;
  void OnFocusIn() override;

  // The caret goes to the end; with bSelected the whole text is selected, else nothing is.
  // Longer texts than DXUT_MAX_EDITBOXLENGTH are cut.
  void SetText(LPCWSTR wszText, bool bSelected = false);
  LPCWSTR GetText() const { return m_Buffer.c_str(); }
  int GetTextLength() const { return int(m_Buffer.size()); }
  HRESULT GetTextCopy(LPWSTR strDest, UINT bufferCount);
  void ClearText();
  void SetTextColor(D3DCOLOR Color) override { m_TextColor = Color; }
  void SetSelectedTextColor(D3DCOLOR Color) { m_SelTextColor = Color; }
  void SetSelectedBackColor(D3DCOLOR Color) { m_SelBkColor = Color; }
  void SetCaretColor(D3DCOLOR Color) { m_CaretColor = Color; }
  void SetBorderWidth(int nBorder) {
    m_nBorder = nBorder;
    UpdateRects();
  }
  void SetSpacing(int nSpacing) {
    m_nSpacing = nSpacing;
    UpdateRects();
  }

  // For drawing and tests: caret and selection start (UTF-16 indices), the first visible
  // character, and the text area (dialog coordinates).
  int GetCaret() const { return m_nCaret; }
  int GetSelStart() const { return m_nSelStart; }
  int GetFirstVisible() const { return m_nFirstVisible; }
  const RECT& GetTextRect() const { return m_rcText; }
  D3DCOLOR GetTextColor() const { return m_TextColor; }
  D3DCOLOR GetSelectedTextColor() const { return m_SelTextColor; }
  D3DCOLOR GetSelectedBackColor() const { return m_SelBkColor; }
  D3DCOLOR GetCaretColor() const { return m_CaretColor; }
  int GetBorderWidth() const { return m_nBorder; }
  int GetSpacing() const { return m_nSpacing; }

 protected:
  void PlaceCaret(int nCP);
  void DeleteSelectionText();
  void ResetCaretBlink();
  void CopyToClipboard();
  void PasteFromClipboard();
  // Pixel offset of the leading (or trailing) edge of character nCP from the text's start, and
  // the character at a pixel offset (with whether the point lies in its trailing half).
  int CPtoX(int nCP, bool bTrail);
  int XtoCP(int nX, bool* pbTrail);
  int CharWidth(WCHAR c);
  int PrevWord(int nCP) const;
  int NextWord(int nCP) const;
  void SendChange();

  std::u16string m_Buffer;
  int m_nBorder = 5;
  int m_nSpacing = 4;
  RECT m_rcText{};
  RECT m_rcRender[9]{};
  double m_dfBlink = 0.5;
  double m_dfLastBlink = 0.0;
  bool m_bCaretOn = true;
  int m_nCaret = 0;
  bool m_bInsertMode = true;
  int m_nSelStart = 0;
  int m_nFirstVisible = 0;
  D3DCOLOR m_TextColor = D3DCOLOR_ARGB(255, 16, 16, 16);
  D3DCOLOR m_SelTextColor = D3DCOLOR_ARGB(255, 255, 255, 255);
  D3DCOLOR m_SelBkColor = D3DCOLOR_ARGB(255, 40, 50, 92);
  D3DCOLOR m_CaretColor = D3DCOLOR_ARGB(255, 0, 0, 0);
  bool m_bMouseDrag = false;
};

// The edit box of its own type for text from input methods. Input methods do not exist here, so
// it edits like the plain edit box; it has a tenth element, the input-language indicator.
class CDXUTIMEEditBox : public CDXUTEditBox {
 public:
  explicit CDXUTIMEEditBox(CDXUTDialog* pDialog = nullptr);
  void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;
  void UpdateRects() override;

 protected:
  int m_nIndicatorWidth = 0;
  RECT m_rcIndicator{};
};

// The framework's clipboard text (Ctrl+C/X/V of the edit boxes).
void DXUTSetClipboardText(const std::u16string& text);
std::u16string DXUTGetClipboardText();
