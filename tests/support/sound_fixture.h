// Helpers of the sound tests: WAV and Ogg fixtures made on the spot (Ogg with libvorbisenc), a
// reference decode, and a fixture with a window, a manual clock, the journal and a temporary main
// directory, that tears the sound device down again.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "platform/win32/win_types.h"

namespace sndtest {

// A RIFF WAVE image. `fmtSize` overrides the "fmt " chunk's size (16 for PCM by default);
// `extra` are the format's extra bytes (non-PCM); `before` is a chunk put in front of "fmt ".
struct WavShape {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  std::vector<uint8_t> data;
  int fmtSize = -1;
  std::vector<uint8_t> extra;
  bool listBefore = false;
  bool noData = false;
};
std::vector<uint8_t> MakeWav(const WavShape& desc);
// 16-bit PCM bytes of a sine (interleaved when stereo; the right channel at half the amplitude).
std::vector<uint8_t> SinePcm(int frames, int channels, int rate, double hz, int amplitude = 8000);

// An Ogg Vorbis file of that PCM (16-bit interleaved samples). Links of a chained file need
// serial numbers of their own.
std::vector<uint8_t> MakeOgg(const std::vector<int16_t>& pcm, int channels, int rate, int serial = 1234);
std::vector<int16_t> SineSamples(int frames, int channels, int rate, double hz, int amplitude = 8000);
// What vorbisfile decodes from an Ogg image: 16-bit interleaved samples.
std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& ogg, int* channels = nullptr, int* rate = nullptr);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
// The samples of a WAV file written by the file output (44100 Hz stereo 16-bit), interleaved.
std::vector<int16_t> ReadMixWav(const std::string& path);

// What one channel (0 left, 1 right) of the mix holds between two times (seconds from the start
// of the output): the frequency from the rising zero crossings, and the RMS level.
struct Heard {
  double hz = 0;
  double rms = 0;
};
Heard Measure(const std::vector<int16_t>& mix, int channel, double from, double to);

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The sound device as the engine makes it (device 0), the track of 32 notes.
  void CreateDevice();
  // Loads a sample from a file of the temporary main directory ("name" without extension).
  int Load(const char* name, const char* file, DWORD flags, bool streamed = false, int buffers = 1,
           bool music = false);
  // One sound update after moving the clock and the frame time by `seconds`.
  void Turn(float seconds);
  // The output is written to the WAV file "mix.wav" of the temporary directory (before CreateDevice).
  void UseMixFile();
  // Everything mixed up to the clock now.
  std::vector<int16_t> Mix();
  std::string Dir() const { return m_dir->Path(); }
  std::string File(const std::string& name) const { return m_dir->File(name); }

  std::unique_ptr<testsupport::TempDir> m_dir;
  std::unique_ptr<testsupport::LogCapture> m_log;
  std::string m_oldCwd;
};

}  // namespace sndtest
