// Game objects through _GO and _GoL: creation from description tables, the frame move with and
// without sub-steps, timers, removal, parents, the pool, handles, properties and collisions.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/engine_host.h"
#include "gfx/g_particleParams.h"
#include "support/log_capture.h"
#include "support/lua_eval.h"
#include "app/world/GO_list.h"
#include "app/world/GO_scriptCalls.h"
#include "app/shell/app_callbacks.h"
#include "app/script/LuaF_go.h"
#include "app/script/LuaF_ud.h"

// Bytes asked of operator new while counting is on: a removal's memory is bounded by counting what
// it asks for, which is never less than what it holds at its peak.
namespace {
std::atomic<bool> g_countNew{false};
std::atomic<size_t> g_newBytes{0};
void* Allocate(size_t n) {
  if (g_countNew.load(std::memory_order_relaxed)) g_newBytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

int g_turns = 0;

class Objects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LUA_Open(0));
    L = CurrentLuaState();
    luaF_GO_Open(L);
    luaF_GoL_Open(L);
    // Blocks as _UD makes them: Block(n) a matrix for 64 bytes, a bounding record for 148, a float
    // table for any other size; Template() a particle template.
    lua_pushcfunction(L, [](lua_State* s) {
      const size_t n = size_t(lua_tonumber(s, 1));
      const LUA_BlockKind kind = n == 64 ? LUA_BK_MATRIX : n == 148 ? LUA_BK_BOUNDING : LUA_BK_FLOATTAB;
      lua_pushlightuserdata(s, LUA_BlockValueOf(SCR_UD_BlockAlloc(s, n, kind)));
      return 1;
    });
    lua_setglobal(L, "Block");
    lua_pushcfunction(L, [](lua_State* s) {
      lua_pushlightuserdata(s, LUA_BlockValueOf(SCR_UD_BlockAlloc(s, sizeof(G_particle_params_s), LUA_BK_PARTICLE_TEMPLATE)));
      return 1;
    });
    lua_setglobal(L, "Template");
    luaF_UD_Open(L);
    g_turns = 0;
    GO_Objects().SetInputTurn([] { ++g_turns; });
    g_frame_time = 0.02f;
  }
  void TearDown() override {
    GO_Objects().DeleteAll();
    GO_Objects().ClearChecks();
    GO_Objects().SetInputTurn(nullptr);
    CloseAllLuaStates();
  }
  void Run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1) << "\nin: " << chunk;
      lua_pop(L, 1);
    }
  }
  double Num(const std::string& expr) {
    const std::string r = testsupport::LuaOne(L, "return (" + expr + ")");
    char* end = nullptr;
    const double d = std::strtod(r.c_str(), &end);
    EXPECT_TRUE(end && *end == 0) << expr << " -> " << r;
    return d;
  }
  // The first value of an expression as text ("nil" for nothing); Count: how many values it gives.
  std::string One(const std::string& expr) { return testsupport::LuaOne(L, "return tostring((" + expr + "))"); }
  size_t Count(const std::string& expr) { return testsupport::LuaResults(L, "return " + expr).size(); }
  CGameObject* Obj(const std::string& global) {
    lua_getglobal(L, global.c_str());
    // Scripts hold handles: the object a handle names while it is in the world, else none.
    CGameObject* o = GO_Objects().FromHandle(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return o;
  }
  void Frames(float dt, int count, int mode) {
    g_frame_time = dt;
    for (int i = 0; i < count; ++i) Run("_GoL.FrameMove(" + std::to_string(mode) + ")");
  }

 public:
  // For the scene builders outside the fixture, which use the standard libraries too.
  void RunChunk(const std::string& chunk) {
    luaL_openlibs(L);
    Run(chunk);
  }
  void MoveFrames(float dt, int count, int mode) { Frames(dt, count, mode); }
  std::string Text(const std::string& expr) { return testsupport::LuaOne(L, "return " + expr); }

 protected:

  testsupport::LogCapture log_;
  lua_State* L = nullptr;
};

TEST_F(Objects, SubStepsAndInputTurnsFollowTheFrameTime) {
  Run("n = 0; function count(o, t, dt) n = n + 1; last = dt; return 0 end\n"
      "o = _GO.Create({g = {collide = 1, f = 'count'}})");
  struct Case {
    float dt;
    int steps, turns;
  };
  // A frame of no time (a paused game) or of negative time moves nothing and calls nothing.
  const Case cases[] = {{0.005f, 1, 0}, {0.02f, 2, 1}, {0.035f, 4, 3}, {0.1f, 11, 10}, {0.0f, 0, 0}, {-0.01f, 0, 0}};
  for (const Case& c : cases) {
    Run("n = 0");
    g_turns = 0;
    Frames(c.dt, 1, 1);
    EXPECT_EQ(Num("n"), c.steps) << c.dt;
    EXPECT_EQ(g_turns, c.turns) << c.dt;
  }
  // The last sub-step of a 0.1 s frame is what single precision leaves over.
  EXPECT_GT(Num("last"), 0);
  EXPECT_LT(Num("last"), 1e-6);
  // Mode 0: one plain step, no turns.
  Run("n = 0");
  g_turns = 0;
  Frames(0.1f, 1, 0);
  EXPECT_EQ(Num("n"), 1);
  EXPECT_EQ(g_turns, 0);
  // No objects at all: the sub-steps and their turns still run.
  Run("_GoL.Destroy()");
  g_turns = 0;
  Frames(0.035f, 1, 1);
  EXPECT_EQ(g_turns, 3);
}

TEST_F(Objects, ANonCollidingBodyAdvancesEveryFrameAtAnyFrameRate) {
  for (float dt : {0.005f, 0.0167f, 0.025f, 0.1f}) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << dt << " mode " << mode);
      Run("_GoL.Destroy(); o = _GO.Create({o = {move = 'ph'}}); _GO.SetVelPhiAll(o, 1, 0, 0)");
      Frames(dt, 10, mode);
      EXPECT_NEAR(Num("_GO.GetPos(o)"), 10 * dt, 10 * dt * 0.01);
    }
  }
}

TEST_F(Objects, TimersFireAsSet) {
  Run("fired, ticks = 0, 0\n"
      "function ring(o, none, x, y, z) fired = fired + 1; rx = x; rnone = none; return 0 end\n"
      "function tk() ticks = ticks + 1; return 0 end\n"
      "a = _GO.Create({t = {time = 2, action_timer = 'ring'}})\n"
      "_GO.SetPosPhi(a, 7, 0, 0)\n"
      "b = _GO.Create({t = {tick = 0.5, tick_cnt = 1, action_timer_tick = 'tk'}})\n"
      "c = _GO.Create({t = {time = 1, destroy = 1}})");
  Frames(0.25f, 16, 0);
  EXPECT_EQ(Num("fired"), 1);  // one run-out, not one per frame after it
  EXPECT_EQ(Num("rx"), 0);     // the position the timer saw (the object has no physics: its place)
  EXPECT_EQ(One("type(rnone)"), "userdata");
  EXPECT_EQ(Num("ticks"), 7);  // every 0.5 s for ever, whatever the count
  EXPECT_EQ(Count("_GO.GetPos(c)"), 0u);  // removed when its time ran out
  EXPECT_TRUE(log_.Contains("stale or foreign handle"));
}

TEST_F(Objects, RemovingAParentCycleEnds) {
  Run("a = _GO.Create({}); b = _GO.Create({o = {p = a}}); c = _GO.Create({o = {p = b}})\n"
      "_GO.Create('C', a, {o = {p = c}})\n"
      "d = _GO.Create({}); e = _GO.Create({o = {parent = e}})");
  EXPECT_EQ(Obj("a")->parent, Obj("c"));
  Run("_GO.SetUnactive(a)");
  EXPECT_EQ(GO_Objects().Active().size(), 5u);  // not at once
  Frames(0.02f, 1, 0);
  ASSERT_EQ(GO_Objects().Active().size(), 2u);
  EXPECT_EQ(GO_Objects().Active()[0], Obj("d"));
  // Every object went to the pool once.
  std::vector<CGameObject*> pool(GO_Objects().FreePool().begin(), GO_Objects().FreePool().end());
  std::sort(pool.begin(), pool.end());
  EXPECT_EQ(std::adjacent_find(pool.begin(), pool.end()), pool.end());
}

// A removal takes every child before its parent, each parent's children in the order they entered
// the world, a child's own children before it; the pool hands objects back in that order.
TEST_F(Objects, ARemovalTakesChildrenDepthFirstInTheOrderTheyEntered) {
  Run("a = _GO.Create({o = {id = 9}}); b = _GO.Create({o = {p = a}}); other = _GO.Create({})\n"
      "c = _GO.Create({o = {p = a}}); d = _GO.Create({o = {p = b}}); e = _GO.Create({o = {p = c}})\n"
      "f = _GO.Create({o = {p = d}}); g = _GO.Create({o = {p = b}}); h = _GO.Create({o = {p = other}})");
  const std::vector<CGameObject*> want = {Obj("f"), Obj("d"), Obj("g"), Obj("b"), Obj("e"), Obj("c"), Obj("a")};
  const size_t pooled = GO_Objects().FreePool().size();  // the creation's template waits there
  Run("_GoL.RemoveObjId(9)");
  const std::vector<CGameObject*> pool(GO_Objects().FreePool().begin() + long(pooled), GO_Objects().FreePool().end());
  EXPECT_EQ(pool, want);
  EXPECT_EQ(GO_Objects().Active(), (std::vector<CGameObject*>{Obj("other"), Obj("h")}));
  // The objects that stay are removed as well as ever, and new ones go behind them.
  Run("i = _GO.Create({o = {p = h}}); _GoL.RemoveObjId(0)");
  EXPECT_TRUE(GO_Objects().Active().empty());
}

// A chain of parented objects removed from its root: what the removal asks of the heap grows with
// the chain, not with the chain times the list, and no recursion follows the chain down.
TEST_F(Objects, RemovingTheRootOfALongChainTakesMemoryInProportionToTheChain) {
  const int n = 6000;
  Run("local p = _GO.Create({o = {id = 7}}); for i = 2, " + std::to_string(n) +
      " do p = _GO.Create({o = {p = p}}) end\n"
      "keep = _GO.Create({o = {id = 8}})");
  ASSERT_EQ(GO_Objects().Active().size(), size_t(n) + 1);
  CGameObject* last = GO_Objects().Active()[size_t(n) - 1];
  const size_t pooled = GO_Objects().FreePool().size();
  g_newBytes = 0;
  g_countNew = true;
  const int removed = GO_Objects().RemoveId(7);
  g_countNew = false;
  EXPECT_EQ(removed, 1);
  EXPECT_LT(g_newBytes.load(), size_t(n) * 256) << "bytes asked for while removing a chain of " << n;
  ASSERT_EQ(GO_Objects().Active().size(), 1u);
  EXPECT_EQ(GO_Objects().Active()[0], Obj("keep"));
  // The deepest object went first.
  ASSERT_EQ(GO_Objects().FreePool().size(), pooled + size_t(n));
  EXPECT_EQ(GO_Objects().FreePool()[pooled], last);
}

// Objects removed one by one, by id and through the frame move, in any order, with children, ids
// given anew to live objects and parents let go: the list, the ids and the children stay right.
TEST_F(Objects, RemovalsOneByOneKeepTheListIdsAndChildrenRight) {
  Run("objs = {} for i = 1, 200 do objs[i] = _GO.Create({o = {id = 1000 + i % 50, p = objs[i - 3]}}) end");
  const size_t pooled = GO_Objects().FreePool().size();  // the creation's template
  // Another id and parent for a live object, given by a description.
  Run("_GO.Create('C', objs[100], {o = {id = 5, p = objs[1]}})");
  Run("_GoL.RemoveObjId(5)");
  EXPECT_EQ(One("_GO.GetPos(objs[100]) == nil"), "true");
  EXPECT_EQ(One("_GO.GetPos(objs[103]) == nil"), "true");  // its child, through the new parent link
  Run("for i = 1049, 1000, -1 do _GoL.RemoveObjId(i) end");
  EXPECT_TRUE(GO_Objects().Active().empty());
  EXPECT_EQ(GO_Objects().FreePool().size(), pooled + 200u);
}

// Removals from the end of the list and from its middle, interleaved, past the point where the
// list closes its holes: what stays keeps its order, a new object goes behind it, and an id shared
// by an old and a new object removes both in the order they entered.
TEST_F(Objects, RemovalsAtTheEndAndInTheMiddleKeepTheOrderOfWhatStays) {
  Run("objs = {} for i = 1, 60 do objs[i] = _GO.Create({o = {id = i}}) end\n"
      "for k = 1, 20 do _GoL.RemoveObjId(61 - k); _GoL.RemoveObjId(2 * k - 1) end");
  auto ids = [] {
    std::vector<int> v;
    for (const CGameObject* o : GO_Objects().Active()) v.push_back(o->id);
    return v;
  };
  std::vector<int> want;
  for (int i = 2; i <= 40; i += 2) want.push_back(i);
  EXPECT_EQ(ids(), want);
  Run("n = _GO.Create({o = {id = 2}}); old = objs[2]");
  want.push_back(2);
  EXPECT_EQ(ids(), want);
  const size_t pooled = GO_Objects().FreePool().size();
  CGameObject* first = Obj("old");
  CGameObject* last = Obj("n");
  Run("_GoL.RemoveObjId(2)");
  ASSERT_EQ(GO_Objects().FreePool().size(), pooled + 2);
  EXPECT_EQ(GO_Objects().FreePool()[pooled], first);
  EXPECT_EQ(GO_Objects().FreePool()[pooled + 1], last);
  want.erase(want.begin());
  want.pop_back();
  EXPECT_EQ(ids(), want);
}

TEST_F(Objects, ThePoolIsReusedFirstInFirstOut) {
  Run("a = _GO.Create({}); b = _GO.Create({}); c = _GO.Create({})");
  CGameObject* a = Obj("a");
  Run("_GoL.Destroy(); x = _GO.Create({})");
  EXPECT_EQ(Obj("x"), a);
  // The same object, another life: the old handle names the life that ended.
  EXPECT_EQ(One("a == x"), "false");
  EXPECT_EQ(Obj("a"), nullptr);
}

// A handle names one life of an object: once the object left the world its handle is refused by
// every function that takes an object, also after the pool has given the same object out again,
// and it reaches neither the new object nor anything else.
TEST_F(Objects, AStaleHandleIsRefusedAfterThePoolGaveItsObjectOutAgain) {
  Run("a = _GO.Create(1, 2, 3, {o = {id = 4}}); _GoL.RemoveObjId(4)\n"
      "b = _GO.Create(7, 8, 9, {o = {id = 5}})");
  ASSERT_NE(Obj("b"), nullptr);
  ASSERT_EQ(GO_Objects().Active().size(), 1u);
  CGameObject* reused = GO_Objects().Active()[0];
  EXPECT_EQ(One("a == b"), "false");
  EXPECT_EQ(Obj("a"), nullptr);
  struct Case {
    const char* call;
    size_t results;
    const char* line;
  } cases[] = {
      {"_GO.GetPos(a)", 0, "_GO.GetPos: not a game object in the world (stale or foreign handle)"},
      {"_GO.SetPosAll(a, 0, 0, 0)", 0, "_GO.SetPosAll: not a game object in the world"},
      {"_GO.Set(a, 60, 0, 0, 0)", 0, "_GO.Set: not a game object in the world"},
      {"_GO.FrameMove(a, 1)", 0, "_GO.FrameMove: not a game object in the world"},
      {"_GO.SetUnactive(a)", 0, "_GO.SetUnactive: not a game object in the world"},
      {"_GO.Create('C', a, {o = {id = 6}})", 0, "_GO.Create: not a game object in the world"},
      {"_GO.Create({o = {parent = a}})", 1, "_GO.Create: not a game object in the world"},  // made, no parent
      {"_GoL.RemoveObj(a)", 0, "_GoL.RemoveObj: not a game object in the world"},
  };
  for (const Case& c : cases) {
    log_.Mark();
    EXPECT_EQ(Count(c.call), c.results) << c.call;
    EXPECT_TRUE(log_.Contains(c.line)) << c.call << "\n" << log_.Text();
  }
  Run("_GoL.FrameMove(0)");
  // The new object kept its place, id and life; the one made with a stale parent has none.
  EXPECT_EQ(Num("select(3, _GO.GetPos(b))"), 9);
  EXPECT_EQ(reused->id, 5);
  EXPECT_TRUE(reused->in_world);
  EXPECT_EQ(Obj("b"), reused);
  for (const CGameObject* o : GO_Objects().Active()) EXPECT_EQ(o->parent, nullptr);
  // Removed in its turn, b's handle goes stale as well; a third life gets a third handle.
  Run("_GoL.RemoveObj(b) _GoL.FrameMove(0) c = _GO.Create({})");
  EXPECT_EQ(Obj("b"), nullptr);
  EXPECT_NE(Obj("c"), nullptr);
  EXPECT_EQ(One("c ~= a and c ~= b"), "true");
}

// The list knows its objects by their own addresses only: not by an address inside one, not by one
// it has room for but has not handed out, not by a stranger's, and by none once they are deleted.
TEST(ObjectList, OwnsExactlyTheObjectsItMade) {
  GO_CObjectList list;
  std::vector<CGameObject*> made;
  for (int i = 0; i < 1000; ++i) made.push_back(list.NewObject());
  const std::set<const CGameObject*> mine(made.begin(), made.end());
  ASSERT_EQ(mine.size(), made.size());
  CGameObject stranger;
  EXPECT_FALSE(list.Owns(&stranger));
  EXPECT_FALSE(list.Owns(nullptr));
  for (CGameObject* o : made) {
    ASSERT_TRUE(list.Owns(o));
    EXPECT_FALSE(list.IsLive(o));  // made, not in the world
    EXPECT_FALSE(list.Owns(reinterpret_cast<const char*>(o) + 8));
    EXPECT_EQ(list.Owns(o + 1), mine.count(o + 1) != 0) << "the place after an object";
  }
  list.AddActive(made[500]);
  EXPECT_TRUE(list.IsLive(made[500]));
  EXPECT_FALSE(list.IsLive(made[501]));
  // An object in the world has a handle and a matrix handle of its own; one outside it has neither.
  void* handle = list.Handle(made[500]);
  void* matrix = list.MatrixHandle(made[500]);
  EXPECT_EQ(list.FromHandle(handle), made[500]);
  EXPECT_EQ(list.FromMatrixHandle(matrix), made[500]);
  EXPECT_NE(handle, matrix);
  EXPECT_EQ(list.FromHandle(matrix), nullptr);
  EXPECT_EQ(list.FromMatrixHandle(handle), nullptr);
  EXPECT_EQ(list.FromMatrixHandle(&made[500]->local), nullptr);  // its address is no handle
  EXPECT_EQ(list.MatrixHandle(made[501]), nullptr);
  list.DeleteAll();
  EXPECT_FALSE(list.Owns(made[0]));
  EXPECT_FALSE(list.IsLive(made[500]));
  EXPECT_EQ(list.FromMatrixHandle(matrix), nullptr);
}

TEST_F(Objects, StaleAndForeignHandlesAreRefused) {
  Run("a = _GO.Create({}); m = _GO.Get(a, 58); _GoL.RemoveObjId(0)");
  log_.Mark();
  EXPECT_EQ(Count("_GO.GetPos(a)"), 0u);
  EXPECT_TRUE(log_.Contains("_GO.GetPos: not a game object in the world"));
  Run("_GO.SetPosAll(m, 1, 2, 3); _GO.SetPosAll(newproxy(), 1, 2, 3); _GoL.RemoveObj(m)");
  EXPECT_TRUE(log_.Contains("_GO.SetPosAll: not a game object"));
  EXPECT_TRUE(log_.Contains("_GoL.RemoveObj: not a game object"));
  // Nothing given: nothing returned, nothing logged, except where the library says so.
  log_.Mark();
  EXPECT_EQ(Count("_GO.GetPos()"), 0u);
  EXPECT_EQ(log_.Text(), "");
  Run("_GO.SetUnactive()");
  EXPECT_TRUE(log_.Contains("Error _GO_SetUnactive nil value"));
}

// An object's matrix (_GO.Get 58) is named for the object's stay in the world, as the object is: once
// the object is removed and a new object takes its place, the old value sets nothing, in any form.
TEST_F(Objects, AMatrixOfARemovedObjectNeverReachesTheObjectInItsPlace) {
  Run("a = _GO.Create({}) _GO.Set(a, 60, 1, 2, 3) old = _GO.Get(a, 58) d = _GO.Create({})");
  CGameObject* first = Obj("a");
  ASSERT_NE(first, nullptr);
  Run("_GoL.RemoveObj(a) _GoL.FrameMove(0) c = _GO.Create({}) _GO.Set(c, 60, 7, 8, 9) _GO.Set(d, 60, 4, 5, 6)");
  ASSERT_EQ(Obj("c"), first) << "the new object takes the removed one's place";
  for (const char* chunk : {"_GO.Set(c, 58, old)", "_GO.Set(d, 58, old)", "_GO.Set(d, 50, {m = old})",
                            "_GO.Set(d, 59, {m = old})"}) {
    log_.Mark();
    Run(chunk);
    EXPECT_TRUE(log_.Contains("_GO.Set matrix: the matrix of an object that left the world\n"))
        << chunk << "\n" << log_.Text();
  }
  // 59 still places the object where its table says, without the matrix.
  EXPECT_EQ(Num("select(3, _GO.Get(d, 60))"), 0);
  Run("_GO.Set(d, 60, 4, 5, 6)");
  EXPECT_EQ(One("_GO.Get(c, 58) ~= old"), "true");
  EXPECT_EQ(Num("select(3, _GO.Get(c, 60))"), 9);
  // The new object's own value copies its matrix.
  Run("_GO.Set(d, 58, _GO.Get(c, 58))");
  EXPECT_EQ(Num("select(3, _GO.Get(d, 60))"), 9);
}

TEST_F(Objects, AnObjectThatCannotLiveIsNotReturned) {
  Run("made = 0; function ucObjCreate() made = made + 1 end\n"
      "p = _GO.Create({p = {s = Template(), p = {x = 1}}, o = {lu = 1}})");
  EXPECT_EQ(One("p"), "nil");
  EXPECT_EQ(Num("made"), 0);
  EXPECT_TRUE(log_.Contains("parti.arr_num == -1"));
  EXPECT_TRUE(GO_Objects().Active().empty());
  // A particle object without a template cannot start at all.
  EXPECT_EQ(One("_GO.Create({p = {}})"), "nil");
  // A table number above 0 reports the object to ucObjCreate.
  Run("q = _GO.Create({o = {lu = 3}})");
  EXPECT_EQ(Num("made"), 1);
  EXPECT_EQ(Num("_GO.GetTableNum(q)"), 3);
}

TEST_F(Objects, GetAndSetEveryProperty) {
  Run("o = _GO.Create({o = {move = 'ph'}})");
  struct Case {
    int id;
    std::string values;  // Set arguments
    std::string expect;  // Get results joined by ','
  };
  const Case cases[] = {
      {0, "2.5", "2.5"},       {1, "3", "3"},         {2, "4", "4"},          {3, "5", "5"},
      {4, "1", "1"},           {5, "2", "2"},         {6, "3", "3"},          {7, "-1", "-1"},
      {8, "-2", "-2"},         {9, "-3", "-3"},       {10, "6", "6"},         {11, "7", "7"},
      {12, "8", "8"},          {13, "1,2,3", "1,2,3"}, {14, "4,5,6", "4,5,6"}, {15, "-1,-2,-3", "-1,-2,-3"},
      {16, "9,8,7", "9,8,7"},  {20, "1,2,3", "1,2,3"}, {21, "4,5", "4,5"},     {22, "1,1,1", "1,1,1"},
      {23, "2,3", "2,3"},      {40, "3,2,1", "3,2,1"}, {41, "6,7", "6,7"},     {42, "5,5,5", "5,5,5"},
      {43, "8,9", "8,9"},      {60, "1,2,3", "1,2,3"}, {61, "4", "4"},         {62, "5", "5"},
      {63, "6", "6"},
  };
  for (const Case& c : cases) {
    Run("_GO.Set(o, " + std::to_string(c.id) + ", " + c.values + ")");
    const auto r = testsupport::LuaResults(L, "return _GO.Get(o, " + std::to_string(c.id) + ")");
    std::string joined;
    for (const std::string& s : r) joined += (joined.empty() ? "" : ",") + s;
    EXPECT_EQ(joined, c.expect) << c.id;
  }
  CGameObject* o = Obj("o");
  // Orientations from degrees.
  Run("_GO.Set(o, 24, 90, 0, 0)");
  EXPECT_NEAR(o->nxt->orientation._11, 0, 1e-6);
  EXPECT_NEAR(o->nxt->orientation._13, -1, 1e-6);
  Run("_GO.Set(o, 44, 0, 90, 0)");
  EXPECT_NEAR(o->cur->orientation._22, 0, 1e-6);
  // Local matrices from tables and blocks.
  Run("_GO.Set(o, 50, {p = {x = 1, y = 2, z = 3}, s = {x = 2, y = 2, z = 2}})");
  EXPECT_EQ(o->local._11, 2.f);
  EXPECT_EQ(o->local._42, 2.f);
  Run("_GO.Set(o, 51, {p = {x = 1}})");
  EXPECT_EQ(o->local._41, 3.f);  // the move goes through the scaled matrix: 1 x 2 + 1
  Run("_GO.Set(o, 59, {p = {y = 9}})");
  EXPECT_EQ(o->local._41, 0.f);
  EXPECT_EQ(o->local._42, 9.f);
  // 58 hands out the object's own local matrix, the one it is placed by.
  lua_getglobal(L, "_GO");
  lua_getfield(L, -1, "Get");
  lua_getglobal(L, "o");
  lua_pushnumber(L, 58);
  lua_call(L, 2, 1);
  EXPECT_EQ(GO_Objects().FromMatrixHandle(lua_touserdata(L, -1)), o);
  lua_pop(L, 2);
  Run("m = Block(64)");
  lua_getglobal(L, "m");
  auto* m = static_cast<D3DXMATRIX*>(testsupport::ScriptPointerAt(L, -1));
  lua_pop(L, 1);
  D3DXMatrixScaling(m, 3, 3, 3);
  Run("_GO.Set(o, 58, m)");
  EXPECT_EQ(o->local._22, 3.f);
  Run("_GO.Set(o, 80, m)");  // a matrix is no material
  EXPECT_EQ(o->material, nullptr);
  EXPECT_TRUE(log_.Contains("_GO.Set material: not a material of the engine"));
  // Unknown ids do nothing and return nothing.
  EXPECT_EQ(Count("_GO.Get(o, 99)"), 0u);
  EXPECT_EQ(Count("_GO.Get(o, 24)"), 0u);
  // Positions and velocities: the bounding centre, the next state, both states.
  Run("_GO.SetPos(o, 1, 1, 1); _GO.SetPosPhi(o, 2, 2, 2); _GO.SetVelPhi(o, 3, 3, 3)");
  EXPECT_EQ(Count("_GO.GetPos(o)"), 3u);
  EXPECT_EQ(Num("select(2, _GO.GetPos(o))"), 1);
  EXPECT_EQ(Num("select(3, _GO.GetPosPhi(o))"), 2);
  EXPECT_EQ(Num("_GO.GetVelPhi(o)"), 3);
  Run("_GO.SetPosAll(o, 4, 4, 4); _GO.SetVelPhiAll(o, 5, 0, 0)");
  EXPECT_EQ(o->cur->position.x, 4.f);
  EXPECT_EQ(o->cur->velocity.x, 5.f);
  EXPECT_EQ(o->bounding.vObjectCenter.x, 4.f);
}

TEST_F(Objects, SetPosAllPlacesAnObjectThatStaysThereThroughItsMoves) {
  struct Case {
    const char* made;
    D3DXVECTOR3 at;  // where the object stands after SetPosAll(4, 5, 6) and two turns
  } cases[] = {
      {"_GO.Create({})", {4, 5, 6}},  // no physics, made without a place
      {"_GO.Create(1, 2, 3, {})", {4, 5, 6}},  // no physics: the jump replaces the place
      {"_GO.Create({o = {move = 'ph'}})", {4, 5, 6}},
      {"_GO.Create(1, 2, 3, {o = {move = 'ph'}})", {5, 7, 9}},  // local translation + body position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    Run(std::string("_GoL.Destroy() o = ") + c.made + " _GO.SetPosAll(o, 4, 5, 6)");
    Frames(0.02f, 2, 0);
    Frames(0.02f, 1, 1);
    const D3DXVECTOR3 at(float(Num("select(1, _GO.GetPos(o))")), float(Num("select(2, _GO.GetPos(o))")),
                         float(Num("select(3, _GO.GetPos(o))")));
    EXPECT_NEAR(at.x, c.at.x, 1e-5);
    EXPECT_NEAR(at.y, c.at.y, 1e-5);
    EXPECT_NEAR(at.z, c.at.z, 1e-5);
    EXPECT_NEAR(Obj("o")->world._41, c.at.x, 1e-5);
    EXPECT_NEAR(Obj("o")->world._43, c.at.z, 1e-5);
  }
}

TEST_F(Objects, ControlSpeedKeepsTheDirection) {
  Run("o = _GO.Create({})");
  struct Case {
    D3DXVECTOR3 v, expect;
  };
  const Case cases[] = {{{0, 0, 10}, {0, 0, 5}}, {{0, 0.5f, 0}, {0, 1, 0}}, {{0, 3, 0}, {0, 3, 0}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    Obj("o")->nxt->velocity = c.v;
    Run("_GO.ControlSpeed(o, 1, 5)");
    const D3DXVECTOR3 v = Obj("o")->nxt->velocity;
    EXPECT_NEAR(v.x, c.expect.x, 1e-6);
    EXPECT_NEAR(v.y, c.expect.y, 1e-6);
    EXPECT_NEAR(v.z, c.expect.z, 1e-6);
  }
}

TEST_F(Objects, DescriptionTables) {
  struct Case {
    std::string table;
    uint32_t boundingKind, move, collide, collideWith, type;
    int32_t kind, id;
  };
  const Case cases[] = {
      {"{o = {collision = 'bsphere'}}", 1, 0, 0, 0, 0, 0, 0},
      {"{o = {collision = 'bsphere bbox'}}", 3, 0, 0, 0, 0, 0, 0},
      {"{o = {collision = 'bmesh'}}", 3, 0, 0, 0, 0, 0, 0},
      {"{o = {collision = 'bmeshfull'}}", 7, 0, 0, 0, 0, 0, 0},
      {"{o = {move = 'phys anim', id = 0x80000005}}", 0, 3, 0, 0, 0, 0, int32_t(0x80000005u)},
      {"{g = {collide = 3, collide_with = 6, object_type = 2}}", 0, 0, 3, 6, 2, 0, 0},
      {"{o = {type = 'text'}}", 0, 0, 0, 0, 0, GO_KIND_TEXT, 0},
      {"{o = {type = 'plane'}, x = 1, c = 2}", 0, 0, 0, 0, 0, GO_KIND_PLANE, 0},
      {"{o = {type = 'mesh_raw'}}", 0, 0, 0, 0, 0, GO_KIND_MESH_RAW, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Run("o = _GO.Create(" + c.table + ")");
    CGameObject* o = Obj("o");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->bounding_kind, c.boundingKind);
    EXPECT_EQ(o->move_flags, c.move);
    EXPECT_EQ(o->collide, c.collide);
    EXPECT_EQ(o->collide_with, c.collideWith);
    EXPECT_EQ(o->type, c.type);
    EXPECT_EQ(o->kind, c.kind);
    EXPECT_EQ(o->id, c.id);
  }
  // The forms: an offset, the modes by their first letter.
  Run("a = _GO.Create(1, 2, 3, {})");
  EXPECT_EQ(Obj("a")->local._42, 2.f);
  Run("b = _GO.Create('poscopy', a, {})");
  EXPECT_NE(Obj("b"), Obj("a"));
  EXPECT_EQ(Obj("b")->local._43, 3.f);
  Run("c = _GO.Create('Change', a, {o = {id = 9}})");
  EXPECT_EQ(Obj("c"), Obj("a"));
  EXPECT_EQ(Obj("a")->id, 9);
  Run("d = _GO.Create('A', a, {})");
  EXPECT_EQ(Obj("d")->id, 9);
  EXPECT_NE(Obj("d"), Obj("a"));
  EXPECT_EQ(One("_GO.Create('X', a, {})"), "nil");
  EXPECT_TRUE(log_.Contains("object modification unknown [X]"));
  Run("_GO.SetUnactive(a)");
  EXPECT_EQ(One("_GO.Create('C', a, {}) == a"), "true");
  EXPECT_TRUE(log_.Contains("change unactive?"));
}

// Masks and ids take a number as a 32-bit word by the one rule of every library: taken modulo 2^32
// within the 64-bit integers, stopping at the nearest end beyond them (NaN 0).
TEST_F(Objects, MasksAndIdsAreWordsByTheOneRule) {
  const struct {
    const char* number;
    uint32_t word;
  } cases[] = {
      {"3", 3u},
      {"-1", 0xFFFFFFFFu},
      {"4294967301", 5u},
      {"2^31", 0x80000000u},
      {"1.9", 1u},
      {"-1.9", 0xFFFFFFFFu},
      {"0/0", 0u},
      {"1/0", 0xFFFFFFFFu},
      {"-1/0", 0u},
      {"1e300", 0xFFFFFFFFu},
      {"-1e300", 0u},
      {"2^63", 0xFFFFFFFFu},
      {"9.2e18", 0x9D980000u},
      {"-9.2e18", 0x62680000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    Run(std::string("o = _GO.Create({o = {id = ") + c.number + "}, g = {collide = " + c.number +
        ", collide_with = " + c.number + ", object = " + c.number + "}})");
    CGameObject* o = Obj("o");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->collide, c.word);
    EXPECT_EQ(o->collide_with, c.word);
    EXPECT_EQ(o->type, c.word);
    EXPECT_EQ(o->id, int32_t(c.word));
  }
}

TEST_F(Objects, BadDescriptionsAreLogged) {
  log_.Mark();
  EXPECT_EQ(One("type(_GO.Create({o = 5, g = {collide = 'x', f = {}}, t = {time = 0/0}}))"), "userdata");
  EXPECT_TRUE(log_.Contains("key o needs a table, got a number"));
  EXPECT_TRUE(log_.Contains("key collide needs a number, got a string"));
  EXPECT_TRUE(log_.Contains("key f needs a string, got a table"));
  EXPECT_TRUE(log_.Contains("timer values must be finite numbers"));
  EXPECT_EQ(One("_GO.Create({o = {type = 'scene_mesh', mesh = 'nowhere'}})"), "nil");
  EXPECT_TRUE(log_.Contains("SCENE nowhere NOT FOUND"));
  EXPECT_EQ(One("_GO.Create(5)"), "nil");
  EXPECT_TRUE(log_.Contains("the last argument must be a description table"));
  EXPECT_TRUE(GO_Objects().Active().size() == 1u);
  // NaN positions and velocities from scripts are refused.
  Run("o = _GO.Create({}); _GO.SetPosAll(o, 0/0, 0, 0); _GO.SetVelPhi(o, 1, 1/0, 0); _GO.Set(o, 20, 0/0, 1, 1)");
  EXPECT_TRUE(log_.Contains("_GO.SetPosAll: values must be finite numbers"));
  EXPECT_TRUE(std::isfinite(Obj("o")->nxt->velocity.y));
  EXPECT_TRUE(std::isfinite(Obj("o")->nxt->position.x));
}

TEST_F(Objects, RemovalByIdAndTheGroupBox) {
  Run("a = _GO.Create(1, 0, 0, {o = {id = 5}}); b = _GO.Create(2, 0, 0, {o = {id = 0x10005}})\n"
      "c = _GO.Create(-4, 3, 0, {o = {id = 0x30000}}); d = _GO.Create(6, -1, 2, {o = {id = 0x3ffff}})\n"
      "bb = Block(148); _GoL.CalcObjectsBBox(bb, 0x30007)");
  lua_getglobal(L, "bb");
  const auto* bb = static_cast<const bounding_s*>(testsupport::ScriptPointerAt(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(bb->vBBoxMin, D3DXVECTOR3(-4, -1, 0));
  EXPECT_EQ(bb->vBBoxMax, D3DXVECTOR3(6, 3, 2));
  EXPECT_EQ(bb->vObjectCenter, D3DXVECTOR3(1, 1, 1));
  Run("_GoL.CalcObjectsBBox(bb, 0)");
  EXPECT_EQ(bb->vBBoxMax, D3DXVECTOR3(6, 3, 2));
  Run("child = _GO.Create({o = {parent = a, id = 1}}); grandchild = _GO.Create({o = {parent = child}})");
  Run("_GoL.RemoveObjId(5)");
  EXPECT_EQ(One("_GO.GetPos(a) == nil"), "true");
  EXPECT_EQ(One("_GO.GetPos(b) == nil"), "false");  // ids compare whole
  // The children (and theirs) go with the object, at once, as any removal takes them.
  EXPECT_EQ(One("_GO.GetPos(child) == nil"), "true");
  EXPECT_EQ(One("_GO.GetPos(grandchild) == nil"), "true");
  EXPECT_EQ(GO_Objects().Active().size(), 3u);
  Run("_GoL.CalcObjectsBBox(_GO.Get(b, 58), 0)");
  EXPECT_TRUE(log_.Contains("_GoL.CalcObjectsBBox: argument 1 is not a block of _UD"));
}

TEST_F(Objects, BlocksOfAnotherKindOrTooSmallAreRefusedWithALogLine) {
  Run("o = _GO.Create({}) f = _UD.FloatCreate() _UD.FloatWrite(f, 7) v = _UD.Vec3Create(1, 2, 3)"
      " m = _UD.MatrixCreatePos(4, 5, 6) t = _UD.ParticleCreateTab({}) small = Block(16)");
  CGameObject* o = Obj("o");
  const D3DXMATRIX local = o->local;
  const struct Case {
    const char* chunk;
    const char* logged;
  } cases[] = {
      {"_GoL.CalcObjectsBBox(f, 0)", "_GoL.CalcObjectsBBox: argument 1 is a block of kind Float"},
      {"_GoL.CalcObjectsBBox(m, 0)", "_GoL.CalcObjectsBBox: argument 1 is a block of kind Matrix"},
      {"_GoL.CalcObjectsBBox(t, 0)", "_GoL.CalcObjectsBBox: argument 1 is a block of kind particle template"},
      {"w = _GO.Create({o = {world_bound = f}})", "_GO.Create: key world_bound is"},
      {"_GO.Set(o, 58, f)", "_GO.Set matrix: argument 3 is a block of kind Float"},
      {"_GO.Set(o, 58, small)", "_GO.Set matrix: argument 3 is a block of kind FloatTab"},
      {"_GO.Set(o, 50, {m = v})", "is a block of kind Vec3"},
      {"_GO.Set(o, 59, {m = t})", "is a block of kind particle template"},
      {"_GO.Set(o, 80, f)", "_GO.Set material: not a material of the engine"},
      {"_GO.Create({o = {material = m}})", "_GO.Create material: not a material of the engine"},
      {"p = _GO.Create({p = {s = v}})", "_GO.Create: particle table key s is"},
      {"p = _GO.Create({p = {s = m}})", "is a block of kind Matrix"},
  };
  for (const Case& c : cases) {
    log_.Mark();
    Run(c.chunk);
    EXPECT_TRUE(log_.Contains(c.logged)) << c.chunk << "\n" << log_.Text();
  }
  // Nothing was read or written through the refused blocks.
  EXPECT_EQ(One("_UD.FloatTabRead(f, 0)"), "7");
  EXPECT_EQ(std::memcmp(&o->local, &local, sizeof local), 0);
  EXPECT_EQ(o->material, nullptr);
  EXPECT_FALSE(Obj("w")->world_bound);
  EXPECT_EQ(One("p"), "nil");
  // A bounding record and a matrix of the right kind are taken.
  Run("b = _UD.BoundingCreate() _GoL.CalcObjectsBBox(b, 0) _GO.Set(o, 58, m)");
  EXPECT_EQ(o->local._42, 5.f);
}

TEST_F(Objects, AWorldBoundStaysWithTheObjectsThatHoldIt) {
  Run("function out() return 0 end\n"
      "wb = _UD.BoundingCreate() _UD.BoundingSet(wb, {vBBoxMin = {x = -5, y = -5, z = -5}, vBBoxMax = {x = 5, y = 5, z = 5}})\n"
      "a = _GO.Create({o = {move = 'ph', world_bound = wb, world_bound_f = 3, world_bound_funct = 'out'}})\n"
      "b = _GO.Create('A', a, {})");
  const bounding_s* wb = Obj("a")->world_bound.get();
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(Obj("b")->world_bound.get(), wb);
  const int kept = LUA_BlockKeptCount();
  Run("_UD.Destroy(wb) for i = 1, 8 do _G['n' .. i] = _UD.BoundingCreate() end");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  for (int i = 1; i <= 8; ++i) EXPECT_NE(Obj("n" + std::to_string(i)), static_cast<const void*>(wb));
  Frames(0.1f, 2, 0);
  EXPECT_EQ(wb->vBBoxMax, D3DXVECTOR3(5, 5, 5));
  GO_Objects().DeleteAll();
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

TEST_F(Objects, CollideChecksFromTheScript) {
  Run("_GoL.SetCollideCheckFunc({{funct = '" + std::string(70, 'f') + "', kind = 6}, {kind = 1}, {funct = 'g'}, 7,\n"
      "                          named = {funct = 'h', kind = 12}})");
  const auto& checks = GO_Objects().Checks();
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(std::string(checks[0].funct), std::string(63, 'f'));
  EXPECT_EQ(checks[0].kind, 6);
  EXPECT_EQ(std::string(checks[1].funct), "");
  EXPECT_EQ(checks[2].kind, 0);
  EXPECT_TRUE(log_.Contains("check 4 is not a table"));
  // A keyed entry counts as any other, in table order (after the array part).
  EXPECT_EQ(std::string(checks[3].funct), "h");
  EXPECT_EQ(checks[3].kind, 12);
  // Only keys: the order of the table's own traversal.
  Run("t = {one = {funct = 'a', kind = 1}, two = {funct = 'b', kind = 2}, three = {funct = 'c', kind = 4}}\n"
      "order = '' for k, v in pairs(t) do order = order .. v.funct end\n"
      "_GoL.SetCollideCheckFunc(t)");
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(std::string(checks[0].funct) + checks[1].funct + checks[2].funct, One("order"));
  Run("_GoL.SetCollideCheckFunc({})");
  EXPECT_TRUE(GO_Objects().Checks().empty());
}

TEST_F(Objects, WorldBoundFacingAndAnimators) {
  // Leaving the world bound through +x calls the function with the side; its answer removes.
  Run("sides, nsides = {}, 0\n"
      "function out(o, t, side) nsides = nsides + 1; sides[nsides] = side; return 1 end\n"
      "wb = Block(148)");
  lua_getglobal(L, "wb");
  auto* wb = static_cast<bounding_s*>(testsupport::ScriptPointerAt(L, -1));
  lua_pop(L, 1);
  wb->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
  Run("a = _GO.Create({o = {move = 'ph', world_bound = wb, world_bound_f = 3, world_bound_funct = 'out'}})\n"
      "_GO.Set(a, 0, 1); _GO.SetVelPhiAll(a, 10, 0, 0)");
  Frames(0.1f, 3, 0);
  EXPECT_EQ(Count("_GO.GetPos(a)"), 3u);  // x 3 + radius 1: inside
  Frames(0.1f, 2, 0);
  EXPECT_EQ(Num("sides[1]"), 2);
  EXPECT_EQ(Num("nsides"), 1);
  EXPECT_EQ(Count("_GO.GetPos(a)"), 0u);
  // Facing mode 1: the direction of the last step, its y taken as z: moving along +y in world space
  // faces +z.
  struct Facing {
    std::string vel;
    float m31, m33;
  };
  const Facing facing[] = {{"0, 5, 0", 0, 1}, {"0, -5, 0", 0, -1}, {"5, 0, 0", 1, 0}};
  for (const Facing& c : facing) {
    Run("f = _GO.Create({o = {modif_dir = 1, move = 'ph'}}); _GO.SetVelPhiAll(f, " + c.vel + ")");
    Frames(0.1f, 2, 0);
    EXPECT_NEAR(Obj("f")->world._31, c.m31, 1e-5) << c.vel;
    EXPECT_NEAR(Obj("f")->world._33, c.m33, 1e-5) << c.vel;
  }
  // A body without physics has the displacement of its last frame as its velocity.
  Run("g = _GO.Create({}); _GO.Set(g, 60, 0, 0.5, 0)");
  Frames(0.1f, 1, 0);
  Run("_GO.Set(g, 60, 0, 1.5, 0)");
  Frames(0.1f, 1, 0);
  EXPECT_NEAR(Obj("g")->cur->velocity.y, 1, 1e-5);  // after the swap the newest state is current
  // A position animator moves the object from its place and removes it when finished.
  Run("m = _GO.Create({modif_prs_pos = {time = {1}, value_start = {{0, 0, 0}, {0, 0, 0}},\n"
      "                                 value_fin = {{4, 0, 0}, {0, 0, 0}}}, modif_destroy = 1,\n"
      "                colmodi = {time = {1}, value_start = {{1, 0, 0, 1}, {0, 0, 0, 0}}}})");
  CGameObject* m = Obj("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->prs.active_flags & 1u, 1u);
  EXPECT_EQ(m->colour.active, 1);
  Frames(0.25f, 2, 0);
  EXPECT_GT(m->world._41, 0.5f);
  EXPECT_LT(m->world._41, 4.f);
  Frames(0.25f, 3, 0);
  EXPECT_EQ(Count("_GO.GetPos(m)"), 0u);
}

// Two spheres of radius 0.5 meet: one at rest, one running into it at 4 units a second.
class Collisions : public Objects {
 protected:
  void Setup(const std::string& checkKind = "1") {
    Run("hits = 0\n"
        "function hit(t1, t2) hits = hits + 1; c = uc_obj_coll; first, second = t1, t2; return 0 end\n"
        "_GoL.SetCollideCheckFunc({{funct = 'hit', kind = " + checkKind + "}})\n"
        "local d = {o = {collision = 'bsphere', move = 'ph'}, g = {collide = 1, collide_with = 1, object = 1}}\n"
        "runner = _GO.Create(d); _GO.Set(runner, 0, 0.5); _GO.SetPosAll(runner, -3, 0, 0); _GO.SetVelPhiAll(runner, 4, 0, 0)\n"
        "d.o.lu = 7\n"
        "rest = _GO.Create(d); _GO.Set(rest, 0, 0.5); _GO.SetPosAll(rest, 0, 0, 0)");
  }
};

TEST_F(Collisions, TwoObjectsCollideAlikeAtEveryFrameRate) {
  std::vector<float> restX, runnerX;
  for (int fps : {20, 30, 60, 144}) {
    SCOPED_TRACE(fps);
    Setup();
    Frames(1.f / float(fps), fps, 1);
    EXPECT_EQ(Num("hits"), 1);  // one contact: the impulse separates them
    // The resting object took the motion over.
    EXPECT_NEAR(Obj("rest")->nxt->velocity.x, 4, 0.05);
    EXPECT_NEAR(Obj("runner")->nxt->velocity.x, 0, 0.05);
    restX.push_back(Obj("rest")->nxt->position.x);
    runnerX.push_back(Obj("runner")->nxt->position.x);
    // The contact as the script saw it: the normal along x, the point between the two.
    EXPECT_NEAR(std::fabs(Num("c.cn_x")), 1, 1e-6);
    EXPECT_GT(Num("c.cp_x"), Num("c.o1_x") < Num("c.o2_x") ? Num("c.o1_x") : Num("c.o2_x"));
    EXPECT_LT(Num("c.cp_x"), Num("c.o1_x") > Num("c.o2_x") ? Num("c.o1_x") : Num("c.o2_x"));
    Run("_GoL.Destroy()");
  }
  for (size_t i = 1; i < restX.size(); ++i) {
    EXPECT_NEAR(restX[i], restX[0], 0.05);
    EXPECT_NEAR(runnerX[i], runnerX[0], 0.05);
  }
}

// Bodies given their places when made (their local translations) meet as bodies placed there by
// their rigid-body positions do: the impulse takes its lever from each body's centre, so the motion
// goes over whole and nothing starts turning.
TEST_F(Collisions, BodiesMadeAtTheirPlacesMeetAsThosePlacedThere) {
  Run("hits = 0\n"
      "function hit(t1, t2) hits = hits + 1; return 0 end\n"
      "_GoL.SetCollideCheckFunc({{funct = 'hit', kind = 1}})\n"
      "local d = {o = {collision = 'bsphere', move = 'ph'}, g = {collide = 1, collide_with = 1, object = 1}}\n"
      "runner = _GO.Create(-3, 1, 2, d); _GO.Set(runner, 0, 0.5); _GO.SetVelPhiAll(runner, 4, 0, 0)\n"
      "rest = _GO.Create(0, 1, 2, d); _GO.Set(rest, 0, 0.5)");
  Frames(0.02f, 50, 1);
  EXPECT_EQ(Num("hits"), 1);
  for (const char* name : {"runner", "rest"}) {
    SCOPED_TRACE(name);
    const GO_phys_state_s& s = *Obj(name)->nxt;
    EXPECT_NEAR(s.velocity.x, std::string(name) == "rest" ? 4 : 0, 0.05);
    EXPECT_NEAR(s.velocity.y, 0, 1e-4);
    EXPECT_NEAR(s.velocity.z, 0, 1e-4);
    EXPECT_LT(D3DXVec3Length(&s.angular_velocity), 1e-4f);
    EXPECT_NEAR(Obj(name)->bounding.vObjectCenter.y, 1, 1e-4);
    EXPECT_NEAR(Obj(name)->bounding.vObjectCenter.z, 2, 1e-4);
  }
}

TEST_F(Collisions, ANonZeroAnswerRemovesTheSecondObject) {
  Setup();
  Run("function hit(t1, t2) hits = hits + 1; first, second = t1, t2; return 1 end");
  Frames(0.05f, 20, 1);
  EXPECT_EQ(Num("hits"), 1);
  // The runner comes first in the bucket: it is the pair's first object and stays; the resting one
  // (table number 7) is the second and goes.
  EXPECT_EQ(Num("first"), 0);
  EXPECT_EQ(Num("second"), 7);
  ASSERT_EQ(GO_Objects().Active().size(), 1u);
  EXPECT_EQ(GO_Objects().Active()[0], Obj("runner"));
  EXPECT_EQ(Count("_GO.GetPos(rest)"), 0u);
}

TEST_F(Collisions, MasksAndChecksSelectThePairs) {
  struct Case {
    std::string kind;
    int hits;
  };
  // Both objects are in bucket 0: a check must name bucket 0.
  const Case cases[] = {{"1", 1}, {"3", 0}, {"2", 0}, {"0", 0}};
  for (const Case& c : cases) {
    Setup(c.kind);
    Frames(0.05f, 20, 1);
    EXPECT_EQ(Num("hits"), c.hits) << c.kind;
    Run("_GoL.Destroy()");
  }
  // The masks: the runner's type outside the other's collide-with mask.
  Setup();
  Obj("rest")->collide_with = 2;
  Frames(0.05f, 20, 1);
  EXPECT_EQ(Num("hits"), 0);
}

TEST_F(Collisions, ANaNStaysWithItsObject) {
  Setup();
  Obj("runner")->stateA.velocity.x = Obj("runner")->stateB.velocity.x = NAN;
  Run("_GO.SetPosAll(runner, -0.5, 0, 0)");  // overlapping already
  Frames(0.05f, 4, 1);
  EXPECT_EQ(Num("hits"), 0);
  EXPECT_TRUE(std::isfinite(Obj("rest")->nxt->velocity.x));
  EXPECT_TRUE(std::isfinite(Obj("rest")->nxt->position.x));
}

TEST_F(Collisions, MissingCollideFunctionIsLogged) {
  Setup();
  Run("hit = nil");
  Frames(0.05f, 20, 1);
  EXPECT_TRUE(log_.Contains("ssfunction hit not defined in configuration file"));
}

// The world's calls into scripts are the script room's to register: while they are not, no object's
// or check's function runs, each answers 0 (nothing is removed) and nothing is logged.
TEST_F(Collisions, WhileTheScriptCallsAreUnregisteredNoFunctionRunsAndNothingIsRemoved) {
  Setup();
  Run("function hit(t1, t2) hits = hits + 1; return 1 end\n"
      "frames, fired = 0, 0\n"
      "function each() frames = frames + 1; return 1 end\n"
      "function ring() fired = fired + 1; return 1 end\n"
      "_GO.Create({g = {funct = 'each'}, t = {time = 0.1, action_timer = 'ring'}})\n"
      "_GO.Create({g = {funct = 'missing'}})");
  GO_ScriptCallsRegister(GO_ScriptCalls{});
  log_.Mark();
  Frames(0.05f, 20, 1);
  AppRegisterEngineHost();
  EXPECT_EQ(Num("hits"), 0);
  EXPECT_NEAR(Obj("rest")->nxt->velocity.x, 4, 0.05);  // the contact itself took place
  EXPECT_EQ(Num("frames"), 0);
  EXPECT_EQ(Num("fired"), 0);
  EXPECT_EQ(GO_Objects().Active().size(), 4u);
  EXPECT_FALSE(log_.Contains("not defined in configuration file"));
  Frames(0.05f, 1, 1);  // registered again: the frame functions run, and a non-zero answer removes
  EXPECT_EQ(Num("frames"), 1);
  EXPECT_TRUE(log_.Contains("function missing not defined in configuration file"));
  EXPECT_EQ(GO_Objects().Active().size(), 3u);
}


// A scene of n spheres of radius 0.5 in two buckets with three checks, placed on a grid of the given
// spacing (below 1: they overlap) with a few large ones, moved for `frames` frames of 0.05 s. The
// collision function logs every contact as the script sees it, removes every seventh second object
// and now and then moves an object (far away, or onto another one) in the middle of the pass.
// Returns the log and the places the objects ended at.
std::string ContactScene(Objects* t, bool broadPhase, int n, float spacing, int frames) {
  GO_Objects().SetBroadPhase(broadPhase);
  const std::string script =
      "_GoL.Destroy()\n"
      "log, objs, hits = {}, {}, 0\n"
      "function hit(t1, t2)\n"
      "  local c = uc_obj_coll\n"
      "  hits = hits + 1\n"
      "  log[hits] = string.format('%d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g', t1, t2, c.cp_x, c.cp_y, c.cp_z,\n"
      "                            c.cn_x, c.o1_x, c.o1_y, c.o2_z)\n"
      "  if hits % 11 == 0 then _GO.SetPos(objs[(t1 * 7) % #objs + 1], 1000, 0, 0) end\n"
      "  if hits % 13 == 0 then _GO.SetPos(objs[(t2 * 5) % #objs + 1], _GO.GetPos(objs[t1])) end\n"
      "  if hits % 7 == 0 then return 1 end\n"
      "  return 0\n"
      "end\n"
      "_GoL.SetCollideCheckFunc({{funct = 'hit', kind = 1}, {funct = 'hit', kind = 3}, {funct = 'hit', kind = 2}})\n"
      "local side = math.ceil(" + std::to_string(n) + " ^ (1 / 3))\n"
      "for i = 1, " + std::to_string(n) + " do\n"
      "  local k = i - 1\n"
      "  local x, y, z = k % side, math.floor(k / side) % side, math.floor(k / side / side)\n"
      "  local bucket = i % 2 + 1\n"
      "  local o = _GO.Create({o = {collision = 'bsphere', move = 'ph', lu = i},\n"
      "                        g = {collide = bucket, collide_with = 3, object = bucket}})\n"
      "  _GO.Set(o, 0, i % 50 == 0 and 4 or 0.5)\n"
      "  _GO.SetPosAll(o, x * " + std::to_string(spacing) + ", y * " + std::to_string(spacing) + ", z * " +
      std::to_string(spacing) + ")\n"
      "  _GO.SetVelPhiAll(o, math.sin(i) * 3, math.cos(i * 1.3) * 3, math.sin(i * 0.7) * 3)\n"
      "  objs[i] = o\n"
      "end\n";
  t->RunChunk(script);
  t->MoveFrames(0.05f, frames, 1);
  std::string out = t->Text("table.concat(log, '\\n')");
  for (CGameObject* o : GO_Objects().Active()) {
    char place[96];
    std::snprintf(place, sizeof place, "\n%u %.9g %.9g %.9g", o->table_num, o->nxt->position.x, o->nxt->position.y,
                  o->nxt->position.z);
    out += place;
  }
  GO_Objects().SetBroadPhase(true);
  return out;
}

TEST_F(Collisions, TheBroadPhaseKeepsEveryContactInItsOrder) {
  struct Case {
    const char* name;
    int n;
    float spacing;
    int frames;
    int least;  // contacts the scene makes at the least
  };
  const Case cases[] = {{"packed", 216, 0.8f, 6, 300}, {"spread", 512, 2.5f, 12, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string every = ContactScene(this, false, c.n, c.spacing, c.frames);
    const double contacts = Num("hits");
    const std::string near = ContactScene(this, true, c.n, c.spacing, c.frames);
    EXPECT_GE(contacts, c.least);
    EXPECT_EQ(Num("hits"), contacts);
    EXPECT_TRUE(every == near) << "the passes part at byte "
                               << std::mismatch(every.begin(), every.end(), near.begin(), near.end()).first -
                                      every.begin();
  }
}

// 125 spheres packed so that they overlap, with the restitution above 1 of every body, moving in a
// box whose walls reflect them: the overlaps are resolved instead of struck again at every sub-step.
TEST_F(Collisions, PackedOverlappingSpheresGainNoEnergy) {
  RunChunk("L, SP = 2, 0.6\n"
      "function wall(o)\n"
      "  local x, y, z = _GO.GetPosPhi(o)\n"
      "  local vx, vy, vz = _GO.GetVelPhi(o)\n"
      "  if (x > L and vx > 0) or (x < -L and vx < 0) then vx = -vx end\n"
      "  if (y > L and vy > 0) or (y < -L and vy < 0) then vy = -vy end\n"
      "  if (z > L and vz > 0) or (z < -L and vz < 0) then vz = -vz end\n"
      "  _GO.SetVelPhi(o, vx, vy, vz)\n"
      "  return 0\n"
      "end\n"
      "function hit() return 0 end\n"
      "_GoL.SetCollideCheckFunc({{funct = 'hit', kind = 1}})\n"
      "for i = 0, 124 do\n"
      "  local o = _GO.Create({o = {collision = 'bsphere', move = 'ph'},\n"
      "                        g = {collide = 1, collide_with = 1, object = 1, f = 'wall'}})\n"
      "  _GO.Set(o, 0, 0.5)\n"
      "  _GO.SetPosAll(o, (i % 5) * SP - 2 * SP, (math.floor(i / 5) % 5) * SP - 2 * SP, math.floor(i / 25) * SP - 2 * SP)\n"
      "  local a, b = i * 2.3, i * 0.9\n"
      "  _GO.SetVelPhiAll(o, 4 * math.cos(a) * math.cos(b), 4 * math.sin(a) * math.cos(b), 4 * math.sin(b))\n"
      "end");
  auto energy = [] {
    double e = 0.0;
    for (const CGameObject* o : GO_Objects().Active()) e += 0.5 * o->mass * D3DXVec3LengthSq(&o->cur->velocity);
    return e;
  };
  const double before = energy();
  Frames(0.1f, 100, 1);
  ASSERT_EQ(GO_Objects().Active().size(), 125u);
  const double after = energy();
  float top = 0.f, far = 0.f;
  for (const CGameObject* o : GO_Objects().Active()) {
    top = std::max(top, D3DXVec3Length(&o->cur->velocity));
    for (float p : {o->cur->position.x, o->cur->position.y, o->cur->position.z}) far = std::max(far, std::fabs(p));
  }
  // The drag takes a little (0.92 of the energy is left); nothing adds any. With every meeting
  // handing back 1.001 times the speed it took, the pile had 1.7 times its energy after these ten
  // seconds and 5.3 times after thirty.
  EXPECT_LE(after, before) << before << " -> " << after;
  EXPECT_GT(after, 0.8 * before);
  // The speeds spread out, but none runs away; nothing leaves the box.
  EXPECT_LT(top, 4.f * 3.f);
  EXPECT_LT(far, 2.5f);
}

}  // namespace
