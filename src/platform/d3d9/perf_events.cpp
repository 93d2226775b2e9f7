// Debugger event markers: only their nesting and the journal are kept.
#include <string>

#include "platform/d3d9/internal.h"
#include "platform/text.h"

namespace {

int g_eventDepth = 0;

}  // namespace

int D3DPERF_BeginEvent(D3DCOLOR, LPCWSTR wszName) {
  const std::string name = wszName ? plat::Utf16ToUtf8(wszName) : std::string();
  plat::d3d::detail::JournalCall(D3D_OK, "d3d:PerfBeginEvent %s", name.c_str());
  return ++g_eventDepth;
}

int D3DPERF_EndEvent() {
  if (g_eventDepth == 0) return -1;
  plat::d3d::detail::JournalCall(D3D_OK, "d3d:PerfEndEvent");
  return --g_eventDepth;
}
