// Notes and the track. A note is one playing (or waiting) instance of a sample; scripts add notes
// and make requests on them by id, and the once-per-turn update carries every request out.
#pragma once
#include <cstdint>
#include <memory>

#include "sound/snd_main.h"

// One record of the track's table. active marks a used record, started separates waiting notes
// from sounding ones, and the request flags are set by the public calls and cleared by
// UpdateNotes.
struct SndNote {
  uint8_t active;
  uint8_t started;
  // What the caller asked for, taken from bit 0 of the play flags. A streamed note's play flags
  // may loop while this stays 0.
  uint8_t loop;
  uint8_t music;
  uint8_t streamed;
  // Seconds until the next refill of a streamed note; 0 in a fresh record.
  float refill_timer;
  uint8_t paused;
  uint8_t continue_request;
  uint8_t pause_request;
  // Play position kept across a pause, or the position a restored stream was sought to.
  int32_t saved_position;
  uint8_t stop_request;
  int32_t wait_for_id;
  int32_t wait_table_position;
  // SND_ADJ_ bits of the target fields still to be copied into play.
  uint32_t adjust_bits;
  uint32_t id;
  // Before the start, the delay left. After the start, a count that runs below zero by the seconds
  // played.
  float time;
  float duration;
  // Sample slot, and below it the buffer index the device returned at the start or the latest
  // replay.
  int32_t slot;
  int32_t buffer;
  char name[128];
  SndPlayBlock play;
  float adjust_delay;
  SndPlayBlock target;
};

inline constexpr uint32_t SND_ADJ_VOLUME = 0x1, SND_ADJ_PAN = 0x2, SND_ADJ_FREQ = 0x4, SND_ADJ_POS = 0x10,
                          SND_ADJ_VEL = 0x20, SND_ADJ_INCONE = 0x40, SND_ADJ_OUTCONE = 0x80,
                          SND_ADJ_ORIENT = 0x100, SND_ADJ_OUTVOL = 0x200, SND_ADJ_MINDIST = 0x400,
                          SND_ADJ_MAXDIST = 0x800, SND_ADJ_MODE = 0x1000;

class SND_CTrack {
 public:
  bool CreateTrack(int n);
  void DestroyTrack();
  void ClearNotes();
  uint32_t AddNote(const char* name, float delay, const SndPlayBlock& play);
  uint32_t AddNote2D(const char* name, float delay, int playFlags, float volume, int frequency, float pan);
  uint32_t AddNote3D(const char* name, float delay, int playFlags, float x, float y, float z, float vx, float vy,
                     float vz);
  int FindNote(uint32_t id) const;
  bool StopNote(uint32_t id);
  bool PauseNote(uint32_t id);
  bool ContinueNote(uint32_t id);
  void StopAll();
  void PauseAll();
  void ContinueAll();
  void StopAllVolId(int g);
  void PauseAllVolId(int g);
  void ContinueAllVolId(int g);

  bool AdjustNoteVol(uint32_t id, float delay, float volume);
  bool AdjustNotePan(uint32_t id, float delay, float pan);
  bool AdjustNoteFreq(uint32_t id, float delay, int frequency);
  bool AdjustNotePos(uint32_t id, float delay, float x, float y, float z);
  bool AdjustNoteVel(uint32_t id, float delay, float x, float y, float z);
  bool AdjustNoteOrient(uint32_t id, float delay, float x, float y, float z);
  bool AdjustNoteInConAng(uint32_t id, float delay, int angle);
  bool AdjustNoteOutConAng(uint32_t id, float delay, int angle);
  bool AdjustNoteOutsideVol(uint32_t id, float delay, int volume);
  bool AdjustNoteMinDist(uint32_t id, float delay, float distance);
  bool AdjustNoteMaxDist(uint32_t id, float delay, float distance);
  bool AdjustNoteMode(uint32_t id, float delay, int mode);

  bool IsPlaying(uint32_t id) const;
  float GetNoteTime(uint32_t id) const;

  // Listener record setters (the record lives in the sound device object).
  void SetListenerPosition(float x, float y, float z);
  void SetListenerVelocity(float x, float y, float z);
  void SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz);
  void SetListenerDistanceFactor(float f);
  void SetListenerRolloffFactor(float f);
  void SetListenerDopplerFactor(float f);
  void SetListener(const DS3DLISTENER& record);

  void FrameMove(float seconds);
  void UpdateNotes(float dt);

  int Count() const { return m_count; }
  // Null when there is no table or i is out of range.
  const SndNote* Note(int i) const { return m_notes && i >= 0 && i < m_count ? &m_notes[size_t(i)] : nullptr; }
  uint32_t ListenerBits() const { return m_listenerBits; }

 private:
  template <typename F>
  bool Adjust(uint32_t id, float delay, uint32_t bit, F set);
  void ApplyAdjust(SndNote& n);
  void Free(SndNote& n);
  bool StillSounds(const SndNote& n) const;
  // The note's slot still holds the sample it started on.
  bool SampleStillThere(const SndNote& n) const;

  int m_count = 0;
  std::unique_ptr<SndNote[]> m_notes;
  // Listener parts changed since the last FrameMove, as marked by the setters.
  uint32_t m_listenerBits = 0;
  // Clock reading of the last UpdateNotes; negative until the first one.
  double m_lastUpdateClock = -1.0;
};

extern SND_CTrack g_track;

// Test programs that run many tests in one process: note ids from 1 again.
void SND_NoteIdsRestartForTests();
