/*
 * Keeps the script-built dialogs by name, a video settings dialog and a drawn mouse cursor.
 * AddDialog makes a dialog current so later script commands build it, and Select or RemoveDialog
 * move or clear that pointer. While the video dialog is open and not closing it takes every
 * message and is drawn instead of the named dialogs. Dialog events reach the static OnGUIEvent,
 * which sends them to the video dialog or to the current dialog's script handler. A video close
 * asked for during the video dialog's own message handling waits until that handling returns
 * (m_videoDepth, m_videoClosing).
 */
#include "gfx/gs_dxdlg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/dbg_console.h"
#include "platform/d3dx9/d3dx9math.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_primitive.h"
#include "gfx/g_scriptCalls.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/g_videoSettingsDlg.h"
#include "gfx/gs_renderTarget.h"
#include "platform/journal.h"

// The one container; OnGUIEvent is static and reaches the dialogs only through this object.
G_CDxDlgContainer g_dlgContainer;

namespace {

// Any name a script gave is a handler (a Lua global may have one letter); the empty name is none.
bool HandlerSet(const TCString& name) { return name.Length() > 0; }

// Pixel size of the current back buffer, as floats for the cursor's clamping and placement.
void BackBufferSize(float* w, float* h) {
  *w = float(g_backbuffer_desc.Width);
  *h = float(g_backbuffer_desc.Height);
}

}  // namespace

// ---- the container ------------------------------------------------------------------------------

G_CDxDlgContainer::~G_CDxDlgContainer() {
  // The process ends: the dialogs go without their device objects (the device went before).
  RemoveAll();
  m_video.reset();
}

// A null name finds nothing.
dxdlg_s* G_CDxDlgContainer::Find(const char* name) {
  if (!name) return nullptr;
  return m_dialogs.Get(TCString(name));
}

// While the video dialog is open and not closing, commands go to it rather than to the current
// dialog.
CDXUTDialog* G_CDxDlgContainer::Addressed() const {
  if (m_video && !m_videoClosing) return m_video.get();
  return m_current;
}

// The video settings name opens the video dialog with its device objects and the current settings
// instead of a named dialog; a second one is refused while one is open. Any other name gets a new
// dialog, which becomes current even when the name is taken.
bool G_CDxDlgContainer::AddDialog(const char* name, bool active) {
  Touch();
  if (!name) name = "";
  if (!std::strcmp(name, DLG_VIDEO_SETTINGS_NAME)) {
    if (m_video && !m_videoClosing) return false;  // one at a time
    FinishVideoClose();
    m_video.reset();
    m_video = std::make_unique<G_CVideoSettingsDlg>();
    m_video->OnCreateDevice(g_d3d_device);
    m_video->OnResetDevice();
    m_video->Refresh(G_HdwCurrentSettings());
    return true;
  }
  // Owned afterwards either by the map entry or by m_unregistered.
  G_CDxDialog* dialog = new G_CDxDialog();
  dialog->SetCallback(&G_CDxDlgContainer::OnGUIEvent);
  if (Find(name) || !m_dialogs.Insert(TCString(name), dxdlg_s{BYTE(active ? 1 : 0), dialog})) {
    // The name keeps its dialog on screen. The script's next commands build the new one, which is
    // current but neither drawn nor given messages: none of them reaches a dialog the player sees.
    S_ConsolePrintfE("Dialog %s already exists: the new dialog is current but not shown\n", name);
    // Held here until ReleaseUnreachable or RemoveAll deletes it.
    m_unregistered.emplace_back(dialog);
    m_current = dialog;
    return false;
  }
  m_current = dialog;
  return true;
}

// Deletes every unregistered dialog except the current one, which the script may still be
// building.
void G_CDxDlgContainer::ReleaseUnreachable() {
  std::vector<std::unique_ptr<G_CDxDialog>> keep;
  for (std::unique_ptr<G_CDxDialog>& d : m_unregistered) {
    if (d.get() == m_current) keep.push_back(std::move(d));
    else d.reset();
  }
  m_unregistered.swap(keep);
}

// An unknown name does nothing; clearing m_current keeps later commands from reaching the deleted
// dialog.
void G_CDxDlgContainer::RemoveDialog(const char* name) {
  Touch();
  dxdlg_s* entry = Find(name);
  if (!entry) return;
  G_CDxDialog* dialog = entry->dialog;
  m_dialogs.Remove(TCString(name));
  if (m_current == dialog) m_current = nullptr;
  delete dialog;
}

void G_CDxDlgContainer::RemoveAll() {
  Touch();
  plat::Journal("gui:RemoveAll");
  // Deleted after the map is emptied, so a dialog's destruction never meets a half-emptied map.
  std::vector<std::unique_ptr<G_CDxDialog>> doomed;
  for (int i = 0; i < m_dialogs.Count(); ++i) doomed.emplace_back(m_dialogs.ValueAt(i)->dialog);
  for (std::unique_ptr<G_CDxDialog>& d : m_unregistered) doomed.push_back(std::move(d));
  while (m_dialogs.Count() > 0) m_dialogs.Remove(m_dialogs.KeyAt(0));
  m_unregistered.clear();
  m_current = nullptr;
  for (std::unique_ptr<G_CDxDialog>& d : doomed) d.reset();  // in that order
}

// The active flag decides whether MsgProc and OnRender reach the dialog; null for an unknown name.
dxdlg_s* G_CDxDlgContainer::SetActive(const char* name, bool active) {
  Touch();
  dxdlg_s* entry = Find(name);
  if (entry) entry->active = active ? 1 : 0;
  return entry;
}

// An unknown name leaves no dialog current rather than keeping the previous one.
void G_CDxDlgContainer::Select(const char* name) {
  dxdlg_s* entry = Find(name);
  m_current = entry ? entry->dialog : nullptr;
}

bool G_CDxDlgContainer::IsSelected(const char* name) {
  dxdlg_s* entry = Find(name);
  return entry && entry->dialog == m_current;
}

// Only the video dialog gets the new device here; named dialogs are not told.
void G_CDxDlgContainer::OnCreateDevice(IDirect3DDevice9* device) {
  plat::Journal("gui:OnCreateDevice");
  if (m_video) m_video->OnCreateDevice(device);
}

// After the video dialog, each named dialog with a reset handler has that script handler called.
void G_CDxDlgContainer::OnResetDevice() {
  plat::Journal("gui:OnResetDevice");
  Touch();
  if (m_video) m_video->OnResetDevice();
  // A handler may remove dialogs: walk a copy of the names.
  std::vector<TCString> names;
  names.reserve(size_t(m_dialogs.Count()));
  for (int i = 0; i < m_dialogs.Count(); ++i) names.emplace_back(m_dialogs.KeyAt(i));
  for (const TCString& name : names) {
    dxdlg_s* entry = m_dialogs.Get(name);
    if (entry && entry->dialog && HandlerSet(entry->dialog->reset_handler)) {
      // A copy, so the name outlives a handler that removes this dialog.
      const TCString handler(entry->dialog->reset_handler.c_str());
      G_ScriptCallDialogReset(handler.c_str());
    }
  }
}

// Mouse moves alone do not Touch. Named dialogs are asked in map order and the first that handles
// the message ends the walk.
void G_CDxDlgContainer::MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  plat::Journal("gui:MsgProc 0x%04X", msg);
  if (msg != WM_MOUSEMOVE) Touch();
  bool done = false;
  if (m_video && !m_videoClosing) {
    // The depth lets CloseVideo, reached from inside this call, leave the deletion to
    // FinishVideoClose below.
    ++m_videoDepth;
    done = m_video->MsgProc(hwnd, msg, wParam, lParam);
    --m_videoDepth;
    FinishVideoClose();
  } else {
    for (int i = 0; i < m_dialogs.Count() && !done; ++i) {
      dxdlg_s* entry = m_dialogs.ValueAt(i);
      if (!entry->dialog || !entry->active) continue;
      const int count = m_dialogs.Count();
      done = entry->dialog->MsgProc(hwnd, msg, wParam, lParam);
      // A handler that removed dialogs ends the walk: the entries moved.
      if (m_dialogs.Count() != count) break;
    }
  }
  if (handled) *handled = done;
}

// A pending video close is finished first; when BeginScene fails nothing is drawn, the cursor
// included.
void G_CDxDlgContainer::OnRender(float elapsedTime) {
  plat::Journal("gui:OnRender");
  FinishVideoClose();
  IDirect3DDevice9* device = g_d3d_device;
  if (!device || FAILED(device->BeginScene())) return;
  if (m_video) {
    m_video->OnRender(elapsedTime);
  } else {
    for (int i = 0; i < m_dialogs.Count(); ++i) {
      dxdlg_s* entry = m_dialogs.ValueAt(i);
      if (entry->dialog && entry->active) entry->dialog->OnRender(elapsedTime);
    }
  }
  if (m_cursorShown) {
    double whole = 0.0;
    // The fractional part of the global time picks one of seven frames, e.g. time 12.5 gives 0.5 ×
    // 7 = 3, "dlg_cursor3".
    const int frame = int(7.0 * std::modf(double(g_global_time), &whole));
    char name[32];
    std::snprintf(name, sizeof name, "dlg_cursor%d", frame);
    G_CTexture* texture = G_TextureTable().GetObj(name, true);
    if (!texture || !texture->texture) {
      S_ConsolePrintfE("No texture for  _Gfx.cursor\n");
    } else {
      G_Set2DProjection();
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
      device->SetPixelShader(nullptr);
      device->SetFVF(D3DFVF_XYZ);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      // Mirror addressing only for the cursor sprite; it is set back to wrap after it is drawn.
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
      device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
      device->SetRenderState(D3DRS_ZENABLE, FALSE);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // The bound texture is remembered to skip rebinding; CursorTextureReset forgets it so the
      // next frame binds again.
      if (m_cursorBound != texture->texture) {
        device->SetTexture(0, texture->texture);
        m_cursorBound = texture->texture;
      }
      float w = 0.0f, h = 0.0f;
      BackBufferSize(&w, &h);
      D3DXMATRIX scale, move, world;
      D3DXMatrixScaling(&scale, 64.0f, 64.0f, 1.0f);
      // The cursor's y grows downward, the translation's upward: with h = 600 and cursor (100, 50)
      // the sprite, scaled by 64, moves to (132, 518).
      D3DXMatrixTranslation(&move, m_cursorX + 32.0f, h - (m_cursorY + 32.0f), 0.0f);
      D3DXMatrixMultiply(&world, &scale, &move);
      g_primSprite.Render(&world);
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
      device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
  }
  device->EndScene();
}

// Control 1 of the video dialog makes the working settings current, closes it and reads caps for
// their back buffer format; control 2 clears the settings pointer and closes it.
void CALLBACK G_CDxDlgContainer::OnGUIEvent(UINT event, int controlId, CDXUTControl* control) {
  G_CDxDlgContainer* self = &g_dlgContainer;
  if (self->m_video && !self->m_videoClosing) {
    G_CVideoSettingsDlg* video = self->m_video.get();
    video->OnEvent(event, controlId, control);
    if (controlId == 1) {
      G_HdwSetCurrentSettingsPtr(&g_hdw_working);
      self->CloseVideo();
      G_HdwReadCaps(g_d3d_device, 0, g_hdw_working.pp.BackBufferFormat);
    } else if (controlId == 2) {
      G_HdwSetCurrentSettingsPtr(nullptr);
      self->CloseVideo();
    }
    return;
  }
  // The handler is the current dialog's, whichever dialog's control sent the event.
  G_CDxDialog* current = self->m_current;
  if (current && HandlerSet(current->event_handler)) {
    // The handler may remove the dialog: call it with a name of its own.
    const TCString handler(current->event_handler.c_str());
    G_ScriptCallDialogEvent(handler.c_str(), event, controlId, control);
  }
}

// Deletion happens now only outside the video dialog's message handling; otherwise the next
// FinishVideoClose does it.
void G_CDxDlgContainer::CloseVideo() {
  // The event comes from inside the video dialog's own message handling (or a script command on
  // it): the dialog is deleted once that has returned.
  m_videoClosing = true;
  if (m_videoDepth == 0) FinishVideoClose();
}

// Does nothing unless a close is pending and no video message handling is in progress.
void G_CDxDlgContainer::FinishVideoClose() {
  if (!m_videoClosing || m_videoDepth > 0) return;
  m_videoClosing = false;
  m_video.reset();
}

// Called when the cursor texture may have changed, so OnRender binds it again.
void G_CDxDlgContainer::CursorTextureReset() {
  plat::Journal("gui:CursorTextureReset");
  m_cursorBound = nullptr;
}

// A jump above 70 on one axis is dropped for that axis; moves are scaled by 10 and clamped to the
// back buffer, e.g. x = 100, dx = 2 gives 120, dx = 80 leaves 100.
void G_CDxDlgContainer::CursorMove(float dx, float dy) {
  if (!m_cursorShown) return;
  if (std::fabs(dx) > 70.0f) dx = 0.0f;
  if (std::fabs(dy) > 70.0f) dy = 0.0f;
  float w = 0.0f, h = 0.0f;
  BackBufferSize(&w, &h);
  m_cursorX = std::fmax(0.0f, m_cursorX + 10.0f * dx);
  m_cursorY = std::fmax(0.0f, m_cursorY - 10.0f * dy);
  m_cursorX = std::fmin(m_cursorX, w);
  m_cursorY = std::fmin(m_cursorY, h);
}

// Returns 1 or 2 for the first button going down or up, 4 or 8 for the second, 0 for no change;
// both pressing at once give 1 now and 4 on the next call.
int G_CDxDlgContainer::CursorButtons(int firstDown, int secondDown) {
  const int first = firstDown ? 1 : 0, second = secondDown ? 1 : 0;
  // An edge of the first button is reported alone; the second button's edge waits for a call in
  // which the first does not change.
  if (first != m_firstDown) {
    m_firstDown = first;
    return first ? 1 : 2;
  }
  if (second != m_secondDown) {
    m_secondDown = second;
    return second ? 4 : 8;
  }
  return 0;
}
