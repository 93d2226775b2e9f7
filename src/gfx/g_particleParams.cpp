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
    {"size_on_speed", 0xC},     {"rot_on_speed", 0x50},    {"rot_on_size", 0xC0},
    {"col_on_speed", 0x480},    {"col_on_size", 0xA00},    {"col_on_rot", 0x1800},
    {"anim_on_speed", 0x8800},  {"anim_on_size", 0x12000}, {"anim_on_rot", 0x28000},
    {"anim_on_col", 0x60000},   {"kill_time_all", 0xCB65},
};
// Tested only when the text holds "on_time".
constexpr word_bits_s kDependOnTime[] = {
    {"speed_on_time", 0x21}, {"size_on_time", 0x44}, {"anim_on_time", 0xC000},
    {"col_on_time", 0xA00},  {"rot_on_time", 0x120},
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
