/*
 * Holds the script-set HDR tuning values and their start values, and stores a value into the one
 * field that a key's eighth character picks.
 */
#include "gfx/g_hdrTuning.h"

#include <cstring>

hdr_tuning_s g_hdr_tuning = {0.0f, 0.8f, 1.1f, 0.8f, 0.4f};

bool G_HdrTuningSet(const char* key, float value) {
  // The length check makes key[7] a character of the string, never its terminator or beyond.
  if (!key || std::strlen(key) < 8) return false;
  switch (key[7]) {
    case 'a':
      g_hdr_tuning.gauss_mean = value;
      return true;
    case 'd':
      g_hdr_tuning.gauss_deviation = value;
      return true;
    case 'e':
      g_hdr_tuning.exposure = value;
      return true;
    case 'h':
      g_hdr_tuning.bright_threshold = value;
      return true;
    case 'l':
      g_hdr_tuning.gauss_multiplier = value;
      return true;
    default:
      return false;
  }
}
