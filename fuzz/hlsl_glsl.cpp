// Shader source on its way to the OpenGL back end: the effect syntax is blanked, the entry on the
// input's first line is translated for the pixel and the vertex stage, the shader-source comment
// a compiled shader carries is written and read back, and registers are laid out into the
// translated globals.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/gl/hlsl_glsl.h"
#include "platform/d3d9/shader_source.h"
#include "platform/d3dx9/effect_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t eol = text.find('\n');
  const std::string entry = eol == std::string::npos ? std::string("main") : text.substr(0, eol);
  const std::string source = eol == std::string::npos ? text : text.substr(eol + 1);

  const std::string stripped = plat::d3d::gl::StripEffectSyntax(source);
  if (stripped.size() != source.size()) __builtin_trap();  // blanking keeps every byte's place

  plat::d3d::ShaderSourceInfo info;
  info.entry = entry;
  info.source = source;
  info.constants.push_back({entry, 'c', 3, 2});
  std::vector<DWORD> tokens = {0xFFFF0200u};
  const std::vector<DWORD> comment = plat::d3d::ShaderSourceComment(info);
  tokens.insert(tokens.end(), comment.begin(), comment.end());
  tokens.push_back(0x0000FFFFu);
  plat::d3d::ShaderSourceInfo back;
  plat::d3d::ReadShaderSourceComment(tokens, &back);

  // The engine translates only sources its own reader accepted (the shader compiler and the effects
  // read them first). glslang is slow on large inputs, so the translation is tried on the smaller
  // ones.
  if (size > 2048) return 0;
  plat::d3dx::fx::Source parsed;
  std::string readError;
  if (!plat::d3dx::fx::ReadSource(source.data(), source.size(), &parsed, &readError)) return 0;
  const auto fn = parsed.functions.find(entry);
  if (fn == parsed.functions.end() || !fn->second.hasBody) return 0;
  const std::vector<float> registers(64 * 4, 1.0f);
  for (const bool pixel : {true, false}) {
    plat::d3d::gl::GlslShader out;
    std::string error;
    plat::d3d::gl::TranslateOptions options;
    options.fixedFunctionVertex = pixel;
    options.fixedFunctionPixel = !pixel;
    if (!plat::d3d::gl::TranslateHlsl(source, entry, pixel ? plat::d3d::gl::ShaderStage::Pixel
                                                            : plat::d3d::gl::ShaderStage::Vertex,
                                      options, &out, &error))
      continue;
    std::vector<float> block(size_t(out.globalsVec4) * 4);
    for (const plat::d3d::gl::GlslGlobal& g : out.globals)
      plat::d3d::gl::GlobalFromRegisters(g, registers.data(), 64, 60, 8, block.data(), block.size());
  }
  return 0;
}
