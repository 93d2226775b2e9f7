// Curves made from arbitrary BMF bytes: the reader, the curve maker on whatever records it read,
// then every curve read at edge times, looked up by name as each type, and driven by animators.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "gfx/gs_bmf.h"
#include "gfx/g_interpolator.h"
#include "gfx/g_modificator.h"

namespace {

const float kTimes[] = {-1.f, 0.f, 0.3f, 0.5f, std::nextafter(1.f, 0.f), 1.f, 1.7f, 2.5f, 1e30f,
                        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};

volatile float g_sink;

template <class T>
void Touch(const T& v) {
  const float* f = reinterpret_cast<const float*>(&v);
  float s = 0.f;
  for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i) s += f[i];
  g_sink = s;
}

template <class T>
void ReadAll(const TCMap<TCString, G_CInterpolator<T>>& map, G_CInterpolatorTabs& tabs) {
  for (int i = 0; i < map.Count(); ++i) {
    G_CInterpolator<T>* c = map.ValueAt(i);
    G_CInterpolatorHead* h = tabs.Find(map.KeyAt(i).c_str());
    // Whatever the name finds, only its own type turns it back into a typed curve.
    if (const G_CInterpolator<float>* f = G_InterpAs<float>(h))
      for (float t : kTimes) Touch(f->Get(t) + f->GetStep(t) + f->GetLoop(t));
    if (const G_CInterpolator<D3DXVECTOR3>* v = G_InterpAs<D3DXVECTOR3>(h))
      for (float t : kTimes) Touch(v->Get(t) + v->GetStep(t) + v->GetLoop(t));
    if (const G_CInterpolator<D3DXCOLOR>* col = G_InterpAs<D3DXCOLOR>(h))
      for (float t : kTimes) Touch(col->Get(t));
    for (int k = 0; k < c->Count(); ++k) Touch(c->keys[k]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bmf_scene_s bmf;
  CIOMemory io(data, uint32_t(size));
  CBmfRead reader;
  reader.Read(bmf, &io);
  G_CInterpolatorTabs tabs;
  tabs.LoadFromScene(bmf);
  tabs.LoadFromScene(bmf);  // a second pass makes nothing new
  ReadAll(tabs.f1, tabs);
  ReadAll(tabs.f2, tabs);
  ReadAll(tabs.f3, tabs);
  ReadAll(tabs.f4, tabs);
  ReadAll(tabs.m, tabs);
  ReadAll(tabs.c, tabs);

  G_CInterpolator<float>* time = tabs.f1.Count() ? tabs.f1.ValueAt(0) : nullptr;
  modif_prs_s prs;
  prs.position.flags = MODIF_LOOP;
  prs.position.Start(0.7f, tabs.f3.Count() ? tabs.f3.ValueAt(0) : nullptr, time);
  prs.scale.Start(1.3f, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(2, 2, 2), tabs.f3.Count() ? tabs.f3.ValueAt(0) : nullptr,
                  time);
  modif_color_s col;
  col.active = col.applied = 1;
  col.animator.Start(0.9f, tabs.c.Count() ? tabs.c.ValueAt(0) : nullptr, time);
  G_CModificator<DWORD> packed;
  packed.Start(0.5f, DWORD(0x80402010), DWORD(3), time, time);
  G_CModificator<int> whole;
  whole.Start(0.5f, 7, 2, time, nullptr);
  prs.UpdateFlags();
  for (int step = 0; step < 4; ++step) {
    prs.AdvanceTime(0.4f);
    Touch(prs.GetMatrix());
    col.FrameMove(0.4f);
    packed.AdvanceTime(0.4f);
    whole.AdvanceTime(0.4f);
    g_sink = float(packed.GetValue()) + float(whole.GetValue());
  }
  return 0;
}
