// The file output and the null output. The file is the mix as a WAV file, 44100 Hz, stereo, 16-bit
// PCM, appended to as the platform clock moves (output.cpp). The header's sizes are rewritten after
// every append, so the file is complete whenever the process ends. Plain C files: nothing of SDL.
#include <cstdio>
#include <vector>

#include "platform/dsound/config.h"
#include "platform/dsound/output.h"

namespace plat::ds::out {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void WriteHeader(FILE* file, uint32_t dataBytes) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(h + 4, 36 + dataBytes);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, kMixChannels);
  Put32(h + 24, kMixRate);
  Put32(h + 28, kMixRate * kMixChannels * 2);
  Put16(h + 32, kMixChannels * 2);
  Put16(h + 34, 16);
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  Put32(h + 40, dataBytes);
  std::fseek(file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file);
}

class FileOutput final : public Output {
 public:
  explicit FileOutput(FILE* file) : file_(file) {
    WriteHeader(file_, 0);
    std::fflush(file_);
  }
  ~FileOutput() override { std::fclose(file_); }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  bool PullsMix() const override { return false; }
  bool Hears() const override { return true; }
  void Write(const int16_t* frames, int count) override {
    if (count <= 0) return;
    std::vector<uint8_t> bytes(size_t(count) * kMixChannels * 2);
    for (size_t i = 0; i < size_t(count) * kMixChannels; ++i) Put16(&bytes[i * 2], uint16_t(frames[i]));
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    dataBytes_ += uint32_t(bytes.size());
    WriteHeader(file_, dataBytes_);
    std::fflush(file_);
  }

 private:
  FILE* file_;
  uint32_t dataBytes_ = 0;
};

class NullOutput final : public Output {
 public:
  bool PullsMix() const override { return false; }
  bool Hears() const override { return false; }
  void Write(const int16_t*, int) override {}
};

}  // namespace

std::unique_ptr<Output> MakeNull() { return std::make_unique<NullOutput>(); }

std::unique_ptr<Output> OpenFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return nullptr;
  return std::make_unique<FileOutput>(file);
}

}  // namespace plat::ds::out
