/*
 * Loads RIFF WAVE sounds and turns them into DirectSound buffers. CWaveReader parses a file, an
 * executable resource or a memory image; from a file it keeps only the head and reads the data
 * later through a handle or the path. SND_DescribeWav judges the kept format and SND_ConvertWav
 * reduces deeper or wider PCM to 16-bit stereo. The expected order is Open, then
 * UseMixerPcm(Describe()), then CSoundDevice::CreateFromReader; MakeBuffers builds the buffers,
 * and the CSound constructor fills each one from the reader. CSound then hands its buffers out in
 * turn, and it restores and refills a lost buffer before playing it.
 */
#include "sound/snd_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/clock.h"
#include "platform/win32/fs.h"
#include "platform/dsound/resource.h"

namespace {

// Little-endian assembly: the bytes 10 00 00 00 give 16.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Whole files above this are not read at all (the loader refuses WAV files above 10 MiB first).
constexpr uint64_t kMaxImage = 64u << 20;
// What Open reads of a file first: the chunks before the data of nearly every file.
constexpr size_t kHeadBytes = 4096;

}  // namespace

bool SND_ReadWholeFile(const WCHAR* path, uint64_t maxBytes, SndBytes* out) {
  uint64_t size = 0;
  // The size on disk is checked before anything is allocated. Sizes above UINT32_MAX are refused
  // because the reader takes a DWORD count; on these early refusals out is left as it was.
  if (!path || !out || !SYS_FileSizeOnDisk(path, &size) || size > maxBytes || size > UINT32_MAX) return false;
  out->resize(size_t(size));
  if (size == 0) return true;  // nothing to read, and the reader takes no empty count
  DWORD got = 0;
  // Success needs a zero result and a full count. A short read clears out, so a caller never sees
  // part of a file.
  if (SYS_FileLoadRaw(path, out->data(), DWORD(size), -1, &got) != 0 || got != size) {
    out->clear();
    return false;
  }
  return true;
}

// ---- wave formats for the mixer -----------------------------------------------------------------

namespace {

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as its bytes are stored: 00000001-0000-0010-8000-00AA00389B71.
constexpr uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The side each speaker position of a channel mask is heard from, by bit: left, right, or both
// (centre positions and the low-frequency channel, which is heard rather than lost).
enum class Side { kLeft, kRight, kBoth };
// Indexed by the bit number of a channel mask, so it has one entry per position (kMaxChannels of
// them).
constexpr Side kSpeakerSide[SndWavPcm::kMaxChannels] = {
    Side::kLeft, Side::kRight, Side::kBoth, Side::kBoth,   // front left, right, centre, low frequency
    Side::kLeft, Side::kRight, Side::kLeft, Side::kRight,  // back left, right, front left and right of centre
    Side::kBoth, Side::kLeft, Side::kRight, Side::kBoth,   // back centre, side left, right, top centre
    Side::kLeft, Side::kBoth, Side::kRight,                // top front left, centre, right
    Side::kLeft, Side::kBoth, Side::kRight,                // top back left, centre, right
};

// One sample as a 32-bit value (8-bit data is unsigned, the rest signed; a sample of fewer valid
// bits than its container is stored in the container's high bits).
inline int32_t Sample32(const uint8_t* p, int bytes) {
  // Each case puts the sample's top byte into bits 24..31. The 16-bit bytes 34 12 give 0x12340000.
  // The unsigned 8-bit 0x80, its midpoint, gives 0, and 0xFF gives 0x7F000000.
  switch (bytes) {
    case 1: return int32_t(uint32_t(p[0] ^ 0x80) << 24);
    case 2: return int32_t(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24);
    case 3: return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
    default: return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
}

// Rounded to 16 bits, as sox does without dither.
inline int16_t To16(int64_t v32) { return int16_t(std::min<int64_t>((v32 + 0x8000) >> 16, 32767)); }

// Stores the sample little-endian: -2 (0xFFFE) is written as FE FF.
inline void Put16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(uint16_t(v));
  p[1] = uint8_t(uint16_t(v) >> 8);
}

}  // namespace

// Offsets of the header: tag 0, channels 2, rate 4, block size 12, bits 14 and cbSize 16. The
// extensible header adds valid bits at 18, the channel mask at 20 and the sub-format at 24. An
// input shorter than 18 bytes keeps the default verdict kBadLayout.
SndWavPcm SND_DescribeWav(const uint8_t* f, size_t n) {
  SndWavPcm d;
  if (!f || n < 18) return d;
  const uint16_t tag = Le16(f);
  d.channels = Le16(f + 2);
  d.rate = Le32(f + 4);
  d.blockAlign = Le16(f + 12);
  const int headerBits = Le16(f + 14);
  if (tag == WAVE_FORMAT_PCM) {
    // Bits that do not fill their bytes are stored in the high bits of the bytes that hold them.
    d.bits = headerBits;
    // Rounds up to whole bytes: 12 bits take 2 bytes and 20 bits take 3.
    d.containerBytes = (headerBits + 7) / 8;
  } else if (tag == kWaveFormatExtensible) {
    // An extensible header needs cbSize of at least 22 and 40 bytes in all; otherwise the verdict
    // stays kBadLayout.
    if (Le16(f + 16) < 22 || n < 18 + 22) return d;  // too short for the extensible fields
    if (std::memcmp(f + 18 + 6, kSubtypePcm, 16) != 0) {
      d.verdict = SndWavPcm::kNotPcm;
      return d;
    }
    const int valid = Le16(f + 18);
    // Zero valid bits means all of the container's bits are valid.
    d.bits = valid ? valid : headerBits;
    d.containerBytes = headerBits / 8;
    d.channelMask = Le32(f + 18 + 2);
    // A 24-bit container with 20 valid bits passes. A 20-bit container is refused and reports 20,
    // and 32 valid bits in a 24-bit container is refused and reports 32.
    if (headerBits % 8 != 0 || d.bits > headerBits) {
      d.verdict = SndWavPcm::kBadBits;
      d.bits = headerBits % 8 != 0 ? headerBits : d.bits;
      return d;
    }
  } else {
    d.verdict = SndWavPcm::kNotPcm;
    return d;
  }
  // This catches plain PCM of 0 bits, or of 40 bits, which would need 5 bytes.
  if (d.bits < 1 || d.bits > 32 || d.containerBytes < 1 || d.containerBytes > 4) {
    d.verdict = SndWavPcm::kBadBits;
    return d;
  }
  if (d.channels < 1 || d.channels > SndWavPcm::kMaxChannels) {
    d.verdict = SndWavPcm::kBadChannels;
    return d;
  }
  // Two channels of 2-byte samples must have a block of 4. SND_ConvertWav relies on this when it
  // steps through samples.
  if (d.blockAlign != d.channels * d.containerBytes) {
    d.verdict = SndWavPcm::kBadLayout;
    return d;
  }
  if (d.rate < DSBFREQUENCY_MIN || d.rate > DSBFREQUENCY_MAX) {
    d.verdict = SndWavPcm::kBadRate;
    return d;
  }
  // 16-bit stereo plays as it is. 24-bit mono converts, and 8-bit six-channel converts to 16-bit
  // stereo.
  const bool plays = d.containerBytes <= 2 && d.channels <= 2;
  d.verdict = plays ? SndWavPcm::kPlays : SndWavPcm::kConverts;
  WAVEFORMATEX& m = d.mixer;
  m.wFormatTag = WAVE_FORMAT_PCM;
  // 24-bit six-channel audio at 48000 Hz gives the mixer 2 channels of 16 bits, a block of 4 and
  // 192000 bytes per second.
  m.nChannels = WORD(std::min(d.channels, 2));
  m.nSamplesPerSec = d.rate;
  m.wBitsPerSample = WORD(plays ? d.containerBytes * 8 : 16);
  m.nBlockAlign = WORD(m.nChannels * m.wBitsPerSample / 8);
  m.nAvgBytesPerSec = m.nSamplesPerSec * m.nBlockAlign;
  m.cbSize = 0;
  return d;
}

// Writes nothing for kPlays or for an out-of-range description. Otherwise out must hold frames x
// mixer.nBlockAlign bytes.
void SND_ConvertWav(const SndWavPcm& pcm, const uint8_t* data, size_t frames, uint8_t* out) {
  const int channels = pcm.channels, bytes = pcm.containerBytes;
  if (pcm.verdict == SndWavPcm::kPlays || channels < 1 || channels > SndWavPcm::kMaxChannels || bytes < 1 ||
      bytes > 4)
    return;
  const size_t block = size_t(pcm.blockAlign);
  // With one or two channels the samples lie back to back, because blockAlign equals channels x
  // bytes. Each sample becomes 2 output bytes at the same index.
  if (channels <= 2) {
    const size_t samples = frames * size_t(channels);
    for (size_t i = 0; i < samples; ++i) Put16(out + i * 2, To16(Sample32(data + i * size_t(bytes), bytes)));
    return;
  }
  // Down to two channels: each channel goes to the side of its speaker position, a centre one to
  // both at -3 dB, and each side is divided by its weights so that nothing clips. The channels take
  // the mask's positions in order; without a mask the first positions; channels past the mask's
  // positions are heard from both sides.
  float wl[SndWavPcm::kMaxChannels], wr[SndWavPcm::kMaxChannels];
  // Without a mask the first positions are used: 6 channels give 0x3F.
  uint32_t mask = pcm.channelMask ? pcm.channelMask : (1u << channels) - 1;
  for (int c = 0; c < channels; ++c) {
    Side side = Side::kBoth;
    if (mask) {
      // Each channel takes the lowest bit still set, which is then cleared. With mask 0x60F,
      // channels 0 to 3 take bits 0 to 3, channel 4 takes bit 9 (left) and channel 5 takes bit 10
      // (right). Once the mask is used up, the remaining channels stay on both sides.
      const int bit = __builtin_ctz(mask);
      mask &= mask - 1;
      if (bit < SndWavPcm::kMaxChannels) side = kSpeakerSide[bit];
    }
    // A left channel weighs 1 on the left and 0 on the right, a right channel the reverse, and a
    // both-sides channel 0.7071 (-3 dB) on each.
    wl[c] = side == Side::kLeft ? 1.0f : side == Side::kRight ? 0.0f : 0.70710678f;
    wr[c] = side == Side::kRight ? 1.0f : side == Side::kLeft ? 0.0f : 0.70710678f;
  }
  // For 5.1 with mask 0x3F the left weights are 1, 0, 0.707, 0.707, 1 and 0, so sumL is 3.414.
  // Dividing by it keeps a full-scale sum at full scale.
  float sumL = 0, sumR = 0;
  for (int c = 0; c < channels; ++c) {
    sumL += wl[c];
    sumR += wr[c];
  }
  // A side that no channel reaches hears what the other side hears.
  if (sumL == 0.0f) {
    std::copy(wr, wr + channels, wl);
    sumL = sumR;
  }
  if (sumR == 0.0f) {
    std::copy(wl, wl + channels, wr);
    sumR = sumL;
  }
  for (int c = 0; c < channels; ++c) {
    wl[c] /= sumL;
    wr[c] /= sumR;
  }
  // Frames are stepped by blockAlign, and the sum is kept in double so that the weighted channels
  // do not overflow before rounding.
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = data + i * block;
    double l = 0, r = 0;
    for (int c = 0; c < channels; ++c) {
      const double v = Sample32(frame + size_t(c) * size_t(bytes), bytes);
      l += v * wl[c];
      r += v * wr[c];
    }
    // The output has 4 bytes per frame, left then right.
    Put16(out + i * 4, To16(std::llround(l)));
    Put16(out + i * 4 + 2, To16(std::llround(r)));
  }
}

// ---- CWaveReader ---------------------------------------------------------------------------------

HRESULT CWaveReader::Open(const WCHAR* path, uint64_t maxFileBytes) {
  // Any earlier file, image or format is dropped first, even when this open fails.
  Close();
  if (!path) return E_INVALIDARG;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER size{};
    // A file that cannot be sized, or is above kMaxImage, gets no head read. Its handle is closed
    // and the name is then looked up as a resource.
    const bool sized = GetFileSizeEx(h, &size) && size.QuadPart >= 0;
    // The refusal comes before any byte is read.
    if (sized && uint64_t(size.QuadPart) > maxFileBytes) {
      CloseHandle(h);
      return kTooLarge;
    }
    if (sized && uint64_t(size.QuadPart) <= kMaxImage) {
      // Only the head is read now: the data is read when the buffers are filled, straight into them,
      // through the handle kept open until then.
      m_head.resize(size_t(std::min<uint64_t>(uint64_t(size.QuadPart), kHeadBytes)));
      DWORD got = 0;
      // An empty file skips the read; ReadRiff then fails it as shorter than 12 bytes. A short or
      // failed read clears the head and falls through to the resource lookup.
      if (m_head.empty() || (ReadFile(h, m_head.data(), DWORD(m_head.size()), &got, nullptr) && got == m_head.size())) {
        // The handle and path are stored before ReadRiff, so that Have can read past the head
        // through them.
        m_file = h;
        m_path = path;
        m_fileSize = size_t(size.QuadPart);
        const HRESULT hr = ReadRiff();
        // A small file's data is in its head already: no handle stays open for the sample's life.
        if (FAILED(hr) || m_dataOffset + m_size <= m_head.size()) CloseFile();
        return hr;
      }
      m_head.clear();
    }
    CloseHandle(h);
  }
  // The "WAVE" resource type is tried first, then "WAV". Because m_path stays empty, every later
  // read comes from the copy in m_head.
  HRSRC res = FindResourceW(nullptr, path, u"WAVE");
  if (!res) res = FindResourceW(nullptr, path, u"WAV");
  if (!res) return kNotFound;
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, res)));
  const DWORD size32 = SizeofResource(nullptr, res);
  if (!bytes) return E_FAIL;
  m_head.assign(bytes, bytes + size32);
  m_fileSize = m_head.size();
  return ReadRiff();
}

// got is zeroed first, so a failed read never leaves a stale count. Both readers count as
// successful only when they return 0.
bool CWaveReader::ReadFileAt(size_t at, uint8_t* destination, DWORD n, DWORD* got) {
  *got = 0;
  if (m_file == INVALID_HANDLE_VALUE) {
    // The handle of the load is closed once the data was read whole: a later read (a lost buffer
    // filled again) opens the file anew.
    return SYS_FileReadAt(m_path.c_str(), destination, n, int64_t(at), got) == 0;
  }
  return SYS_FileReadAtHandle(m_file, destination, n, int64_t(at), got) == 0;
}

// Can be called again: the handle is reset to INVALID_HANDLE_VALUE after it is closed.
void CWaveReader::CloseFile() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

HRESULT CWaveReader::OpenImage(const uint8_t* data, size_t size) {
  Close();
  // A null pointer is accepted with a zero size; ReadRiff then fails the empty image.
  if (!data && size) return E_INVALIDARG;
  m_head.assign(data, data + size);
  m_fileSize = size;
  return ReadRiff();
}

// Example: with a 4096-byte head, a 10000-byte file and a chunk reaching byte 5000, the whole file
// is read. The path is then cleared and the handle closed, so all later reads come from m_head. A
// resource or image, which has no path, cannot grow.
bool CWaveReader::Have(size_t end) {
  if (end <= m_head.size()) return true;
  if (m_path.empty() || end > m_fileSize) return false;
  // Chunks before the data that reach past the head: the file is read whole.
  SndBytes whole(m_fileSize);
  DWORD got = 0;
  if (!ReadFileAt(0, whole.data(), DWORD(m_fileSize), &got) || got != m_fileSize) return false;
  m_head = std::move(whole);
  m_path.clear();
  CloseFile();
  return true;
}

// RIFF "WAVE": a "fmt " chunk of at least 16 bytes (other chunks before it are skipped), then the
// "data" chunk. Chunks are padded to even sizes. Any fault leaves no format.
HRESULT CWaveReader::ReadRiff() {
  // Clearing first means any failure leaves GetFormat returning null.
  m_format.clear();
  const size_t n = m_fileSize;
  if (n < 12 || !Have(12) || std::memcmp(m_head.data(), "RIFF", 4) != 0 || std::memcmp(m_head.data() + 8, "WAVE", 4) != 0)
    return E_FAIL;
  // The RIFF size field counts the bytes after the first 8. For a 1000-byte file, a field of 2000
  // gives end 1000, and a field of 500 gives end 508, so trailing bytes are ignored.
  const size_t end = std::min<size_t>(n, size_t(Le32(m_head.data() + 4)) + 8);
  size_t at = 12;
  std::vector<uint8_t> format;
  bool haveData = false;
  while (at + 8 <= end) {
    if (!Have(at + 8)) return E_FAIL;
    const uint8_t* ck = m_head.data() + at;
    const size_t size = Le32(ck + 4);
    const size_t body = at + 8;
    // A truncated chunk is allowed only when it is data following a format.
    if (size > end - body) {
      // A truncated data chunk still gives what is there; any other truncated chunk is a fault.
      if (std::memcmp(ck, "data", 4) != 0 || format.empty()) return E_FAIL;
    }
    const size_t avail = std::min(size, end - body);
    // Only the first "fmt " chunk is kept; a later one is skipped like any other chunk.
    if (std::memcmp(ck, "fmt ", 4) == 0 && format.empty()) {
      // Have may replace m_head to pull in the whole chunk, which leaves the earlier ck pointer
      // dangling, so it is taken again on the next line.
      if (avail < 16 || !Have(body + avail)) return E_FAIL;
      ck = m_head.data() + at;
      const uint16_t tag = Le16(ck + 8);
      // The first 16 bytes run from the tag to the bits. Plain PCM gets a zero cbSize appended to
      // make 18 bytes. Any other tag must hold cbSize and its extra bytes within the chunk, so an
      // extensible header with cbSize 22 needs 40 bytes.
      format.assign(ck + 8, ck + 8 + 16);
      if (tag == WAVE_FORMAT_PCM) {
        format.push_back(0);
        format.push_back(0);
      } else {
        if (avail < 18) return E_FAIL;
        const uint16_t extra = Le16(ck + 8 + 16);
        if (size_t(18) + extra > avail) return E_FAIL;
        format.insert(format.end(), ck + 8 + 16, ck + 8 + 18 + extra);
      }
    } else if (std::memcmp(ck, "data", 4) == 0) {
      // A data chunk before the format is a fault.
      if (format.empty()) return E_FAIL;
      // avail comes from a 32-bit size field, so it fits the DWORD.
      m_dataOffset = body;
      m_size = DWORD(avail);
      haveData = true;
      break;
    }
    // Odd sizes are padded: a 7-byte body is followed by the next chunk 8 bytes on.
    at = body + avail + (avail & 1);
  }
  if (!haveData) return E_FAIL;
  m_format = std::move(format);
  m_readPos = 0;
  return S_OK;
}

// A null data pointer is allowed only with a zero size.
HRESULT CWaveReader::OpenMemory(const uint8_t* data, DWORD size, const WAVEFORMATEX* format) {
  if (!format || (!data && size)) return E_INVALIDARG;
  return OpenMemory(SndBytes(data, data + size), format);
}

HRESULT CWaveReader::OpenMemory(SndBytes&& data, const WAVEFORMATEX* format) {
  Close();
  // Only the 18 bytes of WAVEFORMATEX are kept; any extra format bytes are not. The data starts at
  // offset 0 of m_head.
  if (!format || data.size() > UINT32_MAX) return E_INVALIDARG;
  const DWORD size = DWORD(data.size());
  m_head = std::move(data);
  m_fileSize = size;
  m_format.resize(sizeof(WAVEFORMATEX));
  std::memcpy(m_format.data(), format, sizeof(WAVEFORMATEX));
  m_memory = true;
  m_size = size;
  return S_OK;
}

bool CWaveReader::UseMixerPcm(const SndWavPcm& pcm) {
  // Memory mode is refused, since its format has no data layout to convert.
  if (m_format.empty() || m_memory || (pcm.verdict != SndWavPcm::kPlays && pcm.verdict != SndWavPcm::kConverts))
    return false;
  if (pcm.verdict == SndWavPcm::kConverts) {
    // The converted data replaces the image: the reader keeps only what the buffers are filled from.
    const size_t frames = pcm.blockAlign > 0 ? m_size / size_t(pcm.blockAlign) : 0;
    const size_t bytes = frames * pcm.mixer.nBlockAlign;
    // Have pulls the whole data into m_head when it reaches past the head, and the conversion then
    // reads it from there.
    if (bytes > UINT32_MAX || !Have(m_dataOffset + m_size)) return false;
    SndBytes converted(bytes);
    SND_ConvertWav(pcm, m_head.data() + m_dataOffset, frames, converted.data());
    m_head = std::move(converted);
    m_fileSize = m_head.size();
    m_dataOffset = 0;
    m_size = DWORD(bytes);
  }
  // For kPlays the data stays as it is and only the header changes, so an extensible header
  // becomes plain PCM.
  m_format.assign(sizeof(WAVEFORMATEX), 0);
  std::memcpy(m_format.data(), &pcm.mixer, sizeof(WAVEFORMATEX));
  m_readPos = 0;
  return true;
}

HRESULT CWaveReader::Rewind() {
  if (m_format.empty()) return E_FAIL;
  m_readPos = 0;
  return S_OK;
}

HRESULT CWaveReader::Read(uint8_t* destination, DWORD n, DWORD* read) {
  if (read) *read = 0;
  if (m_format.empty() || !destination) return E_FAIL;
  // Memory mode ignores m_readPos, so repeated reads return the same first bytes.
  if (m_memory) {
    // Memory mode reads from the start each time: the pointer does not advance.
    const DWORD c = std::min(n, m_size);
    if (c) std::memcpy(destination, m_head.data(), c);
    if (read) *read = c;
    return S_OK;
  }
  // Example: with m_size 1000, m_readPos 900 and n 400, c is 100.
  DWORD c = DWORD(std::min<size_t>(n, m_size - m_readPos));
  const size_t at = m_dataOffset + m_readPos;
  // The file is read whenever the range passes the end of the head and a path is set. A data chunk
  // that fits in the head is copied from it.
  if (c && !m_path.empty() && at + c > m_head.size()) {
    // A file that shrank since its head was read gives what is left.
    DWORD got = 0;
    if (!ReadFileAt(at, destination, c, &got)) got = 0;
    c = std::min(c, got);
    // Once the data has been read to its end the handle is closed. A later refill reopens the file
    // by path through ReadFileAt.
    if (m_readPos + c >= m_size) CloseFile();
  } else if (c) {
    std::memcpy(destination, m_head.data() + at, c);
  }
  m_readPos += c;
  if (read) *read = c;
  return S_OK;
}

// Resets every field, so the reader can be opened again.
void CWaveReader::Close() {
  CloseFile();
  m_head.clear();
  m_path.clear();
  m_fileSize = 0;
  m_format.clear();
  m_dataOffset = m_readPos = 0;
  m_size = 0;
  m_memory = false;
}

// ---- CSound --------------------------------------------------------------------------------------

CSound::CSound(std::vector<ComRef<IDirectSoundBuffer>> buffers, DWORD size, CWaveReader* reader, DWORD count,
               DWORD flags)
    : m_buffers(std::move(buffers)), m_bufferSize(size), m_reader(reader), m_count(count), m_flags(flags) {
  // Short vectors are padded with empty entries up to count. Each buffer is filled once from the
  // start of the data, with silence after it.
  m_buffers.resize(count);
  for (DWORD i = 0; i < m_count; ++i) FillBuffer(m_buffers[i].get(), false);
}

namespace {

// The references in the array are taken over, not added to, as the header states for this
// constructor.
std::vector<ComRef<IDirectSoundBuffer>> AdoptAll(LPDIRECTSOUNDBUFFER* buffers, DWORD count) {
  std::vector<ComRef<IDirectSoundBuffer>> taken;
  taken.reserve(count);
  for (DWORD i = 0; i < count; ++i) taken.push_back(ComRef<IDirectSoundBuffer>::Adopt(buffers[i]));
  return taken;
}

}  // namespace

CSound::CSound(LPDIRECTSOUNDBUFFER* buffers, DWORD size, CWaveReader* reader, DWORD count, DWORD flags)
    : CSound(AdoptAll(buffers, count), size, reader, count, flags) {}

CSound::~CSound() {
  // The buffers go first, in their order, then what they were filled from.
  for (ComRef<IDirectSoundBuffer>& b : m_buffers) b.Reset();
  m_reader.reset();
}

int CSound::IndexOf(LPDIRECTSOUNDBUFFER buffer) const {
  for (DWORD i = 0; i < m_count; ++i)
    if (m_buffers[i].get() == buffer) return int(i);
  return -1;
}

// Round robin: the search starts after the last pick, runs to the end, then wraps to the start.
// With 3 buffers all playing and 2 picked last, m_next becomes 3, wraps to 0, and buffer 0 is
// stopped and returned. A buffer is idle only if it exists and GetStatus succeeds without
// DSBSTATUS_PLAYING.
LPDIRECTSOUNDBUFFER CSound::PickBuffer() {
  if (m_count == 0) return nullptr;
  if (m_count > 1) ++m_next;
  auto idle = [&](DWORD i) {
    DWORD status = 0;
    return m_buffers[i] && SUCCEEDED(m_buffers[i]->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING);
  };
  for (DWORD i = m_next; i < m_count; ++i)
    if (idle(i)) {
      m_next = m_last = i;
      return m_buffers[i].get();
    }
  if (m_count > 1)
    for (DWORD i = 0; i < m_next && i < m_count; ++i)
      if (idle(i)) {
        m_next = m_last = i;
        return m_buffers[i].get();
      }
  if (m_next >= m_count) m_next = 0;
  LPDIRECTSOUNDBUFFER b = m_buffers[m_next].get();
  if (b) b->Stop();
  m_last = m_next;
  return b;
}

HRESULT CSound::RestoreBuffer(LPDIRECTSOUNDBUFFER buffer, bool* restored) {
  if (restored) *restored = false;
  if (!buffer) return E_INVALIDARG;
  DWORD status = 0;
  HRESULT hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  // S_FALSE means the buffer was not lost, and restored stays false.
  if (!(status & DSBSTATUS_BUFFERLOST)) return S_FALSE;
  // Bounded: a card that another program holds must not hang the turn.
  for (int attempt = 0;; ++attempt) {
    hr = buffer->Restore();
    if (hr != DSERR_BUFFERLOST) break;
    // The loop stops after 50 Restore calls with 49 sleeps of 10 ms between them. Any other
    // failure ends it at once.
    if (attempt + 1 >= kMaxRestoreAttempts) {
      S_ConsolePrintfE("sound buffer lost: restore gave up after %d attempts\n", kMaxRestoreAttempts);
      return hr;
    }
    Sleep(10);
  }
  if (FAILED(hr)) return hr;
  if (restored) *restored = true;
  return S_OK;
}

HRESULT CSound::FillBuffer(LPDIRECTSOUNDBUFFER buffer, bool repeat) {
  if (!buffer || !m_reader) return E_INVALIDARG;
  // Restores without a refill flag, since this call refills anyway.
  HRESULT hr = RestoreBuffer(buffer, nullptr);
  if (FAILED(hr)) return hr;
  void* p = nullptr;
  DWORD n = 0;
  // The lock covers m_bufferSize from offset 0; n is the size actually locked.
  hr = buffer->Lock(0, m_bufferSize, &p, &n, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  uint8_t* dst = static_cast<uint8_t*>(p);
  const WAVEFORMATEX* f = m_reader->GetFormat();
  // 8-bit PCM is unsigned, so its silence is 128; deeper samples are silent at 0.
  const uint8_t silence = f && f->wBitsPerSample == 8 ? 128 : 0;
  // Each fill starts from the data's start. The results of Rewind and Read are not checked: a read
  // of 0 leaves the buffer silent.
  m_reader->Rewind();
  DWORD read = 0;
  m_reader->Read(dst, n, &read);
  if (read == 0) {
    std::memset(dst, silence, n);
  } else if (read < n) {
    if (repeat) {
      DWORD done = read;
      // With repeat the data loops: 300 bytes into a 1000-byte buffer give 300+300+300+100. A read
      // of 0 stops the loop so it cannot spin, and silence fills the rest.
      while (done < n) {
        m_reader->Rewind();
        DWORD more = 0;
        m_reader->Read(dst + done, n - done, &more);
        if (more == 0) break;
        done += more;
      }
      if (done < n) std::memset(dst + done, silence, n - done);
    } else {
      std::memset(dst + read, silence, n - read);
    }
  }
  buffer->Unlock(p, n, nullptr, 0);
  return S_OK;
}

HRESULT CSound::RestoreAndRefill(LPDIRECTSOUNDBUFFER buffer) {
  bool restored = false;
  HRESULT hr = RestoreBuffer(buffer, &restored);
  if (FAILED(hr)) return hr;
  // A restored buffer is refilled; one that was not lost is left as it is.
  if (restored) return FillBuffer(buffer, false);
  return S_OK;
}

HRESULT CSound::Play(DWORD priority, DWORD flags, LONG volume, LONG frequency, LONG pan, DWORD start) {
  LPDIRECTSOUNDBUFFER b = PickBuffer();
  if (!b) return E_FAIL;
  HRESULT hr = RestoreAndRefill(b);
  if (FAILED(hr)) return hr;
  // Each setting is applied only when the sound's flags include that control. A frequency of -1
  // skips it. The setters' results are ignored; only Play's result is returned.
  if (m_flags & DSBCAPS_CTRLVOLUME) b->SetVolume(volume);
  if (frequency != -1 && (m_flags & DSBCAPS_CTRLFREQUENCY)) b->SetFrequency(DWORD(frequency));
  if (m_flags & DSBCAPS_CTRLPAN) b->SetPan(pan);
  b->SetCurrentPosition(start);
  return b->Play(0, priority, flags);
}

HRESULT CSound::Play3D(const DS3DBUFFER* params, DWORD priority, DWORD flags, LONG frequency, LONG volume,
                       DWORD start) {
  LPDIRECTSOUNDBUFFER b = PickBuffer();
  if (!b) return E_FAIL;
  HRESULT hr = RestoreAndRefill(b);
  if (FAILED(hr)) return hr;
  // Unlike Play, the frequency is always set when the control is present, with no -1 check.
  if (m_flags & DSBCAPS_CTRLFREQUENCY) b->SetFrequency(DWORD(frequency));
  if (m_flags & DSBCAPS_CTRLVOLUME) b->SetVolume(volume);
  b->SetCurrentPosition(start);
  ComRef<IDirectSound3DBuffer> b3;
  hr = b->QueryInterface(IID_IDirectSound3DBuffer, b3.PutVoid());
  if (FAILED(hr)) return hr;
  DS3DBUFFER current{};
  current.dwSize = sizeof(DS3DBUFFER);
  b3->GetAllParameters(&current);
  // DS3D_IMMEDIATE applies the parameters at once. A failure here returns before Play.
  hr = b3->SetAllParameters(params, DS3D_IMMEDIATE);
  b3.Reset();
  if (FAILED(hr)) return hr;
  return b->Play(0, priority, flags);
}

HRESULT CSound::Stop() {
  HRESULT hr = S_OK;
  // ORing keeps the failure bit, so the result fails if any buffer's call failed, though its code
  // may be a mix of codes.
  for (const ComRef<IDirectSoundBuffer>& b : m_buffers)
    if (b) hr |= b->Stop();
  return hr;
}

HRESULT CSound::Rewind() {
  HRESULT hr = S_OK;
  for (const ComRef<IDirectSoundBuffer>& b : m_buffers)
    if (b) hr |= b->SetCurrentPosition(0);
  return hr;
}

bool CSound::IsPlaying() const {
  for (const ComRef<IDirectSoundBuffer>& b : m_buffers) {
    DWORD status = 0;
    if (b && SUCCEEDED(b->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return true;
  }
  return false;
}

// ---- CSoundDevice --------------------------------------------------------------------------------

CSoundDevice::~CSoundDevice() = default;

HRESULT CSoundDevice::Init(HWND wnd, DWORD cooperativeLevel, const GUID* device) {
  // Returns the first failure from creation or from setting the cooperative level.
  HRESULT hr = DirectSoundCreate8(device, m_ds.Put(), nullptr);
  if (FAILED(hr)) return hr;
  hr = m_ds->SetCooperativeLevel(wnd, cooperativeLevel);
  if (FAILED(hr)) return hr;
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  m_ds->GetCaps(&caps);
  return S_OK;
}

HRESULT CSoundDevice::SetPrimaryFormat(DWORD channels, DWORD rate, DWORD bits) {
  if (!m_ds) return DSERR_UNINITIALIZED;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  ComRef<IDirectSoundBuffer> primary;
  HRESULT hr = m_ds->CreateSoundBuffer(&desc, primary.Put(), nullptr);
  if (FAILED(hr)) return hr;
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = WORD(bits);
  // Two channels of 16 bits at 44100 Hz give a block of 4 and 176400 bytes per second.
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  hr = primary->SetFormat(&f);
  if (SUCCEEDED(hr)) hr = primary->Play(0, 0, DSBPLAY_LOOPING);
  primary.Reset();
  return hr;
}

HRESULT CSoundDevice::GetListener(LPDIRECTSOUND3DLISTENER* listener) {
  if (!listener) return E_INVALIDARG;
  *listener = nullptr;
  if (!m_ds) return DSERR_UNINITIALIZED;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D;
  ComRef<IDirectSoundBuffer> primary;
  HRESULT hr = m_ds->CreateSoundBuffer(&desc, primary.Put(), nullptr);
  if (FAILED(hr)) return hr;
  hr = primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(listener));
  primary.Reset();
  return hr;
}

HRESULT CSoundDevice::MakeBuffers(CSound** sound, std::unique_ptr<CWaveReader> reader, DWORD flags, GUID algorithm,
                                  DWORD count, bool logDuplicate) {
  // Callers guarantee count is at least 1 before buffers[0] is used. Every buffer takes the
  // reader's size and format.
  std::vector<ComRef<IDirectSoundBuffer>> buffers(count);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwBufferBytes = reader->GetSize();
  desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(reader->GetFormat());
  desc.guid3DAlgorithm = algorithm;
  HRESULT first = m_ds->CreateSoundBuffer(&desc, buffers[0].Put(), nullptr);
  HRESULT hr = first;
  // On failure all buffers made so far are released and the reader is deleted.
  auto fail = [&](HRESULT r) {
    for (ComRef<IDirectSoundBuffer>& b : buffers) b.Reset();
    reader.reset();
    return r;
  };
  if (FAILED(hr)) return fail(hr);
  for (DWORD i = 1; i < count; ++i) {
    // With DSBCAPS_CTRLFX each buffer is created anew; otherwise buffers are duplicates of the
    // first.
    if (flags & DSBCAPS_CTRLFX) hr = m_ds->CreateSoundBuffer(&desc, buffers[i].Put(), nullptr);
    else hr = m_ds->DuplicateSoundBuffer(buffers[0].get(), buffers[i].Put());
    if (FAILED(hr)) {
      if (logDuplicate)
        S_ConsolePrintfE("DuplicateSoundBuffer failed hr%d dwNumBuffers%u curr%u\n", int(hr), unsigned(count),
                         unsigned(i));
      return fail(hr);
    }
  }
  const DWORD size = reader->GetSize();
  *sound = new CSound(std::move(buffers), size, reader.release(), count, flags);
  // DS_NO_VIRTUALIZATION from the first creation is passed on; any other success becomes S_OK.
  return first == DS_NO_VIRTUALIZATION ? DS_NO_VIRTUALIZATION : S_OK;
}

HRESULT CSoundDevice::CreateFromFile(CSound** sound, const WCHAR* path, DWORD flags, GUID algorithm, DWORD count) {
  if (!m_ds) return DSERR_UNINITIALIZED;
  if (!path || !sound || count == 0) return E_INVALIDARG;
  *sound = nullptr;
  auto reader = std::make_unique<CWaveReader>();
  // Any failure from Open, kNotFound and kTooLarge included, becomes E_FAIL, as does a format the
  // mixer cannot take.
  if (FAILED(reader->Open(path)) || !reader->UseMixerPcm(reader->Describe())) return E_FAIL;
  return CreateFromReader(sound, std::move(reader), flags, algorithm, count);
}

HRESULT CSoundDevice::CreateFromReader(CSound** sound, std::unique_ptr<CWaveReader> reader, DWORD flags,
                                       GUID algorithm, DWORD count) {
  if (!m_ds) return DSERR_UNINITIALIZED;
  if (!sound || !reader || count == 0) return E_INVALIDARG;
  *sound = nullptr;
  // The buffer size comes from GetSize, so empty data is refused.
  if (!reader->GetFormat() || reader->GetSize() == 0) return E_FAIL;
  return MakeBuffers(sound, std::move(reader), flags, algorithm, count, false);
}

HRESULT CSoundDevice::CreateFromMemory(CSound** sound, const uint8_t* data, DWORD size, const WAVEFORMATEX* format,
                                       DWORD flags, GUID algorithm, DWORD count) {
  // A null pointer is refused even with a zero size.
  if (!data) return E_INVALIDARG;
  return CreateFromMemory(sound, SndBytes(data, data + size), format, flags, algorithm, count);
}

HRESULT CSoundDevice::CreateFromMemory(CSound** sound, SndBytes&& data, const WAVEFORMATEX* format, DWORD flags,
                                       GUID algorithm, DWORD count) {
  if (!m_ds) return DSERR_UNINITIALIZED;
  if (!sound || !format || count == 0) return E_INVALIDARG;
  *sound = nullptr;
  auto reader = std::make_unique<CWaveReader>();
  if (FAILED(reader->OpenMemory(std::move(data), format))) return E_FAIL;
  // A failed duplication is logged only for sounds made from memory.
  return MakeBuffers(sound, std::move(reader), flags, algorithm, count, true);
}
