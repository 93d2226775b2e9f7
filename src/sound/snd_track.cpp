// The note track: a fixed table of notes, updated once per turn. All DirectSound calls of a turn
// happen here, so a request made for a note that has not started yet takes effect when it starts.
#include "sound/snd_track.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/dbg_console.h"
#include "platform/clock.h"
#include "platform/journal.h"
#include "base/engine_host.h"

SND_CTrack g_track;

namespace {
// Note ids: one counter for the process, never reset; 0 means "no note".
uint32_t g_nextNoteId = 1;
}  // namespace

// Only the counter restarts. Notes still in the table keep their ids, so a later note can share an
// id with one of them, and FindNote then returns the lower index.
void SND_NoteIdsRestartForTests() { g_nextNoteId = 1; }

namespace {
// Seconds between two refills of one stream (the stream buffer holds one second).
constexpr float kRefillPeriod = 0.8f;
}  // namespace

// Allocates the table only when none exists and n is positive. A second call, or an n of zero or
// less, keeps the table and count as they are, yet the result is true in every case.
bool SND_CTrack::CreateTrack(int n) {
  if (!m_notes && n > 0) {
    m_notes = std::make_unique<SndNote[]>(size_t(n));
    m_count = n;
  }
  S_ConsolePrintfI("SND_CTrack::CreateTrack 0x%llx",
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_notes.get())));
  plat::Journal("snd:CreateTrack %d", n);
  return true;
}

// Drops the table and every note record without any device call. UpdateNotes returns at once until
// a new table is made.
void SND_CTrack::DestroyTrack() {
  S_ConsolePrintfI("SND_CTrack::DestroyTrack() 0x%llx",
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_notes.get())));
  m_notes.reset();
  m_count = 0;
  plat::Journal("snd:DestroyTrack");
}

// Resets each record in place and keeps the table and its size. No device call is made for notes
// that were playing.
void SND_CTrack::ClearNotes() {
  for (int i = 0; i < m_count; ++i) m_notes[i] = SndNote{};
  plat::Journal("snd:ClearNotes");
}

// Resetting the record clears active and id, so FindNote no longer finds it and AddNote may reuse
// the record.
void SND_CTrack::Free(SndNote& n) { n = SndNote{}; }

// Takes the first inactive record. Returns 0 when there is no table, the name is null or longer
// than SND_MAX_NAME_LENGTH, every record is in use, or no sample of that name is found. Nothing
// reaches the device here: the note starts in the first UpdateNotes after its delay has run out.
uint32_t SND_CTrack::AddNote(const char* name, float delay, const SndPlayBlock& play) {
  if (!m_notes || !name || std::strlen(name) > size_t(SND_MAX_NAME_LENGTH)) return 0;
  int free = -1;
  for (int i = 0; i < m_count && free < 0; ++i)
    if (!m_notes[i].active) free = i;
  if (free < 0) return 0;
  const int slot = g_snd.FindSample(name);
  if (slot < 0) return 0;
  const SndSample& s = *g_snd.Sample(slot);
  SndNote& n = m_notes[free];
  n = SndNote{};
  n.active = 1;
  n.time = delay;
  n.id = g_nextNoteId++;
  std::snprintf(n.name, sizeof n.name, "%s", name);
  n.duration = s.duration;
  n.play = play;
  // The loop wish comes from bit 0 of the caller's flags before a stream forces that bit on below.
  // So a streamed note can loop in its buffer and still end with its data.
  n.loop = (play.play_flags & 1) ? 1 : 0;
  n.music = s.music;
  n.streamed = s.streamed;
  if (n.streamed) n.play.play_flags |= 1;  // the stream buffer always loops
  // The group mask is the device's active mask at add time and replaces whatever the caller's
  // block held. The two distances below likewise replace the caller's values with the sample's.
  n.play.vol_id_mask = g_snd.m_activeVolIdMask;
  // The decibel values are computed here and again when the note starts, so a group volume changed
  // during the delay is honoured.
  n.play.volume_db = g_snd.NoteVolume(n.play.volume, n.play.vol_id_mask, n.music);
  n.play.pan_db = SND_Pan(n.play.pan);
  n.play.ds3d.flMinDistance = s.min_distance;
  n.play.ds3d.flMaxDistance = s.max_distance;
  return n.id;
}

uint32_t SND_CTrack::AddNote2D(const char* name, float delay, int playFlags, float volume, int frequency, float pan) {
  SndPlayBlock b{};
  b.play_flags = playFlags;
  b.volume = volume;
  b.pan = pan;
  b.frequency = frequency;
  b.is3d = 0;
  b.ds3d = g_snd.m_default3d;
  return AddNote(name, delay, b);
}

uint32_t SND_CTrack::AddNote3D(const char* name, float delay, int playFlags, float x, float y, float z, float vx,
                               float vy, float vz) {
  SndPlayBlock b{};
  b.play_flags = playFlags;
  b.volume = 1.0f;
  b.pan = 0.0f;
  b.frequency = 0;
  b.is3d = 1;
  b.ds3d = g_snd.m_default3d;
  b.ds3d.vPosition = D3DVECTOR{x, y, z};
  b.ds3d.vVelocity = D3DVECTOR{vx, vy, vz};
  return AddNote(name, delay, b);
}

// Only active records match, so the id of a freed note gives -1. With no table, m_count is 0 and
// the loop does not run.
int SND_CTrack::FindNote(uint32_t id) const {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active && m_notes[i].id == id) return i;
  return -1;
}

// Requests only mark the record. UpdateNotes acts on them in its next call, whether or not the
// note has started.
bool SND_CTrack::StopNote(uint32_t id) {
  const int i = FindNote(id);
  if (i < 0) return false;
  m_notes[i].stop_request = 1;
  return true;
}

// Returns true for a note that is already paused, without making a new request. ContinueNote
// likewise marks only paused notes.
bool SND_CTrack::PauseNote(uint32_t id) {
  const int i = FindNote(id);
  if (i < 0) return false;
  if (!m_notes[i].paused) m_notes[i].pause_request = 1;
  return true;
}

bool SND_CTrack::ContinueNote(uint32_t id) {
  const int i = FindNote(id);
  if (i < 0) return false;
  if (m_notes[i].paused) m_notes[i].continue_request = 1;
  return true;
}

// Marks every active note, started or pending, for the next UpdateNotes.
void SND_CTrack::StopAll() {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active) m_notes[i].stop_request = 1;
}
void SND_CTrack::PauseAll() {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active) m_notes[i].pause_request = 1;
}
void SND_CTrack::ContinueAll() {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active && m_notes[i].paused) m_notes[i].continue_request = 1;
}

namespace {
// Group numbers are taken modulo 32: g = 33 tests bit 1 of the note's mask, the same as g = 1.
bool InGroup(const SndNote& n, int g) { return (n.play.vol_id_mask >> (unsigned(g) & 31u)) & 1u; }
}  // namespace

void SND_CTrack::StopAllVolId(int g) {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active && InGroup(m_notes[i], g)) m_notes[i].stop_request = 1;
}
void SND_CTrack::PauseAllVolId(int g) {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active && InGroup(m_notes[i], g)) m_notes[i].pause_request = 1;
}
void SND_CTrack::ContinueAllVolId(int g) {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].active && m_notes[i].paused && InGroup(m_notes[i], g)) m_notes[i].continue_request = 1;
}

// Writes the new value into the note's target block and sets its bit. Several adjustments can wait
// together, but they share one delay that each call replaces, so the last call's delay decides
// when all of them apply.
template <typename F>
bool SND_CTrack::Adjust(uint32_t id, float delay, uint32_t bit, F set) {
  const int i = FindNote(id);
  if (i < 0) return false;
  SndNote& n = m_notes[i];
  set(n.target);
  n.adjust_bits |= bit;
  n.adjust_delay = delay;
  return true;
}

bool SND_CTrack::AdjustNoteVol(uint32_t id, float delay, float v) {
  return Adjust(id, delay, SND_ADJ_VOLUME, [&](SndPlayBlock& t) { t.volume = v; });
}
bool SND_CTrack::AdjustNotePan(uint32_t id, float delay, float p) {
  return Adjust(id, delay, SND_ADJ_PAN, [&](SndPlayBlock& t) { t.pan = p; });
}
bool SND_CTrack::AdjustNoteFreq(uint32_t id, float delay, int f) {
  return Adjust(id, delay, SND_ADJ_FREQ, [&](SndPlayBlock& t) { t.frequency = f; });
}
bool SND_CTrack::AdjustNotePos(uint32_t id, float delay, float x, float y, float z) {
  return Adjust(id, delay, SND_ADJ_POS, [&](SndPlayBlock& t) { t.ds3d.vPosition = D3DVECTOR{x, y, z}; });
}
bool SND_CTrack::AdjustNoteVel(uint32_t id, float delay, float x, float y, float z) {
  return Adjust(id, delay, SND_ADJ_VEL, [&](SndPlayBlock& t) { t.ds3d.vVelocity = D3DVECTOR{x, y, z}; });
}
bool SND_CTrack::AdjustNoteOrient(uint32_t id, float delay, float x, float y, float z) {
  return Adjust(id, delay, SND_ADJ_ORIENT, [&](SndPlayBlock& t) { t.ds3d.vConeOrientation = D3DVECTOR{x, y, z}; });
}
bool SND_CTrack::AdjustNoteInConAng(uint32_t id, float delay, int a) {
  return Adjust(id, delay, SND_ADJ_INCONE, [&](SndPlayBlock& t) { t.ds3d.dwInsideConeAngle = DWORD(a); });
}
bool SND_CTrack::AdjustNoteOutConAng(uint32_t id, float delay, int a) {
  return Adjust(id, delay, SND_ADJ_OUTCONE, [&](SndPlayBlock& t) { t.ds3d.dwOutsideConeAngle = DWORD(a); });
}
bool SND_CTrack::AdjustNoteOutsideVol(uint32_t id, float delay, int v) {
  return Adjust(id, delay, SND_ADJ_OUTVOL, [&](SndPlayBlock& t) { t.ds3d.lConeOutsideVolume = v; });
}
bool SND_CTrack::AdjustNoteMinDist(uint32_t id, float delay, float d) {
  return Adjust(id, delay, SND_ADJ_MINDIST, [&](SndPlayBlock& t) { t.ds3d.flMinDistance = d; });
}
bool SND_CTrack::AdjustNoteMaxDist(uint32_t id, float delay, float d) {
  return Adjust(id, delay, SND_ADJ_MAXDIST, [&](SndPlayBlock& t) { t.ds3d.flMaxDistance = d; });
}
bool SND_CTrack::AdjustNoteMode(uint32_t id, float delay, int m) {
  return Adjust(id, delay, SND_ADJ_MODE, [&](SndPlayBlock& t) { t.ds3d.dwMode = DWORD(m); });
}

// True only for a note that has started and whose slot still holds its sample. A pending note
// gives false.
bool SND_CTrack::IsPlaying(uint32_t id) const {
  const int i = FindNote(id);
  return i >= 0 && m_notes[i].started && SampleStillThere(m_notes[i]);
}

// A null sample from the device, an unused slot, or another name in the slot each give false.
// Names compare without regard to case.
bool SND_CTrack::SampleStillThere(const SndNote& n) const {
  const SndSample* s = g_snd.Sample(n.slot);
  return s && s->used && strcasecmp(s->name, n.name) == 0;  // as notes find their samples
}

// Returns the sample's duration copied when the note was added, not the time left; returns -1 when
// no active note has the id.
float SND_CTrack::GetNoteTime(uint32_t id) const {
  const int i = FindNote(id);
  return i >= 0 ? m_notes[i].duration : -1.0f;
}

// Each setter writes the device's listener record at once but only marks a bit. FrameMove sends
// the marked parts in one call after the notes are updated, then clears the bits.
void SND_CTrack::SetListenerPosition(float x, float y, float z) {
  g_snd.m_listenerRecord.vPosition = D3DVECTOR{x, y, z};
  m_listenerBits |= 0x01;
}
void SND_CTrack::SetListenerVelocity(float x, float y, float z) {
  g_snd.m_listenerRecord.vVelocity = D3DVECTOR{x, y, z};
  m_listenerBits |= 0x02;
}
void SND_CTrack::SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz) {
  g_snd.m_listenerRecord.vOrientFront = D3DVECTOR{fx, fy, fz};
  g_snd.m_listenerRecord.vOrientTop = D3DVECTOR{tx, ty, tz};
  m_listenerBits |= 0x04;
}
void SND_CTrack::SetListenerDistanceFactor(float f) {
  g_snd.m_listenerRecord.flDistanceFactor = f;
  m_listenerBits |= 0x10;
}
void SND_CTrack::SetListenerRolloffFactor(float f) {
  g_snd.m_listenerRecord.flRolloffFactor = f;
  m_listenerBits |= 0x20;
}
void SND_CTrack::SetListenerDopplerFactor(float f) {
  g_snd.m_listenerRecord.flDopplerFactor = f;
  m_listenerBits |= 0x40;
}
// Replaces the whole record and marks every bit. dwSize is forced because DirectSound needs it to
// match the structure.
void SND_CTrack::SetListener(const DS3DLISTENER& record) {
  g_snd.m_listenerRecord = record;
  g_snd.m_listenerRecord.dwSize = sizeof(DS3DLISTENER);
  m_listenerBits = 0xFF;
}

// The group-change mask is cleared only after UpdateNotes has let every note see it. So a group
// volume change made between two turns is re-applied to its notes in exactly one update.
void SND_CTrack::FrameMove(float seconds) {
  plat::Journal("snd:FrameMove %.4f", seconds);
  UpdateNotes(seconds);
  if (m_listenerBits) {
    g_snd.ApplyListener(m_listenerBits, g_snd.m_listenerRecord);
    m_listenerBits = 0;
  }
  g_snd.m_changeMask = 0;
  g_snd.Render();
}

// Copies only the flagged fields from target into play, then recomputes the decibel volume and pan
// from the new linear values. The device call gets the bits together with the whole block.
void SND_CTrack::ApplyAdjust(SndNote& n) {
  const uint32_t bits = n.adjust_bits;
  SndPlayBlock& p = n.play;
  const SndPlayBlock& t = n.target;
  if (bits & SND_ADJ_VOLUME) p.volume = t.volume;
  if (bits & SND_ADJ_PAN) p.pan = t.pan;
  if (bits & SND_ADJ_FREQ) p.frequency = t.frequency;
  if (bits & SND_ADJ_POS) p.ds3d.vPosition = t.ds3d.vPosition;
  if (bits & SND_ADJ_VEL) p.ds3d.vVelocity = t.ds3d.vVelocity;
  if (bits & SND_ADJ_INCONE) p.ds3d.dwInsideConeAngle = t.ds3d.dwInsideConeAngle;
  if (bits & SND_ADJ_OUTCONE) p.ds3d.dwOutsideConeAngle = t.ds3d.dwOutsideConeAngle;
  if (bits & SND_ADJ_ORIENT) p.ds3d.vConeOrientation = t.ds3d.vConeOrientation;
  if (bits & SND_ADJ_OUTVOL) p.ds3d.lConeOutsideVolume = t.ds3d.lConeOutsideVolume;
  if (bits & SND_ADJ_MINDIST) p.ds3d.flMinDistance = t.ds3d.flMinDistance;
  if (bits & SND_ADJ_MAXDIST) p.ds3d.flMaxDistance = t.ds3d.flMaxDistance;
  if (bits & SND_ADJ_MODE) p.ds3d.dwMode = t.ds3d.dwMode;
  if (bits & SND_ADJ_VOLUME) p.volume_db = g_snd.NoteVolume(p.volume, p.vol_id_mask, n.music);
  if (bits & SND_ADJ_PAN) p.pan_db = SND_Pan(p.pan);
  g_snd.AdjustBuffer(bits, n.slot, n.buffer, p.ds3d, p.volume_db, p.frequency, p.pan_db);
}

// A streamed note sounds while its sample's stream buffer plays. Any other note asks the device
// about its own buffer index.
bool SND_CTrack::StillSounds(const SndNote& n) const {
  if (n.streamed) {
    const SndSample* s = g_snd.Sample(n.slot);
    return s && s->stream_buffer && s->stream_buffer->IsPlaying();
  }
  return g_snd.IsBufferPlaying(n.slot, n.buffer);
}

// Visits each active record once per call in a fixed order of checks. A lost sample, a pause, a
// continue or a stop each use up the note's whole turn. After those, paused notes wait, started
// notes run, and pending notes count down to their start.
void SND_CTrack::UpdateNotes(float dt) {
  if (!m_notes) return;
  // Streams are refilled by the time that really passed: the frame time stops at 0.1 s, and a
  // slow or stalled turn would otherwise let the play cursor overtake the decoded data.
  const double now = plat::ClockNow();
  // The first call has no earlier clock reading and uses dt. A negative or NaN difference, as from
  // a clock set back, counts as zero.
  float real = m_lastUpdateClock < 0.0 ? dt : float(now - m_lastUpdateClock);
  if (!(real >= 0.0f)) real = 0.0f;
  m_lastUpdateClock = now;
  // Set after one refill, so at most one stream is refilled per call; a stream passed over keeps
  // its run-out timer and refills in a later call.
  bool refilled = false;
  for (int i = 0; i < m_count; ++i) {
    SndNote& n = m_notes[i];
    if (!n.active) continue;
    SndSample* sample = g_snd.Sample(n.slot);
    SndStreamBuffer* stream = n.streamed && sample ? sample->stream_buffer : nullptr;
    if (n.started && !SampleStillThere(n)) {
      // Its sample was freed (the resource deleted, the device made anew): nothing can sound any
      // more, and a looping note would otherwise hold its record for ever.
      Free(n);
      continue;
    }
    // A note that has not started has no buffer, so it saves position 0. Once continued, it goes
    // back to waiting for its start.
    if (n.pause_request) {
      n.saved_position = n.started ? int32_t(g_snd.PauseBuffer(n.slot, n.buffer)) : 0;
      n.paused = 1;
      n.pause_request = 0;
      continue;
    }
    // Replays from the saved position into what may be a different buffer index, so n.buffer is
    // taken from the call.
    if (n.continue_request) {
      if (n.started) {
        if (stream) stream->Start();
        int buffer = -1;
        g_snd.PlaySample(n.slot, n.play, DWORD(n.saved_position), &buffer);
        n.buffer = buffer;
      }
      n.paused = 0;
      n.continue_request = 0;
      continue;
    }
    if (n.stop_request) {
      // A started note whose buffer is gone has nothing left to stop: it is freed all the same.
      if (n.started) g_snd.StopBuffer(n.slot, n.buffer);
      Free(n);
      continue;
    }
    if (n.paused) continue;
    if (n.started) {
      // A set restore flag for this buffer means the sound is played again from the position saved
      // for it. A stream does this by seeking its data and restarting the buffer at 0.
      if (sample && n.buffer >= 0 && n.buffer < SND_MAX_BUFFERS && sample->restore_flags[n.buffer]) {
        int buffer = -1;
        if (stream) {
          stream->Seek(n.saved_position = sample->saved_positions[n.buffer]);
          stream->Start();
          g_snd.PlaySample(n.slot, n.play, 0, &buffer);
        } else {
          g_snd.PlaySample(n.slot, n.play, DWORD(sample->saved_positions[n.buffer]), &buffer);
        }
        sample->restore_flags[n.buffer] = 0;
        n.buffer = buffer;
      }
      // Once started, time counts down from 0. With duration 2.0 and dt 0.5 it reaches -2.0 in the
      // fourth turn, which is not below -2.0. The note can end in the fifth turn, at -2.5, if it
      // neither loops nor still sounds.
      n.time -= dt;
      if (n.time < -n.duration && !n.loop && !StillSounds(n)) {
        Free(n);
        continue;
      }
      if (n.adjust_bits || (n.play.vol_id_mask & g_snd.m_changeMask)) {
        // A group change re-applies the current volume, unless a new volume is pending anyway.
        if ((n.play.vol_id_mask & g_snd.m_changeMask) && !(n.adjust_bits & SND_ADJ_VOLUME)) {
          n.target.volume = n.play.volume;
          n.adjust_bits |= SND_ADJ_VOLUME;
        }
        // A delay of 0.25 with dt 0.1 goes 0.15, 0.05, -0.05, and the change applies in the fourth
        // turn.
        if (n.adjust_delay > 0.0f) {
          n.adjust_delay -= dt;
        } else {
          ApplyAdjust(n);
          n.adjust_bits = 0;
        }
      }
      if (n.streamed) {
        // A stream ends with its data, as a whole sample does, not at the refill after it.
        if (stream) stream->Poll();
        if (!stream || !stream->IsPlaying()) {
          Free(n);
          continue;
        }
        // Refilled when the timer runs out, or would run out before a turn as long as this one.
        n.refill_timer -= real;
        // refill_timer is 0 in a fresh record, so a stream refills on its first started turn. With
        // a timer of 0.8 and turns of 0.3, it goes to 0.5, then to 0.2, which is under 0.3, so it
        // refills in the second turn.
        if ((n.refill_timer <= 0.0f || n.refill_timer < real) && !refilled) {
          stream->Refill();
          n.refill_timer = kRefillPeriod;
          refilled = true;
          // The refill heard the end of a stream that does not loop: the note ends now, not a
          // turn later (a turn may be long).
          if (!stream->IsPlaying()) Free(n);
        }
      }
      continue;
    }
    // Pending: the delay runs down first.
    if (n.time > 0.0f) {
      n.time -= dt;
      continue;
    }
    n.time = 0.0f;
    // The recorded slot is used only while it still holds this exact name and is in use. Otherwise
    // the sample is found again by name, and a name that is no longer loaded ends the note.
    if (!sample || std::strcmp(sample->name, n.name) != 0 || !sample->used) {
      n.slot = g_snd.FindSample(n.name);
      sample = g_snd.Sample(n.slot);
      if (!sample) {
        Free(n);
        continue;
      }
    }
    if (!sample->sound) continue;  // being loaded again
    stream = n.streamed ? sample->stream_buffer : nullptr;
    if (n.streamed && !stream) {
      Free(n);
      continue;
    }
    n.play.volume_db = g_snd.NoteVolume(n.play.volume, n.play.vol_id_mask, n.music);
    n.play.pan_db = SND_Pan(n.play.pan);
    if (stream) {
      // The decoder loops only if the caller asked for it, even though the stream buffer itself
      // always loops.
      if (sample->decoder) sample->decoder->loop = n.loop;
      stream->Start();
    }
    int buffer = -1;
    const HRESULT hr = g_snd.PlaySample(n.slot, n.play, 0, &buffer);
    n.buffer = buffer;
    // The device may hand out a buffer index that another started note of the same sample still
    // holds. The first such record found is freed, so it no longer acts on that buffer.
    for (int j = 0; j < m_count; ++j) {
      SndNote& o = m_notes[j];
      if (j != i && o.active && o.started && o.slot == n.slot && o.buffer == n.buffer) {
        Free(o);
        break;
      }
    }
    // A failed start that does not loop still becomes started and is left to the end check of
    // later turns.
    n.started = 1;
    n.time = 0.0f;
    n.stop_request = 0;
    if (FAILED(hr) && n.loop) {
      // A looping note never ends by itself: one whose start failed would hold its record forever.
      if (stream) stream->Stop();
      Free(n);
      continue;
    }
    // Adjustments made while the note waited are applied at once, whatever adjust_delay they were
    // given.
    ApplyAdjust(n);
    n.adjust_bits = 0;
  }
}
