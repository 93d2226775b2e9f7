// A dialog fed window messages as the window procedure hands them on, with every GUI event it
// raises recorded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/win32/windows_lite.h"

namespace dxuttest {

struct Event {
  UINT event;
  int id;
  bool operator==(const Event& o) const { return event == o.event && id == o.id; }
};
inline std::ostream& operator<<(std::ostream& os, const Event& e) { return os << "{" << e.event << ", " << e.id << "}"; }

// What the dialogs' callback received, oldest first.
std::vector<Event>& Events();
void CALLBACK RecordEvent(UINT nEvent, int nControlID, CDXUTControl* pControl);

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Mouse messages at client point (x, y).
  bool Mouse(UINT msg, int x, int y, WPARAM wParam = 0);
  void Click(int x, int y) {
    Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, x, y);
  }
  bool Wheel(int x, int y, int notches) {
    return Mouse(WM_MOUSEWHEEL, x, y, WPARAM(DWORD(short(notches * WHEEL_DELTA)) << 16));
  }
  bool KeyDown(UINT vk) { return dlg->MsgProc(nullptr, WM_KEYDOWN, vk, 0); }
  bool KeyUp(UINT vk) { return dlg->MsgProc(nullptr, WM_KEYUP, vk, 0); }
  bool Press(UINT vk) {
    const bool handled = KeyDown(vk);
    KeyUp(vk);
    return handled;
  }
  // A key pressed while a modifier (VK_SHIFT, VK_CONTROL) is held.
  void PressWith(UINT modifier, UINT vk) {
    KeyDown(modifier);
    Press(vk);
    KeyUp(modifier);
  }
  bool Char(char16_t c) { return dlg->MsgProc(nullptr, WM_CHAR, c, 0); }
  void Type(const std::u16string& text) {
    for (char16_t c : text) Char(c);
  }

  CDXUTDialog* dlg = nullptr;
};

// A headless device with the global dialog resources on it, inside a scene, for drawing tests.
class DrawingDialogTest : public DialogTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Renders the dialog inside a scene with the given elapsed time.
  void Render(float elapsed = 10.0f);

  IDirect3D9* d3d9 = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

}  // namespace dxuttest
