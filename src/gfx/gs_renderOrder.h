// Render orders: a named list of render layers with per-layer options. Rendering an order renders its
// layers one after the other; the same layer may stand in several orders, and several times in one.
// An order refers to its layers by layer id only, so a layer removed from the layer list leaves a
// stale id that is reported whenever the order is rendered.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "base/T_mapK2.h"
#include "platform/win32/win_types.h"

// The options of one occurrence of a layer in an order.
struct G_order_options_s {
  BYTE reverse_sort;  // 1: draw the layer's visible entries from the last to the first
  BYTE render;        // stored only: the order renders the layer whatever its value
};

class G_CRenderOrder {
 public:
  // A frame stamp that no frame counter value matches, so a new order's first render is the first
  // of its frame.
  static constexpr int32_t kNoFrame = -1;

  G_CRenderOrder() = default;
  // Orders live by value in the order list; a copy carries the same occurrences in the same order.
  G_CRenderOrder(const G_CRenderOrder& o);
  G_CRenderOrder& operator=(const G_CRenderOrder&) = delete;

  // Inserts one occurrence of the named layer under a fresh insertion id and empties the layer's
  // queue (`clear` is not consulted: an inserted layer always starts empty). Returns the insertion
  // id; 0 when no layer has the name (the id is used up all the same) or the map refuses it.
  uint32_t OrderInsert(const char* layerName, int reverseSort, int render, int clear);
  // Removes the first occurrence of the named layer: 0, or 1 when the layer is unknown or not here.
  int32_t OrderRemove(const char* layerName);
  // The options of the first occurrence of the named layer, or none.
  G_order_options_s* FindOptions(const char* layerName);
  // Removes every occurrence. Returns 1.
  int32_t OrderClear();
  // Renders each occurrence's layer in insertion-index order with its reverse option; `locked` is
  // the locked flag of the target. Returns 1.
  int32_t OrderRender(int locked, int unused = 0);
  // Reports occurrences whose option record is missing from the layer-id index. Returns 0.
  int32_t OrderDbgShow();

  int Count() const { return m_layers.Count(); }

  int32_t m_frameStamp = kNoFrame;  // the frame counter at the last completed render
  // K1 insertion id, K2 layer id.
  TCMapK2<uint32_t, uint32_t, G_order_options_s> m_layers;
};

// The last insertion id handed out (process-wide, first id 1, never reused).
uint32_t G_RenderOrderLastInsertId();
