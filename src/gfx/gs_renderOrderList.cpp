#include "gfx/gs_renderOrderList.h"

#include "base/dbg_console.h"

namespace {

constexpr int kLineNoOrder = 30;

constexpr UINT kIndexStep = 16;

uint32_t g_orderCounter = 0;

}  // namespace

uint32_t G_RenderOrderLastListId() { return g_orderCounter; }

uint32_t G_CRenderOrderList::OrderListAdd(const char* name) {
  // An empty name would compare equal to every name looked up (as with layers): such an order is
  // refused, and the active order stays.
  if (!name || !*name) {
    S_ConsolePrintfE("order without a name not added\n");
    return 0;
  }
  const uint32_t id = ++g_orderCounter;
  if (!m_orders.Insert(id, TCString(name), G_CRenderOrder(), kIndexStep)) return 0;
  m_active = m_orders.GetK1(id);
  return id;
}

int32_t G_CRenderOrderList::OrderListSetActive(const char* name) {
  G_CRenderOrder* order = FindOrder(name);
  if (!order) {
    S_ConsoleLocation(kLineNoOrder, "G_CRenderOrderList::OrderListSetActive", ".\\gs_renderOrderList");
    S_ConsolePrintfE("Order list %s not found!!!!\n", name ? name : "");
    return 0;
  }
  m_active = order;
  return 1;
}

G_CRenderOrder* G_CRenderOrderList::FindOrder(const char* name) {
  if (m_orders.Count() == 0) return nullptr;
  return m_orders.GetK2(TCString(name ? name : ""));
}

int32_t G_CRenderOrderList::OrderListClear() {
  while (m_orders.Count() > 0) {
    if (!m_orders.RemoveIdxK1(m_orders.Count() - 1)) break;  // a broken map is reported by the map
  }
  m_active = nullptr;
  return 1;
}
