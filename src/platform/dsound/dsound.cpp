// The headless DirectSound: every buffer owns real bytes (shared with its duplicates), keeps its
// cursor, volume, pan, frequency and 3D parameters and checks every argument as the real interface
// does. Cursors move by output frames of the mixer: with the clock-driven outputs (null and file)
// every call first brings them up to the platform clock; with the sound card the card's callback
// moves them. One lock guards all of it, because the card's callback runs on SDL's thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <deque>
#include <new>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/output.h"
#include "platform/journal.h"
#include "platform/win32/winuser.h"

namespace plat::ds {
namespace {

class Device;
class Buffer;

struct BufferData {
  std::vector<uint8_t> bytes;
  WAVEFORMATEX format{};
};

struct Config {
  std::vector<DeviceEntry> devices = {
      {{0x2B1E7F30, 0x5C11, 0x4A6E, {0x9D, 0x01, 0x44, 0x53, 0x4E, 0x44, 0x30, 0x31}}, u"Null sound device", false}};
  bool defaultCreateFails = false;
  bool virtualizationUnavailable = false;
  int restoreFailures = 0;
};

struct State {
  // Recursive, so a thread that already holds the lock can take it again without deadlocking.
  std::recursive_mutex mu;
  Config config;
  // Set once, by CurrentAudioMode or SetAudioMode; after that `mode` is returned as it stands and
  // the environment is no longer read.
  bool modeChosen = false;
  // May drop to Null after the choice, when StartOutput cannot open the file or the card.
  AudioMode mode = AudioMode::Null;
  std::string file;
  // SyncLocked does nothing until this is true. Device::Release and Shutdown clear it so that the
  // next DirectSoundCreate8 starts the output again.
  bool outputStarted = false;
  bool outputStarting = false;  // the card is being opened, outside the lock
  // True only when out::OpenDevice succeeded. It tells Device::Release and Shutdown whether there
  // is a card to close.
  bool deviceOpen = false;
  // The clock time of the start. SyncLocked measures how many output frames are due from this
  // point.
  double t0 = 0.0;
  // Output frames already mixed or advanced since `t0`. SyncLocked subtracts it so that each frame
  // is handled once.
  int64_t framesDone = 0;
  // Released devices stay in the list, so LiveDevices counts by their `released` flag and not by
  // the list's size.
  std::vector<Device*> devices;   // alive or not, owned here until Shutdown
  // The secondary buffers not released yet, in creation order: what the mixer walks. A released
  // buffer object waits in `released` to be made anew for a later buffer, first released first, so
  // that a late call on it is caught for as long as possible and reads no freed memory even after;
  // the objects kept are as many as were ever alive at once, not as many as were ever made.
  std::vector<Buffer*> buffers;
  // FIFO. NewBuffer takes from the front and Buffer::Release pushes to the back.
  std::deque<Buffer*> released;
  // Keyed by the IDirectSoundBuffer* address. DuplicateSoundBuffer checks that a pointer is in
  // here before it casts it to Buffer, and Shutdown deletes through these keys.
  std::unordered_set<const void*> made;  // every secondary buffer object, owned here until Shutdown
  // Counts devices, handed-out buffers and handed-out listeners: each one is added when first
  // handed out and removed on its final Release.
  int liveObjects = 0;
  // Counts calls that reached a released or dead object. ResetCounters sets it to zero.
  int releasedCalls = 0;
  int restoreCalls = 0;
};

// Built on the first call. A function-local static is initialized once even when threads race, and
// it is never destroyed, so there is no teardown at exit.
State& S() {
  static State* s = new State;  // lives to the end of the process: the card's thread may still run
  return *s;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// A call's journal line, built only while the journal is on.
template <typename F>
std::string Entry(F f) {
  // `f` runs only while the journal is on, so formatting costs nothing otherwise. When the journal
  // is off the result is an empty string.
  return plat::JournalEnabled() ? std::string(f()) : std::string();
}

// Returns `hr` unchanged so callers can write `return Logged(...)`. A failing code is appended to
// the line in hex. A success code, including a success code other than DS_OK, is not.
HRESULT Logged(HRESULT hr, const char* entry) {
  if (FAILED(hr)) plat::Journal("%s -> 0x%08X", entry, unsigned(hr));
  else plat::Journal("%s", entry);
  return hr;
}
HRESULT Logged(HRESULT hr, const std::string& entry) { return Logged(hr, entry.c_str()); }

// Every method of a released or dead object comes here instead of touching its state. The answer
// is always DSERR_INVALIDCALL, and the counter records the call.
HRESULT ReleasedCall(const char* method) {
  ++S().releasedCalls;
  plat::Journal("ds:ReleasedObjectCall %s", method);
  return DSERR_INVALIDCALL;
}

// The deferred-settings rule of the 3D buffer and the listener: a change starts from the pending
// values when there are any, else from the current ones; DS3D_DEFERRED keeps the result pending
// until CommitDeferredSettings, DS3D_IMMEDIATE makes it current (and pending values follow it).
template <typename T, typename F>
HRESULT ApplyChange(const std::string& entry, DWORD apply, T& current, T& pending, bool& hasPending, F f) {
  // Only DS3D_IMMEDIATE and the values up to DS3D_DEFERRED are accepted. Anything larger is
  // refused before `f` runs, so nothing changes.
  if (apply > DS3D_DEFERRED) return Logged(DSERR_INVALIDPARAM, entry);
  // Starting from the pending values lets deferred changes add up: a deferred SetPosition followed
  // by a deferred SetVelocity leaves both in `pending`, and one commit applies both.
  T next = hasPending ? pending : current;
  // `f` checks its arguments and edits only the copy. On failure it returns before anything is
  // stored, so both `current` and `pending` stay as they were.
  HRESULT hr = f(next);
  if (FAILED(hr)) return Logged(hr, entry);
  if (apply == DS3D_DEFERRED) {
    pending = next;
    hasPending = true;
  } else {
    current = next;
    // An immediate change also applies whatever was deferred. Trace: a deferred position P, then
    // an immediate velocity V, gives next = (P, V). That becomes current, and `pending` follows it
    // so that a later commit cannot undo V.
    if (hasPending) pending = next;
  }
  return Logged(DS_OK, entry);
}

// Accepts every mode numerically at or below DS3DMODE_DISABLE.
bool ValidMode(DWORD mode) { return mode <= DS3DMODE_DISABLE; }

D3DVECTOR Vec(float x, float y, float z) { return D3DVECTOR{x, y, z}; }

// The listener starts at the origin facing +z with +y up, with every factor 1. Position and
// velocity are zero from the value-initialization.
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

// The buffer starts at the origin with both cone angles at their maximum and the cone facing +z.
// The distance range is 1 to 1e9, and the mode is zero from the value-initialization.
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

// Declared here because the class methods below call them before their definitions.
void StartOutput();
void SyncLocked();
// Whether DirectSoundCreate8 may make a device for this GUID (under the lock).
bool Creatable(LPCGUID guid);

// ---- 3D interfaces -------------------------------------------------------------------------------

class Buffer3D final : public IDirectSound3DBuffer {
 public:
  // `owner_` is the Buffer that embeds this object as its `i3d` member, so it always outlives it.
  explicit Buffer3D(Buffer* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetAllParameters(DS3DBUFFER* params) override;
  HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) override;
  HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
  HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
  HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) override;
  HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override;
  HRESULT SetMinDistance(float distance, DWORD apply) override;
  HRESULT SetMaxDistance(float distance, DWORD apply) override;
  HRESULT SetMode(DWORD mode, DWORD apply) override;

 private:
  template <typename F>
  HRESULT Change(const char* what, DWORD apply, F f);
  // Not owned. Reference counting and the released/dead checks all go through this pointer.
  Buffer* owner_;
};

class Listener final : public IDirectSound3DListener {
 public:
  // Embedded in its Device as `listener`; `device_` points back to that Device.
  explicit Listener(Device* device) : device_(device) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetAllParameters(DS3DLISTENER* params) override;
  HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) override;
  HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
  HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply) override;
  HRESULT SetDistanceFactor(float factor, DWORD apply) override;
  HRESULT SetRolloffFactor(float factor, DWORD apply) override;
  HRESULT SetDopplerFactor(float factor, DWORD apply) override;
  HRESULT CommitDeferredSettings() override;

  // Counts only the listener's own references, apart from the device's.
  ULONG refs = 0;
  // Not handed out yet: the first query makes it a live object, as the primary buffer's does.
  bool released = true;

 private:
  template <typename F>
  HRESULT Change(const char* what, DWORD apply, F f);
  Device* device_;
};

// ---- buffers -------------------------------------------------------------------------------------

class Buffer final : public IDirectSoundBuffer {
 public:
  // Secondary buffers start handed out, with one reference. CreateSoundBuffer resets a primary
  // buffer to no references and released until it is first requested.
  Buffer(Device* device, DWORD flags, std::shared_ptr<BufferData> data, bool primary)
      : device(device), flags(flags), data(std::move(data)), primary(primary), i3d(this) {
    params3d = Default3DBuffer();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override {
    Guard l(S().mu);
    // Only `released` is checked here, not `dead`.
    if (released) {
      ReleasedCall("AddRef");
      return 0;
    }
    return ++refs;
  }
  ULONG Release() override;
  // Either output pointer may be null. The flags reported are the ones given at creation.
  HRESULT GetCaps(DWORD* outFlags, DWORD* bytes) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetCaps");
    if (outFlags) *outFlags = flags;
    if (bytes) *bytes = Size();
    return DS_OK;
  }
  // Syncs first so the cursor matches the clock before it is read. The write cursor is derived
  // from the play cursor that was just read.
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetCurrentPosition");
    SyncLocked();
    DWORD p = PlayCursor();
    if (play) *play = p;
    if (write) *write = WriteCursor(p);
    return DS_OK;
  }
  // `written` always gets the full size, even when `format` is null or too small, so a caller can
  // ask for the size first.
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetFormat");
    if (format && size >= sizeof(WAVEFORMATEX)) std::memcpy(format, &data->format, sizeof(WAVEFORMATEX));
    if (written) *written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  HRESULT GetVolume(LONG* v) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetVolume");
    // Without DSBCAPS_CTRLVOLUME the volume is not readable, even though it is still used in
    // mixing.
    if (!(flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (v) *v = volume;
    return DS_OK;
  }
  HRESULT GetPan(LONG* p) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetPan");
    if (!(flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (p) *p = pan;
    return DS_OK;
  }
  HRESULT GetFrequency(DWORD* f) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetFrequency");
    if (!(flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // A stored zero means the buffer plays at its format's rate, and that rate is what gets
    // reported.
    if (f) *f = EffectiveFrequency();
    return DS_OK;
  }
  HRESULT GetStatus(DWORD* status) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetStatus");
    SyncLocked();
    DWORD s = 0;
    // LOOPING is reported only together with PLAYING.
    if (playing) s |= DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
    if (lost) s |= DSBSTATUS_BUFFERLOST;
    if (status) *status = s;
    return DS_OK;
  }
  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD lockFlags) override;
  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD playFlags) override;
  // The position is rounded down to a whole block. With 16-bit stereo (align 4), 1003 becomes
  // frame 250, so the play cursor then reads 1000.
  HRESULT SetCurrentPosition(DWORD position) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("SetCurrentPosition");
    SyncLocked();
    const std::string e = Entry([&] { return "ds:SetCurrentPosition " + std::to_string(position); });
    if (primary) return Logged(DSERR_INVALIDCALL, e);
    // Must lie inside the buffer. A position equal to the size is refused.
    if (position >= Size()) return Logged(DSERR_INVALIDPARAM, e);
    pos = double(position / BlockAlign());
    return Logged(DS_OK, e);
  }
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetVolume(LONG v) override {
    return SetControl("SetVolume", DSBCAPS_CTRLVOLUME, v, v >= DSBVOLUME_MIN && v <= DSBVOLUME_MAX, volume);
  }
  HRESULT SetPan(LONG p) override {
    return SetControl("SetPan", DSBCAPS_CTRLPAN, p, p >= DSBPAN_LEFT && p <= DSBPAN_RIGHT, pan);
  }
  HRESULT SetFrequency(DWORD f) override {
    // DSBFREQUENCY_ORIGINAL is stored as given, and EffectiveFrequency then falls back to the
    // format's rate.
    const bool valid = f == DSBFREQUENCY_ORIGINAL || (f >= DSBFREQUENCY_MIN && f <= DSBFREQUENCY_MAX);
    return SetControl("SetFrequency", DSBCAPS_CTRLFREQUENCY, f, valid, frequency);
  }
  // A control value: refused without the buffer's capability flag for it, or out of its range.
  template <typename T>
  HRESULT SetControl(const char* name, DWORD capability, T value, bool inRange, T& field) {
    Guard l(S().mu);
    if (released) return ReleasedCall(name);
    SyncLocked();
    const std::string e = Entry([&] { return std::string("ds:") + name + " " + std::to_string(value); });
    if (!(flags & capability)) return Logged(DSERR_CONTROLUNAVAIL, e);
    if (!inRange) return Logged(DSERR_INVALIDPARAM, e);
    field = value;
    return Logged(DS_OK, e);
  }
  // Only `playing` changes: the cursor stays where it stopped, and the next Play resumes from
  // there.
  HRESULT Stop() override {
    Guard l(S().mu);
    if (released) return ReleasedCall("Stop");
    SyncLocked();
    playing = false;
    plat::Journal("ds:Stop");
    return DS_OK;
  }
  HRESULT Restore() override;

  // Counted from the shared bytes, so a duplicate reports the same size as its original.
  DWORD Size() const { return DWORD(data->bytes.size()); }
  // A primary buffer's format is empty and has a block align of zero. Using 1 there keeps the
  // divisions in Frames and SetCurrentPosition defined.
  DWORD BlockAlign() const { return data->format.nBlockAlign ? data->format.nBlockAlign : 1; }
  // For example, 4096 bytes at block align 4 give 1024 frames.
  int64_t Frames() const { return int64_t(Size() / BlockAlign()); }
  DWORD EffectiveFrequency() const { return frequency ? frequency : data->format.nSamplesPerSec; }
  // `pos` is in fractional frames at the buffer's own rate and is truncated here: pos 250.7 at
  // align 4 gives byte 1000.
  DWORD PlayCursor() const { return DWORD(int64_t(pos) * BlockAlign()); }
  DWORD WriteCursor(DWORD play) const {
    if (!playing || Size() == 0) return play;
    // The mixer reads a little ahead of what is heard: 10 ms of the buffer's own rate.
    DWORD lead = DWORD(EffectiveFrequency() / 100) * BlockAlign();
    return DWORD((uint64_t(play) + lead) % Size());
  }
  // Moves the cursor by `outFrames` frames of the mixer's output rate.
  void Advance(int64_t outFrames) {
    // Lost, stopped, primary and empty buffers keep their cursor.
    if (!playing || lost || primary || Frames() == 0) return;
    // Source frames per output frame. A buffer at half of kMixRate moves 0.5 frame for each output
    // frame, so 100 output frames move it 50.
    const double step = double(EffectiveFrequency()) / kMixRate;
    double next = pos + step * double(outFrames);
    const double total = double(Frames());
    if (next < total) {
      pos = next;
    } else if (looping) {
      // The cursor wraps by the buffer length: with 1024 frames, next 1030.5 becomes 6.5.
      pos = std::fmod(next, total);
    } else {
      // A buffer that plays once stops at its end with its cursor back at the start.
      pos = 0.0;
      playing = false;
    }
  }

  // Not owned. When the device is released it marks this buffer `dead` rather than clearing the
  // pointer.
  Device* device;
  DWORD flags;
  // Shared with duplicates. Buffer::Release swaps in an empty block, so a duplicate keeps the
  // bytes.
  std::shared_ptr<BufferData> data;
  bool primary;
  Buffer3D i3d;
  // Its meaning differs by kind: `released` means Release took the last reference, and `dead`
  // means the device was released first. Either one refuses most calls.
  ULONG refs = 1;
  bool released = false;
  bool dead = false;  // its device went away: every call is a call on a released object
  bool playing = false;
  bool looping = false;
  bool lost = false;
  // The play position in frames of the buffer's own rate, kept fractional so that rate conversion
  // does not drift.
  double pos = 0.0;
  // Hundredths of a decibel, turned into a gain by Gain in the mixer.
  LONG volume = 0;
  LONG pan = 0;
  // Zero means the format's own rate (see EffectiveFrequency).
  DWORD frequency = 0;
  DS3DBUFFER params3d;
  // Holds the deferred 3D values while `hasPending3d` is true. Device::Commit copies them into
  // `params3d`.
  DS3DBUFFER pending3d{};
  bool hasPending3d = false;
  struct Locked {
    void* p1;
    DWORD n1;
    void* p2;
    DWORD n2;
  };
  // Regions handed out by Lock that are waiting for their Unlock. Each entry is matched and
  // removed by Unlock.
  std::vector<Locked> locks;
};

// ---- the device ----------------------------------------------------------------------------------

class Device final : public IDirectSound8 {
 public:
  // The embedded listener starts with no references and counts as released until a primary
  // buffer's QueryInterface hands it out.
  Device() : listener(this) {
    listenerParams = DefaultListener();
  }
  // No interface is offered: `out` is cleared and every IID is refused.
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    Guard l(S().mu);
    if (released) {
      ReleasedCall("AddRef");
      return 0;
    }
    return ++refs;
  }
  // On the final release, the device and its buffers stop under the lock. The card's flags are
  // cleared there too, so a concurrent DirectSoundCreate8 opens a new card rather than using the
  // closing one.
  ULONG Release() override {
    bool closeCard = false;
    {
      Guard l(S().mu);
      if (released) {
        ReleasedCall("Release");
        return 0;
      }
      if (--refs > 0) return refs;
      ReleaseLocked();
      // The card closes only when it was opened and this was the last device alive. Two devices
      // share one card.
      closeCard = S().deviceOpen && LiveDevices() == 0;
      if (closeCard) {
        S().deviceOpen = false;
        S().outputStarted = false;
      }
    }
    // Outside the lock: closing waits for the card's callback, which takes the lock.
    if (closeCard) out::CloseDevice();
    return 0;
  }
  // Scans every device ever created, released ones included.
  static int LiveDevices() {
    int n = 0;
    for (Device* d : S().devices) n += d->released ? 0 : 1;
    return n;
  }
  void ReleaseLocked() {
    // Catches up with the clock first, so this device's buffers are mixed up to now before they
    // stop.
    SyncLocked();
    released = true;
    --S().liveObjects;
    plat::Journal("ds:Release device");
    // Its buffers go with it: whoever still holds one holds a dead object.
    for (Buffer* b : S().buffers)
      if (b->device == this) {
        b->dead = true;
        b->playing = false;
      }
    if (primaryBuffer) {
      primaryBuffer->dead = true;
      primaryBuffer->playing = false;
    }
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override;
  // Everything after `dwSize` is zeroed and only the rate limits and the primary-buffer count are
  // filled in.
  HRESULT GetCaps(DSCAPS* caps) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("GetCaps");
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    std::memset(reinterpret_cast<uint8_t*>(caps) + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }
  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) override;
  HRESULT SetCooperativeLevel(HWND wnd, DWORD level) override {
    Guard l(S().mu);
    if (released) return ReleasedCall("SetCooperativeLevel");
    const std::string e = Entry([&] { return "ds:SetCooperativeLevel " + std::to_string(level); });
    // The window must exist, and the level must lie between DSSCL_NORMAL and DSSCL_WRITEPRIMARY.
    if (!wnd || !IsWindow(wnd) || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
      return Logged(DSERR_INVALIDPARAM, e);
    // While this is zero, CreateSoundBuffer answers DSERR_UNINITIALIZED.
    coopLevel = level;
    return Logged(DS_OK, e);
  }

  // Deferred settings of every buffer and of the listener take effect.
  void Commit() {
    // Only this device's buffers are committed, together with its listener.
    for (Buffer* b : S().buffers)
      if (b->device == this && b->hasPending3d) {
        b->params3d = b->pending3d;
        b->hasPending3d = false;
      }
    if (hasPendingListener) {
      listenerParams = pendingListener;
      hasPendingListener = false;
    }
  }

  ULONG refs = 1;
  bool released = false;
  DWORD coopLevel = 0;
  // 16-bit stereo at 22050 Hz: 4 bytes per block and 22050 × 4 = 88200 bytes per second. Only the
  // primary buffer's SetFormat changes it.
  WAVEFORMATEX primaryFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  // Made on the first primary request and kept, handed out or not, until Shutdown deletes it.
  Buffer* primaryBuffer = nullptr;
  // Stays set once any primary request carried DSBCAPS_CTRL3D. The listener can be queried only
  // while it is set.
  bool primary3d = false;
  Listener listener;
  DS3DLISTENER listenerParams;
  // Holds the deferred listener values while `hasPendingListener` is true.
  DS3DLISTENER pendingListener{};
  bool hasPendingListener = false;
};

// ---- Buffer methods that need the device ---------------------------------------------------------

HRESULT Buffer::QueryInterface(REFIID riid, void** out) {
  Guard l(S().mu);
  // When `out` itself is null the call is refused before anything else is checked.
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (released || dead) return ReleasedCall("QueryInterface");
  // Every one of these IIDs returns the same object and adds to its own count.
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
    ++refs;
    *out = static_cast<IDirectSoundBuffer*>(this);
    return DS_OK;
  }
  // The 3D interface exists only on secondary buffers created with DSBCAPS_CTRL3D. It shares the
  // buffer's count through Buffer3D's delegation.
  if (riid == IID_IDirectSound3DBuffer && !primary && (flags & DSBCAPS_CTRL3D)) {
    ++refs;
    *out = static_cast<IDirectSound3DBuffer*>(&i3d);
    return DS_OK;
  }
  // The listener comes only from a primary buffer that was requested with DSBCAPS_CTRL3D. The
  // first query makes the listener a live object, and each query adds to the listener's own count,
  // not the buffer's.
  if (riid == IID_IDirectSound3DListener && primary && device->primary3d) {
    if (device->listener.released) {
      device->listener.released = false;
      ++S().liveObjects;
    }
    ++device->listener.refs;
    *out = static_cast<IDirectSound3DListener*>(&device->listener);
    return DS_OK;
  }
  return E_NOINTERFACE;
}

ULONG Buffer::Release() {
  Guard l(S().mu);
  if (released) {
    ReleasedCall("Release");
    return 0;
  }
  if (--refs > 0) return refs;
  // Mixes what is due first, so the buffer's last frames reach the output before it stops.
  SyncLocked();
  released = true;
  playing = false;
  --S().liveObjects;
  // A primary buffer stays as an object of its device and is never queued for reuse; another
  // primary request can hand it out again.
  if (!primary) {
    plat::Journal("ds:Release buffer");
    // Only this buffer's reference goes: a duplicate that shares the old bytes keeps them.
    data = std::make_shared<BufferData>();  // the bytes go now; the object waits to be made anew
    locks.clear();
    locks.shrink_to_fit();
    auto& live = S().buffers;
    // The buffer is in the live list here: only unreleased secondaries reach this line, and a dead
    // one is still in the list.
    live.erase(std::find(live.begin(), live.end(), this));
    // Queued last, so it waits as long as possible before NewBuffer reuses it.
    S().released.push_back(this);
  }
  return 0;
}

HRESULT Buffer::Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD lockFlags) {
  Guard l(S().mu);
  if (released || dead) return ReleasedCall("Lock");
  SyncLocked();
  const std::string e = Entry([&] { return "ds:Lock " + std::to_string(offset) + " " + std::to_string(bytes); });
  // Primary buffers cannot be locked. Both output pairs are cleared before any later refusal, so a
  // failed call leaves nulls.
  if (!p1 || !n1 || primary) return Logged(DSERR_INVALIDPARAM, e);
  *p1 = nullptr;
  *n1 = 0;
  if (p2) *p2 = nullptr;
  if (n2) *n2 = 0;
  if (lost) return Logged(DSERR_BUFFERLOST, e);
  const DWORD size = Size();
  // Replaces the caller's offset with the current write cursor; `bytes` stays the caller's value.
  if (lockFlags & DSBLOCK_FROMWRITECURSOR) offset = WriteCursor(PlayCursor());
  // Overrides both the offset and the length, including the write-cursor offset.
  if (lockFlags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  // A zero length, a length larger than the buffer, or an offset past its end is refused.
  if (bytes == 0 || bytes > size || offset >= size) return Logged(DSERR_INVALIDPARAM, e);
  uint8_t* base = data->bytes.data();
  // Trace: size 4096, offset 4000, bytes 200. The first region is 96 bytes at 4000, and the second
  // (below) is 104 bytes at the start.
  Locked lk{base + offset, std::min(bytes, size - offset), nullptr, 0};
  if (offset + bytes > size) {
    // A lock that wraps past the end needs both second-region pointers.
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

HRESULT Buffer::Unlock(void* p1, DWORD n1, void* p2, DWORD n2) {
  Guard l(S().mu);
  if (released || dead) return ReleasedCall("Unlock");
  // An entry matches on both pointers, and the counts given may be smaller than the ones locked.
  // The first matching entry is removed.
  for (size_t i = 0; i < locks.size(); ++i) {
    if (locks[i].p1 == p1 && locks[i].p2 == p2 && n1 <= locks[i].n1 && n2 <= locks[i].n2) {
      locks.erase(locks.begin() + long(i));
      return DS_OK;
    }
  }
  // Only this refusal is journaled; a successful Unlock is not.
  plat::Journal("ds:Unlock -> 0x%08X", unsigned(DSERR_INVALIDPARAM));
  return DSERR_INVALIDPARAM;
}

HRESULT Buffer::Play(DWORD reserved, DWORD priority, DWORD playFlags) {
  Guard l(S().mu);
  if (released || dead) return ReleasedCall("Play");
  SyncLocked();
  const std::string e = Entry([&] { return "ds:Play " + std::to_string(playFlags); });
  // `priority` is not used, while `reserved` must be zero.
  if (reserved != 0) return Logged(DSERR_INVALIDPARAM, e);
  if (primary) {
    // A primary buffer plays only when looping.
    if (!(playFlags & DSBPLAY_LOOPING)) return Logged(DSERR_INVALIDPARAM, e);
    playing = true;
    looping = true;
    return Logged(DS_OK, e);
  }
  if (lost) return Logged(DSERR_BUFFERLOST, e);
  // Play on a buffer that is already playing only updates `looping`; the cursor stays where it is.
  playing = true;
  looping = (playFlags & DSBPLAY_LOOPING) != 0;
  return Logged(DS_OK, e);
}

HRESULT Buffer::SetFormat(const WAVEFORMATEX* format) {
  Guard l(S().mu);
  if (released || dead) return ReleasedCall("SetFormat");
  const char* e = "ds:SetFormat";
  // Only the primary buffer takes a format, and only at DSSCL_PRIORITY or above.
  if (!primary) return Logged(DSERR_INVALIDCALL, e);
  if (device->coopLevel < DSSCL_PRIORITY) return Logged(DSERR_PRIOLEVELNEEDED, e);
  // The same rules as for secondary buffers: PCM, mono or stereo, 8 or 16 bits, an exact block
  // align (4 for 16-bit stereo) and a rate within the frequency limits.
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
      (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
      format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
      format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
    return Logged(DSERR_BADFORMAT, e);
  device->primaryFormat = *format;
  // Only a plain WAVEFORMATEX is kept, so any extra-size field is cleared.
  device->primaryFormat.cbSize = 0;
  return Logged(DS_OK, Entry([&] {
                  return std::string(e) + " " + std::to_string(format->nChannels) + " " +
                         std::to_string(format->nSamplesPerSec) + " " + std::to_string(format->wBitsPerSample);
                }));
}

HRESULT Buffer::Restore() {
  Guard l(S().mu);
  if (released || dead) return ReleasedCall("Restore");
  // Every call is counted, including calls on buffers that are not lost.
  ++S().restoreCalls;
  if (!lost) return Logged(DS_OK, "ds:Restore");
  int& failures = S().config.restoreFailures;
  // A negative setting fails every time. A positive count N fails N calls and then lets the next
  // one through: with 2, the third call restores.
  if (failures != 0) {
    if (failures > 0) --failures;
    return Logged(DSERR_BUFFERLOST, "ds:Restore");
  }
  lost = false;
  pos = 0.0;
  // The fill goes into the shared bytes, so duplicates see it too. The buffer stays stopped,
  // because LoseAllBuffers cleared `playing`.
  std::fill(data->bytes.begin(), data->bytes.end(), kRestoredFill);
  return Logged(DS_OK, "ds:Restore");
}

// ---- Buffer3D ------------------------------------------------------------------------------------

HRESULT Buffer3D::QueryInterface(REFIID riid, void** out) { return owner_->QueryInterface(riid, out); }
// The 3D interface shares its buffer's single reference count.
ULONG Buffer3D::AddRef() { return owner_->AddRef(); }
ULONG Buffer3D::Release() { return owner_->Release(); }

// Returns the current values; deferred ones are not visible until they are committed.
HRESULT Buffer3D::GetAllParameters(DS3DBUFFER* params) {
  Guard l(S().mu);
  if (owner_->released || owner_->dead) return ReleasedCall("3D.GetAllParameters");
  if (!params || params->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  *params = owner_->params3d;
  return DS_OK;
}

template <typename F>
HRESULT Buffer3D::Change(const char* what, DWORD apply, F f) {
  Guard l(S().mu);
  if (owner_->released || owner_->dead) return ReleasedCall(what);
  // Syncs before the change so that frames already due are mixed with the old parameters.
  SyncLocked();
  return ApplyChange(Entry([&] { return std::string("ds3d:") + what + " " + std::to_string(apply); }), apply,
                     owner_->params3d, owner_->pending3d, owner_->hasPending3d, f);
}

HRESULT Buffer3D::SetAllParameters(const DS3DBUFFER* params, DWORD apply) {
  return Change("SetAllParameters", apply, [&](DS3DBUFFER& b) {
    // Comparisons are written as `!(x > 0)` so that NaN distances are refused. The inside angle
    // may not exceed the outside one.
    if (!params || params->dwSize != sizeof(DS3DBUFFER) || !ValidMode(params->dwMode) ||
        params->dwInsideConeAngle > DS3D_MAXCONEANGLE || params->dwOutsideConeAngle > DS3D_MAXCONEANGLE ||
        params->dwInsideConeAngle > params->dwOutsideConeAngle || !(params->flMinDistance > 0.0f) ||
        !(params->flMaxDistance > 0.0f) || params->lConeOutsideVolume < DSBVOLUME_MIN ||
        params->lConeOutsideVolume > DSBVOLUME_MAX)
      return DSERR_INVALIDPARAM;
    // The whole structure is replaced, `dwSize` included.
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
    // For example, inside 90 with outside 60 is refused.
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
  // Only the listener IID and IUnknown are offered.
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
  // A listener of a released device takes no references.
  if (released || device_->released) {
    ReleasedCall("Listener.AddRef");
    return 0;
  }
  return ++refs;
}
ULONG Listener::Release() {
  Guard l(S().mu);
  if (released) {
    ReleasedCall("Listener.Release");
    return 0;
  }
  if (--refs > 0) return refs;
  // The last release puts the listener back to not handed out. A later query from the primary
  // buffer can hand it out again and count it live again.
  released = true;
  --S().liveObjects;
  plat::Journal("ds:Release listener");
  return 0;
}
HRESULT Listener::GetAllParameters(DS3DLISTENER* params) {
  Guard l(S().mu);
  // Returns the current listener values, not the deferred ones.
  if (released || device_->released) return ReleasedCall("Listener.GetAllParameters");
  if (!params || params->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
  *params = device_->listenerParams;
  return DS_OK;
}
template <typename F>
HRESULT Listener::Change(const char* what, DWORD apply, F f) {
  Guard l(S().mu);
  if (released || device_->released) return ReleasedCall(what);
  // Syncs before the change so that frames already due are mixed with the old listener.
  SyncLocked();
  return ApplyChange(Entry([&] { return std::string("ds3d:Listener.") + what + " " + std::to_string(apply); }),
                     apply, device_->listenerParams, device_->pendingListener, device_->hasPendingListener, f);
}
HRESULT Listener::SetAllParameters(const DS3DLISTENER* params, DWORD apply) {
  return Change("SetAllParameters", apply, [&](DS3DLISTENER& p) {
    // Distance factor above zero; rolloff and Doppler at least zero. The single setters below also
    // cap those two at 10.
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
    // A closed range of 0 to 10. NaN fails the comparison and is refused.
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
  if (released || device_->released) return ReleasedCall("Listener.CommitDeferredSettings");
  SyncLocked();
  // Applies the deferred values of the listener and of every 3D buffer of this device.
  device_->Commit();
  plat::Journal("ds3d:Commit");
  return DS_OK;
}

// ---- Device methods ------------------------------------------------------------------------------

// A secondary buffer, alive, at the end of the creation order: the object released first is made
// anew in place (nothing in it is const or a reference, so whoever still holds its address meets the
// new buffer there, never freed memory), else a new one.
Buffer* NewBuffer(Device* device, DWORD flags, std::shared_ptr<BufferData> data) {
  State& s = S();
  Buffer* b;
  if (!s.released.empty()) {
    Buffer* old = s.released.front();
    s.released.pop_front();
    // The old object is destroyed and a new one is built in the same storage. The address stays in
    // `made`, so DuplicateSoundBuffer still recognizes it.
    old->~Buffer();
    b = new (old) Buffer(device, flags, std::move(data), false);
  } else {
    b = new Buffer(device, flags, std::move(data), false);
    // Only fresh objects are added, so `made` grows only up to the largest number of buffers alive
    // at once.
    s.made.insert(static_cast<const void*>(static_cast<IDirectSoundBuffer*>(b)));
  }
  // Appended, so the mixer and LiveBuffers walk buffers in creation order.
  s.buffers.push_back(b);
  return b;
}

bool ValidSecondaryFormat(const WAVEFORMATEX* f) {
  // Block align must match exactly: 1 for 8-bit mono, 4 for 16-bit stereo.
  return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= 2 &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
         f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) {
  Guard l(S().mu);
  if (released) return ReleasedCall("CreateSoundBuffer");
  // Syncs before the new buffer joins the mixer, so frames already due are not mixed with it.
  SyncLocked();
  if (out) *out = nullptr;
  if (!desc || !out || outer || desc->dwSize != sizeof(DSBUFFERDESC))
    return Logged(DSERR_INVALIDPARAM, "ds:CreateSoundBuffer");
  const std::string e = Entry([&] {
    char text[72];
    std::snprintf(text, sizeof text, "ds:CreateSoundBuffer %u 0x%X", unsigned(desc->dwBufferBytes),
                  unsigned(desc->dwFlags));
    return std::string(text);
  });
  // Buffers require SetCooperativeLevel first.
  if (coopLevel == 0) return Logged(DSERR_UNINITIALIZED, e);
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    // A primary request may not carry a size, a format, or the frequency, effects or static flags.
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat ||
        (desc->dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLFX | DSBCAPS_STATIC)))
      return Logged(DSERR_INVALIDPARAM, e);
    if (!primaryBuffer) {
      primaryBuffer = new Buffer(this, desc->dwFlags, std::make_shared<BufferData>(), true);
      // Starts with no references and counts as released, so the branch below counts it live only
      // when it is handed out.
      primaryBuffer->refs = 0;
      primaryBuffer->released = true;
    }
    if (desc->dwFlags & DSBCAPS_CTRL3D) primary3d = true;
    if (primaryBuffer->released) {
      primaryBuffer->released = false;
      ++S().liveObjects;
    }
    // Each primary request adds a reference to the same object.
    ++primaryBuffer->refs;
    *out = primaryBuffer;
    return Logged(DS_OK, e);
  }
  const WAVEFORMATEX* f = desc->lpwfxFormat;
  // A missing format is an invalid parameter; a present but unusable one is a bad format.
  if (!f) return Logged(DSERR_INVALIDPARAM, e);
  if (!ValidSecondaryFormat(f)) return Logged(DSERR_BADFORMAT, e);
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return Logged(DSERR_INVALIDPARAM, e);
  const bool ctrl3d = (desc->dwFlags & DSBCAPS_CTRL3D) != 0;
  // A 3D buffer must be mono and cannot also pan.
  if (ctrl3d && (f->nChannels != 1 || (desc->dwFlags & DSBCAPS_CTRLPAN))) return Logged(DSERR_INVALIDPARAM, e);
  const bool algorithm = !(desc->guid3DAlgorithm == GUID_NULL);
  // A 3D algorithm GUID is allowed only on a 3D buffer.
  if (algorithm && !ctrl3d) return Logged(DSERR_INVALIDPARAM, e);
  auto data = std::make_shared<BufferData>();
  data->format = *f;
  data->format.cbSize = 0;
  // Silence in each encoding: 8-bit samples are unsigned and centered on 0x80, while 16-bit
  // samples are signed and centered on zero.
  data->bytes.assign(desc->dwBufferBytes, f->wBitsPerSample == 8 ? 0x80 : 0);
  Buffer* b = NewBuffer(this, desc->dwFlags, std::move(data));
  ++S().liveObjects;
  *out = b;
  // DS_NO_VIRTUALIZATION is a success code, so the buffer is handed out either way and no code is
  // journaled.
  HRESULT hr = algorithm && S().config.virtualizationUnavailable ? DS_NO_VIRTUALIZATION : DS_OK;
  return Logged(hr, e);
}

HRESULT Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) {
  Guard l(S().mu);
  if (released) return ReleasedCall("DuplicateSoundBuffer");
  SyncLocked();
  if (out) *out = nullptr;
  const char* e = "ds:DuplicateSoundBuffer";
  // Any buffer object this stand-in made, released ones included (so that the call is caught).
  Buffer* src = original && S().made.count(static_cast<const void*>(original))
                    ? static_cast<Buffer*>(original)
                    : nullptr;
  if (!out || !src) return Logged(DSERR_INVALIDPARAM, e);
  // A released original is checked here, after `made` has shown that the pointer is one of this
  // module's buffer objects.
  if (src->released || src->dead) return ReleasedCall("DuplicateSoundBuffer(original)");
  // Only buffers of this device can be duplicated, and buffers with effects cannot.
  if (src->device != this || (src->flags & DSBCAPS_CTRLFX)) return Logged(DSERR_INVALIDCALL, e);
  // Shares the bytes, so writes through either buffer are heard from both. The cursor, playing
  // state and pending 3D values start fresh.
  Buffer* b = NewBuffer(this, src->flags, src->data);
  b->volume = src->volume;
  b->pan = src->pan;
  b->frequency = src->frequency;
  b->params3d = src->params3d;
  ++S().liveObjects;
  *out = b;
  return Logged(DS_OK, e);
}

// ---- the mixer -----------------------------------------------------------------------------------

float Gain(LONG hundredthsDb) {
  // Hundredths of a decibel to amplitude: -2000 gives 0.1 and -600 gives about 0.5. DSBVOLUME_MIN
  // and below are silent.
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
  // In head-relative mode the position is already relative to the listener; otherwise the
  // listener's position is subtracted.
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
  // A source at the listener's own position stays centered.
  if (d > 1e-6f) {
    if (p.dwMode == DS3DMODE_HEADRELATIVE) {
      // Head-relative positions use the listener's own axes, so +x is right.
      lateral = rx / d;
    } else {
      // Right-hand side of a left-handed listener: top x front.
      const D3DVECTOR& t = l.vOrientTop;
      const D3DVECTOR& f = l.vOrientFront;
      // With the default top (0,1,0) and front (0,0,1) this gives (1,0,0), so +x is right.
      float ax = t.y * f.z - t.z * f.y, ay = t.z * f.x - t.x * f.z, az = t.x * f.y - t.y * f.x;
      const float n = std::sqrt(ax * ax + ay * ay + az * az);
      if (n > 1e-6f) lateral = (rx * ax + ry * ay + rz * az) / (n * d);
    }
  }
  float attenuation = 1.0f;
  // A non-positive minimum distance is treated as 1.
  const float minD = p.flMinDistance > 0.0f ? p.flMinDistance : 1.0f;
  // Distance beyond the maximum counts as the maximum. Trace: min 1, rolloff 1, distance 3 gives 1
  // / (1 + 2), about 0.33.
  const float dist = std::min(d, std::max(p.flMaxDistance, minD));
  if (dist > minD) attenuation = minD / (minD + l.flRolloffFactor * (dist - minD));
  lateral = std::clamp(lateral, -1.0f, 1.0f);
  Gains g{attenuation, attenuation};
  // Fully right (lateral 1) keeps the right side and cuts the left to a quarter; fully left does
  // the opposite.
  if (lateral > 0.0f) g.left *= 1.0f - 0.75f * lateral;
  if (lateral < 0.0f) g.right *= 1.0f + 0.75f * lateral;
  return g;
}

void MixLocked(int16_t* out, int frames) {
  State& s = S();
  // A null output (the null mode) only moves the cursors.
  if (!out) {
    for (Buffer* b : s.buffers)
      if (!b->released && !b->dead) b->Advance(frames);
    return;
  }
  // Runs under the lock, so one accumulator serves every call.
  static std::vector<float> acc;
  // Interleaved stereo, two floats per output frame, cleared on each call.
  acc.assign(size_t(frames) * 2, 0.0f);
  for (Buffer* b : s.buffers) {
    if (b->released || b->dead || !b->playing || b->lost || b->Frames() == 0) continue;
    Gains g{1.0f, 1.0f};
    const float v = Gain(b->volume);
    // Positive pan lowers the left side: pan 600 gives left about 0.5 and right 1. Negative pan
    // lowers the right side.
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
      // 8-bit samples are shifted to a signed, 16-bit scale: 0x80 gives 0 and 0xFF gives 32512.
      // 16-bit samples are read little-endian.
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
      // Whole frame and fraction of the cursor. The output interpolates linearly toward the next
      // frame.
      const int64_t f0 = int64_t(pos);
      const float frac = float(pos - double(f0));
      float l = sample(f0, 0);
      float r = stereo ? sample(f0, 1) : l;
      if (frac != 0.0f) {
        int64_t f1 = f0 + 1;
        // Past the last frame, a looping buffer blends toward frame 0, while a one-shot buffer
        // repeats its last frame.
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
          // A one-shot buffer adds nothing to the rest of this call's frames.
          break;
        }
      }
    }
    // Written back so that the next call, or a cursor query, continues from here.
    b->pos = pos;
  }
  // Rounded and clamped: two buffers each at 30000 sum to 60000, which is written as 32767.
  for (size_t i = 0; i < acc.size(); ++i) out[i] = int16_t(std::clamp(std::lrint(acc[i]), -32768L, 32767L));
}

// The clock-driven outputs catch up with the platform clock.
void SyncLocked() {
  State& s = S();
  // With the card, its callback moves the cursors, so nothing is done here.
  if (!s.outputStarted || s.mode == AudioMode::Device) return;
  // Frames due since `t0`, less those already done. The 1e-6 stops a time just below a whole
  // frame, through floating rounding, from losing that frame.
  const int64_t due = int64_t(std::floor((plat::ClockNow() - s.t0) * kMixRate + 1e-6)) - s.framesDone;
  if (due <= 0) return;
  if (s.mode == AudioMode::File) {
    // Mixed in chunks of up to 4096 stereo frames: 10000 frames due are written as 4096, 4096 and
    // 1808.
    std::vector<int16_t> chunk(4096 * 2);
    for (int64_t left = due; left > 0;) {
      const int n = int(std::min<int64_t>(left, 4096));
      MixLocked(chunk.data(), n);
      out::WriteFile(chunk.data(), n);
      left -= n;
    }
  } else {
    // One call advances everything. The count is capped because MixLocked takes an int.
    MixLocked(nullptr, int(std::min<int64_t>(due, INT32_MAX)));
  }
  // The whole `due` is recorded, even when the cap left frames out.
  s.framesDone += due;
}

AudioMode ModeFromEnvironment() {
  AudioMode mode;
  // ENGINE_AUDIO may name null, device or file, in any case. When it is unset or names something
  // else, the card is used if one is available, else the null output.
  if (ParseAudioMode(std::getenv("ENGINE_AUDIO"), &mode)) return mode;
  return out::DeviceAvailable() ? AudioMode::Device : AudioMode::Null;
}

// Called without the lock: opening the card starts its thread and takes the card's own lock, and
// the card's callback takes this stand-in's lock while it holds the card's. Holding ours around the
// opening would take the two in both orders.
void StartOutput() {
  State& s = S();
  // Read before the lock, because choosing the mode may ask SDL.
  const AudioMode mode = CurrentAudioMode();
  {
    Guard l(s.mu);
    // A second caller while the card is opening returns at once, without waiting for it.
    if (s.outputStarted || s.outputStarting) return;
    if (mode != AudioMode::Device) {
      s.outputStarted = true;
      s.t0 = plat::ClockNow();
      s.framesDone = 0;
      if (mode == AudioMode::File) {
        std::string path = s.file;
        if (path.empty()) {
          const char* env = std::getenv("ENGINE_AUDIO_OUT");
          path = env && *env ? env : "engine_audio.wav";
        }
        // If the file cannot be opened, the output stays started but runs as the null output.
        if (!out::OpenFile(path)) s.mode = AudioMode::Null;
      }
      return;
    }
    // Marks the opening, so other callers return while the lock is dropped for OpenDevice.
    s.outputStarting = true;
  }
  const bool open = out::OpenDevice();
  Guard l(s.mu);
  s.outputStarting = false;
  s.outputStarted = true;
  // The clock starts only after the card is open, so the wait for opening is not mixed.
  s.t0 = plat::ClockNow();
  s.framesDone = 0;
  s.deviceOpen = open;
  // If the card fails to open, the output falls back to the clock-driven null output.
  if (!open) s.mode = AudioMode::Null;
}

}  // namespace

// If two threads race here, the first to store the mode wins, and both return the stored one.
AudioMode CurrentAudioMode() {
  State& s = S();
  {
    Guard l(s.mu);
    if (s.modeChosen) return s.mode;
  }
  // Asking SDL for a card takes SDL's locks: not under ours (see StartOutput).
  const AudioMode found = ModeFromEnvironment();
  Guard l(s.mu);
  if (!s.modeChosen) {
    s.mode = found;
    s.modeChosen = true;
  }
  return s.mode;
}

// Marks the mode as chosen, so the environment is never read. It takes effect when the output next
// starts, and `file` is used only for the file mode.
void SetAudioMode(AudioMode mode, const std::string& file) {
  State& s = S();
  Guard l(s.mu);
  s.mode = mode;
  s.modeChosen = true;
  s.file = file;
}

// Case-insensitive. On failure `*mode` is left untouched.
bool ParseAudioMode(const char* text, AudioMode* mode) {
  if (!text) return false;
  if (strcasecmp(text, "null") == 0) *mode = AudioMode::Null;
  else if (strcasecmp(text, "device") == 0) *mode = AudioMode::Device;
  else if (strcasecmp(text, "file") == 0) *mode = AudioMode::File;
  else return false;
  return true;
}

// Later enumerations and DirectSoundCreate8 calls use this list.
void SetDevices(const std::vector<DeviceEntry>& devices) {
  Guard l(S().mu);
  S().config.devices = devices;
}
void SetDefaultCreateFails(bool fails) {
  Guard l(S().mu);
  S().config.defaultCreateFails = fails;
}
void SetVirtualizationUnavailable(bool unavailable) {
  Guard l(S().mu);
  S().config.virtualizationUnavailable = unavailable;
}
// Syncs first so buffers play up to now. Lost buffers refuse Lock and Play with DSERR_BUFFERLOST
// until Restore succeeds.
void LoseAllBuffers() {
  Guard l(S().mu);
  SyncLocked();
  for (Buffer* b : S().buffers)
    if (!b->released && !b->dead) {
      b->lost = true;
      b->playing = false;
    }
  plat::Journal("ds:LoseAllBuffers");
}
void SetRestoreFailures(int attempts) {
  Guard l(S().mu);
  S().config.restoreFailures = attempts;
}
int LiveObjects() {
  Guard l(S().mu);
  return S().liveObjects;
}
// The memory that released and still-queued objects hold: the live list's capacity, plus each kept
// object with what remains of its lock list and data.
size_t KeptBytes() {
  Guard l(S().mu);
  const State& s = S();
  size_t n = s.buffers.capacity() * sizeof(Buffer*);
  for (const Buffer* b : s.released) {
    n += sizeof(Buffer) + b->locks.capacity() * sizeof(Buffer::Locked);
    // Its own emptied data, made by make_shared: the block holds two counts and a table pointer.
    if (b->data.use_count() == 1) n += sizeof(BufferData) + 2 * sizeof(void*) + b->data->bytes.capacity();
  }
  return n;
}
size_t KeptBufferObjects() {
  Guard l(S().mu);
  return S().released.size();
}
int ReleasedObjectCalls() {
  Guard l(S().mu);
  return S().releasedCalls;
}
int RestoreCalls() {
  Guard l(S().mu);
  return S().restoreCalls;
}
void ResetCounters() {
  Guard l(S().mu);
  S().releasedCalls = 0;
  S().restoreCalls = 0;
}
std::vector<IDirectSoundBuffer*> LiveBuffers() {
  Guard l(S().mu);
  std::vector<IDirectSoundBuffer*> v;
  // Secondary buffers that are neither released nor dead, in creation order.
  for (Buffer* b : S().buffers)
    if (!b->released && !b->dead) v.push_back(b);
  return v;
}
// Returns a copy. A buffer that is not in the live list gives an empty vector.
std::vector<uint8_t> BufferBytes(IDirectSoundBuffer* buffer) {
  Guard l(S().mu);
  for (Buffer* b : S().buffers)
    if (b == buffer) return b->data->bytes;
  return {};
}
void Sync() {
  Guard l(S().mu);
  SyncLocked();
}
// Takes the lock itself, so it can be called from the card's thread.
void MixInto(int16_t* out, int frames) {
  Guard l(S().mu);
  MixLocked(out, frames);
}
void Shutdown() {
  State& s = S();
  {
    // The last frames due are mixed before the outputs close.
    Guard l(s.mu);
    SyncLocked();
  }
  // Outside the lock, because closing waits for the card's callback, which takes the lock.
  if (s.deviceOpen) out::CloseDevice();
  Guard l(s.mu);
  s.deviceOpen = false;
  out::CloseFile();
  // Deletes every buffer object ever made, the reused ones included, through the same key that
  // NewBuffer stored.
  for (const void* p : s.made) delete static_cast<Buffer*>(static_cast<IDirectSoundBuffer*>(const_cast<void*>(p)));
  s.made.clear();
  s.buffers.clear();
  s.released.clear();
  for (Device* d : s.devices) {
    // The primary buffer is not in `made`, so it is deleted with its device.
    delete d->primaryBuffer;
    delete d;
  }
  s.devices.clear();
  // The mode choice stays; the next DirectSoundCreate8 starts the output again.
  s.outputStarted = false;
}

}  // namespace plat::ds

using namespace plat::ds;

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  if (!callback) return DSERR_INVALIDPARAM;
  std::vector<DeviceEntry> devices;
  {
    Guard l(S().mu);
    // A copy taken under the lock, so the callbacks run without it and may call back in.
    devices = S().config.devices;
  }
  // The default device comes first, with a null GUID. A callback that returns false ends the walk.
  if (!callback(nullptr, u"Primary Sound Driver", u"", context)) return DS_OK;
  for (DeviceEntry& d : devices)
    if (!callback(&d.guid, d.description.c_str(), u"", context)) break;
  return DS_OK;
}

HRESULT DirectSoundCreate8(LPCGUID guid, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
  State& s = S();
  if (!out || outer) return Logged(DSERR_INVALIDPARAM, "ds:DirectSoundCreate8");
  *out = nullptr;
  {
    Guard l(s.mu);
    if (!Creatable(guid)) return Logged(DSERR_NODRIVER, "ds:DirectSoundCreate8");
  }
  // Outside the lock, as StartOutput needs. It does nothing after the first successful start.
  StartOutput();
  Guard l(s.mu);
  SyncLocked();
  // Starts with one reference and counts as a live object.
  Device* d = new Device;
  s.devices.push_back(d);
  ++s.liveObjects;
  *out = d;
  return Logged(DS_OK, "ds:DirectSoundCreate8");
}

namespace plat::ds {
namespace {

bool Creatable(LPCGUID guid) {
  State& s = S();
  bool fails = false;
  // The default device fails when that is configured or when no device is listed.
  if (!guid || *guid == GUID_NULL) {
    fails = s.config.defaultCreateFails || s.config.devices.empty();
  } else {
    bool found = false;
    for (const DeviceEntry& d : s.config.devices)
      if (d.guid == *guid) {
        found = true;
        // With repeated GUIDs, the last matching entry decides.
        fails = d.createFails;
      }
    // A GUID that is not listed cannot be created, and DirectSoundCreate8 answers DSERR_NODRIVER.
    if (!found) fails = true;
  }
  return !fails;
}

}  // namespace
}  // namespace plat::ds
