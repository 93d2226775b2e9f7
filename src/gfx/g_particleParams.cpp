#include "gfx/g_particleParams.h"

#include <cstring>

namespace {

struct word_bits_s {
  const char* word;
  uint32_t bits;
};

// The words overlap in their bits ("col_on_size" and "col_on_time" are the same word), so a text
// sets the timing that the systems derive from the bits, not necessarily what its words say.
constexpr word_bits_s kDepend[] = {
    {"size_on_speed", PRT_DEPEND_SIZE_ON_SPEED}, {"rot_on_speed", PRT_DEPEND_ROT_ON_SPEED},
    {"rot_on_size", PRT_DEPEND_ROT_ON_SIZE},     {"col_on_speed", PRT_DEPEND_COL_ON_SPEED},
    {"col_on_size", PRT_DEPEND_COL_ON_SIZE},     {"col_on_rot", PRT_DEPEND_COL_ON_ROT},
    {"anim_on_speed", PRT_DEPEND_ANIM_ON_SPEED}, {"anim_on_size", PRT_DEPEND_ANIM_ON_SIZE},
    {"anim_on_rot", PRT_DEPEND_ANIM_ON_ROT},     {"anim_on_col", PRT_DEPEND_ANIM_ON_COL},
    {"kill_time_all", PRT_DEPEND_KILL_TIME_ALL},
};
// Tested only when the text holds "on_time".
constexpr word_bits_s kDependOnTime[] = {
    {"speed_on_time", PRT_DEPEND_SPEED_ON_TIME}, {"size_on_time", PRT_DEPEND_SIZE_ON_TIME},
    {"anim_on_time", PRT_DEPEND_ANIM_ON_TIME},   {"col_on_time", PRT_DEPEND_COL_ON_TIME},
    {"rot_on_time", PRT_DEPEND_ROT_ON_TIME},
};
constexpr word_bits_s kKill[] = {
    {"speed", PRT_KILL_SPEED}, {"size", PRT_KILL_SIZE}, {"rot", PRT_KILL_ROT},   {"col", PRT_KILL_COL},
    {"anim", PRT_KILL_ANIM},   {"time", PRT_KILL_TIME}, {"dist", PRT_KILL_DIST},
};

template <size_t N>
uint32_t Bits(const char* text, const word_bits_s (&words)[N]) {
  uint32_t bits = 0;
  for (const word_bits_s& w : words)
    if (std::strstr(text, w.word)) bits |= w.bits;
  return bits;
}

}  // namespace

uint32_t G_ParticleDependFromText(const char* text) {
  if (!text) return 0;
  uint32_t bits = Bits(text, kDepend);
  if (std::strstr(text, "on_time")) bits |= Bits(text, kDependOnTime);
  return bits;
}

uint32_t G_ParticleKillFromText(const char* text) { return text ? Bits(text, kKill) : 0; }
