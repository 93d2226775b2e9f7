// The engine's judgement of the graphics hardware: the capability record (which the script room
// publishes to scripts as uc_gfx_caps), the quality ladder that settles the accepted device settings,
// the machine and video-card probe, and the helpers that change or test the current device settings.
// Main thread only.
#pragma once
#include <cstdint>

#include "base/T_string.h"
#include "gfx/g_hdwframework.h"
#include "gfx/g_hdwset.h"
#include "platform/win32/win_types.h"

struct hdw_caps_s {
  int32_t screen_x;               // back-buffer size at the last capability read
  int32_t screen_y;
  int32_t screen_aspect;          // 1 when width / height > 1.45
  DWORD video_memory_texture;     // bytes of available texture memory
  int32_t texture_max_x;
  int32_t texture_max_y;
  int32_t texture_size_shift;     // 0 at every capability read
  BYTE texture_dxt1;
  BYTE texture_dxt5;
  BYTE texture_cube_map;
  BYTE texture_cube_map_rendertarget;
  int32_t hdw_lights_max;
  BYTE hdw_TandL;
  BYTE hdw_shadow;                // two-sided stencil with the current depth-stencil format
  int32_t shader_vertex;          // major shader versions
  int32_t shader_pixel;
  int32_t hdr_support;            // written by the HDR format check
  int32_t hdr_cubemap;
  // Not published to scripts:
  int32_t bump_format;            // D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8 or 0
  int32_t max_anisotropy;
  BYTE stencil_present;           // the device's automatic depth-stencil has stencil bits
  int32_t hdr_apply;              // the render queue runs its HDR steps while non-zero
  float aspect_mul;               // desktop width / height, stored by the ladder
};

extern hdw_caps_s g_hdw_caps;

// The video cards the last probe found.
constexpr int HDW_CARD_MAX = 10;
struct hdw_card_s {
  GUID guid;        // zero for entry 0, the primary display driver
  TCString name;    // driver name
  DWORD video_memory;  // bytes, rounded
};
struct hdw_card_table_s {
  hdw_card_s cards[HDW_CARD_MAX];
  int32_t count;
};
// The table (built on first use, never destroyed).
hdw_card_table_s& G_HdwCards();

// ---- quality ladder and capability read ---------------------------------------------------------

// Builds the six presets from the desktop size; settles the accepted settings and the preset
// index. The number of presets resolved (6 when all); 0 means none could be.
int32_t G_HdwBuildPresets();
// Fills the capability record from the device after a create, reset or settings change, and trims
// the framework's display-mode list of the device's adapter. Always 0.
int32_t G_HdwReadCaps(IDirect3DDevice9* device, DWORD unused, D3DFORMAT backBufferFormat);

// ---- machine and video-card probe --------------------------------------------------------------

// Processor count, total and free physical memory in MB, processor MHz (rounded as published)
// and the video memory of the card in use in bytes. A null pointer skips that value.
void G_HdwCheckVideoCard(DWORD* cpuCount, DWORD* memoryTotalMB, DWORD* memoryFreeMB, DWORD* cpuMHz,
                         DWORD* videoMemory);
// DirectDraw enumeration callback: adds one card to the table; nonzero asks for more.
BOOL G_HdwCardEnumCallback(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context, HMONITOR monitor);

// The probe's rounding rules.
DWORD G_HdwMemoryMB(uint64_t bytes);            // MB rounded up to a multiple of 16
DWORD G_HdwRoundProcessorMHz(DWORD measuredMHz);  // the published speed of a measured one
DWORD G_HdwRoundVideoMemory(DWORD bytes);       // to 8, 32 or 64 MB steps by size

// ---- device-settings checks --------------------------------------------------------------------

// Two-sided stencil usable with these formats on adapter 0.
bool G_HdwCheckStencilShadow(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, D3DFORMAT depthStencilFormat);
// Switches the current settings between a stencil (D24S8) and a plain depth format (D16) as the
// shadow level needs; false when a needed change failed.
bool G_HdwSetStencil(int32_t shadow);
// The shadow setting of the detail block: shadows on give the device itself a stencil buffer at once
// (a reset keeping its mode and size) and make the current settings ask for it; when that cannot be
// done the log says why and the shadow setting drops to 0. Shadows off only switch the settings
// (G_HdwSetStencil). False when a needed change failed.
bool G_HdwSetDeviceStencil(int32_t shadow);
// New full-screen resolution in the current settings (width or height 0: none), then the stencil
// switch (shadow negative: none). The number of failures, 0 to 2.
int32_t G_HdwChangeResolution(int32_t format, int32_t width, int32_t height, int32_t shadow);
// The settings step (`_Gfx.Dlg` kind 13): gives the device the current settings. Unless a resolution
// change or the confirmed video dialog named a size, the device keeps its window or full-screen mode
// and its back-buffer size; a size that changes all the same is logged. The framework's result.
HRESULT G_HdwApplyCurrentSettings();
// The current back-buffer size, and whether the current settings are valid as they are.
bool G_HdwCheckCurrentSettings(int32_t* width, int32_t* height);
// Valid settings keeping the record's resolution, windowed flag and presentation interval, written
// into the record; true when found.
bool G_HdwCheckDeviceSettings(DXUTDeviceSettings* settings);
