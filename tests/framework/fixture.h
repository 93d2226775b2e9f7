// A framework brought up as the engine does it (window, then device), with callbacks that write
// what they see into the journal, on the manual clock.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut_state.h"
#include "framework/dxut_engine.h"
#include "platform/journal.h"
#include "platform/win32/windows_lite.h"

namespace fwtest {

struct Hooks {
  HRESULT createResult = S_OK;
  HRESULT resetResult = S_OK;
  bool renderFromReset = false;  // the reset callback renders a frame (a loading screen)
  bool noFurther = false;        // the message callback stops further processing
  std::vector<std::string> messages;
  std::vector<std::string> keys;
  std::vector<std::string> mouse;
  int frameMoves = 0;
  int frameRenders = 0;
  float lastElapsed = -1.0f;
};
Hooks& H();

HRESULT TestCreated(IDirect3DDevice9*, const D3DSURFACE_DESC*);
HRESULT TestReset(IDirect3DDevice9*, const D3DSURFACE_DESC*);
void TestLost();
void TestDestroyed();
void TestFrameMove(IDirect3DDevice9*, double, float elapsed);
void TestFrameRender(IDirect3DDevice9*, double, float);
LRESULT TestMsgProc(HWND, UINT msg, WPARAM, LPARAM, bool* noFurther);
void TestKeyboard(UINT key, bool down, bool alt);
void TestMouse(UINT msg, int wheel, int x, int y);

// Window only (withDevice false) or window and a 640 x 480 windowed device.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void CreateDevice();
  // Journal entries since the last Clear, only those that start with one of the prefixes.
  static std::vector<std::string> Entries(std::initializer_list<const char*> prefixes);
  static void Clear() { plat::JournalClear(); }
  virtual bool WithDevice() const { return true; }
};

class FrameworkWindowTest : public FrameworkTest {
 protected:
  bool WithDevice() const override { return false; }
};

}  // namespace fwtest
