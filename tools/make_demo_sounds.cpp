// Makes the example game's sounds with libvorbisenc:
//   music.ogg  a four-second loop of a small tune (streamed by the game)
//   blip.ogg   a short plucked note (played at several pitches as notes)
// Usage: make_demo_sounds <output folder>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;

bool WriteOgg(const std::string& path, const std::vector<float>& mono, float quality) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, kRate, quality) != 0) return false;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto page = [&](const ogg_page& og) {
    std::fwrite(og.header, 1, size_t(og.header_len), f);
    std::fwrite(og.body, 1, size_t(og.body_len), f);
  };
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) page(og);
  size_t at = 0;
  for (bool end = false; !end;) {
    const size_t n = std::min<size_t>(1024, mono.size() - at);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
      end = true;
    } else {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i) buf[0][i] = mono[at + i];
      vorbis_analysis_wrote(&vd, int(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) page(og);
      }
    }
  }
  while (ogg_stream_flush(&os, &og)) page(og);
  std::fclose(f);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

// A plucked tone: a few harmonics under a falling envelope.
void Pluck(std::vector<float>& out, size_t start, double hz, double seconds, float gain) {
  const size_t n = size_t(seconds * kRate);
  for (size_t i = 0; i < n && start + i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double env = std::exp(-4.0 * t) * std::min(1.0, t * 200.0);
    const double v = std::sin(2 * M_PI * hz * t) + 0.4 * std::sin(4 * M_PI * hz * t) + 0.15 * std::sin(6 * M_PI * hz * t);
    out[start + i] += float(v * env * gain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  // Music: four bars of a bass line and a melody over one second each, looping seamlessly (every
  // tone has died away before the end).
  std::vector<float> music(size_t(4 * kRate), 0.0f);
  const double bass[4] = {110.0, 87.31, 130.81, 98.0};
  const double tune[16] = {440, 523.25, 659.25, 523.25, 349.23, 440, 523.25, 440,
                           523.25, 659.25, 783.99, 659.25, 392, 493.88, 587.33, 493.88};
  for (int bar = 0; bar < 4; ++bar) Pluck(music, size_t(bar * kRate), bass[bar], 0.95, 0.35f);
  for (int i = 0; i < 16; ++i) Pluck(music, size_t(i * kRate / 4), tune[i], 0.24, 0.2f);
  std::vector<float> blip(size_t(kRate / 4), 0.0f);
  Pluck(blip, 0, 880.0, 0.25, 0.5f);
  if (!WriteOgg(dir + "/music.ogg", music, 0.0f) || !WriteOgg(dir + "/blip.ogg", blip, 0.0f)) {
    std::fprintf(stderr, "make_demo_sounds: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
