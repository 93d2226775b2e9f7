// A sound buffer of the stand-in: its real bytes (shared with its duplicates) behind two-region
// locks, its play and write cursors, play, stop, volume, pan and frequency with their ranges and
// capability flags, loss and restore. Every call takes the stand-in's lock, refuses a released
// buffer or one whose device went away, and first brings the cursors up to the output (SyncLocked).
// The primary buffer is a Buffer too: it has no bytes, only the device's format and the listener.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dsound/stand_in.h"

namespace plat::ds::impl {

// Hands out this buffer as its IDirectSoundBuffer face for IUnknown and both buffer IIDs. It hands
// out the 3D face only for a secondary buffer created with DSBCAPS_CTRL3D. It hands out the
// device's listener only for the primary buffer, when the device has primary 3D; the listener
// counts as a live object only when its HandOut returns true. Other IIDs get E_NOINTERFACE with
// *out left null.
HRESULT Buffer::QueryInterface(REFIID riid, void** out) {
  Guard l(S().mu);
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (released() || dead) return ReleasedCall("QueryInterface");
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
    HandOut();
    *out = static_cast<IDirectSoundBuffer*>(this);
    return DS_OK;
  }
  if (riid == IID_IDirectSound3DBuffer && !primary && (flags & DSBCAPS_CTRL3D)) {
    HandOut();
    *out = static_cast<IDirectSound3DBuffer*>(&i3d);
    return DS_OK;
  }
  if (riid == IID_IDirectSound3DListener && primary && device->primary3d) {
    if (device->listener.HandOut()) ++S().liveObjects;
    *out = static_cast<IDirectSound3DListener*>(&device->listener);
    return DS_OK;
  }
  return E_NOINTERFACE;
}

ULONG Buffer::AddRef() {
  Guard l(S().mu);
  return ComObject::AddRef();
}

ULONG Buffer::Release() {
  Guard l(S().mu);
  // The cursors catch up while the buffer is still heard, before its last reference goes.
  if (refs() == 1) SyncLocked();
  return ComObject::Release();
}

// Runs when the last reference goes. The primary buffer only stops and leaves the live count; a
// secondary one also leaves the live list and waits in S().released.
void Buffer::LastReleased() {
  playing = false;
  --S().liveObjects;
  if (!primary) {
    plat::Journal("ds:Release buffer");
    // Duplicates hold the old BufferData through their own shared pointer, so their bytes stay
    // while this object's go.
    data = std::make_shared<BufferData>();  // the bytes go now; the object waits to be made anew
    locks.clear();
    // Clearing alone keeps the vector's capacity; shrinking returns that heap so kept objects cost
    // little.
    locks.shrink_to_fit();
    auto& live = S().buffers;
    live.erase(std::find(live.begin(), live.end(), this));
    S().released.push_back(this);
  }
}

HRESULT Buffer::GetCaps(DWORD* outFlags, DWORD* bytes) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetCaps");
  if (outFlags) *outFlags = flags;
  if (bytes) *bytes = Size();
  return DS_OK;
}

// The cursors are synced first, and the write cursor is derived from that same play cursor, so the
// pair is read at one instant.
HRESULT Buffer::GetCurrentPosition(DWORD* play, DWORD* write) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetCurrentPosition");
  SyncLocked();
  DWORD p = PlayCursor();
  if (play) *play = p;
  if (write) *write = WriteCursor(p);
  return DS_OK;
}

HRESULT Buffer::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetFormat");
  // The format is copied only when the caller's space holds a whole WAVEFORMATEX, but *written
  // always reports that size.
  if (format && size >= sizeof(WAVEFORMATEX)) std::memcpy(format, &data->format, sizeof(WAVEFORMATEX));
  if (written) *written = sizeof(WAVEFORMATEX);
  return DS_OK;
}

HRESULT Buffer::GetVolume(LONG* v) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetVolume");
  if (!(flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (v) *v = volume;
  return DS_OK;
}

HRESULT Buffer::GetPan(LONG* p) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetPan");
  if (!(flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (p) *p = pan;
  return DS_OK;
}

HRESULT Buffer::GetFrequency(DWORD* f) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetFrequency");
  if (!(flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (f) *f = EffectiveFrequency();
  return DS_OK;
}

HRESULT Buffer::GetStatus(DWORD* status) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetStatus");
  SyncLocked();
  DWORD s = 0;
  // DSBSTATUS_LOOPING is reported only together with DSBSTATUS_PLAYING; a stopped looping buffer
  // shows neither.
  if (playing) s |= DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
  if (lost) s |= DSBSTATUS_BUFFERLOST;
  if (status) *status = s;
  return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(DWORD position) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("SetCurrentPosition");
  SyncLocked();
  const std::string e = Entry([&] { return "ds:SetCurrentPosition " + std::to_string(position); });
  if (primary) return Logged(DSERR_INVALIDCALL, e);
  if (position >= Size()) return Logged(DSERR_INVALIDPARAM, e);
  // pos counts frames, and the integer division rounds down to a whole block: position 1003 with
  // block align 4 gives frame 250, byte 1000.
  pos = double(position / BlockAlign());
  return Logged(DS_OK, e);
}

HRESULT Buffer::SetVolume(LONG v) {
  return SetControl("SetVolume", DSBCAPS_CTRLVOLUME, v, v >= DSBVOLUME_MIN && v <= DSBVOLUME_MAX, volume);
}

HRESULT Buffer::SetPan(LONG p) {
  return SetControl("SetPan", DSBCAPS_CTRLPAN, p, p >= DSBPAN_LEFT && p <= DSBPAN_RIGHT, pan);
}

HRESULT Buffer::SetFrequency(DWORD f) {
  // DSBFREQUENCY_ORIGINAL is accepted even though it lies outside the min-max range.
  const bool valid = f == DSBFREQUENCY_ORIGINAL || (f >= DSBFREQUENCY_MIN && f <= DSBFREQUENCY_MAX);
  return SetControl("SetFrequency", DSBCAPS_CTRLFREQUENCY, f, valid, frequency);
}

// Shared by the three setters. The capability check comes before the range check, so an
// out-of-range value on a buffer without the control gets DSERR_CONTROLUNAVAIL. The field changes
// only on DS_OK.
template <typename T>
HRESULT Buffer::SetControl(const char* name, DWORD capability, T value, bool inRange, T& field) {
  Guard l(S().mu);
  if (released()) return ReleasedCall(name);
  SyncLocked();
  const std::string e = Entry([&] { return std::string("ds:") + name + " " + std::to_string(value); });
  if (!(flags & capability)) return Logged(DSERR_CONTROLUNAVAIL, e);
  if (!inRange) return Logged(DSERR_INVALIDPARAM, e);
  field = value;
  return Logged(DS_OK, e);
}

HRESULT Buffer::Stop() {
  Guard l(S().mu);
  if (released()) return ReleasedCall("Stop");
  SyncLocked();
  playing = false;
  plat::Journal("ds:Stop");
  return DS_OK;
}

// Hands out at most two regions of the shared bytes and records the lock so that Unlock can match
// it.
HRESULT Buffer::Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD lockFlags) {
  Guard l(S().mu);
  if (released() || dead) return ReleasedCall("Lock");
  SyncLocked();
  const std::string e = Entry([&] { return "ds:Lock " + std::to_string(offset) + " " + std::to_string(bytes); });
  if (!p1 || !n1 || primary) return Logged(DSERR_INVALIDPARAM, e);
  *p1 = nullptr;
  *n1 = 0;
  if (p2) *p2 = nullptr;
  if (n2) *n2 = 0;
  if (lost) return Logged(DSERR_BUFFERLOST, e);
  const DWORD size = Size();
  if (lockFlags & DSBLOCK_FROMWRITECURSOR) offset = WriteCursor(PlayCursor());
  // DSBLOCK_ENTIREBUFFER overrides both the given offset and one taken from the write cursor.
  if (lockFlags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (bytes == 0 || bytes > size || offset >= size) return Logged(DSERR_INVALIDPARAM, e);
  uint8_t* base = data->bytes.data();
  Locked lk{base + offset, std::min(bytes, size - offset), nullptr, 0};
  // A lock past the end wraps to the start. With size 1000, offset 800 and bytes 300, region one
  // is bytes 800..999 (200) and region two is bytes 0..99 (100). Wrapping needs both p2 and n2.
  if (offset + bytes > size) {
    if (!p2 || !n2) return Logged(DSERR_INVALIDPARAM, e);
    lk.p2 = base;
    lk.n2 = bytes - (size - offset);
  }
  locks.push_back(lk);
  *p1 = lk.p1;
  *n1 = lk.n1;
  if (p2) *p2 = lk.p2;
  if (n2) *n2 = lk.n2;
  return Logged(DS_OK, e);
}

// Unlock removes the first recorded lock with the same two pointers whose counts are at least the
// ones given. A pair that matches no lock is journaled and refused.
HRESULT Buffer::Unlock(void* p1, DWORD n1, void* p2, DWORD n2) {
  Guard l(S().mu);
  if (released() || dead) return ReleasedCall("Unlock");
  for (size_t i = 0; i < locks.size(); ++i) {
    if (locks[i].p1 == p1 && locks[i].p2 == p2 && n1 <= locks[i].n1 && n2 <= locks[i].n2) {
      locks.erase(locks.begin() + long(i));
      return DS_OK;
    }
  }
  plat::Journal("ds:Unlock -> 0x%08X", unsigned(DSERR_INVALIDPARAM));
  return DSERR_INVALIDPARAM;
}

HRESULT Buffer::Play(DWORD reserved, DWORD priority, DWORD playFlags) {
  Guard l(S().mu);
  if (released() || dead) return ReleasedCall("Play");
  SyncLocked();
  const std::string e = Entry([&] { return "ds:Play " + std::to_string(playFlags); });
  if (reserved != 0) return Logged(DSERR_INVALIDPARAM, e);
  // The primary buffer only plays looping and is never refused for loss. A secondary buffer keeps
  // its loop choice from playFlags.
  if (primary) {
    if (!(playFlags & DSBPLAY_LOOPING)) return Logged(DSERR_INVALIDPARAM, e);
    playing = true;
    looping = true;
    return Logged(DS_OK, e);
  }
  if (lost) return Logged(DSERR_BUFFERLOST, e);
  playing = true;
  looping = (playFlags & DSBPLAY_LOOPING) != 0;
  return Logged(DS_OK, e);
}

// Only the primary buffer takes a format, and only at DSSCL_PRIORITY or above. Accepted formats
// are PCM, 1 or 2 channels, 8 or 16 bits, a block align equal to channels times bytes per sample
// (stereo 16-bit needs 4), and a rate within the frequency range.
HRESULT Buffer::SetFormat(const WAVEFORMATEX* format) {
  Guard l(S().mu);
  if (released() || dead) return ReleasedCall("SetFormat");
  const char* e = "ds:SetFormat";
  if (!primary) return Logged(DSERR_INVALIDCALL, e);
  if (device->coopLevel < DSSCL_PRIORITY) return Logged(DSERR_PRIOLEVELNEEDED, e);
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
      (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
      format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
      format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
    return Logged(DSERR_BADFORMAT, e);
  device->primaryFormat = *format;
  // The stored format is always a bare WAVEFORMATEX, whatever extra size the caller declared.
  device->primaryFormat.cbSize = 0;
  return Logged(DS_OK, Entry([&] {
                  return std::string(e) + " " + std::to_string(format->nChannels) + " " +
                         std::to_string(format->nSamplesPerSec) + " " + std::to_string(format->wBitsPerSample);
                }));
}

HRESULT Buffer::Restore() {
  Guard l(S().mu);
  if (released() || dead) return ReleasedCall("Restore");
  // Every call counts, including those on buffers that were not lost.
  ++S().restoreCalls;
  if (!lost) return Logged(DS_OK, "ds:Restore");
  int& failures = S().config.restoreFailures;
  // A positive count fails that many calls and then succeeds. -1 is never decremented, so it fails
  // for good.
  if (failures != 0) {
    if (failures > 0) --failures;
    return Logged(DSERR_BUFFERLOST, "ds:Restore");
  }
  lost = false;
  pos = 0.0;
  // A restored buffer is rewound and filled with kRestoredFill. The caller must rewrite its sound,
  // or the fill pattern plays.
  std::fill(data->bytes.begin(), data->bytes.end(), kRestoredFill);
  return Logged(DS_OK, "ds:Restore");
}

}  // namespace plat::ds::impl
