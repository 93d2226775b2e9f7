// Configuration and test hooks of the DirectSound stand-in, and the choice of what is heard.
//
// The stand-in keeps every buffer's bytes, cursors, volume, pan, frequency and 3D state. Playing
// buffers advance with the platform clock; behind them a mixer sums them into one stereo stream of
// 44100 Hz, 16 bits, which goes to one of three outputs:
//   null    nothing is mixed: cursors still move with the clock (the test suite's default)
//   device  the sound card through SDL2's audio output; the mixer runs on SDL's audio callback and
//           the cursors follow what the card really consumed
//   file    a WAV file (ENGINE_AUDIO_OUT, default "engine_audio.wav"), written on the platform clock
// ENGINE_AUDIO=null|device|file chooses; without it, `device` when SDL finds an output device,
// else `null`.
//
// Journal entries (plat::Journal, when switched on):
//   "ds:DirectSoundCreate8"  "ds:CreateSoundBuffer <bytes> <flags hex>"  "ds:DuplicateSoundBuffer"
//   "ds:Release buffer"  "ds:Release device"  "ds:Play <flags>"  "ds:Stop"  "ds:SetCurrentPosition <n>"
//   "ds:SetVolume <n>"  "ds:SetPan <n>"  "ds:SetFrequency <n>"  "ds:Lock <offset> <bytes>"  "ds:Restore"
//   "ds3d:<method> ... <0 immediate|1 deferred>"  "ds3d:Commit"  "ds:ReleasedObjectCall <method>"
// A call that fails has " -> 0x<HRESULT>" appended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"

namespace plat::ds {

enum class AudioMode { Null, Device, File };

// The output in use (chosen from the environment on first use unless a test set it).
AudioMode CurrentAudioMode();
// Tests choose before any device is made. `file` names the WAV file for AudioMode::File.
void SetAudioMode(AudioMode mode, const std::string& file = std::string());
// Parses "null", "device" or "file" (any case); false for anything else.
bool ParseAudioMode(const char* text, AudioMode* mode);
// The mixer's output format.
inline constexpr int kMixRate = 44100;
inline constexpr int kMixChannels = 2;

// One sound device of the machine as DirectSoundEnumerateW lists it.
struct DeviceEntry {
  GUID guid;
  std::u16string description;
  bool createFails = false;  // DirectSoundCreate8 on this GUID fails
};
// Replaces the machine's device list (the enumeration's first entry, the primary sound driver
// without a GUID, is always there in front of these). The default list holds one device.
void SetDevices(const std::vector<DeviceEntry>& devices);
// DirectSoundCreate8 on the default device (no GUID) fails.
void SetDefaultCreateFails(bool fails);
// 3D algorithms other than the default are unavailable: creation returns DS_NO_VIRTUALIZATION.
void SetVirtualizationUnavailable(bool unavailable);

// Buffer loss: every secondary buffer alive is lost (all), or the n-th created (from 0).
void LoseAllBuffers();
// Restore keeps answering DSERR_BUFFERLOST this many times before it succeeds (-1: never).
void SetRestoreFailures(int attempts);
// A restored buffer's bytes are set to this value, so that a missing refill shows.
inline constexpr uint8_t kRestoredFill = 0x5A;

// Counters for tests.
int LiveObjects();          // devices, buffers and listeners not released yet
int ReleasedObjectCalls();  // calls made on objects after their last Release
// Heap bytes kept for released buffer objects (waiting to be made anew for later buffers, so that a
// late call on one is caught and never reads freed memory) and for the list of live buffers. They
// grow with the most buffers ever alive at once, not with every buffer made.
size_t KeptBytes();
// Released buffer objects waiting to be made anew.
size_t KeptBufferObjects();
int RestoreCalls();
void ResetCounters();

// The secondary buffers alive, in creation order (for tests that look at bytes and cursors).
std::vector<IDirectSoundBuffer*> LiveBuffers();
// The bytes of a buffer (shared by its duplicates).
std::vector<uint8_t> BufferBytes(IDirectSoundBuffer* buffer);

// Brings the clock-driven outputs up to the platform clock now: cursors of playing buffers advance
// and, in file mode, the mix is appended to the WAV file. Every call into the stand-in does this
// first; tests call it after moving the clock to flush the file.
void Sync();
// Frees everything the stand-in keeps (released objects, the output). Tests end with it.
void Shutdown();

// The mixer: sums every playing secondary buffer of the device in use into `frames` interleaved
// stereo frames and advances their cursors; `out` may be null to advance only. Takes the lock.
void MixInto(int16_t* out, int frames);

}  // namespace plat::ds
