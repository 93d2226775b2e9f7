// Render-queue entries, layers and the layer list: appending, patching and removing by id, the sort,
// the active layer, and the world-matrix helpers. Pure data: no device.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "gfx/g_modificator.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "support/log_capture.h"

namespace {

D3DXMATRIX At(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// Appends a visible entry (a particle system, so it is easy to tell apart) with a world matrix.
uint32_t AddParticle(G_CRenderLayer& layer, int index, D3DXMATRIX* world) {
  return RQ_AddParticle(&layer, index, world, nullptr);
}

uint32_t AddHelper(G_CRenderLayer& layer, int32_t type) {
  layer.scratch.type = type;
  layer.scratch.world = nullptr;
  return AddRenderQueueEntry(&layer);
}

std::vector<int> Indices(G_CRenderLayer& layer) {
  std::vector<int> v;
  for (int i = 0; i < layer.Count(); ++i)
    v.push_back(layer.entries[i].type == RQT_particle ? RQ_ParticleEntry::System(layer.entries[i]) : -layer.entries[i].type);
  return v;
}

TEST(RenderQueue, AppendGrowsByDoublingAndIdsComeFromOneCounter) {
  G_CRenderLayer a, b;
  EXPECT_EQ(a.entries.Capacity(), 0u);
  const uint32_t base = RQ_LastEntryId();
  std::vector<UINT> capacities;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(AddHelper(a, RQT_nop));
    capacities.push_back(a.entries.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<UINT>{2, 2, 4, 4, 8}));
  EXPECT_EQ(ids, (std::vector<uint32_t>{base + 1, base + 2, base + 3, base + 4, base + 5}));
  // The other layer continues the same sequence, and so does the first one after it.
  EXPECT_EQ(AddHelper(b, RQT_nop), base + 6);
  EXPECT_EQ(AddHelper(a, RQT_nop), base + 7);
  EXPECT_EQ(RQ_LastEntryId(), base + 7);
  EXPECT_EQ(a.entries[5].id, base + 7);
}

TEST(RenderQueue, IdsSkipZeroWhenTheCounterWraps) {
  G_CRenderLayer layer;
  const uint32_t saved = rq_detail::entryCounter;
  rq_detail::entryCounter = 0xFFFFFFFEu;
  const std::vector<uint32_t> ids = {AddHelper(layer, RQT_nop), AddHelper(layer, RQT_nop), AddHelper(layer, RQT_nop)};
  EXPECT_EQ(ids, (std::vector<uint32_t>{0xFFFFFFFFu, 1, 2}));
  EXPECT_EQ(layer.entries[1].id, 1u);
  rq_detail::entryCounter = saved;
}

TEST(RenderQueue, AppendCopiesTheScratchEntryAndLeavesItFilled) {
  G_CRenderLayer layer;
  D3DXMATRIX m = At(1, 2, 3);
  layer.changed = 0;
  layer.scratch.world = &m;
  RQ_fog_s fog{};
  fog.start = 2.5f;
  fog.colour = 0xFF00FF00;
  RQ_AddFog(&layer, fog);
  EXPECT_EQ(layer.changed, 1);
  // A second "Add" that writes only the type keeps every other field of the first.
  layer.scratch.type = RQT_nop;
  const uint32_t id = AddRenderQueueEntry(&layer);
  const RQ_entry_s& e = layer.entries[1];
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.type, RQT_nop);
  EXPECT_EQ(e.world, &m);
  EXPECT_EQ(RQ_FogEntry::Fog(e).start, 2.5f);
  EXPECT_EQ(RQ_FogEntry::Fog(e).colour, 0xFF00FF00u);
}

TEST(RenderQueue, NoLayerAppendsNothing) {
  const uint32_t before = RQ_LastEntryId();
  EXPECT_EQ(AddRenderQueueEntry(nullptr), 0u);
  EXPECT_EQ(RQ_AddSceneMesh(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(RQ_LastEntryId(), before);
}

TEST(RenderQueue, GameObjectMeshEntryWritesItsFields) {
  G_CRenderLayer layer;
  CScene* scene = nullptr;
  D3DXMATRIX m = At(0, 0, 1);
  modif_color_s objData;
  int bound = 0;
  const uint32_t id = RQ_AddSceneMesh(&layer, &scene, 3, &m, 1, nullptr, &objData,
                                      reinterpret_cast<bounding_s*>(&bound));
  ASSERT_EQ(layer.Count(), 1);
  const RQ_entry_s& e = layer.entries[0];
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.type, RQT_scene_mesh);
  EXPECT_EQ(RQ_SceneMeshEntry::Slot(e), &scene);
  EXPECT_EQ(RQ_SceneMeshEntry::MeshIndex(e), 3);
  EXPECT_EQ(RQ_SceneMeshEntry::ShadowPass(e), 1);
  EXPECT_EQ(e.world, &m);
  EXPECT_EQ(e.obj_data, &objData);
  EXPECT_EQ(e.bounding, reinterpret_cast<bounding_s*>(&bound));
}

// Entries found by id whatever happened to the queue meanwhile: appends, removals that move the last
// entry, a sort that reorders every entry, a clear and a refill. A table of steps, each checking the
// whole queue against what a walk of it would find.
TEST(RenderQueue, EntriesAreFoundByIdThroughSortsClearsAndRemovals) {
  G_CRenderLayer layer(RQ_SORT_ASC);
  std::vector<D3DXMATRIX> at;
  for (int i = 0; i < 40; ++i) at.push_back(At(0, 0, float((i * 7) % 40)));
  std::vector<uint32_t> ids;
  auto add = [&](int k) { ids.push_back(AddParticle(layer, k, &at[size_t(k) % at.size()])); };
  // Every id ever handed out: found exactly where a walk finds it, or not at all.
  auto check = [&](const char* step) {
    for (uint32_t id : ids) {
      int walk = -1;
      for (int i = 0; i < layer.Count(); ++i)
        if (layer.entries[i].id == id) walk = i;
      RQ_entry_s* found = layer.FindObj(id);
      ASSERT_EQ(found ? int(found - &layer.entries[0]) : -1, walk) << step << ", id " << id;
    }
  };
  for (int k = 0; k < 30; ++k) add(k);
  check("appended");
  EXPECT_EQ(layer.RemoveObj(ids[3]), 0);
  EXPECT_EQ(layer.RemoveObj(ids[29]), 0);  // the last entry itself
  check("removed two");
  layer.Sort();
  check("sorted");
  for (int k = 0; k < 12; ++k) EXPECT_EQ(layer.RemoveObj(ids[size_t(k) * 2]), 0) << k;
  EXPECT_EQ(layer.RemoveObj(ids[3]), 1);  // gone already
  check("removed after the sort");
  for (int k = 30; k < 40; ++k) add(k);
  layer.Sort();
  EXPECT_EQ(layer.RemoveObj(ids[35]), 0);
  check("appended and sorted again");
  layer.Clear();
  check("cleared");
  for (int k = 0; k < 50; ++k) add(k);
  check("refilled past the old size");
  for (size_t k = ids.size(); k-- > 0;) layer.RemoveObj(ids[k]);
  EXPECT_EQ(layer.Count(), 0);
  check("emptied");
}

TEST(RenderQueue, PatchAndRemoveById) {
  G_CRenderLayer layer;
  D3DXMATRIX m1 = At(1, 0, 0), m2 = At(2, 0, 0);
  const uint32_t first = AddParticle(layer, 1, &m1);
  const uint32_t second = AddParticle(layer, 2, &m1);
  AddParticle(layer, 3, &m1);

  EXPECT_EQ(layer.SetObjMatrix(second, &m2), 0);
  EXPECT_EQ(layer.entries[1].world, &m2);
  EXPECT_EQ(layer.entries[0].world, &m1);
  int material = 0;
  CMeshMaterial* mat = reinterpret_cast<CMeshMaterial*>(&material);
  EXPECT_EQ(layer.SetObjMaterialEx(first, mat), 0);
  EXPECT_EQ(layer.entries[0].material, mat);

  // Unknown ids change nothing.
  EXPECT_EQ(layer.SetObjMatrix(999, &m2), 1);
  EXPECT_EQ(layer.SetObjMaterialEx(0, mat), 1);
  layer.removed = 0;
  EXPECT_EQ(layer.RemoveObj(999), 1);
  EXPECT_EQ(layer.removed, 0);

  // Removing the first of three moves the last into its place.
  EXPECT_EQ(layer.RemoveObj(first), 0);
  EXPECT_EQ(layer.removed, 1);
  EXPECT_EQ(Indices(layer), (std::vector<int>{3, 2}));
  EXPECT_EQ(layer.RemoveObj(first), 1);
  // Ids are not given out again.
  EXPECT_GT(AddParticle(layer, 4, &m1), first + 2);
}

TEST(RenderQueue, ClearKeepsCapacity) {
  G_CRenderLayer layer;
  for (int i = 0; i < 3; ++i) AddHelper(layer, RQT_nop);
  layer.Clear();
  EXPECT_EQ(layer.Count(), 0);
  EXPECT_EQ(layer.entries.Capacity(), 4u);
}

// ---- sort -------------------------------------------------------------------------------------------

class Sort : public ::testing::Test {
 protected:
  void SetUp() override { G_RendererStateReset(); }
};

TEST_F(Sort, ByDistanceFromTheEyeScaledByTen) {
  const D3DXVECTOR3 eye(1, 0, 0);  // counts as (10, 0, 0)
  D3DXMATRIX near5 = At(5, 0, 0), far20 = At(20, 0, 0);
  struct Case {
    int32_t sortType;
    std::vector<int> order;
  };
  for (const Case& c : {Case{RQ_SORT_ASC, {5, 20}}, Case{RQ_SORT_DESC, {20, 5}}, Case{RQ_SORT_NONE, {20, 5}}}) {
    G_CRenderLayer layer(c.sortType);
    AddParticle(layer, 20, &far20);
    AddParticle(layer, 5, &near5);
    AddParticle(layer, 0, nullptr);  // no matrix inside the range: at the origin, key 100
    g_renderer.eye = &eye;
    layer.Sort();
    std::vector<int> got = Indices(layer);
    ASSERT_EQ(got.size(), 3u);
    // x = 5 has key 25; x = 20 and the origin both have 100 (their order among each other is open).
    if (c.sortType == RQ_SORT_ASC) {
      EXPECT_EQ(got[0], 5) << "sort type " << c.sortType;
    } else {
      EXPECT_EQ(got[2], 5) << "sort type " << c.sortType;
    }
    for (int i = 0; i < layer.Count(); ++i) {
      const float x = layer.entries[i].world ? layer.entries[i].world->_41 : 0.f;
      EXPECT_FLOAT_EQ(layer.entries[i].sort_key, (10 - x) * (10 - x));
    }
  }
}

TEST_F(Sort, WithoutAnEyeByTheTranslationZAndKeysUntouched) {
  D3DXMATRIX z1 = At(100, 0, 1), z3 = At(-100, 0, 3), z2 = At(0, 50, 2);
  for (int32_t type : {RQ_SORT_ASC, RQ_SORT_DESC, RQ_SORT_NONE}) {
    G_CRenderLayer layer(type);
    AddParticle(layer, 1, &z1);
    AddParticle(layer, 3, &z3);
    AddParticle(layer, 2, &z2);
    for (int i = 0; i < layer.Count(); ++i) layer.entries[i].sort_key = -7.f;
    layer.Sort();
    EXPECT_EQ(Indices(layer), type == RQ_SORT_ASC ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{3, 2, 1}))
        << "sort type " << type;
    for (int i = 0; i < layer.Count(); ++i) EXPECT_EQ(layer.entries[i].sort_key, -7.f);
  }
}

TEST_F(Sort, RangeStartsAtTheFirstVisibleEntryWithAMatrix) {
  D3DXMATRIX z1 = At(0, 0, 1), z2 = At(0, 0, 2);
  G_CRenderLayer layer(RQ_SORT_ASC);
  AddHelper(layer, RQT_clear_screen);
  AddHelper(layer, RQT_transform);
  AddParticle(layer, 9, nullptr);  // visible but without a matrix: before the range, stays
  AddHelper(layer, RQT_light);
  AddParticle(layer, 2, &z2);  // the fifth entry starts the range
  AddParticle(layer, 1, &z1);
  layer.Sort();
  EXPECT_EQ(Indices(layer), (std::vector<int>{-RQT_clear_screen, -RQT_transform, 9, -RQT_light, 1, 2}));
}

TEST_F(Sort, HelpersOnlyAndHelpersInsideTheRange) {
  G_CRenderLayer helpers(RQ_SORT_ASC);
  AddHelper(helpers, RQT_fog);
  AddHelper(helpers, RQT_nop);
  helpers.Sort();
  EXPECT_EQ(Indices(helpers), (std::vector<int>{-RQT_fog, -RQT_nop}));

  // A helper behind the first sortable entry belongs to the range; without a matrix it stands at the
  // origin (z = 0) and moves with the sort.
  D3DXMATRIX z5 = At(0, 0, 5), zm = At(0, 0, -5);
  G_CRenderLayer layer(RQ_SORT_ASC);
  AddParticle(layer, 5, &z5);
  AddHelper(layer, RQT_nop);
  AddParticle(layer, 1, &zm);
  layer.Sort();
  EXPECT_EQ(Indices(layer), (std::vector<int>{1, -RQT_nop, 5}));
}

// Queues of thousands of entries (where the keys are sorted in counting passes and every record is
// moved once along its cycle) come out in order with every entry once, negative keys included.
TEST_F(Sort, LargeQueuesInEitherDirectionWithAndWithoutAnEye) {
  const D3DXVECTOR3 eye(0.5f, -2, 1);
  std::vector<D3DXMATRIX> ms;
  for (int i = 0; i < 5000; ++i)
    ms.push_back(At(float((i * 37) % 101) - 50.f, float((i * 11) % 23), float((i * 7919) % 4999) - 2500.f));
  for (const bool withEye : {true, false}) {
    for (const int32_t type : {RQ_SORT_ASC, RQ_SORT_DESC}) {
      g_renderer.eye = withEye ? &eye : nullptr;
      G_CRenderLayer layer(type);
      AddHelper(layer, RQT_clear_screen);
      for (int i = 0; i < 5000; ++i) AddParticle(layer, i, &ms[size_t(i)]);
      layer.Sort();
      ASSERT_EQ(layer.Count(), 5001);
      EXPECT_EQ(layer.entries[0].type, RQT_clear_screen);
      std::vector<bool> seen(5000);
      float previous = 0.f;
      for (int i = 1; i < layer.Count(); ++i) {
        const RQ_entry_s& e = layer.entries[i];
        const size_t system = size_t(RQ_ParticleEntry::System(e));
        ASSERT_FALSE(seen[system]);
        seen[system] = true;
        EXPECT_EQ(e.world, &ms[system]);
        const float key = withEye ? e.sort_key : e.world->_43;
        if (i > 1) {
          if (type == RQ_SORT_ASC) {
            ASSERT_LE(previous, key) << "entry " << i;
          } else {
            ASSERT_GE(previous, key) << "entry " << i;
          }
        }
        previous = key;
      }
    }
  }
}

TEST_F(Sort, NotANumberKeysKeepTheSortWellFormed) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<D3DXMATRIX> ms;
  for (int i = 0; i < 80; ++i) ms.push_back(At(0, 0, (i % 7 == 0) ? nan : float(i % 13)));
  G_CRenderLayer layer(RQ_SORT_DESC);
  for (int i = 0; i < 80; ++i) AddParticle(layer, i, &ms[size_t(i)]);
  layer.Sort();
  ASSERT_EQ(layer.Count(), 80);
  // The finite keys come out in descending order; every entry is still there.
  float last = std::numeric_limits<float>::infinity();
  std::vector<bool> seen(80);
  for (int i = 0; i < 80; ++i) {
    seen[size_t(RQ_ParticleEntry::System(layer.entries[i]))] = true;
    const float z = layer.entries[i].world->_43;
    if (z == z) {
      EXPECT_LE(z, last);
      last = z;
    }
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

// ---- the layer list -----------------------------------------------------------------------------------

TEST(LayerList, InsertFindAndDuplicateNames) {
  G_CRenderLayerList list;
  const uint32_t a = list.LayerInsert("world", RQ_SORT_ASC);
  const uint32_t b = list.LayerInsert("world", RQ_SORT_DESC);
  const uint32_t c = list.LayerInsert("hud", RQ_SORT_NONE);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(list.Count(), 3);
  G_CRenderLayer* hud = list.FindLayer("hud");
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(list.FindLayerById(c), hud);
  EXPECT_EQ(list.FindLayerId("hud"), c);
  EXPECT_EQ(hud->changed, 1);
  EXPECT_EQ(hud->removed, 1);
  EXPECT_EQ(list.FindLayerById(a)->sort_type, RQ_SORT_ASC);
  EXPECT_EQ(list.FindLayerId("nothing"), 0u);
  EXPECT_EQ(list.FindLayer("nothing"), nullptr);
}

// Two layers of one name: the name finds the first inserted, also after other layers went, and the
// second only once the first is removed.
TEST(LayerList, ANameInsertedTwiceFindsTheFirstUntilItIsRemoved) {
  G_CRenderLayerList list;
  const uint32_t other = list.LayerInsert("other", 0);
  const uint32_t first = list.LayerInsert("world", 0);
  const uint32_t second = list.LayerInsert("WORLD", 0);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(list.FindLayerId("world"), first);
  EXPECT_EQ(list.LayerRemove("other"), 1);
  EXPECT_EQ(list.FindLayerId("world"), first);
  EXPECT_EQ(list.FindLayer("World"), list.FindLayerById(first));
  EXPECT_EQ(list.SetActiveLayer("world"), 0);
  EXPECT_EQ(list.ActiveLayer(), list.FindLayerById(first));
  EXPECT_EQ(list.LayerRemove("world"), 1);
  EXPECT_EQ(list.FindLayerById(first), nullptr);
  EXPECT_EQ(list.FindLayerId("world"), second);
}

TEST(LayerList, EmptyNamesAreRefused) {
  testsupport::LogCapture log;
  G_CRenderLayerList list;
  list.LayerInsert("a", 0);
  EXPECT_EQ(list.LayerInsert("", 0), 0u);
  EXPECT_EQ(list.LayerInsert(nullptr, 0), 0u);
  EXPECT_TRUE(log.Contains("layer  nie wsadzony  \n"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.FindLayer("b"), nullptr);
}

TEST(LayerList, SortTypeFromText) {
  struct Case {
    const char* text;
    int32_t type;
  };
  for (const Case& c : {Case{"ascending", 1}, Case{"descending", 2}, Case{"front", 0}, Case{"asc desc", 1},
                        Case{"", 0}, Case{nullptr, 0}})
    EXPECT_EQ(G_CRenderLayerList::SortTypeFromText(c.text), c.type) << (c.text ? c.text : "(none)");
}

TEST(LayerList, ActiveLayerAndUnknownNames) {
  testsupport::LogCapture log;
  G_CRenderLayerList list;
  list.LayerInsert("a", 0);
  list.LayerInsert("b", 0);
  EXPECT_EQ(list.ActiveLayer(), nullptr);
  EXPECT_EQ(list.SetActiveLayer("b"), 0);
  EXPECT_EQ(list.ActiveLayer(), list.FindLayer("b"));
  EXPECT_EQ(list.SetActiveLayer("zzz"), 1);
  EXPECT_EQ(list.ActiveLayer(), nullptr);
  EXPECT_TRUE(log.Contains("l:83 f:G_CRenderLayerList::SetActiveLayer file:.\\gs_renderLayerList"));
  EXPECT_TRUE(log.Contains("Layer name zzz NOT found\n"));
  EXPECT_EQ(list.LayerClear("zzz"), 1);
  EXPECT_EQ(list.LayerRemove("zzz"), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.LayerDbg(), 0);
}

TEST(LayerList, ClearEmptiesOneLayer) {
  G_CRenderLayerList list;
  list.LayerInsert("a", 0);
  list.LayerInsert("b", 0);
  AddHelper(*list.FindLayer("a"), RQT_nop);
  AddHelper(*list.FindLayer("b"), RQT_nop);
  EXPECT_EQ(list.LayerClear("a"), 0);
  EXPECT_EQ(list.FindLayer("a")->Count(), 0);
  EXPECT_EQ(list.FindLayer("b")->Count(), 1);
}

// Removing or clearing the active layer leaves no active layer behind: appends find none.
TEST(LayerList, RemovingTheActiveLayerLeavesNoneActive) {
  G_CRenderLayerList list;
  list.LayerInsert("a", 0);
  list.LayerInsert("b", 0);
  list.SetActiveLayer("a");
  EXPECT_EQ(list.LayerRemove("b"), 1);
  EXPECT_EQ(list.ActiveLayer(), list.FindLayer("a"));
  EXPECT_EQ(list.LayerRemove("a"), 1);
  EXPECT_EQ(list.ActiveLayer(), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(AddRenderQueueEntry(list.ActiveLayer()), 0u);

  list.LayerInsert("c", 0);
  list.SetActiveLayer("c");
  EXPECT_EQ(list.LayerClearAll(), 1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ActiveLayer(), nullptr);
  EXPECT_EQ(list.FindLayer("c"), nullptr);
  EXPECT_EQ(AddRenderQueueEntry(list.ActiveLayer()), 0u);
  // The list works as before afterwards.
  const uint32_t d = list.LayerInsert("d", 0);
  EXPECT_EQ(list.FindLayerId("d"), d);
}

TEST(LayerList, TheProcessWideListStartsEmpty) {
  EXPECT_EQ(g_renderLayerList.Count(), 0);
  EXPECT_EQ(g_renderLayerList.ActiveLayer(), nullptr);
  EXPECT_NE(g_renderLayerList.LayerInsert("x", 0), 0u);
  EXPECT_EQ(g_renderLayerList.Count(), 1);
}

// ---- matrix helpers -------------------------------------------------------------------------------------

TEST(MatrixHelpers, MultiplyTheRotationsAndAddTheTranslations) {
  D3DXMATRIX ra, rb;
  D3DXMatrixRotationZ(&ra, 0.5f);
  D3DXMatrixRotationX(&rb, 0.25f);
  D3DXMATRIX a = ra, b = rb;
  a._41 = 1, a._42 = 2, a._43 = 3;
  b._41 = 10, b._42 = 20, b._43 = 30;
  D3DXMATRIX expected;
  D3DXMatrixMultiply(&expected, &ra, &rb);
  expected._41 = 11, expected._42 = 22, expected._43 = 33;

  D3DXMATRIX out;
  D3DXMATRIX a2 = a, b2 = b;
  MatMulKeepTranslationTo(&b2, &a2, &out);
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(static_cast<const float*>(out)[i], static_cast<const float*>(expected)[i], 1e-6);

  D3DXMATRIX* r = MatMulKeepTranslation(&a2, &b2);
  EXPECT_EQ(r, &a2);
  EXPECT_EQ(b2, b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(static_cast<const float*>(a2)[i], static_cast<const float*>(expected)[i], 1e-6);
}

}  // namespace
