// The loading screen: the start-up clear, the tick at most every 0.05 s of framework time, the
// script's callbacks, and the loads that tick it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_loadingScreen.h"
#include "support/pipeline_fixture.h"
#include "app/script/LuaF_sys.h"
#include "app/resources/res_mngr.h"

namespace {

class LoadingScreen : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    G_LoadingScreenReset();
    Run("clears = 0; infos = 0\n"
        "function ucLoadingScreenInfoClear(a) clears = clears + 1 end\n"
        "function ucLoadingScreenInfo(a) infos = infos + 1 end");
    Mark();
  }
  void TearDown() override {
    G_LoadingScreenReset();
    PipelineTest::TearDown();
  }
  std::vector<std::string> Steps() { return Journal({"d3d:Clear", "d3d:Present", "dxut:RenderFrame"}); }
};

TEST_F(LoadingScreen, OffWithTheRecordedDeviceATickDoesNothing) {
  ASSERT_EQ(DXUTGetD3DDevice(), g_d3d_device);
  for (int i = 0; i < 3; ++i) {
    plat::ClockAdvance(1.0);
    G_LoadingScreenInfo();
  }
  EXPECT_TRUE(Steps().empty());
  EXPECT_EQ(Num("clears + infos"), 0.0);
  EXPECT_FALSE(G_LoadingScreenMode());
}

TEST_F(LoadingScreen, TurningItOnClearsThreeFramesAndRendersOne) {
  G_LoadingScreenInfoState(1);
  const std::vector<std::string> steps = Steps();
  ASSERT_GE(steps.size(), 7u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[2 * i].rfind("d3d:Clear", 0), 0u) << steps[2 * i];
    EXPECT_EQ(steps[2 * i + 1].rfind("d3d:Present", 0), 0u) << steps[2 * i + 1];
  }
  EXPECT_EQ(steps[6], "dxut:RenderFrame");
  EXPECT_EQ(Num("clears"), 1.0);
  EXPECT_EQ(Num("infos"), 0.0);
  G_LoadingScreenInfoState(0);
  Mark();
  G_LoadingScreenClear();  // off: nothing
  EXPECT_TRUE(Steps().empty());
}

// A reset forgets that a frame was presented: turning the mode on clears the three frames again.
TEST_F(LoadingScreen, AResetForgetsAPresentedFrame) {
  G_LoadingScreenFramePresented();
  G_LoadingScreenReset();
  Mark();
  G_LoadingScreenInfoState(1);
  const std::vector<std::string> steps = Steps();
  ASSERT_GE(steps.size(), 7u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(steps[2 * i].rfind("d3d:Clear", 0), 0u) << steps[2 * i];
  G_LoadingScreenInfoState(0);
}

TEST_F(LoadingScreen, TicksRenderAtMostOneFrameEveryFiftyMilliseconds) {
  G_LoadingScreenInfoState(1);
  plat::ClockAdvance(1.0);
  Mark();
  // Ticks 0.02 s apart over 0.2 s: a frame on the first tick, then on the first tick at least
  // 0.05 s after the last frame (0.06, 0.12, 0.18); the ticks in between draw nothing.
  int frames = 0;
  for (int i = 0; i < 10; ++i) {
    const size_t before = Journal({"dxut:RenderFrame"}).size();
    G_LoadingScreenInfo();
    if (Journal({"dxut:RenderFrame"}).size() > before) ++frames;
    plat::ClockAdvance(0.02);
  }
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(Num("infos"), 4.0);  // the script is asked only for the frames that are drawn
}

TEST_F(LoadingScreen, AScriptWithoutTheCallbacksStillGetsFramesAndNoErrors) {
  Run("ucLoadingScreenInfo = nil; ucLoadingScreenInfoClear = nil");
  log_.Mark();
  G_LoadingScreenInfoState(1);
  plat::ClockAdvance(1.0);
  G_LoadingScreenInfo();
  EXPECT_EQ(Journal({"dxut:RenderFrame"}).size(), 2u);
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(LoadingScreen, AResourceLoadClearsAndTicksPerRecord) {
  luaF_Sys_Open(Script());
  G_LoadingScreenInfoState(1);
  Run("for i = 1, 10 do _Sys.Res_SetMesh('m' .. i, 'm', 1) end");
  Run("clears = 0; infos = 0");
  plat::ClockAdvance(1.0);
  EXPECT_EQ(Num("_Sys.Res_Load()"), 0.0);
  EXPECT_EQ(Num("clears"), 1.0);
  EXPECT_EQ(Num("infos"), 1.0);  // ten ticks at one moment: one frame
  // A reset loads every group, but draws nothing from inside the device callback.
  Run("clears = 0; infos = 0");
  plat::ClockAdvance(1.0);
  G_ResourceTable().OnLostDevice();
  G_ResourceTable().OnResetDevice();
  EXPECT_EQ(Num("clears + infos"), 0.0);
}

}  // namespace
