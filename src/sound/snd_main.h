// The sound device object: the one place where the engine meets DirectSound. SND_CDirectSound owns
// the device manager, the 128 named sample slots, the effects and music volumes, the 32 volume
// groups, the listener and the default 3D buffer record; SND_CSound adds the list of sound devices
// and device creation. One static object, main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dsound/dsound.h"
#include "platform/win32/com_ref.h"
#include "sound/snd_buffers.h"
#include "sound/snd_stream.h"

class CMultiFile;

inline constexpr int SND_MAX_SAMPLES = 128;
inline constexpr int SND_MAX_BUFFERS = 16;
inline constexpr int SND_VOL_GROUPS = 32;
inline constexpr int SND_MAX_DEVICES = 16;
inline constexpr DWORD SND_WAV_MAX_BYTES = 0xA00000;
// The most PCM an Ogg sample loaded whole may decode to: 64 MiB, six minutes of 44.1 kHz stereo.
// Longer sounds are streamed.
inline constexpr size_t SND_OGG_MAX_PCM_BYTES = size_t(64) << 20;
// The longest sample name: what a note can hold (its name field is 128 bytes).
inline constexpr int SND_MAX_NAME_LENGTH = 127;

// How a note plays (kept in the note, handed to the buffer).
struct SndPlayBlock {
  int32_t play_flags;  // bit 0: looping
  int32_t zero;
  float volume;        // 0 to 1
  int32_t volume_db;   // hundredths of a decibel
  float pan;           // -1 to 1
  int32_t pan_db;
  int32_t frequency;   // hertz; -1 leave the buffer's, 0 the sample's own
  uint8_t is3d;
  uint32_t vol_id_mask;
  DS3DBUFFER ds3d;
};

struct SndSample {
  uint8_t used;
  char name[131];
  float duration;
  uint32_t creation_flags;
  CSound* sound;
  uint8_t music;
  uint8_t is3d;
  float min_distance, max_distance;
  uint8_t streamed;
  // A streamed sample's source, its decoder (which reads the source) and its stream buffer (which reads
  // the decoder): they go in the reverse order. The stream buffer stays a plain pointer, owned by the
  // slot: tests keep it as one to see that it outlives a device change.
  std::unique_ptr<SND_CMemoryFile> memory_file;
  std::unique_ptr<SndOggDecoder> decoder;
  SndStreamBuffer* stream_buffer;
  int32_t saved_positions[SND_MAX_BUFFERS];
  int32_t restore_flags[SND_MAX_BUFFERS];
};

// Linear volume (0 to 1) to hundredths of a decibel; values outside 0 to 1 (and NaN) are brought
// into that range first, so the result is always one a buffer accepts (-10000 to 0).
int SND_Volume(float x);
// Pan (-1 left to 1 right) to hundredths of a decibel, -10000 to 10000.
int SND_Pan(float p);

// Where a sample's file was found. The candidates are the file name with ".wav" and with ".ogg"
// appended; a WAV is read from disk only, an Ogg from disk or from an archive of the search list.
struct SndSampleFile {
  std::u16string wavName, oggName;  // the candidates
  std::u16string wavPath, oggPath;  // where each was found on disk, else the candidate itself
  int wavFound = 0;                 // the search list's answer for the WAV: 0 none, 1 on disk, 2 in an archive
  bool oggOnDisk = false;           // looked for only when no WAV is on disk
  CMultiFile* oggArchive = nullptr;
};

class SND_CDirectSound {
 public:
  HRESULT InitDirectSound(HWND wnd, const GUID* device, bool listener, bool deferred);
  HRESULT FreeDirectSound();

  int FindSample(const char* name) const;
  int FindSampleExact(const char* name) const;
  int FindFreeSlot() const;
  void ReleaseSampleSound(int slot);
  void StopSample(int slot);
  void StopAllSamples();

  bool IsBufferPlaying(int slot, int buffer) const;
  bool StopBuffer(int slot, int buffer);
  DWORD PauseBuffer(int slot, int buffer);
  // Plays the slot's sample with the note's play block; the buffer handed out is stored in
  // *bufferOut (its index in the slot's sound, -1 when none).
  HRESULT PlaySample(int slot, const SndPlayBlock& block, DWORD start, int* bufferOut = nullptr);
  void SetReverseStereo(bool on) { m_reverseStereo = on ? 1 : 0; }

  // Loading (snd_main_load).
  int LoadSample(int* slotOut, const char* name, int buffers, const WCHAR* file, DWORD flags, bool music,
                 bool streamed, float minDistance, float maxDistance, int algorithm);
  // LoadSample's two jobs: finding the file, then making the slot's sound from it (the WAV unless
  // only an Ogg is on disk, the Ogg when no WAV on disk gave one; each made again without 3D control
  // when that is what failed, which *flags then loses). DecodeSample returns 0 or the failure.
  static SndSampleFile FindSampleFile(const WCHAR* file);
  int DecodeSample(int slot, int buffers, const SndSampleFile& where, DWORD* flags, int algorithm, bool reload);
  int CreateBufferWav(int slot, int buffers, const WCHAR* path, DWORD flags, int algorithm);
  int LoadOggStatic(int slot, int buffers, const WCHAR* path, DWORD flags, int algorithm, const uint8_t* data,
                    DWORD size);
  int LoadOggStream(bool reload, int slot, const WCHAR* path, DWORD flags, int algorithm, const uint8_t* data,
                    DWORD size);
  void FreeSample(int slot);
  void SavePlayPositions();
  void RestorePlayPositions();
  static GUID Get3DAlgorithm(int algorithm);

  // Volumes, listener and buffer parameters.
  int NoteVolume(float volume, uint32_t mask, bool music) const;
  void SetGlobalVolume(float fxSetting, float musicSetting);
  void AdjustBuffer(uint32_t bits, int slot, int buffer, const DS3DBUFFER& params, int volumeDb, int frequency,
                    int panDb);
  void ApplyListener(uint32_t bits, const DS3DLISTENER& record);
  void Render();
  HRESULT SetupListener();

  SndSample* Sample(int slot) { return slot >= 0 && slot < SND_MAX_SAMPLES ? &m_slots[slot] : nullptr; }
  const SndSample* Sample(int slot) const { return slot >= 0 && slot < SND_MAX_SAMPLES ? &m_slots[slot] : nullptr; }
  LPDIRECTSOUNDBUFFER Buffer(int slot, int buffer) const;
  CSoundDevice* Manager() const { return m_manager.get(); }
  LPDIRECTSOUND3DLISTENER Listener() const { return m_listener.get(); }

  uint8_t m_reverseStereo = 0;
  float m_groupVolumes[SND_VOL_GROUPS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  uint32_t m_activeVolIdMask = 1;
  uint32_t m_changeMask = 0;
  float m_fxVolume = 1.0f;
  float m_musicVolume = 1.0f;
  ComRef<IDirectSound3DListener> m_listener;
  DS3DLISTENER m_listenerRecord{};
  SndSample m_slots[SND_MAX_SAMPLES] = {};
  uint8_t m_deferred = 0;
  DS3DBUFFER m_default3d{};

 protected:
  std::unique_ptr<CSoundDevice> m_manager;  // while a device is made
};

class SND_CSound : public SND_CDirectSound {
 public:
  HRESULT EnumDevices();
  int CreateDevice(HWND wnd, int device);
  void DestroyDevice();

  int m_deviceCount = 0;
  GUID m_deviceGuids[SND_MAX_DEVICES] = {};
  WCHAR m_deviceNames[SND_MAX_DEVICES][255] = {};
};

// The engine's one sound device object.
// Never destroyed: a process that ends without FreeDirectSound releases nothing at exit.
extern SND_CSound& g_snd;
