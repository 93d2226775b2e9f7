// The largest back buffer the devices take. Apart from the rest of the machine's configuration
// (config.h) so that the framework, which holds windows and back buffers to it, needs no more of
// the stand-in than this.
#pragma once
#include "platform/win32/win_types.h"

namespace plat::d3d {

// The largest back-buffer side a device takes: CreateDevice and Reset refuse a larger one. 16384,
// the stand-in's largest surface, unless a test lowers it to show the limit without making and
// drawing a back buffer that large; ResetConfiguration brings it back.
UINT MaxBackBufferSide();
// Held to 1..16384.
void SetMaxBackBufferSide(UINT side);

}  // namespace plat::d3d
