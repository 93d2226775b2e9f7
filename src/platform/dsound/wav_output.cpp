// The file output: the mix as a WAV file, 44100 Hz, stereo, 16-bit PCM, appended to as the
// platform clock moves (output.cpp). The header's sizes are rewritten after every append, so the
// file is complete whenever the process ends. Plain C files: nothing of SDL.
#include <cstdio>
#include <vector>

#include "platform/dsound/config.h"
#include "platform/dsound/output.h"

namespace plat::ds::out {
namespace {

FILE* g_file = nullptr;
uint32_t g_dataBytes = 0;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void WriteHeader() {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(h + 4, 36 + g_dataBytes);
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
  Put32(h + 40, g_dataBytes);
  std::fseek(g_file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, g_file);
}

}  // namespace

bool OpenFile(const std::string& path) {
  CloseFile();
  g_file = std::fopen(path.c_str(), "wb");
  if (!g_file) return false;
  g_dataBytes = 0;
  WriteHeader();
  std::fflush(g_file);
  return true;
}

void WriteFile(const int16_t* frames, int count) {
  if (!g_file || count <= 0) return;
  std::vector<uint8_t> bytes(size_t(count) * kMixChannels * 2);
  for (size_t i = 0; i < size_t(count) * kMixChannels; ++i) Put16(&bytes[i * 2], uint16_t(frames[i]));
  std::fseek(g_file, 0, SEEK_END);
  std::fwrite(bytes.data(), 1, bytes.size(), g_file);
  g_dataBytes += uint32_t(bytes.size());
  WriteHeader();
  std::fflush(g_file);
}

void CloseFile() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  g_dataBytes = 0;
}

}  // namespace plat::ds::out
