/*
 * Builds and drives the engine's D3DX effects. CreateEffect compiles an effect from a disk file or
 * an archive entry. Init then either builds the technique and parameter maps, giving each used
 * parameter an automatic-parameter id by its semantic or name ending, or, after a re-creation,
 * renews every handle by name and marks what is gone as unresolved. At draw time SetTechnique
 * selects the technique and resolves the script values, ApplyAutoParams sends those values and
 * fills every other parameter by its id, and ApplyWorldParams resends only the world-dependent
 * matrices.
 */
#include "gfx/g_effect.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/win32/com_ref.h"
#include "gfx/gs_renderLayer.h"
#include "base/engine_host.h"

// Raised by each ApplyAutoParams before it sends anything; the new value stamps the parameters a
// script value set in that apply.
uint32_t g_effect_apply_count = 0;
uint32_t g_effect_world_apply_count = 0;

namespace {

// One entry of the name table: a semantic or name ending and the automatic-parameter id it maps
// to; several names share one id.
struct semantic_s {
  const char* name;
  int32_t id;
};

// The order decides the name search.
constexpr semantic_s kSemantics[EFFECT_SEMANTIC_COUNT] = {
    {"txScene", 1},
    {"ColorTexture", 1},
    {"NormalMap", 2},
    {"ReliefMap", 2},
    {"Normal", 2},
    {"EnvironmentNormal", 2},
    {"CubeEnvMap", 3},
    {"ENVIRONMENT", 3},
    {"Lights", 4},
    {"LightFull", 4},
    {"LightView", 5},
    {"LightColor", 6},
    {"LightPos", 9},
    {"Material", 10},
    {"MatFull", 10},
    {"MaterialFull", 10},
    {"MatDiffuse", 11},
    {"MatColor", 11},
    {"MatSpecular", 12},
    {"MatPower", 14},
    {"diffuseTexture", 1},
    {"MeshTexture", 1},
    {"Diffuse", 1},
    {"Time", 38},
    {"WorldViewIT", 51},
    {"ViewProj", 43},
    {"WorldView", 49},
    {"WorldViewInverse", 50},
    {"WorldViewInverseTranspose", 51},
    {"WorldViewProjection", 52},
    {"WorldViewProjectionInverse", 53},
    {"WorldViewProjectionInverseTranspose", 54},
    {"ProjectionInverse", 26},
    {"ProjectionInverseTranspose", 27},
    {"WorldInverse", 47},
    {"WorldInverseTranspose", 48},
    {"ViewInverseTranspose", 42},
    {"ViewInverse", 41},
    {"ViewProjectionInverse", 44},
    {"ViewProjectionInverseTranspose", 45},
    {"ViewProjection", 43},
    {"ProjInverse", 26},
    {"ProjInverseTranspose", 27},
    {"ViewProjInverse", 44},
    {"ViewProjInverseTranspose", 45},
    {"WorldViewProj", 52},
    {"WorldViewProjInverse", 53},
    {"WorldViewProjInverseTranspose", 54},
    {"WorldIT", 48},
    {"WorldI", 47},
    {"Projection", 25},
    {"Proj", 25},
    {"ViewIT", 42},
    {"ViewI", 41},
    {"View", 40},
    {"World", 46},
};

// The separators EffectSplitName cuts at; a carriage return is not one of them.
bool IsDelimiter(char c) { return c == ' ' || c == ':' || c == ',' || c == '\t' || c == '\n'; }

// Frees the heap buffers of every parameter and then the map itself; null is ignored. Inline
// defaults need nothing because they live in the record.
void FreeParams(effect_param_map_t* params) {
  if (!params) return;
  for (int i = 0; i < params->Count(); ++i) {
    CTechniqueParam* p = params->ValueAt(i);
    delete[] p->large_default;
    delete[] p->large_last;
    p->large_default = p->large_last = nullptr;
  }
  delete params;
}

// Logs the file name and code, a line for three known codes, then any compiler messages D3DX
// returned.
void LogCreateFailure(HRESULT hr, ID3DXBuffer* errors, const WCHAR* name, bool fromMemory) {
  S_ConsolePrintfE(fromMemory ? u"CreateEffect[%s]FromMemeory::error\n" : u"CreateEffect[%s]::error\n", name);
  S_ConsolePrintfE("hr = 0x%x\n", unsigned(hr));
  if (hr == D3DERR_INVALIDCALL)
    S_ConsolePrintfE("The method call is invalid. For example, a method's parameter may have an invalid value.\n");
  else if (hr == D3DXERR_INVALIDDATA)
    S_ConsolePrintfE("The data is invalid.\n ");
  else if (hr == E_OUTOFMEMORY)
    S_ConsolePrintfE(" OUTOFMEMORY\n");
  if (errors && errors->GetBufferSize() > 0) {
    // The compiler's text, bounded by its buffer whether or not it ends with a zero.
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    std::string copy(text, strnlen(text, errors->GetBufferSize()));
    S_ConsolePrintfE("%s\n\n\n", copy.c_str());
  }
  S_ConsolePrintfE("CreateEffect::error END\n\n");
}

// Sends a block of the engine's own as raw bytes of the parameter's size: as much of the block as the
// parameter holds, zeros for the rest.
HRESULT SendBlock(ID3DXEffect* fx, const CTechniqueParam* p, const void* block, uint32_t blockBytes) {
  // Example: the 240-byte light block into a 256-byte parameter copies 240 bytes and leaves 16
  // zeros; into a 64-byte parameter only the first 64 go.
  std::vector<BYTE> bytes(p->size, 0);
  std::memcpy(bytes.data(), block, p->size < blockBytes ? p->size : blockBytes);
  return fx->SetValue(p->handle, bytes.data(), p->size);
}

// Ids 0, 7, 8, 13 and above 54: the stored default, sent only when it differs from what this record
// sent last.
void SendDefault(ID3DXEffect* fx, CTechniqueParam* p, const CTechnique* technique) {
  // has_value is false when the default could not be read or came out all zero, so such a
  // parameter is only logged.
  if (!p->has_value) {
    S_ConsolePrintfE("EFFECT SET:param %s NOT SET (technique%s)\n", p->name.c_str(), technique->name.c_str());
    return;
  }
  // A parameter named NTab, in any case, is never sent from its default.
  if (strcasecmp(p->name.c_str(), "NTab") == 0) return;
  // Up to 128 bytes both copies live in the record; larger sizes use the heap buffers FirstInit
  // allocated.
  BYTE* def = p->size <= EFFECT_PARAM_INLINE ? p->def : p->large_default;
  BYTE* last = p->size <= EFFECT_PARAM_INLINE ? p->last : p->large_last;
  // last starts zeroed and is then copied from def, so each record sends its default on its first
  // apply and not again while the two stay equal.
  if (!def || !last || std::memcmp(def, last, p->size) == 0) return;
  std::memcpy(last, def, p->size);
  if (FAILED(fx->SetValue(p->handle, def, p->size))) S_ConsolePrintfE("auto effect1 SetValue %s\n", p->name.c_str());
}

D3DXMATRIX Inverse(const D3DXMATRIX& m) {
  D3DXMATRIX out;
  // A singular matrix has no inverse; the identity is sent in its place.
  if (!D3DXMatrixInverse(&out, nullptr, &m)) D3DXMatrixIdentity(&out);
  return out;
}

// Goes through Inverse, so a singular matrix gives the identity, which is its own transpose.
D3DXMATRIX InverseTranspose(const D3DXMATRIX& m) {
  D3DXMATRIX inv = Inverse(m), out;
  D3DXMatrixTranspose(&out, &inv);
  return out;
}

// The parameters that follow the world matrix, shared by a full apply and a world update: ids 43,
// 46, 48, 49, 51 and 52 are sent, ids 44, 45, 47, 50, 53 and 54 are logged as not defined yet. False
// for every other id, which the caller handles.
bool SendWorldParam(ID3DXEffect* fx, const CTechniqueParam* p, const D3DXMATRIX& world, const D3DXMATRIX& view,
                    const D3DXMATRIX& proj) {
  D3DXMATRIX m, m2;
  // D3DX multiplies row vectors, so world, then view, then projection is the order that takes a
  // point from object to clip space.
  switch (p->id) {
    case EUA_ViewProjection:
      // World x projection, the view left out: what the effects written for this engine expect.
      D3DXMatrixMultiply(&m, &world, &proj);
      fx->SetMatrix(p->handle, &m);
      return true;
    case EUA_World:
      fx->SetMatrix(p->handle, &world);
      return true;
    case EUA_WorldInverseTranspose:
      m = InverseTranspose(world);
      fx->SetMatrix(p->handle, &m);
      return true;
    case EUA_WorldView:
      D3DXMatrixMultiply(&m, &world, &view);
      fx->SetMatrix(p->handle, &m);
      return true;
    case EUA_WorldViewInverseTranspose:
      D3DXMatrixMultiply(&m2, &world, &view);
      m = InverseTranspose(m2);
      fx->SetMatrix(p->handle, &m);
      return true;
    case EUA_WorldViewProjection:
      D3DXMatrixMultiply(&m2, &world, &view);
      D3DXMatrixMultiply(&m, &m2, &proj);
      fx->SetMatrix(p->handle, &m);
      return true;
    // These ids still return true, so the caller never falls back to the stored default for them.
    case EUA_ViewProjectionInverse:
    case EUA_ViewProjectionInverseTranspose:
    case EUA_WorldInverse:
    case EUA_WorldViewInverse:
    case EUA_WorldViewProjectionInverse:
    case EUA_WorldViewProjectionInverseTranspose:
      S_ConsolePrintfE("arg not defined YET %d\n", p->id);
      return true;
    // False lets ApplyAutoParams go on to its own switch for this parameter.
    default:
      return false;
  }
}

}  // namespace

// ---- names and semantics ----------------------------------------------------------------------------

void EffectSplitName(const char* text, TCString* first, TCString* second) {
  // Both outputs are cleared first, so null text leaves them empty, and so does text with no
  // second token for the second.
  if (first) first->Free();
  if (second) second->Free();
  if (!text) return;
  const char* p = text;
  while (*p && !IsDelimiter(*p)) ++p;
  if (first) first->Set(text, int(p - text));
  while (*p && IsDelimiter(*p)) ++p;
  const char* q = p;
  while (*q && !IsDelimiter(*q)) ++q;
  if (second && q > p) second->Set(p, int(q - p));
}

// The semantic must equal a table name as a whole, in any case: "worldviewprojection" matches
// "WorldViewProjection" and gives 52.
int32_t EffectSemanticId(const char* semantic, const char* name) {
  if (semantic && *semantic)
    for (const semantic_s& s : kSemantics)
      if (strcasecmp(s.name, semantic) == 0) return s.id;
  // Case-sensitive, and only the first occurrence of each table name is checked: "g_mWorld" ends
  // with "World" and gives 46, but a name whose only match of a table name is an earlier
  // occurrence gets nothing from that entry.
  if (name && *name) {
    const size_t n = std::strlen(name);
    for (const semantic_s& s : kSemantics) {
      const char* at = std::strstr(name, s.name);
      if (at && at + std::strlen(s.name) == name + n) return s.id;
    }
  }
  // Id 0 falls through to the stored default at apply time.
  return 0;
}

// Linear, case-sensitive search in map order; the handle keys play no part.
CTechniqueParam* CTechnique::FindParam(const char* text) {
  if (!params || !text) return nullptr;
  for (int i = 0; i < params->Count(); ++i) {
    CTechniqueParam* p = params->ValueAt(i);
    if (std::strcmp(p->name.c_str(), text) == 0) return p;
  }
  return nullptr;
}

// ---- CEffect ----------------------------------------------------------------------------------------

int CEffect::CreateEffect(IDirect3DDevice9* device, const WCHAR* fileName) {
  if (!fileName) return 1;
  if (effect) {  // created again without a loss in between: the old interface goes
    effect->Release();
    effect = nullptr;
  }
  const WCHAR* path = nullptr;
  CMultiFile* archive = nullptr;
  DWORD size = 0;
  // Resolve reports where the file lives: 1 for a disk path, 2 for an archive entry; anything else
  // returns 1.
  const int where = FileSearch().Resolve(fileName, &path, &archive, &size);
  ComRef<ID3DXBuffer> errors;
  HRESULT hr;
  if (where == 1) {
    hr = D3DXCreateEffectFromFileW(device, path, nullptr, nullptr, D3DXSHADER_PARTIALPRECISION, nullptr, &effect,
                                   errors.Put());
  } else if (where == 2 && archive) {
    void* data = nullptr;
    DWORD length = 0;
    // A failed archive read returns 1 before any D3DX call, with effect still null.
    if (!archive->Load(fileName, &data, &length)) return 1;
    hr = D3DXCreateEffect(device, data, length, nullptr, nullptr, D3DXSHADER_PARTIALPRECISION, nullptr, &effect,
                          errors.Put());
    // The archive copy is freed as soon as D3DX has compiled the effect from it.
    CMultiFile::FreeData(&data);
  } else {
    return 1;
  }
  if (FAILED(hr)) {
    LogCreateFailure(hr, errors.get(), fileName, where == 2);
    errors.Reset();
    // Any interface written on failure is released, so a failed creation always leaves effect null
    // and returns the non-zero HRESULT.
    if (effect) effect->Release();
    effect = nullptr;
    return hr;
  }
  errors.Reset();
  return 0;
}

// The technique map marks the first call: absent means build, present means renew the handles of a
// newly created interface.
int CEffect::Init(IDirect3DDevice9*) {
  if (!effect) return 0;
  if (!techniques)
    FirstInit();
  else
    ReInit();
  return 0;
}

void CEffect::FirstInit() {
  techniques = new effect_technique_map_t;
  D3DXHANDLE h = nullptr, next = nullptr;
  // FindNextValidTechnique from null gives the first valid technique; the walk ends on failure or
  // a null handle.
  while (SUCCEEDED(effect->FindNextValidTechnique(h, &next)) && next) {
    h = next;
    D3DXTECHNIQUE_DESC td{};
    effect->GetTechniqueDesc(h, &td);
    CTechnique tech{};
    tech.handle = h;
    // Only the name's first token is kept; ReInit finds the technique again by it.
    EffectSplitName(td.Name, &tech.name, nullptr);
    tech.passes = td.Passes;
    tech.flag = 0;
    tech.params = nullptr;
    // A technique that cannot be selected is still recorded, with no parameter map.
    if (SUCCEEDED(effect->SetTechnique(h))) {
      tech.params = new effect_param_map_t;
      // Top-level parameters by index until GetParameter returns null; a failing description skips
      // only that index.
      for (UINT i = 0;; ++i) {
        D3DXHANDLE ph = effect->GetParameter(nullptr, i);
        if (!ph) break;
        D3DXPARAMETER_DESC pd{};
        if (FAILED(effect->GetParameterDesc(ph, &pd))) continue;
        CTechniqueParam p{};
        TCString second;
        EffectSplitName(pd.Name, &p.name, &second);
        // A declared semantic replaces the name's second token as the key for the id.
        if (pd.Semantic && *pd.Semantic) second = pd.Semantic;
        // Left out: parameters this technique does not use, a float named script, zero-size ones
        // and shader or fragment objects; no buffer has been allocated for them yet.
        if (!effect->IsParameterUsed(ph, h)) continue;
        if (pd.Type == D3DXPT_FLOAT && strcasecmp(p.name.c_str(), "script") == 0) continue;
        if (pd.Bytes == 0) continue;
        if (pd.Type >= D3DXPT_PIXELSHADER && pd.Type <= D3DXPT_VERTEXFRAGMENT) continue;
        p.handle = ph;
        p.size = pd.Bytes;
        p.id = EffectSemanticId(second.Ptr(), p.name.c_str());
        if (p.size <= EFFECT_PARAM_INLINE) {
          if (pd.Type == D3DXPT_STRING) {
            LPCSTR text = nullptr;
            effect->GetString(ph, &text);
            S_ConsolePrintfI("\nGetValue = %s\n", "");
          }
          // A default counts as present only when read and its byte sum is non-zero; a float4 of
          // 0, 0, 0, 0 sums to 0 and is never sent.
          const bool read = SUCCEEDED(effect->GetValue(ph, p.def, p.size));
          unsigned sum = 0;
          for (uint32_t k = 0; k < p.size; ++k) sum += p.def[k];
          p.has_value = read && sum != 0;
          // A 64-byte float is treated as a 4x4 matrix whose sixteen values must not add up to
          // zero: a diagonal of 1, -1, 1, -1 totals 0 and is marked unset.
          if (pd.Type == D3DXPT_FLOAT && p.size == 64) {
            float f[16];
            std::memcpy(f, p.def, sizeof f);
            float total = 0.0f;
            for (float x : f) total += x;
            if (total == 0.0f) p.has_value = 0;
          }
        } else {
          // Larger defaults get two zeroed heap buffers of size + 1 bytes, and presence is just
          // whether the read succeeded.
          p.large_default = new BYTE[p.size + 1]();
          p.large_last = new BYTE[p.size + 1]();
          p.has_value = SUCCEEDED(effect->GetValue(ph, p.large_default, p.size));
          if (!p.has_value) S_ConsolePrintfE("get value from effect parameter");
        }
        // A record the map refuses is not stored, so its heap buffers are freed here.
        if (!tech.params->Insert(ph, p)) {
          delete[] p.large_default;
          delete[] p.large_last;
        }
      }
    }
    // A technique the map refuses takes its parameter map with it.
    if (!techniques->Insert(h, tech)) FreeParams(tech.params);
  }
}

// Keys are rewritten in place with the new handles, so each index is sorted again before the maps
// are searched by handle.
void CEffect::ReInit() {
  for (int i = 0; i < techniques->Count(); ++i) {
    CTechnique* t = techniques->ValueAt(i);
    D3DXHANDLE nh = effect->GetTechniqueByName(t->name.c_str());
    if (!nh) {
      S_ConsolePrintfE("no %s tehnique found !!!\n", t->name.c_str());
      // Marked rather than removed, so pointers to the record stay usable while SetTechnique
      // refuses it.
      t->unresolved = 1;
      continue;
    }
    t->unresolved = 0;
    t->handle = nh;
    techniques->m_index[i].key = nh;
    if (!t->params) continue;
    for (int j = 0; j < t->params->Count(); ++j) {
      CTechniqueParam* p = t->params->ValueAt(j);
      // Parameters are found at top level by the first token of their name.
      D3DXHANDLE ph = effect->GetParameterByName(nullptr, p->name.c_str());
      if (!ph) {
        p->unresolved = 1;  // its old handle belongs to the released effect
        continue;
      }
      p->unresolved = 0;
      p->handle = ph;
      t->params->m_index[j].key = ph;
    }
    t->params->m_index.Sort(t->params->Count());
  }
  techniques->m_index.Sort(techniques->Count());
}

// Parameter maps go before the technique map so no buffer is left behind; the destructor calls
// this too.
int CEffect::Release() {
  if (techniques) {
    for (int i = 0; i < techniques->Count(); ++i) FreeParams(techniques->ValueAt(i)->params);
    delete techniques;
    techniques = nullptr;
  }
  if (effect) effect->Release();
  effect = nullptr;
  return 0;
}

// The maps are kept, so the next Init takes the renewal path and pointers into them stay usable.
void CEffect::OnLostDevice() {
  if (effect) effect->Release();
  effect = nullptr;
}

// ---- CMaterialEffect ---------------------------------------------------------------------------------

CTechnique* CMaterialEffect::FindTechnique(const char* name) {
  // Linear, case-sensitive search by name in map order.
  if (!effect || !effect->techniques || !name) return nullptr;
  for (int i = 0; i < effect->techniques->Count(); ++i) {
    CTechnique* t = effect->techniques->ValueAt(i);
    if (std::strcmp(t->name.c_str(), name) == 0) return t;
  }
  return nullptr;
}

bool CMaterialEffect::AddValue(CTechniqueParam* param, const void* data, uint32_t size) {
  // resolved starts null; SetTechnique fills it in the technique it selects.
  effect_value_s v{param, nullptr, data, size};
  return values.Add(v);
}

HRESULT CMaterialEffect::SetTechnique() {
  // Cleared first, so every failure leaves no technique and the apply calls return 1.
  technique = nullptr;
  if (!effect || !effect->effect || !effect->techniques) return 1;
  ID3DXEffect* fx = effect->effect;
  CTechnique* found = nullptr;
  if (chosen) {
    // Found by the chosen record's current handle, which ReInit rewrites after a re-creation.
    found = effect->techniques->Get(chosen->handle);
  } else {
    // No technique was chosen: the effect's first valid one serves this draw.
    D3DXHANDLE first = nullptr;
    if (SUCCEEDED(fx->FindNextValidTechnique(nullptr, &first)) && first) found = effect->techniques->Get(first);
  }
  if (!found || found->unresolved) {
    // Its handle (if any) belongs to another or a released effect: it is never handed to this one.
    S_ConsolePrintfE("set technique error hr=0x%x ", unsigned(D3DERR_INVALIDCALL));
    return D3DERR_INVALIDCALL;
  }
  technique = found;
  if (found->params) {
    for (int i = 0; i < values.Count(); ++i) {
      effect_value_s& v = values[i];
      // Each value is resolved once, by its parameter's handle; a value already resolved keeps
      // that result when another technique is selected later.
      if (v.param && !v.resolved) v.resolved = found->params->Get(v.param->handle);
    }
  }
  const HRESULT hr = fx->SetTechnique(found->handle);
  if (FAILED(hr)) {
    S_ConsolePrintfE("set technique error hr=0x%x ", unsigned(hr));
    technique = nullptr;
    return hr;
  }
  return 0;
}

int CMaterialEffect::ApplyAutoParams(const D3DXMATRIX* worldIn, IDirect3DBaseTexture9* t1, IDirect3DBaseTexture9* t2,
                                     IDirect3DBaseTexture9* t3) {
  if (!effect || !effect->effect || !technique || technique->unresolved) return 1;
  ID3DXEffect* fx = effect->effect;
  // Example: in the fifth apply each parameter a script value set is stamped 5, and the automatic
  // loop skips exactly those.
  const uint32_t apply = ++g_effect_apply_count;
  int result = 0;

  // Script values first; a value the technique does not have is skipped, the later ones still go.
  for (int i = 0; i < values.Count(); ++i) {
    effect_value_s& v = values[i];
    if (!v.param || !v.resolved || v.resolved->unresolved || !v.data) continue;
    CTechniqueParam* p = v.resolved;
    // Sends no more than either side holds: 16 script bytes into a 64-byte matrix send 16, and a
    // 64-byte block into a float4 sends 16.
    const uint32_t n = v.size < p->size ? v.size : p->size;
    if (FAILED(fx->SetValue(p->handle, v.data, n))) {
      S_ConsolePrintfE("from lua effect SetValue %s\n", p->name.c_str());
    } else {
      // Stamped only on success, so a failed script value still gets its automatic value below.
      p->stamp = apply;
    }
  }

  D3DXMATRIX world;
  if (worldIn)
    world = *worldIn;
  else
    D3DXMatrixIdentity(&world);
  const D3DXMATRIX& view = g_renderer.view;
  const D3DXMATRIX& proj = g_renderer.projection;
  const G_target_ctx_s* ctx = g_renderer.ctx;
  const D3DLIGHT9* light = ctx ? ctx->active_light_kept.get() : nullptr;
  IDirect3DBaseTexture9* textures[3] = {t1, t2, t3};

  effect_param_map_t* params = technique->params;
  const int count = params ? params->Count() : 0;
  for (int i = 0; i < count; ++i) {
    CTechniqueParam* p = params->ValueAt(i);
    if (p->stamp == apply || p->unresolved) continue;
    if (SendWorldParam(fx, p, world, view, proj)) continue;
    D3DXMATRIX m;
    switch (p->id) {
      case EUA_Texture1:
      case EUA_Texture2:
      case EUA_Texture3: {
        IDirect3DBaseTexture9* t = textures[p->id - 1];
        fx->SetTexture(p->handle, t);
        std::memcpy(p->last, &t, sizeof t);
        break;
      }
      case EUA_LightFull: {
        static const BYTE kNone[EFFECT_LIGHT_BLOCK_BYTES] = {};
        // Without a render context a zero block is sent, so the parameter is cleared rather than
        // left from an earlier draw.
        const void* block = ctx ? static_cast<const void*>(ctx->shader_lights) : kNone;
        if (FAILED(SendBlock(fx, p, block, EFFECT_LIGHT_BLOCK_BYTES)))
          S_ConsolePrintfE("EUA_LightFull %s\n", p->name.c_str());
        break;
      }
      // Sent by fixed name rather than the parameter's handle: the point 0, 0, -10 taken through
      // the view matrix, with z negated.
      case EUA_vLightView: {
        D3DXVECTOR4 v;
        const D3DXVECTOR4 eye(0.0f, 0.0f, -10.0f, 1.0f);
        D3DXVec4Transform(&v, &eye, &view);
        v.z = -v.z;
        result = fx->SetVector("g_vLightView", &v);
        break;
      }
      case EUA_vLightColor:
        if (!light) {
          S_ConsolePrintfE("EUA_vLightColor: no active light!!!\n");
        } else {
          const D3DXVECTOR4 c(light->Diffuse.r, light->Diffuse.g, light->Diffuse.b, light->Diffuse.a);
          result = fx->SetVector("g_vLightColor", &c);
        }
        break;
      case EUA_vLightPos:
        if (!light) {
          S_ConsolePrintfE("EUA_vLightPos: no active light!!!\n");
        } else {
          // The position and the float that follows it in the light record.
          const D3DXVECTOR4 pos(light->Position.x, light->Position.y, light->Position.z, light->Direction.x);
          result = fx->SetVector("LightPos", &pos);
        }
        break;
      case EUA_MatFull:
        if (ctx && ctx->mesh_material) {
          // Fifteen floats: diffuse, ambient and specular of four each, then power and two shading
          // values; nothing is sent without a mesh material.
          float block[EFFECT_MATERIAL_BLOCK_BYTES / 4];
          std::memcpy(block, ctx->mesh_diffuse, 16);
          std::memcpy(block + 4, ctx->mesh_ambient, 16);
          std::memcpy(block + 8, ctx->mesh_specular, 16);
          block[12] = ctx->mesh_power;
          block[13] = ctx->mesh_shading[0];
          block[14] = ctx->mesh_shading[1];
          if (FAILED(SendBlock(fx, p, block, EFFECT_MATERIAL_BLOCK_BYTES)))
            S_ConsolePrintfE("EUA_MatFull %s\n", p->name.c_str());
        }
        break;
      case EUA_vMatColor:
        if (ctx && ctx->mesh_material) {
          const D3DXVECTOR4 c(ctx->mesh_diffuse);
          result = fx->SetVector("g_vMatColor", &c);
        }
        break;
      case EUA_vMatSpecular:
        if (ctx && ctx->mesh_material) {
          const D3DXVECTOR4 c(ctx->mesh_specular);
          result = fx->SetVector("g_vMatSpecular", &c);
        }
        break;
      case EUA_vMatPower:
        if (ctx && ctx->mesh_material) result = fx->SetFloat("g_vMatPower", ctx->mesh_power);
        break;
      case EUA_Projection:
        fx->SetMatrix(p->handle, &proj);
        break;
      case EUA_Time:
        result = fx->SetFloat(p->handle, g_global_time);
        break;
      case EUA_View:
        fx->SetMatrix(p->handle, &view);
        break;
      case EUA_ViewInverse:
        m = Inverse(view);
        fx->SetMatrix(p->handle, &m);
        break;
      case EUA_ProjectionInverse:
      case EUA_ProjectionInverseTranspose:
      case EUA_ViewInverseTranspose:
        S_ConsolePrintfE("arg not defined YET %d\n", p->id);
        break;
      default:
        if (p->id >= 15 && p->id <= 39) {  // 15 to 24, 26 to 37, 39 (25 and 38 are handled above)
          S_ConsolePrintfE("arg not defined YET %d\n", p->id);
          break;
        }
        SendDefault(fx, p, technique);
        break;
    }
  }
  // The return of the last vector or float set, not the first failure; matrix and texture sets
  // leave it alone.
  return result;
}

int CMaterialEffect::ApplyWorldParams(const D3DXMATRIX* worldIn) {
  if (!effect || !effect->effect || !technique || technique->unresolved) return 1;
  ++g_effect_world_apply_count;
  D3DXMATRIX world;
  if (worldIn)
    world = *worldIn;
  else
    D3DXMatrixIdentity(&world);
  effect_param_map_t* params = technique->params;
  const int count = params ? params->Count() : 0;
  for (int i = 0; i < count; ++i) {
    CTechniqueParam* p = params->ValueAt(i);
    // Stamps are not checked here, so a world-dependent parameter a script value set is replaced
    // by the computed matrix.
    if (!p->unresolved) SendWorldParam(effect->effect, p, world, g_renderer.view, g_renderer.projection);
  }
  return 0;
}
