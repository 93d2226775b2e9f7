// The BMF reader on arbitrary bytes, then the scene built from whatever it read (meshes, tracks,
// links) on a headless device. Material map names are dropped so that no input names a file.
#include <cstddef>
#include <cstdint>

#include "d3d9/d3d9.h"
#include "support/fuzz_env.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_scene.h"
#include "support/d3d_params.h"
#include "tarsel/app_callbacks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_d3d_device = fuzzenv::Device();
  bmf_scene_s bmf;
  CIOMemory io(data, uint32_t(size));
  CBmfRead reader;
  reader.Read(bmf, &io);
  for (int i = 0; i < bmf.materials.Count(); ++i) {
    bmf_material_s& m = bmf.materials[i];
    m.diffuse = m.bump = m.fifth = TCString();
  }
  const int flags = size ? (data[size - 1] & 0x1F) : 0;
  CScene scene;
  scene.Create(bmf, flags);
  scene.AddTime(0.37f);
  scene.AddTime(1e9f);
  return 0;
}
