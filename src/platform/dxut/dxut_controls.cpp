// The controls but the edit boxes: static text, button, check box, radio button, scroll bar,
// list box, combo box and slider.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_gui_internal.h"

using dxutgui::Height;
using dxutgui::InRect;
using dxutgui::Offset;
using dxutgui::Width;

namespace {

// Copies at most capacity - 1 characters and ends the copy with a terminator, so a longer source
// is cut short: with capacity 4, "abcdef" becomes "abc". A null source gives an empty string.
void CopyText(WCHAR* dest, size_t capacity, const WCHAR* src) {
  size_t n = 0;
  if (src)
    while (src[n] && n + 1 < capacity) {
      dest[n] = src[n];
      ++n;
    }
  dest[n] = 0;
}

// An exact, case-sensitive comparison of two terminated strings. Both must be non-null, which
// FindItem checks for its argument before it gets here.
bool SameText(const WCHAR* a, const WCHAR* b) { return std::u16string_view(a) == std::u16string_view(b); }

// Lines the wheel scrolls per notch.
constexpr int kWheelLines = 3;

}  // namespace

// ---- Control ----------------------------------------------------------------------------------------
CDXUTControl::CDXUTControl(CDXUTDialog* pDialog) : m_pDialog(pDialog) {}

// The control owns its elements: SetElement allocates each one with new, and they are deleted
// here.
CDXUTControl::~CDXUTControl() {
  for (CDXUTElement* e : m_Elements) delete e;
}

// Clears the hover and focus flags and has every element refresh itself, so the control draws
// afresh as if no input had touched it.
void CDXUTControl::Refresh() {
  m_bMouseOver = false;
  m_bHasFocus = false;
  for (CDXUTElement* e : m_Elements) e->Refresh();
}

// Derives the bounding box from the location and size. Each control's UpdateRects calls this first
// and lays out its own parts inside the result.
void CDXUTControl::UpdateRects() { m_rcBoundingBox = RECT{m_x, m_y, m_x + m_width, m_y + m_height}; }

BOOL CDXUTControl::ContainsPoint(POINT pt) { return InRect(m_rcBoundingBox, pt) ? TRUE : FALSE; }

// Hidden takes priority over disabled, disabled over mouse-over, and mouse-over over focus. A
// focused control under the pointer therefore draws as mouse-over.
UINT CDXUTControl::DrawState() const {
  if (!m_bVisible) return DXUT_STATE_HIDDEN;
  if (!m_bEnabled) return DXUT_STATE_DISABLED;
  if (m_bMouseOver) return DXUT_STATE_MOUSEOVER;
  if (m_bHasFocus) return DXUT_STATE_FOCUS;
  return DXUT_STATE_NORMAL;
}

// Sets only the normal-state font colour of element 0. The other states and elements are left as
// they are, and a control without elements ignores the call.
void CDXUTControl::SetTextColor(D3DCOLOR Color) {
  if (CDXUTElement* e = GetElement(0)) e->FontColor.States[DXUT_STATE_NORMAL] = Color;
}

// Grows the list with default elements up to the index. Setting element 3 on a control with none
// makes four elements, with 0 to 2 left at their defaults. The element is copied by value, so the
// caller keeps ownership of pElement.
HRESULT CDXUTControl::SetElement(UINT iElement, CDXUTElement* pElement) {
  if (!pElement) return E_INVALIDARG;
  while (m_Elements.size() <= iElement) m_Elements.push_back(new CDXUTElement());
  *m_Elements[iElement] = *pElement;
  return S_OK;
}

// Sets the current texture and font colour of every element at once, leaving the per-state colours
// alone.
void CDXUTControl::SetColorAll(float r, float g, float b, float a) {
  const D3DXCOLOR c(r, g, b, a);
  for (CDXUTElement* e : m_Elements) {
    e->TextureColor.Current = c;
    e->FontColor.Current = c;
  }
}

// Expects MAX_CONTROL_STATES colours, one per draw state, and copies them into every element. A
// null array is ignored.
void CDXUTControl::SetTextureColorStates(const D3DCOLOR* colors) {
  if (!colors) return;
  for (CDXUTElement* e : m_Elements) std::copy(colors, colors + MAX_CONTROL_STATES, e->TextureColor.States);
}

void CDXUTControl::SetFontColorStates(const D3DCOLOR* colors) {
  if (!colors) return;
  for (CDXUTElement* e : m_Elements) std::copy(colors, colors + MAX_CONTROL_STATES, e->FontColor.States);
}

// An index outside the element list is ignored, as in the two setters below.
void CDXUTControl::SetElementTextFormat(int iElement, DWORD dwTextFormat) {
  if (iElement < 0 || size_t(iElement) >= m_Elements.size()) return;
  m_Elements[size_t(iElement)]->dwTextFormat = dwTextFormat;
}

void CDXUTControl::SetElementTextureColors(int iElement, const D3DCOLOR* colors) {
  if (!colors || iElement < 0 || size_t(iElement) >= m_Elements.size()) return;
  std::copy(colors, colors + MAX_CONTROL_STATES, m_Elements[size_t(iElement)]->TextureColor.States);
}

void CDXUTControl::SetElementFontColors(int iElement, const D3DCOLOR* colors) {
  if (!colors || iElement < 0 || size_t(iElement) >= m_Elements.size()) return;
  std::copy(colors, colors + MAX_CONTROL_STATES, m_Elements[size_t(iElement)]->FontColor.States);
}

// ---- Static -------------------------------------------------------------------------------------------
CDXUTStatic::CDXUTStatic(CDXUTDialog* pDialog) : CDXUTControl(pDialog) { m_Type = DXUT_CONTROL_STATIC; }

// A static control draws only text. Its font colour blends towards the normal or the disabled
// colour, and nothing else of its state counts.
void CDXUTStatic::Render(IDirect3DDevice9*, float fElapsedTime) {
  if (!m_bVisible) return;
  CDXUTElement* e = GetElement(0);
  if (!e) return;
  e->FontColor.Blend(m_bEnabled ? DXUT_STATE_NORMAL : DXUT_STATE_DISABLED, fElapsedTime);
  m_pDialog->DrawText(m_strText, e, &m_rcBoundingBox);
}

// The copy is cut to bufferCount - 1 characters and terminated.
HRESULT CDXUTStatic::GetTextCopy(LPWSTR strDest, UINT bufferCount) {
  if (!strDest || bufferCount == 0) return E_INVALIDARG;
  CopyText(strDest, bufferCount, m_strText);
  return S_OK;
}

// The text is kept to at most MAX_PATH - 1 characters. A null string clears it.
HRESULT CDXUTStatic::SetText(LPCWSTR strText) {
  CopyText(m_strText, MAX_PATH, strText);
  return S_OK;
}

// ---- Button -------------------------------------------------------------------------------------------
CDXUTButton::CDXUTButton(CDXUTDialog* pDialog) : CDXUTStatic(pDialog) { m_Type = DXUT_CONTROL_BUTTON; }

BOOL CDXUTButton::ContainsPoint(POINT pt) { return InRect(m_rcBoundingBox, pt) ? TRUE : FALSE; }

// The space bar works like a click. Key down marks the button pressed, and the key up that follows
// activates it. A key up with no press before it is not consumed, and neither is any other key.
bool CDXUTButton::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || wParam != VK_SPACE) return false;
  if (uMsg == WM_KEYDOWN) {
    m_bPressed = true;
    return true;
  }
  if (uMsg == WM_KEYUP && m_bPressed) {
    m_bPressed = false;
    Activate();
    return true;
  }
  return false;
}

// A press inside the button captures the mouse, so the release arrives even outside the window.
// The release activates the button only if it comes back over it, so dragging off cancels the
// click. After the release, focus stays only when the dialog takes keyboard input.
bool CDXUTButton::HandleMouse(UINT uMsg, POINT pt, WPARAM, LPARAM) {
  if (!m_bEnabled || !m_bVisible) return false;
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!ContainsPoint(pt)) return false;
      m_bPressed = true;
      SetCapture(DXUTGetHWND());
      if (!m_bHasFocus) m_pDialog->RequestFocus(this);
      return true;
    case WM_LBUTTONUP:
      if (!m_bPressed) return false;
      m_bPressed = false;
      ReleaseCapture();
      if (!m_pDialog->m_bKeyboardInput) CDXUTDialog::ClearFocus();
      if (ContainsPoint(pt)) Activate();
      return true;
    default:
      return false;
  }
}

// A hotkey activates the button without a press. It moves focus only when the dialog takes
// keyboard input.
void CDXUTButton::OnHotkey() {
  if (m_pDialog->IsKeyboardInputEnabled()) m_pDialog->RequestFocus(this);
  Activate();
}

// Every activation reports a click as coming from input.
void CDXUTButton::Activate() { m_pDialog->SendEvent(EVENT_BUTTON_CLICKED, true, this); }

// Besides the state, gives the offset at which the face is drawn: (1, 2) when pressed, (-1, -2)
// under the pointer, and none otherwise. Disabled wins over pressed, pressed over hover, and hover
// over focus.
UINT CDXUTButton::FaceState(int* dx, int* dy) const {
  *dx = *dy = 0;
  if (!m_bEnabled) return DXUT_STATE_DISABLED;
  if (m_bPressed) {
    *dx = 1;
    *dy = 2;
    return DXUT_STATE_PRESSED;
  }
  if (m_bMouseOver) {
    *dx = -1;
    *dy = -2;
    return DXUT_STATE_MOUSEOVER;
  }
  return m_bHasFocus ? DXUT_STATE_FOCUS : DXUT_STATE_NORMAL;
}

// Element 0 is the face and its text; element 1, if present, is a second layer drawn over the same
// shifted rectangle. A pressed state blends with rate 0, any other with 0.8.
void CDXUTButton::Render(IDirect3DDevice9*, float fElapsedTime) {
  if (!m_bVisible) return;
  int dx = 0, dy = 0;
  const UINT state = FaceState(&dx, &dy);
  const float rate = state == DXUT_STATE_PRESSED ? 0.0f : 0.8f;
  const RECT window = Offset(m_rcBoundingBox, dx, dy);
  if (CDXUTElement* e = GetElement(0)) {
    e->TextureColor.Blend(state, fElapsedTime, rate);
    e->FontColor.Blend(state, fElapsedTime, rate);
    m_pDialog->DrawSprite(e, &window);
    m_pDialog->DrawText(m_strText, e, &window);
  }
  if (CDXUTElement* e = GetElement(1)) {
    e->TextureColor.Blend(state, fElapsedTime, rate);
    m_pDialog->DrawSprite(e, &window);
  }
}

// ---- Check box ----------------------------------------------------------------------------------------
CDXUTCheckBox::CDXUTCheckBox(CDXUTDialog* pDialog) : CDXUTButton(pDialog) { m_Type = DXUT_CONTROL_CHECKBOX; }

// The box is a square as tall as the control at its left end, and the text starts a quarter
// box-width beyond it. For a 20-pixel-high control, the box is 20 wide and the text starts 25
// pixels from the left edge.
void CDXUTCheckBox::UpdateRects() {
  CDXUTButton::UpdateRects();
  m_rcButton = m_rcBoundingBox;
  m_rcButton.right = m_rcButton.left + Height(m_rcButton);
  m_rcText = m_rcBoundingBox;
  m_rcText.left += Width(m_rcButton) * 5 / 4;
}

BOOL CDXUTCheckBox::ContainsPoint(POINT pt) {
  return InRect(m_rcBoundingBox, pt) || InRect(m_rcButton, pt) ? TRUE : FALSE;
}

// Sends the change event even when the checked state stays the same.
void CDXUTCheckBox::SetCheckedInternal(bool bChecked, bool bFromInput) {
  m_bChecked = bChecked;
  m_pDialog->SendEvent(EVENT_CHECKBOX_CHANGED, bFromInput, this);
}

// Element 0 is the box and its label; element 1 is the mark, which blends towards hidden while the
// box is unchecked.
void CDXUTCheckBox::Render(IDirect3DDevice9*, float fElapsedTime) {
  if (!m_bVisible) return;
  int dx = 0, dy = 0;  // a check box's face does not move
  const UINT state = FaceState(&dx, &dy);
  const float rate = state == DXUT_STATE_PRESSED ? 0.0f : 0.8f;
  if (CDXUTElement* e = GetElement(0)) {
    e->TextureColor.Blend(state, fElapsedTime, rate);
    e->FontColor.Blend(state, fElapsedTime, rate);
    m_pDialog->DrawSprite(e, &m_rcButton);
    m_pDialog->DrawText(m_strText, e, &m_rcText);
  }
  if (CDXUTElement* e = GetElement(1)) {
    e->TextureColor.Blend(m_bChecked ? state : UINT(DXUT_STATE_HIDDEN), fElapsedTime, rate);
    // A skin piece is drawn over the whole box; as flat colour the mark sits inside it.
    RECT mark = m_rcButton;
    // Without a texture, the mark shrinks by a quarter of the box height on each side: a 20-pixel
    // box gets a 10 x 10 mark.
    if (!m_pDialog->HasTexture(e->iTexture)) mark = dxutgui::Inflate(mark, -Height(mark) / 4, -Height(mark) / 4);
    m_pDialog->DrawSprite(e, &mark);
  }
}

// ---- Radio button -------------------------------------------------------------------------------------
CDXUTRadioButton::CDXUTRadioButton(CDXUTDialog* pDialog) : CDXUTCheckBox(pDialog) {
  m_Type = DXUT_CONTROL_RADIOBUTTON;
}

// The group is cleared before this button is set, so the clearing cannot undo this button's new
// check. The event is sent even when nothing changed.
void CDXUTRadioButton::SetCheckedInternal(bool bChecked, bool bClearGroup, bool bFromInput) {
  if (bChecked && bClearGroup) m_pDialog->ClearRadioButtonGroup(m_nButtonGroup);
  m_bChecked = bChecked;
  m_pDialog->SendEvent(EVENT_RADIOBUTTON_CHANGED, bFromInput, this);
}

// ---- Scroll bar ---------------------------------------------------------------------------------------
namespace {
// The thumb is at least this many pixels long, unless the track itself is shorter.
constexpr int kMinThumb = 8;
constexpr double kArrowDelay = 0.33;   // seconds before a held arrow repeats
constexpr double kArrowRepeat = 0.05;  // seconds between repeats
}  // namespace

CDXUTScrollBar::CDXUTScrollBar(CDXUTDialog* pDialog) : CDXUTControl(pDialog) { m_Type = DXUT_CONTROL_SCROLLBAR; }

// The arrow buttons are squares as wide as the bar, at the top and the bottom, and the track lies
// between them. A 16 x 100 bar has its up button at 0 to 16, its down button at 84 to 100 and its
// track at 16 to 84.
void CDXUTScrollBar::UpdateRects() {
  CDXUTControl::UpdateRects();
  const RECT& b = m_rcBoundingBox;
  const int side = Width(b);
  m_rcUpButton = RECT{b.left, b.top, b.right, b.top + side};
  m_rcDownButton = RECT{b.left, b.bottom - side, b.right, b.bottom};
  m_rcTrack = RECT{b.left, m_rcUpButton.bottom, b.right, m_rcDownButton.top};
  UpdateThumbRect();
}

void CDXUTScrollBar::UpdateThumbRect() {
  // Products of a track length and an item count: in 64 bits (a long list in a tall box overflows
  // 32); the quotients are within the track again.
  const int64_t range = int64_t(m_nEnd) - m_nStart;
  // A thumb shows only when there is more to scroll than one page. Its length is track x page /
  // range, kept between kMinThumb and the track. Its top maps the position from 0..range - page
  // onto 0..track - thumb. With a 68-pixel track, range 20 and page 5, the thumb is 17 long; at
  // position 6 its top is 6 x 51 / 15 = 20 pixels down.
  if (range > m_nPageSize && Height(m_rcTrack) > 0) {
    const int track = Height(m_rcTrack);
    const int thumb = int(std::min<int64_t>(track, std::max<int64_t>(int64_t(track) * m_nPageSize / range, kMinThumb)));
    const int64_t maxPosition = range - m_nPageSize;
    m_rcThumb.left = m_rcBoundingBox.left;
    m_rcThumb.right = m_rcBoundingBox.right;
    m_rcThumb.top = m_rcTrack.top + LONG((int64_t(m_nPosition) - m_nStart) * (track - thumb) / maxPosition);
    m_rcThumb.bottom = m_rcThumb.top + thumb;
    m_bShowThumb = true;
  } else {
    // With nothing to scroll, the thumb collapses to a zero-height rectangle at the top of the
    // track.
    m_rcThumb = RECT{m_rcBoundingBox.left, m_rcTrack.top, m_rcBoundingBox.right, m_rcTrack.top};
    m_bShowThumb = false;
  }
}

// Keeps the position within start..end - page. When everything fits on one page the position is
// the start. With start 0, end 20 and page 5, position 18 becomes 15.
void CDXUTScrollBar::Cap() {
  if (m_nPosition < m_nStart || m_nEnd - m_nStart <= m_nPageSize) m_nPosition = m_nStart;
  else if (m_nPosition + m_nPageSize > m_nEnd) m_nPosition = m_nEnd - m_nPageSize;
}

// An end below the start is raised to the start, which gives an empty range. Each setter here
// re-caps the position and moves the thumb.
void CDXUTScrollBar::SetTrackRange(int nStart, int nEnd) {
  m_nStart = nStart;
  m_nEnd = std::max(nStart, nEnd);
  Cap();
  UpdateThumbRect();
}

void CDXUTScrollBar::SetTrackPos(int nPosition) {
  m_nPosition = nPosition;
  Cap();
  UpdateThumbRect();
}

// A page holds at least one row.
void CDXUTScrollBar::SetPageSize(int nPageSize) {
  m_nPageSize = std::max(1, nPageSize);
  Cap();
  UpdateThumbRect();
}

void CDXUTScrollBar::Scroll(int nDelta) {
  m_nPosition += nDelta;
  Cap();
  UpdateThumbRect();
}

// Scrolls as little as needed to bring the index into view. An index above the page becomes the
// first row, and one below it becomes the last. With page 5 at position 0, index 7 moves the
// position to 3, showing rows 3 to 7. A negative index, such as no selection, counts as 0.
void CDXUTScrollBar::ShowItem(int nIndex) {
  if (nIndex < 0) nIndex = 0;
  if (nIndex >= m_nEnd) nIndex = m_nEnd - 1;
  if (m_nPosition > nIndex) m_nPosition = nIndex;
  else if (m_nPosition + m_nPageSize <= nIndex) m_nPosition = nIndex - m_nPageSize + 1;
  Cap();
  UpdateThumbRect();
}

bool CDXUTScrollBar::HandleKeyboard(UINT, WPARAM, LPARAM) { return false; }

bool CDXUTScrollBar::HandleMouse(UINT uMsg, POINT pt, WPARAM, LPARAM) {
  // The pointer is recorded for every message. Render's arrow repeat checks it to see whether the
  // pointer is still over the held arrow.
  m_LastMouse = pt;
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // An arrow press scrolls one row at once and stamps the time, which Render measures the
      // repeat delay from.
      if (InRect(m_rcUpButton, pt)) {
        SetCapture(DXUTGetHWND());
        Scroll(-1);
        m_Arrow = CLICKED_UP;
        m_dArrowTS = DXUTGetTime();
        return true;
      }
      if (InRect(m_rcDownButton, pt)) {
        SetCapture(DXUTGetHWND());
        Scroll(1);
        m_Arrow = CLICKED_DOWN;
        m_dArrowTS = DXUTGetTime();
        return true;
      }
      // The grab offset keeps the thumb under the same point of the pointer while it is dragged.
      if (m_bShowThumb && InRect(m_rcThumb, pt)) {
        SetCapture(DXUTGetHWND());
        m_bDrag = true;
        m_nThumbOffsetY = pt.y - m_rcThumb.top;
        return true;
      }
      // Paging moves page - 1 rows, so with a 5-row page the row at the edge stays in view.
      if (m_bShowThumb && InRect(m_rcTrack, pt)) {
        // A click on the track pages towards it.
        Scroll(pt.y < m_rcThumb.top ? -(m_nPageSize - 1) : m_nPageSize - 1);
        return true;
      }
      return false;
    case WM_LBUTTONUP: {
      // The capture is released only if a drag or a held arrow took it. The message counts as
      // handled only in that case.
      const bool was = m_bDrag || m_Arrow != CLEAR;
      m_bDrag = false;
      m_Arrow = CLEAR;
      if (was) ReleaseCapture();
      UpdateThumbRect();
      return was;
    }
    case WM_MOUSEMOVE:
      if (!m_bDrag) return false;
      {
        // The thumb's top follows the pointer less the grab offset, held within the track.
        const int thumb = Height(m_rcThumb);
        int top = pt.y - m_nThumbOffsetY;
        top = std::max(int(m_rcTrack.top), std::min(top, int(m_rcTrack.bottom) - thumb));
        const int64_t maxFirst = int64_t(m_nEnd) - m_nStart - m_nPageSize;
        const int maxThumb = Height(m_rcTrack) - thumb;
        // Maps the thumb top back to a position, rounded to the nearest row: this undoes
        // UpdateThumbRect. With maxThumb 51 and maxFirst 15, a top 20 pixels down gives (20 x 15 +
        // 25) / 51 = 6, which maps back to 20.
        if (maxFirst > 0 && maxThumb > 0)
          m_nPosition = m_nStart + int(((int64_t(top) - m_rcTrack.top) * maxFirst + maxThumb / 2) / maxThumb);
        Cap();
        UpdateThumbRect();
      }
      return true;
    default:
      return false;
  }
}

bool CDXUTScrollBar::MsgProc(UINT uMsg, WPARAM, LPARAM lParam) {
  // When the capture passes to another window, the drag ends.
  if (uMsg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) != DXUTGetHWND()) m_bDrag = false;
  return false;
}

void CDXUTScrollBar::Render(IDirect3DDevice9*, float fElapsedTime) {
  if (!m_bVisible) return;
  // A held arrow keeps scrolling, first after a pause and then steadily.
  if (m_Arrow != CLEAR) {
    // The first repeat comes kArrowDelay after the press, and the next ones every kArrowRepeat.
    // Repeats happen only while the last recorded pointer lies over that arrow, and moving off
    // pauses them without ending the hold.
    const double now = DXUTGetTime();
    const bool up = m_Arrow == CLICKED_UP || m_Arrow == HELD_UP;
    if (InRect(up ? m_rcUpButton : m_rcDownButton, m_LastMouse)) {
      const bool held = m_Arrow == HELD_UP || m_Arrow == HELD_DOWN;
      // Render drives the repeat, so there is at most one step per frame.
      if (now - m_dArrowTS > (held ? kArrowRepeat : kArrowDelay)) {
        Scroll(up ? -1 : 1);
        m_Arrow = up ? HELD_UP : HELD_DOWN;
        m_dArrowTS = now;
      }
    }
  }
  // Elements 0 to 3 are the track, the up arrow, the down arrow and the thumb. The first three
  // draw disabled when the bar is disabled or has nothing to scroll. The thumb is skipped when
  // hidden and otherwise always blends towards normal.
  const UINT state = !m_bEnabled || !m_bShowThumb ? UINT(DXUT_STATE_DISABLED) : UINT(DXUT_STATE_NORMAL);
  const RECT* rects[4] = {&m_rcTrack, &m_rcUpButton, &m_rcDownButton, &m_rcThumb};
  for (UINT i = 0; i < 4; ++i) {
    CDXUTElement* e = GetElement(i);
    if (!e) continue;
    if (i == 3 && !m_bShowThumb) continue;
    e->TextureColor.Blend(i == 3 ? UINT(DXUT_STATE_NORMAL) : state, fElapsedTime);
    m_pDialog->DrawSprite(e, rects[i]);
  }
}

// ---- List box -----------------------------------------------------------------------------------------
CDXUTListBox::CDXUTListBox(CDXUTDialog* pDialog) : CDXUTControl(pDialog), m_ScrollBar(pDialog) {
  m_Type = DXUT_CONTROL_LISTBOX;
}

CDXUTListBox::~CDXUTListBox() { RemoveAllItems(); }

// Has the dialog set up the embedded scroll bar and then lays out. The layout happens even if the
// set-up failed, whose result is returned.
HRESULT CDXUTListBox::OnInit() {
  const HRESULT hr = m_pDialog->InitControl(&m_ScrollBar);
  UpdateRects();
  return hr;
}

// The row height is element 0's font height, at least 1, or 16 without a dialog. It is also stored
// in m_nTextHeight.
int CDXUTListBox::ItemHeight() {
  const CDXUTElement* e = GetElement(0);
  m_nTextHeight = std::max(1, m_pDialog ? m_pDialog->GetFontHeight(e ? e->iFont : 0) : 16);
  return m_nTextHeight;
}

// The selection area is the box less the scroll bar's width, inset by the border on every side.
// The text area is inset further by the margin on the left and right. A 100-pixel-high box with
// border 6 gives an 88-pixel text area, or 5 rows at a 16-pixel font.
void CDXUTListBox::UpdateRects() {
  CDXUTControl::UpdateRects();
  m_rcSelection = m_rcBoundingBox;
  m_rcSelection.right -= m_nSBWidth;
  m_rcSelection = dxutgui::Inflate(m_rcSelection, -m_nBorder, -m_nBorder);
  m_rcText = dxutgui::Inflate(m_rcSelection, -m_nMargin, 0);
  m_ScrollBar.SetLocation(m_rcBoundingBox.right - m_nSBWidth, m_rcBoundingBox.top);
  m_ScrollBar.SetSize(m_nSBWidth, m_height);
  // Page size and scroll position need element 0's font, so they wait until the elements exist.
  if (!m_Elements.empty()) {
    m_ScrollBar.SetPageSize(Height(m_rcText) / ItemHeight());
    m_ScrollBar.ShowItem(m_nSelected);
  }
}

void CDXUTListBox::SetScrollBarWidth(int nWidth) {
  m_nSBWidth = nWidth;
  UpdateRects();
}

void CDXUTListBox::SetBorder(int nBorder, int nMargin) {
  m_nBorder = nBorder;
  m_nMargin = nMargin;
  UpdateRects();
}

HRESULT CDXUTListBox::AddItem(const WCHAR* wszText, void* pData) {
  return InsertItem(int(m_Items.size()), wszText, pData);
}

// The text is copied into a 256-character buffer, and the list owns the new item. The track range
// follows the item count.
HRESULT CDXUTListBox::InsertItem(int nIndex, const WCHAR* wszText, void* pData) {
  if (!wszText || nIndex < 0 || size_t(nIndex) > m_Items.size()) return E_INVALIDARG;
  auto* item = new DXUTListBoxItem{};
  CopyText(item->strText, 256, wszText);
  item->pData = pData;
  m_Items.insert(m_Items.begin() + nIndex, item);
  // The same item stays selected.
  if (m_nSelected >= nIndex) ++m_nSelected;
  // The anchor shifts only while something is selected, so with no selection an insert leaves it
  // alone. Inserting at 1 with item 2 selected moves the selection to 3, which is still the same
  // item.
  if (m_nSelStart >= nIndex && m_nSelected >= 0) ++m_nSelStart;
  m_ScrollBar.SetTrackRange(0, int(m_Items.size()));
  return S_OK;
}

// The selection after the removed item moves up one. If the selected item itself goes, the index
// now names the next item, or the last one, or -1 once the list is empty. The anchor follows and
// is at least 0.
void CDXUTListBox::RemoveItem(int nIndex) {
  if (nIndex < 0 || size_t(nIndex) >= m_Items.size()) return;
  delete m_Items[size_t(nIndex)];
  m_Items.erase(m_Items.begin() + nIndex);
  m_ScrollBar.SetTrackRange(0, int(m_Items.size()));
  if (m_nSelected > nIndex) --m_nSelected;
  if (m_nSelected >= int(m_Items.size())) m_nSelected = int(m_Items.size()) - 1;
  m_nSelStart = std::max(0, m_nSelected);
  // The selection event goes out even when the selection did not change.
  m_pDialog->SendEvent(EVENT_LISTBOX_SELECTION, true, this);
}

void CDXUTListBox::RemoveAllItems() {
  for (DXUTListBoxItem* item : m_Items) delete item;
  m_Items.clear();
  m_nSelected = -1;
  m_nSelStart = 0;
  // A range of one with a page of at least one row shows no thumb.
  m_ScrollBar.SetTrackRange(0, 1);
}

DXUTListBoxItem* CDXUTListBox::GetItem(int nIndex) {
  return nIndex >= 0 && size_t(nIndex) < m_Items.size() ? m_Items[size_t(nIndex)] : nullptr;
}

// With single selection, the selected index is returned whatever the argument. With multiple
// selection, pass -1 to get the first selected item, pass each result back to get the next, and -1
// ends the walk. Arguments below -1 give -1.
int CDXUTListBox::GetSelectedIndex(int nPreviousSelected) {
  if (nPreviousSelected < -1) return -1;
  if (!(m_dwStyle & MULTISELECTION)) return m_nSelected;
  for (size_t i = size_t(int64_t(nPreviousSelected) + 1); i < m_Items.size(); ++i)
    if (m_Items[i]->bSelected) return int(i);
  return -1;
}

// Clamps the index into the list. With multiple selection the new item is added to the selection
// and others keep theirs. The event is sent even when the index stayed the same, but an empty list
// sends nothing.
void CDXUTListBox::SelectItem(int nNewIndex) {
  if (m_Items.empty()) return;
  const int old = m_nSelected;
  m_nSelected = std::clamp(nNewIndex, 0, int(m_Items.size()) - 1);
  if (old != m_nSelected) {
    if (m_dwStyle & MULTISELECTION) m_Items[size_t(m_nSelected)]->bSelected = true;
    m_nSelStart = m_nSelected;
    m_ScrollBar.ShowItem(m_nSelected);
  }
  m_pDialog->SendEvent(EVENT_LISTBOX_SELECTION, true, this);
}

namespace {
// Multiple selection: exactly the items from a to b (either order) are selected.
void SelectRange(std::vector<DXUTListBoxItem*>& items, int a, int b) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  // Every other item is deselected: a = 5 and b = 2 leaves exactly items 2 to 5 selected.
  for (size_t i = 0; i < items.size(); ++i) items[i]->bSelected = int(i) >= lo && int(i) <= hi;
}
}  // namespace

// Only key down counts. The navigation keys are consumed even on an empty list, or when the
// selection cannot move further; such keys send no event.
bool CDXUTListBox::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || uMsg != WM_KEYDOWN) return false;
  switch (wParam) {
    case VK_UP:
    case VK_DOWN:
    case VK_NEXT:
    case VK_PRIOR:
    case VK_HOME:
    case VK_END: {
      if (m_Items.empty()) return true;
      const int old = m_nSelected;
      // A page step is one row less than the page, and at least 1. With 10 items and a 5-row page,
      // Page Down from item 8 asks for 12 and is clamped to 9.
      const int page = std::max(1, m_ScrollBar.GetPageSize() - 1);
      int sel = m_nSelected;
      switch (wParam) {
        case VK_UP: --sel; break;
        case VK_DOWN: ++sel; break;
        case VK_NEXT: sel += page; break;
        case VK_PRIOR: sel -= page; break;
        case VK_HOME: sel = 0; break;
        default: sel = int(m_Items.size()) - 1; break;
      }
      m_nSelected = std::clamp(sel, 0, int(m_Items.size()) - 1);
      if (old == m_nSelected) return true;
      if (m_dwStyle & MULTISELECTION) {
        // Shift extends from the anchor. Without it, the single new item is selected and becomes
        // the new anchor.
        if (dxutgui::ShiftDown()) {
          SelectRange(m_Items, m_nSelStart, m_nSelected);
        } else {
          SelectRange(m_Items, m_nSelected, m_nSelected);
          m_nSelStart = m_nSelected;
        }
      } else {
        m_nSelStart = m_nSelected;
      }
      m_ScrollBar.ShowItem(m_nSelected);
      m_pDialog->SendEvent(EVENT_LISTBOX_SELECTION, true, this);
      return true;
    }
    default:
      return false;
  }
}

bool CDXUTListBox::HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) {
  if (!m_bEnabled || !m_bVisible) return false;
  // The scroll bar sees the message first, so its arrows and thumb work inside the list.
  if (m_ScrollBar.HandleMouse(uMsg, pt, wParam, lParam)) return true;
  const int h = ItemHeight();
  const int first = m_ScrollBar.GetTrackPos();
  const int page = std::max(1, Height(m_rcText) / h);
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!ContainsPoint(pt)) return false;
      if (!m_bHasFocus) m_pDialog->RequestFocus(this);
      if (m_Items.empty() || !InRect(m_rcSelection, pt) || pt.y < m_rcText.top) return true;
      // Rows count from the first visible item. With text top 10, row height 16, pointer at y 45
      // and first item 3, the click lands on item 3 + 35 / 16 = 5. Clicks below the last item or
      // past the page are consumed without selecting.
      const int clicked = first + (pt.y - m_rcText.top) / h;
      if (clicked >= int(m_Items.size()) || clicked >= first + page) return true;
      SetCapture(DXUTGetHWND());
      m_bDrag = true;
      // A double click reports the item double click and leaves the selection as the first click
      // set it.
      if (uMsg == WM_LBUTTONDBLCLK) {
        m_pDialog->SendEvent(EVENT_LISTBOX_ITEM_DBLCLK, true, this);
        return true;
      }
      m_nSelected = clicked;
      // Without Shift, the clicked item becomes the anchor. With multiple selection, Ctrl toggles
      // the clicked item alone, and otherwise the range from the anchor (or just the item) is
      // selected.
      const bool shift = dxutgui::ShiftDown();
      if (!shift) m_nSelStart = m_nSelected;
      if (m_dwStyle & MULTISELECTION) {
        if (dxutgui::ControlDown()) {
          m_Items[size_t(clicked)]->bSelected = !m_Items[size_t(clicked)]->bSelected;
        } else {
          SelectRange(m_Items, shift ? m_nSelStart : m_nSelected, m_nSelected);
        }
      }
      m_pDialog->SendEvent(EVENT_LISTBOX_SELECTION, true, this);
      return true;
    }
    case WM_LBUTTONUP: {
      const bool was = m_bDrag;
      m_bDrag = false;
      if (was) ReleaseCapture();
      return was;
    }
    case WM_MOUSEMOVE: {
      if (!m_bDrag) return false;
      if (m_Items.empty()) return true;
      int index;
      // Dragging above the rows scrolls up one row per mouse message and selects the first visible
      // item. Dragging below the page scrolls down and selects the last visible one. Inside, the
      // row under the pointer is taken, capped at the last item.
      if (pt.y < m_rcText.top) {
        m_ScrollBar.Scroll(-1);
        index = m_ScrollBar.GetTrackPos();
      } else if (pt.y >= m_rcText.top + page * h) {
        m_ScrollBar.Scroll(1);
        index = std::min(int(m_Items.size()), m_ScrollBar.GetTrackPos() + page) - 1;
      } else {
        index = std::min(int(m_Items.size()) - 1, first + (pt.y - m_rcText.top) / h);
      }
      if (index != m_nSelected) {
        m_nSelected = index;
        if (m_dwStyle & MULTISELECTION) SelectRange(m_Items, m_nSelStart, m_nSelected);
        m_pDialog->SendEvent(EVENT_LISTBOX_SELECTION, true, this);
      }
      return true;
    }
    case WM_MOUSEWHEEL:
      // Each whole notch is three rows, and a positive delta scrolls up. A delta of 120 scrolls by
      // -3, and a partial notch of 60 moves nothing.
      m_ScrollBar.Scroll(-GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * kWheelLines);
      return true;
    default:
      return false;
  }
}

bool CDXUTListBox::MsgProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Losing the capture to another window ends the drag. The message then goes on to the scroll
  // bar, whose answer is returned.
  if (uMsg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) != DXUTGetHWND()) m_bDrag = false;
  return m_ScrollBar.MsgProc(uMsg, wParam, lParam);
}

void CDXUTListBox::Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) {
  if (!m_bVisible) return;
  CDXUTElement* main = GetElement(0);
  CDXUTElement* sel = GetElement(1);
  // Element 0 draws the box and plain rows, and element 1 the selected rows; without both, nothing
  // is drawn.
  if (!main || !sel) return;
  const UINT state = m_bEnabled ? DXUT_STATE_NORMAL : DXUT_STATE_DISABLED;
  main->TextureColor.Blend(state, fElapsedTime);
  main->FontColor.Blend(state, fElapsedTime);
  sel->TextureColor.Blend(state, fElapsedTime);
  sel->FontColor.Blend(state, fElapsedTime);
  m_pDialog->DrawSprite(main, &m_rcBoundingBox);
  const int h = ItemHeight();
  // The page size is refreshed from the font every frame, so a font change takes effect without a
  // layout.
  m_ScrollBar.SetPageSize(Height(m_rcText) / h);
  RECT row{m_rcText.left, m_rcText.top, m_rcText.right, m_rcText.top + h};
  // Items outside the view keep an empty active rectangle. Only whole rows are drawn: the loop
  // stops before a row would pass the text area's bottom.
  for (DXUTListBoxItem* item : m_Items) item->rcActive = RECT{0, 0, 0, 0};
  for (size_t i = size_t(std::max(0, m_ScrollBar.GetTrackPos())); i < m_Items.size(); ++i) {
    if (row.bottom > m_rcText.bottom) break;
    DXUTListBoxItem* item = m_Items[i];
    item->rcActive = row;
    const bool selected = (m_dwStyle & MULTISELECTION) ? item->bSelected : int(i) == m_nSelected;
    if (selected) {
      // The selection band spans the selection area, which is wider than the text by the margin.
      const RECT band{m_rcSelection.left, row.top, m_rcSelection.right, row.bottom};
      m_pDialog->DrawSprite(sel, &band);
      m_pDialog->DrawText(item->strText, sel, &row);
    } else {
      m_pDialog->DrawText(item->strText, main, &row);
    }
    row = Offset(row, 0, h);
  }
  // The scroll bar is drawn last, over the list.
  m_ScrollBar.Render(pd3dDevice, fElapsedTime);
}

// ---- Combo box ----------------------------------------------------------------------------------------
CDXUTComboBox::CDXUTComboBox(CDXUTDialog* pDialog) : CDXUTButton(pDialog), m_ScrollBar(pDialog) {
  m_Type = DXUT_CONTROL_COMBOBOX;
}

CDXUTComboBox::~CDXUTComboBox() { RemoveAllItems(); }

HRESULT CDXUTComboBox::OnInit() {
  const HRESULT hr = m_pDialog->InitControl(&m_ScrollBar);
  UpdateRects();
  return hr;
}

// Sets the normal font colour of both the box (element 0) and the list (element 2).
void CDXUTComboBox::SetTextColor(D3DCOLOR Color) {
  if (CDXUTElement* e = GetElement(0)) e->FontColor.States[DXUT_STATE_NORMAL] = Color;
  if (CDXUTElement* e = GetElement(2)) e->FontColor.States[DXUT_STATE_NORMAL] = Color;
}

void CDXUTComboBox::UpdateRects() {
  CDXUTButton::UpdateRects();
  m_rcButton = m_rcBoundingBox;
  // The button is a square at the right end and the text fills the rest.
  m_rcButton.left = m_rcButton.right - Height(m_rcButton);
  m_rcText = m_rcBoundingBox;
  m_rcText.right = m_rcButton.left;
  // The list opens under the box.
  m_rcDropdown = RECT{m_rcText.left, m_rcBoundingBox.bottom, m_rcBoundingBox.right - m_nSBWidth,
                      m_rcBoundingBox.bottom + m_nDropHeight};
  // With a 200 x 24 box at the origin, scroll bar width 16 and list height 100, the list covers
  // 0..184 by 24..124 and its scroll bar starts at x 184. The text inset of 4 and 2 leaves 96
  // pixels, or 6 rows of a 16-pixel font.
  m_rcDropdownText = dxutgui::Inflate(m_rcDropdown, -4, -2);
  m_ScrollBar.SetLocation(m_rcDropdown.right, m_rcDropdown.top);
  m_ScrollBar.SetSize(m_nSBWidth, m_nDropHeight);
  if (GetElement(2)) {
    m_ScrollBar.SetPageSize(Height(m_rcDropdownText) /
                            std::max(1, m_pDialog->GetFontHeight(GetElement(2)->iFont)));
    m_ScrollBar.ShowItem(m_iSelected);
  }
}

void CDXUTComboBox::SetScrollBarWidth(int nWidth) {
  m_nSBWidth = nWidth;
  UpdateRects();
}

HRESULT CDXUTComboBox::AddItem(const WCHAR* strText, void* pData) {
  if (!strText) return E_INVALIDARG;
  auto* item = new DXUTComboBoxItem{};
  CopyText(item->strText, 256, strText);
  item->pData = pData;
  m_Items.push_back(item);
  m_ScrollBar.SetTrackRange(0, int(m_Items.size()));
  // The first item becomes the selection (a change made by code).
  if (m_Items.size() == 1) {
    // Later additions leave the selection where it is.
    m_iSelected = m_iFocused = 0;
    m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, false, this);
  }
  return S_OK;
}

// Clears the selection without sending an event.
void CDXUTComboBox::RemoveAllItems() {
  for (DXUTComboBoxItem* item : m_Items) delete item;
  m_Items.clear();
  m_ScrollBar.SetTrackRange(0, 1);
  m_iSelected = m_iFocused = -1;
}

// Unlike the list box, sends no event. A selection after the removed item moves up, and removing
// the selected item leaves the next one (or the last, or -1 when empty). The highlight follows the
// selection.
void CDXUTComboBox::RemoveItem(UINT index) {
  if (index >= m_Items.size()) return;
  delete m_Items[index];
  m_Items.erase(m_Items.begin() + index);
  m_ScrollBar.SetTrackRange(0, int(m_Items.size()));
  if (m_iSelected > int(index)) --m_iSelected;
  if (m_iSelected >= int(m_Items.size())) m_iSelected = int(m_Items.size()) - 1;
  m_iFocused = m_iSelected;
}

// Returns the first exact match at or after iStart, or -1. A start past the end finds nothing.
int CDXUTComboBox::FindItem(const WCHAR* strText, UINT iStart) {
  if (!strText) return -1;
  for (size_t i = iStart; i < m_Items.size(); ++i)
    if (SameText(m_Items[i]->strText, strText)) return int(i);
  return -1;
}

bool CDXUTComboBox::ContainsItem(const WCHAR* strText, UINT iStart) { return FindItem(strText, iStart) >= 0; }

// With duplicate texts, the first match's data is returned.
void* CDXUTComboBox::GetItemData(const WCHAR* strText) {
  const int i = FindItem(strText);
  return i >= 0 ? m_Items[size_t(i)]->pData : nullptr;
}

void* CDXUTComboBox::GetItemData(int nIndex) {
  return nIndex >= 0 && size_t(nIndex) < m_Items.size() ? m_Items[size_t(nIndex)]->pData : nullptr;
}

void* CDXUTComboBox::GetSelectedData() {
  DXUTComboBoxItem* item = GetSelectedItem();
  return item ? item->pData : nullptr;
}

DXUTComboBoxItem* CDXUTComboBox::GetSelectedItem() {
  return m_iSelected >= 0 && size_t(m_iSelected) < m_Items.size() ? m_Items[size_t(m_iSelected)] : nullptr;
}

// Reports a change made by code, even when the index was already selected.
HRESULT CDXUTComboBox::SetSelectedByIndex(UINT index) {
  if (index >= m_Items.size()) return E_INVALIDARG;
  m_iSelected = m_iFocused = int(index);
  m_ScrollBar.ShowItem(m_iSelected);
  m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, false, this);
  return S_OK;
}

HRESULT CDXUTComboBox::SetSelectedByText(const WCHAR* strText) {
  const int i = FindItem(strText);
  return i >= 0 ? SetSelectedByIndex(UINT(i)) : E_FAIL;
}

// Selects the first item whose data pointer is equal, so a null pointer matches an item stored
// with null data.
HRESULT CDXUTComboBox::SetSelectedByData(void* pData) {
  for (size_t i = 0; i < m_Items.size(); ++i)
    if (m_Items[i]->pData == pData) return SetSelectedByIndex(UINT(i));
  return E_FAIL;
}

void CDXUTComboBox::OnFocusOut() {
  CDXUTButton::OnFocusOut();
  // Leaving focus closes the list without changing the selection.
  m_bOpened = false;
}

void CDXUTComboBox::OnHotkey() {
  // Does nothing while the list is open or when nothing is selected, and a selection implies at
  // least one item. Otherwise moves to the next item with wrap-around: with 3 items, 2 goes to 0.
  if (m_bOpened || m_iSelected < 0) return;
  if (m_pDialog->IsKeyboardInputEnabled()) m_pDialog->RequestFocus(this);
  m_iSelected = (m_iSelected + 1) % int(m_Items.size());
  m_iFocused = m_iSelected;
  m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, true, this);
}

bool CDXUTComboBox::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || uMsg != WM_KEYDOWN) return false;
  const int count = int(m_Items.size());
  switch (wParam) {
    // While the list is open, Return commits the highlighted item; it sends an event only if that
    // item differs from the selection.
    case VK_RETURN:
      if (!m_bOpened) return false;
      m_bOpened = false;
      if (!m_pDialog->m_bKeyboardInput) CDXUTDialog::ClearFocus();
      if (m_iSelected != m_iFocused) {
        m_iSelected = m_iFocused;
        m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, true, this);
      }
      return true;
    case VK_ESCAPE:
      // Escape closes the list and drops the highlight back to the selection.
      if (!m_bOpened) return false;
      m_bOpened = false;
      m_iFocused = m_iSelected;
      return true;
    case VK_F4:
      // F4 toggles the list. Closing it this way drops the highlight without committing.
      m_bOpened = !m_bOpened;
      if (!m_bOpened) {
        m_iFocused = m_iSelected;
        if (!m_pDialog->m_bKeyboardInput) CDXUTDialog::ClearFocus();
      }
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      const int step = (wParam == VK_LEFT || wParam == VK_UP) ? -1 : 1;
      const int next = m_iFocused + step;
      // Moving past either end is consumed without a change, which also covers an empty list.
      if (next < 0 || next >= count) return true;
      m_iFocused = next;
      m_ScrollBar.ShowItem(m_iFocused);
      // Open, the move only highlights; closed, it selects.
      if (!m_bOpened) {
        m_iSelected = m_iFocused;
        m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, true, this);
      }
      return true;
    }
    default:
      return false;
  }
}

bool CDXUTComboBox::HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) {
  if (!m_bEnabled || !m_bVisible) return false;
  // The list's scroll bar takes part only while the list is open.
  if (m_bOpened && m_ScrollBar.HandleMouse(uMsg, pt, wParam, lParam)) return true;
  const int h = std::max(1, m_pDialog->GetFontHeight(GetElement(2) ? GetElement(2)->iFont : 0));
  const int first = m_ScrollBar.GetTrackPos();
  // The item of the open list under the point, -1 for none.
  const auto itemAt = [&](POINT p) {
    if (!m_bOpened || !InRect(m_rcDropdown, p) || p.y < m_rcDropdownText.top) return -1;
    const int row = (p.y - m_rcDropdownText.top) / h;
    const int i = first + row;
    // A row cut off by the bottom of the list counts as no item. With top 26, row height 16 and
    // pointer at y 60, the row is 2 and the item is first + 2.
    if (m_rcDropdownText.top + (row + 1) * h > m_rcDropdownText.bottom) return -1;
    return i < int(m_Items.size()) ? i : -1;
  };
  switch (uMsg) {
    case WM_MOUSEMOVE: {
      // Hovering only moves the highlight. A pointer off the list leaves the message to others.
      const int i = itemAt(pt);
      if (i < 0) return false;
      m_iFocused = i;
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (ContainsPoint(pt)) {
        m_bPressed = true;
        SetCapture(DXUTGetHWND());
        if (!m_bHasFocus) m_pDialog->RequestFocus(this);
        // The list toggles only if the control has focus after the request. Opening starts the
        // highlight at the current selection.
        if (m_bHasFocus) {
          m_bOpened = !m_bOpened;
          m_iFocused = m_iSelected;
          if (!m_bOpened && !m_pDialog->m_bKeyboardInput) CDXUTDialog::ClearFocus();
        }
        return true;
      }
      if (m_bOpened && InRect(m_rcDropdown, pt)) {
        const int i = itemAt(pt);
        // A click in the list but on no whole row is consumed and changes nothing.
        if (i < 0) return true;
        m_bOpened = false;
        m_iFocused = i;
        if (!m_pDialog->m_bKeyboardInput) CDXUTDialog::ClearFocus();
        if (i != m_iSelected) {
          m_iSelected = i;
          m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, true, this);
        }
        return true;
      }
      // A click elsewhere closes the list and passes on.
      if (m_bOpened) {
        m_bOpened = false;
        m_iFocused = m_iSelected;
      }
      m_bPressed = false;
      // The click goes on to other controls, so focus is given up here unless the dialog takes
      // keyboard input.
      if (!m_pDialog->m_bKeyboardInput && m_bHasFocus) CDXUTDialog::ClearFocus();
      return false;
    }
    case WM_LBUTTONUP:
      // The capture is released only when the button comes up over the box.
      if (m_bPressed && ContainsPoint(pt)) {
        m_bPressed = false;
        ReleaseCapture();
        return true;
      }
      m_bPressed = false;
      return false;
    case WM_MOUSEWHEEL: {
      // While open, the wheel scrolls the list three rows per notch. While closed, it changes the
      // selection by one item per notch, towards earlier items when the wheel turns up. From item
      // 4, a delta of 240 selects item 2.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      if (m_bOpened) {
        m_ScrollBar.Scroll(-notches * kWheelLines);
        return true;
      }
      if (notches == 0 || m_Items.empty()) return true;
      const int next = std::clamp(m_iFocused - notches, 0, int(m_Items.size()) - 1);
      if (next != m_iSelected) {
        m_iFocused = m_iSelected = next;
        m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, true, this);
      }
      return true;
    }
    default:
      return false;
  }
}

void CDXUTComboBox::Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) {
  if (!m_bVisible) return;
  CDXUTElement* main = GetElement(0);
  CDXUTElement* button = GetElement(1);
  CDXUTElement* drop = GetElement(2);
  CDXUTElement* sel = GetElement(3);
  // Elements 0 to 3 are the box, the button, the list and the highlight; without all four, nothing
  // is drawn.
  if (!main || !button || !drop || !sel) return;

  if (m_bOpened) {
    drop->TextureColor.Blend(DXUT_STATE_NORMAL, fElapsedTime, 0.0f);
    drop->FontColor.Blend(DXUT_STATE_NORMAL, fElapsedTime, 0.0f);
    sel->TextureColor.Blend(DXUT_STATE_NORMAL, fElapsedTime, 0.0f);
    sel->FontColor.Blend(DXUT_STATE_NORMAL, fElapsedTime, 0.0f);
    m_pDialog->DrawSprite(drop, &m_rcDropdown);
    const int h = std::max(1, m_pDialog->GetFontHeight(drop->iFont));
    m_ScrollBar.SetPageSize(Height(m_rcDropdownText) / h);
    for (DXUTComboBoxItem* item : m_Items) item->bVisible = false;
    RECT row{m_rcDropdownText.left, m_rcDropdownText.top, m_rcDropdownText.right, m_rcDropdownText.top + h};
    for (size_t i = size_t(std::max(0, m_ScrollBar.GetTrackPos())); i < m_Items.size(); ++i) {
      if (row.bottom > m_rcDropdownText.bottom) break;
      DXUTComboBoxItem* item = m_Items[i];
      item->rcActive = row;
      item->bVisible = true;
      // The band marks the highlighted item, which while open can differ from the selection.
      if (int(i) == m_iFocused) {
        const RECT band{m_rcDropdown.left, row.top, m_rcDropdown.right, row.bottom};
        m_pDialog->DrawSprite(sel, &band);
        m_pDialog->DrawText(item->strText, sel, &row);
      } else {
        m_pDialog->DrawText(item->strText, drop, &row);
      }
      row = Offset(row, 0, h);
    }
    m_ScrollBar.Render(pd3dDevice, fElapsedTime);
  }

  int dx = 0, dy = 0;
  const UINT state = FaceState(&dx, &dy);
  const float rate = state == DXUT_STATE_PRESSED ? 0.0f : 0.8f;
  button->TextureColor.Blend(state, fElapsedTime, rate);
  const RECT buttonRect = Offset(m_rcButton, dx, dy);
  m_pDialog->DrawSprite(button, &buttonRect);
  // The box draws as pressed while the list is open.
  const UINT mainState = m_bOpened ? UINT(DXUT_STATE_PRESSED) : state;
  main->TextureColor.Blend(mainState, fElapsedTime, rate);
  main->FontColor.Blend(mainState, fElapsedTime, rate);
  m_pDialog->DrawSprite(main, &m_rcText);
  if (const DXUTComboBoxItem* item = GetSelectedItem()) {
    // The selected text is inset 4 pixels on the left and 2 on the right.
    const RECT text{m_rcText.left + 4, m_rcText.top, m_rcText.right - 2, m_rcText.bottom};
    m_pDialog->DrawText(item->strText, main, &text);
  }
}

// ---- Slider -------------------------------------------------------------------------------------------
CDXUTSlider::CDXUTSlider(CDXUTDialog* pDialog) : CDXUTControl(pDialog) { m_Type = DXUT_CONTROL_SLIDER; }

// The thumb is centred on the value, so at the ends it sticks out half its width beyond the box;
// points there still count.
BOOL CDXUTSlider::ContainsPoint(POINT pt) {
  return InRect(m_rcBoundingBox, pt) || InRect(m_rcButton, pt) ? TRUE : FALSE;
}

void CDXUTSlider::UpdateRects() {
  CDXUTControl::UpdateRects();
  m_rcButton = m_rcBoundingBox;
  m_rcButton.right = m_rcButton.left + Height(m_rcButton);
  // The thumb is a square as tall as the box, centred on the value's x. In a 100-wide box with
  // height 20 and range 0..10, the value 3 gives x = 30 and a thumb from 20 to 40.
  m_rcButton = Offset(m_rcButton, -Width(m_rcButton) / 2, 0);
  // An empty range puts the thumb at the start.
  const long long range = (long long)m_nMax - m_nMin;
  const long long x = range > 0 ? ((long long)m_nValue - m_nMin) * Width(m_rcBoundingBox) / range : 0;
  // A new range may leave the value outside it until it is clamped: the thumb stays on the track.
  m_nButtonX = int(std::max(0LL, std::min(x, (long long)std::max(0, Width(m_rcBoundingBox)))));
  m_rcButton = Offset(m_rcButton, m_nButtonX, 0);
}

int CDXUTSlider::ValueFromPos(int x) {
  const int width = Width(m_rcBoundingBox);
  if (width <= 0) return m_nMin;
  const double perPixel = (double(m_nMax) - double(m_nMin)) / double(width);
  const double v = std::floor(double(m_nMin) + perPixel * double(x - m_rcBoundingBox.left) + 0.5);
  return v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : int(v);
}

// The layout comes first, then the value is clamped to the new range, with a change reported as
// made by code.
void CDXUTSlider::SetRange(int nMin, int nMax) {
  m_nMin = nMin;
  m_nMax = nMax;
  UpdateRects();
  SetValueInternal(m_nValue, false);
}

void CDXUTSlider::SetValueInternal(int nValue, bool bFromInput) {
  // When min exceeds max, the second clamp wins and the value ends at max.
  if (nValue < m_nMin) nValue = m_nMin;
  if (nValue > m_nMax) nValue = m_nMax;
  // An unchanged value neither moves the thumb nor sends an event.
  if (nValue == m_nValue) return;
  m_nValue = nValue;
  UpdateRects();
  m_pDialog->SendEvent(EVENT_SLIDER_VALUE_CHANGED, bFromInput, this);
}

bool CDXUTSlider::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || uMsg != WM_KEYDOWN) return false;
  // A page is a tenth of the range, at least 1: range 0..50 gives 5. Page Down lowers the value
  // and Page Up raises it. The int limits guard each step against overflow.
  const int page = std::max(1, int(((long long)m_nMax - m_nMin) / 10));
  switch (wParam) {
    case VK_HOME: SetValueInternal(m_nMin, true); return true;
    case VK_END: SetValueInternal(m_nMax, true); return true;
    case VK_LEFT:
    case VK_DOWN: SetValueInternal(m_nValue > INT32_MIN ? m_nValue - 1 : m_nValue, true); return true;
    case VK_RIGHT:
    case VK_UP: SetValueInternal(m_nValue < INT32_MAX ? m_nValue + 1 : m_nValue, true); return true;
    case VK_NEXT: SetValueInternal(int(std::max<long long>(INT32_MIN, (long long)m_nValue - page)), true); return true;
    case VK_PRIOR: SetValueInternal(int(std::min<long long>(INT32_MAX, (long long)m_nValue + page)), true); return true;
    default: return false;
  }
}

bool CDXUTSlider::HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible) return false;
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (InRect(m_rcButton, pt)) {
        m_bPressed = true;
        SetCapture(DXUTGetHWND());
        // Pressing the thumb stores the gap between its centre and the pointer, so moves set the
        // value from pointer + gap and the value does not jump.
        m_nDragX = pt.x;
        m_nDragOffset = (m_rcBoundingBox.left + m_nButtonX) - m_nDragX;
        if (!m_bHasFocus) m_pDialog->RequestFocus(this);
        return true;
      }
      if (InRect(m_rcBoundingBox, pt)) {
        m_bPressed = true;
        SetCapture(DXUTGetHWND());
        m_nDragX = pt.x;
        // A press on the track steps one towards the pointer and then drags with no gap, so the
        // first move puts the value under the pointer.
        m_nDragOffset = 0;
        if (!m_bHasFocus) m_pDialog->RequestFocus(this);
        // One step towards the click.
        if (pt.x > m_rcBoundingBox.left + m_nButtonX) SetValueInternal(m_nValue < m_nMax ? m_nValue + 1 : m_nValue, true);
        else if (pt.x < m_rcBoundingBox.left + m_nButtonX) SetValueInternal(m_nValue > m_nMin ? m_nValue - 1 : m_nValue, true);
        return true;
      }
      return false;
    case WM_LBUTTONUP:
      if (!m_bPressed) return false;
      m_bPressed = false;
      ReleaseCapture();
      return true;
    case WM_MOUSEMOVE:
      if (!m_bPressed) return false;
      // Moves set the value only while the button is held.
      SetValueInternal(ValueFromPos(pt.x + m_nDragOffset), true);
      return true;
    case WM_MOUSEWHEEL: {
      // Each notch moves the value by one, downwards when the wheel turns up: a delta of 240
      // lowers it by 2.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      SetValueInternal(int(std::clamp<long long>((long long)m_nValue - notches, INT32_MIN, INT32_MAX)), true);
      return true;
    }
    default:
      return false;
  }
}

void CDXUTSlider::Render(IDirect3DDevice9*, float fElapsedTime) {
  if (!m_bVisible) return;
  // Disabled takes priority over pressed, pressed over hover, and hover over focus. The same state
  // colours the track and the thumb.
  UINT state = DXUT_STATE_NORMAL;
  if (!m_bEnabled) state = DXUT_STATE_DISABLED;
  else if (m_bPressed) state = DXUT_STATE_PRESSED;
  else if (m_bMouseOver) state = DXUT_STATE_MOUSEOVER;
  else if (m_bHasFocus) state = DXUT_STATE_FOCUS;
  if (CDXUTElement* track = GetElement(0)) {
    track->TextureColor.Blend(state, fElapsedTime);
    // A skin piece spans the box; as flat colour the track is a bar through the middle.
    RECT bar = m_rcBoundingBox;
    // Without a texture, the track shrinks by a third of the height at the top and the bottom: a
    // 21-pixel box leaves a 7-pixel bar.
    if (!m_pDialog->HasTexture(track->iTexture)) bar = dxutgui::Inflate(bar, 0, -Height(bar) / 3);
    m_pDialog->DrawSprite(track, &bar);
  }
  if (CDXUTElement* thumb = GetElement(1)) {
    thumb->TextureColor.Blend(state, fElapsedTime);
    m_pDialog->DrawSprite(thumb, &m_rcButton);
  }
}
