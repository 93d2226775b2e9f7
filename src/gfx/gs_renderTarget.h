// The renderer object: the render orders with the active order, the render targets in the order the
// script added them, and three screen fades. Once per frame the frame-render callback calls
// G_CRender::Render, which walks the targets: a "normal" or "locked" target renders its order with its
// own options (its target context), a "present" target finishes the frame (fades, GUI dialogs and
// cursor, the statistics line) and presents it.
//
// One static instance; main thread only.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "base/LUA_blocks.h"
#include "base/T_array.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderOrderList.h"
#include "platform/win32/win_types.h"

// Target kinds.
constexpr int32_t RT_normal = 0;
constexpr int32_t RT_present = 1;
constexpr int32_t RT_locked = 2;
constexpr int32_t RT_map = 3;  // not supported: logged every frame

struct G_render_target_s {
  int32_t kind;             // RT_*
  uint32_t spare0;
  G_CRenderOrder* order;    // drawn by a normal or locked target; none draws nothing
  uint32_t spare1;
  G_target_ctx_s ctx;       // the target's options and working state
};

// One fade: opacity, rectangle in back-buffer pixels, and the four corner colours (ARGB).
struct G_fade_s {
  float alpha;
  float x, y, w, h;
  DWORD TopLeftColor;
  DWORD TopRightColor;
  DWORD BottomRightColor;
  DWORD BottomLeftColor;
};

constexpr int G_FADE_COUNT = 3;
constexpr int G_RENDER_STATS = 8;
constexpr int G_RENDER_STATS_PER_FRAME = 4;  // the counters reset at the start of every frame

// The vertex of a fade quad: pre-transformed position, colour, one texture pair no stage reads.
struct G_fade_vertex_s {
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
static_assert(sizeof(G_fade_vertex_s) == 28);
constexpr DWORD G_FADE_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

class G_CRender {
 public:
  G_CRender() = default;
  G_CRender(const G_CRender&) = delete;
  G_CRender& operator=(const G_CRender&) = delete;

  // Appends a copy of a filled target record: 1, or 0 without a record.
  int32_t TargetAdd(const G_render_target_s* target);
  // No targets any more (the orders are not touched); the blocks kept for them go. Returns 1.
  int32_t TargetClear();
  // Keeps a script block that a target reads at draw time (the statistics switch) until the targets
  // are cleared.
  void KeepBlock(LUA_BlockRef block) { m_held.push_back(std::move(block)); }
  // Renders the frame over the targets (journal entry "gfx:Render" first). Returns 0.
  int32_t Render();
  // Draws fade slot i (0 to 2) when its alpha is above 0.
  void RenderFadeScreen(int i);
  // Destroys every order: no order is active and no target keeps an order afterwards. Returns 1.
  int32_t OrderListClear();

  G_CRenderOrder* ActiveOrder() { return orders.ActiveOrder(); }
  int TargetCount() const { return targets.Count(); }

  G_CRenderOrderList orders;             // all orders, with the active one
  TCArray<G_render_target_s> targets;    // in insertion order, grown 16 records at a time
  G_fade_s fades[G_FADE_COUNT] = {};
  uint32_t stats[G_RENDER_STATS] = {};   // mesh counts of the layer renderer

 private:
  // The context of the last target, kept when the targets go away, so that the current target
  // context stays valid for immediate renders.
  G_target_ctx_s m_keptCtx{};
  std::vector<LUA_BlockRef> m_held;
};

extern G_CRender g_render;

// Screen-space 2D pass over the back buffer (W x H from the capability record): the viewport, an
// orthographic projection and a look-at view, both also kept as the renderer's own matrices (the
// view-projection and the current viewport are left as they were).
void G_Set2DProjection();

// The kind a script's text names: contains "normal" 0, else "present" 1, else "locked" 2, else
// "map" 3; no text or no match 0.
int32_t G_RenderTargetKindFromText(const char* text);
