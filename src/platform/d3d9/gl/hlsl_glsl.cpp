#include "platform/d3d9/gl/hlsl_glsl.h"

// The packaged glslang is built with its HLSL front end; its header shows the HLSL options only
// when told so.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::d3d::gl {
namespace {

// ---------------------------------------------------------------------------------------------
// Effect syntax
// ---------------------------------------------------------------------------------------------

struct Token {
  size_t begin = 0;
  size_t end = 0;
  char kind = 0;  // 'i' identifier, 'n' number, 's' string, else the punctuation character
  std::string_view text;
};

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  bool lineStart = true;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {  // preprocessor lines stay as they are
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        ++i;
      }
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
      continue;
    }
    Token t;
    t.begin = i;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      t.kind = 'i';
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '_')) ++i;
      t.kind = 'n';
    } else if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"' && s[i] != '\n') i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
      if (i < s.size() && s[i] == '"') ++i;
      t.kind = 's';
    } else {
      ++i;
      t.kind = c;
    }
    t.end = std::min(i, s.size());
    t.text = s.substr(t.begin, t.end - t.begin);
    out.push_back(t);
  }
  return out;
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool IsAnyOf(std::string_view word, std::initializer_list<std::string_view> set) {
  for (std::string_view w : set)
    if (IEquals(word, w)) return true;
  return false;
}

// The index of the token closing the bracket opened at `open`, or the last token.
size_t Matching(const std::vector<Token>& t, size_t open, char o, char c) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (t[i].kind == o) ++depth;
    if (t[i].kind == c && --depth == 0) return i;
  }
  return t.size() - 1;
}

// The first ';' at bracket depth 0 from `from`, or the last token.
size_t StatementEnd(const std::vector<Token>& t, size_t from) {
  int depth = 0;
  for (size_t i = from; i < t.size(); ++i) {
    if (t[i].kind == '{' || t[i].kind == '(') ++depth;
    if (t[i].kind == '}' || t[i].kind == ')') --depth;
    if (t[i].kind == ';' && depth <= 0) return i;
  }
  return t.size() - 1;
}

}  // namespace

std::string StripEffectSyntax(std::string_view source) {
  std::string out(source);
  const std::vector<Token> t = Tokenize(source);
  auto blank = [&](size_t first, size_t last) {  // tokens first..last inclusive, newlines kept
    if (first >= t.size() || last < first) return;
    for (size_t p = t[first].begin; p < t[std::min(last, t.size() - 1)].end; ++p)
      if (out[p] != '\n') out[p] = ' ';
  };

  size_t i = 0;
  bool declStart = true;     // at the start of a top-level declaration
  bool inInitialiser = false;  // after '=' of the current top-level declaration
  while (i < t.size()) {
    const Token& k = t[i];
    if (declStart && k.kind == 'i' && IsAnyOf(k.text, {"technique", "technique9", "technique10", "technique11"})) {
      size_t j = i + 1;
      while (j < t.size() && t[j].kind != '{') ++j;
      const size_t close = j < t.size() ? Matching(t, j, '{', '}') : t.size() - 1;
      blank(i, close);
      i = close + 1;
      continue;
    }
    if (declStart && k.kind == 'i' &&
        IsAnyOf(k.text, {"texture", "texture1d", "texture2d", "texture3d", "texturecube", "string", "vertexshader",
                         "pixelshader"})) {
      const size_t end = StatementEnd(t, i);
      blank(i, end);
      i = end + 1;
      continue;
    }
    if (declStart && k.kind == 'i' && IEquals(k.text, "shared")) {
      blank(i, i);
      ++i;
      continue;
    }
    declStart = false;
    if (k.kind == '{') {  // a function body or struct: nothing inside is effect syntax
      const size_t close = Matching(t, i, '{', '}');
      i = close + 1;
      if (i < t.size() && t[i].kind == ';') ++i;
      declStart = true;
      inInitialiser = false;
      continue;
    }
    if (k.kind == ';') {
      declStart = true;
      inInitialiser = false;
      ++i;
      continue;
    }
    if (k.kind == '=' && i + 1 < t.size() && t[i + 1].kind == 'i' && IEquals(t[i + 1].text, "sampler_state")) {
      size_t j = i + 2;
      while (j < t.size() && t[j].kind != '{') ++j;
      const size_t close = j < t.size() ? Matching(t, j, '{', '}') : t.size() - 1;
      blank(i, close);
      i = close + 1;
      continue;
    }
    if (k.kind == '=') inInitialiser = true;
    if (k.kind == '<' && !inInitialiser) {  // an annotation block
      size_t j = i + 1;
      while (j < t.size() && t[j].kind != '>') ++j;
      blank(i, std::min(j, t.size() - 1));
      i = j + 1;
      continue;
    }
    ++i;
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------------------------
// glslang
// ---------------------------------------------------------------------------------------------

void InitGlslang() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

bool HlslToSpirv(const std::string& text, const std::string& entry, ShaderStage stage, std::vector<uint32_t>* spirv,
                 std::string* error) {
  InitGlslang();
  const EShLanguage lang = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(lang);
  const char* strings[] = {text.c_str()};
  const int lengths[] = {int(text.size())};
  const char* names[] = {"source"};
  shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
  shader.setEntryPoint(entry.c_str());
  shader.setSourceEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();  // keeps the semantics on the interface variables
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  const auto messages = EShMessages(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslOffsets | EShMsgHlslDX9Compatible |
                                    EShMsgHlslLegalization | EShMsgSuppressWarnings);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    *error = shader.getInfoLog();
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages) || !program.mapIO()) {
    *error = program.getInfoLog();
    return false;
  }
  const glslang::TIntermediate* inter = program.getIntermediate(lang);
  if (!inter) {
    *error = "no code for the entry '" + entry + "'";
    return false;
  }
  glslang::SpvOptions spvOptions;
  spvOptions.validate = false;
  spvOptions.disableOptimizer = true;
  glslang::GlslangToSpv(*inter, *spirv, &spvOptions);
  if (spirv->empty()) {
    *error = "no code for the entry '" + entry + "'";
    return false;
  }
  return true;
}

// glslang is not hardened against every text its HLSL front end can be given (some malformed
// sources crash it in its error recovery), and shader files come from the game's data. So it runs
// in a child process that hands back the SPIR-V or the message: a crash or a hang there is a
// failed compile here. The child starts its own glslang and ends with _exit, so nothing of the
// engine's runs twice.
bool HlslToSpirvApart(const std::string& text, const std::string& entry, ShaderStage stage,
                      std::vector<uint32_t>* spirv, std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "the shader compiler could not be started";
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    *error = "the shader compiler could not be started";
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);  // a crash report of the compiler is not the engine's to show
    alarm(30);
    std::vector<uint32_t> words;
    std::string message;
    std::string payload;
    if (HlslToSpirv(text, entry, stage, &words, &message)) {
      payload = "S";
      payload.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
    } else {
      payload = "E" + message;
    }
    size_t done = 0;
    while (done < payload.size()) {
      const ssize_t n = write(fds[1], payload.data() + done, payload.size() - done);
      if (n <= 0) _exit(2);
      done += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string payload;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      payload.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || payload.empty()) {
    *error = "the shader compiler failed on this source";
    return false;
  }
  if (payload[0] == 'E') {
    *error = payload.substr(1);
    return false;
  }
  if (payload[0] != 'S' || (payload.size() - 1) % sizeof(uint32_t) != 0 || payload.size() == 1) {
    *error = "the shader compiler failed on this source";
    return false;
  }
  spirv->resize((payload.size() - 1) / sizeof(uint32_t));
  std::memcpy(spirv->data(), payload.data() + 1, payload.size() - 1);
  return true;
}

// ---------------------------------------------------------------------------------------------
// SPIRV-Cross
// ---------------------------------------------------------------------------------------------

struct ContextDeleter {
  void operator()(spvc_context c) const { spvc_context_destroy(c); }
};
using ContextPtr = std::unique_ptr<spvc_context_s, ContextDeleter>;

// The semantic of an interface variable, upper case with its index ("TEXCOORD" -> "TEXCOORD0").
std::string SemanticOf(spvc_compiler compiler, SpvId id) {
  const char* s = spvc_compiler_get_decoration_string(compiler, id, SpvDecorationUserSemantic);
  std::string sem = s ? s : "";
  for (char& c : sem) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (sem.empty()) return sem;
  if (!std::isdigit(static_cast<unsigned char>(sem.back()))) sem += '0';
  if (sem == "SV_POSITION0") sem = "POSITION0";
  if (sem.rfind("SV_TARGET", 0) == 0) sem = "COLOR" + sem.substr(9);
  return sem;
}

const spvc_reflected_resource* List(spvc_resources resources, spvc_resource_type type, size_t* count) {
  const spvc_reflected_resource* list = nullptr;
  *count = 0;
  if (spvc_resources_get_resource_list_for_type(resources, type, &list, count) != SPVC_SUCCESS) *count = 0;
  return list;
}

uint32_t ConstantValue(spvc_compiler compiler, SpvId id) {
  spvc_constant c = spvc_compiler_get_constant_handle(compiler, id);
  return c ? spvc_constant_get_scalar_u32(c, 0, 0) : 0;
}

// The built-in a vertex input of a semantic reads in the compatibility profile (the client arrays
// of the back end feed them), with its size; "" when none.
std::string VertexBuiltin(const std::string& semantic, unsigned* size) {
  *size = 4;
  if (semantic == "POSITION0") return "gl_Vertex";
  if (semantic == "NORMAL0") return *size = 3, "gl_Normal";
  if (semantic == "COLOR0") return "gl_Color";
  if (semantic == "COLOR1") return "gl_SecondaryColor";
  if (semantic.rfind("TEXCOORD", 0) == 0) {
    const int n = std::atoi(semantic.c_str() + 8);
    if (n >= 0 && n < 8) return "gl_MultiTexCoord" + std::to_string(n);
  }
  return "";
}

// What the fixed-function stages exchange for a semantic: the vertex stage's result ("out") or
// what the pixel stage reads ("in"); "" when nothing.
std::string FixedVarying(const std::string& semantic, bool vertexSide) {
  if (semantic.rfind("TEXCOORD", 0) == 0) {
    const int n = std::atoi(semantic.c_str() + 8);
    if (n >= 0 && n < 8) return "gl_TexCoord[" + std::to_string(n) + "]";
  }
  if (semantic == "COLOR0") return vertexSide ? "gl_FrontColor" : "gl_Color";
  if (semantic == "COLOR1") return vertexSide ? "gl_FrontSecondaryColor" : "gl_SecondaryColor";
  return "";
}

unsigned SizeOf(const std::string& type) {
  if (type == "float") return 1;
  if (type.size() == 4 && type.rfind("vec", 0) == 0 && type[3] >= '2' && type[3] <= '4') return unsigned(type[3] - '0');
  return 0;
}

// `expr` (a float vector of `from` components) as a value of `to` components, the way the fixed
// stages fill what is missing (0 for y and z, 1 for w).
std::string Convert(const std::string& expr, unsigned from, unsigned to) {
  static const char* kSwizzle[] = {"", ".x", ".xy", ".xyz", ""};
  if (from == to) return expr;
  if (from > to) return expr + kSwizzle[to];
  static const char* kFill[] = {"", "", "0.0", "0.0", "1.0"};
  std::string out = "vec" + std::to_string(to) + "(" + expr;
  for (unsigned k = from + 1; k <= to; ++k) out += std::string(", ") + kFill[k];
  return out + ")";
}

// Turns the interface declaration "<qualifier> <type> <name>;" into a plain global; its type in
// *type. False when there is no such line.
bool Demote(std::string* glsl, const std::string& qualifier, const std::string& name, std::string* type) {
  const std::string tail = " " + name + ";";
  size_t at = 0;
  while (at < glsl->size()) {
    const size_t end = glsl->find('\n', at);
    const size_t lineEnd = end == std::string::npos ? glsl->size() : end;
    const std::string line = glsl->substr(at, lineEnd - at);
    if (line.rfind(qualifier + " ", 0) == 0 && line.size() > qualifier.size() + tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      *type = line.substr(qualifier.size() + 1, line.size() - qualifier.size() - 1 - tail.size());
      glsl->replace(at, lineEnd - at, *type + tail);
      return true;
    }
    at = lineEnd + 1;
  }
  return false;
}

bool SpirvToGlsl(const std::vector<uint32_t>& spirv, ShaderStage stage, const TranslateOptions& options, GlslShader* out,
                 std::string* error) {
  spvc_context raw = nullptr;
  if (spvc_context_create(&raw) != SPVC_SUCCESS) {
    *error = "SPIRV-Cross could not start";
    return false;
  }
  ContextPtr context(raw);
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  if (spvc_context_parse_spirv(raw, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(raw, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
          SPVC_SUCCESS) {
    *error = spvc_context_get_last_error_string(raw);
    return false;
  }
  spvc_resources resources = nullptr;
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
    *error = spvc_context_get_last_error_string(raw);
    return false;
  }

  // The globals: one uniform block ("$Global"), flattened to an array of vec4.
  size_t count = 0;
  const spvc_reflected_resource* blocks = List(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &count);
  if (count > 1) {
    *error = "more than one constant buffer";
    return false;
  }
  for (size_t b = 0; b < count; ++b) {
    spvc_type blockType = spvc_compiler_get_type_handle(compiler, blocks[b].base_type_id);
    size_t blockSize = 0;
    spvc_compiler_get_declared_struct_size(compiler, blockType, &blockSize);
    out->globalsVec4 = uint32_t((blockSize + 15) / 16);
    const unsigned members = spvc_type_get_num_member_types(blockType);
    for (unsigned m = 0; m < members; ++m) {
      GlslGlobal g;
      const char* name = spvc_compiler_get_member_name(compiler, blocks[b].base_type_id, m);
      g.name = name ? name : "";
      unsigned offset = 0;
      size_t size = 0;
      spvc_compiler_type_struct_member_offset(compiler, blockType, m, &offset);
      spvc_compiler_get_declared_struct_member_size(compiler, blockType, m, &size);
      g.offset = offset;
      g.size = uint32_t(size);
      spvc_type member = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(blockType, m));
      g.rows = spvc_type_get_vector_size(member);
      g.columns = spvc_type_get_columns(member);
      if (spvc_type_get_num_array_dimensions(member) > 0) {
        g.elements = spvc_type_array_dimension_is_literal(member, 0)
                         ? spvc_type_get_array_dimension(member, 0)
                         : ConstantValue(compiler, spvc_type_get_array_dimension(member, 0));
        unsigned stride = 0;
        spvc_compiler_type_struct_member_array_stride(compiler, blockType, m, &stride);
        g.arrayStride = stride;
      }
      if (g.columns > 1) {
        unsigned stride = 0;
        spvc_compiler_type_struct_member_matrix_stride(compiler, blockType, m, &stride);
        g.matrixStride = stride;
        // SPIR-V's column is HLSL's row (glslang swaps them): SPIR-V "column major" means the
        // shader reads HLSL rows from consecutive vec4s.
        g.rowMajor = spvc_compiler_has_member_decoration(compiler, blocks[b].base_type_id, m, SpvDecorationColMajor);
        std::swap(g.rows, g.columns);
      }
      out->globals.push_back(std::move(g));
    }
    const char* blockName = stage == ShaderStage::Vertex ? "u_vsGlobals" : "u_psGlobals";
    spvc_compiler_set_name(compiler, blocks[b].id, blockName);
    spvc_compiler_set_name(compiler, blocks[b].base_type_id, blockName);
    if (spvc_compiler_flatten_buffer_block(compiler, blocks[b].id) != SPVC_SUCCESS) {
      *error = spvc_context_get_last_error_string(raw);
      return false;
    }
  }

  const spvc_reflected_resource* samplers = List(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &count);
  for (size_t i = 0; i < count; ++i) {
    GlslSampler s;
    s.name = samplers[i].name;
    // glslang names a DX9 sampler after its declaration; a register binding survives as its binding.
    s.reg = int(spvc_compiler_get_decoration(compiler, samplers[i].id, SpvDecorationBinding));
    spvc_compiler_unset_decoration(compiler, samplers[i].id, SpvDecorationBinding);
    spvc_compiler_unset_decoration(compiler, samplers[i].id, SpvDecorationDescriptorSet);
    spvc_compiler_set_name(compiler, samplers[i].id, s.name.c_str());
    out->samplers.push_back(std::move(s));
  }
  if (List(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &count), count > 0) {
    *error = "separate textures and samplers are not shader model 2 or 3";
    return false;
  }

  // Interface variables are named by semantic, without locations, so the stages link by name.
  // Vertex inputs read the compatibility profile's built-ins; pixel inputs may read the
  // fixed-function vertex stage's results, and vertex outputs may feed the fixed-function pixel
  // stage. Those become plain globals, filled at the start or copied out at the end of main.
  struct Patch {
    std::string qualifier;  // "in" or "out"
    std::string name;
    std::string builtin;
    unsigned builtinSize;
  };
  std::vector<Patch> patches;
  const spvc_reflected_resource* inputs = List(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &count);
  for (size_t i = 0; i < count; ++i) {
    const std::string sem = SemanticOf(compiler, inputs[i].id);
    if (sem.empty()) continue;  // a built-in (VPOS, VFACE)
    const std::string name = (stage == ShaderStage::Vertex ? "a_" : "v_") + sem;
    spvc_compiler_set_name(compiler, inputs[i].id, name.c_str());
    spvc_compiler_unset_decoration(compiler, inputs[i].id, SpvDecorationLocation);
    if (stage == ShaderStage::Vertex) {
      out->attributes.push_back(sem);
      unsigned size = 4;
      const std::string builtin = VertexBuiltin(sem, &size);
      if (builtin.empty()) {
        *error = "the vertex input " + sem + " is not drawn";
        return false;
      }
      patches.push_back({"in", name, builtin, size});
    } else if (options.fixedFunctionVertex) {
      const std::string builtin = FixedVarying(sem, false);
      if (builtin.empty()) {
        *error = "the fixed-function vertex stage gives no " + sem;
        return false;
      }
      patches.push_back({"in", name, builtin, 4});
    }
  }
  bool writesPosition = false;
  const spvc_reflected_resource* outputs = List(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &count);
  for (size_t i = 0; i < count; ++i) {
    const std::string sem = SemanticOf(compiler, outputs[i].id);
    if (sem.empty() || stage != ShaderStage::Vertex) continue;
    const std::string name = "v_" + sem;
    spvc_compiler_set_name(compiler, outputs[i].id, name.c_str());
    spvc_compiler_unset_decoration(compiler, outputs[i].id, SpvDecorationLocation);
    if (sem == "POSITION0") {
      writesPosition = true;
      continue;
    }
    if (options.fixedFunctionPixel) {
      const std::string builtin = FixedVarying(sem, true);
      if (builtin.empty()) continue;  // nothing downstream reads it
      patches.push_back({"out", name, builtin, 4});
    }
  }
  if (stage == ShaderStage::Vertex && !writesPosition) {
    *error = "the vertex function writes no POSITION";
    return false;
  }
  out->globalsName = stage == ShaderStage::Vertex ? "u_vsGlobals" : "u_psGlobals";

  spvc_compiler_options opts = nullptr;
  spvc_compiler_create_compiler_options(compiler, &opts);
  spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 130);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_FALSE);
  spvc_compiler_install_compiler_options(compiler, opts);
  const char* text = nullptr;
  if (spvc_compiler_compile(compiler, &text) != SPVC_SUCCESS || !text) {
    *error = spvc_context_get_last_error_string(raw);
    return false;
  }
  std::string glsl = text;

  std::string fill, copyOut;
  for (const Patch& p : patches) {
    std::string type;
    if (!Demote(&glsl, p.qualifier, p.name, &type) || !SizeOf(type)) {
      *error = p.name + " is not a float vector";
      return false;
    }
    if (p.qualifier == "in")
      fill += "    " + p.name + " = " + Convert(p.builtin, p.builtinSize, SizeOf(type)) + ";\n";
    else
      copyOut += "    " + p.builtin + " = " + Convert(p.name, SizeOf(type), 4) + ";\n";
  }
  // The clip position goes through the back end's conventions (drawn upside down, half a pixel
  // on, depth [0, w] -> [-w, w]); u_clipFixup holds one over the viewport's width and height.
  if (stage == ShaderStage::Vertex) {
    std::string type;
    if (!Demote(&glsl, "out", "v_POSITION0", &type) || type != "vec4") {
      *error = "the clip position is not a vec4";
      return false;
    }
    copyOut +=
        "    gl_Position = vec4(v_POSITION0.x + u_clipFixup.x * v_POSITION0.w, -v_POSITION0.y + u_clipFixup.y * "
        "v_POSITION0.w, 2.0 * v_POSITION0.z - v_POSITION0.w, v_POSITION0.w);\n";
    const size_t version = glsl.find('\n');
    glsl.insert(version + 1, "uniform vec2 u_clipFixup;\n");
  }
  const size_t main = glsl.find("void main()\n{\n");
  const size_t end = glsl.rfind('}');
  if (main == std::string::npos || end == std::string::npos || end < main) {
    *error = "no main in the translation";
    return false;
  }
  glsl.insert(end, copyOut);
  glsl.insert(main + 14, fill);
  out->glsl = std::move(glsl);
  return true;
}

}  // namespace

void GlobalFromRegisters(const GlslGlobal& g, const float* registers, size_t registerCount, uint32_t firstReg,
                         uint32_t count, float* block, size_t blockFloats) {
  const bool matrix = g.columns > 1;
  const uint32_t perElement = matrix ? g.rows : 1;  // registers: one per element, one per matrix row
  const uint32_t elements = std::max<uint32_t>(1, g.elements);
  const uint32_t elementStride = g.elements ? std::max<uint32_t>(4, g.arrayStride) : 0;
  const uint32_t vecStride = std::max<uint32_t>(16, g.matrixStride);
  for (uint32_t e = 0; e < elements; ++e)
    for (uint32_t r = 0; r < perElement; ++r) {
      const uint32_t reg = e * perElement + r;
      if (reg >= count || size_t(firstReg) + reg >= registerCount) return;
      const float* from = registers + (size_t(firstReg) + reg) * 4;
      const size_t base = size_t(g.offset) + size_t(e) * elementStride;
      const uint32_t comps = std::min<uint32_t>(4, matrix ? g.columns : g.rows);
      for (uint32_t c = 0; c < comps; ++c) {
        // A row-major matrix keeps its rows in the vec4s; a column-major one is read by columns.
        const size_t at = !matrix ? base / 4 + c
                          : g.rowMajor ? (base + size_t(r) * vecStride) / 4 + c
                                       : (base + size_t(c) * vecStride) / 4 + r;
        if (at < blockFloats) block[at] = from[c];
      }
    }
}

namespace {

// The SPIR-V of every shader compiled so far, by stage, entry and text: an effect's shaders are
// compiled when the effect is made and translated at their first draw (and the effect is made again
// from the same text after a device reset), and each compile is a child process. Only what
// compiled is kept: a failure may be the child's start, and a failed effect is not drawn. The
// table is emptied past kSpirvKept shaders (a game has a few dozen; a fuzzer many).
constexpr size_t kSpirvKept = 256;

bool CompiledSpirv(std::string_view source, const std::string& entry, ShaderStage stage,
                   std::vector<uint32_t>* spirv, std::string* error) {
  static std::mutex lock;
  static std::map<std::string, std::vector<uint32_t>> compiled;
  const std::string text = StripEffectSyntax(source);
  std::string key = std::to_string(int(stage)) + ":" + entry + "\n" + text;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = compiled.find(key);
    if (found != compiled.end()) {
      *spirv = found->second;
      return true;
    }
  }
  if (!HlslToSpirvApart(text, entry, stage, spirv, error)) return false;
  std::lock_guard<std::mutex> hold(lock);
  if (compiled.size() >= kSpirvKept) compiled.clear();
  compiled.emplace(std::move(key), *spirv);
  return true;
}

}  // namespace

bool CompileHlsl(std::string_view source, const std::string& entry, ShaderStage stage, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::vector<uint32_t> spirv;
  return CompiledSpirv(source, entry, stage, &spirv, error);
}

bool TranslateHlsl(std::string_view source, const std::string& entry, ShaderStage stage, const TranslateOptions& options,
                   GlslShader* out, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  *out = GlslShader{};
  std::vector<uint32_t> spirv;
  if (!CompiledSpirv(source, entry, stage, &spirv, error)) return false;
  return SpirvToGlsl(spirv, stage, options, out, error);
}

}  // namespace plat::d3d::gl
