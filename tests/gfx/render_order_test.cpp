// Render orders and the order list: which layers an order renders in which order and with which
// options, the first render of a frame, stale layers, and the active order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_renderTarget.h"
#include "gfx/gs_scene.h"
#include "support/mesh_scene_fixture.h"
#include "support/pipeline_fixture.h"
#include "platform/journal.h"
#include "app/shell/app_main.h"

namespace {

using pltest::AddParticle;
using Strings = std::vector<std::string>;

// Fixture for order tests: the layers live in the process-wide g_renderLayerList, and the renderer
// is pointed at a zeroed target context owned by the fixture, so it lives exactly as long as each
// test.
class RenderOrder : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    g_renderer.ctx = &ctx_;
  }
  // A layer holding one particle entry with its own number (after it was inserted into an order,
  // which empties it).
  static void Fill(const char* name, int number) {
    G_CRenderLayer* layer = g_renderLayerList.FindLayer(name);
    ASSERT_NE(layer, nullptr) << name;
    AddParticle(layer, number);
  }
  // Marks the journal first, so only what this one OrderRender call wrote comes back, filtered to
  // the particle and scene lines; locked is passed straight through.
  Strings Drawn(G_CRenderOrder& order, int locked = 0) {
    Mark();
    order.OrderRender(locked);
    return Journal({"prt:", "scene:"});
  }
  G_target_ctx_s ctx_{};
};

TEST_F(RenderOrder, LayersRenderInIndexOrderAndARemovalMovesTheLastIntoItsPlace) {
  for (const char* name : {"a", "b", "c"}) g_renderLayerList.LayerInsert(name, RQ_SORT_NONE);
  G_CRenderOrder order;
  for (const char* name : {"a", "b", "c"}) EXPECT_GT(order.OrderInsert(name, 0, 1, 0), 0u);
  Fill("a", 1);
  Fill("b", 2);
  Fill("c", 3);
  EXPECT_EQ(Drawn(order), (Strings{"prt:Render 1", "prt:Render 2", "prt:Render 3"}));
  // Removing "a", the pair at index 0, moves the last pair ("c") into its slot, so the order
  // becomes c, b and draws 3 then 2.
  EXPECT_EQ(order.OrderRemove("a"), 0);
  EXPECT_EQ(Drawn(order), (Strings{"prt:Render 3", "prt:Render 2"}));
  // Inserted again it comes last; the pairs before it are back in insertion order.
  EXPECT_GT(order.OrderInsert("a", 0, 1, 0), 0u);
  Fill("a", 1);
  EXPECT_EQ(Drawn(order), (Strings{"prt:Render 2", "prt:Render 3", "prt:Render 1"}));
}

TEST_F(RenderOrder, ALayerInsertedTwiceRendersTwiceAndRemovalTakesOneOccurrencePerCall) {
  g_renderLayerList.LayerInsert("a", RQ_SORT_NONE);
  g_renderLayerList.LayerInsert("b", RQ_SORT_NONE);
  G_CRenderOrder order;
  order.OrderInsert("a", 0, 1, 0);
  order.OrderInsert("a", 0, 1, 0);
  Fill("a", 7);
  // Both occurrences draw entry 7, so rendering a layer does not empty it; only insertion into an
  // order does.
  EXPECT_EQ(Drawn(order), (Strings{"prt:Render 7", "prt:Render 7"}));
  EXPECT_EQ(order.OrderRemove("a"), 0);
  EXPECT_EQ(Drawn(order), (Strings{"prt:Render 7"}));
  EXPECT_EQ(order.OrderRemove("a"), 0);
  EXPECT_EQ(order.OrderRemove("a"), 1);        // no occurrence left
  EXPECT_EQ(order.OrderRemove("b"), 1);        // a layer that is not in the order
  EXPECT_EQ(order.OrderRemove("nothing"), 1);  // no such layer
  EXPECT_EQ(order.Count(), 0);
}

TEST_F(RenderOrder, InsertionEmptiesTheLayerAndAnUnknownLayerUsesUpAnIdButInsertsNothing) {
  G_CRenderLayer* a = g_renderLayerList.FindLayerById(g_renderLayerList.LayerInsert("a", RQ_SORT_NONE));
  ASSERT_NE(a, nullptr);
  AddParticle(a, 1);
  AddParticle(a, 2);
  G_CRenderOrder order;
  // The clear argument is 0 here, yet the layer is emptied below, so emptying does not depend on
  // it.
  const uint32_t id = order.OrderInsert("a", 0, 1, /*clear*/ 0);
  EXPECT_EQ(id, G_RenderOrderLastInsertId());
  EXPECT_EQ(a->Count(), 0);
  // An unknown name returns 0, yet the last-insert id still advances by one (checked next), and no
  // pair is added.
  EXPECT_EQ(order.OrderInsert("missing", 0, 1, 1), 0u);
  EXPECT_EQ(G_RenderOrderLastInsertId(), id + 1);
  EXPECT_EQ(order.Count(), 1);
  EXPECT_EQ(order.FindOptions("missing"), nullptr);
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(RenderOrder, OptionsOfTheFirstOccurrenceAndTheirEffect) {
  g_renderLayerList.LayerInsert("a", RQ_SORT_NONE);
  G_CRenderOrder order;
  order.OrderInsert("a", /*reverse*/ 1, /*render*/ 0, 0);
  order.OrderInsert("a", 0, 1, 0);
  G_order_options_s* first = order.FindOptions("a");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->reverse_sort, 1);
  EXPECT_EQ(first->render, 0);
  // The options FindOptions returns are the value of the first pair in the order's index, i.e.
  // those of the first insertion.
  EXPECT_EQ(first, order.m_layers.m_index1[0].value);
  G_CRenderLayer* a = g_renderLayerList.FindLayer("a");
  // A nop helper leads the layer, so the three particle entries after it make up the visible walk
  // that the reverse option turns around.
  a->scratch.type = RQT_nop;
  AddRenderQueueEntry(a);
  for (int i = 1; i <= 3; ++i) AddParticle(a, i);
  // The first occurrence walks its entries backwards and is drawn although its render option is 0.
  EXPECT_EQ(Drawn(order), (Strings{"prt:Render 3", "prt:Render 2", "prt:Render 1", "prt:Render 1", "prt:Render 2",
                                   "prt:Render 3"}));
  // OrderClear reports success with 1, and afterwards the order draws nothing at all.
  EXPECT_EQ(order.OrderClear(), 1);
  EXPECT_EQ(order.Count(), 0);
  EXPECT_EQ(Drawn(order), Strings{});
}

TEST_F(RenderOrder, ALayerRemovedFromTheListIsReportedAtEveryRender) {
  g_renderLayerList.LayerInsert("a", RQ_SORT_NONE);
  g_renderLayerList.LayerInsert("b", RQ_SORT_NONE);
  G_CRenderOrder order;
  order.OrderInsert("a", 0, 1, 0);
  order.OrderInsert("b", 0, 1, 0);
  // The id is taken before the layer is removed; the report below names this id because the
  // order's pair still holds it.
  const uint32_t idA = g_renderLayerList.FindLayerId("a");
  Fill("b", 2);
  // Only the list loses "a": the order keeps its pair, so every render reports it and goes on with
  // "b".
  g_renderLayerList.LayerRemove("a");
  for (int frame = 0; frame < 2; ++frame) {
    log_.Mark();
    EXPECT_EQ(Drawn(order), (Strings{"prt:Render 2"}));
    const std::string text = log_.Text();
    EXPECT_NE(text.find("l:186 f:G_CRenderOrder::OrderRender file:.\\gs_renderOrder"), std::string::npos) << text;
    EXPECT_NE(text.find("Not found layer_id" + std::to_string(idA) + " idx"), std::string::npos) << text;
    EXPECT_NE(text.find(" from list i:0\n"), std::string::npos) << text;
  }
  // The debug walk reports only pairs that lost their record, and these are whole.
  log_.Mark();
  EXPECT_EQ(order.OrderDbgShow(), 0);
  EXPECT_EQ(log_.Text(), "");
}

// Scenes advance their time only in the first render of their order in a frame. The scene is a real
// one of one mesh: its draws journal "d3dx:Mesh.DrawSubset 0 ..." (refused outside a device scene,
// which these targets do not open) and its clock shows each advance.
class FirstUse : public RenderOrder {
 protected:
  // Layers "shared" and "own" exist before any order refers to them; the scene entry holds the
  // address of scene_, so rendering reaches the scene through that slot.
  void SetUp() override {
    RenderOrder::SetUp();
    if (HasFatalFailure()) return;
    g_renderLayerList.LayerInsert("shared", RQ_SORT_NONE);
    g_renderLayerList.LayerInsert("own", RQ_SORT_NONE);
    real_.reset(rqtest::MakeMeshScene(1));
    ASSERT_NE(real_, nullptr);
    scene_ = real_.get();
  }
  // scene_ is nulled before the scene is released, so the slot never points at a freed scene while
  // the base teardown runs.
  void TearDown() override {
    scene_ = nullptr;
    real_.reset();
    RenderOrder::TearDown();
  }
  static void AddScene(const char* layerName, CScene** slot) {
    G_CRenderLayer* layer = g_renderLayerList.FindLayer(layerName);
    RQ_AddScene(layer, slot);
  }
  // Builds a target of the given kind for the named order (none for the present target) and
  // requires TargetAdd to return 1; targets render in the order they were added.
  static void Target(int32_t kind, const char* order, BYTE onlyAmbient = 0) {
    G_render_target_s t{};
    t.kind = kind;
    t.order = order ? g_render.orders.FindOrder(order) : nullptr;
    t.ctx.only_ambient = onlyAmbient;
    ASSERT_EQ(g_render.TargetAdd(&t), 1);
  }
  // The journal since the mark with the prefixes given, each draw of the scene as "draw".
  Strings Seen(std::initializer_list<const char*> prefixes) const {
    Strings out = Journal(prefixes);
    for (std::string& e : out)
      if (e.rfind(kDraw, 0) == 0) e = "draw";
    return out;
  }
  size_t Draws() const { return Journal({kDraw}).size(); }
  static constexpr const char* kDraw = "d3dx:Mesh.DrawSubset 0 ";
  std::unique_ptr<CScene> real_;
  CScene* scene_ = nullptr;
};

TEST_F(FirstUse, TwoOrdersSharingALayerEachRenderItAndEachAdvancesItsScenes) {
  g_render.orders.OrderListAdd("x");
  g_render.ActiveOrder()->OrderInsert("shared", 0, 1, 0);
  g_render.ActiveOrder()->OrderInsert("own", 0, 1, 0);
  g_render.orders.OrderListAdd("y");
  g_render.ActiveOrder()->OrderInsert("shared", 0, 1, 0);
  AddScene("shared", &scene_);
  Fill("own", 5);
  Target(RT_normal, "x");
  Target(RT_normal, "y");
  Target(RT_present, nullptr);
  Frame();
  // In the expected journal one SetRenderState 52 line precedes each of the three layer renders:
  // x's shared, x's own, then y's shared.
  const Strings frame = {"gfx:Render",   "d3d:SetRenderState 52 0x0", "draw",         "d3d:SetRenderState 52 0x0",
                         "prt:Render 5", "d3d:SetRenderState 52 0x0", "draw",         "gui:OnRender",
                         "d3d:Present",  "gui:CursorTextureReset"};
  EXPECT_EQ(Seen({"gfx:", kDraw, "prt:", "gui:", "d3d:Present", "d3d:SetRenderState 52 "}), frame);
  // The next test shows one advance adds 0.02, so 0.04 means each of the two orders advanced the
  // shared scene once.
  EXPECT_FLOAT_EQ(real_->time, 0.04f) << "each order's first render moves the scene on";
}

TEST_F(FirstUse, AnOrderDrawnByTwoTargetsAdvancesOncePerFrameUnlessTheFirstIsAnAmbientPass) {
  g_render.orders.OrderListAdd("x");
  g_render.ActiveOrder()->OrderInsert("shared", 0, 1, 0);
  AddScene("shared", &scene_);
  Target(RT_normal, "x");
  Target(RT_normal, "x");
  Target(RT_present, nullptr);
  for (int f = 0; f < 2; ++f) {
    Mark();
    Frame();
    // Both targets draw the scene, but only the first render of the order in a frame advances it:
    // 0.02 after frame one, 0.04 after frame two.
    EXPECT_EQ(Draws(), 2u) << f;
    EXPECT_FLOAT_EQ(real_->time, 0.02f * float(f + 1)) << f;
  }
  // The order stamps itself with the frame counter at its first render of a frame; a later render
  // in the same frame sees the equal stamp and leaves the scene's time alone.
  EXPECT_EQ(g_render.ActiveOrder()->m_frameStamp, int32_t(g_frame_counter));

  g_render.TargetClear();
  Target(RT_normal, "x", /*only_ambient*/ 1);
  Target(RT_normal, "x");
  Target(RT_present, nullptr);
  Mark();
  Frame();
  EXPECT_EQ(Draws(), 2u);
  // Starting from 0.04, the ambient pass and the full pass each added 0.02: 0.04 + 0.02 + 0.02 =
  // 0.08.
  EXPECT_FLOAT_EQ(real_->time, 0.08f) << "the ambient pass and the full pass each moved it on";
}

TEST(RenderOrderList, TheNewestOrderIsActiveAndUnknownNamesKeepTheActiveOrder) {
  testsupport::LogCapture log;
  G_CRenderOrderList list;
  const uint32_t first = list.OrderListAdd("first");
  const uint32_t second = list.OrderListAdd("second");
  // Order-list ids come from one counter, so consecutive adds differ by one and the newest becomes
  // active.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(G_RenderOrderLastListId(), second);
  EXPECT_EQ(list.ActiveOrder(), list.FindOrder("second"));
  EXPECT_EQ(list.OrderListSetActive("first"), 1);
  EXPECT_EQ(list.ActiveOrder(), list.FindOrder("first"));
  // Unlike the layer list, an unknown name returns 0 here and leaves the previous active order in
  // place, logging the error shown below.
  EXPECT_EQ(list.OrderListSetActive("third"), 0);
  EXPECT_EQ(list.ActiveOrder(), list.FindOrder("first"));
  EXPECT_EQ(log.Text(),
            "eRR:l:30 f:G_CRenderOrderList::OrderListSetActive file:.\\gs_renderOrderList \n"
            "eRR:Order list third not found!!!!\n");
  EXPECT_EQ(list.FindOrder("third"), nullptr);
  // A name used twice is inserted twice.
  EXPECT_GT(list.OrderListAdd("first"), second);
  EXPECT_EQ(list.Count(), 3);
  // Clearing returns 1 and leaves no active order and no order findable by name.
  EXPECT_EQ(list.OrderListClear(), 1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ActiveOrder(), nullptr);
  EXPECT_EQ(list.FindOrder("first"), nullptr);
}

TEST_F(RenderOrder, ClearingTheOrderListLeavesNoTargetOrActiveOrderPointingAtAnOrder) {
  g_renderLayerList.LayerInsert("a", RQ_SORT_NONE);
  g_render.orders.OrderListAdd("x");
  g_render.ActiveOrder()->OrderInsert("a", 0, 1, 0);
  Fill("a", 1);
  G_render_target_s t{};
  t.order = g_render.orders.FindOrder("x");
  g_render.TargetAdd(&t);
  // Clearing through g_render also nulls the order pointer of each target and the active order, so
  // the frame below renders no layer and journals no particle.
  EXPECT_EQ(g_render.OrderListClear(), 1);
  EXPECT_EQ(g_render.ActiveOrder(), nullptr);
  EXPECT_EQ(g_render.targets[0].order, nullptr);
  Mark();
  Frame();
  EXPECT_EQ(Journal({"prt:"}), Strings{});
}

}  // namespace
