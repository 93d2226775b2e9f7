// The graphics settings kept between runs: the settings record and its file "hdw3.set", the
// engine's device-settings instances (accepted, working, presets, current) and the live
// graphics-detail block that the renderer, the resource loader and the material code read.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "gfx/g_hdwframework.h"
#include "platform/win32/win_types.h"

// ---- the live graphics-detail block -------------------------------------------------------------

struct gfx_detail_s {
  int32_t quality;               // > 1: effects, HDR chain, tangents
  int32_t detail;                // scripts only
  int32_t mesh_detail;           // 0 drops the low-detail mesh flag of scene creation
  int32_t shadow;                // shadow-volume bits of scene creation; cleared when no stencil
  int32_t texture_quality;       // scripts only
  int32_t texture_size_change;   // texture creation size policy
  int32_t texture_only_diffuse;  // non-zero: materials load only their diffuse map
};

// The live block: zero at start, filled from the file at load, copied into the file at save.
extern gfx_detail_s g_gfx_detail;
// A broken effect file sets the live "quality" to 1 for the rest of the run; "hdw3.set" keeps the
// user's value (the save writes it while the live value is still the lowered one).
void G_GfxDetailLowerQualityForRun();

// ---- the settings record ------------------------------------------------------------------------

constexpr DWORD HDW_SET_GUARD = 0xBABABEBE;
constexpr int HDW_SET_FILE_SIZE = 164;          // bytes of "hdw3.set"
constexpr int HDW_SET_DEVICE_SETTINGS_SIZE = 72;  // bytes of a device-settings record in the file
constexpr int HDW_SET_DETAIL_SIZE = 28;         // bytes of the detail block in the file
constexpr int HDW_PRESET_COUNT = 6;
// Sound fields as the script setters take them: volumes 0..100, switches 0..1, device 0 (the
// default device) to HDW_SET_SOUND_DEVICES (the enumerated ones).
constexpr float HDW_SET_VOLUME_MAX = 100.0f;
constexpr int HDW_SET_SOUND_DEVICES = 16;

// File offsets of the record's fields.
constexpr int HDW_SET_OFS_GUARD0 = 0;
constexpr int HDW_SET_OFS_NO_CONFIG_FILE = 4;
constexpr int HDW_SET_OFS_PRESET_INDEX = 8;
constexpr int HDW_SET_OFS_DEVICE_SETTINGS = 12;
constexpr int HDW_SET_OFS_DETAIL = 84;
constexpr int HDW_SET_OFS_UNUSED = 112;
constexpr int HDW_SET_OFS_DEVICE = 116;
constexpr int HDW_SET_OFS_RESERVED = 120;
constexpr int HDW_SET_OFS_FX = 124;
constexpr int HDW_SET_OFS_FX_VOL = 128;
constexpr int HDW_SET_OFS_MUSIC = 132;
constexpr int HDW_SET_OFS_MUSIC_VOL = 136;
constexpr int HDW_SET_OFS_START_DEVICE = 140;
constexpr int HDW_SET_OFS_GUARD1 = 144;  // guards 1..5 follow each other

// The record in memory. The file holds the same fields in this order, little-endian, at the
// offsets above; the device settings' window handle is meaningless there and stored as 0.
struct hdw_set_s {
  DWORD guard0;
  BYTE no_config_file;  // 1 when no file could be read at load; always saved as 0
  int32_t preset_index;
  DXUTDeviceSettings settings;  // the accepted settings at the time of saving
  gfx_detail_s detail;          // the live detail block at the time of saving
  DWORD unused;                 // kept as read
  int32_t device;               // DirectSound device index
  int32_t reserved;
  float fx;         // effects switch (0 off)
  float fx_vol;     // 0..100
  float music;      // music switch (0 off)
  float music_vol;  // 0..100
  int32_t start_device;  // input device to start with
  DWORD guards[5];       // guards 1..5; guard 5 is written, never compared
};

// The one record of the program: at start the record a missing file gives (G_HdwSetStartRecord).
extern hdw_set_s g_hdw_set;
// The defaults (G_HdwSetDefaults applied to a cleared record) with no_config_file 1: what the
// record holds until "hdw3.set" is read, and what a file that cannot be read leaves.
hdw_set_s G_HdwSetStartRecord();

// ---- device-settings instances ----------------------------------------------------------------

extern DXUTDeviceSettings g_hdw_accepted;   // saved into "hdw3.set"; set by the ladder and the video dialog
extern DXUTDeviceSettings g_hdw_working;    // the video dialog's edited copy
extern DXUTDeviceSettings g_hdw_presets[HDW_PRESET_COUNT];
extern int32_t g_hdw_preset_index;

// The current settings: the record the dialog container names (the working settings after the
// video dialog was confirmed, none after it was cancelled), else the accepted settings. Never null.
DXUTDeviceSettings* G_HdwCurrentSettings();
// Called by the dialog container with the record it names, or nullptr.
void G_HdwSetCurrentSettingsPtr(DXUTDeviceSettings* settings);

// ---- the file --------------------------------------------------------------------------------

// Clears the record, reads "hdw3.set", validates it and copies its detail block into the live
// block. 0 when the file was read (a short file too), non-zero when it could not be.
int32_t G_HdwSetLoad();
// Guard test; a wrong guard (0 to 4) applies the defaults.
void G_HdwSetValidate();
// Every sound field read from the file gets the check the script setters apply; one that fails it
// takes its default, with a log line ("hdw3.set: <field> <value> out of range, default <d> used").
void G_HdwSetCheckFields();
// Sound, input and detail fields of the record to their defaults, all six guards written.
void G_HdwSetDefaults();
// Fills the record from the live state (accepted settings, preset index, live detail block) and
// writes "hdw3.set". 0 written, 1 failed.
int32_t G_HdwSetSave();
// Resets the detail block: the record's and the live one, so that the reset is used and saved.
void G_HdwSetClearGfxDetail();
// What the script's load request does: load, and when no file could be read, the defaults with
// no_config_file set to 1. Returns the load result.
int32_t G_HdwSetLoadOrDefaults();

// The folder "hdw3.set" lives in: the all-users data folder once the script named it, the main
// directory before. Empty when neither is known.
std::u16string G_HdwSetFolder();

// The 164-byte file image of a record and back (field by field, little-endian). Reading takes
// exactly HDW_SET_FILE_SIZE bytes.
void G_HdwSetToBytes(const hdw_set_s& set, BYTE out[HDW_SET_FILE_SIZE]);
void G_HdwSetFromBytes(const BYTE in[HDW_SET_FILE_SIZE], hdw_set_s* set);
// The 72-byte file image of a device-settings record and back.
void G_HdwDeviceSettingsToBytes(const DXUTDeviceSettings& s, BYTE out[HDW_SET_DEVICE_SETTINGS_SIZE]);
void G_HdwDeviceSettingsFromBytes(const BYTE in[HDW_SET_DEVICE_SETTINGS_SIZE], DXUTDeviceSettings* s);
