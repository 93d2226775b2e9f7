// Enumeration of adapters, display modes, devices and settings combinations.
#include "platform/dxut/dxut_enum.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "platform/wformat.h"

namespace {

// Display formats asked for modes. The adapter-format list is built from the modes actually found,
// plus the desktop format.
const D3DFORMAT kAdapterFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10};
// Each back-buffer format is tried against each adapter format, both windowed and full screen.
const D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                        D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
// Device types tried on each adapter; a type whose caps query fails is left out.
const D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
// Depth-stencil formats are kept in a combo when they work as depth surfaces and match the back
// buffer.
const D3DFORMAT kDepthStencilFormats[] = {D3DFMT_D16,   D3DFMT_D15S1,   D3DFMT_D24X8,
                                          D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
// Candidate present intervals: each is kept when the device caps list it, and DEFAULT is always
// kept.
const UINT kPresentIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                  D3DPRESENT_INTERVAL_ONE,       D3DPRESENT_INTERVAL_TWO,
                                  D3DPRESENT_INTERVAL_THREE,     D3DPRESENT_INTERVAL_FOUR};

bool Contains(const std::vector<D3DFORMAT>& list, D3DFORMAT f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

// Sort order for modes: width, then height, then format, then refresh rate, so modes of one
// resolution sit together.
bool ModeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  if (a.Width != b.Width) return a.Width < b.Width;
  if (a.Height != b.Height) return a.Height < b.Height;
  if (a.Format != b.Format) return a.Format < b.Format;
  return a.RefreshRate < b.RefreshRate;
}

}  // namespace

// Bits per color channel. Uneven formats such as R5G6B5 report 5, and formats not listed give 0.
UINT DXUTColorChannelBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      return 8;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      return 4;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
      return 2;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return 10;
    default:
      return 0;
  }
}

// Depth bits of a depth-stencil format, or 0 when the format is not listed.
UINT DXUTDepthBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      return 16;
    case D3DFMT_D15S1:
      return 15;
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
      return 24;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE:
      return 32;
    default:
      return 0;
  }
}

// Stencil bits; formats without stencil and formats not listed give 0.
UINT DXUTStencilBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D15S1:
      return 1;
    case D3DFMT_D24X4S4:
      return 4;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8:
      return 8;
    default:
      return 0;
  }
}

// The limits apply from the next Enumerate. A maximum of 0 means no upper limit, while the
// minimums always apply.
void CD3DEnumeration::SetResolutionMinMax(UINT minWidth, UINT minHeight, UINT maxWidth, UINT maxHeight) {
  m_minWidth = minWidth;
  m_minHeight = minHeight;
  m_maxWidth = maxWidth;
  m_maxHeight = maxHeight;
}

// Drops one mode from an adapter's sorted list and remembers it, so later Enumerate calls leave it
// out too. Returns false for an unknown adapter or an index out of range.
bool CD3DEnumeration::RemoveDisplayMode(UINT adapterOrdinal, size_t index) {
  CD3DEnumAdapterInfo* info = GetAdapterInfo(adapterOrdinal);
  if (!info || index >= info->displayModeList.size()) return false;
  const D3DDISPLAYMODE mode = info->displayModeList[index];
  info->displayModeList.erase(info->displayModeList.begin() + std::ptrdiff_t(index));
  // Each mode is recorded only once, so repeated removals do not grow the list.
  if (!WasRemoved(adapterOrdinal, mode)) m_removedModes.push_back({adapterOrdinal, mode});
  return true;
}

// A match needs the same adapter ordinal and all four mode fields.
bool CD3DEnumeration::WasRemoved(UINT adapterOrdinal, const D3DDISPLAYMODE& mode) const {
  for (const RemovedMode& r : m_removedModes)
    if (r.adapterOrdinal == adapterOrdinal && r.mode.Width == mode.Width && r.mode.Height == mode.Height &&
        r.mode.RefreshRate == mode.RefreshRate && r.mode.Format == mode.Format)
      return true;
  return false;
}

// Rebuilds everything. Each adapter gets its modes that pass the size limits and were not removed,
// sorted, then its devices and combos. Adapters with no usable device are dropped, so list
// positions need not equal ordinals. m_enumerated is true only after a full pass and stays false
// on a null d3d.
HRESULT CD3DEnumeration::Enumerate(IDirect3D9* d3d, LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable) {
  m_adapters.clear();
  m_enumerated = false;
  if (!d3d) return E_INVALIDARG;
  const UINT count = d3d->GetAdapterCount();
  for (UINT ordinal = 0; ordinal < count; ++ordinal) {
    CD3DEnumAdapterInfo info;
    info.AdapterOrdinal = ordinal;
    d3d->GetAdapterIdentifier(ordinal, 0, &info.AdapterIdentifier);

    std::vector<D3DFORMAT> adapterFormats;
    for (D3DFORMAT format : kAdapterFormats) {
      const UINT modes = d3d->GetAdapterModeCount(ordinal, format);
      for (UINT m = 0; m < modes; ++m) {
        D3DDISPLAYMODE mode;
        // A failed query skips only that mode.
        if (FAILED(d3d->EnumAdapterModes(ordinal, format, m, &mode))) continue;
        if (mode.Width < m_minWidth || mode.Height < m_minHeight) continue;
        if ((m_maxWidth && mode.Width > m_maxWidth) || (m_maxHeight && mode.Height > m_maxHeight)) continue;
        if (WasRemoved(ordinal, mode)) continue;
        info.displayModeList.push_back(mode);
        if (!Contains(adapterFormats, mode.Format)) adapterFormats.push_back(mode.Format);
      }
    }
    D3DDISPLAYMODE desktop;
    // The desktop format is added even without listed modes, so windowed combos can use it; full
    // screen still needs modes in EnumerateDeviceCombos.
    if (SUCCEEDED(d3d->GetAdapterDisplayMode(ordinal, &desktop)) && !Contains(adapterFormats, desktop.Format))
      adapterFormats.push_back(desktop.Format);
    std::sort(info.displayModeList.begin(), info.displayModeList.end(), ModeLess);

    EnumerateDevices(d3d, info, adapterFormats, isDeviceAcceptable);
    if (!info.deviceInfoList.empty()) m_adapters.push_back(std::move(info));
  }

  // Adapters of the same description are told apart by their ordinal.
  for (CD3DEnumAdapterInfo& a : m_adapters) {
    bool unique = true;
    for (const CD3DEnumAdapterInfo& b : m_adapters)
      if (&a != &b && std::strcmp(a.AdapterIdentifier.Description, b.AdapterIdentifier.Description) == 0)
        unique = false;
    std::u16string desc = plat::Utf8ToUtf16(a.AdapterIdentifier.Description);
    if (unique)
      WFormat(a.szUniqueDescription, 256, u"%s", desc.c_str());
    else
      WFormat(a.szUniqueDescription, 256, u"%s (#%u)", desc.c_str(), a.AdapterOrdinal);
  }
  m_enumerated = true;
  return S_OK;
}

// Builds combos for each device type whose caps can be read, and adds a device only if it has at
// least one combo.
void CD3DEnumeration::EnumerateDevices(IDirect3D9* d3d, CD3DEnumAdapterInfo& adapter,
                                       const std::vector<D3DFORMAT>& adapterFormats,
                                       LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable) {
  for (D3DDEVTYPE type : kDeviceTypes) {
    CD3DEnumDeviceInfo device;
    device.AdapterOrdinal = adapter.AdapterOrdinal;
    device.DeviceType = type;
    if (FAILED(d3d->GetDeviceCaps(adapter.AdapterOrdinal, type, &device.Caps))) continue;
    EnumerateDeviceCombos(d3d, adapter, device, adapterFormats, isDeviceAcceptable);
    if (!device.deviceSettingsComboList.empty()) adapter.deviceInfoList.push_back(std::move(device));
  }
}

void CD3DEnumeration::EnumerateDeviceCombos(IDirect3D9* d3d, const CD3DEnumAdapterInfo& adapter,
                                            CD3DEnumDeviceInfo& device, const std::vector<D3DFORMAT>& adapterFormats,
                                            LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable) {
  const UINT ordinal = adapter.AdapterOrdinal;
  // One combo is tried for each adapter format, back-buffer format and windowed flag, and kept
  // when every check passes.
  for (D3DFORMAT adapterFormat : adapterFormats) {
    const bool hasModes = std::any_of(adapter.displayModeList.begin(), adapter.displayModeList.end(),
                                      [&](const D3DDISPLAYMODE& m) { return m.Format == adapterFormat; });
    for (D3DFORMAT backBufferFormat : kBackBufferFormats) {
      // BOOL counts from FALSE to TRUE, so each format pair is tried full screen, then windowed.
      for (BOOL windowed = FALSE; windowed <= TRUE; ++windowed) {
        // Full screen needs display modes in the adapter format.
        if (!windowed && !hasModes) continue;
        if (FAILED(d3d->CheckDeviceType(ordinal, device.DeviceType, adapterFormat, backBufferFormat, windowed)))
          continue;
        // When required, the back-buffer format must support post-pixel-shader blending as a
        // texture.
        if (m_requirePostPixelShaderBlending &&
            FAILED(d3d->CheckDeviceFormat(ordinal, device.DeviceType, adapterFormat,
                                          D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, backBufferFormat)))
          continue;
        // The application's callback decides last, given the caps and formats; a null callback
        // accepts every combo.
        if (isDeviceAcceptable && !isDeviceAcceptable(&device.Caps, adapterFormat, backBufferFormat, windowed != FALSE))
          continue;

        CD3DEnumDeviceSettingsCombo combo;
        combo.AdapterOrdinal = ordinal;
        combo.DeviceType = device.DeviceType;
        combo.AdapterFormat = adapterFormat;
        combo.BackBufferFormat = backBufferFormat;
        combo.Windowed = windowed;
        for (D3DFORMAT ds : kDepthStencilFormats) {
          if (SUCCEEDED(d3d->CheckDeviceFormat(ordinal, device.DeviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                               D3DRTYPE_SURFACE, ds)) &&
              SUCCEEDED(d3d->CheckDepthStencilMatch(ordinal, device.DeviceType, adapterFormat, backBufferFormat, ds)))
            combo.depthStencilFormatList.push_back(ds);
        }
        // A combo with no depth-stencil format is dropped.
        if (combo.depthStencilFormatList.empty()) continue;
        // Each multisample type from none to 16 samples that the device accepts is kept, and its
        // quality count sits at the same index in multiSampleQualityList.
        for (DWORD ms = D3DMULTISAMPLE_NONE; ms <= D3DMULTISAMPLE_16_SAMPLES; ++ms) {
          DWORD quality = 0;
          if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(ordinal, device.DeviceType, backBufferFormat, windowed,
                                                        D3DMULTISAMPLE_TYPE(ms), &quality))) {
            combo.multiSampleTypeList.push_back(D3DMULTISAMPLE_TYPE(ms));
            combo.multiSampleQualityList.push_back(quality);
          }
        }
        for (UINT interval : kPresentIntervals) {
          // A window presents at once, by default or at every retrace; the rest is full screen only.
          if (windowed && interval != D3DPRESENT_INTERVAL_IMMEDIATE && interval != D3DPRESENT_INTERVAL_DEFAULT &&
              interval != D3DPRESENT_INTERVAL_ONE)
            continue;
          // DEFAULT is kept without a caps check.
          if (interval == D3DPRESENT_INTERVAL_DEFAULT || (device.Caps.PresentationIntervals & interval))
            combo.presentIntervalList.push_back(interval);
        }
        device.deviceSettingsComboList.push_back(std::move(combo));
      }
    }
  }
}

// Searches by ordinal because m_adapters can skip ordinals. Returns null before enumeration or for
// a dropped adapter. The pointer points into m_adapters, which Enumerate clears.
CD3DEnumAdapterInfo* CD3DEnumeration::GetAdapterInfo(UINT adapterOrdinal) {
  for (CD3DEnumAdapterInfo& a : m_adapters)
    if (a.AdapterOrdinal == adapterOrdinal) return &a;
  return nullptr;
}

CD3DEnumDeviceInfo* CD3DEnumeration::GetDeviceInfo(UINT adapterOrdinal, D3DDEVTYPE deviceType) {
  CD3DEnumAdapterInfo* a = GetAdapterInfo(adapterOrdinal);
  if (!a) return nullptr;
  for (CD3DEnumDeviceInfo& d : a->deviceInfoList)
    if (d.DeviceType == deviceType) return &d;
  return nullptr;
}

// Matches the formats and compares windowed as booleans, so any nonzero BOOL matches TRUE.
CD3DEnumDeviceSettingsCombo* CD3DEnumeration::GetDeviceSettingsCombo(UINT adapterOrdinal, D3DDEVTYPE deviceType,
                                                                     D3DFORMAT adapterFormat,
                                                                     D3DFORMAT backBufferFormat, BOOL windowed) {
  CD3DEnumDeviceInfo* d = GetDeviceInfo(adapterOrdinal, deviceType);
  if (!d) return nullptr;
  for (CD3DEnumDeviceSettingsCombo& c : d->deviceSettingsComboList)
    if (c.AdapterFormat == adapterFormat && c.BackBufferFormat == backBufferFormat &&
        (c.Windowed != FALSE) == (windowed != FALSE))
      return &c;
  return nullptr;
}
