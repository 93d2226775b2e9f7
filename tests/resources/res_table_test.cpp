// The resource table: declarations by name and load group, the window's load and release rules,
// loading and release of every kind, device loss and reset, deletion, and the _Sys functions.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "framework/dxut_engine.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_scene.h"
#include "gfx/gs_sceneGroup.h"
#include "support/pipeline_fixture.h"
#include "sound/snd_main.h"
#include "support/bmf_writer.h"
#include "support/letter_scene.h"
#include "support/mf_writer.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_renderQueue.h"
#include "app/script/LuaF_sys.h"
#include "app/resources/res_mngr.h"
#include "platform/text.h"

namespace {

namespace d3d = plat::d3d;

// A mono 8-bit WAV of `frames` samples at 22050 Hz.
std::string Wav(int frames) {
  std::string s;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
  };
  s += "RIFF";
  u32(36 + uint32_t(frames));
  s += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(22050);
  u16(1);
  u16(8);
  s += "data";
  u32(uint32_t(frames));
  for (int i = 0; i < frames; ++i) s += char(128 + (i % 16) * 4);
  return s;
}

// A scene file of one triangle mesh named `mesh`.
std::string TriangleScene(const char* mesh) {
  testsupport::BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
  w.Object(o, mesh, {0});
  w.End();
  return w.Str();
}

const char* kEffect =
    "float4 PS() : COLOR { return float4(1, 1, 1, 1); }\n"
    "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";

class ResTable : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str()));
    dir_.Write("ping.wav", Wav(400));
    dir_.Write("ship.bmf", TriangleScene("hull"));
    dir_.Write("glow.fx", kEffect);
    dir_.Write("broken.fx", "technique { this is not an effect");
    g_hdw_set.fx = 1;
    g_hdw_set.fx_vol = 100;
    g_hdw_set.music = 1;
    g_hdw_set.music_vol = 100;
    g_gfx_detail.quality = 3;
    g_gfx_detail.mesh_detail = 1;
    g_res_window = {0, -1};
    luaF_Sys_Open(Script());
  }
  void TearDown() override {
    G_ResourceTable().DeleteAll();
    G_TextureTable().DeleteAll();
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    PipelineTest::TearDown();
  }
  static CRes* Rec(const char* name) { return G_ResourceTable().Find(name); }
  testsupport::TempDir dir_;
};

TEST_F(ResTable, IdsComeFromOneSerialAndNamesAreDeclaredOnce) {
  SYS_CResource& t = G_ResourceTable();
  EXPECT_EQ(t.AddSound("cvol", "ping", u"ping", 2, 1, 10), 1u);
  EXPECT_EQ(G_TextureTable().Add("wall", nullptr, nullptr, nullptr), 2u);  // one serial for both tables
  EXPECT_EQ(t.AddScene("PING", u"ship.bmf", 0), 0u);                       // a name once, in any case
  EXPECT_EQ(Rec("ping")->kind, RES_sound);
  EXPECT_EQ(t.AddMesh("", u"x", 1), 0u);
  EXPECT_EQ(t.AddMesh(nullptr, u"x", 1), 0u);
  g_res_window = {2, 4};
  EXPECT_EQ(t.AddMesh("rock", u"rock", 1.5f), 3u);
  EXPECT_EQ(Rec("rock")->group, 2);
  g_res_window = {2, -1};
  Num("_Sys.Res_Delete()");
  EXPECT_EQ(Rec("rock"), nullptr);
  EXPECT_EQ(t.AddMesh("rock", u"rock", 1.5f), 4u);  // ids never come back
  EXPECT_EQ(Rec("ping")->id, 1u);
}

// Sounds, meshes and effects are found under the folder current when they were declared; the folder
// as entered may or may not end in a separator, and the record's path has exactly one between. (The
// test's process puts its current folder back after each test.)
TEST_F(ResTable, ARecordsPathJoinsTheCurrentFolderAndItsFileWithOneSeparator) {
  const std::u16string folder = plat::W(dir_.Path());
  struct Case {
    const char* name;
    const char16_t* tail;
  } cases[] = {{"bare", u""}, {"ended", u"\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SYS_DirSetCurrent((folder + c.tail).c_str()));
    std::u16string current = SYS_GetCurrentDir();
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.back() == u'\\', c.tail[0] != 0);
    if (current.back() == u'\\') current.pop_back();
    ASSERT_NE(G_ResourceTable().AddMesh(c.name, u"rock.bmf", 1), 0u);
    EXPECT_EQ(std::u16string(Rec(c.name)->path), current + u"\\rock.bmf");
  }
}

TEST_F(ResTable, SoundFlagWordsSetTheBufferBitsAndTheVirtualisation) {
  const struct {
    const char* words;
    DWORD flags;
    int use3d;
    int virt;
    int stream, music;
  } cases[] = {
      {"cpan cfreq cvol virt_null", 0xE0, 0, 0, 0, 0},
      {"buff_alloc_soft use3d cfreq cvol", 0xB8, 1, 0, 0, 0},
      {"virt_no virt_full", 0, 0, 3, 0, 0},
      {"virt_easy buff_alloc_hdw", 0x4, 0, 2, 0, 0},
      {"streammusic", 0, 0, 0, 1, 1},  // words are found anywhere
      {"USE3D", 0, 0, 0, 0, 0},        // and with their case
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "s" + std::to_string(n++);
    ASSERT_NE(G_ResourceTable().AddSound(c.words, name.c_str(), u"ping", 1, 2, 3), 0u);
    CRes* r = Rec(name.c_str());
    EXPECT_EQ(r->buffer_flags, c.flags) << c.words;
    EXPECT_EQ(r->use3d, c.use3d) << c.words;
    EXPECT_EQ(r->virtualisation, c.virt) << c.words;
    EXPECT_EQ(r->stream, c.stream) << c.words;
    EXPECT_EQ(r->music, c.music) << c.words;
    EXPECT_EQ(r->sample_slot, -1);
  }
  EXPECT_NE(Num("_Sys.Res_SetSound2d('two', 'ping', 4)"), 0.0);
  EXPECT_EQ(Rec("two")->buffer_flags, 0xE0u);
  EXPECT_EQ(Rec("two")->min_distance, 1.0f);
  EXPECT_EQ(Rec("two")->max_distance, 10.0f);
  EXPECT_EQ(Rec("two")->buffers, 4);
  EXPECT_NE(Num("_Sys.Res_SetSound3d('three', 'ping', 2, 5, 50)"), 0.0);
  EXPECT_EQ(Rec("three")->buffer_flags, 0xB8u);
  EXPECT_EQ(Rec("three")->max_distance, 50.0f);
}

TEST_F(ResTable, TheWindowLoadsAndReleasesItsGroups) {
  // One state block per group 2..6; loaded means recorded.
  Run("function rec() end");
  for (int g = 2; g <= 6; ++g) {
    g_res_window = {g, -1};
    ASSERT_NE(G_ResourceTable().AddStateBlock(("sb" + std::to_string(g)).c_str(), "rec"), 0u);
  }
  const struct {
    int first, last;
    const char* loads;     // groups 2..6, 1 loaded
    const char* releases;  // after loading all, 1 still loaded
  } cases[] = {
      {3, -1, "01000", "10111"},
      {3, 5, "01110", "10011"},
      {5, 5, "00010", "11111"},
  };
  for (const auto& c : cases) {
    g_res_window = {0, 100};
    G_ResourceTable().ReleaseDeviceObjects(false);
    g_res_window = {c.first, c.last};
    G_ResourceTable().LoadDeviceObjects();
    std::string loaded;
    for (int g = 2; g <= 6; ++g) loaded += Rec(("sb" + std::to_string(g)).c_str())->loaded ? '1' : '0';
    EXPECT_EQ(loaded, c.loads) << c.first << "," << c.last;
    g_res_window = {0, 100};
    G_ResourceTable().LoadDeviceObjects();
    g_res_window = {c.first, c.last};
    G_ResourceTable().ReleaseDeviceObjects(false);
    loaded.clear();
    for (int g = 2; g <= 6; ++g) {
      CRes* r = Rec(("sb" + std::to_string(g)).c_str());
      loaded += r->loaded ? '1' : '0';
      EXPECT_EQ(r->loaded != 0, r->obj->state_block != nullptr);
    }
    EXPECT_EQ(loaded, c.releases) << c.first << "," << c.last;
  }
  // Deleting (2, -1) removes group 2 alone and keeps the others with their ids.
  g_res_window = {2, -1};
  Num("_Sys.Res_Delete()");
  EXPECT_EQ(Rec("sb2"), nullptr);
  EXPECT_EQ(Rec("sb3")->id, 2u);
  EXPECT_EQ(G_ResourceTable().Count(), 4);
}

// Deleting a window takes the records of its groups alone, of both tables, whatever the other
// groups hold; a fake texture whose target went stands for nothing. Groups deleted one by one empty
// the tables.
TEST_F(ResTable, DeletingAWindowOfManyGroupsTakesItsRecordsAlone) {
  SYS_CResourceTexture& textures = G_TextureTable();
  for (int g = -2; g <= 9; ++g) {
    g_res_window = {g, -1};
    ASSERT_NE(G_ResourceTable().AddMesh(("m" + std::to_string(g)).c_str(), u"none.x", 0.f), 0u);
    ASSERT_NE(textures.Add(("t" + std::to_string(g)).c_str(), u"", nullptr, nullptr), 0u);
  }
  CResTexture fake;
  fake.fake = 1;
  fake.fake_name = "T4";
  g_res_window = {8, -1};
  ASSERT_NE(textures.Add("alias", u"", &fake, nullptr), 0u);
  g_res_window = {-5, 100};
  textures.LoadDeviceObjects();
  ASSERT_NE(textures.GetObj("alias", false), nullptr);
  EXPECT_EQ(textures.GetObj("alias", false), textures.GetObj("t4", false));
  const auto left = [&] {
    std::string names;
    for (int g = -2; g <= 9; ++g) {
      const std::string m = "m" + std::to_string(g), t = "t" + std::to_string(g);
      names += Rec(m.c_str()) ? m + " " : "";
      names += textures.Find(t.c_str(), false) ? t + " " : "";
    }
    return names;
  };
  const struct {
    int first, last;
    const char* left;
  } cases[] = {
      {3, 6, "m-2 t-2 m-1 t-1 m0 t0 m1 t1 m2 t2 m6 t6 m7 t7 m8 t8 m9 t9 "},
      {6, 6, "m-2 t-2 m-1 t-1 m0 t0 m1 t1 m2 t2 m6 t6 m7 t7 m8 t8 m9 t9 "},  // release stops before last
      {7, 2, "m-2 t-2 m-1 t-1 m0 t0 m1 t1 m2 t2 m6 t6 m7 t7 m8 t8 m9 t9 "},
      {-2, -1, "m-1 t-1 m0 t0 m1 t1 m2 t2 m6 t6 m7 t7 m8 t8 m9 t9 "},      // the first group alone
      {9, 1000, "m-1 t-1 m0 t0 m1 t1 m2 t2 m6 t6 m7 t7 m8 t8 "},
  };
  for (const auto& c : cases) {
    g_res_window = {c.first, c.last};
    Num("_Sys.Res_Delete()");
    EXPECT_EQ(left(), c.left) << c.first << "," << c.last;
  }
  EXPECT_EQ(textures.GetObj("alias", false), nullptr) << "its target went with group 4";
  EXPECT_EQ(textures.Count(), 7 + 1);
  for (int g = -1; g <= 8; ++g) {
    g_res_window = {g, g + 1};
    Num("_Sys.Res_Delete()");
  }
  EXPECT_EQ(left(), "");
  EXPECT_EQ(G_ResourceTable().Count(), 0);
  EXPECT_EQ(textures.Count(), 0);
}

TEST_F(ResTable, EveryKindLoadsAndGetObjHandsOutItsObject) {
  Run("recorded = 0\nfunction rec(a) recorded = recorded + 1; _GfxSb.SetRenderState(7, 0) end");
  Run("_Sys.Res_SetSound('ping', 'ping', 'cvol cpan', 2, 1, 10)\n"
      "_Sys.Res_SetScene{name = 'ship', file = 'ship.bmf'}\n"
      "_Sys.Res_SetEffect{name = 'glow', file = 'glow.fx', param = 1}\n"
      "_Sys.Res_SetStateBlock{name = 'sb', lua_function = 'rec'}\n"
      "_Sys.Res_SetMesh('rock', 'rock', 2)\n"
      "_Sys.Res_SetTexture{name = 'wall', width = 8, height = 8}");
  EXPECT_NE(Num("_Sys.Res_SetSceneGroup('hulls', 'ship', 'hu')"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Num("recorded"), 1.0);
  EXPECT_EQ(res::GetObj("ping", 0), nullptr);  // sounds and meshes hold no object
  EXPECT_GE(Rec("ping")->sample_slot, 0);
  EXPECT_EQ(g_snd.FindSampleExact("ping"), Rec("ping")->sample_slot);
  EXPECT_NE(res::GetObj("ship", RES_scene), nullptr);
  EXPECT_NE(static_cast<CEffect*>(res::GetObj("glow", RES_effect))->effect, nullptr);
  EXPECT_NE(res::GetObj("sb", RES_state_block), nullptr);
  EXPECT_NE(res::GetObj("wall", RES_texture), nullptr);
  auto* group = static_cast<CSceneGroup*>(res::GetObj("hulls", RES_scene_group));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->scene, Rec("ship")->obj->scene);  // pointed at the scene after the load
  log_.Mark();
  EXPECT_EQ(res::GetObj("ping", 0), nullptr);
  EXPECT_EQ(log_.Text(), "");
  EXPECT_EQ(res::GetObj("ping", RES_scene), nullptr);
  EXPECT_EQ(res::GetObj("nothing", 0), nullptr);
  EXPECT_EQ(log_.Text(),
            "eRR:res::GetObj(ping) different resorce type!!!\neRR::Can't find resource! [name:nothing]\n");
  // The scene readers.
  Run("first = _Sys.Res_GetFirstGroupFromScene('ship')");
  EXPECT_EQ(Num("_Sys.Res_GetMeshFromScene('ship', 0) == 'hull' and 1 or 0"), 1.0);
  EXPECT_EQ(Num("_Sys.Res_GetMeshFromScene('ship', 1) == nil and 1 or 0"), 1.0);
  EXPECT_EQ(Num("_Sys.Res_GetMeshFromScene('ship', -1) == nil and 1 or 0"), 1.0);
  EXPECT_EQ(Num("_Sys.Res_GetMeshFromScene('glow', 0) == nil and 1 or 0"), 1.0);
}

// A picture file past the loader's limit is refused by its size before any of it is read (a sparse
// file of the limit and one byte reads nothing from the disk); the load reports the failure.
TEST_F(ResTable, APictureFilePastTheLimitIsRefusedUnread) {
  std::filesystem::resize_file(dir_.Write("huge.png", ""), TEX_FILE_MAX_BYTES + 1);
  log_.Mark();
  Run("_Sys.Res_SetTexture{name = 'huge', file = 'huge.png'}");
  EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0);
  EXPECT_TRUE(log_.Contains("huge.png] of " + std::to_string(TEX_FILE_MAX_BYTES + 1) + " bytes refused (at most " +
                            std::to_string(TEX_FILE_MAX_BYTES) + ")"))
      << log_.Text();
  G_CTexture* t = static_cast<G_CTexture*>(res::GetObj("huge", RES_texture));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->texture, nullptr);
}

// A picture wider than the card's largest texture loads at that width; one of more pixels than the
// readers take is refused with the reason in the log.
TEST_F(ResTable, PicturesPastTheCardLoadScaledAndPastTheReadersAreRefusedWithTheReason) {
  const auto picture = [](const char* name) {
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/platform/pictures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  dir_.Write("wide.png", picture("wide.png"));  // 9000 x 2, by ImageMagick
  std::string huge = picture("argb1555.bmp");
  const uint32_t side = 10000;
  std::memcpy(&huge[18], &side, 4);
  std::memcpy(&huge[22], &side, 4);
  dir_.Write("huge.bmp", huge);
  ASSERT_GT(g_hdw_caps.texture_max_x, 0);
  ASSERT_LT(g_hdw_caps.texture_max_x, 9000);
  log_.Mark();
  Run("_Sys.Res_SetTexture{name = 'wide', file = 'wide.png'}");
  Run("_Sys.Res_SetTexture{name = 'huge', file = 'huge.bmp'}");
  EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0);
  G_CTexture* wide = static_cast<G_CTexture*>(res::GetObj("wide", RES_texture));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(wide->texture, nullptr);
  D3DSURFACE_DESC desc{};
  wide->texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, UINT(g_hdw_caps.texture_max_x));
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_TRUE(log_.Contains("huge.bmp] refused: 10000 x 10000 pixels (at most 67108864 pixels are read)")) << log_.Text();
  EXPECT_FALSE(log_.Contains("wide.png] refused")) << log_.Text();
  G_CTexture* t = static_cast<G_CTexture*>(res::GetObj("huge", RES_texture));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->texture, nullptr);
}

// The limit itself is taken: an archive entry that claims exactly the limit passes the size check
// and is read (this one claims more than its archive holds, so the read fails without a block of
// that size), where one byte more is refused by its size unread.
TEST_F(ResTable, APictureOfExactlyTheLimitIsNotRefusedByItsSize) {
  int n = 0;
  for (const uint64_t claimed : {TEX_FILE_MAX_BYTES, TEX_FILE_MAX_BYTES + 1}) {
    SCOPED_TRACE(claimed);
    const std::string name = "limit" + std::to_string(n++);
    std::string bytes = testsupport::MfBuild({testsupport::MfFile(plat::Utf8ToUtf16(name + ".png"), "x")});
    const uint32_t size = uint32_t(claimed);
    std::memcpy(&bytes[12 + 84], &size, 4);  // the first entry's data size
    const std::string mf = dir_.File(name + ".mf");
    ASSERT_TRUE(testsupport::WriteBytes(mf, bytes));
    ASSERT_TRUE(FileSearch().AddMultiFile(plat::W(mf).c_str()));
    log_.Mark();
    Run("_Sys.Res_SetTexture{name = '" + name + "', file = '" + name + ".png'}");
    Run("_Sys.Res_Load()");
    EXPECT_EQ(log_.Contains(name + ".png] of " + std::to_string(claimed) + " bytes refused"),
              claimed > TEX_FILE_MAX_BYTES)
        << log_.Text();
    G_CTexture* t = static_cast<G_CTexture*>(res::GetObj(name.c_str(), RES_texture));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texture, nullptr);
    FileSearch().RemovePath(plat::W(mf).c_str());
  }
}

// Sizes of empty textures follow the script's whole-number rule: beyond the int range they stop
// there (and the card's maximum then applies), NaN and what is not above 0 make the smallest size.
TEST_F(ResTable, EmptyTextureSizesOfAnyNumberAreDefined) {
  struct Restore {
    hdw_caps_s caps = g_hdw_caps;
    int32_t change = g_gfx_detail.texture_size_change;
    ~Restore() {
      g_hdw_caps = caps;
      g_gfx_detail.texture_size_change = change;
    }
  } restore;
  g_hdw_caps.texture_max_x = 64;
  g_hdw_caps.texture_max_y = 32;
  g_gfx_detail.texture_size_change = 0;
  g_hdw_caps.texture_size_shift = 0;
  const struct {
    const char* width;
    const char* height;
    UINT w, h;
  } cases[] = {
      {"1/0", "1e10", 64, 32}, {"-1/0", "0/0", 1, 1}, {"-5", "1e300", 1, 32}, {"16.9", "8", 16, 8},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "empty" + std::to_string(n++);
    SCOPED_TRACE(name);
    Run("_Sys.Res_SetTexture{name = '" + name + "', width = " + c.width + ", height = " + c.height + "}");
    EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
    G_CTexture* t = static_cast<G_CTexture*>(res::GetObj(name.c_str(), RES_texture));
    ASSERT_TRUE(t && t->texture);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->texture->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Width, c.w);
    EXPECT_EQ(d.Height, c.h);
  }
}

TEST_F(ResTable, FailuresAreLoggedAndReported) {
  {
    // A mesh whose vertex format has no position, and a notes section whose value runs past the data.
    testsupport::BmfWriter w;
    bmf_object_block_s o{};
    o.id = 1;
    o.scale = {1, 1, 1};
    o.main = w.Mesh(D3DFVF_DIFFUSE, 4, {0, 0, 0}, {0, 1, 2}, {});
    w.Object(o, "flat", {0});
    w.End();
    dir_.Write("noposition.bmf", w.Str());
    testsupport::BmfWriter n;
    n.Tag(BMF_NOTES, BMF_NOTES_SIZE);
    n.U32(1);
    n.Tag(BMF_NOTE_VALUE, 5000);
    n.F32(1.f);
    n.End();
    dir_.Write("damaged.bmf", n.Str() + TriangleScene("later").substr(28));
  }
  const struct {
    const char* declare;
    const char* line;
  } cases[] = {
      {"_Sys.Res_SetSound('nosound', 'missing', 'cvol', 1, 1, 1)", "ERROR Loading sound file missing"},
      {"_Sys.Res_SetScene{name = 'noscene', file = 'missing.bmf'}", ""},
      {"_Sys.Res_SetScene{name = 'flat', file = 'noposition.bmf'}", "mesh of flat refused: vertex format 0x40"},
      {"_Sys.Res_SetScene{name = 'damaged', file = 'damaged.bmf'}", "Damaged section 7: the file is refused"},
      {"_Sys.Res_SetTexture{name = 'notex', file = 'missing.png'}", "res can't load texture"},
  };
  for (const auto& c : cases) {
    Run(c.declare);
    log_.Mark();
    EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0) << c.declare;
    EXPECT_NE(log_.Text().find(c.line), std::string::npos) << log_.Text();
    Run("_Sys.Res_Delete()");
  }
}

TEST_F(ResTable, ABrokenEffectLowersQualityForThisRunOnly) {
  Run("_Sys.Res_SetEffect{name = 'bad', file = 'broken.fx'}\n_Sys.Res_SetEffect{name = 'glow', file = 'glow.fx'}");
  log_.Mark();
  EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0);
  EXPECT_NE(log_.Text().find("ERROR Loading effect file broken.fx"), std::string::npos) << log_.Text();
  EXPECT_EQ(g_gfx_detail.quality, 1);
  EXPECT_EQ(Rec("glow")->loaded, 0);  // no further effect loads
  // Later loads skip effects too, until the setting is raised again.
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("glow")->loaded, 0);
  g_gfx_detail.quality = 2;
  log_.Mark();
  EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0);  // the broken one is tried again, and lowers it again
  EXPECT_NE(log_.Text().find("ERROR Loading effect file broken.fx"), std::string::npos) << log_.Text();
  EXPECT_EQ(g_gfx_detail.quality, 1);
  EXPECT_EQ(Rec("glow")->loaded, 0);
  Run("_Sys.Res_Delete()\n_Sys.Res_SetEffect{name = 'glow2', file = 'glow.fx'}");
  g_gfx_detail.quality = 2;
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("glow2")->loaded, 1);
}

// Below quality 2 effects are skipped, which is no failure; each effect says so once, with the
// quality it needs, however many loads skip it.
TEST_F(ResTable, AnEffectSkippedForTheQualitySaysSoOnce) {
  const std::string glowLine =
      "Effect glow (glow.fx) not loaded: effects need graphics quality 2 or more (the quality is 1)\n";
  auto count = [](const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  g_gfx_detail.quality = 1;
  Run("_Sys.Res_SetEffect{name = 'glow', file = 'glow.fx'}\n_Sys.Res_SetEffect{name = 'glow2', file = 'glow.fx'}");
  log_.Mark();
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("glow")->loaded, 0);
  std::string text = log_.Text();
  EXPECT_EQ(count(text, glowLine), 1) << text;
  EXPECT_EQ(count(text, "Effect glow2 (glow.fx) not loaded"), 1) << text;
  // At quality 0 the later effect says it too, naming that quality; the one said already stays quiet.
  g_gfx_detail.quality = 0;
  Run("_Sys.Res_SetEffect{name = 'glow3', file = 'glow.fx'}");
  log_.Mark();
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  text = log_.Text();
  EXPECT_EQ(count(text, "Effect glow3 (glow.fx) not loaded: effects need graphics quality 2 or more (the quality is 0)"),
            1) << text;
  EXPECT_EQ(count(text, "Effect glow (glow.fx)"), 0) << text;
  // Raised, it loads without a word of the skip.
  g_gfx_detail.quality = 2;
  log_.Mark();
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("glow")->loaded, 1);
  EXPECT_EQ(count(log_.Text(), "not loaded"), 0) << log_.Text();
}

TEST_F(ResTable, AnEffectWhosePassesNameNoShaderFailsToLoadWithTheCompilersMessage) {
  // The shaders of the passes are compiled when the effect is made, as the load makes it: a pass
  // naming a function without a body or a profile that is no shader model fails the load there.
  // (The HLSL itself is compiled where shaders are made of it: tests/gl.)
  const struct Case {
    const char* file;
    const char* source;
    const char* logged;  // of the compiler's message
  } cases[] = {
      {"noentry.fx", "float4 Nowhere();\ntechnique T { pass P { PixelShader = compile ps_2_0 Nowhere(); } }\n",
       "entrypoint 'Nowhere' not found"},
      {"noprofile.fx",
       "float4 PS() : COLOR { return float4(1, 1, 1, 1); }\n"
       "technique T { pass P { PixelShader = compile ps_9_9 PS(); } }\n",
       "invalid profile 'ps_9_9'"},
  };
  for (const Case& c : cases) {
    dir_.Write(c.file, c.source);
    g_gfx_detail.quality = 3;
    Run(std::string("_Sys.Res_Delete()\n_Sys.Res_SetEffect{name = 'e', file = '") + c.file + "'}");
    log_.Mark();
    EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0) << c.file;
    EXPECT_EQ(Rec("e")->loaded, 0) << c.file;
    const std::string text = log_.Text();
    EXPECT_NE(text.find(std::string("CreateEffect[") + c.file), std::string::npos) << text;
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("ERROR Loading effect file ") + c.file), std::string::npos) << text;
    EXPECT_EQ(g_gfx_detail.quality, 1) << c.file;
  }
  // The one that compiles loads.
  g_gfx_detail.quality = 3;
  Run("_Sys.Res_Delete()\n_Sys.Res_SetEffect{name = 'glow', file = 'glow.fx'}");
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("glow")->loaded, 1);
}

TEST_F(ResTable, SceneFlagsFollowTheDetailSettingsWithoutChangingTheDeclaration) {
  EXPECT_NE(Num("_Sys.Res_SetScene{name = 'ship', file = 'ship.bmf', no_shadow = 1}"), 0.0);
  EXPECT_EQ(Rec("ship")->scene_flags, 0xDu);
  EXPECT_NE(Num("_Sys.Res_SetScene{name = 'flat', file = 'ship.bmf', no_hidet = 1.9, no_bbox = -1, no_optimize = 0}"),
            0.0);
  EXPECT_EQ(Rec("flat")->scene_flags, 0x6u);
  g_gfx_detail.shadow = 2;
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("ship")->scene_flags, 0xDu);
  EXPECT_EQ(Rec("ship")->loaded, 1);
}

TEST_F(ResTable, DeviceLossReleasesAndResetRecreatesEveryGroup) {
  Run("function rec() _GfxSb.SetRenderState(7, 0) end");
  const int groups[] = {0, 3, 16777215, -4};
  for (int g : groups) {
    g_res_window = {g, -1};
    const std::string n = std::to_string(g);
    Run("_Sys.Res_SetStateBlock{name = 'sb" + n + "', lua_function = 'rec'}\n"
        "_Sys.Res_SetEffect{name = 'fx" + n + "', file = 'glow.fx'}\n"
        "_Sys.Res_SetScene{name = 'sc" + n + "', file = 'ship.bmf'}");
  }
  g_res_window = {3, -1};
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);  // only group 3 now; the rest comes with the reset
  for (int cycle = 0; cycle < 3; ++cycle) {
    G_ResourceTable().OnLostDevice();
    for (int g : groups) {
      const std::string n = std::to_string(g);
      for (const char* k : {"sb", "fx", "sc"}) EXPECT_EQ(Rec((k + n).c_str())->loaded, 0) << k << n;
      EXPECT_EQ(Rec(("sb" + n).c_str())->obj->state_block, nullptr);
      EXPECT_EQ(Rec(("fx" + n).c_str())->obj->effect.effect, nullptr);
    }
    G_ResourceTable().OnResetDevice();
    for (int g : groups) {
      const std::string n = std::to_string(g);
      for (const char* k : {"sb", "fx", "sc"}) EXPECT_EQ(Rec((k + n).c_str())->loaded, 1) << k << n;
    }
  }
  // Through the framework: nothing of any group is left to make the device's reset fail.
  d3d::LoseDevice(DXUTGetD3DDevice());
  DXUTPresentFrame();
  Frame();
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  Mark();
  Frame();
  EXPECT_EQ(Journal({"d3d:Reset"}), (std::vector<std::string>{"d3d:Reset 640x480 windowed"}));
  EXPECT_EQ(DXUTGetD3DDevice()->TestCooperativeLevel(), D3D_OK);
  for (int g : groups)
    for (const char* k : {"sb", "fx", "sc"}) EXPECT_EQ(Rec((k + std::to_string(g)).c_str())->loaded, 1);
  EXPECT_EQ(g_res_window.first, 3);  // the script's window is kept
  EXPECT_EQ(g_res_window.last, -1);
}

TEST_F(ResTable, AGroupDeclaredBeforeItsSceneLoadsDrawsWhatItSelects) {
  // Declared first and loaded after, as scripts do: the group lists what the loaded scene holds, and
  // lists it once more (not twice) after the scene is rebuilt by a device reset.
  Run("_Sys.Res_SetScene{name = 'ship', file = 'ship.bmf'}\n"
      "_Sys.Res_SetSceneGroup('hulls', 'ship', 'hu')\n"
      "_Sys.Res_SetSceneGroup('wings', 'ship', 'wing')\n"
      "_Sys.Res_Load()");
  CSceneGroup** slot = RES_SceneGroupSlot("hulls");
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ((*slot)->meshes.Count(), 1);
  EXPECT_EQ((*RES_SceneGroupSlot("wings"))->meshes.Count(), 0);
  G_CRenderLayer layer;
  RQ_AddSceneGroup(&layer, slot);
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  auto drawn = [&] {
    Mark();
    g_d3d_device->BeginScene();
    layer.Render(0, 0, 1);
    g_d3d_device->EndScene();
    return Journal({"d3dx:Mesh.DrawSubset"}).size();
  };
  EXPECT_EQ(drawn(), 1u) << "the hull";
  G_ResourceTable().OnLostDevice();
  G_ResourceTable().OnResetDevice();
  EXPECT_EQ((*slot)->meshes.Count(), 1);
  EXPECT_EQ((*slot)->scene, Rec("ship")->obj->scene);
  EXPECT_EQ(drawn(), 1u);
  g_renderer.ctx = nullptr;
}

TEST_F(ResTable, DeletedRecordsLeaveEmptySlotsBehind) {
  Run("_Sys.Res_SetId(7)\n_Sys.Res_SetScene{name = 'ship', file = 'ship.bmf'}\n"
      "_Sys.Res_SetStateBlock{name = 'sb', lua_function = 'print'}\n_Sys.Res_Load()");
  Run("_Sys.Res_SetId(8)\n_Sys.Res_SetSceneGroup('hulls', 'ship', 'hull')\n_Sys.Res_Load()");
  CScene** scene = RES_SceneSlot("ship");
  IDirect3DStateBlock9** sb = nullptr;
  ASSERT_EQ(RES_StateBlockSlot("sb", &sb), RES_SLOT_OK);
  ASSERT_NE(*scene, nullptr);
  CSceneGroup* group = *RES_SceneGroupSlot("hulls");
  // A queue entry holds the scene slot.
  G_CRenderLayer layer;
  RQ_AddScene(&layer, scene);
  Run("_Sys.Res_SetId(7)\n_Sys.Res_Delete()");
  EXPECT_EQ(*scene, nullptr);
  EXPECT_EQ(*sb, nullptr);
  EXPECT_EQ(group->scene, nullptr);  // the group of another load group lets go of the scene
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  layer.Render(0, 0, 1);  // sees an empty slot
  Frame();
}

TEST_F(ResTable, ADeletedSoundFreesItsSampleWhetherLoadedOrNot) {
  Run("_Sys.Res_SetSound('ping', 'ping', 'cvol', 1, 1, 1)\n_Sys.Res_Load()");
  const int slot = Rec("ping")->sample_slot;
  ASSERT_GE(slot, 0);
  G_ResourceTable().OnLostDevice();  // the loss leaves the record not loaded, the sample in its slot
  EXPECT_EQ(Rec("ping")->loaded, 0);
  EXPECT_EQ(g_snd.FindSampleExact("ping"), slot);
  Run("_Sys.Res_Delete()");
  EXPECT_EQ(g_snd.FindSampleExact("ping"), -1);
}

TEST_F(ResTable, ScriptDeclarationsAndTheirEdges) {
  // Scene groups: the id, or 0.
  Run("_Sys.Res_SetScene{name = 'ship', file = 'ship.bmf'}");
  const double id = Num("_Sys.Res_SetSceneGroup('hulls', 'ship', 'hu', 'unused')");
  EXPECT_EQ(id, double(Rec("hulls")->id));
  EXPECT_EQ(Num("_Sys.Res_SetSceneGroup('hulls', 'ship', 'x')"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_SetSceneGroup('g2', 'nothing', 'x')"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_AddSceneGroup('hulls', 'u')"), 4294967295.0);
  // Effects and state blocks need both fields.
  EXPECT_EQ(Num("_Sys.Res_SetEffect{name = 'e'}"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_SetEffect{file = 'glow.fx'}"), 0.0);
  EXPECT_EQ(Num("_Sys.Res_SetStateBlock{name = 's'}"), 0.0);
  // Meshes: positional or a table.
  EXPECT_NE(Num("_Sys.Res_SetMesh{name = 'm1', file = 'm', time = 2.5}"), 0.0);
  EXPECT_EQ(Rec("m1")->time, 2.5f);
  EXPECT_NE(Num("_Sys.Res_SetMesh('m2', 'm', 1.5)"), 0.0);
  EXPECT_EQ(Rec("m2")->time, 1.5f);
  // A font's alphabet is cut at 255 characters.
  Run("_Sys.Res_SetFont('f', 'ship', 0.5, 0.1, '" + std::string(1000, 'x') + "')");
  EXPECT_EQ(std::strlen(Rec("f")->alphabet), 255u);
  EXPECT_EQ(Rec("f")->space_width, 0.5f);
  // Textures: the type word, the frame groups, the colour key; a second declaration is refused.
  log_.Mark();
  EXPECT_NE(Num("_Sys.Res_SetTexture{name = 't', subtype = 'normalmap', color_key = {1, 0.5, 0, 1},"
                " uv_whxy = {{{16, 16, 0, 0}, {16, 16, 16, 0}}, {{8, 8, 0, 0}}}}"),
            0.0);
  EXPECT_EQ(log_.Text(), "eRR:not supported now\n");
  CResTexture* t = G_TextureTable().Find("t", false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->params.type, TEX_TYPE_DIFFUSE);
  EXPECT_EQ(t->params.color_key, 0xFFFF7F00u);
  EXPECT_EQ(t->params.bumpiness, 1.0f);
  ASSERT_EQ(t->obj->groups.Count(), 2);
  EXPECT_EQ(t->obj->groups[0]->Count(), 2);
  EXPECT_EQ(t->obj->groups[1]->Count(), 1);
  EXPECT_EQ(Num("_Sys.Res_SetTexture{name = 't', uv_xy = {{{0, 0, 1, 1}}}}"), 0.0);  // nothing leaks
  EXPECT_EQ(Num("_Sys.Res_SetTexture{uv_xy = {{{0, 0, 1, 1}}}}"), 0.0);
  EXPECT_NE(Num("_Sys.Res_SetTexture{name = 'cube', type = 'cubemap'}"), 0.0);
  EXPECT_EQ(G_TextureTable().Find("cube", false)->params.type, TEX_TYPE_CUBE);
}

TEST_F(ResTable, TheListingNamesEveryRecord) {
  Run("_Sys.Res_SetId(2)\n_Sys.Res_SetSound3d('boom', 'ping', 2, 1, 20)\n_Sys.Res_SetMesh('rock', 'r', 1)\n"
      "_Sys.Res_SetStateBlock{name = 'sb', lua_function = 'f'}");
  Run("s = _Sys.Res_StatsStr()");
  lua_getglobal(Script(), "s");
  const std::string text = lua_tostring(Script(), -1);
  lua_pop(Script(), 1);
  EXPECT_EQ(text,
            "SYS_CResource::DbgFullInfo() 3\n"
            " 2:ResId:   1 [boom]!NOT LOADED! SND 3D:PosInHdw:-1 NumBuf:2 CreateFlag:0xb8 music:0 stream:0 "
            "dminmax(1.00,20.00) filename>>ping\n"
            " 2:ResId:   2 [rock]!NOT LOADED! MESH  :filename>>r\n"
            " 2:ResId:   3 [sb]!NOT LOADED! StateB:filename>>\n");
}

TEST_F(ResTable, MusicIsSkippedBelowFullVolumeSetting) {
  g_hdw_set.music_vol = 0.5f;
  Run("_Sys.Res_SetSound('tune', 'ping', 'music cvol', 1, 1, 1)\n_Sys.Res_SetSound('fx', 'ping', 'cvol', 1, 1, 1)");
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("tune")->loaded, 0);
  EXPECT_EQ(Rec("fx")->loaded, 1);
  EXPECT_NE(G_ResourceTable().DbgFullInfo(), nullptr);
  EXPECT_NE(std::string(G_ResourceTable().DbgFullInfo()).find("[tune]!NOT LOADED! "), std::string::npos);
  Run("_Sys.Res_Delete()");
  g_hdw_set.fx = 0;
  Run("_Sys.Res_SetSound('fx2', 'ping', 'cvol', 1, 1, 1)");
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Rec("fx2")->loaded, 0);
}

// Fonts build after the rest of the load, so a font declared before its letter scene builds too, and
// comes back after every reset whatever the order of declaration.
TEST_F(ResTable, FontsBuildOverTheirSceneWhateverTheOrderOfDeclaration) {
  dir_.Write("abecadlo.bmf", lettertest::LetterSceneBmf(g_d3d_device, "abc"));
  Run("_Sys.Res_SetFont('font', 'letters', 0.5, 0.1, 'abc')\n"
      "_Sys.Res_SetScene{name = 'letters', file = 'abecadlo.bmf'}\n"
      "_Sys.Res_SetFont('nofont', 'nothing', 0.5, 0.1, 'abc')");
  log_.Mark();
  EXPECT_EQ(Num("_Sys.Res_Load()"), 1.0);  // the font without a scene fails the load
  EXPECT_NE(log_.Text().find("Resorce FONT SCENE NOTFOUND [nothing]"), std::string::npos) << log_.Text();
  EXPECT_EQ(Rec("font")->loaded, 1);
  EXPECT_NE(*RES_FontSlot("font"), nullptr);
  EXPECT_EQ(*RES_FontSlot("nofont"), nullptr);
  for (int cycle = 0; cycle < 2; ++cycle) {
    G_ResourceTable().OnLostDevice();
    G_ResourceTable().OnResetDevice();
    EXPECT_EQ(Rec("font")->loaded, 1);
    ASSERT_NE(*RES_FontSlot("font"), nullptr);
    EXPECT_GT((*RES_FontSlot("font"))->GetTextWidth(1, "ab"), 0.0f);
  }
  // Deleting the scene's group lets go of the font built over it.
  g_res_window = {0, -1};
  Run("_Sys.Res_SetId(1)\n_Sys.Res_SetScene{name = 'other', file = 'abecadlo.bmf'}");
  G_ResourceTable().Find("letters")->group = 1;
  Run("_Sys.Res_Delete()");
  EXPECT_EQ(Rec("letters"), nullptr);
  EXPECT_EQ(*RES_FontSlot("font"), nullptr);
  EXPECT_EQ(Rec("font")->loaded, 0);
}

// The load walks go by id and look every record up again, trying first the place after the last
// one found: whatever that place holds now (another record, nothing, a place past the end), the
// record of the id is the one found, and an id no longer declared finds none.
TEST(ResWalk, ARecordIsFoundByItsIdWhateverThePlaceTriedFirst) {
  TCMapK2<uint32_t, TCString, CRes*> map;
  std::vector<CRes> recs(5);
  for (uint32_t i = 0; i < recs.size(); ++i) {
    recs[i].id = 10 * (i + 1);
    ASSERT_TRUE(map.Insert(recs[i].id, TCString(("r" + std::to_string(i)).c_str()), &recs[i]));
  }
  struct Case {
    int place;
    uint32_t id;
    const CRes* want;
    int next;  // the place tried first for the next id
  };
  const Case cases[] = {
      {0, 10, &recs[0], 1},  {1, 20, &recs[1], 2},  {0, 40, &recs[3], 4},   {4, 20, &recs[1], 2},
      {5, 50, &recs[4], 5},  {-3, 30, &recs[2], 3}, {99, 10, &recs[0], 1},  {2, 35, nullptr, 2},
      {1, 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "place " << c.place << " id " << c.id);
    int place = c.place;
    CRes** p = RES_WalkFind(map, c.id, &place);
    EXPECT_EQ(p ? *p : nullptr, c.want);
    EXPECT_EQ(place, c.next);
  }
  // A record deleted between two look-ups: the next one is still found, wherever it went.
  int place = 2;
  ASSERT_TRUE(map.RemoveIdxK1(1));
  CRes** p = RES_WalkFind(map, 30, &place);
  EXPECT_EQ(p ? *p : nullptr, &recs[2]);
}

// The ids of a walk come in id order even when the index holds a pair out of its place.
TEST(ResWalk, TheIdsOfAWalkComeInIdOrder) {
  TCMapK2<uint32_t, TCString, CRes*> map;
  std::vector<CRes> recs(4);
  const uint32_t ids[] = {5, 9, 2, 7};
  for (size_t i = 0; i < recs.size(); ++i)
    ASSERT_TRUE(map.Insert(ids[i], TCString(("r" + std::to_string(i)).c_str()), &recs[i]));
  EXPECT_EQ(RES_IdsAfter(map, 0), (std::vector<uint32_t>{2, 5, 7, 9}));
  EXPECT_EQ(RES_IdsAfter(map, 5), (std::vector<uint32_t>{7, 9}));
  // The last pair is the one an index may hold out of order.
  std::swap(map.m_index1[0], map.m_index1[map.m_index1.Count() - 1]);
  EXPECT_EQ(RES_IdsAfter(map, 0), (std::vector<uint32_t>{2, 5, 7, 9}));
  EXPECT_TRUE(RES_IdsAfter(map, 9).empty());
}

// The group index hands out a window's records in id order whatever order they were filed in: a
// record moved to another group before a partial release first meets it is filed under its new
// group, one moved after stays where it was filed, and a record declared with an id below those
// already filed takes its place. Records leave from wherever they are, filed or not yet.
TEST(ResGroupIndex, AWindowsRecordsComeInIdOrderFromTheGroupsTheyWereFiledIn) {
  const res_window_s window = g_res_window;
  struct Rec : res_head_s {};
  std::vector<Rec> recs(8);
  const struct {
    uint32_t id;
    int32_t group;
  } decl[] = {{10, 2}, {11, 1}, {12, 2}, {13, 3}, {14, 1}, {15, 2}, {3, 2}, {16, 1}};
  RES_GroupIndex<Rec> index;
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].id = decl[i].id;
    recs[i].group = decl[i].group;
    if (i < 6) index.Add(&recs[i]);
  }
  const auto ids = [&index](int32_t first, int32_t last) {
    g_res_window = {first, last};
    std::vector<uint32_t> out;
    for (const Rec* r : index.InReleaseWindow()) out.push_back(r->id);
    return out;
  };
  recs[4].group = 3;  // moved before it is filed
  EXPECT_EQ(ids(2, -1), (std::vector<uint32_t>{10, 12, 15}));
  recs[0].group = 1;  // moved after: stays filed under 2
  EXPECT_EQ(ids(1, 2), (std::vector<uint32_t>{11}));
  EXPECT_EQ(ids(3, -1), (std::vector<uint32_t>{13, 14}));
  index.Add(&recs[6]);  // an id below those of its group
  index.Add(&recs[7]);
  EXPECT_EQ(ids(2, -1), (std::vector<uint32_t>{3, 10, 12, 15}));
  EXPECT_EQ(ids(0, 100), (std::vector<uint32_t>{3, 10, 11, 12, 13, 14, 15, 16}));
  {
    RES_AllGroups all;
    EXPECT_EQ(ids(5, -1), (std::vector<uint32_t>{3, 10, 11, 12, 13, 14, 15, 16}));
  }
  // Out of id order, from two groups, one moved since it was filed.
  index.Remove({&recs[3], &recs[0]});
  EXPECT_EQ(ids(2, -1), (std::vector<uint32_t>{3, 12, 15}));
  EXPECT_EQ(ids(1, 2), (std::vector<uint32_t>{11, 16}));
  EXPECT_EQ(ids(3, -1), (std::vector<uint32_t>{14}));
  // Records not filed yet leave too, and one filed beside them.
  Rec late[2];
  late[0].id = 20;
  late[1].id = 21;
  for (Rec& r : late) index.Add(&r);
  {
    RES_AllGroups all;
    EXPECT_EQ(ids(5, -1), (std::vector<uint32_t>{3, 11, 12, 14, 15, 16, 20, 21}));
    index.Remove({&recs[1], &late[0]});
    EXPECT_EQ(ids(5, -1), (std::vector<uint32_t>{3, 12, 14, 15, 16, 21}));
  }
  EXPECT_EQ(ids(0, 100), (std::vector<uint32_t>{3, 12, 14, 15, 16, 21}));
  EXPECT_EQ(ids(1, 2), (std::vector<uint32_t>{16}));
  g_res_window = window;
}

}  // namespace
