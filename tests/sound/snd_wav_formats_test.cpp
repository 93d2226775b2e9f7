// WAV files as sox writes them: 24- and 32-bit PCM and more than two channels come in the
// WAVE_FORMAT_EXTENSIBLE header, the same data can be written with the plain PCM tag. The loader
// takes both and gives the mixer 16 bits in at most two channels, or refuses with a line that
// names what it cannot take. The tests run sox (tools/install-deps installs it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dsound/config.h"
#include "sound/snd_main.h"
#include "support/sound_fixture.h"

namespace {

using namespace sndtest;

bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

class WavFormats : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    CreateDevice();
    ASSERT_TRUE(HaveSox()) << "the tests read files that sox writes: tools/install-deps installs sox";
  }
  // Runs sox in the temporary directory; the arguments are its command line after "sox".
  void Sox(const std::string& args) {
    const std::string cmd = "cd '" + Dir() + "' && sox " + args + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // What sox itself makes of a file at 16 bits without dither: interleaved samples.
  std::vector<int16_t> SoxTo16(const std::string& file) {
    Sox(file + " -D -t raw -e signed -b 16 -L ref.raw");
    const std::vector<uint8_t> raw = ReadBytes(File("ref.raw"));
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back(int16_t(raw[i] | raw[i + 1] << 8));
    return out;
  }
  static std::vector<int16_t> Samples(const SndSample* s) {
    const std::vector<uint8_t> b = plat::ds::BufferBytes(s->sound->GetBuffer(0));
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < b.size(); i += 2) out.push_back(int16_t(b[i] | b[i + 1] << 8));
    return out;
  }
  static WAVEFORMATEX Format(const SndSample* s) {
    WAVEFORMATEX f{};
    s->sound->GetBuffer(0)->GetFormat(&f, sizeof f, nullptr);
    return f;
  }
};

// sox writes the extensible header for more than 16 bits; "-t wavpcm" writes the plain PCM tag.
TEST_F(WavFormats, DeepPcmInEitherHeaderLoadsAsSoxConvertsItTo16Bits) {
  struct Case {
    const char* name;
    const char* args;  // sox's output options
    int channels;
  } cases[] = {
      {"mono24x", "-b 24 -c 1 -t wav", 1},    {"mono24p", "-b 24 -c 1 -t wavpcm", 1},
      {"stereo32x", "-b 32 -c 2 -t wav", 2},  {"stereo32p", "-b 32 -c 2 -t wavpcm", 2},
      {"stereo24x", "-b 24 -c 2 -t wav", 2},  {"mono32p", "-b 32 -c 1 -t wavpcm", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".wav";
    // A loud chord whose channels differ, so that a swapped or shifted sample shows.
    Sox("-n -r 22050 " + std::string(c.args) + " " + file + " synth 0.25 sine 441 sine 613 gain -0.5");
    m_log->Mark();
    const int slot = Load(c.name, c.name, DSBCAPS_CTRLVOLUME);
    ASSERT_GE(slot, 0) << m_log->Text();
    EXPECT_FALSE(m_log->Contains("eRR")) << m_log->Text();
    const SndSample* s = g_snd.Sample(slot);
    const WAVEFORMATEX f = Format(s);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_NEAR(s->duration, 0.25f, 1e-4f);
    const std::vector<int16_t> ref = SoxTo16(file);
    const std::vector<int16_t> got = Samples(s);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(got[i], ref[i]) << "sample " << i;
  }
}

// The level of a tone in one channel of interleaved 16-bit stereo (the amplitude of its sine).
double ToneLevel(const std::vector<int16_t>& st, int channel, double hz, int rate) {
  double re = 0, im = 0;
  const size_t frames = st.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    const double a = 2 * M_PI * hz * double(i) / rate;
    re += st[i * 2 + size_t(channel)] * std::cos(a);
    im += st[i * 2 + size_t(channel)] * std::sin(a);
  }
  return 2 * std::sqrt(re * re + im * im) / double(frames);
}

// Each channel has a tone of its own; the left side hears the channels placed on the left and in the
// centre, the right side those on the right and in the centre. Full-scale channels do not clip.
TEST_F(WavFormats, MoreThanTwoChannelsAreMixedToTheSidesOfTheirSpeakers) {
  const double tones[6] = {300, 500, 700, 900, 1100, 1300};
  struct Case {
    const char* name;
    const char* args;
    int channels;
    const char* sides;  // per channel: l, r or b (both)
  } cases[] = {
      // 5.1: front left, right, centre, low frequency, back left, back right (mask 0x3F).
      {"six16", "-b 16 -c 6 -t wav", 6, "lrbblr"},
      {"six24p", "-b 24 -c 6 -t wavpcm", 6, "lrbblr"},
      // Three channels: sox writes no channel mask; the first positions are front left, right, centre.
      {"three8", "-b 8 -c 3 -t wav", 3, "lrb"},
      // Four channels: front left, right, back left, back right.
      {"four32", "-b 32 -c 4 -t wav", 4, "lrlr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string synth = " synth 0.5";
    for (int i = 0; i < c.channels; ++i) synth += " sine " + std::to_string(int(tones[i]));
    Sox("-n -r 22050 " + std::string(c.args) + " " + c.name + ".wav" + synth);
    m_log->Mark();
    const int slot = Load(c.name, c.name, DSBCAPS_CTRLVOLUME);
    ASSERT_GE(slot, 0) << m_log->Text();
    const SndSample* s = g_snd.Sample(slot);
    const WAVEFORMATEX f = Format(s);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    const std::vector<int16_t> st = Samples(s);
    ASSERT_EQ(st.size(), size_t(22050 / 2) * 2);
    for (int ch = 0; ch < c.channels; ++ch) {
      const char side = c.sides[ch];
      const double l = ToneLevel(st, 0, tones[ch], 22050), r = ToneLevel(st, 1, tones[ch], 22050);
      EXPECT_EQ(l > 1000, side != 'r') << "channel " << ch << " left " << l;
      EXPECT_EQ(r > 1000, side != 'l') << "channel " << ch << " right " << r;
      if (side != 'b') {
        EXPECT_LT(std::min(l, r), 20) << "channel " << ch;
      }
    }
    int clipped = 0;
    for (int16_t v : st) clipped += v == 32767 || v == -32768;
    EXPECT_EQ(clipped, 0);
  }
}

// The loader reads a file's first kilobytes for its chunks and its data straight into the buffers; a
// file whose chunks before the data reach far past that is read whole, and loads all the same.
TEST_F(WavFormats, AFileWithLongChunksBeforeItsDataLoadsItsData) {
  WavShape w;
  w.channels = 2;
  w.data = SinePcm(2205, 2, 22050, 440);
  const std::vector<uint8_t> plain = MakeWav(w);
  for (size_t junk : {size_t(100), size_t(5000), size_t(20001)}) {
    SCOPED_TRACE(junk);
    // A "junk" chunk between "WAVE" and "fmt ", as some writers put one (odd sizes are padded).
    std::vector<uint8_t> file(plain.begin(), plain.begin() + 12);
    const uint32_t n = uint32_t(junk);
    const uint8_t head[8] = {'j', 'u', 'n', 'k', uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    file.insert(file.end(), head, head + 8);
    file.insert(file.end(), junk + (junk & 1), 0x55);
    file.insert(file.end(), plain.begin() + 12, plain.end());
    const uint32_t riff = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    const std::string name = "long" + std::to_string(junk);
    WriteBytes(File(name + ".wav"), file);
    const int slot = Load(name.c_str(), name.c_str(), DSBCAPS_CTRLVOLUME);
    ASSERT_GE(slot, 0) << m_log->Text();
    EXPECT_EQ(plat::ds::BufferBytes(g_snd.Sample(slot)->sound->GetBuffer(0)), w.data);
  }
}

// The files a load reads are closed by the time the load returns, whatever their size: a game holds
// up to 128 samples.
TEST_F(WavFormats, LoadedSamplesKeepNoFileOpen) {
  auto openFiles = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
    return n;
  };
  WavShape small, large;
  small.data = SinePcm(200, 1, 22050, 440);          // data inside the head the reader reads first
  large.data = SinePcm(22050 * 2, 2, 22050, 440);  // data read later, straight into the buffer
  WriteBytes(File("small.wav"), MakeWav(small));
  WriteBytes(File("large.wav"), MakeWav(large));
  const int before = openFiles();
  for (int i = 0; i < 10; ++i) {
    ASSERT_GE(Load(("s" + std::to_string(i)).c_str(), "small", DSBCAPS_CTRLVOLUME, false, 2), 0);
    ASSERT_GE(Load(("l" + std::to_string(i)).c_str(), "large", DSBCAPS_CTRLVOLUME, false, 2), 0);
  }
  EXPECT_EQ(openFiles(), before);
}

// A 3D sample needs one channel: a file of six is made as a 2D sample, as a stereo file is.
TEST_F(WavFormats, A3DSampleFromAFileOfSixChannelsIsMadeAs2D) {
  Sox("-n -r 22050 -b 24 -c 6 surround.wav synth 0.1 sine 440");
  const int slot = Load("surround", "surround", DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(g_snd.Sample(slot)->is3d, 0);
  EXPECT_TRUE(m_log->Contains("surround.wav - Wave file must be mono for 3D control; loaded as a 2D sound.\n"))
      << m_log->Text();
}

// What the loader cannot take is refused with a line that says why, and no Ogg of the same name is
// tried in its place.
TEST_F(WavFormats, WhatCannotBeTakenIsRefusedWithALineNamingIt) {
  auto handMade = [&](const char* name, uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate = 22050,
                      int fmtSize = -1) {
    WavShape w;
    w.tag = tag;
    w.channels = channels;
    w.bits = bits;
    w.rate = rate;
    w.fmtSize = fmtSize;
    w.data.assign(size_t(std::max(1, channels * ((bits + 7) / 8))) * 64, 0);
    WriteBytes(File(std::string(name) + ".wav"), MakeWav(w));
  };
  Sox("-n -r 22050 -b 16 -c 20 twenty.wav synth 0.05 sine 440");
  Sox("-n -r 22050 -e floating-point -b 32 -c 1 float.wav synth 0.05 sine 440");
  handMade("bits40", 1, 1, 40);
  handMade("bits0", 1, 1, 0);
  handMade("nochannel", 1, 0, 16);
  handMade("slow", 1, 1, 16, 50);
  // 24-bit data whose block size claims 16-bit frames.
  handMade("blocks", 1, 2, 24);
  {
    std::vector<uint8_t> b = ReadBytes(File("blocks.wav"));
    b[32] = 4;  // nBlockAlign: 2 channels of 2 bytes
    WriteBytes(File("blocks.wav"), b);
  }
  struct Case {
    const char* name;
    const char* line;
  } cases[] = {
      {"twenty", "twenty.wav - Wave file of 20 channels: 1 to 18 are taken."},
      {"float", "float.wav - Wave file must be PCM."},
      {"bits40", "bits40.wav - Wave file of 40-bit samples: 1 to 32 bits are taken."},
      {"bits0", "bits0.wav - Wave file of 0-bit samples: 1 to 32 bits are taken."},
      {"nochannel", "nochannel.wav - Wave file of 0 channels: 1 to 18 are taken."},
      {"slow", "slow.wav - Wave file of 50 samples a second: 100 to 200000 are taken."},
      {"blocks", "blocks.wav - Invalid wave file format (blocks of 4 bytes for 2 channels of 24 bits)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(File(std::string(c.name) + ".ogg"), MakeOgg(SineSamples(4410, 1, 44100, 300), 1, 44100));
    m_log->Mark();
    EXPECT_EQ(Load(c.name, c.name, DSBCAPS_CTRLVOLUME), -1);
    EXPECT_TRUE(m_log->Contains(c.line)) << m_log->Text();
    EXPECT_TRUE(m_log->Contains("eRR")) << m_log->Text();
  }
}

}  // namespace
