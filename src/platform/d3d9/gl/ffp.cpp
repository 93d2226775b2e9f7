/*
 * Turns Direct3D 9 fixed-function pipeline state into GLSL 1.30 shader source and a uniform array.
 * FfVertexFor and FfPixelFor reduce a PipelineState to small key structs, FfVertexGlsl and
 * FfPixelGlsl generate source from those keys alone, and FfUniforms fills the u_ff array that the
 * generated code reads by index. The layout constants below are the contract between the
 * generators and FfUniforms. Both FfVertexFor and FfUniforms take the first eight enabled lights
 * in the order of the lights map, so shader light i and uniform light i always match. Features
 * that are not drawn are logged once and fall back to a fixed result such as zero or SELECTARG1.
 */
#include "platform/d3d9/gl/ffp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/d3d9/gl/context.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d::gl {

using detail::PipelineState;

namespace {

// Uniform layout (vec4 indices of u_ff).
constexpr int kAmbient = 0, kMatDiffuse = 1, kMatAmbient = 2, kMatSpecular = 3, kMatEmissive = 4;
// Power is the material's specular power. The three fog values are read back as floats from the
// render-state bits.
constexpr int kPowerFog = 5;  // power, fog start, fog end, fog density
// Per-stage entries start every eight slots: constants at 8 to 15, bump matrices at 16 to 23, and
// luminance scale and offset at 24 to 31. Lights follow from 32.
constexpr int kFogColor = 6, kFactor = 7, kConstant = 8, kBumpMatrix = 16, kBumpLuminance = 24, kLights = 32;
// Light i occupies slots 32 + 7i to 38 + 7i, so the eight lights end at 87 and the point entries
// sit at 88 and 89.
constexpr int kLightVec4 = 7;  // diffuse, specular, ambient, position+range, direction+falloff, attenuation, cone
// Points: (size, minimum, maximum, viewport height), (scale A, B, C, 0).
constexpr int kPoint = kLights + kLightVec4 * 8, kPointScale = kPoint + 1;
// The array length shared with the generated GLSL ends right after the point-scale vector, so
// adding an entry means moving kFfVec4 as well.
static_assert(kPointScale + 1 == kFfVec4);


// Float render states are stored as the bits of an IEEE float; for example, 0x3F800000 gives 1.0f.
float F(DWORD bits) { return std::bit_cast<float>(bits); }

// The channels are read as ARGB from high byte to low and written as RGBA in 0..1; for example,
// 0x80FF0000 gives (1, 0, 0, 128/255 ≈ 0.502).
void Color(D3DCOLOR c, float* out) {
  out[0] = float((c >> 16) & 0xFF) / 255.f;
  out[1] = float((c >> 8) & 0xFF) / 255.f;
  out[2] = float(c & 0xFF) / 255.f;
  out[3] = float((c >> 24) & 0xFF) / 255.f;
}

// A transform that was never set gives null, and callers then treat it as identity or absent.
const D3DMATRIX* Transform(const PipelineState& s, DWORD which) {
  auto it = s.transforms.find(which);
  return it == s.transforms.end() ? nullptr : &it->second;
}

// A material source as the vertex has it: a colour the vertex lacks is the material's.
uint8_t Source(DWORD rs, bool colorVertex, const FfVertexInputs& in) {
  // The result is 0 for the material's colour, 1 for the vertex diffuse and 2 for the vertex
  // specular. For example, D3DMCS_COLOR2 on a vertex without specular falls back to 0.
  if (!colorVertex) return 0;
  if (rs == D3DMCS_COLOR1 && in.diffuse) return 1;
  if (rs == D3DMCS_COLOR2 && in.specular) return 2;
  return 0;
}

// Values beyond D3DFOG_LINEAR become 0, i.e. no fog function.
uint8_t FogMode(DWORD mode) { return mode <= D3DFOG_LINEAR ? uint8_t(mode) : uint8_t(0); }

// An eye-relative (w) depth when the projection makes w from z; device z under an affine one.
bool WFog(const PipelineState& s) {
  const D3DMATRIX* p = Transform(s, D3DTS_PROJECTION);
  // A usual perspective matrix (_34 = 1, _14 = _24 = 0) gives w fog. An orthographic one, with _34
  // = 0, gives depth fog.
  return p && p->_34 != 0.f && p->_14 == 0.f && p->_24 == 0.f;
}

std::string N(int i) { return std::to_string(i); }
std::string U(int i) { return "u_ff[" + N(i) + "]"; }

// The factor of a fog mode for distance `d` (0 is all fog, 1 none).
std::string FogFunction(uint8_t mode) {
  std::string f = "float ffFog(float d) {\n";
  switch (mode) {
    // EXP gives exp(-d·density); for example, density 0.1 at d = 10 gives about 0.37.
    case D3DFOG_EXP: f += "  return clamp(exp(-d * " + U(kPowerFog) + ".w), 0.0, 1.0);\n"; break;
    case D3DFOG_EXP2:
      f += "  float e = d * " + U(kPowerFog) + ".w;\n  return clamp(exp(-e * e), 0.0, 1.0);\n";
      break;
    default:
      f += "  float span = " + U(kPowerFog) + ".z - " + U(kPowerFog) + ".y;\n";
      // Equal start and end make a step instead of a division by zero: fully clear before the end,
      // fully fogged from it onward.
      f += "  if (span == 0.0) return d < " + U(kPowerFog) + ".z ? 1.0 : 0.0;\n";
      // For example, with start 10 and end 50, d = 30 gives (50 − 30) / 40 = 0.5, and anything
      // past 50 clamps to 0.
      f += "  return clamp((" + U(kPowerFog) + ".z - d) / span, 0.0, 1.0);\n";
      break;
  }
  return f + "}\n";
}

}  // namespace

int FfActiveStages(const PipelineState& s, int units) {
  int n = 0;
  while (n < std::min(units, kFfStages) && s.stageStates[size_t(n)][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++n;
  return n;
}

FfVertexState FfVertexFor(const PipelineState& s, const FfVertexInputs& in, int coordCount, bool points) {
  const auto& rs = s.renderStates;
  FfVertexState v;
  v.pretransformed = in.pretransformed;
  v.normal = in.normal;
  v.diffuse = in.diffuse;
  v.specular = in.specular;
  v.specularOn = rs[D3DRS_SPECULARENABLE] != 0;
  // Pre-transformed vertices are never lit, whatever D3DRS_LIGHTING says.
  v.lighting = rs[D3DRS_LIGHTING] && !in.pretransformed;
  v.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
  v.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
  if (v.lighting) {
    for (const auto& [index, slot] : s.lights) {
      if (!slot.enabled) continue;
      // More than eight enabled lights are cut to the first eight in map order, the same cut
      // FfUniforms makes.
      if (v.lightCount == 8) {
        LogOnce("more than eight lights are enabled: the first eight are drawn");
        break;
      }
      const DWORD type = slot.light.Type;
      v.lightType[v.lightCount++] =
          uint8_t(type == D3DLIGHT_POINT || type == D3DLIGHT_SPOT ? type : DWORD(D3DLIGHT_DIRECTIONAL));
    }
    const bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    v.srcDiffuse = Source(rs[D3DRS_DIFFUSEMATERIALSOURCE], colorVertex, in);
    v.srcAmbient = Source(rs[D3DRS_AMBIENTMATERIALSOURCE], colorVertex, in);
    v.srcSpecular = Source(rs[D3DRS_SPECULARMATERIALSOURCE], colorVertex, in);
    v.srcEmissive = Source(rs[D3DRS_EMISSIVEMATERIALSOURCE], colorVertex, in);
  }
  if (rs[D3DRS_FOGENABLE]) {
    // Table fog wins over the other kinds. Otherwise, pre-transformed vertices take their fog from
    // the specular alpha, and only transformed vertices use the vertex fog mode.
    if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      v.fog = kFogTable;
      v.fogMode = FogMode(rs[D3DRS_FOGTABLEMODE]);
      v.fogW = WFog(s);
    } else if (in.pretransformed) {
      v.fog = kFogSpecularAlpha;
    } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE) {
      v.fog = kFogVertex;
      v.fogMode = FogMode(rs[D3DRS_FOGVERTEXMODE]);
      v.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    }
  }
  if (rs[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE && !in.pretransformed)
    LogOnce("vertex blending is not drawn: vertices take the world matrix alone");
  if (points) {
    v.points = 1;
    v.pointSize = in.pointSize;
    v.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0 && !in.pretransformed;
  }
  v.clipping = rs[D3DRS_CLIPPLANEENABLE] != 0 && !in.pretransformed;
  v.coordCount = uint8_t(std::clamp(coordCount, 0, kFfStages));
  for (int i = 0; i < v.coordCount; ++i) {
    const auto& st = s.stageStates[size_t(i)];
    FfVertexState::Coord& c = v.coords[size_t(i)];
    const DWORD index = st[D3DTSS_TEXCOORDINDEX];
    // The low three bits pick the source coordinate set, and the bits from 16 up pick generation,
    // capped at 255. As the GLSL shows, 1 is the eye normal, 2 the eye position, 3 the reflection
    // vector and 4 the sphere map.
    c.set = uint8_t(index & 7);
    c.size = in.texcoordSize[c.set];
    c.generate = uint8_t(std::min<DWORD>(index >> 16, 0xFF));
    if (in.pretransformed && c.generate) {
      LogOnce("generated texture coordinates of pre-transformed vertices are drawn as zero");
    } else if (c.generate > 4) {
      LogOnce("texture coordinates generated as " + std::to_string(index >> 16) + " are drawn as zero");
    }
    const DWORD flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low byte of the flags is the number of transformed components, capped at 4. 0 means no
    // texture matrix is applied, and projection needs at least two components.
    c.count = uint8_t(std::min<DWORD>(flags & 0xFF, 4));
    c.projected = c.count >= 2 && (flags & D3DTTFF_PROJECTED) != 0;
  }
  return v;
}

FfPixelState FfPixelFor(const PipelineState& s, int activeStages, const std::array<bool, kFfStages>& cube,
                        const FfVertexState* vertex) {
  const auto& rs = s.renderStates;
  FfPixelState p;
  p.generatedVertex = vertex != nullptr;
  p.specularOn = rs[D3DRS_SPECULARENABLE] != 0;
  if (vertex) {
    // With a generated vertex shader, fog settings come from the vertex key, so both stages agree
    // on how ff_fog is made.
    p.fog = vertex->fog;
    p.fogMode = vertex->fogMode;
    p.fogW = vertex->fogW;
  } else if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
    p.fog = kFogTable;
    p.fogMode = FogMode(rs[D3DRS_FOGTABLEMODE]);
    p.fogW = WFog(s);
  } else if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE) {
    LogOnce("vertex fog beside a vertex shader is not drawn");
  }
  p.stageCount = uint8_t(std::clamp(activeStages, 0, kFfStages));
  // Each argument is narrowed to a byte for the key; Arg later tests its selector and modifier
  // bits.
  const auto arg = [](DWORD a) { return uint8_t(a & 0x3F); };
  for (int i = 0; i < p.stageCount; ++i) {
    const auto& st = s.stageStates[size_t(i)];
    FfPixelState::Stage& g = p.stages[size_t(i)];
    g.colorOp = uint8_t(std::min<DWORD>(st[D3DTSS_COLOROP], 0xFF));
    g.alphaOp = uint8_t(std::min<DWORD>(st[D3DTSS_ALPHAOP], 0xFF));
    g.colorArg = {arg(st[D3DTSS_COLORARG1]), arg(st[D3DTSS_COLORARG2]), arg(st[D3DTSS_COLORARG0])};
    g.alphaArg = {arg(st[D3DTSS_ALPHAARG1]), arg(st[D3DTSS_ALPHAARG2]), arg(st[D3DTSS_ALPHAARG0])};
    g.temp = (st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    g.cube = cube[size_t(i)];
    // Without a generated vertex, the projected flag is read straight from the stage's transform
    // flags.
    g.projected = vertex ? vertex->coords[size_t(i)].projected
                         : (st[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
  }
  return p;
}

std::string FfVertexGlsl(const FfVertexState& v) {
  std::string g = "#version 130\nuniform vec4 u_ff[" + N(kFfVec4) + "];\nout float ff_fog;\n";
  if (v.fog == kFogVertex) g += FogFunction(v.fogMode);
  g += "void main() {\n";
  // A vertex without diffuse colour is white, and one without specular is black, matching the
  // Direct3D defaults.
  g += "  vec4 dif = " + std::string(v.diffuse ? "gl_Color" : "vec4(1.0)") + ";\n";
  g += "  vec4 specular = " + std::string(v.specular ? "gl_SecondaryColor" : "vec4(0.0)") + ";\n";
  if (v.pretransformed) {
    // The back end hands (x w, y w, z w, w) with a projection onto the target's pixels.
    g += "  vec4 eye = gl_Vertex;\n  vec3 n = vec3(0.0);\n";
    g += "  gl_Position = gl_ProjectionMatrix * gl_Vertex;\n";
  } else {
    g += "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n";
    // The position as OpenGL's own transform makes it (one product), so primitives cover the same
    // pixels as before with their edges on pixel centres.
    if (v.clipping) g += "  gl_ClipVertex = eye;\n";
    // Clip distances use the eye position, but the position itself takes the single combined
    // matrix.
    g += "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n";
    g += "  vec3 n = gl_NormalMatrix * " + std::string(v.normal ? "gl_Normal" : "vec3(0.0)") + ";\n";
    if (v.normalize) g += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
  }
  // The vector to the viewer: from the vertex to the eye, or along the view axis.
  const bool needView = v.lighting || std::any_of(v.coords.begin(), v.coords.begin() + v.coordCount,
                                                  [](const FfVertexState::Coord& c) { return c.generate == 3 || c.generate == 4; });
  // With a local viewer, the view vector points from the vertex to the eye. Otherwise it is the
  // fixed (0, 0, -1), which is cheaper and the same for every vertex.
  if (needView && !v.pretransformed)
    g += v.localViewer ? "  vec3 toEye = normalize(-eye.xyz);\n" : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
  if (v.lighting) {
    const auto source = [](uint8_t src, int material) {
      return src == 1 ? std::string("gl_Color") : src == 2 ? std::string("gl_SecondaryColor") : U(material);
    };
    g += "  vec4 cd = " + source(v.srcDiffuse, kMatDiffuse) + ";\n";
    g += "  vec4 ca = " + source(v.srcAmbient, kMatAmbient) + ";\n";
    g += "  vec4 cs = " + source(v.srcSpecular, kMatSpecular) + ";\n";
    g += "  vec4 ce = " + source(v.srcEmissive, kMatEmissive) + ";\n";
    // The ambient sum starts with the global ambient, and each light adds its own ambient scaled
    // by its attenuation k.
    g += "  vec3 amb = " + U(kAmbient) + ".rgb, dsum = vec3(0.0), ssum = vec3(0.0);\n";
    for (int i = 0; i < v.lightCount; ++i) {
      const int b = kLights + kLightVec4 * i;
      const uint8_t type = v.lightType[size_t(i)];
      g += "  {\n    vec3 l; float k = 1.0;\n";
      if (type == D3DLIGHT_DIRECTIONAL) {
        // A directional light's stored direction points away from the light, so it is negated to
        // get the vector toward the light.
        g += "    l = -normalize(" + U(b + 4) + ".xyz);\n";
      } else {
        g += "    vec3 toLight = " + U(b + 3) + ".xyz - eye.xyz;\n    float d = length(toLight);\n";
        g += "    l = d > 0.0 ? toLight / d : vec3(0.0);\n";
        g += "    vec4 at = " + U(b + 5) + ";\n";
        // Beyond the range in .w the light gives nothing; otherwise k = 1/(a0 + a1·d + a2·d²). For
        // example, (1, 0.1, 0) at d = 10 gives 0.5. The 1e-20 floor keeps all-zero attenuation
        // from dividing by zero.
        g += "    k = d > " + U(b + 3) + ".w ? 0.0 : 1.0 / max(at.x + at.y * d + at.z * d * d, 1e-20);\n";
        if (type == D3DLIGHT_SPOT) {
          g += "    float rho = dot(-l, normalize(" + U(b + 4) + ".xyz));\n";
          g += "    vec4 cone = " + U(b + 6) + ";\n";
          // cone.x and cone.y are cos(Theta/2) and cos(Phi/2), filled in by FfUniforms. Inside the
          // inner cone the light is full, outside the outer cone it is zero, and in between it is
          // eased by the falloff power.
          g += "    k *= rho > cone.x ? 1.0 : rho <= cone.y ? 0.0 : pow((rho - cone.y) / (cone.x - cone.y), " + U(b + 4) +
               ".w);\n";
        }
      }
      g += "    amb += k * " + U(b + 2) + ".rgb;\n";
      g += "    float nl = dot(n, l);\n";
      g += "    if (nl > 0.0) {\n      dsum += k * nl * " + U(b) + ".rgb;\n";
      if (v.specularOn) {
        // The highlight uses the half vector between the view and light directions, raised to the
        // material power.
        g += "      float nh = dot(n, normalize(toEye + l));\n";
        g += "      if (nh > 0.0) ssum += k * pow(nh, " + U(kPowerFog) + ".x) * " + U(b + 1) + ".rgb;\n";
      }
      g += "    }\n  }\n";
    }
    // Lit diffuse is ambient·ca + diffuse·cd + emissive, clamped to 0..1, with alpha from the
    // diffuse source.
    g += "  dif = vec4(clamp(ca.rgb * amb + cd.rgb * dsum + ce.rgb, 0.0, 1.0), cd.a);\n";
    g += "  specular = vec4(clamp(cs.rgb * ssum, 0.0, 1.0), cs.a);\n";
  }
  g += "  gl_FrontColor = dif;\n  gl_FrontSecondaryColor = specular;\n";
  if (v.points) {
    // Direct3D's point size: the vertex's or POINTSIZE; with POINTSCALEENABLE
    // viewport height * size * sqrt(1 / (A + B De + C De^2)) for the eye distance De; then
    // clamped to [POINTSIZE_MIN, min(POINTSIZE_MAX, MaxPointSize)].
    g += std::string("  float size = ") + (v.pointSize ? "gl_FogCoord" : U(kPoint) + ".x") + ";\n";
    if (v.pointScale) {
      g += "  {\n    float de = length(eye.xyz);\n    vec3 k = " + U(kPointScale) + ".xyz;\n";
      g += "    size = " + U(kPoint) + ".w * size * sqrt(1.0 / max(k.x + k.y * de + k.z * de * de, 1e-20));\n  }\n";
    }
    // The maximum was already capped at kMaxPointSize in FfUniforms.
    g += "  gl_PointSize = min(max(size, " + U(kPoint) + ".y), " + U(kPoint) + ".z);\n";
  }
  switch (v.fog) {
    case kFogVertex:
      g += std::string("  ff_fog = ffFog(") + (v.rangeFog ? "length(eye.xyz)" : "eye.z") + ");\n";
      break;
    case kFogTable:
      g += v.fogW ? "  ff_fog = gl_Position.w;\n"
                  : "  ff_fog = 0.5 * (gl_Position.z + gl_Position.w) / gl_Position.w;\n";
      break;
    case kFogSpecularAlpha: g += v.specular ? "  ff_fog = gl_SecondaryColor.a;\n" : "  ff_fog = 1.0;\n"; break;
    default: g += "  ff_fog = 1.0;\n"; break;
  }
  for (int i = 0; i < v.coordCount; ++i) {
    const FfVertexState::Coord& c = v.coords[size_t(i)];
    const std::string in = "gl_MultiTexCoord" + N(c.set);
    std::string t;  // the coordinates as the transform takes them
    // Generation is applied only to transformed vertices with a mode of 1 to 4; every other
    // generated case gives (0, 0, 0, 1).
    if (c.generate && !v.pretransformed && c.generate <= 4) {
      if (c.generate == 1) t = "vec4(n, 1.0)";
      if (c.generate == 2) t = "vec4(eye.xyz, 1.0)";
      if (c.generate == 3) t = "vec4(2.0 * dot(toEye, n) * n - toEye, 1.0)";
      // Sphere map: the reflection vector onto the disc seen from the viewer (camera space looks
      // along +z, y up, v down): a normal facing the viewer takes the map's centre.
      if (c.generate == 4) {
        g += "  vec3 r" + N(i) + " = 2.0 * dot(toEye, n) * n - toEye;\n";
        g += "  float m" + N(i) + " = 2.0 * length(r" + N(i) + " - vec3(0.0, 0.0, 1.0));\n";
        g += "  if (m" + N(i) + " == 0.0) m" + N(i) + " = 1.0;\n";
        const std::string uv = "vec2(0.5, 0.5) + vec2(r" + N(i) + ".x, -r" + N(i) + ".y) / m" + N(i);
        // The constant 1.0 goes into the third component when a texture matrix follows, and into w
        // when none does, the same rule as for two stored components.
        t = c.count ? "vec4(" + uv + ", 1.0, 0.0)" : "vec4(" + uv + ", 0.0, 1.0)";
      }
    } else if (c.generate) {
      t = "vec4(0.0, 0.0, 0.0, 1.0)";
    } else {
      switch (c.size) {
        // When a matrix follows, the 1.0 goes right after the coordinates so the matrix row there
        // acts as a translation. Without a matrix it goes into w.
        case 1: t = c.count ? "vec4(" + in + ".x, 1.0, 0.0, 0.0)" : "vec4(" + in + ".x, 0.0, 0.0, 1.0)"; break;
        case 2: t = c.count ? "vec4(" + in + ".xy, 1.0, 0.0)" : "vec4(" + in + ".xy, 0.0, 1.0)"; break;
        case 3: t = "vec4(" + in + ".xyz, 1.0)"; break;
        case 4: t = in; break;
        default: t = "vec4(0.0, 0.0, 0.0, 1.0)"; break;
      }
    }
    const std::string out = "gl_TexCoord[" + N(i) + "]";
    if (!c.count) {
      g += "  " + out + " = " + t + ";\n";
      continue;
    }
    g += "  {\n    vec4 t = gl_TextureMatrix[" + N(i) + "] * " + t + ";\n";
    static const char* const kComponent = "xyzw";
    // The last transformed component becomes the divisor in w; for example, with count 3, t.z is
    // moved to w for the pixel shader to divide by.
    const std::string q = c.projected ? std::string("t.") + kComponent[c.count - 1] : "1.0";
    switch (c.count) {
      case 1: g += "    " + out + " = vec4(t.x, 0.0, 0.0, " + q + ");\n"; break;
      case 2: g += "    " + out + " = vec4(t.xy, 0.0, " + q + ");\n"; break;
      case 3: g += "    " + out + " = vec4(t.xyz, " + q + ");\n"; break;
      // Four components are treated like three, so t.w is dropped and q takes its place.
      default: g += "    " + out + " = vec4(t.xyz, " + q + ");\n"; break;
    }
    g += "  }\n";
  }
  return g + "}\n";
}

namespace {

// A stage argument as a vec4 expression, modifiers applied.
std::string Arg(uint8_t a, int stage) {
  std::string e;
  // COMPLEMENT is applied before ALPHAREPLICATE, so both together replicate the alpha of (1 −
  // value).
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: e = "dif"; break;
    case D3DTA_CURRENT: e = "cur"; break;
    case D3DTA_TEXTURE: e = "t" + N(stage); break;
    case D3DTA_TFACTOR: e = U(kFactor); break;
    case D3DTA_SPECULAR: e = "specular"; break;
    case D3DTA_TEMP: e = "tmp"; break;
    case D3DTA_CONSTANT: e = U(kConstant + stage); break;
    default:
      LogOnce("texture-stage argument " + std::to_string(a & D3DTA_SELECTMASK) + " is drawn as zero");
      e = "vec4(0.0)";
      break;
  }
  if (a & D3DTA_COMPLEMENT) e = "(1.0 - " + e + ")";
  if (a & D3DTA_ALPHAREPLICATE) e = "vec4(" + e + ".a)";
  return e;
}

bool IsBump(uint8_t op) { return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE; }

// One half (".rgb" or ".a") of a stage: the operation on its arguments a1, a2, a0.
std::string Operation(uint8_t op, bool alpha, int stage) {
  const std::string x = alpha ? ".a" : ".rgb";
  const std::string a1 = "a1" + x, a2 = "a2" + x, a0 = "a0" + x;
  const std::string tex = "t" + N(stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", dif.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", " + U(kFactor) + ".a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    // The colour channels of both arguments as signed values, also for the alpha half (whose
    // arguments name colours as the colour half's do); as a colour operation the sum goes to
    // alpha too (FfPixelGlsl).
    case D3DTOP_DOTPRODUCT3:
      // The result is scaled by 4 after subtracting 0.5 from each channel; for example, two (1,
      // 0.5, 0.5) colours give 4 · 0.25 = 1.
      return alpha ? "4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5)" : "vec3(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5))";
    case D3DTOP_PREMODULATE:
      LogOnce("texture-stage operation PREMODULATE is drawn as MODULATE");
      return a1 + " * " + a2;
    default: break;
  }
  if (!alpha) {
    switch (op) {
      case D3DTOP_MODULATEALPHA_ADDCOLOR: return "a1.rgb + a1.a * a2.rgb";
      case D3DTOP_MODULATECOLOR_ADDALPHA: return "a1.rgb * a2.rgb + a1.a";
      case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - a1.a) * a2.rgb + a1.rgb";
      case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - a1.rgb) * a2.rgb + a1.a";
      case D3DTOP_BUMPENVMAP:
      case D3DTOP_BUMPENVMAPLUMINANCE: return "cur.rgb";  // the stage perturbs the next one's coordinates
      default: break;
    }
  }
  // Any operation not handled above, including the colour-only ones used as alpha operations,
  // falls back to the first argument.
  LogOnce(std::string("texture-stage ") + (alpha ? "alpha" : "colour") + " operation " + std::to_string(op) +
          " is drawn as SELECTARG1");
  return a1;
}

}  // namespace

std::string FfPixelGlsl(const FfPixelState& p) {
  std::string g = "#version 130\nuniform vec4 u_ff[" + N(kFfVec4) + "];\n";
  for (int i = 0; i < p.stageCount; ++i)
    g += std::string("uniform ") + (p.stages[size_t(i)].cube ? "samplerCube" : "sampler2D") + " ff_s" + N(i) + ";\n";
  // ff_fog is read only when this program's vertex shader was generated and writes it.
  const bool varying = p.generatedVertex && p.fog != kFogNone;
  if (varying) g += "in float ff_fog;\n";
  if (p.fog == kFogTable) g += FogFunction(p.fogMode);
  g += "void main() {\n  vec4 dif = gl_Color, specular = gl_SecondaryColor;\n";
  if (p.sprite) g += "  vec4 ff_sprite = vec4(gl_PointCoord, 0.0, 1.0);\n";
  g += "  vec4 cur = dif, tmp = vec4(0.0);\n  vec2 bump = vec2(0.0);\n  float luminance = 1.0;\n";
  for (int i = 0; i < p.stageCount; ++i) {
    const FfPixelState::Stage& st = p.stages[size_t(i)];
    const FfPixelState::Stage* before = i > 0 ? &p.stages[size_t(i - 1)] : nullptr;
    const bool perturbed = before && IsBump(before->colorOp);
    // A stage samples its texture only when some argument or operation reads it, so unused
    // samplers cost nothing.
    bool sample = IsBump(st.colorOp) || st.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
                  st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM || st.alphaOp == D3DTOP_BLENDTEXTUREALPHA ||
                  st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
    for (int k = 0; k < 3; ++k)
      sample = sample || (st.colorArg[size_t(k)] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
               (st.alphaArg[size_t(k)] & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
    // A point sprite's stages read (0, 0) at its top left corner to (1, 1) at its bottom right one.
    const std::string tc = p.sprite ? std::string("ff_sprite") : "gl_TexCoord[" + N(i) + "]";
    const std::string t = "t" + N(i);
    g += "  // stage " + N(i) + "\n";
    if (sample) {
      if (st.cube) {
        g += "  vec4 " + t + " = texture(ff_s" + N(i) + ", " + tc + ".xyz" + (st.projected ? " / " + tc + ".w" : "") +
             ");\n";
      } else {
        // The previous stage's bump offset shifts only 2D lookups; cube lookups are not shifted.
        g += "  vec4 " + t + " = texture(ff_s" + N(i) + ", " + tc + ".xy" + (st.projected ? " / " + tc + ".w" : "") +
             (perturbed ? " + bump" : "") + ");\n";
      }
      if (perturbed && before->colorOp == D3DTOP_BUMPENVMAPLUMINANCE) g += "  " + t + ".rgb *= luminance;\n";
    }
    if (IsBump(st.colorOp)) {
      // (du, dv) of this stage's texture through the bump matrix move the next stage's coordinates.
      const std::string m = U(kBumpMatrix + i);
      // The bump matrix is stored as (00, 01, 10, 11). du times the first row plus dv times the
      // second gives the offset.
      g += "  bump = vec2(" + t + ".r * " + m + ".x + " + t + ".g * " + m + ".z, " + t + ".r * " + m + ".y + " +
           t + ".g * " + m + ".w);\n";
      if (st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE)
        g += "  luminance = clamp(" + t + ".b * " + U(kBumpLuminance + i) + ".x + " + U(kBumpLuminance + i) +
             ".y, 0.0, 1.0);\n";
    }
    g += "  {\n";
    g += "    vec4 a1 = " + Arg(st.colorArg[0], i) + ", a2 = " + Arg(st.colorArg[1], i) +
         ", a0 = " + Arg(st.colorArg[2], i) + ";\n";
    g += "    vec3 rgb = clamp(" + Operation(st.colorOp, false, i) + ", 0.0, 1.0);\n";
    if (st.colorOp == D3DTOP_DOTPRODUCT3) {
      // The dot product is copied into alpha too, so the alpha operation is not evaluated.
      g += "    float a = rgb.r;\n";  // the dot product goes to all four channels
    } else if (st.alphaOp == D3DTOP_DISABLE) {
      // A disabled alpha operation keeps the running alpha unchanged.
      g += "    float a = cur.a;\n";
    } else {
      g += "    a1 = " + Arg(st.alphaArg[0], i) + "; a2 = " + Arg(st.alphaArg[1], i) + "; a0 = " +
           Arg(st.alphaArg[2], i) + ";\n";
      g += "    float a = clamp(" + Operation(st.alphaOp, true, i) + ", 0.0, 1.0);\n";
    }
    // A stage whose result goes to TEMP leaves cur untouched, so the next stage still sees the
    // earlier value.
    g += std::string("    ") + (st.temp ? "tmp" : "cur") + " = vec4(rgb, a);\n  }\n";
  }
  // Specular is added after all stages, capped at 1, and only when specular is enabled.
  if (p.specularOn) g += "  cur.rgb = min(cur.rgb + specular.rgb, 1.0);\n";
  if (p.fog != kFogNone) {
    std::string f;
    if (p.fog == kFogTable)
      f = varying ? "ffFog(ff_fog)" : p.fogW ? "ffFog(1.0 / gl_FragCoord.w)" : "ffFog(gl_FragCoord.z)";
    else
      f = varying ? "clamp(ff_fog, 0.0, 1.0)" : "1.0";
    // A fog factor of 1 keeps the colour and 0 gives the fog colour.
    g += "  cur.rgb = mix(" + U(kFogColor) + ".rgb, cur.rgb, " + f + ");\n";
  }
  return g + "  gl_FragColor = cur;\n}\n";
}

void FfUniforms(const PipelineState& s, float* block) {
  const auto& rs = s.renderStates;
  // The whole block is zeroed first, so unused stages, disabled lights and the lights left out
  // when lighting is off all read zero.
  std::memset(block, 0, sizeof(float) * 4 * kFfVec4);
  const auto at = [block](int v) { return block + size_t(v) * 4; };
  Color(rs[D3DRS_AMBIENT], at(kAmbient));
  const D3DMATERIAL9& m = s.material;
  // Each material colour is four floats, r g b a, copied as 16 bytes into one vec4.
  std::memcpy(at(kMatDiffuse), &m.Diffuse, 16);
  std::memcpy(at(kMatAmbient), &m.Ambient, 16);
  std::memcpy(at(kMatSpecular), &m.Specular, 16);
  std::memcpy(at(kMatEmissive), &m.Emissive, 16);
  float* pf = at(kPowerFog);
  pf[0] = m.Power;
  pf[1] = F(rs[D3DRS_FOGSTART]);
  pf[2] = F(rs[D3DRS_FOGEND]);
  pf[3] = F(rs[D3DRS_FOGDENSITY]);
  Color(rs[D3DRS_FOGCOLOR], at(kFogColor));
  Color(rs[D3DRS_TEXTUREFACTOR], at(kFactor));
  for (int i = 0; i < kFfStages; ++i) {
    const auto& st = s.stageStates[size_t(i)];
    Color(st[D3DTSS_CONSTANT], at(kConstant + i));
    float* b = at(kBumpMatrix + i);
    b[0] = F(st[D3DTSS_BUMPENVMAT00]);
    b[1] = F(st[D3DTSS_BUMPENVMAT01]);
    b[2] = F(st[D3DTSS_BUMPENVMAT10]);
    b[3] = F(st[D3DTSS_BUMPENVMAT11]);
    at(kBumpLuminance + i)[0] = F(st[D3DTSS_BUMPENVLSCALE]);
    at(kBumpLuminance + i)[1] = F(st[D3DTSS_BUMPENVLOFFSET]);
  }
  float* size = at(kPoint);
  size[0] = F(rs[D3DRS_POINTSIZE]);
  size[1] = F(rs[D3DRS_POINTSIZE_MIN]);
  // The maximum is capped at kMaxPointSize here, so the shader needs only a min and a max.
  size[2] = std::min(F(rs[D3DRS_POINTSIZE_MAX]), kMaxPointSize);
  size[3] = float(s.viewport.Height);
  at(kPointScale)[0] = F(rs[D3DRS_POINTSCALE_A]);
  at(kPointScale)[1] = F(rs[D3DRS_POINTSCALE_B]);
  at(kPointScale)[2] = F(rs[D3DRS_POINTSCALE_C]);
  if (!rs[D3DRS_LIGHTING]) return;
  // Lights in eye space, the enabled ones in index order.
  const D3DMATRIX* view = Transform(s, D3DTS_VIEW);
  // Positions are passed with w = 1, so the view translation applies; directions are passed with w
  // = 0, so it does not. With no view matrix, values stay in world space.
  const auto point = [view](const D3DVECTOR& p, float w, float* out) {
    if (!view) {
      out[0] = p.x, out[1] = p.y, out[2] = p.z;
      return;
    }
    const D3DMATRIX& v = *view;
    out[0] = p.x * v._11 + p.y * v._21 + p.z * v._31 + w * v._41;
    out[1] = p.x * v._12 + p.y * v._22 + p.z * v._32 + w * v._42;
    out[2] = p.x * v._13 + p.y * v._23 + p.z * v._33 + w * v._43;
  };
  int n = 0;
  for (const auto& [index, slot] : s.lights) {
    if (!slot.enabled) continue;
    // This is the same eight-light cut as in FfVertexFor, so uniform slot n matches shader light
    // n.
    if (n == 8) break;
    const D3DLIGHT9& l = slot.light;
    const int b = kLights + kLightVec4 * n++;
    std::memcpy(at(b), &l.Diffuse, 16);
    std::memcpy(at(b + 1), &l.Specular, 16);
    std::memcpy(at(b + 2), &l.Ambient, 16);
    point(l.Position, 1.f, at(b + 3));
    at(b + 3)[3] = l.Range;
    point(l.Direction, 0.f, at(b + 4));
    at(b + 4)[3] = l.Falloff;
    at(b + 5)[0] = l.Attenuation0;
    at(b + 5)[1] = l.Attenuation1;
    at(b + 5)[2] = l.Attenuation2;
    // Theta and Phi are full cone angles; the shader compares against the cosines of the
    // half-angles.
    at(b + 6)[0] = std::cos(l.Theta * 0.5f);
    at(b + 6)[1] = std::cos(l.Phi * 0.5f);
  }
}

}  // namespace plat::d3d::gl
