/*
 * Builds scene nodes, lights, cameras, materials and collision triangles from a loaded scene block
 * and animates them over time. Key tracks are filled once at load, one key per key interval. Each
 * frame they are sampled by linear interpolation, wrapping past the last key. A node's world
 * matrix is its sampled or composed local matrix times the parent's, and a pass number makes each
 * ancestor move before its children and only once per pass. Lights and cameras then copy the
 * sampled values into their Direct3D light, or into the device's view and projection.
 */
#include "gfx/gs_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "platform/d3dx9/d3dx9.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "base/engine_host.h"

namespace {


template <class T>
float* F(T& v) {
  // Treats a value as a run of floats. Sample interpolates component-wise over
  // sizeof(T)/sizeof(float) of them, and LoadTrack fills them the same way.
  return reinterpret_cast<float*>(&v);
}
template <class T>
const float* F(const T& v) {
  return reinterpret_cast<const float*>(&v);
}

D3DXVECTOR3 V3(const bmf_vec3_s& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// Raw keys of a track, decoded little-endian word by word.
std::vector<float> RawFloats(const bmf_scene_s& bmf, uint32_t id) {
  uint32_t size = 0;
  const BYTE* p = BmfFindRaw(bmf, id, &size);
  // A missing raw block gives no keys, and a size that is not a multiple of 4 drops its trailing
  // bytes.
  std::vector<float> out(p ? size / 4 : 0);
  for (size_t i = 0; i < out.size(); ++i) {
    // Assembling the word byte by byte keeps the order little-endian whatever the host, and memcpy
    // then reuses the bits as a float.
    const uint32_t w = uint32_t(p[4 * i]) | (uint32_t(p[4 * i + 1]) << 8) | (uint32_t(p[4 * i + 2]) << 16) |
                       (uint32_t(p[4 * i + 3]) << 24);
    std::memcpy(&out[i], &w, 4);
  }
  return out;
}

template <class T>
void LoadTrack(anim_track_s<T>& track, const bmf_scene_s& bmf, uint32_t id, int components, bool colour) {
  const std::vector<float> f = RawFloats(bmf, id);
  // Leftover floats that do not fill a whole key are dropped. For example, 13 floats with 3
  // components give 4 keys at times 0, 1, 2 and 3 key intervals.
  const size_t n = f.size() / size_t(components);
  for (size_t k = 0; k < n; ++k) {
    T v{};
    float* out = F(v);
    for (int c = 0; c < components; ++c) out[c] = f[k * components + c];
    // For colour tracks the fourth component is set to 1, so a three-float RGB key becomes opaque
    // RGBA.
    if (colour) out[3] = 1.f;
    // Room n + 1 lets the first Append reserve space for every key at once.
    track.Append(float(k) * bmf.header.key_interval, v, UINT(n + 1));
  }
}

}  // namespace

// ---- geometry records ------------------------------------------------------------------------------

void bounding_s::SetBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) {
  vBBoxMin = min;
  vBBoxMax = max;
  vBBoxSize = max - min;
  // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z. Corner 0 is min, corner 7 is max,
  // and corner 5 is (max.x, min.y, max.z).
  for (int i = 0; i < 8; ++i)
    vBBoxCorners[i] = D3DXVECTOR3(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
}

void coll_tri_list_s::Free() {
  if (tris) MemGeneral().Free(tris);
  tris = nullptr;
  count = 0;
}

void CollisionTriListFromMesh(coll_tri_list_s* list, ID3DXMesh* mesh) {
  // The old triangles are released first, so every early return below leaves an empty list.
  list->Free();
  if (!mesh || mesh->GetNumFaces() == 0) return;
  const DWORD faces = mesh->GetNumFaces(), verts = mesh->GetNumVertices();
  // The stride comes from the FVF, or from the mesh's declared vertex size when the FVF gives
  // none. Only the first 12 bytes of each vertex are read as the position.
  UINT stride = D3DXGetFVFVertexSize(mesh->GetFVF());
  if (!stride) stride = mesh->GetNumBytesPerVertex();
  auto* tris = static_cast<coll_tri_s*>(MemGeneral().Malloc(sizeof(coll_tri_s) * faces));
  if (!tris) return;
  void *vb = nullptr, *ib = nullptr;
  if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vb))) {
    MemGeneral().Free(tris);
    return;
  }
  if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &ib))) {
    mesh->UnlockVertexBuffer();
    MemGeneral().Free(tris);
    return;
  }
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  // Index width follows the mesh option: 32-bit indices when D3DXMESH_32BIT is set, else 16-bit.
  auto index = [&](DWORD i) -> DWORD { return wide ? static_cast<DWORD*>(ib)[i] : static_cast<WORD*>(ib)[i]; };
  auto pos = [&](DWORD v) {
    D3DXVECTOR3 p;
    std::memcpy(&p.x, static_cast<BYTE*>(vb) + size_t(v) * stride, 12);
    return p;
  };
  DWORD kept = 0;
  for (DWORD f = 0; f < faces; ++f) {
    const DWORD i0 = index(3 * f), i1 = index(3 * f + 1), i2 = index(3 * f + 2);
    // A face naming a vertex past the buffer has no position: it cannot be collided with.
    if (i0 >= verts || i1 >= verts || i2 >= verts) continue;
    // The buffer was sized for every face, but only valid faces fill it. The count records how
    // many are kept.
    coll_tri_s& t = tris[kept++];
    t.a = pos(i0);
    t.b = pos(i1);
    t.c = pos(i2);
    const D3DXVECTOR3 e1 = t.b - t.a, e2 = t.c - t.a;
    // The normal follows the winding a to b to c, as the cross product of (b - a) and (c - a).
    D3DXVec3Cross(&t.normal, &e1, &e2);
    D3DXVec3Normalize(&t.normal, &t.normal);
    D3DXPlaneFromPoints(&t.plane, &t.a, &t.b, &t.c);
  }
  mesh->UnlockIndexBuffer();
  mesh->UnlockVertexBuffer();
  // With no valid face the buffer is freed, and the list stays empty rather than holding zero
  // triangles.
  if (kept == 0) {
    MemGeneral().Free(tris);
    return;
  }
  list->tris = tris;
  list->count = kept;
}

// ---- key tracks ------------------------------------------------------------------------------------

template <class T>
int anim_track_s<T>::Sample(float t, T* out) const {
  const int n = values.Count();
  // An empty track returns -1 without writing out, so callers keep their current value.
  if (n == 0) return -1;
  // A single key, an unset step, a zero span or a non-finite time all give the first key.
  if (n == 1 || !(step > 0.f) || !(last_time > 0.f) || !std::isfinite(t)) {
    *out = values[0];
    return 0;
  }
  // Times past the last key wrap. For example, with last_time 1.5, a time of 2.0 samples 0.5.
  if (t > last_time) t = std::fmod(t, last_time);
  const float u = t / step;
  if (!(u >= 0.f)) {
    *out = values[0];
    return 0;
  }
  // Worked example: step 0.5 and 4 keys at 0 to 1.5. A time of 0.75 gives u = 1.5 and i = 1, so
  // the result is halfway between keys 1 and 2. A time of exactly 1.5 gives the last key.
  const int i = u >= float(n) ? n : int(u);
  if (i >= n - 1) {
    *out = values[n - 1];
    return i;
  }
  const float f = u - float(i);
  const float* a = F(values[i]);
  const float* b = F(values[i + 1]);
  T v;
  float* o = F(v);
  for (size_t c = 0; c < sizeof(T) / sizeof(float); ++c) o[c] = a[c] + (b[c] - a[c]) * f;
  *out = v;
  return i;
}

template <class T>
void anim_track_s<T>::Append(float time, const T& value, UINT room) {
  // Growth only happens when the values are full. It reserves the caller's room, or else doubles
  // the count, with a first reservation of 2.
  if (UINT(values.Count()) >= UINT(values.m_capacity)) {
    const UINT step_ = room ? room : 0;
    times.Reserve(UINT(times.Count()) + (step_ ? step_ : (times.Count() ? UINT(times.Count()) : 2)));
    values.Reserve(UINT(values.Count()) + (step_ ? step_ : (values.Count() ? UINT(values.Count()) : 2)));
  }
  times.Add(time);
  values.Add(value);
  last_time = time;
  // The step is fixed by the first two keys. Sample assumes every later key is that same distance
  // apart.
  if (times.Count() == 2) step = times[1] - times[0];
}

template struct anim_track_s<D3DXMATRIX>;
template struct anim_track_s<D3DXQUATERNION>;
template struct anim_track_s<D3DXVECTOR3>;
template struct anim_track_s<float>;

// ---- nodes -----------------------------------------------------------------------------------------

CSceneNode::CSceneNode() {
  // A new node starts at identity: no rotation, unit scale, at the origin.
  D3DXMatrixIdentity(&anim.matrix);
  D3DXMatrixIdentity(&local);
  D3DXQuaternionIdentity(&anim.rotation);
  anim.position = D3DXVECTOR3(0, 0, 0);
  anim.scale = D3DXVECTOR3(1, 1, 1);
}

D3DXMATRIX CSceneNode::Compose(const D3DXVECTOR3& scale, const D3DXQUATERNION& rotation, const D3DXVECTOR3& position) {
  D3DXMATRIX m, r;
  // With D3DX row vectors, the point is scaled first, then rotated, then the position is written
  // straight into the translation row.
  D3DXMatrixScaling(&m, scale.x, scale.y, scale.z);
  // A rotation whose vector part is zero is treated as none, which skips the matrix multiply.
  if (rotation.x != 0.f || rotation.y != 0.f || rotation.z != 0.f) {
    D3DXMatrixRotationQuaternion(&r, &rotation);
    D3DXMatrixMultiply(&m, &m, &r);
  }
  m._41 = position.x;
  m._42 = position.y;
  m._43 = position.z;
  return m;
}

D3DXQUATERNION CSceneNode::EulerToQuaternion(const bmf_vec3_s& e) {
  D3DXMATRIX m, r;
  D3DXMatrixIdentity(&m);
  // Angles are applied in the order Y, then X, then Z. A zero angle is skipped.
  if (e.y != 0.f) {
    D3DXMatrixRotationY(&r, e.y);
    D3DXMatrixMultiply(&m, &m, &r);
  }
  if (e.x != 0.f) {
    D3DXMatrixRotationX(&r, e.x);
    D3DXMatrixMultiply(&m, &m, &r);
  }
  if (e.z != 0.f) {
    D3DXMatrixRotationZ(&r, e.z);
    D3DXMatrixMultiply(&m, &m, &r);
  }
  D3DXQUATERNION q;
  D3DXQuaternionRotationMatrix(&q, &m);
  return q;
}

void CSceneNode::AddKey(float time, UINT room) {
  anim.matrix_track.Append(time, anim.matrix, room);
  anim.rotation_track.Append(time, anim.rotation, room);
  anim.position_track.Append(time, anim.position, room);
  anim.scale_track.Append(time, anim.scale, room);
}

uint64_t CSceneNode::NewPass() {
  // The counter starts past 0, so a pass value of 0 can stand for "take a new pass" in FrameMove
  // and light movement.
  static uint64_t last = 0;
  return ++last;
}

void CSceneNode::MoveSelf(float t) {
  // The local matrix is sampled (or kept) anew each time, so the parent is applied once.
  if (anim.matrix_track.Sample(t, &anim.matrix) < 0) anim.matrix = LocalAt(t);
  // The parent's matrix must already be current for this pass, which MoveInPass ensures.
  if (parent && AppliesParent()) D3DXMatrixMultiply(&anim.matrix, &anim.matrix, &parent->anim.matrix);
  anim.time = t;
}

void CSceneNode::MoveInPass(float t, uint64_t pass) {
  if (moved_pass_ == pass) return;
  CSceneNode* up = Above();
  // A node whose parent is already moved, or who has none, moves alone.
  if (!up || up->moved_pass_ == pass) {
    moved_pass_ = pass;
    MoveSelf(t);
    return;
  }
  // The nodes of the chain are marked as they are gathered, so a chain that came back to itself
  // would end the walk instead of going round (the scene cuts such links when it is built).
  std::vector<CSceneNode*> chain;
  for (CSceneNode* n = this; n && n->moved_pass_ != pass; n = n->Above()) {
    n->moved_pass_ = pass;
    chain.push_back(n);
  }
  // Moving from the topmost gathered node down gives each child a parent matrix that is already
  // current.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->MoveSelf(t);
}

D3DXMATRIX* CSceneNode::FrameMove(float t, D3DXMATRIX* w, uint64_t pass) {
  MoveInPass(t, pass ? pass : NewPass());
  if (w) {
    // The caller's matrix is post-multiplied, so w becomes w times this node's world matrix.
    D3DXMatrixMultiply(w, w, &anim.matrix);
    return w;
  }
  return &anim.matrix;
}

// ---- lights ----------------------------------------------------------------------------------------

bool CSceneLight::Create(const bmf_scene_s& bmf, int index) {
  const bmf_light_s& b = bmf.lights[index];
  id = b.b.id;
  name = b.name;
  static_assert(sizeof(D3DLIGHT9) == sizeof(bmf_d3dlight_s));
  // The block's light record is copied bit for bit. The static_assert guards that the two layouts
  // match in size.
  std::memcpy(&light, &b.b.light, sizeof light);
  anim.position = V3(b.b.light.position);
  anim.rotation = EulerToQuaternion(b.b.light.direction);
  anim.scale = D3DXVECTOR3(1, 1, 1);
  local = anim.matrix = Compose(anim.scale, anim.rotation, anim.position);
  target_pos = V3(b.b.target_pos);
  LoadTrack(anim.position_track, bmf, b.b.pos_keys, 3, false);
  LoadTrack(anim.rotation_track, bmf, b.b.rot_keys, 4, false);
  // Colour tracks are stored as four floats with alpha forced to 1. FrameMove reads them into the
  // light's colours.
  LoadTrack(diffuse_track, bmf, b.b.diffuse_keys, 3, true);
  LoadTrack(specular_track, bmf, b.b.specular_keys, 3, true);
  LoadTrack(ambient_track, bmf, b.b.ambient_keys, 3, true);
  LoadTrack(range_track, bmf, b.b.range_keys, 1, false);
  LoadTrack(falloff_track, bmf, b.b.falloff_keys, 1, false);
  LoadTrack(attenuation_track, bmf, b.b.attenuation_keys, 3, false);
  LoadTrack(theta_track, bmf, b.b.theta_keys, 1, false);
  LoadTrack(phi_track, bmf, b.b.phi_keys, 1, false);
  return true;
}

const D3DXMATRIX& CSceneLight::LocalAt(float t) {
  // Without a position track the light stays where its block put it, and its parent does not move
  // it; with one, the keyed point goes through the parent chain.
  // The parent's world matrix is current: whoever moves the light moves what is above it first.
  D3DXVECTOR3 pos(light.Position.x, light.Position.y, light.Position.z);
  if (anim.position_track.Sample(t, &pos) >= 0) {
    if (parent) {
      D3DXMATRIX m;
      D3DXMatrixTranslation(&m, pos.x, pos.y, pos.z);
      D3DXMatrixMultiply(&m, &m, &parent->anim.matrix);
      pos = D3DXVECTOR3(m._41, m._42, m._43);
    }
    anim.time = t;
  }
  anim.position = pos;
  anim.rotation_track.Sample(t, &anim.rotation);
  local = Compose(anim.scale, anim.rotation, pos);
  return local;
}

void CSceneLight::FrameMove(float t, uint64_t pass) {
  // Keys for the aim point come from the target node's position track. Without keys, the aim point
  // stays at the block's value.
  if (target) target->anim.position_track.Sample(t, &target_pos);
  // Ancestors move first, so LocalAt reads a parent matrix that is current for this pass.
  if (CSceneNode* up = Above()) up->MoveInPass(t, pass ? pass : NewPass());
  anim.matrix = LocalAt(t);
  const D3DXVECTOR3 pos = anim.position;
  light.Position = {pos.x, pos.y, pos.z};
  // The light points from its position toward the aim point, normalised.
  D3DXVECTOR3 dir = target_pos - pos;
  D3DXVec3Normalize(&dir, &dir);
  light.Direction = {dir.x, dir.y, dir.z};
  D3DXQUATERNION c;
  if (diffuse_track.Sample(t, &c) >= 0) light.Diffuse = {c.x, c.y, c.z, c.w};
  if (specular_track.Sample(t, &c) >= 0) light.Specular = {c.x, c.y, c.z, c.w};
  if (ambient_track.Sample(t, &c) >= 0) light.Ambient = {c.x, c.y, c.z, c.w};
  D3DXVECTOR3 a;
  if (attenuation_track.Sample(t, &a) >= 0) {
    light.Attenuation0 = a.x;
    light.Attenuation1 = a.y;
    light.Attenuation2 = a.z;
  }
  // Tracks with no keys leave these fields as copied from the block, because an empty Sample
  // writes nothing.
  range_track.Sample(t, &light.Range);
  falloff_track.Sample(t, &light.Falloff);
  theta_track.Sample(t, &light.Theta);
  phi_track.Sample(t, &light.Phi);
}

int CSceneLight::AddShaderLight() {
  RQ_ProcessLight(&light);
  return 0;
}

// ---- cameras ---------------------------------------------------------------------------------------

bool CSceneCamera::Create(const bmf_scene_s& bmf, int index) {
  const bmf_cam_s& b = bmf.cams[index];
  id = b.b.id;
  name = b.name;
  // Any nonzero flag becomes 1.
  ortho = b.b.ortho ? 1 : 0;
  fov = b.b.fov;
  znear = b.b.znear;
  zfar = b.b.zfar;
  anim.position = V3(b.b.position);
  anim.rotation = EulerToQuaternion(b.b.rotation);
  anim.scale = D3DXVECTOR3(1, 1, 1);
  local = anim.matrix = Compose(anim.scale, anim.rotation, anim.position);
  target_pos = V3(b.b.target_pos);
  LoadTrack(anim.position_track, bmf, b.b.pos_keys, 3, false);
  LoadTrack(anim.rotation_track, bmf, b.b.rot_keys, 4, false);
  LoadTrack(fov_track, bmf, b.b.fov_keys, 1, false);
  LoadTrack(near_track, bmf, b.b.near_keys, 1, false);
  LoadTrack(far_track, bmf, b.b.far_keys, 1, false);
  return true;
}

const D3DXMATRIX& CSceneCamera::LocalAt(float t) {
  anim.position_track.Sample(t, &anim.position);
  anim.rotation_track.Sample(t, &anim.rotation);
  local = Compose(anim.scale, anim.rotation, anim.position);
  return local;
}

void CSceneCamera::FrameMove(float t) {
  if (target) target->anim.position_track.Sample(t, &target_pos);
  // The camera's node matrix is where it looks from, its parent not applied (as for the view), so a
  // child placed under the camera follows what the camera shows.
  anim.matrix = LocalAt(t);
  anim.time = t;
  fov_track.Sample(t, &fov);
  near_track.Sample(t, &znear);
  far_track.Sample(t, &zfar);
}

int CSceneCamera::Apply() {
  D3DXMATRIX proj, view;
  if (ortho) {
    // In orthographic mode, fov is used as both the view width and height.
    D3DXMatrixOrthoLH(&proj, fov, fov, znear, zfar);
  } else {
    float w = float(g_renderer.viewport.Width), h = float(g_renderer.viewport.Height);
    if (w <= 0.f || h <= 0.f) {  // no viewport yet: the back buffer's size
      w = float(g_backbuffer_desc.Width);
      h = float(g_backbuffer_desc.Height);
    }
    if (w <= 0.f || h <= 0.f) w = h = 1.f;
    // Here fov is read as a horizontal angle in degrees and turned into a vertical one. For
    // example, 90 degrees on 1600 x 900 gives 2·atan(1 · 0.5625), about 58.7 degrees.
    const float vfov = 2.f * std::atan(std::tan(fov * 0.017453292f * 0.5f) * h / w);
    D3DXMatrixPerspectiveFovLH(&proj, vfov, w / h, znear, zfar);
  }
  if (g_d3d_device) g_d3d_device->SetTransform(D3DTS_PROJECTION, &proj);
  g_renderer.projection = proj;
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &anim.position, &target_pos, &up);
  if (g_d3d_device) g_d3d_device->SetTransform(D3DTS_VIEW, &view);
  g_renderer.view = view;
  // The combined view-projection is rebuilt after both matrices change.
  G_UpdateViewProj();
  return 0;
}

// ---- materials -------------------------------------------------------------------------------------

CMeshMaterial& CMeshMaterial::operator=(const CMeshMaterial& o) {
  if (this == &o) return *this;
  // Only the rendering members are copied; the id and name keep their own values.
  state_block = o.state_block;
  material = o.material;
  for (int i = 0; i < 5; ++i) textures[i] = o.textures[i];
  shading_kind = o.shading_kind;
  shading[0] = o.shading[0];
  shading[1] = o.shading[1];
  effect = o.effect;
  matmap = o.matmap;
  material_block = o.material_block;
  return *this;
}

bool CMeshMaterial::LoadTextureSlot(int slot, const char* name, int32_t type, float bumpiness,
                                    IDirect3DTexture9** source) {
  // An empty name keeps the slot as it was and counts as success.
  if (!name || !name[0]) return true;
  SYS_CResourceTexture& table = G_TextureTable();
  // The first lookup does not load. Only when no texture is found is one added and the device
  // objects loaded.
  G_CTexture* t = table.GetObj(name, false);
  bool ok = true;
  if (!t) {
    CResTexture tmpl;
    tmpl.params.type = type;
    tmpl.params.bumpiness = bumpiness;
    const TCStringW wide(name);
    if (table.Add(name, wide.c_str(), &tmpl, source) == 0) {
      ok = false;
    } else {
      table.LoadDeviceObjects();
      t = table.GetObj(name, true);
      ok = t != nullptr;
    }
  }
  // The slot is set even when loading failed, so it may become null.
  textures[slot] = t;
  return ok;
}

bool CMeshMaterial::CreateFromBmf(const bmf_scene_s& bmf, D3DMATERIAL9* colour, int index) {
  const bmf_material_s& r = bmf.materials[index];
  id = r.b.id;
  name = r.name;
  material = colour;
  LoadTextureSlot(0, r.diffuse.Ptr(), TEX_TYPE_DIFFUSE, 0.f, nullptr);
  if (!g_gfx_detail.texture_only_diffuse) {
    // A bump slot is loaded only with a nonzero bump amount and a bump name longer than one
    // character.
    if (r.b.bump != 0.f && r.bump.Length() > 1) {
      TCString bumpName = r.bump;
      // When the bump name equals the diffuse name, the bump map takes the diffuse name without
      // its extension plus "_normal". For example, "rock.dds" becomes "rock_normal".
      if (r.diffuse.Length() > 1 && r.diffuse.Compare(r.bump) == 0 && r.bump.Compare(r.diffuse) == 0) {
        const char* d = r.diffuse.c_str();
        const char* dot = std::strrchr(d, '.');
        bumpName = TCString(d, dot ? int(dot - d) : r.diffuse.Length());
        bumpName += "_normal";
      }
      CResTexture* diffuse = r.diffuse.IsEmpty() ? nullptr : G_TextureTable().Find(r.diffuse.c_str(), false);
      // The diffuse texture's device texture is passed to the bump load when it is already loaded.
      IDirect3DTexture9** source = diffuse && diffuse->obj ? &diffuse->obj->texture : nullptr;
      LoadTextureSlot(1, bumpName.c_str(), TEX_TYPE_BUMP, r.b.bump, source);
    }
    LoadTextureSlot(4, r.fifth.Ptr(), TEX_TYPE_CUBE, 0.f, nullptr);
  }
  shading_kind = r.b.shading_kind;
  shading[0] = r.b.shading[0];
  shading[1] = r.b.shading[1];
  // Shading values are rescaled by kind. For example, kind 2 with values 0.5 and 20 becomes 5 and
  // 0.6.
  if (shading_kind == 1) shading[0] *= 10.f;
  if (shading_kind == 2) {
    shading[0] *= 10.f;
    shading[1] *= 0.03f;
  }
  // The results of the slot loads do not change the return value.
  return true;
}

int CMeshMaterial::Apply() {
  // The bits show what was applied: 4 for the material, 1 for the state block, 256 for texture 0.
  // All three give 261.
  int bits = 0;
  if (material && g_d3d_device) {
    g_d3d_device->SetMaterial(material);
    bits |= 4;
  }
  if (state_block && *state_block) {
    (*state_block)->Apply();
    bits |= 1;
  }
  if (textures[0] && g_d3d_device) {
    g_d3d_device->SetTexture(0, textures[0]->texture);
    bits += 256;
  }
  return bits;
}
