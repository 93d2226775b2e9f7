// The seed inputs of the Ogg fuzz target (fuzz/corpus/ogg) are small files made here with the
// project's encoder: short ones that a looping read wraps many times, stereo, silence, and chained
// files whose links keep or change the rate and the channels. The test checks that each committed
// seed decodes as it was made; ENGINE_WRITE_SEEDS=1 writes them afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound/snd_stream.h"
#include "support/sound_fixture.h"
#include "support/log_capture.h"

namespace {

using namespace sndtest;

struct Link {
  int channels, rate, frames;
  double hz;  // 0: silence
};

struct Seed {
  const char* file;
  std::vector<Link> links;
  int channels, rate;
  int64_t frames;  // what a read from the start gives: the links of the first link's format
};

std::vector<Seed> Seeds() {
  return {
      {"short_mono.ogg", {{1, 22050, 2205, 440}}, 1, 22050, 2205},
      {"stereo.ogg", {{2, 44100, 13230, 300}}, 2, 44100, 13230},
      {"silence.ogg", {{1, 11025, 2205, 0}}, 1, 11025, 2205},
      {"chain_same.ogg", {{1, 22050, 2205, 440}, {1, 22050, 1103, 880}}, 1, 22050, 3308},
      {"chain_rate.ogg", {{1, 8000, 800, 500}, {1, 44100, 4410, 1500}}, 1, 8000, 800},
      {"chain_channels.ogg", {{2, 22050, 2205, 300}, {1, 22050, 2205, 600}}, 2, 22050, 2205},
      {"chain_three.ogg", {{1, 16000, 1600, 700}, {1, 16000, 800, 350}, {2, 16000, 1600, 900}}, 1, 16000, 2400},
  };
}

std::vector<uint8_t> Make(const Seed& s) {
  std::vector<uint8_t> out;
  int serial = 100;
  for (const Link& l : s.links) {
    const std::vector<int16_t> pcm =
        l.hz > 0 ? SineSamples(l.frames, l.channels, l.rate, l.hz) : std::vector<int16_t>(size_t(l.frames) * l.channels);
    const std::vector<uint8_t> link = MakeOgg(pcm, l.channels, l.rate, serial++);
    out.insert(out.end(), link.begin(), link.end());
  }
  return out;
}

TEST(OggSeeds, CommittedSeedsDecodeAsTheyWereMade) {
  testsupport::LogCapture log;
  const std::filesystem::path dir = std::filesystem::path(ENGINE_SOURCE_DIR) / "fuzz" / "corpus" / "ogg";
  const bool write = std::getenv("ENGINE_WRITE_SEEDS") != nullptr;
  if (write) std::filesystem::create_directories(dir);
  for (const Seed& s : Seeds()) {
    const std::filesystem::path path = dir / s.file;
    if (write) {
      const std::vector<uint8_t> bytes = Make(s);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::vector<uint8_t> bytes = ReadBytes(path.string());
    ASSERT_FALSE(bytes.empty()) << s.file << ": run with ENGINE_WRITE_SEEDS=1";
    EXPECT_LT(bytes.size(), 16384u) << s.file;
    SND_CMemoryFile file(bytes.data(), bytes.size());
    SndOggDecoder decoder;
    ASSERT_TRUE(decoder.Open(&file)) << s.file;
    EXPECT_EQ(decoder.Channels(), s.channels) << s.file;
    EXPECT_EQ(decoder.Rate(), s.rate) << s.file;
    EXPECT_EQ(decoder.TotalFrames(), s.frames) << s.file;
    std::vector<uint8_t> out(size_t(s.frames) * 3 * size_t(decoder.BytesPerFrame()) + 64);
    EXPECT_EQ(decoder.Read(int(s.frames) * 2, out.data()), s.frames) << s.file;
    // A looping read wraps at the end of what a plain read gives.
    decoder.Rewind();
    decoder.loop = 1;
    EXPECT_EQ(decoder.LoopingRead(int(s.frames) * 3, out.data()), s.frames * 3) << s.file;
  }
}

}  // namespace
