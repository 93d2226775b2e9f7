// The tuning values of the HDR chain, set by scripts and read by the bloom weights, the bright pass
// and the final composition. They persist across device resets. Main thread only.
#pragma once

struct hdr_tuning_s {
  float gauss_mean;        // 'a'
  float gauss_deviation;   // 'd'
  float exposure;          // 'e'
  float bright_threshold;  // 'h'
  float gauss_multiplier;  // 'l'
};

extern hdr_tuning_s g_hdr_tuning;

// Sets the value that the eighth character of `key` selects ('a', 'd', 'e', 'h' or 'l'); false, and
// nothing changes, for a key shorter than eight characters or with another eighth character.
bool G_HdrTuningSet(const char* key, float value);
