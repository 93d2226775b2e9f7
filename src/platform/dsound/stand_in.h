// The DirectSound stand-in's own parts, shared by the files of dsound/ and by nothing else: the
// state behind one lock, the device, buffer, 3D buffer and listener objects, and the steps each file
// asks of the others. The stand-in keeps every buffer's real bytes (shared with its duplicates), its
// cursor, volume, pan, frequency and 3D parameters, and checks every argument as the real interface
// does. Cursors move by output frames of the mixer: with the clock-driven outputs (null and file)
// every call first brings them up to the platform clock; with the sound card the card's callback
// moves them. One lock guards all of it, because the card's callback runs on SDL's thread.
//
// The files: device.cpp (creation, the device and its buffer creation), buffer.cpp (a buffer's
// bytes, cursors and controls), spatial.cpp (3D buffers, the listener, deferred settings),
// mixer.cpp (the sum every output hears), output.cpp (which output, and the clock-driven ones
// catching up), wav_output.cpp (the file output), sdl/ (the sound card), test_hooks.cpp (config.h).
#pragma once
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/output.h"
#include "platform/journal.h"

namespace plat::ds::impl {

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
  std::recursive_mutex mu;
  Config config;
  bool modeChosen = false;
  AudioMode mode = AudioMode::Null;
  std::string file;
  bool outputStarted = false;
  bool outputStarting = false;  // the card is being opened, outside the lock
  std::unique_ptr<out::Output> output;  // while started (a card that did not open: the null one)
  double t0 = 0.0;
  int64_t framesDone = 0;
  std::vector<std::unique_ptr<Device>> devices;  // alive or not, until Shutdown
  // The secondary buffers not released yet, in creation order: what the mixer walks. A released
  // buffer object waits in `released` to be made anew for a later buffer, first released first, so
  // that a late call on it is caught for as long as possible and reads no freed memory even after;
  // the objects kept are as many as were ever alive at once, not as many as were ever made. Both
  // lists name objects that `made` owns.
  std::vector<Buffer*> buffers;
  std::deque<Buffer*> released;
  // Every secondary buffer object, until Shutdown, by the address handed out as IDirectSoundBuffer*
  // (so that a call naming any address can be told to be one of ours).
  std::unordered_map<const void*, std::unique_ptr<Buffer>> made;
  int liveObjects = 0;
  int releasedCalls = 0;
  int restoreCalls = 0;
};

inline State& S() {
  static State* s = new State;  // lives to the end of the process: the card's thread may still run
  return *s;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// A call's journal line, built only while the journal is on.
template <typename F>
std::string Entry(F f) {
  return plat::JournalEnabled() ? std::string(f()) : std::string();
}

inline HRESULT Logged(HRESULT hr, const char* entry) {
  if (FAILED(hr)) plat::Journal("%s -> 0x%08X", entry, unsigned(hr));
  else plat::Journal("%s", entry);
  return hr;
}
inline HRESULT Logged(HRESULT hr, const std::string& entry) { return Logged(hr, entry.c_str()); }

inline HRESULT ReleasedCall(const char* method) {
  ++S().releasedCalls;
  plat::Journal("ds:ReleasedObjectCall %s", method);
  return DSERR_INVALIDCALL;
}

inline D3DVECTOR Vec(float x, float y, float z) { return D3DVECTOR{x, y, z}; }

// spatial.cpp: the 3D parameters of a new buffer and of a device's listener.
DS3DLISTENER DefaultListener();
DS3DBUFFER Default3DBuffer();

// output.cpp: the output starts (called without the lock, see there); the clock-driven outputs
// catch up with the platform clock (under the lock).
void StartOutput();
void SyncLocked();
// mixer.cpp: sums every playing buffer into `frames` stereo frames of `out` and moves the cursors;
// null `out` moves the cursors only (under the lock).
void MixLocked(int16_t* out, int frames);
// device.cpp: whether DirectSoundCreate8 may make a device for this GUID (under the lock).
bool Creatable(LPCGUID guid);

// ---- 3D interfaces (spatial.cpp) -----------------------------------------------------------------

class Buffer3D final : public IDirectSound3DBuffer {
 public:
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
  Buffer* owner_;
};

// Not handed out until a primary buffer with 3D control is asked for it: it starts released, and the
// first query makes it a live object, as the primary buffer's creation does.
class Listener final : public ComObject<IDirectSound3DListener> {
 public:
  explicit Listener(Device* device) : ComObject(0), device_(device) {}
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

 private:
  void LastReleased() override;
  ULONG CallOnReleased(const char* method) override;
  template <typename F>
  HRESULT Change(const char* what, DWORD apply, F f);
  Device* device_;
};

// ---- buffers (buffer.cpp) ------------------------------------------------------------------------

// A primary buffer starts released: its device hands it out (HandOut) each time it is asked for.
class Buffer final : public ComObject<IDirectSoundBuffer> {
 public:
  Buffer(Device* device, DWORD flags, std::shared_ptr<BufferData> data, bool primary)
      : ComObject(primary ? 0 : 1), device(device), flags(flags), data(std::move(data)), primary(primary), i3d(this) {
    params3d = Default3DBuffer();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCaps(DWORD* outFlags, DWORD* bytes) override;
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;
  HRESULT GetVolume(LONG* v) override;
  HRESULT GetPan(LONG* p) override;
  HRESULT GetFrequency(DWORD* f) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD lockFlags) override;
  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD playFlags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetVolume(LONG v) override;
  HRESULT SetPan(LONG p) override;
  HRESULT SetFrequency(DWORD f) override;
  HRESULT Stop() override;
  HRESULT Restore() override;

  DWORD Size() const { return DWORD(data->bytes.size()); }
  DWORD BlockAlign() const { return data->format.nBlockAlign ? data->format.nBlockAlign : 1; }
  int64_t Frames() const { return int64_t(Size() / BlockAlign()); }
  DWORD EffectiveFrequency() const { return frequency ? frequency : data->format.nSamplesPerSec; }
  DWORD PlayCursor() const { return DWORD(int64_t(pos) * BlockAlign()); }
  DWORD WriteCursor(DWORD play) const {
    if (!playing || Size() == 0) return play;
    // The mixer reads a little ahead of what is heard: 10 ms of the buffer's own rate.
    DWORD lead = DWORD(EffectiveFrequency() / 100) * BlockAlign();
    return DWORD((uint64_t(play) + lead) % Size());
  }
  // Moves the cursor by `outFrames` frames of the mixer's output rate.
  void Advance(int64_t outFrames) {
    if (!playing || lost || primary || Frames() == 0) return;
    const double step = double(EffectiveFrequency()) / kMixRate;
    double next = pos + step * double(outFrames);
    const double total = double(Frames());
    if (next < total) {
      pos = next;
    } else if (looping) {
      pos = std::fmod(next, total);
    } else {
      // A buffer that plays once stops at its end with its cursor back at the start.
      pos = 0.0;
      playing = false;
    }
  }

  Device* device;
  DWORD flags;
  std::shared_ptr<BufferData> data;
  bool primary;
  Buffer3D i3d;
  bool dead = false;  // its device went away: every call is a call on a released object
  bool playing = false;
  bool looping = false;
  bool lost = false;
  double pos = 0.0;
  LONG volume = 0;
  LONG pan = 0;
  DWORD frequency = 0;
  DS3DBUFFER params3d;
  DS3DBUFFER pending3d{};
  bool hasPending3d = false;
  struct Locked {
    void* p1;
    DWORD n1;
    void* p2;
    DWORD n2;
  };
  std::vector<Locked> locks;

 private:
  void LastReleased() override;
  ULONG CallOnReleased(const char* method) override {
    ReleasedCall(method);
    return 0;
  }
  // A control value: refused without the buffer's capability flag for it, or out of its range.
  template <typename T>
  HRESULT SetControl(const char* name, DWORD capability, T value, bool inRange, T& field);
};

// ---- the device (device.cpp) ---------------------------------------------------------------------

// Answers no query (ComObject with no interface ids).
class Device final : public ComObject<IDirectSound8> {
 public:
  Device() : listener(this) {
    listenerParams = DefaultListener();
  }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override;
  HRESULT GetCaps(DSCAPS* caps) override;
  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) override;
  HRESULT SetCooperativeLevel(HWND wnd, DWORD level) override;

  static int LiveDevices();
  // Deferred settings of every buffer and of the listener take effect (spatial.cpp).
  void Commit();

  DWORD coopLevel = 0;
  WAVEFORMATEX primaryFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  std::unique_ptr<Buffer> primaryBuffer;  // made by the first request for it, kept until Shutdown
  bool primary3d = false;
  Listener listener;
  DS3DLISTENER listenerParams;
  DS3DLISTENER pendingListener{};
  bool hasPendingListener = false;

 private:
  // Under the lock: its buffers die with it; when it was the last device, the sound card is taken
  // (closingCard_) to be closed once the lock is let go.
  void LastReleased() override;
  ULONG CallOnReleased(const char* method) override {
    ReleasedCall(method);
    return 0;
  }
  std::unique_ptr<out::Output> closingCard_;
};

}  // namespace plat::ds::impl
