// The reader of effect and shader source text (HLSL with effect techniques), as far as the
// headless effects and the shader compiler need it: top-level parameters in file order with their
// type, size, semantic, annotations and default; functions with the names they mention; techniques
// with their passes, the shader profiles they compile for and the names they mention.
//
// It reads outside bytes: anything it does not understand ends the reading with a message naming
// the line ("(12): error: unknown type 'flaot'"), never with a crash. Preprocessor lines are
// skipped (no macro is expanded, no file included).
#pragma once
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dx9/effect.h"

namespace plat::d3dx::fx {

struct Variable;

// A state assignment of a pass ("ZEnable = true;", "VertexShader = compile vs_2_0 VS();") or of a
// sampler_state block ("MinFilter = Linear;").
struct StateAssignment {
  std::string state;               // as written
  int index = -1;                  // the [n] after the state; -1 without
  std::vector<std::string> value;  // the value's tokens, without the closing ';'
  std::string profile;             // a compile expression's profile and function; empty otherwise
  std::string function;
  int line = 0;
};

struct TypeInfo {
  D3DXPARAMETER_TYPE type = D3DXPT_VOID;
  D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
  UINT rows = 1;
  UINT columns = 1;
  std::vector<Variable> members;  // structs
  std::string structName;
};

// A parameter, a struct member or an annotation.
struct Variable {
  std::string name;
  std::string semantic;  // empty without one
  TypeInfo type;
  UINT elements = 0;  // array size; 0 when not an array
  UINT bytes = 0;     // size of the value: 4 per numeric component, a pointer per object
  std::vector<Variable> annotations;
  std::vector<BYTE> value;  // default bytes (bytes long; zero without an initialiser)
  std::string text;         // default of a string
  std::set<std::string> refs;             // names the initialiser mentions (sampler states, compile)
  std::vector<std::string> profiles;      // shader profiles the initialiser compiles for
  std::vector<StateAssignment> states;    // samplers: the assignments of their sampler_state
  std::string compileProfile;             // shader variables: what their compile expression makes
  std::string compileFunction;
  bool isStatic = false;
  bool shared = false;
  int line = 0;
};

struct Function {
  std::string name;
  std::set<std::string> refs;  // every name in its parameter list and body
  bool hasBody = false;
  int line = 0;
  int bodyFirst = 0, bodyLast = 0;  // the lines the definition with the body spans
};

struct Pass {
  std::string name;
  std::vector<Variable> annotations;
  std::set<std::string> refs;
  std::vector<std::string> profiles;  // "vs_2_0", "ps_3_0", ... of its compile expressions
  std::vector<StateAssignment> states;
};

struct Technique {
  std::string name;
  std::vector<Variable> annotations;
  std::vector<Pass> passes;
};

struct Source {
  std::vector<Variable> parameters;  // top level, file order
  std::map<std::string, Function> functions;
  std::vector<Technique> techniques;
};

// Reads `size` bytes of source. False with a message ("(<line>): error: <what>") when the text is
// not understood.
bool ReadSource(const char* data, size_t size, Source* out, std::string* error);

// A number as the source writes it (decimal, float, 0x hex, with type suffixes); false when the
// text is not one.
bool NumberValue(const std::string& text, double* out);

// The shader version a profile names: "ps_2_0" -> D3DPS_VERSION(2, 0), "vs_3_0" -> D3DVS_VERSION(3, 0);
// the "a"/"b"/"x" variants of a model count as its minor version 1. 0 for anything else.
DWORD ProfileVersion(const std::string& profile);
bool IsPixelProfile(const std::string& profile);

// Every name reachable from `start`: through function bodies and parameter initialisers, transitively.
std::set<std::string> Reachable(const Source& source, const std::set<std::string>& start);

}  // namespace plat::d3dx::fx
