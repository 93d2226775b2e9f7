// The shader compiler: the first line of the input names the entry, the rest is the source. What
// compiles is made into a shader and its constant table is written by index and by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "support/fuzz_env.h"
#include "platform/d3dx9/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The input is split at its first newline. With no newline the whole input is source and the
  // entry is "main"; "f\nbody" gives entry "f" and source "body".
  const size_t eol = text.find('\n');
  const std::string entry = eol == std::string::npos ? std::string("main") : text.substr(0, eol);
  const std::string source = eol == std::string::npos ? text : text.substr(eol + 1);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  ID3DXConstantTable* table = nullptr;
  // The source is compiled as ps_2_0 with no defines or include handler.
  const HRESULT hr = D3DXCompileShader(source.data(), UINT(source.size()), nullptr, nullptr, entry.c_str(), "ps_2_0",
                                       0, &code, &errors, &table);
  // The error buffer is released whether or not the compile succeeded. Only a success reaches the
  // code and table uses below.
  if (errors) errors->Release();
  if (FAILED(hr)) return 0;
  IDirect3DPixelShader9* shader = nullptr;
  // The compiled bytecode becomes a pixel shader, which is handed to ShaderEntry and then
  // released.
  if (SUCCEEDED(fuzzenv::Device()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader))) {
    plat::d3dx::ShaderEntry(shader);
    shader->Release();
  }
  code->Release();
  D3DXCONSTANTTABLE_DESC td{};
  table->GetDesc(&td);
  std::vector<float> floats(64, 0.5f);
  std::vector<D3DXVECTOR4> vectors(16, D3DXVECTOR4(1, 2, 3, 4));
  // Each constant is looked up by index and written as a float, as a 64-float array and as a
  // matrix. The vector array is written by the constant's name instead, so lookup by name is
  // exercised too.
  for (UINT i = 0; i < td.Constants; ++i) {
    D3DXHANDLE c = table->GetConstant(nullptr, i);
    D3DXCONSTANT_DESC cd{};
    UINT count = 1;
    table->GetConstantDesc(c, &cd, &count);
    table->SetFloat(fuzzenv::Device(), c, 1.0f);
    table->SetFloatArray(fuzzenv::Device(), c, floats.data(), UINT(floats.size()));
    table->SetVectorArray(fuzzenv::Device(), cd.Name, vectors.data(), UINT(vectors.size()));
    const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    table->SetMatrix(fuzzenv::Device(), c, &m);
  }
  // After all the writes, SetDefaults writes each constant's default value.
  table->SetDefaults(fuzzenv::Device());
  table->Release();
  return 0;
}
