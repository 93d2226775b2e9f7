// The mixer: every playing secondary buffer, at its own rate, volume and pan (and, for a 3D buffer,
// its distance and side as the device's listener hears it), summed into one stereo stream of
// kMixRate frames a second, 16 bits, which every output hears; the buffers' cursors move as the
// mix reads them. Runs under the stand-in's lock: on SDL's audio thread for the sound card, on
// the caller's thread for the clock-driven outputs (output.cpp).
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dsound/stand_in.h"

namespace plat::ds::impl {
namespace {

float Gain(LONG hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb == 0) return 1.0f;
  return std::pow(10.0f, float(hundredthsDb) / 2000.0f);
}

struct Gains {
  float left;
  float right;
};

// Distance attenuation and left/right placement of a 3D buffer as the listener hears it.
Gains Gains3D(const Buffer& b, const DS3DLISTENER& l) {
  const DS3DBUFFER& p = b.params3d;
  if (p.dwMode == DS3DMODE_DISABLE) return {1.0f, 1.0f};
  float rx = p.vPosition.x, ry = p.vPosition.y, rz = p.vPosition.z;
  if (p.dwMode != DS3DMODE_HEADRELATIVE) {
    rx -= l.vPosition.x;
    ry -= l.vPosition.y;
    rz -= l.vPosition.z;
  }
  const float d = std::sqrt(rx * rx + ry * ry + rz * rz);
  float lateral = 0.0f;
  if (d > 1e-6f) {
    if (p.dwMode == DS3DMODE_HEADRELATIVE) {
      lateral = rx / d;
    } else {
      // Right-hand side of a left-handed listener: top x front.
      const D3DVECTOR& t = l.vOrientTop;
      const D3DVECTOR& f = l.vOrientFront;
      float ax = t.y * f.z - t.z * f.y, ay = t.z * f.x - t.x * f.z, az = t.x * f.y - t.y * f.x;
      const float n = std::sqrt(ax * ax + ay * ay + az * az);
      if (n > 1e-6f) lateral = (rx * ax + ry * ay + rz * az) / (n * d);
    }
  }
  float attenuation = 1.0f;
  const float minD = p.flMinDistance > 0.0f ? p.flMinDistance : 1.0f;
  const float dist = std::min(d, std::max(p.flMaxDistance, minD));
  if (dist > minD) attenuation = minD / (minD + l.flRolloffFactor * (dist - minD));
  lateral = std::clamp(lateral, -1.0f, 1.0f);
  Gains g{attenuation, attenuation};
  if (lateral > 0.0f) g.left *= 1.0f - 0.75f * lateral;
  if (lateral < 0.0f) g.right *= 1.0f + 0.75f * lateral;
  return g;
}
}  // namespace

void MixLocked(int16_t* out, int frames) {
  State& s = S();
  if (!out) {
    for (Buffer* b : s.buffers)
      if (!b->released() && !b->dead) b->Advance(frames);
    return;
  }
  // Runs under the lock, so one accumulator serves every call.
  static std::vector<float> acc;
  acc.assign(size_t(frames) * 2, 0.0f);
  for (Buffer* b : s.buffers) {
    if (b->released() || b->dead || !b->playing || b->lost || b->Frames() == 0) continue;
    Gains g{1.0f, 1.0f};
    const float v = Gain(b->volume);
    g.left = v * (b->pan > 0 ? Gain(-b->pan) : 1.0f);
    g.right = v * (b->pan < 0 ? Gain(b->pan) : 1.0f);
    if (b->flags & DSBCAPS_CTRL3D) {
      const DS3DLISTENER l = b->device->listenerParams;
      Gains g3 = Gains3D(*b, l);
      g.left *= g3.left;
      g.right *= g3.right;
    }
    const uint8_t* data = b->data->bytes.data();
    const WAVEFORMATEX& f = b->data->format;
    const bool stereo = f.nChannels == 2;
    const bool eight = f.wBitsPerSample == 8;
    const int64_t align = f.nBlockAlign;
    auto sample = [&](int64_t frame, int c) -> float {
      const uint8_t* p = data + frame * align;
      if (eight) return float((int(p[stereo ? c : 0]) - 128) * 256);
      const int o = stereo ? c * 2 : 0;
      return float(int16_t(uint16_t(p[o]) | uint16_t(p[o + 1]) << 8));
    };
    const double step = double(b->EffectiveFrequency()) / kMixRate;
    const int64_t total = b->Frames();
    const double totalD = double(total);
    double pos = b->pos;
    float* a = acc.data();
    for (int i = 0; i < frames; ++i) {
      const int64_t f0 = int64_t(pos);
      const float frac = float(pos - double(f0));
      float l = sample(f0, 0);
      float r = stereo ? sample(f0, 1) : l;
      if (frac != 0.0f) {
        int64_t f1 = f0 + 1;
        if (f1 >= total) f1 = b->looping ? 0 : f0;
        const float l1 = sample(f1, 0);
        const float r1 = stereo ? sample(f1, 1) : l1;
        l += (l1 - l) * frac;
        r += (r1 - r) * frac;
      }
      a[size_t(i) * 2] += l * g.left;
      a[size_t(i) * 2 + 1] += r * g.right;
      // The cursor moves as Advance moves it: wrapping when looping, else stopping at the end.
      pos += step;
      if (pos >= totalD) {
        if (b->looping) {
          pos = std::fmod(pos, totalD);
        } else {
          pos = 0.0;
          b->playing = false;
          break;
        }
      }
    }
    b->pos = pos;
  }
  for (size_t i = 0; i < acc.size(); ++i) out[i] = int16_t(std::clamp(std::lrint(acc[i]), -32768L, 32767L));
}

}  // namespace plat::ds::impl

namespace plat::ds {

void MixInto(int16_t* out, int frames) {
  impl::Guard l(impl::S().mu);
  impl::MixLocked(out, frames);
}

}  // namespace plat::ds
