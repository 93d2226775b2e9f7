// D3DX as the engine sees it: math, vertex-format helpers, meshes, sprites, fonts, textures, effects
// and shaders.
// Test hooks live in d3dx9/d3dx9_config.h.
#pragma once
#include "platform/d3dx9/d3dx9_base.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/shader.h"
#include "platform/d3dx9/text_mesh.h"
#include "platform/d3dx9/d3dx9tex.h"
