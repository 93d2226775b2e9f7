#include "support/sound_fixture.h"

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/dsound/config.h"
#include "platform/journal.h"
#include "ogg_encode.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "app/shell/app_callbacks.h"
#include "app/shell/app_main.h"
#include "platform/text.h"
#include "platform/win32/fs.h"
#include "platform/win32/winuser.h"

namespace sndtest {
namespace {

// Little-endian, low byte first: 0x12345678 is pushed as 78 56 34 12.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// Copies exactly four characters, with no terminator.
void Tag(std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }

}  // namespace

std::vector<uint8_t> MakeWav(const WavShape& s) {
  std::vector<uint8_t> body;
  Tag(body, "WAVE");
  // A LIST chunk placed before fmt: its declared size is 5, and the sixth byte is the pad that
  // RIFF requires after an odd-sized chunk, so a reader has to skip it correctly.
  if (s.listBefore) {
    Tag(body, "LIST");
    Put32(body, 5);
    body.insert(body.end(), {'I', 'N', 'F', 'O', 'x', 0});  // odd size: one pad byte
  }
  std::vector<uint8_t> fmt;
  Put16(fmt, s.tag);
  Put16(fmt, s.channels);
  Put32(fmt, s.rate);
  // Byte rate is rate × channels × bytes per sample (44100 × 2 × 2 = 176400); block align on the
  // next line is 4 for that case.
  Put32(fmt, s.rate * s.channels * (s.bits / 8));
  Put16(fmt, uint16_t(s.channels * (s.bits / 8)));
  Put16(fmt, s.bits);
  // Only tag 1 (PCM) leaves out the extra-size word and the extra bytes.
  if (s.tag != 1) {
    Put16(fmt, uint16_t(s.extra.size()));
    fmt.insert(fmt.end(), s.extra.begin(), s.extra.end());
  }
  // A non-negative fmtSize overrides the natural size, and the chunk is cut or zero-padded to
  // match: 14 on a 16-byte PCM chunk drops the bits-per-sample word.
  const size_t fmtSize = s.fmtSize >= 0 ? size_t(s.fmtSize) : fmt.size();
  fmt.resize(fmtSize, 0);
  Tag(body, "fmt ");
  Put32(body, uint32_t(fmtSize));
  body.insert(body.end(), fmt.begin(), fmt.end());
  // The pad byte after an odd-sized fmt chunk is not counted in its declared size.
  if (fmtSize & 1) body.push_back(0);
  if (!s.noData) {
    Tag(body, "data");
    Put32(body, uint32_t(s.data.size()));
    body.insert(body.end(), s.data.begin(), s.data.end());
  }
  std::vector<uint8_t> out;
  Tag(out, "RIFF");
  // The RIFF size counts everything after this word, starting at "WAVE".
  Put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<int16_t> SineSamples(int frames, int channels, int rate, double hz, int amplitude) {
  std::vector<int16_t> v;
  v.reserve(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // With hz 441 at rate 44100, one period spans 100 frames.
    const double s = std::sin(2.0 * M_PI * hz * i / rate);
    v.push_back(int16_t(std::lrint(s * amplitude)));
    // A second channel gets half the amplitude so the two can be told apart; any other channel
    // count gives one sample per frame.
    if (channels == 2) v.push_back(int16_t(std::lrint(s * amplitude / 2)));
  }
  return v;
}

std::vector<uint8_t> SinePcm(int frames, int channels, int rate, double hz, int amplitude) {
  std::vector<int16_t> s = SineSamples(frames, channels, rate, hz, amplitude);
  std::vector<uint8_t> b;
  // The cast keeps the two's-complement bit pattern, so -1 is written as FF FF.
  for (int16_t x : s) Put16(b, uint16_t(x));
  return b;
}

std::vector<uint8_t> MakeOgg(const std::vector<int16_t>& pcm, int channels, int rate, int serial) {
  std::vector<float> samples(pcm.size());
  // Scaled to the float range [-1, 1) that the encoder takes.
  for (size_t i = 0; i < pcm.size(); ++i) samples[i] = pcm[i] / 32768.0f;
  std::vector<uint8_t> out = oggenc::EncodeVorbis(samples, channels, rate, 0.3f, serial);
  // An empty result is reported as a non-fatal failure and still returned.
  EXPECT_FALSE(out.empty()) << "the encoder refused " << channels << " channels at " << rate;
  return out;
}

namespace {
// A read position in a borrowed vector, which must outlive the decoder that uses it.
struct Cursor {
  const std::vector<uint8_t>* d;
  size_t pos;
};
size_t RRead(void* p, size_t s, size_t n, void* c) {
  Cursor* k = static_cast<Cursor*>(c);
  // Copies at most what is left and returns whole items; a zero item size returns 0 rather than
  // dividing by zero.
  size_t want = s * n, left = k->d->size() - k->pos, m = std::min(want, left);
  std::memcpy(p, k->d->data() + k->pos, m);
  k->pos += m;
  return s ? m / s : 0;
}
int RSeek(void* c, ogg_int64_t off, int whence) {
  Cursor* k = static_cast<Cursor*>(c);
  // whence 0, 1 and 2 count from the start, the current position and the end; a target outside [0,
  // size] returns -1 and leaves pos unchanged.
  int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(k->pos) : int64_t(k->d->size());
  if (base + off < 0 || base + off > int64_t(k->d->size())) return -1;
  k->pos = size_t(base + off);
  return 0;
}
long RTell(void* c) { return long(static_cast<Cursor*>(c)->pos); }
}  // namespace

std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& ogg, int* channels, int* rate) {
  Cursor c{&ogg, 0};
  OggVorbis_File vf;
  // No close callback: the cursor lives on this function's stack and has nothing to close.
  ov_callbacks cb{RRead, RSeek, nullptr, RTell};
  std::vector<int16_t> out;
  // On failure, channels and rate are left untouched and the result is empty.
  if (ov_open_callbacks(&c, &vf, nullptr, 0, cb) != 0) return out;
  vorbis_info* vi = ov_info(&vf, -1);
  if (channels) *channels = vi->channels;
  if (rate) *rate = int(vi->rate);
  char buf[4096];
  int bs = 0;
  for (;;) {
    // Asks for little-endian (0), 16-bit (2), signed (1) samples; the result is a byte count, and
    // both 0 (end) and a negative error stop the loop.
    long r = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs);
    if (r <= 0) break;
    // Byte pairs are joined low byte first; an odd trailing byte is dropped.
    for (long i = 0; i + 1 < r; i += 2) out.push_back(int16_t(uint8_t(buf[i]) | uint8_t(buf[i + 1]) << 8));
  }
  ov_clear(&vf);
  return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Reads the whole file; a missing file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<int16_t> ReadMixWav(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  std::vector<int16_t> out;
  // Skips a 44-byte header; anything shorter gives no samples.
  if (b.size() < 44) return out;
  for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(int16_t(b[i] | b[i + 1] << 8));
  return out;
}

Heard Measure(const std::vector<int16_t>& mix, int channel, double from, double to) {
  Heard h;
  // The mix is interleaved stereo at 44100 Hz, so a frame is two samples.
  const size_t frames = mix.size() / 2;
  // The times are in seconds, clamped at 0 and at the mix's end: 0.5 to 1.0 selects frames 22050
  // to 44100.
  const size_t a = size_t(std::max(0.0, from) * 44100), b = std::min(frames, size_t(std::max(0.0, to) * 44100));
  // Fewer than two frames give a default Heard.
  if (b <= a + 1) return h;
  double sum = 0;
  int rising = 0;
  size_t first = 0, last = 0;
  for (size_t i = a; i < b; ++i) {
    const double x = mix[i * 2 + size_t(channel)];
    sum += x * x;
    // A rising zero crossing: the previous sample is negative and this one is 0 or more.
    if (i > a && mix[(i - 1) * 2 + size_t(channel)] < 0 && x >= 0) {
      if (rising == 0) first = i;
      last = i;
      ++rising;
    }
  }
  h.rms = std::sqrt(sum / double(b - a));
  // rising − 1 periods span last − first frames: 10 crossings at frames 100, 200, …, 1000 give 9 ×
  // 44100 / 900 = 441 Hz; with fewer than two crossings hz keeps its default.
  if (rising >= 2) h.hz = (rising - 1) * 44100.0 / double(last - first);
  return h;
}

namespace {
LRESULT TestProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
}  // namespace

void SoundTest::SetUp() {
  // With the clock manual, only Turn advances time in these tests.
  plat::ClockSetManual(true, 10.0);
  plat::JournalEnable(true);
  // No mix file is written until UseMixFile switches to File mode.
  plat::ds::SetAudioMode(plat::ds::AudioMode::Null);
  m_dir = std::make_unique<testsupport::TempDir>();
  m_log = std::make_unique<testsupport::LogCapture>();
  char cwd[4096];
  // If getcwd fails, m_oldCwd stays empty and TearDown does not change directory.
  if (::getcwd(cwd, sizeof cwd)) m_oldCwd = cwd;
  // Relative paths used in the test, mix.wav among them, resolve inside the temporary directory.
  ASSERT_EQ(::chdir(m_dir->Path().c_str()), 0);
  WNDCLASSW wc{};
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = u"sndtest";
  RegisterClassW(&wc);
  // CreateDevice passes this window to the sound device.
  g_main_hwnd = CreateWindowExW(0, u"sndtest", u"sound test", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(g_main_hwnd, nullptr);
}

void SoundTest::TearDown() {
  // The notes and the track go first, then every sample slot, then the device.
  g_track.ClearNotes();
  g_track.DestroyTrack();
  for (int i = 0; i < SND_MAX_SAMPLES; ++i) g_snd.FreeSample(i);
  g_snd.DestroyDevice();
  // Checked once everything is destroyed, so it covers calls made during teardown too.
  EXPECT_EQ(plat::ds::ReleasedObjectCalls(), 0) << "a call reached a released DirectSound object";
  plat::ds::Shutdown();
  if (!m_oldCwd.empty()) (void)::chdir(m_oldCwd.c_str());
  m_log.reset();
}

void SoundTest::CreateDevice() {
  g_snd.CreateDevice(g_main_hwnd, 0);
  ASSERT_NE(g_snd.Manager(), nullptr);
  // ClearNotes right after creating the track, so a test starts with no notes queued.
  g_track.CreateTrack(32);
  g_track.ClearNotes();
}

int SoundTest::Load(const char* name, const char* file, DWORD flags, bool streamed, int buffers, bool music) {
  int slot = -1;
  const std::u16string f = plat::Utf8ToUtf16(file);
  const int r = g_snd.LoadSample(&slot, name, buffers, f.c_str(), flags, music, streamed, 1.0f, 100.0f, 0);
  // Returns the index found by name rather than the slot written by LoadSample; -1 when loading
  // fails.
  return r == 0 ? g_snd.FindSampleExact(name) : -1;
}

void SoundTest::UseMixFile() { plat::ds::SetAudioMode(plat::ds::AudioMode::File, File("mix.wav")); }

// Returns interleaved samples from after the 44-byte header, ready for Measure.
std::vector<int16_t> SoundTest::Mix() {
  plat::ds::Sync();
  return ReadMixWav(File("mix.wav"));
}

void SoundTest::Turn(float seconds) {
  plat::ClockAdvance(seconds);
  // Only the frame time is capped at 0.1 s: Turn(0.5) advances the clock and the track by 0.5, but
  // sets g_frame_time to 0.1.
  g_frame_time = seconds > 0.1f ? 0.1f : seconds;
  g_track.FrameMove(seconds);
}

}  // namespace sndtest
