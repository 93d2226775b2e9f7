#include "gfx/gs_renderLayerList.h"

#include <cstring>

#include "base/dbg_console.h"

G_CRenderLayerList g_renderLayerList;

namespace {

constexpr int kLineNoLayer = 83;

uint32_t s_layerCounter = 0;

const char* Text(const char* s) { return s ? s : ""; }

}  // namespace

uint32_t G_CRenderLayerList::LayerInsert(const char* name, int32_t sortType) {
  const uint32_t id = ++s_layerCounter;
  G_CRenderLayer layer(sortType);
  layer.list_id = id;
  // An empty name would compare equal to every name looked up: such a layer is refused.
  if (!name || !*name || !m_layers.Insert(id, TCString(name), layer, 16)) {
    S_ConsolePrintfE("layer %s nie wsadzony  \n", Text(name));
    return 0;
  }
  return id;
}

int32_t G_CRenderLayerList::SetActiveLayer(const char* name) {
  G_CRenderLayer* layer = FindLayer(name);
  m_active = layer;
  if (layer) return 0;
  S_ConsoleLocation(kLineNoLayer, "G_CRenderLayerList::SetActiveLayer", ".\\gs_renderLayerList");
  S_ConsolePrintfE("Layer name %s NOT found\n", Text(name));
  LayerDbg();
  return 1;
}

int32_t G_CRenderLayerList::LayerClear(const char* name) {
  G_CRenderLayer* layer = FindLayer(name);
  if (!layer) return 1;
  layer->Clear();
  return 0;
}

int32_t G_CRenderLayerList::LayerClearAll() {
  // The active layer goes with the others; "Add" functions find none until the next SetActiveLayer.
  m_active = nullptr;
  m_layers.Clear();
  return 1;
}

int32_t G_CRenderLayerList::LayerRemove(const char* name) {
  const int i = m_layers.FindK2(TCString(Text(name)));
  if (i == -1) return 1;
  G_CRenderLayer* layer = m_layers.Index2()[i].value;
  if (layer == m_active) m_active = nullptr;
  // The layer's place in the id index is searched, not walked for (a layer put in the map by other
  // means than LayerInsert, whose id finds another value or none, is walked for as before).
  m_layers.RemoveIdxK2(i, m_layers.FindK1(layer->list_id));
  return 1;
}

int32_t G_CRenderLayerList::LayerDbg() {
  for (G_CRenderLayer* layer = m_layers.m_list.GetHead(); layer; layer = m_layers.m_list.GetNext()) {
  }
  return 0;
}

G_CRenderLayer* G_CRenderLayerList::FindLayer(const char* name) { return m_layers.GetK2(Text(name)); }

G_CRenderLayer* G_CRenderLayerList::FindLayerById(uint32_t id) { return m_layers.GetK1(id); }

uint32_t G_CRenderLayerList::FindLayerId(const char* name) {
  G_CRenderLayer* layer = FindLayer(name);
  if (!layer) return 0;
  for (int i = 0; i < m_layers.m_index1.Count(); ++i)
    if (m_layers.m_index1[i].value == layer) return m_layers.m_index1[i].key;
  return 0;
}

int32_t G_CRenderLayerList::SortTypeFromText(const char* text) {
  if (!text) return RQ_SORT_NONE;
  if (std::strstr(text, "asc")) return RQ_SORT_ASC;
  if (std::strstr(text, "desc")) return RQ_SORT_DESC;
  return RQ_SORT_NONE;
}
