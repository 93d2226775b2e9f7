// The order list: every render order by id and name, and the active order that the script's order
// functions edit and that an immediate scene render draws. Part of the renderer object (G_CRender).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "gfx/gs_renderOrder.h"

class G_CRenderOrderList {
 public:
  G_CRenderOrderList() = default;
  G_CRenderOrderList(const G_CRenderOrderList&) = delete;
  G_CRenderOrderList& operator=(const G_CRenderOrderList&) = delete;

  // A new empty order under a fresh order id and the name (a name already used is inserted again);
  // it becomes the active order. Returns its id, 0 when the map refuses it.
  uint32_t OrderListAdd(const char* name);
  // The named order becomes active: 1. Unknown: logged, the active order kept, 0.
  int32_t OrderListSetActive(const char* name);
  // The order with that name, or none.
  G_CRenderOrder* FindOrder(const char* name);
  // Destroys every order; no order is active afterwards. Returns 1. Whoever else holds order
  // pointers (the render targets) must drop them: G_CRender::OrderListClear does.
  int32_t OrderListClear();

  G_CRenderOrder* ActiveOrder() { return m_active; }
  int Count() const { return m_orders.Count(); }

  TCMapK2<uint32_t, TCString, G_CRenderOrder> m_orders;  // K1 order id, K2 name
  G_CRenderOrder* m_active = nullptr;
};

// The last order id handed out (process-wide, first id 1, never reused).
uint32_t G_RenderOrderLastListId();
