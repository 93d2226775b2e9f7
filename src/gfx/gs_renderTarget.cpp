/*
 * Runs the per-frame walk over the renderer's targets and draws the screen fades. Render points
 * the shared target context at each target in turn. Normal and locked targets hand off to their
 * order, and a present target draws fade 0, the GUI dialogs, fade 1 and the statistics line before
 * presenting the frame. TargetAdd and TargetClear keep the shared context pointer valid while the
 * target array grows or empties. G_Set2DProjection sets the screen-space viewport, projection and
 * view for the 2D pass.
 */
#include "gfx/gs_renderTarget.h"

#include <cmath>
#include <cstring>

#include "base/dbg_console.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_stateblocks.h"
#include "gfx/gs_dxdlg.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/journal.h"
#include "platform/win32/com_ref.h"

namespace {

constexpr int kLineTargetType = 223;

}  // namespace

G_CRender g_render;

namespace {

// Growth step handed to the target array's Add, so the array grows by 16 records at a time.
constexpr UINT kTargetStep = 16;

// The show value of the statistics line: the float truncated toward zero (out-of-range values stop
// at the int limits, NaN shows nothing).
int TruncatedShow(float v) {
  // NaN is checked first because converting it to int is undefined. Finite values then truncate
  // toward zero, so 59.9 shows 59 and -3.7 shows -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Back-buffer size for the 2D pass: the capability record's, or the back buffer's own while no
// capability read has run.
void ScreenSize(UINT* w, UINT* h) {
  // Both sizes must be positive to use the capability record. A record with only one side filled
  // falls back to the back buffer for both sides.
  if (g_hdw_caps.screen_x > 0 && g_hdw_caps.screen_y > 0) {
    *w = UINT(g_hdw_caps.screen_x);
    *h = UINT(g_hdw_caps.screen_y);
  } else {
    *w = g_backbuffer_desc.Width;
    *h = g_backbuffer_desc.Height;
  }
}

// The order here matters. Fade 0 lies under the dialogs and fade 1 over them, and the statistics
// line comes after both. Only after that is the frame presented, and the cursor texture and
// state-block bookkeeping are reset.
void RenderPresent(G_CRender& render, const G_target_ctx_s& ctx) {
  render.RenderFadeScreen(0);
  g_dlgContainer.OnRender(g_frame_time);
  render.RenderFadeScreen(1);
  // The statistics line is drawn only when the target's context holds a value to show.
  if (ctx.present_hidden_scr) EngineHostRenderFrameStats(TruncatedShow(*ctx.present_hidden_scr));
  EngineHostPresentFrame();
  G_LoadingScreenFramePresented();
  g_dlgContainer.CursorTextureReset();
  G_StateBlocksTouched();
}

}  // namespace

// The substrings are tested in a fixed order and the first hit wins. "present_map" gives
// RT_present, and text such as "normal map" gives RT_normal.
int32_t G_RenderTargetKindFromText(const char* text) {
  if (!text) return RT_normal;
  if (std::strstr(text, "normal")) return RT_normal;
  if (std::strstr(text, "present")) return RT_present;
  if (std::strstr(text, "locked")) return RT_locked;
  if (std::strstr(text, "map")) return RT_map;
  return RT_normal;
}

int32_t G_CRender::TargetAdd(const G_render_target_s* target) {
  if (!target) return 0;
  // The current target context may live in the block that grows: it moves along.
  int current = -1;
  // The index is found before growing, because Add may move the records and leave the context
  // pointer dangling.
  for (int i = 0; i < targets.Count(); ++i)
    if (g_renderer.ctx == &targets[i].ctx) current = i;
  // On failure the array and the context pointer are left as they were.
  if (!targets.Add(*target, kTargetStep)) return 0;
  if (current >= 0) g_renderer.ctx = &targets[current].ctx;
  return 1;
}

int32_t G_CRender::TargetClear() {
  // When the current context lies in a record about to be removed, it is first copied into the
  // kept context.
  for (int i = 0; i < targets.Count(); ++i) {
    if (g_renderer.ctx == &targets[i].ctx) {
      m_keptCtx = targets[i].ctx;
      m_keptCtx.present_hidden_scr = nullptr;  // read only by a present target; its block goes below
      g_renderer.ctx = &m_keptCtx;
      break;
    }
  }
  // The records go with what they hold (a target's active light).
  while (targets.Count() > 0) targets.RemoveAtSwapLast(targets.Count() - 1);
  m_held.clear();
  return 1;
}

// Orders are unlinked from the targets before the list destroys them, so no target keeps a pointer
// to a freed order.
int32_t G_CRender::OrderListClear() {
  for (int i = 0; i < targets.Count(); ++i) targets[i].order = nullptr;
  return orders.OrderListClear();
}

int32_t G_CRender::Render() {
  plat::Journal("gfx:Render");
  // Only the per-frame counters are zeroed, leaving the remaining stats slots as they were.
  for (int k = 0; k < G_RENDER_STATS_PER_FRAME; ++k) stats[k] = 0;
  for (int i = 0; i < targets.Count(); ++i) {
    G_render_target_s* target = &targets[i];
    // Each target's context becomes current before dispatch, so its order renders with that
    // target's options. After the loop the context stays on the last target.
    g_renderer.ctx = &target->ctx;
    switch (target->kind) {
      case RT_normal:
        if (target->order) target->order->OrderRender(0, 0);
        break;
      case RT_locked:
        // A locked target differs from a normal one only in the first argument given to its order.
        if (target->order) target->order->OrderRender(1, 0);
        break;
      case RT_present:
        RenderPresent(*this, target->ctx);
        break;
      default:
        // An unsupported kind, RT_map included, is logged again every frame it stays in the list.
        S_ConsoleLocation(kLineTargetType, "G_CRender::Render", ".\\gs_renderTarget");
        S_ConsolePrintfE("Render Target kind %d not supported!\n", static_cast<int>(target->kind));
        break;
    }
  }
  return 0;
}

void G_CRender::RenderFadeScreen(int i) {
  if (i < 0 || i >= G_FADE_COUNT) return;
  G_fade_s& fade = fades[i];
  // Written as a negated comparison so that a NaN alpha also skips the fade.
  if (!(fade.alpha > 0.0f)) return;
  // Alpha is scaled to a byte and truncated. For example, 0.5 gives 127.5, then 127, then alpha
  // bits 0x7F000000. Values over 1 clamp to 255.
  double a = static_cast<double>(fade.alpha) * 255.0;
  if (a > 255.0) a = 255.0;
  const DWORD alphaBits = DWORD(static_cast<int>(a)) << 24;
  // The corner colours keep their RGB and take the new alpha in place, so the fade record itself
  // holds the alpha that was drawn.
  for (DWORD* c : {&fade.TopLeftColor, &fade.TopRightColor, &fade.BottomRightColor, &fade.BottomLeftColor})
    *c = (*c & 0x00FFFFFFu) | alphaBits;

  IDirect3DDevice9* device = g_d3d_device;
  // Without a device or a scene no quad is drawn, but the corner alphas above are already
  // rewritten.
  if (!device || FAILED(device->BeginScene())) return;
  G_Set2DProjection();

  const G_fade_vertex_s quad[4] = {
      {fade.x, fade.y, 0.5f, 1.0f, fade.TopLeftColor, 0.0f, 0.0f},
      {fade.x + fade.w, fade.y, 0.5f, 1.0f, fade.TopRightColor, 0.0f, 0.0f},
      {fade.x + fade.w, fade.y + fade.h, 0.5f, 1.0f, fade.BottomRightColor, 0.0f, 0.0f},
      {fade.x, fade.y + fade.h, 0.5f, 1.0f, fade.BottomLeftColor, 0.0f, 0.0f},
  };

  // The device state goes back to what it was once the quad is drawn: through the GUI's full-state
  // block when the GUI has one, else through a block of our own for the length of the fade.
  CDXUTDialogResourceManager* gui = DXUTFindGlobalDialogResourceManager();
  // The GUI block is re-captured now, so applying it afterwards restores the state from just
  // before the fade. A block of our own records the state when it is created.
  IDirect3DStateBlock9* block = gui ? gui->m_pStateBlock : nullptr;
  ComRef<IDirect3DStateBlock9> own;
  if (block) {
    block->Capture();
  } else if (SUCCEEDED(device->CreateStateBlock(D3DSBT_ALL, own.Put()))) {
    block = own.get();
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // The texture stage takes colour and alpha from the vertex diffuse, so the unused texture
  // coordinates never matter.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetFVF(G_FADE_FVF);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(G_fade_vertex_s));
  // Restoring comes before our own block is released and before EndScene. Without a block, the
  // blend and z states set here stay on the device.
  if (block) block->Apply();
  own.Reset();
  device->EndScene();
  G_StateBlocksTouched();
}

void G_Set2DProjection() {
  IDirect3DDevice9* device = g_d3d_device;
  if (!device) return;
  UINT w = 0, h = 0;
  ScreenSize(&w, &h);
  // The viewport covers the whole screen size with depth 0 to 1.
  D3DVIEWPORT9 vp{0, 0, w, h, 0.0f, 1.0f};
  device->SetViewport(&vp);
  // Left 0 to right w, bottom 0 to top h, so screen y grows upward here. Depth runs from 1 to 200.
  D3DXMatrixOrthoOffCenterLH(&g_renderer.projection, 0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), 1.0f,
                             200.0f);
  device->SetTransform(D3DTS_PROJECTION, &g_renderer.projection);
  // The eye sits 100 units in front of the origin, so z = 0 falls at depth 100, inside the 1 to
  // 200 range.
  const D3DXVECTOR3 eye(0.0f, 0.0f, -100.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&g_renderer.view, &eye, &at, &up);
  device->SetTransform(D3DTS_VIEW, &g_renderer.view);
}
