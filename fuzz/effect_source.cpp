// The effect-source reader, and an effect made from whatever it accepts: every parameter and
// technique is walked, read and written through the effect interface the way the engine does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "support/fuzz_env.h"
#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/effect_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::d3dx::fx::Source source;
  std::string error;
  // The reader's result and error text are not used. D3DXCreateEffect below parses the same bytes
  // again on its own.
  plat::d3dx::fx::ReadSource(reinterpret_cast<const char*>(data), size, &source, &error);

  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  // On failure the error buffer, if any, is released and the input ends here.
  if (FAILED(D3DXCreateEffect(fuzzenv::Device(), data, UINT(size), nullptr, nullptr, 0, nullptr, &effect, &errors))) {
    if (errors) errors->Release();
    return 0;
  }
  D3DXHANDLE tech = nullptr, next = nullptr;
  std::vector<BYTE> bytes;
  // Starting from a null handle yields the first valid technique. The loop ends when the search
  // fails or returns null, and because tech is advanced first, the continue below still moves on
  // to the next technique.
  while (SUCCEEDED(effect->FindNextValidTechnique(tech, &next)) && next) {
    tech = next;
    D3DXTECHNIQUE_DESC td{};
    effect->GetTechniqueDesc(tech, &td);
    if (FAILED(effect->SetTechnique(tech))) continue;
    // Parameters are walked by index until GetParameter returns a null handle.
    for (UINT i = 0;; ++i) {
      D3DXHANDLE p = effect->GetParameter(nullptr, i);
      if (!p) break;
      D3DXPARAMETER_DESC pd{};
      effect->GetParameterDesc(p, &pd);
      effect->IsParameterUsed(p, tech);
      // The buffer is 16 bytes larger than the parameter. Strings and texture types are skipped
      // for the raw value round trip.
      bytes.assign(pd.Bytes + 16, 0);
      if (pd.Type != D3DXPT_STRING && !(pd.Type >= D3DXPT_TEXTURE && pd.Type <= D3DXPT_TEXTURECUBE)) {
        effect->GetValue(p, bytes.data(), UINT(bytes.size()));
        effect->SetValue(p, bytes.data(), UINT(bytes.size()));
      }
      const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
      const D3DXVECTOR4 v(1, 2, 3, 4);
      effect->SetMatrix(p, &m);
      effect->SetVector(p, &v);
      effect->SetFloat(p, 1.5f);
      effect->SetTexture(p, nullptr);
      // Annotations are walked by index until a null handle, and each one is read as a string.
      for (UINT a = 0; effect->GetAnnotation(p, a); ++a) {
        LPCSTR s = nullptr;
        effect->GetString(effect->GetAnnotation(p, a), &s);
      }
    }
    UINT passes = 0;
    // Begin reports the pass count, and each pass is begun, committed and ended in turn.
    if (SUCCEEDED(effect->Begin(&passes, 0))) {
      for (UINT k = 0; k < passes; ++k) {
        effect->BeginPass(k);
        effect->CommitChanges();
        effect->EndPass();
      }
      effect->End();
    }
  }
  effect->Release();
  return 0;
}
