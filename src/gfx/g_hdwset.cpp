#include "gfx/g_hdwset.h"

#include <bit>
#include <cstring>

#include "base/dbg_console.h"
#include "base/s_file.h"

gfx_detail_s g_gfx_detail;

namespace {
// The quality the user chose before a broken effect file lowered it for this run; -1 while not lowered.
int32_t g_user_quality = -1;
}  // namespace

void G_GfxDetailLowerQualityForRun() {
  if (g_user_quality < 0 && g_gfx_detail.quality != 1) g_user_quality = g_gfx_detail.quality;
  g_gfx_detail.quality = 1;
}
hdw_set_s g_hdw_set = G_HdwSetStartRecord();
DXUTDeviceSettings g_hdw_accepted;
DXUTDeviceSettings g_hdw_working;
DXUTDeviceSettings g_hdw_presets[HDW_PRESET_COUNT];
int32_t g_hdw_preset_index;

namespace {

const char kSource[] = ".\\g_hdwset";
constexpr int kLineNoFolder = 70;
constexpr int kLinePathTooLong = 77;
const WCHAR kFileName[] = u"hdw3.set";

DXUTDeviceSettings* g_current_ptr = nullptr;

// ---- little-endian field access ----

void Put32(BYTE* p, DWORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
}
void PutS32(BYTE* p, int32_t v) { Put32(p, static_cast<DWORD>(v)); }
void PutFloat(BYTE* p, float v) { Put32(p, std::bit_cast<DWORD>(v)); }

DWORD Get32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
int32_t GetS32(const BYTE* p) { return static_cast<int32_t>(Get32(p)); }
float GetFloat(const BYTE* p) { return std::bit_cast<float>(Get32(p)); }

void DetailToBytes(const gfx_detail_s& d, BYTE* out) {
  const int32_t v[7] = {d.quality,         d.detail,
                        d.mesh_detail,     d.shadow,
                        d.texture_quality, d.texture_size_change,
                        d.texture_only_diffuse};
  for (int i = 0; i < 7; ++i) PutS32(out + 4 * i, v[i]);
}

void DetailFromBytes(const BYTE* in, gfx_detail_s* d) {
  d->quality = GetS32(in + 0);
  d->detail = GetS32(in + 4);
  d->mesh_detail = GetS32(in + 8);
  d->shadow = GetS32(in + 12);
  d->texture_quality = GetS32(in + 16);
  d->texture_size_change = GetS32(in + 20);
  d->texture_only_diffuse = GetS32(in + 24);
}

// Path of "hdw3.set"; empty when no folder is known or the path would not fit.
std::u16string SettingsPath(const char* func) {
  std::u16string folder = G_HdwSetFolder();
  if (folder.empty()) {
    S_ConsoleLocation(kLineNoFolder, func, kSource);
    S_ConsolePrintfE("hdw3.set: no folder known\n");
    return std::u16string();
  }
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  std::u16string path = folder + kFileName;
  if (path.size() >= MAX_PATH) {
    S_ConsoleLocation(kLinePathTooLong, func, kSource);
    S_ConsolePrintfE("hdw3.set: path too long\n");
    return std::u16string();
  }
  return path;
}

}  // namespace

DXUTDeviceSettings* G_HdwCurrentSettings() { return g_current_ptr ? g_current_ptr : &g_hdw_accepted; }

void G_HdwSetCurrentSettingsPtr(DXUTDeviceSettings* settings) { g_current_ptr = settings; }

std::u16string G_HdwSetFolder() {
  // Until the script named the all-users folder, the main directory stands in: an empty folder
  // would put the file into the root of the file system.
  const WCHAR* all = SYS_GetAllUsersDir();
  if (all && all[0]) return all;
  const WCHAR* main = SYS_GetMainDir();
  if (main && main[0]) return main;
  return std::u16string();
}

// ---- file images ----

void G_HdwDeviceSettingsToBytes(const DXUTDeviceSettings& s, BYTE out[HDW_SET_DEVICE_SETTINGS_SIZE]) {
  const DWORD v[18] = {s.AdapterOrdinal,
                       s.DeviceType,
                       s.AdapterFormat,
                       s.BehaviorFlags,
                       s.pp.BackBufferWidth,
                       s.pp.BackBufferHeight,
                       s.pp.BackBufferFormat,
                       s.pp.BackBufferCount,
                       s.pp.MultiSampleType,
                       s.pp.MultiSampleQuality,
                       s.pp.SwapEffect,
                       0,  // the window handle means nothing in another run
                       static_cast<DWORD>(s.pp.Windowed),
                       static_cast<DWORD>(s.pp.EnableAutoDepthStencil),
                       s.pp.AutoDepthStencilFormat,
                       s.pp.Flags,
                       s.pp.FullScreen_RefreshRateInHz,
                       s.pp.PresentationInterval};
  for (int i = 0; i < 18; ++i) Put32(out + 4 * i, v[i]);
}

void G_HdwDeviceSettingsFromBytes(const BYTE in[HDW_SET_DEVICE_SETTINGS_SIZE], DXUTDeviceSettings* s) {
  s->AdapterOrdinal = Get32(in + 0);
  s->DeviceType = static_cast<D3DDEVTYPE>(Get32(in + 4));
  s->AdapterFormat = static_cast<D3DFORMAT>(Get32(in + 8));
  s->BehaviorFlags = Get32(in + 12);
  s->pp.BackBufferWidth = Get32(in + 16);
  s->pp.BackBufferHeight = Get32(in + 20);
  s->pp.BackBufferFormat = static_cast<D3DFORMAT>(Get32(in + 24));
  s->pp.BackBufferCount = Get32(in + 28);
  s->pp.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(Get32(in + 32));
  s->pp.MultiSampleQuality = Get32(in + 36);
  s->pp.SwapEffect = static_cast<D3DSWAPEFFECT>(Get32(in + 40));
  s->pp.hDeviceWindow = nullptr;
  s->pp.Windowed = static_cast<BOOL>(GetS32(in + 48));
  s->pp.EnableAutoDepthStencil = static_cast<BOOL>(GetS32(in + 52));
  s->pp.AutoDepthStencilFormat = static_cast<D3DFORMAT>(Get32(in + 56));
  s->pp.Flags = Get32(in + 60);
  s->pp.FullScreen_RefreshRateInHz = Get32(in + 64);
  s->pp.PresentationInterval = Get32(in + 68);
}

void G_HdwSetToBytes(const hdw_set_s& set, BYTE out[HDW_SET_FILE_SIZE]) {
  std::memset(out, 0, HDW_SET_FILE_SIZE);
  Put32(out + HDW_SET_OFS_GUARD0, set.guard0);
  out[HDW_SET_OFS_NO_CONFIG_FILE] = set.no_config_file;
  PutS32(out + HDW_SET_OFS_PRESET_INDEX, set.preset_index);
  G_HdwDeviceSettingsToBytes(set.settings, out + HDW_SET_OFS_DEVICE_SETTINGS);
  DetailToBytes(set.detail, out + HDW_SET_OFS_DETAIL);
  Put32(out + HDW_SET_OFS_UNUSED, set.unused);
  PutS32(out + HDW_SET_OFS_DEVICE, set.device);
  PutS32(out + HDW_SET_OFS_RESERVED, set.reserved);
  PutFloat(out + HDW_SET_OFS_FX, set.fx);
  PutFloat(out + HDW_SET_OFS_FX_VOL, set.fx_vol);
  PutFloat(out + HDW_SET_OFS_MUSIC, set.music);
  PutFloat(out + HDW_SET_OFS_MUSIC_VOL, set.music_vol);
  PutS32(out + HDW_SET_OFS_START_DEVICE, set.start_device);
  for (int i = 0; i < 5; ++i) Put32(out + HDW_SET_OFS_GUARD1 + 4 * i, set.guards[i]);
}

void G_HdwSetFromBytes(const BYTE in[HDW_SET_FILE_SIZE], hdw_set_s* set) {
  set->guard0 = Get32(in + HDW_SET_OFS_GUARD0);
  set->no_config_file = in[HDW_SET_OFS_NO_CONFIG_FILE];
  set->preset_index = GetS32(in + HDW_SET_OFS_PRESET_INDEX);
  G_HdwDeviceSettingsFromBytes(in + HDW_SET_OFS_DEVICE_SETTINGS, &set->settings);
  DetailFromBytes(in + HDW_SET_OFS_DETAIL, &set->detail);
  set->unused = Get32(in + HDW_SET_OFS_UNUSED);
  set->device = GetS32(in + HDW_SET_OFS_DEVICE);
  set->reserved = GetS32(in + HDW_SET_OFS_RESERVED);
  set->fx = GetFloat(in + HDW_SET_OFS_FX);
  set->fx_vol = GetFloat(in + HDW_SET_OFS_FX_VOL);
  set->music = GetFloat(in + HDW_SET_OFS_MUSIC);
  set->music_vol = GetFloat(in + HDW_SET_OFS_MUSIC_VOL);
  set->start_device = GetS32(in + HDW_SET_OFS_START_DEVICE);
  for (int i = 0; i < 5; ++i) set->guards[i] = Get32(in + HDW_SET_OFS_GUARD1 + 4 * i);
}

// ---- load, validate, defaults, save ----

int32_t G_HdwSetLoad() {
  g_hdw_set = hdw_set_s{};
  std::u16string path = SettingsPath("G_HdwSetLoad");
  if (path.empty()) return 1;
  // A shorter file fills only its own length; the rest reads as zero.
  BYTE image[HDW_SET_FILE_SIZE] = {};
  int32_t result = SYS_FileLoadRaw(path.c_str(), image, HDW_SET_FILE_SIZE, 0);
  if (result == 0) {
    G_HdwSetFromBytes(image, &g_hdw_set);
    G_HdwSetValidate();
    G_HdwSetCheckFields();
    g_gfx_detail = g_hdw_set.detail;
    g_user_quality = -1;
  }
  return result;
}

void G_HdwSetValidate() {
  // Defaults rewrite every guard, so only the first wrong one has an effect.
  const DWORD* order[5] = {&g_hdw_set.guard0, &g_hdw_set.guards[1], &g_hdw_set.guards[0], &g_hdw_set.guards[2],
                           &g_hdw_set.guards[3]};
  for (const DWORD* guard : order)
    if (*guard != HDW_SET_GUARD) G_HdwSetDefaults();
}

namespace {

// A damaged or hand-edited file may hold anything: what a script could not store is not used.
void CheckFloat(const char* name, float* field, float max, float def) {
  const float v = *field;
  if (v >= 0.0f && v <= max) return;  // NaN fails both comparisons
  S_ConsolePrintfE("hdw3.set: %s %g out of range, default %g used\n", name, double(v), double(def));
  *field = def;
}

}  // namespace

void G_HdwSetCheckFields() {
  CheckFloat("fx", &g_hdw_set.fx, 1.0f, 1.0f);
  CheckFloat("fx_vol", &g_hdw_set.fx_vol, HDW_SET_VOLUME_MAX, 100.0f);
  CheckFloat("music", &g_hdw_set.music, 1.0f, 1.0f);
  CheckFloat("music_vol", &g_hdw_set.music_vol, HDW_SET_VOLUME_MAX, 50.0f);
  if (g_hdw_set.device < 0 || g_hdw_set.device > HDW_SET_SOUND_DEVICES) {
    S_ConsolePrintfE("hdw3.set: device %d out of range, default 0 used\n", int(g_hdw_set.device));
    g_hdw_set.device = 0;
  }
}

namespace {

void ApplyDefaults(hdw_set_s* set) {
  set->device = 0;
  set->reserved = 1;
  set->fx = 1.0f;
  set->fx_vol = 100.0f;
  set->music = 1.0f;
  set->music_vol = 50.0f;
  set->detail = gfx_detail_s{};
  set->start_device = 1;
  set->guard0 = HDW_SET_GUARD;
  for (DWORD& g : set->guards) g = HDW_SET_GUARD;
}

}  // namespace

void G_HdwSetDefaults() { ApplyDefaults(&g_hdw_set); }

hdw_set_s G_HdwSetStartRecord() {
  // Sounds declared before any settings file was read load as they would with a missing file.
  hdw_set_s set{};
  ApplyDefaults(&set);
  set.no_config_file = 1;
  return set;
}

int32_t G_HdwSetSave() {
  std::u16string path = SettingsPath("G_HdwSetSave");
  if (path.empty()) return 1;
  g_hdw_set.settings = g_hdw_accepted;
  g_hdw_set.preset_index = g_hdw_preset_index;
  g_hdw_set.detail = g_gfx_detail;
  // A quality lowered by the run (and not changed since) is saved as the user had it.
  if (g_user_quality >= 0 && g_gfx_detail.quality == 1) g_hdw_set.detail.quality = g_user_quality;
  g_hdw_set.no_config_file = 0;
  BYTE image[HDW_SET_FILE_SIZE];
  G_HdwSetToBytes(g_hdw_set, image);
  return SYS_FileSaveRaw(path.c_str(), image, HDW_SET_FILE_SIZE) == 0 ? 0 : 1;
}

void G_HdwSetClearGfxDetail() {
  // The live block is what gets saved and what the engine reads; clearing only the record's
  // copy would be overwritten at the next save and never take effect.
  g_hdw_set.detail = gfx_detail_s{};
  g_gfx_detail = gfx_detail_s{};
}

int32_t G_HdwSetLoadOrDefaults() {
  int32_t result = G_HdwSetLoad();
  if (result != 0) {
    G_HdwSetDefaults();
    g_hdw_set.no_config_file = 1;
  }
  return result;
}
