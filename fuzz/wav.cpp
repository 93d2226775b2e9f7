// The RIFF WAVE reader over arbitrary bytes: the chunk walk, the format and the data reads.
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
  return 0;
}
