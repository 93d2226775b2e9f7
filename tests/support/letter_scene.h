// Letter scenes for the mesh font, made the way an artist would: one mesh per character of an
// alphabet, cut from D3DX text meshes and standing side by side along x, written as a BMF file.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "gfx/gs_bmf.h"

namespace lettertest {

// The BMF bytes of a letter scene: character i of `alphabet` is the mesh named after it, placed
// `pitch` em units right of the one before and extruded by `extrusion`. `fileOrder` (when given)
// is the order in which the letters are written to the file. One material (id 50, white).
std::string LetterSceneBmf(IDirect3DDevice9* device, const std::string& alphabet, float extrusion = 0.2f,
                           float pitch = 1.f, const std::vector<int>& fileOrder = {});
// The bytes read back as a scene file of the given name.
bmf_scene_s ParseScene(const std::string& bytes, const char* fileName);

}  // namespace lettertest
