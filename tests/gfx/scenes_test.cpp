// Textures, BMF files and scenes on the headless device: image files through the loader's size
// policy, screenshots, the BMF reader on whole and damaged files, key tracks, and a scene drawn
// through a render layer.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/image.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "gfx/gs_sceneGroup.h"
#include "support/render_fixture.h"
#include "platform/journal.h"
#include "support/bmf_writer.h"
#include "support/mf_writer.h"
#include "app/shell/app_main.h"
#include "platform/text.h"

namespace {

using testsupport::BmfWriter;

// Builds w by h opaque ARGB pixels with red x * 30, green y * 40 and blue 0x20. For example, pixel
// (5, 3) is 0xFF967820. Channels stay under 256 only for x up to 8 and y up to 6.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 0x20);
  return v;
}

// Fixture for texture and scene tests. SetUp resets detail settings, allows textures up to 4096
// and adds the temporary folder to the file search. TearDown deletes every table texture and
// removes the path before the device fixture goes away.
class Scenes : public rqtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // If the device fixture failed, the steps below are not run.
    if (HasFatalFailure()) return;
    g_gfx_detail = gfx_detail_s{};
    // Keeps the capability limit out of the size checks, so only the detail setting changes the
    // loaded size.
    g_hdw_caps.texture_max_x = g_hdw_caps.texture_max_y = 4096;
    ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str()));
  }
  void TearDown() override {
    G_TextureTable().DeleteAll();
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    DeviceTest::TearDown();
  }
  // Folder the test files are written into and searched from.
  testsupport::TempDir dir_;
};

// ---- textures -------------------------------------------------------------------------------------

struct ImageCase {
  const char* file;
  // Encodes a w by h pixel array as file bytes.
  std::string (*write)(int, int, const std::vector<uint32_t>&);
  D3DFORMAT format;  // of the texture made with the file's format
  bool exact;        // pixels survive unchanged (not JPEG)
};

std::string Png(int w, int h, const std::vector<uint32_t>& p) { return testsupport::WritePng(w, h, p); }
std::string Dds(int w, int h, const std::vector<uint32_t>& p) { return testsupport::WriteDds(w, h, p); }

// Each format is loaded at detail changes 0 and 1. The size is halved per step, so 8x4 becomes
// 4x2, and textures are managed. At change 0, pixel (5, 3) is compared exactly, or for JPEG within
// 12 per channel.
TEST_F(Scenes, ImageFilesLoadWithThePolicySizeForTwoDetailSettings) {
  const ImageCase cases[] = {
      {"a.png", Png, D3DFMT_A8R8G8B8, true},
      {"b.jpg", testsupport::WriteJpeg, D3DFMT_X8R8G8B8, false},
      {"c.bmp", testsupport::WriteBmp32, D3DFMT_X8R8G8B8, true},
      {"d.tga", testsupport::WriteTga32, D3DFMT_A8R8G8B8, true},
      {"e.dds", Dds, D3DFMT_A8R8G8B8, true},
  };
  const std::vector<uint32_t> pixels = Pattern(8, 4);
  for (const ImageCase& c : cases) {
    dir_.Write(c.file, c.write(8, 4, pixels));
    for (int change : {0, 1}) {
      SCOPED_TRACE(std::string(c.file) + " change " + std::to_string(change));
      g_gfx_detail.texture_size_change = change;
      IDirect3DTexture9* t = nullptr;
      // The file exists only in the temporary folder, so the load can succeed only by finding
      // "a.png" and the rest through the search path, without the folder part of the name.
      ASSERT_EQ(G_LoadTextureSimple(plat::W(std::string("some\\folder\\") + c.file).c_str(), &t), 0);
      ASSERT_NE(t, nullptr);
      D3DSURFACE_DESC d{};
      t->GetLevelDesc(0, &d);
      EXPECT_EQ(d.Width, 8u >> change);
      EXPECT_EQ(d.Height, 4u >> change);
      EXPECT_EQ(d.Format, c.format);
      EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
      if (change == 0) {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        D3DCOLOR px = 0;
        ASSERT_TRUE(plat::d3d::ReadSurfacePixel(s, 5, 3, &px));
        // Row 3, column 5 of an 8-wide image: index 3 * 8 + 5 = 29.
        const uint32_t want = pixels[3 * 8 + 5];
        if (c.exact) {
          // Alpha is masked off because the X8R8G8B8 formats carry none.
          EXPECT_EQ(px & 0xFFFFFF, want & 0xFFFFFF);
        } else {
          // Checks the blue, green and red bytes in turn; k takes the values 0, 8 and 16.
          for (int k = 0; k < 24; k += 8) EXPECT_NEAR(int((px >> k) & 0xFF), int((want >> k) & 0xFF), 12);
        }
        s->Release();
      }
      t->Release();
    }
  }
}

// Neither wall.jpg nor its folder exists. The search finds wall.dds (2 wide) ahead of wall.png (4
// wide). A missing file fails and nulls the out pointer, and a 300-character name fails with a log
// line.
TEST_F(Scenes, TheExtensionSearchTakesDdsFirstAndMissingFilesFail) {
  dir_.Write("wall.png", testsupport::WritePng(4, 4, Pattern(4, 4)));
  dir_.Write("wall.dds", testsupport::WriteDds(2, 2, Pattern(2, 2)));
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(G_LoadTextureSimple(u"wall.jpg", &t), 0);
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 2u);  // wall.dds, not wall.png
  t->Release();
  EXPECT_NE(G_LoadTextureSimple(u"none.png", &t), 0);
  EXPECT_EQ(t, nullptr);
  log_.Mark();
  const std::string longName(300, 'x');
  EXPECT_NE(G_LoadTextureSimple(plat::W(longName).c_str(), &t), 0);
  EXPECT_TRUE(log_.Contains("Texture name too long")) << log_.Text();
}

// A table entry whose file is missing. LoadDeviceObjects returns 1 and logs the failure, but the
// template's object is kept with a null texture and its frame group. The frame's right edge is 6,
// which is 2 + 4 from the frame's arguments.
TEST_F(Scenes, FailedLoadKeepsTheTextureObjectWithItsFrameGroups) {
  CResTexture tmpl;
  tmpl.obj = new G_CTexture();
  tmpl.obj->AddGroup(8);
  tmpl.obj->AddFrameWHXY(2, 3, 4, 5);
  SYS_CResourceTexture& table = G_TextureTable();
  ASSERT_NE(table.Add("gone", u"gone.png", &tmpl, nullptr), 0u);
  EXPECT_EQ(table.LoadDeviceObjects(), 1);
  EXPECT_TRUE(log_.Contains("res can't load texture")) << log_.Text();
  G_CTexture* obj = table.GetObj("gone", true);
  ASSERT_EQ(obj, tmpl.obj);
  EXPECT_EQ(obj->texture, nullptr);
  ASSERT_EQ(obj->groups.Count(), 1);
  EXPECT_FLOAT_EQ((*obj->groups[0])[0].right, 6.f);
  // The file appears: the next load of the group creates the texture into the same object.
  dir_.Write("gone.png", testsupport::WritePng(4, 4, Pattern(4, 4)));
  // Once the file exists, the same call returns 0 and fills the texture of the same object.
  EXPECT_EQ(table.LoadDeviceObjects(), 0);
  EXPECT_NE(obj->texture, nullptr);
}

// Fake entries resolve through their fake name. "REAL" reaches "real", so the match ignores case.
// "a" and "b" name each other and resolve to null, and a fake naming an absent entry gives null
// with a log line.
TEST_F(Scenes, FakesResolveToTheirTargetAndMutualFakesToNothing) {
  SYS_CResourceTexture& table = G_TextureTable();
  dir_.Write("real.png", testsupport::WritePng(4, 4, Pattern(4, 4)));
  CResTexture fake;
  fake.fake = 1;
  // The same template is reused with a new name before each Add. Because "alias" still resolves to
  // "real" afterwards, each Add keeps the name it was given.
  fake.fake_name = "REAL";
  ASSERT_NE(table.Add("real", u"real.png", nullptr, nullptr), 0u);
  ASSERT_NE(table.Add("alias", u"", &fake, nullptr), 0u);
  fake.fake_name = "b";
  ASSERT_NE(table.Add("a", u"", &fake, nullptr), 0u);
  fake.fake_name = "a";
  ASSERT_NE(table.Add("b", u"", &fake, nullptr), 0u);
  fake.fake_name = "nobody";
  ASSERT_NE(table.Add("lost", u"", &fake, nullptr), 0u);
  // A second Add under a name already in the table returns 0.
  EXPECT_EQ(table.Add("real", u"x.png", nullptr, nullptr), 0u);
  EXPECT_EQ(table.LoadDeviceObjects(), 0);
  EXPECT_EQ(table.GetObj("alias", true), table.GetObj("real", true));
  EXPECT_NE(table.GetObj("alias", true), nullptr);
  EXPECT_EQ(table.GetObj("a", false), nullptr);
  log_.Mark();
  EXPECT_EQ(table.GetObj("lost", true), nullptr);
  EXPECT_TRUE(log_.Contains("res::GetObj(lost) fake not assigned")) << log_.Text();
}

TEST_F(Scenes, NormalMapOfAFlatFieldPointsStraightUp) {
  IDirect3DTexture9* flat = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &flat), D3D_OK);
  D3DLOCKED_RECT lr{};
  flat->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFFFFFFFF;
  flat->UnlockRect(0);
  // A flat field has no slope, so both strengths give the same pixel.
  for (float bumpiness : {1.f, 10.f}) {
    SCOPED_TRACE(bumpiness);
    IDirect3DTexture9* n = G_MakeNormalMap(flat, bumpiness);
    ASSERT_NE(n, nullptr);
    IDirect3DSurface9* s = nullptr;
    n->GetSurfaceLevel(0, &s);
    D3DCOLOR px = 0;
    ASSERT_TRUE(plat::d3d::ReadSurfacePixel(s, 1, 2, &px));
    // White: g = (65408 - 256 * 255) >> 8 = 0, height 12, R = 256 - 12.
    EXPECT_EQ(px & 0xFF, 255u);           // B: straight up, also with strength 0
    EXPECT_EQ((px >> 8) & 0xFF, 127u);    // G
    EXPECT_EQ((px >> 16) & 0xFF, 244u);   // R
    EXPECT_EQ(px >> 24, 127u);            // A
    s->Release();
    n->Release();
  }
  flat->Release();
}

// The device is cleared to 0xFF336699 and a shot is saved into a folder that does not yet exist.
// The folder gets one BMP the size of the back buffer whose pixels carry that colour.
TEST_F(Scenes, ScreenshotIsABmpOfWhatTheDeviceDrew) {
  ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0), D3D_OK);
  const std::string folder = dir_.Path() + "/shots/";
  G_SaveScreenShotTo(plat::W(folder).c_str());
  // The folder was made; it holds one file named like "12-14_19-05-03.bmp".
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d\d-\d\d_\d\d-\d\d-\d\d\.bmp)"))) << names[0];
  const std::string bytes = testsupport::ReadFile(folder + names[0]);
  plat::d3dx::DecodedImage img;
  ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), true, &img), D3D_OK);
  D3DSURFACE_DESC bb{};
  IDirect3DSurface9* back = nullptr;
  dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  back->GetDesc(&bb);
  back->Release();
  EXPECT_EQ(img.info.Width, bb.Width);
  EXPECT_EQ(img.info.Height, bb.Height);
  uint32_t px;
  // Reads the eighth pixel of the decoded rows; decoding is asked for 32-bit pixels, so it starts
  // at byte 4 * 7.
  std::memcpy(&px, img.bits.data() + 4 * 7, 4);
  EXPECT_EQ(px & 0xFFFFFF, 0x336699u);
}

// The name a shot of this local time gets first: "MM-DD_hh-mm-ss.bmp".
std::string ShotName(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char name[32];
  // tm_mon counts from 0, so 1 is added to get the calendar month.
  std::snprintf(name, sizeof name, "%02d-%02d_%02d-%02d-%02d.bmp", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return name;
}

// Lists the plain file names in a folder, sorted so results do not depend on directory order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names a first shot could take during the next six seconds are already in use. Both shots
// must then take suffixed names, "_2" or "_3", each a readable BMP, while all six earlier files
// keep their content.
TEST_F(Scenes, ShotsOfOneSecondEachGetANameOfTheirOwnAndReplaceNothing) {
  ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0), D3D_OK);
  const std::string folder = dir_.Path() + "/shots/";
  std::filesystem::create_directories(folder);
  // Every name the next seconds could give a first shot is taken by an earlier picture.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> earlier;
  for (int s = 0; s < 6; ++s) {
    earlier.push_back(ShotName(now + s));
    dir_.Write("shots/" + earlier.back(), "earlier picture");
  }
  G_SaveScreenShotTo(plat::W(folder).c_str());
  G_SaveScreenShotTo(plat::W(folder).c_str());
  for (const std::string& name : earlier) EXPECT_EQ(dir_.Read("shots/" + name), "earlier picture") << name;
  std::vector<std::string> shots;
  for (const std::string& name : Names(folder))
    if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) shots.push_back(name);
  ASSERT_EQ(shots.size(), 2u);
  for (const std::string& name : shots) {
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d\d-\d\d_\d\d-\d\d-\d\d_[23]\.bmp)"))) << name;
    const std::string bytes = dir_.Read("shots/" + name);
    plat::d3dx::DecodedImage img;
    EXPECT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), true, &img), D3D_OK) << name;
  }
}

TEST_F(Scenes, AShotIsWrittenUnderATemporaryAndTakesAwayThoseOfKilledRuns) {
  const std::string folder = dir_.Path() + "/shots/";
  std::filesystem::create_directories(folder);
  // A run killed while writing its shot left its temporary: a torn picture.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string torn = "screenshot.bmp.~" + std::to_string(gone) + ".save";
  dir_.Write("shots/" + torn, "BM torn");
  plat::JournalEnable(true);
  plat::JournalClear();
  G_SaveScreenShotTo(plat::W(folder).c_str());
  // The picture went to this run's temporary, never to its final name, which it got once whole.
  std::vector<std::string> written;
  // Keeps only the journal entries for the surface save, so the file it wrote can be seen.
  for (const std::string& e : plat::JournalEntries())
    if (e.rfind("d3dx:SaveSurfaceToFile ", 0) == 0) written.push_back(e);
  ASSERT_EQ(written.size(), 1u);
  const std::string temp = "screenshot.bmp.~" + std::to_string(getpid()) + ".save";
  // The picture was written to a temporary that carries this process's pid, and only later moved
  // to its final name.
  EXPECT_NE(written[0].find(temp), std::string::npos) << written[0];
  const std::vector<std::string> names = Names(folder);
  ASSERT_EQ(names.size(), 1u) << "the torn temporary is gone, no temporary is left";
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.bmp)"))) << names[0];
  EXPECT_EQ(dir_.Read("shots/" + names[0]).substr(0, 2), "BM");
}

// ---- BMF -------------------------------------------------------------------------------------------

bmf_scene_s Parse(const std::string& bytes, bool* ok = nullptr) {
  bmf_scene_s s;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead r;
  const bool result = r.Read(s, &io);
  if (ok) *ok = result;
  return s;
}

// A scene's lights come in the order of their names (byte order). Names a scene repeats keep the
// order the pairwise exchange gives them: a light that an exchange carried past its namesake stays
// behind it.
TEST_F(Scenes, LightsComeInNameOrderAndRepeatedNamesInTheExchangeOrder) {
  const struct {
    std::vector<std::string> names;  // in file order; ids 1, 2, ...
    std::vector<uint32_t> ids;       // in the scene's order
  } cases[] = {
      {{"d", "B", "c", "a", "b"}, {2, 4, 5, 3, 1}},
      {{"b", "b", "a"}, {3, 2, 1}},
      {{"c", "a", "c", "b", "a"}, {2, 5, 4, 1, 3}},
  };
  for (const auto& c : cases) {
    BmfWriter w;
    for (size_t i = 0; i < c.names.size(); ++i) {
      bmf_light_block_s l{};
      l.id = uint32_t(i + 1);
      w.Light(l, c.names[i]);
    }
    w.End();
    bmf_scene_s bmf = Parse(w.Str());
    CScene scene;
    ASSERT_TRUE(scene.Create(bmf, 0));
    std::vector<uint32_t> ids;
    for (int i = 0; i < scene.lights.Count(); ++i) ids.push_back(scene.lights[i]->id);
    EXPECT_EQ(ids, c.ids) << c.names.size();
  }
}

// One record of each section kind, one raw track and notes. Every field written, including a spare
// word and a key with empty text, reads back. The map keys are written in mixed case and still
// land in the name, diffuse and bump texts.
TEST_F(Scenes, EverySectionKindReadsBackItsFields) {
  BmfWriter w(0.5f);
  bmf_object_block_s o{};
  o.id = 7;
  o.parent = 9;
  o.note_link = 3;
  o.hidden = 1;
  o.spare[2] = 0xABCD;
  o.position = {1, 2, 3};
  o.scale = {4, 5, 6};
  w.Object(o, "Car_body", {11, 12});
  bmf_material_block_s m{};
  m.id = 11;
  m.material.power = 8;
  m.shading_kind = 2;
  m.bump = 0.5f;
  w.Material(m, {{"_NamE_", "paint"}, {"_diiff_map_", "car.png"}, {"_Bump_MaP_", "bump.png"}});
  bmf_light_block_s l{};
  l.id = 20;
  l.light.type = 3;
  l.light.range = 42;
  l.phi_keys = 77;
  w.Light(l, "sun");
  bmf_cam_block_s c{};
  c.id = 30;
  c.fov = 90;
  c.zfar = 500;
  c.ortho = 1;
  w.Camera(c, "cam");
  w.Raw(77, "phi", BmfWriter::Floats({1, 2, 3}));
  w.Notes(3, {{1.5f, "hit"}, {2.5f, ""}});
  w.End();
  bool ok = false;
  bmf_scene_s s = Parse(w.Str(), &ok);
  EXPECT_TRUE(ok);
  EXPECT_FLOAT_EQ(s.header.key_interval, 0.5f);
  EXPECT_EQ(s.header.stored[3], 0x44444444u);
  ASSERT_EQ(s.objects.Count(), 1);
  EXPECT_EQ(s.objects[0].b.parent, 9u);
  EXPECT_EQ(s.objects[0].b.spare[2], 0xABCDu);
  EXPECT_FLOAT_EQ(s.objects[0].b.scale.z, 6.f);
  EXPECT_STREQ(s.objects[0].name.c_str(), "Car_body");
  ASSERT_EQ(s.objects[0].subset_ids.Count(), 2);
  EXPECT_EQ(s.objects[0].subset_ids[1], 12u);
  ASSERT_EQ(s.materials.Count(), 1);
  EXPECT_STREQ(s.materials[0].name.c_str(), "paint");
  EXPECT_STREQ(s.materials[0].diffuse.c_str(), "car.png");
  EXPECT_STREQ(s.materials[0].bump.c_str(), "bump.png");
  EXPECT_FLOAT_EQ(s.materials[0].b.bump, 0.5f);
  ASSERT_EQ(s.lights.Count(), 1);
  EXPECT_FLOAT_EQ(s.lights[0].b.light.range, 42.f);
  EXPECT_EQ(s.lights[0].b.phi_keys, 77u);
  ASSERT_EQ(s.cams.Count(), 1);
  EXPECT_EQ(s.cams[0].b.ortho, 1u);
  EXPECT_FLOAT_EQ(s.cams[0].b.zfar, 500.f);
  uint32_t size = 0;
  ASSERT_NE(BmfFindRaw(s, 77, &size), nullptr);
  // Raw 77 holds three floats, so 3 * 4 = 12 bytes.
  EXPECT_EQ(size, 12u);
  ASSERT_EQ(s.notes.Count(), 1);
  ASSERT_EQ(s.notes[0].keys.Count(), 2);
  EXPECT_STREQ(s.notes[0].keys[0].text.c_str(), "hit");
  EXPECT_FLOAT_EQ(s.notes[0].keys[1].value, 2.5f);
}

// Each case parses its bytes and compares Read's result, the number of lights kept and, where
// given, a log message. Only an empty file reads with no message.
TEST_F(Scenes, DamagedFilesKeepWhatCameBeforeAndReportClearly) {
  bmf_light_block_s l{};
  l.id = 1;
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int lights;
    const char* message;
  };
  std::vector<Case> cases;
  {
    BmfWriter w;
    w.End();
    cases.push_back({"empty", w.Str(), true, 0, nullptr});
  }
  {
    BmfWriter w(1.f, false);
    // A first word other than the expected header, followed by a zero.
    w.U32(0x12345678);
    w.U32(0);
    cases.push_back({"wrong start", w.Str(), false, 0, "Wrong Header 0xbac1c0de != 0x12345678"});
  }
  {
    BmfWriter w;
    w.Light(l, "a");
    // Tag type 35 fails the read. The light before it is kept; the light after it is never
    // reached.
    w.Tag(35, 0);
    w.Light(l, "b");
    cases.push_back({"type 35", w.Str(), false, 1, nullptr});
  }
  {
    BmfWriter w;
    w.Tag(1, 4);
    w.U32(0xFFFFFFFF);  // only the tag is consumed: its data is read as the next tag, above 34
    w.Light(l, "a");
    w.End();
    cases.push_back({"skip type 1", w.Str(), false, 0, "Skip type 1"});
  }
  {
    BmfWriter inner(1.f, false);
    inner.Light(l, "wrapped");
    BmfWriter w;
    w.Tag(20, uint32_t(inner.Str().size()));  // an element that wraps a section: the section is read
    w.Bytes(inner.Str());
    w.Tag(34, 1000);  // a size past the data, but only the tag is taken at the top level
    w.Light(l, "after");
    w.End();
    // The wrapped light and "after" are both read and the read succeeds, but the wrapping type is
    // still reported.
    cases.push_back({"skip types wrap sections", w.Str(), true, 2, "Skip type 20"});
  }
  {
    BmfWriter w;
    w.Light(l, "a");
    w.Tag(BMF_LIGHTS, BMF_LIGHT_SIZE);
    w.Bytes(std::string(BMF_LIGHT_SIZE, '\0'));
    // The file ends after a zeroed light with no end marker. Both lights count and the read still
    // succeeds.
    cases.push_back({"ends inside a light", w.Str(), true, 2, "Reading Type"});
  }
  {
    BmfWriter w;
    w.Tag(BMF_LIGHTS, BMF_LIGHT_SIZE);
    w.Bytes(std::string(BMF_LIGHT_SIZE, '\0'));
    w.Name("junk", BMF_U32_ARRAY);  // not taken by lights: dropped, its payload skipped
    w.End();
    w.Light(l, "after");
    w.End();
    cases.push_back({"unexpected element", w.Str(), true, 1, "Not expected type 10"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Mark();
    // Starts as the opposite of the expected result, so the check proves Parse wrote it.
    bool ok = !c.ok;
    bmf_scene_s s = Parse(c.bytes, &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(s.lights.Count(), c.lights);
    if (c.message) {
      EXPECT_TRUE(log_.Contains(c.message)) << log_.Text();
    }
  }
}

// An element that claims more bytes than the file has left: whatever follows it cannot be read as
// what it is, so the section is dropped with a report and the whole read fails; the sections before
// it stay.
TEST_F(Scenes, ElementsPastTheDataFailTheRead) {
  bmf_light_block_s l{};
  l.id = 1;
  struct Case {
    const char* what;
    void (*damage)(BmfWriter&);
    // Type of the damaged element, as named in the first log line.
    int type;  // of the damaged element
    // Section holding the element, named in the second log line.
    int section;
  } cases[] = {
      {"note value",
       [](BmfWriter& w) {
         w.Tag(BMF_NOTES, BMF_NOTES_SIZE);
         w.U32(3);
         w.Tag(BMF_NOTE_VALUE, 100000);
         w.F32(1.f);
         w.Name("text");
         w.End();
       },
       BMF_NOTE_VALUE, BMF_NOTES},
      {"note text",
       [](BmfWriter& w) {
         w.Tag(BMF_NOTES, BMF_NOTES_SIZE);
         w.U32(3);
         w.Tag(BMF_NOTE_VALUE, 4);
         w.F32(1.f);
         w.Tag(BMF_NAME, 100000);
         w.End();
       },
       BMF_NAME, BMF_NOTES},
      {"object name",
       [](BmfWriter& w) {
         w.Tag(BMF_OBJECTS, BMF_OBJECT_SIZE);
         w.Bytes(std::string(BMF_OBJECT_SIZE, '\0'));
         w.Tag(BMF_NAME, 100000);
         w.End();
       },
       BMF_NAME, BMF_OBJECTS},
      {"subset ids",
       [](BmfWriter& w) {
         w.Tag(BMF_OBJECTS, BMF_OBJECT_SIZE);
         w.Bytes(std::string(BMF_OBJECT_SIZE, '\0'));
         w.Tag(BMF_U32_ARRAY, 100000);
         w.End();
       },
       BMF_U32_ARRAY, BMF_OBJECTS},
      {"raw data",
       [](BmfWriter& w) {
         w.Tag(BMF_RAW, BMF_RAW_SIZE);
         w.Bytes(std::string(BMF_RAW_SIZE, '\0'));
         w.Tag(BMF_DATA, 100000);
         w.End();
       },
       BMF_DATA, BMF_RAW},
      {"map key",
       [](BmfWriter& w) {
         w.Tag(BMF_MATERIALS, BMF_MATERIAL_SIZE);
         w.Bytes(std::string(BMF_MATERIAL_SIZE, '\0'));
         w.Tag(BMF_MAP_KEY, 100000);
         w.End();
       },
       BMF_MAP_KEY, BMF_MATERIALS},
      {"unexpected element",
       [](BmfWriter& w) {
         w.Tag(BMF_CAMERAS, BMF_CAMERA_SIZE);
         w.Bytes(std::string(BMF_CAMERA_SIZE, '\0'));
         w.Tag(BMF_DATA, 100000);
         w.End();
       },
       BMF_DATA, BMF_CAMERAS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmfWriter w;
    w.Light(l, "before");
    // Each damage sits between two good lights. Only "before" survives, because the failed section
    // ends the read.
    c.damage(w);
    w.Light(l, "after");
    w.End();
    log_.Mark();
    bool ok = true;
    bmf_scene_s s = Parse(w.Str(), &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(s.lights.Count(), 1);
    EXPECT_STREQ(s.lights[0].name.c_str(), "before");
    // No record of the damaged kinds is kept, not even the section holding the bad element.
    EXPECT_EQ(s.notes.Count() + s.objects.Count() + s.raws.Count() + s.materials.Count() + s.cams.Count(), 0);
    EXPECT_TRUE(log_.Contains("Damaged element " + std::to_string(c.type) + ": 100000 bytes claimed")) << log_.Text();
    EXPECT_TRUE(log_.Contains("Damaged section " + std::to_string(c.section) + ": the file is refused")) << log_.Text();
  }
  // Through the loader: the file is found but refused.
  BmfWriter w;
  w.Light(l, "before");
  // The first case's damage, here with nothing after it, is enough for the loader to answer
  // damaged and for BmfSceneLoad to fail.
  cases[0].damage(w);
  w.End();
  dir_.Write("notes.bmf", w.Str());
  bmf_scene_s s;
  EXPECT_EQ(BmfSceneLoadStatus(s, u"notes.bmf", nullptr), bmf_load_e::damaged);
  EXPECT_FALSE(BmfSceneLoad(s, u"notes.bmf", nullptr));
}

// An unknown key "_odd_" is logged and its text skipped. The material stays, and the upper-case
// diffuse key after it is still read.
TEST_F(Scenes, UnknownMapKeySkipsItsTextAndKeepsTheMaterial) {
  BmfWriter w;
  bmf_material_block_s m{};
  w.Material(m, {{"_odd_", "x.png"}, {"_DIIFF_MAP_", "d.png"}});
  w.End();
  bmf_scene_s s = Parse(w.Str());
  EXPECT_TRUE(log_.Contains("MAP TYPE NOT FOUND"));
  ASSERT_EQ(s.materials.Count(), 1);
  EXPECT_STREQ(s.materials[0].diffuse.c_str(), "d.png");
}

// A missing file fails with a log line naming it, and arbitrary text fails to parse. An empty but
// well-formed file loads and records its file name.
TEST_F(Scenes, BmfSceneLoadFailsForMissingAndUnparsableFiles) {
  bmf_scene_s s;
  EXPECT_FALSE(BmfSceneLoad(s, u"nothere.bmf", nullptr));
  EXPECT_TRUE(log_.Contains("BmfSceneLoad NOT FOUND: nothere.bmf"));
  dir_.Write("bad.bmf", "not a scene at all");
  EXPECT_FALSE(BmfSceneLoad(s, u"bad.bmf", nullptr));
  BmfWriter w;
  w.End();
  dir_.Write("good.bmf", w.Str());
  EXPECT_TRUE(BmfSceneLoad(s, u"good.bmf", nullptr));
  EXPECT_STREQ(s.file_name.c_str(), "good.bmf");
}

// ---- nodes and scenes ------------------------------------------------------------------------------

TEST_F(Scenes, TracksInterpolateWrapAndReadTheFirstKeyWithoutAStep) {
  anim_track_s<float> t;
  for (int k = 0; k < 3; ++k) t.Append(float(k), float(10 * k), 4);
  float v = -1;
  const std::pair<float, float> samples[] = {{1.5f, 15.f}, {2.f, 20.f}, {2.5f, 5.f}, {0.f, 0.f}};
  for (auto [time, want] : samples) {
    t.Sample(time, &v);
    EXPECT_FLOAT_EQ(v, want) << time;
  }
  anim_track_s<float> flat;  // a key interval of 0
  // All keys are at time 0. Sample returns 0 and gives the first key's value, 1, for any time.
  for (int k = 0; k < 3; ++k) flat.Append(0.f, float(k + 1), 4);
  EXPECT_EQ(flat.Sample(7.f, &v), 0);
  EXPECT_FLOAT_EQ(v, 1.f);
  anim_track_s<float> none;
  v = 3;
  // An empty track returns -1 and leaves the output untouched.
  EXPECT_EQ(none.Sample(1.f, &v), -1);
  EXPECT_FLOAT_EQ(v, 3.f);
}

// A quad on two faces with two subsets, a camera and a light.
std::string SmallScene(bool cycle) {
  BmfWriter w(1.f);
  bmf_material_block_s m{};
  m.id = 50;
  m.material.diffuse = {1, 0, 0, 1};
  w.Material(m, {{"_NamE_", "red"}});
  const std::vector<float> verts = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ, 12, verts, {0, 1, 2, 0, 2, 3}, {0, 0});
  o.pos_keys = w.nextId++;
  w.Raw(o.pos_keys, "pos", BmfWriter::Floats({0, 0, 0, 10, 0, 0}));
  o.note_link = 5;
  w.Object(o, "Box_main", {50});
  bmf_object_block_s child{};
  child.id = 2;
  child.parent = cycle ? 3 : 1;
  child.scale = {1, 1, 1};
  child.position = {0, 1, 0};
  child.main = o.main;
  w.Object(child, "box_child", {50});
  bmf_object_block_s third{};
  third.id = 3;
  third.parent = cycle ? 2 : 0;
  third.scale = {1, 1, 1};
  w.Object(third, "Lamp", {});
  w.Notes(5, {{0.5f, "one"}});
  w.Notes(5, {{0.7f, "two"}});
  bmf_light_block_s l{};
  l.id = 10;
  l.light.type = 1;
  l.light.position = {0, 5, 0};
  l.target = 1;
  w.Light(l, "lamp_1");
  bmf_cam_block_s c{};
  c.id = 20;
  c.fov = 90;
  c.znear = 1;
  c.zfar = 100;
  c.position = {0, 0, -10};
  w.Camera(c, "cam");
  w.End();
  return w.Str();
}

// The scene has three meshes, and the child's parent is the first. Both notes records are appended
// to that node. The light's target is the node with id 1.
TEST_F(Scenes, SceneBuildsRecordsLinksNotesAndGroupNames) {
  bmf_scene_s bmf = Parse(SmallScene(false));
  CScene scene;
  ASSERT_TRUE(scene.Create(bmf, 0));
  ASSERT_EQ(scene.MeshCount(), 3);
  EXPECT_EQ(scene.meshes[1]->parent, scene.meshes[0]);
  ASSERT_EQ(scene.meshes[0]->notes.Count(), 2);  // both notes records, appended
  EXPECT_STREQ(scene.meshes[0]->notes[1].text.c_str(), "two");
  // FindMeshIdx matches case, so "box_main" is not found, while FindNode finds the node anyway.
  EXPECT_EQ(scene.FindMeshIdx("box_main"), -1);
  EXPECT_EQ(scene.FindNode("box_main"), scene.meshes[0]);
  EXPECT_EQ(scene.lights[0]->target, scene.meshes[0]);
  std::vector<std::string> groups;
  for (TCString* g = scene.GetFirstGroupName(); g; g = scene.GetNextGroupName()) groups.push_back(g->c_str());
  // The group names the scene gives for these records, in this order.
  EXPECT_EQ(groups, (std::vector<std::string>{"Box", "cam", "Lamp"}));
  // A mesh keyed only in position keeps its base scale.
  scene.AddTime(0.5f);
  EXPECT_FLOAT_EQ(scene.meshes[0]->anim.matrix._11, 1.f);
  // Half a second along keys from x 0 to x 10 gives x 5.
  EXPECT_FLOAT_EQ(scene.meshes[0]->anim.matrix._41, 5.f);
  // The child follows its parent once per frame, without compounding.
  scene.AddTime(0.f);
  // The child's (0, 1, 0) over the parent's (5, 0, 0) gives (5, 1). Had the parent been applied
  // twice, x would be 10.
  EXPECT_FLOAT_EQ(scene.meshes[1]->anim.matrix._41, 5.f);
  EXPECT_FLOAT_EQ(scene.meshes[1]->anim.matrix._42, 1.f);
}

// Nodes 2 and 3 name each other. Create logs the cycle and clears one link, so AddTime ends.
TEST_F(Scenes, ParentCyclesFromTheFileAreBroken) {
  bmf_scene_s bmf = Parse(SmallScene(true));
  CScene scene;
  scene.Create(bmf, 0);
  EXPECT_TRUE(log_.Contains("parent cycle")) << log_.Text();
  scene.AddTime(0.25f);  // returns: no endless recursion
  EXPECT_TRUE(scene.meshes[1]->parent == nullptr || scene.meshes[2]->parent == nullptr);
}

// A chain of nodes, each a step above its parent and the root moving along x, is placed under every
// parent whatever the file's order (parents before or after their children), by the scene's frame
// and by a group that lists only the deepest node. Links the file breaks stay safe: an id no record
// has is no parent, and of a cycle the first member in array order loses its link.
TEST_F(Scenes, ChainsArePlacedInEitherFileOrderAndBrokenLinksStaySafe) {
  constexpr int kNodes = 300;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "children first" : "parents first");
    BmfWriter w(1.f);
    for (int i = 0; i < kNodes; ++i) {
      // With reversed set, the records are written leaf first, so each child comes before its
      // parent.
      const int k = reversed ? kNodes - 1 - i : i;
      bmf_object_block_s o{};
      o.id = uint32_t(k + 1);
      o.parent = uint32_t(k);  // the root's 0: none
      o.scale = {1, 1, 1};
      o.position = {0, 1, 0};
      if (k == 0) {
        o.pos_keys = w.nextId++;
        w.Raw(o.pos_keys, "pos", BmfWriter::Floats({0, 1, 0, 10, 1, 0}));
      }
      w.Object(o, k == kNodes - 1 ? "leaf" : "link_" + std::to_string(k), {});
    }
    bmf_object_block_s lost{};
    lost.id = 5000;
    lost.parent = 123456;  // no record has it
    lost.scale = {1, 1, 1};
    lost.position = {7, 0, 0};
    w.Object(lost, "lost", {});
    bmf_object_block_s a = lost, b = lost;
    a.id = 6000;
    a.parent = 6001;
    b.id = 6001;
    b.parent = 6000;
    w.Object(a, "cycle_a", {});
    w.Object(b, "cycle_b", {});
    w.End();
    bmf_scene_s bmf = Parse(w.Str());
    log_.Mark();
    CScene scene;
    ASSERT_TRUE(scene.Create(bmf, 0));
    // Exactly one line: the cycle is reported, while the unknown parent id of "lost" is not.
    EXPECT_EQ(log_.Text(), "eRR:parent cycle at node cycle_a broken\n");
    scene.AddTime(0.5f);
    for (int k = 0; k < kNodes; ++k) {
      const CSceneNode* n = scene.FindNodeById(uint32_t(k + 1));
      ASSERT_NE(n, nullptr);
      // At 0.5 the root's keys (0, 1, 0) to (10, 1, 0) give x 5. Every node inherits that x, and y
      // grows by 1 per level, so node k + 1 is at y k + 1.
      EXPECT_NEAR(n->anim.matrix._41, 5.f, 1e-4f) << k;
      EXPECT_NEAR(n->anim.matrix._42, float(k + 1), 1e-3f) << k;
    }
    EXPECT_EQ(scene.FindNodeById(5000)->parent, nullptr);
    EXPECT_NEAR(scene.FindNodeById(5000)->anim.matrix._41, 7.f, 1e-5f);
    EXPECT_EQ(scene.FindNodeById(6000)->parent, nullptr);
    EXPECT_EQ(scene.FindNodeById(6001)->parent, scene.FindNodeById(6000));
    // cycle_a lost its link and stays at its own x 7. cycle_b's 7 is added on top, giving 14.
    EXPECT_NEAR(scene.FindNodeById(6001)->anim.matrix._41, 14.f, 1e-5f);
    // A group of the leaf alone moves the chain above it by the group's clock.
    CSceneGroup group;
    group.Create("leaf", &scene, "leaf");
    ASSERT_EQ(group.meshes.Count(), 1);
    // At the group's time 0.25 the root is at x 2.5, and the leaf inherits it 300 levels down.
    group.AddTime(0.25f);
    const CSceneNode* leaf = scene.meshes[group.meshes[0]];
    EXPECT_NEAR(leaf->anim.matrix._41, 2.5f, 1e-4f);
    EXPECT_NEAR(leaf->anim.matrix._42, float(kNodes), 1e-3f);
    EXPECT_NEAR(scene.FindNodeById(1)->anim.matrix._41, 2.5f, 1e-5f);
  }
}

// Three meshes refused by BuildMesh: an index of 5 into three vertices, a stride of 0, and a
// stride of 24 for a 12-byte position format.
TEST_F(Scenes, DamagedMeshDataIsRefused) {
  BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  const std::vector<float> verts = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  o.main = w.Mesh(D3DFVF_XYZ, 12, verts, {0, 1, 5}, {});  // index beyond the vertices
  w.Object(o, "bad_index", {1});
  o.id = 2;
  o.main = w.Mesh(D3DFVF_XYZ, 0, verts, {0, 1, 2}, {});  // stride 0
  w.Object(o, "bad_stride", {1});
  o.id = 3;
  o.main = w.Mesh(D3DFVF_XYZ, 24, verts, {0, 1, 2}, {});  // stride above the format's 12
  w.Object(o, "big_stride", {1});
  w.End();
  bmf_scene_s bmf = Parse(w.Str());
  for (int i = 0; i < 3; ++i) {
    ID3DXMesh* mesh = CSceneMesh::BuildMesh(bmf, bmf.objects[i].b.main, 0, D3DXMESH_MANAGED, nullptr);
    EXPECT_EQ(mesh, nullptr) << i;
  }
}

// Every user of scene geometry (collision lists, the mesh font, bounding boxes) reads a position
// from each vertex, so a vertex format without one is refused and the scene does not load.
TEST_F(Scenes, MeshesWithoutAPositionAreRefusedAndTheSceneFails) {
  struct Case {
    const char* what;
    uint32_t fvf;
    int slot;  // 0 main, 1 low, 2 collision
  } cases[] = {
      {"diffuse only", D3DFVF_DIFFUSE, 0},
      {"point size only", D3DFVF_PSIZE, 1},
      {"one 1-float texture set", D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmfWriter w;
    bmf_object_block_s good{};
    good.id = 1;
    good.scale = {1, 1, 1};
    good.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
    w.Object(good, "good", {1});
    bmf_object_block_s bad = good;
    bad.id = 2;
    // The bad mesh goes into the main, low or collision slot. It is refused in each of them, even
    // though Create is asked only for collision and main meshes.
    bmf_mesh_desc_s* slot = c.slot == 0 ? &bad.main : c.slot == 1 ? &bad.low : &bad.collision;
    *slot = w.Mesh(c.fvf, 4, {0, 0, 0}, {0, 1, 2}, {});
    w.Object(bad, "bad", {1});
    w.End();
    bmf_scene_s bmf = Parse(w.Str());
    log_.Mark();
    EXPECT_EQ(CSceneMesh::BuildMesh(bmf, *slot, 0, D3DXMESH_MANAGED, nullptr), nullptr);
    CScene scene;
    // The one bad mesh fails the whole scene, leaving no meshes, the good one included.
    EXPECT_FALSE(scene.Create(bmf, MESH_CREATE_COLLISION | MESH_CREATE_MAIN));
    EXPECT_EQ(scene.MeshCount(), 0);
    char line[80];
    std::snprintf(line, sizeof line, "mesh of bad refused: vertex format 0x%x has no position", unsigned(c.fvf));
    EXPECT_TRUE(log_.Contains(line)) << log_.Text();
  }
}

// Children of lights and cameras: a light's node matrix is its rotation at the point it shines
// from (its position track through its parents, or its block's position, which its parents do not
// move); a camera's is where it looks from, its parent not applied.
TEST_F(Scenes, ChildrenOfLightsAndCamerasFollowThem) {
  BmfWriter w(1.f);
  bmf_object_block_s holder{};  // a mesh that lights and cameras hang under
  holder.id = 1;
  holder.scale = {1, 1, 1};
  holder.position = {0, 5, 0};
  w.Object(holder, "holder", {});
  auto child = [&](uint32_t id, uint32_t parent, const char* name) {
    bmf_object_block_s o{};
    o.id = id;
    o.parent = parent;
    o.scale = {1, 1, 1};
    o.position = {0, 0, 2};
    w.Object(o, name, {});
  };
  child(10, 100, "under_keyed_light");
  child(11, 101, "under_turned_light");
  child(12, 102, "under_light_with_parent");
  child(13, 103, "under_still_light");
  child(14, 200, "under_camera");
  bmf_light_block_s keyed{};
  keyed.id = 100;
  keyed.pos_keys = 900;
  // Two position keys one second apart: at 0.5 the light is at (5, 0, 0), so its child at z 2 is
  // at (5, 0, 2).
  w.Raw(900, "", BmfWriter::Floats({0, 0, 0, 10, 0, 0}));
  w.Light(keyed, "keyed");
  bmf_light_block_s turned{};
  turned.id = 101;
  turned.light.position = {3, 0, 0};
  turned.rot_keys = 901;
  const float h = std::sqrt(0.5f);
  w.Raw(901, "", BmfWriter::Floats({0, h, 0, h, 0, h, 0, h}));  // a quarter turn about y
  w.Light(turned, "turned");
  bmf_light_block_s parented{};
  parented.id = 102;
  parented.parent = 1;
  parented.pos_keys = 902;
  // A single key (1, 0, 0). The holder at (0, 5, 0) lifts it to (1, 5, 0).
  w.Raw(902, "", BmfWriter::Floats({1, 0, 0}));
  w.Light(parented, "parented");
  bmf_light_block_s still{};
  still.id = 103;
  still.parent = 1;
  still.light.position = {7, 0, 0};
  w.Light(still, "still");
  bmf_cam_block_s cam{};
  cam.id = 200;
  cam.parent = 1;
  cam.position = {0, 0, -10};
  cam.pos_keys = 903;
  // At 0.5 the camera is halfway from (0, 0, -10) to (0, 4, -10), which is (0, 2, -10).
  w.Raw(903, "", BmfWriter::Floats({0, 0, -10, 0, 4, -10}));
  cam.fov = 90;
  cam.znear = 1;
  cam.zfar = 100;
  w.Camera(cam, "cam");
  w.End();
  bmf_scene_s bmf = Parse(w.Str());
  CScene scene;
  ASSERT_TRUE(scene.Create(bmf, 0));
  scene.AddTime(0.5f);
  struct Want {
    const char* mesh;
    float x, y, z;
  } wants[] = {
      {"under_keyed_light", 5, 0, 2},        // (5, 0, 0) halfway along the light's keys
      {"under_turned_light", 5, 0, 0},       // (0, 0, 2) turned to (2, 0, 0), at (3, 0, 0)
      {"under_light_with_parent", 1, 5, 2},  // the keyed (1, 0, 0) under the holder at (0, 5, 0)
      {"under_still_light", 7, 0, 2},        // no position track: the holder does not move the light
      {"under_camera", 0, 2, -8},            // the camera at (0, 2, -10), the holder not applied
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.mesh);
    const int i = scene.FindMeshIdx(want.mesh);
    ASSERT_GE(i, 0);
    const D3DXMATRIX& m = scene.meshes[i]->anim.matrix;
    EXPECT_NEAR(m._41, want.x, 1e-5f);
    EXPECT_NEAR(m._42, want.y, 1e-5f);
    EXPECT_NEAR(m._43, want.z, 1e-5f);
  }
  // The lights and the camera carry the same placement in their own node matrices.
  EXPECT_NEAR(static_cast<CSceneNode*>(scene.FindNode("keyed"))->anim.matrix._41, 5.f, 1e-5f);
  EXPECT_NEAR(scene.cameras[0]->anim.matrix._42, 2.f, 1e-5f);
  EXPECT_NEAR(scene.cameras[0]->anim.position.y, 2.f, 1e-5f);
  // A second frame places them again from the tracks, not on top of the last frame.
  scene.AddTime(0.f);
  // After AddTime(0.f), the child stays at y 5, the holder's 5 once. A placement built on the last
  // frame would lift it again.
  EXPECT_NEAR(scene.meshes[scene.FindMeshIdx("under_light_with_parent")]->anim.matrix._42, 5.f, 1e-5f);
}

// A scene added to a layer sets one projection and one view, enables one light, and draws the
// shared quad geometry twice. The layer also sets the scene's time to the frame time.
TEST_F(Scenes, SceneRendersThroughALayerWithItsCameraLightAndMeshes) {
  bmf_scene_s bmf = Parse(SmallScene(false));
  auto* scene = new CScene;
  scene->Create(bmf, MESH_CREATE_COLLISION);
  // The quad's two faces give two collision triangles, because the scene was made with collision
  // meshes.
  EXPECT_EQ(scene->meshes[0]->main_tris.count, 2u);
  g_renderer.viewport = {0, 0, 800, 600, 0, 1};
  G_target_ctx_s ctx{};
  // Gives the layer's render a target context and an 800 by 600 viewport.
  g_renderer.ctx = &ctx;
  G_CRenderLayer layer;
  CScene* slot = scene;
  RQ_AddScene(&layer, &slot);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  plat::d3d::ClearDrawCalls(dev_);
  Mark();
  layer.Render(0, 0, 1);
  dev_->EndScene();
  const std::vector<std::string> j = Journal();
  auto count = [&](const std::string& prefix) {
    int n = 0;
    // Counts an entry equal to the prefix, or the prefix followed by a space. "d3d:SetTransform 3"
    // therefore does not count an entry such as "d3d:SetTransform 30".
    for (const std::string& e : j) n += e == prefix || e.rfind(prefix + " ", 0) == 0;
    return n;
  };
  EXPECT_EQ(count("d3d:SetTransform 3"), 1) << testing::PrintToString(j);
  EXPECT_EQ(count("d3d:SetTransform 2"), 1);
  EXPECT_EQ(count("d3d:SetLight 0"), 1);
  EXPECT_EQ(count("d3dx:Mesh.DrawSubset 0 faces=2"), 2);  // the mesh and its child share the geometry source
  EXPECT_EQ(plat::d3d::DrawCalls(dev_).size(), 2u);
  // The camera: fov 90 in 800 x 600 gives a vertical angle of 2 atan(0.75) and aspect 4/3.
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, 2.f * std::atan(0.75f), 800.f / 600.f, 1.f, 100.f);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(g_renderer.projection.m[k / 4][k % 4], proj.m[k / 4][k % 4], 1e-5f);
  EXPECT_FLOAT_EQ(scene->time, g_frame_time);
  delete scene;
}

// No "rock_normal.png" exists, so the diffuse texture is turned into an A8R8G8B8 managed normal
// map. With bumpiness 0 the file loads unconverted as X8R8G8B8 in system memory.
TEST_F(Scenes, BumpMapsBecomeNormalMapsOfTheirFileOrOfTheDiffuseTexture) {
  dir_.Write("rock.png", testsupport::WritePng(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF)));
  tex_params_s bump{};
  bump.type = TEX_TYPE_BUMP;
  bump.bumpiness = 1.f;
  IDirect3DTexture9* diffuse = nullptr;
  ASSERT_EQ(G_LoadTextureSimple(u"rock.png", &diffuse), 0);
  IDirect3DTexture9* n = nullptr;
  // No file of that name: the diffuse texture is converted.
  ASSERT_EQ(G_LoadTexture(u"rock_normal.png", &n, &bump, diffuse), 0);
  ASSERT_NE(n, nullptr);
  D3DSURFACE_DESC d{};
  n->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
  n->Release();
  // Bumpiness 0: the file loads as it is, X8R8G8B8 in system memory.
  bump.bumpiness = 0.f;
  ASSERT_EQ(G_LoadTexture(u"rock.png", &n, &bump, nullptr), 0);
  n->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(d.Pool, D3DPOOL_SYSTEMMEM);
  n->Release();
  diffuse->Release();
}

TEST_F(Scenes, ReleaseWithoutDeletionAndLoadAgainRecreatesTextures) {
  dir_.Write("t.png", testsupport::WritePng(4, 4, Pattern(4, 4)));
  SYS_CResourceTexture& table = G_TextureTable();
  CResTexture tmpl;
  tmpl.obj = new G_CTexture();
  tmpl.obj->AddGroup(8);
  tmpl.obj->AddFrameXYXY(0, 0, 2, 2);
  // Texture group 3 is current while the entry is added.
  g_res_window = {3, -1};
  ASSERT_NE(table.Add("t", u"t.png", &tmpl, nullptr), 0u);
  EXPECT_EQ(table.LoadDeviceObjects(), 0);
  G_CTexture* obj = table.GetObj("t", true);
  ASSERT_NE(obj->texture, nullptr);
  // Releasing without deletion drops the device texture but keeps the object and its frame group,
  // so the next load refills the same object.
  table.ReleaseDeviceObjects(false);
  EXPECT_EQ(obj->texture, nullptr);
  EXPECT_EQ(table.LoadDeviceObjects(), 0);
  EXPECT_NE(obj->texture, nullptr);
  EXPECT_EQ(obj->groups.Count(), 1);
  g_res_window = {4, -1};  // another group: nothing of group 3 is deleted
  table.ReleaseDeviceObjects(true);
  EXPECT_EQ(table.Count(), 1);
  g_res_window = {3, -1};
  table.ReleaseDeviceObjects(true);
  EXPECT_EQ(table.Count(), 0);
  // Put back so that the global group does not carry into later tests.
  g_res_window = {0, -1};
}

// The light names sort in byte order: B, a, b. The target's keys go from (0, 0, 10) to (10, 0,
// 10). At time 1 a light at the origin aims at (10, 0, 10), a direction of (√0.5, 0, √0.5).
TEST_F(Scenes, LightsSortByNameAndFollowTheirTarget) {
  BmfWriter w(1.f);
  bmf_object_block_s o{};
  o.id = 5;
  o.pos_keys = 900;
  w.Raw(900, "", BmfWriter::Floats({0, 0, 10, 10, 0, 10}));
  w.Object(o, "target", {});
  for (const char* name : {"b", "a", "B"}) {
    bmf_light_block_s l{};
    l.id = 10 + uint32_t(name[0]);
    l.target = 5;
    w.Light(l, name);
  }
  bmf_cam_block_s c{};
  c.id = 99;
  c.ortho = 1;
  c.fov = 20;
  c.znear = 1;
  c.zfar = 10;
  w.Camera(c, "ortho");
  w.End();
  bmf_scene_s bmf = Parse(w.Str());
  CScene scene;
  scene.Create(bmf, 0);
  ASSERT_EQ(scene.lights.Count(), 3);
  EXPECT_STREQ(scene.lights[0]->name.c_str(), "B");
  EXPECT_STREQ(scene.lights[1]->name.c_str(), "a");
  EXPECT_STREQ(scene.lights[2]->name.c_str(), "b");
  scene.AddTime(1.f);  // the target is at (10, 0, 10); the lights stay at the origin
  const D3DVECTOR d = scene.lights[0]->light.Direction;
  EXPECT_NEAR(d.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(d.z, std::sqrt(0.5f), 1e-5f);
  scene.cameras[0]->Apply();
  D3DXMATRIX proj;
  // For an orthographic camera, fov 20 gives a view 20 wide and 20 high between z 1 and 10.
  D3DXMatrixOrthoLH(&proj, 20, 20, 1, 10);
  EXPECT_FLOAT_EQ(g_renderer.projection._11, proj._11);
  EXPECT_FLOAT_EQ(g_renderer.projection._22, proj._22);
}

// "early" names an object that comes later and gets no geometry. "copy" shares the main mesh and
// collision triangles of "source". When the scene goes out of scope, no mesh is left alive, so the
// shared mesh is released exactly once.
TEST_F(Scenes, InstancesShareEarlierGeometryOnly) {
  BmfWriter w;
  bmf_object_block_s a{};
  a.id = 1;
  a.scale = {1, 1, 1};
  a.instance_of = 2;  // names a later object: no geometry
  w.Object(a, "early", {0});
  bmf_object_block_s b{};
  b.id = 2;
  b.scale = {1, 1, 1};
  b.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
  w.Object(b, "source", {0});
  bmf_object_block_s c{};
  c.id = 3;
  c.scale = {1, 1, 1};
  c.instance_of = 2;
  w.Object(c, "copy", {0});
  w.End();
  bmf_scene_s bmf = Parse(w.Str());
  {
    CScene scene;
    scene.Create(bmf, MESH_CREATE_COLLISION);
    EXPECT_EQ(scene.meshes[0]->main, nullptr);
    ASSERT_NE(scene.meshes[1]->main, nullptr);
    EXPECT_EQ(scene.meshes[2]->main, scene.meshes[1]->main);
    EXPECT_EQ(scene.meshes[2]->collision.tris, scene.meshes[1]->collision.tris);
  }
  EXPECT_EQ(plat::d3dx::LiveMeshes(), 0u);  // each mesh released once
}

// An instance shares the first mesh before it with the id it names, whatever comes after; an
// instance of an instance shares what that one shares.
TEST_F(Scenes, InstancesShareTheFirstEarlierMeshOfTheirId) {
  BmfWriter w;
  const auto mesh = [&w](uint32_t id, float x, const std::string& name) {
    bmf_object_block_s o{};
    o.id = id;
    o.scale = {1, 1, 1};
    o.main = w.Mesh(D3DFVF_XYZ, 12, {x, 0, 0, x + 1, 0, 0, x, 1, 0}, {0, 1, 2}, {});
    w.Object(o, name, {0});
  };
  const auto instance = [&w](uint32_t id, uint32_t of, const std::string& name) {
    bmf_object_block_s o{};
    o.id = id;
    o.scale = {1, 1, 1};
    o.instance_of = of;
    w.Object(o, name, {0});
  };
  mesh(2, 0, "first");      // 0
  mesh(2, 5, "second");     // 1: the same id
  instance(3, 2, "copy");   // 2
  instance(4, 3, "copy2");  // 3: of the instance
  // "later" repeats id 4 of "copy2". copy3 (index 5) therefore shares "copy2", the first earlier
  // record with id 4, and through it the mesh of "first".
  mesh(4, 9, "later");      // 4: the same id as the instance before it
  instance(5, 4, "copy3");  // 5
  // The only object with id 7 comes later, so "none" shares nothing.
  instance(6, 7, "none");   // 6: names no object before it
  mesh(7, 3, "after");      // 7
  w.End();
  bmf_scene_s bmf = Parse(w.Str());
  CScene scene;
  scene.Create(bmf, MESH_CREATE_MAIN);
  ASSERT_EQ(scene.meshes.Count(), 8);
  ASSERT_NE(scene.meshes[0]->main, nullptr);
  ASSERT_NE(scene.meshes[1]->main, scene.meshes[0]->main);
  EXPECT_EQ(scene.meshes[2]->main, scene.meshes[0]->main);
  EXPECT_EQ(scene.meshes[2]->shared, scene.meshes[0]);
  EXPECT_EQ(scene.meshes[3]->main, scene.meshes[0]->main);
  EXPECT_EQ(scene.meshes[3]->shared, scene.meshes[2]);
  EXPECT_EQ(scene.meshes[5]->shared, scene.meshes[3]);
  EXPECT_EQ(scene.meshes[5]->main, scene.meshes[0]->main);
  EXPECT_EQ(scene.meshes[6]->shared, nullptr);
  EXPECT_EQ(scene.meshes[6]->main, nullptr);
}

// A raw id finds its first record (none when that record holds no data), also among records read
// after an earlier look-up.
TEST_F(Scenes, ARawIdFindsItsFirstRecordAlsoAfterMoreAreRead) {
  // Raws with ids 9, 5 and 5 again, a raw with id 7 that has no data element, then an end. A
  // second block adds another raw 7, "late". The first read takes all five records.
  BmfWriter w;
  w.Raw(9, "", "nine");
  w.Raw(5, "", "first");
  w.Raw(5, "", "second");
  w.Tag(BMF_RAW, BMF_RAW_SIZE);  // id 7 without a data element
  for (uint32_t v : {0u, 7u, 0u, 4u}) w.U32(v);
  w.End();
  w.Raw(7, "", "late");
  w.End();
  bmf_scene_s s = Parse(w.Str());
  ASSERT_EQ(s.raws.Count(), 5);
  const auto text = [&s](uint32_t id) {
    // Starts at 99, so the checks below show a failed look-up writes 0.
    uint32_t size = 99;
    const BYTE* p = BmfFindRaw(s, id, &size);
    return p ? std::string(reinterpret_cast<const char*>(p), size) : "none/" + std::to_string(size);
  };
  EXPECT_EQ(text(5), "first");
  EXPECT_EQ(text(9), "nine");
  // The first record with id 7 has no data, so the look-up gives nothing even though "late"
  // follows with id 7.
  EXPECT_EQ(text(7), "none/0");
  EXPECT_EQ(text(6), "none/0");
  EXPECT_EQ(text(0), "none/0");
  BmfWriter more;
  more.Raw(6, "", "six");
  more.Raw(5, "", "third");
  more.End();
  const std::string bytes = more.Str();
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead r;
  // A second read into the same scene appends. Id 6 is now found, while id 5 still gives its first
  // record.
  ASSERT_TRUE(r.Read(s, &io));
  ASSERT_EQ(s.raws.Count(), 7);
  EXPECT_EQ(text(6), "six");
  EXPECT_EQ(text(5), "first");
  // The copy keeps its own records, so emptying the original leaves the copy's raw 6 ("six", 3
  // bytes) readable.
  const bmf_scene_s copy = s;
  while (s.raws.Count() > 0) s.raws.RemoveAt(0);
  EXPECT_EQ(text(6), "none/0");
  uint32_t size = 0;
  ASSERT_NE(BmfFindRaw(copy, 6, &size), nullptr);
  EXPECT_EQ(size, 3u);
}

// An archive holds a scene, an empty entry and a TGA. The empty entry loads with no records.
// "skin.png" finds the TGA by the extension search and is decoded from memory with a single call.
TEST_F(Scenes, ArchivesHandScenesAndTexturesOverFromMemory) {
  BmfWriter w;
  bmf_light_block_s l{};
  l.id = 4;
  w.Light(l, "lamp");
  w.End();
  const std::string mf = dir_.File("pack.mf");
  ASSERT_TRUE(testsupport::MfWrite(mf, {testsupport::MfFile(u"lamp.bmf", w.Str()), testsupport::MfFile(u"empty.bmf", ""),
                                        testsupport::MfFile(u"skin.tga", testsupport::WriteTga32(2, 2, Pattern(2, 2)))}));
  ASSERT_TRUE(FileSearch().AddMultiFile(plat::W(mf).c_str()));
  bmf_scene_s s;
  EXPECT_TRUE(BmfSceneLoad(s, u"lamp.bmf", nullptr));
  EXPECT_EQ(s.lights.Count(), 1);
  bmf_scene_s e;
  EXPECT_TRUE(BmfSceneLoad(e, u"empty.bmf", nullptr));  // an empty entry holds no records
  EXPECT_EQ(e.lights.Count(), 0);
  IDirect3DTexture9* t = nullptr;
  Mark();
  ASSERT_EQ(G_LoadTextureSimple(u"skin.png", &t), 0);
  EXPECT_EQ(Journal("d3dx:CreateTextureFromFileInMemory").size(), 1u);
  t->Release();
  FileSearch().RemovePath(plat::W(mf).c_str());
}

// With the temporary folder as the current directory, detail change 1 halves both entries. The 4
// by 2 file loads 2 wide. The entry with no file is made empty at its template's 64 by 32, giving
// 32 by 16.
TEST_F(Scenes, DeclaredTexturesLoadUnderTheCurrentDirectoryOrAreMadeEmpty) {
  const std::u16string before = SYS_GetCurrentDir();
  ASSERT_TRUE(SYS_DirSetCurrent(plat::W(dir_.Path()).c_str()));
  dir_.Write("brick.png", testsupport::WritePng(4, 2, Pattern(4, 2)));
  SYS_CResourceTexture& table = G_TextureTable();
  CResTexture tmpl;
  tmpl.params.width = 64;
  tmpl.params.height = 32;
  ASSERT_NE(table.Add("brick", u"brick.png", nullptr, nullptr), 0u);
  ASSERT_NE(table.Add("blank", u"", &tmpl, nullptr), 0u);
  g_gfx_detail.texture_size_change = 1;
  EXPECT_EQ(table.LoadDeviceObjects(), 0) << log_.Text();
  D3DSURFACE_DESC d{};
  table.GetObj("brick", true)->texture->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 2u);
  table.GetObj("blank", true)->texture->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 16u);
  // Restores the directory the test found, when there was one.
  if (!before.empty()) SYS_DirSetCurrent(before.c_str());
}

}  // namespace
