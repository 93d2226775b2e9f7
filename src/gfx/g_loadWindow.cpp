/*
 * Holds the load window, the id serial and the all-groups switch, and answers both selection rules
 * from them. RES_AllGroups and RES_LoadWalkScope set a flag for their lifetime and restore its
 * previous value, so they nest.
 */
#include "gfx/g_loadWindow.h"

#include "platform/dxut/dxut.h"

res_window_s g_res_window = {0, -1};
uint32_t g_res_id_serial = 0;

namespace {
bool g_res_all_groups = false;
}  // namespace

RES_AllGroups::RES_AllGroups() : m_was(g_res_all_groups) { g_res_all_groups = true; }
RES_AllGroups::~RES_AllGroups() { g_res_all_groups = m_was; }

bool RES_InReleaseWindow(int32_t g) {
  if (g_res_all_groups) return true;
  if (g_res_window.last == -1) return g == g_res_window.first;
  return g >= g_res_window.first && g < g_res_window.last;
}

res_select_s RES_Selection() { return res_select_s{g_res_window, g_res_all_groups}; }

bool res_select_s::Load(int32_t g) const {
  if (all) return true;
  // Unlike the release rule, loading includes last: with first 2 and last 5, a load takes groups 2
  // to 5 and a release takes 2 to 4.
  if (window.last == -1) return g == window.first;
  return g >= window.first && g <= window.last;
}

RES_LoadWalkScope::RES_LoadWalkScope() : m_was(DXUTSetInsideDeviceCallback(true)) {}
RES_LoadWalkScope::~RES_LoadWalkScope() { DXUTSetInsideDeviceCallback(m_was); }
