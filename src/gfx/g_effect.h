// Effects: the engine's wrapper around D3DX effects.
//
// CEffect is the payload of an effect resource: the D3DX effect and a map of its valid techniques,
// each with a map of the parameters it uses. Every used parameter is classified once, by its
// semantic or the end of its name, into an automatic-parameter id (EUA_*); at draw time
// CMaterialEffect fills each parameter from the renderer's state by its id (textures, lights,
// material, matrices, time) or re-sends its stored default.
//
// CMaterialEffect binds one material to an effect: its chosen technique and the values scripts set
// for named parameters. Scene meshes call SetTechnique, ApplyAutoParams and then Begin on the effect;
// later meshes of the same material call ApplyWorldParams.
//
// Handles are the maps' keys, compared as pointer values. After the effect is created again (device
// reset) Init looks every technique and parameter up by name and rewrites the keys; a technique or
// parameter that is not found again is marked unresolved and skipped from then on, so no handle of
// the released effect ever reaches the new one.
//
// Main thread only.
#pragma once
#include <cstdint>

#include <vector>

#include "base/LUA_blocks.h"
#include "base/T_array.h"
#include "base/T_map.h"
#include "base/T_string.h"
#include "platform/d3dx9/d3dx9.h"

// Automatic-parameter ids.
constexpr int32_t EUA_None = 0;
constexpr int32_t EUA_Texture1 = 1;
constexpr int32_t EUA_Texture2 = 2;
constexpr int32_t EUA_Texture3 = 3;
constexpr int32_t EUA_LightFull = 4;
constexpr int32_t EUA_vLightView = 5;
constexpr int32_t EUA_vLightColor = 6;
constexpr int32_t EUA_vLightPos = 9;
constexpr int32_t EUA_MatFull = 10;
constexpr int32_t EUA_vMatColor = 11;
constexpr int32_t EUA_vMatSpecular = 12;
constexpr int32_t EUA_vMatPower = 14;
constexpr int32_t EUA_Projection = 25;
constexpr int32_t EUA_ProjectionInverse = 26;
constexpr int32_t EUA_ProjectionInverseTranspose = 27;
constexpr int32_t EUA_Time = 38;
constexpr int32_t EUA_View = 40;
constexpr int32_t EUA_ViewInverse = 41;
constexpr int32_t EUA_ViewInverseTranspose = 42;
constexpr int32_t EUA_ViewProjection = 43;
constexpr int32_t EUA_ViewProjectionInverse = 44;
constexpr int32_t EUA_ViewProjectionInverseTranspose = 45;
constexpr int32_t EUA_World = 46;
constexpr int32_t EUA_WorldInverse = 47;
constexpr int32_t EUA_WorldInverseTranspose = 48;
constexpr int32_t EUA_WorldView = 49;
constexpr int32_t EUA_WorldViewInverse = 50;
constexpr int32_t EUA_WorldViewInverseTranspose = 51;
constexpr int32_t EUA_WorldViewProjection = 52;
constexpr int32_t EUA_WorldViewProjectionInverse = 53;
constexpr int32_t EUA_WorldViewProjectionInverseTranspose = 54;

constexpr int EFFECT_PARAM_INLINE = 128;  // defaults up to this size live in the record
constexpr int EFFECT_SEMANTIC_COUNT = 56;

// Bytes of the blocks ids 4 and 10 send: the three shader-light slots, and the material block of the
// context's mesh state (diffuse, ambient, specular, power, two shading values).
constexpr uint32_t EFFECT_LIGHT_BLOCK_BYTES = 240;
constexpr uint32_t EFFECT_MATERIAL_BLOCK_BYTES = 60;

struct CTechniqueParam {
  D3DXHANDLE handle;  // first field: a script value's parameter pointer reads as the handle
  TCString name;
  BYTE has_value;
  BYTE unresolved;  // not found again after the effect was created again: skipped
  uint32_t stamp;   // number of the last apply in which a script value was sent for it
  uint32_t size;
  int32_t id;
  BYTE* large_default;  // sizes above 128: size + 1 bytes each
  BYTE* large_last;
  BYTE def[EFFECT_PARAM_INLINE];
  BYTE last[EFFECT_PARAM_INLINE];  // zero at creation; texture ids keep the texture sent here
};

typedef TCMap<D3DXHANDLE, CTechniqueParam> effect_param_map_t;

struct CTechnique {
  D3DXHANDLE handle;  // first field
  TCString name;
  uint32_t passes;
  BYTE flag;        // always 0
  BYTE unresolved;  // not found again after the effect was created again
  effect_param_map_t* params;

  // The first parameter whose name equals the text exactly; none when absent.
  CTechniqueParam* FindParam(const char* name);
};

typedef TCMap<D3DXHANDLE, CTechnique> effect_technique_map_t;

class CEffect {
 public:
  CEffect() = default;
  ~CEffect() { Release(); }
  CEffect(const CEffect&) = delete;
  CEffect& operator=(const CEffect&) = delete;

  // Creates the D3DX effect from the named file through the search list (a disk file by path, an
  // archive entry from memory). 0 on success; non-zero for a file found nowhere or a failure
  // (logged with the compiler's text).
  int CreateEffect(IDirect3DDevice9* device, const WCHAR* fileName);
  // First call: builds the technique and parameter maps. Later calls (after CreateEffect again):
  // renews the handles by name. Returns 0.
  int Init(IDirect3DDevice9* device);
  // Frees every technique and parameter record and releases the effect. Returns 0.
  int Release();
  // Device loss: releases the effect interface only; the maps stay for the re-initialisation.
  void OnLostDevice();

  ID3DXEffect* effect = nullptr;
  effect_technique_map_t* techniques = nullptr;

 private:
  void FirstInit();
  void ReInit();
};

// One script value of a binding: the named parameter (null when the script named one the technique
// does not have), the parameter resolved in the bound technique, the script's bytes (not owned) and
// how many bytes the script's block holds.
struct effect_value_s {
  CTechniqueParam* param;
  CTechniqueParam* resolved;
  const void* data;
  uint32_t size;
};

class CMaterialEffect {
 public:
  CMaterialEffect() = default;
  ~CMaterialEffect() = default;  // frees the value array only
  CMaterialEffect(const CMaterialEffect&) = delete;
  CMaterialEffect& operator=(const CMaterialEffect&) = delete;

  // Resolves the chosen technique and the script values and selects the technique on the effect.
  // 0, or the failure: D3DX's code, D3DERR_INVALIDCALL for a technique not found again after a reset,
  // 1 without an effect. Without a chosen technique the effect's first valid technique is used.
  HRESULT SetTechnique();
  // Sends the script values and then every other parameter of the technique by its id. 0, 1 without
  // an effect or technique, or the result of the last vector or float set.
  int ApplyAutoParams(const D3DXMATRIX* world, IDirect3DBaseTexture9* t1, IDirect3DBaseTexture9* t2,
                      IDirect3DBaseTexture9* t3);
  // Sends the world-dependent matrices only. 0, 1 without an effect or technique.
  int ApplyWorldParams(const D3DXMATRIX* world);
  // The first technique of the effect's map whose name equals the text exactly; none when absent.
  CTechnique* FindTechnique(const char* name);
  // Appends a script value; `param` null records a name the technique does not have.
  bool AddValue(CTechniqueParam* param, const void* data, uint32_t size);

  CEffect* effect = nullptr;
  CTechnique* technique = nullptr;  // resolved by SetTechnique
  CTechnique* chosen = nullptr;     // set by the builder
  TCArray<effect_value_s> values;
  // The script blocks the values read, kept alive while the binding holds them.
  std::vector<LUA_BlockRef> held;
};

// The automatic-parameter id of a parameter by its semantic (any case) or, failing that, by the
// first table name that occurs in the parameter's name and ends exactly at its end. 0 when none.
int32_t EffectSemanticId(const char* semantic, const char* name);
// Splits an effect name at the first blank, ':', ',', tab or new line: the first token and the
// second one (empty when none).
void EffectSplitName(const char* text, TCString* first, TCString* second);

// Counters of the applies (global, growing).
extern uint32_t g_effect_apply_count;
extern uint32_t g_effect_world_apply_count;
