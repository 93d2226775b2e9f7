// The seam between the DirectSound stand-in and what hears its mix: an Output, made once when the
// first device starts the output, from the mode chosen (ENGINE_AUDIO or a test's SetAudioMode):
//   null    hears nothing; the stand-in still moves the cursors by the platform clock
//   file    a WAV file of the mix, written as the platform clock moves (dsound/wav_output.cpp)
//   device  the sound card through SDL2 (dsound/sdl/audio_device.cpp), which pulls the mix on its
//           own thread
// output.cpp chooses and drives it. Kept apart so that SDL stays inside dsound/sdl/.
//
// Contract: an output is made and destroyed outside the stand-in's lock when it is the card
// (opening starts the card's thread, whose callback takes that lock; closing waits for the
// callback). Write is called under the lock, only for outputs that do not pull the mix. Destroying
// an output closes it: the card stops and SDL's audio subsystem is let go, the file is complete.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plat::ds::out {

class Output {
 public:
  virtual ~Output() = default;
  // True for the card: its callback pulls the mix through plat::ds::MixInto, which moves the
  // cursors, so the stand-in neither mixes for it nor moves a cursor by the clock.
  virtual bool PullsMix() const = 0;
  // True when the frames the clock moves by are to be mixed and handed to Write; false (null) when
  // only the cursors move.
  virtual bool Hears() const = 0;
  // The next `count` stereo frames of the mix, 44100 Hz, 16 bits.
  virtual void Write(const int16_t* frames, int count) = 0;
};

// Hears nothing.
std::unique_ptr<Output> MakeNull();
// A WAV file of 44100 Hz, stereo, 16 bits whose header always matches what was written; nullptr
// when the file cannot be created.
std::unique_ptr<Output> OpenFile(const std::string& path);
// True when SDL finds an audio output device (SDL's audio subsystem alone is initialised).
bool CardAvailable();
// The sound card at 44100 Hz, stereo, 16 bits; nullptr when it does not open.
std::unique_ptr<Output> OpenCard();

}  // namespace plat::ds::out
