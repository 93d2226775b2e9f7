// Direct3D 9 as the engine sees it: types, capabilities and interfaces.
// Test and configuration hooks live in d3d9/config.h; pixel-format helpers in d3d9/d3d9_format.h.
#pragma once
#include "platform/d3d9/d3d9_caps.h"
#include "platform/d3d9/d3d9_interfaces.h"
#include "platform/d3d9/d3d9_types.h"
