// What a shader compiled from source carries for a drawing back end: its source text, its entry
// function and where its constant table put each global, in a comment token of its token stream
// (the shader compiler writes it; the device keeps the tokens as they are). A back end that draws
// shaders translates the source; the null back end never reads it.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace plat::d3d {

struct ShaderSourceInfo {
  struct Constant {
    std::string name;
    char set = 'c';  // 'c' float4 registers, 's' samplers
    UINT reg = 0;
    UINT count = 0;
  };
  std::string entry;
  std::string source;
  std::vector<Constant> constants;
};

// The comment tokens (comment token first) for `info`; empty when the text does not fit a comment.
std::vector<DWORD> ShaderSourceComment(const ShaderSourceInfo& info);
// Reads the comment from a token stream (version token first); false when it has none.
bool ReadShaderSourceComment(const std::vector<DWORD>& tokens, ShaderSourceInfo* out);

}  // namespace plat::d3d
