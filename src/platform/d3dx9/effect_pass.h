// What an effect's pass does to a device that draws (its back end draws pixels, d3d9/backend.h): its
// state assignments are applied (render, sampler and texture-stage states, textures), its
// "compile" expressions become device shaders made from the effect's source, and the effect's
// parameters reach those shaders' constants, again at each CommitChanges. Begin saves the device's
// state and End restores it unless the caller asks otherwise (D3DXFX_DONOTSAVESTATE).
//
// On a headless device (the null back end) nothing here runs: the headless effect only records its
// calls, so the journal of a headless run is the same with or without effects that could draw.
// Everything here runs as internal calls: it leaves no journal entry and meets no forced result.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/effect_source.h"

struct ID3DXConstantTable;

namespace plat::d3dx::fx {

// A parameter's current value as the effect holds it.
struct ParamValue {
  const Variable* var = nullptr;
  const BYTE* bytes = nullptr;
  size_t size = 0;
  IDirect3DBaseTexture9* texture = nullptr;
};
// Finds a top-level parameter by name; false when the effect has none.
using ParamLookup = std::function<bool(const std::string& name, ParamValue* out)>;

class PassApplier {
 public:
  PassApplier(IDirect3DDevice9* device, std::string sourceText, const Source* source);
  ~PassApplier();
  PassApplier(const PassApplier&) = delete;
  PassApplier& operator=(const PassApplier&) = delete;

  // Whether the device draws; when it does not, the calls below do nothing.
  bool Active() const { return active_; }
  void Begin(DWORD flags);
  void BeginPass(const Pass& pass, const ParamLookup& params);
  void Commit(const ParamLookup& params);
  void EndPass();
  void End();
  // Device objects go with a lost device (shaders survive a reset; the saved state does not).
  void Release();

  // The message of the last shader that did not compile (for the log); empty when all did.
  const std::string& lastError() const { return error_; }

 private:
  struct Shader {
    IUnknown* shader = nullptr;  // IDirect3DVertexShader9 or IDirect3DPixelShader9
    ID3DXConstantTable* table = nullptr;
    bool pixel = false;
  };
  Shader* ShaderFor(const StateAssignment& a);
  void Apply(const StateAssignment& a, const ParamLookup& params);
  void ApplySampler(DWORD sampler, const Variable& var, const ParamLookup& params);
  void WriteConstants(const Shader& s, const ParamLookup& params);

  IDirect3DDevice9* device_;
  std::string text_;
  const Source* source_;
  bool active_ = false;
  IDirect3DStateBlock9* saved_ = nullptr;
  std::map<std::pair<std::string, std::string>, Shader> shaders_;  // (profile, function)
  std::vector<Shader*> current_;  // the shaders of the pass begun
  std::string error_;
};

// The DWORD a state assignment's value gives for `state` ("ZEnable", "MinFilter" ...); false when
// the value is not understood. Parameter names are read through `params`.
bool StateValue(const std::string& state, const std::vector<std::string>& value, const ParamLookup& params,
                DWORD* out);

}  // namespace plat::d3dx::fx
