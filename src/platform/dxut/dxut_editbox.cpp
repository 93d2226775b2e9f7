// The edit box and the IME edit box.
//
// Text is measured on the font's fixed cell (every character one advance wide, the second half of
// a surrogate pair none), the same grid the font draws on, so caret, selection and clipping match
// the drawn glyphs. Only whole characters are drawn: one that would stick out of the text area is
// left off.
#include <algorithm>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_gui_internal.h"

using dxutgui::Height;
using dxutgui::InRect;
using dxutgui::Width;

namespace {

// Copy and paste in every edit box read and write this one string, which DXUTSetClipboardText and
// DXUTGetClipboardText also reach.
std::u16string g_clipboard;

// How long the caret stays on or off before Render flips it; ResetCaretBlink restarts the count
// with the caret shown.
constexpr double kBlinkSeconds = 0.5;

// UTF-16 surrogate ranges: a high unit starts a pair and a low unit ends it. Caret moves, deletes
// and drawing step over a whole pair so that it acts as one character.
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
// Only space and tab separate words, so punctuation counts as part of a word for Ctrl+arrow moves.
bool IsWordChar(char16_t c) { return c != u' ' && c != u'\t'; }

}  // namespace

void DXUTSetClipboardText(const std::u16string& text) { g_clipboard = text; }
std::u16string DXUTGetClipboardText() { return g_clipboard; }

CDXUTEditBox::CDXUTEditBox(CDXUTDialog* pDialog) : CDXUTControl(pDialog) { m_Type = DXUT_CONTROL_EDITBOX; }

CDXUTEditBox::~CDXUTEditBox() = default;

// Splits the bounding box into nine sprite rectangles. Index 0 is the area inside the border, and
// 1 to 8 are the pieces around it in row order: top-left, top, top-right, left, right,
// bottom-left, bottom, bottom-right. Render draws element i into m_rcRender[i].
void CDXUTEditBox::UpdateRects() {
  CDXUTControl::UpdateRects();
  const RECT& b = m_rcBoundingBox;
  m_rcText = dxutgui::Inflate(b, -m_nBorder, -m_nBorder);
  const RECT& t = m_rcText;
  m_rcRender[0] = t;
  m_rcRender[1] = RECT{b.left, b.top, t.left, t.top};
  m_rcRender[2] = RECT{t.left, b.top, t.right, t.top};
  m_rcRender[3] = RECT{t.right, b.top, b.right, t.top};
  m_rcRender[4] = RECT{b.left, t.top, t.left, t.bottom};
  m_rcRender[5] = RECT{t.right, t.top, b.right, t.bottom};
  m_rcRender[6] = RECT{b.left, t.bottom, t.left, b.bottom};
  m_rcRender[7] = RECT{t.left, t.bottom, t.right, b.bottom};
  m_rcRender[8] = RECT{t.right, t.bottom, b.right, b.bottom};
  // The spacing inset comes after the nine rects are built, so it narrows only the area for text,
  // selection and caret, not the centre sprite.
  m_rcText = dxutgui::Inflate(m_rcText, -m_nSpacing, -m_nSpacing);
}

// Each unit but a low surrogate takes the advance of element 0's font, and a low surrogate takes
// none, so a pair fills one cell. Without a dialog the width is 7.
int CDXUTEditBox::CharWidth(WCHAR c) {
  if (IsLowSurrogate(c)) return 0;
  const CDXUTElement* e = GetElement(0);
  return m_pDialog ? m_pDialog->GetFontAdvance(e ? e->iFont : 0) : 7;
}

// The x offset is counted from the start of the buffer, not from the first visible character; with
// bTrail it is the right edge of the character at nCP. Example: advance 8, buffer "abc":
// CPtoX(1,false)=8 and CPtoX(1,true)=16. nCP is clamped to 0..size, and a trail at the end equals
// the lead.
int CDXUTEditBox::CPtoX(int nCP, bool bTrail) {
  nCP = std::clamp(nCP, 0, int(m_Buffer.size()));
  int x = 0;
  for (int i = 0; i < nCP; ++i) x += CharWidth(m_Buffer[size_t(i)]);
  if (bTrail && nCP < int(m_Buffer.size())) x += CharWidth(m_Buffer[size_t(nCP)]);
  return x;
}

// Does the reverse of CPtoX: it returns the character whose cell holds nX and sets *pbTrail when
// nX lies in the right half of that cell. Zero-width low surrogates never match, so a pair
// resolves to its high unit. Example: advance 8, nX 13 gives index 1 (cell 8..16), with trail true
// because 13 >= 12. Negative x gives 0; x past the text gives the buffer size.
int CDXUTEditBox::XtoCP(int nX, bool* pbTrail) {
  if (pbTrail) *pbTrail = false;
  if (nX < 0) return 0;
  int x = 0;
  for (int i = 0; i < int(m_Buffer.size()); ++i) {
    const int w = CharWidth(m_Buffer[size_t(i)]);
    if (w > 0 && nX < x + w) {
      if (pbTrail) *pbTrail = nX >= x + w / 2;
      return i;
    }
    x += w;
  }
  return int(m_Buffer.size());
}

// Sets the caret and scrolls m_nFirstVisible only as far as needed to show the caret's character.
// The scroll position is clamped first because the buffer may have shrunk since the last call.
void CDXUTEditBox::PlaceCaret(int nCP) {
  nCP = std::clamp(nCP, 0, int(m_Buffer.size()));
  m_nCaret = nCP;
  m_nFirstVisible = std::clamp(m_nFirstVisible, 0, int(m_Buffer.size()));
  const int first = CPtoX(m_nFirstVisible, false);
  const int lead = CPtoX(nCP, false);
  // At the end of the text no character follows the caret, so its trail equals its lead.
  const int trail = nCP == int(m_Buffer.size()) ? lead : CPtoX(nCP, true);
  const int width = Width(m_rcText);
  if (lead < first) {
    // The caret went left of the visible text: it becomes the first visible character.
    m_nFirstVisible = nCP;
  } else if (trail > first + width) {
    // Right of it: scroll so that the caret's character ends at the right edge, starting at a
    // whole character.
    const int newLeft = trail - width;
    // Example: advance 8, width 40, caret 10 with trail 88 gives newLeft 48. XtoCP returns 6 at x
    // 48, so characters 6..9 fill 48..80, and the caret's end at 88 lies on the right edge.
    bool t = false;
    int cp = XtoCP(newLeft, &t);
    // If newLeft falls inside a cell, that character would be cut, so the next whole one starts
    // the view.
    if (CPtoX(cp, false) < newLeft) ++cp;
    // The view never starts on the second half of a pair.
    if (cp < int(m_Buffer.size()) && IsLowSurrogate(m_Buffer[size_t(cp)])) ++cp;
    // Capped at the caret, so a text area narrower than one cell still scrolls the caret into
    // view.
    m_nFirstVisible = std::min(cp, nCP);
  }
}

// Called on caret moves and on focus, so the caret shows at once and stays lit for a full period.
void CDXUTEditBox::ResetCaretBlink() {
  m_bCaretOn = true;
  m_dfLastBlink = DXUTGetTime();
}

void CDXUTEditBox::OnFocusIn() {
  CDXUTControl::OnFocusIn();
  ResetCaretBlink();
}

// A null text counts as empty, and longer text is cut to DXUT_MAX_EDITBOXLENGTH units. The caret
// goes to the end; with bSelected the anchor goes to 0, which selects the whole text.
void CDXUTEditBox::SetText(LPCWSTR wszText, bool bSelected) {
  m_Buffer.assign(wszText ? wszText : u"");
  if (m_Buffer.size() > DXUT_MAX_EDITBOXLENGTH) m_Buffer.resize(DXUT_MAX_EDITBOXLENGTH);
  // The view is reset before PlaceCaret, which then scrolls only as far as needed to show the end
  // of a long text.
  m_nFirstVisible = 0;
  PlaceCaret(int(m_Buffer.size()));
  m_nSelStart = bSelected ? 0 : m_nCaret;
}

// Copies at most bufferCount-1 units and always terminates the result. A buffer that is too small
// gets cut text with S_OK. A null or zero-sized destination gives E_INVALIDARG.
HRESULT CDXUTEditBox::GetTextCopy(LPWSTR strDest, UINT bufferCount) {
  if (!strDest || bufferCount == 0) return E_INVALIDARG;
  const size_t n = std::min<size_t>(m_Buffer.size(), bufferCount - 1);
  std::copy(m_Buffer.begin(), m_Buffer.begin() + long(n), strDest);
  strDest[n] = 0;
  return S_OK;
}

void CDXUTEditBox::ClearText() {
  m_Buffer.clear();
  m_nFirstVisible = 0;
  PlaceCaret(0);
  m_nSelStart = 0;
}

// Removes the range between caret and anchor in either order and collapses both to its start. With
// no selection nothing is erased and the caret is only re-placed.
void CDXUTEditBox::DeleteSelectionText() {
  const int a = std::min(m_nCaret, m_nSelStart), b = std::max(m_nCaret, m_nSelStart);
  m_Buffer.erase(size_t(a), size_t(b - a));
  PlaceCaret(a);
  m_nSelStart = m_nCaret;
}

// An empty selection leaves the clipboard as it was, so copying with nothing selected keeps the
// earlier clip.
void CDXUTEditBox::CopyToClipboard() {
  if (m_nCaret == m_nSelStart) return;
  const int a = std::min(m_nCaret, m_nSelStart), b = std::max(m_nCaret, m_nSelStart);
  g_clipboard = m_Buffer.substr(size_t(a), size_t(b - a));
}

// Replaces the selection with the clip's first line, cut to the room left under
// DXUT_MAX_EDITBOXLENGTH, and leaves the caret after the pasted text.
void CDXUTEditBox::PasteFromClipboard() {
  DeleteSelectionText();
  std::u16string text = g_clipboard;
  // One line: the text up to its first line break.
  const size_t eol = text.find_first_of(u"\r\n");
  if (eol != std::u16string::npos) text.resize(eol);
  // The min keeps the size_t subtraction from wrapping when the buffer is already at or over the
  // limit. Example: with 10 units of room, a 15-unit clip keeps its first 10.
  const size_t room = DXUT_MAX_EDITBOXLENGTH - std::min<size_t>(m_Buffer.size(), DXUT_MAX_EDITBOXLENGTH);
  if (text.size() > room) text.resize(room);
  m_Buffer.insert(size_t(m_nCaret), text);
  PlaceCaret(m_nCaret + int(text.size()));
  m_nSelStart = m_nCaret;
}

// Steps back over blanks, then over the word, and lands on that word's first character. Example:
// "ab  cd" from 6 gives 4, and from 4 gives 0.
int CDXUTEditBox::PrevWord(int nCP) const {
  int i = std::min(nCP, int(m_Buffer.size()));
  while (i > 0 && !IsWordChar(m_Buffer[size_t(i - 1)])) --i;
  while (i > 0 && IsWordChar(m_Buffer[size_t(i - 1)])) --i;
  return i;
}

// Skips the rest of the current word, then the blanks after it, and lands on the next word's start
// or on the end. Example: "ab  cd" from 0 gives 4.
int CDXUTEditBox::NextWord(int nCP) const {
  const int n = int(m_Buffer.size());
  int i = std::max(0, nCP);
  while (i < n && IsWordChar(m_Buffer[size_t(i)])) ++i;
  while (i < n && !IsWordChar(m_Buffer[size_t(i)])) ++i;
  return i;
}

void CDXUTEditBox::SendChange() { m_pDialog->SendEvent(EVENT_EDITBOX_CHANGE, true, this); }

// Only WM_KEYDOWN is handled here, for navigation and editing keys; printable characters come
// through MsgProc as WM_CHAR. While Shift is held the anchor stays put, so moves extend the
// selection.
bool CDXUTEditBox::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || uMsg != WM_KEYDOWN) return false;
  const bool shift = dxutgui::ShiftDown();
  const bool control = dxutgui::ControlDown();
  const int n = int(m_Buffer.size());
  // Used by every move: without Shift the anchor follows the caret and the selection collapses.
  const auto moveTo = [&](int cp) {
    PlaceCaret(cp);
    if (!shift) m_nSelStart = m_nCaret;
    ResetCaretBlink();
  };
  switch (wParam) {
    case VK_TAB:
      return false;  // the dialog moves the focus
    case VK_HOME:
      moveTo(0);
      return true;
    case VK_END:
      moveTo(n);
      return true;
    // Ctrl+Insert copies, Shift+Insert pastes, and Insert alone toggles between insert and
    // overwrite; Render shows overwrite as a block caret.
    case VK_INSERT:
      if (control) {
        CopyToClipboard();
      } else if (shift) {
        PasteFromClipboard();
        SendChange();
      } else {
        m_bInsertMode = !m_bInsertMode;
      }
      return true;
    case VK_DELETE:
      // Deletes the selection if there is one, otherwise the character after the caret, taking
      // both units of a complete surrogate pair.
      if (m_nCaret != m_nSelStart) {
        DeleteSelectionText();
        ResetCaretBlink();
        SendChange();
      } else if (m_nCaret < n) {
        const int len = IsHighSurrogate(m_Buffer[size_t(m_nCaret)]) && m_nCaret + 1 < n ? 2 : 1;
        m_Buffer.erase(size_t(m_nCaret), size_t(len));
        // The caret is placed again at the same index because the shorter text can change the
        // scroll.
        PlaceCaret(m_nCaret);
        ResetCaretBlink();
        SendChange();
      }
      return true;
    case VK_LEFT: {
      // Ctrl jumps to the previous word start; otherwise the caret goes back one character, two
      // units when a low surrogate comes just before it.
      int cp = m_nCaret;
      if (control) cp = PrevWord(cp);
      else if (cp > 0) cp -= (cp >= 2 && IsLowSurrogate(m_Buffer[size_t(cp - 1)])) ? 2 : 1;
      moveTo(cp);
      return true;
    }
    case VK_RIGHT: {
      // Ctrl jumps to the next word start; otherwise the caret goes forward one character, two
      // units over a complete pair.
      int cp = m_nCaret;
      if (control) cp = NextWord(cp);
      else if (cp < n) cp += (IsHighSurrogate(m_Buffer[size_t(cp)]) && cp + 1 < n) ? 2 : 1;
      moveTo(cp);
      return true;
    }
    case VK_UP:
    case VK_DOWN:
      // Kept here, so that the arrows do not move the focus away while editing.
      return true;
    default:
      // Every other key belongs to the text (no hotkeys while typing), but Escape.
      return wParam != VK_ESCAPE;
  }
}

// Handles typed characters and the Ctrl letter codes. Only one UTF-16 unit comes per message, so a
// surrogate pair arrives and is inserted as two messages.
bool CDXUTEditBox::MsgProc(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || uMsg != WM_CHAR) return false;
  const WCHAR c = WCHAR(wParam & 0xFFFF);
  switch (c) {
    // Backspace erases the selection, or else the unit before the caret, or else both units of a
    // pair when a low surrogate comes just before the caret.
    case VK_BACK:
      ResetCaretBlink();
      if (m_nCaret != m_nSelStart) {
        DeleteSelectionText();
        SendChange();
      } else if (m_nCaret > 0) {
        const int len = m_nCaret >= 2 && IsLowSurrogate(m_Buffer[size_t(m_nCaret - 1)]) ? 2 : 1;
        m_Buffer.erase(size_t(m_nCaret - len), size_t(len));
        PlaceCaret(m_nCaret - len);
        m_nSelStart = m_nCaret;
        SendChange();
      }
      return true;
    // Cut is a copy followed by a delete, and a change is sent only when something was removed.
    case 24:  // Ctrl+X
      CopyToClipboard();
      if (m_nCaret != m_nSelStart) {
        DeleteSelectionText();
        SendChange();
      }
      return true;
    case 3:  // Ctrl+C
      CopyToClipboard();
      return true;
    case 22:  // Ctrl+V
      PasteFromClipboard();
      SendChange();
      return true;
    // The anchor at 0 and the caret at the end select everything, and the view scrolls to the end.
    case 1:  // Ctrl+A
      m_nSelStart = 0;
      PlaceCaret(int(m_Buffer.size()));
      return true;
    // Enter inserts nothing; it reports the finished string to the dialog.
    case VK_RETURN:
      m_pDialog->SendEvent(EVENT_EDITBOX_STRING, true, this);
      return true;
    default:
      break;
  }
  // Other control characters (Ctrl with a letter, Escape, Tab) insert nothing.
  if (c < 0x20) return true;
  // Typing replaces any selection first.
  if (m_nCaret != m_nSelStart) DeleteSelectionText();
  // Overwrite replaces the unit under the caret; at the end of the text it inserts instead. Only
  // inserting is held to DXUT_MAX_EDITBOXLENGTH.
  if (!m_bInsertMode && m_nCaret < int(m_Buffer.size())) {
    m_Buffer[size_t(m_nCaret)] = c;
  } else {
    if (m_Buffer.size() >= DXUT_MAX_EDITBOXLENGTH) return true;
    m_Buffer.insert(size_t(m_nCaret), 1, c);
  }
  PlaceCaret(m_nCaret + 1);
  m_nSelStart = m_nCaret;
  ResetCaretBlink();
  SendChange();
  return true;
}

// A click places the caret and starts a drag. Mouse capture keeps move messages coming when the
// pointer leaves the window.
bool CDXUTEditBox::HandleMouse(UINT uMsg, POINT pt, WPARAM, LPARAM) {
  if (!m_bEnabled || !m_bVisible) return false;
  // Turns a point into a caret position. Adding the scrolled-off width makes x relative to the
  // whole text, and a hit in a character's right half puts the caret after it, or after both units
  // of a pair. Example: advance 8, first visible 5, a click 12 px into the text gives x 52, which
  // is char 6 with trail, so the caret goes to 7.
  const auto charAt = [&](POINT p) {
    bool trail = false;
    int cp = XtoCP(p.x - m_rcText.left + CPtoX(m_nFirstVisible, false), &trail);
    if (trail && cp < int(m_Buffer.size())) cp += IsHighSurrogate(m_Buffer[size_t(cp)]) ? 2 : 1;
    return cp;
  };
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A double click acts like a single click, and clicks outside the box are left to other
      // controls.
      if (!ContainsPoint(pt)) return false;
      if (!m_bHasFocus) m_pDialog->RequestFocus(this);
      m_bMouseDrag = true;
      SetCapture(DXUTGetHWND());
      PlaceCaret(charAt(pt));
      m_nSelStart = m_nCaret;
      ResetCaretBlink();
      return true;
    case WM_LBUTTONUP:
      if (!m_bMouseDrag) return false;
      m_bMouseDrag = false;
      ReleaseCapture();
      return true;
    case WM_MOUSEMOVE:
      if (!m_bMouseDrag) return false;
      // Only the caret moves; m_nSelStart stays where the button went down, so the range between
      // them becomes the selection.
      PlaceCaret(charAt(pt));
      return true;
    default:
      return false;
  }
}

// Draws the nine frame sprites, then the selection band, then the text over it, then the caret.
void CDXUTEditBox::Render(IDirect3DDevice9*, float fElapsedTime) {
  if (!m_bVisible) return;
  const UINT state = m_bEnabled ? UINT(DXUT_STATE_NORMAL) : UINT(DXUT_STATE_DISABLED);
  for (UINT i = 0; i < 9; ++i) {
    CDXUTElement* e = GetElement(i);
    if (!e) continue;
    e->TextureColor.Blend(state, fElapsedTime);
    m_pDialog->DrawSprite(e, &m_rcRender[i]);
  }
  CDXUTElement* text = GetElement(0);
  if (!text) return;

  // What fits: whole characters from the first visible one.
  const int n = int(m_Buffer.size());
  // Clamped again because the text may have changed since PlaceCaret last ran.
  m_nFirstVisible = std::clamp(m_nFirstVisible, 0, n);
  const int x0 = CPtoX(m_nFirstVisible, false);
  const int width = Width(m_rcText);
  // Grows end one whole character at a time, a pair counting as one, while its right edge stays
  // within the width. Example: advance 8, width 30: three characters fit (24 px), and the fourth
  // would end at 32, so it is left off.
  int end = m_nFirstVisible;
  while (end < n) {
    int next = end + 1;
    while (next < n && IsLowSurrogate(m_Buffer[size_t(next)])) ++next;
    if (CPtoX(next, false) - x0 > width) break;
    end = next;
  }

  // The selection is clipped to the shown range, so a selection that starts off-screen gets a band
  // from the left edge.
  const int selA = std::clamp(std::min(m_nCaret, m_nSelStart), m_nFirstVisible, end);
  const int selB = std::clamp(std::max(m_nCaret, m_nSelStart), m_nFirstVisible, end);
  // Screen x of a position: the text area's left plus the offset from the first visible character.
  const auto xOf = [&](int cp) { return int(m_rcText.left) + CPtoX(cp, false) - x0; };
  if (selB > selA) {
    const RECT band{xOf(selA), m_rcText.top, xOf(selB), m_rcText.bottom};
    m_pDialog->DrawRect(&band, m_SelBkColor);
  }
  // The text in up to three runs: before, inside and after the selection.
  const auto run = [&](int a, int b, D3DCOLOR color) {
    if (b <= a) return;
    text->FontColor.Current = D3DXCOLOR(color);
    // Each run's rectangle starts at its first character and reaches the text area's right edge; b
    // - a units are passed.
    const RECT r{xOf(a), m_rcText.top, m_rcText.right, m_rcText.bottom};
    m_pDialog->DrawText(m_Buffer.c_str() + a, text, &r, false, b - a);
  };
  // Disabled text takes the element's disabled font color, while selected text keeps
  // m_SelTextColor either way.
  run(m_nFirstVisible, selA, m_bEnabled ? m_TextColor : text->FontColor.States[DXUT_STATE_DISABLED]);
  run(selA, selB, m_SelTextColor);
  run(selB, end, m_bEnabled ? m_TextColor : text->FontColor.States[DXUT_STATE_DISABLED]);

  // The caret blinks while the box has the focus.
  if (m_bHasFocus) {
    const double now = DXUTGetTime();
    // Flips at most once per frame, so a frame longer than the period does not catch up.
    if (now - m_dfLastBlink >= kBlinkSeconds) {
      m_bCaretOn = !m_bCaretOn;
      m_dfLastBlink = now;
    }
    // The caret is drawn only when its position lies within the characters shown.
    if (m_bCaretOn && m_nCaret >= m_nFirstVisible && m_nCaret <= end) {
      const int x = xOf(m_nCaret);
      RECT caret{x - 1, m_rcText.top, x + 1, m_rcText.bottom};
      // Overwrite shows a block one character wide, a space's width at the end of the text; insert
      // shows a 2-pixel bar centred on the position.
      if (!m_bInsertMode) {
        const int w = m_nCaret < n ? CharWidth(m_Buffer[size_t(m_nCaret)]) : CharWidth(u' ');
        caret = RECT{x, m_rcText.top, x + w, m_rcText.bottom};
      }
      m_pDialog->DrawRect(&caret, m_CaretColor);
    }
  }
}

// ---- IME edit box -------------------------------------------------------------------------------------
CDXUTIMEEditBox::CDXUTIMEEditBox(CDXUTDialog* pDialog) : CDXUTEditBox(pDialog) { m_Type = DXUT_CONTROL_IMEEDITBOX; }

// Reserves room on the right for an indicator two font advances plus twice the spacing wide,
// capped at the control's width.
void CDXUTIMEEditBox::UpdateRects() {
  // The edit box's parts take the width left of the indicator.
  const CDXUTElement* e = GetElement(9);
  const int advance = m_pDialog ? m_pDialog->GetFontAdvance(e ? e->iFont : 0) : 7;
  m_nIndicatorWidth = std::min(m_width, 2 * advance + 2 * m_nSpacing);
  const int full = m_width;
  // m_width is narrowed only for the base call, so the frame and text rects end left of the
  // indicator. It is then restored, and CDXUTControl::UpdateRects runs again so the bounding box
  // spans the full width. Example: width 200, advance 8, spacing 2 gives an indicator of 20 and
  // edit parts laid out in 180.
  m_width = full - m_nIndicatorWidth;
  CDXUTEditBox::UpdateRects();
  m_width = full;
  CDXUTControl::UpdateRects();
  m_rcIndicator =
      RECT{m_rcBoundingBox.right - m_nIndicatorWidth, m_rcBoundingBox.top, m_rcBoundingBox.right, m_rcBoundingBox.bottom};
}

// Draws the edit box, then element 9 as the indicator in its reserved rectangle, blending the
// indicator's colors toward the enabled or disabled state.
void CDXUTIMEEditBox::Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) {
  if (!m_bVisible) return;
  CDXUTEditBox::Render(pd3dDevice, fElapsedTime);
  if (CDXUTElement* e = GetElement(9)) {
    const UINT state = m_bEnabled ? UINT(DXUT_STATE_NORMAL) : UINT(DXUT_STATE_DISABLED);
    e->TextureColor.Blend(state, fElapsedTime);
    e->FontColor.Blend(state, fElapsedTime);
    m_pDialog->DrawSprite(e, &m_rcIndicator);
    // No input method: the indicator names the plain keyboard.
    m_pDialog->DrawText(u"En", e, &m_rcIndicator);
  }
}
