/*
 * A video-settings dialog on DXUT controls: rows of label and combo box, OK and Cancel, windowed
 * and full-screen radio buttons and a device-clip check box. Refresh copies a settings record into
 * the shared working record g_hdw_working, then starts a chain of handlers: adapter, device type,
 * windowed or full screen, adapter format, resolution and refresh rate, then back-buffer format,
 * depth-stencil, multisample type and quality, vertex processing and present interval. Most
 * handlers store their combo's selected item data into g_hdw_working, refill the next combo from
 * the DXUT enumeration, select the working value there and call the next handler. OK copies the
 * working record into g_hdw_accepted. The framework's own instance is created on the first show
 * and refreshed on every show.
 */
#include "gfx/g_videoSettingsDlg.h"

#include <cstdio>
#include <memory>

#include "platform/dxut/dxut_enum.h"
#include "base/engine_host.h"
#include "base/message_table.h"
#include "gfx/g_hdwset.h"
#include "gfx/gs_dxdlg.h"

namespace {

// Texts come from the message table by entry number; labels, button captions and several item
// texts use them.
const WCHAR* Msg(int entry) { return GetMessageTable().Get(entry); }

// A number formatted into a UTF-16 buffer (ASCII only).
struct WText {
  // 63 characters at most, so the last element always stays 0 as the terminator.
  WCHAR w[64] = {};
  explicit WText(const char* narrow) {
    // Widens byte by byte, which is right only for ASCII such as "1024 x 768"; longer input is cut
    // at 63 characters.
    for (int i = 0; i < 63 && narrow[i]; ++i) w[i] = WCHAR(uint8_t(narrow[i]));
  }
};

// These four creation flags are cleared from BehaviorFlags before the chosen kind is put back in.
constexpr DWORD kVertexKinds = D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;

}  // namespace

// Back-buffer and depth-stencil formats show these names. Any unlisted format gets "Unknown",
// which differs from D3DFMT_UNKNOWN's "UNKNOWN". Two unlisted formats therefore share one text,
// and AddItem keeps only the first of them.
const WCHAR* G_FormatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_UNKNOWN: return u"UNKNOWN";
    case D3DFMT_R8G8B8: return u"R8G8B8";
    case D3DFMT_A8R8G8B8: return u"A8R8G8B8";
    case D3DFMT_X8R8G8B8: return u"X8R8G8B8";
    case D3DFMT_R5G6B5: return u"R5G6B5";
    case D3DFMT_X1R5G5B5: return u"X1R5G5B5";
    case D3DFMT_A1R5G5B5: return u"A1R5G5B5";
    case D3DFMT_A2B10G10R10: return u"A2B10G10R10";
    case D3DFMT_A2R10G10B10: return u"A2R10G10B10";
    case D3DFMT_A16B16G16R16: return u"A16B16G16R16";
    case D3DFMT_D16_LOCKABLE: return u"D16_LOCKABLE";
    case D3DFMT_D32: return u"D32";
    case D3DFMT_D15S1: return u"D15S1";
    case D3DFMT_D24S8: return u"D24S8";
    case D3DFMT_D24X8: return u"D24X8";
    case D3DFMT_D24X4S4: return u"D24X4S4";
    case D3DFMT_D16: return u"D16";
    default: return u"Unknown";
  }
}

// The layout is computed from the back-buffer size when the dialog is constructed, and it is not
// recomputed on reset.
G_CVideoSettingsDlg::G_CVideoSettingsDlg() { CreateControls(); }

// The row is laid out in twelfths of the layout width. For a width of 800, d is 66: the label sits
// at x 66 with width 198, and the combo at x 264 with width 330, both 23 high. Hidden rows are
// still created, so GetComboBox and the handlers find their combos.
void G_CVideoSettingsDlg::AddRow(int labelId, int comboId, int textEntry, int y, bool visible) {
  const int d = m_layoutWidth / 12;
  CDXUTStatic* label = nullptr;
  AddStatic(labelId, Msg(textEntry), d, y, 3 * d, 23, false, &label);
  CDXUTComboBox* combo = nullptr;
  AddComboBox(comboId, 4 * d, y, 5 * d, 23, 0, false, &combo);
  if (label) label->SetVisible(visible);
  if (combo) combo->SetVisible(visible);
}

void G_CVideoSettingsDlg::CreateControls() {
  m_layoutWidth = int(g_backbuffer_desc.Width);
  m_layoutHeight = int(g_backbuffer_desc.Height);
  const int W = m_layoutWidth, H = m_layoutHeight;
  // advanced_video[0] shows the five lower rows and moves the rows up from 100 to 75. Both flags
  // together also show the windowed, clip and full-screen controls.
  const bool first = g_app_flags.advanced_video[0] != 0;
  const bool both = first && g_app_flags.advanced_video[1] != 0;
  const int y0 = first ? 75 : 100;

  EnableKeyboardInput(true);
  // Labels are right-aligned so that their text ends next to their combo box.
  if (CDXUTElement* e = GetDefaultElement(DXUT_CONTROL_STATIC, 0)) {
    CDXUTElement right = *e;
    right.dwTextFormat = DT_RIGHT | DT_VCENTER;
    SetDefaultElement(DXUT_CONTROL_STATIC, 0, &right);
  }
  // The title's font: a larger face than the labels' slot 0.
  SetFont(1, u"Arial", 28, FW_BOLD);
  CDXUTStatic* title = nullptr;
  AddStatic(VSD_NO_ID, Msg(15), 25, 0, 590, 50, false, &title);
  if (title) {
    if (CDXUTElement* e = title->GetElement(0)) {
      e->iFont = 1;
      e->dwTextFormat = DT_LEFT | DT_BOTTOM;
    }
  }

  // The rows are 25 apart. The lower group starts at y0 + 162, 12 pixels further down than the
  // next step would put it.
  AddRow(VSD_RESOLUTION_LABEL, VSD_RESOLUTION, 17, y0, true);
  AddRow(VSD_ADAPTER_FORMAT_LABEL, VSD_ADAPTER_FORMAT, 16, y0 + 25, true);
  AddRow(VSD_NO_ID, VSD_MULTISAMPLE_TYPE, 18, y0 + 50, true);
  AddRow(VSD_NO_ID, VSD_MULTISAMPLE_QUALITY, 19, y0 + 75, true);
  AddRow(VSD_NO_ID, VSD_PRESENT_INTERVAL, 20, y0 + 100, true);
  AddRow(VSD_NO_ID, VSD_ADAPTER, 22, y0 + 125, true);
  AddRow(VSD_REFRESH_RATE_LABEL, VSD_REFRESH_RATE, 21, y0 + 162, first);
  AddRow(VSD_NO_ID, VSD_DEVICE_TYPE, 23, y0 + 187, first);
  AddRow(VSD_NO_ID, VSD_DEPTH_STENCIL, 24, y0 + 212, first);
  AddRow(VSD_NO_ID, VSD_VERTEX_PROCESSING, 25, y0 + 237, first);
  AddRow(VSD_NO_ID, VSD_BACK_BUFFER_FORMAT, 26, y0 + 262, first);
  if (CDXUTComboBox* c = GetComboBox(VSD_RESOLUTION)) c->SetDropHeight(256);
  if (CDXUTComboBox* c = GetComboBox(VSD_ADAPTER_FORMAT)) c->SetDropHeight(80);

  // The width goes through double first: 0.6f x 800 in single precision lands just above 480 and
  // would put Cancel at 79.
  const float F = float(0.6 * double(W));
  // With the lower rows shown, the buttons sit 14 pixels below the last row (y0 + 262 + 23).
  // Otherwise they sit at three quarters of the height.
  const int yb = first ? y0 + 299 : int(0.75f * float(H));
  const int bw = int(0.5f * F);
  // For an 800 x 600 back buffer, F is 480 and bw is 240. OK sits at x 480 and Cancel at x 80,
  // both at y 450.
  AddButton(VSD_OK, Msg(27), int(0.75f * float(W) - 0.25f * F), yb, bw, 32);
  AddButton(VSD_CANCEL, Msg(28), int(0.25f * float(W) - 0.25f * F), yb, bw, 30);

  CDXUTRadioButton* windowed = nullptr;
  CDXUTCheckBox* clip = nullptr;
  CDXUTRadioButton* full = nullptr;
  // Both radio buttons share button group 256. These controls use fixed pixel positions that do
  // not scale with the layout width.
  AddRadioButton(VSD_WINDOWED, 256, Msg(29), 400, 3, 300, 16, false, 0, false, &windowed);
  AddCheckBox(VSD_DEVICE_CLIP, Msg(30), 420, 23, 400, 16, false, 0, false, &clip);
  AddRadioButton(VSD_FULLSCREEN, 256, Msg(31), 400, 43, 300, 16, false, 0, false, &full);
  if (windowed) windowed->SetVisible(both);
  if (clip) clip->SetVisible(both);
  if (full) full->SetVisible(both);
  // This is a starting value only. Refresh replaces it with the window's client size, which OK
  // then applies to windowed settings.
  m_windowedWidth = 640;
  m_windowedHeight = 480;
}

// Without a device the call returns E_INVALIDARG, and no callback is set.
HRESULT G_CVideoSettingsDlg::OnCreateDevice(IDirect3DDevice9* device) {
  if (!device) return E_INVALIDARG;
  SetCallback(&G_CDxDlgContainer::OnGUIEvent);
  return S_OK;
}

HRESULT G_CVideoSettingsDlg::OnResetDevice() {
  // The dialog covers the whole back buffer with a fully transparent background.
  SetLocation(0, 0);
  SetSize(int(g_backbuffer_desc.Width), int(g_backbuffer_desc.Height));
  SetBackgroundColors(0, 0, 0, 0);
  return S_OK;
}

// ---- items --------------------------------------------------------------------------------------

void G_CVideoSettingsDlg::AddItem(int comboId, const WCHAR* text, uintptr_t data) {
  // An item is skipped when its combo is missing, its text is null or empty, or the same text is
  // already listed. A value added twice therefore appears once.
  CDXUTComboBox* combo = GetComboBox(comboId);
  if (!combo || !text || !text[0] || combo->ContainsItem(text)) return;
  combo->AddItem(text, reinterpret_cast<void*>(data));
}

void G_CVideoSettingsDlg::AddAdapter(UINT ordinal, const WCHAR* description) {
  AddItem(VSD_ADAPTER, description, ordinal);
}

void G_CVideoSettingsDlg::AddDeviceType(D3DDEVTYPE type) {
  // Device types other than HAL, REF and SW all show as "Unknown".
  const WCHAR* text = type == D3DDEVTYPE_HAL ? u"HAL" : type == D3DDEVTYPE_REF ? u"REF" : type == D3DDEVTYPE_SW ? u"SOFTWARE" : u"Unknown";
  AddItem(VSD_DEVICE_TYPE, text, uintptr_t(type));
}

void G_CVideoSettingsDlg::AddAdapterFormat(D3DFORMAT format) {
  // Only these ten adapter formats get an item. Any other format adds nothing, so it cannot be
  // selected in the combo.
  int entry = -1;
  switch (format) {
    case D3DFMT_UNKNOWN: entry = 55; break;
    case D3DFMT_R8G8B8: entry = 56; break;
    case D3DFMT_A8R8G8B8: entry = 57; break;
    case D3DFMT_X8R8G8B8: entry = 58; break;
    case D3DFMT_R5G6B5: entry = 59; break;
    case D3DFMT_X1R5G5B5: entry = 60; break;
    case D3DFMT_A1R5G5B5: entry = 61; break;
    case D3DFMT_A2B10G10R10: entry = 62; break;
    case D3DFMT_A2R10G10B10: entry = 63; break;
    case D3DFMT_A16B16G16R16: entry = 64; break;
    default: return;
  }
  AddItem(VSD_ADAPTER_FORMAT, Msg(entry), uintptr_t(format));
}

void G_CVideoSettingsDlg::AddResolution(UINT width, UINT height) {
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d", int(width), int(height));
  // Width goes in the low 16 bits and height in the high 16: 1024 x 768 gives 0x03000400. Sizes
  // above 65535 wrap. Select calls and OnResolutionChanged use the same packing.
  AddItem(VSD_RESOLUTION, WText(text).w, uintptr_t((width & 0xFFFF) | ((height & 0xFFFF) << 16)));
}

void G_CVideoSettingsDlg::AddRefreshRate(UINT rate) {
  // A rate of 0 is shown with message text 33 and carries 0 as its data.
  if (rate == 0) {
    AddItem(VSD_REFRESH_RATE, Msg(33), 0);
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d Hz", int(rate));
  AddItem(VSD_REFRESH_RATE, WText(text).w, rate);
}

void G_CVideoSettingsDlg::AddBackBufferFormat(D3DFORMAT format) {
  AddItem(VSD_BACK_BUFFER_FORMAT, G_FormatName(format), uintptr_t(format));
}

void G_CVideoSettingsDlg::AddDepthStencilFormat(D3DFORMAT format) {
  AddItem(VSD_DEPTH_STENCIL, G_FormatName(format), uintptr_t(format));
}

void G_CVideoSettingsDlg::AddMultisampleType(D3DMULTISAMPLE_TYPE type) {
  const int t = int(type);
  // Types 0 to 16 use entries 34 to 50; type 4, for example, uses 38. Any other type uses entry
  // 51.
  AddItem(VSD_MULTISAMPLE_TYPE, Msg(t >= 0 && t <= 16 ? 34 + t : 51), uintptr_t(type));
}

void G_CVideoSettingsDlg::AddMultisampleQuality(DWORD quality) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", int(quality));
  AddItem(VSD_MULTISAMPLE_QUALITY, WText(text).w, quality);
}

// Only a single exact flag gets a name; any combination of flags shows as "Unknown".
void G_CVideoSettingsDlg::AddVertexProcessingType(DWORD flag) {
  const WCHAR* text = u"Unknown";
  if (flag == D3DCREATE_PUREDEVICE) text = u"Pure";
  else if (flag == D3DCREATE_SOFTWARE_VERTEXPROCESSING) text = u"Software";
  else if (flag == D3DCREATE_HARDWARE_VERTEXPROCESSING) text = u"Hardware";
  else if (flag == D3DCREATE_MIXED_VERTEXPROCESSING) text = u"Mixed";
  AddItem(VSD_VERTEX_PROCESSING, text, flag);
}

void G_CVideoSettingsDlg::AddPresentInterval(UINT interval) {
  const WCHAR* text = u"???";
  switch (interval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE: text = Msg(52); break;
    case D3DPRESENT_INTERVAL_DEFAULT: text = Msg(53); break;
    case D3DPRESENT_INTERVAL_ONE: text = Msg(54); break;
    case D3DPRESENT_INTERVAL_TWO: text = u"vsync 2"; break;
    case D3DPRESENT_INTERVAL_THREE: text = u"vsync 3"; break;
    case D3DPRESENT_INTERVAL_FOUR: text = u"vsync 4"; break;
    default: break;
  }
  AddItem(VSD_PRESENT_INTERVAL, text, interval);
}

uintptr_t G_CVideoSettingsDlg::Selected(int comboId) {
  CDXUTComboBox* combo = GetComboBox(comboId);
  // It returns 0 when the combo is missing or nothing is selected, so a handler then stores 0 into
  // the working record.
  if (!combo || combo->GetSelectedIndex() < 0) return 0;
  return reinterpret_cast<uintptr_t>(combo->GetSelectedData());
}

bool G_CVideoSettingsDlg::IsWindowed() {
  CDXUTRadioButton* r = GetRadioButton(VSD_WINDOWED);
  return r && r->GetChecked();
}

void G_CVideoSettingsDlg::SetWindowed(bool windowed) {
  if (CDXUTRadioButton* r = GetRadioButton(VSD_WINDOWED)) r->SetChecked(windowed, false);
  if (CDXUTRadioButton* r = GetRadioButton(VSD_FULLSCREEN)) r->SetChecked(!windowed, false);
}

namespace {

void Select(CDXUTDialog* dlg, int comboId, uintptr_t data) {
  if (CDXUTComboBox* combo = dlg->GetComboBox(comboId)) combo->SetSelectedByData(reinterpret_cast<void*>(data));
}
void Empty(CDXUTDialog* dlg, int comboId) {
  if (CDXUTComboBox* combo = dlg->GetComboBox(comboId)) combo->RemoveAllItems();
}

// It returns the first of the first three flags in the given order that behavior has set, or else
// the mixed flag, even when behavior has no vertex flag at all. Hardware|software gives hardware
// in Refresh's order but software in the handler's order; pure|hardware gives pure in both.
DWORD VertexKind(DWORD behavior, bool refreshOrder) {
  // The record's kind as Refresh reads it, and as the back-buffer handler selects it.
  const DWORD order1[4] = {D3DCREATE_PUREDEVICE, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING};
  const DWORD order2[4] = {D3DCREATE_PUREDEVICE, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                           D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING};
  const DWORD* order = refreshOrder ? order1 : order2;
  for (int i = 0; i < 3; ++i)
    if (behavior & order[i]) return order[i];
  return order[3];
}

}  // namespace

// ---- refresh and handlers -----------------------------------------------------------------------

HRESULT G_CVideoSettingsDlg::Refresh(const DXUTDeviceSettings* settings) {
  DXUTDeviceSettings& w = g_hdw_working;
  // Without a settings record, the accepted settings are used, which discards changes that were
  // never accepted.
  w = settings ? *settings : g_hdw_accepted;
  const RECT client = DXUTGetWindowClientRect();
  // The client size is kept so that OK can apply it as the windowed back-buffer size.
  m_windowedWidth = int(client.right - client.left);
  m_windowedHeight = int(client.bottom - client.top);

  // Each combo first gets the working value. The chain below empties and refills every combo, so
  // these items remain only where it stops early.
  AddDeviceType(w.DeviceType);
  SetWindowed(w.pp.Windowed != 0);
  if (CDXUTCheckBox* clip = GetCheckBox(VSD_DEVICE_CLIP)) clip->SetChecked((w.pp.Flags & D3DPRESENTFLAG_DEVICECLIP) != 0);
  AddAdapterFormat(w.AdapterFormat);
  AddResolution(w.pp.BackBufferWidth, w.pp.BackBufferHeight);
  AddRefreshRate(w.pp.FullScreen_RefreshRateInHz);
  AddBackBufferFormat(w.pp.BackBufferFormat);
  AddDepthStencilFormat(w.pp.AutoDepthStencilFormat);
  AddMultisampleType(w.pp.MultiSampleType);
  AddMultisampleQuality(w.pp.MultiSampleQuality);
  AddVertexProcessingType(VertexKind(w.BehaviorFlags, true));
  AddPresentInterval(w.pp.PresentationInterval);

  CD3DEnumeration* e = DXUTGetEnumeration();
  // If the working settings match no enumerated combination, it fails before the adapter list is
  // touched.
  if (!e || !e->GetDeviceSettingsCombo(w)) return E_INVALIDARG;
  if (e->GetAdapterInfoList().empty()) return DXUTERR_NOCOMPATIBLEDEVICES;

  Empty(this, VSD_ADAPTER);
  for (CD3DEnumAdapterInfo& a : e->GetAdapterInfoList()) AddAdapter(a.AdapterOrdinal, a.szUniqueDescription);
  Select(this, VSD_ADAPTER, w.AdapterOrdinal);
  // Selecting the working adapter and calling its handler runs the whole chain down to the present
  // interval.
  const HRESULT hr = OnAdapterChanged();
  if (FAILED(hr)) return hr;
  CDXUTDialog::SetRefreshTime(float(DXUTGetTime()));
  return S_OK;
}

HRESULT G_CVideoSettingsDlg::OnAdapterChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  // The ordinal is the adapter item's data, as AddAdapter stored it.
  w.AdapterOrdinal = UINT(Selected(VSD_ADAPTER));
  CD3DEnumeration* e = DXUTGetEnumeration();
  CD3DEnumAdapterInfo* adapter = e ? e->GetAdapterInfo(w.AdapterOrdinal) : nullptr;
  if (!adapter) return E_FAIL;
  Empty(this, VSD_DEVICE_TYPE);
  for (const CD3DEnumDeviceInfo& d : adapter->deviceInfoList) AddDeviceType(d.DeviceType);
  Select(this, VSD_DEVICE_TYPE, uintptr_t(w.DeviceType));
  return OnDeviceTypeChanged();
}

HRESULT G_CVideoSettingsDlg::OnDeviceTypeChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  w.DeviceType = D3DDEVTYPE(Selected(VSD_DEVICE_TYPE));
  CD3DEnumeration* e = DXUTGetEnumeration();
  CD3DEnumDeviceInfo* device = e ? e->GetDeviceInfo(w.AdapterOrdinal, w.DeviceType) : nullptr;
  if (!device) return E_FAIL;
  bool windowedPossible = false, fullPossible = false;
  // The radio buttons are enabled by which modes the device's combinations offer. Windowed stays
  // checked only when it was requested and is possible.
  for (const CD3DEnumDeviceSettingsCombo& c : device->deviceSettingsComboList) {
    if (c.Windowed) windowedPossible = true;
    else fullPossible = true;
  }
  SetControlEnabled(VSD_WINDOWED, windowedPossible);
  SetControlEnabled(VSD_FULLSCREEN, fullPossible);
  SetWindowed(w.pp.Windowed && windowedPossible);
  return OnWindowedFullScreenChanged();
}

HRESULT G_CVideoSettingsDlg::OnWindowedFullScreenChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  const bool windowed = IsWindowed();
  w.pp.Windowed = windowed ? TRUE : FALSE;
  // Adapter format, resolution and refresh rate apply only to full screen; device clip applies
  // only when windowed.
  const int fullOnly[] = {VSD_ADAPTER_FORMAT_LABEL, VSD_RESOLUTION_LABEL, VSD_REFRESH_RATE_LABEL,
                          VSD_ADAPTER_FORMAT,       VSD_RESOLUTION,       VSD_REFRESH_RATE};
  for (int id : fullOnly) SetControlEnabled(id, !windowed);
  SetControlEnabled(VSD_DEVICE_CLIP, windowed);

  // In windowed mode the format, size and rate come from the adapter's current desktop mode. OK
  // later replaces the size with the client size and the rate with 0.
  if (windowed) {
    IDirect3D9* d3d = DXUTGetD3DObject();
    if (!d3d) return E_FAIL;
    D3DDISPLAYMODE mode{};
    const HRESULT hr = d3d->GetAdapterDisplayMode(w.AdapterOrdinal, &mode);
    if (FAILED(hr)) return hr;
    w.AdapterFormat = mode.Format;
    w.pp.BackBufferWidth = mode.Width;
    w.pp.BackBufferHeight = mode.Height;
    w.pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
  }
  if (CDXUTCheckBox* clip = GetCheckBox(VSD_DEVICE_CLIP)) clip->SetChecked((w.pp.Flags & D3DPRESENTFLAG_DEVICECLIP) != 0);

  Empty(this, VSD_ADAPTER_FORMAT);
  // A windowed device lists only the desktop format. Full screen lists each combination's adapter
  // format, and AddItem drops repeated texts.
  if (windowed) {
    AddAdapterFormat(w.AdapterFormat);
  } else {
    CD3DEnumeration* e = DXUTGetEnumeration();
    CD3DEnumDeviceInfo* device = e ? e->GetDeviceInfo(w.AdapterOrdinal, w.DeviceType) : nullptr;
    if (!device) return E_FAIL;
    for (const CD3DEnumDeviceSettingsCombo& c : device->deviceSettingsComboList) AddAdapterFormat(c.AdapterFormat);
  }
  Select(this, VSD_ADAPTER_FORMAT, uintptr_t(w.AdapterFormat));
  HRESULT hr = OnAdapterFormatChanged();
  if (FAILED(hr)) return hr;

  // Windowed mode replaces the list of display modes that OnAdapterFormatChanged built with the
  // single desktop size.
  if (windowed) {
    Empty(this, VSD_RESOLUTION);
    AddResolution(w.pp.BackBufferWidth, w.pp.BackBufferHeight);
  }
  Select(this, VSD_RESOLUTION, uintptr_t((w.pp.BackBufferWidth & 0xFFFF) | ((w.pp.BackBufferHeight & 0xFFFF) << 16)));
  hr = OnResolutionChanged();
  if (FAILED(hr)) return hr;

  if (windowed) {
    Empty(this, VSD_REFRESH_RATE);
    AddRefreshRate(w.pp.FullScreen_RefreshRateInHz);
  }
  Select(this, VSD_REFRESH_RATE, w.pp.FullScreen_RefreshRateInHz);
  return OnRefreshRateChanged();
}

HRESULT G_CVideoSettingsDlg::OnAdapterFormatChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  w.AdapterFormat = D3DFORMAT(Selected(VSD_ADAPTER_FORMAT));
  CD3DEnumeration* e = DXUTGetEnumeration();
  CD3DEnumAdapterInfo* adapter = e ? e->GetAdapterInfo(w.AdapterOrdinal) : nullptr;
  CD3DEnumDeviceInfo* device = e ? e->GetDeviceInfo(w.AdapterOrdinal, w.DeviceType) : nullptr;
  if (!adapter || !device) return E_FAIL;

  Empty(this, VSD_RESOLUTION);
  // Only display modes of the selected format are listed. The working size is then selected by its
  // packed value.
  for (const D3DDISPLAYMODE& m : adapter->displayModeList)
    if (m.Format == w.AdapterFormat) AddResolution(m.Width, m.Height);
  Select(this, VSD_RESOLUTION, uintptr_t((w.pp.BackBufferWidth & 0xFFFF) | ((w.pp.BackBufferHeight & 0xFFFF) << 16)));
  HRESULT hr = OnResolutionChanged();
  if (FAILED(hr)) return hr;

  const bool windowed = IsWindowed();
  bool found = false;
  Empty(this, VSD_BACK_BUFFER_FORMAT);
  // Back-buffer formats are listed only from combinations that match both the adapter format and
  // the current window mode.
  for (const CD3DEnumDeviceSettingsCombo& c : device->deviceSettingsComboList)
    if (c.AdapterFormat == w.AdapterFormat && (c.Windowed != 0) == windowed) {
      AddBackBufferFormat(c.BackBufferFormat);
      found = true;
    }
  Select(this, VSD_BACK_BUFFER_FORMAT, uintptr_t(w.pp.BackBufferFormat));
  hr = OnBackBufferFormatChanged();
  if (FAILED(hr)) return hr;

  // When no combination fits this format in windowed mode, windowed is disabled and the chain
  // reruns for full screen. In that second pass Windowed is false, so it does not recurse again.
  if (!found) {
    SetControlEnabled(VSD_WINDOWED, false);
    if (w.pp.Windowed) {
      SetWindowed(false);
      return OnWindowedFullScreenChanged();
    }
  }
  return S_OK;
}

HRESULT G_CVideoSettingsDlg::OnResolutionChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  const uintptr_t size = Selected(VSD_RESOLUTION);
  // This unpacks the value that AddResolution packed.
  w.pp.BackBufferWidth = UINT(size & 0xFFFF);
  w.pp.BackBufferHeight = UINT((size >> 16) & 0xFFFF);
  CD3DEnumeration* e = DXUTGetEnumeration();
  CD3DEnumAdapterInfo* adapter = e ? e->GetAdapterInfo(w.AdapterOrdinal) : nullptr;
  if (!adapter) return E_FAIL;
  Empty(this, VSD_REFRESH_RATE);
  // Refresh rates are listed from modes that match the width, height and format exactly.
  for (const D3DDISPLAYMODE& m : adapter->displayModeList)
    if (m.Width == w.pp.BackBufferWidth && m.Height == w.pp.BackBufferHeight && m.Format == w.AdapterFormat)
      AddRefreshRate(m.RefreshRate);
  Select(this, VSD_REFRESH_RATE, w.pp.FullScreen_RefreshRateInHz);
  return OnRefreshRateChanged();
}

HRESULT G_CVideoSettingsDlg::OnRefreshRateChanged() {
  g_hdw_working.pp.FullScreen_RefreshRateInHz = UINT(Selected(VSD_REFRESH_RATE));
  return S_OK;
}

CD3DEnumDeviceSettingsCombo* G_CVideoSettingsDlg::CurrentCombo() {
  const DXUTDeviceSettings& w = g_hdw_working;
  CD3DEnumeration* e = DXUTGetEnumeration();
  // The combination is looked up by adapter, device type, adapter format, back-buffer format and
  // window mode; it is null when none matches.
  return e ? e->GetDeviceSettingsCombo(w.AdapterOrdinal, w.DeviceType, w.AdapterFormat, w.pp.BackBufferFormat,
                                       IsWindowed() ? TRUE : FALSE)
           : nullptr;
}

HRESULT G_CVideoSettingsDlg::OnBackBufferFormatChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  w.pp.BackBufferFormat = D3DFORMAT(Selected(VSD_BACK_BUFFER_FORMAT));
  CD3DEnumDeviceSettingsCombo* combo = CurrentCombo();
  // Without a combination it returns S_OK and leaves the depth-stencil combo and the combos after
  // it unchanged.
  if (!combo) return S_OK;

  // Without an automatic depth buffer the combo is disabled and holds the single entry text 32
  // with data 0. OnDepthStencilFormatChanged then leaves the working format as it was.
  SetControlEnabled(VSD_DEPTH_STENCIL, w.pp.EnableAutoDepthStencil != 0);
  Empty(this, VSD_DEPTH_STENCIL);
  if (w.pp.EnableAutoDepthStencil) {
    for (D3DFORMAT f : combo->depthStencilFormatList) AddDepthStencilFormat(f);
  } else {
    AddItem(VSD_DEPTH_STENCIL, Msg(32), 0);
  }
  Select(this, VSD_DEPTH_STENCIL, uintptr_t(w.pp.AutoDepthStencilFormat));
  HRESULT hr = OnDepthStencilFormatChanged();
  if (FAILED(hr)) return hr;

  CD3DEnumeration* e = DXUTGetEnumeration();
  CD3DEnumDeviceInfo* device = e ? e->GetDeviceInfo(w.AdapterOrdinal, w.DeviceType) : nullptr;
  // With no device information the caps are 0, so only software processing is offered.
  const DWORD caps = device ? device->Caps.DevCaps : 0;
  const bool hwtl = (caps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
  Empty(this, VSD_VERTEX_PROCESSING);
  // Items are added in the order software, hardware, pure, mixed. Pure also needs the pure-device
  // cap.
  AddVertexProcessingType(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  if (hwtl) AddVertexProcessingType(D3DCREATE_HARDWARE_VERTEXPROCESSING);
  if (hwtl && (caps & D3DDEVCAPS_PUREDEVICE)) AddVertexProcessingType(D3DCREATE_PUREDEVICE);
  if (hwtl) AddVertexProcessingType(D3DCREATE_MIXED_VERTEXPROCESSING);
  // The working flags are mapped to one kind with the handler's order, which checks software
  // before hardware.
  Select(this, VSD_VERTEX_PROCESSING, VertexKind(w.BehaviorFlags, false));
  hr = OnVertexProcessingChanged();
  if (FAILED(hr)) return hr;

  Empty(this, VSD_PRESENT_INTERVAL);
  for (UINT interval : combo->presentIntervalList) AddPresentInterval(interval);
  Select(this, VSD_PRESENT_INTERVAL, w.pp.PresentationInterval);
  return OnPresentIntervalChanged();
}

HRESULT G_CVideoSettingsDlg::OnDepthStencilFormatChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  if (w.pp.EnableAutoDepthStencil) w.pp.AutoDepthStencilFormat = D3DFORMAT(Selected(VSD_DEPTH_STENCIL));
  CD3DEnumDeviceSettingsCombo* combo = CurrentCombo();
  // Unlike the back-buffer handler, a missing combination here returns E_FAIL.
  if (!combo) return E_FAIL;
  // The enumeration lists no depth-stencil and multisample pairs that conflict: every type goes.
  Empty(this, VSD_MULTISAMPLE_TYPE);
  for (D3DMULTISAMPLE_TYPE t : combo->multiSampleTypeList) AddMultisampleType(t);
  Select(this, VSD_MULTISAMPLE_TYPE, uintptr_t(w.pp.MultiSampleType));
  return OnMultisampleTypeChanged();
}

HRESULT G_CVideoSettingsDlg::OnMultisampleTypeChanged() {
  DXUTDeviceSettings& w = g_hdw_working;
  w.pp.MultiSampleType = D3DMULTISAMPLE_TYPE(Selected(VSD_MULTISAMPLE_TYPE));
  CD3DEnumDeviceSettingsCombo* combo = CurrentCombo();
  if (!combo) return E_FAIL;
  DWORD maxQuality = 0;
  // The quality list runs parallel to the type list, and its value is the number of levels. A
  // value of 4 lists qualities 0 to 3. An unlisted type lists none, and the selection then reads
  // 0.
  for (size_t i = 0; i < combo->multiSampleTypeList.size() && i < combo->multiSampleQualityList.size(); ++i)
    if (combo->multiSampleTypeList[i] == w.pp.MultiSampleType) maxQuality = combo->multiSampleQualityList[i];
  Empty(this, VSD_MULTISAMPLE_QUALITY);
  for (DWORD q = 0; q < maxQuality && q < 64; ++q) AddMultisampleQuality(q);
  Select(this, VSD_MULTISAMPLE_QUALITY, w.pp.MultiSampleQuality);
  return OnMultisampleQualityChanged();
}

HRESULT G_CVideoSettingsDlg::OnMultisampleQualityChanged() {
  g_hdw_working.pp.MultiSampleQuality = DWORD(Selected(VSD_MULTISAMPLE_QUALITY));
  return S_OK;
}

HRESULT G_CVideoSettingsDlg::OnVertexProcessingChanged() {
  DWORD& flags = g_hdw_working.BehaviorFlags;
  const DWORD kind = DWORD(Selected(VSD_VERTEX_PROCESSING));
  // Only the vertex flags are replaced; other behavior bits stay. Pure also sets hardware
  // processing, so pure gives PURE|HARDWARE and software gives SOFTWARE alone.
  flags &= ~kVertexKinds;
  if (kind == D3DCREATE_PUREDEVICE) flags |= D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
  else flags |= kind & kVertexKinds;
  return S_OK;
}

HRESULT G_CVideoSettingsDlg::OnPresentIntervalChanged() {
  g_hdw_working.pp.PresentationInterval = UINT(Selected(VSD_PRESENT_INTERVAL));
  return S_OK;
}

HRESULT G_CVideoSettingsDlg::OnDeviceClipChanged() {
  CDXUTCheckBox* clip = GetCheckBox(VSD_DEVICE_CLIP);
  DWORD& flags = g_hdw_working.pp.Flags;
  if (clip && clip->GetChecked()) flags |= D3DPRESENTFLAG_DEVICECLIP;
  else flags &= ~DWORD(D3DPRESENTFLAG_DEVICECLIP);
  return S_OK;
}

// Handler results are ignored here; a failing handler simply stops the chain partway.
void G_CVideoSettingsDlg::OnEvent(UINT, int controlId, CDXUTControl*) {
  DXUTDeviceSettings& w = g_hdw_working;
  switch (controlId) {
    case VSD_OK:
      // A windowed device takes the client size kept by Refresh, with refresh rate 0.
      if (w.pp.Windowed) {
        w.pp.FullScreen_RefreshRateInHz = 0;
        w.pp.BackBufferWidth = UINT(m_windowedWidth);
        w.pp.BackBufferHeight = UINT(m_windowedHeight);
      }
      // A multisampled back buffer loses the lockable flag before the settings are accepted.
      if (w.pp.MultiSampleType != D3DMULTISAMPLE_NONE) w.pp.Flags &= ~DWORD(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
      g_hdw_accepted = w;
      G_ShowSettingsDialog(false);
      break;
    case VSD_CANCEL: G_ShowSettingsDialog(false); break;
    case VSD_ADAPTER: OnAdapterChanged(); break;
    case VSD_DEVICE_TYPE: OnDeviceTypeChanged(); break;
    case VSD_WINDOWED:
    case VSD_FULLSCREEN: OnWindowedFullScreenChanged(); break;
    case VSD_ADAPTER_FORMAT: OnAdapterFormatChanged(); break;
    case VSD_RESOLUTION: OnResolutionChanged(); break;
    case VSD_REFRESH_RATE: OnRefreshRateChanged(); break;
    case VSD_BACK_BUFFER_FORMAT: OnBackBufferFormatChanged(); break;
    case VSD_DEPTH_STENCIL: OnDepthStencilFormatChanged(); break;
    case VSD_MULTISAMPLE_TYPE: OnMultisampleTypeChanged(); break;
    case VSD_MULTISAMPLE_QUALITY: OnMultisampleQualityChanged(); break;
    case VSD_VERTEX_PROCESSING: OnVertexProcessingChanged(); break;
    case VSD_PRESENT_INTERVAL: OnPresentIntervalChanged(); break;
    case VSD_DEVICE_CLIP: OnDeviceClipChanged(); break;
    case VSD_RESET_TO_PRESET: {
      G_HdwSetClearGfxDetail();
      // The preset index comes from the settings file: one outside the ladder takes the nearest preset.
      int index = g_hdw_preset_index;
      if (index < 0) index = 0;
      if (index >= HDW_PRESET_COUNT) index = HDW_PRESET_COUNT - 1;
      Refresh(&g_hdw_presets[index]);
      break;
    }
    default: break;
  }
}

// ---- the framework's own instance ---------------------------------------------------------------

namespace {
// The instance is created on the first show and lives until static destruction.
std::unique_ptr<G_CVideoSettingsDlg>& FrameworkDialog() {
  static std::unique_ptr<G_CVideoSettingsDlg> dialog;
  return dialog;
}
bool g_showSettings = false;
}  // namespace

void G_ShowSettingsDialog(bool show) {
  g_showSettings = show;
  // Hiding only clears the flag; the dialog and its controls are kept for the next show.
  if (!show) return;
  std::unique_ptr<G_CVideoSettingsDlg>& dialog = FrameworkDialog();
  if (!dialog) {
    dialog = std::make_unique<G_CVideoSettingsDlg>();
    dialog->OnCreateDevice(g_d3d_device);
    // OnCreateDevice sets the container's callback, and the next call replaces it.
    dialog->OnResetDevice();
    // Its events are its own: the container's video dialog is another instance.
    dialog->SetCallback([](UINT event, int controlId, CDXUTControl* control) {
      // The lambda captures nothing, so it reaches the dialog through G_FrameworkSettingsDialog
      // each time.
      if (G_CVideoSettingsDlg* d = G_FrameworkSettingsDialog()) d->OnEvent(event, controlId, control);
    });
  }
  // Each show refreshes from the accepted settings, so edits made before a Cancel are dropped.
  dialog->Refresh(nullptr);
}

// The dialog counts as shown only when the flag is set and the instance has been created.
bool G_SettingsDialogShown() { return g_showSettings && FrameworkDialog(); }

G_CVideoSettingsDlg* G_FrameworkSettingsDialog() { return FrameworkDialog().get(); }
