// What a parented chain of scene nodes costs as it grows: every node parented to the one before, a
// chain of 1,000 nodes (base) and of 8,000 (long_8x), per node:
// - scene_frame: one frame of the scene (CScene::AddTime: every node's world matrix);
// - scene_load: the file parsed and the scene built from it (links resolved, cycles looked for).
// The case "chain" has every parent before its child in the file; "reversed" has every child before
// its parent. The ratios say how a node's cost grows with the chain; the goal is within 3x.
// chain_20000 times the same for the chain of 20,000 nodes, without a baseline.
// go_anim: one game-object frame (_GoL.FrameMove) of as many scene-mesh objects as the chain has
// nodes, each with `move = "an"` on a node of its own, 1,000 (base) and 8,000 (long_8x), per object:
// every object's node follows the chain above it.
// scene_lights: a scene of 1,000 lights (base) and of 8,000 (long_8x) with names in a shuffled order,
// parsed and built (the lights are put in name order), per light.
// scene_meshes: a scene of 1,000 objects (base) and of 8,000 (long_8x) parsed and built with a device,
// per object: "raws", every object a mesh of its own (a triangle in its raw blocks: header,
// vertices, indices); "instances", half of them meshes and half instances of those (`instance_of`),
// each instance written after every mesh and naming the mesh of its own number.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_device.h"
#include "bench_ratio.h"
#include "bmf_write.h"
#include "base/engine_host.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_scene.h"
#include "bench_guard.h"
#include "bench_names.h"
#include "app/world/GO_list.h"

namespace {

// Node k (id k + 1, named "chain<k>" so that every node starts a group of its own) hangs under node
// k - 1, a step up and a little turned; `reversed` writes the nodes deepest first.
std::string ChainFile(int nodes, bool reversed) {
  bmf_tool::BmfWriter w;
  for (int i = 0; i < nodes; ++i) {
    const int k = reversed ? nodes - 1 - i : i;
    bmf_object_block_s b{};
    b.id = uint32_t(k + 1);
    b.parent = uint32_t(k);  // 0 for the root: no parent
    b.position = {0.f, 0.01f, 0.f};
    b.rotation = {0.f, 0.001f, 0.f};
    b.scale = {1.f, 1.f, 1.f};
    w.Object(b, "chain" + std::to_string(k));
  }
  w.End();
  return w.Str();
}

bool Parse(const std::string& file, bmf_scene_s& bmf) {
  CIOMemory io(file.data(), uint32_t(file.size()));
  CBmfRead reader;
  return reader.Read(bmf, &io);
}

void Frame(benchmark::State& state, int nodes, bool reversed) {
  bmf_scene_s bmf;
  CScene scene;
  if (!Parse(ChainFile(nodes, reversed), bmf) || !scene.Create(bmf, 0) || scene.MeshCount() != nodes) {
    state.SkipWithError("the chain did not load");
    return;
  }
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    scene.AddTime(0.01f);
    benchmark::DoNotOptimize(scene.meshes[0]->anim.matrix._42);
  }
  // The deepest node stands a step above each of its parents.
  CSceneNode* deepest = scene.FindNodeById(uint32_t(nodes));
  if (!deepest || !(deepest->anim.matrix._42 > 0.0099f * float(nodes)))
    state.SkipWithError("the chain's nodes were not placed under their parents");
  state.counters["per"] = nodes;
}

void Load(benchmark::State& state, int nodes, bool reversed) {
  const std::string file = ChainFile(nodes, reversed);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    bmf_scene_s bmf;
    CScene scene;
    if (!Parse(file, bmf) || !scene.Create(bmf, 0) || scene.MeshCount() != nodes) {
      state.SkipWithError("the chain did not load");
      break;
    }
    benchmark::DoNotOptimize(scene.meshes[nodes - 1]->parent);
  }
  state.counters["per"] = nodes;
}

std::string LightsFile(int lights) {
  bmf_tool::BmfWriter w;
  const std::vector<std::string> names = benchnames::Shuffled("light_", lights, 13);
  for (int i = 0; i < lights; ++i) {
    bmf_light_block_s b{};
    b.id = uint32_t(i + 1);
    b.light.type = 1;
    w.Light(b, names[size_t(i)]);
  }
  w.End();
  return w.Str();
}

void Lights(benchmark::State& state, int lights) {
  const std::string file = LightsFile(lights);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    bmf_scene_s bmf;
    CScene scene;
    if (!Parse(file, bmf) || !scene.Create(bmf, 0) || scene.lights.Count() != lights) {
      state.SkipWithError("the lights did not load");
      break;
    }
    benchmark::DoNotOptimize(scene.lights[0]);
  }
  state.counters["per"] = lights;
}

// `objects` objects: all meshes of their own, or the first half meshes and the second instances.
std::string MeshesFile(int objects, bool instances) {
  bmf_tool::BmfWriter w;
  const int meshes = instances ? objects / 2 : objects;
  for (int i = 0; i < objects; ++i) {
    bmf_object_block_s b{};
    b.id = uint32_t(i + 1);
    b.position = {float(i), 0.f, 0.f};
    b.scale = {1.f, 1.f, 1.f};
    if (i < meshes) {
      b.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
    } else {
      b.instance_of = uint32_t(i - meshes + 1);
    }
    w.Object(b, "mesh_" + std::to_string(i));
  }
  w.End();
  return w.Str();
}

void Meshes(benchmark::State& state, int objects, bool instances) {
  IDirect3DDevice9* const device = g_d3d_device;
  g_d3d_device = benchdev::NullDevice();
  const std::string file = MeshesFile(objects, instances);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    bmf_scene_s bmf;
    CScene scene;
    if (!g_d3d_device || !Parse(file, bmf) || !scene.Create(bmf, MESH_CREATE_MAIN) || scene.MeshCount() != objects) {
      state.SkipWithError("the scene did not load");
      break;
    }
    // The last object has the mesh it was written with, or shares the one it names.
    const CSceneMesh* last = scene.meshes[objects - 1];
    if (!last->main || (instances && last->main != scene.meshes[objects / 2 - 1]->main)) {
      state.SkipWithError("the last object has not its mesh");
      break;
    }
  }
  g_d3d_device = device;
  state.counters["per"] = objects;
}

void AnimatedObjects(benchmark::State& state, int nodes) {
  bmf_scene_s bmf;
  static CScene* slot = nullptr;
  CScene scene;
  if (!Parse(ChainFile(nodes, false), bmf) || !scene.Create(bmf, 0) || scene.MeshCount() != nodes) {
    state.SkipWithError("the chain did not load");
    return;
  }
  slot = &scene;
  GO_CObjectList& list = GO_Objects();
  list.DeleteAll();
  list.ClearChecks();
  list.SetInputTurn([] {});
  std::vector<CGameObject*> objs;
  for (int i = 0; i < nodes; ++i) {
    CGameObject* o = list.NewObject();
    o->active = 1;
    o->kind = GO_KIND_SCENE_MESH;
    o->kd.scene_slot = &slot;
    o->kd.mesh_idx = i;
    o->move_flags = GO_MOVE_ANIMATION;
    list.AddActive(o);
    objs.push_back(o);
  }
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    list.FrameMoveAll(0.01f, 0);
    benchmark::DoNotOptimize(objs.back()->world._42);
  }
  // The deepest object stands where the deepest node of the chain does.
  if (!(objs.back()->world._42 > 0.0099f * float(nodes))) state.SkipWithError("the objects were not moved");
  list.DeleteAll();
  slot = nullptr;
  state.counters["per"] = nodes;
}

void Register() {
  for (auto [size, lights] :
       {std::pair<const char*, int>{"scene_lights/base/shuffled", 1000}, {"scene_lights/long_8x/shuffled", 8000}})
    benchmark::RegisterBenchmark(size, [=](benchmark::State& s) { Lights(s, lights); })->Unit(benchmark::kMillisecond);
  for (bool instances : {false, true}) {
    const std::string c = instances ? "/instances" : "/raws";
    for (auto [size, objects] : {std::pair<const char*, int>{"/base", 1000}, {"/long_8x", 8000}})
      benchmark::RegisterBenchmark(("scene_meshes" + std::string(size) + c).c_str(),
                                   [=](benchmark::State& s) { Meshes(s, objects, instances); })
          ->Unit(benchmark::kMillisecond);
  }
  for (auto [size, nodes] : {std::pair<const char*, int>{"go_anim/base/chain", 1000}, {"go_anim/long_8x/chain", 8000}})
    benchmark::RegisterBenchmark(size, [=](benchmark::State& s) { AnimatedObjects(s, nodes); })
        ->Unit(benchmark::kMicrosecond);
  for (bool reversed : {false, true}) {
    const std::string c = reversed ? "/reversed" : "/chain";
    for (auto [size, nodes] : {std::pair<const char*, int>{"/base", 1000}, {"/long_8x", 8000}}) {
      benchmark::RegisterBenchmark(("scene_frame" + std::string(size) + c).c_str(),
                                   [=](benchmark::State& s) { Frame(s, nodes, reversed); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("scene_load" + std::string(size) + c).c_str(),
                                   [=](benchmark::State& s) { Load(s, nodes, reversed); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("chain_20000/frame", [](benchmark::State& s) { Frame(s, 20000, false); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chain_20000/load", [](benchmark::State& s) { Load(s, 20000, false); })
      ->Unit(benchmark::kMillisecond);
}

const int kRegistered = (Register(), 0);

}  // namespace

BENCH_RATIO_MAIN()
