// The headless shader compiler and its constant tables, and the example game's shader files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "fx/fx_fixture.h"
#include "platform/text.h"

namespace {

using Strings = std::vector<std::string>;

// Ends with a slash because Compile appends the file name directly.
const std::string kShaders = std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common/";

class Shaders : public fxtest::DeviceTest {
 protected:
  // Compiles one entry point of a file in kShaders for ps_2_0. It copies the compiler's message
  // into errors when asked, releases any error buffer and returns the compiler's result code.
  HRESULT Compile(const std::string& file, const char* entry, ID3DXBuffer** code, ID3DXConstantTable** table,
                  std::string* errors = nullptr) {
    ID3DXBuffer* err = nullptr;
    const HRESULT hr = D3DXCompileShaderFromFileW(plat::W(kShaders + file).c_str(), nullptr, nullptr, entry, "ps_2_0",
                                                  0, code, &err, table);
    if (err) {
      if (errors) *errors = static_cast<const char*>(err->GetBufferPointer());
      err->Release();
    }
    return hr;
  }
};

TEST_F(Shaders, TheGameShadersHaveEveryEntryWithItsConstants) {
  struct Case {
    const char* file;
    const char* entry;
    Strings constants;
  };
  const Case cases[] = {
      {"FinalPass.psh", "main", {"tScene", "tLuminance", "tBloom", "fExposure", "fGaussianScalar", "g_rcp_bloom_tex_w", "g_rcp_bloom_tex_h"}},
      {"PostProcessing.psh", "BrightPass", {"tSource", "tcDownSampleOffsets", "fBrightPassThreshold"}},
      {"PostProcessing.psh", "DownSample", {"tSource", "tcDownSampleOffsets"}},
      {"PostProcessing.psh", "HorizontalBlur", {"tSource", "HBloomWeights", "HBloomOffsets"}},
      {"PostProcessing.psh", "VerticalBlur", {"tSource", "VBloomWeights", "VBloomOffsets"}},
      {"Luminance.psh", "GreyScaleDownSample", {"tSource", "tcLumOffsets"}},
      {"Luminance.psh", "DownSample", {"tSource", "tcDSOffsets"}},
      {"Luminance.psh", "LuminanceDisplay", {"tSource"}},
  };
  for (const Case& c : cases) {
    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(Compile(c.file, c.entry, &code, &table), D3D_OK) << c.file << " " << c.entry;
    // The names come back in declaration order, so both the set and the order are checked.
    EXPECT_EQ(plat::d3dx::ConstantNames(table), c.constants) << c.entry;
    // The entry name travels from the constant table and, through the compiled code, into the
    // created shader.
    EXPECT_EQ(plat::d3dx::ConstantTableEntry(table), c.entry);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(dev_->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    EXPECT_EQ(plat::d3dx::ShaderEntry(shader), c.entry);
    shader->Release();
    code->Release();
    table->Release();
  }
  // Every table above was released, so none should still be alive.
  EXPECT_EQ(plat::d3dx::LiveConstantTables(), 0u);
}

TEST_F(Shaders, ConstantTablesWriteTheDeviceRegistersByName) {
  ID3DXBuffer* code = nullptr;
  ID3DXConstantTable* table = nullptr;
  ASSERT_EQ(Compile("PostProcessing.psh", "HorizontalBlur", &code, &table), D3D_OK);
  code->Release();
  D3DXCONSTANT_DESC weights{}, offsets{}, sampler{};
  // n is in and out: the room for descriptions on entry and the number written on return.
  UINT n = 1;
  table->GetConstantDesc("HBloomWeights", &weights, &n);
  table->GetConstantDesc("HBloomOffsets", &offsets, &n);
  table->GetConstantDesc("tSource", &sampler, &n);
  EXPECT_EQ(weights.RegisterSet, D3DXRS_FLOAT4);
  EXPECT_EQ(weights.RegisterCount, 9u) << "one register per element";
  EXPECT_EQ(weights.Elements, 9u);
  // The offsets start right after the nine weight registers.
  EXPECT_EQ(offsets.RegisterIndex, weights.RegisterIndex + 9);
  EXPECT_EQ(sampler.RegisterSet, D3DXRS_SAMPLER);
  EXPECT_EQ(table->GetSamplerIndex("tSource"), 0u);

  const float w[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(table->SetFloatArray(dev_, "HBloomWeights", w, 9), D3D_OK);
  // Nine float4 registers. Element k lands at regs[4k], so the ninth weight is at index 32.
  float regs[9 * 4] = {};
  dev_->GetPixelShaderConstantF(weights.RegisterIndex, regs, 9);
  EXPECT_EQ(regs[0], 1.0f);
  EXPECT_EQ(regs[4], 2.0f);
  EXPECT_EQ(regs[32], 9.0f);
  std::vector<float> kept;
  // The table also keeps the values it wrote, and ConstantValue reads them back.
  ASSERT_TRUE(plat::d3dx::ConstantValue(table, "HBloomWeights", &kept));
  EXPECT_EQ(kept, std::vector<float>(w, w + 9));
  // Unknown names, samplers and a matrix written into a float array are all rejected with
  // D3DERR_INVALIDCALL.
  EXPECT_EQ(table->SetFloat(dev_, "NoSuchConstant", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(table->SetFloat(dev_, "tSource", 1.0f), D3DERR_INVALIDCALL) << "a sampler takes no value";
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  EXPECT_EQ(table->SetMatrix(dev_, "HBloomWeights", &m), D3DERR_INVALIDCALL);
  table->Release();
}

TEST_F(Shaders, CompileFailuresSayWhy) {
  struct Case {
    const char* source;
    const char* entry;
    const char* profile;
    const char* message;
  };
  // A declaration without a body counts as a missing entry point.
  const Case cases[] = {
      {"float4 main() : COLOR0 { return 0; }", "other", "ps_2_0", "entrypoint 'other' not found"},
      {"float4 main() : COLOR0 { return 0; }", "main", "ps_9_9", "invalid profile 'ps_9_9'"},
      {"float4 main() : COLOR0 { return 0; ", "main", "ps_2_0", "unexpected end of file"},
      {"float4 main();", "main", "ps_2_0", "entrypoint 'main' not found"},
  };
  for (const Case& c : cases) {
    ID3DXBuffer *code = nullptr, *err = nullptr;
    ID3DXConstantTable* table = nullptr;
    EXPECT_EQ(D3DXCompileShader(c.source, UINT(std::strlen(c.source)), nullptr, nullptr, c.entry, c.profile, 0, &code,
                                &err, &table),
              E_FAIL)
        << c.source;
    // On failure neither code nor a table is handed out, but the message buffer is.
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(table, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(err->GetBufferPointer())).find(c.message), std::string::npos)
        << static_cast<const char*>(err->GetBufferPointer());
    err->Release();
  }
  ID3DXBuffer* code = nullptr;
  // A missing file fails with E_FAIL; no table is asked for.
  EXPECT_EQ(Compile("Missing.psh", "main", &code, nullptr), E_FAIL);
  // The forced result overrides even a file that compiles and comes back unchanged.
  plat::d3d::ForceResult("D3DXCompileShader", E_OUTOFMEMORY);
  EXPECT_EQ(Compile("FinalPass.psh", "main", &code, nullptr), E_OUTOFMEMORY);
  // No buffer from any of these calls is left alive.
  EXPECT_EQ(plat::d3dx::LiveBuffers(), 0u);
}

}  // namespace
