// The framework's picture of the graphics hardware: per adapter its display modes and devices,
// per device the combinations of adapter format, back-buffer format and windowed mode it can run,
// each with the depth-stencil formats, multisample types and presentation intervals that go with
// it. The settings search and the video-settings dialog choose from these lists; the engine's
// capability read trims the display-mode lists.
#pragma once
#include <vector>

#include "platform/dxut/dxut.h"

struct CD3DEnumDeviceSettingsCombo {
  UINT AdapterOrdinal = 0;
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  D3DFORMAT AdapterFormat = D3DFMT_UNKNOWN;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  BOOL Windowed = FALSE;
  std::vector<D3DFORMAT> depthStencilFormatList;
  std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypeList;
  std::vector<DWORD> multiSampleQualityList;  // quality levels, one per multisample type
  std::vector<UINT> presentIntervalList;
};

struct CD3DEnumDeviceInfo {
  UINT AdapterOrdinal = 0;
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  D3DCAPS9 Caps{};
  std::vector<CD3DEnumDeviceSettingsCombo> deviceSettingsComboList;
};

struct CD3DEnumAdapterInfo {
  UINT AdapterOrdinal = 0;
  D3DADAPTER_IDENTIFIER9 AdapterIdentifier{};
  WCHAR szUniqueDescription[256] = {};
  // Full-screen display modes in the enumerated adapter formats, ordered by width, height,
  // format and refresh rate.
  std::vector<D3DDISPLAYMODE> displayModeList;
  std::vector<CD3DEnumDeviceInfo> deviceInfoList;
};

class CD3DEnumeration {
 public:
  // Builds the lists from the Direct3D object; combinations the callback refuses are left out.
  HRESULT Enumerate(IDirect3D9* d3d, LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable = nullptr);
  bool HasEnumerated() const { return m_enumerated; }

  std::vector<CD3DEnumAdapterInfo>& GetAdapterInfoList() { return m_adapters; }
  CD3DEnumAdapterInfo* GetAdapterInfo(UINT adapterOrdinal);
  CD3DEnumDeviceInfo* GetDeviceInfo(UINT adapterOrdinal, D3DDEVTYPE deviceType);
  CD3DEnumDeviceSettingsCombo* GetDeviceSettingsCombo(UINT adapterOrdinal, D3DDEVTYPE deviceType,
                                                      D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                                      BOOL windowed);
  CD3DEnumDeviceSettingsCombo* GetDeviceSettingsCombo(const DXUTDeviceSettings& settings) {
    return GetDeviceSettingsCombo(settings.AdapterOrdinal, settings.DeviceType, settings.AdapterFormat,
                                  settings.pp.BackBufferFormat, settings.pp.Windowed);
  }

  // Takes the display mode at index out of an adapter's list for good: every later Enumerate leaves
  // it out too, so no later device search sees it again. False when there is no such mode.
  bool RemoveDisplayMode(UINT adapterOrdinal, size_t index);

  // Limits for the display modes taken in (inclusive; 0 for no limit). Applies at the next
  // Enumerate.
  void SetResolutionMinMax(UINT minWidth, UINT minHeight, UINT maxWidth, UINT maxHeight);
  // Whether a back-buffer format must support post-pixel-shader blending as a texture.
  void SetRequirePostPixelShaderBlending(bool require) { m_requirePostPixelShaderBlending = require; }

 private:
  void EnumerateDevices(IDirect3D9* d3d, CD3DEnumAdapterInfo& adapter, const std::vector<D3DFORMAT>& adapterFormats,
                        LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable);
  void EnumerateDeviceCombos(IDirect3D9* d3d, const CD3DEnumAdapterInfo& adapter, CD3DEnumDeviceInfo& device,
                             const std::vector<D3DFORMAT>& adapterFormats,
                             LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable);

  std::vector<CD3DEnumAdapterInfo> m_adapters;
  bool m_enumerated = false;
  bool m_requirePostPixelShaderBlending = false;
  UINT m_minWidth = 0, m_minHeight = 0, m_maxWidth = 0, m_maxHeight = 0;
  struct RemovedMode {
    UINT adapterOrdinal;
    D3DDISPLAYMODE mode;
  };
  std::vector<RemovedMode> m_removedModes;
  bool WasRemoved(UINT adapterOrdinal, const D3DDISPLAYMODE& mode) const;
};

// Bits per colour channel of a display or back-buffer format (8 for X8R8G8B8, 5 for R5G6B5, 10
// for A2R10G10B10), and the depth and stencil bits of a depth-stencil format.
UINT DXUTColorChannelBits(D3DFORMAT format);
UINT DXUTDepthBits(D3DFORMAT format);
UINT DXUTStencilBits(D3DFORMAT format);
