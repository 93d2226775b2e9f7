// Direct3D's fixed-function pipeline as GLSL: the state that changes the code of a draw (vertex
// format, lights and their kinds, material sources, fog, each texture stage's operations,
// arguments, result register and coordinates) is packed into two small keys, one for the vertex
// stage and one for the pixel stage; the back end compiles one program per distinct pair and
// keeps it. Everything else (colours, matrices of lights, fog distances, factors) is uniform data
// the same program reads, so a draw that changes only values needs no new program.
//
// The programs compute Direct3D 9's formulas, not OpenGL's fixed function: lights with Range and
// 1 / (a0 + a1 d + a2 d^2) attenuation, spot cones from Theta, Phi and Falloff, the four material
// sources, specular from the half vector with a local or a distant viewer, fog from eye z, range
// or device z (or the specular alpha of pre-transformed vertices), and every texture-stage
// operation with its arguments, modifiers and result register.
//
// Interface to the rest of a program: the vertex stage reads the compatibility profile's built-in
// attributes (gl_Vertex, gl_Normal, gl_Color, gl_SecondaryColor, gl_MultiTexCoordn: set n of the
// vertex, gl_FogCoord: its point size) and matrices (model-view, projection, normal, texture n =
// stage n's transform), and writes gl_FrontColor (diffuse), gl_FrontSecondaryColor (specular),
// gl_TexCoord[n] (stage n's coordinates, the divisor of projected ones in w) and, for points,
// gl_PointSize, so either stage pairs with a shader of a script.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace plat::d3d::detail {
struct PipelineState;
}

namespace plat::d3d::gl {

// Uniform vec4s of a generated program ("u_ff"), filled by FfUniforms.
constexpr int kFfVec4 = 90;
constexpr int kFfStages = 8;

// The largest point the device draws (its caps' MaxPointSize).
constexpr float kMaxPointSize = 64.f;

// Where a fog factor comes from.
enum FfFog : uint8_t { kFogNone = 0, kFogVertex = 1, kFogTable = 2, kFogSpecularAlpha = 3 };

// What the vertices of a draw bring.
struct FfVertexInputs {
  bool pretransformed = false;
  bool normal = false;
  bool diffuse = false;
  bool specular = false;
  std::array<uint8_t, 8> texcoordSize{};  // components of each coordinate set, 0 when absent
  bool pointSize = false;                 // a size per vertex (PSIZE), read as gl_FogCoord
};

// Bytes only (no padding): a key is the struct's bytes (FfKey refuses a struct with padding,
// whose bytes between fields would make equal states different keys).
struct FfVertexState {
  uint8_t pretransformed = 0, normal = 0, diffuse = 0, specular = 0;
  uint8_t lighting = 0, lightCount = 0, localViewer = 0, normalize = 0, specularOn = 0;
  uint8_t srcDiffuse = 0, srcAmbient = 0, srcSpecular = 0, srcEmissive = 0;  // 0 material, 1 COLOR1, 2 COLOR2
  uint8_t fog = kFogNone, fogMode = 0, rangeFog = 0, fogW = 0;
  uint8_t clipping = 0;    // user clip planes are enabled (the eye position goes to gl_ClipVertex)
  uint8_t points = 0;      // a point list: the vertex stage writes gl_PointSize
  uint8_t pointSize = 0;   // the vertex brings its point size
  uint8_t pointScale = 0;  // POINTSCALEENABLE (not for pre-transformed vertices)
  uint8_t coordCount = 0;  // gl_TexCoord[] written
  std::array<uint8_t, 8> lightType{};
  struct Coord {
    uint8_t set = 0;        // the vertex's coordinate set
    uint8_t size = 0;       // its components (0: absent)
    uint8_t generate = 0;   // TCI mode >> 16 (0: pass through)
    uint8_t count = 0;      // TEXTURETRANSFORMFLAGS count (0: no transform)
    uint8_t projected = 0;
  };
  std::array<Coord, kFfStages> coords{};
};
static_assert(std::has_unique_object_representations_v<FfVertexState>, "a key is the struct's bytes: no padding");

struct FfPixelState {
  uint8_t generatedVertex = 0;  // the vertex stage is generated (its fog varying exists)
  uint8_t fog = kFogNone, fogMode = 0, fogW = 0, specularOn = 0, stageCount = 0;
  uint8_t sprite = 0;  // a point list with POINTSPRITEENABLE: every stage reads (0, 0)..(1, 1) over the point
  struct Stage {
    uint8_t colorOp = 0, alphaOp = 0;
    std::array<uint8_t, 3> colorArg{}, alphaArg{};  // ARG1, ARG2, ARG0
    uint8_t temp = 0;       // RESULTARG TEMP
    uint8_t cube = 0;       // the stage's texture is a cube map
    uint8_t projected = 0;  // divide by gl_TexCoord[n].w
  };
  std::array<Stage, kFfStages> stages{};
};
static_assert(std::has_unique_object_representations_v<FfPixelState>, "a key is the struct's bytes: no padding");

// The enabled texture stages of a state (stages up to the first COLOROP DISABLE).
int FfActiveStages(const detail::PipelineState& s, int units);
// `coordCount`: stage coordinates the vertex stage writes (the active stages, or every set a
// script's pixel shader may read). `points`: the draw is a point list.
FfVertexState FfVertexFor(const detail::PipelineState& s, const FfVertexInputs& in, int coordCount,
                          bool points = false);
// `cube`: which stages sample a cube map. `vertex`: the generated vertex stage it pairs with, or
// null beside a script's vertex shader.
FfPixelState FfPixelFor(const detail::PipelineState& s, int activeStages, const std::array<bool, kFfStages>& cube,
                        const FfVertexState* vertex);

std::string FfVertexGlsl(const FfVertexState& v);
std::string FfPixelGlsl(const FfPixelState& p);

// The uniform data of a state: kFfVec4 * 4 floats.
void FfUniforms(const detail::PipelineState& s, float* block);

template <class T>
std::string FfKey(const T& state) {
  static_assert(std::has_unique_object_representations_v<T>, "a key is the struct's bytes: no padding");
  return std::string(reinterpret_cast<const char*>(&state), sizeof state);
}

}  // namespace plat::d3d::gl
