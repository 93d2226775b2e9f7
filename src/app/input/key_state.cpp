#include "app/input/key_state.h"

#include <cstring>

namespace {
DWORD g_key_table[KEY_TABLE_SIZE] = {};
BYTE g_key_went_down[KEY_TABLE_SIZE] = {};
bool g_any_key_went_down = false;
DWORD g_key_queue[KEY_QUEUE_SIZE] = {};
int g_key_queue_count = 0;
bool g_key_held[256] = {};

bool InTable(int vk) { return vk >= 0 && vk < KEY_TABLE_SIZE; }
}  // namespace

DWORD KeyTableEntry(int vk) { return InTable(vk) ? g_key_table[vk] : 0; }
void KeyTableSetEntry(int vk, DWORD value) {
  if (InTable(vk)) g_key_table[vk] = value;
}
bool KeyWentDown(int vk) { return InTable(vk) && g_key_went_down[vk] != 0; }
bool KeyAnyWentDown() { return g_any_key_went_down; }
void KeyWentDownClear() {
  if (!g_any_key_went_down) return;
  std::memset(g_key_went_down, 0, sizeof g_key_went_down);
  g_any_key_went_down = false;
}
int KeyQueueCount() { return g_key_queue_count; }
DWORD KeyQueueEntry(int i) { return i >= 0 && i < KEY_QUEUE_SIZE ? g_key_queue[i] : 0; }

void KeyTableClear() {
  std::memset(g_key_table, 0, sizeof g_key_table);
  std::memset(g_key_went_down, 0, sizeof g_key_went_down);
  g_any_key_went_down = false;
}

void KeyQueueClear() {
  // Only the entries up to the count were written since the last clear (the last one again and
  // again once the queue is full): the others are 0 already.
  const int written = g_key_queue_count < KEY_QUEUE_SIZE - 1 ? g_key_queue_count + 1 : KEY_QUEUE_SIZE;
  if (written == 1) g_key_queue[0] = 0;  // the turn with no key: one store, not a call
  else std::memset(g_key_queue, 0, sizeof g_key_queue[0] * size_t(written));
  g_key_queue_count = 0;
}

void KeyStateOnKey(UINT key, bool down) {
  if (down) {
    g_key_queue[g_key_queue_count] = key;
    if (g_key_queue_count < KEY_QUEUE_SIZE - 1) ++g_key_queue_count;
    if (key < KEY_TABLE_SIZE) {
      g_key_table[key] = KEY_TABLE_DOWN;
      g_key_went_down[key] = 1;
      g_any_key_went_down = true;
    }
  } else if (key < KEY_TABLE_SIZE) {
    g_key_table[key] = 0;
  }
}

void KeyStateSetHeld(BYTE vk, bool down) { g_key_held[vk] = down; }
bool KeyStateIsHeld(BYTE vk) { return g_key_held[vk]; }
void KeyStateClearHeld() { std::memset(g_key_held, 0, sizeof g_key_held); }
