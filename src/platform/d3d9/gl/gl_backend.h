// Counters of the OpenGL back end, for tests and benchmarks.
#pragma once
#include <cstddef>

namespace plat::d3d::gl {

// GL errors seen so far: after each state application and draw in builds with
// ENGINE_GL_CHECK_ERRORS (the sanitizer build), once a frame elsewhere. Each frame's errors are
// logged at its end, one line per kind with its count.
size_t ErrorCount();
// Draw calls handed to OpenGL so far.
size_t DrawCallsIssued();
// Draws that found their GLSL program linked already, and draws that linked a new one (a state
// the fixed-function generator had not drawn yet, or a new pairing of shaders).
size_t ProgramCacheHits();
size_t ProgramCacheMisses();

}  // namespace plat::d3d::gl
