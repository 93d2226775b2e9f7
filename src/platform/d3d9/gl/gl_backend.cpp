// The Direct3D stand-in drawn with OpenGL (compatibility profile). Every draw goes through a GLSL
// program: a script's shaders translated, and where a stage has none, one generated from the
// fixed-function state with Direct3D's formulas (ffp.h). The generated stages read the matrices,
// client arrays and texture units of the compatibility profile, which this file keeps as before.
//
// Conventions that make the pictures match Direct3D's:
// - Every target is drawn upside down (clip y negated), so GL row r holds Direct3D row r: the
//   memory layouts of uploads and read-backs need no flipping, and viewport and scissor
//   rectangles keep their numbers.
// - Direct3D's pixel centres lie on integer coordinates, GL's half-way between: geometry moves
//   half a pixel; depth goes from [0, w] to [-w, w].
// - Matrices are row-vector matrices; loaded as GL's column-major arrays they are the
//   transposes GL wants, so World x View becomes View^T x World^T with no copying.
// State is applied at each draw, group by group, only where it changed since the last draw.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/gl/context.h"
#include "platform/d3d9/gl/ffp.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3d9/gl/hlsl_glsl.h"
#include "platform/d3d9/internal.h"
#include "platform/d3d9/shader_source.h"

namespace plat::d3d::gl {

namespace {
size_t g_errors = 0;
size_t g_drawCalls = 0;
size_t g_programHits = 0;
size_t g_programMisses = 0;
}  // namespace

size_t ErrorCount() { return g_errors; }
size_t DrawCallsIssued() { return g_drawCalls; }
size_t ProgramCacheHits() { return g_programHits; }
size_t ProgramCacheMisses() { return g_programMisses; }

}  // namespace plat::d3d::gl

namespace plat::d3d::detail {

namespace {

using gl::Context;
using gl::LogOnce;

// GL errors are tallied by kind (the error and the step after which it was seen) and reported
// once a frame, each kind on one line with how often it came: an error repeated in every draw
// shows as often as it happened without a line per draw.
struct ErrorKind {
  GLenum error;
  const char* where;  // a literal; null: seen at the frame's end, raised by some step of it
  size_t count;
};
std::vector<ErrorKind> g_errorKinds;

void CheckNow(const char* where) {
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    ++gl::g_errors;
    auto it = std::find_if(g_errorKinds.begin(), g_errorKinds.end(), [&](const ErrorKind& k) {
      return k.error == e && (k.where == where || (k.where && where && std::strcmp(k.where, where) == 0));
    });
    if (it == g_errorKinds.end())
      g_errorKinds.push_back({e, where, 1});
    else
      ++it->count;
  }
}

// The sanitizer build looks after every step, and so says which step raised an error; other
// builds look once a frame (ReportErrors).
#ifdef ENGINE_GL_CHECK_ERRORS
void Check(const char* where) { CheckNow(where); }
#else
inline void Check(const char*) {}
#endif

// The frame's errors, one line per kind; `frame` counts the back end's frames from 1.
void ReportErrors(size_t frame) {
  CheckNow(nullptr);
  for (const ErrorKind& k : g_errorKinds) {
    std::fprintf(stderr, "[gl] GL error 0x%04X %s%s: %zu %s in frame %zu\n", unsigned(k.error),
                 k.where ? "after " : "in a step of the frame", k.where ? k.where : "", k.count,
                 k.count == 1 ? "time" : "times", frame);
  }
  g_errorKinds.clear();
}

float F(DWORD bits) { return std::bit_cast<float>(bits); }

void ColorToFloats(D3DCOLOR c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.f;
  out[1] = float((c >> 8) & 0xFF) / 255.f;
  out[2] = float(c & 0xFF) / 255.f;
  out[3] = float((c >> 24) & 0xFF) / 255.f;
}

// ---------------------------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------------------------
struct GlFormat {
  GLint internal = 0;
  GLenum format = 0;
  GLenum type = 0;
  bool compressed = false;
  bool converted = false;  // no GL format lays its texels out alike: they go up through Converted()
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

GlFormat FormatFor(D3DFORMAT f) {
  GlFormat g;
  const auto set = [&g](GLint i, GLenum fmt, GLenum type) {
    g.internal = i;
    g.format = fmt;
    g.type = type;
  };
  switch (f) {
    case D3DFMT_A8R8G8B8: set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); break;
    case D3DFMT_X8R8G8B8: set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); g.swizzle[3] = GL_ONE; break;
    case D3DFMT_A8B8G8R8: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); break;
    case D3DFMT_X8B8G8R8: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); g.swizzle[3] = GL_ONE; break;
    case D3DFMT_R5G6B5: set(GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); break;
    case D3DFMT_A1R5G5B5: set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); break;
    case D3DFMT_X1R5G5B5: set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); g.swizzle[3] = GL_ONE; break;
    case D3DFMT_A4R4G4B4: set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); break;
    case D3DFMT_X4R4G4B4: set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); g.swizzle[3] = GL_ONE; break;
    case D3DFMT_A2R10G10B10: set(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case D3DFMT_A2B10G10R10: set(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case D3DFMT_A8: set(GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE); break;
    // Bump maps: signed (du, dv[, w, q]) in their bytes' order, missing channels 1.
    case D3DFMT_V8U8: set(GL_RG8_SNORM, GL_RG, GL_BYTE); g.swizzle[2] = g.swizzle[3] = GL_ONE; break;
    case D3DFMT_V16U16: set(GL_RG16_SNORM, GL_RG, GL_SHORT); g.swizzle[2] = g.swizzle[3] = GL_ONE; break;
    case D3DFMT_Q8W8V8U8: set(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE); break;
    case D3DFMT_Q16W16V16U16: set(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT); break;
    case D3DFMT_X8L8V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_A2W10V10U10: set(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT); g.converted = true; break;
    case D3DFMT_L8: set(GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE); break;
    case D3DFMT_A4L4: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); g.converted = true; break;
    case D3DFMT_A8L8: set(GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE); break;
    case D3DFMT_L16: set(GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT); break;
    case D3DFMT_G16R16: set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT); g.swizzle[2] = GL_ONE; break;
    case D3DFMT_A16B16G16R16: set(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); break;
    case D3DFMT_R16F: set(GL_R16F, GL_RED, GL_HALF_FLOAT); g.swizzle[1] = g.swizzle[2] = GL_ONE; break;
    case D3DFMT_G16R16F: set(GL_RG16F, GL_RG, GL_HALF_FLOAT); g.swizzle[2] = GL_ONE; break;
    case D3DFMT_A16B16G16R16F: set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); break;
    case D3DFMT_R32F: set(GL_R32F, GL_RED, GL_FLOAT); g.swizzle[1] = g.swizzle[2] = GL_ONE; break;
    case D3DFMT_G32R32F: set(GL_RG32F, GL_RG, GL_FLOAT); g.swizzle[2] = GL_ONE; break;
    case D3DFMT_A32B32G32R32F: set(GL_RGBA32F, GL_RGBA, GL_FLOAT); break;
    case D3DFMT_DXT1: g.internal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; g.compressed = true; break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: g.internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; g.compressed = true; break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: g.internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; g.compressed = true; break;
    default: break;
  }
  return g;
}

// ---------------------------------------------------------------------------------------------
// What the back end keeps per device child
// ---------------------------------------------------------------------------------------------
struct Shared {
  std::shared_ptr<Context> context;
  // Framebuffers by (colour surface, depth surface).
  std::map<std::pair<const void*, const void*>, GLuint> framebuffers;
  bool framebuffersChanged = false;

  // One stage of a program: a script's shader (its code serial) or a generated one.
  struct Part {
    uint64_t id = 0;
    const std::string* glsl = nullptr;
  };
  // Generated stages by the key of the fixed-function state they draw; they live as long as the
  // back end, as there are few distinct ones.
  struct GeneratedPart {
    uint64_t id;
    std::string glsl;
  };
  std::unordered_map<std::string, GeneratedPart> vertexParts, pixelParts;
  template <class Make>
  Part Generated(std::unordered_map<std::string, GeneratedPart>& parts, const std::string& key, Make make) {
    auto it = parts.find(key);
    if (it == parts.end()) it = parts.emplace(key, GeneratedPart{nextSerial++, make()}).first;
    return {it->second.id, &it->second.glsl};
  }

  // A vertex and a pixel stage linked, by the ids of their parts.
  struct Program {
    GLuint name = 0;
    GLint vsGlobals = -1, psGlobals = -1, clipFixup = -1;
    GLint ff = -1;  // u_ff of generated stages
    std::array<float, 4 * gl::kFfVec4> ffLast{};  // what u_ff holds now
    struct Copy {
      gl::GlslGlobal global;
      UINT reg;
      UINT count;
    };
    std::vector<Copy> vsCopies, psCopies;
    uint32_t vsVec4 = 0, psVec4 = 0;
    std::vector<int> samplers;  // the sampler numbers the pixel stage reads
  };
  std::map<std::pair<uint64_t, uint64_t>, Program> programs;
  uint64_t programsDeleted = 0;  // a deleted program's name may come back for a new one
  uint64_t nextSerial = 1;

  void ForgetPrograms(uint64_t serial) {
    for (auto it = programs.begin(); it != programs.end();) {
      if (it->first.first == serial || it->first.second == serial) {
        if (it->second.name) glDeleteProgram(it->second.name), ++programsDeleted;
        it = programs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Forget(const void* surface) {
    for (auto it = framebuffers.begin(); it != framebuffers.end();) {
      if (it->first.first == surface || it->first.second == surface) {
        glDeleteFramebuffers(1, &it->second);
        it = framebuffers.erase(it);
        framebuffersChanged = true;
      } else {
        ++it;
      }
    }
  }
};

class GlTexture final : public BackendObject {
 public:
  GlTexture(std::shared_ptr<Shared> shared, GLenum target) : target(target), shared_(std::move(shared)) {
    glGenTextures(1, &name);
  }
  ~GlTexture() override {
    shared_->context->MakeCurrent();
    for (const void* s : surfaces) shared_->Forget(s);
    glDeleteTextures(1, &name);
  }
  GLuint name = 0;
  GLenum target;
  std::vector<uint32_t> uploaded;  // per face and level
  bool allocated = false;
  std::vector<const void*> surfaces;  // the level surfaces framebuffers may name

 private:
  std::shared_ptr<Shared> shared_;
};

class GlRenderbuffer final : public BackendObject {
 public:
  explicit GlRenderbuffer(std::shared_ptr<Shared> shared, const void* surface)
      : shared_(std::move(shared)), surface_(surface) {
    glGenRenderbuffers(1, &name);
  }
  ~GlRenderbuffer() override {
    shared_->context->MakeCurrent();
    shared_->Forget(surface_);
    glDeleteRenderbuffers(1, &name);
  }
  GLuint name = 0;

 private:
  std::shared_ptr<Shared> shared_;
  const void* surface_;
};

class GlBuffer final : public BackendObject {
 public:
  explicit GlBuffer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { glGenBuffers(1, &name); }
  ~GlBuffer() override {
    shared_->context->MakeCurrent();
    glDeleteBuffers(1, &name);
  }
  GLuint name = 0;
  uint32_t uploaded = 0;
  bool valid = false;

 private:
  std::shared_ptr<Shared> shared_;
};

// A shader object's GLSL, made at its first draw in each pairing it is drawn in (a vertex shader
// with a pixel shader or with the fixed-function pixel stage, and the other way round). Programs
// live in Shared by the pair of code serials and go with either shader.
class GlShaderCode final : public BackendObject {
 public:
  GlShaderCode(std::shared_ptr<Shared> shared, uint64_t serial) : serial(serial), shared_(std::move(shared)) {}
  ~GlShaderCode() override {
    shared_->context->MakeCurrent();
    shared_->ForgetPrograms(serial);
    if (spriteSerial) shared_->ForgetPrograms(spriteSerial);
  }
  const uint64_t serial;
  bool readable = false;  // made from source that translates
  ShaderSourceInfo info;
  // Translations: [0] paired with the other kind of shader, [1] with the fixed-function stage.
  struct Translation {
    bool tried = false;
    bool ok = false;
    gl::GlslShader glsl;
  } translations[2];
  // A pixel shader's translations drawn on point sprites (made at their first such draw): every
  // texture coordinate it reads is the sprite's. Their programs go by their own serial.
  uint64_t spriteSerial = 0;
  std::string spriteGlsl[2];

 private:
  std::shared_ptr<Shared> shared_;
};

// ---------------------------------------------------------------------------------------------
// Fixed-function translations// ---------------------------------------------------------------------------------------------
// Fixed-function translations
// ---------------------------------------------------------------------------------------------
GLenum Compare(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// A target without alpha reads its alpha as 1 (`destAlpha` false): GL's copy keeps one, unused.
GLenum BlendFactor(DWORD b, bool destAlpha) {
  if (!destAlpha && b == D3DBLEND_DESTALPHA) return GL_ONE;
  if (!destAlpha && (b == D3DBLEND_INVDESTALPHA || b == D3DBLEND_SRCALPHASAT)) return GL_ZERO;
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The "both" factors set the source and destination at once.
void BlendPair(DWORD src, DWORD dst, bool destAlpha, GLenum* s, GLenum* d) {
  if (src == D3DBLEND_BOTHSRCALPHA) {
    *s = GL_SRC_ALPHA, *d = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    *s = GL_ONE_MINUS_SRC_ALPHA, *d = GL_SRC_ALPHA;
  } else {
    *s = BlendFactor(src, destAlpha), *d = BlendFactor(dst, destAlpha);
  }
}

GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum Primitive(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Column-major 4x4 products for the projection fix-up.
using Mat = std::array<float, 16>;
Mat Mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

Mat FromD3D(const D3DMATRIX& m) {
  Mat r;
  std::memcpy(r.data(), &m, sizeof r);
  return r;
}

// The vertex layout of a draw as GL arrays.
struct Attribute {
  bool present = false;
  UINT stream = 0;
  UINT offset = 0;
  GLint size = 0;
  GLenum type = GL_FLOAT;
  bool normalized = false;
  DWORD declType = D3DDECLTYPE_UNUSED;  // a declaration's type; unused: as the GL size and type say (FVF)
  bool operator==(const Attribute&) const = default;
};
struct Layout {
  Attribute position, normal, diffuse, specular, pointSize;
  std::array<Attribute, 8> texcoords;
  bool pretransformed = false;
  bool operator==(const Layout&) const = default;
};

bool DeclType(DWORD type, Attribute* a) {
  a->declType = type;
  switch (type) {
    case D3DDECLTYPE_FLOAT1: a->size = 1, a->type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT2: a->size = 2, a->type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT3: a->size = 3, a->type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT4: a->size = 4, a->type = GL_FLOAT; return true;
    case D3DDECLTYPE_D3DCOLOR: a->size = GL_BGRA, a->type = GL_UNSIGNED_BYTE, a->normalized = true; return true;
    case D3DDECLTYPE_UBYTE4: a->size = 4, a->type = GL_UNSIGNED_BYTE; return true;
    case D3DDECLTYPE_UBYTE4N: a->size = 4, a->type = GL_UNSIGNED_BYTE, a->normalized = true; return true;
    case D3DDECLTYPE_SHORT2: a->size = 2, a->type = GL_SHORT; return true;
    case D3DDECLTYPE_SHORT4: a->size = 4, a->type = GL_SHORT; return true;
    case D3DDECLTYPE_SHORT2N: a->size = 2, a->type = GL_SHORT, a->normalized = true; return true;
    case D3DDECLTYPE_SHORT4N: a->size = 4, a->type = GL_SHORT, a->normalized = true; return true;
    case D3DDECLTYPE_USHORT2N: a->size = 2, a->type = GL_UNSIGNED_SHORT, a->normalized = true; return true;
    case D3DDECLTYPE_USHORT4N: a->size = 4, a->type = GL_UNSIGNED_SHORT, a->normalized = true; return true;
    case D3DDECLTYPE_FLOAT16_2: a->size = 2, a->type = GL_HALF_FLOAT; return true;
    case D3DDECLTYPE_FLOAT16_4: a->size = 4, a->type = GL_HALF_FLOAT; return true;
    // No GL array reads these: they are always converted (Native).
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: a->size = 3, a->type = GL_INT; return true;
    default: return false;
  }
}

// The Direct3D type of an attribute (those of an FVF follow from their GL size and type).
DWORD TypeOf(const Attribute& a) {
  if (a.declType != D3DDECLTYPE_UNUSED) return a.declType;
  if (a.size == GL_BGRA) return D3DDECLTYPE_D3DCOLOR;
  return DWORD(D3DDECLTYPE_FLOAT1 + std::clamp(a.size, 1, 4) - 1);
}

// Whether OpenGL's array of the kind reads an attribute of the type as Direct3D expands it.
// Texture coordinates and positions are never normalised by GL (nor read from bytes), normals
// always are (three of them), colours always are (three or four, specular colours three or
// BGRA): every other pairing goes through BindConverted.
bool Native(const Attribute& a, GLenum array) {
  const DWORD t = TypeOf(a);
  switch (array) {
    case GL_VERTEX_ARRAY:
      return t == D3DDECLTYPE_FLOAT2 || t == D3DDECLTYPE_FLOAT3 || t == D3DDECLTYPE_FLOAT4 || t == D3DDECLTYPE_SHORT2 ||
             t == D3DDECLTYPE_SHORT4 || t == D3DDECLTYPE_FLOAT16_2 || t == D3DDECLTYPE_FLOAT16_4;
    case GL_NORMAL_ARRAY: return t == D3DDECLTYPE_FLOAT3 || t == D3DDECLTYPE_FLOAT4;
    case GL_COLOR_ARRAY:
      return t == D3DDECLTYPE_D3DCOLOR || t == D3DDECLTYPE_FLOAT3 || t == D3DDECLTYPE_FLOAT4 ||
             t == D3DDECLTYPE_UBYTE4N || t == D3DDECLTYPE_USHORT4N || t == D3DDECLTYPE_FLOAT16_4;
    case GL_SECONDARY_COLOR_ARRAY: return t == D3DDECLTYPE_D3DCOLOR;
    default:
      return t == D3DDECLTYPE_FLOAT1 || t == D3DDECLTYPE_FLOAT2 || t == D3DDECLTYPE_FLOAT3 || t == D3DDECLTYPE_FLOAT4 ||
             t == D3DDECLTYPE_SHORT2 || t == D3DDECLTYPE_SHORT4 || t == D3DDECLTYPE_FLOAT16_2 ||
             t == D3DDECLTYPE_FLOAT16_4;
  }
}

// One element as Direct3D expands its type: (x, y, z, w), missing components (0, 0, 1).
void ReadElement(DWORD type, const BYTE* p, float out[4]) {
  out[0] = out[1] = out[2] = 0.f, out[3] = 1.f;
  const auto shorts = [p](int i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return float(v);
  };
  const auto ushorts = [p](int i) {
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return float(v);
  };
  uint32_t word = 0;
  std::memcpy(&word, p, 4);
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4: std::memcpy(out, p, 4 * (type - D3DDECLTYPE_FLOAT1 + 1)); break;
    case D3DDECLTYPE_D3DCOLOR:  // bytes B, G, R, A
      for (int i = 0; i < 4; ++i) out[i] = float(p[i == 3 ? 3 : 2 - i]) / 255.f;
      break;
    case D3DDECLTYPE_UBYTE4:
      for (int i = 0; i < 4; ++i) out[i] = float(p[i]);
      break;
    case D3DDECLTYPE_UBYTE4N:
      for (int i = 0; i < 4; ++i) out[i] = float(p[i]) / 255.f;
      break;
    case D3DDECLTYPE_SHORT2: out[0] = shorts(0), out[1] = shorts(1); break;
    case D3DDECLTYPE_SHORT4:
      for (int i = 0; i < 4; ++i) out[i] = shorts(i);
      break;
    case D3DDECLTYPE_SHORT2N: out[0] = shorts(0) / 32767.f, out[1] = shorts(1) / 32767.f; break;
    case D3DDECLTYPE_SHORT4N:
      for (int i = 0; i < 4; ++i) out[i] = shorts(i) / 32767.f;
      break;
    case D3DDECLTYPE_USHORT2N: out[0] = ushorts(0) / 65535.f, out[1] = ushorts(1) / 65535.f; break;
    case D3DDECLTYPE_USHORT4N:
      for (int i = 0; i < 4; ++i) out[i] = ushorts(i) / 65535.f;
      break;
    case D3DDECLTYPE_UDEC3:
      for (int i = 0; i < 3; ++i) out[i] = float((word >> (10 * i)) & 0x3FF);
      break;
    case D3DDECLTYPE_DEC3N:
      for (int i = 0; i < 3; ++i) {
        const int32_t raw = int32_t((word >> (10 * i)) & 0x3FF);
        out[i] = float(raw & 0x200 ? raw - 0x400 : raw) / 511.f;
      }
      break;
    case D3DDECLTYPE_FLOAT16_2:
    case D3DDECLTYPE_FLOAT16_4:
      for (int i = 0; i < (type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4); ++i) out[i] = plat::d3d::HalfToFloat(WORD(ushorts(i)));
      break;
    default: break;
  }
}

Layout LayoutOf(const PipelineState& s) {
  Layout l;
  if (const VertexDeclarationImpl* decl = s.declaration.get()) {
    for (const D3DVERTEXELEMENT9& e : decl->elements()) {
      if (e.Stream == 0xFF) break;
      Attribute a;
      a.present = true;
      a.stream = e.Stream;
      a.offset = e.Offset;
      if (!DeclType(e.Type, &a)) {
        LogOnce("vertex element type " + std::to_string(e.Type) + " not drawn");
        continue;
      }
      switch (e.Usage) {
        case D3DDECLUSAGE_POSITION:
          if (e.UsageIndex == 0) l.position = a;
          break;
        case D3DDECLUSAGE_POSITIONT:
          l.position = a;
          l.pretransformed = true;
          break;
        case D3DDECLUSAGE_NORMAL:
          if (e.UsageIndex == 0) l.normal = a;
          break;
        case D3DDECLUSAGE_PSIZE:
          if (e.UsageIndex == 0 && a.size == 1 && a.type == GL_FLOAT) l.pointSize = a;
          break;
        case D3DDECLUSAGE_COLOR:
          if (e.UsageIndex == 0) l.diffuse = a;
          if (e.UsageIndex == 1) l.specular = a;
          break;
        case D3DDECLUSAGE_TEXCOORD:
          if (e.UsageIndex < 8) l.texcoords[e.UsageIndex] = a;
          break;
        default:
          break;
      }
    }
    return l;
  }
  const DWORD fvf = s.fvf;
  UINT offset = 0;
  l.position.present = true;
  l.position.type = GL_FLOAT;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZRHW:
      l.position.size = 4;
      l.pretransformed = true;
      offset = 16;
      break;
    case D3DFVF_XYZW:
      l.position.size = 4;
      offset = 16;
      break;
    case D3DFVF_XYZB1: l.position.size = 3; offset = 16; break;
    case D3DFVF_XYZB2: l.position.size = 3; offset = 20; break;
    case D3DFVF_XYZB3: l.position.size = 3; offset = 24; break;
    case D3DFVF_XYZB4: l.position.size = 3; offset = 28; break;
    case D3DFVF_XYZB5: l.position.size = 3; offset = 32; break;
    default:
      l.position.size = 3;
      offset = 12;
      break;
  }
  if (fvf & D3DFVF_NORMAL) {
    l.normal = {true, 0, offset, 3, GL_FLOAT, false};
    offset += 12;
  }
  if (fvf & D3DFVF_PSIZE) {
    l.pointSize = {true, 0, offset, 1, GL_FLOAT, false};
    offset += 4;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = {true, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true};
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = {true, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true};
    offset += 4;
  }
  const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (UINT i = 0; i < sets && i < 8; ++i) {
    static const GLint kSizes[4] = {2, 3, 4, 1};
    const GLint n = kSizes[(fvf >> (16 + 2 * i)) & 3];
    l.texcoords[i] = {true, 0, offset, n, GL_FLOAT, false};
    offset += UINT(n) * 4;
  }
  return l;
}

// ---------------------------------------------------------------------------------------------
// The back end
// ---------------------------------------------------------------------------------------------
// The groups of GL state that render states are applied to before a draw (render_state_table.h's
// gl column); Elsewhere: read by the generated programs or the draw itself, or not drawn.
namespace group {
enum : uint32_t { Elsewhere = 0, Depth = 1, Stencil = 2, Faces = 4, AlphaTest = 8, Blend = 16, Scissor = 32, Points = 64 };
}  // namespace group

constexpr std::array<uint32_t, kRenderStateCount> kGroupOf = [] {
  std::array<uint32_t, kRenderStateCount> groups{};
#define GL_GROUP_OF(name, value, def, block, effect, gl) groups[value] = group::gl;
  D3D9_RENDER_STATES(GL_GROUP_OF)
#undef GL_GROUP_OF
  return groups;
}();

constexpr int kUnits = 8;

class GlBackend final : public Backend {
 public:
  GlBackend(DeviceImpl* device, std::shared_ptr<Context> context) : device_(device) {
    shared_ = std::make_shared<Shared>();
    shared_->context = std::move(context);
    Init();
  }
  ~GlBackend() override {
    shared_->context->MakeCurrent();
    glDeleteTextures(1, &white_);
    glDeleteSamplers(kUnits, samplers_);
    glDeleteBuffers(1, &scratchVertices_);
    glDeleteBuffers(1, &scratchIndices_);
    for (auto& [key, fbo] : shared_->framebuffers) glDeleteFramebuffers(1, &fbo);
    shared_->framebuffers.clear();
    ReportErrors(frames_ + 1);  // the frame not presented
  }

  bool DrawsPixels() const override { return true; }
  // What is drawn into: render targets and depth buffers.
  bool OwnsPixels(const SurfaceImpl* s) const override { return s->IsRenderTarget() || s->IsDepthStencil(); }
  bool CheckShader(std::string_view source, const std::string& entry, ShaderStage stage,
                   std::string* error) override {
    return gl::CompileHlsl(source, entry, stage == ShaderStage::Pixel ? gl::ShaderStage::Pixel : gl::ShaderStage::Vertex,
                           error);
  }

  void Reset() override {
    Current();
    Invalidate();
    ApplySwapInterval();
  }

  void Clear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    Current();
    if (!BindTargets()) return;
    const PipelineState& s = device_->state();
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(z);
    glClearStencil(GLint(stencil));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFF);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (device_->depthStencil() && (flags & D3DCLEAR_ZBUFFER)) mask |= GL_DEPTH_BUFFER_BIT;
    if (hasStencil_ && (flags & D3DCLEAR_STENCIL)) mask |= GL_STENCIL_BUFFER_BIT;
    glEnable(GL_SCISSOR_TEST);
    const bool scissor = s.renderStates[D3DRS_SCISSORTESTENABLE] != 0;
    for (RECT r : rects) {
      if (scissor) {
        r.left = std::max(r.left, s.scissor.left);
        r.top = std::max(r.top, s.scissor.top);
        r.right = std::min(r.right, s.scissor.right);
        r.bottom = std::min(r.bottom, s.scissor.bottom);
        if (r.left >= r.right || r.top >= r.bottom) continue;
      }
      glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
      glClear(mask);
    }
    Check("Clear");
    Invalidate();
  }

  void Draw(const DrawRequest& r) override {
    Current();
    if (!BindTargets()) return;
    const PipelineState& s = device_->state();
    const Layout layout = LayoutOf(s);
    ApplyRenderStates(s);
    ApplyTransforms(s, layout.pretransformed);
    ApplyStages(s);
    points_ = r.type == D3DPT_POINTLIST;
    const bool program = UseShaders(s, layout);
    Check("state");
    if (!program || !BindArrays(s, layout, r)) return;
    Check("arrays");
    ++gl::g_drawCalls;
    GLenum mode = Primitive(r.type);
    if (converted_.active) {
      mode = converted_.mode;
      glDrawArrays(mode, 0, converted_.count);
    } else if (!r.indexed) {
      glDrawArrays(mode, firstVertex_, GLsizei(r.vertexCount));
    } else {
      glDrawElementsBaseVertex(mode, GLsizei(r.vertexCount), indexType_,
                               reinterpret_cast<const void*>(uintptr_t(indexOffset_)), baseVertex_);
    }
    Check("draw");
    if ((mode == GL_LINES || mode == GL_LINE_STRIP) && s.renderStates[D3DRS_LASTPIXEL] != FALSE) {
      DrawLastPixels(s, r, mode);
      Check("last pixels");
    }
  }

  void Present() override {
    Current();
    ReportErrors(++frames_);
    SurfaceImpl* back = device_->backBuffer(0);
    if (!back) return;
    SaveFrameWhenAsked(back);
    if (!shared_->context->onWindow()) {
      glFlush();
      return;
    }
    GLuint fbo = Framebuffer(back, nullptr);
    int w = 0, h = 0;
    shared_->context->DrawableSize(&w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // Rows are stored top first; the window's first row is its bottom.
    glBlitFramebuffer(0, 0, GLint(back->width()), GLint(back->height()), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    Check("Present");
    shared_->context->Swap();
    Invalidate();
  }

  void ReadBack(SurfaceImpl* s) override {
    if (s->IsDepthStencil()) return;  // depth stays the back end's
    Current();
    const GlFormat f = FormatFor(s->format());
    const FormatInfo* info = GetFormatInfo(s->format());
    if (f.compressed || !f.format || !info || !info->bytes) return;
    GLuint fbo = Framebuffer(s, nullptr);
    if (!fbo) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(s->pitch() / info->bytes));
    glReadPixels(0, 0, GLsizei(s->width()), GLsizei(s->height()), f.format, f.type, s->bits());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    Check("ReadBack");
    Invalidate();
  }

  void StretchRect(SurfaceImpl* src, const RECT& sr, SurfaceImpl* dst, const RECT& dr,
                   D3DTEXTUREFILTERTYPE filter) override {
    Current();
    GLuint from = Framebuffer(src, nullptr);
    GLuint to = Framebuffer(dst, nullptr);
    if (!from || !to) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLenum glFilter = filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
    const D3DFORMAT df = dst->format();
    if (df != D3DFMT_A1R5G5B5 && df != D3DFMT_X1R5G5B5) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
      glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                        glFilter);
    } else {
      // A blit into five bits a channel truncates; reading eight-bit texels out in the packed
      // layout rounds, as a copy into R5G6B5 (held in eight bits) does.
      const GLsizei w = dr.right - dr.left, h = dr.bottom - dr.top;
      GLuint wide = 0, fbo = 0;
      glGenTextures(1, &wide);
      glBindTexture(GL_TEXTURE_2D, wide);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, wide, 0);
      glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, 0, 0, w, h, GL_COLOR_BUFFER_BIT, glFilter);
      const GlFormat f = FormatFor(df);
      std::vector<uint16_t> texels(size_t(w) * size_t(h));
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, f.format, f.type, texels.data());
      GLint level = 0;
      GLenum target = GL_TEXTURE_2D;
      if (GlTexture* t = SurfaceTexture(dst, &level, &target)) {
        glBindTexture(t->target, t->name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(target, level, dr.left, dr.top, w, h, f.format, f.type, texels.data());
      }
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      glDeleteTextures(1, &wide);
    }
    Check("StretchRect");
    Invalidate();
  }

  void ColorFill(SurfaceImpl* s, const RECT& r, D3DCOLOR color) override {
    Current();
    GLuint fbo = Framebuffer(s, nullptr);
    if (!fbo) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(GL_COLOR_BUFFER_BIT);
    Check("ColorFill");
    Invalidate();
  }

  void Upload(SurfaceImpl* src, const RECT& r, SurfaceImpl* dst, LONG x, LONG y) override {
    Current();
    const GlFormat f = FormatFor(dst->format());
    const FormatInfo* info = GetFormatInfo(src->format());
    GLint level = 0;
    GLenum target = GL_TEXTURE_2D;
    GlTexture* t = SurfaceTexture(dst, &level, &target);
    if (!t || !info || !info->bytes || f.compressed || f.converted || !f.format) {
      LogOnce(std::string("a copy into a render target of format ") + FormatName(dst->format()) + " is not drawn");
      return;
    }
    const BYTE* from = src->bits() + size_t(r.top) * src->pitch() + size_t(r.left) * info->bytes;
    glBindTexture(t->target, t->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(src->pitch() / info->bytes));
    glTexSubImage2D(target, level, x, y, r.right - r.left, r.bottom - r.top, f.format, f.type, from);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    Check("Upload");
    Invalidate();
  }

 private:
  void Current() { shared_->context->MakeCurrent(); }

  // ENGINE_SAVE_FRAME=<file.png> with ENGINE_SAVE_FRAME_AT=<n> (default 1) writes the n-th
  // presented frame of the process to a PNG file: how a frame of a game run off screen is looked at.
  void SaveFrameWhenAsked(SurfaceImpl* back) {
    static int presents = 0;
    const char* file = std::getenv("ENGINE_SAVE_FRAME");
    if (!file || !*file) return;
    const char* at = std::getenv("ENGINE_SAVE_FRAME_AT");
    if (++presents != (at && *at ? std::atoi(at) : 1)) return;
    if (back->format() != D3DFMT_X8R8G8B8 && back->format() != D3DFMT_A8R8G8B8) {
      LogOnce("frames are saved from 32-bit back buffers only");
      return;
    }
    ReadBack(back);
    std::vector<uint32_t> pixels(size_t(back->width()) * back->height());
    for (UINT y = 0; y < back->height(); ++y)
      for (UINT x = 0; x < back->width(); ++x) {
        uint32_t c;
        std::memcpy(&c, back->bits() + size_t(y) * back->pitch() + size_t(x) * 4, 4);
        pixels[size_t(y) * back->width() + x] = c | 0xFF000000u;
      }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = back->width();
    image.height = back->height();
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, file, 0, pixels.data(), 0, nullptr))
      LogOnce(std::string("frame not saved to ") + file);
  }

  void Init() {
    Current();
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    units_ = std::min(kUnits, int(units));
    glGenSamplers(kUnits, samplers_);
    for (int i = 0; i < units_; ++i) glBindSampler(GLuint(i), samplers_[i]);
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    const uint32_t white = 0xFFFFFFFF;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenBuffers(1, &scratchVertices_);
    glGenBuffers(1, &scratchIndices_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGetError();
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy_);
    if (glGetError() != GL_NO_ERROR) maxAnisotropy_ = 0.f;
    glFrontFace(GL_CCW);
    // Flat shading takes the colours of a triangle's first vertex, as Direct3D does.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Points are squares centred on their vertices, covering the pixel centres inside (as
    // Direct3D's are; without sprites OpenGL moves squares of even sizes to a pixel corner), whose
    // fragments read their place in the square as gl_PointCoord; drawn upside down, its (0, 0) is
    // GL's lower left.
    glEnable(GL_POINT_SPRITE);
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    ApplySwapInterval();
    Check("Init");
    Invalidate();
  }

  void ApplySwapInterval() {
    const UINT interval = device_->presentParams().PresentationInterval;
    shared_->context->SetSwapInterval(interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  }

  // Something other than a draw touched GL state: the next draw applies everything again.
  void Invalidate() {
    arraysValid_ = false;
    renderStatesValid_ = false;
    transformsValid_ = false;
    stagesValid_ = false;
    boundColor_ = boundDepth_ = nullptr;
    boundFramebuffer_ = ~0u;
  }

  // --- targets -------------------------------------------------------------------------------
  // The GL texture behind a surface that can be a colour attachment (a level of a texture, or
  // a stand-alone surface), created on first use; uploads what the application wrote.
  GlTexture* SurfaceTexture(SurfaceImpl* s, GLint* level, GLenum* target) {
    stagesValid_ = false;  // binds a texture on the active unit
    if (DeviceChild* container = s->container()) {
      if (auto* tex = dynamic_cast<TextureImpl*>(container)) {
        GlTexture* t = Texture(tex->storage(), tex, GL_TEXTURE_2D);
        for (UINT l = 0; l < tex->storage().levels(); ++l)
          if (tex->storage().Surface(0, l) == s) *level = GLint(l);
        *target = GL_TEXTURE_2D;
        return t;
      }
      if (auto* cube = dynamic_cast<CubeTextureImpl*>(container)) {
        GlTexture* t = Texture(cube->storage(), cube, GL_TEXTURE_CUBE_MAP);
        for (UINT f = 0; f < 6; ++f)
          for (UINT l = 0; l < cube->storage().levels(); ++l)
            if (cube->storage().Surface(f, l) == s) *level = GLint(l), *target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
        return t;
      }
      return nullptr;
    }
    auto* t = dynamic_cast<GlTexture*>(s->backendData.get());
    if (!t) {
      auto created = std::make_unique<GlTexture>(shared_, GL_TEXTURE_2D);
      t = created.get();
      t->surfaces.push_back(s);
      t->uploaded.assign(1, OwnsPixels(s) ? s->version : ~s->version);
      s->backendData = std::move(created);
    }
    const GlFormat f = FormatFor(s->format());
    glBindTexture(GL_TEXTURE_2D, t->name);
    if (!t->allocated) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, f.internal ? f.internal : GL_RGBA8, GLsizei(s->width()), GLsizei(s->height()), 0,
                   f.format ? f.format : GL_BGRA, f.type ? f.type : GL_UNSIGNED_BYTE, nullptr);
      t->allocated = true;
    }
    if (t->uploaded[0] != s->version && f.format && !f.compressed) {
      UploadLevel(GL_TEXTURE_2D, 0, s, f);
      t->uploaded[0] = s->version;
    }
    *level = 0;
    *target = GL_TEXTURE_2D;
    return t;
  }

  GlRenderbuffer* DepthBuffer(SurfaceImpl* s) {
    auto* rb = dynamic_cast<GlRenderbuffer*>(s->backendData.get());
    if (!rb) {
      auto created = std::make_unique<GlRenderbuffer>(shared_, s);
      rb = created.get();
      glBindRenderbuffer(GL_RENDERBUFFER, rb->name);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(s->width()), GLsizei(s->height()));
      s->backendData = std::move(created);
    }
    return rb;
  }

  GLuint Framebuffer(SurfaceImpl* color, SurfaceImpl* depth) {
    const auto key = std::make_pair(static_cast<const void*>(color), static_cast<const void*>(depth));
    auto it = shared_->framebuffers.find(key);
    GLint level = 0;
    GLenum target = GL_TEXTURE_2D;
    GlTexture* t = color ? SurfaceTexture(color, &level, &target) : nullptr;
    if (it != shared_->framebuffers.end()) return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (t) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, t->name, level);
      if (std::find(t->surfaces.begin(), t->surfaces.end(), color) == t->surfaces.end())
        t->surfaces.push_back(color);
    }
    if (depth)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, DepthBuffer(depth)->name);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      LogOnce("incomplete framebuffer for " + (color ? color->Describe() : std::string("no colour")));
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      return 0;
    }
    shared_->framebuffers[key] = fbo;
    boundFramebuffer_ = ~0u;
    return fbo;
  }

  bool BindTargets() {
    SurfaceImpl* color = device_->renderTarget(0);
    SurfaceImpl* depth = device_->depthStencil();
    if (depth && color && (depth->width() < color->width() || depth->height() < color->height())) depth = nullptr;
    if (color == boundColor_ && depth == boundDepth_ && !shared_->framebuffersChanged) return boundFramebuffer_ != 0;
    shared_->framebuffersChanged = false;
    for (size_t i = 1; i < 4; ++i)
      if (device_->renderTarget(i)) LogOnce("only the first of several render targets is drawn");
    const GLuint fbo = color ? Framebuffer(color, depth) : 0;
    boundColor_ = color;
    boundDepth_ = depth;
    boundFramebuffer_ = fbo;
    if (!fbo) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    targetWidth_ = color->width();
    targetHeight_ = color->height();
    hasDepth_ = depth != nullptr;
    // Every depth buffer is made with stencil bits in GL; a format without them (D24X8, D16) has no
    // stencil to test or count, as in Direct3D.
    const FormatInfo* depthInfo = depth ? GetFormatInfo(depth->format()) : nullptr;
    hasStencil_ = depthInfo && depthInfo->stencilBits > 0;
    transformsValid_ = false;
    renderStatesValid_ = false;
    return true;
  }

  // --- textures ------------------------------------------------------------------------------
  // Texels of the formats no GL format holds as they lie in memory, tightly packed in the GL
  // format FormatFor names, each channel as Direct3D samples it:
  // - bump maps with a luminance mix signed (du, dv) with an unsigned luminance: signed 16-bit
  //   (du, dv, l, 1);
  // - A2W10V10U10: three signed 10-bit channels and a 2-bit unsigned alpha: signed 16-bit
  //   (u, v, w, a);
  // - A4L4: 4-bit luminance (low) and alpha (high): 8-bit (l, l, l, a).
  static std::vector<BYTE> Converted(SurfaceImpl* s) {
    const D3DFORMAT format = s->format();
    const size_t texels = size_t(s->width()) * s->height();
    std::vector<BYTE> out(texels * (format == D3DFMT_A4L4 ? 4 : 8));
    const auto snorm = [](float v) { return int16_t(std::lround(std::clamp(v, -1.f, 1.f) * 32767.f)); };
    // A signed field of `bits` bits at `shift`, as -1..1 (the most negative value is -1 too).
    const auto field = [](uint32_t word, int shift, int bits) {
      const int32_t raw = int32_t((word >> shift) & ((1u << bits) - 1));
      const int32_t value = raw & (1 << (bits - 1)) ? raw - (1 << bits) : raw;
      return float(value) / float((1 << (bits - 1)) - 1);
    };
    for (UINT y = 0; y < s->height(); ++y)
      for (UINT x = 0; x < s->width(); ++x) {
        const BYTE* row = s->bits() + size_t(y) * s->pitch();
        const size_t i = size_t(y) * s->width() + x;
        if (format == D3DFMT_A4L4) {
          const BYTE v = row[x];
          const BYTE l = BYTE((v & 0x0F) * 17), a = BYTE((v >> 4) * 17);
          BYTE* t = out.data() + i * 4;
          t[0] = t[1] = t[2] = l, t[3] = a;
          continue;
        }
        float c[4];
        if (format == D3DFMT_X8L8V8U8) {
          const BYTE* p = row + size_t(x) * 4;
          c[0] = field(p[0], 0, 8), c[1] = field(p[1], 0, 8), c[2] = float(p[2]) / 255.f, c[3] = 1.f;
        } else if (format == D3DFMT_L6V5U5) {
          uint16_t bits;
          std::memcpy(&bits, row + size_t(x) * 2, 2);
          c[0] = field(bits, 0, 5), c[1] = field(bits, 5, 5), c[2] = float(bits >> 10) / 63.f, c[3] = 1.f;
        } else {  // A2W10V10U10
          uint32_t bits;
          std::memcpy(&bits, row + size_t(x) * 4, 4);
          c[0] = field(bits, 0, 10), c[1] = field(bits, 10, 10), c[2] = field(bits, 20, 10);
          c[3] = float(bits >> 30) / 3.f;
        }
        int16_t t[4];
        for (int k = 0; k < 4; ++k) t[k] = snorm(c[k]);
        std::memcpy(out.data() + i * 8, t, sizeof t);
      }
    return out;
  }

  void UploadLevel(GLenum target, GLint level, SurfaceImpl* s, const GlFormat& f) {
    const FormatInfo* info = GetFormatInfo(s->format());
    if (!info || !info->bytes) return;
    if (f.compressed) {
      glCompressedTexSubImage2D(target, level, 0, 0, GLsizei(s->width()), GLsizei(s->height()), GLenum(f.internal),
                                GLsizei(s->Bytes()), s->bits());
    } else if (f.converted) {
      const std::vector<BYTE> texels = Converted(s);
      glTexSubImage2D(target, level, 0, 0, GLsizei(s->width()), GLsizei(s->height()), f.format, f.type, texels.data());
    } else {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(s->pitch() / info->bytes));
      glTexSubImage2D(target, level, 0, 0, GLsizei(s->width()), GLsizei(s->height()), f.format, f.type, s->bits());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
  }

  // The GL texture of a texture's storage, bound to the active unit, its levels uploaded
  // where their memory moved.
  GlTexture* Texture(TextureStorage& storage, Resource* owner, GLenum target) {
    auto* t = dynamic_cast<GlTexture*>(owner->backendData.get());
    const UINT faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    const bool owned = (owner->usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    if (!t) {
      auto created = std::make_unique<GlTexture>(shared_, target);
      t = created.get();
      t->uploaded.resize(size_t(faces) * storage.levels());
      for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < storage.levels(); ++l) {
          const uint32_t v = storage.Surface(f, l)->version;
          t->uploaded[f * storage.levels() + l] = owned ? v : ~v;  // render targets start as the back end's
        }
      owner->backendData = std::move(created);
    }
    const GlFormat f = FormatFor(storage.format());
    glBindTexture(target, t->name);
    if (!t->allocated) {
      // A format the device accepts but GL cannot hold (only a profile's own format rules let
      // one through) is sampled as zero, and says so; its texels are never uploaded.
      std::vector<BYTE> zeros;
      if (!f.internal) {
        LogOnce(std::string("texture format ") + FormatName(storage.format()) + " is drawn as zero (transparent black)");
        zeros.resize(size_t(storage.Surface(0, 0)->width()) * storage.Surface(0, 0)->height() * 4);
      }
      glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(storage.levels()) - 1);
      glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
      for (UINT face = 0; face < faces; ++face)
        for (UINT l = 0; l < storage.levels(); ++l) {
          SurfaceImpl* s = storage.Surface(face, l);
          const GLenum t2 = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
          if (f.compressed)
            glCompressedTexImage2D(t2, GLint(l), GLenum(f.internal), GLsizei(s->width()), GLsizei(s->height()), 0,
                                   GLsizei(s->Bytes()), s->bits());
          else if (f.internal)
            glTexImage2D(t2, GLint(l), f.internal, GLsizei(s->width()), GLsizei(s->height()), 0, f.format, f.type,
                         nullptr);
          else
            glTexImage2D(t2, GLint(l), GL_RGBA8, GLsizei(s->width()), GLsizei(s->height()), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, zeros.data());
        }
      t->allocated = true;
    }
    if (f.internal) {
      for (UINT face = 0; face < faces; ++face)
        for (UINT l = 0; l < storage.levels(); ++l) {
          SurfaceImpl* s = storage.Surface(face, l);
          uint32_t& up = t->uploaded[face * storage.levels() + l];
          if (up == s->version) continue;
          UploadLevel(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, GLint(l),
                      s, f);
          up = s->version;
        }
    }
    return t;
  }

  // --- render states -------------------------------------------------------------------------
  // Each group of GL state is set again only when one of its render states (or, for the scissor,
  // the rectangle) moved since the last draw, and all of them after anything else touched GL.
  void ApplyRenderStates(const PipelineState& s) {
    const bool scissorMoved = std::memcmp(&s.scissor, &lastScissor_, sizeof(RECT)) != 0;
    if (renderStatesValid_ && s.renderStates == lastRenderStates_ && !scissorMoved) return;
    uint32_t moved = ~0u;
    if (renderStatesValid_) {
      moved = scissorMoved ? uint32_t(group::Scissor) : 0;
      for (DWORD i = 0; i < kRenderStateCount; ++i)
        if (s.renderStates[i] != lastRenderStates_[i]) moved |= kGroupOf[i];
    }
    renderStatesValid_ = true;
    lastRenderStates_ = s.renderStates;
    lastScissor_ = s.scissor;
    const auto& rs = s.renderStates;
    if (moved & group::Depth) ApplyDepth(rs);
    if (moved & group::Stencil) ApplyStencil(rs);
    if (moved & group::Faces) ApplyFaces(rs);
    if (moved & group::AlphaTest) ApplyAlphaTest(rs);
    if (moved & group::Blend) ApplyBlend(rs);
    if (moved & group::Scissor) ApplyScissor(rs, s.scissor);
    if (moved & group::Points) ApplyPointSize(rs);
    // Clip planes are given in world space: set while the model-view matrix is the view.
    clipPlanes_ = rs[D3DRS_CLIPPLANEENABLE];
    transformsValid_ = false;
    stagesValid_ = false;
  }

  using RenderStates = std::array<DWORD, kRenderStateCount>;

  void ApplyDepth(const RenderStates& rs) {
    const bool depth = hasDepth_ && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
    glDepthFunc(Compare(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    const float bias = F(rs[D3DRS_DEPTHBIAS]), slope = F(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.f || slope != 0.f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(slope, bias * 16777215.f);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }

  void ApplyStencil(const RenderStates& rs) {
    if (hasStencil_ && rs[D3DRS_STENCILENABLE]) {
      glEnable(GL_STENCIL_TEST);
      const GLint ref = GLint(rs[D3DRS_STENCILREF]);
      const GLuint mask = rs[D3DRS_STENCILMASK];
      glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
      // Clockwise faces are the front ones (see the file comment on winding).
      glStencilFuncSeparate(GL_FRONT, Compare(rs[D3DRS_STENCILFUNC]), ref, mask);
      glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                          StencilOp(rs[D3DRS_STENCILPASS]));
      if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
        glStencilFuncSeparate(GL_BACK, Compare(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_CCW_STENCILFAIL]), StencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_CCW_STENCILPASS]));
      } else {
        glStencilFuncSeparate(GL_BACK, Compare(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_STENCILPASS]));
      }
    } else {
      glDisable(GL_STENCIL_TEST);
    }
  }

  void ApplyFaces(const RenderStates& rs) {
    // Culling. Drawn upside down, a triangle clockwise on the Direct3D screen is counter-
    // clockwise in GL's window coordinates, so with GL_CCW front faces Direct3D's clockwise
    // faces are GL's front faces.
    switch (rs[D3DRS_CULLMODE]) {
      case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
      case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
      default:
        glDisable(GL_CULL_FACE);
        break;
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                     : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                               : GL_FILL);
    glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
  }

  void ApplyAlphaTest(const RenderStates& rs) {
    if (rs[D3DRS_ALPHATESTENABLE]) {
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(Compare(rs[D3DRS_ALPHAFUNC]), float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.f);
    } else {
      glDisable(GL_ALPHA_TEST);
    }
  }

  // Blending and the colour write mask.
  void ApplyBlend(const RenderStates& rs) {
    if (rs[D3DRS_ALPHABLENDENABLE]) {
      glEnable(GL_BLEND);
      GLenum src, dst, srcA, dstA;
      const FormatInfo* target = boundColor_ ? GetFormatInfo(boundColor_->format()) : nullptr;
      const bool destAlpha = !target || target->alpha;
      BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], destAlpha, &src, &dst);
      if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], destAlpha, &srcA, &dstA);
        glBlendFuncSeparate(src, dst, srcA, dstA);
        glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(rs[D3DRS_BLENDOPALPHA]));
      } else {
        glBlendFunc(src, dst);
        glBlendEquation(BlendOp(rs[D3DRS_BLENDOP]));
      }
      float bf[4];
      ColorToFloats(rs[D3DRS_BLENDFACTOR], bf);
      glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    } else {
      glDisable(GL_BLEND);
    }
    const DWORD write = rs[D3DRS_COLORWRITEENABLE];
    glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);
  }

  void ApplyScissor(const RenderStates& rs, const RECT& scissor) {
    if (rs[D3DRS_SCISSORTESTENABLE]) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(scissor.left, scissor.top, scissor.right - scissor.left, scissor.bottom - scissor.top);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
  }

  void ApplyPointSize(const RenderStates& rs) {
    // Points: the size of a vertex shader that writes none, clamped as Direct3D clamps it.
    glPointSize(std::max(1.f, std::min(std::max(F(rs[D3DRS_POINTSIZE]), F(rs[D3DRS_POINTSIZE_MIN])),
                                       std::min(F(rs[D3DRS_POINTSIZE_MAX]), gl::kMaxPointSize))));
  }

  const D3DMATRIX* Transform(const PipelineState& s, DWORD which) {
    auto it = s.transforms.find(which);
    return it == s.transforms.end() ? nullptr : &it->second;
  }

  void LoadOrIdentity(const D3DMATRIX* m) {
    if (m)
      glLoadMatrixf(&m->_11);
    else
      glLoadIdentity();
  }

  void ApplyTransforms(const PipelineState& s, bool pretransformed) {
    const D3DMATRIX* world = Transform(s, D3DTS_WORLD);
    const D3DMATRIX* view = Transform(s, D3DTS_VIEW);
    const D3DMATRIX* proj = Transform(s, D3DTS_PROJECTION);
    D3DMATRIX w = world ? *world : D3DMATRIX{}, v = view ? *view : D3DMATRIX{}, p = proj ? *proj : D3DMATRIX{};
    const bool same = transformsValid_ && pretransformed == lastPretransformed_ &&
                      (pretransformed || (std::memcmp(&w, &lastWorld_, sizeof w) == 0 &&
                                          std::memcmp(&v, &lastView_, sizeof v) == 0 &&
                                          std::memcmp(&p, &lastProj_, sizeof p) == 0 &&
                                          std::memcmp(&s.viewport, &lastViewport_, sizeof s.viewport) == 0 &&
                                          std::memcmp(&s.clipPlanes, &lastClipPlanes_, sizeof lastClipPlanes_) == 0));
    if (same) return;
    // Only the world matrix moved (one object after another): the model-view matrix alone.
    if (transformsValid_ && !pretransformed && !lastPretransformed_ && std::memcmp(&v, &lastView_, sizeof v) == 0 &&
        std::memcmp(&p, &lastProj_, sizeof p) == 0 && std::memcmp(&s.viewport, &lastViewport_, sizeof s.viewport) == 0 &&
        std::memcmp(&s.clipPlanes, &lastClipPlanes_, sizeof lastClipPlanes_) == 0) {
      lastWorld_ = w;
      glMatrixMode(GL_MODELVIEW);
      LoadOrIdentity(view);
      if (world) glMultMatrixf(&world->_11);
      return;
    }
    transformsValid_ = true;
    lastPretransformed_ = pretransformed;
    lastWorld_ = w, lastView_ = v, lastProj_ = p;
    lastViewport_ = s.viewport;
    lastClipPlanes_ = s.clipPlanes;
    if (pretransformed) {
      // Render-target pixels straight to the window, z as depth as it is.
      glViewport(0, 0, GLsizei(targetWidth_), GLsizei(targetHeight_));
      glDepthRange(0.0, 1.0);
      const float W = float(targetWidth_), H = float(targetHeight_);
      const Mat m = {2.f / W, 0, 0, 0, 0, 2.f / H, 0, 0, 0, 0, 2.f, 0, 1.f / W - 1.f, 1.f / H - 1.f, -1.f, 1.f};
      glMatrixMode(GL_PROJECTION);
      glLoadMatrixf(m.data());
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      for (int i = 0; i < 6; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
      return;
    }
    const D3DVIEWPORT9& vp = s.viewport;
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
    const float W = float(std::max<DWORD>(1, vp.Width)), H = float(std::max<DWORD>(1, vp.Height));
    // Upside down, half a pixel on, depth [0, w] -> [-w, w].
    const Mat post = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 1.f / W, 1.f / H, -1, 1};
    const Mat identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat projection = Mul(post, proj ? FromD3D(*proj) : identity);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    LoadOrIdentity(view);
    for (int i = 0; i < 6; ++i) {
      if (clipPlanes_ & (1u << i)) {
        const double plane[4] = {s.clipPlanes[i][0], s.clipPlanes[i][1], s.clipPlanes[i][2], s.clipPlanes[i][3]};
        glClipPlane(GLenum(GL_CLIP_PLANE0 + i), plane);
        glEnable(GLenum(GL_CLIP_PLANE0 + i));
      } else {
        glDisable(GLenum(GL_CLIP_PLANE0 + i));
      }
    }
    if (world) glMultMatrixf(&world->_11);
  }

  // --- texture stages ------------------------------------------------------------------------
  void ApplyStages(const PipelineState& s) {
    std::array<const void*, kUnits> textures{};
    std::array<uint32_t, kUnits> versions{};
    for (int i = 0; i < kUnits; ++i) {
      textures[size_t(i)] = s.textures[size_t(i)].get();
      if (!textures[size_t(i)]) continue;
      if (auto* t = dynamic_cast<TextureImpl*>(s.textures[size_t(i)].get()))
        for (UINT l = 0; l < t->storage().levels(); ++l) versions[size_t(i)] += t->storage().Surface(0, l)->version;
    }
    // SetLOD moves none of the states above.
    std::array<DWORD, kUnits> lods{};
    for (int i = 0; i < kUnits; ++i) {
      if (auto* t = dynamic_cast<TextureImpl*>(s.textures[size_t(i)].get())) lods[size_t(i)] = t->storage().lod;
      if (auto* c = dynamic_cast<CubeTextureImpl*>(s.textures[size_t(i)].get())) lods[size_t(i)] = c->storage().lod;
    }
    std::array<D3DMATRIX, kUnits> matrices{};
    for (int i = 0; i < kUnits; ++i)
      if (const D3DMATRIX* m = Transform(s, DWORD(D3DTS_TEXTURE0) + DWORD(i))) matrices[size_t(i)] = *m;
    if (stagesValid_ && textures == lastTextures_ && versions == lastVersions_ && lods == lastLods_ &&
        s.stageStates == lastStages_ &&
        s.samplerStates == lastSamplers_ && std::memcmp(&matrices, &lastTextureMatrices_, sizeof matrices) == 0)
      return;
    stagesValid_ = true;
    lastTextureMatrices_ = matrices;
    lastTextures_ = textures;
    lastVersions_ = versions;
    lastLods_ = lods;
    lastStages_ = s.stageStates;
    lastSamplers_ = s.samplerStates;
    activeUnits_ = gl::FfActiveStages(s, units_);
    cubeStages_ = {};
    for (int i = 0; i < activeUnits_; ++i) {
      glActiveTexture(GLenum(GL_TEXTURE0 + i));
      UINT levels = 1;
      DWORD lod = 0;
      Resource* r = s.textures[size_t(i)].get();
      if (auto* tex = dynamic_cast<TextureImpl*>(r)) {
        Texture(tex->storage(), tex, GL_TEXTURE_2D);
        levels = tex->storage().levels();
        lod = tex->storage().lod;
      } else if (auto* cube = dynamic_cast<CubeTextureImpl*>(r)) {
        Texture(cube->storage(), cube, GL_TEXTURE_CUBE_MAP);
        cubeStages_[size_t(i)] = true;
        levels = cube->storage().levels();
        lod = cube->storage().lod;
      } else {
        if (r) LogOnce("a volume texture of a texture stage is drawn white");
        glBindTexture(GL_TEXTURE_2D, white_);  // a stage without a texture samples white
      }
      ApplySampler(i, s.samplerStates[size_t(i)], levels, lod);
      ApplyTextureTransform(s, i);
    }
    glActiveTexture(GL_TEXTURE0);
  }

  // Every draw goes through a GLSL program. Shaders made from source are translated: a pixel
  // shader replaces the texture stages (it reads the samplers it names, whatever the stages'
  // operations say), a vertex shader the transforms and lighting; each reads its globals from its
  // constant registers. A stage without a shader of its own (or whose shader cannot be drawn,
  // logged once) is generated from the fixed-function state, and reads that state's values from
  // u_ff.
  // False when no program links for the draw (logged once): the draw is left out rather than
  // drawn by OpenGL's own fixed function.
  bool UseShaders(const PipelineState& s, const Layout& layout) {
    GlShaderCode* vs = s.vertexShader ? Code(s.vertexShader.get()) : nullptr;
    GlShaderCode* ps = s.pixelShader ? Code(s.pixelShader.get()) : nullptr;
    const gl::GlslShader* v = vs ? Translated(vs, gl::ShaderStage::Vertex, !ps) : nullptr;
    const gl::GlslShader* f = ps ? Translated(ps, gl::ShaderStage::Pixel, !vs) : nullptr;
    if (v && ps && !f) v = Translated(vs, gl::ShaderStage::Vertex, true);
    if (f && vs && !v) f = Translated(ps, gl::ShaderStage::Pixel, true);
    if (!v) vs = nullptr;
    if (!f) ps = nullptr;
    gl::FfVertexState fv;
    if (!v) {
      gl::FfVertexInputs in;
      in.pretransformed = layout.pretransformed;
      in.normal = layout.normal.present;
      in.diffuse = layout.diffuse.present;
      in.specular = layout.specular.present;
      in.pointSize = layout.pointSize.present;
      for (size_t i = 0; i < layout.texcoords.size(); ++i)
        in.texcoordSize[i] = layout.texcoords[i].present ? uint8_t(std::clamp(layout.texcoords[i].size, 1, 4)) : 0;
      // A pixel shader of a script may read any coordinate set.
      fv = gl::FfVertexFor(s, in, f ? gl::kFfStages : activeUnits_, points_);
    }
    // The generated stages of the last draw are found again without their keys' look-up.
    Shared::Part vertex, pixel;
    if (v) {
      vertex = {vs->serial, &v->glsl};
    } else if (lastVertex_.id && std::memcmp(&fv, &lastVertexState_, sizeof fv) == 0) {
      vertex = lastVertex_;
    } else {
      vertex = shared_->Generated(shared_->vertexParts, gl::FfKey(fv), [&] { return gl::FfVertexGlsl(fv); });
      lastVertex_ = vertex;
      lastVertexState_ = fv;
    }
    if (f) {
      pixel = {ps->serial, &f->glsl};
      if (points_ && s.renderStates[D3DRS_POINTSPRITEENABLE]) pixel = SpritePixel(ps, f);
      const auto& rs = s.renderStates;
      if (rs[D3DRS_FOGENABLE] && (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE || rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE))
        LogOnce("fog after a pixel shader is not drawn");
    } else {
      gl::FfPixelState fp = gl::FfPixelFor(s, activeUnits_, cubeStages_, v ? nullptr : &fv);
      fp.sprite = points_ && s.renderStates[D3DRS_POINTSPRITEENABLE] != 0;
      if (lastPixel_.id && std::memcmp(&fp, &lastPixelState_, sizeof fp) == 0) {
        pixel = lastPixel_;
      } else {
        pixel = shared_->Generated(shared_->pixelParts, gl::FfKey(fp), [&] { return gl::FfPixelGlsl(fp); });
        lastPixel_ = pixel;
        lastPixelState_ = fp;
      }
    }
    Shared::Program* p = ProgramFor(vertex, pixel, vs, v, ps, f);
    const GLuint program = p ? p->name : 0;
    // A program freed while bound may hand its name to a new one: after a deletion the program is
    // bound again.
    if (program != currentProgram_ || shared_->programsDeleted != programsDeletedSeen_) {
      glUseProgram(program);
      currentProgram_ = program;
      programsDeletedSeen_ = shared_->programsDeleted;
    }
    if (!p) return false;
    auto upload = [](GLint location, uint32_t vec4s, const std::vector<Shared::Program::Copy>& copies,
                     const std::vector<float>& regs) {
      if (location < 0) return;
      std::vector<float> block(size_t(vec4s) * 4, 0.f);
      for (const Shared::Program::Copy& c : copies)
        gl::GlobalFromRegisters(c.global, regs.data(), regs.size() / 4, c.reg, c.count, block.data(), block.size());
      glUniform4fv(location, GLsizei(vec4s), block.data());
    };
    upload(p->vsGlobals, p->vsVec4, p->vsCopies, s.vsFloat);
    upload(p->psGlobals, p->psVec4, p->psCopies, s.psFloat);
    if (p->ff >= 0) {
      gl::FfUniforms(s, ffBlock_.data());
      if (p->ffLast != ffBlock_) {
        glUniform4fv(p->ff, gl::kFfVec4, ffBlock_.data());
        p->ffLast = ffBlock_;
      }
    }
    if (p->clipFixup >= 0) {
      const D3DVIEWPORT9& vp = s.viewport;
      glUniform2f(p->clipFixup, 1.f / float(std::max<DWORD>(1, vp.Width)), 1.f / float(std::max<DWORD>(1, vp.Height)));
    }
    // A generated vertex stage writes gl_PointSize for a point list; a script's when it has a PSIZE
    // output. Else points take the render states' size (glPointSize).
    if (v ? v->glsl.find("gl_PointSize") != std::string::npos : points_)
      glEnable(GL_PROGRAM_POINT_SIZE);
    else
      glDisable(GL_PROGRAM_POINT_SIZE);
    for (int reg : p->samplers) {
      glActiveTexture(GLenum(GL_TEXTURE0 + reg));
      UINT levels = 1;
      DWORD lod = 0;
      Resource* r = s.textures[size_t(reg)].get();
      if (auto* tex = dynamic_cast<TextureImpl*>(r)) {
        Texture(tex->storage(), tex, GL_TEXTURE_2D);
        levels = tex->storage().levels();
        lod = tex->storage().lod;
      } else if (auto* cube = dynamic_cast<CubeTextureImpl*>(r)) {
        Texture(cube->storage(), cube, GL_TEXTURE_CUBE_MAP);
        levels = cube->storage().levels();
        lod = cube->storage().lod;
      } else {
        glBindTexture(GL_TEXTURE_2D, white_);
      }
      ApplySampler(reg, s.samplerStates[size_t(reg)], levels, lod);
    }
    glActiveTexture(GL_TEXTURE0);
    if (!p->samplers.empty()) stagesValid_ = false;  // the units now hold what the program reads
    return true;
  }

  // A pixel shader's translation `f` drawn on point sprites: its texture coordinates (gl_TexCoord[n]
  // beside the generated vertex stage, v_TEXCOORDn beside a script's) are (0, 0) at the sprite's top
  // left corner to (1, 1) at its bottom right one, as the generated stages read them.
  Shared::Part SpritePixel(GlShaderCode* ps, const gl::GlslShader* f) {
    const int which = f == &ps->translations[1].glsl ? 1 : 0;
    std::string& glsl = ps->spriteGlsl[which];
    if (glsl.empty()) {
      const std::string& from = f->glsl;
      static const std::string kCoord = "gl_TexCoord[";
      size_t at = 0;
      for (size_t hit = from.find(kCoord); hit != std::string::npos; hit = from.find(kCoord, at)) {
        size_t end = hit + kCoord.size();
        while (end < from.size() && std::isdigit(static_cast<unsigned char>(from[end]))) ++end;
        if (end == hit + kCoord.size() || end >= from.size() || from[end] != ']') {
          glsl += from.substr(at, end - at);
          at = end;
          continue;
        }
        glsl += from.substr(at, hit - at) + "vec4(gl_PointCoord, 0.0, 1.0)";
        at = end + 1;
      }
      glsl += from.substr(at);
      // Beside a script's vertex shader the coordinates come in as "in <type> v_TEXCOORDn;": those
      // become globals filled from the sprite at the start of main.
      std::string fill;
      for (size_t line = 0; line < glsl.size();) {
        const size_t next = glsl.find('\n', line);
        const size_t end = next == std::string::npos ? glsl.size() : next;
        const std::string text = glsl.substr(line, end - line);
        const size_t name = text.find(" v_TEXCOORD");
        if (text.rfind("in ", 0) == 0 && name != std::string::npos && text.back() == ';') {
          const std::string type = text.substr(3, name - 3);
          const std::string var = text.substr(name + 1, text.size() - name - 2);
          static const std::pair<const char*, const char*> kSwizzles[] = {
              {"float", ".x"}, {"vec2", ".xy"}, {"vec3", ".xyz"}, {"vec4", ""}};
          for (const auto& [t, swizzle] : kSwizzles) {
            if (type != t) continue;
            fill += "    " + var + " = vec4(gl_PointCoord, 0.0, 1.0)" + swizzle + ";\n";
            glsl.replace(line, end - line, type + " " + var + ";");
            break;
          }
        }
        line = glsl.find('\n', line);
        line = line == std::string::npos ? glsl.size() : line + 1;
      }
      const size_t main = glsl.find("void main()\n{\n");
      if (main != std::string::npos) glsl.insert(main + 14, fill);
    }
    if (!ps->spriteSerial) ps->spriteSerial = shared_->nextSerial++;
    return {ps->spriteSerial, &glsl};
  }

  // The code record of a shader object; null when it was not made from readable source.
  template <class S>
  GlShaderCode* Code(S* shader) {
    auto* c = dynamic_cast<GlShaderCode*>(shader->backendData.get());
    if (!c) {
      auto created = std::make_unique<GlShaderCode>(shared_, shared_->nextSerial++);
      c = created.get();
      shader->backendData = std::move(created);
      c->readable = ReadShaderSourceComment(shader->tokens(), &c->info);
      if (!c->readable) LogOnce("a shader without source is not drawn: the fixed-function stage is used instead");
    }
    return c->readable ? c : nullptr;
  }

  const gl::GlslShader* Translated(GlShaderCode* code, gl::ShaderStage stage, bool alone) {
    GlShaderCode::Translation& t = code->translations[alone ? 1 : 0];
    if (!t.tried) {
      t.tried = true;
      gl::TranslateOptions options;
      options.fixedFunctionVertex = stage == gl::ShaderStage::Pixel && alone;
      options.fixedFunctionPixel = stage == gl::ShaderStage::Vertex && alone;
      std::string error;
      t.ok = gl::TranslateHlsl(code->info.source, code->info.entry, stage, options, &t.glsl, &error);
      if (!t.ok) LogOnce("shader " + code->info.entry + " not drawn (the fixed-function stage is used instead): " + error);
    }
    return t.ok ? &t.glsl : nullptr;
  }

  // The program of a pair, linked at its first draw; null when it cannot be (logged once).
  // `v`/`f`: the translations when a part is a script's shader (with its code record).
  Shared::Program* ProgramFor(const Shared::Part& vertex, const Shared::Part& pixel, GlShaderCode* vs,
                              const gl::GlslShader* v, GlShaderCode* ps, const gl::GlslShader* f) {
    const auto key = std::make_pair(vertex.id, pixel.id);
    auto found = shared_->programs.find(key);
    if (found != shared_->programs.end()) {
      ++gl::g_programHits;
      return found->second.name ? &found->second : nullptr;
    }
    ++gl::g_programMisses;
    Shared::Program& p = shared_->programs[key];
    const GLuint program = glCreateProgram();
    std::vector<GLuint> attached;
    for (const Shared::Part* part : {&vertex, &pixel}) {
      const GLuint sh = glCreateShader(part == &vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
      const char* text = part->glsl->c_str();
      glShaderSource(sh, 1, &text, nullptr);
      glCompileShader(sh);
      glAttachShader(program, sh);
      attached.push_back(sh);
    }
    glLinkProgram(program);
    for (GLuint sh : attached) glDeleteShader(sh);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      LogOnce(std::string("shaders ") + (vs ? vs->info.entry : "generated") + "/" +
              (ps ? ps->info.entry : "generated") + " not drawn: " + log);
      glDeleteProgram(program);
      return nullptr;
    }
    p.name = program;
    p.ff = glGetUniformLocation(program, "u_ff");
    // The new program stays bound: it is the one the draw uses.
    glUseProgram(program);
    currentProgram_ = program;
    programsDeletedSeen_ = shared_->programsDeleted;
    if (!f) {
      for (int i = 0; i < gl::kFfStages; ++i) {
        const GLint sampler = glGetUniformLocation(program, ("ff_s" + std::to_string(i)).c_str());
        if (sampler >= 0) glUniform1i(sampler, i);
      }
    }
    auto copies = [](const gl::GlslShader& g, const ShaderSourceInfo& info, std::vector<Shared::Program::Copy>* out) {
      for (const gl::GlslGlobal& global : g.globals)
        for (const ShaderSourceInfo::Constant& c : info.constants)
          if (c.set == 'c' && c.name == global.name) out->push_back({global, c.reg, c.count});
    };
    if (v) {
      p.vsGlobals = v->globalsVec4 ? glGetUniformLocation(program, v->globalsName.c_str()) : -1;
      p.vsVec4 = v->globalsVec4;
      p.clipFixup = glGetUniformLocation(program, "u_clipFixup");
      copies(*v, vs->info, &p.vsCopies);
    }
    if (f) {
      p.psGlobals = f->globalsVec4 ? glGetUniformLocation(program, f->globalsName.c_str()) : -1;
      p.psVec4 = f->globalsVec4;
      copies(*f, ps->info, &p.psCopies);
      for (const gl::GlslSampler& g : f->samplers) {
        int reg = g.reg;
        for (const ShaderSourceInfo::Constant& c : ps->info.constants)
          if (c.set == 's' && c.name == g.name) reg = int(c.reg);
        if (reg < 0 || reg >= units_) {
          LogOnce("shader " + ps->info.entry + ": sampler " + g.name + " has no texture unit: it samples stage 0");
          continue;
        }
        glUniform1i(glGetUniformLocation(program, g.name.c_str()), reg);
        p.samplers.push_back(reg);
      }
    }
    Check("shader program");
    return &p;
  }

  // The sampler objects are the back end's alone: set again only when their states moved (a
  // sampler changed under a texture in use costs Mesa a flush). `lod`: the texture's SetLOD (0
  // unless it is managed).
  void ApplySampler(int unit, const std::array<DWORD, kSamplerStateCount>& ss, UINT levels, DWORD lod) {
    AppliedSampler& applied = appliedSamplers_[size_t(unit)];
    if (applied.valid && applied.states == ss && applied.levels == levels && applied.lod == lod) return;
    applied = {true, ss, levels, lod};
    const GLuint sm = samplers_[unit];
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLint(AddressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLint(AddressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, GLint(AddressMode(ss[D3DSAMP_ADDRESSW])));
    float border[4];
    ColorToFloats(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    const bool magPoint = ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT || ss[D3DSAMP_MAGFILTER] == D3DTEXF_NONE;
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magPoint ? GL_NEAREST : GL_LINEAR);
    const bool minPoint = ss[D3DSAMP_MINFILTER] == D3DTEXF_POINT || ss[D3DSAMP_MINFILTER] == D3DTEXF_NONE;
    GLenum min;
    switch (ss[D3DSAMP_MIPFILTER]) {
      case D3DTEXF_POINT: min = minPoint ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST; break;
      case D3DTEXF_NONE: min = minPoint ? GL_NEAREST : GL_LINEAR; break;
      default: min = minPoint ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR; break;
    }
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, GLint(min));
    const bool aniso = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // Only across mip levels: Mesa's anisotropic filter blurs a texture drawn one texel to a
    // pixel, which is how sprites and glyphs are drawn from their single level.
    if (maxAnisotropy_ >= 1.f)
      glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY,
                          aniso && levels > 1
                              ? std::min(maxAnisotropy_, float(std::max<DWORD>(1, ss[D3DSAMP_MAXANISOTROPY])))
                              : 1.f);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, F(ss[D3DSAMP_MIPMAPLODBIAS]));
    // The most detailed level drawn is the larger of the texture's LOD and the sampler's.
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, float(std::max(ss[D3DSAMP_MAXMIPLEVEL], lod)));
  }

  // The stage's matrix as Direct3D holds it (loaded as GL's column-major array it is the transpose
  // GL multiplies column vectors by); the generated vertex stage applies it as the flags say.
  void ApplyTextureTransform(const PipelineState& s, int unit) {
    glMatrixMode(GL_TEXTURE);
    LoadOrIdentity(Transform(s, DWORD(D3DTS_TEXTURE0) + DWORD(unit)));
    glMatrixMode(GL_MODELVIEW);
  }

  // --- vertices ------------------------------------------------------------------------------
  // A buffer's GL name, its memory uploaded when it moved.
  GLuint BufferName(Resource* owner, const BufferStorage& storage, GLenum target) {
    auto* b = dynamic_cast<GlBuffer*>(owner->backendData.get());
    if (!b) {
      auto created = std::make_unique<GlBuffer>(shared_);
      b = created.get();
      owner->backendData = std::move(created);
    }
    glBindBuffer(target, b->name);
    if (!b->valid || b->uploaded != storage.version) {
      glBufferData(target, GLsizeiptr(storage.length()), storage.data(), GL_DYNAMIC_DRAW);
      b->uploaded = storage.version;
      b->valid = true;
    }
    return b->name;
  }

  void Pointer(const Attribute& a, GLuint buffer, size_t base, UINT stride, GLenum array) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const void* p = reinterpret_cast<const void*>(uintptr_t(base + a.offset));
    switch (array) {
      case GL_VERTEX_ARRAY: glVertexPointer(a.size, a.type, GLsizei(stride), p); break;
      case GL_NORMAL_ARRAY: glNormalPointer(a.type, GLsizei(stride), p); break;
      case GL_COLOR_ARRAY: glColorPointer(a.size, a.type, GLsizei(stride), p); break;
      case GL_SECONDARY_COLOR_ARRAY: glSecondaryColorPointer(a.size, a.type, GLsizei(stride), p); break;
      case GL_FOG_COORD_ARRAY: glFogCoordPointer(a.type, GLsizei(stride), p); break;
      default: glTexCoordPointer(a.size, a.type, GLsizei(stride), p); break;
    }
    glEnableClientState(array);
  }

  // What the bound client arrays were made from.
  struct StreamKey {
    GLuint buffer = 0;
    size_t base = 0;
    UINT stride = 0;
    bool operator==(const StreamKey&) const = default;
  };
  struct ArrayKey {
    Layout layout;
    std::array<StreamKey, kStreamCount> streams;
    std::array<DWORD, kUnits> texcoordIndex{};
    int activeUnits = 0;
    bool operator==(const ArrayKey&) const = default;
  };

  bool BindArrays(const PipelineState& s, const Layout& l, const DrawRequest& r) {
    if (!l.position.present) return false;
    std::array<StreamSource, kStreamCount> streams{};
    firstVertex_ = GLint(r.startVertex);
    baseVertex_ = r.baseVertexIndex;
    const UINT rangeFirst = r.indexed ? UINT(r.baseVertexIndex + INT(r.minVertexIndex)) : r.startVertex;
    const UINT rangeCount = r.indexed ? r.numVertices : r.vertexCount;
    if (r.userVertices) {
      const size_t bytes = size_t(r.indexed ? r.minVertexIndex + r.numVertices : r.vertexCount) * r.userStride;
      glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), r.userVertices, GL_STREAM_DRAW);
      streams[0] = {scratchVertices_, 0, r.userStride};
      firstVertex_ = 0;
      baseVertex_ = 0;
    } else {
      for (UINT i = 0; i < kStreamCount; ++i) {
        const StreamSlot& slot = s.streams[i];
        if (VertexBufferImpl* vb = slot.buffer.get())
          streams[i] = {BufferName(vb, vb->storage(), GL_ARRAY_BUFFER), slot.offset, slot.stride};
      }
    }
    converted_.active = false;
    if (NeedsConversion(s, l, r)) return BindConverted(s, l, r, streams);
    if (l.pretransformed) {
      // Position (x, y, z, 1/w) becomes the homogeneous (x w, y w, z w, w), so textures stay
      // perspective-correct: the vertices of the draw go through a copy.
      const StreamSource src = streams[l.position.stream];
      const UINT first = r.userVertices ? (r.indexed ? r.minVertexIndex : 0) : rangeFirst;
      std::vector<BYTE> copy(size_t(rangeCount) * src.stride);
      if (r.userVertices) {
        std::memcpy(copy.data(), r.userVertices + size_t(first) * src.stride, copy.size());
      } else {
        VertexBufferImpl* vb = s.streams[l.position.stream].buffer.get();
        if (!vb) return false;
        const size_t begin = src.base + size_t(first) * src.stride;
        if (begin + copy.size() > vb->storage().length()) return false;
        std::memcpy(copy.data(), vb->storage().data() + begin, copy.size());
      }
      for (UINT v = 0; v < rangeCount; ++v) {
        float p[4];
        BYTE* at = copy.data() + size_t(v) * src.stride + l.position.offset;
        std::memcpy(p, at, sizeof p);
        const float w = p[3] != 0.f ? 1.f / p[3] : 1.f;
        const float q[4] = {p[0] * w, p[1] * w, p[2] * w, w};
        std::memcpy(at, q, sizeof q);
      }
      glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(copy.size()), copy.data(), GL_STREAM_DRAW);
      for (auto& st : streams)
        if (st.buffer == src.buffer && st.base == src.base) st = {scratchVertices_, 0, src.stride};
      streams[l.position.stream] = {scratchVertices_, 0, src.stride};
      // The copy starts at the first vertex the draw reads.
      firstVertex_ = 0;
      baseVertex_ = -INT(r.indexed ? r.minVertexIndex : 0);
      if (r.userVertices && r.indexed) baseVertex_ = -INT(r.minVertexIndex);
    }
    // Client arrays, unless the same buffers and layout are bound already.
    ArrayKey key;
    key.layout = l;
    for (UINT i = 0; i < kStreamCount; ++i) key.streams[i] = {streams[i].buffer, streams[i].base, streams[i].stride};
    // Vertex stages (generated or not) read texture coordinate set n as gl_MultiTexCoordn.
    for (int unit = 0; unit < kUnits; ++unit) key.texcoordIndex[size_t(unit)] = DWORD(unit);
    key.activeUnits = kUnits;
    const bool scratch = r.userVertices || l.pretransformed;
    if (!scratch && arraysValid_ && key == lastArrays_) return BindIndices(s, r);
    arraysValid_ = !scratch;
    lastArrays_ = key;
    Pointer(l.position, streams[l.position.stream].buffer, streams[l.position.stream].base,
            streams[l.position.stream].stride, GL_VERTEX_ARRAY);
    if (l.normal.present)
      Pointer(l.normal, streams[l.normal.stream].buffer, streams[l.normal.stream].base, streams[l.normal.stream].stride,
              GL_NORMAL_ARRAY);
    else
      glDisableClientState(GL_NORMAL_ARRAY), glNormal3f(0.f, 0.f, 0.f);
    if (l.diffuse.present)
      Pointer(l.diffuse, streams[l.diffuse.stream].buffer, streams[l.diffuse.stream].base,
              streams[l.diffuse.stream].stride, GL_COLOR_ARRAY);
    else
      glDisableClientState(GL_COLOR_ARRAY), glColor4f(1.f, 1.f, 1.f, 1.f);
    if (l.specular.present)
      Pointer(l.specular, streams[l.specular.stream].buffer, streams[l.specular.stream].base,
              streams[l.specular.stream].stride, GL_SECONDARY_COLOR_ARRAY);
    else
      glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    // A point size per vertex goes through the fog coordinate (the fog of the generated stages is
    // their own).
    if (l.pointSize.present)
      Pointer(l.pointSize, streams[l.pointSize.stream].buffer, streams[l.pointSize.stream].base,
              streams[l.pointSize.stream].stride, GL_FOG_COORD_ARRAY);
    else
      glDisableClientState(GL_FOG_COORD_ARRAY);
    for (int unit = 0; unit < units_; ++unit) {
      glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
      const DWORD index = key.texcoordIndex[size_t(unit)];
      const Attribute& a = l.texcoords[index & 7];
      if (unit < key.activeUnits && a.present)
        Pointer(a, streams[a.stream].buffer, streams[a.stream].base, streams[a.stream].stride, GL_TEXTURE_COORD_ARRAY);
      else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    return BindIndices(s, r);
  }

  // --- vertices OpenGL's arrays do not read as Direct3D does ----------------------------------
  // Where each stream's vertex 0 is: (buffer, byte offset, stride).
  struct StreamSource {
    GLuint buffer = 0;
    size_t base = 0;
    UINT stride = 0;
  };

  // The coordinate sets D3DRS_WRAPn bends (u, v, w, q bits per set) for a draw of lines or
  // triangles with the generated vertex stage; 0 for none.
  static std::array<DWORD, 8> WrapBits(const PipelineState& s, const Layout& l, const DrawRequest& r) {
    std::array<DWORD, 8> bits{};
    if (r.type == D3DPT_POINTLIST) return bits;
    for (size_t i = 0; i < bits.size(); ++i)
      if (l.texcoords[i].present) bits[i] = s.renderStates[D3DRS_WRAP0 + i] & 0xF;
    if (s.vertexShader && std::any_of(bits.begin(), bits.end(), [](DWORD b) { return b != 0; })) {
      // A script's vertex shader computes the coordinates that are interpolated: the sets it reads are not them.
      LogOnce("texture coordinate wrapping (D3DRS_WRAPn) beside a vertex shader is not drawn");
      return {};
    }
    return bits;
  }

  static bool NeedsConversion(const PipelineState& s, const Layout& l, const DrawRequest& r) {
    if ((l.normal.present && !Native(l.normal, GL_NORMAL_ARRAY)) ||
        (l.diffuse.present && !Native(l.diffuse, GL_COLOR_ARRAY)) ||
        (l.specular.present && !Native(l.specular, GL_SECONDARY_COLOR_ARRAY)) ||
        (!l.pretransformed && !Native(l.position, GL_VERTEX_ARRAY)))
      return true;
    for (const Attribute& t : l.texcoords)
      if (t.present && !Native(t, GL_TEXTURE_COORD_ARRAY)) return true;
    const std::array<DWORD, 8> wrap = WrapBits(s, l, r);
    return std::any_of(wrap.begin(), wrap.end(), [](DWORD b) { return b != 0; });
  }

  // The draw's vertices, each element read as Direct3D expands its type, written to a scratch
  // buffer of floats (colours as D3DCOLOR bytes) in the order they are drawn, and bound as GL's
  // arrays: Draw then draws them as they lie. With coordinate wrapping each line and triangle gets
  // vertices of its own (GL_LINES, GL_TRIANGLES), whose wrapped coordinates are moved by whole
  // numbers to lie within half of one another, the short way round.
  bool BindConverted(const PipelineState& s, const Layout& l, const DrawRequest& r,
                     const std::array<StreamSource, kStreamCount>& streams) {
    // Each stream's memory.
    struct Memory {
      const BYTE* data = nullptr;
      size_t length = 0;
      size_t base = 0;
      UINT stride = 0;
    };
    std::array<Memory, kStreamCount> memory{};
    if (r.userVertices) {
      memory[0] = {r.userVertices, size_t(r.indexed ? r.minVertexIndex + r.numVertices : r.vertexCount) * r.userStride,
                   0, r.userStride};
    } else {
      for (UINT i = 0; i < kStreamCount; ++i)
        if (VertexBufferImpl* vb = s.streams[i].buffer.get())
          memory[i] = {vb->storage().data(), vb->storage().length(), streams[i].base, streams[i].stride};
    }
    // The vertex numbers in drawing order.
    std::vector<uint32_t> order(r.vertexCount);
    for (UINT k = 0; k < r.vertexCount; ++k) {
      if (!r.indexed) {
        order[k] = (r.userVertices ? 0 : r.startVertex) + k;
        continue;
      }
      uint32_t index = 0;
      if (!ReadIndex(s, r, k, &index)) return false;
      order[k] = uint32_t(int64_t(index) + (r.userVertices ? 0 : r.baseVertexIndex));
    }
    // Lines and triangles of their own where coordinates wrap.
    const std::array<DWORD, 8> wrap = WrapBits(s, l, r);
    const bool wrapping = std::any_of(wrap.begin(), wrap.end(), [](DWORD b) { return b != 0; });
    GLenum mode = Primitive(r.type);
    UINT corners = 0;
    if (wrapping) {
      std::vector<uint32_t> list;
      const UINT n = r.primitiveCount;
      const auto at = [&order](UINT i) { return i < order.size() ? order[i] : 0u; };
      switch (r.type) {
        case D3DPT_LINELIST: list = order; break;
        case D3DPT_LINESTRIP:
          for (UINT i = 0; i < n; ++i) list.insert(list.end(), {at(i), at(i + 1)});
          break;
        case D3DPT_TRIANGLESTRIP:  // odd triangles turned round, keeping their first vertex
          for (UINT i = 0; i < n; ++i)
            list.insert(list.end(), {at(i), at(i + 1 + (i & 1)), at(i + 2 - (i & 1))});
          break;
        case D3DPT_TRIANGLEFAN:  // first the vertex a fan's triangle is flat-shaded by
          for (UINT i = 0; i < n; ++i) list.insert(list.end(), {at(i + 1), at(i + 2), at(0)});
          break;
        default: list = order; break;
      }
      order = std::move(list);
      const bool lines = r.type == D3DPT_LINELIST || r.type == D3DPT_LINESTRIP;
      mode = lines ? GL_LINES : GL_TRIANGLES;
      corners = lines ? 2 : 3;
    }
    // The scratch vertex: position, normal and coordinate sets as 4 floats, colours as 4 bytes.
    UINT stride = 0;
    const auto slot = [&stride](bool present, UINT bytes) {
      const UINT at = stride;
      if (present) stride += bytes;
      return at;
    };
    const UINT position = slot(true, 16), normal = slot(l.normal.present, 16);
    const UINT diffuse = slot(l.diffuse.present, 4), specular = slot(l.specular.present, 4);
    std::array<UINT, 8> texcoord{};
    for (size_t i = 0; i < 8; ++i) texcoord[i] = slot(l.texcoords[i].present, 16);
    std::vector<BYTE> out(order.size() * stride);
    const auto read = [&](const Attribute& a, uint32_t v, float value[4]) {
      const Memory& m = memory[a.stream];
      const DWORD type = TypeOf(a);
      const size_t at = m.base + size_t(v) * m.stride + a.offset;
      if (!m.data || at + DeclTypeSize(type) > m.length) {
        value[0] = value[1] = value[2] = 0.f, value[3] = 1.f;
        return;
      }
      ReadElement(type, m.data + at, value);
    };
    const auto color = [](const float c[4], BYTE* to) {
      const auto b = [](float x) { return BYTE(std::lround(std::clamp(x, 0.f, 1.f) * 255.f)); };
      to[0] = b(c[2]), to[1] = b(c[1]), to[2] = b(c[0]), to[3] = b(c[3]);
    };
    for (size_t k = 0; k < order.size(); ++k) {
      BYTE* vertex = out.data() + k * stride;
      float value[4];
      read(l.position, order[k], value);
      if (l.pretransformed) {
        const float w = value[3] != 0.f ? 1.f / value[3] : 1.f;
        value[0] *= w, value[1] *= w, value[2] *= w, value[3] = w;
      }
      std::memcpy(vertex + position, value, 16);
      if (l.normal.present) read(l.normal, order[k], value), std::memcpy(vertex + normal, value, 16);
      if (l.diffuse.present) read(l.diffuse, order[k], value), color(value, vertex + diffuse);
      if (l.specular.present) read(l.specular, order[k], value), color(value, vertex + specular);
      for (size_t i = 0; i < 8; ++i)
        if (l.texcoords[i].present) read(l.texcoords[i], order[k], value), std::memcpy(vertex + texcoord[i], value, 16);
    }
    if (wrapping) {
      for (size_t first = 0; first + corners <= order.size(); first += corners)
        for (size_t i = 0; i < 8; ++i)
          for (int c = 0; c < 4; ++c) {
            if (!(wrap[i] & (1u << c))) continue;
            float reference;
            std::memcpy(&reference, out.data() + first * stride + texcoord[i] + 4 * c, 4);
            for (size_t k = first + 1; k < first + corners; ++k) {
              BYTE* at = out.data() + k * stride + texcoord[i] + 4 * c;
              float value;
              std::memcpy(&value, at, 4);
              value -= std::round(value - reference);
              std::memcpy(at, &value, 4);
            }
          }
    }
    glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(out.size()), out.data(), GL_STREAM_DRAW);
    arraysValid_ = false;
    const auto floats = [](UINT offset, GLint size) { return Attribute{true, 0, offset, size, GL_FLOAT, false}; };
    const auto bytes = [](UINT offset) { return Attribute{true, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true}; };
    Pointer(floats(position, 4), scratchVertices_, 0, stride, GL_VERTEX_ARRAY);
    if (l.normal.present)
      Pointer(floats(normal, 3), scratchVertices_, 0, stride, GL_NORMAL_ARRAY);
    else
      glDisableClientState(GL_NORMAL_ARRAY), glNormal3f(0.f, 0.f, 0.f);
    if (l.diffuse.present)
      Pointer(bytes(diffuse), scratchVertices_, 0, stride, GL_COLOR_ARRAY);
    else
      glDisableClientState(GL_COLOR_ARRAY), glColor4f(1.f, 1.f, 1.f, 1.f);
    if (l.specular.present)
      Pointer(bytes(specular), scratchVertices_, 0, stride, GL_SECONDARY_COLOR_ARRAY);
    else
      glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    for (int unit = 0; unit < units_; ++unit) {
      glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
      const Attribute& a = l.texcoords[size_t(unit)];
      // The sizes the vertex stage was made for (UseShaders); the floats past them are the defaults.
      if (a.present)
        Pointer(floats(texcoord[size_t(unit)], a.size == GL_BGRA ? 4 : std::clamp(a.size, 1, 4)), scratchVertices_, 0,
                stride, GL_TEXTURE_COORD_ARRAY);
      else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    converted_ = {true, mode, GLsizei(order.size())};
    return true;
  }

  // Index k of an indexed draw (its own memory or the bound index buffer); false past the buffer.
  static bool ReadIndex(const PipelineState& s, const DrawRequest& r, size_t k, uint32_t* index) {
    const BYTE* data = nullptr;
    size_t size = 0, at = 0, length = 0;
    if (r.userIndices) {
      data = static_cast<const BYTE*>(r.userIndices);
      size = r.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
      at = k * size;
      length = size_t(r.vertexCount) * size;
    } else {
      IndexBufferImpl* ib = s.indices.get();
      if (!ib) return false;
      data = ib->storage().data();
      size = ib->indexSize();
      at = (size_t(r.startIndex) + k) * size;
      length = ib->storage().length();
    }
    if (at + size > length) return false;
    if (size == 4) {
      std::memcpy(index, data + at, 4);
    } else {
      uint16_t v;
      std::memcpy(&v, data + at, 2);
      *index = v;
    }
    return true;
  }

  // D3DRS_LASTPIXEL TRUE draws the pixel a line ends in, which OpenGL's lines leave out: the end
  // vertex of each line (of a strip, its last) is drawn again as a point of one pixel, through
  // the same program and states, so it takes the colour the line has there.
  void DrawLastPixels(const PipelineState& s, const DrawRequest& r, GLenum mode) {
    const GLsizei count = converted_.active ? converted_.count : GLsizei(r.vertexCount);
    std::vector<GLuint> ends;
    for (GLsizei k = mode == GL_LINES ? 1 : count - 1; k > 0 && k < count; k += 2) {
      if (converted_.active || !r.indexed) {
        ends.push_back(GLuint((converted_.active ? 0 : firstVertex_) + k));
      } else {
        uint32_t index = 0;
        if (!ReadIndex(s, r, size_t(k), &index)) return;
        ends.push_back(index);
      }
    }
    if (ends.empty()) return;
    // Points of one pixel whatever the point states say; those are put back after.
    GLfloat size = 1.f;
    glGetFloatv(GL_POINT_SIZE, &size);
    const GLenum kPointStates[] = {GL_PROGRAM_POINT_SIZE, GL_POINT_SPRITE, GL_POINT_SMOOTH};
    GLboolean enabled[3];
    for (int i = 0; i < 3; ++i) enabled[i] = glIsEnabled(kPointStates[i]), glDisable(kPointStates[i]);
    glPointSize(1.f);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scratchIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ends.size() * sizeof(GLuint)), ends.data(), GL_STREAM_DRAW);
    glDrawElementsBaseVertex(GL_POINTS, GLsizei(ends.size()), GL_UNSIGNED_INT, nullptr,
                             converted_.active || !r.indexed ? 0 : baseVertex_);
    glPointSize(size);
    for (int i = 0; i < 3; ++i)
      if (enabled[i]) glEnable(kPointStates[i]);
  }

  bool BindIndices(const PipelineState& s, const DrawRequest& r) {
    if (r.indexed) {
      if (r.userIndices) {
        const size_t size = r.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scratchIndices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size * r.vertexCount), r.userIndices, GL_STREAM_DRAW);
        indexType_ = size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        indexOffset_ = 0;
      } else {
        IndexBufferImpl* ib = s.indices.get();
        if (!ib) return false;
        BufferName(ib, ib->storage(), GL_ELEMENT_ARRAY_BUFFER);
        indexType_ = ib->indexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        indexOffset_ = size_t(r.startIndex) * ib->indexSize();
      }
    }
    return true;
  }

  DeviceImpl* device_;
  std::shared_ptr<Shared> shared_;
  size_t frames_ = 0;  // presented so far
  int units_ = kUnits;
  GLuint currentProgram_ = 0;
  bool points_ = false;  // the draw is a point list
  uint64_t programsDeletedSeen_ = 0;
  std::array<float, 4 * gl::kFfVec4> ffBlock_{};
  // The generated stages of the last draw (parts live as long as shared_).
  Shared::Part lastVertex_, lastPixel_;
  gl::FfVertexState lastVertexState_;
  gl::FfPixelState lastPixelState_;
  GLuint samplers_[kUnits] = {};
  struct AppliedSampler {
    bool valid = false;
    std::array<DWORD, kSamplerStateCount> states{};
    UINT levels = 0;
    DWORD lod = 0;
  };
  std::array<AppliedSampler, kUnits> appliedSamplers_{};
  GLuint white_ = 0;
  GLfloat maxAnisotropy_ = 0.f;
  GLuint scratchVertices_ = 0;
  GLuint scratchIndices_ = 0;
  // Targets
  SurfaceImpl* boundColor_ = nullptr;
  SurfaceImpl* boundDepth_ = nullptr;
  GLuint boundFramebuffer_ = ~0u;
  UINT targetWidth_ = 1, targetHeight_ = 1;
  bool hasDepth_ = false;
  bool hasStencil_ = false;
  // What the last draw applied
  bool renderStatesValid_ = false;
  std::array<DWORD, kRenderStateCount> lastRenderStates_{};
  RECT lastScissor_{};
  DWORD clipPlanes_ = 0;
  bool transformsValid_ = false;
  bool lastPretransformed_ = false;
  D3DMATRIX lastWorld_{}, lastView_{}, lastProj_{};
  D3DVIEWPORT9 lastViewport_{};
  std::array<std::array<float, 4>, kClipPlaneCount> lastClipPlanes_{};
  bool stagesValid_ = false;
  int activeUnits_ = 0;
  std::array<const void*, kUnits> lastTextures_{};
  std::array<uint32_t, kUnits> lastVersions_{};
  std::array<DWORD, kUnits> lastLods_{};
  std::array<std::array<DWORD, kStageStateCount>, kStageCount> lastStages_{};
  std::array<std::array<DWORD, kSamplerStateCount>, kSamplerSlots> lastSamplers_{};
  std::array<D3DMATRIX, kUnits> lastTextureMatrices_{};
  std::array<bool, gl::kFfStages> cubeStages_{};
  bool arraysValid_ = false;
  ArrayKey lastArrays_;
  // The draw in flight
  struct Converted {
    bool active = false;  // its vertices were converted (BindConverted)
    GLenum mode = GL_TRIANGLES;
    GLsizei count = 0;
  } converted_;
  GLint firstVertex_ = 0;
  GLint baseVertex_ = 0;
  GLenum indexType_ = GL_UNSIGNED_SHORT;
  size_t indexOffset_ = 0;
};

}  // namespace

std::unique_ptr<Backend> CreateGlBackend(DeviceImpl* device, HWND window) {
  std::shared_ptr<Context> context = Context::Create(window);
  if (!context) return nullptr;
  return std::make_unique<GlBackend>(device, std::move(context));
}

}  // namespace plat::d3d::detail
