#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "base/s_file.h"
#include "platform/win32/fs.h"
#include "gfx/g_hdwset.h"
#include "gfx/hdw_fake_framework.h"
#include "support/log_capture.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Put(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
uint32_t Get(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
  return v;
}

// A settings file as another run wrote it: every field holds a distinct, non-default value.
std::string SampleFile() {
  std::string b(HDW_SET_FILE_SIZE, '\0');
  Put(b, 0, HDW_SET_GUARD);
  Put(b, 8, 2);  // preset index
  const uint32_t settings[18] = {1,  2,  22, 0x40, 1024, 768, 22, 2,   0,
                                 0,  1,  0,  0,    1,    75,  0,  75,  0x80000000u};
  for (int i = 0; i < 18; ++i) Put(b, 12 + 4 * size_t(i), settings[i]);
  for (int i = 0; i < 7; ++i) Put(b, 84 + 4 * size_t(i), uint32_t(i + 2));  // detail 2..8
  Put(b, 112, 0xDEADBEEF);  // the unused word
  Put(b, 116, 3);           // device
  Put(b, 120, 7);           // reserved
  Put(b, 124, std::bit_cast<uint32_t>(0.0f));
  Put(b, 128, std::bit_cast<uint32_t>(40.0f));
  Put(b, 132, std::bit_cast<uint32_t>(1.0f));
  Put(b, 136, std::bit_cast<uint32_t>(25.5f));
  Put(b, 140, 4);  // start_device
  for (int i = 0; i < 5; ++i) Put(b, 144 + 4 * size_t(i), HDW_SET_GUARD);
  return b;
}

class HdwSetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hdwset_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl).string();
    old_ = fs::current_path();
    fs::create_directories(root_ + "/main");
    fs::current_path(root_ + "/main");
    SYS_DirInitMain();
    // The user folder stays named for the rest of the process once a test named it.
    if (SYS_GetAllUsersDir()[0]) fs::remove(File());
    log_ = std::make_unique<testsupport::LogCapture>();
  }
  void TearDown() override {
    log_.reset();
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // Names the all-users folder as _Io.Dir_UserInit does ("<common>/game/"), in a folder that
  // lives as long as the process: the name cannot be taken back.
  static void NameUserFolders() {
    static const std::string base = [] {
      char tmpl[] = "/tmp/hdwset_users_XXXXXX";
      std::string dir = mkdtemp(tmpl) ? fs::canonical(tmpl).string() : std::string();
      std::atexit([] { fs::remove_all(UsersBase()); });
      return dir;
    }();
    UsersBase() = base;
    fs::create_directories(base + "/common");
    fs::create_directories(base + "/user");
    setenv("ENGINE_COMMON_DATA", (base + "/common").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/user").c_str(), 1);
    SYS_InitUserDirs(u"game");
    ASSERT_NE(SYS_GetAllUsersDir()[0], 0);
  }
  static std::string& UsersBase() {
    static std::string* base = new std::string;  // still there when the exit handler runs
    return *base;
  }
  std::string MainFile() const { return root_ + "/main/hdw3.set"; }
  std::string UserFile() const { return UsersBase() + "/common/game/hdw3.set"; }
  // Where the engine keeps the file now.
  static std::string File() { return plat::HostPath(G_HdwSetFolder() + u"hdw3.set"); }

  std::string root_;
  fs::path old_;
  std::unique_ptr<testsupport::LogCapture> log_;
};

// A broken effect file lowers the live quality for the run; the file keeps what the user chose, unless
// the quality was changed again since.
TEST_F(HdwSetFile, AQualityLoweredForTheRunIsSavedAsTheUserHadIt) {
  const struct {
    int user, later;  // later: the live value set after the lowering (-1: none)
    int saved;
  } cases[] = {{3, -1, 3}, {2, -1, 2}, {3, 2, 2}, {1, -1, 1}};
  for (const auto& c : cases) {
    G_HdwSetLoadOrDefaults();  // a fresh run
    g_gfx_detail.quality = c.user;
    G_GfxDetailLowerQualityForRun();
    EXPECT_EQ(g_gfx_detail.quality, 1);
    G_GfxDetailLowerQualityForRun();  // a second broken file changes nothing
    if (c.later >= 0) g_gfx_detail.quality = c.later;
    ASSERT_EQ(G_HdwSetSave(), 0);
    ASSERT_EQ(G_HdwSetLoad(), 0);
    EXPECT_EQ(g_gfx_detail.quality, c.saved) << c.user << " " << c.later;
  }
}

TEST_F(HdwSetFile, LoadThenSaveGivesTheSameBytes) {
  const std::string sample = SampleFile();
  WriteHost(File(), sample);
  g_gfx_detail = gfx_detail_s{99, 99, 99, 99, 99, 99, 99};

  ASSERT_EQ(G_HdwSetLoad(), 0);
  EXPECT_EQ(g_hdw_set.preset_index, 2);
  EXPECT_EQ(g_hdw_set.settings.AdapterOrdinal, 1u);
  EXPECT_EQ(g_hdw_set.settings.DeviceType, D3DDEVTYPE_REF);
  EXPECT_EQ(g_hdw_set.settings.pp.BackBufferWidth, 1024u);
  EXPECT_EQ(g_hdw_set.settings.pp.BackBufferCount, 2u);
  EXPECT_EQ(g_hdw_set.settings.pp.AutoDepthStencilFormat, D3DFMT_D24S8);
  EXPECT_EQ(g_hdw_set.settings.pp.FullScreen_RefreshRateInHz, 75u);
  EXPECT_EQ(g_hdw_set.settings.pp.PresentationInterval, 0x80000000u);
  EXPECT_EQ(g_hdw_set.unused, 0xDEADBEEFu);
  EXPECT_EQ(g_hdw_set.device, 3);
  EXPECT_EQ(g_hdw_set.reserved, 7);
  EXPECT_FLOAT_EQ(g_hdw_set.fx_vol, 40.0f);
  EXPECT_FLOAT_EQ(g_hdw_set.music_vol, 25.5f);
  EXPECT_EQ(g_hdw_set.start_device, 4);
  // The detail block went live.
  EXPECT_EQ(g_gfx_detail.quality, 2);
  EXPECT_EQ(g_gfx_detail.texture_only_diffuse, 8);

  // What the engine saves is the accepted settings, the preset index and the live block; with those
  // taken from the file, the file comes back unchanged.
  g_hdw_accepted = g_hdw_set.settings;
  g_hdw_accepted.pp.hDeviceWindow = reinterpret_cast<HWND>(uintptr_t(0x123456789abcull));
  g_hdw_preset_index = g_hdw_set.preset_index;
  fs::remove(File());
  ASSERT_EQ(G_HdwSetSave(), 0);
  EXPECT_EQ(ReadHost(File()), sample);
}

TEST_F(HdwSetFile, SaveWritesTheLiveStateAtItsOffsets) {
  G_HdwSetDefaults();
  g_hdw_set.no_config_file = 1;
  g_hdw_accepted = hdwtest::Settings(800, 600, false, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
  g_hdw_preset_index = 3;
  g_gfx_detail = gfx_detail_s{2, 1, 1, 3, 2, 1, 0};
  ASSERT_EQ(G_HdwSetSave(), 0);

  const std::string b = ReadHost(File());
  ASSERT_EQ(b.size(), size_t(HDW_SET_FILE_SIZE));
  for (size_t at : {0u, 144u, 148u, 152u, 156u, 160u}) EXPECT_EQ(Get(b, at), HDW_SET_GUARD) << at;
  EXPECT_EQ(b[4], 0) << "no_config_file is always saved as 0";
  EXPECT_EQ(Get(b, 8), 3u);
  EXPECT_EQ(Get(b, 12 + 16), 800u);
  EXPECT_EQ(Get(b, 12 + 20), 600u);
  EXPECT_EQ(Get(b, 12 + 24), uint32_t(D3DFMT_X8R8G8B8));
  EXPECT_EQ(Get(b, 12 + 44), 0u) << "the window handle is not stored";
  EXPECT_EQ(Get(b, 12 + 48), 0u);  // full screen
  EXPECT_EQ(Get(b, 12 + 56), uint32_t(D3DFMT_D24X8));
  EXPECT_EQ(Get(b, 12 + 68), 0x80000000u);
  EXPECT_EQ(Get(b, 84), 2u);
  EXPECT_EQ(Get(b, 84 + 12), 3u);  // shadow
  EXPECT_EQ(Get(b, 116), 0u);
  EXPECT_EQ(Get(b, 120), 1u);
  EXPECT_EQ(Get(b, 124), std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(Get(b, 128), std::bit_cast<uint32_t>(100.0f));
  EXPECT_EQ(Get(b, 132), std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(Get(b, 136), std::bit_cast<uint32_t>(50.0f));
  EXPECT_EQ(Get(b, 140), 1u);
  EXPECT_EQ(g_hdw_set.no_config_file, 0);
}

// A wrong guard restores the sound, input and detail fields and keeps the stored device settings,
// preset index, unused word and flag; guard 5 is never looked at.
TEST_F(HdwSetFile, WrongGuardRestoresTheDefaultedFieldsOnly) {
  struct Case {
    size_t offset;
    bool defaults;
  };
  for (Case c : {Case{0, true}, Case{144, true}, Case{148, true}, Case{152, true}, Case{156, true},
                 Case{160, false}}) {
    SCOPED_TRACE(c.offset);
    std::string b = SampleFile();
    Put(b, c.offset, 0xBABABEBF);
    WriteHost(File(), b);
    g_gfx_detail = gfx_detail_s{9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(G_HdwSetLoad(), 0);

    EXPECT_EQ(g_hdw_set.preset_index, 2);
    EXPECT_EQ(g_hdw_set.settings.pp.BackBufferWidth, 1024u);
    EXPECT_EQ(g_hdw_set.settings.BehaviorFlags, 0x40u);
    EXPECT_EQ(g_hdw_set.unused, 0xDEADBEEFu);
    if (c.defaults) {
      EXPECT_EQ(g_hdw_set.device, 0);
      EXPECT_EQ(g_hdw_set.reserved, 1);
      EXPECT_FLOAT_EQ(g_hdw_set.fx, 1.0f);
      EXPECT_FLOAT_EQ(g_hdw_set.fx_vol, 100.0f);
      EXPECT_FLOAT_EQ(g_hdw_set.music, 1.0f);
      EXPECT_FLOAT_EQ(g_hdw_set.music_vol, 50.0f);
      EXPECT_EQ(g_hdw_set.start_device, 1);
      EXPECT_EQ(g_hdw_set.detail.quality, 0);
      EXPECT_EQ(g_gfx_detail.quality, 0) << "the zeroed block goes live";
      EXPECT_EQ(g_gfx_detail.texture_only_diffuse, 0);
      EXPECT_EQ(g_hdw_set.guard0, HDW_SET_GUARD);
      for (DWORD g : g_hdw_set.guards) EXPECT_EQ(g, HDW_SET_GUARD);
    } else {
      EXPECT_EQ(g_hdw_set.device, 3);
      EXPECT_FLOAT_EQ(g_hdw_set.fx_vol, 40.0f);
      EXPECT_EQ(g_hdw_set.start_device, 4);
      EXPECT_EQ(g_gfx_detail.quality, 2);
      EXPECT_EQ(g_hdw_set.guards[4], 0xBABABEBFu);
    }
  }
}

// A damaged or hand-edited file may hold what no script could store: each sound field gets the
// setter's check when read, and a value that fails it takes the field's default with a log line, so
// it is neither used nor saved again. Values on the edges of the ranges are kept.
TEST_F(HdwSetFile, SoundFieldsOutOfRangeTakeTheirDefaultsWithALogLine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    size_t offset;
    const char* name;
    float value;
    bool kept;
    float def;
  } floats[] = {
      {128, "fx_vol", nan, false, 100.0f},   {128, "fx_vol", 1e30f, false, 100.0f},
      {128, "fx_vol", -0.5f, false, 100.0f}, {128, "fx_vol", 100.5f, false, 100.0f},
      {128, "fx_vol", 100.0f, true, 0},      {128, "fx_vol", 0.0f, true, 0},
      {136, "music_vol", 1e30f, false, 50.0f}, {136, "music_vol", inf, false, 50.0f},
      {136, "music_vol", -inf, false, 50.0f},  {136, "music_vol", 73.25f, true, 0},
      {124, "fx", -1e30f, false, 1.0f},      {124, "fx", 2.0f, false, 1.0f},
      {124, "fx", nan, false, 1.0f},         {124, "fx", 0.0f, true, 0},
      {132, "music", -1.0f, false, 1.0f},    {132, "music", 1.0f, true, 0},
  };
  for (const auto& c : floats) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    std::string b = SampleFile();
    Put(b, c.offset, std::bit_cast<uint32_t>(c.value));
    WriteHost(File(), b);
    log_->Mark();
    ASSERT_EQ(G_HdwSetLoad(), 0);
    const float* field = c.offset == 124 ? &g_hdw_set.fx
                         : c.offset == 128 ? &g_hdw_set.fx_vol
                         : c.offset == 132 ? &g_hdw_set.music
                                           : &g_hdw_set.music_vol;
    if (c.kept) {
      EXPECT_EQ(*field, c.value);
      EXPECT_FALSE(log_->Contains("out of range")) << log_->Text();
    } else {
      EXPECT_EQ(*field, c.def);
      EXPECT_TRUE(log_->Contains(std::string("hdw3.set: ") + c.name + " ")) << log_->Text();
      EXPECT_TRUE(log_->Contains("out of range, default")) << log_->Text();
    }
    // The other fields are the file's.
    EXPECT_EQ(g_hdw_set.device, 3);
    EXPECT_EQ(g_hdw_set.start_device, 4);
  }

  const struct {
    int32_t value;
    int32_t loaded;
  } devices[] = {{0x7FFFFFFF, 0}, {-1, 0}, {INT32_MIN, 0}, {17, 0}, {16, 16}, {0, 0}, {5, 5}};
  for (const auto& c : devices) {
    SCOPED_TRACE(c.value);
    std::string b = SampleFile();
    Put(b, 116, uint32_t(c.value));
    WriteHost(File(), b);
    log_->Mark();
    ASSERT_EQ(G_HdwSetLoad(), 0);
    EXPECT_EQ(g_hdw_set.device, c.loaded);
    EXPECT_EQ(log_->Contains("hdw3.set: device "), c.loaded != c.value) << log_->Text();
    EXPECT_FLOAT_EQ(g_hdw_set.fx_vol, 40.0f);
  }

  // What was refused is not written back: the next save holds the defaults.
  std::string b = SampleFile();
  Put(b, 128, std::bit_cast<uint32_t>(nan));
  Put(b, 116, 0x7FFFFFFFu);
  WriteHost(File(), b);
  ASSERT_EQ(G_HdwSetLoad(), 0);
  ASSERT_EQ(G_HdwSetSave(), 0);
  const std::string saved = ReadHost(File());
  EXPECT_EQ(Get(saved, 128), std::bit_cast<uint32_t>(100.0f));
  EXPECT_EQ(Get(saved, 116), 0u);
}

TEST_F(HdwSetFile, ShortFileLeavesTheRestZeroAndTakesTheDefaults) {
  // Cut inside guard 5, which is never compared: the file is taken as it is.
  WriteHost(File(), SampleFile().substr(0, 163));
  ASSERT_EQ(G_HdwSetLoad(), 0);
  EXPECT_EQ(g_hdw_set.device, 3);
  EXPECT_EQ(g_hdw_set.guards[4], 0x00BABEBEu);

  // Cut inside guard 4: the defaults apply, the stored settings stay.
  WriteHost(File(), SampleFile().substr(0, 159));
  ASSERT_EQ(G_HdwSetLoad(), 0);
  EXPECT_EQ(g_hdw_set.settings.pp.BackBufferWidth, 1024u);
  EXPECT_EQ(g_hdw_set.preset_index, 2);
  EXPECT_EQ(g_hdw_set.device, 0);
  EXPECT_FLOAT_EQ(g_hdw_set.music_vol, 50.0f);
  EXPECT_EQ(g_hdw_set.guards[3], HDW_SET_GUARD);

  // An empty file reads, and everything but the defaulted fields is 0.
  WriteHost(File(), "");
  ASSERT_EQ(G_HdwSetLoad(), 0);
  EXPECT_EQ(g_hdw_set.no_config_file, 0);
  EXPECT_EQ(g_hdw_set.preset_index, 0);
  EXPECT_EQ(g_hdw_set.settings.pp.BackBufferWidth, 0u);
  EXPECT_EQ(g_hdw_set.start_device, 1);
}

TEST_F(HdwSetFile, MissingFileLeavesTheRecordZeroAndTheLiveBlockAlone) {
  G_HdwSetDefaults();
  g_gfx_detail = gfx_detail_s{5, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(G_HdwSetLoad(), 0);
  EXPECT_EQ(g_hdw_set.guard0, 0u);
  EXPECT_EQ(g_hdw_set.reserved, 0);
  EXPECT_FLOAT_EQ(g_hdw_set.fx_vol, 0.0f);
  EXPECT_EQ(g_gfx_detail.quality, 5);

  // The script's load request falls back to the defaults and flags the missing file.
  EXPECT_NE(G_HdwSetLoadOrDefaults(), 0);
  EXPECT_EQ(g_hdw_set.no_config_file, 1);
  EXPECT_FLOAT_EQ(g_hdw_set.fx_vol, 100.0f);
  EXPECT_EQ(g_hdw_set.start_device, 1);
  EXPECT_EQ(g_gfx_detail.quality, 5);

  // Saved afterwards: the flag is 0 in the file, the default sound values are there.
  g_hdw_preset_index = 3;
  ASSERT_EQ(G_HdwSetSave(), 0);
  const std::string b = ReadHost(File());
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(Get(b, 8), 3u);
  EXPECT_EQ(Get(b, 84), 5u);
  EXPECT_EQ(Get(b, 128), std::bit_cast<uint32_t>(100.0f));
}

TEST_F(HdwSetFile, TheFileLivesInTheMainDirectoryUntilTheUserFolderIsNamed) {
  if (SYS_GetAllUsersDir()[0]) GTEST_SKIP() << "needs a process whose user folder is not named yet";
  ASSERT_EQ(G_HdwSetSave(), 0);
  EXPECT_TRUE(fs::exists(MainFile()));

  NameUserFolders();
  fs::remove(MainFile());
  G_HdwSetDefaults();
  g_hdw_set.device = 2;
  ASSERT_EQ(G_HdwSetSave(), 0);
  EXPECT_TRUE(fs::exists(UserFile()));
  EXPECT_FALSE(fs::exists(MainFile()));

  ASSERT_EQ(G_HdwSetLoad(), 0);
  EXPECT_EQ(g_hdw_set.device, 2);
}

TEST_F(HdwSetFile, FailedSaveReportsOne) {
  fs::create_directories(File());  // a folder where the file should be
  EXPECT_EQ(G_HdwSetSave(), 1);
}

TEST_F(HdwSetFile, DefaultRequestResetsTheLiveBlockTooSoItIsSaved) {
  G_HdwSetDefaults();
  g_hdw_set.detail = gfx_detail_s{3, 3, 3, 3, 3, 3, 3};
  g_gfx_detail = gfx_detail_s{2, 1, 1, 1, 1, 1, 1};
  G_HdwSetClearGfxDetail();
  EXPECT_EQ(g_hdw_set.detail.quality, 0);
  EXPECT_EQ(g_gfx_detail.quality, 0);
  EXPECT_EQ(g_gfx_detail.shadow, 0);
  ASSERT_EQ(G_HdwSetSave(), 0);
  const std::string b = ReadHost(File());
  EXPECT_EQ(b.substr(84, 28), std::string(28, '\0'));
}

TEST(HdwSetNoFolder, WithoutAnyFolderNothingIsReadOrWritten) {
  if (SYS_GetMainDir()[0] || SYS_GetAllUsersDir()[0]) GTEST_SKIP() << "needs a process without a main directory";
  testsupport::LogCapture log;
  EXPECT_TRUE(G_HdwSetFolder().empty());
  EXPECT_EQ(G_HdwSetSave(), 1);
  EXPECT_NE(G_HdwSetLoad(), 0);
  EXPECT_TRUE(log.Contains("hdw3.set: no folder known"));
}

TEST(HdwSetImage, DeviceSettingsTakeSeventyTwoBytesInFieldOrder) {
  DXUTDeviceSettings s = hdwtest::Settings(1280, 1024, true, D3DFMT_R5G6B5, D3DFMT_D16);
  BYTE bytes[HDW_SET_DEVICE_SETTINGS_SIZE];
  G_HdwDeviceSettingsToBytes(s, bytes);
  const std::string b(reinterpret_cast<const char*>(bytes), sizeof bytes);
  const uint32_t expected[18] = {0, 1, uint32_t(D3DFMT_R5G6B5), 0x40, 1280, 1024, uint32_t(D3DFMT_R5G6B5), 1, 0, 0,
                                 1, 0, 1, 1, uint32_t(D3DFMT_D16), 0, 0, 0x80000000u};
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(Get(b, 4 * i), expected[i]) << "field " << i;

  DXUTDeviceSettings back{};
  G_HdwDeviceSettingsFromBytes(bytes, &back);
  EXPECT_EQ(back.pp.hDeviceWindow, nullptr);
  EXPECT_EQ(back.pp.BackBufferWidth, 1280u);
  EXPECT_EQ(back.pp.AutoDepthStencilFormat, D3DFMT_D16);
  BYTE again[HDW_SET_DEVICE_SETTINGS_SIZE];
  G_HdwDeviceSettingsToBytes(back, again);
  EXPECT_EQ(std::memcmp(again, bytes, sizeof bytes), 0);
}

}  // namespace
