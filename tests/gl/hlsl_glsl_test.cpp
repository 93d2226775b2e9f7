// HLSL functions of effect and shader files translated to GLSL: what the back end is told about
// the result (globals, samplers, attributes, varyings by semantic), effect syntax removed, failures
// reported, and the GLSL accepted by the OpenGL here.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/d3d9/gl/context.h"
#include "platform/d3d9/gl/hlsl_glsl.h"

namespace {

using plat::d3d::gl::GlslGlobal;
using plat::d3d::gl::GlslShader;
using plat::d3d::gl::ShaderStage;
using plat::d3d::gl::StripEffectSyntax;
using plat::d3d::gl::TranslateHlsl;
using plat::d3d::gl::TranslateOptions;

// A lit, textured material as the game's effect files write one.
constexpr const char* kLitEffect = R"(// lit and textured
float4x4 matWorldViewProj : WORLDVIEWPROJECTION;
float4x4 matWorld : WORLD < string UIName = "world"; >;
row_major float4x4 matRows;
float3 lightDir : DIRECTION = {0.0f, -1.0f, 0.5f};
float4 materialDiffuse : DIFFUSE = {1, 1, 1, 1};
float4 offsets[3];
string Description = "a < b";
texture tex0 : TEXTURE0;
shared float shine = 2.0f;
sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; };

struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };

VS_OUT VS(float4 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0)
{
  VS_OUT o;
  o.pos = mul(mul(pos, matWorldViewProj), matRows) + offsets[2];
  float3 wn = normalize(mul(n, (float3x3)matWorld));
  o.col = materialDiffuse * saturate(dot(wn, -normalize(lightDir))) * shine;
  o.uv = uv;
  return o;
}

float4 PS(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s0, uv) * col; }

technique Lit < string Mode = "x"; >
{
  pass P0 < int n = 1; >
  {
    ZEnable = true;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
)";

const GlslGlobal* Global(const GlslShader& s, const std::string& name) {
  auto it = std::find_if(s.globals.begin(), s.globals.end(), [&](const GlslGlobal& g) { return g.name == name; });
  return it == s.globals.end() ? nullptr : &*it;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HlslGlsl, EffectSyntaxIsBlankedAndLinesKept) {
  const std::string stripped = StripEffectSyntax(kLitEffect);
  EXPECT_EQ(std::count(stripped.begin(), stripped.end(), '\n'),
            std::count(kLitEffect, kLitEffect + std::strlen(kLitEffect), '\n'));
  for (const char* gone : {"technique", "sampler_state", "texture tex0", "UIName", "Description", "shared", "pass"})
    EXPECT_EQ(stripped.find(gone), std::string::npos) << gone;
  for (const char* kept : {"sampler2D s0", "float4x4 matWorld : WORLD", "float shine = 2.0f;", "tex2D(s0, uv)",
                           "// lit and textured"})
    EXPECT_NE(stripped.find(kept), std::string::npos) << kept;
}

TEST(HlslGlsl, VertexFunctionNamesItsAttributesAndOutputsBySemantic) {
  GlslShader vs;
  std::string error;
  ASSERT_TRUE(TranslateHlsl(kLitEffect, "VS", ShaderStage::Vertex, {}, &vs, &error)) << error;
  std::vector<std::string> attributes = vs.attributes;
  std::sort(attributes.begin(), attributes.end());
  EXPECT_EQ(attributes, (std::vector<std::string>{"NORMAL0", "POSITION0", "TEXCOORD0"}));
  for (const char* name : {"out vec2 v_TEXCOORD0", "out vec4 v_COLOR0",
                           "uniform vec4 u_vsGlobals[", "uniform vec2 u_clipFixup", "= gl_Vertex;", "= gl_Normal;", "gl_Position = "})
    EXPECT_NE(vs.glsl.find(name), std::string::npos) << name << "\n" << vs.glsl;
  EXPECT_EQ(vs.glsl.find("layout(location"), std::string::npos) << vs.glsl;
}

TEST(HlslGlsl, GlobalsAreListedWithTheirPlaceAndShape) {
  GlslShader vs;
  std::string error;
  ASSERT_TRUE(TranslateHlsl(kLitEffect, "VS", ShaderStage::Vertex, {}, &vs, &error)) << error;
  const GlslGlobal* wvp = Global(vs, "matWorldViewProj");
  const GlslGlobal* rows = Global(vs, "matRows");
  const GlslGlobal* light = Global(vs, "lightDir");
  const GlslGlobal* offsets = Global(vs, "offsets");
  ASSERT_TRUE(wvp && rows && light && offsets);
  EXPECT_EQ(wvp->rows, 4u);
  EXPECT_EQ(wvp->columns, 4u);
  EXPECT_EQ(wvp->size, 64u);
  EXPECT_FALSE(wvp->rowMajor);
  EXPECT_TRUE(rows->rowMajor);
  EXPECT_EQ(light->rows, 3u);
  EXPECT_EQ(light->columns, 1u);
  EXPECT_EQ(offsets->elements, 3u);
  EXPECT_EQ(offsets->arrayStride, 16u);
  EXPECT_EQ(Global(vs, "materialDiffuse") != nullptr, true);
  EXPECT_EQ(Global(vs, "s0"), nullptr);
  for (const GlslGlobal& g : vs.globals) {
    EXPECT_EQ(g.offset % 4, 0u) << g.name;
    EXPECT_LE(g.offset + g.size, vs.globalsVec4 * 16u) << g.name;
  }
}

TEST(HlslGlsl, PixelFunctionReadsItsSamplerAndLinksBySemantic) {
  GlslShader ps;
  std::string error;
  ASSERT_TRUE(TranslateHlsl(kLitEffect, "PS", ShaderStage::Pixel, {}, &ps, &error)) << error;
  ASSERT_EQ(ps.samplers.size(), 1u);
  EXPECT_EQ(ps.samplers[0].name, "s0");
  // Both stages see the globals at the same places, so one set of values serves the pass.
  GlslShader vs;
  ASSERT_TRUE(TranslateHlsl(kLitEffect, "VS", ShaderStage::Vertex, {}, &vs, &error)) << error;
  EXPECT_EQ(ps.globalsVec4, vs.globalsVec4);
  ASSERT_NE(Global(ps, "materialDiffuse"), nullptr);
  EXPECT_EQ(Global(ps, "materialDiffuse")->offset, Global(vs, "materialDiffuse")->offset);
  for (const char* name : {"in vec4 v_COLOR0", "in vec2 v_TEXCOORD0", "uniform sampler2D s0"})
    EXPECT_NE(ps.glsl.find(name), std::string::npos) << name << "\n" << ps.glsl;
}

TEST(HlslGlsl, ShaderFileReadsTheFixedFunctionStageAndKeepsRegisters) {
  const std::string source = ReadFile(std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common/Luminance.psh");
  ASSERT_FALSE(source.empty());
  GlslShader ps;
  std::string error;
  TranslateOptions fixed;
  fixed.fixedFunctionVertex = true;
  ASSERT_TRUE(TranslateHlsl(source, "GreyScaleDownSample", ShaderStage::Pixel, fixed, &ps, &error)) << error;
  EXPECT_NE(ps.glsl.find("v_TEXCOORD0 = gl_TexCoord[0].xy;"), std::string::npos) << ps.glsl;
  EXPECT_EQ(ps.glsl.find("in vec2 v_TEXCOORD0"), std::string::npos) << ps.glsl;
  ASSERT_EQ(ps.samplers.size(), 1u);
  EXPECT_EQ(ps.samplers[0].name, "tSource");
  EXPECT_EQ(ps.samplers[0].reg, 0);
  const GlslGlobal* lum = Global(ps, "tcLumOffsets");
  ASSERT_NE(lum, nullptr);
  EXPECT_EQ(lum->elements, 4u);
}

TEST(HlslGlsl, FailuresSayWhy) {
  struct Case {
    const char* source;
    const char* entry;
    ShaderStage stage;
    bool fixed;
  } cases[] = {
      {"float4 PS() : COLOR0 { return 1; }", "Missing", ShaderStage::Pixel, false},
      {"float4 PS() : COLOR0 { return undefinedThing; }", "PS", ShaderStage::Pixel, false},
      {"float4 PS( : COLOR0 {", "PS", ShaderStage::Pixel, false},
      {"float4 PS(float4 p : POSITION) : COLOR0 { return p; }", "PS", ShaderStage::Pixel, true},
      {"", "main", ShaderStage::Vertex, false},
      {"technique T { pass P { } }", "main", ShaderStage::Vertex, false},
      {"float4 main(float4 p : POSITION) : COLOR0 { return p; }", "main", ShaderStage::Vertex, false},
      // A source on which glslang's HLSL front end itself crashes: the engine goes on.
      {"float4 main(in float: t : TEXCOORD0) : COLOR0 { return 0; }", "main", ShaderStage::Pixel, false},
  };
  for (const Case& c : cases) {
    GlslShader out;
    std::string error;
    TranslateOptions options;
    options.fixedFunctionVertex = c.fixed;
    EXPECT_FALSE(TranslateHlsl(c.source, c.entry, c.stage, options, &out, &error)) << c.source;
    EXPECT_FALSE(error.empty()) << c.source;
    EXPECT_TRUE(out.glsl.empty()) << c.source;
  }
}


// What one text and entry compile to depends on the stage, and the compiler keeps what it compiled:
// a function that reads the pixel's place (SV_Position, the window position in a pixel function)
// is refused as a vertex function (it writes no clip position) and then made a pixel function that
// reads the window position; a text that makes only a pixel function
// (no clip position) is refused for the vertex stage after it was translated for its own. The texts
// are this test's own, so nothing compiled them before.
TEST(HlslGlsl, OneTextIsCompiledForEachStageItIsAskedFor) {
  const char* place = "float4 main(float4 v : SV_Position) : COLOR0 { return v / 64.0; } // each stage";
  GlslShader vertex, pixel;
  std::string error;
  EXPECT_FALSE(TranslateHlsl(place, "main", ShaderStage::Vertex, TranslateOptions{}, &vertex, &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(TranslateHlsl(place, "main", ShaderStage::Pixel, TranslateOptions{}, &pixel, &error)) << error;
  EXPECT_NE(pixel.glsl.find("gl_FragCoord"), std::string::npos) << pixel.glsl;
  EXPECT_EQ(pixel.globalsName, "u_psGlobals");

  const char* pixelOnly = "float4 main(float4 c : COLOR0) : COLOR0 { return c * 0.5; } // a pixel stage";
  ASSERT_TRUE(TranslateHlsl(pixelOnly, "main", ShaderStage::Pixel, TranslateOptions{}, &pixel, &error)) << error;
  GlslShader refused;
  EXPECT_FALSE(TranslateHlsl(pixelOnly, "main", ShaderStage::Vertex, TranslateOptions{}, &refused, &error))
      << refused.glsl;
  EXPECT_TRUE(refused.glsl.empty());
}

// Registers as a constant table fills them, laid out where the translated shader reads them.
TEST(HlslGlsl, RegistersLandWhereTheShaderReadsThem) {
  const char* source =
      "float a; float b; float2 c; float4 arr[2]; float4x4 m; row_major float4x3 r;\n"
      "float4 main(float4 p : POSITION) : COLOR0 { return a + b + c.x + arr[1] + mul(p, m) + float4(mul(p, r), 1); }";
  GlslShader ps;
  std::string error;
  ASSERT_TRUE(TranslateHlsl(source, "main", ShaderStage::Pixel, {}, &ps, &error)) << error;
  // Register k holds 100k .. 100k+3.
  std::vector<float> regs(64);
  for (size_t i = 0; i < regs.size(); ++i) regs[i] = float(100 * (i / 4) + i % 4);
  struct Case {
    const char* name;
    uint32_t firstReg, count;
  } cases[] = {{"a", 0, 1}, {"b", 1, 1}, {"c", 2, 1}, {"arr", 3, 2}, {"m", 5, 4}, {"r", 9, 4}};
  std::vector<float> block(ps.globalsVec4 * 4, -1.f);
  for (const Case& c : cases) {
    const GlslGlobal* g = Global(ps, c.name);
    ASSERT_NE(g, nullptr) << c.name;
    plat::d3d::gl::GlobalFromRegisters(*g, regs.data(), regs.size() / 4, c.firstReg, c.count, block.data(),
                                       block.size());
  }
  auto at = [&](const char* name, uint32_t floatIndex) { return block[Global(ps, name)->offset / 4 + floatIndex]; };
  // Scalars take the x of their register and nothing beside it, even when packed together.
  EXPECT_EQ(at("a", 0), 0.f);
  EXPECT_EQ(at("b", 0), 100.f);
  EXPECT_EQ(at("c", 0), 200.f);
  EXPECT_EQ(at("c", 1), 201.f);
  // Array elements one register each.
  EXPECT_EQ(at("arr", 0), 300.f);
  EXPECT_EQ(at("arr", Global(ps, "arr")->arrayStride / 4 + 3), 403.f);
  // A column-major matrix: one register per row, turned into the columns the shader reads.
  const uint32_t column = Global(ps, "m")->matrixStride / 4;
  EXPECT_EQ(at("m", 0), 500.f);
  EXPECT_EQ(at("m", 1), 600.f);
  EXPECT_EQ(at("m", column * 2 + 1), 602.f);
  EXPECT_EQ(at("m", column * 3 + 3), 803.f);
  // A row-major 4x3: four registers of three floats.
  const GlslGlobal* r = Global(ps, "r");
  EXPECT_TRUE(r->rowMajor);
  EXPECT_EQ(at("r", r->matrixStride / 4 * 3 + 2), 1202.f);
  // Registers the caller does not have leave the block alone.
  std::vector<float> shortBlock(ps.globalsVec4 * 4, -1.f);
  plat::d3d::gl::GlobalFromRegisters(*Global(ps, "m"), regs.data(), 6, 5, 4, shortBlock.data(), shortBlock.size());
  EXPECT_EQ(shortBlock[Global(ps, "m")->offset / 4], 500.f);
  EXPECT_EQ(shortBlock[Global(ps, "m")->offset / 4 + 2], -1.f) << "row 2 lies past the registers given";
}

// The translations compile and link on the OpenGL here (Mesa off screen).
GLuint Compile(GLenum type, const std::string& text, std::string* log) {
  const GLuint s = glCreateShader(type);
  const char* p = text.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  char buf[2048] = {};
  glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
  *log += buf;
  return ok ? s : 0;
}

bool Link(std::initializer_list<GLuint> shaders, std::string* log) {
  const GLuint program = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(program, s);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  char buf[2048] = {};
  glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
  *log += buf;
  glDeleteProgram(program);
  return ok != 0;
}

TEST(HlslGlsl, TranslationsLinkOnThisOpenGL) {
  auto context = plat::d3d::gl::Context::Create(nullptr);
  if (!context) GTEST_SKIP() << "no OpenGL here";
  context->MakeCurrent();
  GlslShader vs, ps, hdr;
  std::string error;
  ASSERT_TRUE(TranslateHlsl(kLitEffect, "VS", ShaderStage::Vertex, {}, &vs, &error)) << error;
  ASSERT_TRUE(TranslateHlsl(kLitEffect, "PS", ShaderStage::Pixel, {}, &ps, &error)) << error;
  TranslateOptions fixed;
  fixed.fixedFunctionVertex = true;
  const std::string post = ReadFile(std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common/PostProcessing.psh");
  ASSERT_TRUE(TranslateHlsl(post, "BrightPass", ShaderStage::Pixel, fixed, &hdr, &error)) << error;
  std::string log;
  const GLuint v = Compile(GL_VERTEX_SHADER, vs.glsl, &log);
  const GLuint f = Compile(GL_FRAGMENT_SHADER, ps.glsl, &log);
  const GLuint h = Compile(GL_FRAGMENT_SHADER, hdr.glsl, &log);
  ASSERT_TRUE(v && f && h) << log << vs.glsl << ps.glsl << hdr.glsl;
  EXPECT_TRUE(Link({v, f}, &log)) << log;
  EXPECT_TRUE(Link({h}, &log)) << log;  // a pixel shader over the fixed-function vertex stage
  for (GLuint s : {v, f, h}) glDeleteShader(s);
}

}  // namespace
