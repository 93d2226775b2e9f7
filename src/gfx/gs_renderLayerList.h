// The layer list: every render layer by id and name, and the active layer that the "Add" functions
// write into. One static instance; main thread only.
#pragma once
#include <cstdint>

#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "gfx/gs_renderLayer.h"

class G_CRenderLayerList {
 public:
  G_CRenderLayerList() = default;
  G_CRenderLayerList(const G_CRenderLayerList&) = delete;
  G_CRenderLayerList& operator=(const G_CRenderLayerList&) = delete;

  // A new empty layer under a fresh layer id and the name (a name already used is inserted again);
  // the id, or 0 when the map refuses it or the name is empty ("layer %s nie wsadzony  \n").
  uint32_t LayerInsert(const char* name, int32_t sortType);
  // The named layer becomes active: 0. Unknown: no active layer, logged, 1.
  int32_t SetActiveLayer(const char* name);
  // Entry count of the named layer to 0: 0, or 1 when unknown.
  int32_t LayerClear(const char* name);
  // Removes every layer; no layer is active afterwards. Returns 1.
  int32_t LayerClearAll();
  // Removes the named layer when it exists (the active layer becomes none when it was that one).
  // Returns 1.
  int32_t LayerRemove(const char* name);
  // Walks the layers and reports nothing. Returns 0.
  int32_t LayerDbg();

  // Lookups for orders and scripts: the layer under a name or id, none when unknown; the id of a named
  // layer, 0 when unknown.
  G_CRenderLayer* FindLayer(const char* name);
  G_CRenderLayer* FindLayerById(uint32_t id);
  uint32_t FindLayerId(const char* name);
  // The active layer, or none.
  G_CRenderLayer* ActiveLayer() { return m_active; }

  // Sort type of a script's text: contains "asc" 1, else "desc" 2, else 0.
  static int32_t SortTypeFromText(const char* text);

  int Count() const { return m_layers.Count(); }

  G_CRenderLayer* m_active = nullptr;
  TCMapK2<uint32_t, TCString, G_CRenderLayer> m_layers;  // K1 layer id, K2 name
};

extern G_CRenderLayerList g_renderLayerList;
