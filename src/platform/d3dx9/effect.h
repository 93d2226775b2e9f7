// D3DX effects, headless: an effect is read from its source text (d3dx9/effect_source.h) far enough
// to know its parameters (type, size, semantic, annotations, default), its techniques with their
// passes, which parameters each technique uses, and whether a technique validates on the device's
// shader versions. The shaders its passes compile are compiled when the effect is made, as D3DX's
// creation compiles them, so an effect whose shaders do not compile is no effect: on every device as
// far as the headless shader compiler checks them (shader.h: a shader model, an entry function with
// a body), and then as far as the device's back end checks them (d3d9/backend.h, CheckShader: the
// OpenGL back end's HLSL front end, once per source and entry in a run; the null back end accepts
// what got that far). Headless, shader code is never run:
// Begin/BeginPass/CommitChanges/EndPass/End are checked for order and recorded, and every parameter keeps its current value so that tests
// can read what a draw would have seen.
//
// Handles are opaque and new for every effect created; a handle that is not one of the effect's
// own is read as a name (D3DX's name-as-handle rule), so a stale handle of a released effect finds
// nothing instead of touching freed memory.
//
// Journal entries (plat::Journal, when on); a failure appends " -> 0x<HRESULT>":
//   "d3dx:CreateEffect <source name> <parameters> <techniques>"   (file name, or "memory")
//   "d3dx:DestroyEffect <source name>"
//   "d3dx:Effect.SetTechnique <name>"  "d3dx:Effect.Begin <passes>"  "d3dx:Effect.BeginPass <pass>"
//   "d3dx:Effect.CommitChanges <parameters changed>"  "d3dx:Effect.EndPass"  "d3dx:Effect.End"
//   "d3dx:Effect.Set<Value|Bool|Int|Float|Vector|Matrix|...> <parameter> <detail>"
//   "d3dx:Effect.SetTexture <parameter> <texture description|null>"
//   "d3dx:Effect.OnLostDevice"  "d3dx:Effect.OnResetDevice"
// Forced results (plat::d3d::ForceResult): "D3DXCreateEffect" (both creators), "Effect.SetTechnique",
// "Effect.SetValue" (every setter), "Effect.Begin", "Effect.BeginPass".
//
// Effect pools are not supported: the engine creates every effect on its own (a pool argument
// other than null fails with D3DERR_INVALIDCALL).
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_base.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/effect_buffer.h"

typedef LPCSTR D3DXHANDLE;
typedef D3DXHANDLE* LPD3DXHANDLE;

enum D3DXPARAMETER_CLASS {
  D3DXPC_SCALAR = 0,
  D3DXPC_VECTOR = 1,
  D3DXPC_MATRIX_ROWS = 2,
  D3DXPC_MATRIX_COLUMNS = 3,
  D3DXPC_OBJECT = 4,
  D3DXPC_STRUCT = 5,
  D3DXPC_FORCE_DWORD = 0x7fffffff
};

enum D3DXPARAMETER_TYPE {
  D3DXPT_VOID = 0,
  D3DXPT_BOOL = 1,
  D3DXPT_INT = 2,
  D3DXPT_FLOAT = 3,
  D3DXPT_STRING = 4,
  D3DXPT_TEXTURE = 5,
  D3DXPT_TEXTURE1D = 6,
  D3DXPT_TEXTURE2D = 7,
  D3DXPT_TEXTURE3D = 8,
  D3DXPT_TEXTURECUBE = 9,
  D3DXPT_SAMPLER = 10,
  D3DXPT_SAMPLER1D = 11,
  D3DXPT_SAMPLER2D = 12,
  D3DXPT_SAMPLER3D = 13,
  D3DXPT_SAMPLERCUBE = 14,
  D3DXPT_PIXELSHADER = 15,
  D3DXPT_VERTEXSHADER = 16,
  D3DXPT_PIXELFRAGMENT = 17,
  D3DXPT_VERTEXFRAGMENT = 18,
  D3DXPT_UNSUPPORTED = 19,
  D3DXPT_FORCE_DWORD = 0x7fffffff
};

// Parameter flags.
#define D3DX_PARAMETER_SHARED (1 << 0)
#define D3DX_PARAMETER_LITERAL (1 << 1)
#define D3DX_PARAMETER_ANNOTATION (1 << 2)

// Compiler flags the engine passes (accepted and ignored).
#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)

// Begin flags.
#define D3DXFX_DONOTSAVESTATE (1 << 0)
#define D3DXFX_DONOTSAVESHADERSTATE (1 << 1)
#define D3DXFX_DONOTSAVESAMPLERSTATE (1 << 2)

struct D3DXPARAMETER_DESC {
  LPCSTR Name;
  LPCSTR Semantic;  // NULL without one
  D3DXPARAMETER_CLASS Class;
  D3DXPARAMETER_TYPE Type;
  UINT Rows;
  UINT Columns;
  UINT Elements;  // 0 for a parameter that is not an array
  UINT Annotations;
  UINT StructMembers;
  DWORD Flags;
  UINT Bytes;
};

struct D3DXTECHNIQUE_DESC {
  LPCSTR Name;
  UINT Passes;
  UINT Annotations;
};

struct D3DXPASS_DESC {
  LPCSTR Name;
  UINT Annotations;
  const DWORD* pVertexShaderFunction;  // no compiled code here: always NULL
  const DWORD* pPixelShaderFunction;
};

struct D3DXEFFECT_DESC {
  LPCSTR Creator;
  UINT Parameters;
  UINT Techniques;
  UINT Functions;
};

struct D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
};
typedef const D3DXMACRO* LPCD3DXMACRO;

// Include handlers are never called: the stand-in reads `#include` lines as nothing.
struct ID3DXInclude;
typedef ID3DXInclude* LPD3DXINCLUDE;

struct ID3DXEffectPool;
typedef ID3DXEffectPool* LPD3DXEFFECTPOOL;
struct ID3DXEffect;
typedef ID3DXEffect* LPD3DXEFFECT;

inline constexpr IID IID_ID3DXEffect = {0xf6ceb4b3, 0x4e4c, 0x40dd, {0xb8, 0x83, 0x8d, 0x8d, 0xe5, 0xea, 0x0c, 0xd5}};

struct ID3DXEffect : IUnknown {
  // Description of the effect.
  virtual HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) = 0;
  virtual HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) = 0;
  virtual HRESULT GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) = 0;
  virtual HRESULT GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) = 0;

  // Handles. A null parent means the top level; Index runs in file order. NULL when absent.
  virtual D3DXHANDLE GetParameter(D3DXHANDLE hParameter, UINT Index) = 0;
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) = 0;
  virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) = 0;  // any case
  virtual D3DXHANDLE GetParameterElement(D3DXHANDLE hParameter, UINT Index) = 0;
  virtual D3DXHANDLE GetTechnique(UINT Index) = 0;
  virtual D3DXHANDLE GetTechniqueByName(LPCSTR pName) = 0;
  virtual D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT Index) = 0;
  virtual D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) = 0;
  // Annotations of a parameter, technique or pass; read like parameters (GetParameterDesc, GetValue,
  // GetFloat, GetString ...), never written.
  virtual D3DXHANDLE GetAnnotation(D3DXHANDLE hObject, UINT Index) = 0;
  virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) = 0;

  // Values. Set copies at most the parameter's size; Get needs a buffer of at least its size.
  virtual HRESULT SetValue(D3DXHANDLE hParameter, LPCVOID pData, UINT Bytes) = 0;
  virtual HRESULT GetValue(D3DXHANDLE hParameter, LPVOID pData, UINT Bytes) = 0;
  virtual HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) = 0;
  virtual HRESULT GetBool(D3DXHANDLE hParameter, BOOL* pb) = 0;
  virtual HRESULT SetInt(D3DXHANDLE hParameter, INT n) = 0;
  virtual HRESULT GetInt(D3DXHANDLE hParameter, INT* pn) = 0;
  virtual HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) = 0;
  virtual HRESULT SetFloatArray(D3DXHANDLE hParameter, const FLOAT* pf, UINT Count) = 0;
  virtual HRESULT GetFloatArray(D3DXHANDLE hParameter, FLOAT* pf, UINT Count) = 0;
  virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
  virtual HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) = 0;
  virtual HRESULT SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT Count) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT SetMatrixArray(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix, UINT Count) = 0;
  virtual HRESULT SetMatrixTranspose(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT SetString(D3DXHANDLE hParameter, LPCSTR pString) = 0;
  virtual HRESULT GetString(D3DXHANDLE hParameter, LPCSTR* ppString) = 0;
  virtual HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) = 0;
  virtual HRESULT GetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9** ppTexture) = 0;

  // Techniques. A technique validates when every shader profile its passes compile for is within
  // the device's shader versions.
  virtual HRESULT SetTechnique(D3DXHANDLE hTechnique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual HRESULT ValidateTechnique(D3DXHANDLE hTechnique) = 0;
  // The first valid technique after hTechnique (from the start for NULL); S_FALSE and NULL when none.
  virtual HRESULT FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) = 0;
  // True when the technique's passes, the shader functions they compile (with what those call) or
  // the sampler states of used samplers name the parameter.
  virtual BOOL IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) = 0;

  // Rendering: Begin (pass count out), then per pass BeginPass, CommitChanges after changes, EndPass;
  // End. Out of order: D3DERR_INVALIDCALL.
  virtual HRESULT Begin(UINT* pPasses, DWORD Flags) = 0;
  virtual HRESULT BeginPass(UINT Pass) = 0;
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;

  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
  virtual HRESULT GetPool(ID3DXEffectPool** ppPool) = 0;
};

// Reads the effect from a file (a Windows-style path through the file stand-in) or from memory.
// Failures: a file that cannot be read gives E_FAIL with the text "<name>: cannot open file"; a
// source that does not read gives D3DXERR_INVALIDDATA with the reader's message in
// *ppCompilationErrors ("<name>(<line>): error: <what>"); a pass naming a profile that is no shader
// model, a function without a body, or (on a device that draws) a shader whose HLSL does not compile
// gives E_FAIL with the message of the first ("<name>: <function> (<profile>): <the compiler's first
// lines>"). Flags are accepted and ignored.
HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                  ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectPool* pPool,
                                  ID3DXEffect** ppEffect, ID3DXBuffer** ppCompilationErrors);
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                  ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectPool* pPool,
                                  ID3DXEffect** ppEffect, ID3DXBuffer** ppCompilationErrors);
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors);

// ---- test hooks ----------------------------------------------------------------------------------
namespace plat::d3dx {

// Effects alive, oldest first.
std::vector<ID3DXEffect*> LiveEffects();
// The name the effect was read from (the file name as given, or "memory").
std::string EffectSourceName(ID3DXEffect* effect);
// The current bytes of a top-level parameter (by name); false when there is none.
bool EffectValue(ID3DXEffect* effect, const char* parameter, std::vector<BYTE>* bytes);
// The current texture of a texture parameter (not AddRef'd); null when none or not a texture.
IDirect3DBaseTexture9* EffectTexture(ID3DXEffect* effect, const char* parameter);
// How many setter calls a parameter accepted since creation (or ClearEffectCalls).
int EffectSetCount(ID3DXEffect* effect, const char* parameter);
// Every call the effect took that changes or uses state, oldest first, with its result:
// "SetTechnique Main", "SetMatrix g_mWorld", "SetValue g_Lights 240", "Begin 2", "BeginPass 0",
// "CommitChanges 1", "EndPass", "End", ... (a failure appends " -> 0x<HRESULT>").
std::vector<std::string> EffectCalls(ID3DXEffect* effect);
void ClearEffectCalls(ID3DXEffect* effect);
// The current technique's name ("" without one), and whether Begin/BeginPass are open.
std::string EffectTechnique(ID3DXEffect* effect);
bool EffectBegun(ID3DXEffect* effect);
bool EffectInPass(ID3DXEffect* effect);

// Techniques with these names never validate (on effects created afterwards and before).
void ForceTechniqueInvalid(const std::string& name);
void ClearEffectHooks();

}  // namespace plat::d3dx
