// The RIFF WAVE reader over arbitrary bytes: the chunk walk, the format and the data reads, and the
// data made ready for the mixer (plain or extensible PCM of any depth and channel count converted to
// 16 bits in at most two channels).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/snd_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CWaveReader reader;
  if (FAILED(reader.OpenImage(data, size))) return 0;
  const WAVEFORMATEX* f = reader.GetFormat();
  if (!f) __builtin_trap();
  std::vector<uint8_t> buf(reader.GetSize() + 16);
  DWORD n = 0;
  reader.Read(buf.data(), DWORD(buf.size()), &n);
  if (n > reader.GetSize()) __builtin_trap();
  reader.Rewind();
  reader.Read(buf.data(), 7, &n);
  // Memory mode over what was read, as sounds made from memory keep it.
  CWaveReader mem;
  mem.OpenMemory(buf.data(), n, f);
  mem.Read(buf.data(), DWORD(buf.size()), &n);

  const SndWavPcm pcm = reader.Describe();
  const bool takes = pcm.verdict == SndWavPcm::kPlays || pcm.verdict == SndWavPcm::kConverts;
  const DWORD frames = takes ? reader.GetSize() / DWORD(pcm.blockAlign) : 0;
  if (reader.UseMixerPcm(pcm) != takes) __builtin_trap();
  if (!takes) return 0;
  // What the buffers are made of: PCM the mixer plays, and whole frames of it.
  const WAVEFORMATEX* m = reader.GetFormat();
  if (!m || m->wFormatTag != WAVE_FORMAT_PCM || m->nChannels < 1 || m->nChannels > 2 ||
      (m->wBitsPerSample != 8 && m->wBitsPerSample != 16) || m->nBlockAlign != m->nChannels * m->wBitsPerSample / 8)
    __builtin_trap();
  if (pcm.verdict == SndWavPcm::kConverts && reader.GetSize() != frames * m->nBlockAlign) __builtin_trap();
  std::vector<uint8_t> out(reader.GetSize() + 16);
  reader.Read(out.data(), DWORD(out.size()), &n);
  if (n != reader.GetSize()) __builtin_trap();
  return 0;
}
