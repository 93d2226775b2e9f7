// The headless effect object and D3DX's byte buffer.
#include "platform/d3dx9/effect.h"

#include <algorithm>
#include <cstdarg>
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/d3d9/internal.h"
#include "platform/d3dx9/effect_internal.h"
#include "platform/d3dx9/effect_pass.h"
#include "platform/d3dx9/effect_source.h"
#include "platform/text.h"
#include "platform/win32/fs.h"

// ---- buffers --------------------------------------------------------------------------------------

namespace plat::d3dx {
namespace {

// Counts the BufferImpl objects now alive: the constructor adds one and the destructor takes one
// away, and LiveBuffers reports the count.
size_t g_liveBuffers = 0;

// A D3DX byte buffer of fixed size whose bytes start zeroed; it is made only through MakeBuffer.
class BufferImpl final : public ComObject<ID3DXBuffer, IID_IUnknown, IID_ID3DXBuffer> {
 public:
  // A request for zero bytes still allocates one byte, so GetBufferPointer never returns a null
  // data pointer, while GetBufferSize reports the 0 that was asked for.
  explicit BufferImpl(DWORD size) : bytes_(size ? size : 1, 0), size_(size) { ++g_liveBuffers; }
  ~BufferImpl() { --g_liveBuffers; }
  LPVOID GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return size_; }

 private:
  // Storage of at least one byte; its length can differ from size_ only when size_ is 0.
  std::vector<BYTE> bytes_;
  // The size reported to callers, exactly as requested.
  DWORD size_;
};

}  // namespace

size_t LiveBuffers() { return g_liveBuffers; }

// The size is narrowed to DWORD. Bytes are copied only when both data and size are given, so
// MakeBuffer(nullptr, n) yields n zeroed bytes.
ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
  auto* b = new BufferImpl(DWORD(size));
  if (data && size) std::memcpy(b->GetBufferPointer(), data, size);
  return b;
}

// The extra byte copies the terminating NUL, so callers can read the buffer as a C string: "ab"
// gives a 3-byte buffer holding 'a', 'b', '\0'.
ID3DXBuffer* MakeTextBuffer(const std::string& text) { return MakeBuffer(text.c_str(), text.size() + 1); }

// ---- handles --------------------------------------------------------------------------------------

namespace {
// Each handle is a 16-byte slot of text, and a block holds 256 of them, so each block is 4096
// bytes.
constexpr size_t kHandleSlot = 16, kHandlesPerBlock = 256;
// Handles live in blocks that are never freed, so a stale handle handed to a later effect is
// still readable memory: it is then read as a name that no parameter has.
std::deque<std::unique_ptr<char[]>>& HandleBlocks() {
  // The deque is reached through a pointer that is never deleted, so handle memory stays allocated
  // until the process ends.
  static std::deque<std::unique_ptr<char[]>>* blocks = new std::deque<std::unique_ptr<char[]>>;
  return *blocks;
}
}  // namespace

// Counts whole blocks, partly used ones included: 300 handles take 2 blocks, which is 8192 bytes.
size_t KeptHandleBytes() { return HandleBlocks().size() * kHandleSlot * kHandlesPerBlock; }

// Hands out the next slot of the last block and starts a new zeroed block when there is none or
// the last one is full. `used` and `serial` are shared by every effect, so handle texts stay
// distinct until the 32-bit serial wraps.
D3DXHANDLE NewHandle() {
  std::deque<std::unique_ptr<char[]>>* blocks = &HandleBlocks();
  static size_t used = 0;
  static uint32_t serial = 0;
  constexpr size_t kSlot = kHandleSlot, kPerBlock = kHandlesPerBlock;
  if (blocks->empty() || used == kPerBlock) {
    blocks->emplace_back(new char[kSlot * kPerBlock]());
    used = 0;
  }
  char* slot = blocks->back().get() + kSlot * used++;
  // The text is 11 characters (a 0x01 byte, "#h" and 8 hex digits), which fits the 16-byte slot
  // with its NUL. Printable uses the leading 0x01 byte to tell a handle from a name.
  std::snprintf(slot, kSlot, "\x01#h%08x", unsigned(++serial));
  // The effect's maps are keyed on this pointer value, not on its text, so each slot is its own
  // handle.
  return slot;
}

}  // namespace plat::d3dx

// Makes a zeroed buffer of NumBytes bytes. A null out pointer gives D3DERR_INVALIDCALL and makes
// nothing.
HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = plat::d3dx::MakeBuffer(nullptr, NumBytes);
  return D3D_OK;
}

// ---- effects --------------------------------------------------------------------------------------

namespace plat::d3dx {
namespace {

using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

// Technique names forced invalid through ForceTechniqueInvalid. The set is shared by all effects
// and is checked by Valid on every call.
std::set<std::string>& InvalidNames() {
  static std::set<std::string>* names = new std::set<std::string>;
  return *names;
}

class EffectImpl;
// Every live EffectImpl in the order it was made: the constructor appends and the destructor
// removes. Impl, LiveEffects and the test hooks search it.
std::vector<EffectImpl*>& Effects() {
  static std::vector<EffectImpl*>* list = new std::vector<EffectImpl*>;
  return *list;
}

// Text for journal lines. Device children describe themselves, any other non-null texture is
// "texture", and null is "null".
std::string TextureText(IDirect3DBaseTexture9* texture) {
  auto* child = dynamic_cast<plat::d3d::detail::DeviceChild*>(texture);
  return child ? child->Describe() : std::string(texture ? "texture" : "null");
}

// Relies on the parameter-type enum keeping every texture type between D3DXPT_TEXTURE and
// D3DXPT_TEXTURECUBE.
bool IsTextureType(D3DXPARAMETER_TYPE t) { return t >= D3DXPT_TEXTURE && t <= D3DXPT_TEXTURECUBE; }

// One parameter, struct member or annotation of an effect.
struct Node {
  // The key of this node in byHandle_, from NewHandle.
  D3DXHANDLE handle = nullptr;
  std::string name;
  std::string semantic;
  // Points into the effect's source_, which lives as long as the effect.
  const fx::Variable* var = nullptr;
  // Filled in by MakeNode. Name and Semantic point into this node's own strings, so they stay
  // valid while the effect lives.
  D3DXPARAMETER_DESC desc{};
  // Defaults to the node itself, so a top-level parameter reads and writes its own store at offset
  // 0.
  Node* root = this;         // the top-level parameter (or annotation) whose bytes it lives in
  size_t offset = 0;         // into the root's bytes
  std::vector<BYTE> store;   // roots only: the current value
  bool annotation = false;
  std::vector<Node*> members;
  std::vector<Node*> annotations;
  std::string text;                          // strings
  IDirect3DBaseTexture9* texture = nullptr;  // textures (referenced)
  // Successful setter calls on this node, counted in Done and read by EffectSetCount.
  int sets = 0;
  D3DXPARAMETER_TYPE type() const { return desc.Type; }
  D3DXPARAMETER_CLASS cls() const { return desc.Class; }
};

// One pass of a technique. Its annotations are found through annotationsOf_, because a pass has no
// Node.
struct PassNode {
  D3DXHANDLE handle = nullptr;
  const fx::Pass* pass = nullptr;
  std::vector<Node*> annotations;
};

// One technique with its passes. `used` and `fitsDevice` are worked out once, in Build.
struct TechNode {
  D3DXHANDLE handle = nullptr;
  const fx::Technique* tech = nullptr;
  std::vector<PassNode*> passes;
  std::vector<Node*> annotations;
  std::set<std::string> used;  // names reachable from its passes
  bool fitsDevice = true;      // its shader profiles are within the device's versions
};

// The effect object: it builds Nodes, TechNodes and PassNodes from the parsed source, keeps
// parameter values in the root nodes' stores, and hands passes and values to a PassApplier between
// Begin and End.
class EffectImpl final : public ComObject<ID3DXEffect, IID_IUnknown, IID_ID3DXEffect> {
 public:
  // source_ must be moved in before Build, because every node and technique points into its
  // variables, techniques and passes. The applier gets the full text and a pointer to source_
  // after the nodes exist.
  EffectImpl(IDirect3DDevice9* device, std::string sourceName, fx::Source source, std::string text)
      : device_(device), sourceName_(std::move(sourceName)), source_(std::move(source)) {
    device_->AddRef();
    Build();
    applier_ = std::make_unique<fx::PassApplier>(device_, std::move(text), &source_);
    Effects().push_back(this);
  }
  // Releases the texture references that StoreTexture took, then removes this effect from the
  // registry.
  ~EffectImpl() {
    for (auto& n : nodes_)
      if (n->texture) n->texture->Release();
    Effects().erase(std::find(Effects().begin(), Effects().end(), this));
    applier_.reset();  // its device objects go before the device reference
    device_->Release();
  }

 private:
  // Called when the last reference goes. It journals the destruction and deletes the object; the
  // destructor does the releasing.
  void LastReleased() override {
    JournalCall(D3D_OK, "d3dx:DestroyEffect %s", sourceName_.c_str());
    delete this;
  }

 public:
  // Descriptions
  HRESULT GetDesc(D3DXEFFECT_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    // The string literal lives for the whole program, so the pointer stays valid.
    d->Creator = "headless effect reader";
    // Counts top-level parameters only; struct members and annotations are not counted.
    d->Parameters = UINT(top_.size());
    d->Techniques = UINT(techs_.size());
    d->Functions = UINT(source_.functions.size());
    return D3D_OK;
  }
  HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) override {
    // Accepts a handle or a parameter name, because FindNode falls back to names.
    Node* n = FindNode(h);
    if (!n || !d) return D3DERR_INVALIDCALL;
    *d = n->desc;
    return D3D_OK;
  }
  HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) override {
    TechNode* t = FindTech(h);
    if (!t || !d) return D3DERR_INVALIDCALL;
    // Points into source_, valid while the effect lives.
    d->Name = t->tech->name.c_str();
    d->Passes = UINT(t->passes.size());
    d->Annotations = UINT(t->annotations.size());
    return D3D_OK;
  }
  HRESULT GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) override {
    // Takes pass handles only: passByHandle_ is searched directly, with no fallback to names.
    auto it = passByHandle_.find(h);
    if (it == passByHandle_.end() || !d) return D3DERR_INVALIDCALL;
    d->Name = it->second->pass->name.c_str();
    d->Annotations = UINT(it->second->annotations.size());
    // No shader bytecode is exposed, so both function pointers are always null.
    d->pVertexShaderFunction = nullptr;
    d->pPixelShaderFunction = nullptr;
    return D3D_OK;
  }

  // Handles
  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT i) override {
    // A null parent means the top-level list. A non-struct parameter has an empty member list, so
    // any index gives null.
    const std::vector<Node*>* list = ChildList(parent);
    return list && i < list->size() ? (*list)[i]->handle : nullptr;
  }
  // Walks a dotted path one level at a time: "light.color.r" finds "light" at the top level, then
  // looks for "color.r" among its members, and so on down.
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    const std::vector<Node*>* list = ChildList(parent);
    if (!list || !name) return nullptr;
    // "outer.member" walks into structs.
    const char* dot = std::strchr(name, '.');
    const std::string first = dot ? std::string(name, dot) : std::string(name);
    for (Node* n : *list)
      if (n->name == first) return dot ? GetParameterByName(n->handle, dot + 1) : n->handle;
    return nullptr;
  }
  // Parameters without a semantic are skipped. Matching ignores case, and the first match in
  // declaration order wins.
  D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    const std::vector<Node*>* list = ChildList(parent);
    if (!list || !semantic) return nullptr;
    for (Node* n : *list)
      if (!n->semantic.empty() && strcasecmp(n->semantic.c_str(), semantic) == 0) return n->handle;
    return nullptr;
  }
  D3DXHANDLE GetParameterElement(D3DXHANDLE, UINT) override { return nullptr; }  // not needed by the engine
  // Indexes techniques in source order.
  D3DXHANDLE GetTechnique(UINT i) override { return i < techs_.size() ? techs_[i]->handle : nullptr; }
  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (auto& t : techs_)
      if (t->tech->name == name) return t->handle;
    return nullptr;
  }
  D3DXHANDLE GetPass(D3DXHANDLE h, UINT i) override {
    // Takes a technique handle or a technique name.
    TechNode* t = FindTech(h);
    return t && i < t->passes.size() ? t->passes[i]->handle : nullptr;
  }
  D3DXHANDLE GetPassByName(D3DXHANDLE h, LPCSTR name) override {
    TechNode* t = FindTech(h);
    if (!t || !name) return nullptr;
    for (PassNode* p : t->passes)
      if (p->pass->name == name) return p->handle;
    return nullptr;
  }
  D3DXHANDLE GetAnnotation(D3DXHANDLE h, UINT i) override {
    // Works for parameter, technique and pass handles, as AnnotationList resolves them.
    const std::vector<Node*>* list = AnnotationList(h);
    return list && i < list->size() ? (*list)[i]->handle : nullptr;
  }
  D3DXHANDLE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) override {
    const std::vector<Node*>* list = AnnotationList(h);
    if (!list || !name) return nullptr;
    for (Node* n : *list)
      if (n->name == name) return n->handle;
    return nullptr;
  }

  // Values
  HRESULT SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override {
    // Texture and string parameters take a pointer's bytes: data must point to an
    // IDirect3DBaseTexture9* or a const char*. Any other type gets a raw copy clipped to
    // desc.Bytes, so 100 bytes into a 64-byte float4x4 copy 64, and 16 bytes copy 16 and leave the
    // rest as it was.
    Node* n = FindNode(h);
    HRESULT hr = Check(n, data != nullptr, "SetValue");
    if (hr == D3D_OK) {
      if (IsTextureType(n->type())) {
        IDirect3DBaseTexture9* t = nullptr;
        // Fewer bytes than a pointer cannot hold the pointer.
        if (bytes < sizeof t) {
          hr = D3DERR_INVALIDCALL;
        } else {
          std::memcpy(&t, data, sizeof t);
          StoreTexture(n, t);
        }
      } else if (n->type() == D3DXPT_STRING) {
        const char* s = nullptr;
        if (bytes < sizeof s) {
          hr = D3DERR_INVALIDCALL;
        } else {
          std::memcpy(&s, data, sizeof s);
          // The text is copied, so the caller's string need not outlive the call. A null pointer
          // stores an empty string.
          n->text = s ? s : "";
        }
      } else {
        // Bytes(n) is the root's store at the member's offset, so setting a struct member writes
        // into its top-level parameter's value.
        std::memcpy(Bytes(n), data, std::min<size_t>(bytes, n->desc.Bytes));
      }
    }
    // Journals failures as well as successes. Only a success counts as a set and marks the
    // parameter changed.
    return Done(n, hr, "SetValue %s %u", NameOf(n, h).c_str(), bytes);
  }
  HRESULT GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override {
    Node* n = FindNode(h);
    // The destination must hold at least desc.Bytes bytes, whatever the parameter's type.
    if (!n || !data || bytes < n->desc.Bytes) return D3DERR_INVALIDCALL;
    if (IsTextureType(n->type())) {
      // Writes the pointer itself and adds a reference the caller must release, just as GetTexture
      // does.
      std::memcpy(data, &n->texture, sizeof n->texture);
      if (n->texture) n->texture->AddRef();  // as GetTexture
    } else if (n->type() == D3DXPT_STRING) {
      // The pointer written refers to the node's own text and stays valid until the string is next
      // set.
      const char* s = n->text.c_str();
      std::memcpy(data, &s, sizeof s);
    } else {
      std::memcpy(data, Bytes(n), n->desc.Bytes);
    }
    return D3D_OK;
  }
  HRESULT SetBool(D3DXHANDLE h, BOOL b) override {
    // Goes through SetScalars as 1.0 or 0.0. WriteComponent then stores it by the parameter's
    // type, so SetBool(TRUE) on a float parameter stores 1.0f.
    return SetScalars(h, "SetBool", std::vector<double>{b ? 1.0 : 0.0}, false);
  }
  HRESULT GetBool(D3DXHANDLE h, BOOL* b) override {
    double d;
    // Reads only the first component, and any nonzero value gives TRUE.
    if (!b || !ReadScalar(h, &d)) return D3DERR_INVALIDCALL;
    *b = d != 0.0;
    return D3D_OK;
  }
  HRESULT SetInt(D3DXHANDLE h, INT v) override { return SetScalars(h, "SetInt", std::vector<double>{double(v)}, false); }
  HRESULT GetInt(D3DXHANDLE h, INT* v) override {
    double d;
    if (!v || !ReadScalar(h, &d)) return D3DERR_INVALIDCALL;
    *v = INT(d);
    return D3D_OK;
  }
  HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override {
    return SetScalars(h, "SetFloat", std::vector<double>{double(f)}, false);
  }
  HRESULT GetFloat(D3DXHANDLE h, FLOAT* f) override {
    double d;
    if (!f || !ReadScalar(h, &d)) return D3DERR_INVALIDCALL;
    *f = FLOAT(d);
    return D3D_OK;
  }
  HRESULT SetFloatArray(D3DXHANDLE h, const FLOAT* pf, UINT count) override {
    // A null array is journaled as a failure under the parameter's name, or under the printable
    // handle when no node matches.
    if (!pf) return Done(FindNode(h), D3DERR_INVALIDCALL, "SetFloatArray %s", NameOf(FindNode(h), h).c_str());
    return SetScalars(h, "SetFloatArray", std::vector<double>(pf, pf + count), true);
  }
  // Copies min(count, Bytes/4) components: a float3 array of 2 is 24 bytes, so 6 components.
  HRESULT GetFloatArray(D3DXHANDLE h, FLOAT* pf, UINT count) override {
    Node* n = FindNode(h);
    if (!n || !pf || !Numeric(n)) return D3DERR_INVALIDCALL;
    const UINT comps = n->desc.Bytes / 4;
    for (UINT i = 0; i < std::min(count, comps); ++i) pf[i] = FLOAT(Component(n, i));
    return D3D_OK;
  }
  HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
    Node* n = FindNode(h);
    // Refuses matrices, structs and objects. An unknown handle passes this test and then fails in
    // Check inside SetScalars.
    if (!v || (n && n->cls() != D3DXPC_SCALAR && n->cls() != D3DXPC_VECTOR))
      return Done(n, D3DERR_INVALIDCALL, "SetVector %s", NameOf(n, h).c_str());
    const std::vector<double> values{v->x, v->y, v->z, v->w};
    // Only as many components as the parameter has columns: a float2 takes x and y. For an unknown
    // handle, 4 are kept, and they serve only the journal line.
    const UINT comps = n ? std::min<UINT>(4, n->desc.Columns) : 4;
    return SetScalars(h, "SetVector", std::vector<double>(values.begin(), values.begin() + comps), true);
  }
  HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override {
    Node* n = FindNode(h);
    if (!n || !v || !Numeric(n) || (n->cls() != D3DXPC_SCALAR && n->cls() != D3DXPC_VECTOR))
      return D3DERR_INVALIDCALL;
    float f[4] = {0, 0, 0, 0};
    // Components the parameter lacks stay 0: a float2 holding (3, 4) reads back as (3, 4, 0, 0).
    for (UINT i = 0; i < std::min<UINT>(4, n->desc.Columns); ++i) f[i] = FLOAT(Component(n, i));
    *v = D3DXVECTOR4(f[0], f[1], f[2], f[3]);
    return D3D_OK;
  }
  HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override {
    Node* n = FindNode(h);
    if (!v || (n && n->cls() != D3DXPC_VECTOR && n->cls() != D3DXPC_SCALAR))
      return Done(n, D3DERR_INVALIDCALL, "SetVectorArray %s", NameOf(n, h).c_str());
    // Takes the first Columns components of each vector, matching the packed 4-byte layout: a
    // float3 array of 2 becomes x0 y0 z0 x1 y1 z1.
    std::vector<double> values;
    const UINT cols = n ? n->desc.Columns : 4;
    for (UINT i = 0; i < count; ++i) {
      const float* p = &v[i].x;
      for (UINT c = 0; c < cols && c < 4; ++c) values.push_back(p[c]);
    }
    return SetScalars(h, "SetVectorArray", values, true);
  }
  HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override { return SetMatrices(h, m, 1, false, "SetMatrix"); }
  HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
    Node* n = FindNode(h);
    if (!n || !m || !IsMatrix(n)) return D3DERR_INVALIDCALL;
    // Starting from identity means a smaller matrix, such as 3x3, reads back with the rest of the
    // 4x4 taken from identity.
    D3DXMatrixIdentity(m);
    for (UINT r = 0; r < n->desc.Rows; ++r)
      for (UINT c = 0; c < n->desc.Columns; ++c) m->m[r][c] = FLOAT(Component(n, r * n->desc.Columns + c));
    return D3D_OK;
  }
  HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override {
    return SetMatrices(h, m, count, false, "SetMatrixArray");
  }
  HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override {
    // Writes m[c][r] into row r and column c of the parameter.
    return SetMatrices(h, m, 1, true, "SetMatrixTranspose");
  }
  HRESULT SetString(D3DXHANDLE h, LPCSTR s) override {
    Node* n = FindNode(h);
    HRESULT hr = Check(n, s != nullptr, "SetValue");
    // A string can only be set on a string parameter.
    if (hr == D3D_OK && n->type() != D3DXPT_STRING) hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK) n->text = s;
    return Done(n, hr, "SetString %s", NameOf(n, h).c_str());
  }
  HRESULT GetString(D3DXHANDLE h, LPCSTR* s) override {
    Node* n = FindNode(h);
    // The pointer refers to the node's text and stays valid until the string is next set.
    if (!n || !s || n->type() != D3DXPT_STRING) return D3DERR_INVALIDCALL;
    *s = n->text.c_str();
    return D3D_OK;
  }
  HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* t) override {
    Node* n = FindNode(h);
    HRESULT hr = Check(n, true, "SetValue");
    // Null is allowed: it clears the parameter and releases the texture it held.
    if (hr == D3D_OK && !IsTextureType(n->type())) hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK) StoreTexture(n, t);
    return Done(n, hr, "SetTexture %s %s", NameOf(n, h).c_str(), TextureText(t).c_str());
  }
  HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** t) override {
    Node* n = FindNode(h);
    if (!n || !t || !IsTextureType(n->type())) return D3DERR_INVALIDCALL;
    *t = n->texture;
    // The caller receives its own reference and must release it.
    if (*t) (*t)->AddRef();
    return D3D_OK;
  }

  // Techniques
  HRESULT SetTechnique(D3DXHANDLE h) override {
    TechNode* t = FindTech(h);
    HRESULT hr = D3D_OK;
    // A forced result is returned without any of the checks, and it leaves the current technique
    // unchanged even when the forced result is D3D_OK.
    if (TakeForced("Effect.SetTechnique", &hr)) {
    } else if (!t || begun_ || !Valid(t)) {
      hr = D3DERR_INVALIDCALL;
    } else {
      current_ = t;
    }
    // An unknown handle is journaled through Printable, so stale handles show as "stale-handle".
    const std::string name = t ? t->tech->name : Printable(h);
    Record(hr, "SetTechnique %s", name.c_str());
    return hr;
  }
  D3DXHANDLE GetCurrentTechnique() override { return current_ ? current_->handle : nullptr; }
  HRESULT ValidateTechnique(D3DXHANDLE h) override {
    TechNode* t = FindTech(h);
    // Takes a handle or a technique name.
    return t && Valid(t) ? D3D_OK : D3DERR_INVALIDCALL;
  }
  // A null h starts at the first technique; otherwise the search starts just after h. For
  // techniques A (invalid), B and C: null gives B, B gives C, and C gives S_FALSE with *next null.
  HRESULT FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* next) override {
    if (!next) return D3DERR_INVALIDCALL;
    *next = nullptr;
    size_t i = 0;
    if (h) {
      TechNode* t = FindTech(h);
      if (!t) return D3DERR_INVALIDCALL;
      while (i < techs_.size() && techs_[i].get() != t) ++i;
      ++i;
    }
    for (; i < techs_.size(); ++i) {
      if (Valid(techs_[i].get())) {
        *next = techs_[i]->handle;
        return D3D_OK;
      }
    }
    return S_FALSE;
  }
  BOOL IsParameterUsed(D3DXHANDLE hp, D3DXHANDLE ht) override {
    Node* n = FindNode(hp);
    TechNode* t = FindTech(ht);
    // Annotations never count as used.
    if (!n || !t || n->annotation) return FALSE;
    // A struct member counts as used with its top-level parameter.
    while (n->var && parentOf_.count(n)) n = parentOf_[n];
    return t->used.count(n->name) ? TRUE : FALSE;
  }

  // Rendering
  HRESULT Begin(UINT* passes, DWORD flags) override {
    HRESULT hr = D3D_OK;
    if (TakeForced("Effect.Begin", &hr)) {
    } else if (begun_ || lost_ || !current_ || !Valid(current_)) {
      hr = D3DERR_INVALIDCALL;
    } else {
      begun_ = true;
      if (passes) *passes = UINT(current_->passes.size());
      applier_->Begin(flags);
    }
    // The journal line shows the pass count even when Begin fails.
    Record(hr, "Begin %u", current_ ? unsigned(current_->passes.size()) : 0u);
    (void)flags;
    return hr;
  }
  HRESULT BeginPass(UINT pass) override {
    HRESULT hr = D3D_OK;
    if (TakeForced("Effect.BeginPass", &hr)) {
    } else if (!begun_ || pass_ >= 0 || pass >= current_->passes.size()) {
      hr = D3DERR_INVALIDCALL;
    } else {
      pass_ = int(pass);
      // The applier receives the whole lookup at BeginPass, so the changes counted so far are
      // dropped.
      changed_.clear();
      applier_->BeginPass(*current_->passes[pass]->pass, Lookup());
    }
    Record(hr, "BeginPass %u", pass);
    return hr;
  }
  HRESULT CommitChanges() override {
    // Valid only inside a pass. The journal line shows how many top-level parameters changed since
    // BeginPass or the last commit.
    const HRESULT hr = pass_ >= 0 ? D3D_OK : D3DERR_INVALIDCALL;
    Record(hr, "CommitChanges %zu", changed_.size());
    if (hr == D3D_OK) {
      changed_.clear();
      applier_->Commit(Lookup());
    }
    return hr;
  }
  HRESULT EndPass() override {
    // Only a pass opened by BeginPass can be ended.
    const HRESULT hr = pass_ >= 0 ? D3D_OK : D3DERR_INVALIDCALL;
    if (hr == D3D_OK) {
      pass_ = -1;
      applier_->EndPass();
    }
    Record(hr, "EndPass");
    return hr;
  }
  HRESULT End() override {
    // End fails while a pass is still open, so EndPass must come first.
    const HRESULT hr = begun_ && pass_ < 0 ? D3D_OK : D3DERR_INVALIDCALL;
    if (hr == D3D_OK) {
      begun_ = false;
      applier_->End();
    }
    Record(hr, "End");
    return hr;
  }

  HRESULT GetDevice(IDirect3DDevice9** d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = device_;
    // The caller receives its own reference.
    device_->AddRef();
    return D3D_OK;
  }
  HRESULT OnLostDevice() override {
    // While lost_ is set Begin fails, until OnResetDevice clears it. The applier is not touched
    // here.
    lost_ = true;
    Record(D3D_OK, "OnLostDevice");
    return D3D_OK;
  }
  HRESULT OnResetDevice() override {
    lost_ = false;
    Record(D3D_OK, "OnResetDevice");
    return D3D_OK;
  }
  HRESULT GetPool(ID3DXEffectPool** pool) override {
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = nullptr;
    return D3D_OK;
  }

  // Test hooks
  const std::string& sourceName() const { return sourceName_; }
  // Searches top-level parameters only. A null name matches nothing.
  Node* TopByName(const char* name) {
    for (Node* n : top_)
      if (name && n->name == name) return n;
    return nullptr;
  }
  std::vector<BYTE> ValueOf(Node* n) {
    // Texture and string values are read through GetValue as pointer bytes. The extra texture
    // reference GetValue adds is released at once, so the reference count comes out unchanged.
    if (IsTextureType(n->type()) || n->type() == D3DXPT_STRING) {
      std::vector<BYTE> out(n->desc.Bytes);
      GetValue(n->handle, out.data(), UINT(out.size()));
      if (IsTextureType(n->type()) && n->texture) n->texture->Release();
      return out;
    }
    return std::vector<BYTE>(Bytes(n), Bytes(n) + n->desc.Bytes);
  }
  // A log of this effect's calls, with the failure code appended, trimmed by Record.
  std::vector<std::string> calls;
  std::string techniqueName() const { return current_ ? current_->tech->name : std::string(); }
  bool begun() const { return begun_; }
  bool inPass() const { return pass_ >= 0; }

 private:
  // Device caps are read once. If GetDeviceCaps fails, both versions stay 0, and any profile whose
  // version has nonzero low 16 bits marks its technique unfit.
  void Build() {
    DWORD vs = 0, ps = 0;
    D3DCAPS9 caps{};
    if (SUCCEEDED(device_->GetDeviceCaps(&caps))) {
      vs = caps.VertexShaderVersion;
      ps = caps.PixelShaderVersion;
    }
    for (const fx::Variable& v : source_.parameters) top_.push_back(MakeNode(v, nullptr, 0, false));
    for (const fx::Technique& t : source_.techniques) {
      auto tn = std::make_unique<TechNode>();
      tn->handle = NewHandle();
      tn->tech = &t;
      std::set<std::string> start;
      for (const fx::Pass& p : t.passes) {
        auto pn = std::make_unique<PassNode>();
        pn->handle = NewHandle();
        pn->pass = &p;
        for (const fx::Variable& a : p.annotations) pn->annotations.push_back(MakeNode(a, nullptr, 0, true));
        // Pass annotations are found by the pass handle, through annotationsOf_.
        annotationsOf_[pn->handle] = &pn->annotations;
        passByHandle_[pn->handle] = pn.get();
        tn->passes.push_back(pn.get());
        passes_.push_back(std::move(pn));
        // Gathers the names that every pass of the technique refers to. Reachable then widens them
        // to everything those names use.
        start.insert(p.refs.begin(), p.refs.end());
      }
      tn->used = fx::Reachable(source_, start);
      // The profiles of the passes and of the shader parameters they use.
      std::vector<std::string> profiles;
      for (const fx::Pass& p : t.passes) profiles.insert(profiles.end(), p.profiles.begin(), p.profiles.end());
      for (const fx::Variable& v : source_.parameters)
        if (tn->used.count(v.name)) profiles.insert(profiles.end(), v.profiles.begin(), v.profiles.end());
      for (const std::string& p : profiles) {
        const DWORD need = fx::ProfileVersion(p);
        const DWORD have = fx::IsPixelProfile(p) ? ps : vs;
        // Only the low 16 bits are compared, where D3D9 version words keep major and minor, so the
        // type bits above them play no part. For example, a need of 0x0300 against a device's
        // 0x0200 marks the technique unfit.
        if ((need & 0xFFFF) > (have & 0xFFFF)) tn->fitsDevice = false;
      }
      for (const fx::Variable& a : t.annotations) tn->annotations.push_back(MakeNode(a, nullptr, 0, true));
      annotationsOf_[tn->handle] = &tn->annotations;
      techByHandle_[tn->handle] = tn.get();
      techs_.push_back(std::move(tn));
    }
    // As D3DX does, the first valid technique is the current one.
    for (auto& t : techs_)
      if (Valid(t.get())) {
        current_ = t.get();
        break;
      }
  }

  // A node for a parameter (parent null), a struct member (inside the parent's bytes at `offset`)
  // or an annotation.
  Node* MakeNode(const fx::Variable& v, Node* parent, size_t offset, bool annotation) {
    // Each node is owned by nodes_. Members are made recursively at running offsets: in struct {
    // float3 a; float b; } at offset 0, a sits at 0 and b at 12, the bytes of a.
    auto n = std::make_unique<Node>();
    Node* raw = n.get();
    nodes_.push_back(std::move(n));
    raw->handle = NewHandle();
    raw->name = v.name;
    raw->semantic = v.semantic;
    raw->var = &v;
    raw->annotation = annotation;
    if (parent) {
      raw->root = parent->root;
      raw->offset = offset;
      parentOf_[raw] = parent;
    } else {
      // The value starts as the parsed default, zero-padded or cut to v.bytes.
      raw->store = v.value;
      raw->store.resize(v.bytes, 0);
      raw->text = v.text;
    }
    D3DXPARAMETER_DESC& d = raw->desc;
    d.Name = raw->name.c_str();
    d.Semantic = raw->semantic.empty() ? nullptr : raw->semantic.c_str();
    d.Class = v.type.cls;
    // A struct reports type VOID, so Numeric and IsTextureType refuse it.
    d.Type = v.type.cls == D3DXPC_STRUCT ? D3DXPT_VOID : v.type.type;
    d.Rows = v.type.rows;
    d.Columns = v.type.columns;
    d.Elements = v.elements;
    d.Annotations = UINT(v.annotations.size());
    d.StructMembers = UINT(v.type.members.size());
    d.Flags = (v.shared ? D3DX_PARAMETER_SHARED : 0) | (annotation ? D3DX_PARAMETER_ANNOTATION : 0);
    d.Bytes = v.bytes;
    byHandle_[raw->handle] = raw;
    if (v.type.cls == D3DXPC_STRUCT) {
      size_t inner = raw->offset;
      for (const fx::Variable& m : v.type.members) {
        // Members keep the annotation flag of their struct, so setters refuse them as well.
        raw->members.push_back(MakeNode(m, raw, inner, annotation));
        inner += m.bytes;
      }
    }
    // Annotations are made as roots, so each has its own store, even on a member.
    for (const fx::Variable& a : v.annotations) raw->annotations.push_back(MakeNode(a, nullptr, 0, true));
    return raw;
  }

  // Parent may be a handle or a name. A non-struct parameter returns its empty member list.
  const std::vector<Node*>* ChildList(D3DXHANDLE parent) {
    if (!parent) return &top_;
    Node* n = FindNode(parent);
    return n ? &n->members : nullptr;
  }
  const std::vector<Node*>* AnnotationList(D3DXHANDLE h) {
    // Pass and technique handles are in annotationsOf_. After that, a parameter handle or name is
    // tried, then a technique name.
    auto it = annotationsOf_.find(h);
    if (it != annotationsOf_.end()) return it->second;
    if (Node* n = FindNode(h)) return &n->annotations;
    if (TechNode* t = FindTech(h)) return &t->annotations;
    return nullptr;
  }

  // Keeps a technique or pass handle given to FindNode, or a node handle given to FindTech, from
  // being read as a name.
  bool OwnHandle(D3DXHANDLE h) const {
    return byHandle_.count(h) || techByHandle_.count(h) || passByHandle_.count(h);
  }
  // Takes a node handle or a name, dotted for struct members. Any other pointer is read as a name.
  Node* FindNode(D3DXHANDLE h) {
    if (!h) return nullptr;
    auto it = byHandle_.find(h);
    if (it != byHandle_.end()) return it->second;
    if (OwnHandle(h)) return nullptr;
    // Not a handle of this effect: a name.
    D3DXHANDLE found = GetParameterByName(nullptr, h);
    // found came from byHandle_, so the entry exists.
    return found ? byHandle_[found] : nullptr;
  }
  TechNode* FindTech(D3DXHANDLE h) {
    if (!h) return nullptr;
    auto it = techByHandle_.find(h);
    if (it != techByHandle_.end()) return it->second;
    if (OwnHandle(h)) return nullptr;
    D3DXHANDLE found = GetTechniqueByName(h);
    return found ? techByHandle_[found] : nullptr;
  }
  // A technique is valid when it fits the device and its name is not forced invalid. The forced
  // set holds for every effect that has a technique of that name.
  bool Valid(TechNode* t) const { return t->fitsDevice && !InvalidNames().count(t->tech->name); }

  // Reads at most 64 bytes of a name. Handle-shaped text is shown as "stale-handle" rather than
  // raw bytes.
  static std::string Printable(D3DXHANDLE h) {
    if (!h) return "null";
    if (h[0] == '\x01') return "stale-handle";
    return std::string(h, strnlen(h, 64));
  }
  std::string NameOf(Node* n, D3DXHANDLE h) const { return n ? n->name : Printable(h); }

  BYTE* Bytes(Node* n) { return n->root->store.data() + n->offset; }
  // True for float, int and bool scalars, vectors and matrices; objects and structs are refused.
  static bool Numeric(Node* n) {
    return n->cls() != D3DXPC_OBJECT && n->cls() != D3DXPC_STRUCT &&
           (n->type() == D3DXPT_FLOAT || n->type() == D3DXPT_INT || n->type() == D3DXPT_BOOL);
  }
  static bool IsMatrix(Node* n) {
    return Numeric(n) && (n->cls() == D3DXPC_MATRIX_ROWS || n->cls() == D3DXPC_MATRIX_COLUMNS);
  }
  // Each component is 4 bytes, so component 5 is at byte 20. Floats are read as float; ints and
  // bools as int32.
  double Component(Node* n, UINT i) {
    const BYTE* p = Bytes(n) + 4 * size_t(i);
    if (n->type() == D3DXPT_FLOAT) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  void WriteComponent(Node* n, UINT i, double d) {
    BYTE* p = Bytes(n) + 4 * size_t(i);
    if (n->type() == D3DXPT_FLOAT) {
      const float f = float(d);
      std::memcpy(p, &f, 4);
    } else {
      // Bools store 0 or 1. Ints saturate (3e9 gives INT32_MAX, -3e9 gives INT32_MIN), NaN, which
      // fails d == d, gives 0, and any other value truncates, so 2.9 gives 2.
      int32_t v = n->type() == D3DXPT_BOOL ? (d != 0.0) : (d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : d == d ? int32_t(d) : 0);
      std::memcpy(p, &v, 4);
    }
  }
  // Reads the first component only, so GetFloat on a float4 returns x.
  bool ReadScalar(D3DXHANDLE h, double* d) {
    Node* n = FindNode(h);
    if (!n || !Numeric(n)) return false;
    *d = Component(n, 0);
    return true;
  }

  // The common checks of a setter: the parameter exists, is not an annotation, the data is there,
  // no failure is forced.
  HRESULT Check(Node* n, bool dataOk, const char* forced) {
    HRESULT hr;
    // The forced key is "Effect.SetValue" for every setter. It is taken before any argument check,
    // so a forced result comes back even for a bad handle.
    if (TakeForced("Effect.SetValue", &hr)) return hr;
    (void)forced;
    if (!n || n->annotation || !dataOk) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }

  // Writes min(values, Bytes/4) components: SetFloat on a float4 writes only x, and 10 floats into
  // a float4 write 4. The journal line lists at most 16 values in %g form, followed by "..." when
  // there are more.
  HRESULT SetScalars(D3DXHANDLE h, const char* method, const std::vector<double>& values, bool many) {
    Node* n = FindNode(h);
    HRESULT hr = Check(n, true, method);
    if (hr == D3D_OK && !Numeric(n)) hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK) {
      const UINT comps = n->desc.Bytes / 4;
      for (UINT i = 0; i < std::min<size_t>(values.size(), comps); ++i) WriteComponent(n, i, values[i]);
    }
    std::string detail;
    char buf[32];
    for (size_t i = 0; i < values.size() && i < 16; ++i) {
      std::snprintf(buf, sizeof buf, " %g", values[i]);
      detail += buf;
    }
    if (values.size() > 16) detail += " ...";
    (void)many;
    return Done(n, hr, "%s %s%s", method, NameOf(n, h).c_str(), detail.c_str());
  }

  HRESULT SetMatrices(D3DXHANDLE h, const D3DXMATRIX* m, UINT count, bool transpose, const char* method) {
    Node* n = FindNode(h);
    HRESULT hr = Check(n, m != nullptr, method);
    if (hr == D3D_OK && !IsMatrix(n)) hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK) {
      const UINT rows = n->desc.Rows, cols = n->desc.Columns;
      const UINT per = rows * cols;
      // A non-array matrix counts as one element. Element e starts at component e * rows * cols,
      // so the second float4x4 of an array starts at byte 64.
      const UINT elements = std::max<UINT>(1, n->desc.Elements);
      for (UINT e = 0; e < std::min(count, elements); ++e)
        for (UINT r = 0; r < rows; ++r)
          for (UINT c = 0; c < cols; ++c)
            WriteComponent(n, e * per + r * cols + c, transpose ? m[e].m[c][r] : m[e].m[r][c]);
    }
    return Done(n, hr, "%s %s", method, NameOf(n, h).c_str());
  }

  void StoreTexture(Node* n, IDirect3DBaseTexture9* t) {
    // The new reference is added before the old one is released, so setting the same texture again
    // never drops it to zero.
    if (t) t->AddRef();
    if (n->texture) n->texture->Release();
    n->texture = t;
  }

  // On success, counts the set and marks the top-level parameter changed, climbing from members
  // through parentOf_. The message is cut at 511 characters.
  HRESULT Done(Node* n, HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 4, 5))) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (hr == D3D_OK && n) {
      ++n->sets;
      Node* top = n;
      while (parentOf_.count(top)) top = parentOf_[top];
      changed_.insert(top);
    }
    Record(hr, "%s", buf);
    return hr;
  }

  void Record(HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line = buf;
    // Only failures carry the code.
    if (hr != D3D_OK) {
      char code[24];
      std::snprintf(code, sizeof code, " -> 0x%08X", unsigned(hr));
      line += code;
    }
    // Once 4096 lines are kept, the oldest 1024 go, leaving 3072 before the new line.
    if (calls.size() >= 4096) calls.erase(calls.begin(), calls.begin() + 1024);
    calls.push_back(line);
    // The platform journal gets the line without the code text; the code is passed as hr.
    JournalCall(hr, "d3dx:Effect.%s", buf);
  }

  // What a pass does to a device that draws: top-level parameters by name.
  fx::ParamLookup Lookup() {
    // The closure captures this, so it must not outlive the effect. The pointers it hands out
    // address the root store and the held texture as they stand at the call.
    return [this](const std::string& name, fx::ParamValue* out) {
      for (Node* n : top_) {
        if (n->name != name) continue;
        out->var = n->var;
        out->bytes = n->store.data();
        out->size = n->store.size();
        out->texture = n->texture;
        return true;
      }
      return false;
    };
  }

  IDirect3DDevice9* device_;
  std::string sourceName_;
  fx::Source source_;
  std::unique_ptr<fx::PassApplier> applier_;
  // Owns every Node, including members and annotations. The other containers hold raw pointers
  // into it.
  std::vector<std::unique_ptr<Node>> nodes_;
  // Top-level parameters in source order.
  std::vector<Node*> top_;
  std::vector<std::unique_ptr<TechNode>> techs_;
  std::vector<std::unique_ptr<PassNode>> passes_;
  std::unordered_map<D3DXHANDLE, Node*> byHandle_;
  std::unordered_map<D3DXHANDLE, TechNode*> techByHandle_;
  std::unordered_map<D3DXHANDLE, PassNode*> passByHandle_;
  std::unordered_map<D3DXHANDLE, std::vector<Node*>*> annotationsOf_;
  // Each struct member mapped to its parent; top-level nodes and annotations have no entry.
  std::unordered_map<Node*, Node*> parentOf_;
  // Top-level parameters set since BeginPass or the last CommitChanges.
  std::set<Node*> changed_;
  TechNode* current_ = nullptr;
  bool begun_ = false;
  // The open pass index, or -1 outside a pass.
  int pass_ = -1;
  bool lost_ = false;
};

// Compares against live effects, so a pointer that was not made here, or whose effect is gone,
// gives null instead of a bad cast.
EffectImpl* Impl(ID3DXEffect* e) {
  for (EffectImpl* x : Effects())
    if (static_cast<ID3DXEffect*>(x) == e) return x;
  return nullptr;
}

// The first lines of a compiler's message: what a log needs to find the fault (the rest mostly
// follows from the first error).
std::string FirstLines(const std::string& text, int lines) {
  size_t at = 0;
  for (int i = 0; i < lines && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at >= text.size()) return text;
  return text.substr(0, at) + "...\n";
}

// The line of the first fault a compiler's message names ("ERROR: source:12: ..." or
// "source(12): ..."); 0 when it names none.
int FirstFaultLine(const std::string& text) {
  // Tries every occurrence of "source" followed by ':' or '('. Digit reading stops once the value
  // reaches 10,000,000, and a line of 0 moves on to the next occurrence: "ERROR: source:12: x"
  // gives 12.
  for (size_t at = text.find("source"); at != std::string::npos; at = text.find("source", at + 1)) {
    size_t i = at + 6;
    if (i >= text.size() || (text[i] != ':' && text[i] != '(')) continue;
    ++i;
    int line = 0;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && line < 10000000) line = line * 10 + (text[i++] - '0');
    if (i > digits && line > 0) return line;
  }
  return 0;
}

// One shader a pass compiles: its entry function and profile, and the line that asks for it.
struct PassShader {
  // The entry function and its profile. The profile can be empty after OwnerOfFault falls back to
  // a function.
  std::string function, profile;
  int line = 0;
};

// The compiler reads the whole text, so an entry fails for a fault in a function it never calls.
// When the fault's line lies in no function the failed entry reaches, the fault is the first entry's
// of the passes that reaches it (or, when none does, the function's own).
void OwnerOfFault(const fx::Source& source, const std::vector<PassShader>& shaders, const std::string& error,
                  std::string* function, std::string* profile) {
  // Without a line number, or when no function body holds the line, function and profile are left
  // as they were.
  const int line = FirstFaultLine(error);
  if (line == 0) return;
  std::set<std::string> holding;
  for (const auto& [fname, f] : source.functions)
    if (f.hasBody && f.bodyFirst <= line && line <= f.bodyLast) holding.insert(fname);
  if (holding.empty()) return;
  auto reaches = [&](const std::string& entry) {
    const std::set<std::string> used = fx::Reachable(source, {entry});
    for (const std::string& h : holding)
      if (used.count(h)) return true;
    return false;
  };
  if (reaches(*function)) return;
  for (const PassShader& s : shaders)
    if (reaches(s.function)) {
      *function = s.function;
      *profile = s.profile;
      return;
    }
  *function = *holding.begin();
  profile->clear();
}

// Every shader the passes compile (a compile expression, or a shader variable that holds one) is
// compiled as the effect is made, so an effect whose shaders do not compile is no effect: false with
// the first compiler message, naming the effect and the entry whose text failed. Every device gets the
// checks the headless shader compiler makes (a shader model, an entry function with a body); a device
// that draws, whose passes make shaders of the HLSL, gets the HLSL compiled as well (the compiler
// keeps what compiled, for the first draw and for the effect made again after a device reset).
bool CompilePassShaders(const fx::Source& source, const char* data, size_t size, const std::string& name,
                        plat::d3d::detail::Backend& backend, std::string* message) {
  // All shaders are gathered before any is checked, so OwnerOfFault can search across every pass.
  // done drops repeats of the same (profile, function) pair.
  std::vector<PassShader> shaders;
  std::set<std::pair<std::string, std::string>> done;
  for (const fx::Technique& t : source.techniques) {
    for (const fx::Pass& p : t.passes) {
      for (const fx::StateAssignment& a : p.states) {
        if (strcasecmp(a.state.c_str(), "vertexshader") != 0 && strcasecmp(a.state.c_str(), "pixelshader") != 0)
          continue;
        PassShader s{a.function, a.profile, a.line};
        // A state without a compile expression names a variable. Its tokens are matched against
        // parameters that compile a function, and the last match wins.
        if (s.function.empty()) {
          for (const std::string& token : a.value)
            for (const fx::Variable& v : source.parameters)
              if (v.name == token && !v.compileFunction.empty()) {
                s.profile = v.compileProfile;
                s.function = v.compileFunction;
              }
        }
        // States that name neither a function nor a compiling variable are skipped.
        if (s.function.empty() || !done.insert({s.profile, s.function}).second) continue;
        shaders.push_back(s);
      }
    }
  }
  // The checks run in order: a known profile, an entry with a body, then the backend. The first
  // failure ends the whole effect.
  for (const PassShader& s : shaders) {
    if (!fx::ProfileVersion(s.profile)) {
      *message = name + ": error: invalid profile '" + s.profile + "'";
      return false;
    }
    auto f = source.functions.find(s.function);
    if (f == source.functions.end() || !f->second.hasBody) {
      *message = name + "(" + std::to_string(s.line) + "): error: entrypoint '" + s.function + "' not found";
      return false;
    }
    using plat::d3d::detail::ShaderStage;
    std::string error;
    // The backend gets the whole text with the entry name, and the stage follows the profile.
    if (!backend.CheckShader(std::string_view(data, size), s.function,
                             fx::IsPixelProfile(s.profile) ? ShaderStage::Pixel : ShaderStage::Vertex, &error)) {
      if (error.empty()) error = "error: the shader does not compile";
      std::string function = s.function, profile = s.profile;
      OwnerOfFault(source, shaders, error, &function, &profile);
      *message = name + ": " + function + (profile.empty() ? std::string() : " (" + profile + ")") + ": " +
                 FirstLines(error, 6);
      return false;
    }
  }
  return true;
}

// Runs in order: the error out pointer is cleared, a forced result is taken, device and pool are
// checked, the source is parsed, shaders are compiled, and the effect is built. Parsing failures
// give D3DXERR_INVALIDDATA and compile failures E_FAIL, each with a message buffer when errors is
// given.
HRESULT Create(IDirect3DDevice9* device, const char* data, size_t size, const std::string& name,
               ID3DXEffectPool* pool, ID3DXEffect** out, ID3DXBuffer** errors) {
  if (errors) *errors = nullptr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  HRESULT hr;
  if (TakeForced("D3DXCreateEffect", &hr)) {
    // The forced path still fills the error buffer, so callers that print it have text.
    if (errors) *errors = MakeTextBuffer(name + "(1): error: forced failure");
    JournalCall(hr, "d3dx:CreateEffect %s", name.c_str());
    return hr;
  }
  // Effect pools are refused: any non-null pool fails.
  if (!device || pool) {
    JournalCall(D3DERR_INVALIDCALL, "d3dx:CreateEffect %s", name.c_str());
    return D3DERR_INVALIDCALL;
  }
  fx::Source source;
  std::string message;
  if (!fx::ReadSource(data, size, &source, &message)) {
    // The parse message is appended directly after the source name.
    if (errors) *errors = MakeTextBuffer(name + message);
    JournalCall(D3DXERR_INVALIDDATA, "d3dx:CreateEffect %s", name.c_str());
    return D3DXERR_INVALIDDATA;
  }
  if (!CompilePassShaders(source, data, size, name, plat::d3d::detail::DeviceImpl::BackendOf(device), &message)) {
    if (errors) *errors = MakeTextBuffer(message);
    JournalCall(E_FAIL, "d3dx:CreateEffect %s", name.c_str());
    return E_FAIL;
  }
  // The counts are taken before source is moved into the effect.
  const size_t params = source.parameters.size(), techs = source.techniques.size();
  *out = new EffectImpl(device, name, std::move(source), std::string(data, size));
  JournalCall(D3D_OK, "d3dx:CreateEffect %s %zu %zu", name.c_str(), params, techs);
  return D3D_OK;
}

// Reads the file in binary, whole. It fails when the file cannot be opened or the stream goes bad.
bool ReadWholeFile(const std::string& hostPath, std::string* out) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// Maps the path to the host's filesystem first. A null path fails.
bool ReadSourceFile(const WCHAR* path, std::string* text) {
  return path && ReadWholeFile(plat::HostPath(path), text);
}

// A copy of the registry; no references are added.
std::vector<ID3DXEffect*> LiveEffects() { return std::vector<ID3DXEffect*>(Effects().begin(), Effects().end()); }
std::string EffectSourceName(ID3DXEffect* e) {
  EffectImpl* x = Impl(e);
  return x ? x->sourceName() : std::string();
}
// bytes may be null to test only that the parameter exists.
bool EffectValue(ID3DXEffect* e, const char* parameter, std::vector<BYTE>* bytes) {
  EffectImpl* x = Impl(e);
  Node* n = x ? x->TopByName(parameter) : nullptr;
  if (!n) return false;
  if (bytes) *bytes = x->ValueOf(n);
  return true;
}
// Returns the held pointer without adding a reference.
IDirect3DBaseTexture9* EffectTexture(ID3DXEffect* e, const char* parameter) {
  EffectImpl* x = Impl(e);
  Node* n = x ? x->TopByName(parameter) : nullptr;
  return n ? n->texture : nullptr;
}
int EffectSetCount(ID3DXEffect* e, const char* parameter) {
  EffectImpl* x = Impl(e);
  Node* n = x ? x->TopByName(parameter) : nullptr;
  return n ? n->sets : 0;
}
// Returns a copy of the effect's call log.
std::vector<std::string> EffectCalls(ID3DXEffect* e) {
  EffectImpl* x = Impl(e);
  return x ? x->calls : std::vector<std::string>();
}
void ClearEffectCalls(ID3DXEffect* e) {
  if (EffectImpl* x = Impl(e)) {
    x->calls.clear();
  }
}
std::string EffectTechnique(ID3DXEffect* e) {
  EffectImpl* x = Impl(e);
  return x ? x->techniqueName() : std::string();
}
bool EffectBegun(ID3DXEffect* e) {
  EffectImpl* x = Impl(e);
  return x && x->begun();
}
bool EffectInPass(ID3DXEffect* e) {
  EffectImpl* x = Impl(e);
  return x && x->inPass();
}
// Works on existing effects too, since Valid checks the set on each call. The current technique
// chosen in Build stays, but Begin then fails.
void ForceTechniqueInvalid(const std::string& name) { InvalidNames().insert(name); }
// Clears every forced-invalid name.
void ClearEffectHooks() { InvalidNames().clear(); }

}  // namespace plat::d3dx

// Macros, include handler and flags are not used, and "memory" names the source in messages and
// the journal. Null data fails without a journal entry.
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO*,
                         ID3DXInclude*, DWORD, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors) {
  if (!pSrcData) {
    if (ppCompilationErrors) *ppCompilationErrors = nullptr;
    return D3DERR_INVALIDCALL;
  }
  return plat::d3dx::Create(pDevice, static_cast<const char*>(pSrcData), SrcDataLen, "memory", pPool, ppEffect,
                            ppCompilationErrors);
}

HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, const D3DXMACRO*, ID3DXInclude*, DWORD,
                                  ID3DXEffectPool* pPool, ID3DXEffect** ppEffect, ID3DXBuffer** ppCompilationErrors) {
  // The error buffer is cleared before anything else, so it is null on every failure that returns
  // early.
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  if (!pSrcFile || !ppEffect) return D3DERR_INVALIDCALL;
  const std::string name = plat::Utf16ToUtf8(pSrcFile);
  std::string text;
  if (!plat::d3dx::ReadSourceFile(pSrcFile, &text)) {
    // A file that cannot be read gives E_FAIL with a message naming the path in UTF-8.
    if (ppCompilationErrors) *ppCompilationErrors = plat::d3dx::MakeTextBuffer(name + ": cannot open file");
    plat::d3d::detail::JournalCall(E_FAIL, "d3dx:CreateEffect %s", name.c_str());
    *ppEffect = nullptr;
    return E_FAIL;
  }
  return plat::d3dx::Create(pDevice, text.data(), text.size(), name, pPool, ppEffect, ppCompilationErrors);
}

// The path is converted to UTF-16 and handled as the wide call. A null path returns at once,
// without touching the out pointers.
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                  ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                                  ID3DXBuffer** ppCompilationErrors) {
  if (!pSrcFile) return D3DERR_INVALIDCALL;
  const std::u16string wide = plat::Utf8ToUtf16(pSrcFile);
  return D3DXCreateEffectFromFileW(pDevice, wide.c_str(), pDefines, pInclude, Flags, pPool, ppEffect,
                                   ppCompilationErrors);
}
