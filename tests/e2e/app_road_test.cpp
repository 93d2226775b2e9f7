// The road a game takes through _App and _Sys: console and log, framework, settings file, window,
// device and its presets, turns, a lost and reset device, shutdown; the settings file across runs;
// the quality ladder on several kinds of card; one instance per title.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_run.h"
#include "framework/dxut_engine.h"

namespace {

using e2e::EngineDir;
using e2e::RunResult;

// The first entry equal to `entry` after position `from`, or -1.
int After(const RunResult& r, int from, const std::string& entry) {
  for (size_t i = from < 0 ? 0 : size_t(from) + 1; i < r.journal.size(); ++i)
    if (r.journal[i] == entry) return static_cast<int>(i);
  return -1;
}

void ExpectInOrder(const std::vector<int>& positions, const char* what) {
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_GE(positions[i], 0) << what << " step " << i;
    if (i > 0) {
      EXPECT_LT(positions[i - 1], positions[i]) << what << " step " << i;
    }
  }
}

uint32_t U32(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + size_t(i)]);
  return v;
}

float F32(const std::string& bytes, size_t offset) {
  const uint32_t v = U32(bytes, offset);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

// The script's set-up in the order the engine needs it; `profile` (when given) picks the kind of
// card, on a 1280 x 1024 desktop, before anything of Direct3D exists.
std::string GameSetUp(const std::string& title, const std::string& log, const std::string& profile = "") {
  return "_LibraryRegister('Single, App, Sys, Io, string_lua')\n"
         "resets = 0\n"
         "function ucOnResetDevice(name) resets = resets + 1; _T.Mark('ucOnResetDevice ' .. name) end\n"
         "function turn() _T.Advance(0.02); _FrameMove_Update(1, 1, 1) end\n"
         "function setup()\n" +
         (profile.empty() ? "" : "  _T.Desktop(1280, 1024)\n  _T.Mark('profile ' .. _T.Profile('" + profile + "'))\n") +
         "  _Io.Dir_Create('logs')\n"
         "  _App.ConsoleInit('console', TOW('" + log + "'), 0, 0, 400, 300, 3)\n"
         "  _App.DXUTInit(1, 1, 0)\n"
         "  _Sys.LoadHdwSet()\n"
         "  _App.DXUTCreateWindow('" + title + "', 0, 0, 13565952)\n"
         "  _T.Mark('create ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
         "  _App.DXUTMainLoopStart()\n"
         "end\n";
}

TEST(AppRoad, WindowDeviceTurnsLossResetAndShutdown) {
  EngineDir d;
  d.Write("_main.lua", GameSetUp("Road Game", "logs\\\\road.html") +
                           "function main()\n"
                           "  setup()\n"
                           "  local w, h = _App.GetScreenSize()\n"
                           "  _T.Mark('size ' .. w .. 'x' .. h)\n"
                           "  turn()\n"
                           "  turn()\n"
                           "  _T.Mark('before loss resets=' .. resets)\n"
                           "  _T.LoseDevice()\n"
                           "  _T.Post(15, 0, 0)\n"  // WM_PAINT presents and finds the device lost
                           "  turn()\n"
                           "  turn()\n"
                           "  _T.Mark('still lost resets=' .. resets)\n"
                           "  _T.DeviceResettable()\n"
                           "  turn()\n"
                           "  _T.Mark('after reset resets=' .. resets)\n"
                           "  turn()\n"
                           "  _App.DXUTMainLoopEnd()\n"
                           "end\n");
  const RunResult r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:ucOnResetDevice ucOnResetDevice", "script:create 1",
                                      "script:size 640x480", "script:before loss resets=1",
                                      "script:still lost resets=1", "script:ucOnResetDevice ucOnResetDevice",
                                      "script:after reset resets=2"}));
  // Window before device; loss, then the reset that reaches the script once.
  ExpectInOrder({r.JournalIndex("inp:RawMiceInit"), r.JournalIndex("win:CreateWindow Direct3DWindowClass Road Game"),
                 r.JournalIndex("cb:OnCreateDevice"), r.JournalNth("cb:OnResetDevice", 1), r.JournalIndex("script:create 1")},
                "creation");
  const int lostAt = r.JournalIndex("script:before loss resets=1");
  ExpectInOrder({lostAt, After(r, lostAt, "cb:OnLostDevice"), After(r, lostAt, "d3d:Reset 640x480 windowed"),
                 r.JournalNth("cb:OnResetDevice", 2), r.JournalNth("script:ucOnResetDevice ucOnResetDevice", 2),
                 r.JournalIndex("script:after reset resets=2")},
                "loss and reset");
  // Shutdown in its order: settings saved, the framework's end with the device's, the log closed last.
  const int shutdown = r.JournalIndex("app:ShutdownApp");
  ExpectInOrder({r.JournalIndex("app:MainReturned"), shutdown, After(r, shutdown, "inp:LostDevice"),
                 After(r, shutdown, "snd:StopAllSamples"),
                 After(r, shutdown, "res:DeleteAll"), After(r, shutdown, "dxut:Shutdown"),
                 After(r, shutdown, "dxut:WM_CLOSE destroy"), After(r, shutdown, "cb:OnLostDevice"),
                 After(r, shutdown, "cb:OnDestroyDevice"), After(r, shutdown, "d3d:DestroyDevice"),
                 r.JournalIndex("log:End"), r.JournalIndex("pool:FreeAll"), r.JournalIndex("console:Close")},
                "shutdown");
  EXPECT_EQ(r.JournalLast("cb:OnDestroyDevice"), r.JournalIndex("cb:OnDestroyDevice")) << "destroyed once";
  EXPECT_EQ(r.JournalWith("cb:OnCreateDevice").size(), 1u);

  // The script's own log: HTML (a console window with a ".html" name), complete to its end.
  const std::string log = d.Read("logs/road.html");
  EXPECT_EQ(log.rfind("<HTML>", 0), 0u) << log.substr(0, 80);
  EXPECT_NE(log.find("End..."), std::string::npos);
  EXPECT_GE(log.size(), 14u);
  EXPECT_EQ(log.substr(log.size() - 14), "</BODY></HTML>");
  EXPECT_EQ(d.Read("hdw3.set").size(), 164u);
}

// Without a file the defaults apply and the ladder settles the accepted settings; what shutdown
// writes is read by the next run and written again unchanged.
TEST(AppRoad, SettingsFileRoundTripsThroughASecondRun) {
  EngineDir d;
  d.Write("_main.lua", GameSetUp("Settings", "settings.log") + "function main() setup(); turn() end\n");
  const RunResult first = d.Run();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string written = d.Read("hdw3.set");
  ASSERT_EQ(written.size(), 164u);
  EXPECT_EQ(U32(written, 0), 0xBABABEBEu);
  EXPECT_EQ(written[4], 0) << "no_config_file is always written as 0";
  EXPECT_EQ(U32(written, 8), 3u) << "preset index";
  EXPECT_EQ(F32(written, 128), 100.0f) << "fx_vol";
  EXPECT_EQ(F32(written, 136), 50.0f) << "music_vol";
  EXPECT_EQ(U32(written, 140), 1u) << "start_device";
  for (size_t guard : {144u, 148u, 152u, 156u, 160u}) EXPECT_EQ(U32(written, guard), 0xBABABEBEu) << guard;

  const RunResult second = d.Run();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(d.Read("hdw3.set"), written);
  EXPECT_EQ(second.JournalWith("script:create"), std::vector<std::string>{"script:create 1"});
}

// The ladder through _App.DXUTCreateDevice on three kinds of card: with hardware vertex processing
// all six presets resolve and the mid one (index 3) is accepted; a fixed-function card stops at
// the first preset that needs hardware vertex processing and keeps the last one it resolved.
TEST(AppRoad, QualityLadderOverCapabilityProfiles) {
  struct Case {
    const char* profile;
    const char* presets;  // the sizes line of the log
    uint32_t presetIndex;
    uint32_t behavior;
  };
  const Case cases[] = {
      {"modern", "640x480,800x600,800x600,800x600,1280x1024,1280x1024,\n", 3, 0x40},
      {"sm2", "640x480,800x600,800x600,800x600,1280x1024,1280x1024,\n", 3, 0x40},
      {"fixed", "640x480,800x600,\neRR:LastQuality = 2,\n", 1, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    EngineDir d;
    d.Write("_main.lua", GameSetUp("Ladder", "ladder.log", c.profile) + "function main() setup() end\n");
    const RunResult r = d.Run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:profile 1", "script:ucOnResetDevice ucOnResetDevice",
                                                                  "script:create 1"}));
    const std::string log = d.Read("ladder.log");
    EXPECT_NE(log.find("aspect(1.250000),screen::max(1280,1024)::mid(800,600)::min(640,480)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(c.presets), std::string::npos) << log;
    const std::string set = d.Read("hdw3.set");
    ASSERT_EQ(set.size(), 164u);
    EXPECT_EQ(U32(set, 8), c.presetIndex);
    // The accepted settings at offset 12: adapter, device type, adapter format, behaviour, then the
    // present parameters (width, height, back-buffer format, count, multisample type and quality,
    // swap effect, window, windowed, automatic depth-stencil and its format, ...).
    const size_t s = 12;
    EXPECT_EQ(U32(set, s + 4), 1u) << "HAL";
    EXPECT_EQ(U32(set, s + 12), c.behavior);
    EXPECT_EQ(U32(set, s + 16), 800u);
    EXPECT_EQ(U32(set, s + 20), 600u);
    EXPECT_EQ(U32(set, s + 24), 22u) << "X8R8G8B8";
    EXPECT_EQ(U32(set, s + 48), 0u) << "full screen";
    EXPECT_EQ(U32(set, s + 52), 1u) << "automatic depth-stencil";
    EXPECT_EQ(U32(set, s + 56), 77u) << "D24X8";
  }
}

std::string Utf8Path(const std::filesystem::path& p) { return p.string(); }

// A second engine whose window has the title of a running one ends with code 0 before it makes a
// window; the first runs on untouched. The first waits for the test's "release" file in a bounded
// loop of turns, after telling the test (through a FIFO) that its window is up.
TEST(AppRoad, SecondEngineWithTheSameTitleEndsWhileTheFirstRuns) {
  EngineDir first, second;
  const std::string userdata = Utf8Path(first.Path() / "shared-userdata");
  const std::string fifo = Utf8Path(first.Path() / "ready.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int ready = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(ready, 0);

  first.Write("_main.lua",
              "_LibraryRegister('Single, App, Io, io_lua')\n"
              "function main()\n"
              "  _App.DXUTCreateWindow('Only One', 0, 0, 0)\n"
              "  _T.Mark('window')\n"
              "  local f = io.open('ready.fifo', 'w')\n"
              "  f:write('ready\\n')\n"
              "  f:close()\n"
              "  local released = 'no'\n"
              "  for i = 1, 2000000 do\n"
              "    _FrameMove_Update(0, 0, 0)\n"
              "    if _Io.FileIsPresent('release') == 1 then released = 'yes' break end\n"
              "  end\n"
              "  _T.Mark('released ' .. released)\n"
              "end\n");
  second.Write("_main.lua",
               "_LibraryRegister('Single, App')\n"
               "function main()\n"
               "  _T.Mark('before the window')\n"
               "  _App.DXUTCreateWindow('ONLY ONE', 0, 0, 0)\n"
               "  _T.Mark('past the window')\n"
               "end\n");

  RunResult one;
  std::thread running([&] { one = first.Run({}, {{"XDG_DATA_HOME", userdata}}); });
  pollfd p = {ready, POLLIN, 0};
  const int polled = poll(&p, 1, 30000);
  char buffer[16] = {};
  const ssize_t got = polled == 1 ? read(ready, buffer, sizeof buffer - 1) : -1;

  RunResult two;
  if (got > 0) two = second.Run({}, {{"XDG_DATA_HOME", userdata}});
  first.Write("release", "");
  running.join();
  close(ready);

  ASSERT_EQ(std::string(buffer), "ready\n") << one.err;
  EXPECT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.JournalWith("script:"), std::vector<std::string>{"script:before the window"});
  ExpectInOrder({two.JournalIndex("app:AlreadyRunning lock"), two.JournalIndex("sys:ExitProcess 0")}, "second");
  EXPECT_TRUE(two.JournalWith("win:CreateWindow").empty());
  EXPECT_EQ(two.JournalIndex("app:ShutdownApp"), -1) << "the process ends at once";

  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.JournalWith("script:"), (std::vector<std::string>{"script:window", "script:released yes"}));
  EXPECT_GE(one.JournalIndex("app:ShutdownApp"), 0);

  // With the first one gone, the title is free again.
  const RunResult again = second.Run({}, {{"XDG_DATA_HOME", userdata}});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.JournalWith("script:"),
            (std::vector<std::string>{"script:before the window", "script:past the window"}));
}

}  // namespace

namespace {

// The example game takes the same road: it runs to its end and leaves its log and settings behind.
TEST(AppRoad, ExampleGameRunsToItsEnd) {
  EngineDir d;
  d.CopyExample();
  const RunResult r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GE(r.JournalIndex("d3dx:Mesh.DrawSubset 0 faces=12"), 0);  // the scene's cube
  EXPECT_NE(r.out.find("demo: device reset: 640x480\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("demo: turn 60 of 60\ndemo: main returns\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("demo: music note 1, 4.0 s\n"), std::string::npos) << r.out;
  // Its resources: two load groups, loaded behind the loading screen.
  EXPECT_NE(r.out.find("demo: resources loaded (0 failed groups, "), std::string::npos) << r.out;
  EXPECT_NE(d.Read("logs/demo.html").find("End..."), std::string::npos);
  EXPECT_EQ(d.Read("hdw3.set").size(), 164u);
  EXPECT_GE(r.JournalIndex("win:CreateWindow Direct3DWindowClass Tarsel demo"), 0);
  // Its matrices, materials and switches are engine blocks made with _UD: no file is written per turn.
  for (const auto& entry : std::filesystem::directory_iterator(d.Path() / "logs"))
    EXPECT_NE(entry.path().extension(), ".bin") << entry.path();
}

}  // namespace
