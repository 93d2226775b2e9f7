// The owner of the script-built GUI: named dialogs of the sample framework, the dialog that script
// commands address, a software cursor driven by the players' input, and, while it is open, the
// video-settings dialog, which then stands in for every other dialog. It draws the dialogs inside
// the present target, takes the window messages the engine routes to the GUI, and calls the
// scripts' handlers on GUI events and after a device reset (through gfx/g_scriptCalls.h).
//
// Journal entries: "gui:OnCreateDevice", "gui:OnResetDevice", "gui:MsgProc 0x<msg>", "gui:OnRender",
// "gui:CursorTextureReset", "gui:RemoveAll", "gui:CursorMove <player> <dx> <dy>".
#pragma once
#include <memory>
#include <vector>

#include "base/T_map.h"
#include "base/T_string.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/win32/win_types.h"

class G_CVideoSettingsDlg;

// A dialog of a script: the framework's dialog and the names of the script globals called after a
// device reset and on its GUI events.
class G_CDxDialog : public CDXUTDialog {
 public:
  TCString reset_handler;
  TCString event_handler;
};

struct dxdlg_s {
  BYTE active;          // drawn and given messages
  G_CDxDialog* dialog;  // the container's; a plain pointer because the map copies its entries
};

// The video dialog's name: opening it opens the video-settings dialog instead of a dialog of its own.
constexpr const char* DLG_VIDEO_SETTINGS_NAME = "__d3dsettings";

class G_CDxDlgContainer {
 public:
  G_CDxDlgContainer() = default;
  ~G_CDxDlgContainer();
  G_CDxDlgContainer(const G_CDxDlgContainer&) = delete;
  G_CDxDlgContainer& operator=(const G_CDxDlgContainer&) = delete;

  // A name already registered keeps its dialog; the new dialog is current without being registered
  // (never drawn, never given messages), so the commands that follow build it and land in no dialog
  // on screen. The container owns such a dialog while it is current, and until RemoveAll. False when
  // nothing was registered.
  bool AddDialog(const char* name, bool active);
  void RemoveDialog(const char* name);
  // Every registered dialog, and every dialog added under a name already taken; the video dialog stays.
  void RemoveAll();
  dxdlg_s* SetActive(const char* name, bool active);
  void Select(const char* name);
  bool IsSelected(const char* name);

  void OnCreateDevice(IDirect3DDevice9* device);
  void OnResetDevice();
  void MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
  void OnRender(float elapsedTime);
  static void CALLBACK OnGUIEvent(UINT event, int controlId, CDXUTControl* control);

  // The software cursor: moved by the players, its button edges turned into mouse messages by the
  // input turn.
  void CursorMove(float dx, float dy);
  int CursorButtons(int firstDown, int secondDown);
  // Forgets which cursor texture is bound (the present target does so once a frame).
  void CursorTextureReset();
  void CursorShow(bool shown) { m_cursorShown = shown ? 1 : 0; }
  void CursorSetPos(float x, float y) {
    m_cursorX = x;
    m_cursorY = y;
  }
  bool CursorShown() const { return m_cursorShown != 0; }
  float CursorX() const { return m_cursorX; }
  float CursorY() const { return m_cursorY; }

  G_CDxDialog* Current() const { return m_current; }
  G_CVideoSettingsDlg* VideoDialog() const { return m_video.get(); }
  // The dialog that _Gfx.Dlg commands address: the open video dialog, else the current dialog.
  CDXUTDialog* Addressed() const;
  dxdlg_s* Find(const char* name);
  int Count() const { return m_dialogs.Count(); }
  int UnregisteredCount() const { return int(m_unregistered.size()); }
  // Counts what can change which control lies under a point: dialog commands, every message but a
  // mouse move, device resets. Equal counts with the mouse where it was mean a mouse move would
  // change nothing.
  unsigned Changes() const { return m_changes; }
  void Touch() { ++m_changes; }
  // Deletes the dialogs added under a name already taken that are no longer current (no command can
  // reach them again). Run when no command is in progress.
  void ReleaseUnreachable();
  // The video dialog is deleted only once its own message handling has returned; until then a
  // confirmed or cancelled video dialog is closing. Runs the deletion when it is due.
  void FinishVideoClose();

 private:
  void CloseVideo();

  TCMap<TCString, dxdlg_s> m_dialogs;
  std::vector<std::unique_ptr<G_CDxDialog>> m_unregistered;  // added under a name already registered
  G_CDxDialog* m_current = nullptr;
  BYTE m_cursorShown = 0;
  float m_cursorX = 0.0f;
  float m_cursorY = 0.0f;
  int m_firstDown = 0;
  int m_secondDown = 0;
  std::unique_ptr<G_CVideoSettingsDlg> m_video;
  bool m_videoClosing = false;
  int m_videoDepth = 0;  // nesting of calls into the video dialog
  IDirect3DBaseTexture9* m_cursorBound = nullptr;
  unsigned m_changes = 0;
};

extern G_CDxDlgContainer g_dlgContainer;
