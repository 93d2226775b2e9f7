// Whole scripts in the test engine: _Snd through the module loader, the sound device made by the
// device callbacks, notes driven by the turn, the mix written to a WAV file, and the shutdown.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/sound_fixture.h"
#include "support/engine_run.h"

namespace {

using e2e::EngineDir;
using namespace sndtest;

// The script asks the tone to start after 0.2 s, runs five turns of 0.1 s, then stops it. The mix
// file must show silence, the tone and silence again.
TEST(SoundScripts, NotesPlayThroughTheTurnAndAreHeardInTheMixFile) {
  EngineDir d;
  WavShape s;
  s.rate = 44100;
  // One second of a 440 Hz mono tone at 44100 Hz with amplitude 10000, well above the peak of 5000
  // checked below.
  s.data = SinePcm(44100, 1, 44100, 440, 10000);
  const std::vector<uint8_t> wav = MakeWav(s);
  d.Write("sounds/tone.wav", std::string(wav.begin(), wav.end()));
  d.Write("_main.lua",
          "_LibraryRegister('Single, Snd, Sys, string_lua')\n"
          "function main()\n"
          "  _Sys.LoadHdwSet()  -- no file: the default volumes\n"
          "  _T.CreateWindow('snd')\n"
          "  _T.CreateDevice(1, 640, 480)\n"
          "  _Snd.SetGlobalVolume(100, 100)  -- the settings record was never read: both are 0\n"
          "  _Sys.Res_SetSound('tone', 'sounds\\\\tone', 'cvol cpan', 2, 1, 10)\n"
          "  _T.Mark('load ' .. _Sys.Res_Load())\n"
          "  _T.Mark('easy ' .. _Snd.PlayEasy('nothing'))\n"
          "  local id = _Snd.Play2D('tone', 0.2, 1)\n"
          "  _T.SetFrameTime(0.1)\n"
          "  for i = 1, 5 do _T.Advance(0.1) _FrameMove_Update(0, 1, 0) end\n"
          "  _T.Mark('playing ' .. _Snd.IsPlayingId(id))\n"
          "  _T.Mark('stop ' .. _Snd.Stop(id))\n"
          "  _T.Advance(0.1) _FrameMove_Update(0, 1, 0)\n"
          "  _T.Mark('stopped ' .. _Snd.IsPlayingId(id) .. ' ' .. _Snd.Stop(id))\n"
          "  _T.Mark((string.gsub(_Snd.StatsStrTime(), '\\n', '|')))\n"
          "end\n");
  const std::string mix = (d.Path() / "mix.wav").string();
  // Directs the engine's audio output into a WAV file at the given path, read back after the run.
  auto r = d.Run({}, {{"ENGINE_AUDIO", "file"}, {"ENGINE_AUDIO_OUT", mix}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:load 0", "script:easy 0", "script:playing 1", "script:stop 1",
                                      "script:stopped 0 0",
                                      "script:Snd:  0 buffers:2 mem:  180500 time:1.000000 tone|"
                                      "FOUND 1 SAMPLES - TOTAL MEM:180500 TIME:1.000000|"}));
  // Five turns in the loop plus one after the stop make six FrameMove entries.
  EXPECT_EQ(r.JournalWith("snd:FrameMove").size(), 6u);
  // Shutdown: samples stopped, the track cleared and destroyed, then the device.
  const int stop = r.JournalIndex("snd:StopAllSamples");
  ASSERT_GE(stop, 0);
  EXPECT_LT(stop, r.JournalLast("snd:DestroyTrack"));
  EXPECT_LT(r.JournalLast("snd:DestroyTrack"), r.JournalLast("snd:DestroyDevice"));
  // The note waited 0.2 s, then played until the stop: silence, tone, silence.
  const std::vector<int16_t> out = ReadMixWav(mix);
  // The mix is interleaved stereo, so 0.6 s needs at least 2 × 26460 samples.
  ASSERT_GE(out.size(), size_t(44100 * 0.6) * 2);
  // Takes the largest absolute sample between two times. Times are turned into interleaved indices
  // (frame × 2), and the loop stops at the end of the mix.
  auto peak = [&](double from, double to) {
    int m = 0;
    for (size_t i = size_t(from * 44100) * 2; i < size_t(to * 44100) * 2 && i < out.size(); ++i)
      m = std::max(m, std::abs(int(out[i])));
    return m;
  };
  // The stretches from 0.29 to 0.32 s and from 0.58 to 0.61 s are left unchecked. The tone's start
  // and end fall there.
  EXPECT_EQ(peak(0.0, 0.29), 0);
  EXPECT_GT(peak(0.32, 0.58), 5000);
  EXPECT_EQ(peak(0.61, 0.7), 0);
}

TEST(SoundScripts, BeforeAnySettingsFileSoundsLoadWithTheDefaultsAndASkippedOneIsLogged) {
  EngineDir d;
  WavShape s;
  s.data = SinePcm(22050, 1, 22050, 440);
  const std::vector<uint8_t> wav = MakeWav(s);
  d.Write("tone.wav", std::string(wav.begin(), wav.end()));
  d.Write("_main.lua",
          "_LibraryRegister('Single, Snd, Sys, string_lua')\n"
          "function main()\n"
          "  _T.CreateWindow('snd')\n"
          "  _T.CreateDevice(1, 640, 480)\n"
          "  _Sys.GetSndInit()\n"
          "  local t = uc_snd_init\n"
          "  _T.Mark('init ' .. t.fx .. ' ' .. t.fx_vol .. ' ' .. t.music .. ' ' .. t.music_vol)\n"
          "  _Sys.Res_SetSound('tone', 'tone', 'cvol', 1, 1, 10)\n"
          "  _Sys.Res_SetSound('tune', 'tone', 'music cvol', 1, 1, 10)\n"
          "  _T.Mark('load ' .. _Sys.Res_Load())\n"
          "  _T.Mark('easy ' .. _Snd.PlayEasy('tone') .. ' ' .. _Snd.PlayEasy('tune'))\n"
          "  _Sys.SetSndInit({fx = 0})\n"
          "  _Sys.Res_SetSound('beep', 'tone', 'cvol', 1, 1, 10)\n"
          "  _T.Mark('off ' .. _Sys.Res_Load() .. ' ' .. _Snd.PlayEasy('beep'))\n"
          "end\n");
  // Sends the engine log to log.txt, where the refused sound's line is looked for.
  auto r = d.Run({}, {{"ENGINE_T_LOG", (d.Path() / "log.txt").string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The defaults are fx 1 at volume 100 and music 1 at volume 50. Both sounds load, and beep is
  // refused once fx is set to 0.
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:init 1 100 1 50", "script:load 0",
                                                                "script:easy 1 2", "script:off 0 0"}));
  const std::string log = d.Read("log.txt");
  EXPECT_NE(log.find("Sound beep not loaded: fx is off in the settings (fx = 0, fx_vol = 100)"), std::string::npos)
      << log;
  // The tone, loaded while fx was on, leaves no refusal line.
  EXPECT_EQ(log.find("Sound tone not loaded"), std::string::npos) << log;
}

// The script never creates a sound device. The load returns 1, both play calls return 0, and the
// hardware statistics show only an empty listener.
TEST(SoundScripts, WithoutASoundDevicePlayCallsMakeNoNotes) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single, Snd, Sys, string_lua')\n"
          "function main()\n"
          "  _Sys.LoadHdwSet()\n"
          "  _Sys.Res_SetSound('x', 'x', '', 1, 1, 1)\n"
          "  _T.Mark('load ' .. _Sys.Res_Load())\n"
          "  _T.Mark('play ' .. _Snd.PlayEasy('x') .. ' ' .. _Snd.Play3DEx('x', 0, 1, 1, 2, 3))\n"
          "  _T.Mark('hdw [' .. string.gsub(_Snd.StatsStrHdw(), '\\n', '|') .. ']')\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:load 1", "script:play 0 0", "script:hdw [Listener |]"}));
}

}  // namespace
