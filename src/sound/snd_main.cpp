// The sound device object: device set-up, sample slots, buffer operations, volumes and the listener.
#include "sound/snd_main.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "base/dbg_console.h"
#include "platform/journal.h"

// Bound to a heap object that is never deleted, so no static destructor runs for the device object
// when the process exits.
SND_CSound& g_snd = *new SND_CSound;

namespace {
constexpr const char* kFile = ".\\snd_main";
constexpr int kLinePrimaryFormat = 270;
// Each of these is passed with kFile to S_ConsoleLocation as the reported source line; Render also
// prints 424 as a literal, so a change here must be made there as well.
constexpr int kLineCommitListener = 424;
}

// ---- volumes -------------------------------------------------------------------------------------

int SND_Volume(float x) {
  // Clamped: a volume below 0, above 1 or NaN would give a value the buffer refuses (or NaN).
  if (!(x > 0.0f)) return -10000;
  if (x >= 1.0f) return 0;
  const float r = 1.0f / x;
  // The level is 1000 times the natural log of x. For x = 0.5, r = 2 and db = -693; for x =
  // 0.00001, db is about -11513, which the next check clamps to -10000.
  const float db = -(std::log(r) * 1000.0f);
  if (!(db > -10000.0f)) return -10000;
  return int(db);
}

int SND_Pan(float p) {
  if (std::isnan(p)) return 0;
  if (p > 1.0f) p = 1.0f;
  if (p < -1.0f) p = -1.0f;
  // A right pan attenuates the left side by the volume of 1 - p. For p = 0.5, SND_Volume(0.5) =
  // -693, so the result is 693. For p = 1 the result is 10000, and a negative pan gives the
  // mirrored negative value.
  if (p >= 0.0f) return -SND_Volume(1.0f - p);
  return -SND_Pan(-p);
}

int SND_CDirectSound::NoteVolume(float volume, uint32_t mask, bool music) const {
  float v = volume * (music ? m_musicVolume : m_fxVolume);
  if (mask != 0) {
    // Only the lowest set bit picks the group: mask 0x6 gives g = 1. The loop always ends because
    // mask is nonzero, and g stays within 0 to 31.
    int g = 0;
    while (!(mask & (1u << g))) ++g;
    v *= m_groupVolumes[g];
  }
  return SND_Volume(v);
}

void SND_CDirectSound::SetGlobalVolume(float fxSetting, float musicSetting) {
  auto law = [](float s) {
    // Settings are 0 to 100; anything else (a damaged settings file, NaN) is brought into range.
    if (!(s >= 1.0f)) return 0.0f;
    if (s > 100.0f) s = 100.0f;
    // A setting of 100 gives log10(1) = 0, so v = 1. A setting of 50 gives log10(5.5) = 0.74, so v
    // = 0.26. A setting of 1 gives about 0.004, and anything below 1 gives 0.
    float v = 1.0f - std::log10((100.0f - 0.9f * s) / 10.0f);
    return v > 1.0f ? 1.0f : v;
  };
  m_fxVolume = law(fxSetting);
  m_musicVolume = law(musicSetting);
  S_ConsolePrintfI("SND: Volume fx:%f \tmus:%f\n", m_fxVolume, m_musicVolume);
  plat::Journal("snd:SetGlobalVolume %.1f %.1f", fxSetting, musicSetting);
}

// ---- device --------------------------------------------------------------------------------------

HRESULT SND_CDirectSound::InitDirectSound(HWND wnd, const GUID* device, bool listener, bool deferred) {
  // Chooses DS3D_DEFERRED in AdjustBuffer and ApplyListener, and makes Render commit those
  // settings.
  m_deferred = deferred ? 1 : 0;
  for (SndSample& s : m_slots) {
    s.used = 0;
    // The sound is dropped here without being deleted. FreeDirectSound, which CreateDevice calls
    // first, is what deletes it, so that call must come before this one.
    s.sound = nullptr;
    // A former device's stream objects are of no use any more (the slots are loaded afresh into
    // new slots) and would only leak.
    delete s.stream_buffer;
    s.stream_buffer = nullptr;
    // The decoder goes before memory_file because the decoder reads from it.
    s.decoder.reset();
    s.memory_file.reset();
  }
  m_manager = std::make_unique<CSoundDevice>();
  HRESULT hr = m_manager->Init(wnd, DSSCL_PRIORITY, device);
  if (FAILED(hr)) {
    // A null m_manager means there is no device. CreateDevice tests it to decide whether to log a
    // failure, and Buffer and PlaySample test it before touching a slot.
    m_manager.reset();
    return hr;
  }
  // The primary buffer is set to 2 channels, 44100 Hz and 16 bits.
  hr = m_manager->SetPrimaryFormat(2, 44100, 16);
  if (FAILED(hr)) {
    S_ConsoleLocation(kLinePrimaryFormat, "SND_CDirectSound::InitDirectSound", kFile);
    S_ConsolePrintfE("Error initializing DirectSound. Setbufformat  Sample will now exit.\n");
    m_manager.reset();
    return hr;
  }
  // When a listener is asked for, SetupListener's result becomes the return value, so a failure
  // there makes the whole call fail.
  if (listener) return SetupListener();
  return hr;
}

HRESULT SND_CDirectSound::FreeDirectSound() {
  for (int i = 0; i < SND_MAX_SAMPLES; ++i) {
    SndSample& s = m_slots[i];
    // The stream buffer is unbound before its sound is deleted, so that it never refills a freed
    // buffer. Stream buffers, decoders, names and used flags all stay, so RestorePlayPositions can
    // bind them again later.
    if (s.stream_buffer) s.stream_buffer->Unbind();
    delete s.sound;
    s.sound = nullptr;
  }
  m_listener.Reset();
  // The listener is released before the manager it was obtained from.
  m_manager.reset();
  return S_OK;
}

// ---- slots ---------------------------------------------------------------------------------------

int SND_CDirectSound::FindSample(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < SND_MAX_SAMPLES; ++i)
    if (m_slots[i].used && strcasecmp(m_slots[i].name, name) == 0) return i;
  return -1;
}

int SND_CDirectSound::FindSampleExact(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < SND_MAX_SAMPLES; ++i)
    if (m_slots[i].used && std::strcmp(m_slots[i].name, name) == 0) return i;
  return -1;
}

int SND_CDirectSound::FindFreeSlot() const {
  for (int i = 0; i < SND_MAX_SAMPLES; ++i)
    if (!m_slots[i].used) return i;
  // Returns -1 when all 128 slots are in use.
  return -1;
}

void SND_CDirectSound::ReleaseSampleSound(int slot) {
  SndSample* s = Sample(slot);
  if (!s || !s->sound) return;
  if (s->sound->IsPlaying()) {
    s->sound->Stop();
    s->sound->Rewind();
  }
  // The stream's buffer goes with the sound: it must not be refilled through it any more.
  if (s->stream_buffer) s->stream_buffer->Unbind();
  // The used flag, the name and the stream objects remain, because LoadSample's reload path puts
  // the new sound into the same slot.
  delete s->sound;
  s->sound = nullptr;
}

void SND_CDirectSound::StopSample(int slot) {
  SndSample* s = Sample(slot);
  if (!s || !s->sound || !s->sound->IsPlaying()) return;
  // Each buffer is stopped and rewound to 0, but unlike StopBuffer the stream buffer is left
  // untouched.
  for (DWORD i = 0; i < s->sound->Count(); ++i) {
    LPDIRECTSOUNDBUFFER b = s->sound->GetBuffer(i);
    if (!b) continue;
    b->Stop();
    b->SetCurrentPosition(0);
  }
}

void SND_CDirectSound::StopAllSamples() {
  for (int i = 0; i < SND_MAX_SAMPLES; ++i) StopSample(i);
  plat::Journal("snd:StopAllSamples");
}

LPDIRECTSOUNDBUFFER SND_CDirectSound::Buffer(int slot, int buffer) const {
  const SndSample* s = Sample(slot);
  // The upper bound of buffer is left for GetBuffer to check.
  if (!m_manager || !s || !s->sound || buffer < 0) return nullptr;
  return s->sound->GetBuffer(DWORD(buffer));
}

bool SND_CDirectSound::IsBufferPlaying(int slot, int buffer) const {
  LPDIRECTSOUNDBUFFER b = Buffer(slot, buffer);
  DWORD status = 0;
  return b && SUCCEEDED(b->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

bool SND_CDirectSound::StopBuffer(int slot, int buffer) {
  LPDIRECTSOUNDBUFFER b = Buffer(slot, buffer);
  if (!b) return false;
  b->Stop();
  b->SetCurrentPosition(0);
  // The slot cannot be null here, because Buffer only succeeds for a valid slot.
  SndSample* s = Sample(slot);
  if (s->streamed && s->stream_buffer) {
    s->stream_buffer->Stop();
    s->stream_buffer->Rewind();
  }
  return true;
}

DWORD SND_CDirectSound::PauseBuffer(int slot, int buffer) {
  LPDIRECTSOUNDBUFFER b = Buffer(slot, buffer);
  if (!b) return 0;
  b->Stop();
  DWORD play = 0;
  // The byte offset of the play cursor is returned without rewinding. A failure also returns 0,
  // which cannot be told apart from the start of the buffer.
  if (FAILED(b->GetCurrentPosition(&play, nullptr))) play = 0;
  SndSample* s = Sample(slot);
  if (s->streamed && s->stream_buffer) s->stream_buffer->Stop();
  return play;
}

HRESULT SND_CDirectSound::PlaySample(int slot, const SndPlayBlock& block, DWORD start, int* bufferOut) {
  if (bufferOut) *bufferOut = -1;
  SndSample* s = Sample(slot);
  if (!m_manager || !s || !s->sound) return S_FALSE;
  HRESULT hr;
  // The 3D path is taken only when the sample was created with 3D control and the note also asks
  // for 3D. Otherwise a 2D play uses the note's pan.
  if (s->is3d && block.is3d) {
    // Reverse stereo mirrors what the buffer gets, never the note's own record.
    DS3DBUFFER params = block.ds3d;
    if (m_reverseStereo) params.vPosition.x = -params.vPosition.x;
    hr = s->sound->Play3D(&params, 0, DWORD(block.play_flags), block.frequency, block.volume_db, start);
  } else {
    hr = s->sound->Play(0, DWORD(block.play_flags), block.volume_db, block.frequency, block.pan_db, start);
  }
  // Gives the index of the buffer that this Play or Play3D call used.
  if (bufferOut) *bufferOut = int(s->sound->LastIndex());
  return hr;
}

// ---- buffer parameters and the listener ----------------------------------------------------------

void SND_CDirectSound::AdjustBuffer(uint32_t bits, int slot, int buffer, const DS3DBUFFER& params, int volumeDb,
                                    int frequency, int panDb) {
  LPDIRECTSOUNDBUFFER b = Buffer(slot, buffer);
  if (!b) return;
  // Indexing the slot is valid because Buffer already succeeded.
  const uint32_t flags = m_slots[slot].creation_flags;
  if (bits & 0x1) {
    if (flags & DSBCAPS_CTRLVOLUME) b->SetVolume(volumeDb);
    bits &= ~0x1u;
  }
  if (bits & 0x2) {
    if (flags & DSBCAPS_CTRLPAN) b->SetPan(panDb);
    bits &= ~0x2u;
  }
  if (bits & 0x4) {
    // -1 ("leave the buffer's frequency") is not a frequency a buffer takes.
    if ((flags & DSBCAPS_CTRLFREQUENCY) && frequency != -1) b->SetFrequency(DWORD(frequency));
    bits &= ~0x4u;
  }
  // Bits 0x1, 0x2 and 0x4 have been cleared, so whatever remains selects the 3D parameters. These
  // are applied only to buffers created with DSBCAPS_CTRL3D.
  if (!bits || !(flags & DSBCAPS_CTRL3D)) return;
  ComRef<IDirectSound3DBuffer> b3;
  if (FAILED(b->QueryInterface(IID_IDirectSound3DBuffer, b3.PutVoid()))) return;
  const DWORD apply = m_deferred ? DS3D_DEFERRED : DS3D_IMMEDIATE;
  // Reverse stereo mirrors every position handed over, on a copy.
  DS3DBUFFER p = params;
  if (m_reverseStereo) p.vPosition.x = -p.vPosition.x;
  // A single bit calls a single setter, and 0x40 or 0x80 each set both cone angles. Any
  // combination, such as 0x30, goes to the default case and applies the whole record.
  switch (bits) {
    case 0x10: b3->SetPosition(p.vPosition.x, p.vPosition.y, p.vPosition.z, apply); break;
    case 0x20: b3->SetVelocity(p.vVelocity.x, p.vVelocity.y, p.vVelocity.z, apply); break;
    case 0x40:
    case 0x80: b3->SetConeAngles(p.dwInsideConeAngle, p.dwOutsideConeAngle, apply); break;
    case 0x100: b3->SetConeOrientation(p.vConeOrientation.x, p.vConeOrientation.y, p.vConeOrientation.z, apply); break;
    case 0x200: b3->SetConeOutsideVolume(p.lConeOutsideVolume, apply); break;
    case 0x400: b3->SetMinDistance(p.flMinDistance, apply); break;
    case 0x800: b3->SetMaxDistance(p.flMaxDistance, apply); break;
    case 0x1000: b3->SetMode(p.dwMode, apply); break;
    default: b3->SetAllParameters(&p, apply); break;
  }
  b3.Reset();
}

void SND_CDirectSound::ApplyListener(uint32_t bits, const DS3DLISTENER& r) {
  if (!m_listener) return;
  const DWORD apply = m_deferred ? DS3D_DEFERRED : DS3D_IMMEDIATE;
  // Bit 0x08 has no case of its own, so it falls through to SetAllParameters, as does any
  // combination of bits.
  switch (bits) {
    case 0x01: m_listener->SetPosition(r.vPosition.x, r.vPosition.y, r.vPosition.z, apply); break;
    case 0x02: m_listener->SetVelocity(r.vVelocity.x, r.vVelocity.y, r.vVelocity.z, apply); break;
    case 0x04:
      m_listener->SetOrientation(r.vOrientFront.x, r.vOrientFront.y, r.vOrientFront.z, r.vOrientTop.x,
                                 r.vOrientTop.y, r.vOrientTop.z, apply);
      break;
    case 0x10: m_listener->SetDistanceFactor(r.flDistanceFactor, apply); break;
    case 0x20: m_listener->SetRolloffFactor(r.flRolloffFactor, apply); break;
    case 0x40: m_listener->SetDopplerFactor(r.flDopplerFactor, apply); break;
    default: {
      DS3DLISTENER all = r;
      // dwSize is set on the copy, so a record the caller left unsized is still accepted.
      all.dwSize = sizeof(DS3DLISTENER);
      m_listener->SetAllParameters(&all, apply);
      break;
    }
  }
}

void SND_CDirectSound::Render() {
  // Only in deferred mode do the settings queued by AdjustBuffer and ApplyListener take effect
  // here, all at once on each call.
  if (!m_deferred || !m_listener) return;
  if (FAILED(m_listener->CommitDeferredSettings())) {
    S_ConsoleLocation(kLineCommitListener, "SND_CDirectSound::Render", kFile);
    S_ConsolePrintfE("CommitDeferredSettings(): [%s:%d]\n", kFile, 424);
  }
}

HRESULT SND_CDirectSound::SetupListener() {
  HRESULT hr = m_manager ? m_manager->GetListener(m_listener.Put()) : DSERR_UNINITIALIZED;
  if (FAILED(hr)) {
    m_listener.Reset();
    return hr;
  }
  // dwSize is set before GetAllParameters reads the record. The engine's defaults then replace the
  // fields read: the origin, front along +y, top along -z, and a Doppler factor of 0.
  m_listenerRecord = DS3DLISTENER{};
  m_listenerRecord.dwSize = sizeof(DS3DLISTENER);
  m_listener->GetAllParameters(&m_listenerRecord);
  m_listenerRecord.vPosition = D3DVECTOR{0, 0, 0};
  m_listenerRecord.vVelocity = D3DVECTOR{0, 0, 0};
  m_listenerRecord.vOrientFront = D3DVECTOR{0, 1, 0};
  m_listenerRecord.vOrientTop = D3DVECTOR{0, 0, -1};
  m_listenerRecord.flDistanceFactor = 1.0f;
  m_listenerRecord.flRolloffFactor = 1.0f;
  m_listenerRecord.flDopplerFactor = 0.0f;
  // The defaults are applied immediately whatever m_deferred is. This call's result is the
  // function's return value, and the result of GetAllParameters is ignored.
  hr = m_listener->SetAllParameters(&m_listenerRecord, DS3D_IMMEDIATE);
  m_default3d = DS3DBUFFER{};
  m_default3d.dwSize = sizeof(DS3DBUFFER);
  // Inside and outside cone angles of 360 leave the default 3D buffer without cone attenuation.
  m_default3d.dwInsideConeAngle = 360;
  m_default3d.dwOutsideConeAngle = 360;
  m_default3d.vConeOrientation = D3DVECTOR{0, -1, 0};
  m_default3d.lConeOutsideVolume = 0;
  m_default3d.flMinDistance = 1.0f;
  m_default3d.flMaxDistance = 100.0f;
  m_default3d.dwMode = DS3DMODE_NORMAL;
  return hr;
}
