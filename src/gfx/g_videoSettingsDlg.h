// The in-game dialog in which the player picks the display mode and the device options. It edits the
// working device settings through a chain of dependent combo boxes filled from the framework's
// enumeration; OK makes them the accepted settings. Every text it shows comes from the message
// table (entries 15 to 64) so that language files translate it.
#pragma once
#include <cstdint>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_enum.h"
#include "platform/dxut/dxut_gui.h"

// Control IDs.
enum : int {
  VSD_OK = 1,
  VSD_CANCEL = 2,
  VSD_ADAPTER = 3,
  VSD_DEVICE_TYPE = 4,
  VSD_WINDOWED = 5,
  VSD_FULLSCREEN = 6,
  VSD_ADAPTER_FORMAT = 7,
  VSD_ADAPTER_FORMAT_LABEL = 8,
  VSD_RESOLUTION = 9,
  VSD_RESOLUTION_LABEL = 10,
  VSD_REFRESH_RATE = 11,
  VSD_REFRESH_RATE_LABEL = 12,
  VSD_BACK_BUFFER_FORMAT = 13,
  VSD_DEPTH_STENCIL = 14,
  VSD_MULTISAMPLE_TYPE = 15,
  VSD_MULTISAMPLE_QUALITY = 16,
  VSD_VERTEX_PROCESSING = 17,
  VSD_PRESENT_INTERVAL = 18,
  VSD_DEVICE_CLIP = 19,
  VSD_RESET_TO_PRESET = 21,  // reserved for a control a script adds
  VSD_NO_ID = -1,            // labels and the title
};

class G_CVideoSettingsDlg : public CDXUTDialog {
 public:
  // Lays the controls out for the back buffer of this moment.
  G_CVideoSettingsDlg();

  HRESULT OnCreateDevice(IDirect3DDevice9* device);
  HRESULT OnResetDevice();
  HRESULT OnRender(float elapsedTime) { return CDXUTDialog::OnRender(elapsedTime); }
  bool MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CDXUTDialog::MsgProc(hwnd, msg, wParam, lParam);
  }
  void OnDestroyDevice() { CDXUTDialog::ClearFocus(); }

  // Loads a record into the dialog (none: the accepted settings).
  HRESULT Refresh(const DXUTDeviceSettings* settings);
  void OnEvent(UINT event, int controlId, CDXUTControl* control);

  int WindowedWidth() const { return m_windowedWidth; }
  int WindowedHeight() const { return m_windowedHeight; }

  // Change handlers: each reads its control into the working settings, refills the controls that
  // depend on it and runs the next handler; a failure ends the chain.
  HRESULT OnAdapterChanged();
  HRESULT OnDeviceTypeChanged();
  HRESULT OnWindowedFullScreenChanged();
  HRESULT OnAdapterFormatChanged();
  HRESULT OnResolutionChanged();
  HRESULT OnRefreshRateChanged();
  HRESULT OnBackBufferFormatChanged();
  HRESULT OnDepthStencilFormatChanged();
  HRESULT OnMultisampleTypeChanged();
  HRESULT OnMultisampleQualityChanged();
  HRESULT OnVertexProcessingChanged();
  HRESULT OnPresentIntervalChanged();
  HRESULT OnDeviceClipChanged();

  // Adders: an item is added only when its text is not empty and not there yet.
  void AddAdapter(UINT ordinal, const WCHAR* description);
  void AddDeviceType(D3DDEVTYPE type);
  void AddAdapterFormat(D3DFORMAT format);
  void AddResolution(UINT width, UINT height);
  void AddRefreshRate(UINT rate);
  void AddBackBufferFormat(D3DFORMAT format);
  void AddDepthStencilFormat(D3DFORMAT format);
  void AddMultisampleType(D3DMULTISAMPLE_TYPE type);
  void AddMultisampleQuality(DWORD quality);
  void AddVertexProcessingType(DWORD flag);
  void AddPresentInterval(UINT interval);

  // Getters: the selected item's data (0 when nothing is selected).
  uintptr_t Selected(int comboId);
  bool IsWindowed();
  void SetWindowed(bool windowed);

 private:
  void CreateControls();
  void AddRow(int labelId, int comboId, int textEntry, int y, bool visible);
  void AddItem(int comboId, const WCHAR* text, uintptr_t data);
  CD3DEnumDeviceSettingsCombo* CurrentCombo();

  int m_windowedWidth = 640;
  int m_windowedHeight = 480;
  int m_layoutWidth = 0;
  int m_layoutHeight = 0;
};

// The framework's names of Direct3D formats ("X8R8G8B8", "D24S8", ...; "Unknown" otherwise).
const WCHAR* G_FormatName(D3DFORMAT format);

// The framework's own settings dialog: shown while the framework's show-settings flag is set, built
// on first request and destroyed at exit. The video dialog's OK and Cancel clear the flag.
void G_ShowSettingsDialog(bool show);
bool G_SettingsDialogShown();
G_CVideoSettingsDlg* G_FrameworkSettingsDialog();
