/*
 * Parses effect source text into a Source. Tokenize turns the bytes into tokens with line numbers,
 * dropping comments and preprocessor lines; Reader walks the tokens by recursive descent and
 * records parameters with their byte size and initial value, struct and typedef names, functions
 * (only their extent and the identifiers they mention) and techniques whose pass assignments keep
 * their value tokens raw. Every error throws ReadError, which ReadSource turns into a "(line):
 * error: ..." message while emptying the output, so callers get a whole Source or an empty one.
 * The helpers after Reader read numbers and profile names and follow references between functions
 * and parameters.
 */
#include "platform/d3dx9/effect_source.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace plat::d3dx::fx {
namespace {

// Bounds that keep hostile text from asking for unbounded memory or recursion.
constexpr UINT kMaxElements = 65536;
constexpr UINT kMaxBytes = 1u << 20;  // of one parameter's value
constexpr int kMaxDepth = 32;         // nesting of initialiser lists, structs and annotations
// Caps the flattened value slots of a type, the values of one initializer and the tokens kept for
// one state assignment.
constexpr size_t kMaxValues = 1u << 18;

// End is the sentinel that Tokenize appends last; reading past the tokens always yields it.
enum class Tok { Ident, Number, String, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  int line = 0;
};

struct ReadError {
  int line;
  std::string what;
};

[[noreturn]] void Fail(int line, const std::string& what) { throw ReadError{line, what}; }

bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool IdentChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

// Only a newline sets lineStart, and spaces and tabs do not clear it, so an indented "#define" is
// still skipped as a preprocessor line.
std::vector<Token> Tokenize(const char* data, size_t size) {
  std::vector<Token> out;
  size_t i = 0;
  int line = 1;
  bool lineStart = true;
  while (i < size) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {
      // A preprocessor line (with its continuations): nothing is expanded or included.
      while (i < size && data[i] != '\n') {
        // A backslash right before the newline continues the directive; the line count still rises
        // so later tokens keep their true lines.
        if (data[i] == '\\' && i + 1 < size && data[i + 1] == '\n') {
          ++line;
          ++i;
        }
        ++i;
      }
      continue;
    }
    lineStart = false;
    // The newline is left for the main loop, which counts it.
    if (c == '/' && i + 1 < size && data[i + 1] == '/') {
      while (i < size && data[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < size && data[i + 1] == '*') {
      const int startLine = line;
      i += 2;
      for (;;) {
        // Both closing characters must fit, so a text ending inside a comment fails, reported at
        // the line the comment began.
        if (i + 1 >= size) Fail(startLine, "unterminated comment");
        if (data[i] == '*' && data[i + 1] == '/') break;
        if (data[i] == '\n') ++line;
        ++i;
      }
      i += 2;
      continue;
    }
    Token t;
    t.line = line;
    if (IdentStart(c)) {
      size_t j = i;
      while (j < size && IdentChar(static_cast<unsigned char>(data[j]))) ++j;
      t.kind = Tok::Ident;
      t.text.assign(data + i, j - i);
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < size && std::isdigit(static_cast<unsigned char>(data[i + 1])))) {
      size_t j = i;
      if (c == '0' && j + 1 < size && (data[j + 1] == 'x' || data[j + 1] == 'X')) {
        j += 2;
        while (j < size && std::isxdigit(static_cast<unsigned char>(data[j]))) ++j;
      } else {
        while (j < size && (std::isdigit(static_cast<unsigned char>(data[j])) || data[j] == '.')) ++j;
        if (j < size && (data[j] == 'e' || data[j] == 'E')) {
          size_t k = j + 1;
          if (k < size && (data[k] == '+' || data[k] == '-')) ++k;
          if (k < size && std::isdigit(static_cast<unsigned char>(data[k]))) {
            j = k;
            while (j < size && std::isdigit(static_cast<unsigned char>(data[j]))) ++j;
          }
        }
      }
      while (j < size && std::strchr("fFhHlLuU", data[j]) && data[j] != '\0') ++j;
      // A letter or digit glued to the number, as in "3x", is an error rather than two tokens.
      if (j < size && IdentChar(static_cast<unsigned char>(data[j]))) Fail(line, "malformed number");
      t.kind = Tok::Number;
      t.text.assign(data + i, j - i);
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      std::string s;
      for (;;) {
        if (j >= size || data[j] == '\n') Fail(line, "unterminated string");
        if (data[j] == '"') break;
        if (data[j] == '\\' && j + 1 < size) {
          const char e = data[j + 1];
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          j += 2;
          continue;
        }
        s += data[j++];
      }
      t.kind = Tok::String;
      t.text = std::move(s);
      i = j + 1;
    } else if (std::strchr("{}()[]<>;:,=+-*/%.!&|^~?", c) && c != '\0') {
      t.kind = Tok::Punct;
      t.text.assign(1, static_cast<char>(c));
      ++i;
    } else {
      char buf[48];
      std::snprintf(buf, sizeof buf, "unexpected character 0x%02X", unsigned(c));
      Fail(line, buf);
    }
    out.push_back(std::move(t));
  }
  // The sentinel gets the last line so end-of-file errors name it.
  Token end;
  end.line = line;
  out.push_back(end);
  return out;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// An object parameter's value is the size of a pointer.
UINT ObjectBytes() { return UINT(sizeof(void*)); }

// A numeric type takes 4 bytes per component (float4x4 is 64). A struct sum is capped at kMaxBytes
// + 1, which stays above the limit so Bytes rejects it instead of letting a large sum wrap in
// UINT.
UINT BytesOfType(const TypeInfo& t) {
  switch (t.cls) {
    case D3DXPC_OBJECT:
      return ObjectBytes();
    case D3DXPC_STRUCT: {
      uint64_t sum = 0;
      for (const Variable& m : t.members) sum += m.bytes;
      return sum > kMaxBytes ? kMaxBytes + 1 : UINT(sum);
    }
    default:
      return t.rows * t.columns * 4;
  }
}

// Components of one element, in storage order, with their scalar types (struct members flattened).
void Slots(const TypeInfo& t, UINT elements, std::vector<D3DXPARAMETER_TYPE>* out) {
  const UINT n = elements ? elements : 1;
  for (UINT e = 0; e < n; ++e) {
    if (t.cls == D3DXPC_STRUCT) {
      for (const Variable& m : t.members) Slots(m.type, m.elements, out);
    } else if (t.cls != D3DXPC_OBJECT) {
      for (UINT k = 0; k < t.rows * t.columns; ++k) out->push_back(t.type);
    }
    if (out->size() > kMaxValues) Fail(0, "value too large");
  }
}

// Holds the whole token vector and a cursor p_; struct names, aliases and compiled function names
// live here while the results go into *out_.
class Reader {
 public:
  Reader(std::vector<Token> tokens, Source* out) : t_(std::move(tokens)), out_(out) {}

  // Functions named by compile expressions must appear in functions by the end, as a definition or
  // just a prototype; each use is checked, so the error names its line.
  void Run() {
    while (Peek().kind != Tok::End) TopLevel();
    // Every compiled function must exist.
    for (const auto& [name, line] : compiled_)
      if (!out_->functions.count(name)) Fail(line, "undeclared function '" + name + "'");
  }

 private:
  const Token& Peek(size_t ahead = 0) const {
    const size_t i = p_ + ahead;
    // Tokenize always appends End, so t_ is never empty and t_.back() is that sentinel.
    return i < t_.size() ? t_[i] : t_.back();
  }
  const Token& Next() {
    const Token& t = Peek();
    // The cursor never passes the sentinel, so any number of calls at the end keep returning End.
    if (p_ < t_.size() - 1) ++p_;
    return t;
  }
  bool IsPunct(const char* s, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::Punct && t.text == s;
  }
  bool IsIdent(const char* s) const { return Peek().kind == Tok::Ident && Peek().text == s; }
  void Expect(const char* s) {
    if (!IsPunct(s)) Fail(Peek().line, std::string("expected '") + s + "' before " + Describe(Peek()));
    Next();
  }
  std::string Describe(const Token& t) const {
    return t.kind == Tok::End ? std::string("end of file") : "'" + t.text + "'";
  }
  std::string ExpectIdent(const char* what) {
    if (Peek().kind != Tok::Ident) Fail(Peek().line, std::string("expected ") + what + " before " + Describe(Peek()));
    return Next().text;
  }

  // ---- types --------------------------------------------------------------------------------

  static bool NumericBase(const std::string& s, D3DXPARAMETER_TYPE* type, size_t* len) {
    static const struct {
      const char* name;
      D3DXPARAMETER_TYPE type;
    } kBases[] = {{"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT}, {"int", D3DXPT_INT},
                  {"uint", D3DXPT_INT},    {"dword", D3DXPT_INT},  {"bool", D3DXPT_BOOL}};
    for (const auto& b : kBases) {
      const size_t n = std::strlen(b.name);
      if (s.compare(0, n, b.name) == 0) {
        *type = b.type;
        *len = n;
        return true;
      }
    }
    return false;
  }

  // A numeric type name (float, float3, float4x4, int2, bool ...): true with the type filled.
  static bool NumericType(const std::string& s, TypeInfo* t) {
    D3DXPARAMETER_TYPE base;
    size_t n;
    if (!NumericBase(s, &base, &n)) return false;
    const std::string rest = s.substr(n);
    t->type = base;
    if (rest.empty()) {
      t->cls = D3DXPC_SCALAR;
      t->rows = t->columns = 1;
      return true;
    }
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
      t->cls = D3DXPC_VECTOR;
      t->rows = 1;
      t->columns = UINT(rest[0] - '0');
      return true;
    }
    if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
      t->cls = D3DXPC_MATRIX_COLUMNS;
      t->rows = UINT(rest[0] - '0');
      t->columns = UINT(rest[2] - '0');
      return true;
    }
    return false;
  }

  // Case-insensitive, so "Texture2D" and "SAMPLER" both match.
  static bool ObjectType(const std::string& s, TypeInfo* t) {
    static const struct {
      const char* name;
      D3DXPARAMETER_TYPE type;
    } kObjects[] = {{"string", D3DXPT_STRING},          {"texture", D3DXPT_TEXTURE},
                    {"texture1D", D3DXPT_TEXTURE1D},    {"texture2D", D3DXPT_TEXTURE2D},
                    {"texture3D", D3DXPT_TEXTURE3D},    {"textureCUBE", D3DXPT_TEXTURECUBE},
                    {"sampler", D3DXPT_SAMPLER},        {"sampler1D", D3DXPT_SAMPLER1D},
                    {"sampler2D", D3DXPT_SAMPLER2D},    {"sampler3D", D3DXPT_SAMPLER3D},
                    {"samplerCUBE", D3DXPT_SAMPLERCUBE}, {"pixelshader", D3DXPT_PIXELSHADER},
                    {"vertexshader", D3DXPT_VERTEXSHADER}, {"pixelfragment", D3DXPT_PIXELFRAGMENT},
                    {"vertexfragment", D3DXPT_VERTEXFRAGMENT}};
    for (const auto& o : kObjects) {
      if (EqualsNoCase(s, o.name)) {
        t->type = o.type;
        t->cls = D3DXPC_OBJECT;
        t->rows = t->columns = 1;
        return true;
      }
    }
    return false;
  }

  UINT SmallCount() {
    const Token& n = Next();
    if (n.kind != Tok::Number) Fail(n.line, "expected a size before " + Describe(n));
    // Base 0 also reads hex and octal; only 1 to 4 are accepted.
    const long v = std::strtol(n.text.c_str(), nullptr, 0);
    if (v < 1 || v > 4) Fail(n.line, "size out of range");
    return UINT(v);
  }

  // Reads a type at the cursor; false (nothing consumed) when the name is not a type.
  bool Type(TypeInfo* t, bool allowVoid) {
    if (Peek().kind != Tok::Ident) return false;
    const std::string name = Peek().text;
    if (name == "void") {
      if (!allowVoid) Fail(Peek().line, "'void' is not a parameter type");
      Next();
      t->type = D3DXPT_VOID;
      return true;
    }
    if (name == "vector" || name == "matrix") {
      Next();
      const bool matrix = name == "matrix";
      t->type = D3DXPT_FLOAT;
      t->cls = matrix ? D3DXPC_MATRIX_COLUMNS : D3DXPC_VECTOR;
      t->rows = matrix ? 4 : 1;
      t->columns = 4;
      if (IsPunct("<")) {
        Next();
        TypeInfo base;
        const int line = Peek().line;
        if (Peek().kind != Tok::Ident || !NumericType(Peek().text, &base) || base.cls != D3DXPC_SCALAR)
          Fail(line, "expected a scalar type in " + name + "<>");
        Next();
        t->type = base.type;
        Expect(",");
        if (matrix) {
          t->rows = SmallCount();
          Expect(",");
        }
        t->columns = SmallCount();
        Expect(">");
      }
      return true;
    }
    if (NumericType(name, t) || ObjectType(name, t)) {
      Next();
      return true;
    }
    auto s = structs_.find(name);
    if (s != structs_.end()) {
      Next();
      *t = s->second;
      return true;
    }
    auto a = aliases_.find(name);
    if (a != aliases_.end()) {
      Next();
      *t = a->second;
      return true;
    }
    return false;
  }

  // ---- top level ----------------------------------------------------------------------------

  void TopLevel() {
    const Token& t = Peek();
    if (t.kind == Tok::Punct && t.text == ";") {
      Next();
      return;
    }
    if (t.kind != Tok::Ident) Fail(t.line, "unexpected " + Describe(t));
    if (t.text == "technique" || t.text == "technique9" || t.text == "technique10" || t.text == "technique11") {
      Next();
      TechniqueBlock();
      return;
    }
    if (t.text == "struct") {
      Next();
      TypeInfo st = StructBody(0);
      if (IsPunct(";")) {
        Next();
        return;
      }
      Declarators(st, Flags{});
      return;
    }
    if (t.text == "typedef") {
      Next();
      TypeInfo ty;
      if (!Type(&ty, false)) Fail(Peek().line, "unknown type " + Describe(Peek()));
      const std::string name = ExpectIdent("a type name");
      aliases_[name] = ty;
      Expect(";");
      return;
    }
    Flags flags = Qualifiers();
    TypeInfo ty;
    const int line = Peek().line;
    if (!Type(&ty, true)) Fail(line, "unknown type " + Describe(Peek()));
    // Qualifiers after the type are consumed but do not change the flags.
    Qualifiers();  // "float4 const x" is not HLSL, but row_major after the type is
    const std::string name = ExpectIdent("a name");
    if (IsPunct("(")) {
      FunctionRest(name, line);
      return;
    }
    // Struct types carry type VOID (see StructBody), so the class test keeps struct variables from
    // being rejected as void.
    if (ty.type == D3DXPT_VOID && ty.cls != D3DXPC_STRUCT) Fail(line, "'void' is not a parameter type");
    // ExpectIdent consumed exactly one token, so stepping back one lands on the name for
    // Declarators to read.
    p_--;  // back to the name
    Declarators(ty, flags);
  }

  struct Flags {
    bool isStatic = false;
    bool shared = false;
  };

  // Consumes any run of listed words; only static and shared are recorded, the rest have no
  // effect.
  Flags Qualifiers() {
    Flags f;
    static const char* kQualifiers[] = {"uniform", "static",      "shared",       "const",         "extern",
                                        "volatile", "row_major",  "column_major", "inline",        "precise",
                                        "nointerpolation", "groupshared", "in", "out", "inout"};
    for (;;) {
      if (Peek().kind != Tok::Ident) return f;
      bool hit = false;
      for (const char* q : kQualifiers) {
        if (Peek().text == q) {
          if (Peek().text == "static") f.isStatic = true;
          if (Peek().text == "shared") f.shared = true;
          Next();
          hit = true;
          break;
        }
      }
      if (!hit) return f;
    }
  }

  // A named struct is registered only after its closing brace, so it cannot name itself as a
  // member type. Nested struct definitions raise the depth, which is checked against kMaxDepth.
  TypeInfo StructBody(int depth) {
    if (depth > kMaxDepth) Fail(Peek().line, "structures nested too deeply");
    std::string name;
    if (Peek().kind == Tok::Ident) name = Next().text;
    Expect("{");
    TypeInfo st;
    st.type = D3DXPT_VOID;
    st.cls = D3DXPC_STRUCT;
    st.structName = name;
    while (!IsPunct("}")) {
      if (Peek().kind == Tok::End) Fail(Peek().line, "unexpected end of file in struct");
      Qualifiers();
      TypeInfo mt;
      if (IsIdent("struct")) {
        Next();
        mt = StructBody(depth + 1);
      } else if (!Type(&mt, false)) {
        Fail(Peek().line, "unknown type " + Describe(Peek()));
      }
      for (;;) {
        Variable m;
        m.line = Peek().line;
        m.name = ExpectIdent("a member name");
        m.type = mt;
        ArraySize(&m);
        Semantic(&m);
        m.bytes = Bytes(m);
        for (const Variable& other : st.members)
          if (other.name == m.name) Fail(m.line, "member '" + m.name + "' declared twice");
        st.members.push_back(std::move(m));
        if (IsPunct(",")) {
          Next();
          continue;
        }
        Expect(";");
        break;
      }
    }
    Next();
    // The error is reported at the token after the closing brace.
    if (st.members.empty()) Fail(Peek().line, "empty struct");
    if (!name.empty()) structs_[name] = st;
    return st;
  }

  // Multiplies in 64 bits so a large element count cannot wrap before the check. A float4x4[16384]
  // is exactly 1 MiB and passes; one more element fails.
  UINT Bytes(const Variable& v) {
    const uint64_t one = BytesOfType(v.type);
    const uint64_t total = one * (v.elements ? v.elements : 1);
    if (total > kMaxBytes) Fail(v.line, "'" + v.name + "' is too large");
    return UINT(total);
  }

  // One dimension only, read with base 0 and accepted from 1 to 65536.
  void ArraySize(Variable* v) {
    if (!IsPunct("[")) return;
    Next();
    const Token& n = Next();
    if (n.kind != Tok::Number) Fail(n.line, "expected an array size before " + Describe(n));
    const long long size = std::strtoll(n.text.c_str(), nullptr, 0);
    if (size < 1 || size > static_cast<long long>(kMaxElements)) Fail(n.line, "array size out of range");
    v->elements = UINT(size);
    Expect("]");
    if (IsPunct("[")) Fail(Peek().line, "arrays of arrays are not supported");
  }

  // Any number of ": name" parts; register(...) and packoffset(...) are skipped and the last plain
  // semantic is kept.
  void Semantic(Variable* v) {
    while (IsPunct(":")) {
      Next();
      const std::string s = ExpectIdent("a semantic");
      if (s == "register" || s == "packoffset") {
        Expect("(");
        SkipBalanced("(", ")", nullptr);
        continue;
      }
      v->semantic = s;
    }
  }

  // Skips to the closer matching an opener already consumed; collects the names inside. Returns the
  // closer's line.
  int SkipBalanced(const char* open, const char* close, std::set<std::string>* names) {
    int depth = 1;
    for (;;) {
      const Token& t = Next();
      if (t.kind == Tok::End) Fail(t.line, std::string("unexpected end of file, expected '") + close + "'");
      if (t.kind == Tok::Punct && t.text == open) ++depth;
      if (t.kind == Tok::Punct && t.text == close && --depth == 0) return t.line;
      if (t.kind == Tok::Ident && names) names->insert(t.text);
    }
  }

  // Prototypes, definitions and overloads of one name share an entry: the first line is kept, refs
  // from every parameter list and body accumulate, and the last body sets the body range.
  void FunctionRest(const std::string& name, int line) {
    Function& f = out_->functions[name];
    f.name = name;
    if (!f.line) f.line = line;
    Expect("(");
    SkipBalanced("(", ")", &f.refs);
    // A return semantic such as ": COLOR" after the parameter list is read and dropped.
    while (IsPunct(":")) {
      Next();
      ExpectIdent("a semantic");
    }
    if (IsPunct(";")) {
      Next();
      return;
    }
    if (!IsPunct("{")) Fail(Peek().line, "expected a function body before " + Describe(Peek()));
    Next();
    // The body range starts at the declaration's line, not at the brace.
    f.bodyFirst = line;
    f.bodyLast = SkipBalanced("{", "}", &f.refs);
    f.hasBody = true;
  }

  // Every declarator gets the same type and flags. Annotations are read before the initializer,
  // and the value is zero-filled to its full size first, so parts an initializer leaves out stay
  // zero.
  void Declarators(const TypeInfo& ty, Flags flags) {
    for (;;) {
      Variable v;
      v.line = Peek().line;
      v.name = ExpectIdent("a name");
      v.type = ty;
      v.isStatic = flags.isStatic;
      v.shared = flags.shared;
      ArraySize(&v);
      Semantic(&v);
      v.bytes = Bytes(v);
      if (IsPunct("<")) {
        Next();
        Annotations(&v.annotations, 0);
      }
      v.value.assign(v.bytes, 0);
      if (IsPunct("=")) {
        Next();
        Initializer(&v);
      }
      // Names are unique across all parameters; the linear scan makes this quadratic in the
      // parameter count.
      for (const Variable& other : out_->parameters)
        if (other.name == v.name) Fail(v.line, "'" + v.name + "' declared twice");
      out_->parameters.push_back(std::move(v));
      if (IsPunct(",")) {
        Next();
        continue;
      }
      Expect(";");
      return;
    }
  }

  // Each annotation must have an initializer, and only numbers and strings are allowed;
  // annotations carry no annotations of their own.
  void Annotations(std::vector<Variable>* list, int depth) {
    while (!IsPunct(">")) {
      if (Peek().kind == Tok::End) Fail(Peek().line, "unexpected end of file in annotations");
      Variable a;
      a.line = Peek().line;
      if (!Type(&a.type, false)) Fail(a.line, "unknown type " + Describe(Peek()));
      if (a.type.cls == D3DXPC_OBJECT && a.type.type != D3DXPT_STRING)
        Fail(a.line, "annotations hold numbers and strings only");
      a.name = ExpectIdent("an annotation name");
      ArraySize(&a);
      a.bytes = Bytes(a);
      a.value.assign(a.bytes, 0);
      Expect("=");
      Initializer(&a);
      Expect(";");
      list->push_back(std::move(a));
    }
    Next();
    (void)depth;
  }

  // ---- initialisers -------------------------------------------------------------------------

  void Initializer(Variable* v) {
    const TypeInfo& t = v->type;
    if (t.cls == D3DXPC_OBJECT) {
      if (t.type == D3DXPT_STRING) {
        const Token& s = Next();
        if (s.kind != Tok::String) Fail(s.line, "expected a string before " + Describe(s));
        v->text = s.text;
        while (Peek().kind == Tok::String) v->text += Next().text;
        return;
      }
      ObjectInitializer(v);
      return;
    }
    std::vector<double> values;
    Values(&values, 0);
    std::vector<D3DXPARAMETER_TYPE> slots;
    Slots(t, v->elements, &slots);
    if (values.size() > slots.size()) Fail(v->line, "too many values for '" + v->name + "'");
    // A single value fills a scalar only; a shorter list leaves the rest zero.
    BYTE* p = v->value.data();
    for (size_t i = 0; i < values.size(); ++i) {
      const double d = values[i];
      switch (slots[i]) {
        case D3DXPT_FLOAT: {
          const float f = static_cast<float>(d);
          std::memcpy(p + 4 * i, &f, 4);
          break;
        }
        case D3DXPT_BOOL: {
          // Any nonzero value stores 1.
          const int32_t b = d != 0.0 ? 1 : 0;
          std::memcpy(p + 4 * i, &b, 4);
          break;
        }
        default: {
          int32_t n = 0;
          // Integer slots saturate and NaN or infinity becomes 0, so 3e9 stores INT32_MAX and -1.5
          // stores -1.
          if (std::isfinite(d)) n = d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
          std::memcpy(p + 4 * i, &n, 4);
          break;
        }
      }
    }
  }

  // Sampler states, compile expressions, NULL, names: what it mentions and compiles is kept; the
  // assignments of a sampler_state block are kept too.
  void ObjectInitializer(Variable* v) {
    int depth = 0;
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(t.line, "unexpected end of file in initializer");
      if (t.kind == Tok::Punct) {
        if (t.text == "{" || t.text == "(") ++depth;
        if (t.text == "}" || t.text == ")") {
          if (--depth < 0) Fail(t.line, "unbalanced " + Describe(t));
        }
        if (depth == 0 && (t.text == ";" || t.text == ",")) return;
        Next();
        continue;
      }
      if (t.kind == Tok::Ident && t.text == "compile") {
        Next();
        // The profile is peeked before Compile consumes it; only the first compile expression
        // becomes the variable's own shader.
        const std::string profile = Peek().text;
        const std::string function = Compile(&v->refs, &v->profiles);
        if (v->compileFunction.empty()) v->compileProfile = profile, v->compileFunction = function;
        continue;
      }
      if (t.kind == Tok::Ident && t.text == "sampler_state" && IsPunct("{", 1)) {
        Next();
        Next();
        while (!IsPunct("}")) Assignment(&v->states, &v->refs, &v->profiles);
        Next();
        continue;
      }
      // Other identifiers, such as texture names or NULL, are kept as references for Reachable.
      if (t.kind == Tok::Ident && t.text != "sampler_state") v->refs.insert(t.text);
      Next();
    }
  }

  // Reads "<profile> <function>(...)" after "compile"; returns the function's name.
  std::string Compile(std::set<std::string>* refs, std::vector<std::string>* profiles) {
    const int line = Peek().line;
    const std::string profile = ExpectIdent("a shader profile");
    if (!ProfileVersion(profile)) Fail(line, "invalid profile '" + profile + "'");
    profiles->push_back(profile);
    const std::string fn = ExpectIdent("a function name");
    refs->insert(fn);
    compiled_.emplace(fn, line);
    Expect("(");
    SkipBalanced("(", ")", refs);
    return fn;
  }

  // Flattens braces and constructor calls into one list, so {float2(1, 2), 3} gives 1, 2, 3. The
  // constructor's type is not checked against the target, and a trailing comma before '}' or ')'
  // is accepted.
  void Values(std::vector<double>* out, int depth) {
    if (depth > kMaxDepth) Fail(Peek().line, "initializer nested too deeply");
    // Checked before each value is read, so the list stops growing shortly past kMaxValues.
    if (out->size() > kMaxValues) Fail(Peek().line, "initializer too long");
    if (IsPunct("{")) {
      Next();
      while (!IsPunct("}")) {
        Values(out, depth + 1);
        if (IsPunct(",")) {
          Next();
          continue;
        }
        if (!IsPunct("}")) Fail(Peek().line, "expected '}' before " + Describe(Peek()));
      }
      Next();
      return;
    }
    TypeInfo ctor;
    if (Peek().kind == Tok::Ident && (NumericType(Peek().text, &ctor) || Peek().text == "vector" ||
                                      Peek().text == "matrix") && IsPunct("(", 1)) {
      Next();
      Next();
      while (!IsPunct(")")) {
        Values(out, depth + 1);
        if (IsPunct(",")) {
          Next();
          continue;
        }
        if (!IsPunct(")")) Fail(Peek().line, "expected ')' before " + Describe(Peek()));
      }
      Next();
      return;
    }
    double sign = 1.0;
    // Leading signs fold into one, so "- -2" reads as 2.
    while (IsPunct("-") || IsPunct("+")) {
      if (Peek().text == "-") sign = -sign;
      Next();
    }
    const Token& t = Next();
    if (t.kind == Tok::Ident && (t.text == "true" || t.text == "false")) {
      out->push_back(t.text == "true" ? 1.0 : 0.0);
      return;
    }
    if (t.kind != Tok::Number) Fail(t.line, "expected a constant value before " + Describe(t));
    double d = 0.0;
    if (!NumberValue(t.text, &d)) Fail(t.line, "malformed number '" + t.text + "'");
    out->push_back(sign * d);
  }

  // ---- techniques ---------------------------------------------------------------------------

  void TechniqueBlock() {
    Technique tech;
    if (Peek().kind == Tok::Ident) tech.name = Next().text;
    if (IsPunct("<")) {
      Next();
      Annotations(&tech.annotations, 0);
    }
    Expect("{");
    while (!IsPunct("}")) {
      if (!IsIdent("pass")) Fail(Peek().line, "expected 'pass' before " + Describe(Peek()));
      Next();
      Pass pass;
      if (Peek().kind == Tok::Ident) pass.name = Next().text;
      if (IsPunct("<")) {
        Next();
        Annotations(&pass.annotations, 0);
      }
      Expect("{");
      while (!IsPunct("}")) Assignment(&pass.states, &pass.refs, &pass.profiles);
      Next();
      for (const Pass& other : tech.passes)
        if (!pass.name.empty() && other.name == pass.name) Fail(Peek().line, "pass '" + pass.name + "' declared twice");
      tech.passes.push_back(std::move(pass));
    }
    Next();
    for (const Technique& other : out_->techniques)
      if (!tech.name.empty() && other.name == tech.name)
        Fail(Peek().line, "technique '" + tech.name + "' declared twice");
    out_->techniques.push_back(std::move(tech));
  }


  // "State[n] = value;" with the value's tokens kept.
  void Assignment(std::vector<StateAssignment>* out, std::set<std::string>* refs, std::vector<std::string>* profiles) {
    StateAssignment a;
    a.line = Peek().line;
    a.state = ExpectIdent("a state name");
    if (IsPunct("[")) {
      Next();
      const Token& n = Next();
      if (n.kind != Tok::Number) Fail(n.line, "expected an index before " + Describe(n));
      a.index = std::atoi(n.text.c_str());
      Expect("]");
    }
    Expect("=");
    int depth = 0;
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(t.line, "unexpected end of file in pass");
      if (t.kind == Tok::Punct) {
        if (t.text == "(" || t.text == "{") ++depth;
        if (t.text == ")" || t.text == "}") {
          if (--depth < 0) Fail(t.line, "unbalanced " + Describe(t));
        }
        Next();
        if (depth == 0 && t.text == ";") break;
        // Tokens beyond kMaxValues are still consumed but no longer kept.
        if (a.value.size() < kMaxValues) a.value.push_back(t.text);
        continue;
      }
      // A compile expression leaves no tokens in the value; only the first one becomes the
      // assignment's profile and function.
      if (t.kind == Tok::Ident && t.text == "compile") {
        Next();
        const std::string profile = Peek().text;
        const std::string function = Compile(refs, profiles);
        if (a.profile.empty()) a.profile = profile, a.function = function;
        continue;
      }
      if (t.kind == Tok::Ident) refs->insert(t.text);
      if (a.value.size() < kMaxValues) a.value.push_back(t.text);
      Next();
    }
    out->push_back(std::move(a));
  }

  std::vector<Token> t_;
  size_t p_ = 0;
  Source* out_;
  std::map<std::string, TypeInfo> structs_;
  std::map<std::string, TypeInfo> aliases_;
  // A multimap so each use of a function gets checked and reported with its own line.
  std::multimap<std::string, int> compiled_;  // functions named by compile expressions, with the line
};

}  // namespace

// Suffix letters are stripped from the end first: "1.5f" reads as 1.5. In hex only l and u are
// stripped, since f is a digit, so "0x1F" is 31; a bare "0x" fails. The whole rest must parse, so
// "1.2.3" fails.
bool NumberValue(const std::string& text, double* out) {
  std::string digits = text;
  const bool hex = digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  // Type suffixes; a hex number's F is a digit.
  while (!digits.empty() && std::strchr(hex ? "lLuU" : "fFhHlLuU", digits.back())) digits.pop_back();
  if (digits.empty() || (hex && digits.size() == 2)) return false;
  char* end = nullptr;
  // Hex goes through unsigned 64-bit, so values beyond its range saturate before becoming a
  // double.
  const double d = hex ? double(std::strtoull(digits.c_str() + 2, &end, 16)) : std::strtod(digits.c_str(), &end);
  if (!end || *end != '\0') return false;
  *out = d;
  return true;
}

bool ReadSource(const char* data, size_t size, Source* out, std::string* error) {
  *out = Source{};
  try {
    // Null data reads as empty text; Tokenize runs inside the try so its errors are caught too.
    Reader reader(Tokenize(data ? data : "", data ? size : 0), out);
    reader.Run();
    return true;
  } catch (const ReadError& e) {
    if (error) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "(%d): error: ", e.line);
      *error = buf + e.what;
    }
    *out = Source{};
    return false;
  }
}

// Accepts "vs_M_m" or "ps_M_m" with major 1–3 and minor 0–4, or a, b or x, which read as minor 1.
// The result follows the D3DVS_VERSION / D3DPS_VERSION layout: "ps_2_0" gives 0xFFFF0200, "vs_3_0"
// 0xFFFE0300, "ps_2_a" 0xFFFF0201. Any other name, "ps_2_10" included, gives 0.
DWORD ProfileVersion(const std::string& p) {
  if (p.size() < 6 || p[2] != '_' || p[4] != '_') return 0;
  const bool pixel = p.compare(0, 2, "ps") == 0;
  if (!pixel && p.compare(0, 2, "vs") != 0) return 0;
  const char major = p[3];
  if (major < '1' || major > '3') return 0;
  const std::string minor = p.substr(5);
  DWORD m;
  if (minor.size() == 1 && minor[0] >= '0' && minor[0] <= '4')
    m = DWORD(minor[0] - '0');
  else if (minor == "a" || minor == "b" || minor == "x")
    m = 1;
  else
    return 0;
  const DWORD base = pixel ? 0xFFFF0000u : 0xFFFE0000u;
  return base | (DWORD(major - '0') << 8) | m;
}

// Tests only the prefix; it does not check that the rest forms a valid profile.
bool IsPixelProfile(const std::string& profile) { return profile.compare(0, 3, "ps_") == 0; }

// Works through a stack, starting from every start name, even those that name nothing. Each name's
// function refs and parameter refs are followed, so a shader variable pulls in the function its
// compile expression names. The seen set stops cycles, and the result holds every identifier
// reached, whether or not it names a function or parameter.
std::set<std::string> Reachable(const Source& source, const std::set<std::string>& start) {
  std::set<std::string> seen;
  std::vector<std::string> work(start.begin(), start.end());
  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    if (!seen.insert(name).second) continue;
    auto f = source.functions.find(name);
    if (f != source.functions.end())
      for (const std::string& r : f->second.refs)
        if (!seen.count(r)) work.push_back(r);
    for (const Variable& v : source.parameters)
      if (v.name == name)
        for (const std::string& r : v.refs)
          if (!seen.count(r)) work.push_back(r);
  }
  return seen;
}

}  // namespace plat::d3dx::fx
