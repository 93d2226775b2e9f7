// Shadow-volume building against the D3DX calls it cannot do without on the same mesh: cloning it
// to the volume's vertex layout and finding its adjacency. A flat grid of n x n squares (its rim is
// open, so the patch step runs too).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_device.h"
#include "bench_ratio.h"
#include "platform/d3dx9/d3dx9.h"
#include "gfx/gs_scene.h"
#include "bench_guard.h"

namespace {

IDirect3DDevice9* Device() { return benchdev::NullDevice(); }

ID3DXMesh* Grid(int n) {
  ID3DXMesh* m = nullptr;
  // Each row of n squares has n + 1 vertices, so n = 16 gives 17 × 17 = 289 vertices and 2 × 16 ×
  // 16 = 512 triangles, indexed with 32-bit indices.
  const DWORD verts = DWORD((n + 1) * (n + 1)), faces = DWORD(2 * n * n);
  D3DXCreateMeshFVF(faces, verts, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DFVF_XYZ | D3DFVF_NORMAL, Device(), &m);
  void* p = nullptr;
  m->LockVertexBuffer(0, &p);
  auto* v = static_cast<float*>(p);
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x, v += 6) {
      v[0] = float(x);
      v[1] = float(y);
      v[2] = 0.f;
    }
  m->UnlockVertexBuffer();
  m->LockIndexBuffer(0, &p);
  auto* i = static_cast<DWORD*>(p);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // a is the corner of a square, b the next vertex in the row, c the vertex one row on, and d
      // the vertex diagonally opposite a. For x = 0, y = 0, n = 16 these are 0, 1, 17 and 18,
      // giving triangles (a, c, d) and (a, d, b).
      const DWORD a = DWORD(y * (n + 1) + x), b = a + 1, c = a + DWORD(n + 1), d = c + 1;
      for (DWORD k : {a, c, d, a, d, b}) *i++ = k;
    }
  m->UnlockIndexBuffer();
  return m;
}

// The position sits at byte 0 and the normal at byte 12, the same 24-byte layout that Grid writes.
const D3DVERTEXELEMENT9 kDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};

void Build(benchmark::State& state, int n) {
  ID3DXMesh* src = Grid(n);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    ID3DXMesh* out = nullptr;
    CSceneMesh::CreateShadowVolumeMesh(Device(), src, &out);
    benchmark::DoNotOptimize(out);
    // out may still be null when the build fails, so it is released only when a mesh was made.
    if (out) out->Release();
  }
  src->Release();
}

void Base(benchmark::State& state, int n) {
  ID3DXMesh* src = Grid(n);
  // The buffer holds three entries per face. It is sized once, outside the timed loop, and each
  // iteration overwrites it, so only the clone and the adjacency search are timed.
  std::vector<DWORD> adjacency(size_t(src->GetNumFaces()) * 3);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    ID3DXMesh* clone = nullptr;
    src->CloneMesh(D3DXMESH_32BIT, kDecl, Device(), &clone);
    // Vertices closer together than 0.0001 count as one when faces are matched.
    clone->GenerateAdjacency(0.0001f, adjacency.data());
    benchmark::DoNotOptimize(adjacency.data());
    clone->Release();
  }
  src->Release();
}

void Register() {
  for (int n : {16, 64}) {
    const std::string arg = "/grid" + std::to_string(n);
    // For each size, base and build are registered as a pair under the same /gridN suffix and
    // reported in microseconds.
    benchmark::RegisterBenchmark(("shadow/base" + arg).c_str(), [=](benchmark::State& s) { Base(s, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("shadow/build" + arg).c_str(), [=](benchmark::State& s) { Build(s, n); })
        ->Unit(benchmark::kMicrosecond);
  }
}

// The comma expression runs Register during static initialisation, before main parses the command
// line.
const int kRegistered = (Register(), 0);

}  // namespace

BENCH_RATIO_MAIN()
