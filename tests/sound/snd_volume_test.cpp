// The volume and pan laws, the global volumes and the volume groups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sound/snd_main.h"

namespace {

// The cases match 1000·ln(x) truncated toward zero, so 0.5 gives -693.1, which becomes -693.
// Values of 1 or more give 0. Zero, negatives, NaN and anything below the floor give -10000; 1e-6
// alone would be -13815.
TEST(SndVolume, LinearVolumesBecomeHundredthsOfADecibel) {
  const struct {
    float x;
    int db;
  } cases[] = {{1.0f, 0},       {0.75f, -287},  {0.5f, -693}, {0.25f, -1386}, {0.1f, -2302}, {0.01f, -4605},
               {0.0f, -10000},  {2.0f, 0},      {-0.5f, -10000}, {1e-6f, -10000},
               {std::numeric_limits<float>::quiet_NaN(), -10000}};
  for (const auto& c : cases) EXPECT_EQ(SND_Volume(c.x), c.db) << c.x;
}

// Positive pans match -1000·ln(1-|p|) and negative pans the same value negated: 0.5 gives 693 and
// -0.25 gives -287. Anything beyond ±1 clamps to ±10000, and NaN gives centre.
TEST(SndVolume, PansBecomeHundredthsOfADecibel) {
  const struct {
    float p;
    int db;
  } cases[] = {{0.0f, 0},       {1.0f, 10000}, {-1.0f, -10000}, {-0.25f, -287}, {0.5f, 693},
               {3.0f, 10000},   {-7.0f, -10000}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(SND_Pan(c.p), c.db) << c.p;
}

TEST(SndVolume, GlobalSettingsFollowTheLogLawAndStayInRange) {
  const struct {
    float setting;
    float volume;
  } cases[] = {{0, 0.0f},      {1, 0.0039f},   {25, 0.1107f},  {50, 0.2596f}, {75, 0.4881f},
               {100, 1.0f},    {0.5f, 0.0f},   {150, 1.0f},    {1000, 1.0f},  {-5, 0.0f},
               {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto& c : cases) {
    // A fresh object for each case, so no earlier setting carries over.
    SND_CDirectSound ds;
    ds.SetGlobalVolume(c.setting, c.setting);
    EXPECT_NEAR(ds.m_fxVolume, c.volume, 0.0001f) << c.setting;
    EXPECT_NEAR(ds.m_musicVolume, c.volume, 0.0001f) << c.setting;
    EXPECT_FALSE(std::isnan(ds.m_fxVolume));
  }
}

TEST(SndVolume, NoteVolumesTakeTheGlobalVolumeAndTheLowestGroup) {
  SND_CDirectSound ds;
  ds.m_fxVolume = 0.5f;
  ds.m_musicVolume = 1.0f;
  ds.m_groupVolumes[2] = 0.5f;
  ds.m_groupVolumes[5] = 0.1f;
  // Fx volume 0.5 times group 2's 0.5 gives 0.25, which is -1386.
  EXPECT_EQ(ds.NoteVolume(1.0f, 1u << 2, false), -1386);
  // With groups 2 and 5 both in the mask, the result is still -1386: group 2's 0.5 is used, not
  // group 5's 0.1.
  EXPECT_EQ(ds.NoteVolume(1.0f, (1u << 2) | (1u << 5), false), -1386);
  EXPECT_EQ(ds.NoteVolume(1.0f, 1u << 2, true), -693);
  EXPECT_EQ(ds.NoteVolume(1.0f, 0, false), -693);
  // A product below what a buffer can take is silence, not a value the buffer refuses.
  ds.m_groupVolumes[7] = 0.00001f;
  // 0.5 × 0.00001 would be about -12206, so it is clamped to -10000.
  EXPECT_EQ(ds.NoteVolume(1.0f, 1u << 7, false), -10000);
}

}  // namespace
