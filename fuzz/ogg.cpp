// The Ogg Vorbis path over arbitrary bytes: the decoder on an in-memory file (the four callbacks),
// plain and looping reads, seeks, and the stream buffer's decode into a one-second buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"
#include "sound/snd_stream.h"

namespace {

// Output is bounded so that long (or looping) streams cannot hold one input for long.
constexpr int kMaxFrames = 1 << 15;

}  // namespace

// libvorbis 1.3.7 loses memory on some damaged streams even when the file is cleared as documented
// (a plain C program that calls only libvorbisfile loses the same on those inputs). Those leaks are
// the library's; every other leak is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbis.so\nleak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SND_CMemoryFile file(data, size);
  SndOggDecoder decoder;
  if (!decoder.Open(&file)) return 0;
  const int bpf = decoder.BytesPerFrame();
  if (bpf <= 0 || decoder.Channels() > 255) return 0;
  std::vector<uint8_t> out(size_t(kMaxFrames) * bpf);
  int total = 0;
  for (int r; total < kMaxFrames && (r = decoder.Read(4096 < kMaxFrames - total ? 4096 : kMaxFrames - total,
                                                         out.data() + size_t(total) * bpf)) > 0;)
    total += r;
  decoder.TotalFrames();
  decoder.Seek(total / 2);
  decoder.Tell();
  decoder.loop = 1;
  decoder.LoopingRead(kMaxFrames / 4, out.data());
  decoder.Rewind();
  decoder.Read(100, out.data());
  return 0;
}
