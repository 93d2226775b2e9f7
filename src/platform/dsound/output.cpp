// Which output hears the mix (output.h), and the clock-driven outputs keeping up with the platform
// clock. The choice is made once, from ENGINE_AUDIO or a test's SetAudioMode, and the output starts
// with the first device. Opening the card and asking SDL for one happen outside the stand-in's lock
// (see StartOutput).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/clock.h"
#include "platform/dsound/output.h"
#include "platform/dsound/stand_in.h"

namespace plat::ds::impl {
namespace {

AudioMode ModeFromEnvironment() {
  AudioMode mode;
  if (ParseAudioMode(std::getenv("ENGINE_AUDIO"), &mode)) return mode;
  return out::CardAvailable() ? AudioMode::Device : AudioMode::Null;
}

}  // namespace

// The clock-driven outputs catch up with the platform clock.
void SyncLocked() {
  State& s = S();
  if (!s.outputStarted || !s.output || s.output->PullsMix()) return;
  const int64_t due = int64_t(std::floor((plat::ClockNow() - s.t0) * kMixRate + 1e-6)) - s.framesDone;
  if (due <= 0) return;
  if (s.output->Hears()) {
    std::vector<int16_t> chunk(4096 * 2);
    for (int64_t left = due; left > 0;) {
      const int n = int(std::min<int64_t>(left, 4096));
      MixLocked(chunk.data(), n);
      s.output->Write(chunk.data(), n);
      left -= n;
    }
  } else {
    MixLocked(nullptr, int(std::min<int64_t>(due, INT32_MAX)));
  }
  s.framesDone += due;
}

// Called without the lock: opening the card starts its thread and takes the card's own lock, and
// the card's callback takes this stand-in's lock while it holds the card's. Holding ours around the
// opening would take the two in both orders.
void StartOutput() {
  State& s = S();
  const AudioMode mode = CurrentAudioMode();
  {
    Guard l(s.mu);
    if (s.outputStarted || s.outputStarting) return;
    if (mode != AudioMode::Device) {
      s.outputStarted = true;
      s.t0 = plat::ClockNow();
      s.framesDone = 0;
      s.output.reset();  // a file of an earlier start is complete before another is made
      if (mode == AudioMode::File) {
        std::string path = s.file;
        if (path.empty()) {
          const char* env = std::getenv("ENGINE_AUDIO_OUT");
          path = env && *env ? env : "engine_audio.wav";
        }
        s.output = out::OpenFile(path);
        if (!s.output) s.mode = AudioMode::Null;
      }
      if (!s.output) s.output = out::MakeNull();
      return;
    }
    s.outputStarting = true;
  }
  std::unique_ptr<out::Output> card = out::OpenCard();
  Guard l(s.mu);
  s.outputStarting = false;
  s.outputStarted = true;
  s.t0 = plat::ClockNow();
  s.framesDone = 0;
  if (!card) {
    s.mode = AudioMode::Null;
    card = out::MakeNull();
  }
  s.output = std::move(card);
}

}  // namespace plat::ds::impl

namespace plat::ds {

using impl::Guard;
using impl::S;
using impl::State;

AudioMode CurrentAudioMode() {
  State& s = S();
  {
    Guard l(s.mu);
    if (s.modeChosen) return s.mode;
  }
  // Asking SDL for a card takes SDL's locks: not under ours (see StartOutput).
  const AudioMode found = impl::ModeFromEnvironment();
  Guard l(s.mu);
  if (!s.modeChosen) {
    s.mode = found;
    s.modeChosen = true;
  }
  return s.mode;
}

void SetAudioMode(AudioMode mode, const std::string& file) {
  State& s = S();
  Guard l(s.mu);
  s.mode = mode;
  s.modeChosen = true;
  s.file = file;
}

bool ParseAudioMode(const char* text, AudioMode* mode) {
  if (!text) return false;
  if (strcasecmp(text, "null") == 0) *mode = AudioMode::Null;
  else if (strcasecmp(text, "device") == 0) *mode = AudioMode::Device;
  else if (strcasecmp(text, "file") == 0) *mode = AudioMode::File;
  else return false;
  return true;
}

void Sync() {
  Guard l(S().mu);
  impl::SyncLocked();
}

}  // namespace plat::ds
