// Sample loading: WAV files read by the engine's own RIFF reader, Ogg Vorbis files decoded whole
// or kept encoded for streaming; and the play positions around a device reset.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "sound/snd_main.h"
#include "platform/text.h"

namespace {

constexpr const char* kFile = ".\\snd_main_load";
constexpr int kLineWavFormat = 407;
constexpr int kLineWavNotPcm = 417;
// CreateBufferWav's result for a stereo file asked for 3D control: not logged there, since the caller
// makes the sample again as 2D (its other results: 0, 1 for a file no sample can be made of, which
// it has logged, or the device's failure code).
constexpr int kWavStereoFor3D = 2;

// Whole Ogg files above this are not read into memory.
constexpr uint64_t kMaxOggBytes = 256u << 20;

// A read cursor over bytes the caller keeps (one per load: no shared static cursor).
class ByteCursor : public SND_CFile {
 public:
  ByteCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Read(void* destination, size_t n) override {
    const size_t c = std::min(n, m_size - m_pos);
    if (c) std::memcpy(destination, m_data + m_pos, c);
    m_pos += c;
    return c;
  }
  bool Seek(int64_t offset, int origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_pos) : origin == 2 ? int64_t(m_size) : -1;
    if (base < 0 || (offset > 0 && offset > int64_t(m_size) - base) || (offset < 0 && -offset > base)) {
      m_pos = 0;
      return false;
    }
    m_pos = size_t(base + offset);
    return true;
  }
  int64_t Tell() override { return int64_t(m_pos); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// The bytes of an Ogg load: the archive entry's data, else the file read whole.
struct OggBytes {
  SndBytes own;
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool Get(const WCHAR* path, const uint8_t* archiveData, DWORD archiveSize) {
    if (archiveData) {
      data = archiveData;
      size = archiveSize;
      return true;
    }
    if (!SND_ReadWholeFile(path, kMaxOggBytes, &own)) return false;
    data = own.data();
    size = own.size();
    return true;
  }
};

WAVEFORMATEX OggFormat(int channels, int rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = WORD(channels * 2);
  f.nAvgBytesPerSec = DWORD(rate) * f.nBlockAlign;
  return f;
}

std::u16string WithExt(const WCHAR* file, const char16_t* ext) { return std::u16string(file) + ext; }

}  // namespace

GUID SND_CDirectSound::Get3DAlgorithm(int algorithm) {
  switch (algorithm) {
    case 1: return DS3DALG_NO_VIRTUALIZATION;
    case 2: return DS3DALG_HRTF_LIGHT;
    case 3: return DS3DALG_HRTF_FULL;
    default: return DS3DALG_DEFAULT;
  }
}

void SND_CDirectSound::FreeSample(int slot) {
  SndSample* s = Sample(slot);
  if (!s) return;
  delete s->stream_buffer;
  s->stream_buffer = nullptr;
  s->decoder.reset();  // before its source
  s->memory_file.reset();
  if (s->sound) {
    s->sound->Stop();
    delete s->sound;
  }
  *s = SndSample{};
}

int SND_CDirectSound::LoadSample(int* slotOut, const char* name, int buffers, const WCHAR* file, DWORD flags,
                                 bool music, bool streamed, float minDistance, float maxDistance, int algorithm) {
  if (slotOut) *slotOut = -1;
  if (!name || !file || buffers <= 0) return 1;
  if (std::strlen(name) > size_t(SND_MAX_NAME_LENGTH)) {
    // Stored cut, the name would match neither the resource nor a note that asks for it.
    S_ConsolePrintfE("load snd: sample name of %zu characters refused (at most %d)\n", std::strlen(name),
                     SND_MAX_NAME_LENGTH);
    return 1;
  }
  if (buffers > SND_MAX_BUFFERS) buffers = SND_MAX_BUFFERS;
  int slot = FindSampleExact(name);
  const bool reload = slot >= 0;
  if (reload) {
    ReleaseSampleSound(slot);
  } else {
    slot = FindFreeSlot();
    if (slotOut) *slotOut = slot;
    if (slot < 0) return 1;
    FreeSample(slot);
    SndSample& s = m_slots[slot];
    s.music = music ? 1 : 0;
    s.streamed = streamed ? 1 : 0;
    std::snprintf(s.name, sizeof s.name, "%s", name);
  }
  SndSample& s = m_slots[slot];

  const SndSampleFile where = FindSampleFile(file);
  const int result = DecodeSample(slot, buffers, where, &flags, algorithm, reload);
  if (result != 0) {
    if (where.wavFound != 1) {
      // WAV files are read from disk only: a WAV that exists only inside an archive was never read,
      // so the line says where it was looked for rather than blaming the file.
      S_ConsolePrintfE(u" load snd %s - no WAV file on disk (WAV files are looked for on disk only%s).\n",
                       where.wavName.c_str(), where.wavFound == 2 ? u"; the one in an archive is not read" : u"");
    }
    // Nothing of the slot survives a failed load: no sound, no name, and no stream left bound to a
    // buffer that is gone.
    FreeSample(slot);
    return result;
  }
  s.min_distance = minDistance;
  s.max_distance = maxDistance;
  s.used = 1;
  s.creation_flags = flags;
  if (reload) RestorePlayPositions();
  return 0;
}

SndSampleFile SND_CDirectSound::FindSampleFile(const WCHAR* file) {
  // Both candidates are formed alike: the file name with ".wav" and with ".ogg" appended.
  SndSampleFile where;
  where.wavName = WithExt(file, u".wav");
  where.oggName = WithExt(file, u".ogg");
  where.wavPath = where.wavName;
  where.oggPath = where.oggName;
  const WCHAR* found = nullptr;
  CMultiFile* archive = nullptr;
  // No sizes asked for: the readers learn them from the files they open.
  where.wavFound = FileSearch().Resolve(where.wavName.c_str(), &found, &archive, nullptr);
  if (where.wavFound == 1) {
    where.wavPath = found;
    return where;
  }
  archive = nullptr;
  const int r = FileSearch().Resolve(where.oggName.c_str(), &found, &archive, nullptr);
  if (r == 1) {
    where.oggOnDisk = true;
    where.oggPath = found;
  } else if (r == 2) {
    where.oggArchive = archive;
  }
  return where;
}

int SND_CDirectSound::DecodeSample(int slot, int buffers, const SndSampleFile& where, DWORD* flagsInOut,
                                   int algorithm, bool reload) {
  SndSample& s = m_slots[slot];
  DWORD flags = *flagsInOut;
  const bool wavOnDisk = where.wavFound == 1;
  int result = 1;
  bool done = false;
  if (!where.oggOnDisk) {
    result = CreateBufferWav(slot, buffers, where.wavPath.c_str(), flags, algorithm);
    // A file that cannot be read, or is not PCM, fails without 3D control as well (and has said why):
    // only a stereo file or a buffer that cannot be 3D is worth making again as a 2D sample.
    if (result != 0 && result != 1 && (flags & DSBCAPS_CTRL3D)) {
      const bool stereo = result == kWavStereoFor3D;
      ReleaseSampleSound(slot);
      result = CreateBufferWav(slot, buffers, where.wavPath.c_str(), flags & ~DSBCAPS_CTRL3D, 0);
      if (result == 0) {
        s.is3d = 0;
        flags &= ~DSBCAPS_CTRL3D;
        if (stereo) {
          S_ConsolePrintfI(u" load snd %s - Wave file must be mono for 3D control; loaded as a 2D sound.\n",
                           where.wavPath.c_str());
        }
      }
    }
    done = result == 0 || wavOnDisk;
    if (result == 0 && s.streamed) {
      // Only Ogg files have a decoder to stream from: a WAV asked to stream is played whole, as it
      // would be without the flag, rather than through a stream buffer that nothing ever fills.
      s.streamed = 0;
      S_ConsolePrintfI(u" load snd %s - WAV files do not stream; the sample is loaded whole.\n",
                       where.wavPath.c_str());
    }
  }
  if (!done) {
    s.is3d = 0;
    void* block = nullptr;
    DWORD blockSize = 0;
    if (where.oggArchive && !where.oggArchive->Load(where.oggName.c_str(), &block, &blockSize)) block = nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(block);
    auto run = [&](DWORD f, int alg) {
      return s.streamed ? LoadOggStream(reload, slot, where.oggPath.c_str(), f, alg, data, blockSize)
                        : LoadOggStatic(slot, buffers, where.oggPath.c_str(), f, alg, data, blockSize);
    };
    result = run(flags, algorithm);
    if (result != 0 && (flags & DSBCAPS_CTRL3D)) {
      ReleaseSampleSound(slot);
      // The retry keeps the archive entry's bytes: an archived file has no path to read again.
      result = run(flags & ~DSBCAPS_CTRL3D, 0);
      if (result == 0) flags &= ~DSBCAPS_CTRL3D;
    }
    if (block) CMultiFile::FreeData(&block);
  }
  *flagsInOut = flags;
  return result;
}

int SND_CDirectSound::CreateBufferWav(int slot, int buffers, const WCHAR* path, DWORD flags, int algorithm) {
  SndSample* s = Sample(slot);
  if (!m_manager || !s || !path) return 1;
  delete s->sound;
  s->sound = nullptr;
  // Read once: the reader that checked the file fills the buffers.
  auto reader = std::make_unique<CWaveReader>();
  const HRESULT opened = reader->Open(path, SND_WAV_MAX_BYTES);
  // Nothing to read (the caller tells where it looked), or a file too large to be a sample.
  if (opened == CWaveReader::kNotFound || opened == CWaveReader::kTooLarge) return 1;
  if (FAILED(opened) || !reader->GetFormat()) {
    S_ConsoleLocation(kLineWavFormat, "SND_CDirectSound::CreateBufferWav", kFile);
    S_ConsolePrintfE(u" load snd %s - Invalid wave file format.", path);
    return 1;
  }
  const SndWavPcm pcm = reader->Describe();
  switch (pcm.verdict) {
    case SndWavPcm::kPlays:
    case SndWavPcm::kConverts:
      break;
    case SndWavPcm::kNotPcm:
      // Any sample must be PCM: only a 3D one hears of 3D control.
      S_ConsoleLocation(kLineWavNotPcm, "SND_CDirectSound::CreateBufferWav", kFile);
      if (flags & DSBCAPS_CTRL3D) {
        S_ConsolePrintfE(u" load snd %s - Wave file must be PCM for 3D control.", path);
      } else {
        S_ConsolePrintfE(u" load snd %s - Wave file must be PCM.", path);
      }
      return 1;
    case SndWavPcm::kBadBits:
      S_ConsolePrintfE(u" load snd %s - Wave file of %d-bit samples: 1 to 32 bits are taken.", path, pcm.bits);
      return 1;
    case SndWavPcm::kBadChannels:
      S_ConsolePrintfE(u" load snd %s - Wave file of %d channels: 1 to %d are taken.", path, pcm.channels,
                       SndWavPcm::kMaxChannels);
      return 1;
    case SndWavPcm::kBadRate:
      S_ConsolePrintfE(u" load snd %s - Wave file of %u samples a second: %u to %u are taken.", path,
                       unsigned(pcm.rate), unsigned(DSBFREQUENCY_MIN), unsigned(DSBFREQUENCY_MAX));
      return 1;
    case SndWavPcm::kBadLayout:
      S_ConsoleLocation(kLineWavFormat, "SND_CDirectSound::CreateBufferWav", kFile);
      S_ConsolePrintfE(u" load snd %s - Invalid wave file format (blocks of %d bytes for %d channels of %d bits).",
                       path, pcm.blockAlign, pcm.channels, pcm.bits);
      return 1;
  }
  if ((flags & DSBCAPS_CTRL3D) && pcm.channels > 1) {
    // Said by the caller, which makes the sample again without 3D control: an error line here
    // would report a load that then succeeds.
    return kWavStereoFor3D;
  }
  s->duration = float(double(reader->GetSize() / DWORD(pcm.blockAlign)) / pcm.rate);
  if (!reader->UseMixerPcm(pcm)) return 1;
  const bool want3d = (flags & DSBCAPS_CTRL3D) != 0;
  HRESULT hr = m_manager->CreateFromReader(&s->sound, std::move(reader), flags,
                                           want3d ? Get3DAlgorithm(algorithm) : DS3DALG_DEFAULT, DWORD(buffers));
  if (FAILED(hr)) return int(hr);
  if (hr == 0 && want3d) s->is3d = 1;
  return 0;
}

int SND_CDirectSound::LoadOggStatic(int slot, int buffers, const WCHAR* path, DWORD flags, int algorithm,
                                    const uint8_t* archiveData, DWORD archiveSize) {
  SndSample* s = Sample(slot);
  if (!m_manager || !s) return 1;
  OggBytes bytes;
  if (!bytes.Get(path, archiveData, archiveSize)) return 1;
  ByteCursor cursor(bytes.data, bytes.size);
  SndOggDecoder decoder;
  if (!decoder.Open(&cursor)) return 1;
  const int channels = decoder.Channels();
  const WAVEFORMATEX format = OggFormat(channels, decoder.Rate());
  // The length the file claims is not trusted: the sample is as long as what really decodes, up to
  // the limit (a few kilobytes can claim, or even decode to, far more than any sample needs).
  const int bpf = decoder.BytesPerFrame();
  if (bpf <= 0) return 1;
  SndBytes pcm;
  constexpr int kChunkFrames = 16384;
  // The claimed length, within the limit, is where the block starts: then it need not grow.
  const int64_t claimed = decoder.TotalFrames();
  if (claimed > 0 && uint64_t(claimed) <= SND_OGG_MAX_PCM_BYTES / uint64_t(bpf))
    pcm.reserve(size_t(claimed) * size_t(bpf) + size_t(kChunkFrames) * size_t(bpf));
  for (;;) {
    const size_t at = pcm.size();
    const size_t chunk = size_t(kChunkFrames) * size_t(bpf);
    if (at + chunk > pcm.capacity())
      pcm.reserve(std::max(at + chunk, std::min(pcm.capacity() * 2, SND_OGG_MAX_PCM_BYTES + chunk)));
    pcm.resize(at + chunk);
    const int got = decoder.Read(kChunkFrames, pcm.data() + at);
    pcm.resize(at + size_t(got) * size_t(bpf));
    if (pcm.size() > SND_OGG_MAX_PCM_BYTES) {
      S_ConsolePrintfE(u" load snd %s - decodes to more than %d bytes; stream it instead.\n", path ? path : u"(archive)",
                       int(SND_OGG_MAX_PCM_BYTES));
      return 1;
    }
    if (got < kChunkFrames) break;
  }
  const int64_t total = int64_t(pcm.size());
  if (total <= 0) return 1;
  s->duration = float(double(total) / format.nAvgBytesPerSec);
  if (m_reverseStereo && channels == 2) {
    for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
      std::swap(pcm[i], pcm[i + 2]);
      std::swap(pcm[i + 1], pcm[i + 3]);
    }
  }
  delete s->sound;
  s->sound = nullptr;
  const bool want3d = (flags & DSBCAPS_CTRL3D) != 0;
  HRESULT hr = m_manager->CreateFromMemory(&s->sound, std::move(pcm), &format, flags,
                                           want3d ? Get3DAlgorithm(algorithm) : DS3DALG_DEFAULT, DWORD(buffers));
  if (FAILED(hr)) return int(hr);
  if (hr == 0 && want3d) s->is3d = 1;
  return 0;
}

int SND_CDirectSound::LoadOggStream(bool reload, int slot, const WCHAR* path, DWORD flags, int algorithm,
                                    const uint8_t* archiveData, DWORD archiveSize) {
  SndSample* s = Sample(slot);
  if (!m_manager || !s) return 1;
  OggBytes bytes;
  if (!bytes.Get(path, archiveData, archiveSize)) return 1;
  int channels = 0, rate = 0;
  int64_t totalBytes = 0;
  {
    ByteCursor cursor(bytes.data, bytes.size);
    SndOggDecoder decoder;
    if (!decoder.Open(&cursor)) return 1;
    channels = decoder.Channels();
    rate = decoder.Rate();
    totalBytes = decoder.TotalFrames() * channels * 2;
  }
  const WAVEFORMATEX format = OggFormat(channels, rate);
  const int64_t perSecond = int64_t(format.nAvgBytesPerSec);
  if (totalBytes < perSecond) {
    // Too short to stream: a static sample of one buffer, and no longer a streamed one.
    delete s->stream_buffer;
    s->stream_buffer = nullptr;
    s->decoder.reset();
    s->memory_file.reset();
    s->streamed = 0;
    return LoadOggStatic(slot, 1, path, flags, algorithm, archiveData, archiveSize);
  }
  if (perSecond > int64_t(DSBSIZE_MAX)) return 1;
  std::vector<uint8_t> silence(size_t(perSecond), 0);
  delete s->sound;
  s->sound = nullptr;
  HRESULT hr = m_manager->CreateFromMemory(&s->sound, silence.data(), DWORD(perSecond), &format, flags,
                                           DS3DALG_DEFAULT, 1);
  if (FAILED(hr)) return int(hr);
  s->duration = float(double(totalBytes) / double(perSecond));
  if (hr == 0 && (flags & DSBCAPS_CTRL3D)) s->is3d = 1;
  if (!s->stream_buffer) {
    (void)reload;
    s->memory_file = std::make_unique<SND_CMemoryFile>(bytes.data, bytes.size);
    s->decoder = std::make_unique<SndOggDecoder>();
    if (!s->decoder->Open(s->memory_file.get())) {
      s->decoder.reset();
      s->memory_file.reset();
      return 1;
    }
    s->stream_buffer = new SndStreamBuffer;
    s->stream_buffer->Init(s->sound->GetBuffer(0), rate, s->decoder.get());
  }
  return 0;
}

void SND_CDirectSound::SavePlayPositions() {
  for (SndSample& s : m_slots) {
    std::memset(s.saved_positions, 0, sizeof s.saved_positions);
    std::memset(s.restore_flags, 0, sizeof s.restore_flags);
    if (!s.sound) continue;
    for (DWORD i = 0; i < s.sound->Count() && i < DWORD(SND_MAX_BUFFERS); ++i) {
      LPDIRECTSOUNDBUFFER b = s.sound->GetBuffer(i);
      DWORD status = 0;
      if (!b || FAILED(b->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING)) continue;
      if (s.streamed && s.stream_buffer) {
        s.saved_positions[i] = int32_t(s.stream_buffer->Position());
      } else {
        DWORD play = 0;
        b->GetCurrentPosition(&play, nullptr);
        s.saved_positions[i] = int32_t(play);
      }
      s.restore_flags[i] = 1;
    }
  }
}

void SND_CDirectSound::RestorePlayPositions() {
  for (SndSample& s : m_slots) {
    if (!s.sound) continue;
    const bool stream = s.streamed && s.stream_buffer;
    // A stream's saved position is a frame of the stream, not a byte of the buffer: the note's
    // restore seeks the stream to it, so the buffer is left alone.
    if (!stream)
      for (DWORD i = 0; i < s.sound->Count() && i < DWORD(SND_MAX_BUFFERS); ++i)
        if (s.saved_positions[i] != 0) {
          LPDIRECTSOUNDBUFFER b = s.sound->GetBuffer(i);
          if (b) b->SetCurrentPosition(DWORD(s.saved_positions[i]));
        }
    if (stream) s.stream_buffer->Bind(s.sound->GetBuffer(0));
  }
}
