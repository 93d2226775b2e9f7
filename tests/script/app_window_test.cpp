// _App's window and device functions with the real framework, the single-instance rule, and the
// _Sys functions built so far.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut_enum.h"
#include "platform/dxut/dxut_state.h"
#include "framework/dxut_engine.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "platform/journal.h"
#include "platform/process.h"
#include "support/d3d_params.h"
#include "support/log_capture.h"
#include "support/main_dir.h"
#include "support/lua_eval.h"
#include "app/shell/app_callbacks.h"
#include "app/script/instance_lock.h"
#include "app/script/lua_modules.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

using testsupport::TempDir;

// Each test runs in a temporary main directory that also holds the per-user stores. The journal is
// switched on and emptied before the framework callbacks and the Lua state are set up, so the
// positions Index finds count only this test's own calls. Only the App and Sys modules are opened.
class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClockSetManual(true, 10.0);
    testsupport::KeepUserStoresIn(dir);
    ASSERT_NO_FATAL_FAILURE(testsupport::EnterMainDir(dir));
    plat::JournalEnable(true);
    plat::JournalClear();
    // Registering the framework callbacks before any device exists is what lets device creation
    // leave cb:OnCreateDevice and cb:OnResetDevice in the journal.
    RegisterFrameworkCallbacks();
    ASSERT_TRUE(LUA_Open(0));
    L = CurrentLuaState();
    OpenLuaModule(L, "App");
    OpenLuaModule(L, "Sys");
  }
  // The instance locks are released so a later test can take the same title's lock again, and the
  // exit hook goes back to none so no hook outlives its test.
  void TearDown() override {
    CloseAllLuaStates();
    S_ConsoleClose();
    APP_ReleaseInstanceLocks();
    plat::SetExitHook(nullptr);
  }

  std::vector<std::string> Results(const std::string& chunk) { return testsupport::LuaResults(L, chunk); }
  std::string One(const std::string& chunk) { return testsupport::LuaOne(L, chunk); }
  // Gives the position of the first journal entry equal to entry, or -1 if there is none;
  // comparing two positions shows the order of the calls.
  static int Index(const std::string& entry) {
    auto j = plat::JournalEntries();
    for (size_t i = 0; i < j.size(); ++i)
      if (j[i] == entry) return static_cast<int>(i);
    return -1;
  }
  // Whether another process could take the lock of a title now (it is released again at once).
  static bool LockFree(const std::u16string& title) {
    const std::filesystem::path path = APP_InstanceLockPath(title);
    std::filesystem::create_directories(path.parent_path());
    // A fresh open gives a file description of its own, and flock locks belong to descriptions, so
    // a lock this process holds through another descriptor still makes this attempt fail.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // LOCK_NB makes the attempt return at once instead of waiting; the close below drops the
    // probe's lock again.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  TempDir dir;
  lua_State* L = nullptr;
};

TEST_F(AppWindow, CreateWindowSetsUpRawMiceStoresTheStyleAndTakesTheTitlesLock) {
  EXPECT_TRUE(LockFree(u"My Game"));
  One("_App.DXUTInit(1, 0, 1)");
  // 2147483648 is 0x80000000, which comes back unchanged as the stored style; 30 and 40 become the
  // window's left and top edges.
  One("_App.DXUTCreateWindow('My Game', 30, 40, 2147483648)");
  HWND wnd = DXUTGetHWND();
  ASSERT_TRUE(wnd != nullptr);
  EXPECT_EQ(plat::GetWindowInfo(wnd).title, u"My Game");
  EXPECT_EQ(g_window_style, 0x80000000u);
  RECT rc;
  GetWindowRect(wnd, &rc);
  EXPECT_EQ(rc.left, 30);
  EXPECT_EQ(rc.top, 40);
  EXPECT_FALSE(GetDXUTState().handleDefaultHotkeys);
  // Raw mouse input is set up before the window is made: its journal position must lie before the
  // CreateWindow entry.
  const int mice = Index("inp:RawMiceInit");
  EXPECT_GE(mice, 0);
  EXPECT_LT(mice, Index("win:CreateWindow Direct3DWindowClass My Game"));
  EXPECT_FALSE(LockFree(u"My Game"));
  EXPECT_FALSE(LockFree(u"MY GAME")) << "titles compare without regard to case";
  EXPECT_TRUE(LockFree(u"My Game 2"));

  // Its own window is not another instance: asking again changes nothing.
  One("_App.DXUTCreateWindow('My Game', 0, 0, 0)");
  // The second call with the same title neither makes a second window nor ends the process.
  EXPECT_EQ(DXUTGetHWND(), wnd);
  EXPECT_TRUE(IsWindow(wnd));
}

// The style is the number truncated to 64 bits, of which the low 32 bits are used.
TEST_F(AppWindow, WindowStyleTable) {
  // Once the window exists, each later call with another title only replaces g_window_style. For
  // example, 4294967301 is 2^32 + 5, so 5 is left; -1.9 truncates to -1, which is 0xFFFFFFFF; nil
  // and NaN give 0.
  One("_App.DXUTCreateWindow('styles', 0, 0, 0)");
  struct Case {
    const char* number;
    DWORD style;
  } cases[] = {{"2147483648", 0x80000000u}, {"13565952", 0x00CF0000u}, {"-1", 0xFFFFFFFFu},
               {"4294967301", 5u},          {"1.9", 1u},                {"-1.9", 0xFFFFFFFFu},
               {"nil", 0u},                 {"0/0", 0u}};
  for (const Case& c : cases) {
    One(std::string("_App.DXUTCreateWindow('other title', 0, 0, ") + c.number + ")");
    EXPECT_EQ(g_window_style, c.style) << c.number;
  }
}

// A window of another program with the same title (compared without regard to case) is restored,
// brought forward, and this process ends with code 0 before it made anything.
TEST_F(AppWindow, ForeignWindowWithTheSameTitleEndsTheProcess) {
  // The last argument makes the foreign window start minimized, as the assertion below confirms.
  HWND foreign = plat::AddForeignWindow(u"Foreign Game", u"OtherClass", true);
  ASSERT_TRUE(IsIconic(foreign));
  // In the death-test child, the exit hook turns the process's exit into a verdict. It exits 0
  // only if the code was 0, the foreign window is restored and in front, and neither a window nor
  // raw mice were made. Code 4 means DXUTCreateWindow returned instead of ending the process.
  EXPECT_EXIT(
      {
        plat::SetExitHook([foreign](int code) {
          const bool made = DXUTGetHWND() != nullptr || Index("inp:RawMiceInit") >= 0;
          const bool forward = !IsIconic(foreign) && GetForegroundWindow() == foreign;
          _exit(code == 0 && forward && !made ? 0 : 3);
        });
        One("_App.DXUTCreateWindow('FOREIGN game', 0, 0, 0)");
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Another engine holding the title's lock: this one ends with code 0 and makes no window.
TEST_F(AppWindow, LockHeldElsewhereEndsTheProcess) {
  // A lock taken on a file description of its own is what another process's lock looks like.
  const std::string path = APP_InstanceLockPath(u"Locked Game");
  // Taking a lock for some other title first makes the lock folder, so open below can create the
  // file.
  ASSERT_EQ(APP_TakeInstanceLock(u"warm up the folder"), InstanceLock::Taken);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EXIT(
      {
        plat::SetExitHook([](int code) {
          // Success needs exit code 0, no window, and the AlreadyRunning entry in the journal.
          _exit(code == 0 && DXUTGetHWND() == nullptr && Index("app:AlreadyRunning lock") >= 0 ? 0 : 3);
        });
        One("_App.DXUTCreateWindow('locked game', 0, 0, 0)");
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
  // Closing the descriptor drops the foreign lock.
  close(fd);
  // Once the other one has ended, this engine starts.
  One("_App.DXUTCreateWindow('locked game', 0, 0, 0)");
  EXPECT_TRUE(DXUTGetHWND() != nullptr);
}

// Without a per-user folder there is no lock: the game starts all the same and says why.
TEST_F(AppWindow, NoLockWithoutAPerUserFolder) {
  // With neither variable set, no per-user folder can be found: the lock path is empty and taking
  // a lock reports Unavailable.
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  testsupport::LogCapture log;
  EXPECT_EQ(APP_InstanceLockPath(u"Game"), "");
  EXPECT_EQ(APP_TakeInstanceLock(u"Game"), InstanceLock::Unavailable);
  One("_App.DXUTCreateWindow('Game', 0, 0, 0)");
  EXPECT_TRUE(DXUTGetHWND() != nullptr);
  EXPECT_TRUE(log.Contains("single-instance lock not available"));
}

TEST_F(AppWindow, LockPathsFollowTheTitleWithoutRegardToCase) {
  const std::string game = APP_InstanceLockPath(u"Space Game!");
  // rfind with position 0 tests for a prefix: the path starts in the temporary directory's
  // userdata/engine-instance folder with "space_game_-".
  EXPECT_EQ(game.rfind(dir.Path() + "/userdata/engine-instance/space_game_-", 0), 0u) << game;
  EXPECT_EQ(APP_InstanceLockPath(u"SPACE GAME!"), game);
  // Each of these titles must map to a path of its own, so only a change of case gives the same
  // file.
  for (const char16_t* other : {u"Space Game?", u"Space Game", u"Spaçe Game!", u""})
    EXPECT_NE(APP_InstanceLockPath(other), game) << plat::Utf16ToUtf8(other);
  const std::u16string longTitle(255, u'x');
  const std::string longPath = APP_InstanceLockPath(longTitle);
  // A 255-character title still gives a last path segment, counted from its slash, under 64
  // characters.
  EXPECT_LT(longPath.size() - longPath.rfind('/'), 64u) << "file names stay short";
  EXPECT_EQ(APP_TakeInstanceLock(longTitle), InstanceLock::Taken);
  // Asking again for a lock this process already holds reports Taken rather than failing.
  EXPECT_EQ(APP_TakeInstanceLock(longTitle), InstanceLock::Taken) << "a lock this process holds";
  EXPECT_FALSE(LockFree(longTitle));
  APP_ReleaseInstanceLocks();
  EXPECT_TRUE(LockFree(longTitle));
}

TEST_F(AppWindow, CreateDeviceBuildsThePresetsAndReportsTheScreenSize) {
  One("_Sys.LoadHdwSet()");  // no file: the defaults
  One("_App.DXUTInit(1, 1, 0)");
  One("_App.DXUTCreateWindow('device', 0, 0, 13565952)");
  // 800.7 and 600.2 are truncated to 800 x 600, the size GetScreenSize reports; "1" means success.
  EXPECT_EQ(One("return _App.DXUTCreateDevice(1, 800.7, 600.2)"), "1");
  EXPECT_EQ(Results("return _App.GetScreenSize()"), (std::vector<std::string>{"800", "600"}));
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(g_hdw_preset_index, 3);
  // The accepted settings take their back-buffer width from preset 3, the index recorded.
  EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, g_hdw_presets[3].pp.BackBufferWidth);
  EXPECT_EQ(g_hdw_accepted.BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
  EXPECT_GE(Index("cb:OnCreateDevice"), 0);
  EXPECT_GE(Index("cb:OnResetDevice"), 0);
  // Starting and ending the main loop only toggle the framework's insideMainloop flag.
  One("_App.DXUTMainLoopStart()");
  EXPECT_TRUE(GetDXUTState().insideMainloop);
  One("_App.DXUTMainLoopEnd()");
  EXPECT_FALSE(GetDXUTState().insideMainloop);
}

TEST_F(AppWindow, CreateDeviceFailsWhenTheDeviceOrThePresetsFail) {
  One("_App.DXUTInit(1, 1, 0)");
  One("_App.DXUTCreateWindow('failing', 0, 0, 0)");
  // Forced device failure makes DXUTCreateDevice return -1 to the script; the forced results are
  // cleared before the next step.
  plat::d3d::FailDeviceCreation(D3DERR_NOTAVAILABLE, -1);
  EXPECT_EQ(One("return _App.DXUTCreateDevice(1, 640, 480)"), "-1");
  plat::d3d::ClearForcedResults();

  // The device comes up, but no preset can be resolved.
  auto saved = G_HdwFramework().FindValidDeviceSettings;
  // The replacement rejects every search, and the saved function is put back afterwards so later
  // device work searches normally.
  G_HdwFramework().FindValidDeviceSettings = [](DXUTDeviceSettings*, DXUTDeviceSettings*, DXUTMatchOptions*) {
    return HRESULT(DXUTERR_NOCOMPATIBLEDEVICES);
  };
  EXPECT_EQ(One("return _App.DXUTCreateDevice(1, 640, 480)"), "-1");
  // The device exists, so this -1 comes from the preset resolution and not from creating the
  // device.
  EXPECT_TRUE(DXUTGetD3DDevice() != nullptr);
  G_HdwFramework().FindValidDeviceSettings = saved;
}

TEST_F(AppWindow, CursorSettingsHideTheArrow) {
  One("_App.DXUTCreateWindow('cursor', 0, 0, 0)");
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  // The stored flags follow the arguments, show on and clip off, yet the arrow cursor set above is
  // cleared.
  One("_App.DXUTSetCursorSettings(1, 0)");
  EXPECT_TRUE(GetDXUTState().showCursorWhenFullScreen);
  EXPECT_FALSE(GetDXUTState().clipCursorWhenFullScreen);
  EXPECT_TRUE(GetCursor() == nullptr);
  // Clearing the foreground first shows that ActiveMainWindow is what brings the engine's window
  // to the front.
  SetForegroundWindow(nullptr);
  One("_App.ActiveMainWindow()");
  EXPECT_EQ(GetForegroundWindow(), DXUTGetHWND());
}

// ---- _Sys -------------------------------------------------------------------------------------------

TEST_F(AppWindow, SysLoadHdwSetReadsTheFileOrSetsTheDefaults) {
  // With no hdw3.set in the main directory, the defaults are set: no_config_file is 1 and the
  // guard holds HDW_SET_GUARD.
  One("_Sys.LoadHdwSet()");
  EXPECT_EQ(g_hdw_set.no_config_file, 1);
  EXPECT_EQ(g_hdw_set.fx_vol, 100.0f);
  EXPECT_EQ(g_hdw_set.guard0, HDW_SET_GUARD);

  // The file is built from the loaded defaults, so its guards are valid and only the changed
  // fields differ; it is written at exactly HDW_SET_FILE_SIZE bytes.
  hdw_set_s stored = g_hdw_set;
  stored.no_config_file = 0;
  stored.music_vol = 12.0f;
  stored.detail.quality = 2;
  BYTE bytes[HDW_SET_FILE_SIZE];
  G_HdwSetToBytes(stored, bytes);
  dir.Write("hdw3.set", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  One("_Sys.LoadHdwSet()");
  EXPECT_EQ(g_hdw_set.no_config_file, 0);
  EXPECT_EQ(g_hdw_set.music_vol, 12.0f);
  // The stored detail quality reaches g_gfx_detail, not only g_hdw_set.
  EXPECT_EQ(g_gfx_detail.quality, 2);
}

// Device settings read back from a damaged "hdw3.set" never come out of the ladder as found: the
// accepted settings (which shutdown saves) are ones a device can be made with.
TEST_F(AppWindow, DamagedStoredDeviceSettingsFallBackToUsableOnes) {
  auto valid = [] { return testsupport::DeviceSettings(800, 600, true); };
  struct Case {
    const char* what;
    DXUTDeviceSettings stored;
  };
  std::vector<Case> cases;
  {
    DXUTDeviceSettings s = valid();
    s.pp.BackBufferWidth = s.pp.BackBufferHeight = 4294967295u;
    cases.push_back({"a window of 4294967295 x 4294967295", s});
    s.pp.Windowed = FALSE;
    cases.push_back({"full screen at 4294967295 x 4294967295", s});
    s = valid();
    s.BehaviorFlags = 0xFFFFFFFFu;
    s.pp.Flags = 0xFFFFFFFFu;
    cases.push_back({"every flag bit set", s});
    s = valid();
    // Windowed is nonzero but not TRUE, paired with a width no adapter offers.
    s.pp.Windowed = 0xFFFFFFFF;
    s.pp.BackBufferWidth = 20000;
    cases.push_back({"a window wider than any adapter", s});
    // All-0xFF bytes are decoded through the same path the file loader uses.
    BYTE ff[HDW_SET_DEVICE_SETTINGS_SIZE];
    std::memset(ff, 0xFF, sizeof ff);
    G_HdwDeviceSettingsFromBytes(ff, &s);
    cases.push_back({"every byte 0xFF", s});
  }
  constexpr DWORD kKnownBehavior = 0xFF6;  // the D3DCREATE_ flags, multi-head group excluded below
  constexpr DWORD kKnownPresent = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                                  D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO;
  One("_App.DXUTInit(1, 1, 0)");
  One("_App.DXUTCreateWindow('damaged settings', 0, 0, 13565952)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the defaults, so only the device settings are damaged.
    One("_Sys.LoadHdwSet()");  // no file yet: the defaults and their guards
    hdw_set_s stored = g_hdw_set;
    stored.no_config_file = 0;
    stored.settings = c.stored;
    BYTE bytes[HDW_SET_FILE_SIZE];
    G_HdwSetToBytes(stored, bytes);
    dir.Write("hdw3.set", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    One("_Sys.LoadHdwSet()");
    ASSERT_EQ(g_hdw_set.no_config_file, 0);
    ASSERT_EQ(One("return _App.DXUTCreateDevice(1, 640, 480)"), "1");

    const DXUTDeviceSettings accepted = g_hdw_accepted;
    // Whatever the damage, the accepted settings stay within 16384 x 16384, carry no flag bits
    // outside the known sets and never ask for an adapter-group device.
    EXPECT_LE(accepted.pp.BackBufferWidth, 16384u);
    EXPECT_LE(accepted.pp.BackBufferHeight, 16384u);
    EXPECT_EQ(accepted.BehaviorFlags & ~kKnownBehavior, 0u);
    EXPECT_EQ(accepted.BehaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
    EXPECT_EQ(accepted.pp.Flags & ~kKnownPresent, 0u);
    // A device comes up with them exactly as they are.
    EXPECT_EQ(DXUTCreateDeviceFromSettings(&accepted, true), S_OK);
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, accepted.pp.BackBufferWidth);

    // What shutdown saves is those settings.
    ASSERT_EQ(G_HdwSetSave(), 0);
    const std::string saved = dir.Read("hdw3.set");
    ASSERT_EQ(saved.size(), size_t(HDW_SET_FILE_SIZE));
    hdw_set_s back{};
    G_HdwSetFromBytes(reinterpret_cast<const BYTE*>(saved.data()), &back);
    EXPECT_EQ(back.settings.pp.BackBufferWidth, accepted.pp.BackBufferWidth);
    EXPECT_EQ(back.settings.BehaviorFlags, accepted.BehaviorFlags);
    EXPECT_EQ(back.settings.pp.Flags, accepted.pp.Flags);
  }
}

// Display modes the capability read trims stay gone when the framework enumerates again, as every
// device creation does: a later search never picks one.
TEST_F(AppWindow, TrimmedSmallDisplayModesStayRemoved) {
  namespace d3d = plat::d3d;
  // Two formats each get 512 x 384, 800 x 398 and 640 x 400 on top of the standard modes.
  d3d::Adapter a = d3d::Adapter::Standard(0);
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    for (auto [w, h] : {std::pair{512u, 384u}, {800u, 398u}, {640u, 400u}}) a.modes.push_back({w, h, 60, f});
  d3d::SetAdapters({a});
  One("_Sys.LoadHdwSet()");
  One("_App.DXUTInit(1, 1, 0)");
  One("_App.DXUTCreateWindow('modes', 0, 0, 13565952)");
  ASSERT_EQ(One("return _App.DXUTCreateDevice(1, 640, 480)"), "1");
  // Counts modes narrower than 600 or lower than 399. 512 x 384 and 800 x 398 count; 640 x 400
  // does not, since 640 >= 600 and 400 >= 399.
  auto smallModes = [] {
    int n = 0;
    for (const D3DDISPLAYMODE& m : DXUTGetEnumeration()->GetAdapterInfo(0)->displayModeList)
      if (m.Width < 600 || m.Height < 399) ++n;
    return n;
  };
  EXPECT_EQ(smallModes(), 0);

  // Full screen at 512 x 384: the nearest mode left is 640 x 400, which the trim keeps.
  ASSERT_EQ(One("return _App.DXUTCreateDevice(0, 512, 384)"), "1");
  EXPECT_EQ(Results("return _App.GetScreenSize()"), (std::vector<std::string>{"640", "400"}));
  // Enumerating again, as each device creation does, must not bring the trimmed modes back.
  DXUTGetEnumeration()->Enumerate(DXUTGetD3DObject());
  EXPECT_EQ(smallModes(), 0);
  DXUTDeviceSettings in = DXUTGetDeviceSettings(), out{};
  in.pp.BackBufferWidth = 800;
  in.pp.BackBufferHeight = 398;
  DXUTMatchOptions keepSize{};
  keepSize.eWindowed = keepSize.eResolution = DXUTMT_PRESERVE_INPUT;
  // A search that keeps 800 x 398 and the window mode as given finds nothing, because that mode is
  // gone.
  EXPECT_EQ(DXUTFindValidDeviceSettings(&out, &in, &keepSize), DXUTERR_NOCOMPATIBLEDEVICES);
}

TEST_F(AppWindow, SysSetLangReturnsOneNameAndExtension) {
  // A missing file still returns 1, with an empty name and an empty extension.
  EXPECT_EQ(Results("return _Sys.SetLang('missing.lng')"), (std::vector<std::string>{"1", "", ""}));
  // The file is UTF-16LE: the FF FE byte-order mark, then the text's code units as raw bytes.
  dir.Write("en.lng", std::string("\xFF\xFE", 2) + [] {
    std::u16string text = u"SECTION_START SYSTEM\nlang_name \"English\"\nlang_ext \"en\"\nSECTION_END\n";
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  }());
  auto r = Results("return _Sys.SetLang('en.lng')");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "1");
  // The name comes back as UTF-16LE bytes: 7 characters make 14 bytes, each ASCII letter followed
  // by a zero byte.
  EXPECT_EQ(r[1], std::string("E\0n\0g\0l\0i\0s\0h\0", 14));
  EXPECT_EQ(r[2], std::string("e\0n\0", 4));
}

}  // namespace
