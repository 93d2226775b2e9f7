// The shadow-volume effect the shadow recipe ships (examples/shadows/shadow_volume.fx): extrudes the
// faces that look away from the light along the light's rays and counts the volume into the stencil
// with the depth-fail rule. The engine sets LightPos from the active light; without one it stays at
// the file's default, where the tests' scripts put their lamp.
#pragma once
#include <string>

#include "support/log_capture.h"

inline std::string VolumeEffectPath() { return std::string(ENGINE_SOURCE_DIR) + "/examples/shadows/shadow_volume.fx"; }
inline std::string VolumeEffect() { return testsupport::ReadFile(VolumeEffectPath()); }
