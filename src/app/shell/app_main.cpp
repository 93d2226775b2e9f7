// The program's spine: the entry, the command line, the start of the first script, the engine turn
// behind _FrameMove_Update, the close handshake and the ordered shutdown.
#include "app/shell/app_main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/T_memalloc.h"
#include "base/T_string.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "base/s_random.h"
#include "framework/dxut_engine.h"
#include "platform/clock.h"
#include "platform/journal.h"
#include "platform/win32/registry.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "app/input/Input_dx.h"
#include "app/script/LuaF_gfxmat.h"
#include "base/s_http.h"
#include "app/script/LuaF_sys_system.h"
#include "app/script/script_calls.h"
#include "app/input/raw_mice.h"
#include "app/world/GO_list.h"
#include "app/shell/gui_turn.h"
#include "gfx/g_primParticles.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/gs_renderTarget.h"
#include "app/shell/app_callbacks.h"
#include "app/resources/res_mngr.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

// Whether a file can be opened for reading (a directory does not count).
bool CanOpenForReading(const WCHAR* path) { return SYS_FileIsPresent(path) == 1; }

}  // namespace

int ParseCommandLine(const char* cmdLine, HINSTANCE instance) {
  std::memset(g_app.start_record, 0, sizeof g_app.start_record);
  RandomRingRefill(SYS_RANDOM_RING_SIZE);
  g_app.start_record[0] = 0;
  g_app_flags.exit_request = 0;
  g_app.inactive_sleep_ms = 100;
  g_app.instance = instance;
  g_app.command_line = cmdLine;

  SYSTEMTIME st;
  GetLocalTime(&st);
  std::snprintf(g_app.start_time, sizeof g_app.start_time, "%02d-%02d_%02d-%02d-%02d_", st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  g_app_flags.advanced_video[0] = g_app_flags.advanced_video[1] = 0;

  if (!cmdLine) return 0;
  const size_t length = std::strlen(cmdLine);
  if (length >= APP_CMDLINE_BUFFER) {
    // Two readers with working copies of their own sizes: say where each one stops.
    if (length >= APP_CMDLINE_COPY) {
      S_ConsolePrintfE("command line of %zu bytes: the engine's own tokens are read from its first %d bytes, "
                       "_App's from its first %d; the rest is ignored\n",
                       length, APP_CMDLINE_BUFFER - 1, APP_CMDLINE_COPY - 1);
    } else {
      S_ConsolePrintfE("command line of %zu bytes: the engine's own tokens are read from its first %d bytes; "
                       "_App reads it whole\n",
                       length, APP_CMDLINE_BUFFER - 1);
    }
  }
  const std::vector<std::string> tokens = APP_CommandTokens(cmdLine, APP_CMDLINE_BUFFER - 1);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (plat::FoldCompare(t.c_str(), "_START_") == 0) {
      if (i + 1 >= tokens.size()) break;
      std::string name = tokens[++i];
      if (name.find(".lua") == std::string::npos) name += ".lua";
      if (name.size() + 1 > APP_START_RECORD_SIZE - 1) {
        // Too long for the start record: fall back to the default start script rather than cut a name.
        S_ConsolePrintfE("start script name too long: %s\n", name.c_str());
        continue;
      }
      std::memcpy(g_app.start_record + 1, name.c_str(), name.size() + 1);
    } else if (plat::FoldCompare(t.c_str(), "_ADVENCEDVIDEO_") == 0) {
      g_app_flags.advanced_video[0] = g_app_flags.advanced_video[1] = 1;
    } else if (plat::FoldCompare(t.c_str(), "_DEBUG_") == 0) {
      g_app.start_record[0] = 1;
    }
  }
  return 0;
}

namespace {
// Set when main, run in debug mode, ended with an error or did not exist.
bool g_mainFailed = false;
}  // namespace

int StartMainScript() {
  g_mainFailed = false;
  TCStringW cwd(SYS_GetCurrentDir());
  std::u16string base = cwd.c_str();

  std::u16string common = base + u"\\common\\";
  FileSearch().AddPath(common.c_str());

  for (const char16_t* archive : {u"\\common.mf", u"\\main.mf"}) {
    std::u16string path = base + archive;
    if (CanOpenForReading(path.c_str())) FileSearch().AddMultiFile(path.c_str());
  }

  const char* startName = reinterpret_cast<const char*>(g_app.start_record + 1);
  std::u16string script = base + u"\\" + TCStringW(startName).c_str();
  if (startName[0] == 0 || !CanOpenForReading(script.c_str())) script = u"_main.lua";

  TCString narrow(script.c_str());
  APP_ScriptRunStart(g_app.start_record[0], narrow.c_str(), &g_mainFailed);
  return 0;
}

bool PumpMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

void UpdateInputAndMessages(int clearKeyQueue) {
  if (clearKeyQueue) APP_InputTurnClearKeys();
  RawMiceClearMotion();
  for (int i = 0; i < 10; ++i)
    if (!PumpMessage()) break;
  APP_InputUpdate();
  APP_GuiCursorTurn();
  SCR_Sys_ClipCursorWrap();
}

int FrameStep(int flags) {
  const bool inactive = g_app_flags.app_active == 0;
  if (inactive && !IsExitRequested()) Sleep(static_cast<DWORD>(g_app.inactive_sleep_ms));
  if (IsExitRequested()) {
    APP_ScriptSetExitFromApp();
    PumpMessage();
    flags = 0;
  }
  if (inactive && !IsExitRequested()) {
    PumpMessage();
    RandomRingTurnRefill();
    plat::RegistryFlush();
    return 0;
  }
  g_app.sound_clock += g_frame_time;
  if (flags & FRAME_SOUND) {
    if (g_app.sound_clock > 0.001f) {
      g_track.FrameMove(g_app.sound_clock);
      g_app.sound_clock = 0.0f;
    }
  }
  if (flags & FRAME_INPUT) UpdateInputAndMessages(1);
  if ((flags & FRAME_RENDER) && !IsExitRequested()) DXUTRenderFrame();
  RandomRingTurnRefill();
  // The registry values the turn wrote reach the store file once, whatever their number.
  plat::RegistryFlush();
  return 0;
}

int ShutdownApp() {
  plat::Journal("app:ShutdownApp");
  APP_InputLostDevice();
  G_HdwSetSave();
  g_snd.StopAllSamples();
  g_track.ClearNotes();
  g_track.DestroyTrack();
  G_TextureTable().DeleteAll();
  g_primParticles.Release();
  G_ResourceTable().DeleteAll();
  g_snd.DestroyDevice();
  GO_Objects().DeleteAll();
  g_dlgContainer.RemoveAll();
  DXUTShutdown();
  for (int i = 0; i < 4; ++i) PumpMessage();
  plat::RegistrySetLazyWrites(false);  // what is still pending is written now
  // Nothing draws any more: the materials scripts made without a name, kept until now, can go.
  SCR_Gfx_FreeNamelessMaterials();
  SYS_HttpJobsStopAndFree();
  S_ConsolePrintfI("End...\n");
  plat::Journal("log:End");
  g_app_flags.exit_request = 1;
  MemString().FreeAll();
  MemGeneral().FreeAll();
  MemScript().FreeAll();
  plat::Journal("pool:FreeAll");
  S_ConsoleClose();
  plat::Journal("console:Close");
  return 0;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int) {
  plat::ClockConfigureFromEnvironment();
  plat::JournalConfigureFromEnvironment();
  plat::Journal("app:WinMain");
  // Registry writes stay in memory and reach the store once a turn (and at the exit).
  plat::RegistrySetLazyWrites(true);
  InitCommonControls();
  RegisterFrameworkCallbacks();
  SYS_HttpJobsCreate();
  SYS_DirInitMain();
  ParseCommandLine(cmdLine, instance);
  StartMainScript();
  plat::Journal("app:MainReturned");
  APP_ScriptCloseAll();
  // The render targets lead to what the scripts made (matrices, materials, lights, texts), which
  // the closing has just freed: the messages handled from here on (a waiting paint) draw no queue.
  g_render.TargetClear();
  PumpMessage();
  if (!IsExitRequested() || g_app_flags.user_close == 1) {
    HWND wnd = DXUTGetHWND();
    if (wnd) PostMessageW(wnd, WM_CLOSE, 0, 0);
    g_app_flags.exit_request = 0;
  }
  PumpMessage();
  PumpMessage();
  ShutdownApp();
  g_app_flags.shutdown_done = 1;
  RunDeferredShellExecute();
  int code = DXUTGetExitCode();
  if (code == 0 && g_mainFailed) code = 1;
  plat::Journal("app:Exit %d", code);
  return code;
}
