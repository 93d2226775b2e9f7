// Sound in space: the 3D interface of a buffer, the device's listener, and the deferred-settings
// rule both follow (changes wait for CommitDeferredSettings, or take effect at once). What these
// parameters do to the sound is the mixer's (Gains3D in mixer.cpp); here they are checked, kept
// and committed, under the stand-in's lock.
#include <string>

#include "platform/dsound/stand_in.h"

namespace plat::ds::impl {
namespace {

// The deferred-settings rule of the 3D buffer and the listener: a change starts from the pending
// values when there are any, else from the current ones; DS3D_DEFERRED keeps the result pending
// until CommitDeferredSettings, DS3D_IMMEDIATE makes it current (and pending values follow it).
template <typename T, typename F>
HRESULT ApplyChange(const std::string& entry, DWORD apply, T& current, T& pending, bool& hasPending, F f) {
  // Only DS3D_IMMEDIATE and DS3D_DEFERRED pass; a larger apply value is refused and journalled
  // before the change function runs, so nothing is touched.
  if (apply > DS3D_DEFERRED) return Logged(DSERR_INVALIDPARAM, entry);
  // Starting from pending values makes deferred changes stack: a deferred SetPosition followed by
  // a deferred SetMinDistance leaves both pending, and an immediate change after them also makes
  // the earlier deferred values current.
  T next = hasPending ? pending : current;
  HRESULT hr = f(next);
  // The change works on the copy `next`, so a refused value leaves both current and pending as
  // they were.
  if (FAILED(hr)) return Logged(hr, entry);
  if (apply == DS3D_DEFERRED) {
    pending = next;
    hasPending = true;
  } else {
    current = next;
    // Without this, a later commit would copy back older pending values and undo the immediate
    // change.
    if (hasPending) pending = next;
  }
  return Logged(DS_OK, entry);
}

// Accepts every mode value from zero up to DS3DMODE_DISABLE and nothing above it.
bool ValidMode(DWORD mode) { return mode <= DS3DMODE_DISABLE; }

}  // namespace

// The listener sits at the origin (zero-initialised), faces +z with +y up, and every factor is 1.
// Gains3D takes top x front as the listener's right: (0,1,0) x (0,0,1) = (1,0,0), so with these
// defaults a source at positive x is heard more on the right.
DS3DLISTENER DefaultListener() {
  DS3DLISTENER l{};
  l.dwSize = sizeof(DS3DLISTENER);
  l.vOrientFront = Vec(0, 0, 1);
  l.vOrientTop = Vec(0, 1, 0);
  l.flDistanceFactor = 1.0f;
  l.flRolloffFactor = 1.0f;
  l.flDopplerFactor = 1.0f;
  return l;
}

// Position and mode come from zero-initialisation; cones are fully open and the distance range is
// 1 to 1e9. With a rolloff factor of 1, Gains3D gives a source at distance 3 an attenuation of 1 /
// (1 + 1 * (3 - 1)) = 1/3.
DS3DBUFFER Default3DBuffer() {
  DS3DBUFFER b{};
  b.dwSize = sizeof(DS3DBUFFER);
  b.dwInsideConeAngle = DS3D_MAXCONEANGLE;
  b.dwOutsideConeAngle = DS3D_MAXCONEANGLE;
  b.vConeOrientation = Vec(0, 0, 1);
  b.flMinDistance = 1.0f;
  b.flMaxDistance = 1000000000.0f;
  return b;
}

// ---- Buffer3D ------------------------------------------------------------------------------------

HRESULT Buffer3D::QueryInterface(REFIID riid, void** out) { return owner_->QueryInterface(riid, out); }
// The 3D interface forwards its reference counting to its buffer, so both share one count and live
// as long as the buffer does.
ULONG Buffer3D::AddRef() { return owner_->AddRef(); }
ULONG Buffer3D::Release() { return owner_->Release(); }

HRESULT Buffer3D::GetAllParameters(DS3DBUFFER* params) {
  Guard l(S().mu);
  // Once the owning buffer is released or its device has gone, every call here is counted and
  // journalled as a call on a released object.
  if (owner_->released() || owner_->dead) return ReleasedCall("3D.GetAllParameters");
  // dwSize is checked before anything is written, so a caller passing a wrong size gets nothing
  // copied.
  if (!params || params->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  *params = owner_->params3d;
  return DS_OK;
}

template <typename F>
HRESULT Buffer3D::Change(const char* what, DWORD apply, F f) {
  Guard l(S().mu);
  if (owner_->released() || owner_->dead) return ReleasedCall(what);
  // Cursors catch up with the clock before the parameters change, so frames already due are mixed
  // with the parameters they played under.
  SyncLocked();
  // The journal text is built only when the journal is on; the result of ApplyChange is logged
  // with it.
  return ApplyChange(Entry([&] { return std::string("ds3d:") + what + " " + std::to_string(apply); }), apply,
                     owner_->params3d, owner_->pending3d, owner_->hasPending3d, f);
}

HRESULT Buffer3D::SetAllParameters(const DS3DBUFFER* params, DWORD apply) {
  return Change("SetAllParameters", apply, [&](DS3DBUFFER& b) {
    // The whole struct is checked before any of it is taken: inside angle at most outside angle at
    // most DS3D_MAXCONEANGLE, cone volume within the volume range, and distances tested as !(x >
    // 0) so that NaN is refused as well.
    if (!params || params->dwSize != sizeof(DS3DBUFFER) || !ValidMode(params->dwMode) ||
        params->dwInsideConeAngle > DS3D_MAXCONEANGLE || params->dwOutsideConeAngle > DS3D_MAXCONEANGLE ||
        params->dwInsideConeAngle > params->dwOutsideConeAngle || !(params->flMinDistance > 0.0f) ||
        !(params->flMaxDistance > 0.0f) || params->lConeOutsideVolume < DSBVOLUME_MIN ||
        params->lConeOutsideVolume > DSBVOLUME_MAX)
      return DSERR_INVALIDPARAM;
    // Replaces every field, dwSize included, which the check above has made equal to the struct's
    // size.
    b = *params;
    return DS_OK;
  });
}
HRESULT Buffer3D::SetPosition(float x, float y, float z, DWORD apply) {
  return Change("SetPosition", apply, [&](DS3DBUFFER& b) {
    b.vPosition = Vec(x, y, z);
    return DS_OK;
  });
}
HRESULT Buffer3D::SetVelocity(float x, float y, float z, DWORD apply) {
  return Change("SetVelocity", apply, [&](DS3DBUFFER& b) {
    b.vVelocity = Vec(x, y, z);
    return DS_OK;
  });
}
HRESULT Buffer3D::SetConeAngles(DWORD inside, DWORD outside, DWORD apply) {
  return Change("SetConeAngles", apply, [&](DS3DBUFFER& b) {
    if (inside > DS3D_MAXCONEANGLE || outside > DS3D_MAXCONEANGLE || inside > outside) return DSERR_INVALIDPARAM;
    b.dwInsideConeAngle = inside;
    b.dwOutsideConeAngle = outside;
    return DS_OK;
  });
}
HRESULT Buffer3D::SetConeOrientation(float x, float y, float z, DWORD apply) {
  return Change("SetConeOrientation", apply, [&](DS3DBUFFER& b) {
    b.vConeOrientation = Vec(x, y, z);
    return DS_OK;
  });
}
HRESULT Buffer3D::SetConeOutsideVolume(LONG volume, DWORD apply) {
  return Change("SetConeOutsideVolume", apply, [&](DS3DBUFFER& b) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    b.lConeOutsideVolume = volume;
    return DS_OK;
  });
}
HRESULT Buffer3D::SetMinDistance(float distance, DWORD apply) {
  return Change("SetMinDistance", apply, [&](DS3DBUFFER& b) {
    if (!(distance > 0.0f)) return DSERR_INVALIDPARAM;
    b.flMinDistance = distance;
    return DS_OK;
  });
}
HRESULT Buffer3D::SetMaxDistance(float distance, DWORD apply) {
  return Change("SetMaxDistance", apply, [&](DS3DBUFFER& b) {
    if (!(distance > 0.0f)) return DSERR_INVALIDPARAM;
    b.flMaxDistance = distance;
    return DS_OK;
  });
}
HRESULT Buffer3D::SetMode(DWORD mode, DWORD apply) {
  return Change("SetMode", apply, [&](DS3DBUFFER& b) {
    if (!ValidMode(mode)) return DSERR_INVALIDPARAM;
    b.dwMode = mode;
    return DS_OK;
  });
}

// ---- Listener ------------------------------------------------------------------------------------

HRESULT Listener::QueryInterface(REFIID riid, void** out) {
  // Answers only the listener and IUnknown ids; *out is cleared first so a refused query leaves no
  // stale pointer.
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (riid == IID_IDirectSound3DListener || riid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IDirectSound3DListener*>(this);
    return DS_OK;
  }
  return E_NOINTERFACE;
}
ULONG Listener::AddRef() {
  Guard l(S().mu);
  // After the device is released, AddRef counts a released-object call and returns 0 instead of
  // adding a reference.
  if (device_->released()) return CallOnReleased("AddRef");
  return ComObject::AddRef();
}
ULONG Listener::Release() {
  Guard l(S().mu);
  return ComObject::Release();
}
void Listener::LastReleased() {
  --S().liveObjects;
  plat::Journal("ds:Release listener");
}
ULONG Listener::CallOnReleased(const char* method) {
  ReleasedCall(("Listener." + std::string(method)).c_str());
  return 0;
}
HRESULT Listener::GetAllParameters(DS3DLISTENER* params) {
  Guard l(S().mu);
  if (released() || device_->released()) return ReleasedCall("Listener.GetAllParameters");
  if (!params || params->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
  *params = device_->listenerParams;
  return DS_OK;
}
template <typename F>
HRESULT Listener::Change(const char* what, DWORD apply, F f) {
  Guard l(S().mu);
  if (released() || device_->released()) return ReleasedCall(what);
  // As for the 3D buffer: due frames are mixed with the listener values they played under before
  // the change lands.
  SyncLocked();
  return ApplyChange(Entry([&] { return std::string("ds3d:Listener.") + what + " " + std::to_string(apply); }),
                     apply, device_->listenerParams, device_->pendingListener, device_->hasPendingListener, f);
}
HRESULT Listener::SetAllParameters(const DS3DLISTENER* params, DWORD apply) {
  return Change("SetAllParameters", apply, [&](DS3DLISTENER& p) {
    // The distance factor must be positive, rolloff and Doppler factors non-negative; each
    // comparison is written so that NaN fails it.
    if (!params || params->dwSize != sizeof(DS3DLISTENER) || !(params->flDistanceFactor > 0.0f) ||
        !(params->flRolloffFactor >= 0.0f) || !(params->flDopplerFactor >= 0.0f))
      return DSERR_INVALIDPARAM;
    p = *params;
    return DS_OK;
  });
}
HRESULT Listener::SetPosition(float x, float y, float z, DWORD apply) {
  return Change("SetPosition", apply, [&](DS3DLISTENER& p) {
    p.vPosition = Vec(x, y, z);
    return DS_OK;
  });
}
HRESULT Listener::SetVelocity(float x, float y, float z, DWORD apply) {
  return Change("SetVelocity", apply, [&](DS3DLISTENER& p) {
    p.vVelocity = Vec(x, y, z);
    return DS_OK;
  });
}
HRESULT Listener::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply) {
  return Change("SetOrientation", apply, [&](DS3DLISTENER& p) {
    p.vOrientFront = Vec(fx, fy, fz);
    // Front and top are kept as given, not normalised; Gains3D divides by the length of their
    // cross product, and when that is near zero (parallel vectors) every source is heard centred.
    p.vOrientTop = Vec(tx, ty, tz);
    return DS_OK;
  });
}
HRESULT Listener::SetDistanceFactor(float factor, DWORD apply) {
  return Change("SetDistanceFactor", apply, [&](DS3DLISTENER& p) {
    if (!(factor > 0.0f)) return DSERR_INVALIDPARAM;
    p.flDistanceFactor = factor;
    return DS_OK;
  });
}
HRESULT Listener::SetRolloffFactor(float factor, DWORD apply) {
  return Change("SetRolloffFactor", apply, [&](DS3DLISTENER& p) {
    // The range is 0 to 10 inclusive; NaN fails both comparisons and is refused.
    if (!(factor >= 0.0f && factor <= 10.0f)) return DSERR_INVALIDPARAM;
    p.flRolloffFactor = factor;
    return DS_OK;
  });
}
HRESULT Listener::SetDopplerFactor(float factor, DWORD apply) {
  return Change("SetDopplerFactor", apply, [&](DS3DLISTENER& p) {
    if (!(factor >= 0.0f && factor <= 10.0f)) return DSERR_INVALIDPARAM;
    p.flDopplerFactor = factor;
    return DS_OK;
  });
}
HRESULT Listener::CommitDeferredSettings() {
  Guard l(S().mu);
  if (released() || device_->released()) return ReleasedCall("Listener.CommitDeferredSettings");
  // Syncing first means frames due before the commit still hear the old values.
  SyncLocked();
  // One commit applies the pending values of every buffer of this device as well as the
  // listener's.
  device_->Commit();
  plat::Journal("ds3d:Commit");
  return DS_OK;
}


void Device::Commit() {
  // Only buffers still in S().buffers are walked, and only those of this device that hold pending
  // values.
  for (Buffer* b : S().buffers)
    if (b->device == this && b->hasPending3d) {
      b->params3d = b->pending3d;
      // Clearing the flag makes the next change start again from the now-current values.
      b->hasPending3d = false;
    }
  if (hasPendingListener) {
    listenerParams = pendingListener;
    hasPendingListener = false;
  }
}

}  // namespace plat::ds::impl
