#include "sound/snd_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"

// ---- SND_CMemoryFile -----------------------------------------------------------------------------

SND_CMemoryFile::SND_CMemoryFile(const void* data, size_t size)
    : m_data(size + 1024, 0), m_size(size), m_capacity(size + 1024) {
  if (size) std::memcpy(m_data.data(), data, size);
}

size_t SND_CMemoryFile::Read(void* destination, size_t n) {
  const size_t c = std::min(n, m_size - m_pos);
  if (c) std::memcpy(destination, m_data.data() + m_pos, c);
  m_pos += c;
  return c;
}

bool SND_CMemoryFile::Seek(int64_t offset, int origin) {
  int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_pos) : origin == 2 ? int64_t(m_size) : -1;
  if (base < 0) {
    m_pos = 0;
    return false;
  }
  // Overflow-safe: an offset that cannot land inside the data is refused before adding.
  if ((offset > 0 && offset > int64_t(m_size) - base) || (offset < 0 && -offset > base)) {
    m_pos = 0;
    return false;
  }
  m_pos = size_t(base + offset);
  return true;
}

// ---- SndOggDecoder -------------------------------------------------------------------------------

namespace {

size_t CbRead(void* ptr, size_t size, size_t count, void* source) {
  if (size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  return static_cast<SND_CFile*>(source)->Read(ptr, size * count) / size;
}
int CbSeek(void* source, ogg_int64_t offset, int whence) {
  return static_cast<SND_CFile*>(source)->Seek(offset, whence) ? 0 : -1;
}
int CbClose(void*) { return 0; }
long CbTell(void* source) { return long(static_cast<SND_CFile*>(source)->Tell()); }

}  // namespace

bool SndOggDecoder::Open(SND_CFile* source) {
  Close();
  if (!source) return false;
  ov_callbacks cb{CbRead, CbSeek, CbClose, CbTell};
  if (ov_open_callbacks(source, &m_file, nullptr, 0, cb) != 0) return false;
  vorbis_info* info = ov_info(&m_file, -1);
  if (!info || info->channels < 1 || info->rate < 1) {
    ov_clear(&m_file);
    return false;
  }
  m_channels = info->channels;
  m_rate = int(info->rate);
  m_format = 1;
  m_source = source;
  m_totalFrames = 0;
  if (ov_seekable(&m_file)) {
    // vorbisfile may leave a chained file past its first link after the open (seen with a first
    // link of one page): the stream starts at its first frame.
    if (ov_pcm_tell(&m_file) != 0) ov_pcm_seek(&m_file, 0);
    const long links = ov_streams(&m_file);
    for (long i = 0; i < links; ++i) {
      const vorbis_info* li = ov_info(&m_file, int(i));
      const ogg_int64_t n = ov_pcm_total(&m_file, int(i));
      if (!li || li->channels != m_channels || li->rate != m_rate || n < 0) break;
      m_totalFrames += n;
    }
  }
  return true;
}

void SndOggDecoder::Close() {
  if (m_source) ov_clear(&m_file);
  m_source = nullptr;
}

int SndOggDecoder::Read(int frames, uint8_t* destination) {
  if (!m_source || frames <= 0) return 0;
  const int bpf = BytesPerFrame();
  if (bpf <= 0) return 0;
  const int64_t want = int64_t(frames) * bpf;
  int64_t got = 0;
  int holes = 0;
  while (got < want) {
    int bitstream = 0;
    const int chunk = int(std::min<int64_t>(want - got, 4096));
    const long r = ov_read(&m_file, reinterpret_cast<char*>(destination + got), chunk, 0, 2, 1, &bitstream);
    if (r == 0) break;
    if (r < 0) {
      // A hole in the data is skipped; any other failure ends the data. Bounded, so that a stream
      // that keeps reporting holes cannot hold the turn.
      if (r == OV_HOLE && ++holes < 64) continue;
      break;
    }
    vorbis_info* info = ov_info(&m_file, -1);
    if (!info || info->channels != m_channels || info->rate != m_rate) break;  // a chained stream changed
    got += r;
  }
  return int(got / bpf);
}

int SndOggDecoder::LoopingRead(int frames, uint8_t* destination) {
  if (!loop) return Read(frames, destination);
  const int bpf = BytesPerFrame();
  int done = 0;
  while (done < frames) {
    int r = Read(frames - done, destination + size_t(done) * bpf);
    if (r == 0) {
      Rewind();
      r = Read(frames - done, destination + size_t(done) * bpf);
      if (r == 0) break;
    }
    done += r;
  }
  return done;
}

void SndOggDecoder::Rewind() {
  if (m_source && ov_seekable(&m_file)) ov_pcm_seek(&m_file, 0);
}
void SndOggDecoder::Seek(int64_t frame) {
  if (m_source && ov_seekable(&m_file)) ov_pcm_seek(&m_file, frame);
}
int64_t SndOggDecoder::Tell() { return m_source && ov_seekable(&m_file) ? ov_pcm_tell(&m_file) : 0; }
int64_t SndOggDecoder::TotalFrames() { return m_source ? m_totalFrames : 0; }

// ---- SndStreamBuffer -----------------------------------------------------------------------------

void SndStreamBuffer::Init(LPDIRECTSOUNDBUFFER buffer, int lengthFrames, SndOggDecoder* decoder) {
  m_buffer = buffer;
  m_length = lengthFrames;
  m_decoder = decoder;
  m_frequency = 0;
  if (m_buffer) m_buffer->GetFrequency(&m_frequency);
  m_playing = 0;
  m_bytesPerFrame = decoder ? decoder->BytesPerFrame() : 0;
  RefillFromDecoder();
}

void SndStreamBuffer::Bind(LPDIRECTSOUNDBUFFER buffer) {
  // The position is taken before the new buffer (whose cursor says nothing about the stream) is in.
  const int64_t position = std::max<int64_t>(Position(), 0);
  m_buffer = buffer;
  const bool wasPlaying = m_playing != 0;
  Seek(position);
  m_playing = wasPlaying ? 1 : 0;
}

void SndStreamBuffer::Unbind() { m_buffer = nullptr; }

int SndStreamBuffer::Decode(int frames, uint8_t* destination) {
  if (frames <= 0 || m_bytesPerFrame <= 0) return 0;
  const int got = m_decoder ? m_decoder->LoopingRead(frames, destination) : 0;
  // Holding the last frame instead would be a constant level, heard as a click and a hum until the
  // end is noticed.
  if (got < frames) {
    Silence(destination + size_t(got) * m_bytesPerFrame, frames - got);
    m_dataEnded = true;
  } else if (m_decoder && !m_decoder->loop && m_decoder->TotalFrames() > 0 &&
             m_decoder->Tell() >= m_decoder->TotalFrames()) {
    m_dataEnded = true;  // the data ended right at the end of this read
  }
  m_framesDecoded += got;
  return got;
}

void SndStreamBuffer::Silence(uint8_t* destination, int frames) const {
  if (frames <= 0 || m_bytesPerFrame <= 0) return;
  // The decoder gives signed 16-bit frames only: silence is zero.
  std::memset(destination, 0, size_t(frames) * size_t(m_bytesPerFrame));
}

void SndStreamBuffer::Prefill() {
  if (!m_buffer || m_bytesPerFrame <= 0) return;
  void* p = nullptr;
  DWORD n = 0;
  if (FAILED(m_buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) return;
  const int frames = int(n / DWORD(m_bytesPerFrame));
  const int got = Decode(frames, static_cast<uint8_t*>(p));
  m_writePos = got == frames ? 0 : got;
  m_buffer->Unlock(p, n, nullptr, 0);
}

void SndStreamBuffer::Start() {
  if (!m_playing) m_clockMark = plat::ClockNow();
  m_playing = 1;
}

void SndStreamBuffer::Stop() {
  if (m_buffer) m_buffer->Stop();
  if (m_playing) m_heardBefore += plat::ClockNow() - m_clockMark;
  m_playing = 0;
}

double SndStreamBuffer::HeardSeconds() const {
  return m_heardBefore + (m_playing ? plat::ClockNow() - m_clockMark : 0.0);
}

void SndStreamBuffer::RestartClock() {
  m_clockMark = plat::ClockNow();
  m_heardBefore = 0.0;
}

bool SndStreamBuffer::Advance(int* playFrame) {
  DWORD playBytes = 0;
  if (FAILED(m_buffer->GetCurrentPosition(&playBytes, nullptr))) return false;
  const int p = int(playBytes / DWORD(m_bytesPerFrame)) % m_length;
  int64_t played = p - m_lastPlayPos;
  if (p < m_lastPlayPos) played += m_length;
  // Whole laps leave the cursor where it was: the time heard since the last look counts them.
  DWORD frequency = 0;
  // Without frequency control the buffer plays at its own rate: one buffer length a second.
  if (FAILED(m_buffer->GetFrequency(&frequency)) || frequency == 0) frequency = m_frequency ? m_frequency : DWORD(m_length);
  const double expected = HeardSeconds() * double(frequency);
  RestartClock();
  if (expected - double(played) > 0.5 * m_length && expected < 1e15) {
    const int64_t laps = int64_t(std::floor((expected - double(played)) / m_length + 0.5));
    played += laps * m_length;
  }
  m_framesPlayed += played;
  m_playedSinceRefill += played;
  m_lastPlayPos = p;
  *playFrame = p;
  return true;
}

void SndStreamBuffer::Poll() {
  if (!m_playing || !m_buffer || m_bytesPerFrame <= 0 || m_length <= 0 || !m_dataEnded) return;
  int p = 0;
  if (Advance(&p)) EndIfHeard();
}

void SndStreamBuffer::Refill() {
  if (!m_playing || !m_buffer || m_bytesPerFrame <= 0 || m_length <= 0) return;
  int p = 0;
  if (!Advance(&p)) return;
  const int64_t played = m_playedSinceRefill;
  m_playedSinceRefill = 0;
  if (played >= m_length) {
    if (RefillAfterLaps(p)) EndIfHeard();
    return;
  }
  int free = p - m_writePos;
  if (free < 0) free += m_length;
  if (free == 0) {
    EndIfHeard();
    return;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(m_buffer->Lock(DWORD(m_writePos * m_bytesPerFrame), DWORD(free * m_bytesPerFrame), &p1, &n1, &p2, &n2, 0)))
    return;
  const int f1 = int(n1 / DWORD(m_bytesPerFrame));
  int decoded = Decode(f1, static_cast<uint8_t*>(p1));
  if (p2 && n2) {
    const int f2 = int(n2 / DWORD(m_bytesPerFrame));
    if (decoded == f1) {
      decoded += Decode(f2, static_cast<uint8_t*>(p2));
    } else {
      Silence(static_cast<uint8_t*>(p2), f2);
    }
  }
  // Past the end of the data the silence counts as written too: otherwise the frames of the lap
  // before would be heard again before the end is noticed.
  const int written = int((n1 + n2) / DWORD(m_bytesPerFrame));
  m_writePos = (m_writePos + (decoded < written ? written : decoded)) % m_length;
  m_buffer->Unlock(p1, n1, p2, n2);
  EndIfHeard();
}

bool SndStreamBuffer::RefillAfterLaps(int playFrame) {
  void* data = nullptr;
  DWORD n = 0;
  if (FAILED(m_buffer->Lock(0, 0, &data, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) return false;
  uint8_t* base = static_cast<uint8_t*>(data);
  const int frames = std::min(int(n / DWORD(m_bytesPerFrame)), m_length);
  // Everything decoded was heard: the decoder first passes over what was heard beyond it, into the
  // buffer that is filled again below. A looping stream passes over whole rounds at once.
  int64_t skip = m_framesPlayed - m_framesDecoded;
  const int64_t total = m_decoder ? m_decoder->TotalFrames() : 0;
  if (m_decoder && m_decoder->loop && total > 0 && skip > total) {
    const int64_t rounds = skip / total;
    skip -= rounds * total;
    m_framesDecoded += rounds * total;
  }
  while (skip > 0 && frames > 0) {
    const int want = int(std::min<int64_t>(skip, frames));
    const int got = Decode(want, base);
    skip -= want;
    if (got < want) break;  // the end of a stream that does not loop
  }
  // The cursor is at playFrame: the frames from there on, round the end, are the next heard.
  const int start = std::clamp(playFrame, 0, frames);
  const int f1 = frames - start;
  int decoded = Decode(f1, base + size_t(start) * m_bytesPerFrame);
  if (decoded == f1) {
    decoded += Decode(start, base);
  } else {
    Silence(base, start);
  }
  m_writePos = m_length > 0 ? (start + (decoded < frames ? frames : decoded)) % m_length : 0;
  m_buffer->Unlock(data, n, nullptr, 0);
  return true;
}

void SndStreamBuffer::EndIfHeard() {
  // Only a decoder that ran out ends the stream: a cursor that overtook the decoded data (a stalled
  // turn) is caught up by the refill instead.
  if (!m_dataEnded || (m_decoder && m_decoder->loop) || m_framesPlayed < m_framesDecoded) return;
  // The end of a stream that does not loop has been heard.
  Stop();
  m_buffer->SetCurrentPosition(0);
  if (m_decoder) m_decoder->Rewind();
  RefillFromDecoder();
}

void SndStreamBuffer::RefillFromDecoder() {
  m_lastPlayPos = m_writePos = 0;
  m_framesDecoded = m_framesPlayed = m_playedSinceRefill = 0;
  m_dataEnded = false;
  Prefill();
  RestartClock();
}

void SndStreamBuffer::Seek(int64_t frame) {
  const bool wasPlaying = m_playing != 0;
  Stop();
  if (m_decoder) m_decoder->Seek(frame);
  RefillFromDecoder();
  if (wasPlaying) m_playing = 1;
}

void SndStreamBuffer::Rewind() {
  const bool wasPlaying = m_playing != 0;
  Stop();
  if (m_buffer) m_buffer->SetCurrentPosition(0);
  if (m_decoder) m_decoder->Rewind();
  RefillFromDecoder();
  if (wasPlaying) m_playing = 1;
}

int64_t SndStreamBuffer::Position() {
  if (!m_decoder) return 0;
  // The frames heard since the last refill count too: the position is the frame heard now.
  int64_t sinceRefill = 0;
  DWORD playBytes = 0;
  if (m_buffer && m_bytesPerFrame > 0 && m_length > 0 && SUCCEEDED(m_buffer->GetCurrentPosition(&playBytes, nullptr))) {
    const int p = int(playBytes / DWORD(m_bytesPerFrame)) % m_length;
    sinceRefill = p - m_lastPlayPos;
    if (p < m_lastPlayPos) sinceRefill += m_length;
  }
  int64_t pos = m_decoder->Tell() + m_framesPlayed + sinceRefill - m_framesDecoded;
  const int64_t total = m_decoder->TotalFrames();
  if (total > 0)
    while (pos < 0) pos += total;
  return pos;
}
