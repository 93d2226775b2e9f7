/*
 * Fills the program's curve maps from BMF scenes. Each object whose name begins with a tag chooses
 * one map, and one curve is built under the object's name from its position, rotation and scale
 * key tracks, which are read as little-endian floats. Load reads the file and hands the scene to
 * LoadFromScene, which calls LoadObject for each object. Find then looks a curve up by name across
 * the six maps in a fixed order, and Owns checks an address against them.
 */
#include "gfx/g_interpolator.h"

#include <algorithm>
#include <cstring>

#include "gfx/gs_scene.h"

namespace {

float FloatAt(const BYTE* p) {
  // Builds the float from four bytes, low byte first, so the result does not depend on the host's
  // byte order or on where the key sits in the file.
  const uint32_t w = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
D3DXVECTOR3 Vec3At(const BYTE* p) { return D3DXVECTOR3(FloatAt(p), FloatAt(p + 4), FloatAt(p + 8)); }

// One key track of an object: its raw bytes cut to whole keys.
struct track_s {
  const BYTE* data = nullptr;
  uint32_t count = 0;
  uint32_t stride = 0;
  // A missing track gives count 0, and a trailing partial key is dropped: 40 bytes at a stride of
  // 12 give 3 keys.
  track_s(const bmf_scene_s& bmf, uint32_t id, uint32_t keySize) : stride(keySize) {
    uint32_t size = 0;
    data = BmfFindRaw(bmf, id, &size);
    count = data ? size / keySize : 0;
  }
  // Key j, the last key held once the track runs out.
  const BYTE* At(uint32_t j) const { return data + size_t(stride) * std::min(j, count - 1); }
};

// The hint n - j is the number of keys still to add, so the first AddKey can reserve all n at
// once. An empty track or a name already in the map makes no curve, so the first curve loaded
// under a name stays.
template <class T, class Make>
bool MakeCurve(TCMap<TCString, G_CInterpolator<T>>& map, const TCString& name, uint32_t n, Make make) {
  if (n == 0 || map.Get(name)) return false;
  if (!map.Insert(name, G_CInterpolator<T>())) return false;
  G_CInterpolator<T>* curve = map.Get(name);
  for (uint32_t j = 0; j < n; ++j) curve->AddKey(make(j), n - j);
  return true;
}

}  // namespace

G_CInterpolatorTabs& G_InterpolatorTabs() {
  static G_CInterpolatorTabs tabs;
  return tabs;
}

bool G_CInterpolatorTabs::Load(const WCHAR* path, int /*type*/, int* tagged) {
  bmf_scene_s bmf;
  // A file that is there but damaged still gives the curves of the objects read before the fault.
  if (BmfSceneLoadStatus(bmf, path, nullptr) == bmf_load_e::not_found) return false;
  LoadFromScene(bmf);
  if (tagged) {
    *tagged = 0;
    for (int i = 0; i < bmf.objects.Count(); ++i)
      if (TagOf(bmf.objects[i].name.c_str()) >= 0) ++*tagged;
  }
  return true;
}

int G_CInterpolatorTabs::TagOf(const char* name) {
  static const char* const kTags[] = {"f1", "f2", "f3", "f4", "col", "mat"};
  // Prefixes are tried in this order: "f10" gives 0 because "f1" matches first, and "colour" gives
  // 4.
  for (int k = 0; k < 6; ++k)
    if (std::strncmp(name, kTags[k], std::strlen(kTags[k])) == 0) return k;
  return -1;
}

int G_CInterpolatorTabs::LoadFromScene(const bmf_scene_s& bmf) {
  int made = 0;
  for (int i = 0; i < bmf.objects.Count(); ++i)
    if (LoadObject(bmf, bmf.objects[i])) ++made;
  return made;
}

bool G_CInterpolatorTabs::LoadObject(const bmf_scene_s& bmf, const bmf_object_s& object) {
  const int tag = TagOf(object.name.c_str());
  if (tag < 0) return false;

  const track_s p(bmf, object.b.pos_keys, 12), r(bmf, object.b.rot_keys, 16), s(bmf, object.b.scale_keys, 12);
  const TCString& key = object.name;
  switch (tag) {
    case 0:
      return MakeCurve(f1, key, p.count, [&](uint32_t j) { return FloatAt(p.At(j)); });
    case 1:
      // Keeps x and z of the position and drops y.
      return MakeCurve(f2, key, p.count, [&](uint32_t j) {
        const D3DXVECTOR3 v = Vec3At(p.At(j));
        return D3DXVECTOR2(v.x, v.z);
      });
    case 2:
      // Swaps y and z of the position.
      return MakeCurve(f3, key, p.count, [&](uint32_t j) {
        const D3DXVECTOR3 v = Vec3At(p.At(j));
        return D3DXVECTOR3(v.x, v.z, v.y);
      });
    case 3:
      // Without a scale track no curve is made; w is 100 times the first float of each scale key.
      return MakeCurve(f4, key, s.count ? p.count : 0, [&](uint32_t j) {
        const D3DXVECTOR3 v = Vec3At(p.At(j));
        return D3DXVECTOR4(v.x, v.z, v.y, 100.f * FloatAt(s.At(j)));
      });
    case 4:
      // Unlike the vector tags, this keeps x, y and z in order as red, green and blue.
      return MakeCurve(c, key, s.count ? p.count : 0, [&](uint32_t j) {
        const D3DXVECTOR3 v = Vec3At(p.At(j));
        return D3DXCOLOR(v.x, v.y, v.z, 100.f * FloatAt(s.At(j)));
      });
    default: {
      // The matrix curve runs as long as the longest track, and a shorter track holds its last
      // key. An absent track gives zero position, zero scale or the identity rotation.
      const uint32_t n = std::max({p.count, r.count, s.count});
      return MakeCurve(m, key, n, [&](uint32_t j) {
        const D3DXVECTOR3 pos = p.count ? Vec3At(p.At(j)) : D3DXVECTOR3(0, 0, 0);
        const D3DXVECTOR3 scale = s.count ? Vec3At(s.At(j)) : D3DXVECTOR3(0, 0, 0);
        D3DXQUATERNION rot(0, 0, 0, 1);
        if (r.count) {
          const BYTE* q = r.At(j);
          rot = D3DXQUATERNION(FloatAt(q), FloatAt(q + 4), FloatAt(q + 8), FloatAt(q + 12));
        }
        return CSceneNode::Compose(scale, rot, pos);
      });
    }
  }
}

G_CInterpolatorHead* G_CInterpolatorTabs::Find(const char* name) {
  // Each map's curve converts to its head base class, so the type field tells the caller which map
  // answered.
  if (!name || !*name) return nullptr;
  const TCString key(name);
  if (G_CInterpolatorHead* h = f1.Get(key)) return h;
  if (G_CInterpolatorHead* h = f2.Get(key)) return h;
  if (G_CInterpolatorHead* h = f3.Get(key)) return h;
  if (G_CInterpolatorHead* h = f4.Get(key)) return h;
  if (G_CInterpolatorHead* h = m.Get(key)) return h;
  return c.Get(key);
}

namespace {
template <class T>
bool Holds(const TCMap<TCString, G_CInterpolator<T>>& map, const void* curve) {
  for (int i = 0; i < map.Count(); ++i)
    if (static_cast<const G_CInterpolatorHead*>(map.ValueAt(i)) == curve) return true;
  return false;
}
}  // namespace

bool G_CInterpolatorTabs::Owns(const void* curve) const {
  return curve && (Holds(f1, curve) || Holds(f2, curve) || Holds(f3, curve) || Holds(f4, curve) || Holds(m, curve) ||
                   Holds(c, curve));
}
