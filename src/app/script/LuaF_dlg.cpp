/*
 * Runs the script's dialog commands. luaF_Gfx_Dlg takes one argument table and reads it into a
 * DlgArgs, clamps positions and sizes, then picks a handler by ranges of the kind number. The
 * handlers cover the dialog container, adding controls, and commands for any control, sliders,
 * combo boxes, edit boxes and list boxes. All except the container commands act on the container's
 * addressed dialog. Texts pass through one shared UTF-16 buffer that outlives the call. Results
 * are pushed on a stack emptied after reading. A depth count lets dialogs that can no longer be
 * reached be released only when the outermost command ends.
 */
#include "app/script/LuaF_dlg.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/LUA_tablereader.h"
#include "base/T_string.h"
#include "base/dbg_console.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "gfx/g_dlgskin.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/gs_dxdlg.h"
#include "app/resources/lang.h"

namespace {

// Holds the text of the last call that gave one. A call with no text entry reuses the previous
// text, and SCR_Dlg_ResetText restores the initial one.
WCHAR g_text[DLG_TEXT_UNITS] = u"not init";

// The arguments of one call; defaults as a call starts.
struct DlgArgs {
  int32_t kind = 0;
  // While this marker stands, RunDlg refuses every kind above 100, since those all address a
  // control by ID.
  int32_t id = DLG_ID_NOT_GIVEN;
  // A copy: a name given as a number is a text the table reader makes and frees, and the command
  // may run scripts (event handlers) that let the argument table go.
  std::string name;
  int32_t textFormat = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t index = 0;
  int32_t fntNum = 0;
  int32_t weight = 0;
  bool visible = true;
  bool enabled = true;
  bool isDefault = false;
  bool checked = false;
  int32_t hotkey = 0;
  int32_t buttonGroup = 0;
  int32_t controlType = 0;
  int32_t element = 0;
  int32_t start = 0;
  bool selected = false;
  // Passed to the list box as is; a value below -1 makes kinds 223 and 224 answer with no
  // selection without asking the list.
  int32_t previousSelected = -1;
  int32_t border = 0, margin = 0, spacing = 0;
  int32_t style = 0;
  void* data = nullptr;
  // A slider added without min, max or value spans 0 to 100 and starts at 50.
  int32_t value = 50;
  int32_t min = 0, max = 100;
  DWORD color = 0xFFFFFFFF;
  float colorARGB[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  DWORD corners[5] = {};              // all, top-left, top-right, bottom-left, bottom-right
  DWORD states[6] = {};
  // Set by any STATE_ entry; without one, States() hands null instead of six zero colours.
  bool statesGiven = false;
  // Set by any key containing "cAll", and kind 15 then paints all four corners with corners[0].
  bool allCorners = false;
};

// Scales a 0..1 channel to a byte. For example, 1.0 gives 255 and 0.5 gives 127 (127.5 truncated).
// Out of range, 2.0 gives 510, whose low byte is 254, and -1.0 gives -255, whose low byte is 1.
uint32_t Channel(float v) {
  const float scaled = v * 255.0f;
  if (std::isnan(scaled)) return 0;
  // Out-of-range values keep the low 8 bits of their truncation, as a plain cast would on the
  // machine the tables were written for; the clamp only keeps the cast defined.
  const double clamped = std::fmax(-1e15, std::fmin(1e15, double(scaled)));
  return uint32_t(int64_t(clamped)) & 0xFFu;
}

// Reads the script string as little-endian UTF-16 byte pairs. The bytes 0x41 0x00 give u'A', and
// an odd last byte is dropped. The text is cut to leave room for the terminator.
void StoreText(const char* bytes, size_t length) {
  size_t units = length / 2;
  if (units > size_t(DLG_TEXT_UNITS - 1)) {
    S_ConsolePrintfE("_Gfx.Dlg: a text of %zu characters is cut to %d\n", units, DLG_TEXT_UNITS - 1);
    units = DLG_TEXT_UNITS - 1;
  }
  for (size_t i = 0; i < units; ++i)
    g_text[i] = WCHAR(uint8_t(bytes[2 * i]) | (uint16_t(uint8_t(bytes[2 * i + 1])) << 8));
  g_text[units] = 0;
}

// The current value is a colour table: its entries by the first letter of their keys.
void ReadColour(LUA_CTableReader& r, float* argb /* a, r, g, b */) {
  // Channels the table leaves out stay 0, so {r=1} is opaque-less red.
  argb[0] = argb[1] = argb[2] = argb[3] = 0.0f;
  r.Enter();
  while (r.NextKey(1) == 1) {
    // Only the first letter counts, so "alpha", "a" and "amber" all set alpha. An empty key has a
    // zero first byte and is skipped.
    switch (r.Key()[0]) {
      case 'a': argb[0] = float(r.PopNumber()); break;
      case 'r': argb[1] = float(r.PopNumber()); break;
      case 'g': argb[2] = float(r.PopNumber()); break;
      case 'b': argb[3] = float(r.PopNumber()); break;
      default: r.Skip(); break;
    }
  }
  r.End(false);
}

DWORD PackedColour(LUA_CTableReader& r) {
  float argb[4];
  ReadColour(r, argb);
  // Packs alpha, red, green, blue from high byte to low: {a=1, r=1, g=0, b=0} gives 0xFFFF0000.
  return SCR_Dlg_PackColor(argb[0], argb[1], argb[2], argb[3]);
}

void ReadPos(LUA_CTableReader& r, DlgArgs& a) {
  r.Enter();
  while (r.NextKey(1) == 1) {
    const char* k = r.Key();
    // Values are clamped later by LimitArgs, together with those from top-level keys.
    if (!std::strcmp(k, "h") || !std::strcmp(k, "height")) a.height = LUA_NumberToInt(r.PopNumber());
    else if (!std::strcmp(k, "w") || !std::strcmp(k, "width")) a.width = LUA_NumberToInt(r.PopNumber());
    else if (!std::strcmp(k, "x")) a.x = LUA_NumberToInt(r.PopNumber());
    else if (!std::strcmp(k, "y")) a.y = LUA_NumberToInt(r.PopNumber());
    else r.Skip();  // "w12_proc", "h12_proc" and anything else
  }
  r.End(false);
}

bool IsTable(const LUA_CTableReader& r) { return r.ValueType() == LUA_TTABLE; }

// Stores one entry of the argument table; false when the entry was not taken (the caller skips it).
bool ReadEntry(LUA_CTableReader& r, DlgArgs& a) {
  // A true result means the value was popped. The order of the tests matters because several match
  // substrings: "TextFormat" must come before the "Text" test it would otherwise fall into. Any
  // key containing "Text", "font" or "filename" stores a text, while "fnt_num" contains none of
  // them.
  const char* k = r.Key();
  auto is = [k](const char* s) { return !std::strcmp(k, s); };
  auto has = [k](const char* s) { return std::strstr(k, s) != nullptr; };
  // This only raises the flag; the corner colour itself is stored by the exact "cAll" test below.
  if (has("cAll")) a.allCorners = true;
  if (is("TextFormat")) {
    a.textFormat = LUA_NumberToInt(r.PopNumber());
    return true;
  }
  if (has("Text") || has("font") || has("filename")) {
    // Any other value type is left for the caller to skip, and g_text keeps its previous text.
    if (r.ValueType() != LUA_TSTRING && r.ValueType() != LUA_TNUMBER) return false;
    size_t n = 0;
    const char* bytes = r.PopStringLen(&n);
    if (has("filename") && LUA_Utf16HasZeroInside(bytes, n)) {
      // A file name cut at its zero character would name another file; the old text is no choice
      // either, so the command gets none.
      S_ConsolePrintfE("_Gfx.Dlg: name with a zero byte refused: %s\n", k);
      n = 0;
    }
    // A refused file name stores an empty text, so the command sees "" instead of the text of an
    // earlier call.
    StoreText(bytes ? bytes : "", bytes ? n : 0);
    return true;
  }
  struct IntKey {
    const char* key;
    int32_t* field;
  };
  const IntKey ints[] = {{"PreviousSelected", &a.previousSelected}, {"Hotkey", &a.hotkey},
                         {"ButtonGroup", &a.buttonGroup},           {"ControlType", &a.controlType},
                         {"Element", &a.element},                   {"Start", &a.start},
                         {"Border", &a.border},                     {"Margin", &a.margin},
                         {"Spacing", &a.spacing},                   {"Style", &a.style},
                         {"kind", &a.kind},                         {"index", &a.index},
                         {"fnt_num", &a.fntNum},                    {"width", &a.width},
                         {"value", &a.value},                       {"weight", &a.weight},
                         {"height", &a.height}};
  // Exact names only; "width" and "height" here and in a pos table write the same fields, and the
  // later entry in the table wins.
  for (const IntKey& e : ints)
    if (is(e.key)) {
      *e.field = LUA_NumberToInt(r.PopNumber());
      return true;
    }
  struct FlagKey {
    const char* key;
    bool* field;
  };
  const FlagKey flags[] = {{"IsDefault", &a.isDefault}, {"Checked", &a.checked}, {"visible", &a.visible},
                           {"Enabled", &a.enabled},     {"Selected", &a.selected}};
  for (const FlagKey& e : flags)
    if (is(e.key)) {
      *e.field = r.PopNumber() != 0.0;
      return true;
    }
  if (is("Count")) return false;  // read and ignored
  if (is("Data")) {
    // A value that is not userdata leaves data null and is skipped, so a previous Data entry in
    // the same table is cleared.
    a.data = (r.ValueType() == LUA_TLIGHTUSERDATA || r.ValueType() == LUA_TUSERDATA) ? r.PopUserData() : nullptr;
    if (!a.data) return false;
    return true;
  }
  if (is("name")) {
    if (r.ValueType() != LUA_TSTRING && r.ValueType() != LUA_TNUMBER) return false;
    const char* s = r.PopString();
    a.name = s ? s : "";
    return true;
  }
  // Any key containing "pos" is read as a position table.
  if (has("pos")) {
    if (!IsTable(r)) return false;
    ReadPos(r, a);
    return true;
  }
  const char* cornerKeys[5] = {"cAll", "cTopLeft", "cTopRight", "cBottomLeft", "cBottomRight"};
  // Index 0 is cAll, and indexes 1 to 4 are the corners in the order SetBackgroundColors takes
  // them.
  for (int i = 0; i < 5; ++i)
    if (is(cornerKeys[i])) {
      if (!IsTable(r)) return false;
      a.corners[i] = PackedColour(r);
      return true;
    }
  const char* stateKeys[6] = {"STATE_NORMAL",  "STATE_DISABLED",  "STATE_HIDDEN",
                              "STATE_FOCUS",   "STATE_MOUSEOVER", "STATE_PRESSED"};
  for (int i = 0; i < 6; ++i)
    if (is(stateKeys[i])) {
      if (!IsTable(r)) return false;
      a.states[i] = PackedColour(r);
      a.statesGiven = true;
      return true;
    }
  if (is("ColorARGB")) {
    if (!IsTable(r)) return false;
    float argb[4];
    ReadColour(r, argb);
    // ReadColour fills alpha first, while colorARGB keeps red, green, blue, alpha for SetColorAll,
    // so the order is rotated here.
    a.colorARGB[0] = argb[1];
    a.colorARGB[1] = argb[2];
    a.colorARGB[2] = argb[3];
    a.colorARGB[3] = argb[0];
    return true;
  }
  if (is("Color")) {
    if (!IsTable(r)) return false;
    a.color = PackedColour(r);
    return true;
  }
  // Unknown keys fall through to false and are skipped.
  if (is("min")) a.min = LUA_NumberToInt(r.PopNumber());
  else if (is("max")) a.max = LUA_NumberToInt(r.PopNumber());
  else if (is("ID")) a.id = LUA_NumberToInt(r.PopNumber());
  else if (is("x")) a.x = LUA_NumberToInt(r.PopNumber());
  else if (is("y")) a.y = LUA_NumberToInt(r.PopNumber());
  else return false;
  return true;
}

void ReadArgs(lua_State* L, DlgArgs& a) {
  LUA_CTableReader r;
  // Reads the table at argument 1 within the current stack. When Begin fails, all arguments keep
  // their defaults, and kind 0 then does nothing.
  r.Init(L, 1, lua_gettop(L));
  if (r.Begin() != 0) return;
  for (;;) {
    const int step = r.NextKey(1);
    if (step != 1) {
      // A step of -1 still leaves a value that has to be skipped before reading stops.
      if (step == -1) r.Skip();
      break;
    }
    if (!ReadEntry(r, a)) r.Skip();
  }
}

// A number held inside [lo, hi]; a log line names what was clamped.
int32_t Limit(int32_t v, int32_t lo, int32_t hi, int kind, const char* what) {
  // For example, with lo 0 and hi 100, 150 gives 100 and -3 gives 0, each with a log line.
  if (v >= lo && v <= hi) return v;
  const int32_t held = v < lo ? lo : hi;
  S_ConsolePrintfE("_Gfx.Dlg kind %d: %s %d is clamped to %d\n", kind, what, v, held);
  return held;
}

// Positions, sizes, borders, margins and spacings within what the framework can add up.
void LimitArgs(DlgArgs& a) {
  struct {
    int32_t* value;
    const char* what;
  } coords[] = {{&a.x, "x"},           {&a.y, "y"},           {&a.width, "width"},    {&a.height, "height"},
                {&a.border, "Border"}, {&a.margin, "Margin"}, {&a.spacing, "Spacing"}};
  for (const auto& c : coords) {
    // For kind 9 the height field is a font height, and SetDialogFont holds it to
    // DLG_FONT_HEIGHT_LIMIT.
    if (a.kind == 9 && c.value == &a.height) continue;  // a font height, with a limit of its own
    *c.value = Limit(*c.value, -DLG_COORD_LIMIT, DLG_COORD_LIMIT, a.kind, c.what);
  }
}

// ---- results ------------------------------------------------------------------------------------

int PushPointer(lua_State* L, const void* p) {
  // A null pointer is pushed as a null light userdata, not as nil.
  lua_pushlightuserdata(L, const_cast<void*>(p));
  return 1;
}

void ReportCode(HRESULT hr, const DlgArgs& a) {
  // Any result other than S_OK is logged, S_FALSE included.
  if (hr != S_OK) S_ConsolePrintfI("err: kind:%d....ID:%d\n", a.kind, a.id);
}

// ---- dialog commands ------------------------------------------------------------------------------

// The font or texture slot of kinds 9, 14 and 16: false, with a log line, outside the dialog's slots.
bool SlotIndex(const DlgArgs& a) {
  if (a.index >= 0 && a.index < DXUT_MAX_DIALOG_SLOTS) return true;
  S_ConsolePrintfE("_Gfx.Dlg kind %d: no slot %d (slots are 0 to %d)\n", a.kind, a.index, DXUT_MAX_DIALOG_SLOTS - 1);
  return false;
}

// A dialog font from a script (kind 9) or the language font table (kind 16): the slot checked and
// the height held to what a font can be drawn at.
void SetDialogFont(CDXUTDialog* dlg, const DlgArgs& a, const WCHAR* face, int32_t height, int32_t weight) {
  // The height limit is symmetric because a negative font height is allowed through, the same as a
  // positive one.
  if (!SlotIndex(a)) return;
  height = Limit(height, -DLG_FONT_HEIGHT_LIMIT, DLG_FONT_HEIGHT_LIMIT, a.kind, "font height");
  dlg->SetFont(UINT(a.index), face, LONG(height), LONG(weight));
}

int DialogCommand(lua_State* L, const DlgArgs& a) {
  G_CDxDlgContainer& c = g_dlgContainer;
  // Taken before the switch, so kinds 8 to 16 act on the dialog addressed when the command began.
  CDXUTDialog* dlg = c.Addressed();
  const char* name = a.name.c_str();
  switch (a.kind) {
    case 1: c.AddDialog(name, a.visible); return 0;
    case 2: c.RemoveDialog(name); return 0;
    case 3: c.RemoveAll(); return 0;
    case 4: c.SetActive(name, a.visible); return 0;
    case 5: c.Select(name); return 0;
    case 6:
      // Only the handler's name is stored; nothing happens without a current dialog.
      if (c.Current()) c.Current()->event_handler = name;
      return 0;
    case 7:
      if (c.Current()) c.Current()->reset_handler = name;
      return 0;
    case 8:
      if (dlg) {
        if (CDXUTElement* e = dlg->GetDefaultElement(UINT(a.controlType), UINT(a.element))) {
          e->iFont = UINT(a.index);
          e->dwTextFormat = DWORD(a.textFormat);
        }
      }
      return 0;
    case 9:
      if (dlg) SetDialogFont(dlg, a, g_text, a.height, a.weight);
      return 0;
    case 10:
      if (dlg) dlg->SetSize(a.width, a.height);
      return 0;
    case 11:
      if (dlg) dlg->SetLocation(a.x, a.y);
      return 0;
    case 12: DXUTDeleteGlobalDialogResourceManager(); return 0;
    case 13: G_HdwApplyCurrentSettings(); return 0;
    case 14:
      if (dlg && SlotIndex(a)) dlg->SetTexture(UINT(a.index), g_text);
      return 0;
    case 15:
      if (dlg) {
        if (a.allCorners) dlg->SetBackgroundColors(a.corners[0], a.corners[0], a.corners[0], a.corners[0]);
        else dlg->SetBackgroundColors(a.corners[1], a.corners[2], a.corners[3], a.corners[4]);
      }
      return 0;
    case 16: {
      // Entries outside 0 to 15 are refused before the language table is asked.
      const lang_font_s* font = (a.fntNum >= 0 && a.fntNum < 16) ? LANG_GetFont(a.fntNum) : nullptr;
      if (!font) {
        S_ConsolePrintfE("_Gfx.Dlg: no font entry %d (entries are 0 to 15)\n", a.fntNum);
        return 0;
      }
      // The entry's value[0] is used as the height and value[1] as the weight, and the height goes
      // through the same limit as kind 9.
      if (dlg) SetDialogFont(dlg, a, font->face, font->value[0], font->value[1]);
      return 0;
    }
    // The one dialog command that returns a value.
    case 17: return LUA_PushFlag(L, c.IsSelected(name));
    case 90: DXUTGetGlobalDialogResourceManager(); return 0;
    default: return 0;
  }
}

// ---- controls -----------------------------------------------------------------------------------

int AddControl(const DlgArgs& a, CDXUTDialog* dlg) {
  // Every add uses the ID RunDlg checked and the text now in g_text. A failure is only logged, and
  // the script gets no result.
  if (!dlg) return 0;
  HRESULT hr = S_OK;
  switch (a.kind) {
    case 101: hr = dlg->AddStatic(a.id, g_text, a.x, a.y, a.width, a.height, a.isDefault); break;
    case 102:
      hr = dlg->AddButton(a.id, g_text, a.x, a.y, a.width, a.height, UINT(a.hotkey), a.isDefault);
      break;
    case 103:
      hr = dlg->AddCheckBox(a.id, g_text, a.x, a.y, a.width, a.height, a.checked, UINT(a.hotkey), a.isDefault);
      break;
    case 104:
      hr = dlg->AddRadioButton(a.id, UINT(a.buttonGroup), g_text, a.x, a.y, a.width, a.height, a.checked,
                               UINT(a.hotkey), a.isDefault);
      break;
    case 105: hr = dlg->AddComboBox(a.id, a.x, a.y, a.width, a.height, UINT(a.hotkey), a.isDefault); break;
    case 106:
      hr = dlg->AddSlider(a.id, a.x, a.y, a.width, a.height, a.min, a.max, a.value, a.isDefault);
      break;
    case 107:
      // The text is the script's: logged as text, never as a format.
      S_ConsolePrintfI(u"%s", g_text);
      hr = dlg->AddEditBox(a.id, g_text, a.x, a.y, a.width, a.height, a.isDefault);
      break;
    case 108: hr = dlg->AddIMEEditBox(a.id, g_text, a.x, a.y, a.width, a.height, a.isDefault); break;
    case 109: hr = dlg->AddListBox(a.id, a.x, a.y, a.width, a.height, DWORD(a.style)); break;
    default: return 0;
  }
  ReportCode(hr, a);
  return 0;
}

// Null when the call named no STATE_ entry, so the control receives no colour table instead of six
// zeros.
const DWORD* States(const DlgArgs& a) { return a.statesGiven ? a.states : nullptr; }

// Every control of the dialog once, going round from two places after the control at `at` and
// ending with the one right after it.
template <typename F>
void Ring(CDXUTDialog* dlg, CDXUTControl* named, F f) {
  // For example, with 5 controls and the named one at 1, the order is 3, 4, 0, 1, 2. The named
  // control is included, and with one control only the named one is visited.
  const int n = dlg->GetNumControls();
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (dlg->GetControlByIndex(i) == named) at = i;
  // A control that is not found in the dialog's list means nothing is done.
  if (at < 0 || n <= 0) return;
  for (int step = 0; step < n; ++step) f(dlg->GetControlByIndex((at + 2 + step) % n));
}

int AnyControl(lua_State* L, const DlgArgs& a, CDXUTDialog* dlg) {
  CDXUTControl* c = dlg ? dlg->GetControl(a.id) : nullptr;
  if (!c) {
    // Only kind 341 logs a missing control; the other kinds return with no result.
    if (a.kind == 341) S_ConsolePrintfE("SetElementFontColors ID%d not found\n", a.id);
    return 0;
  }
  const UINT type = c->GetType();
  const bool isEdit = type == DXUT_CONTROL_EDITBOX || type == DXUT_CONTROL_IMEEDITBOX;
  const bool isStaticKind = type == DXUT_CONTROL_STATIC || type == DXUT_CONTROL_BUTTON ||
                            type == DXUT_CONTROL_CHECKBOX || type == DXUT_CONTROL_RADIOBUTTON;
  const bool isCheck = type == DXUT_CONTROL_CHECKBOX || type == DXUT_CONTROL_RADIOBUTTON;
  switch (a.kind) {
    case 110: c->SetSize(a.width, a.height); return 0;
    case 111: c->SetLocation(a.x, a.y); return 0;
    case 112:
      c->SetLocation(a.x, a.y);
      c->SetSize(a.width, a.height);
      return 0;
    case 116:
      // The static cast is chosen by the control's reported type; buttons, check boxes and radio
      // buttons are read as statics.
      if (isEdit) return LUA_PushNarrow(L, static_cast<CDXUTEditBox*>(c)->GetText());
      if (isStaticKind) return LUA_PushNarrow(L, static_cast<CDXUTStatic*>(c)->GetText());
      return 0;
    case 117:
      if (isEdit) static_cast<CDXUTEditBox*>(c)->SetText(g_text, false);
      else if (isStaticKind) static_cast<CDXUTStatic*>(c)->SetText(g_text);
      return 0;
    case 118:
      // The element index is checked against the control's own count before it is used.
      if (a.element < 0 || a.element >= int(c->GetNumElements())) {
        S_ConsolePrintfE("_Gfx.Dlg: control %d has no element %d\n", a.id, a.element);
        return 0;
      }
      if (CDXUTElement* e = c->GetElement(UINT(a.element))) {
        e->iFont = UINT(a.index);
        e->dwTextFormat = DWORD(a.textFormat);
      }
      return 0;
    case 120:
      if (type == DXUT_CONTROL_RADIOBUTTON) static_cast<CDXUTRadioButton*>(c)->SetChecked(a.checked, true);
      else if (type == DXUT_CONTROL_CHECKBOX) static_cast<CDXUTCheckBox*>(c)->SetChecked(a.checked);
      return 0;
    case 121:
      if (!isCheck) return 0;
      // A radio button is read through the check box type it derives from.
      return LUA_PushFlag(L, static_cast<CDXUTCheckBox*>(c)->GetChecked());
    case 122: c->SetEnabled(a.enabled); return 0;
    case 123: return LUA_PushFlag(L, c->GetEnabled());
    case 124: c->SetVisible(a.visible); return 0;
    case 125: return LUA_PushFlag(L, c->GetVisible());
    case 126:
      LUA_PushNumber(L, c->m_x);
      LUA_PushNumber(L, c->m_y);
      return 2;
    case 333: return LUA_PushFlag(L, c->m_bMouseOver);
    // Kinds 334 to 336 colour every control of the dialog through Ring, while 337 to 342 colour
    // only the addressed one.
    case 334: Ring(dlg, c, [&](CDXUTControl* o) { o->SetColorAll(a.colorARGB[0], a.colorARGB[1], a.colorARGB[2], a.colorARGB[3]); }); return 0;
    case 335: Ring(dlg, c, [&](CDXUTControl* o) { o->SetTextureColorStates(States(a)); }); return 0;
    case 336: Ring(dlg, c, [&](CDXUTControl* o) { o->SetFontColorStates(States(a)); }); return 0;
    case 337: c->SetColorAll(a.colorARGB[0], a.colorARGB[1], a.colorARGB[2], a.colorARGB[3]); return 0;
    case 338: c->SetTextureColorStates(States(a)); return 0;
    case 339: c->SetFontColorStates(States(a)); return 0;
    case 340: c->SetElementTextureColors(a.element, States(a)); return 0;
    case 341: c->SetElementFontColors(a.element, States(a)); return 0;
    case 342: c->SetElementTextFormat(a.element, DWORD(a.textFormat)); return 0;
    default: return 0;
  }
}

int SliderCommand(lua_State* L, const DlgArgs& a, CDXUTDialog* dlg) {
  CDXUTSlider* s = dlg ? dlg->GetSlider(a.id) : nullptr;
  if (!s) return 0;
  int lo = 0, hi = 0;
  switch (a.kind) {
    // Kind 113 returns one number, 114 and 115 return none, 330 and 331 one end of the range, and
    // 332 both ends.
    case 113: return LUA_PushNumber(L, s->GetValue());
    case 114: s->SetValue(a.value); return 0;
    case 115: s->SetRange(a.min, a.max); return 0;
    case 330: s->GetRange(lo, hi); return LUA_PushNumber(L, lo);
    case 331: s->GetRange(lo, hi); return LUA_PushNumber(L, hi);
    case 332:
      s->GetRange(lo, hi);
      LUA_PushNumber(L, lo);
      LUA_PushNumber(L, hi);
      return 2;
    default: return 0;
  }
}

int ComboCommand(lua_State* L, const DlgArgs& a, CDXUTDialog* dlg) {
  CDXUTComboBox* cb = dlg ? dlg->GetComboBox(a.id) : nullptr;
  if (!cb) {
    S_ConsolePrintfE("combo box id not found %d\n", a.id);
    return 0;
  }
  // The count is read once before the switch, so each range test uses the size before the command
  // runs.
  const int count = int(cb->GetNumItems());
  const bool inRange = a.index >= 0 && a.index < count;
  switch (a.kind) {
    case 141: ReportCode(cb->AddItem(g_text, a.data), a); return 0;
    case 142: cb->RemoveAllItems(); return 0;
    case 143:
      if (inRange) cb->RemoveItem(UINT(a.index));
      else S_ConsolePrintfE("_Gfx.Dlg: combo box %d has no item %d\n", a.id, a.index);
      return 0;
    // A start outside the list answers false or -1 without searching.
    case 144: return LUA_PushFlag(L, a.start >= 0 && a.start < count && cb->ContainsItem(g_text, UINT(a.start)));
    case 145:
      return LUA_PushNumber(L, (a.start >= 0 && a.start < count) ? cb->FindItem(g_text, UINT(a.start)) : -1);
    case 146: return PushPointer(L, inRange ? cb->GetItemData(a.index) : nullptr);
    case 147: cb->SetDropHeight(UINT(a.height)); return 0;
    case 148: cb->SetScrollBarWidth(a.width); return 0;
    case 149:
      if (!inRange) {
        S_ConsolePrintfE("_Gfx.Dlg: combo box %d has no item %d\n", a.id, a.index);
        // An index outside the list is reported like a failed call, so the log shows the kind and
        // the ID.
        ReportCode(E_INVALIDARG, a);
        return 0;
      }
      ReportCode(cb->SetSelectedByIndex(UINT(a.index)), a);
      return 0;
    case 150: ReportCode(cb->SetSelectedByText(g_text), a); return 0;
    case 151: ReportCode(cb->SetSelectedByData(a.data), a); return 0;
    // Without a selection the result is a null pointer, and the combo box is not asked for data.
    case 152: return PushPointer(L, cb->GetSelectedIndex() >= 0 ? cb->GetSelectedData() : nullptr);
    case 153: return PushPointer(L, cb->GetSelectedItem());
    case 154: return LUA_PushNumber(L, count);
    case 155: return PushPointer(L, inRange ? cb->GetItem(UINT(a.index)) : nullptr);
    case 156: return PushPointer(L, cb->GetItemData(g_text));
    case 157: return LUA_PushNumber(L, cb->GetSelectedIndex());
    case 158: {
      DXUTComboBoxItem* item = cb->GetSelectedItem();
      // Without a selection nothing is pushed, so the script gets no value.
      if (!item) return 0;
      return LUA_PushNarrow(L, item->strText);
    }
    default: return 0;
  }
}

int EditCommand(lua_State* L, const DlgArgs& a, CDXUTDialog* dlg) {
  CDXUTEditBox* e = dlg ? dlg->GetEditBox(a.id) : nullptr;
  if (!e) return 0;
  switch (a.kind) {
    // a.selected is passed as SetText's second argument.
    case 181: e->SetText(g_text, a.selected); return 0;
    case 182: return LUA_PushNarrow(L, e->GetText());
    case 183: return LUA_PushNumber(L, e->GetTextLength());
    case 184: e->ClearText(); return 0;
    case 185: e->SetTextColor(a.color); return 0;
    case 186: e->SetSelectedTextColor(a.color); return 0;
    case 187: e->SetSelectedBackColor(a.color); return 0;
    case 188: e->SetCaretColor(a.color); return 0;
    case 189: e->SetBorderWidth(a.border); return 0;
    case 190: e->SetSpacing(a.spacing); return 0;
    // Kind 182 hands the text through LUA_PushNarrow, and kind 200 hands it as UTF-16 through
    // LUA_PushUtf16.
    case 200: return LUA_PushUtf16(L, e->GetText());
    default: return 0;  // 191 to 199
  }
}

int ListCommand(lua_State* L, const DlgArgs& a, CDXUTDialog* dlg) {
  CDXUTListBox* lb = dlg ? dlg->GetListBox(a.id) : nullptr;
  if (!lb) return 0;
  const int count = lb->GetSize();
  const bool inRange = a.index >= 0 && a.index < count;
  switch (a.kind) {
    case 211: return LUA_PushNumber(L, double(DWORD(lb->GetStyle())));
    case 212: return LUA_PushNumber(L, count);
    case 213: lb->SetStyle(DWORD(a.style)); return 0;
    case 214: lb->SetScrollBarWidth(a.width); return 0;
    case 215: lb->SetBorder(a.border, a.margin); return 0;
    case 216: ReportCode(lb->AddItem(g_text, a.data), a); return 0;
    case 217:
      // An insert may take the position equal to the count, which appends at the end. This is why
      // the test allows index == count, where removal allows only indexes below it.
      if (a.index < 0 || a.index > count) {
        S_ConsolePrintfE("_Gfx.Dlg: list box %d cannot take an item at %d\n", a.id, a.index);
        ReportCode(E_INVALIDARG, a);
        return 0;
      }
      ReportCode(lb->InsertItem(a.index, g_text, a.data), a);
      return 0;
    case 218:
      if (inRange) lb->RemoveItem(a.index);
      else S_ConsolePrintfE("_Gfx.Dlg: list box %d has no item %d\n", a.id, a.index);
      return 0;
    case 221: lb->RemoveAllItems(); return 0;
    case 222: return PushPointer(L, inRange ? lb->GetItem(a.index) : nullptr);
    // -1 is passed on to the list; only values below it are answered with -1 directly.
    case 223: return LUA_PushNumber(L, a.previousSelected < -1 ? -1 : lb->GetSelectedIndex(a.previousSelected));
    case 224: {
      const int sel = a.previousSelected < -1 ? -1 : lb->GetSelectedIndex(a.previousSelected);
      // No selection gives a null pointer instead of an item.
      return PushPointer(L, sel == -1 ? nullptr : lb->GetItem(sel));
    }
    case 225:
      // An empty list is left alone.
      if (count > 0) lb->SelectItem(a.index);
      return 0;
    default: return 0;  // 219, 220, 226 to 228
  }
}

}  // namespace


void SCR_Dlg_ResetText() {
  const char16_t init[] = u"not init";
  // The loop runs over the whole array, so it also copies the terminator.
  for (size_t i = 0; i < sizeof init / sizeof init[0]; ++i) g_text[i] = init[i];
}

DWORD SCR_Dlg_PackColor(float a, float r, float g, float b) {
  // Alpha goes in the top byte, then red, green and blue. Each channel goes through Channel, so
  // values outside 0..1 wrap into their low byte.
  return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

namespace {

int RunDlg(lua_State* L) {
  DlgArgs a;
  ReadArgs(L, a);
  // The argument table is dropped before anything runs. Any values a handler pushes are then the
  // only ones on the stack, and its return count matches them. DlgArgs holds its own copy of the
  // name.
  lua_settop(L, 0);
  LimitArgs(a);
  if (a.kind > 100 && a.id == DLG_ID_NOT_GIVEN) {
    S_ConsolePrintfE("ID NOT INITIATED!!! dlg kind %d\n", a.kind);
    return 0;
  }
  // Kinds up to 100 are container commands and need no ID; every higher kind has already been
  // refused without one.
  if (a.kind <= 100) return DialogCommand(L, a);
  CDXUTDialog* dlg = g_dlgContainer.Addressed();
  if (a.kind >= 101 && a.kind <= 109) return AddControl(a, dlg);
  if (a.kind >= 211 && a.kind <= 228) return ListCommand(L, a, dlg);
  if (a.kind >= 181 && a.kind <= 200) return EditCommand(L, a, dlg);
  if (a.kind >= 141 && a.kind <= 158) return ComboCommand(L, a, dlg);
  if ((a.kind >= 113 && a.kind <= 115) || (a.kind >= 330 && a.kind <= 332)) return SliderCommand(L, a, dlg);
  // Kind 119 falls in the range but has no handler, so it and any kind outside all the ranges
  // return no result.
  const bool anyControl = (a.kind >= 110 && a.kind <= 126 && a.kind != 119) || (a.kind >= 333 && a.kind <= 342);
  if (anyControl) return AnyControl(L, a, dlg);
  return 0;
}

// Commands nest when an event handler they raise runs commands of its own.
int g_dlgDepth = 0;

}  // namespace

int luaF_Gfx_Dlg(lua_State* L) {
  // The container is touched before the command runs, whatever its kind.
  g_dlgContainer.Touch();  // any command may move, show or add a control
  ++g_dlgDepth;
  const int results = RunDlg(L);
  // A dialog added under a taken name that stopped being current is gone for good once no command
  // that might still be working on it is running.
  if (--g_dlgDepth == 0) g_dlgContainer.ReleaseUnreachable();
  return results;
}

int luaF_Gfx_DlgSetTextureCoords(lua_State* L) {
  const int row = LUA_IntArg(L, 1), element = LUA_IntArg(L, 2);
  std::vector<int32_t> values;
  if (lua_istable(L, 3)) {
    // Reads the array part from 1 up to the first nil, so {1, 2, nil, 4} gives two values. A
    // non-number reads as 0 because it goes through lua_tonumber.
    for (int i = 1;; ++i) {
      lua_rawgeti(L, 3, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      // The edges are drawn from at every frame: each within the limit of dialog coordinates.
      const int32_t edge = LUA_NumberToInt(lua_tonumber(L, -1));
      const int32_t held = std::max(-DLG_COORD_LIMIT, std::min(DLG_COORD_LIMIT, edge));
      if (held != edge) S_ConsolePrintfE("_Gfx.DlgSetTextureCoords: %d is clamped to %d\n", edge, held);
      values.push_back(held);
      lua_pop(L, 1);
    }
  }
  // A table that is missing or empty passes a count of 0.
  G_DlgSetTextureCoords(row, element, values.data(), int(values.size()));
  return 0;
}
