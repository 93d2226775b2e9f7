/*
 * Implements render orders on a two-key map: a process-wide insertion id points to a layer id and
 * an options record. Inserting, removing and looking up resolve the layer name to an id through
 * g_renderLayerList; the order itself keeps only ids. Rendering walks the insertion-id index,
 * recovers each record's layer id from the layer-id index, and fetches the layer again from the
 * global list each time. A frame stamp tells each layer whether this is the order's first render
 * in the current frame.
 */
#include "gfx/gs_renderOrder.h"

#include "base/dbg_console.h"
#include "base/engine_host.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderLayerList.h"

namespace {

constexpr const char* kFile = ".\\gs_renderOrder";
constexpr int kLineNotInOrder = 191;
constexpr int kLineNoLayer = 186;
constexpr int kLineDbgShow = 113;
constexpr UINT kIndexStep = 16;

// Shared by every order and pre-incremented, so the first id is 1; an insert that fails still uses
// up its id.
uint32_t g_insertCounter = 0;

// Position in the layer-id index of the pair that shares this option record, or -1.
int LayerIndexOf(TCMapK2<uint32_t, uint32_t, G_order_options_s>& map, const G_order_options_s* options) {
  // Matches by record address, not by equal option values. The scan is linear, so the copy
  // constructor and OrderRender take time quadratic in the number of occurrences.
  for (int j = 0; j < map.m_index2.m_count; ++j)
    if (map.m_index2[j].value == options) return j;
  return -1;
}

}  // namespace

uint32_t G_RenderOrderLastInsertId() { return g_insertCounter; }

G_CRenderOrder::G_CRenderOrder(const G_CRenderOrder& o) : m_frameStamp(o.m_frameStamp) {
  auto& src = const_cast<TCMapK2<uint32_t, uint32_t, G_order_options_s>&>(o.m_layers);
  // Each pair is rebuilt from its insertion-id key plus the layer-id key of the same record; a
  // record missing from the layer-id index is not copied.
  for (int i = 0; i < src.m_index1.m_count; ++i) {
    const G_order_options_s* options = src.m_index1[i].value;
    int j = LayerIndexOf(src, options);
    if (j < 0) continue;
    m_layers.Insert(src.m_index1[i].key, src.m_index2[j].key, *options, kIndexStep);
  }
}

uint32_t G_CRenderOrder::OrderInsert(const char* layerName, int reverseSort, int render, int) {
  const uint32_t insertId = ++g_insertCounter;
  const uint32_t layerId = g_renderLayerList.FindLayerId(layerName ? layerName : "");
  G_CRenderLayer* layer = layerId ? g_renderLayerList.FindLayerById(layerId) : nullptr;
  if (!layer) return 0;
  // The layer is emptied before the map insert, so it stays empty even when that insert fails.
  layer->Clear();
  G_order_options_s options{BYTE(reverseSort ? 1 : 0), BYTE(render ? 1 : 0)};
  if (!m_layers.Insert(insertId, layerId, options, kIndexStep)) return 0;
  return insertId;
}

int32_t G_CRenderOrder::OrderRemove(const char* layerName) {
  const uint32_t layerId = g_renderLayerList.FindLayerId(layerName ? layerName : "");
  if (!layerId) return 1;
  int j = m_layers.FindK2(layerId);
  if (j < 0) return 1;
  return m_layers.RemoveIdxK2(j) ? 0 : 1;
}

G_order_options_s* G_CRenderOrder::FindOptions(const char* layerName) {
  const uint32_t layerId = g_renderLayerList.FindLayerId(layerName ? layerName : "");
  if (!layerId) return nullptr;
  return m_layers.GetK2(layerId);
}

int32_t G_CRenderOrder::OrderClear() {
  while (m_layers.Count() > 0) {
    // Removes from the back of the insertion-id index; the break stops an endless loop when a
    // removal fails.
    if (!m_layers.RemoveIdxK1(m_layers.Count() - 1)) break;  // a broken map is reported by the map
  }
  return 1;
}

int32_t G_CRenderOrder::OrderRender(int locked, int) {
  const int32_t frame = static_cast<int32_t>(g_frame_counter);
  const bool first = m_frameStamp != frame;
  for (int i = 0; i < m_layers.m_index1.m_count; ++i) {
    G_order_options_s* options = m_layers.m_index1[i].value;
    const int j = LayerIndexOf(m_layers, options);
    if (j < 0) {
      S_ConsoleLocation(kLineNotInOrder, "G_CRenderOrder::OrderRender", kFile);
      S_ConsolePrintfE("RENDER ORDER\n");
      continue;
    }
    const uint32_t layerId = m_layers.m_index2[j].key;
    G_CRenderLayer* layer = g_renderLayerList.FindLayerById(layerId);
    if (!layer) {
      S_ConsoleLocation(kLineNoLayer, "G_CRenderOrder::OrderRender", kFile);
      // The record's address is printed as the number it was on the original 32-bit build.
      S_ConsolePrintfE("Not found layer_id%d idx%d (%d) from list i:%d\n", static_cast<int>(layerId), j,
                       static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(options))), i);
      continue;
    }
    layer->Render(locked, options->reverse_sort, first ? 1 : 0);
  }
  // An ambient pass that renders the order first in a frame leaves the stamp, so that the order's
  // next render in the same frame still counts as the first.
  const G_target_ctx_s* ctx = g_renderer.ctx;
  if (!(first && ctx && ctx->only_ambient)) m_frameStamp = frame;
  return 1;
}

int32_t G_CRenderOrder::OrderDbgShow() {
  for (int i = 0; i < m_layers.m_index1.m_count; ++i) {
    if (LayerIndexOf(m_layers, m_layers.m_index1[i].value) >= 0) continue;
    S_ConsoleLocation(kLineDbgShow, "G_CRenderOrder::OrderDbgShow", kFile);
    S_ConsolePrintfE("RENDER Q\n");
  }
  return 0;
}
