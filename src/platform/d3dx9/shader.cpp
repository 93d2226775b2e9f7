// The headless shader compiler and its constant tables.
#include "platform/d3dx9/shader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

#include "platform/d3d9/internal.h"
#include "platform/d3d9/shader_source.h"
#include "platform/d3dx9/effect_internal.h"
#include "platform/d3dx9/effect_source.h"
#include "platform/text.h"

namespace plat::d3dx {
namespace {

using plat::d3d::detail::InternalCalls;
using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

// The comment of a compiled token stream: this marker, then the entry and the source name, each
// ending with a zero.
constexpr char kMarker[4] = {'H', 'L', 'S', 'E'};
constexpr size_t kMaxNameInCode = 255;

// Every table appends its accepted writes to this one process-wide log. The log is allocated on
// first use and never destroyed, so a table released during static teardown can still append to
// it.
std::vector<ConstantWrite>& Writes() {
  static std::vector<ConstantWrite>* w = new std::vector<ConstantWrite>;
  return *w;
}
// Counts live ConstantTableImpl objects. The constructor raises it, the destructor lowers it, and
// LiveConstantTables reports it.
size_t g_liveTables = 0;

// One constant of a table, built by TableFor. desc.Name and desc.DefaultValue point into name and
// defaults, so those pointers are only set once the vector holding the constants has stopped
// growing.
struct Constant {
  D3DXHANDLE handle = nullptr;
  std::string name;
  D3DXCONSTANT_DESC desc{};
  std::vector<BYTE> defaults;  // the source's default (desc.Bytes)
  // Sized in TableFor to elements * rows * columns, all zero, and left empty for samplers. Write
  // overwrites only as many leading entries as a call supplies.
  std::vector<float> values;   // logical components: element, row, column
  // Example: a float4x4[2] gives 2*4*4 = 32, and a float3 with Elements 0 gives 1*3 = 3. TableFor
  // always stores Elements as at least 1.
  UINT components() const { return desc.Elements ? desc.Elements * desc.Rows * desc.Columns : desc.Rows * desc.Columns; }
  // Matrices take one register per row, for example 4 for a float4x3 with row class. Every other
  // class takes one register per element.
  UINT registersPerElement() const {
    return desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS ? desc.Rows : 1;
  }
};

// Also answers ID3DXBuffer: its buffer is the marker followed by the entry bytes, with no
// terminating zero. Each setter resolves the constant with Find and passes through Set (forced
// result, then validity) into Write. Write stores the values, lays them out as registers, sends
// them to the device and records them in Writes() and the journal.
class ConstantTableImpl final
    : public ComObject<ID3DXConstantTable, IID_IUnknown, IID_ID3DXBuffer, IID_ID3DXConstantTable> {
 public:
  ConstantTableImpl(std::string entry, bool pixel, DWORD version, std::vector<Constant> constants)
      : entry_(std::move(entry)), pixel_(pixel), version_(version), constants_(std::move(constants)) {
    ++g_liveTables;
    // Sized once and filled: growing the marker in place trips gcc's bounds check at -O2.
    blob_.resize(sizeof kMarker + entry_.size());
    std::memcpy(blob_.data(), kMarker, sizeof kMarker);
    // An empty entry leaves the blob as the four marker bytes alone.
    if (!entry_.empty()) std::memcpy(blob_.data() + sizeof kMarker, entry_.data(), entry_.size());
  }
  ~ConstantTableImpl() { --g_liveTables; }

  LPVOID GetBufferPointer() override { return blob_.data(); }
  // Four plus the entry length; for example, entry "main" gives 8.
  DWORD GetBufferSize() override { return DWORD(blob_.size()); }

  HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    d->Creator = "headless shader reader";
    d->Version = version_;
    d->Constants = UINT(constants_.size());
    return D3D_OK;
  }
  // Find accepts a handle or a name. The description is copied only when the caller offers room
  // for at least one, and *count is always set to 1 on success, so a null d just reports the
  // count.
  HRESULT GetConstantDesc(D3DXHANDLE h, D3DXCONSTANT_DESC* d, UINT* count) override {
    Constant* c = Find(h);
    if (!c || !count) return D3DERR_INVALIDCALL;
    if (d && *count >= 1) *d = c->desc;
    *count = 1;
    return D3D_OK;
  }
  UINT GetSamplerIndex(D3DXHANDLE h) override {
    Constant* c = Find(h);
    // The index is the sampler slot TableFor assigned. Unknown constants and anything outside the
    // sampler register set give UINT(-1).
    return c && c->desc.RegisterSet == D3DXRS_SAMPLER ? c->desc.RegisterIndex : UINT(-1);
  }
  D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT i) override {
    // Only top-level constants exist here: any non-null parent gives null, as does an index at or
    // past the constant count.
    if (parent || i >= constants_.size()) return nullptr;
    return constants_[i].handle;
  }
  D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override {
    if (parent || !name) return nullptr;
    // Exact, case-sensitive comparison; the first match in table order wins.
    for (Constant& c : constants_)
      if (c.name == name) return c.handle;
    return nullptr;
  }
  D3DXHANDLE GetConstantElement(D3DXHANDLE, UINT) override { return nullptr; }

  // Decodes each non-sampler constant's default 4 bytes per component: float constants read
  // floats, all others read int32. Components beyond the default bytes stay 0, so a float2 with a
  // 4-byte default writes {d0, 0}. It calls Write directly, so no forced result or refusal
  // applies, and it returns D3D_OK.
  HRESULT SetDefaults(IDirect3DDevice9* device) override {
    if (!device) return D3DERR_INVALIDCALL;
    for (Constant& c : constants_) {
      if (c.desc.RegisterSet == D3DXRS_SAMPLER) continue;
      std::vector<double> v(c.components(), 0.0);
      // Stops at whichever runs out first, the constant's components or the whole 4-byte words of
      // the default; a trailing partial word is ignored.
      for (size_t i = 0; i < v.size() && 4 * i + 4 <= c.defaults.size(); ++i) {
        if (c.desc.Type == D3DXPT_FLOAT) {
          float f;
          std::memcpy(&f, c.defaults.data() + 4 * i, 4);
          v[i] = f;
        } else {
          int32_t n;
          std::memcpy(&n, c.defaults.data() + 4 * i, 4);
          v[i] = n;
        }
      }
      Write(device, &c, v, "SetDefaults");
    }
    return D3D_OK;
  }
  // A null pointer is refused at once. An unknown handle with data still goes on to Set, which
  // refuses it there. Only whole 4-byte words are read, so 10 bytes give 2 values. Non-float
  // constants read int32 and anything else reads float.
  HRESULT SetValue(IDirect3DDevice9* device, D3DXHANDLE h, LPCVOID data, UINT bytes) override {
    Constant* c = Find(h);
    if (!data) return Refuse(c, h, "SetValue");
    std::vector<double> v;
    for (UINT i = 0; i + 4 <= bytes; i += 4) {
      if (c && c->desc.Type != D3DXPT_FLOAT) {
        int32_t n;
        std::memcpy(&n, static_cast<const BYTE*>(data) + i, 4);
        v.push_back(n);
      } else {
        float f;
        std::memcpy(&f, static_cast<const BYTE*>(data) + i, 4);
        v.push_back(f);
      }
    }
    return Set(device, c, h, v, "SetValue");
  }
  HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE h, BOOL b) override {
    // One component is written; the rest of the constant's stored values keep what earlier writes
    // left.
    return Set(device, Find(h), h, {b ? 1.0 : 0.0}, "SetBool");
  }
  HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE h, INT n) override {
    return Set(device, Find(h), h, {double(n)}, "SetInt");
  }
  HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE h, FLOAT f) override {
    return Set(device, Find(h), h, {double(f)}, "SetFloat");
  }
  HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE h, const FLOAT* pf, UINT count) override {
    Constant* c = Find(h);
    if (!pf) return Refuse(c, h, "SetFloatArray");
    // The copy is capped at 65536 floats, and Write then trims it to the constant's component
    // count.
    return Set(device, c, h, std::vector<double>(pf, pf + std::min<UINT>(count, 1u << 16)), "SetFloatArray");
  }
  HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXVECTOR4* v) override {
    // Passing count 1 makes a refusal journal as SetVector. Accepted writes are journaled as
    // SetVectorArray for both entry points.
    return SetVectorArray(device, h, v, 1);
  }
  HRESULT SetVectorArray(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXVECTOR4* pv, UINT count) override {
    Constant* c = Find(h);
    // Only scalar and vector constants pass. An unknown constant gets through this check and is
    // refused later by Set.
    if (!pv || (c && c->desc.Class != D3DXPC_VECTOR && c->desc.Class != D3DXPC_SCALAR))
      return Refuse(c, h, count == 1 ? "SetVector" : "SetVectorArray");
    // Each vector fills one element (its first Columns components).
    std::vector<double> v;
    // Each vector gives its first Columns components, at most 4; a float3[2] takes x, y and z of
    // two vectors, 6 values. Without a constant, 4 per vector are taken. At most 16384 vectors are
    // read.
    const UINT cols = c ? c->desc.Columns : 4;
    for (UINT i = 0; i < std::min<UINT>(count, 1u << 14); ++i) {
      const float* p = &pv[i].x;
      for (UINT k = 0; k < cols && k < 4; ++k) v.push_back(p[k]);
    }
    return Set(device, c, h, v, "SetVectorArray");
  }
  HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXMATRIX* m) override {
    return SetMatrices(device, h, m, 1, false, "SetMatrix");
  }
  HRESULT SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override {
    return SetMatrices(device, h, m, count, false, "SetMatrixArray");
  }
  HRESULT SetMatrixTranspose(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXMATRIX* m) override {
    return SetMatrices(device, h, m, 1, true, "SetMatrixTranspose");
  }

  const std::string& entry() const { return entry_; }
  std::vector<Constant>& constants() { return constants_; }
  // Handles are matched by pointer identity before anything is read through h. A string that
  // starts with byte 1 and matched no handle is not compared as a name, so no name beginning with
  // that byte can ever be found.
  Constant* Find(D3DXHANDLE h) {
    if (!h) return nullptr;
    for (Constant& c : constants_)
      if (c.handle == h) return &c;
    if (h[0] == '\x01') return nullptr;  // a handle, not a name
    for (Constant& c : constants_)
      if (c.name == h) return &c;
    return nullptr;
  }

 private:
  // Names an unknown constant in the journal. strnlen limits the read to 64 bytes.
  static std::string Printable(D3DXHANDLE h) {
    if (!h) return "null";
    if (h[0] == '\x01') return "stale-handle";
    return std::string(h, strnlen(h, 64));
  }

  HRESULT Refuse(Constant* c, D3DXHANDLE h, const char* method) {
    JournalCall(D3DERR_INVALIDCALL, "d3dx:ConstantTable.%s %s %s", method, entry_.c_str(),
                c ? c->name.c_str() : Printable(h).c_str());
    return D3DERR_INVALIDCALL;
  }

  // Only matrix classes pass; an unknown constant goes on to Set to be refused. Each matrix gives
  // rows*cols values from its top-left corner, row by row, or column-wise when transposed. A
  // float4x3 untransposed reads m[r][0..2] for r = 0..3, which is 12 values. At most 4096 matrices
  // are read.
  HRESULT SetMatrices(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXMATRIX* m, UINT count, bool transpose,
                      const char* method) {
    Constant* c = Find(h);
    if (!m || (c && c->desc.Class != D3DXPC_MATRIX_ROWS && c->desc.Class != D3DXPC_MATRIX_COLUMNS))
      return Refuse(c, h, method);
    std::vector<double> v;
    const UINT rows = c ? c->desc.Rows : 4, cols = c ? c->desc.Columns : 4;
    for (UINT e = 0; e < std::min<UINT>(count, 1u << 12); ++e)
      for (UINT r = 0; r < rows; ++r)
        for (UINT k = 0; k < cols; ++k) v.push_back(transpose ? m[e].m[k][r] : m[e].m[r][k]);
    return Set(device, c, h, v, method);
  }

  HRESULT Set(IDirect3DDevice9* device, Constant* c, D3DXHANDLE h, const std::vector<double>& values,
              const char* method) {
    HRESULT hr;
    // The forced result is checked first, so it replaces the outcome even for a null device or
    // unknown constant, and nothing is written.
    if (TakeForced("ConstantTable.Set", &hr)) {
      JournalCall(hr, "d3dx:ConstantTable.%s %s %s", method, entry_.c_str(), c ? c->name.c_str() : Printable(h).c_str());
      return hr;
    }
    // Samplers hold no values and are refused like a missing device or unknown constant.
    if (!device || !c || c->desc.RegisterSet == D3DXRS_SAMPLER) return Refuse(c, h, method);
    Write(device, c, values, method);
    return D3D_OK;
  }

  void Write(IDirect3DDevice9* device, Constant* c, const std::vector<double>& values, const char* method) {
    // n is what the call supplied, capped at the constant's components; only the first n stored
    // values change.
    const size_t n = std::min<size_t>(values.size(), c->components());
    for (size_t i = 0; i < n; ++i) c->values[i] = float(values[i]);
    // The registers: one per element (per row of a matrix), components from x.
    const UINT per = c->registersPerElement();
    const UINT cols = c->desc.Columns;
    // Four floats per register, starting at zero, so components a constant lacks (w of a float3)
    // are sent as 0.
    std::vector<float> regs(size_t(c->desc.RegisterCount) * 4, 0.0f);
    for (size_t i = 0; i < c->values.size(); ++i) {
      // Logical component i goes to register i / Columns, slot i % Columns. For a float3[2]
      // holding values 0..5, values 0..2 land in regs[0..2] and values 3..5 in regs[4..6].
      // Anything past RegisterCount is dropped.
      const size_t row = i / cols, col = i % cols;
      if (row < c->desc.RegisterCount && col < 4) regs[row * 4 + col] = c->values[i];
    }
    (void)per;
    {
      InternalCalls internal;
      if (c->desc.RegisterSet == D3DXRS_FLOAT4) {
        if (pixel_)
          device->SetPixelShaderConstantF(c->desc.RegisterIndex, regs.data(), c->desc.RegisterCount);
        else
          device->SetVertexShaderConstantF(c->desc.RegisterIndex, regs.data(), c->desc.RegisterCount);
      } else {
        std::vector<int> ints(regs.size());
        // Int and bool registers truncate toward zero: 2.7 becomes 2 and -2.7 becomes -2.
        for (size_t i = 0; i < regs.size(); ++i) ints[i] = int(regs[i]);
        if (c->desc.RegisterSet == D3DXRS_INT4) {
          if (pixel_)
            device->SetPixelShaderConstantI(c->desc.RegisterIndex, ints.data(), c->desc.RegisterCount);
          else
            device->SetVertexShaderConstantI(c->desc.RegisterIndex, ints.data(), c->desc.RegisterCount);
        } else {
          std::vector<BOOL> bools(c->desc.RegisterCount);
          // A bool register reads only its x component after truncation, so a stored 0.5 becomes 0
          // and then FALSE.
          for (UINT r = 0; r < c->desc.RegisterCount; ++r) bools[r] = ints[size_t(r) * 4] != 0;
          if (pixel_)
            device->SetPixelShaderConstantB(c->desc.RegisterIndex, bools.data(), c->desc.RegisterCount);
          else
            device->SetVertexShaderConstantB(c->desc.RegisterIndex, bools.data(), c->desc.RegisterCount);
        }
      }
    }
    ConstantWrite w;
    w.entry = entry_;
    w.constant = c->name;
    // The log holds the n values the call supplied, not the whole register range.
    w.values.assign(values.begin(), values.begin() + n);
    std::string text;
    char buf[32];
    // The journal lists at most 16 values with %g and appends " ..." when there are more.
    for (size_t i = 0; i < n && i < 16; ++i) {
      std::snprintf(buf, sizeof buf, " %g", values[i]);
      text += buf;
    }
    if (n > 16) text += " ...";
    JournalCall(D3D_OK, "d3dx:ConstantTable.%s %s %s%s", method, entry_.c_str(), c->name.c_str(), text.c_str());
    auto& all = Writes();
    // At 65536 entries the oldest 16384 are dropped before the new one is added, so the log never
    // exceeds 65536.
    if (all.size() >= 65536) all.erase(all.begin(), all.begin() + 16384);
    all.push_back(std::move(w));
  }

  std::string entry_;
  bool pixel_;
  DWORD version_;
  std::vector<Constant> constants_;
  std::vector<BYTE> blob_;
};

// Static variables never qualify. Scalars, vectors and matrices do, and so do objects whose type
// lies between D3DXPT_SAMPLER and D3DXPT_SAMPLERCUBE in the enum. Textures and other objects do
// not.
bool IsConstantType(const fx::Variable& v) {
  if (v.isStatic) return false;
  switch (v.type.cls) {
    case D3DXPC_SCALAR:
    case D3DXPC_VECTOR:
    case D3DXPC_MATRIX_ROWS:
    case D3DXPC_MATRIX_COLUMNS:
      return true;
    case D3DXPC_OBJECT:
      return v.type.type >= D3DXPT_SAMPLER && v.type.type <= D3DXPT_SAMPLERCUBE;
    default:
      return false;  // structs are not split into registers here
  }
}

// Only parameters that fx::Reachable finds from the entry are kept, in source.parameters order.
// Bool, int, float and sampler registers each have their own counter from 0, so constants pack
// back to back per set. Example: float4x4 W, float4 C, sampler S give W c0-c3, C c4, S s0.
std::vector<Constant> TableFor(const fx::Source& source, const std::string& entry) {
  const std::set<std::string> reached = fx::Reachable(source, {entry});
  std::vector<Constant> out;
  UINT nextFloat = 0, nextInt = 0, nextBool = 0, nextSampler = 0;
  for (const fx::Variable& v : source.parameters) {
    if (!reached.count(v.name) || !IsConstantType(v)) continue;
    Constant c;
    c.handle = NewHandle();
    c.name = v.name;
    D3DXCONSTANT_DESC& d = c.desc;
    d.Class = v.type.cls;
    d.Type = v.type.type;
    d.Rows = v.type.rows;
    d.Columns = v.type.columns;
    // A non-array reports one element.
    d.Elements = v.elements ? v.elements : 1;
    d.StructMembers = 0;
    d.Bytes = v.bytes;
    const UINT elements = v.elements ? v.elements : 1;
    if (v.type.cls == D3DXPC_OBJECT) {
      d.RegisterSet = D3DXRS_SAMPLER;
      d.RegisterIndex = nextSampler;
      // One sampler register per array element.
      d.RegisterCount = elements;
      nextSampler += elements;
    } else {
      // A matrix element takes Rows registers and anything else one. Bool goes to the bool set,
      // int to int4, and every other type to float4.
      const UINT per = v.type.cls == D3DXPC_MATRIX_ROWS || v.type.cls == D3DXPC_MATRIX_COLUMNS ? v.type.rows : 1;
      d.RegisterCount = per * elements;
      UINT* next = v.type.type == D3DXPT_BOOL ? &nextBool : v.type.type == D3DXPT_INT ? &nextInt : &nextFloat;
      d.RegisterSet = v.type.type == D3DXPT_BOOL ? D3DXRS_BOOL : v.type.type == D3DXPT_INT ? D3DXRS_INT4 : D3DXRS_FLOAT4;
      d.RegisterIndex = *next;
      *next += d.RegisterCount;
    }
    c.defaults = v.value;
    // Zero values sized by components; samplers get none.
    c.values.assign(v.type.cls == D3DXPC_OBJECT ? 0 : size_t(elements) * v.type.rows * v.type.columns, 0.0f);
    out.push_back(std::move(c));
  }
  // Descriptions point at the names once the vector stops moving.
  for (Constant& c : out) {
    c.desc.Name = c.name.c_str();
    c.desc.DefaultValue = c.defaults.empty() ? nullptr : c.defaults.data();
  }
  return out;
}

// `text` and `constants` ride along in a second comment for a back end that draws shaders.
std::vector<DWORD> CodeFor(DWORD version, const std::string& entry, const std::string& source, const char* text,
                           size_t size, const std::vector<Constant>& constants) {
  // Payload: marker, entry (at most 255 bytes) and a zero, source name (at most 255) and a zero,
  // then zero padding to a whole word. Entry "main" with name "memory" gives 4 + 5 + 7 = 16 bytes,
  // which is 4 words and needs no padding.
  std::vector<BYTE> payload(std::begin(kMarker), std::end(kMarker));
  payload.insert(payload.end(), entry.begin(), entry.begin() + std::min(entry.size(), kMaxNameInCode));
  payload.push_back(0);
  payload.insert(payload.end(), source.begin(), source.begin() + std::min(source.size(), kMaxNameInCode));
  payload.push_back(0);
  while (payload.size() % 4) payload.push_back(0);
  std::vector<DWORD> code;
  // Layout: version token, then this comment at index 1 with its payload at index 2, which is
  // where EntryFromTokens looks. After it comes the source comment, then the end token.
  code.push_back(version);
  // The comment token carries the payload's word count in its size field.
  code.push_back(D3DSIO_COMMENT | (DWORD(payload.size() / 4) << D3DSI_COMMENTSIZE_SHIFT));
  const size_t at = code.size();
  code.resize(at + payload.size() / 4);
  std::memcpy(code.data() + at, payload.data(), payload.size());
  plat::d3d::ShaderSourceInfo info;
  info.entry = entry;
  info.source.assign(text, size);
  // Only float4 constants ('c') and samplers ('s') are listed; int and bool constants are left
  // out.
  for (const Constant& c : constants) {
    if (c.desc.RegisterSet == D3DXRS_FLOAT4)
      info.constants.push_back({c.name, 'c', c.desc.RegisterIndex, c.desc.RegisterCount});
    else if (c.desc.RegisterSet == D3DXRS_SAMPLER)
      info.constants.push_back({c.name, 's', c.desc.RegisterIndex, c.desc.RegisterCount});
  }
  const std::vector<DWORD> comment = plat::d3d::ShaderSourceComment(info);
  code.insert(code.end(), comment.begin(), comment.end());
  code.push_back(D3DSIO_END);
  return code;
}

// Outputs are cleared first, so every failure leaves them null. Checks run in order: forced
// result, null entry or profile, unknown profile, unreadable source, then an entry without a body.
// The constant table is built even when only code is asked for, and the code and table outputs are
// filled independently.
HRESULT Compile(const char* data, size_t size, const std::string& name, LPCSTR entry, LPCSTR profile,
                ID3DXBuffer** code, ID3DXBuffer** errors, ID3DXConstantTable** table) {
  if (errors) *errors = nullptr;
  if (code) *code = nullptr;
  if (table) *table = nullptr;
  // Null names become "" so the journal line can be written before the null check.
  const std::string entryName = entry ? entry : "";
  const std::string profileName = profile ? profile : "";
  // Each failure fills the error buffer only when the caller asked for one, and always journals.
  auto fail = [&](HRESULT hr, const std::string& message) {
    if (errors) *errors = MakeTextBuffer(message);
    JournalCall(hr, "d3dx:CompileShader %s %s %s", name.c_str(), entryName.c_str(), profileName.c_str());
    return hr;
  };
  HRESULT hr;
  if (TakeForced("D3DXCompileShader", &hr)) return fail(hr, name + "(1): error: forced failure");
  if (!entry || !profile) return fail(D3DERR_INVALIDCALL, name + ": error: no entry or profile");
  const DWORD version = fx::ProfileVersion(profileName);
  if (!version) return fail(E_FAIL, name + ": error: invalid profile '" + profileName + "'");
  fx::Source source;
  std::string message;
  // ReadSource's message is appended directly after the source name.
  if (!fx::ReadSource(data, size, &source, &message)) return fail(E_FAIL, name + message);
  auto f = source.functions.find(entryName);
  if (f == source.functions.end() || !f->second.hasBody)
    return fail(E_FAIL, name + ": error: entrypoint '" + entryName + "' not found");
  std::vector<Constant> constants = TableFor(source, entryName);
  if (code) {
    const std::vector<DWORD> tokens = CodeFor(version, entryName, name, data, size, constants);
    *code = MakeBuffer(tokens.data(), tokens.size() * sizeof(DWORD));
  }
  // The table takes over the constants. IsPixelProfile decides whether its setters write pixel or
  // vertex constants.
  if (table) *table = new ConstantTableImpl(entryName, fx::IsPixelProfile(profileName), version, std::move(constants));
  JournalCall(D3D_OK, "d3dx:CompileShader %s %s %s", name.c_str(), entryName.c_str(), profileName.c_str());
  return D3D_OK;
}

// Gives null for a null pointer or for any table this file did not make.
ConstantTableImpl* TableImpl(ID3DXConstantTable* t) { return dynamic_cast<ConstantTableImpl*>(t); }

// Needs at least 3 tokens, token 1 with the comment opcode in its low 16 bits, a size of at least
// 2 words that fits in count, and the marker first. The entry is read up to its zero, bounded by
// the comment size minus 4 bytes. For CodeFor's "main" output the size is 4 words and the result
// is "main".
std::string EntryFromTokens(const DWORD* tokens, size_t count) {
  if (count < 3) return "";
  const DWORD t = tokens[1];
  if ((t & 0xFFFF) != D3DSIO_COMMENT) return "";
  const size_t words = (t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
  if (words < 2 || 2 + words > count) return "";
  const char* p = reinterpret_cast<const char*>(tokens + 2);
  if (std::memcmp(p, kMarker, 4) != 0) return "";
  return std::string(p + 4, strnlen(p + 4, words * 4 - 4));
}

}  // namespace

// Tries pixel shader, vertex shader, then buffer. Each successful QueryInterface adds a reference,
// which the matching branch releases. Anything else gives "".
std::string ShaderEntry(IUnknown* object) {
  if (!object) return "";
  void* p = nullptr;
  std::string out;
  auto fromShader = [&out](auto* shader) {
    UINT size = 0;
    // The first GetFunction call asks only for the size in bytes; 12 bytes is the 3 tokens that
    // EntryFromTokens needs.
    if (SUCCEEDED(shader->GetFunction(nullptr, &size)) && size >= 12) {
      std::vector<DWORD> tokens(size / 4);
      if (SUCCEEDED(shader->GetFunction(tokens.data(), &size))) out = EntryFromTokens(tokens.data(), tokens.size());
    }
    shader->Release();
  };
  if (SUCCEEDED(object->QueryInterface(IID_IDirect3DPixelShader9, &p))) {
    fromShader(static_cast<IDirect3DPixelShader9*>(p));
    return out;
  }
  if (SUCCEEDED(object->QueryInterface(IID_IDirect3DVertexShader9, &p))) {
    fromShader(static_cast<IDirect3DVertexShader9*>(p));
    return out;
  }
  if (SUCCEEDED(object->QueryInterface(IID_ID3DXBuffer, &p))) {
    auto* buffer = static_cast<ID3DXBuffer*>(p);
    // A constant table also answers ID3DXBuffer, but its blob has no zero after the entry, so its
    // entry is taken directly.
    if (auto* t = dynamic_cast<ConstantTableImpl*>(buffer))
      out = t->entry();
    else if (buffer->GetBufferSize() >= 12)
      out = EntryFromTokens(static_cast<const DWORD*>(buffer->GetBufferPointer()), buffer->GetBufferSize() / 4);
    buffer->Release();
  }
  return out;
}

std::string ConstantTableEntry(ID3DXConstantTable* table) {
  ConstantTableImpl* t = TableImpl(table);
  return t ? t->entry() : std::string();
}

std::vector<std::string> ConstantNames(ID3DXConstantTable* table) {
  std::vector<std::string> out;
  if (ConstantTableImpl* t = TableImpl(table))
    for (const Constant& c : t->constants()) out.push_back(c.name);
  return out;
}

bool ConstantValue(ID3DXConstantTable* table, const char* name, std::vector<float>* values) {
  ConstantTableImpl* t = TableImpl(table);
  // Find takes a name or a handle. The values returned are the stored logical components: element,
  // then row, then column.
  Constant* c = t && name ? t->Find(name) : nullptr;
  if (!c) return false;
  if (values) *values = c->values;
  return true;
}

// Returns a copy of the log.
std::vector<ConstantWrite> ConstantWrites() { return Writes(); }
void ClearConstantWrites() { Writes().clear(); }
size_t LiveConstantTables() { return g_liveTables; }

}  // namespace plat::d3dx

// Defines, include handler and flags are unnamed and unused. Source from memory is named "memory"
// in messages and the journal.
HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO*, ID3DXInclude*, LPCSTR pFunctionName,
                          LPCSTR pProfile, DWORD, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs,
                          ID3DXConstantTable** ppConstantTable) {
  // A null source is refused without a journal entry and without consulting the forced result.
  if (!pSrcData) {
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    return D3DERR_INVALIDCALL;
  }
  return plat::d3dx::Compile(pSrcData, SrcDataLen, "memory", pFunctionName, pProfile, ppShader, ppErrorMsgs,
                             ppConstantTable);
}

// Outputs are cleared, and the path is converted to UTF-8 to name the source in messages and the
// journal.
HRESULT D3DXCompileShaderFromFileW(LPCWSTR pSrcFile, const D3DXMACRO*, ID3DXInclude*, LPCSTR pFunctionName,
                                   LPCSTR pProfile, DWORD, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs,
                                   ID3DXConstantTable** ppConstantTable) {
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (ppShader) *ppShader = nullptr;
  if (ppConstantTable) *ppConstantTable = nullptr;
  if (!pSrcFile) return D3DERR_INVALIDCALL;
  const std::string name = plat::Utf16ToUtf8(pSrcFile);
  std::string text;
  // An unreadable file fails with E_FAIL and a journal line before Compile runs, so the forced
  // result is not consulted.
  if (!plat::d3dx::ReadSourceFile(pSrcFile, &text)) {
    if (ppErrorMsgs) *ppErrorMsgs = plat::d3dx::MakeTextBuffer(name + ": cannot open file");
    plat::d3d::detail::JournalCall(E_FAIL, "d3dx:CompileShader %s %s %s", name.c_str(),
                                   pFunctionName ? pFunctionName : "", pProfile ? pProfile : "");
    return E_FAIL;
  }
  return plat::d3dx::Compile(text.data(), text.size(), name, pFunctionName, pProfile, ppShader, ppErrorMsgs,
                             ppConstantTable);
}

HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                   LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, ID3DXBuffer** ppShader,
                                   ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable) {
  if (!pSrcFile) return D3DERR_INVALIDCALL;
  // The UTF-8 path is converted to UTF-16 and passed on, so both compilers share one reader and
  // one naming.
  const std::u16string wide = plat::Utf8ToUtf16(pSrcFile);
  return D3DXCompileShaderFromFileW(wide.c_str(), pDefines, pInclude, pFunctionName, pProfile, Flags, ppShader,
                                    ppErrorMsgs, ppConstantTable);
}
