/*
 * Brings up the engine framework and its device for pipeline tests, records draw calls in the
 * journal, and gives tests a Lua state with the graphics libraries open. SetUp fixes a 640 x 480
 * screen with a stencil and clears the journal, so Journal and Mark count only from entries made
 * after setup. TearDown closes every Lua state and turns the journal off.
 */
#include "framework/dxut_engine.h"
#include "support/pipeline_fixture.h"

#include <lua.hpp>

#include "base/LUA_state.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/gs_renderQueue.h"
#include "platform/journal.h"
#include "support/engine_framework.h"
#include "support/journal_filter.h"
#include "app/script/LuaF_gfx.h"
#include "app/shell/app_callbacks.h"

namespace pltest {

void PipelineTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(testsupport::StartEngineFramework(u"pipeline"));
  plat::d3d::RecordDrawCalls(true);
  ASSERT_NO_FATAL_FAILURE(testsupport::CreateEngineDevice());
  // Set after CreateEngineDevice, so whatever the device's creation stored in these fields is
  // replaced.
  g_hdw_caps.screen_x = 640;
  g_hdw_caps.screen_y = 480;
  g_hdw_caps.stencil_present = 1;
  // Entries from the framework and device start-up are dropped, so mark_ = 0 covers only what the
  // test itself does.
  plat::JournalClear();
  mark_ = 0;
  log_.Mark();
}

void PipelineTest::TearDown() {
  CloseAllLuaStates();
  plat::JournalEnable(false);
}

std::vector<std::string> PipelineTest::Journal(std::initializer_list<const char*> prefixes) const {
  return testsupport::EntriesWith(plat::JournalEntries(), prefixes, mark_);
}

void PipelineTest::Mark() { mark_ = plat::JournalEntries().size(); }

void PipelineTest::Frame() {
  plat::ClockAdvance(0.02);
  DXUTRenderFrame();
}

lua_State* PipelineTest::Script() {
  // The state is opened on first use and reused afterwards, so Run and Num share globals within a
  // test.
  if (!CurrentLuaState()) {
    EXPECT_TRUE(LUA_Open(0));
    luaF_Gfx_Open(CurrentLuaState());
    luaF_GfxSb_Open(CurrentLuaState());
  }
  return CurrentLuaState();
}

void PipelineTest::Run(const std::string& chunk) {
  lua_State* L = Script();
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    // The error message on the stack top is reported as a non-fatal failure and then popped, which
    // keeps the stack empty for later calls.
    ADD_FAILURE() << lua_tostring(L, -1) << "\nin: " << chunk;
    lua_pop(L, 1);
  }
}

double PipelineTest::Num(const std::string& expression) {
  lua_State* L = Script();
  const std::string chunk = "return " + expression;
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1) << "\nin: " << expression;
    lua_pop(L, 1);
    return -999.0;
  }
  // Reads index 1 because the stack starts empty. A non-number result gives 0, through
  // lua_tonumber.
  const double v = lua_gettop(L) > 0 ? lua_tonumber(L, 1) : -888.0;  // -888: nothing returned
  // All results are dropped, so the next call again finds its first value at index 1.
  lua_settop(L, 0);
  return v;
}

DWORD RenderState(D3DRENDERSTATETYPE state) {
  // Returned unchanged if GetRenderState writes nothing.
  DWORD v = 0xDEADBEEF;
  g_d3d_device->GetRenderState(state, &v);
  return v;
}

uint32_t AddParticle(G_CRenderLayer* layer, int index) {
  return RQ_AddParticle(layer, index, nullptr, nullptr);
}

}  // namespace pltest
