// What the headless effects and the shader compiler share. Not for engine code.
#pragma once
#include <string>

#include "platform/d3dx9/effect.h"

namespace plat::d3dx {

// A new handle, never handed out before and readable as a name no parameter has.
D3DXHANDLE NewHandle();
// A buffer holding a copy of the bytes (a text with its terminating zero).
ID3DXBuffer* MakeBuffer(const void* data, size_t size);
ID3DXBuffer* MakeTextBuffer(const std::string& text);
// The whole file a Windows-style path names; false when it cannot be read.
bool ReadSourceFile(const WCHAR* path, std::string* text);

}  // namespace plat::d3dx
