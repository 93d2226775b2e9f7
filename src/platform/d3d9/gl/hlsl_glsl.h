// HLSL shader functions (shader model 2 and 3, as the game's effect files and ".psh" files hold
// them) turned into GLSL for the OpenGL back end: glslang's HLSL front end in its DX9-compatible
// mode makes SPIR-V, SPIRV-Cross makes GLSL 1.30 of it.
//
// What the back end needs to drive the result is given beside the text:
// - every global of the source lives in one array of vec4 ("u_vsGlobals" or "u_psGlobals", so the
//   two stages of a program keep theirs apart); each global's byte offset in it and its shape are
//   listed, so values can be written where the shader reads them;
// - samplers keep their source names and are listed with their register (s#) when the source gives
//   one;
// - vertex inputs read the compatibility profile's built-ins by semantic (POSITION0 gl_Vertex,
//   NORMAL0 gl_Normal, COLOR0/1 gl_Color/gl_SecondaryColor, TEXCOORDn gl_MultiTexCoordn), which
//   the back end's client arrays feed; vertex outputs and pixel inputs are named "v_<SEMANTIC>" so
//   the two stages link by semantic as Direct3D's do. A pixel function may instead read the
//   fixed-function vertex stage's results, and a vertex function may feed the fixed-function
//   pixel stage (gl_TexCoord[n], colours), when it has no partner.
//
// Effect syntax that is not HLSL proper (technique blocks, sampler_state initialisers, texture
// declarations, annotations) is removed before compiling; the effect stand-in reads it itself.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::d3d::gl {

enum class ShaderStage { Vertex, Pixel };

struct GlslGlobal {
  std::string name;
  uint32_t offset = 0;    // bytes into the globals array
  uint32_t size = 0;      // bytes it occupies there
  uint32_t rows = 1;      // of one element: vector size (rows of a matrix)
  uint32_t columns = 1;   // matrix columns, 1 otherwise
  uint32_t elements = 0;  // array length, 0 when not an array
  uint32_t arrayStride = 0;
  uint32_t matrixStride = 0;
  // The shader reads a matrix's rows from consecutive vec4s (row-major); otherwise its columns, the
  // way shader-model registers hold a column-major matrix.
  bool rowMajor = false;
};

struct GlslSampler {
  std::string name;
  int reg = -1;  // s# of a register binding, -1 without one
};

struct GlslShader {
  std::string glsl;
  std::string globalsName;   // the vec4 array of the globals
  uint32_t globalsVec4 = 0;  // its length; 0 when the source has no global
  std::vector<GlslGlobal> globals;
  std::vector<GlslSampler> samplers;
  std::vector<std::string> attributes;  // vertex functions: semantics of the inputs ("POSITION0")
};

struct TranslateOptions {
  // Pixel functions: read TEXCOORDn and COLORn from the fixed-function vertex stage.
  bool fixedFunctionVertex = false;
  // Vertex functions: hand TEXCOORDn and COLORn to the fixed-function pixel stage.
  bool fixedFunctionPixel = false;
};

// Translates `entry` of `source` for `stage` (glslang runs in a child process: a source that
// crashes it fails to translate). False with the compiler's message in *error when the
// source does not compile, the entry is missing or the function uses what GLSL 1.30 cannot say.
bool TranslateHlsl(std::string_view source, const std::string& entry, ShaderStage stage, const TranslateOptions& options,
                   GlslShader* out, std::string* error);

// Compiles `entry` of `source` for `stage` with the HLSL front end alone (in a child process, as
// TranslateHlsl does), the way an effect's shaders are compiled when the effect is made: false with
// the compiler's message when the source does not compile or has no such entry. Whether GLSL 1.30
// can say the result is not asked (TranslateHlsl tells at the first draw).
bool CompileHlsl(std::string_view source, const std::string& entry, ShaderStage stage, std::string* error);

// Writes a global's value from shader constant registers (4 floats each, as the constant tables
// of d3dx9/shader.h place it: `count` registers from `firstReg`, one per element of a scalar or
// vector, one per row of a matrix, components from x) into its place in the shader's globals
// (`block`, globalsVec4 * 4 floats), transposed where the shader reads a matrix by columns. What
// lies outside either array is left alone.
void GlobalFromRegisters(const GlslGlobal& global, const float* registers, size_t registerCount, uint32_t firstReg,
                         uint32_t count, float* block, size_t blockFloats);

// The source with effect-only syntax blanked out (line numbers kept, so messages still point at
// the right line).
std::string StripEffectSyntax(std::string_view source);

}  // namespace plat::d3d::gl
