// The three classes between the sound device object and DirectSound: the device manager
// CSoundDevice (the DirectSound object, the primary format, the listener, sounds made from a file
// or from memory), CSound (one sample's duplicate buffers, handed out in turn) and CWaveReader (a
// RIFF WAVE reader over a file, an executable resource or a memory image).
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/win32/com_ref.h"

// Bytes that a read or a conversion overwrites at once: growing the block leaves them as they are
// instead of zeroing them first.
template <typename T>
struct SndNoInit : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = SndNoInit<U>;
  };
  SndNoInit() = default;
  template <typename U>
  SndNoInit(const SndNoInit<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using SndBytes = std::vector<uint8_t, SndNoInit<uint8_t>>;

// A file read whole by the engine's file reader into out, its size on disk checked against maxBytes
// before anything is read. False, silently, when it is not there, is larger or cannot be sized;
// false when the read fails or comes short (the reader reports a failed read).
bool SND_ReadWholeFile(const WCHAR* path, uint64_t maxBytes, SndBytes* out);

// A wave format as the mixer can take it. The mixer plays PCM of 8 or 16 bits in one or two
// channels; PCM of up to 32 bits (in the plain header or in WAVE_FORMAT_EXTENSIBLE) and of up to
// kMaxChannels channels is converted to 16 bits and to two channels.
struct SndWavPcm {
  enum Verdict {
    kPlays,        // as it is (its header rewritten as plain PCM)
    kConverts,     // to 16 bits, and to two channels when it has more
    kNotPcm,       // another format tag, or an extensible header of another sub-format
    kBadBits,      // a sample size the reader cannot take (bits)
    kBadChannels,  // no channel, or more than kMaxChannels (channels)
    kBadRate,      // a rate outside what a buffer takes (rate)
    kBadLayout,    // the block size does not match the channels and sample size, or a short header
  };
  static constexpr int kMaxChannels = 18;  // one for each speaker position a channel mask can name
  Verdict verdict = kBadLayout;
  int channels = 0;
  int bits = 0;            // the bits of a sample as the header gives them (the valid bits when extensible)
  int containerBytes = 0;  // bytes a sample takes in a block (1 to 4)
  int blockAlign = 0;
  DWORD rate = 0;
  uint32_t channelMask = 0;  // speaker positions of the channels in order (0: the first ones)
  WAVEFORMATEX mixer{};      // what the buffers are made with (kPlays, kConverts)
};
// `format` is what CWaveReader keeps: the 18 bytes of WAVEFORMATEX and the extra bytes it counts.
SndWavPcm SND_DescribeWav(const uint8_t* format, size_t formatBytes);
// Converts `frames` frames of the described data into out (frames x mixer.nBlockAlign bytes).
void SND_ConvertWav(const SndWavPcm& pcm, const uint8_t* data, size_t frames, uint8_t* out);

class CWaveReader {
 public:
  CWaveReader() = default;
  ~CWaveReader() { Close(); }
  CWaveReader(const CWaveReader&) = delete;
  CWaveReader& operator=(const CWaveReader&) = delete;

  // A file (its head now, its data when it is read), else a "WAVE" or "WAV" resource of the
  // executable by that name. Neither there: kNotFound, so that a missing file is not taken for a
  // damaged one.
  static constexpr HRESULT kNotFound = HRESULT(0x80070002);  // the Win32 "file not found" as a result
  // A file on disk larger than maxFileBytes is not read: kTooLarge.
  static constexpr HRESULT kTooLarge = HRESULT(0x80070008);  // the Win32 "not enough memory" as a result
  HRESULT Open(const WCHAR* path, uint64_t maxFileBytes = UINT64_MAX);
  // A RIFF image in memory (copied).
  HRESULT OpenImage(const uint8_t* data, size_t size);
  // Memory mode over PCM data with its format. The data is copied, so that a sound made from
  // memory can refill a lost buffer after the loader has freed its own block.
  HRESULT OpenMemory(const uint8_t* data, DWORD size, const WAVEFORMATEX* format);
  // The same over data the reader takes over.
  HRESULT OpenMemory(SndBytes&& data, const WAVEFORMATEX* format);
  HRESULT Rewind();
  HRESULT Read(uint8_t* destination, DWORD n, DWORD* read);
  DWORD GetSize() const { return m_size; }
  const WAVEFORMATEX* GetFormat() const { return m_format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_format.data()); }
  // What the mixer makes of the format (SND_DescribeWav).
  SndWavPcm Describe() const { return SND_DescribeWav(m_format.data(), m_format.size()); }
  // The data as the mixer takes it (SND_DescribeWav's kPlays or kConverts): the format becomes the
  // plain PCM one, and converted data replaces the file's. False for a format the mixer cannot get.
  bool UseMixerPcm(const SndWavPcm& pcm);
  void Close();

 private:
  HRESULT ReadRiff();
  // The bytes before `end` are in m_head (a file's head grows to the whole file); false when they
  // cannot be.
  bool Have(size_t end);
  // Reads n bytes of the file from `at` (through the load's handle while it is open).
  bool ReadFileAt(size_t at, uint8_t* destination, DWORD n, DWORD* got);
  void CloseFile();

  // A file's first bytes (its data is read from the file), or a whole image: a resource's or a
  // memory image's copy, a file whose chunks reach past its head, or converted data.
  SndBytes m_head;
  std::u16string m_path;          // the file the data is read from (empty: all of it is in m_head)
  HANDLE m_file = INVALID_HANDLE_VALUE;  // open from Open until the data was read to its end once
  size_t m_fileSize = 0;          // of the file or the image
  std::vector<uint8_t> m_format;  // WAVEFORMATEX (18 bytes) and its extra bytes
  size_t m_dataOffset = 0;        // start of the data chunk's bytes in the file or image
  size_t m_readPos = 0;           // next byte of the data chunk
  DWORD m_size = 0;
  bool m_memory = false;          // memory mode: the data is m_head, read from its start every time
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
  // The file's data as the mixer takes it (CWaveReader::UseMixerPcm).
  HRESULT CreateFromFile(CSound** sound, const WCHAR* path, DWORD flags, GUID algorithm, DWORD count);
  // A sound over a reader opened already, whose format the mixer takes (the sound keeps the reader).
  HRESULT CreateFromReader(CSound** sound, std::unique_ptr<CWaveReader> reader, DWORD flags, GUID algorithm,
                           DWORD count);
  // The data is copied: a sound keeps what it refills its buffers from after a loss.
  HRESULT CreateFromMemory(CSound** sound, const uint8_t* data, DWORD size, const WAVEFORMATEX* format,
                           DWORD flags, GUID algorithm, DWORD count);
  // The same over data the sound takes over.
  HRESULT CreateFromMemory(CSound** sound, SndBytes&& data, const WAVEFORMATEX* format, DWORD flags, GUID algorithm,
                           DWORD count);
  LPDIRECTSOUND8 Get() const { return m_ds.get(); }

 private:
  HRESULT MakeBuffers(CSound** sound, std::unique_ptr<CWaveReader> reader, DWORD flags, GUID algorithm, DWORD count,
                      bool logDuplicate);
  ComRef<IDirectSound8> m_ds;
};
