// Streaming: an Ogg Vorbis file kept encoded in memory is decoded a piece at a time into a looping
// DirectSound buffer of one second. SND_CFile is the byte source (SND_CMemoryFile its in-memory
// form), SndOggDecoder reads PCM frames through vorbisfile, SndStreamBuffer keeps the buffer filled
// ahead of its play cursor.
#pragma once
#include <cstdint>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "platform/dsound/dsound.h"

class SND_CFile {
 public:
  virtual size_t Read(void* destination, size_t n) = 0;
  // origin: 0 start, 1 current position, 2 end. A target outside the data: false, position 0.
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  virtual ~SND_CFile() = default;
};

class SND_CMemoryFile : public SND_CFile {
 public:
  // Keeps its own copy of the data.
  SND_CMemoryFile(const void* data, size_t size);
  size_t Read(void* destination, size_t n) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() override { return int64_t(m_pos); }
  size_t Size() const { return m_size; }
  size_t Capacity() const { return m_capacity; }

 private:
  std::vector<uint8_t> m_data;
  size_t m_pos = 0;
  size_t m_size;
  size_t m_capacity;
};

class SndOggDecoder {
 public:
  SndOggDecoder() = default;
  ~SndOggDecoder() { Close(); }
  SndOggDecoder(const SndOggDecoder&) = delete;
  SndOggDecoder& operator=(const SndOggDecoder&) = delete;

  bool Open(SND_CFile* source);
  void Close();
  // Stops early where a chained stream changes its channels or rate: only the links of the first
  // link's format, from the start up to the first change, are read.
  int Read(int frames, uint8_t* destination);
  int LoopingRead(int frames, uint8_t* destination);
  void Rewind();
  void Seek(int64_t frame);
  int64_t Tell();
  // The frames Read can give from the start: the first links that share the first link's format
  // (0 for a stream that cannot seek).
  int64_t TotalFrames();
  int BytesPerFrame() const { return m_format == 0 ? m_channels : m_format == 1 ? m_channels * 2 : 0; }
  int Channels() const { return m_channels; }
  int Rate() const { return m_rate; }
  bool IsOpen() const { return m_source != nullptr; }

  uint8_t loop = 0;

 private:
  SND_CFile* m_source = nullptr;
  OggVorbis_File m_file{};
  int m_channels = 0;
  int m_rate = 0;
  int m_format = 1;
  int64_t m_totalFrames = 0;
};

class SndStreamBuffer {
 public:
  SndStreamBuffer() = default;
  SndStreamBuffer(const SndStreamBuffer&) = delete;
  SndStreamBuffer& operator=(const SndStreamBuffer&) = delete;

  void Init(LPDIRECTSOUNDBUFFER buffer, int lengthFrames, SndOggDecoder* decoder);
  // Binds the stream to another buffer of the same length (the sample's sound was made again) and
  // fills it from the stream's current position, so the next play starts where the stream is.
  void Bind(LPDIRECTSOUNDBUFFER buffer);
  // Forgets the buffer (the sound that owned it is gone): nothing is refilled until Bind.
  void Unbind();
  void Start();
  void Stop();
  bool IsPlaying() const { return m_playing != 0; }
  // Counts what the play cursor passed since the last look and ends the stream once the last frame
  // of its data has been heard (it then stops, rewound, as the refill that hears the end does). No
  // decoding: the sound update calls it every turn, so a stream ends with its data, not at the next
  // refill.
  void Poll();
  void Refill();
  void Seek(int64_t frame);
  void Rewind();
  int64_t Position();
  LPDIRECTSOUNDBUFFER Buffer() const { return m_buffer; }

 private:
  // Past the end of the data the frames are silence.
  int Decode(int frames, uint8_t* destination);
  void Silence(uint8_t* destination, int frames) const;
  void Prefill();
  // Adds the frames the play cursor passed since the last look to the frames played (and to those
  // played since the last refill); false when the cursor cannot be read.
  bool Advance(int* playFrame);
  // Seconds the stream has been playing since the last refill: the play cursor only tells where
  // it is within the buffer, not how many laps it made.
  double HeardSeconds() const;
  void RestartClock();
  // After a lap or more: the whole buffer again, from where the stream is now. False when the
  // buffer could not be locked.
  bool RefillAfterLaps(int playFrame);
  void EndIfHeard();
  // The counts from zero and the buffer filled anew from where the decoder now is.
  void RefillFromDecoder();

  uint8_t m_playing = 0;
  LPDIRECTSOUNDBUFFER m_buffer = nullptr;
  int m_length = 0;
  int m_writePos = 0;
  int m_lastPlayPos = 0;
  DWORD m_frequency = 0;
  SndOggDecoder* m_decoder = nullptr;
  int m_bytesPerFrame = 0;
  int64_t m_framesDecoded = 0;
  int64_t m_framesPlayed = 0;
  int64_t m_playedSinceRefill = 0;
  bool m_dataEnded = false;  // the decoder ran out since the last rewind or seek
  double m_clockMark = 0.0;    // platform clock at the last refill or start
  double m_heardBefore = 0.0;  // seconds played before a stop since the last refill
};
