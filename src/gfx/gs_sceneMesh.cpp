// Scene meshes (geometry from BMF raw data, subset materials, drawing) and the scene itself.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/com_ref.h"
#include "gfx/g_effect.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_scene.h"
#include "gfx/g_modificator.h"
#include "platform/text.h"
#include "base/engine_host.h"

namespace {

constexpr const char* kMeshFile = "gs_epc_mesh";
constexpr int kLineNone = 0;

// Reads four bytes as a little-endian 32-bit value, byte by byte, so raw BMF data needs no
// alignment: bytes 01 02 00 00 give 0x201, which is 513.
uint32_t Word(const BYTE* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Reinterprets the word's bits as a float through memcpy rather than a pointer cast.
float FloatAt(const BYTE* p) {
  const uint32_t w = Word(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
// Three consecutive floats, 12 bytes, read as one vector.
D3DXVECTOR3 Vec3At(const BYTE* p) { return D3DXVECTOR3(FloatAt(p), FloatAt(p + 4), FloatAt(p + 8)); }

// Logs an ASSERT line placed at CSceneMesh::Create in the mesh file; it only logs and does not
// stop the build.
void Assert() {
  S_ConsoleLocation(kLineNone, "CSceneMesh::Create", kMeshFile);
  S_ConsolePrintfE(" ASSERT");
}

// Vertex layout of tangent meshes: position, normal, tangent and binormal at 12 bytes each, then
// one texture coordinate pair at byte 48, making 56 bytes a vertex.
const D3DVERTEXELEMENT9 kTangentDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

// The device texture of an engine texture, or none when there is no texture.
IDirect3DBaseTexture9* DeviceTexture(G_CTexture* t) { return t ? t->texture : nullptr; }

}  // namespace

// ---- building --------------------------------------------------------------------------------------

bool CSceneMesh::CheckPosition(const bmf_scene_s& bmf, const bmf_mesh_desc_s& desc, const char* object) {
  uint32_t headerSize = 0;
  const BYTE* header = BmfFindRaw(bmf, desc.header, &headerSize);
  if (!header || headerSize < BMF_MESH_HEADER_SIZE) return true;  // no mesh is built from it anyway
  const DWORD fvf = Word(header);
  // D3DFVF_POSITION_MASK covers every D3D9 position kind (XYZ, XYZRHW, XYZB1 to XYZB5, XYZW), so
  // any of them passes.
  if (fvf & D3DFVF_POSITION_MASK) return true;
  S_ConsolePrintfE("mesh of %s refused: vertex format 0x%x has no position\n", object ? object : "", unsigned(fvf));
  return false;
}

ID3DXMesh* CSceneMesh::BuildMesh(const bmf_scene_s& bmf, const bmf_mesh_desc_s& desc, int flags, DWORD options,
                                 bounding_s* bounding) {
  uint32_t headerSize = 0, vertSize = 0, idxSize = 0, attrSize = 0;
  const BYTE* header = BmfFindRaw(bmf, desc.header, &headerSize);
  if (!header) return nullptr;
  if (headerSize < BMF_MESH_HEADER_SIZE) {
    S_ConsolePrintfE("mesh header of %u bytes refused\n", unsigned(headerSize));
    return nullptr;
  }
  if (!CheckPosition(bmf, desc, nullptr)) return nullptr;
  // The header as read here: word 0 is the FVF, word 1 the stride, bytes 8 and 20 the box min and
  // max, bytes 32 to 44 the sphere centre and byte 44 its radius.
  const DWORD fvf = Word(header);
  const uint32_t stride = Word(header + 4);
  // The bounding record is filled before the vertex data is checked, so a later refusal still
  // leaves the header's box and sphere in it.
  if (bounding) {
    bounding->SetBox(Vec3At(header + 8), Vec3At(header + 20));
    bounding->vObjectCenter = Vec3At(header + 32);
    bounding->fObjectRadius = FloatAt(header + 44);
  }
  const BYTE* verts = BmfFindRaw(bmf, desc.vertices, &vertSize);
  if (!verts) return nullptr;
  const UINT fvfSize = D3DXGetFVFVertexSize(fvf);
  // The stride may be smaller than the FVF's vertex size but never larger, so copying one vertex
  // cannot spill into the next slot.
  if (stride == 0 || fvfSize == 0 || stride > fvfSize) {
    S_ConsolePrintfE("mesh vertex stride %u refused for format 0x%x\n", unsigned(stride), unsigned(fvf));
    return nullptr;
  }
  // Trailing bytes short of a whole vertex are dropped: 100 bytes at stride 32 give 3 vertices.
  const uint32_t vertexCount = vertSize / stride;
  bool wide = false;
  // 16-bit indices are used when present. The 32-bit block is read only when they are missing, and
  // it sets wide, which adds D3DXMESH_32BIT.
  const BYTE* idx = BmfFindRaw(bmf, desc.idx16, &idxSize);
  uint32_t indexCount = idx ? idxSize / 2 : 0;
  if (!idx) {
    idx = BmfFindRaw(bmf, desc.idx32, &idxSize);
    indexCount = idx ? idxSize / 4 : 0;
    wide = idx != nullptr;
  }
  // Indices past the last whole triangle are ignored: 10 indices give 3 faces.
  const uint32_t faces = indexCount / 3;
  const BYTE* attrs = BmfFindRaw(bmf, desc.attributes, &attrSize);
  if (faces == 0 || vertexCount == 0) return nullptr;
  std::vector<DWORD> indices(size_t(faces) * 3);
  // Every index is checked against the vertex count before any device object exists, so a bad
  // index costs no mesh.
  for (size_t i = 0; i < indices.size(); ++i) {
    // A 16-bit index is read as two little-endian bytes.
    indices[i] = wide ? Word(idx + 4 * i) : DWORD(idx[2 * i] | (idx[2 * i + 1] << 8));
    if (indices[i] >= vertexCount) {
      S_ConsolePrintfE("mesh index %u beyond %u vertices refused\n", unsigned(indices[i]), unsigned(vertexCount));
      return nullptr;
    }
  }
  ID3DXMesh* mesh = nullptr;
  if (FAILED(D3DXCreateMeshFVF(faces, vertexCount, options | (wide ? D3DXMESH_32BIT : 0), fvf, g_d3d_device, &mesh)))
    return nullptr;
  void* p = nullptr;
  if (SUCCEEDED(mesh->LockVertexBuffer(0, &p))) {
    // Each vertex copies stride bytes to the front of its fvfSize-byte slot; when both sizes are
    // equal this is a plain copy.
    for (uint32_t v = 0; v < vertexCount; ++v) std::memcpy(static_cast<BYTE*>(p) + size_t(v) * fvfSize, verts + size_t(v) * stride, stride);
    mesh->UnlockVertexBuffer();
  }
  if (SUCCEEDED(mesh->LockIndexBuffer(0, &p))) {
    for (size_t i = 0; i < indices.size(); ++i) {
      if (wide) static_cast<DWORD*>(p)[i] = indices[i];
      else static_cast<WORD*>(p)[i] = WORD(indices[i]);
    }
    mesh->UnlockIndexBuffer();
  }
  // Attribute words pick each face's subset. A short block fills only the first faces (n is the
  // smaller of words and faces), and the remaining faces are left as the mesh was created.
  if (attrs) {
    DWORD* a = nullptr;
    if (SUCCEEDED(mesh->LockAttributeBuffer(0, &a))) {
      const uint32_t n = std::min(attrSize / 4, faces);
      for (uint32_t f = 0; f < n; ++f) a[f] = Word(attrs + 4 * f);
      mesh->UnlockAttributeBuffer();
    }
  }
  // Optimising needs adjacency, built here from the point representatives (null: each vertex
  // stands for itself). Attribute sorting groups faces by subset for DrawSubset. Without memory
  // for the adjacency, the mesh is returned unoptimised.
  if (flags & MESH_CREATE_OPTIMISE) {
    auto* adj = static_cast<DWORD*>(MemGeneral().Malloc(sizeof(DWORD) * 3 * faces));
    if (adj) {
      mesh->ConvertPointRepsToAdjacency(nullptr, adj);
      mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adj, nullptr, nullptr,
                            nullptr);
      MemGeneral().Free(adj);
    }
  }
  return mesh;
}

ID3DXMesh* CSceneMesh::MakeTangentMesh(ID3DXMesh* mesh) {
  // The input mesh is adopted and reset right after cloning, whether or not the clone succeeded.
  // Callers therefore replace their pointer with the result, as Create does, and get none on
  // failure.
  ComRef<ID3DXMesh> taken = ComRef<ID3DXMesh>::Adopt(mesh);
  if (!taken) return nullptr;
  ID3DXMesh* clone = nullptr;
  const HRESULT hr = taken->CloneMesh(0, kTangentDecl, g_d3d_device, &clone);
  taken.Reset();
  if (FAILED(hr) || !clone) {
    S_ConsolePrintfE("tangent mesh not made 0x%x\n", unsigned(hr));
    return nullptr;
  }
  // Adjacency from the clone's point representatives drives D3DXComputeTangent, with texture set 0
  // and usage index 0. Without memory for it, the clone is returned with its tangent fields as
  // cloned.
  auto* adj = static_cast<DWORD*>(MemGeneral().Malloc(sizeof(DWORD) * 3 * clone->GetNumFaces()));
  if (adj) {
    clone->ConvertPointRepsToAdjacency(nullptr, adj);
    D3DXComputeTangent(clone, 0, 0, 0, 0, adj);
    MemGeneral().Free(adj);
  }
  return clone;
}

bool CSceneMesh::Create(const bmf_scene_s& bmf, int index, int flags, CScene* scene, CSceneMesh* instanceSource) {
  const bmf_object_s& b = bmf.objects[index];
  shared = nullptr;
  main = low = shadow = nullptr;
  id = b.b.id;
  name = b.name;
  parent_id = b.b.parent;
  const D3DXQUATERNION baseRot = EulerToQuaternion(b.b.rotation);
  const D3DXVECTOR3 basePos(b.b.position.x, b.b.position.y, b.b.position.z);
  const D3DXVECTOR3 baseScale(b.b.scale.x, b.b.scale.y, b.b.scale.z);
  anim.rotation = baseRot;
  anim.position = basePos;
  anim.scale = baseScale;
  // local and anim.matrix start as the base transform. The keys below overwrite anim.matrix, and
  // when there are any keys, local takes the first matrix key.
  local = anim.matrix = Compose(baseScale, baseRot, basePos);
  hidden = b.b.hidden;
  std::memcpy(spare, b.b.spare, sizeof spare);

  uint32_t ps = 0, rs = 0, ss = 0;
  const BYTE* pk = BmfFindRaw(bmf, b.b.pos_keys, &ps);
  const BYTE* rk = BmfFindRaw(bmf, b.b.rot_keys, &rs);
  const BYTE* sk = BmfFindRaw(bmf, b.b.scale_keys, &ss);
  // Key counts come from block sizes: 12 bytes per position or scale key, 16 per quaternion read
  // as x, y, z, w.
  const uint32_t np = pk ? ps / 12 : 0, nr = rk ? rs / 16 : 0, ns = sk ? ss / 12 : 0;
  // Tracks are merged to the longest: with 5 position keys and 2 rotation keys, keys 2 to 4 repeat
  // the last rotation key.
  const uint32_t n = std::max({np, nr, ns});
  for (uint32_t k = 0; k < n; ++k) {
    // A track that is missing holds the base value: an object keyed only in position keeps its size.
    anim.position = np ? Vec3At(pk + 12 * size_t(std::min(k, np - 1))) : basePos;
    if (nr) {
      const BYTE* q = rk + 16 * size_t(std::min(k, nr - 1));
      anim.rotation = D3DXQUATERNION(FloatAt(q), FloatAt(q + 4), FloatAt(q + 8), FloatAt(q + 12));
    } else {
      anim.rotation = baseRot;
    }
    anim.scale = ns ? Vec3At(sk + 12 * size_t(std::min(k, ns - 1))) : baseScale;
    anim.matrix = Compose(anim.scale, anim.rotation, anim.position);
    // Key k sits at time k times the file's key interval, for example 0, 0.5 and 1.0 for an
    // interval of 0.5.
    AddKey(float(k) * bmf.header.key_interval, n + 1);
  }
  if (n) local = anim.matrix_track.values[0];

  subsets.Reserve(uint32_t(b.subset_ids.Count()) + 1);
  // Each subset copies the first scene material with its id. Assignment copies only the render
  // fields, so the copy keeps a default node head. An id no material has leaves a default
  // material.
  for (int i = 0; i < b.subset_ids.Count(); ++i) {
    CMeshMaterial m;
    for (int j = 0; j < scene->materials.Count(); ++j)
      if (scene->materials[j]->id == b.subset_ids[i]) {
        m = *scene->materials[j];
        break;
      }
    subsets.Add(m);
  }
  // A hidden object keeps its transform, keys and subsets but gets no geometry; PrepareSubset
  // refuses it anyway.
  if (hidden) return true;

  // An instance borrows the source's meshes and triangle lists rather than building its own, and
  // shared tells the destructor not to free them. Without a source the instance stays without
  // geometry. Its bounding record is rebuilt from the source's box and sphere.
  if (b.b.instance_of) {
    if (CSceneMesh* src = instanceSource) {
      shared = src;
      main = src->main;
      low = src->low;
      shadow = src->shadow;
      collision = src->collision;
      main_tris = src->main_tris;
      bounding.SetBox(src->bounding.vBBoxMin, src->bounding.vBBoxMax);
      bounding.vObjectCenter = src->bounding.vObjectCenter;
      bounding.fObjectRadius = src->bounding.fObjectRadius;
    }
    return true;
  }
  // Tangent layouts are made only at detail quality 2 or above and only for optimised builds.
  const bool tangents = g_gfx_detail.quality >= 2 && (flags & MESH_CREATE_OPTIMISE);
  if (b.b.low.header) {
    low = BuildMesh(bmf, b.b.low, flags, D3DXMESH_MANAGED, &bounding);
    if (low && tangents) low = MakeTangentMesh(low);
  }
  // The main mesh is built when asked for, or when there is no low mesh to stand in. Each build
  // rewrites the bounding record, so main's box wins when both are built.
  if (((flags & MESH_CREATE_MAIN) || !low) && b.b.main.header) {
    main = BuildMesh(bmf, b.b.main, flags, D3DXMESH_MANAGED, &bounding);
    if (main && tangents) main = MakeTangentMesh(main);
    if (!main) Assert();
  }
  // Each missing level takes the other, so main and low end up both set or both null; the
  // destructor releases low only when it differs from main.
  if (!main) main = low;
  if (!low) low = main;
  if (main) {
    CollisionTriListFromMesh(&main_tris, main);
    shadow = nullptr;
    if (flags & MESH_CREATE_SHADOW) {
      // The shadow volume is built from low unless SHADOW_FROM_MAIN is set. A failure only logs
      // and leaves shadow null.
      if (FAILED(CreateShadowVolumeMesh(g_d3d_device, (flags & MESH_CREATE_SHADOW_FROM_MAIN) ? main : low, &shadow)))
        Assert();
    }
    if (flags & MESH_CREATE_COLLISION) {
      // Collision geometry prefers its own descriptor, then low, then main. It is built
      // unoptimised in system memory only to extract triangles, and that mesh is released straight
      // after.
      const bmf_mesh_desc_s& d = b.b.collision.header ? b.b.collision : b.b.low.header ? b.b.low : b.b.main;
      ComRef<ID3DXMesh> c = ComRef<ID3DXMesh>::Adopt(BuildMesh(bmf, d, 0, D3DXMESH_SYSTEMMEM, nullptr));
      // A failed collision build only logs; the object still counts as created, with an empty
      // collision list.
      if (!c) {
        Assert();
        return true;
      }
      CollisionTriListFromMesh(&collision, c.get());
      c.Reset();
    }
  }
  return true;
}

CSceneMesh::~CSceneMesh() {
  // An instance clears its borrowed pointers and lists without freeing them; its source releases
  // them.
  if (shared) {
    main = low = shadow = nullptr;
    collision = coll_tri_list_s{};
    main_tris = coll_tri_list_s{};
    return;
  }
  if (shadow) shadow->Release();
  if (low && low != main) low->Release();
  if (main) main->Release();
  collision.Free();
  main_tris.Free();
}

// ---- drawing ---------------------------------------------------------------------------------------

bool CSceneMesh::PrepareSubset(int i, TCArray<CMeshMaterial>* arr, CMeshMaterial* override, modif_color_s* colour,
                               G_target_ctx_s* ctx, int variant, mesh_subset_state_s* out) {
  // Fills the state for drawing one subset. Returns false, with nothing to draw, for a hidden
  // mesh, a missing mesh of the chosen kind, or an index outside the list.
  if (hidden) return false;
  // A context asking for shadow meshes overrides the variant. Otherwise variant 0 means main, 2
  // means shadow, and any other value means low.
  ID3DXMesh* mesh = ctx && ctx->use_shadow_mesh ? shadow : variant == 0 ? main : variant == 2 ? shadow : low;
  if (!mesh) return false;
  TCArray<CMeshMaterial>& list = arr ? *arr : subsets;
  if (i < 0 || i >= list.Count()) return false;
  CMeshMaterial* r = &list[i];
  // The override replaces the subset's entry, but empty fields fall back to the entry r and then
  // to the material map.
  CMeshMaterial* m = override ? override : r;
  // A retired material-map record stands for no override.
  CMeshMaterial* mm = m->matmap && !m->matmap->retired ? m->matmap : nullptr;
  CMaterialEffect* binding = nullptr;
  // A fixed-function-only context never gets an effect, so its subsets take the fixed path in
  // Render.
  if (!(ctx && ctx->fixed_function_only)) binding = mm ? mm->effect : m->effect;
  ID3DXEffect* effect = binding && binding->effect ? binding->effect->effect : nullptr;
  const D3DMATERIAL9* material = m->material ? m->material : r->material;
  G_CTexture* tex0 = m->textures[0] ? m->textures[0] : r->textures[0];
  if (mm) {
    if (!material) material = mm->material;
    if (!tex0) tex0 = mm->textures[0];
  }
  // The colour block of a game object (the only entries that carry object data).
  if (material && colour) material = colour->ApplyToMaterial(material);
  if (!material) S_ConsolePrintfE("nomat\n");
  *out = mesh_subset_state_s{};
  out->material = material;
  out->texture0 = DeviceTexture(tex0);
  out->mesh = mesh;
  // Without an effect only the material, texture0 and mesh are set; the normal and fifth textures
  // and the context's colours serve effects only.
  if (!effect) return true;
  out->effect = effect;
  out->effect_binding = binding;
  out->texture_normal = DeviceTexture(m->textures[1] ? m->textures[1] : mm ? mm->textures[1] : nullptr);
  out->texture5 = DeviceTexture(m->textures[4] ? m->textures[4] : mm ? mm->textures[4] : nullptr);
  if (ctx) {
    ctx->mesh_material = m;
    if (material) {
      // 16 bytes are the four floats (r, g, b, a) of a D3DCOLORVALUE.
      std::memcpy(ctx->mesh_diffuse, &material->Diffuse, 16);
      std::memcpy(ctx->mesh_ambient, &material->Ambient, 16);
      std::memcpy(ctx->mesh_specular, &material->Specular, 16);
      ctx->mesh_power = material->Power;
    }
    // Shading comes from whichever of the override and the entry supplied the material, and is
    // zero when neither did.
    const CMeshMaterial* s = m->material ? m : r->material ? r : nullptr;
    ctx->mesh_shading[0] = s ? s->shading[0] : 0.f;
    ctx->mesh_shading[1] = s ? s->shading[1] : 0.f;
  }
  return true;
}

HRESULT CSceneMesh::Render(const D3DXMATRIX* world, CMeshMaterial* override, modif_color_s* colour,
                           TCArray<CMeshMaterial>* arr, int variant, G_target_ctx_s* ctx, int passMode) {
  HRESULT hr = D3D_OK;
  const int count = (arr ? *arr : subsets).Count();
  bool textureSet = false;
  IDirect3DBaseTexture9* lastTexture = nullptr;
  for (int i = 0; i < count; ++i) {
    mesh_subset_state_s s;
    // The first subset that cannot be prepared ends the loop, so a hidden or meshless object draws
    // nothing and returns D3D_OK.
    if (!PrepareSubset(i, arr, override, colour, ctx, variant, &s)) break;
    ID3DXMesh* mesh = s.mesh;
    if (s.effect) {
      CMaterialEffect* binding = s.effect_binding;
      ID3DXEffect* effect = s.effect;
      // passMode 0 opens and closes the effect around each subset. 1 opens it and leaves it open.
      // 2 only updates parameters on an effect already open. 3 updates and then closes. Any other
      // value acts as 2.
      if (passMode == 0 || passMode == 1) {
        // Auto parameters are applied on opening only when SetTechnique returns 0.
        if (binding->SetTechnique() == 0)
          binding->ApplyAutoParams(world, s.texture0, s.texture_normal, s.texture5);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
      } else {
        binding->ApplyAutoParams(world, s.texture0, s.texture_normal, s.texture5);
        effect->CommitChanges();
      }
      hr = mesh->DrawSubset(DWORD(i));
      if (passMode == 0 || passMode == 3) {
        effect->EndPass();
        effect->End();
      }
      textureSet = false;  // a pass may have set the stage
      continue;
    }
    // The fixed-function path: material, stage-0 texture and world transform on the device. The
    // stage is set for the first subset whatever the context noted last (sprites, particles, state
    // blocks and effects change it behind the note), then only when a subset's texture differs.
    if (g_d3d_device) {
      if (s.material) g_d3d_device->SetMaterial(s.material);
      if (!textureSet || lastTexture != s.texture0) {
        g_d3d_device->SetTexture(0, s.texture0);
        textureSet = true;
        lastTexture = s.texture0;
      }
      if (world) g_d3d_device->SetTransform(D3DTS_WORLD, world);
    }
    // A failed fixed-function draw skips the remaining subsets and is returned.
    hr = mesh->DrawSubset(DWORD(i));
    if (FAILED(hr)) break;
  }
  return hr;
}

bool CSceneMesh::SetSubsetState(mesh_subset_state_s* p, mesh_subset_state_s* n, const D3DXMATRIX* w) {
  // Moves the device from the previous state p to the next state n, setting only what changed
  // where the device is known to hold p. Afterwards p equals n; the call always returns true.
  if (!n->material) S_ConsolePrintfE("start nomat\n");
  CMaterialEffect* binding = n->effect_binding;
  if (!n->effect) {
    // The device holds what the previous state set only when that state was a fixed-function one
    // applied here: a zeroed state (nothing applied yet: a run's first mesh, a text) stands for
    // whatever the entries before left, and an effect's End puts back what the device held at its
    // Begin. Then the whole fixed-function state is set, an untextured subset's empty stage included.
    const bool known = p->mesh && !p->effect;
    if (ID3DXEffect* open = p->effect) {
      open->EndPass();
      open->End();
    }
    if (g_d3d_device) {
      if (n->material && (!known || n->material != p->material)) g_d3d_device->SetMaterial(n->material);
      if (!known || n->texture0 != p->texture0) g_d3d_device->SetTexture(0, n->texture0);
      if (w) g_d3d_device->SetTransform(D3DTS_WORLD, w);
    }
    *p = *n;
    return true;
  }
  ID3DXEffect* effect = n->effect;
  // With the same effect and binding, the effect stays open. An identical material and textures
  // need only the world parameters; otherwise every auto parameter is applied again. Changes are
  // then committed.
  if (p->effect == n->effect && p->effect_binding == n->effect_binding) {
    const bool same = p->material == n->material && p->texture0 == n->texture0 &&
                      p->texture_normal == n->texture_normal && p->texture5 == n->texture5;
    *p = *n;
    if (same) {
      if (binding) binding->ApplyWorldParams(w);
      else if (w && g_d3d_device) g_d3d_device->SetTransform(D3DTS_WORLD, w);
    } else if (binding) {
      binding->ApplyAutoParams(w, n->texture0, n->texture_normal, n->texture5);
    }
    if (effect) effect->CommitChanges();
    return true;
  }
  // A different effect: the open one is closed, and the new one begins on pass 0 and is left open
  // for the next state.
  if (ID3DXEffect* open = p->effect) {
    open->EndPass();
    open->End();
  }
  *p = *n;
  if (binding && effect) {
    if (binding->SetTechnique() == 0) binding->ApplyAutoParams(w, n->texture0, n->texture_normal, n->texture5);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
  }
  return true;
}

// ---- the scene -------------------------------------------------------------------------------------

bool CScene::Create(const bmf_scene_s& bmf, int flags) {
  // Every object is checked before anything is allocated, so a refused file leaves the scene
  // empty.
  bool usable = true;
  for (int i = 0; i < bmf.objects.Count(); ++i) {
    const bmf_object_s& o = bmf.objects[i];
    const char* name = o.name.c_str();
    // Every descriptor is checked (not only those this build uses), so a file loads or fails
    // whatever the detail settings.
    for (const bmf_mesh_desc_s* d : {&o.b.main, &o.b.low, &o.b.collision})
      if (!CSceneMesh::CheckPosition(bmf, *d, name)) usable = false;
  }
  if (!usable) return false;
  header = bmf.header;
  materials.Reserve(uint32_t(bmf.materials.Count()) + 1);
  colours.Reserve(uint32_t(bmf.materials.Count()) + 1);
  for (int i = 0; i < bmf.materials.Count(); ++i) {
    // Each material gets its own D3DMATERIAL9 copied from the file's bytes, whose layout is
    // asserted equal. colours owns these copies and Clear deletes them.
    auto* c = new D3DMATERIAL9;
    static_assert(sizeof(D3DMATERIAL9) == sizeof(bmf_d3dmaterial_s));
    std::memcpy(c, &bmf.materials[i].b.material, sizeof *c);
    colours.Add(c);
    auto* m = new CMeshMaterial;
    materials.Add(m);
    m->CreateFromBmf(bmf, c, i);
    // The material map is looked up by the name CreateFromBmf has just set.
    m->matmap = MatMapFindInName(m->name);
    G_LoadingScreenInfo();
  }
  // Textures the materials registered are loaded together before any mesh copies the materials.
  G_TextureTable().LoadDeviceObjects();
  meshes.Reserve(uint32_t(bmf.objects.Count()) + 1);
  // The first mesh of each id so far: an instance shares the first mesh before it with its id.
  std::unordered_map<uint32_t, CSceneMesh*> firstOfId;
  for (int i = 0; i < bmf.objects.Count(); ++i) {
    G_LoadingScreenInfo();
    auto* mesh = new CSceneMesh;
    meshes.Add(mesh);
    CSceneMesh* source = nullptr;
    if (const uint32_t of = bmf.objects[i].b.instance_of) {
      const auto it = firstOfId.find(of);
      if (it != firstOfId.end()) source = it->second;
    }
    mesh->Create(bmf, i, flags, this, source);
    // emplace keeps the first mesh of an id, so a later mesh with the same id never becomes a
    // source.
    firstOfId.emplace(mesh->id, mesh);
    const uint32_t link = bmf.objects[i].b.note_link;
    // Every notes record linked to the object adds its keys after those of the records before it.
    for (int k = 0; link && k < bmf.notes.Count(); ++k) {
      if (bmf.notes[k].object_id != link) continue;
      for (int j = 0; j < bmf.notes[k].keys.Count(); ++j)
        mesh->notes.Add(note_key_s{bmf.notes[k].keys[j].value, bmf.notes[k].keys[j].text});
    }
  }
  // The lights in the order of their names. The pairwise exchange below gives names that repeat an
  // order of its own; distinct names (a scene's usual lights) are simply sorted, which gives the same
  // order without comparing every pair.
  std::vector<int> order(size_t(bmf.lights.Count()));
  const auto lightName = [&bmf](int i) { return bmf.lights[i].name.c_str(); };
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return std::strcmp(lightName(a), lightName(b)) < 0; });
  // After sorting, equal names are neighbours, so adjacent_find tells whether any name repeats.
  const bool repeated = std::adjacent_find(order.begin(), order.end(), [&](int a, int b) {
                          return std::strcmp(lightName(a), lightName(b)) == 0;
                        }) != order.end();
  if (repeated) {
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Each slot k swaps with every later slot holding a strictly smaller name. Names b, b, a at
    // indices 0, 1, 2 come out as 2, 1, 0, where a stable sort would give 2, 0, 1.
    for (size_t k = 0; k < order.size(); ++k)
      for (size_t l = k + 1; l < order.size(); ++l)
        if (std::strcmp(lightName(order[k]), lightName(order[l])) > 0) std::swap(order[k], order[l]);
  }
  lights.Reserve(uint32_t(order.size()) + 1);
  // Scene light i is the file's light order[i], so scene indices follow name order, not file
  // order.
  for (int i : order) {
    auto* light = new CSceneLight;
    lights.Add(light);
    light->Create(bmf, i);
    // Parent and target ids are stored here and turned into pointers only by ResolveLinks.
    light->parent_id = bmf.lights[i].b.parent;
    light->target_id = bmf.lights[i].b.target;
    G_LoadingScreenInfo();
  }
  cameras.Reserve(uint32_t(bmf.cams.Count()) + 1);
  for (int i = 0; i < bmf.cams.Count(); ++i) {
    auto* cam = new CSceneCamera;
    cameras.Add(cam);
    cam->Create(bmf, i);
    cam->parent_id = bmf.cams[i].b.parent;
    cam->target_id = bmf.cams[i].b.target;
  }
  G_LoadingScreenInfo();
  // A file whose name contains this text is treated as a letter scene and gets its font metrics
  // before links are resolved.
  if (std::strstr(bmf.file_name.c_str(), "abecadlo")) CalcFontMetrics();
  // Links are resolved only once every mesh, light and camera exists, since an id may name a
  // record created later.
  ResolveLinks();
  BuildGroupNames();
  G_LoadingScreenInfo();
  return true;
}

void CScene::ResolveLinks() {
  // Ids are looked up in a table, not by a walk over every record for every link: the first record
  // with an id wins, in the order FindNodeById searches.
  std::unordered_map<uint32_t, CSceneNode*> byId;
  byId.reserve(size_t(meshes.Count() + lights.Count() + cameras.Count() + materials.Count()));
  for (int i = 0; i < meshes.Count(); ++i) byId.emplace(meshes[i]->id, meshes[i]);
  for (int i = 0; i < lights.Count(); ++i) byId.emplace(lights[i]->id, lights[i]);
  for (int i = 0; i < cameras.Count(); ++i) byId.emplace(cameras[i]->id, cameras[i]);
  for (int i = 0; i < materials.Count(); ++i) byId.emplace(materials[i]->id, materials[i]);
  auto find = [&](uint32_t id) -> CSceneNode* {
    // Id 0 stands for no link.
    if (!id) return nullptr;
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  };
  std::vector<CSceneNode*> nodes;
  // Materials can be found as targets or parents, but they are not walked for parent cycles
  // themselves.
  nodes.reserve(size_t(meshes.Count() + lights.Count() + cameras.Count()));
  for (int i = 0; i < meshes.Count(); ++i) nodes.push_back(meshes[i]);
  for (int i = 0; i < lights.Count(); ++i) {
    nodes.push_back(lights[i]);
    lights[i]->target = find(lights[i]->target_id);
  }
  for (int i = 0; i < cameras.Count(); ++i) {
    nodes.push_back(cameras[i]);
    cameras[i]->target = find(cameras[i]->target_id);
  }
  // Every parent is set before the cycle walk, so the walk sees the final links.
  for (CSceneNode* n : nodes) n->parent = find(n->parent_id);
  BreakParentCycles(nodes);
}

void CScene::BreakParentCycles(const std::vector<CSceneNode*>& nodes) {
  // A parent chain from the file that comes back to its node would go round without end. Each
  // cycle loses the link of its member that comes first (meshes, lights, cameras, each in array
  // order). Every node is walked over once: a walk stops at a node an earlier walk has seen.
  std::unordered_map<const CSceneNode*, size_t> place;
  place.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) place.emplace(nodes[i], i);
  enum : char { kUnseen, kOnWalk, kDone };
  std::vector<char> state(nodes.size(), kUnseen);
  std::vector<size_t> walk, cut;
  for (size_t start = 0; start < nodes.size(); ++start) {
    if (state[start] != kUnseen) continue;
    walk.clear();
    size_t at = start;
    for (;;) {
      state[at] = kOnWalk;
      walk.push_back(at);
      const CSceneNode* up = nodes[at]->parent;
      auto it = up ? place.find(up) : place.end();
      if (it == place.end()) break;  // the top, or a material: no cycle goes through it
      if (state[it->second] == kOnWalk) {
        // The walk met itself: the cycle is the part of the walk from that node on.
        const size_t from = size_t(std::find(walk.begin(), walk.end(), it->second) - walk.begin());
        // The member with the smallest position in nodes loses its link: a cycle through positions
        // 7, 3 and 9 cuts 3.
        cut.push_back(*std::min_element(walk.begin() + std::ptrdiff_t(from), walk.end()));
        break;
      }
      // A node finished by an earlier walk: any cycle through it was already found there.
      if (state[it->second] == kDone) break;
      at = it->second;
    }
    for (size_t i : walk) state[i] = kDone;
  }
  // Cuts are made only after all walks, in node order, so no walk runs over a link that is half
  // removed.
  std::sort(cut.begin(), cut.end());
  for (size_t i : cut) {
    S_ConsolePrintfE("parent cycle at node %s broken\n", nodes[i]->name.c_str());
    nodes[i]->parent = nullptr;
  }
}

void CScene::BuildGroupNames() {
  std::vector<TCString> names;
  // The names taken so far, A-Z folded to a-z (as they compare), so a name is looked up once, not
  // compared with every name before it.
  std::unordered_set<std::string> seen;
  auto add = [&](const TCString& full) {
    const char* s = full.c_str();
    // A group name is the part before the first underscore, or the whole name without one: wall_01
    // and Wall_02 give one group, spelled wall as first met.
    const char* cut = std::strchr(s, '_');
    TCString g = cut ? TCString(s, int(cut - s)) : full;
    std::string folded(g.IsEmpty() ? "" : g.c_str());
    for (char& c : folded) c = plat::FoldChar(c);
    if (!seen.insert(std::move(folded)).second) return;
    names.push_back(g);
  };
  for (int i = 0; i < meshes.Count(); ++i) add(meshes[i]->name);
  for (int i = 0; i < lights.Count(); ++i) add(lights[i]->name);
  for (int i = 0; i < cameras.Count(); ++i) add(cameras[i]->name);
  std::stable_sort(names.begin(), names.end(), [](const TCString& a, const TCString& b) {
    if (b.IsEmpty()) return false;
    return a.Compare(b) < 0;
  });
  group_names.Reserve(uint32_t(names.size()) + 1);
  for (const TCString& n : names) group_names.Add(n);
}

void CScene::Clear() {
  for (int i = 0; i < meshes.Count(); ++i) delete meshes[i];
  for (int i = 0; i < lights.Count(); ++i) delete lights[i];
  for (int i = 0; i < cameras.Count(); ++i) delete cameras[i];
  for (int i = 0; i < materials.Count(); ++i) delete materials[i];
  for (int i = 0; i < colours.Count(); ++i) delete colours[i];
  // Reserve(0) empties the arrays and drops their storage, and the cursor restarts, so the scene
  // can be created again.
  meshes.Reserve(0);
  lights.Reserve(0);
  cameras.Reserve(0);
  materials.Reserve(0);
  colours.Reserve(0);
  group_names.Reserve(0);
  cursor = 0;
}

void CScene::AddTime(float dt) {
  time += dt;
  FrameMove(time);
}

void CScene::FrameMove(float t) {
  // One pass: a node under which many hang is moved once, not once for each of them.
  const uint64_t pass = CSceneNode::NewPass();
  // Cameras move outside the pass. Lights and meshes share it, so a mesh hanging under a light
  // finds that light already moved.
  for (int i = 0; i < cameras.Count(); ++i) cameras[i]->FrameMove(t);
  for (int i = 0; i < lights.Count(); ++i) lights[i]->FrameMove(t, pass);
  for (int i = 0; i < meshes.Count(); ++i) meshes[i]->MoveInPass(t, pass);
}

int CScene::Render() {
  for (int i = 0; i < cameras.Count(); ++i) cameras[i]->Apply();
  for (int i = 0; i < lights.Count(); ++i) lights[i]->AddShaderLight();
  for (int i = 0; i < meshes.Count(); ++i)
    meshes[i]->Render(&meshes[i]->anim.matrix, nullptr, nullptr, nullptr, 0, g_renderer.ctx, 0);
  return 0;
}

// Exact, case-sensitive match on the first mesh with the name; -1 for a null name or no match.
int CScene::FindMeshIdx(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < meshes.Count(); ++i)
    if (std::strcmp(meshes[i]->name.c_str(), name) == 0) return i;
  return -1;
}

CSceneNode* CScene::FindNode(const char* name) {
  if (!name || !name[0]) return nullptr;
  const TCString n(name);
  // Empty names never match, so nameless records are never found by name.
  auto eq = [&](const TCString& s) { return !s.IsEmpty() && s.Compare(n) == 0; };
  for (int i = 0; i < meshes.Count(); ++i)
    if (eq(meshes[i]->name)) return meshes[i];
  for (int i = 0; i < lights.Count(); ++i)
    if (eq(lights[i]->name)) return lights[i];
  for (int i = 0; i < cameras.Count(); ++i)
    if (eq(cameras[i]->name)) return cameras[i];
  for (int i = 0; i < materials.Count(); ++i)
    if (eq(materials[i]->name)) return materials[i];
  return nullptr;
}

// Searches in the same order as ResolveLinks builds its table, so both find the same record for a
// repeated id. Unlike that table, id 0 can match here.
CSceneNode* CScene::FindNodeById(uint32_t id) {
  for (int i = 0; i < meshes.Count(); ++i)
    if (meshes[i]->id == id) return meshes[i];
  for (int i = 0; i < lights.Count(); ++i)
    if (lights[i]->id == id) return lights[i];
  for (int i = 0; i < cameras.Count(); ++i)
    if (cameras[i]->id == id) return cameras[i];
  for (int i = 0; i < materials.Count(); ++i)
    if (materials[i]->id == id) return materials[i];
  return nullptr;
}

TCString* CScene::GetFirstGroupName() {
  // Starts the walk that GetNextGroupName continues; null when the scene has no group names.
  cursor = 0;
  return group_names.Count() ? &group_names[0] : nullptr;
}

TCString* CScene::GetNextGroupName() {
  // Past the end the cursor keeps growing, and every call returns null until GetFirstGroupName
  // resets it.
  ++cursor;
  return cursor < group_names.Count() ? &group_names[cursor] : nullptr;
}
