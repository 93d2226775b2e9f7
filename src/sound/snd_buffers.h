// The three classes between the sound device object and DirectSound: the device manager
// CSoundDevice (the DirectSound object, the primary format, the listener, sounds made from a file
// or from memory), CSound (one sample's duplicate buffers, handed out in turn) and CWaveReader (a
// RIFF WAVE reader over a file, an executable resource or a memory image).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/win32/com_ref.h"

// A file read whole by the engine's file reader into out, its size on disk checked against maxBytes
// before anything is read. False, silently, when it is not there, is larger or cannot be sized;
// false when the read fails or comes short (the reader reports a failed read).
bool SND_ReadWholeFile(const WCHAR* path, uint64_t maxBytes, std::vector<uint8_t>* out);

class CWaveReader {
 public:
  CWaveReader() = default;
  ~CWaveReader() { Close(); }
  CWaveReader(const CWaveReader&) = delete;
  CWaveReader& operator=(const CWaveReader&) = delete;

  // A file (read whole), else a "WAVE" or "WAV" resource of the executable by that name. Neither
  // there: kNotFound, so that a missing file is not taken for a damaged one.
  static constexpr HRESULT kNotFound = HRESULT(0x80070002);  // the Win32 "file not found" as a result
  HRESULT Open(const WCHAR* path);
  // A RIFF image in memory (copied).
  HRESULT OpenImage(const uint8_t* data, size_t size);
  // Memory mode over PCM data with its format. The data is copied, so that a sound made from
  // memory can refill a lost buffer after the loader has freed its own block.
  HRESULT OpenMemory(const uint8_t* data, DWORD size, const WAVEFORMATEX* format);
  HRESULT Rewind();
  HRESULT Read(uint8_t* destination, DWORD n, DWORD* read);
  DWORD GetSize() const { return m_size; }
  const WAVEFORMATEX* GetFormat() const { return m_format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_format.data()); }
  void Close();

 private:
  HRESULT ReadRiff();

  std::vector<uint8_t> m_image;   // the whole RIFF image of a file or resource (owned)
  std::vector<uint8_t> m_format;  // WAVEFORMATEX (18 bytes) and its extra bytes
  size_t m_dataOffset = 0;        // start of the data chunk's bytes in the image
  size_t m_readPos = 0;           // file mode: next byte of the data chunk
  DWORD m_size = 0;
  bool m_memory = false;
  const uint8_t* m_memData = nullptr;  // memory mode, not owned
};

class CSound {
 public:
  // Takes the buffers (count of them) and the reader (a new one, which the sound deletes).
  CSound(std::vector<ComRef<IDirectSoundBuffer>> buffers, DWORD size, CWaveReader* reader, DWORD count, DWORD flags);
  // The same with the references in an array: the sound takes them over.
  CSound(LPDIRECTSOUNDBUFFER* buffers, DWORD size, CWaveReader* reader, DWORD count, DWORD flags);
  virtual ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  LPDIRECTSOUNDBUFFER PickBuffer();
  LPDIRECTSOUNDBUFFER GetBuffer(DWORD i) const { return i < m_count ? m_buffers[i].get() : nullptr; }
  HRESULT RestoreBuffer(LPDIRECTSOUNDBUFFER buffer, bool* restored);
  HRESULT FillBuffer(LPDIRECTSOUNDBUFFER buffer, bool repeat);
  HRESULT Play(DWORD priority, DWORD flags, LONG volume, LONG frequency, LONG pan, DWORD start);
  HRESULT Play3D(const DS3DBUFFER* params, DWORD priority, DWORD flags, LONG frequency, LONG volume, DWORD start);
  HRESULT Stop();
  HRESULT Rewind();
  bool IsPlaying() const;
  DWORD Count() const { return m_count; }
  DWORD Flags() const { return m_flags; }
  DWORD LastIndex() const { return m_last; }
  // Index of a buffer of this sound, or -1.
  int IndexOf(LPDIRECTSOUNDBUFFER buffer) const;

  // Restore attempts before a lost buffer is given up (another program holds the card).
  static constexpr int kMaxRestoreAttempts = 50;

 private:
  HRESULT RestoreAndRefill(LPDIRECTSOUNDBUFFER buffer);

  std::vector<ComRef<IDirectSoundBuffer>> m_buffers;
  DWORD m_bufferSize;
  std::unique_ptr<CWaveReader> m_reader;
  DWORD m_count;
  DWORD m_next = 0;
  DWORD m_flags;
  DWORD m_last = 0;
};

class CSoundDevice {
 public:
  CSoundDevice() = default;
  ~CSoundDevice();
  CSoundDevice(const CSoundDevice&) = delete;
  CSoundDevice& operator=(const CSoundDevice&) = delete;

  HRESULT Init(HWND wnd, DWORD cooperativeLevel, const GUID* device);
  HRESULT SetPrimaryFormat(DWORD channels, DWORD rate, DWORD bits);
  HRESULT GetListener(LPDIRECTSOUND3DLISTENER* listener);
  HRESULT CreateFromFile(CSound** sound, const WCHAR* path, DWORD flags, GUID algorithm, DWORD count);
  // The data is copied: a sound keeps what it refills its buffers from after a loss.
  HRESULT CreateFromMemory(CSound** sound, const uint8_t* data, DWORD size, const WAVEFORMATEX* format,
                           DWORD flags, GUID algorithm, DWORD count);
  LPDIRECTSOUND8 Get() const { return m_ds.get(); }

 private:
  HRESULT MakeBuffers(CSound** sound, std::unique_ptr<CWaveReader> reader, DWORD flags, GUID algorithm, DWORD count,
                      bool logDuplicate);
  ComRef<IDirectSound8> m_ds;
};
