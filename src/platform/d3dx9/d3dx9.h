// D3DX as the engine sees it: math, vertex-format helpers, meshes, sprites, fonts, textures, effects
// and shaders.
// Test hooks live in d3dx9/d3dx9_config.h.
#pragma once
#include "d3dx9/d3dx9_base.h"
#include "d3dx9/d3dx9core.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9mesh.h"
#include "d3dx9/effect.h"
#include "d3dx9/shader.h"
#include "d3dx9/text_mesh.h"
#include "d3dx9/d3dx9tex.h"
