// The BMF reader on arbitrary bytes, then the scene built from whatever it read (meshes, tracks,
// links, shadow volumes) on a headless device. Material map names are dropped so that no input names a
// file. With the last byte's top bit the scene is a letter scene: it is normalised and a text of every
// byte value is laid out and drawn with a font over it.
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "support/fuzz_env.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_scene.h"
#include "support/d3d_params.h"
#include "app/shell/app_callbacks.h"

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
  if (size && (data[size - 1] & 0x80)) bmf.file_name = "abecadlo.bmf";
  CScene scene;
  scene.Create(bmf, flags);
  scene.AddTime(0.37f);
  scene.AddTime(1e9f);
  if (size && (data[size - 1] & 0x80)) {
    char text[256];
    for (int i = 0; i < 255; ++i) text[i] = char(i + 1);
    text[255] = 0;
    CMeshFont font;
    font.Init(&scene, 0.f, 0.1f, text);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    const float scale = 0.5f;
    font.Render(&world, &scale, nullptr, 1, text);
  }
  return 0;
}
