// D3DX's shader compiler, headless: a shader source (HLSL) is read with the effect reader
// (d3dx9/effect_source.h); compiling an entry checks that the entry function exists and that the
// profile is one of the shader models, and hands out
//  - "code": a token stream the device accepts (version token, a comment holding the source name
//    and the entry, end token), so that a shader object made from it names its entry
//    (plat::d3dx::ShaderEntry);
//  - a constant table of the global uniforms the entry reaches (through the functions it calls and
//    the samplers it reads), in file order, each with its register range. Its setters write the
//    device's shader constants (pixel or vertex by the profile) and keep every value.
//
// Journal entries (plat::Journal, when on); a failure appends " -> 0x<HRESULT>":
//   "d3dx:CompileShader <source name> <entry> <profile>"
//   "d3dx:ConstantTable.<SetFloat|SetFloatArray|SetVector|SetVectorArray|SetMatrix|...> <entry> <constant> <values>"
// Forced results (plat::d3d::ForceResult): "D3DXCompileShader" (both compilers), "ConstantTable.Set" (every
// setter).
#pragma once
#include <string>
#include <vector>

#include "platform/d3dx9/effect.h"

enum D3DXREGISTER_SET {
  D3DXRS_BOOL = 0,
  D3DXRS_INT4 = 1,
  D3DXRS_FLOAT4 = 2,
  D3DXRS_SAMPLER = 3,
  D3DXRS_FORCE_DWORD = 0x7fffffff
};

struct D3DXCONSTANTTABLE_DESC {
  LPCSTR Creator;
  DWORD Version;
  UINT Constants;
};

struct D3DXCONSTANT_DESC {
  LPCSTR Name;
  D3DXREGISTER_SET RegisterSet;
  UINT RegisterIndex;
  UINT RegisterCount;
  D3DXPARAMETER_CLASS Class;
  D3DXPARAMETER_TYPE Type;
  UINT Rows;
  UINT Columns;
  UINT Elements;
  UINT StructMembers;
  UINT Bytes;
  LPCVOID DefaultValue;
};

struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

inline constexpr IID IID_ID3DXConstantTable = {0xab3c758f, 0x093e, 0x4356, {0xb7, 0x62, 0x4d, 0xb1, 0x8f, 0x1b, 0x3a, 0x01}};

// Constants are named by handle or, D3DX's rule, by a name passed in place of a handle.
struct ID3DXConstantTable : ID3DXBuffer {
  virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) = 0;
  // One description per constant (*pCount 1).
  virtual HRESULT GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pConstantDesc, UINT* pCount) = 0;
  virtual UINT GetSamplerIndex(D3DXHANDLE hConstant) = 0;  // (UINT)-1 for what is not a sampler
  virtual D3DXHANDLE GetConstant(D3DXHANDLE hConstant, UINT Index) = 0;
  virtual D3DXHANDLE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) = 0;
  virtual D3DXHANDLE GetConstantElement(D3DXHANDLE hConstant, UINT Index) = 0;  // not supported: NULL
  // Writes every constant's default (zero without one) to the device.
  virtual HRESULT SetDefaults(IDirect3DDevice9* pDevice) = 0;
  virtual HRESULT SetValue(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, LPCVOID pData, UINT Bytes) = 0;
  virtual HRESULT SetBool(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, BOOL b) = 0;
  virtual HRESULT SetInt(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, INT n) = 0;
  virtual HRESULT SetFloat(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, FLOAT f) = 0;
  virtual HRESULT SetFloatArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const FLOAT* pf, UINT Count) = 0;
  virtual HRESULT SetVector(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXVECTOR4* pVector) = 0;
  virtual HRESULT SetVectorArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXVECTOR4* pVector,
                                 UINT Count) = 0;
  virtual HRESULT SetMatrix(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT SetMatrixArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix,
                                 UINT Count) = 0;
  virtual HRESULT SetMatrixTranspose(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix) = 0;
};

// Compiles the entry function of a source for a profile ("ps_2_0", "vs_3_0", ...). Failures: a file
// that cannot be read, a source that does not read, a missing entry or an unknown profile give
// E_FAIL with the message in *ppErrorMsgs when asked for. Defines, include handler and flags are
// accepted and ignored.
HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, ID3DXBuffer** ppShader,
                          ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable);
HRESULT D3DXCompileShaderFromFileW(LPCWSTR pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                   LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, ID3DXBuffer** ppShader,
                                   ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable);
HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                   LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, ID3DXBuffer** ppShader,
                                   ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable);

// ---- test hooks ----------------------------------------------------------------------------------
namespace plat::d3dx {

// The entry name a shader object (or compiled code) carries; "" for shaders made otherwise.
std::string ShaderEntry(IUnknown* shaderOrCode);
// The entry a constant table belongs to; "" for anything else.
std::string ConstantTableEntry(ID3DXConstantTable* table);
// The constant names of a table, in its order.
std::vector<std::string> ConstantNames(ID3DXConstantTable* table);
// The floats last written to a constant (its whole register range); false when there is none.
bool ConstantValue(ID3DXConstantTable* table, const char* name, std::vector<float>* values);

// Every constant write any table accepted, oldest first (at most 65536 kept).
struct ConstantWrite {
  std::string entry;     // the table's entry function
  std::string constant;  // the constant's name
  std::vector<float> values;
};
std::vector<ConstantWrite> ConstantWrites();
void ClearConstantWrites();
size_t LiveConstantTables();

}  // namespace plat::d3dx
