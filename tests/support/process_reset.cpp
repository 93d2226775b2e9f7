#include "support/process_reset.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/log_once.h"
#include "base/s_file.h"
#include "base/s_random.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dinput/dinput.h"
#include "platform/dsound/config.h"
#include "platform/dxut/dxut_state.h"
#include "framework/dxut_engine.h"
#include "base/engine_host.h"
#include "base/message_table.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderTarget.h"
#include "gfx/g_interpolator.h"
#include "platform/journal.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "app/world/GO_list.h"
#include "app/input/Input_dx.h"
#include "app/script/LuaF_gfxmat.h"
#include "app/script/LuaF_sys_system.h"
#include "app/shell/app_callbacks.h"
#include "app/resources/lang.h"
#include "app/state/app_state.h"
#include "app/input/raw_mice.h"
#include "app/resources/res_mngr.h"
#include "platform/win32/rawinput.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winuser_backend.h"
#include "platform/win32/winuser_internal.h"

namespace testsupport {

namespace {

// The directory the program started in: file tests move into folders of their own.
const std::string& StartDir() {
  static const std::string dir = [] {
    char buf[4096];
    return std::string(::getcwd(buf, sizeof buf) ? buf : "/");
  }();
  return dir;
}
const bool kStartDirKept = (StartDir(), true);

// Every directory and archive the tests put on the search list.
void ClearSearchList() {
  SYS_CFileSearch& list = FileSearch();
  while (list.ItemCount() > 0) {
    const int before = list.ItemCount();
    WCHAR path[MAX_PATH];
    std::memcpy(path, list.Item(before - 1).path, sizeof path);
    if (!list.RemovePath(path) || list.ItemCount() >= before) break;
  }
  list.CloseArchives();
}

template <class Map>
void ClearMap(Map& map) {
  map.m_index.Reserve(0);
  map.m_list.Clear();
}

// The curve maps live as long as the program; curves that one test loaded are gone for the next.
void ClearCurves() {
  G_CInterpolatorTabs& tabs = G_InterpolatorTabs();
  ClearMap(tabs.f1);
  ClearMap(tabs.f2);
  ClearMap(tabs.f3);
  ClearMap(tabs.f4);
  ClearMap(tabs.m);
  ClearMap(tabs.c);
}

// The settings record, the live detail block, the capability record and the device-settings
// records start zeroed in a fresh program.
void ResetSettings() {
  g_hdw_set = G_HdwSetStartRecord();
  g_gfx_detail = gfx_detail_s{};
  g_hdw_caps = hdw_caps_s{};
  g_hdw_accepted = DXUTDeviceSettings{};
  g_hdw_working = DXUTDeviceSettings{};
  for (DXUTDeviceSettings& preset : g_hdw_presets) preset = DXUTDeviceSettings{};
  g_hdw_preset_index = 0;
  G_HdwSetCurrentSettingsPtr(nullptr);
  g_sys_particle_sizes = sys_particle_sizes_s{};
}

// The framework shut down as the engine's shutdown does it (an exit is requested by then, so its
// window goes on WM_CLOSE), then its record and the engine's process-wide values as at start.
void ResetFramework() {
  DXUTState& s = GetDXUTState();
  g_app_flags.exit_request = 1;
  if (s.device || s.d3d || s.windowCreated) DXUTShutdown();
  s = DXUTState();
  KeyStateClearHeld();  // the held keys the framework reports, kept in the input room
  g_app = AppStartState();
  g_app_flags = AppFlagsStartState();
  g_main_hwnd = nullptr;
  g_focus_hwnd = nullptr;
  g_frame_time = 0.0f;
  g_global_time = 0.0f;
  g_frame_counter = 0;
  g_d3d_device = nullptr;
  g_backbuffer_desc = D3DSURFACE_DESC{};
  g_d3d_caps = D3DCAPS9{};
  g_window_style = WS_OVERLAPPEDWINDOW;
  g_cursor_visible = 1;
}

// Sound as the engine's shutdown leaves it, then the DirectSound stand-in without objects and with
// its default answers.
void ResetSound() {
  g_snd.StopAllSamples();
  g_track.ClearNotes();
  g_track.DestroyTrack();
  for (int i = 0; i < SND_MAX_SAMPLES; ++i) g_snd.FreeSample(i);
  g_snd.DestroyDevice();
  // What scripts and settings set on the device object stays on it across devices; with nothing
  // left to release, it starts over as a fresh one.
  g_snd = SND_CSound{};
  plat::ds::Shutdown();
  plat::ds::ResetCounters();
  plat::ds::SetDefaultCreateFails(false);
  plat::ds::SetVirtualizationUnavailable(false);
  plat::ds::SetRestoreFailures(0);
}

// The key table and queue, the DirectInput devices and the players' input state as at start.
void ResetInput() {
  APP_InputLostDevice();
  g_input.ReleaseInputObjects();
  RawMiceFree();
  plat::rawinput::ClearDevices();
  plat::rawinput::FailStep("");
  g_input = APP_CInputUser();
  KeyQueueClear();
}

// The command line the program was started with, read before any test sets another.
const std::u16string& StartCommandLine() {
  static const std::u16string line = GetCommandLineW();
  return line;
}
const bool kStartCommandLineKept = (StartCommandLine(), true);

// The system information stand-in's answers as at start.
void ResetSystemInfo() {
  plat::SetCommandLine(StartCommandLine());
  plat::UseRealMemoryStatus();
  plat::SetMessageBoxAnswer(0);
  plat::ClearMessageBoxRecords();
}

// The window stand-in as a fresh program has it: only the desktop, no classes, an empty queue and
// the default desktop and cursor. Windows go without messages: their procedures may belong to
// tests that are over.
void ResetWindows() {
  plat::wu::ShutdownNativeWindows();
  plat::wu::State& s = plat::wu::S();
  plat::wu::Lock lock(s.lock);
  for (auto it = s.windows.begin(); it != s.windows.end();) {
    if (it->second->desktop) {
      ++it;
    } else {
      it = s.windows.erase(it);
    }
  }
  s.classes.clear();
  s.queue.clear();
  s.lastRemoved = MSG{};
  s.lastRemovedNative = false;
  s.quit = false;
  s.quitCode = 0;
  s.lastMessageTime = 0;
  s.foreground = s.active = s.focus = s.capture = nullptr;
  s.remote = false;
  s.cursor = POINT{960, 540};
  s.showCount = 0;
  s.cursorHandle = nullptr;
  s.cursorHandleSet = false;
  std::memset(s.keys, 0, sizeof s.keys);
  s.menus.clear();
  plat::SetDesktopSize(1920, 1080);
  s.clip = RECT{0, 0, 1920, 1080};
}

}  // namespace

void ResetProcessState() {
  CloseAllLuaStates();
  ResetInput();
  ResetSound();
  GO_Objects().DeleteAll();
  GO_Objects().ClearChecks();
  GO_Objects().SetInputTurn(nullptr);
  g_renderLayerList.LayerClearAll();
  g_render.OrderListClear();
  g_render.TargetClear();
  for (G_fade_s& fade : g_render.fades) fade = G_fade_s{};
  for (uint32_t& stat : g_render.stats) stat = 0;
  G_RendererStateReset();
  MatMapClear();
  SCR_Gfx_FreeNamelessMaterials();
  ClearCurves();
  G_TextureTable().DeleteAll();
  G_ResourceTable().DeleteAll();
  g_res_window = res_window_s{0, -1};
  g_res_id_serial = 0;
  ClearSearchList();
  g_dlgContainer.RemoveAll();
  ResetFramework();
  ResetWindows();
  ResetSystemInfo();
  ResetSettings();
  plat::dinput::ClearBackendChoice();
  plat::dinput::ClearDevices();
  SetMessageTableSource(nullptr);
  for (int i = 0; i < MessageTable::kSettable; ++i) GetMessageTable().Set(i, nullptr);
  plat::d3d::ResetConfiguration();
  plat::ClockSetManual(false, 0.0);
  SYS_RandomRestartForTests();
  S_ConsoleForgetCloseForTests();
  S_ConsoleForgetToldForTests();
  SYS_DirRecordsClearForTests();
  LANG_ClearForTests();
  RawMiceForgetForTests();
  SND_NoteIdsRestartForTests();
  plat::JournalEnable(false);
  plat::JournalClear();
  if (::chdir(StartDir().c_str()) != 0) std::perror("chdir back to the start directory");
}

}  // namespace testsupport
