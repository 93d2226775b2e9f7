// The sound device of the stand-in and how it is made: the machine's device list
// (DirectSoundEnumerateW), DirectSoundCreate8 (which starts the output on the first device), the
// cooperative level, and the making of buffers: the primary buffer, secondary buffers with their
// formats, sizes and 3D flags, and duplicates sharing their original's bytes. A device's release
// takes its buffers with it; the last device closes the sound card, outside the lock.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/dsound/stand_in.h"
#include "platform/win32/winuser.h"

namespace plat::ds::impl {
namespace {

// A secondary buffer, alive, at the end of the creation order: the object released first is made
// anew in place (nothing in it is const or a reference, so whoever still holds its address meets the
// new buffer there, never freed memory), else a new one.
Buffer* NewBuffer(Device* device, DWORD flags, std::shared_ptr<BufferData> data) {
  State& s = S();
  Buffer* b;
  if (!s.released.empty()) {
    Buffer* old = s.released.front();
    s.released.pop_front();
    old->~Buffer();
    b = new (old) Buffer(device, flags, std::move(data), false);
  } else {
    auto made = std::make_unique<Buffer>(device, flags, std::move(data), false);
    b = made.get();
    s.made.emplace(static_cast<const void*>(static_cast<IDirectSoundBuffer*>(b)), std::move(made));
  }
  s.buffers.push_back(b);
  return b;
}

bool ValidSecondaryFormat(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= 2 &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
         f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

}  // namespace

ULONG Device::AddRef() {
  Guard l(S().mu);
  return ComObject::AddRef();
}

ULONG Device::Release() {
  ULONG left;
  std::unique_ptr<out::Output> card;
  {
    Guard l(S().mu);
    left = ComObject::Release();
    card = std::move(closingCard_);
  }
  // Outside the lock: closing waits for the card's callback, which takes the lock.
  card.reset();
  return left;
}

int Device::LiveDevices() {
  int n = 0;
  for (const std::unique_ptr<Device>& d : S().devices) n += d->released() ? 0 : 1;
  return n;
}

void Device::LastReleased() {
  SyncLocked();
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
  State& s = S();
  if (s.output && s.output->PullsMix() && LiveDevices() == 0) {
    closingCard_ = std::move(s.output);
    s.outputStarted = false;
  }
}

HRESULT Device::GetCaps(DSCAPS* caps) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("GetCaps");
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  std::memset(reinterpret_cast<uint8_t*>(caps) + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT Device::SetCooperativeLevel(HWND wnd, DWORD level) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("SetCooperativeLevel");
  const std::string e = Entry([&] { return "ds:SetCooperativeLevel " + std::to_string(level); });
  if (!wnd || !IsWindow(wnd) || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
    return Logged(DSERR_INVALIDPARAM, e);
  coopLevel = level;
  return Logged(DS_OK, e);
}

HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("CreateSoundBuffer");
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
  if (coopLevel == 0) return Logged(DSERR_UNINITIALIZED, e);
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat ||
        (desc->dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLFX | DSBCAPS_STATIC)))
      return Logged(DSERR_INVALIDPARAM, e);
    if (!primaryBuffer) {
      primaryBuffer = std::make_unique<Buffer>(this, desc->dwFlags, std::make_shared<BufferData>(), true);
    }
    if (desc->dwFlags & DSBCAPS_CTRL3D) primary3d = true;
    if (primaryBuffer->HandOut()) ++S().liveObjects;
    *out = primaryBuffer.get();
    return Logged(DS_OK, e);
  }
  const WAVEFORMATEX* f = desc->lpwfxFormat;
  if (!f) return Logged(DSERR_INVALIDPARAM, e);
  if (!ValidSecondaryFormat(f)) return Logged(DSERR_BADFORMAT, e);
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return Logged(DSERR_INVALIDPARAM, e);
  const bool ctrl3d = (desc->dwFlags & DSBCAPS_CTRL3D) != 0;
  if (ctrl3d && (f->nChannels != 1 || (desc->dwFlags & DSBCAPS_CTRLPAN))) return Logged(DSERR_INVALIDPARAM, e);
  const bool algorithm = !(desc->guid3DAlgorithm == GUID_NULL);
  if (algorithm && !ctrl3d) return Logged(DSERR_INVALIDPARAM, e);
  auto data = std::make_shared<BufferData>();
  data->format = *f;
  data->format.cbSize = 0;
  data->bytes.assign(desc->dwBufferBytes, f->wBitsPerSample == 8 ? 0x80 : 0);
  Buffer* b = NewBuffer(this, desc->dwFlags, std::move(data));
  ++S().liveObjects;
  *out = b;
  HRESULT hr = algorithm && S().config.virtualizationUnavailable ? DS_NO_VIRTUALIZATION : DS_OK;
  return Logged(hr, e);
}

HRESULT Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) {
  Guard l(S().mu);
  if (released()) return ReleasedCall("DuplicateSoundBuffer");
  SyncLocked();
  if (out) *out = nullptr;
  const char* e = "ds:DuplicateSoundBuffer";
  // Any buffer object this stand-in made, released ones included (so that the call is caught).
  Buffer* src = original && S().made.count(static_cast<const void*>(original))
                    ? static_cast<Buffer*>(original)
                    : nullptr;
  if (!out || !src) return Logged(DSERR_INVALIDPARAM, e);
  if (src->released() || src->dead) return ReleasedCall("DuplicateSoundBuffer(original)");
  if (src->device != this || (src->flags & DSBCAPS_CTRLFX)) return Logged(DSERR_INVALIDCALL, e);
  Buffer* b = NewBuffer(this, src->flags, src->data);
  b->volume = src->volume;
  b->pan = src->pan;
  b->frequency = src->frequency;
  b->params3d = src->params3d;
  ++S().liveObjects;
  *out = b;
  return Logged(DS_OK, e);
}


bool Creatable(LPCGUID guid) {
  State& s = S();
  bool fails = false;
  if (!guid || *guid == GUID_NULL) {
    fails = s.config.defaultCreateFails || s.config.devices.empty();
  } else {
    bool found = false;
    for (const DeviceEntry& d : s.config.devices)
      if (d.guid == *guid) {
        found = true;
        fails = d.createFails;
      }
    if (!found) fails = true;
  }
  return !fails;
}

}  // namespace plat::ds::impl

using namespace plat::ds;
using namespace plat::ds::impl;

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  if (!callback) return DSERR_INVALIDPARAM;
  std::vector<DeviceEntry> devices;
  {
    Guard l(S().mu);
    devices = S().config.devices;
  }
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
  StartOutput();
  Guard l(s.mu);
  SyncLocked();
  Device* d = s.devices.emplace_back(std::make_unique<Device>()).get();
  ++s.liveObjects;
  *out = d;
  return Logged(DS_OK, "ds:DirectSoundCreate8");
}

