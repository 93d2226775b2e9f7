// The system functions of _Sys through a Lua state with the real framework: clock values, command
// line, desktop and language, sound settings, particle sizes, the cursor and its wrap, window
// placement and full-screen switching, curves, memory figures and the shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <filesystem>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/clock.h"
#include "platform/d3d9/back_buffer_limit.h"
#include "platform/dxut/dxut_state.h"
#include "framework/dxut_engine.h"
#include "base/engine_host.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwframework.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_interpolator.h"
#include "platform/journal.h"
#include "sound/snd_main.h"
#include "support/bmf_writer.h"
#include "support/main_dir.h"
#include "support/lua_eval.h"
#include "app/input/Input_dx.h"
#include "app/script/LuaF_sys_system.h"
#include "app/script/LuaF_ud.h"
#include "app/shell/app_callbacks.h"
#include "app/shell/app_main.h"
#include "app/script/instance_lock.h"
#include "app/script/lua_modules.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

using testsupport::BmfWriter;

class SysLib : public testsupport::MainDirTest {
 protected:
  void SetUp() override {
    plat::ClockSetManual(true, 10.0);
    ASSERT_NO_FATAL_FAILURE(MainDirTest::SetUp());
    testsupport::KeepUserStoresIn(dir);
    setenv("ENGINE_NO_SHELL", "1", 1);
    setenv("ENGINE_AUDIO", "null", 1);
    plat::JournalEnable(true);
    plat::JournalClear();
    RegisterFrameworkCallbacks();
    ASSERT_NE(Open(), nullptr);
    OpenLuaModule(L, "App");
    OpenLuaModule(L, "Sys");
    OpenLuaModule(L, "UD");
    OpenLuaModule(L, "string_lua");
  }
  void TearDown() override {
    MainDirTest::TearDown();
    S_ConsoleClose();
    APP_ReleaseInstanceLocks();
  }

  std::vector<std::string> Results(const std::string& chunk) { return testsupport::LuaResults(L, chunk); }
  std::string One(const std::string& chunk) { return testsupport::LuaOne(L, chunk); }
  static bool Journaled(const std::string& entry) {
    for (const std::string& e : plat::JournalEntries())
      if (e == entry) return true;
    return false;
  }
  // A window of the framework with a windowed 640 x 480 device.
  void Window() {
    One("_App.DXUTInit(1, 1, 0)");
    One("_App.DXUTCreateWindow('sys', 0, 0, 0)");
    ASSERT_EQ(One("return _App.DXUTCreateDevice(1, 640, 480)"), "1");
    ASSERT_TRUE(DXUTGetHWND() != nullptr);
  }
  // UTF-16 code units of a text as the Lua string literal scripts pass.
  static std::string Utf16Literal(const std::u16string& s) {
    std::string out = "'";
    for (char16_t c : s) {
      char b[16];
      std::snprintf(b, sizeof b, "\\%d\\%d", c & 0xFF, c >> 8);
      out += b;
    }
    return out + "'";
  }
  static std::string Repeat(char16_t c, size_t n) { return Utf16Literal(std::u16string(n, c)); }
};

// ---- the table ----------------------------------------------------------------------------------

TEST_F(SysLib, TheSystemFunctionsJoinTheTable) {
  for (const char* name :
       {"GetFrameTime", "GetGlobalTime", "GetCurrentTimeString", "GetCommandLine", "GetDesktopSize", "GetLang",
        "SetLang", "LoadHdwSet", "GetSndInit", "SetSndInit", "CreateSndDevice", "SetInitParticleSize", "ShowCursor",
        "SetCursorPos", "ClipCursor", "WindowMaxiRestore", "WindowFullScreenRestore", "InterpLoad", "InterpFind",
        "InterpGet", "InterpGetLoop", "InterpGet3", "InterpGetLoop3", "InitInterpolatorsTabs", "MemInfoStatus",
        "LoadingScreenInfo", "ShellExecute", "ShellExecuteNow", "MemoryManger", "InfoMemAllocClear",
        "InfoMemAllocShow"})
    EXPECT_EQ(One(std::string("return type(_Sys.") + name + ")"), "function") << name;
  // Every function takes missing arguments without a script error.
  EXPECT_EQ(One("for name, f in pairs(_Sys) do if name:sub(1, 4) ~= 'Res_' and name ~= 'WindowFullScreenRestore' then "
                "local ok, err = pcall(f) if not ok then return name .. err end end end return 'ok'"),
            "ok");
}

// ---- clock, command line, desktop, language ------------------------------------------------------

TEST_F(SysLib, ClockValuesCommandLineDesktopAndLanguage) {
  g_frame_time = 0.025f;
  g_global_time = 12.5f;
  EXPECT_NEAR(std::stod(One("return _Sys.GetFrameTime()")), 0.025, 1e-7);
  EXPECT_EQ(One("return _Sys.GetGlobalTime()"), "12.5");
  EXPECT_TRUE(std::regex_match(One("return _Sys.GetCurrentTimeString()"),
                               std::regex("[01][0-9]-[0-3][0-9]_[0-2][0-9]-[0-5][0-9]-[0-6][0-9]_")));

  plat::SetCommandLine(u"engine _START_ \u0105b");
  EXPECT_EQ(One("return _Sys.GetCommandLine()"), std::string("e\0n\0g\0i\0n\0e\0 \0_\0S\0T\0A\0R\0T\0_\0 \0\x05\x01" "b\0", 34));

  plat::SetDesktopSize(1024, 768);
  EXPECT_EQ(Results("return _Sys.GetDesktopSize()"), (std::vector<std::string>{"1024", "768"}));

  struct Case {
    LANGID lang;
    const char* primary;
    const char* sub;
  } cases[] = {{0x0409, "9", "1"}, {0x0415, "21", "1"}, {0x0C07, "7", "3"}, {0x0809, "9", "2"}, {0xFFFF, "1023", "63"}};
  for (const Case& c : cases) {
    plat::SetKeyboardLangId(c.lang);
    EXPECT_EQ(Results("return _Sys.GetLang()"), (std::vector<std::string>{c.primary, c.sub})) << c.lang;
  }
}

// ---- sound --------------------------------------------------------------------------------------

TEST_F(SysLib, SoundSettingsAreReadAndWrittenByTable) {
  g_hdw_set.fx_vol = 80;
  g_hdw_set.fx = 1;
  g_hdw_set.music_vol = 40;
  g_hdw_set.music = 0;
  g_hdw_set.device = 2;
  g_snd.m_deviceCount = 2;
  std::memcpy(g_snd.m_deviceNames[0], u"Card", 10);
  std::memcpy(g_snd.m_deviceNames[1], u"USB \u00e9", 12);
  One("_Sys.GetSndInit()");
  EXPECT_EQ(Results("local t = uc_snd_init return t.fx_vol, t.fx, t.music_vol, t.music, t.device, t.dev0, t.dev1, "
                    "t.dev2"),
            (std::vector<std::string>{"80", "1", "40", "0", "2", std::string("C\0a\0r\0d\0", 8),
                                      std::string("U\0S\0B\0 \0\xe9\0", 10), "nil"}));

  One("_Sys.SetSndInit({fx_vol = 55, music = 1, device = 3.7, devx = 9, other = {fx_vol = 1}, Fx = 7})");
  EXPECT_EQ(g_hdw_set.fx_vol, 55.f);
  EXPECT_EQ(g_hdw_set.music, 1.f);
  EXPECT_EQ(g_hdw_set.device, 3);
  EXPECT_EQ(g_hdw_set.fx, 1.f);
  EXPECT_EQ(g_hdw_set.music_vol, 40.f);
  One("_Sys.SetSndInit(5)");
  EXPECT_EQ(g_hdw_set.fx_vol, 55.f);

  plat::JournalClear();
  One("_Sys.CreateSndDevice({fx_vol = 100, music_vol = 0, device = 0, dev0 = 'x'})");
  EXPECT_TRUE(Journaled("snd:CreateDevice 0"));
  EXPECT_TRUE(Journaled("snd:SetGlobalVolume 100.0 0.0"));
  EXPECT_EQ(g_snd.m_fxVolume, 1.f);
  EXPECT_EQ(g_snd.m_musicVolume, 0.f);
  g_snd.DestroyDevice();
}

// Every sound field from a script is checked before it is stored: the record goes to "hdw3.set"
// and comes back at the next start.
TEST_F(SysLib, SoundSettingsClampOrRefuseHostileNumbersBeforeTheyAreStored) {
  struct Case {
    const char* value;
    float vol, sw;  // fx_vol and music_vol, fx and music
    int device;
  } cases[] = {
      {"0/0", 80, 0.5f, 2},       {"1/0", 80, 0.5f, 2},        {"-1/0", 80, 0.5f, 2},
      {"1e300", 100, 1, 2},       {"-1e300", 0, 0.5f, 2},      {"2147483647", 100, 1, 2},
      {"-2147483648", 0, 0.5f, 2}, {"-1", 0, 0.5f, 2},         {"0", 0, 0, 0},
      {"16", 16, 1, 16},          {"17", 17, 1, 2},            {"0.25", 0.25f, 0.25f, 0},
  };
  for (const Case& c : cases) {
    G_HdwSetDefaults();
    g_hdw_set.fx_vol = g_hdw_set.music_vol = 80;
    g_hdw_set.fx = g_hdw_set.music = 0.5f;
    g_hdw_set.device = 2;
    const std::string v = c.value;
    log.Mark();
    One("_Sys.SetSndInit({fx_vol = " + v + ", fx = " + v + ", music_vol = " + v + ", music = " + v + ", device = " + v +
        "})");
    EXPECT_EQ(g_hdw_set.fx_vol, c.vol) << v;
    EXPECT_EQ(g_hdw_set.music_vol, c.vol) << v;
    EXPECT_EQ(g_hdw_set.fx, c.sw) << v;
    EXPECT_EQ(g_hdw_set.music, c.sw) << v;
    EXPECT_EQ(g_hdw_set.device, c.device) << v;
    EXPECT_EQ(log.Contains("_Sys.SetSndInit: "), v != "0" && v != "0.25") << v;
    // What is stored comes back as it was.
    ASSERT_EQ(G_HdwSetSave(), 0);
    const hdw_set_s saved = g_hdw_set;
    ASSERT_EQ(G_HdwSetLoad(), 0);
    EXPECT_EQ(g_hdw_set.fx_vol, saved.fx_vol) << v;
    EXPECT_EQ(g_hdw_set.music, saved.music) << v;
    EXPECT_EQ(g_hdw_set.device, saved.device) << v;
  }
}

TEST_F(SysLib, ParticleSizesAreKeptForTheNextDevice) {
  EXPECT_EQ(g_sys_particle_sizes.systems, 45);
  EXPECT_EQ(g_sys_particle_sizes.particles, 1000);
  One("_Sys.SetInitParticleSize(10.9, 200)");
  EXPECT_EQ(g_sys_particle_sizes.systems, 10);
  EXPECT_EQ(g_sys_particle_sizes.particles, 200);
  log.Mark();
  One("_Sys.SetInitParticleSize(-1, 5)");
  EXPECT_TRUE(log.Contains("_Sys.SetInitParticleSize: -1 systems of 5 particles refused"));
  EXPECT_EQ(g_sys_particle_sizes.systems, 10);
  // Sizes whose pool no machine should reserve are refused and the last good ones kept; the bounds
  // themselves are taken.
  struct Case {
    const char* args;
    bool taken;
  };
  const Case cases[] = {{"2147483647, 5", false}, {"100000, 100000", false}, {"4096, 257", false},
                        {"5, 65537", false},       {"1e300, 1", false},       {"4097, 1", false},
                        {"4096, 256", true},       {"16, 65536", true},       {"0, 0", true}};
  for (const Case& c : cases) {
    g_sys_particle_sizes.systems = 10;
    g_sys_particle_sizes.particles = 200;
    log.Mark();
    One(std::string("_Sys.SetInitParticleSize(") + c.args + ")");
    EXPECT_EQ(g_sys_particle_sizes.systems != 10, c.taken) << c.args;
    EXPECT_EQ(log.Contains("_Sys.SetInitParticleSize:"), !c.taken) << c.args;
  }
  g_sys_particle_sizes.systems = 45;
  g_sys_particle_sizes.particles = 1000;
}

// ---- cursor -------------------------------------------------------------------------------------

TEST_F(SysLib, ShowCursorSetsTheFlagAndTheDisplayCounter) {
  const int start = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  One("_Sys.ShowCursor(0)");
  EXPECT_EQ(g_cursor_visible, 0);
  EXPECT_EQ(ShowCursor(TRUE) - 1, start - 1);
  ShowCursor(FALSE);
  One("_Sys.ShowCursor(0.5)");  // any other value shows
  EXPECT_EQ(g_cursor_visible, 0);
  One("_Sys.ShowCursor(7)");
  EXPECT_EQ(g_cursor_visible, 1);

  One("_Sys.SetCursorPos(123.9, 45)");
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 45);
}

TEST_F(SysLib, ClipCursorConfinesToTheWindowAndWrapsInsideIt) {
  Window();
  HWND main = DXUTGetHWND();
  SetWindowPos(main, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT window{}, client{};
  GetWindowRect(main, &window);
  GetClientRect(main, &client);
  One("_Sys.ClipCursor(1)");
  EXPECT_EQ(g_sys_cursor_clip.clip, 1);
  const RECT w = g_sys_cursor_clip.wrap;
  EXPECT_EQ(w.left, window.left + 50);
  EXPECT_EQ(w.top, window.top + 50);
  EXPECT_EQ(w.right, window.left + client.right - 50);
  EXPECT_EQ(w.bottom, window.top + client.bottom - 50);
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_EQ(std::memcmp(&clip, &window, sizeof clip), 0);

  struct Case {
    LONG x, y;      // from the wrap rectangle's left and top
    LONG wantX, wantY;  // the same; -1 for right - 40 / bottom - 40, -2 for left + 40 / top + 40 (x, y: as placed)
  } cases[] = {
      {30, 200, -1, 200},   // within 30 of the left: 40 inside the right
      {31, 200, 31, 200},   // not yet
      {200, 30, 200, -1},   // within 30 of the top: 40 inside the bottom
      {5, 5, -1, -1},       // a corner moves both
      {-1000, 200, -1, 200},
  };
  for (const Case& c : cases) {
    SetCursorPos(w.left + c.x, w.top + c.y);
    SCR_Sys_ClipCursorWrap();
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, c.wantX == -1 ? w.right - 40 : w.left + c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.wantY == -1 ? w.bottom - 40 : w.top + c.wantY) << c.x << "," << c.y;
  }
  // From the right and bottom sides to 40 inside the left and top.
  for (LONG inset : {30, 0}) {
    SetCursorPos(w.right - inset, w.bottom - inset);
    SCR_Sys_ClipCursorWrap();
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, w.left + 40) << inset;
    EXPECT_EQ(p.y, w.top + 40) << inset;
  }
  // A cursor inside the rectangle is not moved at all.
  SetCursorPos(w.left + 100, w.top + 100);
  plat::JournalClear();
  SCR_Sys_ClipCursorWrap();
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, w.left + 100);

  // Released: no confinement, flag cleared, cursor at (300, 300); the wrap does nothing.
  One("_Sys.ClipCursor(0)");
  EXPECT_EQ(g_sys_cursor_clip.clip, 0);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 300);
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, plat::DesktopSize().cx);
  SetCursorPos(w.left + 1, w.top + 1);
  SCR_Sys_ClipCursorWrap();
  GetCursorPos(&p);
  EXPECT_EQ(p.x, w.left + 1);
}

TEST_F(SysLib, CursorWrapRunsWindowedOrWithoutDirectInput) {
  Window();
  One("_Sys.ClipCursor(1)");
  const RECT w = g_sys_cursor_clip.wrap;
  struct Case {
    bool fullScreen;
    BYTE diMode;
    bool wraps;
  } cases[] = {{false, 0, true}, {false, 1, true}, {true, 0, true}, {true, 1, false}};
  for (const Case& c : cases) {
    GetDXUTState().settings.pp.Windowed = c.fullScreen ? FALSE : TRUE;
    g_input.di_mode = c.diMode;
    SetCursorPos(w.left + 10, w.top + 100);
    SCR_Sys_ClipCursorWrap();
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, c.wraps ? w.right - 40 : w.left + 10) << c.fullScreen << " " << int(c.diMode);
  }
  // Asked to clip in full screen, the cursor is released instead.
  One("_Sys.ClipCursor(1)");
  EXPECT_EQ(g_sys_cursor_clip.clip, 0);
  GetDXUTState().settings.pp.Windowed = TRUE;
  g_input.di_mode = 0;
}

TEST_F(SysLib, TheInputTurnEndsWithTheCursorWrap) {
  Window();
  One("_Sys.ClipCursor(1)");
  const RECT w = g_sys_cursor_clip.wrap;
  SetCursorPos(w.left + 100, w.bottom - 5);
  UpdateInputAndMessages(1);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, w.left + 100);
  EXPECT_EQ(p.y, w.top + 40);
}

// ---- names ---------------------------------------------------------------------------------------

// A zero byte ends the engine's names, so a name that holds one would name another file (the text
// before the zero). Every function that takes a file or folder name refuses it with a log line and
// fails as for a file it cannot use; the file the cut name names is neither run, read nor touched.
TEST_F(SysLib, EveryFunctionTakingAFileNameRefusesAZeroByte) {
  OpenLuaModule(L, "NewState");
  OpenLuaModule(L, "Single");
  OpenLuaModule(L, "io_lua");
  dir.Write("cut.lua", "CutRan = (CutRan or 0) + 1\nfunction main() return 5 end\n");
  dir.Write("cut.lng", "x");
  One("package.path = '?.lua'");
  g_app.deferred_shell[0] = 0;
  const struct {
    const char* call;
    const char* result;
    const char* logged;
  } cases[] = {
      {"_Sys.SetLang('cut.lng\\0x')", "1", "_Sys.SetLang: name with a zero byte refused: cut.lng"},
      {"_Sys.InterpLoad({name = 'cut.bmf\\0x', type = 'f1'})", "nil", "_Sys.InterpLoad: name with a zero byte"},
      {"_Sys.Res_SetTexture({name = 'tex0', file = 'cut.png\\0x'})", "0", "_Sys.Res_SetTexture: name with"},
      {"_Sys.Res_SetSound('snd0', 'cut.wav\\0x', 'cvol', 0, 1, 1)", "0", "_Sys.Res_SetSound: name with"},
      {"_Sys.Res_SetSound2d('snd1', 'cut.wav\\0x', 0)", "0", "_Sys.Res_SetSound2d: name with"},
      {"_Sys.Res_SetSound3d('snd2', 'cut.wav\\0x', 0, 1, 1)", "0", "_Sys.Res_SetSound3d: name with"},
      {"_Sys.Res_SetScene({name = 'scene0', file = 'cut.bmf\\0x'})", "0", "_Sys.Res_SetScene: name with"},
      {"_Sys.Res_SetMesh('mesh0', 'cut.bmf\\0x', 0)", "0", "_Sys.Res_SetMesh: name with"},
      {"_Sys.Res_SetMesh({name = 'mesh1', file = 'cut.bmf\\0x'})", "0", "_Sys.Res_SetMesh: name with"},
      {"_Sys.Res_SetEffect({name = 'fx0', file = 'cut.fx\\0x'})", "0", "_Sys.Res_SetEffect: name with"},
      {"_Sys.Res_SetFont('font0', 'cut.bmf\\0x', 1, 1, '')", "0", "_Sys.Res_SetFont: name with"},
      {"_Sys.ShellExecute(TOW('cut.lua') .. '\\0\\0' .. TOW('x'))", "0", "_Sys.ShellExecute: name with"},
      {"_NewState.DoFile('cut.lua\\0x')", "0", "_NewState.DoFile: name with a zero byte refused: cut.lua"},
      {"_NewState.Exec('cut.lua\\0x')", "0", "_NewState.Exec: name with"},
      {"_DoFileSearch('cut.lua\\0x')", "0", "_DoFileSearch: name with"},
      {"_DoFileSearch('cut.lua\\0x', 1)", "0", "_DoFileSearch: name with"},
      {"io.open('cut.lua\\0x')", "nil", "io.open: name with a zero byte refused: cut.lua"},
      {"io.open('cut.lua\\0x', 'w')", "nil", "io.open: name with"},
      {"os.remove('cut.lua\\0x')", "nil", "os.remove: name with"},
      {"os.rename('cut.lua', 'moved\\0x')", "nil", "os.rename: name with"},
      {"loadfile('cut.lua\\0x')", "nil", "loadfile: name with"},
      {"dofile('cut.lua\\0x')", "nil", "dofile: name with"},
      {"select(2, pcall(require, 'cut\\0x')) ~= nil", "true", "require: name with"},
  };
  for (const auto& c : cases) {
    log.Mark();
    EXPECT_EQ(One(std::string("return tostring((") + c.call + "))"), c.result) << c.call;
    EXPECT_TRUE(log.Contains(c.logged)) << c.call << "\n" << log.Text();
  }
  EXPECT_EQ(One("return tostring(CutRan)"), "nil");
  EXPECT_EQ(dir.Read("cut.lua"), "CutRan = (CutRan or 0) + 1\nfunction main() return 5 end\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("moved")));
  EXPECT_EQ(g_app.deferred_shell[0], 0);
  // The same names without the zero byte are taken.
  EXPECT_EQ(One("return _NewState.DoFile('cut.lua')"), "1");
  EXPECT_EQ(One("return tostring(CutRan)"), "1");
}

// ---- window -------------------------------------------------------------------------------------

TEST_F(SysLib, WindowMaxiRestorePlacesTheWindowAndSendsTheSize) {
  Window();
  HWND main = DXUTGetHWND();
  One("_Sys.WindowMaxiRestore(1, 20, 30, 500, 400)");
  RECT r{};
  GetWindowRect(main, &r);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 400);
  One("_Sys.WindowMaxiRestore(0, 40, 50, 600, 500)");
  GetWindowRect(main, &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.right - r.left, 600);
  One("_Sys.WindowMaxiRestore(2, 0, 0, 10, 10)");  // other modes do nothing
  GetWindowRect(main, &r);
  EXPECT_EQ(r.left, 40);
}

TEST_F(SysLib, WindowPlacementBeyondWhatWindowsCarryIsClampedWithALine) {
  Window();
  HWND main = DXUTGetHWND();
  One("_Sys.WindowMaxiRestore(1, 10, 10, 2147483647, 300)");
  RECT r{};
  GetWindowRect(main, &r);
  EXPECT_EQ(r.left, 10);
  // Then the window system holds the window to its largest tracking size.
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMAXTRACK));
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_TRUE(log.Contains("_Sys.WindowMaxiRestore: width 2147483647 is clamped to 32767"));
  One("_Sys.WindowMaxiRestore(1, -2147483648, 1e300, -5, 0/0)");
  GetWindowRect(main, &r);
  EXPECT_EQ(r.left, -32768);
  EXPECT_EQ(r.top, 32767);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_TRUE(log.Contains("_Sys.WindowMaxiRestore: x -2147483648 is clamped to -32768"));
  EXPECT_TRUE(log.Contains("_Sys.WindowMaxiRestore: width -5 is clamped to 0"));
  // The window stand-in holds any caller there, and to the largest tracking size.
  ASSERT_TRUE(SetWindowPos(main, nullptr, 2147483647, 0, 2147483647, 10, SWP_NOZORDER));
  GetWindowRect(main, &r);
  EXPECT_EQ(r.left, 32767);
  EXPECT_EQ(r.right, 32767 + GetSystemMetrics(SM_CXMAXTRACK));
}

// A window asked to be wider or taller than the desktop and the device can take is held to its
// largest tracking size (the desktop with the frame, and no more than the device's largest back
// buffer with it), so the framework never asks the device for a back buffer it cannot make: the
// device stays, its back buffer follows the client area, and the game goes on. The device here
// takes back buffers up to 1024 a side, so a desktop larger than that shows its limit without a
// back buffer of the largest adapters' 16384 a side to make and draw.
TEST_F(SysLib, AWindowLargerThanTheDesktopOrTheDeviceIsHeldAndTheGameGoesOn) {
  const struct {
    int desktopW, desktopH;
    const char* call;
  } cases[] = {
      {800, 600, "_Sys.WindowMaxiRestore(1, 0, 0, 2147483648, 600)"},
      {800, 600, "_Sys.WindowMaxiRestore(1, 0, 0, 20000, 600)"},
      {800, 600, "_Sys.WindowMaxiRestore(0, 0, 0, 20000, 20000)"},
      {800, 600, "_Sys.WindowMaxiRestore(1, 5, 5, 700, 100000)"},
      // A desktop larger than the device: the device's limit holds the window.
      {3000, 2000, "_Sys.WindowMaxiRestore(1, 0, 0, 2000, 600)"},
      {3000, 2000, "_Sys.WindowMaxiRestore(1, 0, 0, 32767, 32767)"},
  };
  plat::d3d::SetMaxBackBufferSide(1024);
  const SIZE desktop = plat::DesktopSize();
  Window();
  HWND main = DXUTGetHWND();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    plat::SetDesktopSize(c.desktopW, c.desktopH);
    One(c.call);
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_LE(client.right, GetSystemMetrics(SM_CXMAXTRACK));
    EXPECT_LE(client.bottom, GetSystemMetrics(SM_CYMAXTRACK));
    EXPECT_LE(client.right, 1024);
    EXPECT_LE(client.bottom, 1024);
    ASSERT_TRUE(DXUTGetD3DDevice() != nullptr);
    const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
    ASSERT_TRUE(bb != nullptr);
    EXPECT_EQ(LONG(bb->Width), client.right);
    EXPECT_EQ(LONG(bb->Height), client.bottom);
    EXPECT_EQ(DXUTGetExitCode(), 0);
    // And frames are made.
    DXUTRenderFrame();
    EXPECT_TRUE(DXUTGetD3DDevice() != nullptr);
    One("_Sys.WindowMaxiRestore(1, 0, 0, 660, 520)");
  }
  plat::SetDesktopSize(desktop.cx, desktop.cy);
  EXPECT_FALSE(log.Contains("messgebox"));
}

// Every window function of _Sys with every argument at the edges of what a script can pass.
TEST_F(SysLib, EveryWindowFunctionTakesEveryEdgeNumber) {
  Window();
  const char* const values[] = {"-1", "0", "2147483647", "-2147483648", "0/0", "1/0", "-1/0", "1e300", "-1e300"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    const std::string five = std::string("(") + v + ", " + v + ", " + v + ", " + v + ", " + v + ")";
    for (const char* f : {"ShowCursor", "SetCursorPos", "ClipCursor", "WindowMaxiRestore", "GetDesktopSize"})
      EXPECT_EQ(Results(std::string("return _Sys.") + f + five).size() <= 2, true) << f;
    for (const char* mode : {"0", "1"}) {
      One(std::string("_Sys.WindowMaxiRestore(") + mode + ", " + v + ", " + v + ", " + v + ", " + v + ")");
      One(std::string("_Sys.WindowFullScreenRestore(") + mode + ", " + v + ", " + v + ", " + v + ", " + v + ")");
    }
    // The cursor wrap of the turn over whatever the window became.
    One(std::string("_Sys.ClipCursor(1) _Sys.SetCursorPos(") + v + ", " + v + ")");
    UpdateInputAndMessages(1);
    One("_Sys.ClipCursor(0)");
    // Back to a window the next round can use.
    One("_Sys.WindowFullScreenRestore(1, 0, 0, 640, 480)");
    One("_Sys.WindowMaxiRestore(1, 0, 0, 660, 520)");
  }
  ASSERT_TRUE(DXUTGetHWND() != nullptr);
  One("_Sys.ShowCursor(1)");
}

TEST_F(SysLib, WindowFullScreenRestoreSwitchesTheDevice) {
  Window();
  // Full screen at a size the adapter offers.
  EXPECT_EQ(One("return _Sys.WindowFullScreenRestore(0, 800, 600)"), "1");
  EXPECT_FALSE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 800u);
  // Windowed again with the size from arguments 4 and 5.
  EXPECT_EQ(One("return _Sys.WindowFullScreenRestore(1, 1, 1, 512, 384)"), "1");
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 512u);
  EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferHeight, 384u);
  // No valid full-screen settings: 0 and the device stays.
  auto saved = G_HdwFramework().FindValidDeviceSettings;
  G_HdwFramework().FindValidDeviceSettings = [](DXUTDeviceSettings*, DXUTDeviceSettings*, DXUTMatchOptions*) {
    return HRESULT(DXUTERR_NOCOMPATIBLEDEVICES);
  };
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  EXPECT_EQ(One("return _Sys.WindowFullScreenRestore(0, 800, 600)"), "0");
  EXPECT_EQ(DXUTGetD3DDevice(), device);
  EXPECT_TRUE(DXUTIsWindowed());
  G_HdwFramework().FindValidDeviceSettings = saved;
  // Other modes hand back their last argument.
  EXPECT_EQ(One("return _Sys.WindowFullScreenRestore(7, 1, 'last')"), "last");
  EXPECT_EQ(One("return _Sys.WindowFullScreenRestore(7)"), "7");
}

// ---- curves -------------------------------------------------------------------------------------

TEST_F(SysLib, CurveTypeTextsSelectTheirIndex) {
  struct Case {
    const char* text;
    int index;
  } cases[] = {{"f1", 0},      {"f2", 1},  {"f3col", 2}, {"f4", 3}, {"color", 4}, {"my color", 4},
               {"matrix", 5},  {"col", 6}, {"mat", 6},   {"xyz", 6}, {"F1", 6},   {"", 6}};
  for (const Case& c : cases) EXPECT_EQ(SCR_Sys_InterpTypeIndex(c.text), c.index) << c.text;
  EXPECT_EQ(SCR_Sys_InterpTypeIndex(nullptr), 6);
}

class SysCurves : public SysLib {
 protected:
  void SetUp() override {
    SysLib::SetUp();
    BmfWriter w;
    Obj(w, "f1_speed", {0, 0, 0, 10, 0, 0, 20, 0, 0});
    Obj(w, "f3_path", {1, 2, 3, 4, 5, 6});
    Obj(w, "col_fade", {1, 0.5f, 0}, {0.01f, 1, 1});
    Obj(w, "f2_xy", {1, 2, 3});
    Obj(w, "f1_b", {5, 0, 0});
    w.End();
    dir.Write("curves.bmf", w.Str());
  }
  static void Obj(BmfWriter& w, const std::string& name, const std::vector<float>& p,
                  const std::vector<float>& s = {}) {
    static uint32_t id = 0;
    bmf_object_block_s o{};
    o.id = ++id;
    o.hidden = 1;
    w.Raw(o.pos_keys = w.nextId++, "p", BmfWriter::Floats(p));
    if (!s.empty()) w.Raw(o.scale_keys = w.nextId++, "s", BmfWriter::Floats(s));
    w.Object(o, name);
  }
};

TEST_F(SysCurves, CurvesAreLoadedFoundAndReadByName) {
  One("_Sys.InterpLoad({type = 'whatever', name = 'curves.bmf', other = 1})");
  ASSERT_NE(G_InterpolatorTabs().FindF1("f1_speed"), nullptr);
  struct Case {
    const char* chunk;
    std::vector<std::string> expected;
  } cases[] = {
      {"return _Sys.InterpGet(_Sys.InterpFind('f1_speed'), 0.75)", {"10"}},
      {"return _Sys.InterpGet(_Sys.InterpFind('F1_SPEED'), 1.5)", {"20"}},
      {"return _Sys.InterpGetLoop(_Sys.InterpFind('f1_speed'), 1.25)", {"5"}},
      {"return _Sys.InterpGetLoop(_Sys.InterpFind('f1_speed'), 2.25)", {"5"}},
      {"return _Sys.InterpGet(_Sys.InterpFind('f1_speed'), -3)", {"0"}},
      {"return _Sys.InterpGet3(_Sys.InterpFind('f3_path'), 0.5)", {"1", "3", "2"}},
      {"return _Sys.InterpGet3(_Sys.InterpFind('f3_path'), 1)", {"4", "6", "5"}},
      {"return _Sys.InterpGetLoop3(_Sys.InterpFind('f3_path'), 1.5)", {"2.5", "4.5", "3.5"}},
      {"return _Sys.InterpGet(_Sys.InterpFind('missing'), 0.5)", {"0"}},
      {"return _Sys.InterpGet3(nil, 0.5)", {"0", "0", "0"}},
      {"return _Sys.InterpFind('missing') == _UD.CreateNULL() and 'null' or 'other'", {"null"}},
      {"return _Sys.InterpFind(5) == _UD.CreateNULL() and 'null' or 'other'", {"null"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Results(c.chunk), c.expected) << c.chunk;
  EXPECT_EQ(log.Text().find("eRR"), std::string::npos) << log.Text();
}

TEST_F(SysCurves, CurveReadersRefuseAnythingButTheirOwnCurves) {
  One("_Sys.InterpLoad({name = 'curves.bmf'})");
  int foreign[64] = {};
  lua_pushlightuserdata(L, foreign);
  lua_setglobal(L, "FOREIGN");
  struct Case {
    const char* chunk;
    std::vector<std::string> expected;
    const char* logged;
  } cases[] = {
      {"return _Sys.InterpGet3(_Sys.InterpFind('f1_speed'), 0.5)", {"0", "0", "0"},
       "_Sys.InterpGet3: the curve holds another type of value"},
      {"return _Sys.InterpGetLoop3(_Sys.InterpFind('col_fade'), 0.5)", {"0", "0", "0"},
       "_Sys.InterpGetLoop3: the curve holds another type of value"},
      {"return _Sys.InterpGet(_Sys.InterpFind('f3_path'), 0.5)", {"0"},
       "_Sys.InterpGet: the curve holds another type of value"},
      {"return _Sys.InterpGetLoop(_Sys.InterpFind('f2_xy'), 0.5)", {"0"},
       "_Sys.InterpGetLoop: the curve holds another type of value"},
      {"return _Sys.InterpGet(FOREIGN, 0.5)", {"0"}, "_Sys.InterpGet: not a curve of the engine"},
      {"return _Sys.InterpGet3(_UD.Vec3Create(1, 2, 3), 0.5)", {"0", "0", "0"},
       "_Sys.InterpGet3: not a curve of the engine"},
      {"return _Sys.InterpGet('f1_speed', 0.5)", {"0"}, "_Sys.InterpGet: not a curve of the engine"},
  };
  for (const Case& c : cases) {
    log.Mark();
    EXPECT_EQ(Results(c.chunk), c.expected) << c.chunk;
    EXPECT_TRUE(log.Contains(c.logged)) << c.chunk << "\n" << log.Text();
  }
}

TEST_F(SysCurves, InterpLoadNeedsANameAndLoadingTwiceAddsNothing) {
  One("_Sys.InterpLoad({type = 'f1'})");
  One("_Sys.InterpLoad('curves.bmf')");
  One("_Sys.InterpLoad({name = 'missing.bmf'})");
  EXPECT_EQ(G_InterpolatorTabs().f1.Count(), 0);
  One("_Sys.InterpLoad({name = 'curves.bmf', type = 'matrix'})");
  One("_Sys.InterpLoad({name = 'curves.bmf'})");
  EXPECT_EQ(G_InterpolatorTabs().f1.Count(), 2);
  EXPECT_EQ(G_InterpolatorTabs().f3.Count(), 1);
}

// A scene file without tagged objects loads as nothing: the script is told, rather than finding every
// curve missing later. A file whose curves are all there already is not such a file.
TEST_F(SysCurves, InterpLoadOfAFileWithoutCurvesSaysSo) {
  dir.Write("floor.bmf", testsupport::FloorSceneBmf());
  log.Mark();
  One("_Sys.InterpLoad({name = 'floor.bmf'})");
  EXPECT_TRUE(log.Contains("_Sys.InterpLoad: floor.bmf holds no curves (no object's name begins with f1, f2, f3, "
                           "f4, col or mat)"))
      << log.Text();
  log.Mark();
  One("_Sys.InterpLoad({name = 'curves.bmf'})");
  One("_Sys.InterpLoad({name = 'curves.bmf'})");
  EXPECT_FALSE(log.Contains("holds no curves")) << log.Text();
}

TEST_F(SysCurves, InitInterpolatorsTabsListsEveryMapByPosition) {
  One("_Sys.InterpLoad({name = 'curves.bmf'})");
  One("_Sys.InitInterpolatorsTabs()");
  const G_CInterpolatorTabs& tabs = G_InterpolatorTabs();
  for (int i = 0; i < tabs.f1.Count(); ++i)
    EXPECT_EQ(One(std::string("return uc_interp_f1['") + tabs.f1.KeyAt(i).c_str() + "']"), std::to_string(i + 1));
  EXPECT_EQ(Results("local n = 0 for k, v in pairs(uc_interp_f1) do n = n + 1 end return n, type(uc_interp_f1.f1_b)"),
            (std::vector<std::string>{"2", "string"}));
  EXPECT_EQ(One("return uc_interp_f3.f3_path"), "1");
  EXPECT_EQ(One("return uc_interp_f2.f2_xy"), "1");
  EXPECT_EQ(One("return uc_interp_c.col_fade"), "1");
  EXPECT_EQ(One("return next(uc_interp_f4) == nil and next(uc_interp_m) == nil and 'empty' or 'full'"), "empty");
}

// ---- memory, loading screen ---------------------------------------------------------------------

TEST_F(SysLib, MemoryFiguresAreComputedIn64Bits) {
  struct Case {
    uint64_t bytes;
    uint32_t mb;
  } cases[] = {
      {0, 0},
      {100ull << 20, 112},
      {96ull << 20, 96},
      {1, 16},
      {4080ull << 20, 4080},
      {0xFF000001ull, 4080},
      {5ull << 30, 4080},  // more than 4 GB free: no wrap to a tiny figure
      {UINT64_MAX, 4080},
  };
  for (const Case& c : cases) EXPECT_EQ(SCR_Sys_MemInfoMegabytes(c.bytes), c.mb) << c.bytes;

  plat::SetMemoryStatus(8ull << 30, 6ull << 30);
  EXPECT_EQ(Results("return _Sys.MemInfoStatus()"), (std::vector<std::string>{"0", "4080"}));  // no device
  plat::SetMemoryStatus(8ull << 30, 100ull << 20);
  Window();
  const std::string texture = std::to_string(DXUTGetD3DDevice()->GetAvailableTextureMem());
  EXPECT_EQ(Results("return _Sys.MemInfoStatus()"), (std::vector<std::string>{texture, "112"}));
  plat::UseRealMemoryStatus();
}

TEST_F(SysLib, PoolStatisticsLoadingTickAndTheFunctionWithoutEffect) {
  One("local t = {} for i = 1, 100 do t[i] = {i} end");
  EXPECT_GT(MemScript().GetStats(1).allocs, 0);
  One("_Sys.InfoMemAllocClear()");
  const T_MemStats after = MemScript().GetStats(1);
  EXPECT_LT(after.allocs, 50);  // counted afresh from the clear
  One("_Sys.InfoMemAllocShow() _Sys.MemoryManger(1, 'x')");
  // The loading screen's tick: without a framework device there is nothing to show, and the tick
  // does not switch the screen on.
  One("_Sys.LoadingScreenInfo()");
  EXPECT_FALSE(G_LoadingScreenMode());
}

// ---- shell --------------------------------------------------------------------------------------

TEST_F(SysLib, ShellTextIsStoredForExitAndOpenedAtOnceByNow) {
  One("return _Sys.ShellExecute(" + Utf16Literal(u"http://example.org/a b") + ")");
  EXPECT_EQ(std::u16string(g_app.deferred_shell), u"http://example.org/a b");
  plat::JournalClear();
  RunDeferredShellExecute();
  EXPECT_TRUE(Journaled("shell:open http://example.org/a b 3"));

  // Now: opened at once, and nothing is left for the exit.
  plat::JournalClear();
  log.Mark();
  EXPECT_EQ(One("return _Sys.ShellExecuteNow(" + Utf16Literal(u"readme.txt") + ")"), "0");
  EXPECT_TRUE(Journaled("shell:open readme.txt 3"));
  EXPECT_TRUE(log.Contains("1execnow size 20"));
  EXPECT_TRUE(log.Contains("2execnow size 20"));
  EXPECT_TRUE(log.Contains("shellexexnow [[readme.txt]]"));
  EXPECT_EQ(g_app.deferred_shell[0], 0);

  // Three characters open nothing, and still clear a stored text.
  One("_Sys.ShellExecute(" + Utf16Literal(u"stored.html") + ")");
  plat::JournalClear();
  One("_Sys.ShellExecuteNow(" + Utf16Literal(u"abc") + ")");
  for (const std::string& e : plat::JournalEntries()) EXPECT_NE(e.rfind("shell:", 0), 0u) << e;
  EXPECT_EQ(g_app.deferred_shell[0], 0);
}

TEST_F(SysLib, ShellTextsLongerThanTheBufferAreRefused) {
  One("_Sys.ShellExecute(" + Utf16Literal(u"kept.html") + ")");
  struct Case {
    const char* fn;
    size_t chars;
    bool stored;
  } cases[] = {{"ShellExecute", 259, true}, {"ShellExecute", 260, false}, {"ShellExecuteNow", 260, false},
               {"ShellExecute", 5000, false}};
  for (const Case& c : cases) {
    One("_Sys.ShellExecute(" + Utf16Literal(u"kept.html") + ")");
    plat::JournalClear();
    log.Mark();
    EXPECT_EQ(One(std::string("return _Sys.") + c.fn + "(" + Repeat(u'a', c.chars) + ")"), "0");
    if (c.stored) {
      EXPECT_EQ(std::u16string(g_app.deferred_shell), std::u16string(c.chars, u'a'));
    } else {
      EXPECT_TRUE(log.Contains(std::string("_Sys.") + c.fn + ": text of " + std::to_string(c.chars) +
                               " characters refused (at most 259)"))
          << log.Text();
      EXPECT_EQ(std::u16string(g_app.deferred_shell), u"kept.html") << c.fn << " " << c.chars;
      EXPECT_FALSE(Journaled("shell:open " + std::string(c.chars, 'a') + " 3"));
    }
  }
  // A text ends at its first zero (zeros after it are a terminator); a zero character with more after
  // it would cut the text, so it is refused and the stored text stays; an odd last byte is no
  // character; a non-text stores nothing.
  One("_Sys.ShellExecute('a\\0b\\0\\0\\0\\0\\0')");
  EXPECT_EQ(std::u16string(g_app.deferred_shell), u"ab");
  One("_Sys.ShellExecute('c\\0d\\0\\0\\0e\\0')");
  EXPECT_EQ(std::u16string(g_app.deferred_shell), u"ab");
  EXPECT_TRUE(log.Contains("_Sys.ShellExecute: name with a zero byte refused: cd"));
  One("_Sys.ShellExecute('x\\0y')");
  EXPECT_EQ(std::u16string(g_app.deferred_shell), u"x");
  One("_Sys.ShellExecute({})");
  EXPECT_EQ(g_app.deferred_shell[0], 0);
}

}  // namespace
