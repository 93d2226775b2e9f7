/*
 * Turns the state assignments of an effect pass into device calls. StateValue finds a state
 * through States(), which holds the sampler and texture-stage entries plus every render state the
 * effect column allows, and reads each value token with Term. PassApplier compiles each (profile,
 * function) pair once from the whole source text and caches the result, failures included. Begin
 * saves the device state, BeginPass applies the pass's assignments in order and then writes the
 * constants of the shaders it set, Commit rewrites those constants, and End restores the saved
 * state. All device work runs inside InternalCalls scopes and only when the device draws.
 */
#include "platform/d3dx9/effect_pass.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/internal.h"
#include "platform/d3dx9/shader.h"

namespace plat::d3dx::fx {
namespace {

using plat::d3d::detail::InternalCalls;

// Works on a copy; the cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value families of states, each with its names.
const std::map<std::string, std::map<std::string, DWORD>>& Names() {
  // Built on first use and never deleted, so it stays valid during static destruction. The same
  // name can mean different values in different families ("none" is D3DCULL_NONE, D3DFOG_NONE or
  // D3DTEXF_NONE), which is why Term looks names up only in the state's own family.
  static const auto* names = new std::map<std::string, std::map<std::string, DWORD>>{
      {"zbuffer", {{"true", D3DZB_TRUE}, {"false", D3DZB_FALSE}, {"usew", D3DZB_USEW}}},
      {"fill", {{"point", D3DFILL_POINT}, {"wireframe", D3DFILL_WIREFRAME}, {"solid", D3DFILL_SOLID}}},
      {"shade", {{"flat", D3DSHADE_FLAT}, {"gouraud", D3DSHADE_GOURAUD}, {"phong", D3DSHADE_PHONG}}},
      {"blend",
       {{"zero", D3DBLEND_ZERO}, {"one", D3DBLEND_ONE}, {"srccolor", D3DBLEND_SRCCOLOR},
        {"invsrccolor", D3DBLEND_INVSRCCOLOR}, {"srcalpha", D3DBLEND_SRCALPHA}, {"invsrcalpha", D3DBLEND_INVSRCALPHA},
        {"destalpha", D3DBLEND_DESTALPHA}, {"invdestalpha", D3DBLEND_INVDESTALPHA}, {"destcolor", D3DBLEND_DESTCOLOR},
        {"invdestcolor", D3DBLEND_INVDESTCOLOR}, {"srcalphasat", D3DBLEND_SRCALPHASAT},
        {"bothsrcalpha", D3DBLEND_BOTHSRCALPHA}, {"bothinvsrcalpha", D3DBLEND_BOTHINVSRCALPHA},
        {"blendfactor", D3DBLEND_BLENDFACTOR}, {"invblendfactor", D3DBLEND_INVBLENDFACTOR}}},
      {"blendop",
       {{"add", D3DBLENDOP_ADD}, {"subtract", D3DBLENDOP_SUBTRACT}, {"revsubtract", D3DBLENDOP_REVSUBTRACT},
        {"min", D3DBLENDOP_MIN}, {"max", D3DBLENDOP_MAX}}},
      {"cull", {{"none", D3DCULL_NONE}, {"cw", D3DCULL_CW}, {"ccw", D3DCULL_CCW}}},
      {"cmp",
       {{"never", D3DCMP_NEVER}, {"less", D3DCMP_LESS}, {"equal", D3DCMP_EQUAL}, {"lessequal", D3DCMP_LESSEQUAL},
        {"greater", D3DCMP_GREATER}, {"notequal", D3DCMP_NOTEQUAL}, {"greaterequal", D3DCMP_GREATEREQUAL},
        {"always", D3DCMP_ALWAYS}}},
      {"stencilop",
       {{"keep", D3DSTENCILOP_KEEP}, {"zero", D3DSTENCILOP_ZERO}, {"replace", D3DSTENCILOP_REPLACE},
        {"incrsat", D3DSTENCILOP_INCRSAT}, {"decrsat", D3DSTENCILOP_DECRSAT}, {"invert", D3DSTENCILOP_INVERT},
        {"incr", D3DSTENCILOP_INCR}, {"decr", D3DSTENCILOP_DECR}}},
      {"fog", {{"none", D3DFOG_NONE}, {"exp", D3DFOG_EXP}, {"exp2", D3DFOG_EXP2}, {"linear", D3DFOG_LINEAR}}},
      {"mcs", {{"material", D3DMCS_MATERIAL}, {"color1", D3DMCS_COLOR1}, {"color2", D3DMCS_COLOR2}}},
      {"filter",
       {{"none", D3DTEXF_NONE}, {"point", D3DTEXF_POINT}, {"linear", D3DTEXF_LINEAR},
        {"anisotropic", D3DTEXF_ANISOTROPIC}, {"pyramidalquad", D3DTEXF_PYRAMIDALQUAD},
        {"gaussianquad", D3DTEXF_GAUSSIANQUAD}}},
      {"address",
       {{"wrap", D3DTADDRESS_WRAP}, {"mirror", D3DTADDRESS_MIRROR}, {"clamp", D3DTADDRESS_CLAMP},
        {"border", D3DTADDRESS_BORDER}, {"mirroronce", D3DTADDRESS_MIRRORONCE}}},
      {"textureop",
       {{"disable", D3DTOP_DISABLE}, {"selectarg1", D3DTOP_SELECTARG1}, {"selectarg2", D3DTOP_SELECTARG2},
        {"modulate", D3DTOP_MODULATE}, {"modulate2x", D3DTOP_MODULATE2X}, {"modulate4x", D3DTOP_MODULATE4X},
        {"add", D3DTOP_ADD}, {"addsigned", D3DTOP_ADDSIGNED}, {"addsigned2x", D3DTOP_ADDSIGNED2X},
        {"subtract", D3DTOP_SUBTRACT}, {"addsmooth", D3DTOP_ADDSMOOTH},
        {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA}, {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA},
        {"blendfactoralpha", D3DTOP_BLENDFACTORALPHA}, {"blendtexturealphapm", D3DTOP_BLENDTEXTUREALPHAPM},
        {"blendcurrentalpha", D3DTOP_BLENDCURRENTALPHA}, {"premodulate", D3DTOP_PREMODULATE},
        {"modulatealpha_addcolor", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"modulatecolor_addalpha", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"modulateinvalpha_addcolor", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"modulateinvcolor_addalpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA}, {"bumpenvmap", D3DTOP_BUMPENVMAP},
        {"bumpenvmapluminance", D3DTOP_BUMPENVMAPLUMINANCE}, {"dotproduct3", D3DTOP_DOTPRODUCT3},
        {"multiplyadd", D3DTOP_MULTIPLYADD}, {"lerp", D3DTOP_LERP}}},
      {"texturearg",
       {{"diffuse", D3DTA_DIFFUSE}, {"current", D3DTA_CURRENT}, {"texture", D3DTA_TEXTURE},
        {"tfactor", D3DTA_TFACTOR}, {"specular", D3DTA_SPECULAR}, {"temp", D3DTA_TEMP}, {"constant", D3DTA_CONSTANT},
        {"complement", D3DTA_COMPLEMENT}, {"alphareplicate", D3DTA_ALPHAREPLICATE}}},
      {"bool", {{"true", 1}, {"false", 0}}},
  };
  return *names;
}

// kind picks which device setter Apply calls; id is cast to that setter's state enum.
struct StateInfo {
  enum Kind { Render, Sampler, Stage } kind;
  DWORD id;
  const char* family;  // a key of Names(), "" for numbers, "float" for float bits
};

// The render states an effect may set, with their names' family (render_state_table.h's effect
// column); the name is the state's own in lower case.
struct RenderStateName {
  const char* name;
  D3DRENDERSTATETYPE id;
  const char* family;  // nullptr: effects cannot set it
};
// Each row keeps the state's name as written in the list, its D3DRS_ constant and its effect
// column; Lower is applied when States() indexes it.
constexpr RenderStateName kRenderStates[] = {
#define EFFECT_STATE(name, value, def, block, effect, ...) {#name, D3DRS_##name, effect},
    D3D9_RENDER_STATES(EFFECT_STATE)
#undef EFFECT_STATE
};

// Built once on first use. emplace keeps an existing key, so a render state whose lower-case name
// matched a sampler or stage key above would not replace it; rows with a null family are left out,
// and assignments to them fail the lookup and are skipped.
const std::map<std::string, StateInfo>& States() {
  static const auto* states = [] {
    auto* m = new std::map<std::string, StateInfo>{
        {"addressu", {StateInfo::Sampler, D3DSAMP_ADDRESSU, "address"}},
        {"addressv", {StateInfo::Sampler, D3DSAMP_ADDRESSV, "address"}},
        {"addressw", {StateInfo::Sampler, D3DSAMP_ADDRESSW, "address"}},
        {"bordercolor", {StateInfo::Sampler, D3DSAMP_BORDERCOLOR, ""}},
        {"magfilter", {StateInfo::Sampler, D3DSAMP_MAGFILTER, "filter"}},
        {"minfilter", {StateInfo::Sampler, D3DSAMP_MINFILTER, "filter"}},
        {"mipfilter", {StateInfo::Sampler, D3DSAMP_MIPFILTER, "filter"}},
        {"mipmaplodbias", {StateInfo::Sampler, D3DSAMP_MIPMAPLODBIAS, "float"}},
        {"maxmiplevel", {StateInfo::Sampler, D3DSAMP_MAXMIPLEVEL, ""}},
        {"maxanisotropy", {StateInfo::Sampler, D3DSAMP_MAXANISOTROPY, ""}},
        {"colorop", {StateInfo::Stage, D3DTSS_COLOROP, "textureop"}},
        {"colorarg0", {StateInfo::Stage, D3DTSS_COLORARG0, "texturearg"}},
        {"colorarg1", {StateInfo::Stage, D3DTSS_COLORARG1, "texturearg"}},
        {"colorarg2", {StateInfo::Stage, D3DTSS_COLORARG2, "texturearg"}},
        {"alphaop", {StateInfo::Stage, D3DTSS_ALPHAOP, "textureop"}},
        {"alphaarg0", {StateInfo::Stage, D3DTSS_ALPHAARG0, "texturearg"}},
        {"alphaarg1", {StateInfo::Stage, D3DTSS_ALPHAARG1, "texturearg"}},
        {"alphaarg2", {StateInfo::Stage, D3DTSS_ALPHAARG2, "texturearg"}},
        {"texcoordindex", {StateInfo::Stage, D3DTSS_TEXCOORDINDEX, ""}},
        {"texturetransformflags", {StateInfo::Stage, D3DTSS_TEXTURETRANSFORMFLAGS, ""}},
        {"resultarg", {StateInfo::Stage, D3DTSS_RESULTARG, "texturearg"}},
    };
    for (const RenderStateName& r : kRenderStates)
      if (r.family) m->emplace(Lower(r.name), StateInfo{StateInfo::Render, r.id, r.family});
    return m;
  }();
  return *states;
}

// One term of a value: a number, a name of the state's family, or a parameter.
bool Term(const std::string& token, const std::string& family, const ParamLookup& params, DWORD* out) {
  // Tries, in order: a name of the state's family (so "true" under zbuffer gives D3DZB_TRUE), then
  // true/false as 1/0 for any family, then a number, then a parameter. A float-family number is
  // stored as float bits ("0.5" gives the bits of 0.5f); any other number is truncated toward
  // zero, and negatives wrap through int64_t, so -1 becomes 0xFFFFFFFF.
  const std::string low = Lower(token);
  const auto& names = Names();
  if (!family.empty() && family != "float") {
    auto f = names.find(family);
    if (f != names.end()) {
      auto n = f->second.find(low);
      if (n != f->second.end()) return *out = n->second, true;
    }
  }
  if (low == "true" || low == "false") return *out = low == "true", true;
  if (!token.empty() && (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '.' || token[0] == '-')) {
    double d = 0.0;
    if (!NumberValue(token, &d)) return false;
    if (family == "float") return *out = std::bit_cast<DWORD>(float(d)), true;
    if (!(d >= -2147483648.0 && d <= 4294967295.0)) return false;  // no DWORD
    return *out = DWORD(int64_t(d)), true;
  }
  // Only the first 4 bytes of a parameter count, so a float4 parameter gives its x. A float
  // parameter is truncated for integer states, an int or bool parameter becomes float bits for
  // float states; parameters of any other type fail the term.
  ParamValue v;
  if (params && params(token, &v) && v.var && v.size >= 4) {
    const D3DXPARAMETER_TYPE t = v.var->type.type;
    if (t == D3DXPT_FLOAT) {
      float f;
      std::memcpy(&f, v.bytes, 4);
      return *out = family == "float" ? std::bit_cast<DWORD>(f) : DWORD(int64_t(f)), true;
    }
    if (t == D3DXPT_INT || t == D3DXPT_BOOL) {
      int32_t n;
      std::memcpy(&n, v.bytes, 4);
      return *out = family == "float" ? std::bit_cast<DWORD>(float(n)) : DWORD(n), true;
    }
  }
  return false;
}

}  // namespace

// Unknown states and values whose tokens are only brackets and bars return false and leave *out
// untouched; one unreadable term fails the whole value. Example: ColorArg1 tokens "Texture", "|",
// "Complement" give D3DTA_TEXTURE | D3DTA_COMPLEMENT.
bool StateValue(const std::string& state, const std::vector<std::string>& value, const ParamLookup& params,
                DWORD* out) {
  auto s = States().find(Lower(state));
  if (s == States().end()) return false;
  const std::string family = s->second.family;
  // Terms joined by '|', inside optional parentheses or angle brackets.
  DWORD result = 0;
  bool any = false;
  for (const std::string& t : value) {
    if (t == "(" || t == ")" || t == "<" || t == ">" || t == "|") continue;
    DWORD term = 0;
    if (!Term(t, family, params, &term)) return false;
    // OR-ing float bits would give a meaningless float, so for float states the last term replaces
    // the ones before.
    result = any && family != "float" ? (result | term) : term;
    any = true;
  }
  if (any) *out = result;
  return any;
}

PassApplier::PassApplier(IDirect3DDevice9* device, std::string sourceText, const Source* source)
    : device_(device), text_(std::move(sourceText)), source_(source) {
  // Decided once here: on a device whose back end does not draw, Begin, BeginPass, Commit and End
  // return at once.
  active_ = plat::d3d::detail::DeviceImpl::BackendOf(device).DrawsPixels();
}

PassApplier::~PassApplier() { Release(); }

// Not gated on active_. current_ holds pointers into shaders_, so it is emptied with the cache;
// the next ShaderFor compiles again.
void PassApplier::Release() {
  InternalCalls internal;
  if (saved_) saved_->Release();
  saved_ = nullptr;
  for (auto& [key, s] : shaders_) {
    if (s.shader) s.shader->Release();
    if (s.table) s.table->Release();
  }
  shaders_.clear();
  current_.clear();
}

void PassApplier::Begin(DWORD flags) {
  if (!active_) return;
  InternalCalls internal;
  // Releases a block left by an earlier Begin so a second Begin does not hold two.
  if (saved_) saved_->Release(), saved_ = nullptr;
  // With D3DXFX_DONOTSAVESTATE no block exists, and End leaves the pass's states on the device.
  if (!(flags & D3DXFX_DONOTSAVESTATE)) device_->CreateStateBlock(D3DSBT_ALL, &saved_);
}

// Returns a pointer into the map node, which stays valid across later insertions, so current_ can
// keep it until Release.
PassApplier::Shader* PassApplier::ShaderFor(const StateAssignment& a) {
  const auto key = std::make_pair(a.profile, a.function);
  auto it = shaders_.find(key);
  // A cached pair that failed returns nullptr without compiling again; failures are retried only
  // after Release.
  if (it != shaders_.end()) return it->second.shader ? &it->second : nullptr;
  // The entry is made before compiling so that a failure is remembered too.
  Shader& s = shaders_[key];
  s.pixel = IsPixelProfile(a.profile);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  if (FAILED(D3DXCompileShader(text_.data(), UINT(text_.size()), nullptr, nullptr, a.function.c_str(),
                               a.profile.c_str(), 0, &code, &errors, &s.table))) {
    // error_ is only overwritten on a failed compile, so it keeps the message of the latest
    // failure.
    if (errors) error_.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
  } else if (s.pixel) {
    IDirect3DPixelShader9* ps = nullptr;
    // If device creation fails, the entry keeps its constant table but no shader, and callers see
    // nullptr.
    if (SUCCEEDED(device_->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps))) s.shader = ps;
  } else {
    IDirect3DVertexShader9* vs = nullptr;
    if (SUCCEEDED(device_->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vs))) s.shader = vs;
  }
  if (code) code->Release();
  if (errors) errors->Release();
  return s.shader ? &s : nullptr;
}

// Walks the sampler_state assignments of a sampler parameter. Only sampler-kind states are set;
// stage or render states named inside the block, and values that do not read, are skipped.
void PassApplier::ApplySampler(DWORD sampler, const Variable& var, const ParamLookup& params) {
  for (const StateAssignment& a : var.states) {
    if (Lower(a.state) == "texture") {
      // The last token that is not a bracket names the parameter: "Texture = <DiffuseMap>;" gives
      // DiffuseMap. An unknown name unbinds the stage by setting a null texture.
      std::string name;
      for (const std::string& t : a.value)
        if (t != "<" && t != ">" && t != "(" && t != ")") name = t;
      ParamValue v;
      device_->SetTexture(sampler, params && params(name, &v) ? v.texture : nullptr);
      continue;
    }
    auto s = States().find(Lower(a.state));
    DWORD value = 0;
    if (s != States().end() && s->second.kind == StateInfo::Sampler && StateValue(a.state, a.value, params, &value))
      device_->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(s->second.id), value);
  }
}

// Enumerates the shader's top-level constants and matches each by name to an effect parameter;
// constants with no matching parameter keep whatever the device held.
void PassApplier::WriteConstants(const Shader& s, const ParamLookup& params) {
  D3DXCONSTANTTABLE_DESC desc{};
  if (!s.table || FAILED(s.table->GetDesc(&desc))) return;
  for (UINT i = 0; i < desc.Constants; ++i) {
    D3DXHANDLE h = s.table->GetConstant(nullptr, i);
    D3DXCONSTANT_DESC c{};
    UINT n = 1;
    if (!h || FAILED(s.table->GetConstantDesc(h, &c, &n)) || !c.Name) continue;
    ParamValue v;
    if (!params || !params(c.Name, &v)) continue;
    // A sampler constant does not take bytes: the register the table gives it receives the texture
    // and states of the parameter's sampler_state block. UINT(-1) means the table gave no
    // register.
    if (c.RegisterSet == D3DXRS_SAMPLER) {
      const UINT sampler = s.table->GetSamplerIndex(h);
      if (sampler != UINT(-1) && v.var) ApplySampler(sampler, *v.var, params);
      continue;
    }
    // The parameter's raw bytes go through the table, which places them in the constant's
    // registers.
    if (v.bytes && v.size) s.table->SetValue(device_, h, v.bytes, UINT(v.size));
  }
}

// Shader states compile and bind a shader; sampler and texture states need an index; every other
// state goes through StateValue to the setter its kind selects.
void PassApplier::Apply(const StateAssignment& a, const ParamLookup& params) {
  const std::string state = Lower(a.state);
  if (state == "vertexshader" || state == "pixelshader") {
    // "compile vs_2_0 VS()" in the pass, or the name of a shader variable that compiles one.
    StateAssignment compiled = a;
    // Without an inline compile, each value token is looked up as a shader variable; the last one
    // with a compile expression wins.
    if (compiled.function.empty()) {
      ParamValue v;
      for (const std::string& t : a.value)
        if (params && params(t, &v) && v.var && !v.var->compileFunction.empty()) {
          compiled.profile = v.var->compileProfile;
          compiled.function = v.var->compileFunction;
        }
    }
    // No function, or a failed compile, binds a null shader, leaving the device without a
    // programmable shader of that kind.
    Shader* s = compiled.function.empty() ? nullptr : ShaderFor(compiled);
    const bool pixel = state == "pixelshader";
    if (pixel)
      device_->SetPixelShader(s ? static_cast<IDirect3DPixelShader9*>(s->shader) : nullptr);
    else
      device_->SetVertexShader(s ? static_cast<IDirect3DVertexShader9*>(s->shader) : nullptr);
    // Only shaders that were created are kept, so constants are written for those alone.
    if (s) current_.push_back(s);
    return;
  }
  if (state == "sampler" || state == "texture") {
    std::string name;
    for (const std::string& t : a.value)
      if (t != "<" && t != ">" && t != "(" && t != ")") name = t;
    ParamValue v;
    // "Sampler = X;" or "Texture = X;" without an [n] index is ignored, as is an unknown name.
    if (a.index < 0 || !params || !params(name, &v)) return;
    if (state == "texture")
      device_->SetTexture(DWORD(a.index), v.texture);
    else if (v.var)
      ApplySampler(DWORD(a.index), *v.var, params);
    return;
  }
  auto s = States().find(state);
  DWORD value = 0;
  if (s == States().end() || !StateValue(a.state, a.value, params, &value)) return;
  // A missing index means 0, so "MinFilter = Linear;" sets sampler 0; render states ignore the
  // index.
  const DWORD index = a.index < 0 ? 0 : DWORD(a.index);
  switch (s->second.kind) {
    case StateInfo::Render: device_->SetRenderState(D3DRENDERSTATETYPE(s->second.id), value); break;
    case StateInfo::Sampler: device_->SetSamplerState(index, D3DSAMPLERSTATETYPE(s->second.id), value); break;
    case StateInfo::Stage: device_->SetTextureStageState(index, D3DTEXTURESTAGESTATETYPE(s->second.id), value); break;
  }
}

void PassApplier::BeginPass(const Pass& pass, const ParamLookup& params) {
  if (!active_) return;
  InternalCalls internal;
  // The previous pass's shaders are forgotten first so their constants are not written again.
  current_.clear();
  for (const StateAssignment& a : pass.states) Apply(a, params);
  // Constants are written after all assignments so they reach every shader this pass set; a shader
  // set twice is written twice.
  for (Shader* s : current_) WriteConstants(*s, params);
}

void PassApplier::Commit(const ParamLookup& params) {
  if (!active_) return;
  InternalCalls internal;
  // Rewrites constants with the parameters' current values without applying states again; uses the
  // shaders of the pass begun last.
  for (Shader* s : current_) WriteConstants(*s, params);
}

// Not gated on active_; device states stay as the pass left them until End restores the saved
// block.
void PassApplier::EndPass() { current_.clear(); }

void PassApplier::End() {
  if (!active_) return;
  InternalCalls internal;
  // Nothing to restore when Begin saved no block; the device then keeps the last pass's states.
  if (saved_) {
    saved_->Apply();
    saved_->Release();
    saved_ = nullptr;
  }
}

}  // namespace plat::d3dx::fx
